# stats::dnorm against quorvel::fast_dnorm, every form of call, at n = 1000
# and 10^6 on 2 threads (the option quorvel.threads, as a session sets it;
# at n = 1000 the call runs on one thread whatever the count), measured side
# by side in one R process with bench::mark, each beside the same stats call
# and beside fast_pnorm(x) at the same n. Prints the medians, the ratios and
# the goals: >= 10x stats::dnorm at both sizes, and at 10^6 no more than 1.5x
# the time of fast_pnorm(x).
#
# Usage, from the package's top directory with quorvel installed:
#   Rscript bench/dnorm.R [--threads=2]
#
# Every call allocates its n-double result and pays for its memory (a fresh
# page costs more than a thousand densities), ours and R's alike; garbage
# collections stay in the timings (filter_gc = FALSE) for all expressions.
# The rounds time every expression in a new order each, so that a burst of
# load on this shared machine falls on all alike: compare the ratios of one
# run, and the range over several, not absolute times.
suppressPackageStartupMessages({
  library(bench)
  library(quorvel)
})

args <- commandArgs(trailingOnly = TRUE)
threads_arg <- grep("^--threads=", args, value = TRUE)
call_threads <- if (length(threads_arg)) as.integer(sub("^--threads=", "", threads_arg[1])) else 2L

stats_dnorm <- stats::dnorm
fast_dnorm <- quorvel::fast_dnorm
fast_pnorm <- quorvel::fast_pnorm

call_forms <- list(
  "(x)" = quote(F(x)),
  "(x, log = TRUE)" = quote(F(x, log = TRUE)),
  "(x, mean = mu, sd = 2)" = quote(F(x, mean = mu, sd = 2)),
  "(x, mean = mu, sd = 2, log = TRUE)" = quote(F(x, mean = mu, sd = 2, log = TRUE)),
  "(x, sd = s)" = quote(F(x, sd = s)),
  "(x, sd = s, log = TRUE)" = quote(F(x, sd = s, log = TRUE))
)
with_function <- function(expr, f) do.call(substitute, list(expr, list(F = as.name(f))))

old <- options(quorvel.threads = call_threads)
one_size <- function(n) {
  set.seed(11)
  x <- rnorm(n)
  mu <- rnorm(n)
  s <- rexp(n) + 0.5
  env <- environment()
  for (form in call_forms) {
    want <- eval(with_function(form, "stats_dnorm"), env)
    got <- eval(with_function(form, "fast_dnorm"), env)
    stopifnot(isTRUE(all.equal(got, want, tolerance = 1e-14)))
  }
  exprs <- c(lapply(call_forms, with_function, "stats_dnorm"),
             lapply(call_forms, with_function, "fast_dnorm"),
             list(quote(fast_pnorm(x))))
  k <- length(call_forms)
  marks <- lapply(seq_len(10), function(r) {
    order <- sample(length(exprs))
    b <- bench::mark(exprs = exprs[order], env = env, check = FALSE, filter_gc = FALSE,
                     min_iterations = 2, max_iterations = 20000, min_time = 0.1)
    b[order(order), ]
  })
  times <- lapply(seq_along(exprs), function(i)
    unlist(lapply(marks, function(b) as.numeric(b$time[[i]]))))
  med <- 1e6 * vapply(times, median, 0)
  data.frame(call = names(call_forms), n = n, stats_us = med[seq_len(k)],
             fast_us = med[k + seq_len(k)], speedup = med[seq_len(k)] / med[k + seq_len(k)],
             vs_fast_pnorm = med[k + seq_len(k)] / med[2 * k + 1],
             mem_results = as.numeric(marks[[1]]$mem_alloc[k + seq_len(k)]) / (8 * n))
}
res <- do.call(rbind, lapply(c(1e3, 1e6), one_size))
options(old)

res$goals <- ifelse(res$speedup >= 10 & (res$n < 1e6 | res$vs_fast_pnorm <= 1.5), "met",
                    "NOT MET")
cat(sprintf("fast_dnorm against stats::dnorm, %d thread(s); median us per call, speedup = stats / fast\n",
            call_threads))
cat("(goal >= 10), vs_fast_pnorm = fast_dnorm / fast_pnorm(x) at the same n (goal <= 1.5 at 10^6),\n")
cat("memory allocated per call in results (8 n bytes):\n")
options(width = 200)
print(format(res, digits = 3, scientific = FALSE), row.names = FALSE)
cat(sprintf("goals: %s\n", if (all(res$goals == "met")) "all met" else "NOT all met"))
