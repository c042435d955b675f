#!/bin/bash
# smoke.sh - a short fuzz run of every target: builds fuzz/ with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in its own build directory, then runs each
# target for a few seconds on its corpus (fuzz/corpus/<target>/, which it only reads).
#
# Every seed runs first, so the smoke run also replays the regression inputs kept there.
#
# Usage: bash fuzz/smoke.sh [BUILD_DIR] [SECONDS]   (defaults: build-fuzz beside the source, 6)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/.." && pwd)
BUILD=${1:-$SRC/build-fuzz}
SECONDS_EACH=${2:-6}
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DSFX_FUZZ=ON -DSFX_SANITIZE=ON -DSFX_TESTS=OFF -DSFX_BENCH=OFF > /dev/null
targets=()
for dir in "$HERE"/corpus/*/; do targets+=("fuzz_$(basename "$dir")"); done
cmake --build "$BUILD" -j"$(nproc)" --target "${targets[@]}" > /dev/null
status=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  work=$(mktemp -d)
  echo "== $target: ${SECONDS_EACH}s on fuzz/corpus/$name"
  if ! "$BUILD/fuzz/$target" -max_total_time="$SECONDS_EACH" -max_len=65536 -timeout=10 \
       -rss_limit_mb=2048 -print_final_stats=1 "$work" "$HERE/corpus/$name" \
       > "$work/log" 2>&1; then
    tail -40 "$work/log"; echo "!! $target failed" >&2; status=1
  else
    grep -E 'stat::number_of_executed_units|Done ' "$work/log" | tail -2
  fi
  rm -rf "$work"
done
exit $status
