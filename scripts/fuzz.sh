#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, ASan, UBSan) in build/fuzz and runs
# each for SECONDS (default 60), one after the other.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 30 image settings
# New inputs go to build/fuzz/corpus/<target> (the seeds in fuzz/corpus/ are only read); a crash
# leaves its input in build/fuzz/artifacts/. Exits non-zero when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
bash scripts/setup.sh clang libclang-rt-14-dev

build=build/fuzz
targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    targets+=("$name")
  done
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-O1 -DVLFW_FUZZ=ON -DVLFW_BUILD_APP=OFF -DVLFW_BUILD_TESTS=OFF \
  -DVLFW_BUILD_BENCH=OFF >/dev/null
nice -n 10 cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# The settings target writes a file per input: memory-backed storage keeps it quick.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
failed=()
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name: ${seconds}s"
  if ! nice -n 10 "$build/fuzz/fuzz_$name" "$corpus" "fuzz/corpus/$name" \
      -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 \
      >"$build/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 40 "$build/$name.log"
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "$build/$name.log" || true
done
if ((${#failed[@]})); then
  echo "failed: ${failed[*]} (inputs in $build/artifacts/, logs in $build/<target>.log)"
  exit 1
fi
echo "all ${#targets[@]} targets ran ${seconds}s without a finding"
