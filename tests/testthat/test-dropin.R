# fast_pnorm() as a drop-in for stats::pnorm(): every case is run through
# both, in both tails and on both scales.

for_each_tail <- function(...) {
  for (i in seq_len(nrow(tails_and_scales))) {
    expect_like_pnorm(..., lower.tail = tails_and_scales$lower.tail[i],
                      log.p = tails_and_scales$log.p[i])
  }
}

# The points where the computation changes hands: the middle, where the log
# scale switches between log and log1p, and the underflow bound near 37.5.
grid <- c(-Inf, -1e300, -41, -40, -38.5, -37.6, -37.5, -37.4, -20, -8.3, -5, -1,
          -1e-300, -0, 0, 1e-300, 1e-8, 0.5, 1, 5, 8.3, 20, 37.4, 37.5, 37.6,
          38.5, 40, 41, 1e300, Inf)

test_that("values match stats::pnorm in both tails and on the log scale", {
  set.seed(42)
  dense <- c(seq(-45, 45, by = 1 / 64), rnorm(2000, sd = 15))
  for_each_tail(grid)
  for_each_tail(dense)
  for_each_tail(dense, mean = 3, sd = 2.5)
  for_each_tail(dense, mean = rnorm(length(dense)), sd = rexp(length(dense)))
  for_each_tail(1, mean = grid, sd = 0.5)
  for_each_tail(1:40, mean = 20L, sd = TRUE)
  for_each_tail(c(TRUE, FALSE, NA), mean = 0.5)
  # a long vector, split over threads
  for_each_tail(seq(-39, 39, length.out = 30011), mean = 0.25, sd = 1.5)
})

test_that("the far tails on the log scale are finite and accurate", {
  z <- c(37.6, 40, 100, 1e10)
  expect_equal(fast_pnorm(40, lower.tail = FALSE, log.p = TRUE, n_threads = 1),
               -804.6084420137538, tolerance = 1e-15)
  expect_true(all(is.finite(fast_pnorm(-z, log.p = TRUE, n_threads = 1))))
  expect_true(all(is.finite(fast_pnorm(z, lower.tail = FALSE, log.p = TRUE, n_threads = 1))))
  # Near Phi = 1 the log is -(the other tail), not 0: log(1 - tiny) would lose it.
  near_one <- fast_pnorm(c(10, 20), log.p = TRUE, n_threads = 1)
  expect_lt(max(abs(near_one / -stats::pnorm(c(-10, -20)) - 1)), 1e-13)
})

test_that("the upper tail is Phi of the exact negation", {
  z <- c(-38, -10, -1.5, 0, 1e-20, 2, 9, 30)
  expect_identical(fast_pnorm(z, lower.tail = FALSE, n_threads = 1), raw_pnorm(-z))
  expect_identical(fast_pnorm(3, mean = 1, sd = 0.5, lower.tail = FALSE), raw_pnorm(-4))
})

test_that("special values of q, mean and sd are treated as stats::pnorm treats them", {
  special <- c(-Inf, -1, 0, 2, Inf, NA, NaN)
  cases <- expand.grid(q = special, mean = special, sd = c(special, -0, -2))
  # every combination at once, and each on its own (warnings are per call)
  for_each_tail(cases$q, cases$mean, cases$sd)
  for (i in seq_len(nrow(cases))) {
    expect_like_pnorm(cases$q[i], cases$mean[i], cases$sd[i])
  }
  for_each_tail(c(1, 2, 3), mean = 2, sd = c(0, -1, 0))
  for_each_tail(c(1e308, -1e308), mean = c(-1e308, 1e308), sd = 1e-300)
  for_each_tail(NA_integer_, mean = NA, sd = 1L)
})

test_that("NA and NaN in the result are R's own NA and NaN", {
  got <- suppressWarnings(fast_pnorm(
    c(NA, NaN, 1, 1, 1), mean = c(0, 0, NA, NaN, 0), sd = c(1, 1, 1, 1, -1),
    lower.tail = FALSE, log.p = TRUE
  ))
  expect_identical(bits(got[-3:-5]), bits(c(NA_real_, NaN)))
  expect_identical(bits(got[3:5]), bits(c(NA_real_, NaN, NaN)))
})

test_that("recycling and lengths follow stats::pnorm", {
  for_each_tail(1:5, mean = c(0, 1))
  for_each_tail(1:2, mean = 1:5, sd = 1:3)
  for_each_tail(0.5, sd = c(1, 2, 3, 4))
  expect_like_pnorm(numeric(0))
  expect_like_pnorm(numeric(0), mean = 1:3)
  expect_like_pnorm(1:3, mean = numeric(0))
  expect_like_pnorm(1:3, sd = integer(0))
  expect_like_pnorm(c(a = 1)[0], lower.tail = FALSE)
})

test_that("attributes come from the first argument as long as the result", {
  m <- matrix(c(-1, 0, 1, 2), 2, dimnames = list(c("a", "b"), c("x", "y")))
  named <- c(a = 1, b = 2)
  for_each_tail(m)
  for_each_tail(named)
  for_each_tail(1:2, mean = named)
  for_each_tail(1, mean = 0, sd = named)
  for_each_tail(named, mean = c(p = 0, q = 1))
  for_each_tail(1:4, mean = m)
  for_each_tail(m, mean = 1:3)
  for_each_tail(1:3, mean = m, sd = 1:4)
  for_each_tail(array(1:8, c(2, 2, 2)))
  for_each_tail(structure(c(1, 2), class = "myclass", extra = "kept"))
  for_each_tail(as.Date("1970-01-02"))
  for_each_tail(ts(c(-1, 0, 1), start = 2000))
  for_each_tail(as.difftime(c(1, 2), units = "hours"))
  for_each_tail(structure(1:3, names = c("a", "b", "c"), dim = 3L))
  # a default call on an object goes straight to the routine, then gets
  # the attributes back
  expect_like_pnorm(m)
  expect_like_pnorm(c(x = TRUE, y = FALSE))
})

test_that("non-numeric arguments are refused as stats::pnorm refuses them", {
  bad <- list("1", factor("a"), 1i, list(1), NULL, as.raw(1), quote(x), sum,
              as.POSIXlt("2020-01-01"))
  for (x in bad) {
    expect_like_pnorm(x)
    expect_like_pnorm(1, mean = x)
    expect_like_pnorm(1, sd = x)
    expect_like_pnorm(numeric(0), mean = x)
  }
  expect_error(fast_pnorm("1"), "Non-numeric argument to mathematical function")
})

test_that("lower.tail and log.p are read as stats::pnorm reads them", {
  flags <- list(TRUE, FALSE, NA, 0L, 2L, 0.5, -1.5, 1e10, "TRUE", "0", "yes",
                0i, 1i, NULL, logical(0), list(FALSE), c(FALSE, TRUE), as.raw(1),
                factor("a"))
  q <- c(-40, -2, 0, 3, 40, NA)
  for (flag in flags) {
    expect_like_pnorm(q, lower.tail = flag)
    expect_like_pnorm(q, log.p = flag)
    expect_like_pnorm(q, mean = 1, sd = 2, lower.tail = flag, log.p = flag)
    expect_like_pnorm(numeric(0), lower.tail = flag, log.p = flag)
  }
})

test_that("the default call goes straight to the routine", {
  x <- c(-3, NA, 0, NaN, 2, double_from_hex("7FF8000000000123"))
  expect_identical(bits(fast_pnorm(x)), bits(raw_pnorm(x)))
  expect_identical(bits(fast_pnorm(x, 0, 1, TRUE, FALSE)), bits(raw_pnorm(x)))
  expect_identical(bits(fast_pnorm(x, 0L, 1L, n_threads = 3)), bits(raw_pnorm(x)))
})

test_that("the result does not depend on the number of threads", {
  set.seed(7)
  x <- rnorm(25001, sd = 12)
  x[c(5, 17000)] <- c(NA, NaN)
  for (args in list(list(), list(mean = 1, sd = 3), list(lower.tail = FALSE, log.p = TRUE))) {
    want <- do.call(fast_pnorm, c(list(x), args, n_threads = 1))
    for (k in c(2L, 3L, 8L)) {
      expect_identical(do.call(fast_pnorm, c(list(x), args, n_threads = k)), want)
    }
  }
})

test_that("n_threads must be a single whole number >= 1", {
  bad <- list(0, -1, 1.5, NA, NA_integer_, NA_real_, NaN, Inf, -Inf, TRUE, "2",
              c(1, 2), integer(0), NULL, list(2), 2i, factor("2"))
  for (k in bad) {
    expect_error(fast_pnorm(1, n_threads = k), "'n_threads' must be a single whole number",
                 info = deparse(k))
    expect_error(fast_pnorm(1, mean = 2, log.p = TRUE, n_threads = k), "'n_threads'",
                 info = deparse(k))
  }
  # The error names the user's call, as R's own errors do.
  calls <- list(quote(fast_pnorm(1, n_threads = 0)),
                quote(fast_pnorm(1, mean = 2, n_threads = "2")),
                quote(quorvel::fast_pnorm(1:3, n_threads = NA)))
  for (call in calls) {
    err <- tryCatch(eval(call), error = identity)
    expect_identical(conditionCall(err), call, info = deparse(call))
  }
  x <- seq(-5, 5, length.out = 20001)
  for (k in list(1L, 2, 3L, c(n = 2))) {
    expect_no_warning(got <- fast_pnorm(x, n_threads = k))
    expect_identical(got, raw_pnorm(x))
  }
  # Counts past the int range are no error and no coercion warning (a short
  # vector, so that the routine runs on one thread whatever is asked).
  for (k in list(1e10, 2^31, .Machine$integer.max)) {
    expect_no_warning(got <- fast_pnorm(x[1:100], n_threads = k))
    expect_identical(got, raw_pnorm(x[1:100]))
  }
})

test_that("the default comes from the option quorvel.threads, which is checked too", {
  x <- seq(-5, 5, length.out = 20001)
  withr_option <- function(value, code) {
    old <- options(quorvel.threads = value)
    on.exit(options(old))
    code
  }
  expect_identical(withr_option(2L, fast_pnorm(x)), raw_pnorm(x))
  expect_identical(withr_option(NULL, fast_pnorm(x)), raw_pnorm(x))
  for (bad in list(0, "4", 2.5, NA, TRUE)) {
    expect_error(withr_option(bad, fast_pnorm(x)), "option 'quorvel.threads'",
                 info = deparse(bad))
  }
  # an explicit n_threads wins over a broken option
  expect_identical(withr_option("x", fast_pnorm(x, n_threads = 1)), raw_pnorm(x))
  # results short enough for one thread never read it
  short <- x[1:10000]
  expect_identical(withr_option("x", fast_pnorm(short)), raw_pnorm(short))
  expect_identical(withr_option("x", fast_pnorm(short, mean = 1)), raw_pnorm(short - 1))
})
