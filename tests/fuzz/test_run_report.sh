#!/usr/bin/env bash
# The table fuzz/run prints at the end of a campaign, over made-up campaign directories (-r: no
# build, no run): a row for every target, clean or not, and the status that says which it was.
# Usage: test_run_report.sh FUZZ_RUN
set -uo pipefail
run=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
mkdir -p "$out/decode_stream" "$out/code_table"
printf 'INFO: Seed: 1\n#1144: cov: 919 ft: 919 corp: 34 exec/s 572\nINFO: exiting: 0 time: 2s\n' \
  > "$out/decode_stream/log"
printf '#22326: cov: 223 ft: 223 corp: 9\n' > "$out/code_table/log"

# expect <case> <status> <text the output must hold>... : runs the report and checks it.
expect() {
  local name=$1 want=$2
  shift 2
  local got text
  text=$(bash "$run" -r -o "$out" decode_stream code_table 2>&1)
  got=$?
  if [ "$got" != "$want" ]; then
    echo "$name: status $got, expected $want"$'\n'"$text"
    failed=1
  fi
  for line in "$@"; do
    if ! grep -qxF "$line" <<< "$text"; then
      echo "$name: no line '$line' in"$'\n'"$text"
      failed=1
    fi
  done
}

expect "clean campaign" 0 \
  "decode_stream | #1144: cov: 919 ft: 919 corp: 34 exec/s 572 | 0" \
  "code_table | #22326: cov: 223 ft: 223 corp: 9 | 0"
touch "$out/code_table/crash-0a1b" "$out/code_table/timeout-2c3d"
expect "findings" 1 \
  "decode_stream | #1144: cov: 919 ft: 919 corp: 34 exec/s 572 | 0" \
  "code_table | #22326: cov: 223 ft: 223 corp: 9 | 2"
rm "$out/code_table/"crash-* "$out/code_table/"timeout-* "$out/decode_stream/log"
expect "a target without a log" 1 \
  "decode_stream | no log in $out/decode_stream | -" \
  "code_table | #22326: cov: 223 ft: 223 corp: 9 | 0"
exit $failed
