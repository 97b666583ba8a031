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

test_that("the log scale's special values come out exactly", {
  # -x^2/2 overflows from |x| = 1.896e154 on, and only there is the result
  # -Inf; just inside, it is about -1.6e308.
  cases <- data.frame(
    x     = c(Inf, -Inf, 1e300, -1.9e154, -1e170, -1e300),
    lower = c(0,   -Inf, 0,     -Inf,     -Inf,   -Inf),
    upper = c(-Inf, 0,   -Inf,  0,        0,      0)
  )
  expect_identical(quorvel::fast_pnorm(cases$x, log.p = TRUE), cases$lower)
  expect_identical(quorvel::fast_pnorm(cases$x, lower.tail = FALSE, log.p = TRUE), cases$upper)
  edge <- c(-1.89e154, -1e150, -0, 0, 4.9e-324)
  for (tail in c(TRUE, FALSE)) {
    x <- if (tail) edge else -edge
    got <- quorvel::fast_pnorm(x, lower.tail = tail, log.p = TRUE)
    expect_true(all(is.finite(got)))
    expect_equal(got, stats::pnorm(x, lower.tail = tail, log.p = TRUE), tolerance = 1e-15)
  }
})

test_that("far past the normal doubles, log(Phi) near 1 is the tiny other tail", {
  # From 37.5 on Phi(-x) is subnormal, and from 38.5 on it is 0: log(Phi(x))
  # = log1p(-Phi(-x)) follows it down, neither flushed to 0 early nor off.
  x <- seq(37, 39, by = 0.01)
  want <- -exp(stats::pnorm(-x, log.p = TRUE))
  for (got in list(quorvel::fast_pnorm(x, log.p = TRUE),
                   quorvel::fast_pnorm(-x, lower.tail = FALSE, log.p = TRUE))) {
    expect_true(all(abs(got - want) <= 1e-12 * abs(want) + 2 * 2^-1074))
  }
})

test_that("each element's log-scale result depends on that element alone", {
  # As for Phi: every value in every lane and in the ragged end of a block,
  # on one thread and on several, between NA and NaN, in both tails.
  set.seed(4)
  x <- c(rnorm(40), rnorm(20, sd = 15), -exp(runif(10, 3, 345)), NA, NaN, 0, Inf, -Inf,
         -38.5, 38.5, 5.66, -5.66, 36.77, -36.77)
  x <- x[sample(length(x))]
  for (tail in c(TRUE, FALSE)) {
    log_phi <- function(v, k = 1L) {
      quorvel::fast_pnorm(v, lower.tail = tail, log.p = TRUE, n_threads = k)
    }
    alone <- vapply(x, log_phi, 0)
    for (from in 1:40) {
      idx <- from:length(x)
      expect_identical(bits(log_phi(x[idx])), bits(alone[idx]), info = from)
    }
    long <- rep_len(x, 20011L)
    got <- log_phi(long, 7L)
    expect_identical(bits(got), bits(rep_len(alone, 20011L)))
    expect_identical(bits(got), bits(log_phi(long, 1L)))
  }
})

test_that("each element's quantile and density depend on that element alone", {
  # Short calls go a group of registers at a time, the tails' formula beside
  # the centre's, and longer ones in spans whose tail elements are gathered
  # first: every window of lengths around both widths' groups (16 and 32
  # elements, and twice that), and of the density's ragged ends of two to
  # four registers joined to a last whole group of 32 (41 to 63 elements),
  # gives each element the bits of a call of one.
  set.seed(29)
  p <- c(runif(50), 2^-1074, 1e-310, 1e-300, 1.4e-12, 0.01, 0.075, 0.0750001, 0.925, 0.99,
         1 - 1e-12, 1 - 2^-53, 0.5, 0, 1, -0.5, 2, NA, NaN, runif(10, 0, 0.05), runif(10, 0.95, 1))
  log_p <- c(log(runif(50)), -1e5, -1e300, -800, -40, -2.5902671654458267, -0.07796154146971186,
             -1e-300, -log(2), 0, -0, 1, -Inf, NA, NaN, -runif(10, 3, 30), -runif(10, 0, 0.05))
  x <- c(rnorm(60), 38.6, -38.6, 1e155, -1e155, Inf, -Inf, NA, NaN, 0, -0, rnorm(10, sd = 20))
  cases <- list(
    list(f = quorvel::fast_qnorm, v = p, args = list()),
    list(f = quorvel::fast_qnorm, v = p, args = list(lower.tail = FALSE)),
    list(f = quorvel::fast_qnorm, v = log_p, args = list(log.p = TRUE)),
    list(f = quorvel::fast_qnorm, v = log_p, args = list(lower.tail = FALSE, log.p = TRUE)),
    list(f = quorvel::fast_dnorm, v = x, args = list()),
    list(f = quorvel::fast_dnorm, v = x, args = list(log = TRUE))
  )
  lengths <- c(1:36, 41, 48, 49, 56, 57, 62, 63:66)
  for (case in cases) {
    v <- sample(case$v)
    n <- length(v)
    mean <- c(rnorm(n - 3), NA, Inf, 1e300)[sample(n)]
    sd <- c(rexp(n - 3) + 0.1, 0, -1, NaN)[sample(n)]
    # NaNs produced is warned of, which other tests check.
    call <- function(idx, ...) suppressWarnings(do.call(case$f, c(list(v[idx], ...), case$args)))
    alone <- vapply(seq_len(n), function(i) call(i), 0)
    alone_ms <- vapply(seq_len(n), function(i) call(i, mean[i], sd[i]), 0)
    for (len in lengths) {
      for (from in unique(c(1L, n - len + 1L, 1L + (len * 7L) %% (n - len + 1L)))) {
        idx <- from:(from + len - 1L)
        info <- sprintf("%s, from %d, length %d", deparse(case$args), from, len)
        expect_identical(bits(call(idx)), bits(alone[idx]), info = info)
        expect_identical(bits(call(idx, mean[idx], sd[idx])), bits(alone_ms[idx]), info = info)
      }
    }
  }
})
