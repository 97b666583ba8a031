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

# Fitting models through the sums: maximum likelihood with optim() for a
# normal model (mean and log sd) and a probit model (intercept and slope),
# each log-likelihood one call of sum_log_dnorm() or two of sum_log_pnorm(),
# against the same fit through the stats expressions. The sums leave
# n_threads to the package's default (one thread below 2 million
# elements, where a second one risks more than it saves on a busy machine),
# and are exact, so the path does not depend on the count: the last line
# of each fit says whether the log-likelihood at the estimate has the same
# bits on 1, 2 and 3 threads.
m <- min(n, 1e6)
y <- 3 + 2 * x[seq_len(m)]
normal_nll <- list(
  stats = function(b) -sum(stats::dnorm(y, b[1], exp(b[2]), log = TRUE)),
  quorvel = function(b, k) {
    if (missing(k)) -quorvel::sum_log_dnorm(y, b[1], exp(b[2]))
    else -quorvel::sum_log_dnorm(y, b[1], exp(b[2]), n_threads = k)
  }
)
u <- eta[seq_len(m)]
yy <- rbinom(m, 1, stats::pnorm(-0.5 + 1.5 * u))
u1 <- u[yy == 1]
u0 <- u[yy == 0]
probit_nll <- list(
  stats = function(b) -(sum(stats::pnorm(b[1] + b[2] * u1, log.p = TRUE)) +
                          sum(stats::pnorm(b[1] + b[2] * u0, lower.tail = FALSE, log.p = TRUE))),
  quorvel = function(b, k = NULL) {
    s1 <- function(v, ...) {
      if (is.null(k)) quorvel::sum_log_pnorm(v, ...) else quorvel::sum_log_pnorm(v, ..., n_threads = k)
    }
    -(s1(b[1] + b[2] * u1) + s1(b[1] + b[2] * u0, lower.tail = FALSE))
  }
)
cat(sprintf("\noptim() (BFGS) fits through the sums, n = %.0f:\n", m))
cat(sprintf("%-8s %-8s %10s %6s %22s %s\n", "model", "through", "time (ms)", "calls",
            "estimate", "same bits on 1, 2, 3 threads"))
for (model in c("normal", "probit")) {
  nll <- if (model == "normal") normal_nll else probit_nll
  for (how in c("stats", "quorvel")) {
    t <- system.time(fit <- stats::optim(c(0, 0), nll[[how]], method = "BFGS"))[["elapsed"]]
    same <- if (how == "quorvel") {
      v <- vapply(1:3, function(k) nll$quorvel(fit$par, k), 0)
      if (length(unique(v)) == 1L) "yes" else "NO"
    } else ""
    cat(sprintf("%-8s %-8s %10.0f %6d %22s %s\n", model, how, 1000 * t,
                fit$counts[["function"]],
                paste(formatC(fit$par, digits = 6, format = "f"), collapse = ", "), same))
  }
}
