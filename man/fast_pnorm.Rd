\name{fast_pnorm}
\alias{fast_pnorm}
\title{The Normal Distribution Function on Several Threads}
\description{
  A drop-in replacement for \code{\link[stats]{pnorm}}: the normal
  distribution function with mean \code{mean} and standard deviation
  \code{sd}, in either tail and on the log scale, computed in compiled
  code with long vectors split over several threads. It takes the same
  arguments and gives the same special values, attributes, warnings and
  errors; values agree closely, not bit for bit (see \sQuote{Differences
  from stats::pnorm}).
}
\usage{
fast_pnorm(q, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE,
           n_threads = default_threads())
}
\arguments{
  \item{q}{vector of quantiles: a double, integer or logical vector, as
    for \code{\link[stats]{pnorm}}.}
  \item{mean}{vector of means.}
  \item{sd}{vector of standard deviations.}
  \item{lower.tail}{logical; if \code{TRUE} (the default) probabilities are
    \eqn{P[X \le q]}{P[X <= q]}, otherwise \eqn{P[X > q]}{P[X > q]}.}
  \item{log.p}{logical; if \code{TRUE} the logarithms of the probabilities
    are returned.}
  \item{n_threads}{the number of threads to ask for: a single whole number
    of at least 1; see \sQuote{Threads}.}
}
\details{
  The arguments behave as in \code{\link[stats]{pnorm}}: \code{q},
  \code{mean} and \code{sd} are recycled to the length of the longest (any
  of length zero gives \code{numeric(0)}), and the result takes the
  attributes of the first of them that is
  as long as the result. \code{sd = 0} gives the step at \code{mean}: 0
  below it and 1 from it on. A negative \code{sd}, or an infinite \code{q}
  equal to \code{mean}, gives \code{NaN} with the warning \dQuote{NaNs
  produced} (once per call); infinite means and standard deviations give
  the limits that \code{\link[stats]{pnorm}} gives. An \code{NA} in any
  argument gives \code{NA}, otherwise a \code{NaN} gives \code{NaN}.
  Character, factor, complex and list arguments are refused with the error
  \dQuote{Non-numeric argument to mathematical function}; \code{lower.tail}
  and \code{log.p} are read from their first elements, \code{NA} counting
  as \code{TRUE}.
}
\section{Threads}{
  \code{n_threads} defaults to \code{\link{default_threads}()}, the number
  of CPUs this process may use unless the option \code{quorvel.threads}
  or the environment variable \env{QUORVEL_NUM_THREADS} says otherwise.
  The count is a request. Vectors of at most 10000 elements run on the
  calling thread alone. A call that leaves \code{n_threads} out uses one
  thread more per 2 million elements, up to the default (one below 2
  million, two from there, three from 4 million, \dots); a count that is
  given is asked for as it is, up to 1024. \env{OMP_THREAD_LIMIT} and
  \env{OMP_DYNAMIC}, set before R starts, can make the team smaller. In a
  process forked from the R session (\code{\link[parallel]{mclapply}}),
  or without OpenMP, every call runs on one thread.

  On a machine that other jobs keep busy, set
  \env{OMP_WAIT_POLICY=passive} before R starts, so that a thread that has
  finished its share sleeps instead of spinning.

  The result is bit for bit the same whatever the number of threads and
  whatever the processor (AVX-512, AVX2, 64-bit ARM or the portable code).
}
\value{
  A double vector of probabilities (or log probabilities), with the
  attributes described under \sQuote{Details}.
}
\section{Differences from stats::pnorm}{
  Values agree closely, not bit for bit, so compare them with
  \code{\link{all.equal}}, not \code{\link{identical}}. The largest
  relative differences found by a dense search (millions of points per
  range; \file{tools/accuracy.R} in the package's sources), with the
  largest error of \code{fast_pnorm} against exact values in brackets:
  \tabular{lll}{
    \eqn{-5 \le z \le 0}{-5 <= z <= 0} \tab \eqn{4.1 \times 10^{-15}}{4.1e-15} \tab (\eqn{3.5 \times 10^{-15}}{3.5e-15}) \cr
    \eqn{z > 0} \tab \eqn{3 \times 10^{-16}}{3e-16} \tab (\eqn{1.8 \times 10^{-16}}{1.8e-16}) \cr
    \eqn{z < -5} \tab \eqn{4.9 \times 10^{-15}}{4.9e-15} \tab (\eqn{4.2 \times 10^{-15}}{4.2e-15}) \cr
    log scale, \eqn{z \le 0}{z <= 0} \tab \eqn{5.3 \times 10^{-16}}{5.3e-16} \tab (\eqn{3.8 \times 10^{-16}}{3.8e-16}) \cr
    log scale, \eqn{0 < z \le 5}{0 < z <= 5} \tab \eqn{4.1 \times 10^{-15}}{4.1e-15} \tab (\eqn{3.7 \times 10^{-15}}{3.7e-15}) \cr
    log scale, \eqn{z > 5} \tab \eqn{5.6 \times 10^{-15}}{5.6e-15} \tab (\eqn{5.3 \times 10^{-15}}{5.3e-15})
  }
  \code{\link[stats]{pnorm}}'s own error is about \eqn{10^{-15}}{1e-15}
  throughout. The upper tail has the figures of the lower tail at
  \eqn{-z}{-z}. Below about \eqn{z = -37.5}, where \eqn{\Phi}{Phi} is a
  subnormal number, \code{\link[stats]{pnorm}} returns 0 and
  \code{fast_pnorm} the subnormal value (0 from about
  \eqn{z = -38.5}{z = -38.5}); the same holds for \eqn{z > 37.5}{z > 37.5}
  in the upper tail. A \code{NaN} in \code{q} of a call with the default
  \code{mean}, \code{sd}, \code{lower.tail} and \code{log.p} keeps its bit
  pattern, where \code{\link[stats]{pnorm}} returns R's standard
  \code{NaN}; both are \code{NaN} to R.
}
\seealso{
  \code{\link[stats]{pnorm}}; \code{\link{fast_dnorm}} and
  \code{\link{fast_qnorm}}, the density and the quantile function;
  \code{\link{default_threads}}; \code{\link{quorvel-package}}.
}
\examples{
q <- c(-2, -1, 0, 1, 2, NA)
fast_pnorm(q)
fast_pnorm(q, mean = 1, sd = 2, lower.tail = FALSE)

# the far upper tail on the log scale stays finite
fast_pnorm(40, lower.tail = FALSE, log.p = TRUE)

# attributes are kept, as with stats::pnorm
fast_pnorm(matrix(1:4, 2, dimnames = list(c("a", "b"), NULL)))

# agreement with stats::pnorm, to the kernel's accuracy
y <- rnorm(1e5)
all.equal(fast_pnorm(y), pnorm(y), tolerance = 1e-14)
}
\keyword{distribution}
