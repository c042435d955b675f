#!/bin/bash
# bench/many_files.sh - one installation of many small files in one folder: the installer's
# --target and its interactive run side by side with tar -xzf, unzip, bsdtar and a makeself
# archive, on 1, 2 and all cores; then files per second over one interactive run, and the
# system calls per file.
#
# Usage: bench/many_files.sh [COUNT] [DIR]
#   COUNT  files, at most 65535 (default 20000); DIR  where to install (default a temporary
#   directory; a tmpfs such as /dev/shm leaves the disk's own costs out)
# Environment: SFX_BUILD_DIR (default build/) holds sfxkit, sfxstub and bench/pty_install;
#   SFX_BENCH_RUNS runs per figure (default 5); SFX_BENCH_CORES the core counts to pin every
#   tool to by taskset (default "1 2 N", N all of the machine's).
# The side-by-side table gives medians of wall time (hyperfine, every tool into an empty folder,
# its removal outside the timing) and the mean CPU time (user + system of every process a tool
# runs) over wall time. The installer's interactive figure is its working time in a
# pseudo-terminal (bench/pty_install: the waits for keys left out).
# Then files per second for every tenth of one interactive run, from the files' change times
# (each is set when the installer stamps the file, right after writing it), then the system calls
# per file (the kernel's counts through perf where it can read them, else strace -c's).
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
runs=${SFX_BENCH_RUNS:-5}
all=$(nproc)
cores=${SFX_BENCH_CORES:-1 2 $all}
have() { command -v "$1" > /dev/null; }
(cd "$work/files" && tar -czf "$work/many.tar.gz" F*.TXT)
have zip && (cd "$work/files" && zip -q -9 "$work/many.zip" F*.TXT)
have makeself && makeself --quiet --nox11 "$work/files" "$work/many.run" many true > /dev/null
dest=$target/side
if have hyperfine; then
    echo "$count files into $target: median wall s (CPU / wall), $runs runs each"
    printf '  %-5s %-17s %-17s %-17s %-17s %-17s %-17s %s\n' cores "--target" interactive \
        "tar -xzf" unzip "bsdtar -xf" makeself "--target / fastest of tar, unzip, bsdtar"
    for n in $cores; do
        pin="taskset -c 0-$((n - 1))"
        args=(-N --prepare "sh -c 'rm -rf $dest && mkdir -p $dest'")
        args+=(-n target "$pin $work/setup --target $dest --quiet")
        args+=(-n tar "$pin tar -xzf $work/many.tar.gz -C $dest")
        have unzip && [ -f "$work/many.zip" ] && args+=(-n unzip "$pin unzip -q $work/many.zip -d $dest")
        have bsdtar && args+=(-n bsdtar "$pin bsdtar -xf $work/many.tar.gz -C $dest")
        have makeself && args+=(-n makeself "$pin $work/many.run --quiet --nox11 --target $dest")
        hyperfine --style none --runs "$runs" --export-csv "$work/side.csv" "${args[@]}" > /dev/null
        rm -rf "$dest"
        : > "$work/pty.txt"
        for r in $(seq "$runs"); do
            rm -rf "$dest" && mkdir -p "$dest"
            $pin "$build/bench/pty_install" "$dest" "$work/setup" >> "$work/pty.txt"
        done
        rm -rf "$dest"
        python3 - "$n" "$work/side.csv" "$work/pty.txt" <<'PY'
import csv, re, statistics, sys
rows = {r['command']: r for r in csv.DictReader(open(sys.argv[2]))}
def cell(name):
    r = rows.get(name)
    if not r: return '-', None
    wall = float(r['median'])
    return '%.3f (%.2f)' % (wall, (float(r['user']) + float(r['system'])) / float(r['mean'])), wall
pty = [re.search(r'working ([0-9.]+) s.*cpu ([0-9.]+) user ([0-9.]+) system', l).groups()
       for l in open(sys.argv[3]) if 'working' in l]
work = statistics.median(float(p[0]) for p in pty)
cpu = statistics.mean(float(p[1]) + float(p[2]) for p in pty) / statistics.mean(float(p[0]) for p in pty)
cells = {n: cell(n) for n in ('target', 'tar', 'unzip', 'bsdtar', 'makeself')}
peers = [cells[n][1] for n in ('tar', 'unzip', 'bsdtar') if cells[n][1]]
ratio = '%.2f' % (cells['target'][1] / min(peers)) if peers else '-'
inter = '%.3f (%.2f)' % (work, cpu)
print('  %-5s %-17s %-17s %-17s %-17s %-17s %-17s %s' % (sys.argv[1], cells['target'][0], inter,
      cells['tar'][0], cells['unzip'][0], cells['bsdtar'][0], cells['makeself'][0],
      ratio + ('; interactive %.2f' % (work / min(peers)) if peers else '')))
PY
    done
fi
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
