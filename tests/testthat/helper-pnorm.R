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

# What sets fast(...) apart from the stats function slow(...) on the same
# arguments, as a sentence, or NULL: they must give the same error, or the
# same warnings, attributes, NA and NaN positions, and values within the
# kernel's accuracy element by element.
stats_difference <- function(fast, slow, args, n_threads = 2L) {
  want <- outcome(slow, args)
  got <- outcome(fast, c(args, n_threads = n_threads))
  if (inherits(want$value, "failed")) {
    if (inherits(got$value, "failed") && identical(c(got$value), c(want$value))) return(NULL)
    return(sprintf("stats fails with '%s', quorvel gives %s", want$value,
                   paste(format(got$value), collapse = " ")))
  }
  if (inherits(got$value, "failed")) return(sprintf("quorvel fails with '%s'", got$value))
  sides <- list(warnings = list(got$warnings, want$warnings),
                attributes = list(attributes(got$value), attributes(want$value)),
                type = list(typeof(got$value), "double"))
  for (what in names(sides)) {
    if (!identical(sides[[what]][[1]], sides[[what]][[2]])) {
      return(sprintf("%s differ: quorvel %s, stats %s", what,
                     paste(deparse(sides[[what]][[1]]), collapse = " "),
                     paste(deparse(sides[[what]][[2]]), collapse = " ")))
    }
  }
  near_difference(as.vector(unclass(got$value)), as.vector(unclass(want$value)))
}

call_label <- function(args) paste(deparse(args, width.cutoff = 200L, nlines = 3L), collapse = " ")

expect_like_stats <- function(fast, slow, args, n_threads = 2L) {
  difference <- stats_difference(fast, slow, args, n_threads)
  expect(is.null(difference),
         if (is.null(difference)) "" else sprintf("%s: %s", call_label(args), difference))
}

# The same for many calls, one for each list of arguments in calls (warnings
# are per call), as one expectation that names the first few that differ.
expect_each_like_stats <- function(fast, slow, calls, n_threads = 2L) {
  differences <- lapply(calls, function(args) stats_difference(fast, slow, args, n_threads))
  failed <- head(which(!vapply(differences, is.null, logical(1))), 5L)
  expect(length(failed) == 0L,
         paste(sprintf("%s: %s", vapply(calls[failed], call_label, ""),
                       unlist(differences[failed])), collapse = "\n"))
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
