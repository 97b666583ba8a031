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

default_threads <- function() {
  getOption("quorvel.threads", cpu_count())
}
