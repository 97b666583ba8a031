\name{default_threads}
\alias{default_threads}
\title{The Default Number of Threads}
\description{
  The number of threads that \code{\link{fast_pnorm}},
  \code{\link{fast_dnorm}} and \code{\link{fast_qnorm}} ask for when
  \code{n_threads} is not given: the number of CPUs this R process may use,
  unless the option \code{quorvel.threads} or the environment variable
  \env{QUORVEL_NUM_THREADS} says otherwise.
}
\usage{
default_threads()
}
\details{
  The first of these that applies gives the count:
  \enumerate{
    \item the option \code{quorvel.threads}, as given. It must be a single
      whole number of at least 1; anything else is an error that names the
      option.
    \item the environment variable \env{QUORVEL_NUM_THREADS}, as given. A
      value that is not a whole number of at least 1 is ignored with a
      warning.
    \item 1 in a worker of a socket cluster (started by
      \code{\link[parallel]{makeCluster}} or
      \code{\link[parallelly]{makeClusterPSOCK}}, and so in the workers of
      the \pkg{future} package's multisession and cluster plans): the
      cluster already runs one process per CPU, and more threads in each
      would only compete for them. Set the option in the workers to give
      them more, for example with
      \code{parallel::clusterEvalQ(cl, options(quorvel.threads = 2))}.
    \item the number of CPUs that \code{\link[parallelly]{availableCores}}
      finds this process may use: its CPU affinity (as set by
      \command{taskset} or a container), cgroup (v1 and v2) CPU quotas and
      CPU sets, the allocation of a batch scheduler (Slurm, SGE, PBS, LSF,
      and others), at most 2 under \command{R CMD check --as-cran}
      (\env{_R_CHECK_LIMIT_CORES_}), the option \code{mc.cores} (which the
      \pkg{future} package sets to 1 inside its futures; 0 counts as 1), and
      \pkg{parallelly}'s own settings. This count is capped by
      \env{OMP_NUM_THREADS} (its first number, when it lists one per level
      of nesting) and \env{OMP_THREAD_LIMIT} when they are set.
  }

  The count is worked out the first time it is needed in a session (this
  reads system files and runs \command{nproc}, about a tenth of a second)
  and then kept: the environment variables and the option \code{mc.cores}
  count as they are at that moment, as the OpenMP runtime reads its own
  variables once, when it is loaded. Set them before the first call; within
  a session, use the option \code{quorvel.threads}, which is read on every
  call, so that a change takes effect on the next one.

  In a process forked from the R session (\code{\link[parallel]{mclapply}},
  \code{\link[parallel]{mcparallel}}) it is 1, whatever the option and
  the variables say: every call there runs on one thread. Whatever the
  count, \code{\link{fast_pnorm}} runs vectors of at most 10000 elements
  on one thread, and a call that leaves \code{n_threads} out uses one
  thread more per 2 million elements, up to this count; see the section
  \sQuote{Threads} of \code{\link{fast_pnorm}}.
}
\value{
  A single whole number of at least 1 (1 in a forked process). When it
  comes from the option \code{quorvel.threads} it is the option's value,
  integer or double as it was set, up to 2147483647, the largest integer
  R has; a larger whole number gives 2147483647, as an integer, and so
  does \env{QUORVEL_NUM_THREADS} past it. Otherwise it is an integer.
  Either way the number of threads a call gets is at most 1024 (see the
  section \sQuote{Threads} of \code{\link{fast_pnorm}}).
}
\seealso{
  \code{\link{fast_pnorm}}; \code{\link[parallelly]{availableCores}}.
}
\examples{
default_threads()

# for the rest of the session
old <- options(quorvel.threads = 1)
default_threads()
options(old)
}
\keyword{utilities}
