#!/bin/bash
# build_bench.sh - sfxkit build at every level against jlha on the benchmark corpus.
#
# Usage: bash bench/build_bench.sh BUILD_DIR [CORPUS_OUT]
#   BUILD_DIR   holds sfxkit and sfxstub
#   CORPUS_OUT  the output directory of make_corpus.sh (default /work/corpus); its corpus83/
#               (flat 8.3 names) is what gets packed, in sorted order
# Env: LEVELS="1 5 9" to run only some levels; REFERENCE=0 skips the gzip/xz lines;
#      CPUS=0,1 runs every packer on those CPUs only (taskset), to see a smaller machine on a
#      larger one: the goals compare wall times, and sfxkit uses every core it is given.
#
# Prints one table: payload bytes (what follows the stub: preamble, entry headers, data, count),
# percent of the original, the ratio to jlha's member data, and wall time. jlha (jlha-utils,
# "jlha c0o5") writes -lh5- and stores files that do not shrink as -lh0-; its figure is the sum
# of the members' packed sizes. gzip -9 and xz -6 compress each file on its own (sizes only).
# Nothing here asserts anything: it measures.
set -euo pipefail
export LC_ALL=C
BUILD=${1:?usage: build_bench.sh BUILD_DIR [CORPUS_OUT]}
OUT=${2:-/work/corpus}
C83=$OUT/corpus83
[ -d "$C83" ] || { echo "no $C83: run make_corpus.sh $OUT first" >&2; exit 1; }
SFXKIT=$BUILD/sfxkit
STUB=$BUILD/sfxstub
PIN=()
if [ -n "${CPUS:-}" ]; then PIN=(taskset -c "$CPUS"); fi
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
cd "$C83"
mapfile -t FILES < <(ls | sort)
ORIG=$(cat "${FILES[@]}" | wc -c)
now() { date +%s.%N; }
row() { # name bytes seconds
  awk -v n="$1" -v b="$2" -v s="$3" -v o="$ORIG" -v j="${JLHA_BYTES:-0}" -v js="${JLHA_SECS:-0}" \
    'BEGIN { printf "%-14s %12d %7.2f%%  %6s  %7.2fs  %6s\n", n, b, 100*b/o,
             j ? sprintf("%.4f", b/j) : "-", s, (js && s) ? sprintf("%.3f", s/js) : "-" }'
}

echo "corpus: ${#FILES[@]} files, $ORIG bytes ($C83), $("${PIN[@]}" nproc) cores${CPUS:+ (CPUs $CPUS)}"
printf '%-14s %12s %8s  %6s  %8s  %6s\n' "packer" "bytes" "of orig" "/jlha" "wall" "/jlha"

t0=$(now); "${PIN[@]}" jlha c0o5q "$TMP/j.lzh" "${FILES[@]}" >/dev/null 2>&1; t1=$(now)
JLHA_SECS=$(echo "$t1 - $t0" | bc)
JLHA_BYTES=$(lhasa v "$TMP/j.lzh" | awk '$1 == "Total" { print $4 }')
row "jlha c0o5" "$JLHA_BYTES" "$JLHA_SECS"

STUB_BYTES=$(stat -c %s "$STUB")
for level in ${LEVELS:-1 2 3 4 5 6 7 8 9}; do
  t0=$(now); "${PIN[@]}" "$SFXKIT" build -q "-$level" --stub "$STUB" -o "$TMP/setup.exe" "${FILES[@]}"; t1=$(now)
  row "sfxkit -$level" $(( $(stat -c %s "$TMP/setup.exe") - STUB_BYTES )) "$(echo "$t1 - $t0" | bc)"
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
