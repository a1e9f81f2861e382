\name{pdiff}
\alias{pdiff}
\title{Posterior Probability That One Proportion Exceeds Another by a Shift}
\description{
  For two independent binomial samples under uniform priors, the posterior
  probability \eqn{P(p_1 - p_2 \ge \delta)}{P(p1 - p2 >= delta)} that the
  first proportion exceeds the second by at least \code{delta}.
}
\usage{
pdiff(succ1, trials1, succ2, trials2, delta = 0, tol = 1e-10,
      threads = getOption("Tarvolen.threads", 1L))
}
\arguments{
  \item{succ1, succ2}{numbers of successes of the two samples: whole numbers
    from 0 to \code{trials1} and \code{trials2} (doubles with whole values
    are accepted).}
  \item{trials1, trials2}{numbers of trials: whole numbers from 0 to
    \code{.Machine$integer.max}.  A sample of 0 trials (and 0 successes)
    leaves its proportion at the uniform prior.}
  \item{delta}{the shift \eqn{\delta}{delta}: any number.  Since \eqn{p_1 -
    p_2}{p1 - p2} lies in \eqn{[-1, 1]}, \code{delta = Inf} gives exactly 0
    and \code{delta = -Inf} exactly 1 without any integration.}
  \item{tol}{the relative tolerance of the quadrature: a finite number
    greater than 0.  Values below about \eqn{10^{-18}}{1e-18} act as that
    floor.}
  \item{threads}{the number of native threads to compute on: one whole
    number of at least 1.  The default is the option
    \code{Tarvolen.threads}, or 1.  More than 256 are used as 256.  The results do not depend on it.}
}
\details{
  The posteriors are \eqn{p_k \sim}{pk ~} Beta(\code{succk + 1},
  \code{trialsk - succk + 1}), independent, and
  \deqn{P(p_1 - p_2 \ge \delta) = \int_0^1 f_1(t)\, F_2(t - \delta)\, dt,}{
        P(p1 - p2 >= delta) = integral over [0, 1] of f1(t) F2(t - delta) dt,}
  with \eqn{f_1}{f1} the posterior density of \eqn{p_1}{p1} and
  \eqn{F_2}{F2} the posterior distribution function of \eqn{p_2}{p2}.  The
  integral is computed by adaptive Gauss-Lobatto-Kronrod quadrature (Gander
  and Gautschi, 2000) over ranges of 25 posterior standard deviations, to
  the relative tolerance \code{tol}.  The result is not clamped: it may lie
  outside \eqn{[0, 1]} or short of 0 or 1 by about \code{tol}.  For
  \code{delta = 0} it is the probability that the first proportion is the
  larger.

  All arguments but \code{threads} are recycled to their common length
  (each must have length 1 or that length); element \eqn{i} in an error
  message is the \eqn{i}-th case after recycling.  A case with an \code{NA}
  (or \code{NaN}) input gives \code{NA}.
}
\value{
  A numeric vector, one probability per case, without attributes.
}
\references{
  Gander, W. and Gautschi, W. (2000). Adaptive quadrature -- revisited.
  \emph{BIT Numerical Mathematics}, \bold{40}, 84--101.
  \doi{10.1023/A:1022318402393}
}
\seealso{
  \code{\link{pdiffCI}}, whose ends are where this probability reaches
  given values; \code{\link{pdiffInRegion}}.
}
\examples{
## Probability that arm B (540 of 10000) beats arm A (480 of 10000),
## and that it does so by at least 0.2 and 0.5 percentage points:
pdiff(540, 10000, 480, 10000, delta = c(0, 0.002, 0.005))

## The same by simulation from the two posteriors:
set.seed(1)
mean(rbeta(1e5, 541, 9461) - rbeta(1e5, 481, 9521) >= 0.002)

## Shifts beyond the range of p1 - p2:
pdiff(3, 10, 6, 20, delta = c(-Inf, Inf))
}
\keyword{htest}
