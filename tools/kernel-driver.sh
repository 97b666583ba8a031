#!/usr/bin/env bash
# Builds tools/kernel-driver.cpp against the package's kernel sources with the
# flags of one build of the package, without installing it:
#   bash tools/kernel-driver.sh FLAVOUR [OUTPUT]
# FLAVOUR is what QUORVEL_LIBMVEC would be: yes (the widest vector path the
# processor runs), avx2, sse2 or no (the standard scalar functions). OUTPUT
# defaults to kernel-driver-FLAVOUR in the temporary directory. Prints the
# path of the program.
set -euo pipefail
cd "$(dirname "$0")/.."

flavour="${1:-yes}"
out="${2:-${TMPDIR:-/tmp}/kernel-driver-$flavour}"
case "$flavour" in
  yes) defs="-DQUORVEL_HAVE_LIBMVEC"; libs="-lmvec" ;;
  avx2) defs="-DQUORVEL_HAVE_LIBMVEC -DQUORVEL_LIBMVEC_MAX_LANES=4"; libs="-lmvec" ;;
  sse2) defs="-DQUORVEL_HAVE_LIBMVEC -DQUORVEL_LIBMVEC_MAX_LANES=2"; libs="-lmvec" ;;
  no) defs=""; libs="" ;;
  *) echo "kernel-driver.sh: FLAVOUR must be yes, avx2, sse2 or no" >&2; exit 1 ;;
esac

r_config() { R CMD config "$1"; }
# The compiler and flags that R CMD INSTALL uses for the package (C++17).
cxx="$(r_config CXX17) $(r_config CXX17STD)"
flags="$(r_config CXX17FLAGS) $(r_config CPPFLAGS) $(r_config --cppflags) -Isrc $defs"
# R_isnancpp comes from libR.
$cxx $flags -o "$out" tools/kernel-driver.cpp src/phi_block.cpp src/phi_avx512.cpp \
  $(r_config --ldflags) $libs
echo "$out"
