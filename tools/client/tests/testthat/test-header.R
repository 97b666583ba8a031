# The installed header against the installed table: every function that the
# header declares is filled in and callable, and the versions agree.

header <- readLines(system.file("include", "quorvel.h", package = "quorvel"))

test_that("every member that the installed header declares is in the table and runs", {
  start <- grep("^typedef struct quorvel_api \\{", header)
  end <- grep("^\\} quorvel_api;", header)
  expect_length(start, 1L)
  expect_length(end, 1L)
  body <- paste(header[start:end], collapse = "\n")
  declared <- regmatches(body, gregexpr("\\(\\*\\s*[A-Za-z_][A-Za-z0-9_]*\\s*\\)", body))[[1]]
  declared <- gsub("[(*) ]", "", declared)
  expect_gt(length(declared), 0L)
  known <- .Call(ns$C_api_members)
  # A member without a call here fails: the client must be taught to call it.
  expect_identical(setdiff(declared, names(known)), character())
  expect_true(all(known[declared]))
  # One call of each, by its name, against the R function; the key draws,
  # which call R's generator, against R's draws from the same seed.
  draws <- grep("^rnorm_key_draw", declared, value = TRUE)
  for (fn in draws) {
    set.seed(271)
    got <- .Call(ns$C_api_key_draw, fn)
    set.seed(271)
    d <- floor(65536 * runif(4))
    expect_identical(got, c(d[1] * 65536 + d[2], d[3] * 65536 + d[4]), info = fn)
  }
  declared <- setdiff(declared, draws)
  calls <- lapply(declared, function(fn) {
    # A sum with a NaN term would be NaN whatever the others: its inputs are numbers.
    x <- if (grepl("qnorm", fn)) c(0.1, 0.5, 2, NA) else if (grepl("^sum_", fn)) c(-1, 0, 1.5, 3) else c(-1, 0, 1.5, NaN)
    api_call(fn, x, mean = c(0.5, 1), sd = 2)
  })
  r <- .Call(ns$C_api_run, calls)
  expect_same_as_r(calls, r$out, r$status)
})

test_that("the header's versions are the installed package's", {
  define <- function(name) {
    line <- grep(paste0("^#define ", name, " "), header, value = TRUE)
    expect_length(line, 1L)
    sub(paste0("^#define ", name, " +"), "", line)
  }
  v <- packageVersion("quorvel")
  expect_identical(define("QUORVEL_VERSION_STRING"), sprintf("\"%s\"", v))
  parts <- unlist(v)
  expect_identical(as.integer(define("QUORVEL_VERSION_MAJOR")), parts[1])
  expect_identical(as.integer(define("QUORVEL_VERSION_MINOR")), parts[2])
  expect_identical(as.integer(define("QUORVEL_VERSION_PATCH")), parts[3])
  expect_identical(as.integer(define("QUORVEL_VERSION")),
                   as.integer(parts[1] * 10000 + parts[2] * 100 + parts[3]))
  known <- .Call(ns$C_api_members)
  expect_identical(attr(known, "abi_version"), as.integer(define("QUORVEL_ABI_VERSION")))
  expect_identical(attr(known, "abi_version"), attr(known, "header_abi_version"))
  expect_identical(attr(known, "version"), as.character(v))
})
