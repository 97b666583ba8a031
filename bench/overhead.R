# What the R wrapper adds to a call of the compiled routine: fast_pnorm()
# against a bare .Call on the common path (plain double vector, default
# arguments) and on the general one (here the upper tail) at n = 1 and
# n = 1000, with stats::pnorm alongside, and what each call allocates. Run side by side, so the differences and ratios are
# what counts on a busy machine, not the absolute times.
#
# Usage: Rscript bench/overhead.R
library(quorvel)
routine <- quorvel:::C_fast_pnorm

# Every byte a call allocates, as Rprofmem records it (needs R built with
# memory profiling); the first calls are left out, since they load the
# package's functions and count the processors once.
allocations <- function(f) {
  f(); f()
  file <- tempfile()
  on.exit(unlink(file))
  utils::Rprofmem(file, threshold = 0)
  f()
  utils::Rprofmem(NULL)
  rec <- readLines(file)
  rec <- rec[!grepl("new page", rec)]
  sum(as.numeric(sub(" *:.*", "", rec)))
}

for (n in c(1L, 1000L)) {
  set.seed(1)
  x <- rnorm(n)
  cases <- list(
    raw_call = function() .Call(routine, x, 1L),
    fast_pnorm_1_thread = function() fast_pnorm(x, n_threads = 1L),
    fast_pnorm_default = function() fast_pnorm(x),
    fast_pnorm_explicit_args = function() fast_pnorm(x, 0, 1, TRUE, FALSE, n_threads = 1L),
    stats_pnorm = function() stats::pnorm(x),
    fast_pnorm_upper = function() fast_pnorm(x, lower.tail = FALSE),
    stats_pnorm_upper = function() stats::pnorm(x, lower.tail = FALSE)
  )
  for (f in cases) f()
  # Rounds of all cases in turn, so that a change in the machine's load
  # hits every case alike; the median over the rounds is reported.
  rounds <- replicate(9, {
    res <- bench::mark(
      raw_call = .Call(routine, x, 1L),
      fast_pnorm_1_thread = fast_pnorm(x, n_threads = 1L),
      fast_pnorm_default = fast_pnorm(x),
      fast_pnorm_explicit_args = fast_pnorm(x, 0, 1, TRUE, FALSE, n_threads = 1L),
      stats_pnorm = stats::pnorm(x),
      fast_pnorm_upper = fast_pnorm(x, lower.tail = FALSE),
      stats_pnorm_upper = stats::pnorm(x, lower.tail = FALSE),
      min_iterations = 2000, check = FALSE, filter_gc = TRUE
    )
    as.numeric(res$median) * 1e6
  })
  labels <- names(cases)
  med <- apply(rounds, 1, median)
  over <- apply(rounds - rep(rounds[1, ], each = nrow(rounds)), 1, median)
  cat(sprintf("\nn = %d: median time, bytes allocated by one call (Rprofmem), median overhead\n", n))
  if (capabilities("profmem")) {
    bytes <- vapply(cases, allocations, numeric(1))
  } else {
    bytes <- rep(NA_real_, length(cases))
  }
  for (i in seq_along(cases)) {
    cat(sprintf("  %-26s %8.2f us  %6.0f bytes  overhead vs raw call %+6.2f us\n",
                labels[i], med[i], bytes[i], over[i]))
  }
  cat(sprintf("  stats::pnorm / fast_pnorm (1 thread): %.2fx\n", med[5] / med[2]))
  cat(sprintf("  stats::pnorm(x) / fast_pnorm(x) (default threads): %.2fx\n", med[5] / med[3]))
  cat(sprintf("  the same, upper tail: %.2fx\n", med[7] / med[6]))
}
