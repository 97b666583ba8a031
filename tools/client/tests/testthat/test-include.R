# quorvel.h compiles in any order with R's headers (R.h, Rinternals.h,
# Rmath.h and Rcpp.h where Rcpp is installed), before or after them, with
# and without R_NO_REMAP and R_NO_REMAP_RMATH, in C (as C99, pedantic) and
# in C++: one source file (inst/include-order.c) included by a small file
# per order, all of a language checked for their syntax by one compiler
# command.

# The compiler command of R's configuration for lang, as words.
compiler <- function(lang) {
  cmd <- system2(file.path(R.home("bin"), "R"), c("CMD", "config", if (lang == "c") "CC" else "CXX"),
                 stdout = TRUE)
  strsplit(trimws(cmd), "[[:space:]]+")[[1]]
}

test_that("the header compiles before and after each of R's headers, in C and C++", {
  have_rcpp <- requireNamespace("Rcpp", quietly = TRUE)
  src <- system.file("include-order.c", package = "quorvelclient")
  dir <- tempfile("orders")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  remaps <- list(character(), "R_NO_REMAP", "R_NO_REMAP_RMATH", c("R_NO_REMAP", "R_NO_REMAP_RMATH"))
  for (lang in c("c", "c++")) {
    # R header sets: 1 R.h, 2 Rinternals.h, 3 Rmath.h, 5 all three; with
    # Rcpp in C++, 6: Rcpp.h and then the three (Rcpp sets its own
    # remapping, and its headers are slow to compile: one set).
    headers <- c(1L, 2L, 3L, 5L, if (lang == "c++" && have_rcpp) 6L)
    files <- character()
    for (rheader in headers) {
      for (after in c(FALSE, TRUE)) {
        for (defines in if (rheader %in% c(4L, 6L)) remaps[1] else remaps) {
          f <- file.path(dir, sprintf("order_%d_%s_%s.%s", rheader, if (after) "after" else "before",
                                      paste(c("remap", defines), collapse = "_"),
                                      if (lang == "c") "c" else "cpp"))
          writeLines(c(sprintf("#define %s 1", defines), sprintf("#define RHEADER %d", rheader),
                       if (after) "#define QV_AFTER 1", sprintf("#include \"%s\"", src)), f)
          files <- c(files, f)
        }
      }
    }
    incs <- c(R.home("include"), system.file("include", package = "quorvel"),
              if (have_rcpp && lang == "c++") system.file("include", package = "Rcpp"))
    cc <- compiler(lang)
    args <- c(cc[-1], if (lang == "c") c("-std=c99", "-pedantic"), "-fsyntax-only", "-Wall",
              "-Wextra", paste0("-I", shQuote(incs)), shQuote(files))
    out <- suppressWarnings(system2(cc[1], args, stdout = TRUE, stderr = TRUE))
    # Any error fails; warnings from quorvel.h itself too (R's are theirs).
    ok <- is.null(attr(out, "status")) && !any(grepl("quorvel\\.h.*warning", out))
    expect(ok, paste(c(sprintf("%s, %d orders:", lang, length(files)), head(out, 20)),
                     collapse = "\n"))
  }
  if (!have_rcpp) skip("Rcpp is not installed: its orders were left out")
})
