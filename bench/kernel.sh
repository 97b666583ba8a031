#!/usr/bin/env bash
# The kernel alone, one thread, on normal deviates: ns per element of Phi,
# log Phi, the density and the log density for every copy of the kernel that
# this processor runs, timed in turn within each repetition
# (tools/kernel-driver.cpp), beside the goals: Phi's own per path, and the
# density (and its log) no slower than Phi on the same path.
#   bash bench/kernel.sh [N] [REPS]
# Built with R's C++ compiler and flags, as the package is.
set -euo pipefail
cd "$(dirname "$0")/.."
prog="$(bash tools/kernel-driver.sh auto "${TMPDIR:-/tmp}/quorvel-bench-kernel")"
"$prog" time "${1:-1000000}" "${2:-31}" | awk '
  BEGIN {
    goal["avx512"] = "no slower than 0.83 (before: own erfc on AVX-512)"
    goal["avx2"] = "<= 3.5"
    goal["scalar-fma"] = "<= 8"
    goal["scalar"] = "none (processors without FMA)"
  }
  /^ns per element/ {
    print
    printf "%-11s %8s %8s %8s %8s   %-9s %s\n", "path", "phi", "log_phi", "dens", "log_dens",
      "dens<=phi", "goal for phi"
    next
  }
  {
    ok = ($7 <= $3 && $9 <= $3) ? "met" : "NOT MET"
    printf "%-11s %8s %8s %8s %8s   %-9s %s\n", $1, $3, $5, $7, $9, ok, goal[$1]
  }
  END { printf "%-11s %8s %8s %8s %8s   %-9s %s\n", "neon", "-", "-", "-", "-", "-", "not measured here (same bits: tools/kernel-bits.sh)" }'
# The quantile of uniform p and of log p beside Phi, each copy; the goal is
# at most 2x Phi's time on each path.
"$prog" qnorm-time "${1:-1000000}" "${2:-31}"
# The density with a mean per element and one sd, and with an sd per
# element, beside sd 1.
"$prog" dnorm-time "${1:-1000000}" "${2:-31}"
