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
