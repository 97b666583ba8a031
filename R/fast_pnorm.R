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
  pnorm_general(q, mean, sd, lower.tail, log.p, n_threads, sys.call())
}

# mean 0, sd 1, lower tail, probabilities (not logs), written out explicitly.
# Written out rather than calling is_number(): a call costs more than the test.
standard_args <- function(mean, sd, lower.tail, log.p) {
  (is.double(mean) || is.integer(mean)) && !is.object(mean) && length(mean) == 1L &&
    !is.na(mean) && mean == 0 &&
    (is.double(sd) || is.integer(sd)) && !is.object(sd) && length(sd) == 1L &&
    !is.na(sd) && sd == 1 &&
    is.logical(lower.tail) && length(lower.tail) == 1L && !is.na(lower.tail) &&
    lower.tail &&
    is.logical(log.p) && length(log.p) == 1L && !is.na(log.p) && !log.p
}

is_number <- function(x, value) {
  (is.double(x) || is.integer(x)) && !is.object(x) && length(x) == 1L &&
    !is.na(x) && x == value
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

# lower.tail and log.p are read the way the compiled stats routines read
# them (R's asInteger): the first element, coerced, with its warnings; NA,
# NULL, lists and other non-atomic values count as TRUE, raw is an error.
as_flag <- function(x) {
  if (is.raw(x)) stop("unimplemented type 'raw' in 'asInteger'\n", call. = FALSE)
  if (!is.atomic(x) || length(x) == 0L) return(TRUE)
  v <- as.integer(x[[1L]])
  is.na(v) || v != 0L
}

# The data of a numeric argument as a double vector without attributes.
bare_double <- function(x) {
  if (!is.null(attributes(x))) attributes(x) <- NULL
  if (!is.double(x)) x <- as.double(x)
  x
}

# Below this (and above its negation) Phi leaves the normal doubles and
# log(Phi) loses digits; stats::pnorm works these out on the log scale.
log_tail_bound <- 37.5

pnorm_general <- function(q, mean, sd, lower.tail, log.p, n_threads, call) {
  if (!is_numeric_arg(q) || !is_numeric_arg(mean) || !is_numeric_arg(sd)) {
    stop(simpleError("Non-numeric argument to mathematical function", call))
  }
  nq <- length(q)
  nm <- length(mean)
  ns <- length(sd)
  if (nq == 0L || nm == 0L || ns == 0L) return(numeric(0))
  n <- max(nq, nm, ns)
  lower <- as_flag(lower.tail)
  logp <- as_flag(log.p)
  # Attributes come from the first argument as long as the result.
  donor <- if (n == nq) q else if (n == nm) mean else sd

  if (is_number(mean, 0) && is_number(sd, 1) && lower && !logp) {
    x <- if (is.double(q)) q else as.vector(q, "double")
    y <- .Call(C_fast_pnorm, x, n_threads)
    if (!is.null(attributes(q))) attributes(y) <- attributes(q)
    return(y)
  }

  x <- bare_double(q)
  mu <- bare_double(mean)
  sigma <- bare_double(sd)
  # Recycle as stats::pnorm does, without arithmetic's warning about
  # lengths that are not multiples of each other.
  if (nq != n && nq != 1L) x <- rep_len(x, n)
  if (nm != n && nm != 1L) mu <- rep_len(mu, n)
  if (ns != n && ns != 1L) sigma <- rep_len(sigma, n)

  z <- if (is_number(mu, 0) && is_number(sigma, 1)) x else (x - mu) / sigma
  if (length(z) != n) z <- rep_len(z, n)
  # The upper tail is Phi(-z): negation is exact, 1 - Phi(z) is not.
  if (!lower) z <- -z

  special <- NULL
  if (anyNA(z) || any(sigma <= 0, na.rm = TRUE)) {
    special <- special_cases(z, x, mu, sigma, lower)
    z[special$at] <- special$z
  }

  if (!logp) {
    y <- .Call(C_fast_pnorm, z, n_threads)
  } else {
    y <- log_phi(z, n_threads)
  }
  if (!is.null(special)) {
    # Missing values exactly as stats::pnorm gives them: R's NA when an
    # argument is NA, R's NaN otherwise.
    y[special$at[special$na]] <- NA_real_
    y[special$at[special$nan]] <- NaN
    if (any(special$produced)) warning(simpleWarning("NaNs produced", call))
  }
  attributes(y) <- attributes(donor)
  y
}

# The elements where (q - mean) / sd is NA or NaN, or sd is not positive,
# sorted out as stats::pnorm does: NA or NaN arguments give NA or NaN; an
# infinite q equal to mean, or a negative sd, gives NaN with a warning; what
# is left (sd 0 or -0, infinite sd, infinite q and mean) is the step at mean,
# 0 below it and 1 from it on, here as z = -Inf or Inf.
special_cases <- function(z, x, mu, sigma, lower) {
  bad <- is.na(z)
  if (any(sigma <= 0, na.rm = TRUE)) bad <- bad | (!is.na(sigma) & sigma <= 0)
  at <- which(bad)
  pick <- function(v) if (length(v) == 1L) rep_len(v, length(at)) else v[at]
  xi <- pick(x)
  mi <- pick(mu)
  si <- pick(sigma)
  na <- (is.na(xi) & !is.nan(xi)) | (is.na(mi) & !is.nan(mi)) |
    (is.na(si) & !is.nan(si))
  nan <- !na & (is.nan(xi) | is.nan(mi) | is.nan(si))
  produced <- !na & !nan & ((is.infinite(xi) & xi == mi) | si < 0)
  step <- !na & !nan & !produced
  zi <- z[at]
  zi[step] <- ifelse(xi[step] < mi[step], -Inf, Inf)
  if (!lower) zi[step] <- -zi[step]
  zi[na | nan | produced] <- NaN
  list(at = at, z = zi, na = na, nan = nan | produced, produced = produced)
}

# log(Phi(z)), accurate over the whole line: from the smaller tail p, log(p)
# where Phi(z) is at most 1/2 and log1p(-p) where it is near 1; past the
# bound, where p underflows, stats::pnorm's own log-scale evaluation.
log_phi <- function(z, n_threads) {
  p <- .Call(C_fast_pnorm, -abs(z), n_threads)
  y <- log(p)
  upper <- which(z > 0)
  y[upper] <- log1p(-p[upper])
  far <- which(abs(z) > log_tail_bound)
  if (length(far)) y[far] <- stats::pnorm(z[far], log.p = TRUE)
  y
}
