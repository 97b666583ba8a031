# fast_qnorm() as a drop-in for stats::qnorm(): every case is run through
# both, in both tails and on both scales. Values are compared where this R's
# stats::qnorm is itself accurate (test-accuracy.R measures the rest against
# the reference); on the log scale that leaves out log p near log(1/2),
# where stats loses q = exp(log p) - 1/2 to cancellation, and log p below
# -756, where its last rational function has run out.

all_forms <- function(p, ...) {
  for (i in seq_len(nrow(tails_and_scales))) {
    lower <- tails_and_scales$lower.tail[i]
    log <- tails_and_scales$log.p[i]
    expect_like_qnorm(if (log) log(p) else p, ..., lower.tail = lower, log.p = log)
  }
}

test_that("values match stats::qnorm in both tails and on both scales", {
  set.seed(11)
  grid <- c(2^-1074, 1e-310, 1e-300, 1e-100, 1.4e-11, 1e-5, 0.01, 0.075, 0.2, 0.3, 0.4,
            0.6, 0.7, 0.8, 0.925, 0.99, 1 - 1e-5, 1 - 1.4e-11, 1 - 2^-52, 1 - 2^-53)
  dense <- c(runif(3000), exp(-runif(2000, 0, 700)), 1 - exp(-runif(1000, 0, 36)))
  dense <- dense[abs(dense - 0.5) > 0.01]
  all_forms(grid)
  all_forms(dense)
  all_forms(dense, mean = 3, sd = 2.5)
  all_forms(dense, mean = rnorm(length(dense)), sd = rexp(length(dense)) + 0.5)
  all_forms(0.3, mean = c(-1e300, -2, 0, 5L, 1e300), sd = c(1e-300, 0.5, 3, 1e300))
  all_forms(c(0.1, 0.25, 0.75), mean = 2L, sd = TRUE)
  # p at 1/2 exactly: 0 in both tails
  expect_like_qnorm(c(0.5, 0.5), mean = c(0, 1), lower.tail = FALSE)
  expect_like_qnorm(0.5)
  # a long vector, split over threads
  # (mean and sd such that the result never nears 0, where mean + sd * x
  # cancels and a last-bit difference in x becomes a large relative one)
  all_forms(seq(0.001, 0.999, length.out = 30011), mean = 5.25, sd = 1.5)
  # results that overflow
  expect_like_qnorm(c(1e-300, 0.5 + 1e-9, 1 - 1e-16), mean = 1e308, sd = 1e308)
})

test_that("special values of p, mean and sd are treated as stats::qnorm treats them", {
  p <- c(-Inf, -1, -0, 0, 0.3, 0.5, 1, 2, Inf, NA, NaN)
  cases <- expand.grid(p = p, mean = c(-Inf, -1, 0, 1e308, Inf, NA, NaN),
                       sd = c(-Inf, -2, -0, 0, 1e-300, 1, 1e308, Inf, NA, NaN),
                       KEEP.OUT.ATTRS = FALSE)
  for (i in seq_len(nrow(tails_and_scales))) {
    lower <- tails_and_scales$lower.tail[i]
    log <- tails_and_scales$log.p[i]
    # every combination at once, and each on its own (warnings are per call)
    expect_like_qnorm(cases$p, cases$mean, cases$sd, lower.tail = lower, log.p = log)
    expect_each_like_stats(quorvel::fast_qnorm, stats::qnorm, lapply(seq_len(nrow(cases)), function(j) {
      list(cases$p[j], cases$mean[j], cases$sd[j], lower.tail = lower, log.p = log)
    }))
    # where stats gives an exact value (NA, NaN, +-Inf, mean itself) every
    # bit matches, R's NA and NaN told apart
    want <- suppressWarnings(stats::qnorm(cases$p, cases$mean, cases$sd, lower, log))
    got <- suppressWarnings(fast_qnorm(cases$p, cases$mean, cases$sd, lower, log, n_threads = 1))
    exact <- is.na(want) | !is.finite(want) | cases$sd == 0
    expect_identical(bits(got[exact]), bits(want[exact]))
  }
})

test_that("NaNs produced is warned once per call, wherever it arises", {
  warnings_of <- function(code) {
    w <- character()
    withCallingHandlers(code, warning = function(c) {
      w <<- c(w, conditionMessage(c))
      invokeRestart("muffleWarning")
    })
    w
  }
  p <- seq(0.01, 0.99, length.out = 20001)
  for (k in c(1L, 2L)) {
    expect_identical(warnings_of(fast_qnorm(p, sd = -1, n_threads = k)), "NaNs produced")
    expect_identical(warnings_of(fast_qnorm(c(p, 1.5), n_threads = k)), "NaNs produced")
    expect_identical(warnings_of(fast_qnorm(c(p, 0.1), log.p = TRUE, n_threads = k)),
                     "NaNs produced")
    # -Inf + Inf * x, the first element fine, later ones not
    expect_identical(warnings_of(fast_qnorm(c(0.2, 0.5, p), mean = c(Inf, -Inf), sd = Inf,
                                            n_threads = k)), "NaNs produced")
    expect_identical(warnings_of(fast_qnorm(c(p, NaN, NA, 0, 1), n_threads = k)), character())
  }
})

test_that("recycling, lengths and attributes follow stats::qnorm", {
  m <- matrix(c(0.1, 0.4, 0.6, 0.9), 2, dimnames = list(c("a", "b"), c("x", "y")))
  named <- c(a = 0.2, b = 0.7)
  cases <- list(
    list((1:5) / 6, mean = c(0, 1)), list(c(0.2, 0.9), mean = 1:5, sd = 1:3),
    list(0.5, sd = c(1, 2, 3, 4)), list(numeric(0)), list(numeric(0), mean = 1:3),
    list(0.3, mean = numeric(0)), list(0.3, sd = integer(0)), list(c(a = 0.1)[0]), list(m),
    list(named), list(c(0.2, 0.4), mean = named), list(0.4, mean = 0, sd = named),
    list(named, mean = c(p = 0, q = 1)), list((1:4) / 5, mean = m), list(m, mean = 1:3),
    list((1:3) / 4, mean = m, sd = 1:4), list(array((1:8) / 9, c(2, 2, 2))),
    list(structure(c(0.1, 0.2), class = "myclass", extra = "kept")),
    list(ts(c(0.1, 0.5, 0.9), start = 2000)), list(c(x = TRUE, y = FALSE)),
    list(c(0L, 1L, NA)), list(NA_integer_, mean = NA, sd = 1L)
  )
  for (args in cases) {
    for (i in seq_len(nrow(tails_and_scales))) {
      do.call(expect_like_qnorm, c(args, tails_and_scales[i, ]))
    }
  }
})

test_that("non-numeric arguments and flags are read as stats::qnorm reads them", {
  bad <- list("0.5", factor("a"), 0.5i, list(0.5), NULL, as.raw(1), quote(x), sum,
              as.POSIXlt("2020-01-01"))
  for (x in bad) {
    expect_like_qnorm(x)
    expect_like_qnorm(0.5, mean = x)
    expect_like_qnorm(0.5, sd = x)
    expect_like_qnorm(numeric(0), mean = x)
  }
  flags <- list(TRUE, FALSE, NA, 0L, 2L, 0.5, 1e10, "TRUE", "0", "yes", 0i, NULL,
                logical(0), list(FALSE), c(FALSE, TRUE), as.raw(1), factor("a"))
  for (flag in flags) {
    expect_like_qnorm(c(0, 1e-300, 0.2, 0.7, 1, NA), lower.tail = flag)
    expect_like_qnorm(c(-800, -2, -0.1, 0, NA), log.p = flag)
    expect_like_qnorm(c(0.2, 0.7), mean = 1, sd = 2, lower.tail = flag, log.p = FALSE)
    expect_like_qnorm(numeric(0), lower.tail = flag, log.p = flag)
  }
})

test_that("n_threads is checked and changes no bit", {
  for (k in list(0, 1.5, NA, TRUE, "2", c(1, 2), NULL)) {
    expect_error(fast_qnorm(0.5, n_threads = k), "'n_threads' must be a single whole number",
                 info = deparse(k))
  }
  set.seed(5)
  p <- c(runif(30000), exp(-runif(3000, 0, 745)), NA, NaN, 0, 1, -1, 2)
  lp <- c(-exp(runif(30000, -745, 690)), NA, NaN, 0, -Inf, 1)
  for (args in list(list(p), list(p, mean = 1, sd = 3), list(p, mean = c(0, 1, 2), sd = p),
                    list(p, sd = rexp(length(p)), lower.tail = FALSE),
                    list(lp, log.p = TRUE), list(lp, mean = -2, log.p = TRUE, lower.tail = FALSE))) {
    want <- suppressWarnings(do.call(fast_qnorm, c(args, n_threads = 1)))
    for (k in c(2L, 3L, 8L)) {
      got <- suppressWarnings(do.call(fast_qnorm, c(args, n_threads = k)))
      expect_identical(bits(got), bits(want))
    }
  }
})

test_that("the tails are each other's negation, and the log scale reaches -1e300", {
  set.seed(9)
  p <- c(runif(1000), 2^-runif(1000, 1, 1074))
  expect_identical(fast_qnorm(p, lower.tail = FALSE), -fast_qnorm(p) + 0)
  lp <- -exp(runif(1000, -745, log(1e300)))
  expect_identical(fast_qnorm(lp, log.p = TRUE, lower.tail = FALSE),
                   -fast_qnorm(lp, log.p = TRUE))
  # far out x^2 / 2 ~ -log p: the quantile grows without end, finite to the last double
  big <- c(-1e10, -1e100, -1e300, -1.7976931348623157e308)
  x <- fast_qnorm(big, log.p = TRUE)
  expect_true(all(is.finite(x)) && all(diff(x) < 0))
  expect_equal(x[1:3], -sqrt(-2 * big[1:3] - log(-4 * pi * big[1:3])), tolerance = 1e-12)
})

test_that("where this R's stats::qnorm is off, the reference is followed", {
  # log p = log(1/2) is the double just above the true log(1/2): its
  # quantile is 2.9e-17, not the 0 of stats::qnorm
  expect_equal(fast_qnorm(log(0.5), log.p = TRUE), 2.9064941568900345e-17, tolerance = 1e-15)
  expect_identical(fast_qnorm(log(0.5), sd = Inf, log.p = TRUE), Inf)
  # in the far log tail stats::qnorm's error grows to 6e-5
  ref <- c(-39.884694838256677568, -1.4142135623730950859e+150)
  expect_equal(fast_qnorm(c(-800, -1e300), log.p = TRUE), ref, tolerance = 2e-15)
})
