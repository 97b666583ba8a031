# Writes tests/testthat/fixtures/rnorm-fixture.csv: the bits of the random
# normals of three fixed keys at the stream's start, across the carry of the
# counter's low word into its high one (counter 2^32 is element 2^33) and at
# the stream's end, as 16 hexadecimal digits per element. The numbers of a
# key are a promise: the fixture was written once, and test-rnorm-core.R
# checks every copy of the kernel against it. Never rewrite it for a change
# of the numbers; a new algorithm needs a new kind of stream.
#
#   R_LIBS=<library with quorvel> Rscript tools/rnorm-fixture.R
keys <- list(c(0, 0), c(4294967295, 4294967295), c(2654435769, 2135587861))
pieces <- list(c(0, 40), c(2^33 - 5, 10), c(2^34 - 3, 6), c(2^53 - 8, 8))
hex <- function(x) {
  vapply(x, function(v) paste(rev(as.character(writeBin(v, raw(), endian = "little"))),
                              collapse = ""), "")
}
rows <- list()
for (k in keys) {
  for (p in pieces) {
    z <- .Call(quorvel:::C_fast_rnorm, p[2], 0, 1, k, p[1], 1L)
    rows[[length(rows) + 1L]] <- data.frame(
      key_hi = format(k[1], scientific = FALSE), key_lo = format(k[2], scientific = FALSE),
      element = trimws(format(p[1] + seq_len(p[2]) - 1, scientific = FALSE)), bits = hex(z))
  }
}
write.csv(do.call(rbind, rows), "tests/testthat/fixtures/rnorm-fixture.csv", row.names = FALSE,
          quote = FALSE)
