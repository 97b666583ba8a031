# Bit patterns of doubles, so that NA, NaN and NaN payloads are told apart.
bits <- function(x) writeBin(as.double(x), raw(), endian = "little")

double_from_hex <- function(hex) {
  bytes <- as.raw(strtoi(substring(hex, seq(1, 15, 2), seq(2, 16, 2)), 16L))
  readBin(rev(bytes), "double", n = 1L, endian = "little")
}

# The compiled routine itself, bypassing the R wrapper.
raw_pnorm <- function(x, n_threads = 1L) .Call(quorvel:::C_fast_pnorm, x, n_threads)

# Where got and stats' want disagree element by element beyond the kernel's
# accuracy (relative in the normal range, absolute where pnorm underflows),
# or in their NA and NaN positions, as a sentence; NULL where they agree.
near_difference <- function(got, want, rel = 5e-13) {
  same_na <- identical(is.na(got), is.na(want)) && identical(is.nan(got), is.nan(want))
  ok <- is.na(want) | got == want | abs(got - want) <= rel * abs(want) + 1e-305
  if (same_na && all(ok)) return(NULL)
  sprintf("differs from stats at %d element(s), first at index %d",
          sum(!ok | xor(is.na(got), is.na(want))), which(!ok | xor(is.na(got), is.na(want)))[1])
}

expect_near_pnorm <- function(got, want, rel = 5e-13) {
  difference <- near_difference(got, want, rel)
  expect(is.null(difference), if (is.null(difference)) "" else difference)
  invisible(got)
}
