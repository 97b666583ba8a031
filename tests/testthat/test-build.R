test_that("the build setting QUORVEL_LIBMVEC decides whether the vector erfc is used", {
  # Set for both the installation and the test run (as CI does); "yes",
  # "avx2" and "sse2" make configure insist on glibc's vector math library,
  # "no" forbids it.
  wanted <- Sys.getenv("QUORVEL_LIBMVEC")
  skip_if_not(wanted %in% c("yes", "avx2", "sse2", "no"), "QUORVEL_LIBMVEC is not set")
  skip_if_not(file.exists("/proc/self/maps"))
  out <- run_fresh_r(c(
    "mapped <- function() any(grepl('libmvec', readLines('/proc/self/maps')))",
    "before <- mapped()",
    "library(quorvel)",
    "cat('RESULT', before, mapped(), '\\n')"
  ))
  expect_identical(attr(out, "status"), 0L)
  expect_identical(tagged_output(out, "RESULT"), c("FALSE", as.character(wanted != "no")))
})
