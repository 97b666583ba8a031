# Largest relative error of quorvel::fast_qnorm and of stats::qnorm against
# the normal quantile at 320 bits (tools/qnorm-reference.R, needs Rmpfr), over
# a dense scan: p in every binade from the smallest subnormal to 1/2 and
# from 1/2 to 1 - 2^-53, uniform p, and log p of every size down to -1e300,
# lower tail (the upper tail's quantile is its exact negation, which the
# tests check), and whether the goal is met: 2e-15 everywhere. Slow (MPFR):
# about a minute per 10000 points; N sets the points per part (default 4000).
#
# Usage: Rscript tools/qnorm-accuracy.R [N]   (from the package's top directory)
source("tools/qnorm-reference.R")
goal <- 2e-15
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args)) as.integer(args[1]) else 4000L
set.seed(as.integer(Sys.time()))
parts <- list(
  "p, uniform" = list(runif(n), FALSE),
  "p in (2^-1074, 1/2), every binade" = list(2^-runif(n, 1, 1074), FALSE),
  "p in (1/2, 1 - 2^-53)" = list(1 - 2^-runif(n, 1, 53), FALSE),
  "p near 1/2" = list(0.5 + (runif(n) - 0.5) * 2^-runif(n, 1, 50), FALSE),
  "log p in (-1e300, -1e-320)" = list(-exp(runif(n, log(1e-320), log(1e300))), TRUE),
  "log p of uniform p" = list(log(runif(n)), TRUE),
  "log p in (-800, -700)" = list(-runif(n, 700, 800), TRUE),
  "log p near log(1/2)" = list(log(0.5) * (1 + (runif(n) - 0.5) * 2^-runif(n, 1, 50)), TRUE)
)
cat(sprintf("%-36s %12s %12s %12s\n", "largest relative error", "fast, 1 thr", "fast, 2 thr",
            "stats::qnorm"))
met <- TRUE
for (name in names(parts)) {
  v <- parts[[name]][[1]]
  log <- parts[[name]][[2]]
  ref <- qnorm_reference(v, log_p = log)
  err <- function(x) {
    e <- asNumeric(abs((mpfr(x, ref_bits) - ref) / ref))
    max(ifelse(asNumeric(ref) == 0, abs(x), e))
  }
  e1 <- err(quorvel::fast_qnorm(rep(v, 3), log.p = log, n_threads = 1L)[seq_along(v)])
  e2 <- err(quorvel::fast_qnorm(rep(v, 3), log.p = log, n_threads = 2L)[seq_along(v)])
  es <- err(stats::qnorm(v, log.p = log))
  cat(sprintf("%-36s %12.3g %12.3g %12.3g\n", name, e1, e2, es))
  met <- met && e1 <= goal && e2 <= goal
}
cat(sprintf("goal (quantile within %g relative of the 320-bit reference, %d points per part): %s\n",
            goal, n, if (met) "met" else "NOT met"))
