# A statistical battery for a stream of standard normals, used by
# test-rnorm-quality.R on the generator and on its 4-round form (the
# negative control). gen(n, key, start) returns elements start, ...,
# start + n - 1 of key's stream; keys are quorvel_key values.
#
# Each test gives a statistic whose distribution for independent standard
# normals is known, and passes unless that statistic is beyond what such
# numbers give with probability 1e-9 (a two-sided p-value below 1e-9, or a
# z-score beyond 6.1 in size): with 24 verdicts a correct generator fails
# some test with probability below 1e-7 per key. The keys are fixed, so the
# outcome is too. Goodness of fit, moments and tail counts alone are too
# weak: a 4-round Philox passes them; the fine bins and the lagged pairs and
# correlations are what catch it.
#
# The work is vectorised over blocks of 2^16 elements: each whole-length
# vector R allocates costs a pass of page faults on a fresh mapping (as much
# as the generator's own work), while a block's vectors reuse memory that is
# already mapped. Only the stream itself and its sorted copy are whole. A
# block's probabilities are computed on one thread: a team's second thread
# can wait milliseconds for a core on a busy machine, in every block.
#
# Returns a data frame, one row per test: its name, the statistic, its
# p-value (two-sided where both sides are judged; for z-scores the normal's)
# and whether it passed.
rnorm_battery <- function(gen, key, n = 1e7, tail_pieces = 10L, key_pairs = list()) {
  stopifnot(n %% 8 == 0)
  threshold <- 1e-9
  rows <- list()
  add <- function(test, statistic, p) {
    rows[[length(rows) + 1L]] <<- data.frame(test = test, statistic = statistic, p_value = p,
                                             pass = p >= threshold)
  }
  z_test <- function(test, z) add(test, z, 2 * stats::pnorm(-abs(z)))
  # both tails of a chi-square: too large is a misfit, too small a fit too
  # good to come from random numbers
  chisq_test <- function(test, counts, expected) {
    x2 <- sum((counts - expected)^2 / expected)
    df <- length(counts) - 1
    add(test, x2, 2 * min(stats::pchisq(x2, df), stats::pchisq(x2, df, lower.tail = FALSE)))
  }
  poisson_test <- function(test, count, mean) {
    add(test, count, min(1, 2 * min(stats::ppois(count, mean),
                                     stats::ppois(count - 1, mean, lower.tail = FALSE))))
  }
  # f(first, len) for the blocks of [1, n], each 2^16 long but the last
  # (always a multiple of 8 here, so that pairs of lag 1, 2, 4 stay in a block)
  blocks <- function(f) {
    for (first in seq(1, n, by = 65536)) f(first, min(65536, n - first + 1))
  }
  lags <- 1:8
  pair_lags <- c(1L, 2L, 4L)
  tail_counts <- function(x) {
    a <- abs(x)
    c(sum(a > 4), sum(a > 5))
  }
  # What depends on a block's length alone, made once per length: the
  # lagged copies' indices, the non-overlapping pairs' first and second
  # elements (in runs of 2 lag elements, the first lag with the next), and
  # i / n for the Kolmogorov-Smirnov statistic.
  layout <- list(len = -1)
  block_layout <- function(len) {
    if (layout$len != len) {
      layout <<- list(
        len = len,
        lagged = outer(seq_len(len), lags, "+"),
        pair_first = lapply(pair_lags, function(lag) which((seq_len(len) - 1L) %/% lag %% 2L == 0L)),
        steps = seq_len(len) / n
      )
    }
    layout
  }

  z <- gen(n, key, 0)
  moments <- numeric(4)
  fine <- numeric(65537)
  pairs <- matrix(0, 4096, length(pair_lags))
  lagged <- numeric(length(lags))
  tails <- numeric(2)
  blocks(function(first, len) {
    lay <- block_layout(len)
    x <- z[first - 1 + seq_len(min(len + max(lags), n - first + 1))]
    if (length(x) < len + max(lags)) x <- c(x, numeric(len + max(lags) - length(x)))
    h <- x[seq_len(len)]
    h2 <- h * h
    moments <<- moments + c(sum(h), sum(h2), crossprod(h2, h), crossprod(h2))
    tails <<- tails + tail_counts(h)
    # sum z[i] z[i + lag] for every lag at once
    lagged <<- lagged + drop(crossprod(h, matrix(x[lay$lagged], len)))
    # 2^16 equiprobable bins of Phi(z) (pnorm(z) rounds to 1 beyond z = 8.3:
    # bin 65537, added to the last), and 64 bins for the pairs
    fb <- as.integer(fast_pnorm(h, n_threads = 1) * 65536)
    fine <<- fine + tabulate(fb + 1L, 65537L)
    b <- pmin(fb %/% 1024L, 63L)
    b64 <- b * 64L
    b1 <- b + 1L
    for (j in seq_along(pair_lags)) {
      i <- lay$pair_first[[j]]
      pairs[, j] <<- pairs[, j] + tabulate(b64[i] + b1[i + pair_lags[j]], 4096L)
    }
  })

  # goodness of fit: the Kolmogorov-Smirnov statistic and its asymptotic
  # p-value, as stats::ks.test gives them for a sample this large, without
  # its look for ties (a hash of the whole sample; duplicates are counted
  # from the sorted stream instead: equal neighbours)
  sorted <- sort(z, method = "radix")
  d <- 0
  dups <- 0
  blocks(function(first, len) {
    s <- sorted[first - 1 + seq_len(min(len + 1, n - first + 1))]
    if (is.unsorted(s, strictly = TRUE)) dups <<- dups + sum(s[-1L] == s[-length(s)])
    # D = max over i of i/n - u[i] and u[i] - (i - 1)/n
    r <- range(fast_pnorm(s[seq_len(len)], n_threads = 1) - block_layout(len)$steps)
    d <<- max(d, (first - 1) / n - r[1], r[2] + 1 / n - (first - 1) / n)
  })
  rm(sorted)
  k <- 1:100
  add("Kolmogorov-Smirnov", d, min(1, max(0, 2 * sum((-1)^(k - 1) * exp(-2 * k^2 * n * d^2)))))
  ad_package <- "goftest"
  if (requireNamespace(ad_package, quietly = TRUE)) {
    ad <- getExportedValue(ad_package, "ad.test")(z, "pnorm")
    add("Anderson-Darling", unname(ad$statistic), ad$p.value)
  }

  # moments: mean, variance, skewness, kurtosis as z-scores (the variances
  # of z, z^2, z^3, z^4 are 1, 2, 15, 96)
  z_test("mean", moments[1] / sqrt(n))
  z_test("variance", (moments[2] - n) / sqrt(2 * n))
  z_test("skewness", moments[3] / sqrt(15 * n))
  z_test("kurtosis", (moments[4] - 3 * n) / sqrt(96 * n))

  fine <- c(fine[1:65535], fine[65536] + fine[65537])
  chisq_test("chi-square, 2^16 bins", fine, n / 65536)
  chisq_test("chi-square, 2^10 bins", colSums(matrix(fine, 64L)), n / 1024)
  for (j in seq_along(pair_lags)) {
    chisq_test(sprintf("64 x 64 pairs, lag %d", pair_lags[j]), pairs[, j], sum(pairs[, j]) / 4096)
  }

  # serial correlations: sum z[i] z[i + lag] / sqrt(n - lag) is a z-score
  for (k in lags) z_test(sprintf("correlation, lag %d", k), lagged[k] / sqrt(n - k))
  rm(z)
  # the same elements of two keys' streams (neighbouring keys, keys drawn
  # by consecutive calls): z-scores of their correlation
  for (name in names(key_pairs)) {
    x <- gen(n, key_pairs[[name]][[1]], 0)
    y <- gen(n, key_pairs[[name]][[2]], 0)
    z_test(sprintf("correlation between keys, %s", name), drop(crossprod(x, y)) / sqrt(n))
    rm(x, y)
  }

  # Equal doubles: about 0.002 pairs are expected among 10^7 (near z = 0 the
  # quantile maps many words to one double); 3 or more has probability 1e-9.
  add("duplicated values", dups, if (dups >= 3) 0 else 1)

  # tails over tail_pieces calls of n each (the first counted above): Poisson
  for (piece in seq_len(tail_pieces - 1L)) {
    z <- gen(n, key, piece * n)
    blocks(function(first, len) tails <<- tails + tail_counts(z[first - 1 + seq_len(len)]))
  }
  total <- n * tail_pieces
  poisson_test("count beyond |z| = 4", tails[1], total * 2 * stats::pnorm(-4))
  poisson_test("count beyond |z| = 5", tails[2], total * 2 * stats::pnorm(-5))

  do.call(rbind, rows)
}

# The keys the battery is run with: the main one, and pairs of keys whose
# streams are compared: the main key and its neighbours in either word, and
# two keys drawn in a row from R's generator, as two calls without a key
# draw them.
battery_keys <- function() {
  main <- rnorm_key("0x9e3779b97f4a7c15")
  state <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  kinds <- RNGkind()
  on.exit({
    RNGkind(kinds[1], kinds[2], kinds[3])
    if (is.null(state)) {
      rm(".Random.seed", envir = globalenv())
    } else {
      assign(".Random.seed", state, envir = globalenv())
    }
  })
  RNGkind("Mersenne-Twister", "Inversion", "Rejection")
  set.seed(20261218)
  first <- rnorm_key()
  second <- rnorm_key()
  list(
    main = main,
    pairs = list(
      `low word + 1` = list(main, structure(unclass(main) + c(0, 1), class = "quorvel_key")),
      `high word + 1` = list(main, structure(unclass(main) + c(1, 0), class = "quorvel_key")),
      `consecutive calls` = list(first, second)
    )
  )
}
