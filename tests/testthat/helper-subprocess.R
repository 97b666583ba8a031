# Wall-clock bounds in these tests are there so that a hang fails instead of
# stalling the run, never to judge speed: each is many times what its work
# takes on a loaded machine. QUORVEL_TEST_TIME_SCALE (a positive number,
# default 1) stretches all of them, for slow setups such as a sanitizer build
# on a crowded machine.
time_bound <- function(seconds) {
  scale <- suppressWarnings(as.numeric(Sys.getenv("QUORVEL_TEST_TIME_SCALE", "1")))
  if (length(scale) != 1L || is.na(scale) || scale <= 0) scale <- 1
  seconds * scale
}

# A socket cluster of n workers, each with quorvel loaded from this run's
# library path; the caller stops it (on.exit(parallel::stopCluster(cl))).
quorvel_cluster <- function(n = 2L) {
  cl <- parallel::makePSOCKcluster(n, timeout = time_bound(600))
  parallel::clusterCall(cl, function(p) {
    .libPaths(p)
    library(quorvel)
    NULL
  }, .libPaths())
  cl
}

# Runs R code in a fresh R process that sees this run's library path, with
# extra environment variables ("NAME=value") and a time bound in seconds
# (stretched by time_bound()), so that a hang fails the test instead of
# stalling the run. Returns the output lines, with the exit status as
# attribute "status" (124 after a timeout).
#
# The output goes to a file rather than a pipe: the run then ends when the R
# process does, not when the last process that inherited its output (a
# forked child still being reaped, say) lets go of it.
run_fresh_r <- function(code, env = character(), timeout = 300) {
  script <- tempfile(fileext = ".R")
  log <- tempfile(fileext = ".log")
  on.exit(unlink(c(script, log)))
  writeLines(code, script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  status <- suppressWarnings(system2(
    file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
    stdout = log, stderr = log, timeout = time_bound(timeout),
    env = c(paste0("R_LIBS=", shQuote(libs)), env)
  ))
  out <- if (file.exists(log)) readLines(log, warn = FALSE) else character()
  attr(out, "status") <- as.integer(status)
  out
}

# Whether the installed shared library was linked with an OpenMP runtime.
built_with_openmp <- function() {
  so <- getLoadedDLLs()[["quorvel"]][["path"]]
  length(grepRaw("GOMP_parallel", readBin(so, "raw", file.size(so)))) > 0
}

# R code for a child script (Linux; NA where threads cannot be listed):
# - tasks() counts the process's threads;
# - thread_ids() lists them, and new_threads(before) counts the threads alive
#   now that were not in the list `before`.
# Counts are exact only around the first parallel region of a process. When
# a later region has a smaller team, the OpenMP runtime tells the surplus
# pool threads to exit, and they do so on their own time: on a busy machine
# they are still listed while the next larger team starts new ones.
tasks_code <- paste(c(
  paste(
    "tasks <- function() if (dir.exists('/proc/self/task'))",
    "length(list.files('/proc/self/task')) else NA"
  ),
  paste(
    "thread_ids <- function() if (dir.exists('/proc/self/task'))",
    "list.files('/proc/self/task') else NA"
  ),
  paste(
    "new_threads <- function(before) if (anyNA(before)) NA else",
    "length(setdiff(thread_ids(), before))"
  )
), collapse = "\n")

# The words a child printed after `label` with cat(label, ...), or NA when it
# printed no such line (it died or hung first).
tagged_output <- function(out, label) {
  line <- grep(paste0("^", label, " "), out, value = TRUE)
  if (length(line) != 1L) return(NA_character_)
  strsplit(line, " ")[[1]][-1]
}
