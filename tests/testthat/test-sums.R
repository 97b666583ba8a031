test_that("the accumulator gives the correctly rounded sum of any doubles", {
  big <- .Machine$double.xmax
  tiny <- 2^-1074
  cases <- list(
    cancellation = c(1e16, 1, -1e16),
    cancellation_reordered = c(1, 1e16, -1e16, -1),
    half_way_down = c(1, 2^-53),
    past_half_way = c(1, 2^-53, 2^-105),
    half_way_below_one = c(1, -2^-54),
    ties_to_even_up = c(1 + 2^-52, 2^-53),
    overflow = c(big, big),
    overflow_cancelled = c(big, big, -big),
    subnormal = c(tiny, tiny, -1e-310),
    wide = c(1e308, -1e308, 1e-300),
    decimal = c(0.1, 0.2, 0.3),
    # Short sums within a few binary orders, rounded from their two exact
    # parts without the digits: ties both ways.
    short_tie_up = rep(1 + 2^-52, 3),
    short_tie_down = c(1 + 2^-52, 1, 1),
    zeros = c(0, -0),
    empty = numeric(0)
  )
  for (name in names(cases)) {
    expect_identical(exact_sum(cases[[name]]), exact_sum_ref(cases[[name]]), info = name)
  }
  expect_identical(exact_sum(c(1e16, 1, -1e16)), 1)
  expect_identical(exact_sum(c(rep(-2.5, 3000), -Inf, rep(1, 9))), -Inf)
  expect_identical(exact_sum(c(big, big, -big)), big)
  # Random terms over the whole exponent range, and terms that cancel, in
  # tiles of several sizes (the split's levels and its term-by-term rest).
  set.seed(23)
  for (n in c(3L, 511L, 2000L)) {
    wide <- rnorm(n) * 2^sample(-1074:1000, n, replace = TRUE)
    near <- rnorm(n) * 2^sample(-60:60, n, replace = TRUE)
    near <- c(near, -near[seq_len(n %/% 2)] * (1 + 2^-40))
    # Similar terms (tiles added in one pass at a grid set by the tile
    # before) with, in later tiles, a term beyond that grid, a tiny one, a
    # zero and an infinity.
    similar <- -abs(rnorm(4000 + n, 3)) - 1
    jumps <- c(similar[1:1500], -1e6, similar[1501:2600], -1e-30, similar[2601:3100], 0,
               similar[-(1:3100)])
    # Terms over 70 binary orders, as log probabilities of well-fitted
    # points reach far below the largest (two bands of the one pass), and
    # the same with a few beyond both bands.
    spread <- -2^runif(4000 + n, -66, 4)
    beyond <- replace(spread, c(700, 2900), c(-2^-90, -1e-300))
    for (v in list(wide, near, sample(near), similar, jumps, spread, beyond)) {
      expect_identical(exact_sum(v), exact_sum_ref(v), info = n)
    }
  }
})

test_that("the sums are the exact sums of the elementwise terms", {
  set.seed(7)
  n <- 30000L
  x <- rnorm(n, 1, 3)
  m <- runif(n, -1, 1)
  s <- rexp(n) + 0.1
  # Terms of both signs that nearly cancel: a narrow density's log is
  # positive, a far point's negative.
  xc <- c(0, 37.14, 0, 36.9)
  sc <- c(1e-300, 1, 1e-300, 1)
  dcases <- list(
    list(x), list(x, 1, 3), list(x, m, s), list(x, m), list(xc, 0, sc),
    list(as.integer(round(x)), 0L, 2L), list(c(TRUE, FALSE, NA), 0, 1),
    list(x[1:7], m[1:3], s[1:2])  # recycling
  )
  for (args in dcases) {
    terms <- do.call(fast_dnorm, c(args, log = TRUE))
    got <- do.call(sum_log_dnorm, args)
    expect_identical(got, exact_sum_ref(terms))
    want <- sum(do.call(stats::dnorm, c(args, log = TRUE)))
    expect_equal(got, want, tolerance = 1e-12)
  }
  pcases <- list(
    list(x), list(x, lower.tail = FALSE), list(x, m, s), list(x * 8, 0, s, FALSE),
    list(as.integer(round(x)), 1L, 2L), list(x[1:7], m[1:3], s[1:2], FALSE)
  )
  for (args in pcases) {
    terms <- do.call(fast_pnorm, c(args, log.p = TRUE))
    got <- do.call(sum_log_pnorm, args)
    expect_identical(got, exact_sum_ref(terms))
    want <- sum(do.call(stats::pnorm, c(args, log.p = TRUE)))
    expect_equal(got, want, tolerance = 1e-12)
  }
  # The cancelling terms' exact sum is closer than an ordered sum could be.
  expect_identical(sum_log_dnorm(xc, 0, sc), exact_sum_ref(fast_dnorm(xc, 0, sc, log = TRUE)))
})

test_that("the standard log density's tiles that the one pass cannot take go the general way", {
  # Standard x as long as the call: with AVX-512 or AVX2 each tile's terms
  # are split as they are worked out, and a tile that fails the split (a
  # term beyond the earlier tiles' range, a special value, a square that
  # overflows, a first tile whose guess falls short) goes the kernel's way.
  set.seed(5)
  base <- rnorm(1500L)
  put <- function(at, v) { x <- base; x[at] <- v; x }
  cases <- list(
    plain = base,
    far_later = put(700L, 1e5),
    far_first = put(2L, 300),
    overflow = put(900L, 1e200),
    tiny_guess = put(c(1L, 171L, 342L, 512L), 0),
    wide_then_narrow = c(rnorm(512L, 0, 1e4), base),
    na = put(600L, NA), nan = put(1200L, NaN), inf = put(1000L, Inf), minus_inf = put(5L, -Inf)
  )
  for (what in names(cases)) {
    x <- cases[[what]]
    terms <- fast_dnorm(x, log = TRUE)
    want <- if (anyNA(terms)) sum(terms) else exact_sum_ref(terms)
    for (threads in c(1L, 3L)) {
      expect_identical(sum_log_dnorm(x, n_threads = threads), want, info = what)
    }
  }
})

test_that("ten million terms give their exact sum", {
  # y repeated 1000 times: the exact sum is 1000 times y's terms' exact sum,
  # which the reference gets from 1000 = 512 + 256 + 128 + 64 + 32 + 8
  # copies scaled exactly by powers of two.
  set.seed(11)
  y <- rnorm(10000L, 2, 1.5)
  x <- rep(y, 1000L)
  times_1000 <- function(t) exact_sum_ref(unlist(lapply(c(512, 256, 128, 64, 32, 8), `*`, t)))
  expect_identical(sum_log_dnorm(x, 2, 1.5, n_threads = 2),
                   times_1000(fast_dnorm(y, 2, 1.5, log = TRUE)))
  expect_identical(sum_log_pnorm(x, 2, 1.5, lower.tail = FALSE, n_threads = 2),
                   times_1000(fast_pnorm(y, 2, 1.5, lower.tail = FALSE, log.p = TRUE)))
})

test_that("NA, NaN and infinite terms anywhere give what sum() gives", {
  n <- 40000L  # a few chunks on several threads
  x <- seq(-4, 4, length.out = n)
  at <- c(first = 1L, middle = n %/% 2L + 3L, last = n)
  specials <- list(`NA` = NA_real_, `NaN` = NaN, `Inf` = Inf, `-Inf` = -Inf)
  for (where in names(at)) for (what in names(specials)) for (arg in c("x", "mean", "sd")) {
    args <- list(x = x, mean = rep(0.5, n), sd = rep(2, n))
    args[[arg]][at[[where]]] <- specials[[what]]
    info <- paste(what, "in", arg, where)
    for (threads in c(1L, 3L)) {
      dwant <- sum(suppressWarnings(fast_dnorm(args$x, args$mean, args$sd, log = TRUE)))
      dgot <- suppressWarnings(sum_log_dnorm(args$x, args$mean, args$sd, n_threads = threads))
      expect_identical(dgot, if (is.na(dwant)) dwant else exact_sum_ref(
        fast_dnorm(args$x, args$mean, args$sd, log = TRUE)), info = info)
      expect_identical(sum_kind(dgot), sum_kind(dwant), info = info)
      pwant <- sum(suppressWarnings(fast_pnorm(args$x, args$mean, args$sd, log.p = TRUE)))
      pgot <- suppressWarnings(sum_log_pnorm(args$x, args$mean, args$sd, n_threads = threads))
      expect_identical(sum_kind(pgot), sum_kind(pwant), info = info)
      if (!is.na(pwant)) expect_identical(pgot, exact_sum_ref(
        fast_pnorm(args$x, args$mean, args$sd, log.p = TRUE)), info = info)
    }
  }
  # NA wins over NaN, and both infinities make NaN, in either order.
  expect_identical(sum_kind(sum_log_dnorm(c(NaN, 1, NA))), "NA")
  expect_identical(sum_kind(sum_log_dnorm(c(NA, 1, NaN))), "NA")
  expect_identical(sum_kind(sum_log_dnorm(c(1, 0), sd = c(0, 0))), "NaN")  # +Inf and -Inf
  expect_identical(sum_log_dnorm(c(1, 2), sd = 0), -Inf)
  expect_identical(sum_log_pnorm(c(-Inf, 1)), -Inf)
})

test_that("the sums warn where the elementwise functions warn, and refuse what they refuse", {
  expect_warning(sum_log_dnorm(1:3, sd = -1), "NaNs produced")
  expect_warning(sum_log_pnorm(c(Inf, 1), mean = Inf), "NaNs produced")
  expect_silent(sum_log_dnorm(c(1, NaN)))
  expect_silent(sum_log_pnorm(c(Inf, -Inf)))
  expect_error(sum_log_dnorm("a"), "Non-numeric argument to mathematical function")
  expect_error(sum_log_pnorm(1, factor("a")), "Non-numeric argument to mathematical function")
  expect_error(sum_log_dnorm(1, n_threads = 0), "'n_threads' must be a single whole number >= 1")
  expect_error(sum_log_pnorm(1, n_threads = NA), "'n_threads' must be a single whole number >= 1")
  # Empty input sums to 0, as sum(numeric(0)) does.
  for (s in list(sum_log_dnorm(numeric(0)), sum_log_pnorm(1, numeric(0)),
                 combine_sums(sum_log_dnorm(numeric(0), partial = TRUE)), combine_sums())) {
    expect_identical(s, 0)
  }
})

test_that("the same bits for every team, and on every path as in the fixture", {
  a <- sums_inputs()
  fixture <- read.csv(test_path("fixtures", "sums-reference.csv"), stringsAsFactors = FALSE)
  expect_setequal(fixture$case, names(sums_cases))
  for (name in fixture$case) {
    expect_identical(sums_cases[[name]](a), as.numeric(fixture$value[fixture$case == name]),
                     info = name)
  }
  set.seed(5)
  n <- 300000L  # ten chunks
  x <- rnorm(n)
  x[c(17L, 150000L)] <- c(-40, 9)  # far tails
  s <- rexp(n) + 0.2
  calls <- list(
    function(k) sum_log_dnorm(x, 0.3, s, n_threads = k),
    function(k) sum_log_dnorm(x, n_threads = k),
    function(k) sum_log_pnorm(x, n_threads = k),
    function(k) sum_log_pnorm(x, 0.3, s, lower.tail = FALSE, n_threads = k)
  )
  for (f in calls) {
    one <- f(1L)
    for (k in c(2L, 3L, 8L)) expect_identical(f(k), one, info = k)
  }
})

test_that("partial sums combine to the bits of one call, whatever the split", {
  set.seed(9)
  n <- 100003L
  x <- rnorm(n, 0.2, 1.3)
  whole_d <- sum_log_dnorm(x, 0.2, 1.3)
  whole_p <- sum_log_pnorm(x, lower.tail = FALSE)
  splits <- list(c(1L, n - 1L), c(n %/% 3L, n - n %/% 3L), c(5L, 70000L, n - 70005L),
                 c(0L, n))
  for (sizes in splits) {
    parts <- split(x, rep(seq_along(sizes), sizes))
    pd <- lapply(parts, sum_log_dnorm, mean = 0.2, sd = 1.3, partial = TRUE)
    pp <- lapply(parts, sum_log_pnorm, lower.tail = FALSE, partial = TRUE)
    expect_s3_class(pd[[1]], "quorvel_partial_sum")
    expect_identical(combine_sums(pd), whole_d)
    expect_identical(combine_sums(rev(pd)), whole_d)
    expect_identical(do.call(combine_sums, unname(pp)), whole_p)
  }
  # A partial is a short vector, and partials of the two kinds add up (a
  # tobit likelihood's two parts).
  expect_lt(length(sum_log_dnorm(x, partial = TRUE)), 10L)
  both <- combine_sums(sum_log_dnorm(x[1:10], partial = TRUE),
                       list(sum_log_pnorm(x[11:20], partial = TRUE)))
  expect_identical(both, exact_sum_ref(c(fast_dnorm(x[1:10], log = TRUE),
                                         fast_pnorm(x[11:20], log.p = TRUE))))
  # Specials survive in the partials.
  expect_identical(sum_kind(combine_sums(sum_log_dnorm(1, partial = TRUE),
                                         sum_log_dnorm(NaN, partial = TRUE),
                                         sum_log_dnorm(NA, partial = TRUE))), "NA")
  # Anything else is refused rather than read as some sum.
  good <- sum_log_dnorm(x, partial = TRUE)
  bad <- list(unclass(good), structure(c(0, 60, 1, 2, 3, 4, 5, 6, 7, 8), class = class(good)),
              structure(c(0, 31, 0.5), class = class(good)), "a")
  for (b in bad) expect_error(combine_sums(good, b), "partial sum")
})

test_that("a socket cluster's workers' partial sums give the bits of one call", {
  cl <- quorvel_cluster(2L)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  set.seed(13)
  n <- 250001L
  x <- rnorm(n, -0.4, 2)
  for (first in c(1L, 61234L, n - 2L)) {
    parts <- list(x[seq_len(first)], x[-seq_len(first)])
    pd <- parallel::clusterApply(cl, parts, function(v) sum_log_dnorm(v, -0.4, 2, partial = TRUE))
    pp <- parallel::clusterApply(cl, parts, function(v) sum_log_pnorm(v, partial = TRUE))
    expect_identical(combine_sums(pd), sum_log_dnorm(x, -0.4, 2), info = first)
    expect_identical(combine_sums(pp), sum_log_pnorm(x), info = first)
  }
})
