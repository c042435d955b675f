#!/usr/bin/env bash
# Builds everything and runs the whole test suite: unit and scenario tests on the test double,
# end-to-end tests of real installers in tmux, and a short run of every fuzz target.
set -euo pipefail
. "$(dirname "$0")/configure.sh"
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600)
if [ -x "$top/fuzz/smoke.sh" ]; then
  bash "$top/fuzz/smoke.sh"
fi
