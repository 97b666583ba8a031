# Largest relative error of quorvel::fast_pnorm and of stats::pnorm against
# the high-precision reference values in tests/testthat/fixtures (made by
# tools/accuracy-fixture.R and tools/log-accuracy-fixture.R). Phi is split at
# x = -5, below which it comes from exp(-x^2 / 2 + c), x^2 / 2 split exactly
# from x. The log scale, log(Phi(x)) and log(1 - Phi(-x)) from -1e150 to
# 37.5, is split at x = 5, above which the result is in effect -Phi(-x),
# with the same error.
#
# Usage: Rscript tools/accuracy.R      (from the package's top directory)
read_reference <- function(file = "pnorm-reference.csv") {
  path <- file.path("tests/testthat/fixtures", file)
  ref <- utils::read.csv(path, comment.char = "#", colClasses = "character")
  data.frame(x = as.numeric(ref$x), hi = as.numeric(ref$hi), rem = as.numeric(ref$rem))
}

# |p - Phi| / Phi with Phi = hi * (1 + rem); p - hi is exact when p is close
# to hi, so the error is not lost to the rounding of the reference.
relative_error <- function(p, ref) abs((p - ref$hi) / ref$hi - ref$rem)

ref <- read_reference()
# Repeated past 10000 elements, so that two threads share the work.
reps <- 4L
x <- rep(ref$x, reps)
candidates <- list(
  "quorvel::fast_pnorm, 1 thread" = quorvel::fast_pnorm(x, n_threads = 1L),
  "quorvel::fast_pnorm, 2 threads" = quorvel::fast_pnorm(x, n_threads = 2L),
  "stats::pnorm" = stats::pnorm(x)
)
source("tools/erfc-path.R")
cat(sprintf("%d reference points from %.1f to %.1f; quorvel uses %s\n",
            nrow(ref), min(ref$x), max(ref$x), erfc_path()))
cat(sprintf("%-32s %14s %14s\n", "largest relative error", "x >= -5", "x < -5"))
upper <- rep(ref$x >= -5, reps)
for (name in names(candidates)) {
  err <- relative_error(candidates[[name]], ref[rep(seq_len(nrow(ref)), reps), ])
  cat(sprintf("%-32s %14.3g %14.3g\n", name, max(err[upper]), max(err[!upper])))
}

# The log scale; the upper tail at -x has the reference of the lower at x.
log_ref <- read_reference("log-pnorm-reference.csv")
x <- rep(log_ref$x, reps)
log_candidates <- list(
  "quorvel, lower tail, 1 thread" = quorvel::fast_pnorm(x, log.p = TRUE, n_threads = 1L),
  "quorvel, lower tail, 2 threads" = quorvel::fast_pnorm(x, log.p = TRUE, n_threads = 2L),
  "quorvel, upper tail, 2 threads" =
    quorvel::fast_pnorm(-x, lower.tail = FALSE, log.p = TRUE, n_threads = 2L),
  "stats::pnorm, lower tail" = stats::pnorm(x, log.p = TRUE),
  "stats::pnorm, upper tail" = stats::pnorm(-x, lower.tail = FALSE, log.p = TRUE)
)
cat(sprintf("\nlog scale: %d reference points from %.3g to %.1f\n",
            nrow(log_ref), min(log_ref$x), max(log_ref$x)))
cat(sprintf("%-32s %14s %14s\n", "largest relative error", "x <= 5", "x > 5"))
near <- rep(log_ref$x <= 5, reps)
for (name in names(log_candidates)) {
  err <- relative_error(log_candidates[[name]], log_ref[rep(seq_len(nrow(log_ref)), reps), ])
  cat(sprintf("%-32s %14.3g %14.3g\n", name, max(err[near]), max(err[!near])))
}
