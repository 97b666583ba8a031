# Reference values at exact doubles from 256-bit arithmetic, made once by
# tools/accuracy-fixture.R (Phi(x) = hi * (1 + rem)) and
# tools/log-accuracy-fixture.R (log(Phi(x)) = hi * (1 + rem)).
read_reference <- function(file = "pnorm-reference.csv") {
  ref <- utils::read.csv(test_path("fixtures", file), comment.char = "#", colClasses = "character")
  data.frame(x = as.numeric(ref$x), hi = as.numeric(ref$hi), rem = as.numeric(ref$rem))
}

test_that("relative error stays within the bounds of the math library's erfc", {
  ref <- read_reference()
  expect_true(nrow(ref) > 2000 && min(ref$x) <= -37.5 && max(ref$x) >= 8.3)
  # Repeated past the one-thread bound, so that the team shares the work.
  x <- rep(ref$x, 4)
  for (k in c(1L, 3L)) {
    err <- abs((raw_pnorm(x, k) - ref$hi) / ref$hi - ref$rem)
    # Below -5 x^2 / 2 comes from x exactly, so the rounding of
    # -x / sqrt(2) does not reach the result.
    upper <- ref$x >= -5
    expect_lte(max(err[upper]), 4e-15)
    expect_lte(max(err[!upper]), 5e-15)
  }
})

test_that("each element's result depends on that element alone", {
  # Odd lengths and shifted starts put every value in every lane of a vector
  # register and in the ragged end of a block; NaNs with the quiet bit clear
  # (R's NA among them) and custom payloads sit between ordinary values.
  nans <- vapply(c("7FF00000000007A2", "7FF0000000000001", "FFF00000DEADBEEF",
                   "7FF8000000000123"), double_from_hex, 0)
  set.seed(3)
  x <- c(rnorm(61, sd = 10), nans, -37.5, 8.3, -0, Inf, -Inf)[sample(70)]
  alone <- vapply(x, function(v) raw_pnorm(v), 0)
  expect_identical(bits(alone[is.nan(x)]), bits(x[is.nan(x)]))
  for (from in 1:40) {
    idx <- from:length(x)
    expect_identical(bits(raw_pnorm(x[idx])), bits(alone[idx]), info = from)
  }
  long <- rep_len(x, 20011L)
  expect_identical(bits(raw_pnorm(long, 7L)), bits(rep_len(alone, 20011L)))
})

test_that("the log scale keeps its relative accuracy in both tails, out to -1e150", {
  ref <- read_reference("log-pnorm-reference.csv")
  expect_true(nrow(ref) > 2000 && min(ref$x) <= -1e150 && max(ref$x) >= 37.5)
  # Repeated past the one-thread bound, so that the team shares the work.
  ref <- ref[rep(seq_len(nrow(ref)), 4), ]
  # Above 5 the result is -Phi(-x) in effect, with Phi's error below -5.
  near <- ref$x <= 5
  for (k in c(1L, 3L)) {
    # log(1 - Phi(x)) is log(Phi(-x)): the upper tail at -x has the same
    # reference.
    got <- list(
      lower = quorvel::fast_pnorm(ref$x, log.p = TRUE, n_threads = k),
      upper = quorvel::fast_pnorm(-ref$x, lower.tail = FALSE, log.p = TRUE, n_threads = k)
    )
    for (tail in names(got)) {
      err <- abs((got[[tail]] - ref$hi) / ref$hi - ref$rem)
      expect_lte(max(err[near]), 4e-15, label = paste(tail, "tail, x <= 5"))
      expect_lte(max(err[!near]), 5e-15, label = paste(tail, "tail, x > 5"))
    }
  }
})

test_that("the log scale stays accurate either side of where its polynomials meet", {
  # In a = |x| / sqrt(2) the log scale changes polynomial at whole a below 0
  # and at thirds of a above, and changes formula at a = 4 on both sides.
  a <- c(1:4, (1:12) / 3)
  side <- c(rep(-1, 4), rep(1, 12))
  edge <- side * a * sqrt(2)
  ulps <- c(-4, -1, 0, 1, 4) * 2^-52
  x <- as.vector(outer(edge, 1 + ulps))
  got <- quorvel::fast_pnorm(x, log.p = TRUE)
  want <- stats::pnorm(x, log.p = TRUE)  # itself within 7e-16 here
  err <- abs(got / want - 1)
  expect_lte(max(err[x <= 5]), 4e-15 + 7e-16)
  expect_lte(max(err[x > 5]), 5e-15 + 7e-16)
})

test_that("the density and its log keep 1e-15 relative accuracy", {
  # Reference values from 256-bit arithmetic at the double z = (x - mean) /
  # sd, made once by tools/dnorm-accuracy-fixture.R.
  ref <- utils::read.csv(test_path("fixtures", "dnorm-reference.csv"), comment.char = "#",
                         colClasses = "character")
  ref[] <- lapply(ref, as.numeric)
  expect_true(nrow(ref) > 1000 && max(abs(ref$x)) > 1e154)
  # Repeated past the one-thread bound, so that the team shares the work.
  ref <- ref[rep(seq_len(nrow(ref)), 8), ]
  normal <- ref$d_hi >= .Machine$double.xmin
  finite <- is.finite(ref$l_hi)
  # Where sd is not 1 the log density passes through 0: its error is
  # measured against the size of the terms that cancel.
  terms <- pmax(abs(ref$l_hi), abs(log(sqrt(2 * pi) * ref$sd)))
  for (k in c(1L, 3L)) {
    d <- quorvel::fast_dnorm(ref$x, ref$mean, ref$sd, n_threads = k)
    l <- quorvel::fast_dnorm(ref$x, ref$mean, ref$sd, log = TRUE, n_threads = k)
    d_err <- abs((d - ref$d_hi) / ref$d_hi - ref$d_rem)
    l_err <- abs((l - ref$l_hi) / ref$l_hi - ref$l_rem) * abs(ref$l_hi) / terms
    expect_lte(max(d_err[normal]), 1e-15)
    expect_lte(max(l_err[finite]), 1e-15)
    expect_identical(l[!finite], ref$l_hi[!finite])
    # subnormal densities: rounded once
    expect_lte(max(abs(d - ref$d_hi)[!normal]), 2^-1074)
  }
})

test_that("log Phi is smooth and finite out to where x^2 / 2 overflows (R's own regression case)", {
  # From R's tests of pnorm: its second differences near -1e308 follow
  # -x^2 / 2 to 3e-11, which needs x^2 / 2 taken from x exactly; with a =
  # -x / sqrt(2) rounded first, -a^2 carries about 2 ulp of uneven error.
  x <- seq(134.5, 189, by = 0.5)
  for (k in c(1L, 2L)) {
    px <- fast_pnorm(-x * 1e152, log.p = TRUE, n_threads = k)
    expect_true(all(is.finite(px)))
    expect_lt(max(abs(1 - diff(diff(px)) / -2.5e303)), 3e-11)
    expect_equal(fast_pnorm(-1.896150381621e154, log.p = TRUE, n_threads = k),
                 -1.79769313486073e+308, tolerance = 1e-14)
    expect_identical(fast_pnorm(x * 1e152, lower.tail = FALSE, log.p = TRUE, n_threads = k), px)
  }
})

test_that("the quantile keeps 2e-15 relative accuracy in both tails and on both scales", {
  # Reference values from 320-bit arithmetic, made once by
  # tools/qnorm-accuracy-fixture.R: p down to the smallest subnormal and up
  # to 1 - 2^-53, log p down to -1e300. The upper tail's quantile at p is
  # minus the lower tail's.
  ref <- utils::read.csv(test_path("fixtures", "qnorm-reference.csv"), comment.char = "#",
                         colClasses = "character")
  ref[] <- lapply(ref, as.numeric)
  expect_true(sum(ref$log_p == 0) > 1000 && min(ref$v[ref$log_p == 0]) == 2^-1074)
  expect_true(sum(ref$log_p == 1) > 1000 && min(ref$v[ref$log_p == 1]) == -1e300)
  # Repeated past the one-thread bound, so that the team shares the work.
  ref <- ref[rep(seq_len(nrow(ref)), 8), ]
  for (log in c(FALSE, TRUE)) {
    r <- ref[ref$log_p == log, ]
    for (k in c(1L, 3L)) {
      for (lower in c(TRUE, FALSE)) {
        x <- quorvel::fast_qnorm(r$v, lower.tail = lower, log.p = log, n_threads = k)
        want <- if (lower) r$hi else -r$hi
        err <- ifelse(r$hi == 0, abs(x), abs((x - want) / want - r$rem))
        expect_lte(max(err), 2e-15)
      }
    }
  }
})
