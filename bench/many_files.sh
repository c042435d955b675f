#!/bin/bash
# bench/many_files.sh - files per second over one installation of many small files in one folder,
# on the real stub in a pseudo-terminal (bench/pty_install), and its system calls per file.
#
# Usage: bench/many_files.sh [COUNT] [DIR]
#   COUNT  files, at most 65535 (default 20000); DIR  where to install (default a temporary
#   directory; a tmpfs such as /dev/shm leaves the disk's own costs out)
# Environment: SFX_BUILD_DIR (default build/) holds sfxkit, sfxstub and bench/pty_install.
# Prints files per second for every tenth of the run, from the files' change times (each is set
# when the installer stamps the file, right after writing it), then the system calls per file
# (the kernel's counts through perf where it can read them, else strace -c's).
set -euo pipefail
count=${1:-20000}
build=$(realpath "${SFX_BUILD_DIR:-build}")
work=$(mktemp -d "${TMPDIR:-/tmp}/sfxkit-many-XXXXXX")
trap 'rm -rf "$work"' EXIT
target=${2:-$work/target}
mkdir -p "$work/files" "$target"
python3 - "$work/files" "$count" <<'PY'
import sys
for i in range(int(sys.argv[2])):
    open('%s/F%05d.TXT' % (sys.argv[1], i), 'w').write('file %d\n' % i)
PY
# Relative names: 65535 full paths would pass the limit of one command line.
(cd "$work/files" && "$build/sfxkit" build -q -o "$work/setup" --stub "$build/sfxstub" \
  --destination 'C:\SFXDEMO' F*.TXT)
run=$("$build/bench/pty_install" "$target" "$work/setup")
python3 - "$target/SFXDEMO" "$run" <<'PY'
import os, re, sys
d = sys.argv[1]
t = sorted(os.lstat(os.path.join(d, n)).st_ctime_ns for n in os.listdir(d))
step = max(1, len(t) // 10)
working = re.search(r'working ([0-9.]+) s', sys.argv[2]).group(1)
print('%d files in %s s (the installer\'s working time: screen included, waits for keys not)' % (len(t), working))
for i in range(0, len(t) - step + 1, step):
    span = (t[i + step - 1] - t[i]) / 1e9
    print('  files %6d-%6d: %8.0f files/s' % (i + 1, i + step, (step - 1) / span if span else 0))
PY
# The calls are counted by the kernel's tracepoints where perf can read them: strace stops both
# of the installer's threads at every call, and the waits between them then run into sleeps
# (futex calls) that an untraced run does not make.
rm -rf "$target/SFXDEMO"
if perf stat -x, -o "$work/calls" -e 'syscalls:sys_enter_*' true 2> /dev/null; then
    perf stat -x, -o "$work/calls" -e 'syscalls:sys_enter_*' \
        "$build/bench/pty_install" "$target" "$work/setup" > /dev/null 2>&1
    echo "system calls per file (both processes, perf's count; pty_install's own are poll, read and wait4):"
    awk -F, -v n="$count" '$3 ~ /^syscalls:sys_enter_/ && $1 ~ /^[0-9]+$/ {
        name = substr($3, 20); total += $1
        if ($1 + 0 >= n / 2 || name == "futex") printf "  %-16s %5.2f\n", name, $1 / n }
        END { printf "  %-16s %5.2f\n", "all calls", total / n }' "$work/calls"
elif command -v strace > /dev/null; then
    strace -c -f -o "$work/calls" "$build/bench/pty_install" "$target" "$work/setup" > /dev/null
    echo "system calls per file (both processes, strace's count; pty_install's own are poll, read and wait4):"
    awk -v n="$count" '$NF ~ /^[a-z_0-9]+$/ && $(NF-1) ~ /^[0-9]+$/ && $(NF-1) + 0 >= n / 2 {
        printf "  %-16s %5.2f\n", $NF, $(NF-1) / n }
        $NF ~ /^[a-z_0-9]+$/ && $(NF-2) ~ /^[0-9]+$/ && $(NF-2) + 0 >= n / 2 && $(NF-1) ~ /^[0-9]+$/ {
        printf "  %-16s %5.2f\n", $NF, $(NF-2) / n }' "$work/calls"
fi
