#!/usr/bin/env bash
# The test command: installs dependencies, builds the sanitizer build and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLFW_SANITIZE=ON -DVLFW_WERROR=ON >/dev/null
cmake --build build/asan -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/asan --output-on-failure -j2 --timeout 600
# Then the Windows build: cross-built with MinGW-w64, its suites and vlfw.exe under Wine.
VLFW_HOST_BUILD=build/asan bash scripts/test-windows.sh
# The Windows installer: built, installed, run and uninstalled under Wine.
VLFW_HOST_BUILD=build/asan bash scripts/test-installer.sh
# A Release build with the tests, compiled and not run: GCC's -O3 warnings are errors here, so a
# user's Release build cannot start failing unseen.
cmake -S . -B build/release-tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLFW_WERROR=ON \
  -DVLFW_BUILD_BENCH=OFF >/dev/null
cmake --build build/release-tests -j"$(nproc)"
