#!/usr/bin/env bash
# Renders the window under Xvfb, with five virtual trackers (two updated, one failed, two
# mid-update) and the summary line above them, to docs/window-en.png and docs/window-ru.png; then
# the Windows window (scripts/screenshots-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${VLFW_BUILD:-build/release}  # any release build folder will do
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLFW_BUILD_TESTS=OFF \
  -DVLFW_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target vlfw_screenshot ftd2xx_sim vlusb_sim

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Processor 0x70083341 (1879585601): a layout with room for the carried image.
cat >"$work/rig.json" <<JSON
{
  "devices": [
    {"channel": "ftdi", "serial": "1001", "mode": "bootloader", "processorId": 1879585601},
    {"channel": "usb", "serial": "1002", "mode": "bootloader", "processorId": 1879585601},
    {"channel": "ftdi", "serial": "1003", "mode": "bootloader", "processorId": 1879585601, "writeMs": 25},
    {"channel": "usb", "serial": "1004", "mode": "bootloader", "processorId": 1879585601, "locked": true},
    {"channel": "usb", "serial": "1005", "mode": "bootloader", "processorId": 1879585601, "writeMs": 15}
  ]
}
JSON
export VLFW_SIM="$work/rig.json"
export VLFW_FTD2XX="$PWD/$build/sim/libftd2xx.so"
export VLFW_VLUSB="$PWD/$build/sim/libvlusb.so"
mkdir -p docs
for lang in en ru; do
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/src/app/vlfw_screenshot" --lang "$lang" --out "docs/window-$lang.png"
  echo "docs/window-$lang.png"
done

# And the Windows window, under Wine.
bash scripts/screenshots-windows.sh
