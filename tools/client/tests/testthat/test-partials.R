# Partial sums made in C (the accumulators' sum_to_partial) and in R
# (partial = TRUE) combine in any grouping, by combine_sums() in R and by
# sum_add_partial in C, to the bits of one sum over all the terms.

test_that("C and R partial sums combine in any grouping to the one-call sum", {
  set.seed(29)
  n <- 3000L
  cases <- list(
    list(fn = "dnorm", x = rnorm(n, 1, 2), mean = 1, sd = 2),
    list(fn = "dnorm", x = c(rnorm(n - 3L), NaN, Inf, 4), mean = rnorm(n), sd = runif(n) + 0.1),
    list(fn = "pnorm", x = rnorm(n) * 3, mean = 0.5, sd = 1.5, lower = TRUE),
    list(fn = "pnorm", x = rnorm(n) * 3, mean = rnorm(n), sd = 2, lower = FALSE),
    # Terms from -1e10 down to below 1e-300 together: cancellation-free but
    # with digits over the whole range.
    list(fn = "pnorm", x = c(rnorm(n / 2) * 10, -1e5, 40, 38), mean = 0, sd = 1, lower = TRUE),
    list(fn = "dnorm", x = c(1, NA, 2), mean = 0, sd = 1),
    list(fn = "dnorm", x = c(1, 2), mean = 0, sd = -1)
  )
  for (case in cases) {
    lower <- if (is.null(case$lower)) TRUE else case$lower
    k <- length(case$x)
    whole <- suppressWarnings(if (case$fn == "dnorm") {
      quorvel::sum_log_dnorm(case$x, case$mean, case$sd)
    } else {
      quorvel::sum_log_pnorm(case$x, case$mean, case$sd, lower)
    })
    call <- api_call(paste0("sum_add_log_", case$fn, "_ms"), case$x, case$mean, case$sd, lower, TRUE)
    for (split in 1:4) {
      cuts <- sort(unique(c(0L, sample.int(k, min(k, 1L + split * 2L)), k)))
      c_parts <- .Call(ns$C_acc_partials, list(call), cuts)
      # The R partials of the same parts.
      r_parts <- lapply(seq_len(length(cuts) - 1L), function(j) {
        at <- (cuts[j] + 1L):cuts[j + 1L]
        cut <- function(v) if (length(v) == k) v[at] else v
        suppressWarnings(if (case$fn == "dnorm") {
          quorvel::sum_log_dnorm(case$x[at], cut(case$mean), cut(case$sd), partial = TRUE)
        } else {
          quorvel::sum_log_pnorm(case$x[at], cut(case$mean), cut(case$sd), lower, partial = TRUE)
        })
      })
      # The same partial from either side, element for element.
      expect_identical(lapply(c_parts, unclass), lapply(r_parts, unclass))
      # Mixed: some parts from C, the rest from R, grouped and nested.
      from_c <- sample(c(TRUE, FALSE), length(c_parts), replace = TRUE)
      mixed <- ifelse(from_c, c_parts, r_parts)
      expect_identical(bits(quorvel::combine_sums(rev(mixed))), bits(whole))
      expect_identical(bits(quorvel::combine_sums(mixed[1L], list(mixed[-1L]))), bits(whole))
      expect_identical(bits(.Call(ns$C_acc_combine, mixed)), bits(whole))
      expect_identical(bits(.Call(ns$C_acc_combine, rev(r_parts))), bits(whole))
    }
  }
})

test_that("C refuses what combine_sums() refuses", {
  p <- quorvel::sum_log_dnorm(c(1, 2, 3), partial = TRUE)
  bad <- list(c(16, unclass(p)[-1]), c(0, 67, 1), c(0, 3, 0.5), c(0, 3, 2^32), 0)
  for (b in bad) {
    expect_null(.Call(ns$C_acc_combine, list(unclass(p), b)))
    expect_error(quorvel::combine_sums(p, structure(b, class = "quorvel_partial_sum")))
  }
})
