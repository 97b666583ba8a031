test_that("special values come out exactly", {
  cases <- data.frame(
    x        = c(Inf, -Inf, 0, -0, 10, -40),
    expected = c(1,   0,    0.5, 0.5, 1, 0)
  )
  expect_identical(raw_pnorm(cases$x), cases$expected)
})

test_that("values agree with stats::pnorm element by element", {
  x <- c(seq(-38, 9, by = 0.01), rnorm(1000), -1e300, 1e300, 1e-300)
  expect_near_pnorm(raw_pnorm(x), stats::pnorm(x))
})

test_that("results below the normal doubles are rounded, not cut off", {
  # From about -37.5 Phi is subnormal, and from about -38.5 it rounds to 0.
  # stats::pnorm returns 0 there; erfc gives the subnormal, which must match
  # Phi (from pnorm's log scale, accurate there) to the last few units of the
  # smallest subnormal, neither flushed to 0 nor off by a factor of 2.
  x <- seq(-38.5, -37.4, by = 0.005)
  got <- raw_pnorm(x)
  want <- exp(stats::pnorm(x, log.p = TRUE))
  tiny <- 2^-1074
  expect_true(all(abs(got - want) <= 1e-12 * want + 2 * tiny))
  expect_true(any(got > 0 & got < 2^-1022) && any(got == 0))
})

test_that("NA, NaN and NaN payloads pass through bit for bit", {
  payload <- double_from_hex("7FF8000000000123")
  negative_nan <- double_from_hex("FFF8000000000000")
  # R's NA has the quiet bit clear: any arithmetic on it would change its bits.
  x <- c(1, NA_real_, -1, NaN, 2, payload, negative_nan, 0)
  for (n in c(length(x), 20001L)) {
    xx <- rep_len(x, n)
    got <- raw_pnorm(xx, 4L)
    special <- is.nan(xx) | is.na(xx)
    expect_identical(bits(got[special]), bits(xx[special]))
    expect_near_pnorm(got[!special], stats::pnorm(xx[!special]))
  }
  expect_true(is.na(raw_pnorm(NA_real_)) && !is.nan(raw_pnorm(NA_real_)))
})
