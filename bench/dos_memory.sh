#!/bin/bash
# bench/dos_memory.sh BUILD_DIR - the DOS stub's size and memory, as table rows for bench/run.
#
# From the build: SFXSTUB.EXE's size, the conventional memory its MZ header asks for (the
# loaded image, minalloc paragraphs and the PSP), and how its 64 KB data segment is shared
# (the link's symbols in stub-dos/SFXSTUB.elf). Measured in DOSBox: the least free conventional
# memory (as MEM reports it) in which the demo installer still installs its files, found by
# letting LOADFIX take all but that much before the run; keys go into the BIOS buffer first
# (tests/dos/programs/stuff.S). Prints nothing for what it cannot measure here.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
EXE=$BUILD/SFXSTUB.EXE
ELF=$BUILD/stub-dos/SFXSTUB.elf
[ -f "$EXE" ] || exit 0

size=$(stat -c %s "$EXE")
minalloc=$(od -An -tu2 -j10 -N2 "$EXE" | tr -d ' ')
echo "| DOS stub size (SFXSTUB.EXE) | $size bytes |"
echo "| DOS stub: room left under the 40000-byte limit | $(( 40000 - size )) bytes |"
echo "| DOS stub: conventional memory asked for (image, minalloc, PSP) | $(( (size - 32 + minalloc * 16 + 256 + 1023) / 1024 )) KiB |"
if [ -f "$ELF" ]; then
  sym() { printf '%d' "0x$(nm "$ELF" | awk -v s="$1" '$3 == s { print $1 }')"; }
  data=$(sym dos_bss_start); heap=$(sym dos_heap_start); heap_end=$(sym dos_heap_end)
  echo "| DOS stub: its 64 KiB data segment, data / uninitialised / heap / stack | $data / $(( heap - data )) / $(( heap_end - heap )) / $(sym dos_stack_bytes) bytes |"
fi

command -v dosbox > /dev/null || exit 0
W=$(mktemp -d); trap 'rm -rf "$W"' EXIT
mkdir -p "$W/c"
gcc -m32 -c "$ROOT/tests/dos/programs/stuff.S" -o "$W/stuff.o"
ld -m elf_i386 --oformat binary -Ttext 0x100 -o "$W/c/STUFF.COM" "$W/stuff.o"
"$BUILD/sfxkit" build -q --dos --config "$ROOT/assets/demo.toml" -o "$W/c/SETUP.EXE" "$ROOT"/assets/demo/*
# Runs the demo installer with all but about $1 KB of conventional memory taken; prints MEM's
# free figure at that point and whether every file was installed.
run_with() {
  rm -rf "$W/c/SFXDEMO" "$W/c/MEM.TXT"
  local taken=$(( 631 - $1 ))
  cat > "$W/dosbox.conf" << CONF
[sdl]
output=surface
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c $W/c
c:
loadfix -$taken mem > MEM.TXT
STUFF 1C0D 1C0D 1C0D
loadfix -$taken SETUP.EXE > OUT.TXT
exit
CONF
  HOME=$W SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf "$W/dosbox.conf" \
    -exit > /dev/null 2>&1 || true
  local free; free=$(awk '/conventional/ { print $1 }' "$W/c/MEM.TXT" 2> /dev/null)
  local n; n=$(ls "$W/c/SFXDEMO" 2> /dev/null | wc -l)
  echo "$free $n"
}
files=$(ls "$ROOT"/assets/demo | wc -l)
least=""
for kb in 200 120 100 95 90 88 87 86 85 84 83 82 81 80; do
  read -r free n <<< "$(run_with "$kb")"
  [ -n "$free" ] || break
  [ "$n" -eq "$files" ] || break
  least=$free
done
[ -n "$least" ] && echo "| DOS stub: least free conventional memory it installs the demo in (DOSBox, MEM's figure) | $least KiB |"
exit 0
