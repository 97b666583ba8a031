\name{fast_pnorm}
\alias{fast_pnorm}
\title{The Normal Distribution Function on Several Threads}
\description{
  A drop-in replacement for \code{\link[stats]{pnorm}}: the normal
  cumulative distribution function with mean \code{mean} and standard
  deviation \code{sd}, computed in compiled code as
  \eqn{\Phi(z) = \frac{1}{2}\mathrm{erfc}(-z/\sqrt{2})}{Phi(z) = erfc(-z/sqrt(2))/2}
  for \eqn{z = (q - \mu)/\sigma}{z = (q - mean)/sd}, with long vectors split
  over several threads. Anywhere \code{stats::pnorm(...)} is called,
  \code{fast_pnorm(...)} can be called instead: it takes the same
  arguments and gives the same special values, attributes, warnings and
  errors, and values that agree closely but not bit for bit: to a relative
  difference of at most \eqn{4.1 \times 10^{-15}}{4.1e-15} where
  \eqn{z \ge -5}{z >= -5}, \eqn{4.9 \times 10^{-15}}{4.9e-15} far in the
  lower tail (see \sQuote{Differences from stats::pnorm}).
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
    of at least 1; anything else is an error that names the call. By
    default the number of CPUs this process may use, or the option
    \code{quorvel.threads}, for vectors long enough to gain from them; see
    the section \sQuote{Threads} and \code{\link{default_threads}}.}
}
\details{
  The arguments behave as in \code{\link[stats]{pnorm}}:
  \itemize{
    \item \code{q}, \code{mean} and \code{sd} are recycled to the length of
      the longest; if any of them has length zero the result is
      \code{numeric(0)}. The result takes the attributes (names, dimensions,
      class, \dots) of the first of \code{q}, \code{mean} and \code{sd} that
      is as long as the result.
    \item \code{sd = 0} gives the step at \code{mean}: 0 below it and 1 from
      it on. A negative \code{sd} gives \code{NaN} with the warning
      \dQuote{NaNs produced}, as does an infinite \code{q} equal to
      \code{mean}. Infinite means and standard deviations give the limits
      that \code{\link[stats]{pnorm}} gives.
    \item An \code{NA} in any argument gives \code{NA}; otherwise a
      \code{NaN} gives \code{NaN}.
    \item Character, factor, complex and list arguments are refused with
      the error \dQuote{Non-numeric argument to mathematical function}.
    \item \code{lower.tail} and \code{log.p} are read from their first
      element, as \code{\link[stats]{pnorm}} reads them; \code{NA} counts as
      \code{TRUE}.
  }
  Each call is one compiled pass over the elements: \eqn{z}, the tail and
  the scale are worked out element by element, and nothing is allocated but
  the result (and a double copy of an integer or logical \code{q},
  \code{mean} or \code{sd}). Every call is a single \code{.Call}, and
  with the default \code{mean}, \code{sd} and lower tail the kernel works
  on \code{q} directly. Every other form costs about as much: in the
  package's benchmark (a million elements, two threads, one
  machine with AVX-512), the upper tail and the log scale took 1 to 1.3
  times as long as \code{fast_pnorm(q)}, a vector \code{mean} with a
  single \code{sd} about 1.4 times, and each was 40 to 110 times faster
  than the same \code{\link[stats]{pnorm}} call.

  The upper tail is \eqn{\Phi(-z)}{Phi(-z)}, with \eqn{z}{z} negated
  exactly, which keeps its full relative accuracy far out in the tail,
  where \eqn{1 - \Phi(z)}{1 - Phi(z)} would be 0. On the log scale,
  \eqn{\log\Phi}{log(Phi)} is computed directly, not as the log of a
  probability that has lost its digits: near 1 as
  \eqn{\log(1 - p)}{log(1 - p)} of the other tail \code{p}, without
  rounding \eqn{1 - p}{1 - p}, and where \eqn{\Phi}{Phi} underflows from
  an expansion of the tail, so that it stays finite and accurate (for example
  -804.6 for \code{q = 40} in the upper tail).
}
\section{Threads}{
  \code{n_threads} defaults to \code{\link{default_threads}()}: the option
  \code{quorvel.threads} when it is set (a single whole number of at least
  1, like \code{n_threads} itself; anything else is an error), else the
  environment variable \env{QUORVEL_NUM_THREADS}, else the number of CPUs
  this process may use: its CPU affinity, a cgroup CPU quota, a batch
  scheduler's allocation, the limit of \command{R CMD check --as-cran} and
  the option \code{mc.cores}, as \code{\link[parallelly]{availableCores}}
  finds them, capped by \env{OMP_NUM_THREADS} and \env{OMP_THREAD_LIMIT}
  when they are set. It is worked out once per session, the first time it
  is needed; the option \code{quorvel.threads} is read on every call, so a
  change of it takes effect on the next one.

  In each worker of a socket cluster (\code{\link[parallel]{makeCluster}},
  and the \pkg{future} package's multisession and cluster plans) the
  default is 1, since the cluster already runs one process per CPU. To give
  the workers more threads each, set the option in them:
  \preformatted{cl <- parallel::makeCluster(2)
parallel::clusterEvalQ(cl, options(quorvel.threads = 2))}

  The count is a request. Vectors of at most 10000 elements are always done
  on the calling thread alone (so for them the default is not worked out
  and the option not read). A call that leaves \code{n_threads} out asks
  for one thread more per 2 million elements, up to the default (one
  thread below 2 million elements, two from there, three from 4 million,
  \dots): a shorter vector gains less from another thread than waiting
  for it can cost when the machine is busy, since a thread that is not
  running must first be given a processor (4 to 12 ms were measured). A
  count that is given is asked for as it is. The threads take the elements
  in chunks, each the next chunk as it gets to it, so a thread that shares
  its processor with another job does less of the work instead of holding
  up the call. On a machine whose processors other jobs keep busy, the
  environment variable \env{OMP_WAIT_POLICY=passive} (set before R
  starts) shortens that wait: waiting threads then sleep at once rather
  than spin on a processor that another thread of the call needs.
  Requests above 1024 threads are capped at
  1024. The OpenMP runtime may form a smaller team still: the environment
  variable \env{OMP_THREAD_LIMIT} caps the number of threads of the whole
  process (CRAN's check machines set it to 2), and \env{OMP_DYNAMIC} lets
  the runtime use fewer. The runtime reads these variables once, when it is
  loaded, so they must be set before R starts. \env{OMP_NUM_THREADS} only
  lowers the default: a count that is given is asked for as it is. Without
  OpenMP everything runs on one thread.

  In a process forked from the R session (for example by
  \code{\link[parallel]{mclapply}} or \code{\link[parallel]{mcparallel}})
  every call runs on one thread, and \code{default_threads()} says 1: the
  OpenMP runtime's threads do not survive a fork, and waiting for them
  would hang the child.

  The result is bit for bit the same whatever the number of threads, and
  whatever the processor: the vector code for AVX-512, AVX2 and 64-bit ARM,
  chosen at run time, and the portable form used elsewhere all give the
  same bits.
}
\value{
  A double vector of probabilities (or log probabilities), with the
  attributes described under \sQuote{Details}.
}
\section{Differences from stats::pnorm}{
  Values agree with \code{\link[stats]{pnorm}} to the accuracy of the
  compiled kernel, element by element, so compare them with
  \code{\link{all.equal}}, not \code{\link{identical}}. The largest
  relative differences found by a dense search (millions of points per
  range and every edge of the kernel's polynomials; \file{tools/accuracy.R} in the
  package's sources) are \eqn{4.1 \times 10^{-15}}{4.1e-15} for
  \eqn{-5 \le z \le 0}{-5 <= z <= 0}, \eqn{3 \times 10^{-16}}{3e-16}
  for \eqn{z > 0}, and \eqn{4.9 \times 10^{-15}}{4.9e-15} for
  \eqn{z < -5}, where \eqn{z^2/2}{z^2/2} is taken from \eqn{z}{z} split
  exactly into two doubles: against exact values, the error of
  \code{fast_pnorm} is at most \eqn{3.5 \times 10^{-15}}{3.5e-15},
  \eqn{1.8 \times 10^{-16}}{1.8e-16} and \eqn{4.2 \times 10^{-15}}{4.2e-15}
  there, that of \code{\link[stats]{pnorm}} about \eqn{10^{-15}}{1e-15}
  throughout. Below about
  \eqn{z = -37.5}, where \eqn{\Phi}{Phi} is a subnormal number,
  \code{\link[stats]{pnorm}} returns 0 and \code{fast_pnorm} the
  subnormal value (0 from about \eqn{z = -38.5}); the same holds for
  \eqn{z > 37.5}{z > 37.5} in the upper tail. A \code{NaN} in \code{q}
  of a call with the default \code{mean}, \code{sd}, \code{lower.tail}
  and \code{log.p} keeps its bit pattern, where
  \code{\link[stats]{pnorm}} returns R's standard \code{NaN}; both are
  \code{NaN} to R. On the log scale the relative difference is at most
  \eqn{5.3 \times 10^{-16}}{5.3e-16} for \eqn{z \le 0}{z <= 0} (down to
  where \eqn{z^2/2}{z^2/2} overflows; the error against exact values at
  most \eqn{3.8 \times 10^{-16}}{3.8e-16}), \eqn{4.1 \times 10^{-15}}{4.1e-15}
  for \eqn{0 < z \le 5}{0 < z <= 5} (error
  \eqn{3.7 \times 10^{-15}}{3.7e-15}) and \eqn{5.6 \times 10^{-15}}{5.6e-15}
  beyond (error \eqn{5.3 \times 10^{-15}}{5.3e-15}). The upper tail has the
  figures of the lower tail at \eqn{-z}.
}
\seealso{
  \code{\link[stats]{pnorm}}; \code{\link{quorvel-package}}.
}
\examples{
q <- c(-2, -1, 0, 1, 2, NA)
fast_pnorm(q, n_threads = 1)
fast_pnorm(q, mean = 1, sd = 2, lower.tail = FALSE, n_threads = 1)

# the far upper tail on the log scale stays finite
fast_pnorm(40, lower.tail = FALSE, log.p = TRUE, n_threads = 1)

# attributes are kept, as with stats::pnorm
fast_pnorm(matrix(1:4, 2, dimnames = list(c("a", "b"), NULL)), n_threads = 1)

# a long vector, on two threads
y <- rnorm(1e5)
p <- fast_pnorm(y, n_threads = 2)
max(abs(p - pnorm(y)) / pnorm(y))

# the default for the session
old <- options(quorvel.threads = 2)
identical(fast_pnorm(y), p)
options(old)
}
\keyword{distribution}
