# Installs the R packages that quorvel needs and that this machine lacks.
#
#   Rscript tools/install-deps.R          # what the package needs to run
#   Rscript tools/install-deps.R --tests  # and what its test suite needs
#   Rscript tools/install-deps.R --bench  # and bench, for the scripts in bench/
#
# The lists come from DESCRIPTION (Depends, Imports and LinkingTo to run;
# Suggests for the tests). Packages go into R's first library: with R_LIBS
# set, the first directory it names (a library of your own, no root needed);
# otherwise the site library, which usually needs root. For the tests, as
# root on Debian or Ubuntu, testthat comes built from apt (r-cran-testthat);
# elsewhere from CRAN, where its dependency fs compiles against libuv's
# headers: when they are missing this script says so before compiling
# anything, rather than failing a few minutes into the build.
args <- commandArgs(trailingOnly = TRUE)
bad <- setdiff(args, c("--tests", "--bench"))
if (length(bad)) stop("unknown argument: ", bad[1], "; the options are --tests and --bench",
                      call. = FALSE)
tests <- "--tests" %in% args
repos <- "https://cloud.r-project.org"

# Field of DESCRIPTION -> data frame of package names and minimum versions.
wanted <- function(fields) {
  desc <- read.dcf("DESCRIPTION", fields = fields)
  items <- trimws(unlist(strsplit(desc[!is.na(desc)], ",")))
  items <- items[nzchar(items)]
  name <- trimws(sub("\\(.*", "", items))
  min <- ifelse(grepl(">=", items), trimws(sub(".*>=\\s*([^) ]+).*", "\\1", items)), NA)
  keep <- name != "R"
  data.frame(name = name[keep], min = min[keep], stringsAsFactors = FALSE)
}
have <- function(name, min) {
  if (!requireNamespace(name, quietly = TRUE)) return(FALSE)
  is.na(min) || utils::packageVersion(name) >= min
}
lacking <- function(pkgs) pkgs[!mapply(have, pkgs$name, pkgs$min), , drop = FALSE]
describe <- function(pkgs) {
  paste(ifelse(is.na(pkgs$min), pkgs$name, sprintf("%s (>= %s)", pkgs$name, pkgs$min)),
        collapse = ", ")
}

pkgs <- wanted(c("Depends", "Imports", "LinkingTo"))
if (tests) pkgs <- rbind(pkgs, wanted("Suggests"))
# The benchmarks' bench::mark is no dependency of the package.
if ("--bench" %in% args) pkgs <- rbind(pkgs, data.frame(name = "bench", min = NA))
missing <- lacking(pkgs)
if (!nrow(missing)) quit(save = "no")
cat("installing:", describe(missing), "\n")

# As root with Debian's R, apt's built packages (r-cran-<name>) are the
# quickest and need no compiler or headers; whatever apt lacks or has only
# in an older version still comes from CRAN below.
is_root <- identical(unname(Sys.info()[["effective_user"]]), "root")
if (is_root && nzchar(Sys.which("apt-get")) && file.exists("/usr/lib/R/site-library")) {
  debs <- paste0("r-cran-", tolower(missing$name))
  known <- vapply(debs, function(d) {
    out <- suppressWarnings(system2("apt-cache", c("show", "--no-all-versions", d),
                                    stdout = TRUE, stderr = FALSE))
    length(out) > 0 && is.null(attr(out, "status"))
  }, logical(1))
  if (any(known)) {
    cat("from apt:", debs[known], "\n")
    system2("apt-get", c("-o", "DPkg::Lock::Timeout=600", "install", "-y",
                         "--no-install-recommends", debs[known]))
    missing <- lacking(missing)
  }
}

if (nrow(missing)) {
  lib <- .libPaths()[1]
  if (file.access(lib, 2) != 0) {
    stop("cannot write to the library ", lib, " to install ", describe(missing),
         ": set R_LIBS to a directory of your own (see the README), or run as root",
         call. = FALSE)
  }
  # Every package that installing these would compile or fetch, so that a
  # system library they need is asked for before anything is compiled.
  db <- utils::available.packages(repos = repos)
  deps <- unlist(tools::package_dependencies(missing$name, db = db, recursive = TRUE))
  todo <- unique(c(missing$name, deps))
  todo <- todo[!vapply(todo, requireNamespace, logical(1), quietly = TRUE)]
  # fs (for testthat) builds against the system's libuv.
  if ("fs" %in% todo) {
    found <- nzchar(Sys.which("pkg-config")) &&
      system2("pkg-config", c("--exists", "libuv"), stdout = FALSE, stderr = FALSE) == 0
    found <- found || any(file.exists(file.path(c("/usr/include", "/usr/local/include",
                                                   "/opt/homebrew/include"), "uv.h")))
    if (!found && .Platform$OS.type == "unix" && Sys.info()[["sysname"]] != "Darwin") {
      stop("the R package fs, which ", describe(missing), " needs, compiles against libuv, ",
           "whose headers (uv.h) are not installed. Install them first: on Debian or ",
           "Ubuntu `sudo apt-get install libuv1-dev` (or, instead of all of this, ",
           "`sudo apt-get install r-cran-testthat`), on Fedora `sudo dnf install libuv-devel`; ",
           "then run this again", call. = FALSE)
    }
  }
  install.packages(missing$name, lib = lib, repos = repos)
  missing <- lacking(missing)
}
if (nrow(missing)) stop("could not install: ", describe(missing), call. = FALSE)
