# Sourced by test.sh and demo.sh: checks the Debian packages and configures the build.
# Sets top (the source), build (SFX_BUILD_DIR, or build beside the source) and jobs.
# SFX_WERROR=ON makes compiler warnings errors (CI sets it). CMake's own status lines are
# left out; its warnings (a dynamic stub, say) go to standard error and are shown.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${SFX_BUILD_DIR:-$top/build}
jobs=$(nproc 2>/dev/null || echo 2)

bash "$top/scripts/setup.sh" core
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_WERROR="${SFX_WERROR:-OFF}" >/dev/null
