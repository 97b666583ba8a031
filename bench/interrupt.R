# How soon a long call stops after a user's interrupt: a child R process
# runs fast_qnorm() on 2e8 elements (mean recycled, two threads), this
# process sends it SIGINT a moment into the call, and the child reports when
# its interrupt handler ran. Prints, per run, the uninterrupted call's time
# and the time from the signal to the handler. Linux and macOS.
#
# Usage: R_LIBS=<library with quorvel> Rscript bench/interrupt.R [runs]
runs <- as.integer(commandArgs(trailingOnly = TRUE)[1])
if (is.na(runs)) runs <- 3L
child <- tempfile(fileext = ".R")
writeLines(c(
  "library(quorvel)",
  "p <- rep_len(c(0.001, 0.3, 0.7, 0.999, 0.5), 2e8)",
  "m <- c(0, 1, 2)",
  "start <- Sys.time()",
  "invisible(fast_qnorm(p, m, 1, n_threads = 2))",
  "full <- as.numeric(Sys.time() - start, units = 'secs')",
  "invisible(gc())",
  "cat('READY', Sys.getpid(), full, '\\n')",
  "res <- tryCatch({ fast_qnorm(p, m, 1, n_threads = 2); 'finished' },",
  "  interrupt = function(e) 'interrupted')",
  "cat('STOPPED', res, sprintf('%.6f', as.numeric(Sys.time())), '\\n')"
), child)
tagged <- function(log, label) {
  lines <- if (file.exists(log)) readLines(log, warn = FALSE) else character()
  line <- grep(paste0("^", label, " "), lines, value = TRUE)
  if (length(line) != 1L) NULL else strsplit(line, " ")[[1]][-1]
}
wait_for <- function(log, label, seconds = 300) {
  deadline <- Sys.time() + seconds
  while (Sys.time() < deadline) {
    got <- tagged(log, label)
    if (!is.null(got)) return(got)
    Sys.sleep(0.02)
  }
  stop("the child did not print ", label)
}
cat(sprintf("%-4s %12s %14s %s\n", "run", "full call s", "interrupt s", "outcome"))
for (r in seq_len(runs)) {
  log <- tempfile(fileext = ".log")
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(child)),
          stdout = log, stderr = log, wait = FALSE)
  ready <- wait_for(log, "READY")
  Sys.sleep(0.2)
  sent <- as.numeric(Sys.time())
  tools::pskill(as.integer(ready[1]), tools::SIGINT)
  stopped <- wait_for(log, "STOPPED")
  cat(sprintf("%-4d %12.2f %14.3f %s\n", r, as.numeric(ready[2]),
              as.numeric(stopped[2]) - sent, stopped[1]))
  unlink(log)
}
