test_that("length 0 gives an empty double vector", {
  expect_identical(raw_pnorm(double(), 8L), double())
})

test_that("the result is a plain double vector and x is left untouched", {
  x <- matrix(c(-1, 0, 1, 2), 2, dimnames = list(c("a", "b"), NULL))
  copy <- x
  got <- raw_pnorm(x)
  expect_null(attributes(got))
  expect_near_pnorm(got, stats::pnorm(as.vector(x)))
  expect_identical(x, copy)
  named <- c(a = 1, b = 2)
  expect_null(attributes(raw_pnorm(named)))
})

test_that("anything but a double vector is refused with an R error", {
  bad <- list(1:3, c(TRUE, FALSE), "1", 1i, list(1), NULL, factor("a"))
  for (x in bad) expect_error(raw_pnorm(x), info = class(x)[1])
  expect_near_pnorm(raw_pnorm(c(1, 2, 3)), stats::pnorm(1:3))
})

test_that("odd thread requests fall back to one thread with the same result", {
  x <- seq(-5, 5, length.out = 20001)
  want <- raw_pnorm(x, 1L)
  for (k in list(NA_integer_, NA_real_, 0L, -3L, 2.9, TRUE)) {
    expect_identical(raw_pnorm(x, k), want)
  }
  # Out of int range: R warns while coercing, then one thread does the work.
  expect_warning(got <- raw_pnorm(x, -1e10), "coercion")
  expect_identical(got, want)
})

test_that("n_threads is coerced on every call, whatever the length", {
  for (n in c(1L, 10000L, 10001L)) {
    x <- rep(0, n)
    expect_warning(got <- raw_pnorm(x, "many"), "NAs introduced by coercion")
    expect_identical(got, rep(0.5, n))
  }
})
