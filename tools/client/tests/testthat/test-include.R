# quorvel.h compiles in any order with R's headers (R.h, Rinternals.h,
# Rmath.h and Rcpp.h where Rcpp is installed), before or after them, with
# and without R_NO_REMAP and R_NO_REMAP_RMATH, in C (as C99, pedantic) and
# in C++: one source file (inst/include-order.c, which names every member)
# included by a small file per order, all of a language checked for their
# syntax by one compiler command.

# The compiler command of R's configuration for lang, as words.
compiler <- function(lang) {
  cmd <- system2(file.path(R.home("bin"), "R"), c("CMD", "config", if (lang == "c") "CC" else "CXX"),
                 stdout = TRUE)
  strsplit(trimws(cmd), "[[:space:]]+")[[1]]
}

# Compiles include-order.c for each R header set in headers (1 R.h,
# 2 Rinternals.h, 3 Rmath.h, 5 the three, 6 Rcpp.h and then the three, as
# Rcpp requires), before and after quorvel.h, with each remapping (Rcpp sets
# its own: none given there); one expectation.
expect_orders_compile <- function(lang, headers, include = character()) {
  src <- system.file("include-order.c", package = "quorvelclient")
  dir <- tempfile("orders")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  remaps <- list(character(), "R_NO_REMAP", "R_NO_REMAP_RMATH", c("R_NO_REMAP", "R_NO_REMAP_RMATH"))
  files <- character()
  for (rheader in headers) {
    for (after in c(FALSE, TRUE)) {
      for (defines in if (rheader == 6L) remaps[1] else remaps) {
        f <- file.path(dir, sprintf("order_%d_%s_%s.%s", rheader, if (after) "after" else "before",
                                    paste(c("remap", defines), collapse = "_"),
                                    if (lang == "c") "c" else "cpp"))
        writeLines(c(sprintf("#define %s 1", defines), sprintf("#define RHEADER %d", rheader),
                     if (after) "#define QV_AFTER 1", sprintf("#include \"%s\"", src)), f)
        files <- c(files, f)
      }
    }
  }
  incs <- c(R.home("include"), system.file("include", package = "quorvel"), include)
  cc <- compiler(lang)
  args <- c(cc[-1], if (lang == "c") c("-std=c99", "-pedantic"), "-fsyntax-only", "-Wall",
            "-Wextra", paste0("-I", shQuote(incs)), shQuote(files))
  out <- suppressWarnings(system2(cc[1], args, stdout = TRUE, stderr = TRUE))
  # Any error fails; warnings from quorvel.h itself too (R's and Rcpp's are
  # theirs).
  ok <- is.null(attr(out, "status")) && !any(grepl("quorvel\\.h.*warning", out))
  expect(ok, paste(c(sprintf("%s, %d orders:", lang, length(files)),
                     grep("error|quorvel\\.h", out, value = TRUE)[1:20]), collapse = "\n"))
}

test_that("the header compiles before and after each of R's headers, in C and C++", {
  for (lang in c("c", "c++")) expect_orders_compile(lang, c(1L, 2L, 3L, 5L))
})

test_that("the header compiles before and after Rcpp.h", {
  skip_if_not(requireNamespace("Rcpp", quietly = TRUE), "Rcpp is not installed")
  expect_orders_compile("c++", 6L, system.file("include", package = "Rcpp"))
})

test_that("the order file names every member that the installed header declares", {
  header <- readLines(system.file("include", "quorvel.h", package = "quorvel"))
  body <- paste(header[grep("^typedef struct quorvel_api \\{", header):grep("^\\} quorvel_api;", header)],
                collapse = "\n")
  declared <- gsub("[(*) ]", "", regmatches(body, gregexpr("\\(\\*\\s*[A-Za-z_][A-Za-z0-9_]*\\s*\\)", body))[[1]])
  used <- readLines(system.file("include-order.c", package = "quorvelclient"))
  missing <- declared[!vapply(declared, function(m) any(grepl(paste0("qv->", m, "\\b"), used)), NA)]
  expect_identical(missing, character())
})
