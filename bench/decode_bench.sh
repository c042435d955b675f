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
# archive it prints our MB/s of output (best of 9 in-process passes, CRC-checked) and the
# peers' (best of 5 runs, file in the page cache): lhasa t, 7zz t, bsdtar -xOf > /dev/null.
# "ours-process" is a whole decode_bench run timed like the peers, for a like-for-like
# comparison with their process times. All times are CPU times (user + system), which a busy
# machine disturbs far less than the wall clock. Nothing here asserts a time.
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

# best of 5 CPU times (user + system, in ns) of a command; CPU time rather than the wall clock,
# as the machine may be busy with other work
best_time() {
  local best= t
  for _ in 1 2 3 4 5; do
    t=$( { TIMEFORMAT='%3U %3S'; time "$@" > /dev/null 2>&1; } 2>&1 ) || { echo "failed: $*" >&2; return 1; }
    t=$(awk -v u="${t% *}" -v s="${t#* }" 'BEGIN { printf "%d", (u + s) * 1e9 }')
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}
mbs() { awk -v b="$1" -v ns="$2" 'BEGIN { printf "%7.1f", b / (ns / 1e9) / 1e6 }'; }
bsdtar_out() { bsdtar -xOf "$1" > /dev/null; }

printf '%-16s %11s %9s %12s %9s %9s %9s %11s\n' archive bytes ours ours-process lhasa 7zz bsdtar \
  ours/fastest
for a in fixtures corpus83 text20m bin20m; do
  f=$LZH/$a.lzh
  cat "$f" > /dev/null
  line=$("$BENCH" --repeat 9 "$f" | head -1)
  bytes=$(echo "$line" | awk '{ print $6 }')
  ours=$(echo "$line" | awk '{ print $9 }')
  all=$(echo "$line" | awk '{ print $16 }')   # with the stored (-lh0-) members the peers also do
  proc=$(best_time "$BENCH" --repeat 1 "$f")
  l=$(best_time lhasa t "$f"); z=$(best_time 7zz t "$f"); t=$(best_time bsdtar_out "$f")
  peers=("$(mbs "$all" "$l")" "$(mbs "$all" "$z")" "$(mbs "$all" "$t")")
  fastest=$(printf '%s\n' "${peers[@]}" | sort -g | tail -1)
  printf '%-16s %11s %9s %12s %9s %9s %9s %11s\n' "$a" "$bytes" "$ours" "$(mbs "$bytes" "$proc")" \
    "${peers[@]}" "$(awk -v a="$ours" -v b="$fastest" 'BEGIN { printf "%.2f", a / b }')"
done
echo "(MB/s of output per CPU second; ours: best of 9 in-process passes over the -lh5- members;"
echo " ours-process and the peers: best of 5 process runs, the peers over all members' bytes)"
