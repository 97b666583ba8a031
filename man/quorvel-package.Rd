\name{quorvel-package}
\alias{quorvel-package}
\alias{quorvel}
\docType{package}
\title{Fast Multi-Threaded Normal Distribution Function}
\description{
  \code{\link{fast_pnorm}} computes the normal cumulative distribution
  function in compiled C++ code, splitting long vectors over several
  OpenMP threads. It takes the arguments of \code{\link[stats]{pnorm}} and
  gives the same answers to a relative difference of at most
  \eqn{4.1 \times 10^{-15}}{4.1e-15} for \eqn{z \ge -5}{z >= -5} (on the log
  scale for \eqn{z \le 5}{z <= 5}), and
  \eqn{5.6 \times 10^{-15}}{5.6e-15} far in the tails: close, not bit for
  bit (see \sQuote{Differences from stats::pnorm} in
  \code{\link{fast_pnorm}}). Its results are bit for bit the same
  whatever the number of threads and whatever the processor.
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
