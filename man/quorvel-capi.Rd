\name{quorvel-capi}
\alias{quorvel-capi}
\alias{quorvel.h}
\title{The C API: the Normal Distribution Functions from Other Packages'
  Compiled Code}
\description{
  The header \file{quorvel.h}, installed in the package's \file{include}
  directory, gives C and C++ code of other packages the kernels of
  \code{\link{fast_pnorm}}, \code{\link{fast_dnorm}} and
  \code{\link{fast_qnorm}} over double arrays that the caller owns, and
  the log-likelihood sums of \code{\link{sum_log_dnorm}} and
  \code{\link{sum_log_pnorm}}, with the same results bit for bit.
}
\section{Using it}{
  In the client package's \file{DESCRIPTION}: \code{LinkingTo: quorvel}
  and \code{Imports: quorvel}; in its \file{NAMESPACE}
  \code{importFrom(quorvel, fast_pnorm)}, so that quorvel is loaded before
  the client's library. Then, in C or C++:
  \preformatted{#include <quorvel.h>
static const quorvel_api *qv;

void R_init_mypkg(DllInfo *dll) {
    /* ... R_registerRoutines() etc. ... */
    qv = quorvel_api_init();      /* on R's thread, once */
}

/* log Phi(x[i]) for i < n, into out, on the calling thread */
int status = qv->pnorm_std(x, n, 1, 1, out, 1);}
  \code{quorvel_api_init()} looks the table of functions up in R's registry
  of C callables; it is the only part that calls R, so it must run on R's
  thread, and its pointer is then kept for the session. A client built
  against a newer \file{quorvel.h} than the installed quorvel provides
  fails to load with an R error naming both versions.
}
\section{Functions}{
  With \code{x, n} the input array and its length, \code{out} the
  \code{n} results, and \code{nthreads} the threads to use:
  \tabular{ll}{
    \code{pnorm_std(x, n, lower_tail, log_p, out, nthreads)} \tab
      \code{fast_pnorm(x, lower.tail =, log.p =)} \cr
    \code{pnorm(x, n, mean, n_mean, sd, n_sd, lower_tail, log_p, out, nthreads)} \tab
      \code{fast_pnorm(x, mean, sd, lower.tail, log.p)} \cr
    \code{dnorm_std(x, n, give_log, out, nthreads)} \tab
      \code{fast_dnorm(x, log =)} \cr
    \code{dnorm(x, n, mean, n_mean, sd, n_sd, give_log, out, nthreads)} \tab
      \code{fast_dnorm(x, mean, sd, log)} \cr
    \code{qnorm_std(p, n, lower_tail, log_p, out, nthreads)} \tab
      \code{fast_qnorm(p, lower.tail =, log.p =)} \cr
    \code{qnorm(p, n, mean, n_mean, sd, n_sd, lower_tail, log_p, out, nthreads)} \tab
      \code{fast_qnorm(p, mean, sd, lower.tail, log.p)} \cr
    \code{sum_log_dnorm(x, n, mean, n_mean, sd, n_sd, sum, nthreads)} \tab
      \code{sum_log_dnorm(x, mean, sd)} \cr
    \code{sum_log_pnorm(x, n, mean, n_mean, sd, n_sd, lower_tail, sum, nthreads)} \tab
      \code{sum_log_pnorm(x, mean, sd, lower.tail)}
  }
  The two sums write one double, \code{*sum}: the log-likelihood
  \code{sum(dnorm(x, mean, sd, log = TRUE))} or \code{sum(pnorm(x, mean,
  sd, lower.tail, log.p = TRUE))}, without an array of terms, added exactly
  and rounded once (the same bits for every \code{nthreads}); \code{NA},
  \code{NaN} and infinite terms give what \code{sum()} gives, and
  \code{n} = 0 gives 0. For the standard forms pass one mean 0 and one sd 1.

  Lengths are \code{ptrdiff_t} (R's \code{R_xlen_t}). \code{n_mean} and
  \code{n_sd} are 1 (one value for every element) or \code{n} (one per
  element); other lengths are recycled as R recycles. Flags are \code{int},
  nonzero meaning \code{TRUE}. \code{out} may be \code{x} itself (in
  place), or \code{mean} or \code{sd} where that has \code{n} elements.
  The special cases (\code{NA}, \code{NaN}, infinite arguments, \code{sd}
  zero or negative, probabilities outside [0, 1]) are those of the R
  functions.

  Each returns \code{QUORVEL_OK} (0), \code{QUORVEL_NAN_PRODUCED} (1: some
  element produced a \code{NaN}, where the R function warns "NaNs
  produced") or \code{QUORVEL_BAD_ARGUMENT} (-1: a negative \code{n}, a
  length of \code{mean} or \code{sd} below 1, or a null pointer, including
  a null \code{sum}; nothing is written).
}
\section{Threads and safety}{
  The functions never call R, never allocate memory, never raise an R
  error or jump out, never print and keep no state: they may run on any
  thread, R's or not, and on many at once. \code{nthreads} of 1 or less
  runs on the calling thread alone; more runs arrays longer than 10000
  elements on that many OpenMP threads (the OpenMP runtime keeps its own
  threads between calls). Inside an OpenMP parallel region of the caller,
  and in a forked child, a call always runs on the calling thread alone:
  it never opens a nested team. The results are the same bits for every
  thread count and on every processor.
}
\section{Versions}{
  \code{QUORVEL_VERSION_STRING}, \code{QUORVEL_VERSION_MAJOR},
  \code{_MINOR}, \code{_PATCH} and \code{QUORVEL_VERSION} (major * 10000 +
  minor * 100 + patch) give the version of quorvel that the header comes
  with. \code{QUORVEL_ABI_VERSION} is the version of the table of
  functions: functions are only ever appended to it, each release that
  appends some raises it by one, and a client runs with any installed
  quorvel whose table is at least as new as its header's. The installed
  table's versions are in \code{qv->abi_version} and \code{qv->version}.
}
\seealso{
  \code{\link{fast_pnorm}}, \code{\link{fast_dnorm}},
  \code{\link{fast_qnorm}}; \code{system.file("include", "quorvel.h",
  package = "quorvel")} for the header.
}
\keyword{programming}
