# fast_rnorm() as a drop-in for stats::rnorm() in everything but the numbers
# (arguments, special values, warnings, errors), its keys and its use of R's
# generator, and pieces of one key's stream computed anywhere.

# A call's value (or its error message, as class "failed") and its
# warnings, in order.
outcome <- function(expr) {
  warnings <- character()
  value <- withCallingHandlers(
    tryCatch(expr, error = function(e) structure(conditionMessage(e), class = "failed")),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  list(value = value, warnings = warnings)
}

# R's generator's state, or NULL where it has none yet.
rng_state <- function() get0(".Random.seed", envir = globalenv(), inherits = FALSE)

# Runs code with R's generator as it was left afterwards (kind and state).
keep_rng <- function(code) {
  kinds <- RNGkind()
  state <- rng_state()
  on.exit({
    suppressWarnings(RNGkind(kinds[1], kinds[2], kinds[3]))
    if (is.null(state)) {
      rm(".Random.seed", envir = globalenv())
    } else {
      assign(".Random.seed", state, envir = globalenv())
    }
  })
  code
}

# fast_rnorm(...) against stats::rnorm(...) on everything but the random
# values: error or length, type, no attributes, warnings, which elements are
# NA and NaN, and the elements that do not depend on the generator, told by
# running stats::rnorm under two seeds. The random elements are mean + sd * z
# with z the key's standard stream at the element's own index.
expect_like_rnorm <- function(n, mean = 0, sd = 1) {
  label <- paste(deparse(list(n = n, mean = mean, sd = sd)), collapse = "")
  key <- rnorm_key(99)
  got <- outcome(fast_rnorm(n, mean, sd, key = key))
  want <- keep_rng({
    set.seed(1)
    w1 <- outcome(stats::rnorm(n, mean, sd))
    set.seed(2)
    w2 <- tryCatch(suppressWarnings(stats::rnorm(n, mean, sd)), error = function(e) NULL)
    w1
  })
  expect_identical(got$warnings, want$warnings, label = label)
  if (inherits(want$value, "failed")) {
    expect_identical(got$value, want$value, label = label)
    return(invisible())
  }
  g <- got$value
  w <- want$value
  expect_identical(typeof(g), "double", label = label)
  expect_null(attributes(g), label = label)
  expect_identical(length(g), length(w), label = label)
  expect_identical(is.na(g), is.na(w), label = label)
  expect_identical(is.nan(g), is.nan(w), label = label)
  fixed <- is.na(w) | (!is.na(w2) & w == w2)
  expect_identical(bits(g[fixed]), bits(w[fixed]), label = label)
  if (any(!fixed)) {
    z <- fast_rnorm(length(w), key = key)
    m <- rep_len(as.double(mean), length(w))
    s <- rep_len(as.double(sd), length(w))
    expect_identical(g[!fixed], (m + s * z)[!fixed], label = label)
  }
}

test_that("n is read as stats::rnorm reads it", {
  forms <- list(3, 3L, "3", " 3", "1e2", "0x10", TRUE, FALSE, 2.7, 0, 0.5, 1e-300,
                c(1, 2), c(NA, NA), list(1, 2, 3), character(0), numeric(0),
                matrix(1:4, 2), factor("5"), as.Date("1970-01-04"), 3 + 0i,
                NA, NaN, Inf, -Inf, -1, -0.5, NULL, NA_integer_, 2^52 + 2, 1e300,
                "a", list(3), 3 + 1i)
  for (n in forms) expect_like_rnorm(n)
  # Sizes that are not worth allocating in a test: 2^31 and 2^52 are read
  # (R then allocates or fails to), past 2^52 is refused.
  count <- function(n) quorvel:::rnorm_count(n, 0, 1, NULL)
  expect_identical(count(2^31), 2^31)
  expect_identical(count(2^52 + 0.5), 2^52)
  expect_error(count(2^52 + 1), "invalid arguments")
  # A non-numeric mean is refused before n is coerced, without its warning.
  expect_like_rnorm("a", "b")
  expect_like_rnorm(NA, "b")
})

test_that("mean and sd follow stats::rnorm's rules, element by element", {
  special_mean <- c(NA, NaN, -Inf, -1, 0, 2.5, Inf)
  special_sd <- c(NA, NaN, -Inf, -1, 0, 1, 2.5, Inf)
  cases <- expand.grid(mean = special_mean, sd = special_sd)
  # each on its own (warnings are per call) and all at once, recycled
  for (i in seq_len(nrow(cases))) expect_like_rnorm(2, cases$mean[i], cases$sd[i])
  expect_like_rnorm(nrow(cases) + 5, cases$mean, cases$sd)
  # integer and logical arguments, NA among them; recycling either way
  expect_like_rnorm(4, 3L, 2L)
  expect_like_rnorm(4, c(1L, NA), TRUE)
  expect_like_rnorm(3, TRUE, FALSE)
  expect_like_rnorm(3, NA, c(1, 0))
  expect_like_rnorm(5, c(a = 1, b = 2), matrix(1:3, 1))
  expect_like_rnorm(2, 1:5, 3)
  expect_like_rnorm(3, as.Date("2020-01-01"), 0)
  # empty mean or sd: NA with the warning, except for an empty result
  expect_like_rnorm(3, numeric(0))
  expect_like_rnorm(3, 1, integer(0))
  expect_like_rnorm(0, numeric(0))
  # non-numeric mean or sd, whatever n is
  for (bad in list("a", factor(1), list(1), 1 + 0i, NULL)) {
    expect_like_rnorm(2, bad)
    expect_like_rnorm(0, 1, bad)
  }
})

test_that("errors and warnings name the user's call", {
  e <- tryCatch(fast_rnorm(-1), error = identity)
  expect_identical(conditionCall(e), quote(fast_rnorm(-1)))
  w <- tryCatch(fast_rnorm("a"), warning = identity)
  expect_identical(conditionCall(w), quote(fast_rnorm("a")))
  e <- tryCatch(fast_rnorm(2, start = -1), error = identity)
  expect_identical(conditionCall(e), quote(fast_rnorm(2, start = -1)))
  w <- tryCatch(fast_rnorm(2, NA), warning = identity)
  expect_identical(conditionMessage(w), "NAs produced")
})

test_that("keys are made from whole numbers and hex strings, and shown in hex", {
  cases <- list(
    list(0, c(0, 0), "0x0000000000000000"),
    list(42L, c(0, 42), "0x000000000000002a"),
    list(2^32, c(1, 0), "0x0000000100000000"),
    list(2^53 - 1, c(2^21 - 1, 2^32 - 1), "0x001fffffffffffff"),
    list("0x1", c(0, 1), "0x0000000000000001"),
    list("0XFFFFFFFFFFFFFFFF", c(2^32 - 1, 2^32 - 1), "0xffffffffffffffff"),
    list("0x0123456789abcdef", c(19088743, 2309737967), "0x0123456789abcdef")
  )
  for (case in cases) {
    k <- rnorm_key(case[[1]])
    expect_s3_class(k, "quorvel_key")
    expect_identical(unclass(k), case[[2]])
    expect_identical(format(k), case[[3]])
    # the printed form gives the key back
    expect_identical(rnorm_key(format(k)), k)
    expect_identical(rnorm_key(k), k)
  }
  expect_output(print(rnorm_key(255)), "^<quorvel_key 0x00000000000000ff>$")
  for (bad in list(-1, 2^53, 1.5, NA, NA_integer_, c(1, 2), "12", "0x", "0x12345678901234567",
                   "0xg", TRUE, factor(1), list(1), structure(c(1, 2^32), class = "quorvel_key"))) {
    expect_error(rnorm_key(bad), "seed|invalid key", label = deparse(bad))
  }
  # fast_rnorm() takes a key or anything rnorm_key() takes
  expect_identical(fast_rnorm(5, key = 42), fast_rnorm(5, key = rnorm_key(42)))
  expect_identical(fast_rnorm(5, key = "0x2a"), fast_rnorm(5, key = rnorm_key(42)))
  expect_error(fast_rnorm(5, key = -1), "seed")
  expect_error(fast_rnorm(5, key = structure(c(1, 2^32), class = "quorvel_key")), "invalid key")
  # different keys give different streams, also keys one apart in either word
  x <- fast_rnorm(4, key = 2^32 + 1)
  for (other in c(2^32, 1, 2^32 + 2, 2 * 2^32 + 1)) expect_false(any(x == fast_rnorm(4, key = other)))
})

test_that("without a key, a call draws its key from R's generator as rnorm_key() does", {
  keep_rng({
    set.seed(1)
    a <- fast_rnorm(10)
    b <- fast_rnorm(10)
    set.seed(1)
    expect_identical(fast_rnorm(10), a)
    # two calls in a row are two keys: nothing in common
    expect_false(any(a == b))
    set.seed(1)
    k <- rnorm_key()
    expect_identical(fast_rnorm(10, key = k), a)
    expect_identical(fast_rnorm(10, key = rnorm_key()), b)
    # the same, a piece later or with other mean and sd: the key's draws do
    # not depend on the arguments
    set.seed(1)
    expect_identical(fast_rnorm(3, 5, 2, start = 7), 5 + 2 * fast_rnorm(10, key = k)[8:10])
    # unlike stats::rnorm, two calls are not one call
    set.seed(1)
    expect_false(identical(c(fast_rnorm(5), fast_rnorm(5)), a))
  })
})

test_that("a drawn key is 4 uniform draws under every kind of R's generator", {
  kinds <- c("Wichmann-Hill", "Marsaglia-Multicarry", "Super-Duper", "Mersenne-Twister",
             "Knuth-TAOCP", "Knuth-TAOCP-2002", "L'Ecuyer-CMRG")
  keep_rng({
    for (kind in kinds) for (sample_kind in c("Rejection", "Rounding")) {
      label <- paste(kind, sample_kind)
      # "Rounding" warns that its sampler is not uniform
      seed_it <- function(normal_kind = "Inversion") {
        suppressWarnings(set.seed(2026, kind = kind, normal.kind = normal_kind,
                                  sample.kind = sample_kind))
      }
      seed_it()
      d <- floor(65536 * runif(4))
      after_draws <- .Random.seed
      seed_it()
      x <- fast_rnorm(7)
      expect_identical(.Random.seed, after_draws, label = label)
      seed_it("Box-Muller")
      expect_identical(fast_rnorm(7), x, label = label)
      seed_it()
      k <- rnorm_key()
      expect_identical(.Random.seed, after_draws, label = label)
      expect_identical(unclass(k), c(d[1] * 65536 + d[2], d[3] * 65536 + d[4]), label = label)
      expect_identical(fast_rnorm(7, key = k), x, label = label)
    }
  })
})

test_that("R's generator is left alone by keyed calls and by calls that draw no number", {
  untouched <- list(
    quote(fast_rnorm(5, key = 3)), quote(fast_rnorm(20001, 1, 2, key = rnorm_key(3))),
    quote(rnorm_key(3)), quote(fast_rnorm(0)), quote(fast_rnorm(FALSE)),
    quote(fast_rnorm(3, numeric(0))), quote(fast_rnorm(3, 1, integer(0))),
    quote(fast_rnorm(2, "a")), quote(fast_rnorm("a")), quote(fast_rnorm(NA)),
    quote(fast_rnorm(2, start = -1)), quote(fast_rnorm(2, start = 2^53 - 1)),
    quote(fast_rnorm(2, n_threads = 0)), quote(fast_rnorm(2, key = "0x"))
  )
  keep_rng({
    for (call in untouched) {
      set.seed(5)
      before <- .Random.seed
      suppressWarnings(try(eval(call), silent = TRUE))
      expect_identical(.Random.seed, before, label = deparse(call))
      rm(".Random.seed", envir = globalenv())
      suppressWarnings(try(eval(call), silent = TRUE))
      expect_null(rng_state(), label = deparse(call))
    }
  })
})

test_that("loading the package does not touch R's generator", {
  out <- run_fresh_r(c(
    "seeded <- function() exists('.Random.seed', envir = globalenv())",
    "cat('before', seeded(), '\\n')",
    "library(quorvel)",
    "cat('loaded', seeded(), '\\n')",
    "x <- fast_rnorm(20001, key = 7)",
    "cat('keyed', seeded(), '\\n')",
    "x <- fast_rnorm(3)",
    "cat('drawn', seeded(), '\\n')"
  ), timeout = 300)
  expect_identical(tagged_output(out, "before"), "FALSE")
  expect_identical(tagged_output(out, "loaded"), "FALSE")
  expect_identical(tagged_output(out, "keyed"), "FALSE")
  expect_identical(tagged_output(out, "drawn"), "TRUE")
})

test_that("start is a whole number with start + n within the stream", {
  k <- rnorm_key(31)
  expect_identical(fast_rnorm(3, key = k, start = 2^53 - 3), fast_rnorm(3, key = k, start = 2^53 - 3))
  expect_length(fast_rnorm(0, key = k, start = 2^53), 0)
  expect_identical(fast_rnorm(4, key = k, start = 2L), fast_rnorm(6, key = k)[3:6])
  for (bad in list(-1, 1.5, NA, NaN, Inf, "1", c(1, 2), NULL, TRUE, as.Date("1970-01-02"))) {
    expect_error(fast_rnorm(2, key = k, start = bad), "'start' must be a single whole number >= 0",
                 label = deparse(bad))
  }
  # start + n past 2^53, also where the double sum would round to 2^53
  for (case in list(c(3, 2^53 - 2), c(2, 2^53 - 1), c(1, 2^53), c(0, 2^53 + 2))) {
    expect_error(fast_rnorm(case[1], key = k, start = case[2]), "at most 2\\^53",
                 label = paste(case, collapse = " "))
  }
})

test_that("element i of the stream is Philox's word at counter i %/% 2, across every word boundary", {
  k <- rnorm_key("0x0123456789abcdef")
  # Independently of the stream's own code: the counter's words, Philox's
  # four output words and the map of one 64-bit word.
  element <- function(i) {
    ctr <- i %/% 2
    x <- .Call(quorvel:::C_philox_words, unclass(k), c(ctr %% 2^32, ctr %/% 2^32, 0, 0), 10L)
    w <- if (i %% 2 == 0) x[2:1] else x[4:3]
    .Call(quorvel:::C_rnorm_from_word, w[1], w[2])
  }
  for (b in c(0, 2^32, 2^33, 2^34, 2^52, 2^53 - 8)) {
    idx <- b + 0:7
    expect_identical(fast_rnorm(8, key = k, start = b), vapply(idx, element, 0),
                     label = sprintf("start %.0f", b))
  }
  # pieces straddling 2^32 and 2^33 (the counter's carry into its second
  # word) are slices of one call that starts before the boundary
  for (b in c(2^32, 2^33)) {
    whole <- fast_rnorm(1000, key = k, start = b - 500)
    pieces <- c(fast_rnorm(499, key = k, start = b - 500), fast_rnorm(2, key = k, start = b - 1),
                fast_rnorm(499, key = k, start = b + 1))
    expect_identical(pieces, whole, label = sprintf("boundary %.0f", b))
    expect_false(any(whole[501:508] == fast_rnorm(8, key = k)))
  }
  # and the stream's last elements, in pieces
  last <- fast_rnorm(8, key = k, start = 2^53 - 8)
  expect_identical(c(fast_rnorm(3, key = k, start = 2^53 - 8), fast_rnorm(5, key = k, start = 2^53 - 5)),
                   last)
})

test_that("pieces of uneven sizes give one call's numbers, on any number of threads", {
  k <- rnorm_key(2718)
  n <- 70001
  whole <- fast_rnorm(n, key = k, n_threads = 2)
  expect_identical(fast_rnorm(n, key = k, n_threads = 1), whole)
  sizes <- c(1, 2, 509, 513, 32767, 4096, 1)
  sizes <- c(sizes, n - sum(sizes))
  starts <- cumsum(c(0, sizes))[seq_along(sizes)]
  pieces <- mapply(function(m, s) fast_rnorm(m, key = k, start = s, n_threads = 2), sizes, starts)
  expect_identical(unlist(pieces), whole)
  # each piece's mean and sd are recycled from its own first element
  mean <- c(-1, 0, 3)
  sd <- c(2, 0.5)
  piece <- fast_rnorm(1001, mean, sd, key = k, start = 40000)
  expect_identical(piece, rep_len(mean, 1001) + rep_len(sd, 1001) * whole[40001:41001])
})

test_that("a socket cluster's workers compute pieces of one call's numbers", {
  skip_on_cran()
  cl <- quorvel_cluster(2L)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  k <- rnorm_key(1009)
  n <- 100003
  cuts <- c(0, 1, 33332, 33333, n)
  pieces <- lapply(seq_len(length(cuts) - 1), function(i) {
    list(start = cuts[i], n = cuts[i + 1] - cuts[i])
  })
  got <- parallel::clusterApply(cl, pieces, function(p, k) {
    fast_rnorm(p$n, mean = 1, sd = 2, key = k, start = p$start)
  }, k)
  expect_identical(unlist(got), fast_rnorm(n, mean = 1, sd = 2, key = k))
})
