test_that("results are bit for bit the same for any number of threads", {
  set.seed(1)
  for (n in c(10001L, 10007L, 12345L, 65537L)) {
    x <- rnorm(n, sd = 10)
    x[sample(n, 50)] <- c(NA, NaN, Inf, -Inf, 0)
    want <- bits(raw_pnorm(x, 1L))
    for (k in c(2:9, 13L, 16L)) {
      expect_identical(bits(raw_pnorm(x, k)), want, info = sprintf("n=%d k=%d", n, k))
    }
  }
})

test_that("many small blocks still cover every element once", {
  x <- seq(-3, 3, length.out = 10001)
  expect_identical(raw_pnorm(x, 97L), raw_pnorm(x, 1L))
})

# The threads take chunks as they get to them, so which thread computes an
# element changes from call to call; the results must not. Long enough for
# many chunks and a short last one, in every form of the general routine:
# arguments as long as the result, recycled ones (z formed per chunk of the
# result) and the flags. A NaN produced in one chunk of the middle is
# reported once, whichever thread finds it.
test_that("results are the same for every team when the work is taken in chunks", {
  set.seed(3)
  n <- 400003L
  x <- rnorm(n, sd = 8)
  x[sample(n, 200)] <- c(NA, NaN, Inf, -Inf, 0)
  sd <- rep(c(1, 2.5, 0), length.out = n)
  forms <- list(
    plain = function(k) raw_pnorm(x, k),
    mean_sd = function(k) fast_pnorm(x, mean = 0.5, sd = 3, n_threads = k),
    recycled = function(k) fast_pnorm(x, mean = c(-1, 0, 1, 2, 3), sd = 2, n_threads = k),
    vector_sd = function(k) fast_pnorm(x, sd = sd, lower.tail = FALSE, n_threads = k),
    log_upper = function(k) fast_pnorm(x, lower.tail = FALSE, log.p = TRUE, n_threads = k)
  )
  for (form in names(forms)) {
    want <- bits(forms[[form]](1L))
    for (k in c(2L, 3L, 7L, 16L)) {
      expect_identical(bits(forms[[form]](k)), want, info = sprintf("%s k=%d", form, k))
    }
  }
  bad_sd <- rep(1, n)
  bad_sd[n %/% 2L] <- -1
  q <- seq(-4, 4, length.out = n)
  for (k in c(1L, 2L, 5L)) {
    expect_warning(got <- fast_pnorm(q, sd = bad_sd, n_threads = k), "NaNs produced",
                   info = k)
    expect_identical(which(is.nan(got)), n %/% 2L, info = k)
  }
})

test_that("a call without n_threads adds a thread per 2 million elements, up to the default", {
  cases <- data.frame(
    n = c(10000, 10001, 1999999, 2e6, 3999999, 4e6, 1e8, 1e8, 1e7),
    option = c(8, 8, 8, 8, 8, 8, 8, 3, 1),
    want = c(1, 1, 1, 2, 2, 3, 8, 3, 1)
  )
  old <- options(quorvel.threads = 8)
  on.exit(options(old))
  for (i in seq_len(nrow(cases))) {
    options(quorvel.threads = cases$option[i])
    expect_equal(quorvel:::default_team(cases$n[i]), cases$want[i], info = cases$n[i])
  }
})

test_that("vectors of at most 10000 elements run on the calling thread", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not(dir.exists("/proc/self/task"))
  skip_if_not(built_with_openmp(), "built without OpenMP")
  out <- run_fresh_r(c(
    "library(quorvel)",
    tasks_code,
    "f <- function(x, k) invisible(.Call(quorvel:::C_fast_pnorm, x, k))",
    "base <- tasks()",
    "f(rep(0, 10000), 8L); a <- tasks()",
    "f(rep(0, 20000), NA_integer_); f(rep(0, 20000), 0L); f(rep(0, 20000), -2L); b <- tasks()",
    "f(rep(0, 10001), 8L); c <- tasks()",
    "cat('RESULT', a - base, b - base, c - base, '\\n')"
  ), env = c("OMP_THREAD_LIMIT=64", "OMP_DYNAMIC=false"))
  expect_identical(attr(out, "status"), 0L)
  expect_identical(tagged_output(out, "RESULT"), c("0", "0", "7"))
})
