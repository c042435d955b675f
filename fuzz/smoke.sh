#!/bin/bash
# smoke.sh - a short fuzz run of every target: builds fuzz/ with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in its own build directory, then runs each
# target for a few seconds on its corpus (fuzz/corpus/<target>/, which it only reads), with
# the options of fuzz/<target>.options when there is one (one libFuzzer flag a line).
#
# Usage: bash fuzz/smoke.sh [BUILD_DIR] [SECONDS]   (defaults: build-fuzz beside the source, 10)
# Every target is built on its own, so one that does not build fails the run without keeping
# the others from running.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/.." && pwd)
BUILD=${1:-$SRC/build-fuzz}
SECONDS_EACH=${2:-10}
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DSFX_FUZZ=ON -DSFX_SANITIZE=ON -DSFX_TESTS=OFF -DSFX_BENCH=OFF > /dev/null
status=0
for dir in "$HERE"/corpus/*/; do
  name=$(basename "$dir")
  target=fuzz_$name
  if ! cmake --build "$BUILD" -j"$(nproc)" --target "$target" > "$BUILD/$target.build.log" 2>&1; then
    tail -20 "$BUILD/$target.build.log"; echo "!! $target does not build" >&2; status=1
    continue
  fi
  options=(-max_len=65536)
  if [ -f "$HERE/$name.options" ]; then mapfile -t options < <(grep -v '^\s*$' "$HERE/$name.options"); fi
  work=$(mktemp -d)
  echo "== $target: ${SECONDS_EACH}s on fuzz/corpus/$name"
  if ! (cd "$work" && "$BUILD/fuzz/$target" -max_total_time="$SECONDS_EACH" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$BUILD/$target-" \
        "${options[@]}" "$work" "$dir" > "$work/log" 2>&1); then
    tail -40 "$work/log"; echo "!! $target failed; the input is kept as $BUILD/$target-*" >&2
    status=1
  else
    grep -E 'stat::number_of_executed_units|Done ' "$work/log" | tail -2
  fi
  rm -rf "$work"
done
exit $status
