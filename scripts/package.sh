#!/usr/bin/env bash
# Builds the Debian package with CPack: a release build (programs linked stripped, then
# stamped for their self check), the .deb, its test in a scratch root, and lintian.
# Usage: scripts/package.sh [BUILD_DIR]   (default build/package); the .deb lands there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${1:-build/package}
# The package's prefix from the start: GNUInstallDirs then picks Debian's multiarch libdir.
nice -n 10 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLFW_BUILD_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DVLFW_BUILD_TESTS=ON -DCMAKE_EXE_LINKER_FLAGS=-s -DCMAKE_SHARED_LINKER_FLAGS=-s >/dev/null
nice -n 10 cmake --build "$build" -j"$(nproc)" --target vlfwloader vlfw vtracker-serial ftd2xx_sim \
  vlusb_sim vlfw_docs
rm -f "$build"/vlfwloader_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/vlfwloader_*.deb)
ctest --test-dir "$build" -R '^PackageInstallsAndRuns$' --output-on-failure --no-tests=error
lintian --fail-on error "$deb"
echo "$deb"
