fast_dnorm <- function(x, mean = 0, sd = 1, log = FALSE, n_threads = default_threads()) {
  # One .Call, as in fast_pnorm(): the routine does what stats::dnorm does
  # with the arguments and works out the thread count (R/normal_family.R).
  .Call(C_fast_dnorm, x, mean, sd, log,
        if (missing(n_threads)) quote(expr = ) else n_threads)
}
