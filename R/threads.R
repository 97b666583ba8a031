# The default of fast_pnorm()'s n_threads: the number of CPUs this process
# may use. Working it out reads files, environment variables and runs a
# command (a tenth of a second the first time), so it is done once and kept
# while its inputs stay the same; the options are read on every call, since
# they may change at any time.

# What the default came to. `plain` is the default while the option
# mc.cores is unset, the common case; `mc` is the last value of mc.cores
# seen otherwise and `with_mc` the default made with it (see
# default_with_mc()); `session` holds what is read once per session (see
# session_limits()).
default_cache <- new.env(parent = emptyenv())

# The option quorvel.threads when it is set, otherwise the count worked out
# by default_made(). The option's test is written out in place rather than
# calling checked_threads(): every call that leaves n_threads out comes this
# way, and a call costs more than the test.
default_threads <- function() {
  n <- getOption("quorvel.threads")
  if (is.null(n)) {
    # The parallel ecosystem lowers mc.cores inside its workers (future sets
    # it to 1 in every future), so a change must be seen on the next call.
    mc <- getOption("mc.cores")
    if (is.null(mc)) {
      n <- default_cache$plain
      if (is.null(n)) n <- default_cache$plain <- default_made(NULL)
      return(n)
    }
    # The number it was last? Compared in place, since a call costs more.
    prev <- default_cache$mc_number
    if (!is.null(prev) && is.numeric(mc) && length(mc) == 1L && !is.na(mc) &&
        mc == prev) {
      return(default_cache$with_mc)
    }
    return(default_with_mc(mc))
  }
  if ((is.double(n) || is.integer(n)) && length(n) == 1L && !is.na(n) &&
      n >= 1 && n <= 2147483647 && n == trunc(n)) {
    return(n)
  }
  checked_threads(n, from_option = TRUE)
}

# The default with mc.cores set to `mc`, worked out again when `mc` is not
# what it was last time. `mc_number` keeps a number for the quick test of
# default_threads(), NULL when mc.cores is something else.
default_with_mc <- function(mc) {
  if (!identical(mc, default_cache$mc)) {
    default_cache$with_mc <- default_made(mc)
    default_cache$mc <- mc
    default_cache$mc_number <- if (is.numeric(mc) && length(mc) == 1L && !is.na(mc)) mc
  }
  default_cache$with_mc
}

# The default when the option quorvel.threads is unset, with the option
# mc.cores at `mc`: QUORVEL_NUM_THREADS as given when it is set; one thread
# in a worker of a socket cluster, whose parent already keeps the CPUs busy
# with one process each; otherwise the CPUs that parallelly finds this
# process may use (affinity, cgroup quotas, batch schedulers' allocations,
# R CMD check's limit, mc.cores, its own settings), capped by
# OMP_NUM_THREADS and OMP_THREAD_LIMIT.
default_made <- function(mc) {
  limits <- session_limits()
  if (!is.na(limits$requested)) return(limits$requested)
  if (limits$socket_worker) return(1L)
  if (!is.null(mc) && !is_core_count(mc)) {
    # mc.cores is not this package's option; one that parallelly cannot
    # read is set aside for this count, with a word unless it is merely
    # past the int range (no limit then), rather than failing every call.
    beyond <- is.numeric(mc) && length(mc) == 1L && !is.na(mc) && mc > 2147483647
    if (!beyond) {
      warning("option 'mc.cores' is not a single whole number >= 0; ",
              "the default of 'n_threads' leaves it aside", call. = FALSE)
    }
    old <- options(mc.cores = NULL)
    on.exit(options(old))
  }
  n <- as.integer(parallelly::availableCores())
  min(n, limits$openmp, na.rm = TRUE)
}

# mc.cores as parallelly reads it: a whole number >= 0 (0 meaning the main
# process alone) within the int range, or NA for no limit.
is_core_count <- function(mc) {
  is.atomic(mc) && length(mc) == 1L &&
    (is.na(mc) || (is.numeric(mc) && mc >= 0 && mc <= 2147483647 && mc == trunc(mc)))
}

# What is read once per session, the first time the default is worked out:
# the environment (the OpenMP runtime, too, reads its variables once, when
# it is loaded; a change within the session is made with the option) and
# whether this process is a socket cluster's worker.
session_limits <- function() {
  if (is.null(default_cache$session)) {
    requested <- whole_number_env("QUORVEL_NUM_THREADS")
    if (is.na(requested) && nzchar(Sys.getenv("QUORVEL_NUM_THREADS"))) {
      warning("environment variable QUORVEL_NUM_THREADS is not a whole ",
              "number >= 1; it is ignored", call. = FALSE)
    }
    # OMP_NUM_THREADS may list a count per nesting level; the first is
    # this level's.
    openmp <- c(whole_number_env("OMP_NUM_THREADS", first_of_list = TRUE),
                whole_number_env("OMP_THREAD_LIMIT"))
    default_cache$session <- list(
      requested = requested,
      openmp = if (all(is.na(openmp))) NA_integer_ else min(openmp, na.rm = TRUE),
      socket_worker = is_socket_worker()
    )
  }
  default_cache$session
}

# An environment variable holding a whole number >= 1 (counts past the int
# range become its largest value), or NA when it is unset or anything else.
whole_number_env <- function(name, first_of_list = FALSE) {
  value <- Sys.getenv(name)
  if (first_of_list) value <- sub(",.*", "", value)
  value <- trimws(value)
  if (!grepl("^[0-9]+$", value)) return(NA_integer_)
  n <- as.numeric(value)
  if (n < 1) NA_integer_ else as.integer(min(n, 2147483647))
}

# Workers of socket clusters (parallel::makeCluster(), parallelly's
# makeClusterPSOCK() and so the future package's multisession and cluster
# plans) are R processes started to run parallel::.workRSOCK; it is named on
# their command line.
is_socket_worker <- function() {
  any(grepl("parallel:::[.](work|slave)RSOCK", commandArgs()))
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
