#!/usr/bin/env bash
# Runs R code against the installed package under valgrind memcheck and fails
# (exit status 1) on any memory error valgrind reports or any wrong result.
#
# Usage (from the package root, the package installed in a library on R_LIBS):
#   R_LIBS=<lib> bash tools/valgrind.sh          # tools/exercise.R, about a minute
#   R_LIBS=<lib> bash tools/valgrind.sh --suite  # the whole test suite, slow
#
# Only the R process itself is checked: tests that start a fresh R process
# run that one without valgrind.
set -uo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }

# Valgrind runs one thread at a time, and by default refuses more than 500.
vg="valgrind --tool=memcheck --error-exitcode=42 --max-threads=1100 --leak-check=no --quiet"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

if [ "${1:-}" = "--suite" ]; then
  R -d "$vg" --vanilla --no-echo -f tools/run-tests.R --args valgrind 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -- $(grep '^COUNTS ' "$log" | tail -n 1)
  [ "${3:-1}" = "0" ] || { echo "valgrind.sh: test failures"; rc=1; }
else
  R -d "$vg" --vanilla --no-echo -f tools/exercise.R 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
fi
if grep -q '^==[0-9]*== ' "$log" || [ "$rc" -ne 0 ]; then
  echo "valgrind.sh: FAILED (exit status $rc)"
  exit 1
fi
echo "valgrind.sh: clean"
