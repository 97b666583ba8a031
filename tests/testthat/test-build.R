test_that("the build setting QUORVEL_SIMD reaches the kernel, which needs no vector math library", {
  # Set for both the installation and the test run (as CI does). The cap is
  # written into the shared library as text (src/dispatch.cpp).
  wanted <- Sys.getenv("QUORVEL_SIMD")
  skip_if_not(wanted %in% c("auto", "avx512", "avx2", "scalar"), "QUORVEL_SIMD is not set")
  so <- system.file("libs", paste0("quorvel", .Platform$dynlib.ext), package = "quorvel")
  bytes <- readBin(so, "raw", file.size(so))
  cap <- c(auto = 4L, avx512 = 4L, avx2 = 3L, scalar = 1L)[[wanted]]
  for (path in c(1L, 3L, 4L)) {
    found <- grepRaw(sprintf("quorvel kernel: at most path %d ", path), bytes, fixed = TRUE)
    expect_identical(length(found) > 0, path == cap, info = path)
  }

  skip_if_not(file.exists("/proc/self/maps"))
  out <- run_fresh_r(c(
    "library(quorvel)",
    "invisible(fast_pnorm(c(-40, 0, 1), log.p = TRUE))",
    "cat('RESULT', any(grepl('libmvec', readLines('/proc/self/maps'))), '\\n')"
  ))
  expect_identical(attr(out, "status"), 0L)
  expect_identical(tagged_output(out, "RESULT"), "FALSE")
})
