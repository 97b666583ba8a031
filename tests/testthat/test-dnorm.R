# fast_dnorm() as a drop-in for stats::dnorm(): every case is run through
# both, on both scales.

both_scales <- function(...) {
  for (log in c(FALSE, TRUE)) expect_like_dnorm(..., log = log)
}

test_that("values match stats::dnorm on both scales", {
  set.seed(7)
  grid <- c(-Inf, -1e300, -2e154, -1e154, -41, -38.6, -37.5, -20, -5, -1, -1e-300, -0,
            0, 1e-300, 0.5, 1, 5, 20, 37.5, 38.6, 41, 1e154, 1e300, Inf)
  dense <- c(seq(-45, 45, by = 1 / 64), rnorm(2000, sd = 15))
  both_scales(grid)
  both_scales(dense)
  both_scales(dense, mean = 3, sd = 2.5)
  both_scales(dense, mean = rnorm(length(dense)), sd = rexp(length(dense)) + 0.5)
  both_scales(1, mean = grid, sd = 0.5)
  both_scales(1:40, mean = 20L, sd = TRUE)
  both_scales(c(TRUE, FALSE, NA), mean = 0.5)
  # tiny and huge sd: the result far from 1, z near 0 and far out
  both_scales(c(0, 1e-310, 3e-310, 1e-300, 5e-300), mean = 0,
              sd = c(1e-300, 1e-310, 2^-1074, 1e-150, 1e300))
  both_scales(c(-1, 0, 1) * 1e300, sd = 1e300)
  # a long vector, split over threads
  both_scales(seq(-39, 39, length.out = 30011), mean = 0.25, sd = 1.5)
})

test_that("special values of x, mean and sd are treated as stats::dnorm treats them", {
  special <- c(-Inf, -1e308, -1, -0, 0, 2, 1e308, Inf, NA, NaN)
  cases <- expand.grid(x = special, mean = special, sd = c(special, 1e-300, -2),
                       KEEP.OUT.ATTRS = FALSE)
  # every combination at once, and each on its own (warnings are per call)
  both_scales(cases$x, cases$mean, cases$sd)
  expect_each_like_stats(quorvel::fast_dnorm, stats::dnorm, unlist(lapply(seq_len(nrow(cases)), function(i) {
    list(list(cases$x[i], cases$mean[i], cases$sd[i]),
         list(cases$x[i], cases$mean[i], cases$sd[i], log = TRUE))
  }), recursive = FALSE))
  # where stats gives an exact value (NA, NaN, 0, Inf and their logs) every
  # bit matches, R's NA and NaN told apart
  for (log in c(FALSE, TRUE)) {
    want <- suppressWarnings(stats::dnorm(cases$x, cases$mean, cases$sd, log = log))
    got <- suppressWarnings(fast_dnorm(cases$x, cases$mean, cases$sd, log = log, n_threads = 1))
    exact <- is.na(want) | !is.finite(want) | want == 0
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
  x <- seq(-3, 3, length.out = 20001)
  for (k in c(1L, 2L)) {
    expect_identical(warnings_of(fast_dnorm(x, sd = -1, n_threads = k)), "NaNs produced")
    expect_identical(warnings_of(fast_dnorm(c(x, Inf), mean = Inf, n_threads = k)),
                     "NaNs produced")
    expect_identical(warnings_of(fast_dnorm(x, sd = c(1, -1), log = TRUE, n_threads = k)),
                     "NaNs produced")
    expect_identical(warnings_of(fast_dnorm(c(x, NaN, NA), n_threads = k)), character())
  }
})

test_that("recycling, lengths and attributes follow stats::dnorm", {
  m <- matrix(c(-1, 0, 1, 2), 2, dimnames = list(c("a", "b"), c("x", "y")))
  named <- c(a = 1, b = 2)
  cases <- list(
    list(1:5, mean = c(0, 1)), list(1:2, mean = 1:5, sd = 1:3), list(0.5, sd = c(1, 2, 3, 4)),
    list(numeric(0)), list(numeric(0), mean = 1:3), list(1:3, mean = numeric(0)),
    list(1:3, sd = integer(0)), list(c(a = 1)[0]), list(m), list(named),
    list(1:2, mean = named), list(1, mean = 0, sd = named), list(named, mean = c(p = 0, q = 1)),
    list(1:4, mean = m), list(m, mean = 1:3), list(1:3, mean = m, sd = 1:4),
    list(array(1:8, c(2, 2, 2))), list(structure(c(1, 2), class = "myclass", extra = "kept")),
    list(as.Date("1970-01-02")), list(ts(c(-1, 0, 1), start = 2000)),
    list(c(x = TRUE, y = FALSE)), list(NA_integer_, mean = NA, sd = 1L)
  )
  for (args in cases) {
    do.call(both_scales, args)
  }
})

test_that("non-numeric arguments and flags are read as stats::dnorm reads them", {
  bad <- list("1", factor("a"), 1i, list(1), NULL, as.raw(1), quote(x), sum,
              as.POSIXlt("2020-01-01"))
  for (x in bad) {
    expect_like_dnorm(x)
    expect_like_dnorm(1, mean = x)
    expect_like_dnorm(1, sd = x)
    expect_like_dnorm(numeric(0), mean = x)
  }
  flags <- list(TRUE, FALSE, NA, 0L, 2L, 0.5, 1e10, "TRUE", "0", "yes", 0i, NULL,
                logical(0), list(FALSE), c(FALSE, TRUE), as.raw(1), factor("a"))
  for (flag in flags) {
    expect_like_dnorm(c(-40, -2, 0, 3, 40, NA), log = flag)
    expect_like_dnorm(c(-2, 0, 3), mean = 1, sd = 2, log = flag)
    expect_like_dnorm(numeric(0), log = flag)
  }
})

test_that("n_threads is checked and changes no bit", {
  for (k in list(0, 1.5, NA, TRUE, "2", c(1, 2), NULL)) {
    expect_error(fast_dnorm(1, n_threads = k), "'n_threads' must be a single whole number",
                 info = deparse(k))
  }
  set.seed(3)
  x <- c(rnorm(30000, sd = 10), NA, NaN, Inf, -Inf, 0)
  for (args in list(list(), list(mean = 1, sd = 3), list(mean = c(0, 1, 2), sd = x),
                    list(sd = rexp(length(x)), log = TRUE), list(log = TRUE))) {
    want <- suppressWarnings(do.call(fast_dnorm, c(list(x), args, n_threads = 1)))
    for (k in c(2L, 3L, 8L)) {
      got <- suppressWarnings(do.call(fast_dnorm, c(list(x), args, n_threads = k)))
      expect_identical(bits(got), bits(want))
    }
  }
})

test_that("the log density stays finite until z^2 / 2 overflows", {
  z <- c(1e150, 1.4e154, 1.8e154, 1.896e154)
  expect_equal(fast_dnorm(z, log = TRUE, n_threads = 1), -(z / 2) * z, tolerance = 1e-15)
  expect_identical(fast_dnorm(c(1.9e154, 1e300), log = TRUE, n_threads = 1), c(-Inf, -Inf))
})

test_that("one sd for the whole call gives the bits of that sd given per element", {
  # What depends on sd alone is worked out once per call where sd is one
  # value; the same sd repeated takes the per-element route.
  set.seed(11)
  x <- c(rnorm(3000, sd = 20), 0, 1e-310, -1e300, 1e300)
  mu <- rnorm(length(x))
  for (s in c(0.37, 2, 3, 1e-200, 1e-310, 2^-1074, 1e150, 1e300)) {
    for (log in c(FALSE, TRUE)) {
      one <- fast_dnorm(x, mu, s, log = log, n_threads = 1)
      each <- fast_dnorm(x, mu, rep(s, length(x)), log = log, n_threads = 1)
      expect_identical(bits(one), bits(each), info = sprintf("sd %g, log %s", s, log))
    }
  }
})
