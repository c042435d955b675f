#!/bin/bash
# sanitize.sh - the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer:
# configures its own build directory with SFX_SANITIZE (cmake/warnings.cmake), builds every
# target and runs ctest there. Any sanitizer report fails the run: UBSan does not recover, and
# ASan's leak checker is on.
#
# Usage: scripts/sanitize.sh [BUILD_DIR] [-- CTEST_ARGS...]   (default: build-sanitize beside
#        the source; CTEST_ARGS e.g. -R Run to run part of the suite)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$SRC/build-sanitize
if [ $# -gt 0 ] && [ "$1" != "--" ]; then BUILD=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" = "--" ]; then shift; fi
JOBS=${JOBS:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}

# -O1 with line tables only: what the sanitizers' reports need, and much quicker to build than
# -O2 with full debug information. Debug keeps the assertions on, which is the point here.
mkdir -p "$BUILD"
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DSFX_SANITIZE=ON -DSFX_BENCH=OFF > "$BUILD/configure.log" 2>&1 ||
  { cat "$BUILD/configure.log"; exit 1; }
cmake --build "$BUILD" -j"$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD" -j"$JOBS" --output-on-failure "$@"
