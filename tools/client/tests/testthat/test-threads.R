# The same calls inside the client's own OpenMP parallel region and on
# std::threads of its own: the same bits, and no thread made by quorvel
# where it promises to run on the calling thread alone.

# A few calls of each member on arrays long enough that a call would open a
# team of its own (each asks for 4 threads), and the short table's calls.
thread_calls <- function(nthreads) {
  long <- all_calls(n_x = 40001L, nthreads = nthreads, in_place = c("no", "x"))
  short <- all_calls(nthreads = nthreads, in_place = c("no", "x"))
  c(long[seq(1L, length(long), by = 23L * thin)], short[seq(2L, length(short), by = 11L)])
}

each_thread_same_as_r <- function(calls, r) {
  refs <- lapply(calls, r_reference)
  for (t in seq_along(r$out)) expect_same_as_r(calls, r$out[[t]], r$status[, t], refs)
}

test_that("inside the client's parallel region: the same bits, no nested team", {
  skip_if(.Call(ns$C_api_run_omp, list(), 2L)$tasks_before < 0, "no OpenMP or no /proc")
  calls <- thread_calls(4L)
  r <- .Call(ns$C_api_run_omp, calls, 3L)
  expect_length(r$out, 3L)
  each_thread_same_as_r(calls, r)
  # The client's team (made before the count) is all there may be.
  expect_lte(r$tasks_most, r$tasks_before)
})

test_that("on threads that neither R nor OpenMP made: the same bits", {
  calls <- thread_calls(1L)
  r <- .Call(ns$C_api_run_threads, calls, 3L)
  each_thread_same_as_r(calls, r)
  # With nthreads 1, on the calling threads alone.
  if (r$tasks_before > 0) expect_lte(r$tasks_most, r$tasks_before)
  # Asking for teams from foreign threads: each gets one of its own; the
  # bits stay the same.
  calls <- thread_calls(2L)
  each_thread_same_as_r(calls, .Call(ns$C_api_run_threads, calls, 2L))
})
