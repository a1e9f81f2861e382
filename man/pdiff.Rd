\name{pdiff}
\alias{pdiff}
\title{Posterior Probability That One Proportion Exceeds Another by a Shift}
\description{
  For two independent binomial samples under Beta priors (uniform by
  default), the posterior probability \eqn{P(p_1 - p_2 \ge \delta)}{P(p1 -
  p2 >= delta)} that the first proportion exceeds the second by at least
  \code{delta}, or on the relative scale \eqn{P(p_1/p_2 - 1 \ge
  \delta)}{P(p1/p2 - 1 >= delta)}.
}
\usage{
pdiff(succ1, trials1, succ2, trials2, delta = 0, tol = NULL,
      threads = getOption("Tarvolen.threads", 1L),
      method = c("fast", "reference"), prior = c(1, 1),
      scale = c("absolute", "relative"))
}
\arguments{
  \item{succ1, succ2}{numbers of successes of the two samples: whole numbers
    from 0 to \code{trials1} and \code{trials2} (doubles with whole values
    are accepted).  Required.}
  \item{trials1, trials2}{numbers of trials: whole numbers from 0 to
    \code{.Machine$integer.max}.  Required.  A sample of 0 trials (and 0
    successes) leaves its proportion at its prior.}
  \item{delta}{the shift \eqn{\delta}{delta}: any number.  Since both
    \eqn{p_1 - p_2}{p1 - p2} and \eqn{p_1/p_2 - 1}{p1/p2 - 1} lie in
    \eqn{[-1, \infty)}{[-1, Inf)}, \code{delta = Inf} gives exactly 0 and
    \code{delta = -Inf} exactly 1 without any computation.}
  \item{tol}{the tolerance of the quadrature: \code{NULL} (the method's
    default) or a finite number greater than 0.  For \code{"fast"} it is
    the target absolute accuracy of the integration, default
    \eqn{10^{-12}}{1e-12}; it is used within \eqn{[10^{-15},
    10^{-12}]}{[1e-15, 1e-12]}, so a coarser value still gets
    \eqn{10^{-12}}{1e-12}.  For \code{"reference"} it is the quadrature's
    relative tolerance, default \eqn{10^{-10}}{1e-10}; values below about
    \eqn{10^{-18}}{1e-18} act as that floor.  The relative scale does not
    use it.}
  \item{threads}{the number of native threads to compute on: one whole
    number of at least 1.  The default is the option
    \code{Tarvolen.threads}, or 1.  More than 256 are used as 256.  The
    results do not depend on it.}
  \item{method}{\code{"fast"} (the default) or \code{"reference"}; see
    Details.}
  \item{prior}{the Beta prior of the proportions: the shapes
    \code{c(alpha, beta)} shared by both samples, or a 2 x 2 matrix whose
    row \eqn{k} holds the shapes of sample \eqn{k}.  Shapes are finite and
    greater than 0.  The default \code{c(1, 1)} is the uniform prior.}
  \item{scale}{\code{"absolute"} (the default) for the difference \eqn{p_1 -
    p_2}{p1 - p2}, or \code{"relative"} for the relative lift
    \eqn{p_1/p_2 - 1}{p1/p2 - 1}.}
}
\details{
  The posteriors are \eqn{p_k \sim}{pk ~} Beta(\code{alphak + succk},
  \code{betak + trialsk - succk}), independent, and
  \deqn{P(p_1 - p_2 \ge \delta) = \int_0^1 f_1(t)\, F_2(t - \delta)\, dt,}{
        P(p1 - p2 >= delta) = integral over [0, 1] of f1(t) F2(t - delta) dt,}
  with \eqn{f_1}{f1} the posterior density of \eqn{p_1}{p1} and
  \eqn{F_2}{F2} the posterior distribution function of \eqn{p_2}{p2}.  For
  \code{delta = 0} it is the probability that the first proportion is the
  larger.

  \code{method = "fast"} integrates over the narrower posterior, over the
  window where its log density is within 40 of its peak, with adaptive
  Gauss-Kronrod panels, and evaluates the Beta functions in double
  precision (long double where double measurably loses accuracy).  Its
  absolute error is at most about \eqn{10^{-12}}{1e-12}, from 0 to
  \eqn{10^9} trials, pinned and lopsided samples included.  Only the fast
  method takes a prior other than the uniform one and the relative scale.

  \code{method = "reference"} is the original computation, bit for bit:
  adaptive Gauss-Lobatto-Kronrod quadrature (Gander and Gautschi, 2000) of
  the integral above over ranges of 25 posterior standard deviations, to
  the relative tolerance \code{tol}, under the uniform prior.  Its error is
  about \code{tol}, but with counts near \eqn{10^9} and a posterior pinned
  at 0 or 1 it cannot place its nodes finely enough: there it is off by up
  to about \eqn{1.3 \times 10^{-8}}{1.3e-8} (for two samples of
  \eqn{10^9} successes in \eqn{10^9} trials it gives 0.5000000038 for 0.5,
  and \code{pdiff(1e9, 1e9, 0, 1e9)} is 1.000000013 before it is moved onto
  1).  Use the fast method where that matters.

  With the reference method, each tail probability stops refining its
  integral after 8,388,608 (\eqn{2^{23}}{2^23}) evaluations of the
  integrand, or after 20 seconds once 16,384 evaluations are made.  Only a
  tolerance below the rounding noise of the integrand comes near this
  limit, such as \code{tol = 1e-16} with a posterior pinned near 0 or 1 by
  \eqn{10^8}{10^8} or more trials.  The value returned is then the
  estimate reached so far, typically within \eqn{10^{-9}}{1e-9} of a fully
  refined value, but it may miss the requested tolerance; a limit reached
  by time can give slightly different values between runs and machines.
  Such a call returns within about 25 s, and gives a warning that names the
  cases (counted among all cases) and suggests \code{method = "fast"}.
  Calls below the limit are not affected.

  Either way, a probability that rounding places just outside \eqn{[0,
  1]} is moved onto the nearer end; the \code{.Call} entry points of the
  reference computation keep their unmoved values.

  All arguments but \code{threads}, \code{method}, \code{prior} and
  \code{scale} are recycled to their common length (each must have length
  1 or that length); element \eqn{i} in an error message is the \eqn{i}-th
  case after recycling.  A case with an \code{NA} (or \code{NaN}) input
  gives \code{NA}.
}
\value{
  A numeric vector, one probability in \eqn{[0, 1]} per case.  It carries
  the names of the first count argument that has one name per case, and no
  other attribute.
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

## Named segments give named probabilities:
pdiff(c(mobile = 310, desktop = 230), c(5200, 4800), c(270, 210), c(5100, 4900))

## A relative lift of at least 5\%, and a Beta(2, 38) prior for both arms:
pdiff(540, 10000, 480, 10000, delta = 0.05, scale = "relative")
pdiff(540, 10000, 480, 10000, prior = c(2, 38))

## Shifts beyond the range of p1 - p2:
pdiff(3, 10, 6, 20, delta = c(-Inf, Inf))
}
\keyword{htest}
