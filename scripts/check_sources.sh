#!/usr/bin/env bash
# check_sources.sh - every C++ source of the tool, the tests, the fuzz targets and the benchmarks
# is compiled by the build. Their CMakeLists.txt name their sources one by one, so a new file
# left out of its list would otherwise never be built, and a test in it would never run.
#
# Usage: scripts/check_sources.sh BUILD_DIR FOLDER...
#   BUILD_DIR  a configured build with compile_commands.json
#   FOLDER     top folders whose sources that build compiles
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
db=$1/compile_commands.json
shift
folders=()
for f in "$@"; do folders+=("$top/$f"); done
[ -f "$db" ] || { echo "check_sources: $db not found" >&2; exit 1; }
missing=0
while IFS= read -r s; do
  if ! grep -qF "\"file\": \"$s\"" "$db"; then
    echo "not built (add it to its CMakeLists.txt): ${s#"$top"/}"
    missing=1
  fi
done < <(find "${folders[@]}" -name '*.cpp' | sort)
exit $missing
