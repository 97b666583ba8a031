# Calls longer than a slice (2^22 elements) are worked through slice by
# slice, with a check for a user's interrupt on the calling thread between
# slices.

test_that("a call over several slices gives the bits of calls within one slice", {
  # Pieces split at a multiple of mean's and sd's lengths, so that the pieces
  # recycle them as the whole does; each piece is within one slice.
  k <- 4194300
  n <- k + 15 * 400
  x <- seq(-12, 12, length.out = n)
  p <- (seq_len(n) - 0.5) / n
  inject <- function(v) {
    v[c(7, k - 1, k + 1, n)] <- c(NA, NaN, Inf, -Inf)
    v
  }
  x <- inject(x)
  p <- inject(p)
  mean <- c(0, 1.5, NA)
  sd <- c(1, 2, 0, -1, NaN)
  first <- seq_len(k)
  rest <- (k + 1):n
  cases <- list(
    pnorm = function(v, i, m, s, ...) fast_pnorm(v[i], m, s, ...),
    dnorm = function(v, i, m, s, ...) fast_dnorm(v[i], m, s, ...),
    qnorm = function(v, i, m, s, ...) fast_qnorm(v[i], m, s, ...)
  )
  for (fn in names(cases)) {
    v <- if (fn == "qnorm") p else x
    for (threads in c(1L, 2L)) {
      flags <- if (fn == "dnorm") list(list(log = FALSE), list(log = TRUE)) else
        list(list(lower.tail = TRUE, log.p = FALSE), list(lower.tail = FALSE, log.p = TRUE))
      for (f in flags) {
        call <- function(i) suppressWarnings(do.call(
          cases[[fn]], c(list(v, i, mean, sd), f, n_threads = threads)
        ))
        whole <- call(seq_len(n))
        expect_identical(whole, c(call(first), call(rest)), label = paste(fn, threads))
      }
    }
    # The standard arguments take the plain path of Phi, NaN bits and all.
    if (fn == "pnorm") {
      expect_identical(fast_pnorm(x, n_threads = 2L),
                       c(fast_pnorm(x[first]), fast_pnorm(x[rest])))
    }
  }
  # The warning comes once, whichever slice produced the NaN.
  expect_warning(fast_qnorm(c(p[-n], 2)), "NaNs produced")
})

test_that("a long call stops soon after an interrupt, and R is healthy after it", {
  skip_on_os("windows")
  skip_on_cran()
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  log <- file.path(dir, "child.log")
  script <- file.path(dir, "child.R")
  writeLines(c(
    "library(quorvel)",
    # 2e8 probabilities, with mean recycled.
    "p <- rep_len(c(0.001, 0.3, 0.7, 0.999, 0.5), 2e8)",
    "m <- c(0, 1, 2)",
    "small <- c(-Inf, 0.1, 0.5, NA, NaN, 1, 2)",
    "before <- suppressWarnings(fast_qnorm(small, c(0, 1), 2))",
    "mid <- p[1:5e6]",
    "mid_before <- fast_qnorm(mid, m, 1, n_threads = 2)",
    # How long the whole call takes here, uninterrupted: ten times a tenth.
    "tenth <- p[1:2e7]",
    "start <- Sys.time()",
    "invisible(fast_qnorm(tenth, m, 1, n_threads = 2))",
    "full <- 10 * as.numeric(Sys.time() - start, units = 'secs')",
    "rm(tenth)",
    "invisible(gc())",
    "cat('READY', Sys.getpid(), full, '\\n')",
    "res <- tryCatch({ fast_qnorm(p, m, 1, n_threads = 2); 'finished' },",
    "  interrupt = function(e) 'interrupted')",
    "cat('STOPPED', res, sprintf('%.6f', as.numeric(Sys.time())), '\\n')",
    "rm(p); invisible(gc())",
    "healthy <- identical(suppressWarnings(fast_qnorm(small, c(0, 1), 2)), before) &&",
    "  identical(fast_qnorm(mid, m, 1, n_threads = 2), mid_before)",
    "cat('HEALTHY', healthy, '\\n')"
  ), script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          stdout = log, stderr = log, wait = FALSE,
          env = paste0("R_LIBS=", shQuote(libs)))
  # The child's whole lines so far: it may be midway through writing the
  # last one (cat() writes its pieces one at a time).
  lines <- function() {
    size <- if (file.exists(log)) file.size(log) else 0
    if (is.na(size) || size == 0) return(character())
    text <- sub("[^\n]*$", "", readChar(log, size, useBytes = TRUE))
    if (!nzchar(text)) character() else strsplit(text, "\n", fixed = TRUE)[[1]]
  }
  wait_for <- function(label, seconds) {
    deadline <- Sys.time() + time_bound(seconds)
    while (Sys.time() < deadline) {
      got <- tagged_output(lines(), label)
      if (!anyNA(got)) return(got)
      Sys.sleep(0.05)
    }
    NA_character_
  }
  ready <- wait_for("READY", 300)
  expect_false(anyNA(ready), label = paste(lines(), collapse = "\n"))
  if (anyNA(ready)) return()
  pid <- as.integer(ready[1])
  full <- as.numeric(ready[2])
  on.exit(tools::pskill(pid, tools::SIGKILL), add = TRUE)
  # The call has started (it allocates its result first) once the child has
  # printed READY; signal it a moment into its work.
  Sys.sleep(0.2)
  sent <- as.numeric(Sys.time())
  tools::pskill(pid, tools::SIGINT)
  stopped <- wait_for("STOPPED", 300)
  expect_false(anyNA(stopped), label = paste(lines(), collapse = "\n"))
  if (anyNA(stopped)) return()
  expect_identical(stopped[1], "interrupted")
  # It stopped within a second, and long before the call would have ended.
  # A slice is about 2% of this call, so both bounds hold with room to spare
  # on a loaded machine, where the whole call is slower too; a call that ran
  # to its end misses the second.
  latency <- as.numeric(stopped[2]) - sent
  expect_lt(latency, max(time_bound(1), full / 3))
  expect_lt(latency, (full - 0.2) / 2)
  expect_identical(wait_for("HEALTHY", 120), "TRUE")
})
