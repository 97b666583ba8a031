# The package's main job on a real workload: Phi of ten million normal
# draws, timed against stats::pnorm, with the largest difference printed.
#
# Usage: Rscript tools/demo.R [n] [threads]
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.numeric(args[1]) else 1e7
threads <- if (length(args) >= 2) as.integer(args[2]) else quorvel:::default_threads()

set.seed(20261216)
x <- rnorm(n)
reps <- 5
time_it <- function(f) {
  t <- vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 0)
  median(t)
}
t_stats <- time_it(function() stats::pnorm(x))
t_fast <- time_it(function() quorvel::fast_pnorm(x, n_threads = threads))
diff <- max(abs(quorvel::fast_pnorm(x, n_threads = threads) - stats::pnorm(x)))

cat(sprintf("n = %.0f normal draws, %d thread(s), median of %d runs\n", n, threads, reps))
cat(sprintf("  stats::pnorm      %8.1f ms\n", 1000 * t_stats))
cat(sprintf("  quorvel::fast_pnorm %6.1f ms  (%.1fx faster)\n", 1000 * t_fast, t_stats / t_fast))
cat(sprintf("  largest absolute difference: %.3g\n", diff))
