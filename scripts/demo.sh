#!/usr/bin/env bash
# Builds everything, makes the demo installer and runs it in this terminal. The demo installs
# into a folder of the build directory (its drive C: is the directory it is started in).
set -euo pipefail
. "$(dirname "$0")/configure.sh"
cmake --build "$build" -j"$jobs" --target demo
run_dir=$build/demo-run
mkdir -p "$run_dir"
cd "$run_dir"
echo "Running $build/sfxkit-demo (drive C: is $run_dir)"
"$build/sfxkit-demo"
