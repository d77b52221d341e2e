#!/usr/bin/env bash
# Installs what building needs, builds the Release programs and opens the window.
# Without a real device to reach (no tty of the kernel's FTDI driver, VLFW_FTD2XX unset and no
# libftd2xx.so known to the system) it runs on a rig of virtual trackers, one on each channel and one of them in application
# mode, so that a device is found, sent to its bootloader, found again and updated. Without a
# display it runs the same rig through `vlfw update` on the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLFW_BUILD_TESTS=OFF \
  -DVLFW_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

loader="$build/src/app/vlfwloader"
vlfw="$build/src/cli/vlfw"
headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi

ftdi_ttys=(/sys/bus/usb-serial/drivers/ftdi_sio/ttyUSB*)
if [ -n "${VLFW_FTD2XX:-}" ] || [ -e "${ftdi_ttys[0]}" ] ||
  /sbin/ldconfig -p 2>/dev/null | grep -q 'libftd2xx\.so'; then
  if ((headless)); then
    echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are empty): updating with vlfw update."
    exec "$vlfw" update "$@"
  fi
  exec "$loader" "$@"
fi

# The virtual rig.
work="$(mktemp -d)"
serial_pid=""
cleanup() {
  if [ -n "$serial_pid" ]; then kill "$serial_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Processor 0x70083341 (1879585601): a layout with room for the carried image.
cat >"$work/rig.json" <<JSON
{
  "output": "$work",
  "devices": [
    {"channel": "ftdi", "serial": "1001", "mode": "application", "processorId": 1879585601},
    {"channel": "usb", "serial": "1002", "mode": "bootloader", "processorId": 1879585601},
    {"channel": "com", "serial": "1003", "mode": "bootloader", "processorId": 1879585601}
  ]
}
JSON
export VLFW_SIM="$work/rig.json"
export VLFW_FTD2XX="$PWD/$build/sim/libftd2xx.so"
export VLFW_VLUSB="$PWD/$build/sim/libvlusb.so"

"$build/sim/vtracker-serial" --rig "$VLFW_SIM" >"$work/serial.out" &
serial_pid=$!
for _ in $(seq 100); do
  [ -s "$work/serial.out" ] && break
  sleep 0.1
done
pty="$(head -n 1 "$work/serial.out")"
if [ -z "$pty" ]; then
  echo "vtracker-serial did not start" >&2
  exit 1
fi

echo "No FTDI tracker plugged in and no device driver library installed: using virtual trackers."
echo "  FTDI tracker 1001 (application mode), USB tracker 1002 (bootloader mode),"
echo "  COM tracker 1003 on $pty (tick \"use COM port\" and type that path to reach it)."
if ((headless)); then
  echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are empty): running the rig with vlfw update."
  "$vlfw" update "$@"
  "$vlfw" update --com "$pty" "$@"
  exit 0
fi
# autowrite: every tracker found in its bootloader is updated at once.
"$loader" autowrite "$@" || true
