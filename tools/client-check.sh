#!/usr/bin/env bash
# Builds the client package tools/client (a package that uses quorvel's C
# API through LinkingTo) against the quorvel installed in LIB, installs it
# into a temporary library and runs its checks. Ends with the line
# "COUNTS <passed> <failed> <skipped> <label>" and exits non-zero on any
# failure.
#
# Usage (from the package root):
#   bash tools/client-check.sh LIB              # the checks, about a minute
#   bash tools/client-check.sh LIB --valgrind   # the same under valgrind memcheck
#
# Flags for the client's build come from R_MAKEVARS_USER as for any package
# (tools/ubsan.sh --client passes the sanitizer's that way). Nothing is
# built in the source tree: the client is copied first.
set -uo pipefail
cd "$(dirname "$0")/.."

lib="${1:?usage: tools/client-check.sh LIB [--valgrind]}"
mode="${2:-}"
[ -f "$lib/quorvel/include/quorvel.h" ] || { echo "client-check.sh: no quorvel with its header in $lib"; exit 1; }
lib="$(cd "$lib" && pwd)"
label=client
[ "$mode" = "--valgrind" ] && label=client-valgrind

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lib"
cp -R tools/client "$work/quorvelclient"
rm -f "$work"/quorvelclient/src/*.o "$work"/quorvelclient/src/*.so
export R_LIBS="$work/lib:$lib${R_LIBS:+:$R_LIBS}"

if ! R CMD INSTALL -l "$work/lib" "$work/quorvelclient" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "client-check.sh: the client did not build against $lib"
  echo "COUNTS 0 1 0 $label"
  exit 1
fi

# A sanitized build (tools/ubsan.sh --client) must have reached the client.
if grep -q 'fsanitize=undefined' "${R_MAKEVARS_USER:-/dev/null}" 2>/dev/null \
   && ! readelf -d "$work/lib/quorvelclient/libs/quorvelclient.so" | grep -q libubsan; then
  echo "client-check.sh: the client is not linked to the sanitizer runtime"
  echo "COUNTS 0 1 0 $label"
  exit 1
fi

log="$work/run.log"
if [ "$mode" = "--valgrind" ]; then
  command -v valgrind >/dev/null || { echo "valgrind is not installed"; echo "COUNTS 0 1 0 $label"; exit 1; }
  vg="valgrind --tool=memcheck --error-exitcode=42 --max-threads=1100 --leak-check=no --quiet"
  QUORVEL_CLIENT_VALGRIND=1 R -d "$vg" --vanilla --no-echo -f tools/client/run-tests.R --args "$label" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  grep -q '^==[0-9]*== ' "$log" && { echo "client-check.sh: valgrind reported errors"; rc=1; }
else
  Rscript --vanilla tools/client/run-tests.R "$label" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
fi
counts="$(grep '^COUNTS ' "$log" | tail -n 1)"
if [ -z "$counts" ]; then
  echo "client-check.sh: the checks ended early"
  echo "COUNTS 0 1 0 $label"
  exit 1
fi
set -- $counts
[ "$3" = "0" ] || rc=1
exit "$rc"
