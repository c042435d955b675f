#!/bin/bash
# make_screenshots.sh - the installer's screens as PNGs for the README (docs/img/*.png).
#
# Usage: bash docs/make_screenshots.sh [BUILD_DIR]   (default build-docs beside the checkout)
#   JOBS=N compiles with N parallel jobs (default: every core).
#
# The pictures are the real screen grid: bench/screens runs the installer's own run on the
# test double over the demo's files with scripted keys and writes the grid at every key wait as
# a raw 4000-byte image; sfxkit preview --png renders each one at the PC's 8x16 font and
# palette. A copy of the demo installer with one byte of its last entry changed gives the
# damage warning.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=${1:-$ROOT/../build-docs}
# A new build directory needs no tests; an existing one keeps its own choices.
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DSFX_TESTS=OFF > /dev/null
cmake --build "$BUILD" -j"${JOBS:-$(nproc)}" --target sfxkit sfxstub_linux screens > /dev/null
BUILD=$(cd "$BUILD" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$BUILD/sfxkit" build -q --stub "$BUILD/sfxstub" --config "$ROOT/assets/demo.toml" \
  -o "$WORK/demo.exe" "$ROOT"/assets/demo/*
cp "$WORK/demo.exe" "$WORK/damaged.exe"
# A byte well inside the last entry's stream (the file ends with it and the 2-byte count).
at=$(( $(stat -c %s "$WORK/damaged.exe") - 2 - 4000 ))
byte=$(od -An -tu1 -j "$at" -N1 "$WORK/damaged.exe" | tr -d ' ')
printf "\\x$(printf %02x $(( byte ^ 0x5A )))" |
  dd of="$WORK/damaged.exe" bs=1 seek="$at" conv=notrunc status=none

"$BUILD/bench/screens" "$WORK/demo.exe" "$WORK/damaged.exe" "$WORK"
mkdir -p "$HERE/img"
for bin in "$WORK"/*.BIN; do
  name=$(basename "$bin" .BIN)
  "$BUILD/sfxkit" preview "$bin" --png "$HERE/img/$name.png" > /dev/null
  echo "docs/img/$name.png"
done
