#!/usr/bin/env bash
# Makes a fresh wine prefix for the Windows stub's tests (tests/windows), once per test run, in
# the build directory: never the user's ~/.wine. Without wine, or without its 32-bit part, it
# says so and succeeds: the tests then skip with the same reason.
# Usage: scripts/wine_prefix.sh PREFIX
set -uo pipefail
prefix=$1
if ! command -v wine >/dev/null; then
  echo "wine_prefix: wine is not installed (scripts/setup.sh installs wine and wine32:i386); the Windows tests will skip"
  exit 0
fi
export WINEPREFIX=$prefix WINEDEBUG=-all
wineserver -k 2>/dev/null
# A run broken off may have left the small drive's tmpfs mounted (tests/windows).
if mountpoint -q "$prefix/small-drive" 2>/dev/null; then umount "$prefix/small-drive"; fi
rm -rf "$prefix"
# No desktop integration or Mono/Gecko prompts: a console program needs none of them.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
# The registry reaches its files when the server ends.
wineboot -i >/dev/null 2>&1
wineserver -w
if [ ! -f "$prefix/system.reg" ]; then
  echo "wine_prefix: wineboot could not make $prefix (is wine32:i386 installed?); the Windows tests will skip"
  rm -rf "$prefix"
  exit 0
fi
# R: is a folder of its own, where the test of a drive without room mounts a small tmpfs: wine
# knows its drives from the prefix's start on.
mkdir -p "$prefix/small-drive"
ln -sfn "$prefix/small-drive" "$prefix/dosdevices/r:"
echo "wine_prefix: made $prefix"
