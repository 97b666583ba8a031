# The package's main job on a real workload: ten million normal draws put
# through the calls that simulations and likelihoods make (Phi, upper-tail
# p-values on the log scale, a mean and sd, a probit log-likelihood, the
# density and the log density that gradients and normal likelihoods need,
# and the quantile of uniforms), each timed against the same stats call,
# with the largest relative difference printed.
#
# Usage: Rscript tools/demo.R [n] [threads]
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.numeric(args[1]) else 1e7
threads <- if (length(args) >= 2) as.integer(args[2]) else quorvel::default_threads()

set.seed(20261216)
x <- rnorm(n)
eta <- rnorm(n, sd = 2)
y <- rbinom(n, 1, 0.5)
# log P[y = 1] = log Phi(eta), log P[y = 0] = log(1 - Phi(eta)), with the
# linear predictors kept apart by outcome, as the data are prepared once.
eta1 <- eta[y == 1]
eta0 <- eta[y == 0]
probit_loglik <- function(pnorm) {
  sum(pnorm(eta1, log.p = TRUE)) + sum(pnorm(eta0, lower.tail = FALSE, log.p = TRUE))
}
# Each job takes the package's functions or stats' (p = pnorm, d = dnorm).
stats_fns <- list(p = stats::pnorm, d = stats::dnorm)
fast_fns <- list(
  p = function(...) quorvel::fast_pnorm(..., n_threads = threads),
  d = function(...) quorvel::fast_dnorm(..., n_threads = threads)
)
jobs <- list(
  "Phi(x)" = function(f) f$p(x),
  "log P[X > x], upper tail" = function(f) f$p(x, lower.tail = FALSE, log.p = TRUE),
  "Phi((x - 1) / 2)" = function(f) f$p(x, mean = 1, sd = 2),
  "probit log-likelihood" = function(f) probit_loglik(f$p),
  "density phi(x)" = function(f) f$d(x),
  "normal log-lik., sd = 2" = function(f) sum(f$d(x, mean = 1, sd = 2, log = TRUE))
)

reps <- 5
time_it <- function(f) {
  median(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 0))
}
rel_diff <- function(a, b) max(abs(a - b) / pmax(abs(b), .Machine$double.xmin))

cat(sprintf("n = %.0f normal draws, %d thread(s), median of %d runs\n\n", n, threads, reps))
cat(sprintf("%-26s %12s %12s %9s %12s\n", "call", "stats (ms)", "quorvel (ms)",
            "speed-up", "rel. diff"))
for (name in names(jobs)) {
  job <- jobs[[name]]
  t_stats <- time_it(function() job(stats_fns))
  t_fast <- time_it(function() job(fast_fns))
  d <- rel_diff(job(fast_fns), job(stats_fns))
  cat(sprintf("%-26s %12.1f %12.1f %8.1fx %12.2g\n", name, 1000 * t_stats,
              1000 * t_fast, t_stats / t_fast, d))
}

# The quantile: normal draws from uniforms by inverse transform, as
# simulations and copulas make them.
u <- runif(n)
t_stats <- time_it(function() stats::qnorm(u))
t_fast <- time_it(function() quorvel::fast_qnorm(u, n_threads = threads))
d <- rel_diff(quorvel::fast_qnorm(u, n_threads = threads), stats::qnorm(u))
cat(sprintf("%-26s %12.1f %12.1f %8.1fx %12.2g\n", "qnorm(u), inverse transform",
            1000 * t_stats, 1000 * t_fast, t_stats / t_fast, d))
