#!/bin/sh
# Checks that a build setting takes effect on a reinstall from a source tree
# that was built before: a default install, then QUORVEL_SIMD=scalar into the
# same library from the same tree must give the scalar kernel (the cap is
# written into the shared library as text, src/dispatch.cpp), a third
# install with the same setting must compile nothing, and a fourth, after a
# header was touched, must compile the objects that include it.
#
# What is checked is which objects make compiles and which cap lands in the
# library, not the code: every install is built at -O0 (through a
# R_MAKEVARS_USER file of its own, the same for all four, so that it plays no
# part in what is rebuilt), a quarter of the optimized builds' compile time.
#
# Usage: sh tools/reinstall-setting.sh    (from the package's top directory)
set -e
work=`mktemp -d`
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree" "$work/lib"
printf 'CXX17FLAGS = -O0\n' >"$work/Makevars"
R_MAKEVARS_USER="$work/Makevars"
export R_MAKEVARS_USER
tar cf - --exclude=.git --exclude='*.o' --exclude='*.so' --exclude=src/Makevars . \
  | (cd "$work/tree" && tar xf -)
cd "$work/tree"
R CMD INSTALL --no-test-load -l "$work/lib" . >"$work/1.log" 2>&1 || { cat "$work/1.log"; exit 1; }
QUORVEL_SIMD=scalar R CMD INSTALL --no-test-load -l "$work/lib" . >"$work/2.log" 2>&1 \
  || { cat "$work/2.log"; exit 1; }
QUORVEL_SIMD=scalar R CMD INSTALL --no-test-load -l "$work/lib" . >"$work/3.log" 2>&1 \
  || { cat "$work/3.log"; exit 1; }
so="$work/lib/quorvel/libs/quorvel.so"
if ! grep -q "quorvel kernel: at most path 1 " "$so"; then
  echo "reinstall-setting.sh: QUORVEL_SIMD=scalar on a built tree did not give the scalar kernel"
  exit 1
fi
if grep -q -- '-c .*\.cpp' "$work/3.log"; then
  echo "reinstall-setting.sh: an install with unchanged settings compiled again"
  exit 1
fi
touch src/threads.h
QUORVEL_SIMD=scalar R CMD INSTALL --no-test-load -l "$work/lib" . >"$work/4.log" 2>&1 \
  || { cat "$work/4.log"; exit 1; }
if ! grep -q -- '-c .*r_pnorm\.cpp' "$work/4.log"; then
  echo "reinstall-setting.sh: an edited header did not rebuild the objects that include it"
  exit 1
fi
echo "reinstall-setting.sh: the new setting took effect; unchanged settings compiled nothing;" \
  "an edited header rebuilt"
