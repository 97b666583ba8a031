\name{fast_pnorm}
\alias{fast_pnorm}
\title{Standard Normal Distribution Function on Several Threads}
\description{
  Computes the standard normal cumulative distribution function
  \eqn{\Phi(q) = \frac{1}{2}\mathrm{erfc}(-q/\sqrt{2})}{Phi(q) = erfc(-q/sqrt(2))/2}
  for every element of a double vector, splitting long vectors over
  several threads.
}
\usage{
fast_pnorm(q, n_threads = default_threads())
}
\arguments{
  \item{q}{a double vector of quantiles.}
  \item{n_threads}{the number of threads to ask for. Defaults to the option
    \code{quorvel.threads} when it is set, otherwise the number of logical
    processors. Vectors of at most 10000 elements are always done on one
    thread, and \code{NA} or a value below 1 also means one thread.}
}
\value{
  A double vector of the same length as \code{q}, without attributes.
  \code{NA} and \code{NaN} elements are returned unchanged.
}
\details{
  The result is bit for bit the same whatever the number of threads.
}
\seealso{\code{\link[stats]{pnorm}}}
\examples{
x <- c(-2, -1, 0, 1, 2, NA)
fast_pnorm(x, n_threads = 1)
y <- rnorm(1e5)
all.equal(fast_pnorm(y, n_threads = 2), pnorm(y))
}
