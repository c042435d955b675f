#!/usr/bin/env bash
# Builds everything and runs the whole test suite: unit and scenario tests on the test double,
# end-to-end tests of real installers in tmux, and a short run of every fuzz target.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SFX_BUILD_DIR:-$top/build}
jobs=$(nproc 2>/dev/null || echo 2)

bash "$top/scripts/setup.sh" core
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600)
if [ -x "$top/fuzz/smoke.sh" ]; then
  bash "$top/fuzz/smoke.sh"
fi
