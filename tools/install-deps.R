# Installs the R packages that building, checking and testing need and that
# this machine lacks. Runs on a fresh machine before anything else. They go
# into R's first library: with R_LIBS set, the first directory it names (a
# library of your own, no root needed); otherwise the site library, which
# usually needs root.
needed <- c("parallelly", "testthat")
missing <- needed[!vapply(needed, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  lib <- .libPaths()[1]
  if (file.access(lib, 2) != 0) {
    stop("cannot write to the library ", lib, " to install ",
         paste(missing, collapse = ", "), ": run as root, or set R_LIBS to a ",
         "directory of your own (see the README)", call. = FALSE)
  }
  install.packages(missing, lib = lib, repos = "https://cloud.r-project.org")
}
still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
