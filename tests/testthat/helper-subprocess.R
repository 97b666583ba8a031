# Runs R code in a fresh R process that sees this run's library path, with
# extra environment variables ("NAME=value") and a time bound, so that a hang
# fails the test instead of stalling the run. Returns the output lines, with
# the exit status as attribute "status" (124 after a timeout).
run_fresh_r <- function(code, env = character(), timeout = 120) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(code, script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  out <- suppressWarnings(system2(
    file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
    stdout = TRUE, stderr = TRUE, timeout = timeout,
    env = c(paste0("R_LIBS=", shQuote(libs)), env)
  ))
  if (is.null(attr(out, "status"))) attr(out, "status") <- 0L
  out
}

# Whether the installed shared library was linked with an OpenMP runtime.
built_with_openmp <- function() {
  so <- getLoadedDLLs()[["quorvel"]][["path"]]
  length(grepRaw("GOMP_parallel", readBin(so, "raw", file.size(so)))) > 0
}

# R code for a child script: tasks() counts the process's threads (Linux),
# NA where that cannot be told.
tasks_code <- paste(
  "tasks <- function() if (dir.exists('/proc/self/task'))",
  "length(list.files('/proc/self/task')) else NA"
)

# The words a child printed after `label` with cat(label, ...), or NA when it
# printed no such line (it died or hung first).
tagged_output <- function(out, label) {
  line <- grep(paste0("^", label, " "), out, value = TRUE)
  if (length(line) != 1L) return(NA_character_)
  strsplit(line, " ")[[1]][-1]
}
