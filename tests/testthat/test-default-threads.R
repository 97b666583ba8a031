# The default thread count, each case in a fresh R process, since most of
# what it follows is fixed when R starts. Where a test needs a machine of a
# known size, parallelly is told to take it as 8 CPUs and to look only at
# that and mc.cores (its documented way to emulate a machine), so that the
# test machine's own CPUs, affinity and quotas do not show; the limits that
# this package adds (OpenMP's variables, its own, socket workers) still do.
# Only the value default_threads() returns is tested, not threads made.

# Variables that could leave a limit from the test run's own environment
# (R CMD check --as-cran sets _R_CHECK_LIMIT_CORES_, CRAN's machines
# OMP_THREAD_LIMIT), set empty for the child, which counts as unset.
limit_vars <- c("OMP_NUM_THREADS", "OMP_THREAD_LIMIT", "QUORVEL_NUM_THREADS",
                "_R_CHECK_LIMIT_CORES_", "MC_CORES")
unset_limits <- function() {
  set <- limit_vars[nzchar(Sys.getenv(limit_vars))]
  if (length(set)) paste0(set, "=") else character()
}
eight_cpus <- c("R_PARALLELLY_AVAILABLECORES_SYSTEM=8",
                "R_PARALLELLY_AVAILABLECORES_METHODS=system,mc.cores")

# Runs `steps` (R code, one string each, named by label) in turn in one
# fresh R process with the environment variables `env` ("NAME=value"), and
# returns a character vector with, for each label, the value the step gave,
# "error: <message>", or "warning: <message>" for its first warning.
# A label missing from the result means the child died or hung first.
run_steps <- function(steps, env = character(), timeout = 180) {
  code <- c(
    "library(quorvel)",
    "step <- function(label, expr) {",
    "  warned <- NULL",
    "  r <- tryCatch(withCallingHandlers(paste(format(expr), collapse = ' '),",
    "    warning = function(w) {",
    "      if (is.null(warned)) warned <<- paste('warning:', conditionMessage(w))",
    "      invokeRestart('muffleWarning')",
    "    }), error = function(e) paste('error:', conditionMessage(e)))",
    "  if (!is.null(warned)) r <- warned",
    "  cat('STEP', label, gsub('\\n', ' ', r), '\\n')",
    "}",
    sprintf("step(%s, %s)", encodeString(names(steps), quote = "'"), steps)
  )
  out <- run_fresh_r(code, env = c(unset_limits(), env), timeout = timeout)
  lines <- grep("^STEP ", out, value = TRUE)
  got <- trimws(sub("^STEP [^ ]+ ", "", lines))
  names(got) <- sub("^STEP ([^ ]+) .*", "\\1", lines)
  got
}

test_that("the default follows OpenMP's variables, R CMD check's limit and QUORVEL_NUM_THREADS", {
  bad <- "warning: environment variable QUORVEL_NUM_THREADS is not a whole number >= 1; it is ignored"
  cases <- list(
    list(env = character(), want = "8"),
    list(env = "OMP_NUM_THREADS=3", want = "3"),
    list(env = "OMP_NUM_THREADS=3,2", want = "3"),        # one count per nesting level
    list(env = "OMP_NUM_THREADS=16", want = "8"),         # a limit, never more CPUs
    list(env = "OMP_NUM_THREADS=many", want = "8"),       # the runtime ignores it too
    list(env = "OMP_THREAD_LIMIT=2", want = "2"),
    list(env = c("OMP_NUM_THREADS=6", "OMP_THREAD_LIMIT=4"), want = "4"),
    list(env = c("_R_CHECK_LIMIT_CORES_=true",
                 "R_PARALLELLY_AVAILABLECORES_METHODS=system,_R_CHECK_LIMIT_CORES_"),
         want = "2"),
    list(env = "QUORVEL_NUM_THREADS=3", want = "3"),
    list(env = c("QUORVEL_NUM_THREADS=12", "OMP_THREAD_LIMIT=2"), want = "12"),  # as given
    list(env = "QUORVEL_NUM_THREADS=0", want = bad),
    list(env = "QUORVEL_NUM_THREADS=2.5", want = bad),
    list(env = "QUORVEL_NUM_THREADS=two", want = bad)
  )
  for (case in cases) {
    env <- c(eight_cpus, case$env)
    got <- run_steps(c(first = "default_threads()", again = "default_threads()"), env)
    label <- paste(case$env, collapse = " ")
    expect_identical(got[["first"]], case$want, label = label)
    # worked out once: a warning about the variable comes once per session
    expect_identical(got[["again"]], if (startsWith(case$want, "warning")) "8" else case$want,
                     label = label)
  }
})

test_that("the option quorvel.threads wins, is checked, and changes take effect on the next call", {
  got <- run_steps(c(
    variable = "default_threads()",
    option = "{ options(quorvel.threads = 5); default_threads() }",
    double = "{ options(quorvel.threads = 1e10); default_threads() }",
    unset = "{ options(quorvel.threads = NULL); default_threads() }",
    zero = "{ options(quorvel.threads = 0); default_threads() }",
    fraction = "{ options(quorvel.threads = 2.5); default_threads() }",
    na = "{ options(quorvel.threads = NA_integer_); default_threads() }",
    string = "{ options(quorvel.threads = '4'); default_threads() }",
    logical = "{ options(quorvel.threads = TRUE); default_threads() }",
    two = "{ options(quorvel.threads = c(2, 3)); default_threads() }",
    infinite = "{ options(quorvel.threads = Inf); default_threads() }",
    given = "{ options(quorvel.threads = 'x'); fast_pnorm(0, n_threads = 1) }"
  ), c(eight_cpus, "QUORVEL_NUM_THREADS=3", "OMP_THREAD_LIMIT=2"))
  expect_identical(got[c("variable", "option", "double", "unset", "given")],
                   c(variable = "3", option = "5", double = "2147483647", unset = "3",
                     given = "0.5"))
  bad <- c("zero", "fraction", "na", "string", "logical", "two", "infinite")
  expect_identical(unname(got[bad]), rep(paste(
    "error: option 'quorvel.threads' (the default of 'n_threads') must be a",
    "single whole number >= 1"), length(bad)), label = paste(bad, collapse = " "))
})

test_that("the option mc.cores, as it is at the first call, limits the default", {
  bad <- paste("warning: option 'mc.cores' is not a single whole number >= 0;",
               "the default of 'n_threads' leaves it aside")
  cases <- list(
    list(mc = "3L", want = "3"),
    list(mc = "1", want = "1"),       # as in a future's worker
    list(mc = "0L", want = "1"),      # the main process alone
    list(mc = "16L", want = "8"),
    list(mc = "'x'", want = bad)
  )
  for (case in cases) {
    got <- run_steps(c(
      first = sprintf("{ options(mc.cores = %s); default_threads() }", case$mc),
      # kept for the session; the package's own option still wins
      later = "{ options(mc.cores = 2L); default_threads() }",
      option = "{ options(quorvel.threads = 6); default_threads() }"
    ), eight_cpus)
    kept <- if (startsWith(case$want, "warning")) "8" else case$want
    expect_identical(got, c(first = case$want, later = kept, option = "6"),
                     label = case$mc)
  }
})

test_that("a socket cluster's workers default to one thread unless told otherwise", {
  # The workers inherit the 8 CPUs; only knowing that they are workers
  # brings them down to one.
  got <- run_steps(c(
    cluster = "{ cl <- parallel::makeCluster(1); 'started' }",
    parent = "default_threads()",
    worker = "parallel::clusterEvalQ(cl, quorvel::default_threads())[[1]]",
    told = paste("parallel::clusterEvalQ(cl, { options(quorvel.threads = 2);",
                 "quorvel::default_threads() })[[1]]"),
    stopped = "{ parallel::stopCluster(cl); 'yes' }"
  ), eight_cpus, timeout = 300)
  expect_identical(got, c(cluster = "started", parent = "8", worker = "1", told = "2",
                          stopped = "yes"))
})

test_that("the default follows the CPU affinity mask", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(!nzchar(Sys.which("taskset")), "no taskset")
  skip_if_not(file.exists("/proc/self/status"))
  # The child narrows its own mask to its first allowed CPU before the
  # default is first worked out, as if it had been started under taskset.
  got <- run_steps(c(
    narrowed = paste(
      "{ allowed <- function() sub('.*:\\\\s*', '', grep('^Cpus_allowed_list:',",
      "readLines('/proc/self/status'), value = TRUE));",
      "cpu <- sub('[^0-9].*', '', allowed());",
      "system2('taskset', c('-p', '-c', cpu, Sys.getpid()), stdout = FALSE, stderr = FALSE);",
      "identical(allowed(), cpu) }"
    ),
    default = "default_threads()"
  ))
  skip_if(identical(got[["narrowed"]], "FALSE"), "taskset could not narrow the mask")
  expect_identical(got, c(narrowed = "TRUE", default = "1"))
})
