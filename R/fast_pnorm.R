fast_pnorm <- function(q, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE,
                       n_threads = default_threads()) {
  # One .Call and nothing else: the routine refuses, coerces, reads the
  # flags, warns and gives the result its attributes as stats::pnorm does,
  # and works out the thread count (R/normal_family.R). R names this
  # call in its errors and warnings, since the .Call is made from here.
  .Call(C_fast_pnorm_full, q, mean, sd, lower.tail, log.p,
        if (missing(n_threads)) quote(expr = ) else n_threads)
}
