# The general routine behind fast_pnorm(): mean, sd, both tails and the log
# scale in one pass.
full_pnorm <- function(q, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE, n_threads = 1L) {
  .Call(quorvel:::C_fast_pnorm_full, q, mean, sd, lower.tail, log.p, n_threads)
}

# Every combination of special values, as three vectors of equal length.
special <- c(-Inf, -1e308, -1, -0, 0, 2, 1e308, Inf, NA, NaN,
             double_from_hex("7FF8000000000123"))
special_cases <- expand.grid(q = special, mean = special,
                             sd = c(special, 1e-300, -2), KEEP.OUT.ATTRS = FALSE)

test_that("special cases give exactly what stats::pnorm gives", {
  q <- special_cases$q; m <- special_cases$mean; s <- special_cases$sd
  # Where (q - mean) / sd is not a plain number stats::pnorm gives an exact
  # value (R's NA, R's NaN, or the step's 0 and 1 or their logs); every bit
  # of it must match there, and the kernel's accuracy applies elsewhere.
  exact <- suppressWarnings(is.na(q) | is.na(m) | is.na(s) | s <= 0 | !is.finite((q - m) / s))
  for (i in seq_len(nrow(tails_and_scales))) {
    lower <- tails_and_scales$lower.tail[i]
    logp <- tails_and_scales$log.p[i]
    want <- suppressWarnings(stats::pnorm(q, m, s, lower, logp))
    got <- suppressWarnings(full_pnorm(q, m, s, lower, logp, 2L))
    info <- sprintf("lower.tail = %s, log.p = %s", lower, logp)
    expect_identical(bits(got[exact]), bits(want[exact]), info = info)
    expect_near_pnorm(got[!exact], want[!exact])
  }
})

test_that("'NaNs produced' is given once per call, naming the caller's call", {
  warnings_of <- function(expr) {
    found <- list()
    withCallingHandlers(expr, warning = function(w) {
      found[[length(found) + 1L]] <<- w
      invokeRestart("muffleWarning")
    })
    found
  }
  w <- warnings_of(fast_pnorm(1, sd = -1))
  expect_length(w, 1L)
  expect_identical(conditionMessage(w[[1]]), "NaNs produced")
  expect_identical(conditionCall(w[[1]]), quote(fast_pnorm(1, sd = -1)))
  # from inside a function, the call as written there, as stats::pnorm does
  f <- function(v) fast_pnorm(v, mean = Inf, log.p = TRUE)
  g <- function(v) stats::pnorm(v, mean = Inf, log.p = TRUE)
  got <- warnings_of(f(c(Inf, 1, Inf)))
  want <- warnings_of(g(c(Inf, 1, Inf)))
  expect_length(got, 1L)
  expect_identical(deparse(conditionCall(got[[1]])),
                   sub("^stats::pnorm", "fast_pnorm", deparse(conditionCall(want[[1]]))))
  # many such elements in every thread's block: still one warning
  n <- 30011L
  sd <- rep_len(c(1, -1, 2, 0), n)
  for (k in c(1L, 3L)) {
    expect_length(warnings_of(fast_pnorm(seq_len(n) / 1000, sd = sd, n_threads = k)), 1L)
  }
  # NA, NaN and the step produce nothing
  expect_length(warnings_of(fast_pnorm(c(NA, NaN, 1, 1e308), mean = c(0, 0, 1, -1e308),
                                       sd = c(1, 1, 0, 1e-300), log.p = TRUE)), 0L)
})

test_that("errors from reading the flags name the caller's call as stats::pnorm does", {
  got <- try(fast_pnorm(1, log.p = as.raw(1)), silent = TRUE)
  want <- try(stats::pnorm(1, log.p = as.raw(1)), silent = TRUE)
  expect_identical(c(got), sub("stats::pnorm", "fast_pnorm", c(want), fixed = TRUE))
  expect_identical(conditionCall(attr(got, "condition")),
                   quote(fast_pnorm(1, log.p = as.raw(1))))
})

test_that("recycled arguments of any lengths give the values of their full copies", {
  set.seed(3)
  n <- 30011L
  q <- rnorm(n, sd = 5)
  short_mean <- c(0.5, NA, -1, Inf, 2, NaN, 0)
  short_sd <- c(2, 0, 0.5)
  calls <- list(
    list(q, short_mean, short_sd),
    list(q[1:7], rnorm(n), short_sd),
    list(q[1:10], short_mean, abs(rnorm(n)) + 0.1),
    list(q[1:1000], rnorm(n), c(1, 3))
  )
  for (args in calls) {
    full_args <- lapply(args, rep_len, n)
    for (i in seq_len(nrow(tails_and_scales))) {
      flags <- list(tails_and_scales$lower.tail[i], tails_and_scales$log.p[i])
      want <- do.call(full_pnorm, c(full_args, flags))
      for (k in c(1L, 2L, 5L)) {
        got <- do.call(full_pnorm, c(args, flags, n_threads = k))
        expect_identical(bits(got), bits(want))
      }
      expect_near_pnorm(want, do.call(stats::pnorm, c(full_args, flags)))
    }
  }
})

test_that("results are bit for bit the same for any number of threads, on every path", {
  set.seed(4)
  n <- 25013L
  q <- rnorm(n, sd = 15)
  q[sample(n, 66)] <- special
  vec <- rnorm(n)
  vec[sample(n, 66)] <- special
  calls <- list(
    standard = list(q, 0, 1),
    scalar_mean_sd = list(q, 1.5, 3),
    vector_mean = list(q, vec, 2),
    all_vectors = list(q, vec, abs(vec)),
    scalar_q = list(0.5, vec, 1),
    recycled = list(q, c(1, -2, NA), c(2, 0, -1, 1)),
    special_sd = list(q, 0, special)
  )
  for (name in names(calls)) {
    for (i in seq_len(nrow(tails_and_scales))) {
      args <- c(calls[[name]], tails_and_scales$lower.tail[i], tails_and_scales$log.p[i])
      want <- bits(suppressWarnings(do.call(full_pnorm, args)))
      for (k in c(2L, 3L, 4L, 8L)) {
        got <- bits(suppressWarnings(do.call(full_pnorm, c(args, n_threads = k))))
        expect_identical(got, want, info = sprintf("%s, %d threads", name, k))
      }
    }
  }
})

test_that("the routine coerces numeric vectors; length 0 comes back bare, before the flags are read", {
  for (bad in list("1", factor("a"), 1i, NULL, list(1), as.raw(1))) {
    for (at in 1:3) {
      args <- list(1, 0, 1)
      args[at] <- list(bad)
      expect_error(do.call(full_pnorm, args), "Non-numeric argument to mathematical function",
                   info = deparse(bad))
    }
  }
  want <- full_pnorm(c(-1, 0, 1, NA), c(0, 1, 1, 0), c(1, 1, 2, 1))
  expect_identical(full_pnorm(c(-1L, 0L, 1L, NA), c(FALSE, TRUE, TRUE, FALSE), c(1L, 1L, 2L, 1L)),
                   want)
  expect_identical(full_pnorm(double(), 1:3, 1, as.raw(1), as.raw(1)), double())
  expect_identical(full_pnorm(c(a = 1), 0, integer()), double())
  m <- matrix(1:4, 2, dimnames = list(c("a", "b"), NULL))
  expect_identical(attributes(full_pnorm(c(x = 1), m, 1)), attributes(m))
})

test_that("a call allocates only its result, plus one copy of integer or logical input", {
  skip_if_not(capabilities("profmem"), "R without memory profiling")
  n <- 200000L
  x <- rnorm(n)
  mu <- rnorm(n)
  sigma <- abs(mu)
  mx <- matrix(x, 100)
  # bytes in large vectors that one call allocates, once it has run before
  allocated <- function(f) {
    f()
    file <- tempfile()
    on.exit(unlink(file))
    utils::Rprofmem(file, threshold = 1000)
    f()
    utils::Rprofmem(NULL)
    sum(as.numeric(sub(" *:.*", "", grep("^[0-9]", readLines(file), value = TRUE))))
  }
  result <- 8 * n
  calls <- list(
    function() fast_pnorm(x, n_threads = 2L),
    function() fast_pnorm(x, lower.tail = FALSE, n_threads = 2L),
    function() fast_pnorm(x, mean = mu, sd = 2, n_threads = 2L),
    function() fast_pnorm(x, mean = 1, sd = sigma, log.p = TRUE, n_threads = 2L),
    function() fast_pnorm(x, lower.tail = FALSE, log.p = TRUE, n_threads = 2L),
    function() fast_pnorm(mx, mean = c(1, 2), log.p = TRUE, n_threads = 2L)
  )
  for (i in seq_along(calls)) {
    expect_lt(allocated(calls[[i]]), 1.01 * result, label = sprintf("call %d", i))
  }
  int_q <- rep_len(-3:3, n)
  expect_lt(allocated(function() fast_pnorm(int_q, sd = 2, n_threads = 2L)), 2.01 * result)
})

test_that("z is (q - mean) / sd exactly as R forms it, with the kernel's bits", {
  # The routine forms z as it reads the arguments; the plain routine on z
  # formed by R's arithmetic must give the same bits, on every form of z
  # (vectors and single values, recycled or not) and across blocks that end
  # anywhere.
  set.seed(11)
  n <- 30011L
  q <- rnorm(n, sd = 4)
  m <- rnorm(n)
  s <- rexp(n) + 0.01
  forms <- list(
    vector_all = list(q, m, s),
    scalar_mean_sd = list(q, 0.75, 1.3),
    scalar_q = list(1.25, m, s),
    upper_standard = list(q, 0, 1),
    recycled = list(q, m[1:3], s[1:7])
  )
  for (name in names(forms)) {
    a <- forms[[name]]
    full <- lapply(a, rep_len, max(lengths(a)))
    z <- (full[[1]] - full[[2]]) / full[[3]]
    for (i in seq_len(nrow(tails_and_scales))) {
      lower <- tails_and_scales$lower.tail[i]
      logp <- tails_and_scales$log.p[i]
      want <- fast_pnorm(if (lower) z else -z, log.p = logp, n_threads = 1L)
      got <- full_pnorm(a[[1]], a[[2]], a[[3]], lower, logp, n_threads = 2L)
      expect_identical(bits(got), bits(want), info = sprintf("%s, row %d", name, i))
    }
  }
})
