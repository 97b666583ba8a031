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

test_that("short arrays give the R function's bits", {
  # Arrays of one element go through the scalar entries, longer ones
  # through the block routines, the standard forms' short ones straight
  # from the entry, and again through the core where an element is special
  # (and in place): each table cut into pieces of n (one to five, and
  # lengths that end a register, a group and a group and a register with
  # AVX-512 and AVX2), means and sds of one value, one per element or two
  # and three recycled, in place or not.
  pieces <- function(s, n) {
    k <- length(s$x)
    cut <- function(v, from) if (length(v) == k) v[from:(from + n - 1L)] else v
    lapply(seq(1L, k - n + 1L, by = n), function(from) {
      p <- s
      p$x <- s$x[from:(from + n - 1L)]
      p$mean <- cut(s$mean, from)
      p$sd <- cut(s$sd, from)
      p
    })
  }
  full <- Filter(function(s) grepl("^[pdq]norm_(std|ms)$", s$fn), all_calls())
  for (n in c(1:5, 9L, 17L, 33L)) {
    calls <- unlist(lapply(full, pieces, n), recursive = FALSE)
    calls <- Filter(function(s) all(c(length(s$mean), length(s$sd)) %in% c(1L, n, if (n > 3L) 2:3)),
                    calls)
    # Every 7th piece (every 23rd under valgrind): primes that divide no
    # count of pieces per call, so that from call to call the pieces taken
    # move along the table and each special value still meets many forms.
    # The longer pieces are fewer: every one of them is taken.
    calls <- calls[seq(1L, length(calls), by = if (n > 5L) thin else if (thin > 1L) 23L else 7L)]
    r <- .Call(ns$C_api_run, calls)
    expect_same_as_r(calls, r$out, r$status)
  }
})

test_that("bad arguments are refused without writing; empty arrays do nothing", {
  expect_true(all(.Call(ns$C_api_bad_arguments)))
  expect_identical(.Call(ns$C_api_empty), rep(0L, 15L))
})
