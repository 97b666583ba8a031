# A library built against a newer header than the installed quorvel's fails
# to load with R's error naming both versions; built against the installed
# header it loads. The library is C, so this also compiles the header as C.

build_client <- function(dir, bump) {
  header <- readLines(system.file("include", "quorvel.h", package = "quorvel"))
  if (bump) {
    abi <- grep("^#define QUORVEL_ABI_VERSION ", header)
    header[abi] <- sprintf("#define QUORVEL_ABI_VERSION %d",
                           as.integer(sub(".* ", "", header[abi])) + 1L)
    ver <- grep("^#define QUORVEL_VERSION_STRING ", header)
    header[ver] <- "#define QUORVEL_VERSION_STRING \"9.9.9\""
  }
  dir.create(dir, recursive = TRUE)
  writeLines(header, file.path(dir, "quorvel.h"))
  writeLines(c(
    "#include <R_ext/Rdynload.h>",
    "#include \"quorvel.h\"",
    "#include <Rinternals.h>",
    "static const quorvel_api *qv;",
    "void R_init_abiclient(DllInfo *dll) { (void) dll; qv = quorvel_api_init(); }",
    "SEXP abi_pnorm1(SEXP x) { return ScalarReal(qv->pnorm1(REAL(x)[0], 0, 1, 1, 0, NULL)); }"
  ), file.path(dir, "abiclient.c"))
  out <- system2(file.path(R.home("bin"), "R"),
                 c("CMD", "SHLIB", "-o", shQuote(file.path(dir, "abiclient.so")),
                   shQuote(file.path(dir, "abiclient.c"))),
                 stdout = TRUE, stderr = TRUE, env = "PKG_CFLAGS='-Wall -Wextra -pedantic'")
  expect_false(any(grepl("warning:|error:", out)), label = paste(out, collapse = "\n"))
  file.path(dir, "abiclient.so")
}

# Loads the library in a fresh R, with quorvel loaded first or not: LOADED
# (and whether its pnorm1 of 1.5 is fast_pnorm()'s, and quorvel loaded), or
# ERROR and R's message.
load_in_fresh_r <- function(so, quorvel_first = TRUE) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    if (quorvel_first) "invisible(loadNamespace('quorvel'))",
    sprintf("r <- try(dyn.load('%s'), silent = TRUE)", so),
    "if (inherits(r, 'try-error')) cat('ERROR', conditionMessage(attr(r, 'condition')), '\\n') else {",
    "  same <- identical(.Call(getNativeSymbolInfo('abi_pnorm1', r), 1.5), quorvel::fast_pnorm(1.5))",
    "  cat('LOADED', if (same) 'SAME' else 'DIFFERENT', if ('quorvel' %in% loadedNamespaces()) 'QUORVEL' else 'NONE', '\\n')",
    "}"
  ), script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          stdout = TRUE, stderr = TRUE, env = paste0("R_LIBS=", shQuote(libs)), timeout = 300)
}

test_that("a client built against a newer C API gets a clear error at load", {
  dir <- tempfile("abi")
  on.exit(unlink(dir, recursive = TRUE))
  abi <- attr(.Call(ns$C_api_members), "abi_version")

  same <- build_client(file.path(dir, "same"), bump = FALSE)
  ok <- load_in_fresh_r(same)
  expect_true(any(grepl("^LOADED SAME", ok)), label = paste(ok, collapse = "\n"))
  # A client that imports nothing from quorvel, loaded where nothing has
  # loaded quorvel: quorvel_api_init() loads it.
  alone <- load_in_fresh_r(same, quorvel_first = FALSE)
  expect_true(any(grepl("^LOADED SAME QUORVEL", alone)), label = paste(alone, collapse = "\n"))

  bad <- paste(load_in_fresh_r(build_client(file.path(dir, "newer"), bump = TRUE)), collapse = "\n")
  expect_match(bad, "^ERROR")
  expect_match(bad, sprintf("built against quorvel 9.9.9 \\(C API version %d\\)", abi + 1L))
  expect_match(bad, sprintf("installed quorvel %s provides C API version %d",
                            packageVersion("quorvel"), abi))
})
