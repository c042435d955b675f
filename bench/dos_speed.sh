#!/bin/bash
# bench/dos_speed.sh BUILD_DIR FILE... - the DOS installer's whole run in DOSBox at fixed cycles.
#
# Builds a DOS installer of FILE... (at most 8.3 names) with BUILD_DIR's sfxkit and
# SFXSTUB.EXE, runs it in DOSBox at a fixed 20000 cycles (the normal core: an emulated machine
# of a fixed speed, so the wall time is the emulated time while the host keeps up), the keys
# put into the BIOS buffer first (tests/dos/programs/stuff.S), and prints the wall time of the
# run and whether every file came out byte for byte. Two builds compare by running this on
# each in turn with the same files; the run includes DOSBox's start and the screens, which are
# the same for both. Nothing here asserts a time.
set -euo pipefail
BUILD=$(cd "${1:?usage: dos_speed.sh BUILD_DIR FILE...}" && pwd)
shift
[ $# -gt 0 ] || { echo "dos_speed.sh: name the files to install" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
command -v dosbox > /dev/null || { echo "dos_speed.sh: dosbox is missing" >&2; exit 2; }
W=$(mktemp -d); trap 'rm -rf "$W"' EXIT
mkdir -p "$W/c"
gcc -m32 -c "$ROOT/tests/dos/programs/stuff.S" -o "$W/stuff.o"
ld -m elf_i386 --oformat binary -Ttext 0x100 -o "$W/c/STUFF.COM" "$W/stuff.o"
"$BUILD/sfxkit" build -q --stub "$BUILD/SFXSTUB.EXE" --config "$ROOT/assets/demo.toml" \
  -o "$W/c/SETUP.EXE" "$@"
cat > "$W/dosbox.conf" << CONF
[sdl]
output=surface
[cpu]
core=normal
cycles=fixed 20000
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c $W/c
c:
STUFF 1C0D 1C0D 1C0D
SETUP.EXE > OUT.TXT
exit
CONF
start=$(date +%s%N)
HOME=$W SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox -conf "$W/dosbox.conf" \
  -exit > /dev/null 2>&1 || true
end=$(date +%s%N)
sound=0
for f in "$@"; do
  name=$(basename "$f" | tr '[:lower:]' '[:upper:]')
  out=$(find "$W/c" -mindepth 2 -name "$name" | head -1)
  [ -n "$out" ] && cmp -s "$out" "$f" && sound=$((sound + 1))
done
echo "DOS installer, $# files, $sound whole: $(( (end - start) / 1000000 )) ms in DOSBox at 20000 cycles"
