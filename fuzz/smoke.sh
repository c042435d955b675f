#!/bin/bash
# smoke.sh - a short, repeatable fuzz run of every target: builds fuzz/ with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in its own build directory, then runs each
# target from its corpus (fuzz/corpus/<target>/, which it only reads), with the options of
# fuzz/<target>.options when there is one (one libFuzzer flag a line).
#
# Usage: bash fuzz/smoke.sh [BUILD_DIR]   (default: build-fuzz beside the source)
#   JOBS   build jobs (default: the CPUs this process may use)
#
# The run is the same every time. Each target starts from an empty output corpus, is handed its
# seeds as a list in name order (so the order a file system lists a directory in does not
# matter), uses the fixed random seed of the table below and stops after the table's number of
# inputs, corpus replay included. It runs in a process id namespace of its own (sfxkit's
# temporary names hold the process id), without address space randomisation (setarch -R),
# because some coverage depends on where the allocator puts buffers, and without compare-guided
# mutations (-use_cmp=0), because the values compared include addresses (which move with the
# size of the environment) and paths inside randomly named scratch directories. (The inspect
# target asks verify for its progress bar, which decodes the entries one after the other, since
# their share among threads made its coverage vary.) The same binary and corpus therefore run
# the same inputs, and a red smoke run is a fault the change under test brought, never a find of
# chance: finding new faults is the long campaign's work (fuzz/run, fuzz/CAMPAIGN.md). The
# counts are sized to about ten seconds a target on the project's 15-CPU machine with other work
# beside it; re-size a target's count when its time drifts far from that (a change to the target
# or its corpus changes its inputs anyway). MAX_SECONDS a target is only a safety net for a slow
# machine: a target that reaches it says so, because it then ran fewer inputs than its count.
#
# Every target is built on its own, so one that does not build fails the run without keeping
# the others from running; a target with no row in the table fails too.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/.." && pwd)
BUILD=${1:-$SRC/build-fuzz}
JOBS=${JOBS:-$(nproc)}
MAX_SECONDS=120

# target             seed   inputs
PLAN="
ansi_art             1101   50000
code_table           1102   70000
decode_stream        1103   1800
edit_field           1104   35000
inspect_installer    1105   3200
installer_run        1106   2100
lzh_archive          1107   400000
toml_settings        1108   30000
uncrunch_screen      1109   85000
"

cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DSFX_FUZZ=ON -DSFX_SANITIZE=ON -DSFX_TESTS=OFF -DSFX_BENCH=OFF > /dev/null
# Each target runs without address space randomisation and, in a process id namespace of its
# own, always as process 2: sfxkit's temporary file names hold the process id, and an id of
# another length takes the digit loop another number of times. Where either is not allowed
# (some containers), the run goes on, noted.
fixed=()
if setarch -R true 2> /dev/null; then
  fixed+=(setarch -R)
else
  echo "!! setarch -R is not allowed here: the runs below may differ from run to run" >&2
fi
if unshare --pid --fork --kill-child true 2> /dev/null; then
  fixed+=(unshare --pid --fork --kill-child sh -c '"$@"; exit $?' sh)
else
  echo "!! no process id namespace here: the runs below may differ from run to run" >&2
fi
status=0
for dir in "$HERE"/corpus/*/; do
  name=$(basename "$dir")
  target=fuzz_$name
  seed= runs=
  read -r seed runs < <(awk -v t="$name" '$1 == t { print $2, $3 }' <<< "$PLAN") || true
  if [ -z "${runs:-}" ]; then
    echo "!! $target has no seed and input count in fuzz/smoke.sh's table" >&2; status=1
    continue
  fi
  if ! cmake --build "$BUILD" -j"$JOBS" --target "$target" > "$BUILD/$target.build.log" 2>&1; then
    tail -20 "$BUILD/$target.build.log"; echo "!! $target does not build" >&2; status=1
    continue
  fi
  options=(-max_len=65536)
  if [ -f "$HERE/$name.options" ]; then mapfile -t options < <(grep -v '^\s*$' "$HERE/$name.options"); fi
  work=$(mktemp -d)
  mkdir "$work/corpus"
  seeds=$(cd "$dir" && LC_ALL=C ls)
  # libFuzzer reads the list comma-separated: a seed's name must not hold a comma.
  if [[ $seeds == *,* ]]; then
    echo "!! fuzz/corpus/$name: a seed's name holds a comma" >&2; status=1; rm -rf "$work"; continue
  fi
  sed "s|^|$dir|" <<< "$seeds" | paste -sd, - > "$work/seeds"
  echo "== $target: $runs inputs from seed $seed on fuzz/corpus/$name"
  if ! (cd "$work" && "${fixed[@]}" "$BUILD/fuzz/$target" -seed="$seed" -runs="$runs" \
        -use_cmp=0 -reload=0 \
        -max_total_time="$MAX_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$BUILD/$target-" -seed_inputs=@"$work/seeds" "${options[@]}" \
        corpus > "$work/log" 2>&1); then
    tail -40 "$work/log"; echo "!! $target failed; the input is kept as $BUILD/$target-*" >&2
    status=1
  else
    grep -E '^#[0-9]+\s+DONE|^Done ' "$work/log" | tail -2
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    if [ "${executed:-0}" -lt "$runs" ]; then
      echo "!! $target reached the ${MAX_SECONDS}s cap after $executed of $runs inputs:" \
        "this run is not the repeatable one" >&2
    fi
  fi
  rm -rf "$work"
done
exit $status
