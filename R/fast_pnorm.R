fast_pnorm <- function(q, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE,
                       n_threads = default_threads()) {
  # The default is checked where it is made. A given count that is in the
  # int range passes this test written out in place (calling a helper would
  # cost more than the test); anything else is sorted out or refused.
  if (!missing(n_threads) &&
      !((is.double(n_threads) || is.integer(n_threads)) && length(n_threads) == 1L &&
        !is.na(n_threads) && n_threads >= 1 && n_threads <= 2147483647 &&
        n_threads == floor(n_threads))) {
    n_threads <- checked_threads(n_threads)
  }

  # The common call, Phi of a plain double vector, goes straight to the
  # routine: no copy, no scratch, nothing allocated but the result.
  if (is.double(q) && is.null(attributes(q)) &&
      ((missing(mean) && missing(sd) && missing(lower.tail) && missing(log.p)) ||
       standard_args(mean, sd, lower.tail, log.p))) {
    return(.Call(C_fast_pnorm, q, n_threads))
  }

  # Every other call is one pass of the general routine over double vectors;
  # other numeric types are coerced first (a copy each). The routine reads
  # the flags and warns as stats::pnorm does, and R names this call in its
  # errors and warnings, since the .Call is made from here.
  if (is.double(q) && is.double(mean) && is.double(sd)) {
    y <- .Call(C_fast_pnorm_full, q, mean, sd, lower.tail, log.p, n_threads)
  } else {
    if (!is_numeric_arg(q) || !is_numeric_arg(mean) || !is_numeric_arg(sd)) {
      stop(simpleError("Non-numeric argument to mathematical function", sys.call()))
    }
    y <- .Call(C_fast_pnorm_full, as.double(q), as.double(mean), as.double(sd),
               lower.tail, log.p, n_threads)
  }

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

# What stats::pnorm accepts as q, mean and sd: logical, integer (but not a
# factor) and double vectors, with any attributes.
is_numeric_arg <- function(x) {
  switch(typeof(x),
    double = , logical = TRUE,
    integer = !inherits(x, "factor"),
    FALSE
  )
}
