#!/usr/bin/env bash
# Builds the package with the undefined-behaviour sanitizer into a temporary
# library and runs R code against that build. Any undefined behaviour aborts
# the process (-fno-sanitize-recover), so the script fails on it as on any
# wrong result.
#
# Usage (from the package root):
#   bash tools/ubsan.sh          # tools/exercise.R, under a minute
#   bash tools/ubsan.sh --suite  # the whole test suite
#   bash tools/ubsan.sh --client # the C API's client (tools/client-check.sh),
#                                # itself built with the sanitizer too
#   bash tools/ubsan.sh --suite --client  # both on one sanitized build, with
#                                # a last COUNTS line that adds the two up
#
# The flags go in through a temporary R_MAKEVARS_USER file, so src/Makevars
# and ~/.R/Makevars are left alone. R itself is not sanitized and needs no
# LD_PRELOAD: the sanitized library lists libubsan as a dependency, so the
# dynamic loader brings the runtime in with it (also in the fresh R
# processes that some tests start).
set -uo pipefail
cd "$(dirname "$0")/.."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
san="-fsanitize=undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cat >"$work/Makevars" <<MK
CXXFLAGS = -g -O1 $san
CXX11FLAGS = -g -O1 $san
CXX14FLAGS = -g -O1 $san
CXX17FLAGS = -g -O1 $san
LDFLAGS = $san
MK

# Built from a copy, so that no sanitized object file is left in src/ for a
# later ordinary install to pick up (and no ordinary one is reused here).
mkdir -p "$work/lib" "$work/pkg"
tar -c --exclude=.git --exclude='*.o' --exclude='*.so' --exclude='*.tar.gz' \
  --exclude='*.Rcheck' . | tar -x -C "$work/pkg"
if ! R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --no-test-load -l "$work/lib" "$work/pkg" \
     >"$work/install.log" 2>&1; then
  cat "$work/install.log"; echo "ubsan.sh: build failed"; exit 1
fi
so="$work/lib/quorvel/libs/quorvel.so"
if ! readelf -d "$so" | grep -q 'libubsan'; then
  echo "ubsan.sh: $so is not linked to the sanitizer runtime"; exit 1
fi

export R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
log="$work/run.log"
suite=0; client=0
for arg in "$@"; do
  case "$arg" in
    --suite) suite=1 ;;
    --client) client=1 ;;
    *) echo "ubsan.sh: unknown argument $arg"; exit 2 ;;
  esac
done
rc=0
: >"$log"
if [ "$suite" = 1 ]; then
  Rscript tools/run-tests.R ubsan 2>&1 | tee -a "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
  set -- $(grep '^COUNTS ' "$log" | tail -n 1)
  [ "${3:-1}" = "0" ] || { echo "ubsan.sh: test failures"; rc=1; }
fi
if [ "$client" = 1 ]; then
  R_MAKEVARS_USER="$work/Makevars" bash tools/client-check.sh "$work/lib" 2>&1 | tee -a "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
fi
if [ "$suite$client" = 00 ]; then
  Rscript --vanilla tools/exercise.R 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
elif [ "$suite$client" = 11 ]; then
  # CI reads the last COUNTS line: the two runs' counts together.
  grep '^COUNTS ' "$log" | awk '{p += $2; f += $3; s += $4} END {print "COUNTS", p, f, s}'
fi
if grep -q 'runtime error:' "$log" || [ "$rc" -ne 0 ]; then
  echo "ubsan.sh: FAILED (exit status $rc)"
  exit 1
fi
echo "ubsan.sh: clean"
