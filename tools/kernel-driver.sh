#!/usr/bin/env bash
# Builds tools/kernel-driver.cpp against the package's kernel sources with the
# flags of one build of the package, without installing it or R:
#   bash tools/kernel-driver.sh [SIMD] [OUTPUT] [CXX] [FLAGS]
# SIMD is what QUORVEL_SIMD would be: auto (the widest path the processor
# runs; the default), avx512, avx2 or scalar. OUTPUT defaults to
# kernel-driver-SIMD in the temporary directory. CXX is the compiler command
# (default: R's C++17 compiler, or g++ without R), e.g. clang++ or
# "aarch64-linux-gnu-g++ -static" for a program to run under qemu. FLAGS
# replace the compiler flags (default -O2 with CXX, else R's), e.g. another
# platform's build flags (tools/windows-check.sh). Prints the path of the
# program.
set -euo pipefail
cd "$(dirname "$0")/.."

simd="${1:-auto}"
out="${2:-${TMPDIR:-/tmp}/kernel-driver-$simd}"
case "$simd" in
  auto) defs="" ;;
  avx512) defs="-DQUORVEL_SIMD_MAX=4" ;;
  avx2) defs="-DQUORVEL_SIMD_MAX=3" ;;
  scalar) defs="-DQUORVEL_SIMD_MAX=1" ;;
  *) echo "kernel-driver.sh: SIMD must be auto, avx512, avx2 or scalar" >&2; exit 1 ;;
esac

if [ -n "${3:-}" ]; then
  cxx="$3 -std=gnu++17"
  flags="-O2"
elif command -v R >/dev/null 2>&1; then
  # The compiler and flags that R CMD INSTALL uses for the package (C++17).
  cxx="$(R CMD config CXX17) $(R CMD config CXX17STD)"
  flags="$(R CMD config CXX17FLAGS)"
else
  cxx="g++ -std=gnu++17"
  flags="-O2"
fi
[ -z "${4:-}" ] || flags="$4"
# As src/Makevars: no contraction of a multiplication and an addition. The
# whole core builds here, without R's headers or library.
$cxx $flags -ffp-contract=off -Isrc $defs -o "$out" tools/kernel-driver.cpp src/copy_*.cpp src/dispatch.cpp src/portable_fma.cpp \
  src/normal_core.cpp src/normal_sums.cpp src/normal_one.cpp src/rnorm_core.cpp src/fork_guard.cpp -lm
echo "$out"
