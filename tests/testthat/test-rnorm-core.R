# The random normals' compiled core, through its .Call routines: the
# generator against its authors' known answers, the map of a word to a
# normal, the layout of the stream, its independence of threads and pieces,
# and the fixture of numbers that are a promise. Its results depend on the
# copy of the kernel, so it runs in every build (tools/run-tests.R).

raw_rnorm <- function(n, mean = 0, sd = 1, key = c(0, 0), start = 0, n_threads = 1L) {
  .Call(quorvel:::C_fast_rnorm, n, mean, sd, key, start, n_threads)
}
philox <- function(key, counter, rounds = 10L) {
  .Call(quorvel:::C_philox_words, key, counter, rounds)
}
from_word <- function(hi, lo) .Call(quorvel:::C_rnorm_from_word, hi, lo)
# The value and the warnings' messages of expr.
with_warnings <- function(expr) {
  w <- character()
  v <- withCallingHandlers(expr, warning = function(c) {
    w <<- c(w, conditionMessage(c))
    invokeRestart("muffleWarning")
  })
  list(value = v, warnings = w)
}
hex_words <- function(s) as.numeric(paste0("0x", strsplit(s, " ")[[1]]))

# Element i of key's stream from Philox's words alone: counter floor(i / 2)
# as (low word, high word, 0, 0), words 0 and 1 for even i, 2 and 3 for odd.
element_from_words <- function(key, i, rounds = 10L) {
  c <- floor(i / 2)
  w <- philox(key, c(c %% 2^32, floor(c / 2^32), 0, 0), rounds)
  if (i %% 2 == 0) from_word(w[2], w[1]) else from_word(w[4], w[3])
}

test_that("Philox4x32-10 gives its authors' known-answer vectors", {
  # Counter words, key words (k0 k1), then the output; the key is c(hi, lo) = c(k1, k0).
  kat <- list(
    c("00000000 00000000 00000000 00000000", "00000000 00000000", "6627e8d5 e169c58d bc57ac4c 9b00dbd8"),
    c("ffffffff ffffffff ffffffff ffffffff", "ffffffff ffffffff", "408f276d 41c83b0e a20bc7c6 6d5451fd"),
    c("243f6a88 85a308d3 13198a2e 03707344", "a4093822 299f31d0", "d16cfe09 94fdcceb 5001e420 24126ea1"))
  for (v in kat) {
    k <- hex_words(v[2])
    expect_identical(philox(c(k[2], k[1]), hex_words(v[1])), hex_words(v[3]), info = v[1])
  }
  # Fewer rounds give other words (the tests' negative control is another stream).
  expect_false(identical(philox(c(0, 0), c(0, 0, 0, 0), 4L), hex_words(kat[[1]][3])))
})

test_that("a word maps to a finite normal, symmetric in its sign bit, largest at m = 0", {
  # m = u mod 2^63 as (high word, low word), with the sign bit clear and set.
  m <- list(c(0, 0), c(0, 1), c(2^20, 0), c(2^31 - 1, 2^32 - 1), c(12345, 678))
  hi <- vapply(m, `[`, 0, 1)
  lo <- vapply(m, `[`, 0, 2)
  neg <- from_word(hi, lo)
  pos <- from_word(hi + 2^31, lo)
  expect_true(all(is.finite(c(neg, pos))))
  expect_identical(pos, -neg + 0)
  expect_true(all(neg <= 0))
  # p = (m + 1/2) 2^-64: m = 0 is p = 2^-65, the most extreme; m = 1 is
  # 3 * 2^-65; m = 2^52 is 2^-12 + 2^-65; the largest m rounds to p = 1/2.
  q <- quorvel::fast_qnorm(c(2^-65, 3 * 2^-65, 2^-12 + 2^-65, 0.5))
  expect_identical(neg[1:4], q)
  expect_equal(-neg[1], 9.15529377268607, tolerance = 1e-14)
  expect_equal(neg[1], stats::qnorm(2^-65), tolerance = 1e-14)
  expect_true(all(abs(c(neg, pos)) <= -neg[1]))
  # A zero is +0 whatever the sign bit.
  expect_identical(bits(c(neg[4], pos[4])), bits(c(0, 0)))
})

test_that("element i of the stream is Philox's word of counter floor(i / 2) through the map", {
  key <- c(2654435769, 2135587861)
  # Around the carry of the counter's low word into its high one (counter
  # 2^32 is element 2^33), and at the stream's end.
  for (start in c(0, 2^33 - 3, 2^34 - 2, 2^53 - 4)) {
    z <- raw_rnorm(4, key = key, start = start)
    want <- vapply(start + 0:3, function(i) element_from_words(key, i), 0)
    expect_identical(z, want, info = format(start, scientific = FALSE))
  }
  # The reduced-round stream is laid out the same way.
  z4 <- .Call(quorvel:::C_rnorm_reduced, 3, key, 2^33 - 1, 4L)
  expect_identical(z4, vapply(2^33 - 1 + 0:2, function(i) element_from_words(key, i, 4L), 0))
  expect_identical(.Call(quorvel:::C_rnorm_reduced, 5000, key, 7, 10L),
                   raw_rnorm(5000, key = key, start = 7))
})

test_that("the fixture's numbers come back bit for bit", {
  fx <- utils::read.csv(test_path("fixtures", "rnorm-fixture.csv"), colClasses = "character")
  groups <- split(fx, paste(fx$key_hi, fx$key_lo))
  for (g in groups) {
    key <- as.numeric(c(g$key_hi[1], g$key_lo[1]))
    element <- as.numeric(g$element)
    # Each run of consecutive elements is one call.
    run <- cumsum(c(1, diff(element) != 1))
    got <- unlist(lapply(split(element, run), function(e) {
      raw_rnorm(length(e), key = key, start = e[1])
    }), use.names = FALSE)
    want <- vapply(g$bits, double_from_hex, 0, USE.NAMES = FALSE)
    expect_identical(bits(got), bits(want), info = paste(g$key_hi[1], g$key_lo[1]))
  }
})

test_that("the bits do not depend on the thread count, the chunks or the pieces", {
  key <- c(1, 2)
  n <- 3 * 32768 + 4099
  mean <- c(0.5, NaN, -1, 2)
  sd <- c(1, 2, 0.25)
  one <- suppressWarnings(raw_rnorm(n, mean, sd, key, start = 11))
  for (k in 2:4) {
    expect_identical(suppressWarnings(raw_rnorm(n, mean, sd, key, start = 11, n_threads = k)), one)
  }
  expect_identical(raw_rnorm(n, key = key, start = 11, n_threads = 3L),
                   raw_rnorm(n, key = key, start = 11))
  # Uneven pieces at odd and even offsets, each with mean and sd recycled
  # from its own first element.
  sizes <- c(1, 2, 37, 511, 512, 513, 1024, 32767, 33000)
  sizes <- c(sizes, n - sum(sizes))
  at <- cumsum(c(0, sizes))
  pieces <- unlist(lapply(seq_along(sizes), function(j) {
    idx <- at[j] + seq_len(sizes[j]) - 1
    suppressWarnings(raw_rnorm(sizes[j], mean[idx %% 4 + 1], sd[idx %% 3 + 1], key,
                               start = 11 + at[j], n_threads = 2L))
  }))
  expect_identical(pieces, one)
})

test_that("pieces across the counter's carries and up to the stream's end make one call", {
  key <- c(4294967295, 4294967295)
  for (s in c(2^33 - 1001, 2^34 - 999, 2^53 - 2001)) {
    whole <- raw_rnorm(2001, key = key, start = s)
    parts <- c(raw_rnorm(1000, key = key, start = s), raw_rnorm(1001, key = key, start = s + 1000))
    expect_identical(parts, whole, info = format(s, scientific = FALSE))
    expect_true(all(is.finite(whole)))
  }
  expect_length(raw_rnorm(1, start = 2^53 - 1), 1L)
  expect_length(raw_rnorm(0, start = 2^53), 0L)
  expect_error(raw_rnorm(2, start = 2^53 - 1), "start")
  expect_error(raw_rnorm(1, start = -1), "start")
  expect_error(raw_rnorm(1, start = 0.5), "start")
})

test_that("mean and sd follow stats::rnorm's rules, element by element", {
  mean <- c(0, NA, NaN, Inf, -Inf, 1, 1, 1, 1, 1, Inf, 2, -0)
  sd <- c(1, 1, 1, 1, 1, NA, NaN, -1, Inf, 0, Inf, 1e-300, 0)
  r <- with_warnings(raw_rnorm(length(mean), mean, sd, key = c(3, 4)))
  expect_identical(r$warnings, "NAs produced")
  got <- r$value
  want <- suppressWarnings(stats::rnorm(length(mean), mean, sd))
  expect_identical(is.nan(got), is.nan(want))
  expect_identical(is.na(got), is.na(want))
  fixed <- !is.na(want) & (sd == 0 | is.infinite(mean))
  expect_identical(bits(got[fixed]), bits(want[fixed]))
  # mean + sd * z, rounded twice, with z the standard stream's element.
  z <- raw_rnorm(length(mean), key = c(3, 4))
  ok <- !is.na(want) & !fixed
  expect_identical(got[ok], mean[ok] + sd[ok] * z[ok])
  # No warning without a NaN; integers and logicals are numbers.
  expect_silent(raw_rnorm(5, 1L, TRUE, key = c(3, 4)))
  expect_identical(raw_rnorm(5, 1L, TRUE, key = c(3, 4)), 1 + raw_rnorm(5, key = c(3, 4)))
  # An empty mean or sd: NA, with the warning when the result is not empty.
  expect_identical(with_warnings(raw_rnorm(3, numeric(0))),
                   list(value = rep(NA_real_, 3), warnings = "NAs produced"))
  expect_identical(with_warnings(raw_rnorm(2, 0, numeric(0))),
                   list(value = rep(NA_real_, 2), warnings = "NAs produced"))
  expect_silent(raw_rnorm(0, numeric(0)))
  expect_error(raw_rnorm(2, "a"), "invalid arguments")
})

test_that("keys and counts outside their ranges are refused", {
  for (key in list(c(2^32, 0), c(0, -1), c(0.5, 0), 1, c(NA, 0), c(1L, 2L))) {
    expect_error(raw_rnorm(1, key = key), "invalid key", info = deparse(key))
  }
  expect_error(raw_rnorm(2^52 + 2), "invalid arguments")
  expect_error(raw_rnorm(-1), "invalid arguments")
  expect_error(philox(c(0, 0), c(0, 0, 0, 2^32)), "invalid counter")
  expect_error(philox(c(0, 0), c(0, 0, 0, 0), 11L), "rounds")
  expect_error(from_word(2^32, 0), "invalid words")
})
