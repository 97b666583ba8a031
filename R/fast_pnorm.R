fast_pnorm <- function(q, n_threads = default_threads()) {
  .Call(C_fast_pnorm, q, n_threads)
}
