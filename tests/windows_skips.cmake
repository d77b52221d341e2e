# Test files the Windows build leaves out, each with the reason its skipped test gives.
# Keys are <folder>/<file>.
set(posix_processes "starts its programs with fork/posix_spawn and reads them through pipes")
set(pty "drives a POSIX pseudo-terminal")
set(from_linux ", so scripts/test-windows.sh runs it from Linux against vlfw.exe")
set(VLFW_SKIP_REASON_cli/vlfw_test.cpp "${posix_processes}${from_linux}")
set(VLFW_SKIP_REASON_e2e/update_e2e_test.cpp
    "${posix_processes}, and its COM rows need a POSIX pseudo-terminal${from_linux}")
set(VLFW_SKIP_REASON_device/sim_end_to_end_test.cpp "${posix_processes} and ${pty}")
set(VLFW_SKIP_REASON_device/kernel_ftdi_test.cpp "the kernel FTDI backend is Linux's")
set(VLFW_SKIP_REASON_sim/serial_host_test.cpp "${pty}")
set(VLFW_SKIP_REASON_platform/serial_port_test.cpp "${pty}")
set(VLFW_SKIP_REASON_firmware/source_test.cpp "${posix_processes} and POSIX file modes and locks")
set(VLFW_SKIP_REASON_firmware/pack_test.cpp "maps guard pages with mmap")
set(VLFW_SKIP_REASON_log/daily_log_test.cpp "POSIX file modes and descriptors")
set(VLFW_SKIP_REASON_device/channels_test.cpp "${pty}")
set(VLFW_SKIP_REASON_device/com_port_test.cpp "${pty}")
set(VLFW_SKIP_REASON_platform/files_test.cpp "POSIX file modes, owners, links and FIFOs")
set(VLFW_SKIP_REASON_platform/platform_test.cpp "POSIX lock files, modes, owners and pipes")
