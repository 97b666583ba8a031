# No allocation by any call: in a fresh R process with an allocation counter
# preloaded (malloc, calloc, realloc and the aligned forms, counted per
# thread), every call of the table on one thread leaves the calling
# thread's count where it was.

test_that("the API's calls allocate nothing", {
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "the counter interposes glibc's malloc")
  dir <- tempfile("alloc")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  writeLines(c(
    "#include <stddef.h>",
    "extern void *__libc_malloc(size_t);",
    "extern void *__libc_calloc(size_t, size_t);",
    "extern void *__libc_realloc(void *, size_t);",
    "extern void *__libc_memalign(size_t, size_t);",
    "static __thread long count;",
    "void *malloc(size_t n) { count++; return __libc_malloc(n); }",
    "void *calloc(size_t k, size_t n) { count++; return __libc_calloc(k, n); }",
    "void *realloc(void *p, size_t n) { count++; return __libc_realloc(p, n); }",
    "void *memalign(size_t a, size_t n) { count++; return __libc_memalign(a, n); }",
    "void *aligned_alloc(size_t a, size_t n) { count++; return __libc_memalign(a, n); }",
    "int posix_memalign(void **p, size_t a, size_t n) {",
    "  count++; *p = __libc_memalign(a, n); return *p ? 0 : 12; }",
    "long alloc_counter_thread_count(void) { return count; }"
  ), file.path(dir, "counter.c"))
  so <- file.path(dir, "counter.so")
  out <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "-o", shQuote(so),
                 shQuote(file.path(dir, "counter.c"))), stdout = TRUE, stderr = TRUE)
  expect_true(file.exists(so), label = paste(out, collapse = "\n"))

  script <- file.path(dir, "run.R")
  writeLines(c(
    "suppressMessages(library(testthat))",
    sprintf("sys.source('%s', envir = environment())", normalizePath("helper-calls.R")),
    "calls <- c(all_calls(), all_calls(n_x = 40001L, nthreads = 1L, in_place = 'x'))",
    # A first round loads what the calls touch; the second is counted.
    "invisible(.Call(ns$C_api_allocations, calls))",
    "cat('ALLOCATIONS', .Call(ns$C_api_allocations, calls), length(calls), '\\n')"
  ), script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  res <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                 stdout = TRUE, stderr = TRUE, timeout = 600,
                 env = c(paste0("R_LIBS=", shQuote(libs)), paste0("LD_PRELOAD=", shQuote(so))))
  line <- grep("^ALLOCATIONS ", res, value = TRUE)
  expect_length(line, 1L)
  words <- strsplit(line, " ")[[1]]
  expect_gt(as.integer(words[4]), 100L)
  expect_identical(words[2], "0", label = paste(res, collapse = "\n"))
  # The counter saw the client's own allocation.
  expect_identical(words[3], "1")
})
