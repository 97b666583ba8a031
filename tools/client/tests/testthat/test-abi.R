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
    "static const quorvel_api *qv;",
    "void R_init_abiclient(DllInfo *dll) { (void) dll; qv = quorvel_api_init(); }"
  ), file.path(dir, "abiclient.c"))
  out <- system2(file.path(R.home("bin"), "R"),
                 c("CMD", "SHLIB", "-o", shQuote(file.path(dir, "abiclient.so")),
                   shQuote(file.path(dir, "abiclient.c"))),
                 stdout = TRUE, stderr = TRUE, env = "PKG_CFLAGS='-Wall -Wextra -pedantic'")
  expect_false(any(grepl("warning:|error:", out)), label = paste(out, collapse = "\n"))
  file.path(dir, "abiclient.so")
}

load_in_fresh_r <- function(so) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "invisible(loadNamespace('quorvel'))",
    sprintf("r <- try(dyn.load('%s'), silent = TRUE)", so),
    "cat(if (inherits(r, 'try-error')) paste('ERROR', conditionMessage(attr(r, 'condition'))) else 'LOADED', '\\n')"
  ), script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          stdout = TRUE, stderr = TRUE, env = paste0("R_LIBS=", shQuote(libs)), timeout = 300)
}

test_that("a client built against a newer C API gets a clear error at load", {
  dir <- tempfile("abi")
  on.exit(unlink(dir, recursive = TRUE))
  abi <- attr(.Call(ns$C_api_members), "abi_version")

  ok <- load_in_fresh_r(build_client(file.path(dir, "same"), bump = FALSE))
  expect_true(any(grepl("^LOADED", ok)), label = paste(ok, collapse = "\n"))

  bad <- paste(load_in_fresh_r(build_client(file.path(dir, "newer"), bump = TRUE)), collapse = "\n")
  expect_match(bad, "^ERROR")
  expect_match(bad, sprintf("built against quorvel 9.9.9 \\(C API version %d\\)", abi + 1L))
  expect_match(bad, sprintf("installed quorvel %s provides C API version %d",
                            packageVersion("quorvel"), abi))
})
