# Requests above the bound used to end the R process: the OpenMP runtime
# aborts when it cannot create a thread or allocate a team. Each request runs
# in its own process, so a regression fails this test instead of killing the
# test run. The request is the process's first parallel region, so every
# thread it adds is one of its team (see tasks_code).
test_that("thread requests are bounded at 1024 and give the one-thread result", {
  cases <- data.frame(
    k = c(1024L, 1025L, 60000L, .Machine$integer.max),
    new_threads = c(1023L, 1023L, 1023L, 1023L)
  )
  for (i in seq_len(nrow(cases))) {
    k <- cases$k[i]
    out <- run_fresh_r(c(
      "library(quorvel)",
      tasks_code,
      "x <- c(seq(-9, 9, length.out = 20011), NA, NaN)",
      "want <- .Call(quorvel:::C_fast_pnorm, x, 1L)",
      "before <- thread_ids()",
      sprintf("got <- .Call(quorvel:::C_fast_pnorm, x, %dL)", k),
      "grown <- new_threads(before)",
      sprintf("wrapped <- quorvel::fast_pnorm(x, n_threads = %dL)", k),
      "cat('RESULT', identical(got, want), identical(wrapped, want), grown, '\\n')"
    ), env = c("OMP_THREAD_LIMIT=100000", "OMP_DYNAMIC=false"))
    info <- sprintf("n_threads = %d", k)
    expect_identical(attr(out, "status"), 0L, info = info)
    result <- tagged_output(out, "RESULT")
    expect_identical(result[1:2], c("TRUE", "TRUE"), info = info)
    if (isTRUE(result[3] != "NA")) expect_identical(as.integer(result[3]), cases$new_threads[i], info = info)
  }
})
