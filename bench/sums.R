# The log-likelihood sums against the expressions they replace, measured side
# by side in one R process with bench::mark, and the goals:
#
# - speed at 10^7, 2 threads: sum_log_dnorm() >= 3x sum(fast_dnorm(x, m, s,
#   log = TRUE)) and sum_log_pnorm() >= 3x sum(fast_pnorm(q, log.p = TRUE));
#   >= 20x the same stats expression (a processor with AVX2 alone; 30x with
#   AVX-512);
# - speed at 10^6 and 10^4: >= 1.5x the fast_* + sum() expression;
# - cost of the sum, one thread, per element: against the elementwise call
#   writing a vector that stays in the cache (n = 8192, 64 KiB, in the
#   second-level cache), <= 1.3x for log Phi and <= 2x for log phi;
# - accuracy: the exact sum of the terms, correctly rounded (checked here
#   against the plain-R exact sum of tests/testthat/helper-sums.R at 10^6);
# - bits: the same for teams of 1, 2, 3 and 8 threads and for uneven splits
#   combined from partial sums (each build's processor path is checked by
#   the test suite's fixture, which CI runs under every build).
#
# Usage, from the package's top directory with quorvel installed:
#   Rscript bench/sums.R [--threads=2] [--rounds=5]
#
# The elementwise expressions allocate their n-double vector and pay for its
# fresh pages; that is their cost, which the sums avoid. Garbage
# collections stay in the timings (filter_gc = FALSE). Each round times all
# expressions of a size in a new order, so that a burst of load on a shared
# machine falls on all alike: compare the ratios of one run, and the range
# over several, not absolute times.
suppressPackageStartupMessages({
  library(bench)
  library(quorvel)
})

args <- commandArgs(trailingOnly = TRUE)
arg_value <- function(name, default) {
  a <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(a)) as.integer(sub(".*=", "", a[1])) else default
}
threads <- arg_value("threads", 2L)
rounds <- arg_value("rounds", 5L)

# Rounds of bench::mark over the named expressions, each in a new order; the
# median time in seconds of each.
medians <- function(exprs, env, min_time = 0.2) {
  marks <- lapply(seq_len(rounds), function(r) {
    order <- sample(length(exprs))
    b <- bench::mark(exprs = exprs[order], env = env, check = FALSE, filter_gc = FALSE,
                     min_iterations = 3, max_iterations = 100000, min_time = min_time)
    b[order(order), ]
  })
  t <- lapply(seq_along(exprs), function(i) unlist(lapply(marks, function(b) as.numeric(b$time[[i]]))))
  setNames(vapply(t, median, 0), names(exprs))
}

set.seed(2026)
speed <- function(n) {
  x <- rnorm(n, 1, 2)
  m <- 1
  s <- 2
  env <- environment()
  k <- threads
  exprs <- list(
    d_sum = quote(sum_log_dnorm(x, m, s, n_threads = k)),
    d_fast = quote(sum(fast_dnorm(x, m, s, log = TRUE, n_threads = k))),
    d_stats = quote(sum(stats::dnorm(x, m, s, log = TRUE))),
    p_sum = quote(sum_log_pnorm(x, n_threads = k)),
    p_fast = quote(sum(fast_pnorm(x, log.p = TRUE, n_threads = k))),
    p_stats = quote(sum(stats::pnorm(x, log.p = TRUE)))
  )
  if (n < 1e7) exprs <- exprs[!grepl("stats", names(exprs))]
  t <- medians(exprs, env, min_time = if (n >= 1e7) 1 else 0.2)
  rbind(
    data.frame(n = n, what = "log phi", sum_ms = 1e3 * t[["d_sum"]],
               fast_ms = 1e3 * t[["d_fast"]], vs_fast = t[["d_fast"]] / t[["d_sum"]],
               vs_stats = if (n >= 1e7) t[["d_stats"]] / t[["d_sum"]] else NA),
    data.frame(n = n, what = "log Phi", sum_ms = 1e3 * t[["p_sum"]],
               fast_ms = 1e3 * t[["p_fast"]], vs_fast = t[["p_fast"]] / t[["p_sum"]],
               vs_stats = if (n >= 1e7) t[["p_stats"]] / t[["p_sum"]] else NA)
  )
}
res <- do.call(rbind, lapply(c(1e7, 1e6, 1e4), speed))
res$goal <- ifelse(res$n >= 1e7, "vs_fast >= 3, vs_stats >= 20", "vs_fast >= 1.5")
res$met <- ifelse(res$n >= 1e7, res$vs_fast >= 3 & res$vs_stats >= 20, res$vs_fast >= 1.5)

# The cost of adding: one thread, n = 8192, the vector in the cache.
y <- rnorm(8192)
env <- environment()
ct <- medians(list(
  d_vec = quote(fast_dnorm(y, 1, 2, log = TRUE, n_threads = 1)),
  d_sum = quote(sum_log_dnorm(y, 1, 2, n_threads = 1)),
  p_vec = quote(fast_pnorm(y, log.p = TRUE, n_threads = 1)),
  p_sum = quote(sum_log_pnorm(y, n_threads = 1))
), env, min_time = 0.2)
cost <- data.frame(what = c("log phi", "log Phi"),
                   vec_ns = 1e9 * c(ct[["d_vec"]], ct[["p_vec"]]) / 8192,
                   sum_ns = 1e9 * c(ct[["d_sum"]], ct[["p_sum"]]) / 8192)
cost$ratio <- cost$sum_ns / cost$vec_ns
cost$goal <- c("<= 2", "<= 1.3")
cost$met <- cost$ratio <= c(2, 1.3)

# Accuracy and bits.
source("tests/testthat/helper-sums.R")
x <- rnorm(1e6, 1, 2)
exact <- c(
  identical(sum_log_dnorm(x, 1, 2), exact_sum_ref(fast_dnorm(x, 1, 2, log = TRUE))),
  identical(sum_log_pnorm(x, 1, 2, FALSE), exact_sum_ref(fast_pnorm(x, 1, 2, FALSE, TRUE)))
)
teams <- all(vapply(c(2L, 3L, 8L), function(k) {
  identical(sum_log_dnorm(x, 1, 2, n_threads = k), sum_log_dnorm(x, 1, 2, n_threads = 1)) &&
    identical(sum_log_pnorm(x, n_threads = k), sum_log_pnorm(x, n_threads = 1))
}, NA))
splits <- all(vapply(list(c(1, 1e6 - 1), c(333333, 666667), c(10, 5e5, 5e5 - 10)), function(sz) {
  parts <- split(x, rep(seq_along(sz), sz))
  identical(combine_sums(lapply(parts, sum_log_dnorm, partial = TRUE)), sum_log_dnorm(x)) &&
    identical(combine_sums(lapply(parts, sum_log_pnorm, partial = TRUE)), sum_log_pnorm(x))
}, NA))

options(width = 200)
cat(sprintf("Sums against sum() of the elementwise calls, %d thread(s), medians of %d rounds\n",
            threads, rounds))
cat("(vs_fast = fast_* + sum() time / sum's time; vs_stats = the stats expression's / sum's):\n")
print(format(res, digits = 3), row.names = FALSE)
cat("\nCost of adding, one thread, n = 8192, ns per element (vec = the elementwise call):\n")
print(format(cost, digits = 3), row.names = FALSE)
cat(sprintf("\naccuracy, the exact sum of the terms at 10^6 (log phi, log Phi): %s\n",
            if (all(exact)) "met" else "NOT MET"))
cat(sprintf("bits, teams of 1, 2, 3, 8: %s; uneven splits combined: %s\n",
            if (teams) "met" else "NOT MET", if (splits) "met" else "NOT MET"))
all_met <- all(res$met) && all(cost$met) && all(exact) && teams && splits
cat(sprintf("goals: %s\n", if (all_met) "all met" else "NOT all met"))
