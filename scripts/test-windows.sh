#!/usr/bin/env bash
# The Windows tests: cross-builds the Qt-free core, vlfw.exe, the stand-in DLLs and the test
# programs with MinGW-w64 (build/win) and runs them under Debian's wine64 in a throwaway prefix:
#   1. the test suites (ctest, Wine as the emulator);
#   2. vlfw.exe update end to end over the FTDI and USB-library DLLs, with an image whose path
#      holds Cyrillic letters, timed against the FTDI floor;
#   3. vlfw.exe update over COM5: a Linux vtracker-serial on a pseudo-terminal that the prefix
#      maps as dosdevices/com5;
#   4. the end-to-end tables (test_e2e, test_cli of the Linux build) with vlfw.exe in vlfw's
#      place, through scripts/wine-run.sh, every path they make under a Cyrillic folder.
# The carried image, vtracker-serial and the table programs come from a Linux build
# (VLFW_HOST_BUILD, else build/asan when it is there, else build/dev), so that nothing runs under
# Wine while building.
set -euo pipefail
cd "$(dirname "$0")/.."
# The window (vlfwloader.exe) needs a display: without one the script runs again under Xvfb.
if [ -z "${DISPLAY:-}" ]; then
  bash scripts/setup.sh xvfb
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
root=$PWD
bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine64

host=${VLFW_HOST_BUILD:-}
if [ -z "$host" ]; then
  if [ -f build/asan/build.ninja ]; then host=build/asan; else host=build/dev; fi
fi
if [ ! -f "$host/build.ninja" ]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLFW_BUILD_APP=OFF >/dev/null
fi
cmake --build "$host" -j"$(nproc)" --target vlfw_sample_image vtracker-serial test_e2e test_cli >/dev/null
image="$root/$host/src/cli/sample.eraw"

win=build/win
cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Debug -DVLFW_BUILD_APP=OFF -DVLFW_WERROR=ON -DVLFW_CARRIED_IMAGE="$image" >/dev/null
cmake --build "$win" -j"$(nproc)"

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
work=$(mktemp -d)
serial_pid=""
keeper_fd=""
cleanup() {
  if [ -n "$serial_pid" ]; then kill "$serial_pid" 2>/dev/null || true; fi
  if [ -n "$keeper_fd" ]; then exec {keeper_fd}>&-; fi  # cmd.exe reads the end of its input
  WINEPREFIX="$work/prefix" "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
# Then one server for the rest of the run, its output discarded: a server that a later wine call
# started would print its state into the log when it is stopped.
"$wineserver" -p >/dev/null 2>&1 || true
# And one Windows process that lasts the run, reading a FIFO nobody writes: without it the prefix's
# services end with each program and start again with the next (seconds each time), and those
# that a test's program started would hold the test's output pipe open after it ended.
mkfifo "$work/keeper.in"
"$wine" cmd.exe <"$work/keeper.in" >/dev/null 2>&1 &
exec {keeper_fd}>"$work/keeper.in"

echo "== Windows test suites under Wine"
# One Wine process per suite: starting Wine for each test, as ctest would, costs minutes.
failed=()
for suite in firmware protocol device update control cli sim e2e lang log platform control_startup window win32; do
  exe="$win/tests/test_$suite.exe"
  [ -f "$exe" ] || continue
  echo "-- $suite"
  if ! timeout 600 "$wine" "$exe" --gtest_brief=1; then failed+=("$suite"); fi
done
# The window once more in a process that starts at 144 dpi (Wine's LogPixels), made at that DPI
# rather than moved to it; the test checks that it was.
if [ -f "$win/tests/test_win32.exe" ]; then
  echo "-- win32 at 144 dpi"
  desktop='HKCU\Control Panel\Desktop'
  "$wine" reg add "$desktop" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
  if ! VLFW_TEST_START_DPI=144 timeout 600 "$wine" "$win/tests/test_win32.exe" --gtest_brief=1 \
    --gtest_filter='*AtTheStartingDpi'; then failed+=("win32 at 144 dpi"); fi
  "$wine" reg add "$desktop" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
fi
if ((${#failed[@]})); then
  echo "Windows suites failed: ${failed[*]}" >&2
  exit 1
fi

echo "== vlfw.exe update over the FTDI and USB-library DLLs"
z() { echo "Z:$1"; }  # a Linux path as Wine's drive Z: shows it
mkdir -p "$work/образы"
cp "$image" "$work/образы/прошивка.eraw"
# Processor 0x70083341: a layout with room for the carried image.
cat >"$work/rig.json" <<JSON
{
  "output": "$(z "$work")",
  "devices": [
    {"channel": "ftdi", "serial": "1001", "mode": "bootloader", "processorId": 1879585601},
    {"channel": "usb", "serial": "1002", "mode": "bootloader", "processorId": 1879585601}
  ]
}
JSON
export VLFW_SIM="$(z "$work/rig.json")"
export VLFW_FTD2XX="$(z "$root/$win/sim/ftd2xx.dll")"
export VLFW_VLUSB="$(z "$root/$win/sim/VLUSB.dll")"
vlfw_exe="$root/$win/src/cli/vlfw.exe"
start=$(date +%s.%N)
"$wine" "$vlfw_exe" update --image "$(z "$work/образы/прошивка.eraw")" --json >"$work/update.jsonl"
end=$(date +%s.%N)
grep -q '"summary"' "$work/update.jsonl"
python3 - "$work/update.jsonl" "$start" "$end" "$work/1001.jsonl" <<'PY'
import json, math, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.startswith("{")]
print(f"vlfw.exe update: {len(lines)} JSON lines, {float(sys.argv[3]) - float(sys.argv[2]):.2f} s in all")
for line in lines[-4:]:
    print("  ", json.dumps(line, ensure_ascii=False)[:300])
# The FTDI floor of the frames the tracker received: 1 ms between two 64-byte chunks, and each
# reply taken 1 ms after its first byte.
floor_ms = 0
for entry in (json.loads(l) for l in open(sys.argv[4], encoding="utf-8") if l.strip()):
    if "cmd" in entry:
        floor_ms += max(1, math.ceil(entry["length"] / 64)) - 1 + (entry["reply"] is not None)
summary = next(l for l in lines if l.get("event") == "summary")
ftdi = next(d for d in summary["devices"] if d["serial"] == 1001)
ratio = ftdi['seconds'] / (floor_ms / 1000)
# A figure, not a test: CI runs this beside other work, and the goal is for a quiet machine.
print(f"FTDI under Wine: {ftdi['seconds']:.2f} s, its floor {floor_ms / 1000:.2f} s: "
      f"{ratio:.3f}x (goal <= 1.05 on a quiet machine: {'met' if ratio <= 1.05 else 'NOT met'})")
PY

echo "== vlfw.exe update over COM5 (vtracker-serial on a pseudo-terminal)"
cat >"$work/com-rig.json" <<JSON
{"devices": [{"channel": "com", "serial": "1003", "mode": "bootloader", "processorId": 1879585601}]}
JSON
"$root/$host/sim/vtracker-serial" --rig "$work/com-rig.json" >"$work/serial.out" &
serial_pid=$!
for _ in $(seq 100); do
  [ -s "$work/serial.out" ] && break
  sleep 0.1
done
pty=$(head -n 1 "$work/serial.out")
[ -n "$pty" ] || { echo "vtracker-serial did not start" >&2; exit 1; }
ln -sf "$pty" "$WINEPREFIX/dosdevices/com5"
"$wine" "$vlfw_exe" update --com COM5 --json >"$work/com.jsonl"
tail -n 1 "$work/com.jsonl"

echo "== The end-to-end tables against vlfw.exe"
# Left out, each for its one reason:
#   *ftdi_kernel: the FTDI route over the kernel's ftdi_sio ttys in sysfs is Linux's;
#   TerminalEndToEnd.*: its console is a POSIX pseudo-terminal, narrowed with SIGWINCH;
#   StationEndToEnd.AComPortThatIsLost*, StationEndToEnd.AComDeviceLostMidUpdate*: the port is
#     lost (or moved to a new device) by changing a link to the pseudo-terminal, and Wine's COM
#     name points at the terminal itself;
#   ScanEndToEnd.APortAnotherProgramHoldsIsInUse, ScanEndToEnd.ADeviceAnotherProgramHoldsIsInUse:
#     the other program is this Linux test, whose TIOCEXCL or flock Wine's share modes do not see;
#   VlfwTest.SaysWhatServesFtdiDevices: the kernel's driver as the FTDI route is Linux's;
#   VlfwTest.ArgumentBytesThatAreNotUtf8AreShownEscaped, VlfwTest.HostileTexts*: a Windows
#     command line is UTF-16 and cannot carry bytes that are not UTF-8 (Wine makes them U+FFFD);
#   VlfwTest.PackRefusesTextsTheContainerCannotHold: a Windows command line holds at most 32767
#     characters, too few for a text above the container's 65535 bytes (Wine refuses to start).
e2e_skips="*ftdi_kernel:TerminalEndToEnd.*:ScanEndToEnd.A*AnotherProgramHoldsIsInUse"
e2e_skips+=":*StationEndToEnd.AComPortThatIsLost*:*StationEndToEnd.AComDeviceLostMidUpdate*"
cli_skips="VlfwTest.SaysWhatServesFtdiDevices:VlfwTest.ArgumentBytesThatAreNotUtf8AreShownEscaped"
cli_skips+=":VlfwTest.HostileTexts*:VlfwTest.PackRefusesTextsTheContainerCannotHold"
tables_tmp="$work/временные"  # letters outside the ANSI code page in every path the tables make
mkdir -p "$tables_tmp"
tables_env=(env -u VLFW_SIM -u VLFW_FTD2XX -u VLFW_VLUSB LC_ALL=C.UTF-8 TMPDIR="$tables_tmp"
  VLFW_TEST_EXE="$root/scripts/wine-run.sh" VLFW_WINE="$wine" VLFW_WINE_EXE="$vlfw_exe"
  VLFW_WINE_TMPDIR="${TMPDIR:-/tmp}"
  VLFW_TEST_FTD2XX="$(z "$root/$win/sim/ftd2xx.dll")"
  VLFW_TEST_VLUSB="$(z "$root/$win/sim/VLUSB.dll")")
# LC_ALL: Wine reads the arguments and environment in the locale's character set. The interrupt
# rows run too: Wine turns a SIGINT into the console's Ctrl+C. Two shards of each program run side
# by side, one per core.
run_table() {  # program, filter of what is left out
  local pids=() shard failed=0
  for shard in 0 1; do
    GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$shard "${tables_env[@]}" \
      timeout 1800 "$root/$host/tests/$1" --gtest_filter="-$2" --gtest_brief=1 \
      >"$work/$1.$shard.log" 2>&1 &
    pids+=($!)
  done
  for shard in 0 1; do
    wait "${pids[$shard]}" || failed=1
    grep -v "^Running main()" "$work/$1.$shard.log" | sed "s/^/$1[$shard] /"
  done
  return "$failed"
}
tables_start=$SECONDS
tables_failed=()
run_table test_e2e "$e2e_skips" || tables_failed+=(test_e2e)
run_table test_cli "$cli_skips" || tables_failed+=(test_cli)
echo "The tables took $((SECONDS - tables_start)) s."
if ((${#tables_failed[@]})); then
  echo "Tables failed against vlfw.exe: ${tables_failed[*]}" >&2
  exit 1
fi
echo "Windows tests passed."
