# stats::qnorm against quorvel::fast_qnorm on 2 threads, every form of call,
# at n = 10^3 and 10^6, measured side by side in one R process with
# bench::mark; at 10^6 each also beside fast_pnorm(x) on the same number of
# normal deviates. Prints medians, ratios and the goals with their figures:
# at both sizes >= 10x the same stats call, at 10^6 <= 1.5x the time of
# fast_pnorm(x). Every call allocates its n-double result (a fresh one pays
# its page faults alike in every expression), so garbage collections stay in
# the timings (filter_gc = FALSE). The expressions are timed in many short
# rounds and the medians taken over all rounds, so that a burst of load on
# this shared machine falls on all of them alike; compare the ratios.
#
# Usage, from the package's top directory with quorvel installed:
#   Rscript bench/qnorm.R [ROUNDS]        (default 8)
suppressPackageStartupMessages({
  library(bench)
  library(quorvel)
})
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args)) as.integer(args[1]) else 8L
stats_qnorm <- stats::qnorm
fast_qnorm <- quorvel::fast_qnorm
fast_pnorm <- quorvel::fast_pnorm
cat(sprintf("quorvel %s, R %s, %s; 2 threads\n", packageVersion("quorvel"), getRversion(),
            R.version$platform))

forms <- c("p", "p, upper tail", "log p", "log p, upper tail", "p, mean 3, sd 2",
           "p, mean and sd vectors")
one_size <- function(n) {
  set.seed(1)
  p <- runif(n)
  lp <- log(p)
  m <- rnorm(n)
  s <- rexp(n) + 0.5
  x <- rnorm(n)
  stopifnot(isTRUE(all.equal(fast_qnorm(p, n_threads = 2L), stats_qnorm(p), tolerance = 1e-14)))
  marks <- lapply(seq_len(rounds), function(r) bench::mark(
    stats_1 = stats_qnorm(p), fast_1 = fast_qnorm(p, n_threads = 2L),
    stats_2 = stats_qnorm(p, lower.tail = FALSE),
    fast_2 = fast_qnorm(p, lower.tail = FALSE, n_threads = 2L),
    stats_3 = stats_qnorm(lp, log.p = TRUE), fast_3 = fast_qnorm(lp, log.p = TRUE, n_threads = 2L),
    stats_4 = stats_qnorm(lp, lower.tail = FALSE, log.p = TRUE),
    fast_4 = fast_qnorm(lp, lower.tail = FALSE, log.p = TRUE, n_threads = 2L),
    stats_5 = stats_qnorm(p, 3, 2), fast_5 = fast_qnorm(p, 3, 2, n_threads = 2L),
    stats_6 = stats_qnorm(p, m, s), fast_6 = fast_qnorm(p, m, s, n_threads = 2L),
    pnorm = fast_pnorm(x, n_threads = 2L),
    check = FALSE, filter_gc = FALSE, min_iterations = 3,
    min_time = if (n >= 1e6) 0.15 else 0.05
  ))
  exprs <- as.character(marks[[1]]$expression)
  med <- vapply(seq_along(exprs), function(i)
    median(unlist(lapply(marks, function(b) as.numeric(b$time[[i]])))), 0)
  names(med) <- exprs
  mem <- as.numeric(marks[[1]]$mem_alloc)
  names(mem) <- exprs
  data.frame(n = n, form = forms,
             stats_us = 1e6 * med[paste0("stats_", 1:6)],
             fast_us = 1e6 * med[paste0("fast_", 1:6)],
             speedup = med[paste0("stats_", 1:6)] / med[paste0("fast_", 1:6)],
             vs_fast_pnorm = med[paste0("fast_", 1:6)] / med[["pnorm"]],
             fast_mem = mem[paste0("fast_", 1:6)], row.names = NULL)
}
table <- rbind(one_size(1e3), one_size(1e6))
table$vs_fast_pnorm[table$n < 1e6] <- NA
cat(sprintf("\nMedian time per call (microseconds) over %d rounds; fast_mem: bytes allocated by the fast call (the result is 8 n):\n", rounds))
options(width = 120)
print(format(table, digits = 3, scientific = FALSE), row.names = FALSE)

cat("\nGoals:\n")
ok_speed <- table$speedup >= 10
ok_pnorm <- is.na(table$vs_fast_pnorm) | table$vs_fast_pnorm <= 1.5
cat(sprintf("  >= 10x stats::qnorm, every form, n = 1e3 and 1e6: lowest %.1fx  %s\n",
            min(table$speedup), if (all(ok_speed)) "met" else "NOT MET"))
cat(sprintf("  <= 1.5x fast_pnorm(x), every form, n = 1e6: highest %.2fx  %s\n",
            max(table$vs_fast_pnorm, na.rm = TRUE), if (all(ok_pnorm)) "met" else "NOT MET"))
