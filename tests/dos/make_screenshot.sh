#!/usr/bin/env bash
# make_screenshot.sh - docs/img/dos-destination.png, the README's picture of the installer on
# MS-DOS: the demo's destination question as SFXSTUB.EXE drew it in DOSBox (the video memory
# the keyboard robot dumped at that key read), rendered by sfxkit preview --png.
#
# Usage: bash tests/dos/make_screenshot.sh [BUILD_DIR]   (a built tree; default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
SFX_DOS_KEEP=$work "$build/tests/dos/test_dos" \
  --gtest_filter=DosInstallerTest.TheDemoBuiltBySfxkit > "$work/test.log" ||
  { cat "$work/test.log" >&2; exit 1; }
screen=$work/DosInstallerTest.TheDemoBuiltBySfxkit.1/SCR001.BIN
[ -f "$screen" ] || { echo "make_screenshot: no screen dumped (is dosbox installed?)" >&2; exit 1; }
"$build/sfxkit" preview "$screen" --png "$top/docs/img/dos-destination.png" > /dev/null
echo docs/img/dos-destination.png
