#!/usr/bin/env bash
# make_screenshot.sh - docs/img/windows-destination.png, the README's picture of the installer on
# Windows: the demo built with --windows, run by wine in an 80x25 tmux pane, at the destination
# question. The pane (its text and colours, as tmux captures them with -e) is read back into a
# 4000-byte text screen and rendered by sfxkit preview --png.
#
# Usage: bash tests/windows/make_screenshot.sh [BUILD_DIR]   (a built tree with its wine prefix,
# made by ctest -R Wine.Prefix or scripts/wine_prefix.sh BUILD_DIR/wine-prefix; default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=$(mktemp -d)
socket=$work/tmux
trap 'tmux -S "$socket" kill-server 2>/dev/null; [ -n "${SFX_KEEP:-}" ] || rm -rf "$work"' EXIT
"$build/sfxkit" build --quiet --windows -o "$work/SETUP.EXE" --config "$top/assets/demo.toml" \
  "$top/assets/demo/ORDER.TXT" "$top/assets/demo/README.TXT" "$top/assets/demo/SQUARES.DAT"
tmux -S "$socket" -f /dev/null new-session -d -s shot -x 80 -y 25 \
  "cd '$work' && WINEPREFIX='$build/wine-prefix' WINEDEBUG=-all wine SETUP.EXE; sleep 60"
tmux -S "$socket" set -g status off
for _ in $(seq 100); do
  tmux -S "$socket" capture-pane -p -t shot | grep -q 'Press any key' && break
  sleep 0.1
done
tmux -S "$socket" send-keys -t shot Enter
for _ in $(seq 100); do
  tmux -S "$socket" capture-pane -p -t shot | grep -q 'Enter the destination' && break
  sleep 0.1
done
sleep 0.5
tmux -S "$socket" capture-pane -e -p -t shot > "$work/pane.txt"
# The pane's SGR colours back to PC attributes (ANSI's colour order is not the PC's), its
# characters back to code page 437.
python3 - "$work/pane.txt" "$work/SCREEN.BIN" <<'PY'
import re, sys
pc = [0, 4, 2, 6, 1, 5, 3, 7]  # ANSI colour n is PC colour pc[n]
text = open(sys.argv[1], encoding="utf-8").read().split("\n")[:25]
grid = bytearray()
fg, bg = 7, 0
for line in text:
    cells = []
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if part.startswith("\x1b["):
            codes = [int(c) for c in part[2:-1].split(";") if c] or [0]
            for c in codes:
                if c == 0: fg, bg = 7, 0
                elif 30 <= c <= 37: fg = pc[c - 30]
                elif 90 <= c <= 97: fg = pc[c - 90] + 8
                elif c == 39: fg = 7
                elif 40 <= c <= 47: bg = pc[c - 40]
                elif 100 <= c <= 107: bg = pc[c - 100] + 8
                elif c == 49: bg = 0
            continue
        for ch in part:
            cells.append((ch.encode("cp437", "replace")[0], bg << 4 | fg))
    cells = (cells + [(0x20, bg << 4 | fg)] * 80)[:80]
    for ch, attr in cells:
        grid += bytes([ch, attr])
grid += bytes([0x20, 0x07]) * (80 * 25 - len(grid) // 2)
open(sys.argv[2], "wb").write(grid)
PY
"$build/sfxkit" preview "$work/SCREEN.BIN" --png "$top/docs/img/windows-destination.png" > /dev/null
echo docs/img/windows-destination.png
