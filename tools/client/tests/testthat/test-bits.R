# Every function of the API against the R function of the same name, bit
# for bit, with the status against R's warning.

test_that("every member, form, tail and scale, in place or not, gives the R function's bits", {
  calls <- all_calls()
  r <- .Call(ns$C_api_run, calls)
  expect_same_as_r(calls, r$out, r$status)
  # Some calls produce NaN and some do not, so the status is tested both ways.
  expect_true(any(r$status == 1L) && any(r$status == 0L))
})

test_that("long arrays on several threads give the R function's bits", {
  # Longer than one thread's share and than one chunk of the threads'
  # division, so that the calls run on teams.
  calls <- all_calls(n_x = 70001L, nthreads = 3L, in_place = c("no", "x"))
  calls <- calls[seq(1L, length(calls), by = 5L * thin)]
  r <- .Call(ns$C_api_run, calls)
  expect_same_as_r(calls, r$out, r$status)
})

test_that("bad arguments are refused without writing; empty arrays do nothing", {
  expect_true(all(.Call(ns$C_api_bad_arguments)))
  expect_identical(.Call(ns$C_api_empty), rep(0L, 10L))
})
