#!/usr/bin/env bash
# analyse.sh - the static analysers over the project's own code (every source outside tests/,
# bench/ and fuzz/): clang-tidy with the checks of .clang-tidy, then cppcheck's warning,
# performance and portability classes with the suppressions of
# scripts/cppcheck-suppressions.txt (its style class is left out: what it finds beyond
# clang-tidy's checks is taste that STYLE.md settles). Any finding fails the run.
#
# Usage: scripts/analyse.sh [BUILD_DIR] [FOLDER...]
#   BUILD_DIR  a configured build whose compile_commands.json is used (default: build-analyse
#              beside the source, configured here when it has none; nothing needs building, as
#              no source includes a generated header)
#   FOLDER     only these top folders (default: all of them)
# JOBS sets how many clang-tidy processes run at once (default: the number of cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-analyse
all=(platform decode payload textui installer encode tools assets)
if [ $# -gt 0 ] && [[ " ${all[*]} " != *" $1 "* ]]; then
  build=$(mkdir -p "$1" && cd "$1" && pwd)
  shift
fi
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=("${all[@]}")
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
for tool in clang-tidy cppcheck; do
  command -v $tool >/dev/null || { echo "analyse: $tool is not installed" >&2; exit 1; }
done

if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_BENCH=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi

sources=()
for f in "${folders[@]}"; do
  while IFS= read -r s; do sources+=("$s"); done < <(find "$top/$f" -name '*.cpp' | sort)
done
# Sources the host build does not compile (the stub's main, built only by the stub's own
# musl build) are analysed with the plain flags of the stub's libraries.
listed=()
unlisted=()
for s in "${sources[@]}"; do
  if grep -q "\"file\": \"$s\"" "$build/compile_commands.json"; then
    listed+=("$s")
  else
    unlisted+=("$s")
  fi
done

status=0
echo "clang-tidy: $((${#listed[@]} + ${#unlisted[@]})) sources, $jobs at a time"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\n' "${listed[@]}" |
  xargs -P "$jobs" -n 1 clang-tidy --quiet -p "$build" >"$log" 2>/dev/null || status=1
# The Windows stub's own sources (its platform and entry) need the MinGW-w64 headers: analysed for
# that target where the cross compiler is installed, else left out with a line that says so.
mingw_cxx=$(ls -d /usr/lib/gcc/i686-w64-mingw32/*-posix/include/c++ 2>/dev/null | tail -n 1)
for s in "${unlisted[@]}"; do
  flags=(-std=c++20 -I"$top" -fno-exceptions -fno-rtti)
  case $s in
    "$top"/platform/windows/*|"$top"/installer/main_windows.cpp)
      if [ -z "$mingw_cxx" ]; then
        echo "clang-tidy: ${s#"$top"/} left out (no MinGW-w64 headers)"
        continue
      fi
      flags+=(--target=i686-w64-mingw32 -isystem "$mingw_cxx" -isystem "$mingw_cxx/i686-w64-mingw32"
              -DSFX_WINDOWS_STUB) ;;
  esac
  clang-tidy --quiet "$s" -- "${flags[@]}" >>"$log" 2>/dev/null || status=1
done
if grep -q ': \(warning\|error\):' "$log"; then
  grep -A3 ': \(warning\|error\):' "$log"
  echo "clang-tidy: $(grep -c ': \(warning\|error\):' "$log") findings"
  status=1
elif [ $status -ne 0 ]; then
  cat "$log"
  echo "clang-tidy failed"
fi

echo "cppcheck: ${folders[*]}"
dirs=()
for f in "${folders[@]}"; do dirs+=("$top/$f"); done
if ! cppcheck --quiet --error-exitcode=1 --enable=warning,performance,portability \
  --inline-suppr --suppressions-list="$top/scripts/cppcheck-suppressions.txt" \
  --std=c++20 --language=c++ -I "$top" -j "$jobs" "${dirs[@]}"; then
  echo "cppcheck: findings above"
  status=1
fi
exit $status
