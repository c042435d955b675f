#!/bin/bash
# build_bench.sh - sfxkit build at every level against jlha on the benchmark corpus.
#
# Usage: bash bench/build_bench.sh BUILD_DIR [CORPUS_OUT]
#   BUILD_DIR   holds sfxkit and sfxstub
#   CORPUS_OUT  the output directory of make_corpus.sh (default /work/corpus); its corpus83/
#               (flat 8.3 names) is what gets packed, in sorted order
# Env: LEVELS="1 5 9" to run only some levels; REFERENCE=0 skips the gzip/xz lines;
#      CPUS=0,1 runs every packer on those CPUs only (taskset), to see a smaller machine on a
#      larger one: the goals compare wall times, and sfxkit uses every core it is given;
#      BEFORE=DIR also runs the sfxkit in DIR (with its own sfxstub) at each level, its row
#      beside the current one's, for a before/after comparison in one run on one machine load.
#      ONE_CORE=N runs only the one-core comparison: jlha and `sfxkit build -9 -j1` (and
#      BEFORE's, when given) pinned to CPU N in one hyperfine group of RUNS runs each (default
#      5), and prints each one's median and its ratio to jlha's, with the payload bytes.
#
# Prints one table: payload bytes (what follows the stub: preamble, entry headers, data, count),
# percent of the original, the ratio to jlha's member data, wall time and its ratio to jlha's,
# CPU time (user + system, which other work on the machine disturbs less than the wall clock)
# and peak resident memory. jlha (jlha-utils,
# "jlha c0o5") writes -lh5- and stores files that do not shrink as -lh0-; its figure is the sum
# of the members' packed sizes. gzip -9 and xz -6 compress each file on its own (sizes only).
# Nothing here asserts anything: it measures.
set -euo pipefail
export LC_ALL=C
BUILD=${1:?usage: build_bench.sh BUILD_DIR [CORPUS_OUT]}
OUT=${2:-/work/corpus}
C83=$OUT/corpus83
[ -d "$C83" ] || { echo "no $C83: run make_corpus.sh $OUT first" >&2; exit 1; }
# Absolute, since the packers run in the corpus directory.
BUILD=$(cd "$BUILD" && pwd)
if [ -n "${BEFORE:-}" ]; then BEFORE=$(cd "$BEFORE" && pwd); fi
PIN=()
if [ -n "${CPUS:-}" ]; then PIN=(taskset -c "$CPUS"); fi
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
cd "$C83"
mapfile -t FILES < <(ls | sort)
ORIG=$(cat "${FILES[@]}" | wc -c)
now() { date +%s.%N; }
row() { # name bytes seconds [cpu-seconds peak-KiB]
  awk -v n="$1" -v b="$2" -v s="$3" -v c="${4:-}" -v m="${5:-}" -v o="$ORIG" -v j="${JLHA_BYTES:-0}" \
    -v js="${JLHA_SECS:-0}" \
    'BEGIN { printf "%-14s %12d %7.2f%%  %6s  %7.2fs  %6s  %7s  %7s\n", n, b, 100*b/o,
             j ? sprintf("%.4f", b/j) : "-", s, (js && s) ? sprintf("%.3f", s/js) : "-",
             c != "" ? sprintf("%.2fs", c) : "-", m != "" ? sprintf("%.0f", m/1024) : "-" }'
}
# timed NAME COMMAND...: runs it; sets SECS (wall), CPU (user + system) and PEAK (KiB)
timed() {
  local t0 t1
  t0=$(now); /usr/bin/time -f '%U %S %M' -o "$TMP/time" "$@" >/dev/null 2>&1 || true; t1=$(now)
  SECS=$(echo "$t1 - $t0" | bc)
  read -r u s PEAK < <(tail -1 "$TMP/time")
  CPU=$(echo "$u + $s" | bc)
}

# The one-core comparison: hyperfine's medians, the commands taking turns on one CPU.
if [ -n "${ONE_CORE:-}" ]; then
  pin="taskset -c $ONE_CORE"
  cmds=("$pin jlha c0o5q $TMP/j.lzh ${FILES[*]}")
  names=("jlha c0o5")
  if [ -n "${BEFORE:-}" ]; then
    cmds+=("$pin $BEFORE/sfxkit build -q -9 -j1 --stub $BEFORE/sfxstub -o $TMP/b.exe ${FILES[*]}")
    names+=("before -9 -j1")
  fi
  cmds+=("$pin $BUILD/sfxkit build -q -9 -j1 --stub $BUILD/sfxstub -o $TMP/s.exe ${FILES[*]}")
  names+=("sfxkit -9 -j1")
  # jlha starts from no archive each time (the last run's stays for its size); the others
  # write theirs afresh anyway. hyperfine takes one --prepare per command.
  prep=(--prepare "rm -f $TMP/j.lzh")
  for ((k = 1; k < ${#cmds[@]}; ++k)); do prep+=(--prepare true); done
  hyperfine -N -r "${RUNS:-5}" "${prep[@]}" --export-json "$TMP/h.json" "${cmds[@]}" >/dev/null
  bytes=("$(lhasa v "$TMP/j.lzh" | awk '$1 == "Total" { print $4 }')")
  if [ -n "${BEFORE:-}" ]; then
    bytes+=($(( $(stat -c %s "$TMP/b.exe") - $(stat -c %s "$BEFORE/sfxstub") )))
  fi
  bytes+=($(( $(stat -c %s "$TMP/s.exe") - $(stat -c %s "$BUILD/sfxstub") )))
  echo "corpus: ${#FILES[@]} files, $ORIG bytes, one core (CPU $ONE_CORE), ${RUNS:-5} runs each"
  printf '%-14s %12s %9s %7s\n' packer bytes median /jlha
  python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
names, sizes = sys.argv[2].split("|"), sys.argv[3].split()
for n, b, x in zip(names, sizes, r):
    print("%-14s %12s %8.2fs %7.3f" % (n, b, x["median"], x["median"] / r[0]["median"]))
' "$TMP/h.json" "$(IFS='|'; echo "${names[*]}")" "${bytes[*]}"
  exit 0
fi

echo "corpus: ${#FILES[@]} files, $ORIG bytes ($C83), $("${PIN[@]}" nproc) cores${CPUS:+ (CPUs $CPUS)}"
printf '%-14s %12s %8s  %6s  %8s  %6s  %7s  %7s\n' "packer" "bytes" "of orig" "/jlha" "wall" "/jlha" \
  "cpu" "MiB"

timed "${PIN[@]}" jlha c0o5q "$TMP/j.lzh" "${FILES[@]}"
JLHA_SECS=$SECS
JLHA_BYTES=$(lhasa v "$TMP/j.lzh" | awk '$1 == "Total" { print $4 }')
row "jlha c0o5" "$JLHA_BYTES" "$JLHA_SECS" "$CPU" "$PEAK"

# sfx_row NAME DIR LEVEL: one build with DIR's sfxkit and sfxstub
sfx_row() {
  local stub=$2/sfxstub
  timed "${PIN[@]}" "$2/sfxkit" build -q "-$3" --stub "$stub" -o "$TMP/setup.exe" "${FILES[@]}"
  [ -f "$TMP/setup.exe" ] || { echo "$2/sfxkit build -$3 failed" >&2; exit 1; }
  row "$1" $(( $(stat -c %s "$TMP/setup.exe") - $(stat -c %s "$stub") )) "$SECS" "$CPU" "$PEAK"
  rm -f "$TMP/setup.exe"
}
for level in ${LEVELS:-1 2 3 4 5 6 7 8 9}; do
  if [ -n "${BEFORE:-}" ]; then sfx_row "before -$level" "$BEFORE" "$level"; fi
  sfx_row "sfxkit -$level" "$BUILD" "$level"
done

if [ "${REFERENCE:-1}" = 1 ]; then
  for ref in "gzip -9" "xz -6"; do
    t0=$(now)
    bytes=$(printf '%s\0' "${FILES[@]}" | "${PIN[@]}" xargs -0 -P "$("${PIN[@]}" nproc)" -n 16 sh -c \
      'for f; do '"$ref"' -c "$f" | wc -c; done' sh | awk '{ s += $1 } END { print s }')
    t1=$(now)
    row "$ref /file" "$bytes" "$(echo "$t1 - $t0" | bc)"
  done
fi
