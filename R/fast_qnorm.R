fast_qnorm <- function(p, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE,
                       n_threads = default_threads()) {
  # One .Call, as in fast_pnorm(): the routine does what stats::qnorm does
  # with the arguments and works out the thread count (R/normal_family.R).
  .Call(C_fast_qnorm, p, mean, sd, lower.tail, log.p,
        if (missing(n_threads)) quote(expr = ) else n_threads)
}
