# What the R wrapper adds to a call of the compiled routine: fast_pnorm()
# against a bare .Call on the common path (plain double vector, default
# arguments) at n = 1 and n = 1000, with stats::pnorm alongside, and the
# memory each allocates. Run side by side, so the ratios are what counts.
#
# Usage: Rscript bench/overhead.R
library(quorvel)
routine <- quorvel:::C_fast_pnorm

for (n in c(1L, 1000L)) {
  set.seed(1)
  x <- rnorm(n)
  res <- bench::mark(
    raw_call = .Call(routine, x, 1L),
    fast_pnorm = fast_pnorm(x, n_threads = 1L),
    fast_pnorm_default_threads = fast_pnorm(x),
    fast_pnorm_explicit_args = fast_pnorm(x, 0, 1, TRUE, FALSE, n_threads = 1L),
    stats_pnorm = stats::pnorm(x),
    min_iterations = 20000, check = FALSE, filter_gc = TRUE
  )
  med <- as.numeric(res$median) * 1e6
  labels <- as.character(res$expression)
  cat(sprintf("\nn = %d (medians; memory allocated per call)\n", n))
  for (i in seq_len(nrow(res))) {
    cat(sprintf("  %-28s %8.2f us  %6s  overhead vs raw %+6.2f us\n",
                labels[i], med[i], format(res$mem_alloc[i]),
                med[i] - med[1]))
  }
  cat(sprintf("  stats::pnorm / fast_pnorm: %.1fx\n", med[5] / med[2]))
}
