#!/bin/bash
# decode_bench.sh - decode throughput of the stub's decoder against the peer LZH decoders, on
# the very same -lh5- streams.
#
# Usage: bash bench/decode_bench.sh BUILD_DIR [DATA_DIR]
#   BUILD_DIR  a build with the decode_bench target built (bench/decode_bench)
#   DATA_DIR   where the corpus and the archives go (default BUILD_DIR/bench-data); the corpus
#              is made by bench/make_corpus.sh when it is missing (about 200 MB of disk)
#
# The archives are level-0 .lzh files made by an independent archiver (jlha c0o5, Debian
# jlha-utils): the test fixtures, the two 20 MiB singles and the whole flat corpus. For each
# archive it prints our MB/s of output (best of 5 in-process passes, CRC-checked) and, from
# wall-clock time (best of 3 runs, file in the page cache), the peers': lhasa t, 7zz t,
# bsdtar -xOf > /dev/null. "ours-process" is a whole decode_bench run timed the same way, for
# a like-for-like comparison with the peers' process times. Nothing here asserts a time.
set -euo pipefail
export LC_ALL=C TZ=UTC
BUILD=${1:?usage: decode_bench.sh BUILD_DIR [DATA_DIR]}
DATA=${2:-$BUILD/bench-data}
HERE=$(cd "$(dirname "$0")" && pwd)
BENCH=$BUILD/bench/decode_bench
FIXTURES=$HERE/../tests/fixtures/lh5
[ -x "$BENCH" ] || { echo "decode_bench.sh: build the decode_bench target first" >&2; exit 2; }
for tool in jlha lhasa 7zz bsdtar; do
  command -v $tool > /dev/null || { echo "decode_bench.sh: $tool is missing" >&2; exit 2; }
done

[ -f "$DATA/corpus.list" ] || bash "$HERE/make_corpus.sh" "$DATA" > /dev/null
LZH=$DATA/lzh
mkdir -p "$LZH"
make_archive() { # NAME DIR FILES...
  local name=$1 dir=$2; shift 2
  [ -f "$LZH/$name" ] || (cd "$dir" && jlha c0o5 "$LZH/$name" "$@" > /dev/null)
}
make_archive text20m.lzh "$DATA/singles" text20m.txt
make_archive bin20m.lzh "$DATA/singles" bin20m.bin
(cd "$DATA/corpus83" && ls | sort) > "$LZH/corpus83.names"
[ -f "$LZH/corpus83.lzh" ] || (cd "$DATA/corpus83" && xargs -a "$LZH/corpus83.names" \
  jlha c0o5 "$LZH/corpus83.lzh" > /dev/null)
rm -f "$LZH/fixtures.lzh"
(cd "$FIXTURES" && jlha c0o5 "$LZH/fixtures.lzh" *.TXT *.BIN > /dev/null)

# best of 3 wall-clock seconds of a command
best_time() {
  local best=
  for _ in 1 2 3; do
    local s e t
    s=$(date +%s%N); "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }; e=$(date +%s%N)
    t=$(( e - s )); if [ -z "$best" ] || [ $t -lt $best ]; then best=$t; fi
  done
  echo $best
}
mbs() { awk -v b="$1" -v ns="$2" 'BEGIN { printf "%7.1f", b / (ns / 1e9) / 1e6 }'; }
bsdtar_out() { bsdtar -xOf "$1" > /dev/null; }

printf '%-16s %11s %9s %12s %9s %9s %9s\n' archive bytes ours ours-process lhasa 7zz bsdtar
for a in fixtures corpus83 text20m bin20m; do
  f=$LZH/$a.lzh
  cat "$f" > /dev/null
  line=$("$BENCH" --repeat 5 "$f" | head -1)
  bytes=$(echo "$line" | awk '{ print $6 }')
  ours=$(echo "$line" | awk '{ print $9 }')
  all=$(echo "$line" | awk '{ print $16 }')   # with the stored (-lh0-) members the peers also do
  proc=$(best_time "$BENCH" --repeat 1 "$f")
  l=$(best_time lhasa t "$f"); z=$(best_time 7zz t "$f"); t=$(best_time bsdtar_out "$f")
  printf '%-16s %11s %9s %12s %9s %9s %9s\n' "$a" "$bytes" "$ours" "$(mbs "$bytes" "$proc")" \
    "$(mbs "$all" "$l")" "$(mbs "$all" "$z")" "$(mbs "$all" "$t")"
done
echo "(MB/s of output; ours: best of 5 in-process passes over the -lh5- members; ours-process"
echo " and the peers: best of 3 process runs, the peers' figures over all members' bytes)"
