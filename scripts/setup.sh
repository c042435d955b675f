#!/usr/bin/env bash
# Installs what the build, the tests and the demo need from Debian's packages when run as root;
# otherwise says exactly what is missing. Usage: scripts/setup.sh [core|bench]
set -euo pipefail

core_packages=(cmake g++ make pkg-config clang libclang-rt-14-dev llvm clang-format
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libtomlplusplus-dev libansilove-dev
  nlohmann-json3-dev zsh
  musl-tools tmux lhasa 7zip libarchive-tools openssl clang-tidy cppcheck g++-multilib dosbox
  dosfstools mtools)
# The Windows stub: the MinGW-w64 cross compiler, and wine to run it in the tests. A 32-bit
# program needs wine32 of the i386 architecture beside wine64, which dpkg must be told of first.
core_packages+=(g++-mingw-w64-i686-posix wine wine64 wine32:i386)
# DOSBox-X runs under Node (its npm package goes into the build directory, tests/dos): Debian's
# node and npm where the machine has none of its own.
command -v node >/dev/null || core_packages+=(nodejs)
command -v npm >/dev/null || core_packages+=(npm)
bench_packages=(jlha-utils gnuplot-nox makeself zip unzip xz-utils gzip hyperfine time
  libdeflate-tools)

want=("${core_packages[@]}")
if [ "${1:-core}" = bench ]; then want+=("${bench_packages[@]}"); fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: missing Debian packages: ${missing[*]}" >&2
  echo "setup: install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
