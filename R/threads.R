# The number of logical processors, found once per session: detectCores()
# starts a shell on some platforms, too slow to pay on every call.
cpu_count_cache <- new.env(parent = emptyenv())

cpu_count <- function() {
  if (is.null(cpu_count_cache$n)) {
    n <- parallel::detectCores(logical = TRUE)
    cpu_count_cache$n <- if (is.na(n) || n < 1L) 1L else as.integer(n)
  }
  cpu_count_cache$n
}

# A thread count is a single whole number >= 1, given as an integer or a
# double. Logical values are refused on purpose: TRUE is no number of threads.
is_thread_count <- function(x) {
  (is.double(x) || is.integer(x)) && length(x) == 1L && !is.na(x) &&
    x >= 1 && x < Inf && x == trunc(x)
}

# Returns a valid thread count as the routine should get it, or stops with
# an error that names where the count came from. Whole numbers past the int
# range would reach the routine as NA (one thread, with a coercion warning);
# they ask for the most threads instead.
checked_threads <- function(n, from_option = FALSE) {
  if (!is_thread_count(n)) {
    what <- if (from_option) {
      "option 'quorvel.threads' (the default of 'n_threads')"
    } else {
      "'n_threads'"
    }
    stop(what, " must be a single whole number >= 1", call. = FALSE)
  }
  if (n > 2147483647) 2147483647L else n
}

# The default of fast_pnorm()'s n_threads: the option quorvel.threads when it
# is set, otherwise every logical processor. getOption() is called without a
# default, its quickest form.
default_threads <- function() {
  n <- getOption("quorvel.threads")
  if (is.null(n)) return(cpu_count())
  checked_threads(n, from_option = TRUE)
}
