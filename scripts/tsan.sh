#!/bin/bash
# tsan.sh - the host platform's tests under ThreadSanitizer: the host writes files through a
# second thread (platform/host/file_writer), and what it shares with the caller must be atomic.
# Configures its own build directory, builds only the host platform's test program and runs it;
# any report fails the run.
#
# Usage: scripts/tsan.sh [BUILD_DIR]   (default: build-tsan beside the source)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SRC/build-tsan}
JOBS=${JOBS:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}

mkdir -p "$BUILD"
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DSFX_BENCH=OFF > "$BUILD/configure.log" 2>&1 ||
  { cat "$BUILD/configure.log"; exit 1; }
cmake --build "$BUILD" -j"$JOBS" --target test_platform_host

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$BUILD" -j"$JOBS" --output-on-failure -R '^DosHostTest\.'
