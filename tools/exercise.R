# A short run through every path of the compiled routine, for memory and
# undefined-behaviour checkers (tools/valgrind.sh, tools/ubsan.sh), which
# make a run of the whole test suite slow. Stops with an error on any wrong
# result, so the checker's exit status covers correctness too.
library(quorvel)
f <- function(x, k) .Call(quorvel:::C_fast_pnorm, x, k)
check <- function(ok, what) if (!isTRUE(ok)) stop("wrong result: ", what, call. = FALSE)

set.seed(11)
special <- c(NA, NaN, Inf, -Inf, 0, -0, 10, -40, 1e-300, -1e300)
for (n in c(0L, 1L, 10L, 10000L, 10001L, 10007L, 65537L)) {
  x <- rnorm(n, sd = 10)
  x[seq_len(min(n, length(special)))] <- special[seq_len(min(n, length(special)))]
  want <- f(x, 1L)
  check(isTRUE(all.equal(want, stats::pnorm(x), tolerance = 1e-12)),
        sprintf("n=%d against stats::pnorm", n))
  check(identical(is.na(want), is.na(x)), sprintf("n=%d NA positions", n))
  for (k in list(2L, 3L, 8L, 0L, -1L, NA_integer_, 2.5)) {
    check(identical(f(x, k), want), sprintf("n=%d n_threads=%s", n, format(k)))
  }
  check(identical(fast_pnorm(x, n_threads = 2L), want), sprintf("fast_pnorm n=%d", n))
}

# Errors are raised before any thread is given work and leave nothing behind.
for (bad in list(1:3, "a", NULL, list(1))) {
  check(inherits(try(f(bad, 2L), silent = TRUE), "try-error"), "refuses a non-double x")
}
cat("exercise.R: all results right\n")
