\name{pdiffInRegion}
\alias{pdiffInRegion}
\title{Posterior Probability That the Difference of Two Proportions Lies in a Band}
\description{
  For two independent binomial samples under uniform priors, the posterior
  probability \eqn{P(-h \le p_1 - p_2 < h)}{P(-h <= p1 - p2 < h)} that the
  difference lies within \code{halfWidth} of zero.  With \eqn{h} the
  largest difference that does not matter in practice, this is the
  probability that the two proportions are practically equivalent.
}
\usage{
pdiffInRegion(succ1, trials1, succ2, trials2, halfWidth,
              threads = getOption("Tarvolen.threads", 1L))
}
\arguments{
  \item{succ1, succ2}{numbers of successes of the two samples: whole numbers
    from 0 to \code{trials1} and \code{trials2} (doubles with whole values
    are accepted).}
  \item{trials1, trials2}{numbers of trials: whole numbers from 0 to
    \code{.Machine$integer.max}.  A sample of 0 trials (and 0 successes)
    leaves its proportion at the uniform prior.}
  \item{halfWidth}{the half-width \eqn{h} of the band: a finite number of
    at least 0.  \code{halfWidth = 0} gives 0.}
  \item{threads}{the number of native threads to compute on: one whole
    number of at least 1.  The default is the option
    \code{Tarvolen.threads}, or 1.  More than 256 are used as 256.  The results do not depend on it.}
}
\details{
  With the posteriors \eqn{p_k \sim}{pk ~} Beta(\code{succk + 1},
  \code{trialsk - succk + 1}), independent, the probability is
  \eqn{P(p_1 - p_2 \ge -h) - P(p_1 - p_2 \ge h)}{P(p1 - p2 >= -h) - P(p1 -
  p2 >= h)}, the two tail probabilities of \code{\link{pdiff}} computed at
  relative tolerance \eqn{10^{-16}}{1e-16}; a result within
  \eqn{10^{-10}}{1e-10} outside \eqn{[0, 1]} is moved onto the nearer end.
  Since the difference has a continuous distribution, it makes no
  difference whether the ends of the band are included.

  Read against a region of practical equivalence (Kruschke, 2018): a
  probability near 1 says the proportions differ by less than \eqn{h}; one
  near 0 says they differ by more; in between, the data do not decide.

  All arguments but \code{threads} are recycled to their common length
  (each must have length 1 or that length); element \eqn{i} in an error
  message is the \eqn{i}-th case after recycling.  A case with an \code{NA}
  (or \code{NaN}) input gives \code{NA}.
}
\value{
  A numeric vector, one probability per case, without attributes.
}
\references{
  Kruschke, J. K. (2018). Rejecting or accepting parameter values in
  Bayesian estimation. \emph{Advances in Methods and Practices in
  Psychological Science}, \bold{1}(2), 270--280.
  \doi{10.1177/2515245918771304}

  Gander, W. and Gautschi, W. (2000). Adaptive quadrature -- revisited.
  \emph{BIT Numerical Mathematics}, \bold{40}, 84--101.
  \doi{10.1023/A:1022318402393}
}
\seealso{
  \code{\link{pdiff}}, \code{\link{pdiffCI}}.
}
\examples{
## Are 540 of 10000 and 480 of 10000 within one percentage point?
pdiffInRegion(540, 10000, 480, 10000, halfWidth = c(0.005, 0.01, 0.02))

## The difference of two tail probabilities:
pdiff(540, 10000, 480, 10000, delta = -0.01) -
  pdiff(540, 10000, 480, 10000, delta = 0.01)
}
\keyword{htest}
