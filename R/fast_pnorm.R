fast_pnorm <- function(q, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE,
                       n_threads = default_threads()) {
  # The common call, Phi of a plain double vector with every other argument
  # left out (nargs() counts those given), goes straight to the routine: a
  # few cheap tests, no copy, nothing allocated but the result. Vectors this
  # short run on one thread whatever the count, so the default is not worked
  # out for them: reading the option costs a fifth of a short call.
  if (nargs() == 1L && is.double(q) && is.null(attributes(q))) {
    if (length(q) <= serial_max_length) return(.Call(C_fast_pnorm, q, 1L))
    return(.Call(C_fast_pnorm, q, default_team(length(q))))
  }

  # The default is checked where it is made, and made only for results long
  # enough to be split. A given count that is in the int range passes this
  # test written out in place (calling a helper would cost more than the
  # test); anything else is sorted out or refused.
  if (missing(n_threads)) {
    n_threads <- default_team(max(length(q), length(mean), length(sd)))
  } else if (
      !((is.double(n_threads) || is.integer(n_threads)) && length(n_threads) == 1L &&
        !is.na(n_threads) && n_threads >= 1 && n_threads <= 2147483647 &&
        n_threads == floor(n_threads))) {
    n_threads <- checked_threads(n_threads, call = sys.call())
  }

  # Every other call is one pass of the general routine, which refuses,
  # coerces, reads the flags, warns and gives the result its attributes as
  # stats::pnorm does (and takes the plain routine's way when the other
  # arguments are the standard ones). R names this call in its errors and
  # warnings, since the .Call is made from here.
  .Call(C_fast_pnorm_full, q, mean, sd, lower.tail, log.p, n_threads)
}
