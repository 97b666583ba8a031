# What a call gives: its value or error message, and the messages of its
# warnings, so that fast_pnorm() and stats::pnorm() can be set side by side.
outcome <- function(fun, args) {
  warnings <- character()
  value <- withCallingHandlers(
    tryCatch(do.call(fun, args), error = function(e) structure(conditionMessage(e), class = "failed")),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  list(value = value, warnings = warnings)
}

# fast(...) against the stats function slow(...) on the same arguments: the
# same error, or the same warnings, attributes, NA and NaN positions, and
# values within the kernel's accuracy element by element.
expect_like_stats <- function(fast, slow, args, n_threads = 2L) {
  label <- paste(deparse(args, width.cutoff = 200L, nlines = 3L), collapse = " ")
  want <- outcome(slow, args)
  got <- outcome(fast, c(args, n_threads = n_threads))
  if (inherits(want$value, "failed")) {
    expect(inherits(got$value, "failed") && identical(c(got$value), c(want$value)),
           sprintf("%s: stats fails with '%s', quorvel gives %s",
                   label, want$value, paste(format(got$value), collapse = " ")))
    return(invisible())
  }
  expect(!inherits(got$value, "failed"),
         sprintf("%s: quorvel fails with '%s'", label, got$value))
  if (inherits(got$value, "failed")) return(invisible())
  expect_identical(got$warnings, want$warnings, label = label)
  expect_identical(attributes(got$value), attributes(want$value), label = label)
  expect_identical(typeof(got$value), "double", label = label)
  expect_near_pnorm(as.vector(unclass(got$value)), as.vector(unclass(want$value)))
}

expect_like_pnorm <- function(..., n_threads = 2L) {
  expect_like_stats(quorvel::fast_pnorm, stats::pnorm, list(...), n_threads)
}

expect_like_dnorm <- function(..., n_threads = 2L) {
  expect_like_stats(quorvel::fast_dnorm, stats::dnorm, list(...), n_threads)
}

# Every combination of the two flags, one per row.
tails_and_scales <- expand.grid(lower.tail = c(TRUE, FALSE), log.p = c(FALSE, TRUE))

expect_like_qnorm <- function(..., n_threads = 2L) {
  expect_like_stats(quorvel::fast_qnorm, stats::qnorm, list(...), n_threads)
}
