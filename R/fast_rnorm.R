fast_rnorm <- function(n, mean = 0, sd = 1, key = NULL, start = 0,
                       n_threads = default_threads()) {
  # The usual call (one double n, a drawn key, the first element) takes a
  # handful of primitive tests before the .Call: at n = 1000 the whole call
  # costs about 6 microseconds (1.4 of them R's generator's draws for the
  # key), and each further R function call would add a few tenths of one.
  # Everything else goes through the helpers below.
  if (!(is.double(n) && length(n) == 1L && !is.na(n) && n >= 0 &&
        n <= 4503599627370496 && n == trunc(n))) {
    n <- rnorm_count(n, mean, sd, sys.call())
  }
  if (!missing(start)) check_start(start, n, sys.call())
  if (is.null(key)) {
    # R's generator is used only by a call that returns random numbers and
    # will not fail: its draws are then taken exactly when the user expects.
    # The routine draws rnorm_key()'s four numbers itself when key is NULL,
    # after reading its arguments; arguments it will refuse, and calls that
    # return no random number, get a key that draws nothing.
    if (!(n > 0 && length(mean) && length(sd) &&
          (is.double(mean) && is.double(sd) || numeric_arg(mean) && numeric_arg(sd)) &&
          (missing(n_threads) || is_thread_count(n_threads)))) {
      key <- no_key
    }
  } else if (!inherits(key, "quorvel_key")) {
    key <- rnorm_key(key)
  }
  .Call(C_fast_rnorm, n, mean, sd, key, start,
        if (missing(n_threads)) quote(expr = ) else n_threads)
}

# A valid key for the calls that take no random number.
no_key <- c(0, 0)

# mean and sd as stats::rnorm takes them: double, logical or integer but not
# a factor (its C code's isNumeric()).
numeric_arg <- function(x) {
  is.double(x) || is.logical(x) || (is.integer(x) && !is.factor(x))
}

# n as stats::rnorm reads it (R 4.2's do_random): a vector's length when it
# has more than one element; otherwise its first element as a double
# (strings parsed, with the warning "NAs introduced by coercion"; a list's
# element is not looked at), truncated, and refused when NA, negative or
# beyond 2^52. mean and sd are looked at first, as stats does: a call with
# a non-numeric one fails before n is coerced. Errors and warnings name the
# user's call.
rnorm_count <- function(n, mean, sd, call) {
  invalid <- function() stop(simpleError("invalid arguments", call))
  if (!numeric_arg(mean) || !numeric_arg(sd)) invalid()
  if (is.null(n) || !(is.atomic(n) || is.list(n) || is.expression(n))) invalid()
  len <- length(unclass(n))
  if (len != 1L) return(as.double(len))
  if (!is.atomic(n) || is.raw(n)) invalid()
  d <- withCallingHandlers(
    as.double(unclass(n)),
    warning = function(w) {
      warning(simpleWarning(conditionMessage(w), call))
      invokeRestart("muffleWarning")
    }
  )
  if (is.na(d) || d < 0 || d > 4503599627370496) invalid()
  trunc(d)
}

# start: a whole number >= 0 (double or integer) with start + n <= 2^53, the
# stream's length. 2^53 - start is exact where start + n might round.
check_start <- function(start, n, call) {
  if (!((is.double(start) || is.integer(start)) && !is.object(start) &&
        length(start) == 1L && !is.na(start) && start >= 0 && start < Inf &&
        start == trunc(start))) {
    stop(simpleError("'start' must be a single whole number >= 0", call))
  }
  if (n > 9007199254740992 - start) {
    stop(simpleError("'start' + 'n' must be at most 2^53, the length of a key's stream", call))
  }
}

rnorm_key <- function(seed = NULL) {
  if (is.null(seed)) {
    # Four 16-bit draws, floor(65536 * u) for u from unif_rand(): exact for
    # every kind of R's generator, and unlike sample()'s draws the same
    # under either sample.kind.
    d <- floor(runif(4L, 0, 65536))
    return(new_key(d[1L] * 65536 + d[2L], d[3L] * 65536 + d[4L]))
  }
  if (inherits(seed, "quorvel_key")) {
    if (!is_key(seed)) stop("invalid key: not two whole numbers in [0, 2^32)", call. = FALSE)
    return(seed)
  }
  if (is.character(seed) && length(seed) == 1L && !is.na(seed) &&
      grepl("^0[xX][0-9a-fA-F]{1,16}$", seed)) {
    digits <- substring(seed, 3L)
    digits <- paste0(strrep("0", 16L - nchar(digits)), digits)
    w <- strtoi(substring(digits, c(1L, 5L, 9L, 13L), c(4L, 8L, 12L, 16L)), 16L)
    return(new_key(w[1L] * 65536 + w[2L], w[3L] * 65536 + w[4L]))
  }
  if ((is.double(seed) || is.integer(seed)) && !is.object(seed) && length(seed) == 1L &&
      !is.na(seed) && seed >= 0 && seed < 9007199254740992 && seed == trunc(seed)) {
    seed <- as.double(seed)
    hi <- floor(seed / 4294967296)
    return(new_key(hi, seed - hi * 4294967296))
  }
  stop("'seed' must be NULL, a whole number in [0, 2^53) or a string of ",
       "\"0x\" and 1 to 16 hexadecimal digits", call. = FALSE)
}

new_key <- function(hi, lo) structure(c(hi, lo), class = "quorvel_key")

is_key <- function(k) {
  is.double(k) && length(k) == 2L && !anyNA(k) && all(k >= 0 & k < 4294967296 & k == trunc(k))
}

format.quorvel_key <- function(x, ...) {
  if (!is_key(x)) return("<invalid quorvel_key>")
  w <- c(x[[1L]] %/% 65536, x[[1L]] %% 65536, x[[2L]] %/% 65536, x[[2L]] %% 65536)
  sprintf("0x%04x%04x%04x%04x", as.integer(w[1L]), as.integer(w[2L]),
          as.integer(w[3L]), as.integer(w[4L]))
}

print.quorvel_key <- function(x, ...) {
  cat("<quorvel_key ", format(x), ">\n", sep = "")
  invisible(x)
}
