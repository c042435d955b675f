#!/usr/bin/env bash
# Builds everything and runs the whole test suite: unit and scenario tests on the test double,
# end-to-end tests of real installers in tmux, clang-tidy and cppcheck over the project's own
# code (scripts/analyse.sh), a short run of every fuzz target, and the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer in a build of its own
# (SFX_SANITIZE_BUILD_DIR, default: the build directory's name with -sanitize;
# SFX_SKIP_SANITIZE=1 leaves that step out of a quick local run), and the host platform's tests
# under ThreadSanitizer (scripts/tsan.sh, in the build directory's name with -tsan;
# SFX_SKIP_TSAN=1 leaves it out).
set -euo pipefail
. "$(dirname "$0")/configure.sh"
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600)
JOBS=$jobs bash "$top/scripts/analyse.sh" "$build"
if [ -x "$top/fuzz/smoke.sh" ]; then
  JOBS=$jobs bash "$top/fuzz/smoke.sh"
fi
if [ "${SFX_SKIP_SANITIZE:-0}" != 1 ]; then
  JOBS=$jobs bash "$top/scripts/sanitize.sh" "${SFX_SANITIZE_BUILD_DIR:-$build-sanitize}"
fi
if [ "${SFX_SKIP_TSAN:-0}" != 1 ]; then
  JOBS=$jobs bash "$top/scripts/tsan.sh" "${SFX_TSAN_BUILD_DIR:-$build-tsan}"
fi
