# The statistical battery (helper-rnorm-battery.R) on 10^7 numbers of a fixed
# key's stream, tails over 10^8, and on the generator with 4 rounds of
# Philox instead of 10, which its authors report failing: the battery must
# catch it, or it would not catch a fault of that size in the stream. Each
# takes seconds and a few hundred MB, more than CRAN's machines are given for
# a package's tests; everywhere else they run.

battery_failures <- function(verdicts) verdicts$test[!verdicts$pass]

test_that("the stream passes the statistical battery", {
  skip_on_cran()
  keys <- battery_keys()
  gen <- function(n, key, start) fast_rnorm(n, key = key, start = start)
  verdicts <- rnorm_battery(gen, keys$main, key_pairs = keys$pairs)
  expect_identical(battery_failures(verdicts), character(0),
                   info = paste(utils::capture.output(print(verdicts)), collapse = "\n"))
})

test_that("the battery catches the 4-round generator", {
  skip_on_cran()
  keys <- battery_keys()
  gen <- function(n, key, start) .Call(quorvel:::C_rnorm_reduced, n, unclass(key), start, 4L)
  # the tails of 10^8 numbers, which it passes, are left out here
  verdicts <- rnorm_battery(gen, keys$main, tail_pieces = 1L, key_pairs = keys$pairs)
  failed <- battery_failures(verdicts)
  # the fine bins and the lagged pairs, as reported for 4 rounds
  expect_true("chi-square, 2^16 bins" %in% failed, label = paste(failed, collapse = ", "))
  expect_true(any(grepl("^64 x 64 pairs", failed)), label = paste(failed, collapse = ", "))
  expect_true("correlation, lag 2" %in% failed, label = paste(failed, collapse = ", "))
})
