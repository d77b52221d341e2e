#!/usr/bin/env bash
# The Windows packages: the installer build/vlfwloader-<version>-win64-setup.exe (CPack's NSIS
# generator over packaging/nsis/NSIS.template.in: the programs and the README), and the portable
# build/vlfw-<version>-windows-x64.zip with vlfw.exe (Release, cross-built
# with MinGW-w64, no DLL needed beside it but the driver libraries), the README, and the stand-in
# driver libraries in sim/, never beside vlfw.exe, where they would shadow a real ftd2xx.dll or
# VLUSB.dll. To rehearse with virtual trackers: set VLFW_FTD2XX and VLFW_VLUSB to the files in
# sim\ and VLFW_SIM to a rig file (src/sim/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh g++-mingw-w64-x86-64-posix zip nsis

# The carried image is packed by a Linux build, so that building runs nothing under Wine.
host=${VLFW_HOST_BUILD:-build/dev}
if [ ! -f "$host/build.ninja" ]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLFW_BUILD_APP=OFF >/dev/null
fi
cmake --build "$host" -j"$(nproc)" --target vlfw_sample_image >/dev/null
image=${VLFW_CARRIED_IMAGE:-$root/$host/src/cli/sample.eraw}

build=build/win-release
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVLFW_BUILD_APP=OFF -DVLFW_BUILD_TESTS=OFF \
  -DVLFW_CARRIED_IMAGE="$image" >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G NSIS >/dev/null)

version=$(sed -n 's/^project(vlfw VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir="$stage/vlfw-$version-windows-x64"
mkdir -p "$dir/sim"
x86_64-w64-mingw32-strip -o "$dir/vlfw.exe" "$build/src/cli/vlfw.exe"
# The zip has its own README: plain text with CRLF line ends, about what the zip holds.
sed 's/$/\r/' packaging/README-windows.txt >"$dir/README.txt"
for dll in ftd2xx.dll VLUSB.dll; do x86_64-w64-mingw32-strip -o "$dir/sim/$dll" "$build/sim/$dll"; done
zip_file="$root/build/vlfw-$version-windows-x64.zip"
rm -f "$zip_file"
(cd "$stage" && zip -qr "$zip_file" "vlfw-$version-windows-x64")
setup="vlfwloader-$version-win64-setup.exe"
cp "$build/$setup" "$root/build/$setup"
echo "$root/build/$setup"
echo "$zip_file"
