#!/bin/bash
# build_memory.sh - peak resident memory of sfxkit build on a payload far larger than the corpus.
#
# Usage: bash bench/build_memory.sh BUILD_DIR [CORPUS_OUT]
#   BUILD_DIR   holds sfxkit and sfxstub
#   CORPUS_OUT  the output directory of make_corpus.sh (default /work/corpus)
# Env: COPIES=12 (the corpus's flat files linked in that many times, plus its two 20 MiB singles
#      joined into one large file per copy: about 1.5 GB at 12); LEVEL=1; BEFORE=DIR also runs
#      the sfxkit in DIR, its row beside the current one's; JLHA=1 adds jlha's row (slow).
# Prints the payload's bytes in, wall time and peak resident memory of each packer. Measures only.
set -euo pipefail
export LC_ALL=C
BUILD=$(cd "${1:?usage: build_memory.sh BUILD_DIR [CORPUS_OUT]}" && pwd)
OUT=${2:-/work/corpus}
COPIES=${COPIES:-12}
LEVEL=${LEVEL:-1}
[ -d "$OUT/corpus83" ] || { echo "no $OUT/corpus83: run make_corpus.sh $OUT first" >&2; exit 1; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mkdir "$TMP/in"
for c in $(seq 1 "$COPIES"); do
  mkdir "$TMP/in/C$c"
  ln "$OUT"/corpus83/* "$TMP/in/C$c/" 2> /dev/null || cp "$OUT"/corpus83/* "$TMP/in/C$c/"
  cat "$OUT/singles/text20m.txt" "$OUT/singles/bin20m.bin" > "$TMP/in/C$c/LARGE.BIN"
done
BYTES=$(du -sbl "$TMP/in" | cut -f1)
echo "payload in: $BYTES bytes, $COPIES copies of the corpus and a 40 MiB file each, level $LEVEL"
printf '%-14s %9s %9s\n' packer wall MiB
# row NAME COMMAND...: wall seconds and peak resident KiB as MiB
row() {
  local name=$1; shift
  /usr/bin/time -f '%e %M' -o "$TMP/time" "$@" > /dev/null 2>&1 || echo "$name failed" >&2
  read -r secs peak < "$TMP/time"
  printf '%-14s %8.1fs %9.0f\n' "$name" "$secs" "$(echo "$peak / 1024" | bc -l)"
  rm -f "$TMP/out"
}
cd "$TMP/in"
if [ -n "${BEFORE:-}" ]; then
  row "before" "$BEFORE/sfxkit" build -q "-$LEVEL" --stub "$BEFORE/sfxstub" -o "$TMP/out" .
fi
row "sfxkit" "$BUILD/sfxkit" build -q "-$LEVEL" --stub "$BUILD/sfxstub" -o "$TMP/out" .
if [ "${JLHA:-0}" = 1 ]; then row "jlha c0o5" jlha c0o5q "$TMP/out.lzh" C*; fi
