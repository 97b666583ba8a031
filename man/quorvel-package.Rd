\name{quorvel-package}
\alias{quorvel-package}
\alias{quorvel}
\docType{package}
\title{Fast Multi-Threaded Normal Distribution Function}
\description{
  \code{\link{fast_pnorm}} computes the normal cumulative distribution
  function in compiled C++ code, splitting long vectors over several
  OpenMP threads. It takes the arguments of \code{\link[stats]{pnorm}} and
  gives the same answers to within a few units in the 15th digit (see
  \sQuote{Differences from stats::pnorm} in \code{\link{fast_pnorm}}),
  with results that are bit for bit the same whatever the number of
  threads and whatever the processor.
}
\section{Options}{
  \describe{
    \item{\code{quorvel.threads}}{the default number of threads of
      \code{\link{fast_pnorm}}; unset, the environment variable
      \env{QUORVEL_NUM_THREADS}, or else the number of CPUs this process
      may use. See \code{\link{default_threads}}.}
  }
}
\seealso{
  \code{\link{fast_pnorm}}, \code{\link[stats]{pnorm}}.
}
\keyword{package}
