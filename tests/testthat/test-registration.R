test_that("the routines are registered with their exact argument counts", {
  counts <- c(C_fast_pnorm = 2L, C_fast_pnorm_full = 6L, C_fast_dnorm = 5L, C_fast_qnorm = 6L,
              C_sum_log_dnorm = 5L, C_sum_log_pnorm = 6L, C_combine_sums = 1L, C_exact_sum = 1L,
              C_fast_rnorm = 6L, C_philox_words = 3L, C_rnorm_reduced = 4L,
              C_rnorm_from_word = 2L)
  for (name in names(counts)) {
    info <- getNativeSymbolInfo(name, "quorvel")
    expect_identical(info$numParameters, counts[[name]], info = name)
    routine <- getFromNamespace(name, "quorvel")
    too_few <- as.list(rep(1, counts[[name]] - 1L))
    too_many <- as.list(rep(1, counts[[name]] + 1L))
    expect_error(do.call(.Call, c(list(routine), too_few)), "Incorrect number of arguments",
                 info = name)
    expect_error(do.call(.Call, c(list(routine), too_many)), "Incorrect number of arguments",
                 info = name)
  }
})

test_that("symbols outside the registration table cannot be reached", {
  for (sym in c("fast_pnorm_fill", "pnorm_full_block", "R_init_quorvel", "erfc")) {
    expect_error(getNativeSymbolInfo(sym, "quorvel"), info = sym)
  }
})
