# The random normals' key draws against R's generator: the draws that
# quorvel's R side takes (floor(65536 * runif(4))), under every kind of
# generator and sample.kind, bracketed or inside the caller's own pair.

key_of_draws <- function(d) c(d[1] * 65536 + d[2], d[3] * 65536 + d[4])

test_that("a key drawn through the C API is R's four 16-bit draws, and advances R's generator by them", {
  old <- RNGkind()
  on.exit(do.call(RNGkind, as.list(old)))
  for (kind in c("Mersenne-Twister", "L'Ecuyer-CMRG", "Wichmann-Hill", "Knuth-TAOCP-2002")) {
    for (sk in c("Rejection", "Rounding")) {
      suppressWarnings(RNGkind(kind, sample.kind = sk))
      for (fn in c("rnorm_key_draw", "rnorm_key_draw_unbracketed")) {
        set.seed(99)
        k1 <- .Call(ns$C_api_key_draw, fn)
        k2 <- .Call(ns$C_api_key_draw, fn)
        after <- runif(1)
        set.seed(99)
        d <- floor(65536 * runif(8))
        expect_identical(k1, key_of_draws(d[1:4]), info = paste(kind, sk, fn))
        expect_identical(k2, key_of_draws(d[5:8]), info = paste(kind, sk, fn))
        expect_identical(after, runif(1), info = paste(kind, sk, fn))
      }
    }
  }
})

test_that("a drawn key's stream through the C API is the R routine's for that key", {
  set.seed(5)
  key <- .Call(ns$C_api_key_draw, "rnorm_key_draw")
  s <- api_call("rnorm_ms", numeric(1001), c(1, -2, NA), c(0.5, 2), key = key, start = 3)
  r <- .Call(ns$C_api_run, list(s))
  expect_same_as_r(list(s), r$out, r$status)
  expect_identical(r$status, 1L)
})
