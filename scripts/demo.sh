#!/usr/bin/env bash
# Builds everything, makes the demo installer and runs it in this terminal. The demo installs
# into a folder of the build directory (its drive C: is the directory it is started in).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SFX_BUILD_DIR:-$top/build}
jobs=$(nproc 2>/dev/null || echo 2)

bash "$top/scripts/setup.sh" core
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target demo
run_dir=$build/demo-run
mkdir -p "$run_dir"
cd "$run_dir"
echo "Running $build/sfxkit-demo (drive C: is $run_dir)"
"$build/sfxkit-demo"
