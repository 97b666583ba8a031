sum_log_dnorm <- function(x, mean = 0, sd = 1, partial = FALSE, n_threads = default_threads()) {
  # One .Call, as in fast_dnorm() (R/normal_family.R): the routine reads the
  # arguments, warns and works out the thread count.
  .Call(C_sum_log_dnorm, x, mean, sd, partial,
        if (missing(n_threads)) quote(expr = ) else n_threads)
}

sum_log_pnorm <- function(q, mean = 0, sd = 1, lower.tail = TRUE, partial = FALSE,
                          n_threads = default_threads()) {
  .Call(C_sum_log_pnorm, q, mean, sd, lower.tail, partial,
        if (missing(n_threads)) quote(expr = ) else n_threads)
}

# Partial sums may be given one by one or in lists (as parallel::clusterApply()
# and future's value() return them), nested to any depth.
combine_sums <- function(...) {
  parts <- list(...)
  while (any(vapply(parts, is.list, NA))) {
    parts <- unlist(lapply(parts, function(p) if (is.list(p)) p else list(p)), recursive = FALSE)
  }
  .Call(C_combine_sums, parts)
}

print.quorvel_partial_sum <- function(x, ...) {
  cat("<exact partial sum, ", format(combine_sums(x), digits = 15),
      " when rounded; combine with combine_sums()>\n", sep = "")
  invisible(x)
}
