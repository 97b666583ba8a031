# A short run through every path of the compiled routines, for memory and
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

# The general routine: mean and sd as scalars, full vectors and recycled
# short ones, special values in each, both tails and both scales, on one
# thread and on several.
g <- function(q, m, s, lower, logp, k) {
  suppressWarnings(.Call(quorvel:::C_fast_pnorm_full, q, m, s, lower, logp, k))
}
for (n in c(1L, 10L, 10000L, 20011L)) {
  q <- rnorm(n, sd = 10)
  q[seq_len(min(n, length(special)))] <- special[seq_len(min(n, length(special)))]
  m <- rev(q) / 3
  s <- abs(rnorm(n)) + 0.1
  s[seq_len(min(n, 6L))] <- c(0, -0, -1, Inf, NA, NaN)[seq_len(min(n, 6L))]
  for (args in list(list(q, 0, 1), list(q, 1, 2), list(q, m, s),
                    list(q, c(1, NA, 0), c(2, 0, 1, -1)), list(2L, m, TRUE))) {
    for (lower in c(TRUE, FALSE)) for (logp in c(FALSE, TRUE)) {
      want <- suppressWarnings(stats::pnorm(args[[1]], args[[2]], args[[3]], lower, logp))
      got <- g(args[[1]], args[[2]], args[[3]], lower, logp, 1L)
      check(identical(is.na(got), is.na(want)) && identical(is.nan(got), is.nan(want)),
            sprintf("general n=%d NA and NaN positions", n))
      ok <- is.na(want) | got == want | abs(got - want) <= 1e-12 * abs(want) + 1e-300
      check(all(ok), sprintf("general n=%d against stats::pnorm", n))
      for (k in list(2L, 3L, 8L)) {
        check(identical(g(args[[1]], args[[2]], args[[3]], lower, logp, k), got),
              sprintf("general n=%d n_threads=%d", n, k))
      }
    }
  }
}
# The density, through the same plumbing: scalars, full vectors, recycled
# short ones and special values, both scales, one thread and several, and
# the default thread count worked out by the routine for a long result.
d <- function(x, m, s, give_log, k) {
  suppressWarnings(.Call(quorvel:::C_fast_dnorm, x, m, s, give_log, k))
}
for (n in c(1L, 10L, 10000L, 20011L)) {
  x <- rnorm(n, sd = 10)
  x[seq_len(min(n, length(special)))] <- special[seq_len(min(n, length(special)))]
  m <- rev(x) / 3
  s <- abs(rnorm(n)) + 0.1
  s[seq_len(min(n, 7L))] <- c(0, -0, -1, Inf, NA, NaN, 1e-310)[seq_len(min(n, 7L))]
  for (args in list(list(x, 0, 1), list(x, 1, 2), list(x, m, s), list(x, 0, 1e-300),
                    list(x, c(1, NA, 0), c(2, 0, 1, -1)), list(2L, m, TRUE))) {
    for (give_log in c(FALSE, TRUE)) {
      want <- suppressWarnings(stats::dnorm(args[[1]], args[[2]], args[[3]], give_log))
      got <- d(args[[1]], args[[2]], args[[3]], give_log, 1L)
      check(identical(is.na(got), is.na(want)) && identical(is.nan(got), is.nan(want)),
            sprintf("density n=%d NA and NaN positions", n))
      ok <- is.na(want) | got == want | abs(got - want) <= 1e-12 * abs(want) + 1e-300
      check(all(ok), sprintf("density n=%d against stats::dnorm", n))
      for (k in list(2L, 3L, 8L)) {
        check(identical(d(args[[1]], args[[2]], args[[3]], give_log, k), got),
              sprintf("density n=%d n_threads=%d", n, k))
      }
      check(identical(suppressWarnings(fast_dnorm(args[[1]], args[[2]], args[[3]], give_log)),
                      got), sprintf("fast_dnorm n=%d, default threads", n))
    }
  }
}

warned <- 0L
invisible(withCallingHandlers(
  fast_pnorm(rep(1, 20011), sd = c(1, -1), n_threads = 3L),
  warning = function(w) {
    warned <<- warned + 1L
    invokeRestart("muffleWarning")
  }
))
check(warned == 1L, "one warning for NaNs produced")
old <- options(warn = 2)
check(inherits(try(fast_pnorm(rep(1, 20011), sd = -1, n_threads = 2L), silent = TRUE),
               "try-error"), "the warning as an error")
options(old)

# Errors are raised before any thread is given work and leave nothing behind.
for (bad in list(1:3, "a", NULL, list(1))) {
  check(inherits(try(f(bad, 2L), silent = TRUE), "try-error"), "refuses a non-double x")
}
for (bad in list("a", factor("a"), NULL, list(1))) {
  check(inherits(try(g(bad, 0, 1, TRUE, FALSE, 2L), silent = TRUE), "try-error"),
        "refuses a non-numeric q")
}
check(inherits(try(fast_pnorm(1, log.p = as.raw(1)), silent = TRUE), "try-error"),
      "refuses a raw flag")
cat("exercise.R: all results right\n")
