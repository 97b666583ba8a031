fast_pnorm <- function(q, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE,
                       n_threads = default_threads()) {
  # The common call, Phi of a plain double vector with every other argument
  # left out (nargs() counts those given), goes straight to the routine: a
  # few cheap tests, no copy, nothing allocated but the result.
  if (nargs() == 1L && is.double(q) && is.null(attributes(q))) {
    return(.Call(C_fast_pnorm, q, n_threads))
  }

  # The default is checked where it is made. A given count that is in the
  # int range passes this test written out in place (calling a helper would
  # cost more than the test); anything else is sorted out or refused.
  if (!missing(n_threads) &&
      !((is.double(n_threads) || is.integer(n_threads)) && length(n_threads) == 1L &&
        !is.na(n_threads) && n_threads >= 1 && n_threads <= 2147483647 &&
        n_threads == floor(n_threads))) {
    n_threads <- checked_threads(n_threads)
  }

  # The same call with a thread count, or with the standard arguments
  # written out.
  if (is.double(q) && is.null(attributes(q)) &&
      ((missing(mean) && missing(sd) && missing(lower.tail) && missing(log.p)) ||
       standard_args(mean, sd, lower.tail, log.p))) {
    return(.Call(C_fast_pnorm, q, n_threads))
  }

  # Every other call is one pass of the general routine, which refuses,
  # coerces, reads the flags and warns as stats::pnorm does; R names this
  # call in its errors and warnings, since the .Call is made from here.
  y <- .Call(C_fast_pnorm_full, q, mean, sd, lower.tail, log.p, n_threads)

  # The attributes of the first argument as long as the result, as
  # stats::pnorm gives them; none on an empty result.
  n <- length(y)
  if (n > 0L) {
    donor <- if (n == length(q)) q else if (n == length(mean)) mean else sd
    if (!is.null(attributes(donor))) attributes(y) <- attributes(donor)
  }
  y
}

# mean 0, sd 1, lower tail, probabilities (not logs), written out explicitly.
# Written out rather than calling helpers: a call costs more than the test.
standard_args <- function(mean, sd, lower.tail, log.p) {
  (is.double(mean) || is.integer(mean)) && !is.object(mean) && length(mean) == 1L &&
    !is.na(mean) && mean == 0 &&
    (is.double(sd) || is.integer(sd)) && !is.object(sd) && length(sd) == 1L &&
    !is.na(sd) && sd == 1 &&
    is.logical(lower.tail) && length(lower.tail) == 1L && !is.na(lower.tail) &&
    lower.tail &&
    is.logical(log.p) && length(log.p) == 1L && !is.na(log.p) && !log.p
}
