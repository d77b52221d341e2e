#!/usr/bin/env bash
# Renders the Windows window (vlfwloader.exe, cross-built with MinGW-w64) under Wine on Xvfb, with
# five virtual trackers behind the stand-in DLLs (two updated, one failed, two mid-update), to
# docs/window-windows-en.png and docs/window-windows-ru.png. The carried image comes from a Linux
# build (VLFW_HOST_BUILD, else build/dev), so that building runs nothing under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine64 imagemagick xvfb

host=${VLFW_HOST_BUILD:-build/dev}
if [ ! -f "$host/build.ninja" ]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLFW_BUILD_APP=OFF >/dev/null
fi
cmake --build "$host" -j"$(nproc)" --target vlfw_sample_image >/dev/null
win=${VLFW_WIN_BUILD:-build/win-release}
cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVLFW_BUILD_APP=OFF -DVLFW_BUILD_TESTS=OFF \
  -DVLFW_CARRIED_IMAGE="$root/$host/src/cli/sample.eraw" >/dev/null
cmake --build "$win" -j"$(nproc)" --target vlfwloader ftd2xx_sim vlusb_sim

work=$(mktemp -d)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# Processor 0x70083341 (1879585601): a layout with room for the carried image.
cat >"$work/rig.json" <<JSON
{
  "devices": [
    {"channel": "ftdi", "serial": "1001", "mode": "bootloader", "processorId": 1879585601},
    {"channel": "usb", "serial": "1002", "mode": "bootloader", "processorId": 1879585601},
    {"channel": "ftdi", "serial": "1003", "mode": "bootloader", "processorId": 1879585601, "writeMs": 40},
    {"channel": "usb", "serial": "1004", "mode": "bootloader", "processorId": 1879585601, "locked": true},
    {"channel": "usb", "serial": "1005", "mode": "bootloader", "processorId": 1879585601, "writeMs": 25}
  ]
}
JSON
export VLFW_SIM="Z:$work/rig.json" VLFW_FTD2XX="Z:$root/$win/sim/ftd2xx.dll"
export VLFW_VLUSB="Z:$root/$win/sim/VLUSB.dll"
mkdir -p docs "$work/bin"
cp "$win/src/win32/vlfwloader.exe" "$work/bin/"
# Each picture: the window at 0,0 (its saved place), automatic writing on, taken once the fast
# trackers are done and the slow ones are mid-update.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -euo pipefail
  wine=$1 wineserver=$2 work=$3 root=$4
  "$wine" wineboot --init >/dev/null 2>&1
  "$wineserver" -w
  for lang in en ru; do
    name=English
    if [ "$lang" = ru ]; then name=Russian; fi
    printf "[COMMON]\r\nLanguage=%s\r\nMainForm=0,0,880,880,1,200,0,0,0,0,0,0\r\n" "$name" \
      >"$work/bin/VLFWLoader.ini"
    "$wine" "$work/bin/vlfwloader.exe" &
    pid=$!
    sleep 15
    import -window root -crop 884x884+0+0 +repage "$root/docs/window-windows-$lang.png"
    "$wineserver" -k >/dev/null 2>&1 || true
    wait "$pid" 2>/dev/null || true
    echo "docs/window-windows-$lang.png"
  done
' _ "$wine" "$wineserver" "$work" "$root"
