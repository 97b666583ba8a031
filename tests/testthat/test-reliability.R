test_that("OpenMP runtime settings never change a result", {
  # The runtime reads these once, at start-up, so each needs its own process.
  # new_threads bounds how many threads the process's first parallel region,
  # a 64-thread request, starts: where the setting shrinks the team, this
  # shows that it took effect. Only that region's threads are counted, as
  # later, smaller teams leave exiting threads behind (see tasks_code).
  settings <- data.frame(
    env = c("OMP_DYNAMIC=true", "OMP_THREAD_LIMIT=3", "OMP_MAX_ACTIVE_LEVELS=0",
            "OMP_PROC_BIND=true", "OMP_WAIT_POLICY=passive"),
    new_threads = c(63L, 2L, 0L, 63L, 63L)
  )
  for (i in seq_len(nrow(settings))) {
    out <- run_fresh_r(c(
      "library(quorvel)",
      tasks_code,
      "f <- function(x, k) .Call(quorvel:::C_fast_pnorm, x, k)",
      "set.seed(3)",
      "same <- TRUE",
      "grown <- NULL",
      "before <- thread_ids()",
      "for (n in c(10001L, 10007L, 65537L)) {",
      "  x <- c(rnorm(n - 3L, sd = 10), NA, NaN, -Inf)",
      "  wide <- f(x, 64L)",
      "  if (is.null(grown)) grown <- new_threads(before)",
      "  want <- f(x, 1L)",
      "  same <- same && identical(wide, want)",
      "  for (k in c(2L, 3L, 4L, 7L)) same <- same && identical(f(x, k), want)",
      "}",
      "cat('RESULT', same, grown, '\\n')"
    ), env = settings$env[i])
    info <- settings$env[i]
    expect_identical(attr(out, "status"), 0L, info = info)
    result <- tagged_output(out, "RESULT")
    expect_identical(result[1], "TRUE", info = info)
    if (isTRUE(result[2] != "NA")) {
      expect_lte(as.integer(result[2]), settings$new_threads[i], label = info)
    }
  }
})

test_that("many calls around 10000 elements with random team sizes match one thread", {
  set.seed(5)
  pool <- rnorm(20000, sd = 12)
  pool[sample(20000, 40)] <- c(NA, NaN, Inf, -Inf)
  for (i in 1:300) {
    n <- sample(9990:10060, 1)
    x <- pool[sample(20000 - n, 1) + seq_len(n)]
    k <- sample(c(1:24, 63L, 64L, 65L), 1)
    expect_identical(bits(raw_pnorm(x, k)), bits(raw_pnorm(x, 1L)),
                     info = sprintf("call %d: n=%d k=%d", i, n, k))
  }
})

test_that("results are right under gctorture", {
  out <- run_fresh_r(c(
    "library(quorvel)",
    "x <- c(seq(-9, 9, length.out = 10011), NA, NaN)",
    "short <- c(a = -1, b = 0, c = 1)",
    "want <- stats::pnorm(x); want_short <- stats::pnorm(short, 1, 2, FALSE, TRUE)",
    "gctorture(TRUE)",
    "got <- list(",
    "  .Call(quorvel:::C_fast_pnorm, x, 2L),",
    "  .Call(quorvel:::C_fast_pnorm, x, 3),",
    "  quorvel::fast_pnorm(x, n_threads = 2L),",
    "  quorvel::fast_pnorm(short, 1, 2, FALSE, TRUE, n_threads = 2L)",
    ")",
    "gctorture(FALSE)",
    "near <- function(a, b) isTRUE(all.equal(a, b, tolerance = 1e-12))",
    "cat('RESULT', vapply(got[1:3], near, NA, want), near(got[[4]], want_short), '\\n')"
  ), timeout = 600)
  expect_identical(attr(out, "status"), 0L)
  expect_identical(tagged_output(out, "RESULT"), c("TRUE", "TRUE", "TRUE", "TRUE"))
})
