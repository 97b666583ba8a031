test_that("the routine is registered with exactly two arguments", {
  info <- getNativeSymbolInfo("C_fast_pnorm", "quorvel")
  expect_identical(info$numParameters, 2L)
  expect_error(.Call(quorvel:::C_fast_pnorm, 1), "Incorrect number of arguments")
  expect_error(.Call(quorvel:::C_fast_pnorm, 1, 1L, 1L), "Incorrect number of arguments")
})

test_that("symbols outside the registration table cannot be reached", {
  for (sym in c("fast_pnorm_fill", "R_init_quorvel", "erfc")) {
    expect_error(getNativeSymbolInfo(sym, "quorvel"), info = sym)
  }
})
