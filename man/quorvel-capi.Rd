\name{quorvel-capi}
\alias{quorvel-capi}
\alias{quorvel.h}
\title{The C API: the Normal Distribution Functions from Other Packages'
  Compiled Code}
\description{
  The header \file{quorvel.h}, installed in the package's \file{include}
  directory, gives C and C++ code of other packages the kernels of
  \code{\link{fast_pnorm}}, \code{\link{fast_dnorm}} and
  \code{\link{fast_qnorm}}, one value at a time or over double arrays
  that the caller owns, and the log-likelihood sums of
  \code{\link{sum_log_dnorm}} and \code{\link{sum_log_pnorm}} with exact
  partial sums, with the same results bit for bit.
}
\section{Using it}{
  In the client package's \file{DESCRIPTION}: \code{LinkingTo: quorvel}
  and \code{Imports: quorvel}. Nothing needs importing in its
  \file{NAMESPACE}: \code{quorvel_api_init()} loads quorvel's namespace
  itself. Declare the table once in the package's own header and define it
  in one source file:
  \preformatted{/* mypkg.h */
#include <quorvel.h>
extern const quorvel_api *qv;

/* init.c */
#include "mypkg.h"
const quorvel_api *qv;
void R_init_mypkg(DllInfo *dll) {
    /* ... R_registerRoutines() etc. ... */
    qv = quorvel_api_init();      /* on R's thread, once */
}

/* any file, any thread */
int nan = 0;
double p = qv->pnorm1(x, mu, sigma, 1, 0, &nan);  /* one value */
int status = qv->pnorm_std(x, n, 1, 1, out, 1);    /* log Phi(x[i]), i < n */}
  \code{quorvel_api_init()} loads quorvel if it is not loaded yet and
  looks the table of functions up in R's registry of C callables; it is
  the only part that calls R, so it must run on R's thread, and its
  pointer is then kept for the session. A client built against a newer
  \file{quorvel.h} than the installed quorvel provides fails to load with
  an R error naming both versions.

  The header is C99 (or C++) and compiles before or after \file{R.h},
  \file{Rinternals.h}, \file{Rmath.h} and \file{Rcpp.h}, with or without
  \code{R_NO_REMAP} and \code{R_NO_REMAP_RMATH}.
}
\section{Functions}{
  With \code{x, n} the input array and its length, \code{out} the
  \code{n} results, and \code{nthreads} the threads to use:
  \tabular{ll}{
    \code{pnorm_std(x, n, lower_tail, log_p, out, nthreads)} \tab
      \code{fast_pnorm(x, lower.tail =, log.p =)} \cr
    \code{pnorm_ms(x, n, mean, n_mean, sd, n_sd, lower_tail, log_p, out, nthreads)} \tab
      \code{fast_pnorm(x, mean, sd, lower.tail, log.p)} \cr
    \code{dnorm_std(x, n, give_log, out, nthreads)} \tab
      \code{fast_dnorm(x, log =)} \cr
    \code{dnorm_ms(x, n, mean, n_mean, sd, n_sd, give_log, out, nthreads)} \tab
      \code{fast_dnorm(x, mean, sd, log)} \cr
    \code{qnorm_std(p, n, lower_tail, log_p, out, nthreads)} \tab
      \code{fast_qnorm(p, lower.tail =, log.p =)} \cr
    \code{qnorm_ms(p, n, mean, n_mean, sd, n_sd, lower_tail, log_p, out, nthreads)} \tab
      \code{fast_qnorm(p, mean, sd, lower.tail, log.p)} \cr
    \code{sum_log_dnorm_std(x, n, sum, nthreads)} \tab
      \code{sum_log_dnorm(x)} \cr
    \code{sum_log_dnorm_ms(x, n, mean, n_mean, sd, n_sd, sum, nthreads)} \tab
      \code{sum_log_dnorm(x, mean, sd)} \cr
    \code{sum_log_pnorm_std(x, n, lower_tail, sum, nthreads)} \tab
      \code{sum_log_pnorm(x, lower.tail =)} \cr
    \code{sum_log_pnorm_ms(x, n, mean, n_mean, sd, n_sd, lower_tail, sum, nthreads)} \tab
      \code{sum_log_pnorm(x, mean, sd, lower.tail)} \cr
    \code{pnorm1(x, mean, sd, lower_tail, log_p, nan_produced)} \tab
      \code{fast_pnorm()} of one value \cr
    \code{dnorm1(x, mean, sd, give_log, nan_produced)} \tab
      \code{fast_dnorm()} of one value \cr
    \code{qnorm1(p, mean, sd, lower_tail, log_p, nan_produced)} \tab
      \code{fast_qnorm()} of one value
  }
  The sums write one double, \code{*sum}: the log-likelihood
  \code{sum(dnorm(x, mean, sd, log = TRUE))} or \code{sum(pnorm(x, mean,
  sd, lower.tail, log.p = TRUE))}, without an array of terms, added exactly
  and rounded once (the same bits for every \code{nthreads}); \code{NA},
  \code{NaN} and infinite terms give what \code{sum()} gives, and
  \code{n} = 0 gives 0.

  The scalar entries return the result for one value, the bits of the
  array entries and of the R functions for arguments of length 1;
  \code{nan_produced} may be \code{NULL}, else \code{*nan_produced} is set
  to 1 where the R function would warn "NaNs produced" and left alone
  otherwise. Use them in a loop that does other work per element; where
  the values can be formed first, one array call is cheaper per element
  from a few elements on.

  Lengths are \code{ptrdiff_t} (R's \code{R_xlen_t}). \code{n_mean} and
  \code{n_sd} are 1 (one value for every element) or \code{n} (one per
  element); other lengths are recycled as R recycles. Flags are \code{int},
  nonzero meaning \code{TRUE}. \code{out} may be \code{x} itself (in
  place), or \code{mean} or \code{sd} where that has \code{n} elements.
  The special cases (\code{NA}, \code{NaN}, infinite arguments, \code{sd}
  zero or negative, probabilities outside [0, 1]) are those of the R
  functions.

  Each array function returns \code{QUORVEL_OK} (0),
  \code{QUORVEL_NAN_PRODUCED} (1: some element produced a \code{NaN},
  where the R function warns "NaNs produced") or
  \code{QUORVEL_BAD_ARGUMENT} (-1: a negative \code{n}, a length of
  \code{mean} or \code{sd} below 1, or a null pointer, including a null
  \code{sum}; nothing is written).
}
\section{Exact partial sums}{
  \code{quorvel_sum_acc} is an exact sum that the caller owns (on its
  stack or in its arrays; \code{QUORVEL_SUM_ACC_SIZE} bytes, aligned as a
  double, the same in every version; it may be copied as a whole and
  needs no freeing). \code{sum_init(acc)} empties one;
  \code{sum_add_log_dnorm_std}, \code{sum_add_log_dnorm_ms},
  \code{sum_add_log_pnorm_std} and \code{sum_add_log_pnorm_ms} take the
  sums' arguments after \code{acc} (without \code{sum}) and add the terms
  into it; \code{sum_merge(into, from)} adds one into another;
  \code{sum_round(acc)} returns the sum rounded once, as the sums give it.
  Parts added in any order and grouping, one accumulator per thread or
  chunk, merge to the bits of one call on all the data.

  \code{sum_to_partial(acc, out)} writes the elements of the R functions'
  \code{partial = TRUE} vector (at most \code{QUORVEL_PARTIAL_MAX}) and
  returns their number; copied into a double vector of class
  \code{QUORVEL_PARTIAL_CLASS} (\code{"quorvel_partial_sum"}) on R's thread,
  it combines with R's partials in \code{\link{combine_sums}}.
  \code{sum_add_partial(acc, REAL(p), XLENGTH(p))} adds an R partial
  \code{p} into an accumulator, refusing (\code{QUORVEL_BAD_ARGUMENT}) what
  \code{combine_sums()} refuses.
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
