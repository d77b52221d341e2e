#!/usr/bin/env bash
# Builds the ThreadSanitizer build (GCC, build/tsan) and runs the tests that start threads under
# it: platform, control, device, sim, e2e, cli and app (the window on the offscreen platform).
# Any report fails its test. Extra arguments go to ctest (e.g. -R Scan).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/tsan
folders=(platform control control_startup device sim e2e cli app)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLFW_TSAN=ON -DVLFW_BUILD_BENCH=OFF \
  >/dev/null
nice -n 10 cmake --build "$build" -j"$(nproc)" --target "${folders[@]/#/test_}"

# Suppressions cover third-party code only; each line says why it is there.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
export QT_QPA_PLATFORM=offscreen
labels="$(IFS='|'; echo "${folders[*]}")"
start=$(date +%s)
status=0
ctest --test-dir "$build" -L "^(${labels})\$" --output-on-failure -j2 "$@" || status=$?
echo "tsan: folders ${folders[*]}: $(($(date +%s) - start)) s, ctest exit $status"
exit "$status"
