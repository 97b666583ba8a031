# The default of fast_pnorm()'s n_threads: the number of CPUs this process
# may use. Working it out reads files, environment variables and options and
# runs a command (a tenth of a second the first time), so it is done once per
# session and kept in `default_cache$n`. Only the package's own option is
# read on every call: a call that leaves n_threads out pays for each option
# read (half a microsecond each, a fifth of a short call), and this one is
# the way to change the count within a session.
default_cache <- new.env(parent = emptyenv())

# The compiled routines run results of at most this many elements on the
# calling thread alone, whatever count they are given.
serial_max_length <- 10000L

# A call that leaves n_threads out asks for one thread more per this many
# elements, up to the default count. Below it a second thread saves less
# than it can cost: on a quiet machine it saves a millisecond or two at
# most, but on a busy one the call may wait 4 to 12 ms for it to be given a
# core (measured with bench/busy-core.R; see DEVELOPMENT.md), and from here
# on the one-thread call takes about that long or more.
team_min_length <- 2000000L

# The number of threads a call on a result of n elements asks for when
# n_threads is left out. Results of at most serial_max_length elements run
# on one thread whatever the count, so the default is not looked at for
# them: reading the option costs a fifth of a short call.
default_team <- function(n) {
  if (n <= serial_max_length) return(1L)
  k <- default_threads()
  grown <- n %/% team_min_length + 1
  if (grown < k) grown else k
}

# The option quorvel.threads when it is set, otherwise the count worked out
# by default_made(); 1 in a process forked from the session, where every
# call runs on one thread. The option's test is written out in place rather
# than calling checked_threads(): every call that leaves n_threads out comes
# this way, and a call costs more than the test.
default_threads <- function() {
  n <- getOption("quorvel.threads")
  if (is.null(n)) {
    n <- default_cache$n
    if (is.null(n)) n <- default_cache$n <- default_made(getOption("mc.cores"))
  } else if (!((is.double(n) || is.integer(n)) && length(n) == 1L && !is.na(n) &&
               n >= 1 && n <= 2147483647 && n == trunc(n))) {
    n <- checked_threads(n, from_option = TRUE, call = sys.call())
  }
  if (.Call(C_in_forked_child)) 1L else n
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

# The limits of the environment, read when the default is worked out (the
# OpenMP runtime, too, reads its variables once, when it is loaded; a change
# within the session is made with the option), and whether this process is
# a socket cluster's worker.
session_limits <- function() {
  requested <- whole_number_env("QUORVEL_NUM_THREADS")
  if (is.na(requested) && nzchar(Sys.getenv("QUORVEL_NUM_THREADS"))) {
    warning("environment variable QUORVEL_NUM_THREADS is not a whole ",
            "number >= 1; it is ignored", call. = FALSE)
  }
  # OMP_NUM_THREADS may list a count per nesting level; the first is this
  # level's.
  openmp <- c(whole_number_env("OMP_NUM_THREADS", first_of_list = TRUE),
              whole_number_env("OMP_THREAD_LIMIT"))
  list(
    requested = requested,
    openmp = if (all(is.na(openmp))) NA_integer_ else min(openmp, na.rm = TRUE),
    socket_worker = is_socket_worker()
  )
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
# an error that names where the count came from and, as R's own errors do,
# the call it was given to: a wrapper passes its own, `call = sys.call()`
# (NULL names none). Whole numbers past the int range would reach the
# routine as NA (one thread, with a coercion warning); they ask for the most
# threads instead.
checked_threads <- function(n, from_option = FALSE, call = NULL) {
  if (!is_thread_count(n)) {
    what <- if (from_option) {
      "option 'quorvel.threads' (the default of 'n_threads')"
    } else {
      "'n_threads'"
    }
    stop(simpleError(paste(what, "must be a single whole number >= 1"), call))
  }
  if (n > 2147483647) 2147483647L else n
}
