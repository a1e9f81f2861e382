\name{pdiffCI}
\alias{pdiffCI}
\alias{print.pdiffCI}
\alias{format.pdiffCI}
\alias{plot.pdiffCI}
\alias{[.pdiffCI}
\alias{rbind.pdiffCI}
\title{Posterior Interval for the Difference of Two Proportions}
\description{
  For two independent binomial samples under Beta priors (uniform by
  default), the interval for \eqn{p_1 - p_2}{p1 - p2}, or for the relative
  lift \eqn{p_1/p_2 - 1}{p1/p2 - 1}, that leaves posterior probability
  \code{tailProb} in each tail.
}
\usage{
pdiffCI(succ1, trials1, succ2, trials2, tailProb = 0.025,
        threads = getOption("Tarvolen.threads", 1L),
        method = c("fast", "reference"), prior = c(1, 1),
        scale = c("absolute", "relative"), conf.level)

\method{print}{pdiffCI}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{format}{pdiffCI}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{plot}{pdiffCI}(x, row = 1L, points = 101L, \dots)
\method{[}{pdiffCI}(x, \dots)
\method{rbind}{pdiffCI}(\dots, deparse.level = 1)
}
\arguments{
  \item{succ1, succ2}{numbers of successes of the two samples: whole numbers
    from 0 to \code{trials1} and \code{trials2} (doubles with whole values
    are accepted).  Required.}
  \item{trials1, trials2}{numbers of trials: whole numbers from 0 to
    \code{.Machine$integer.max}.  Required.  A sample of 0 trials (and 0
    successes) leaves its proportion at its prior.}
  \item{tailProb}{the posterior probability in each tail: greater than 0
    and at most 0.5.  The interval holds \code{1 - 2 * tailProb}; the
    default gives a 95\% interval.}
  \item{threads}{the number of native threads to compute on: one whole
    number of at least 1.  The default is the option
    \code{Tarvolen.threads}, or 1.  With more than one, the two ends of a
    case are searched at the same time by the reference method.  More than
    256 are used as 256.  The results do not depend on it.}
  \item{method}{\code{"fast"} (the default) or \code{"reference"}; see
    Details.}
  \item{prior}{the Beta prior of the proportions: the shapes
    \code{c(alpha, beta)} shared by both samples, or a 2 x 2 matrix whose
    row \eqn{k} holds the shapes of sample \eqn{k}.  Shapes are finite and
    greater than 0.  The default \code{c(1, 1)} is the uniform prior.}
  \item{scale}{\code{"absolute"} (the default) for an interval for
    \eqn{p_1 - p_2}{p1 - p2}, or \code{"relative"} for one for
    \eqn{p_1/p_2 - 1}{p1/p2 - 1}.}
  \item{conf.level}{the posterior probability of each interval, at least 0
    and less than 1: another way to give the level, as \code{conf.level =
    1 - 2 * tailProb}.  Give \code{tailProb} or \code{conf.level}, not
    both.}
  \item{x}{a result of \code{pdiffCI}.}
  \item{digits}{the number of significant digits to print.}
  \item{row}{the row of \code{x} to plot.}
  \item{points}{the number of shifts \eqn{d} at which the plot evaluates
    the tail probability, with \code{\link{pdiff}}.}
  \item{deparse.level}{as for \code{\link{rbind}}.}
  \item{\dots}{for \code{plot}, graphical parameters passed to
    \code{\link[graphics]{plot.default}}; for \code{print} and
    \code{format}, passed to \code{\link{print.data.frame}}; for
    \code{rbind}, the results to bind; for \code{[}, the indices.}
}
\details{
  With the posteriors \eqn{p_k \sim}{pk ~} Beta(\code{alphak + succk},
  \code{betak + trialsk - succk}), independent, the lower end is the shift
  \eqn{d} with \eqn{P(p_1 - p_2 \ge d) = 1 - }{P(p1 - p2 >= d) = 1 -
  }\code{tailProb} and the upper end the shift with \eqn{P(p_1 - p_2 \ge d)
  = }{P(p1 - p2 >= d) = }\code{tailProb}: an equal-tailed interval that
  holds \code{1 - 2 * tailProb} (on the relative scale the same with
  \eqn{p_1/p_2 - 1}{p1/p2 - 1}).  With small samples the prior pulls both
  proportions towards its mean, so an end can lie beyond the observed
  difference.

  \code{method = "fast"} finds each end by Newton's method on \eqn{d},
  with the density of the difference as the derivative, kept inside a
  bracket with bisection as the fallback; the tail probability at each end
  is within about \eqn{10^{-12}}{1e-12} of its target, computed as in
  \code{\link{pdiff}}.  Only the fast method takes a prior other than the
  uniform one and the relative scale.

  \code{method = "reference"} is the original computation, bit for bit,
  under the uniform prior: each end is found by bisection on \eqn{d}, to
  within \eqn{10^{-10}}{1e-10} of its target probability, with the
  reference tail probability of \code{\link{pdiff}} at tolerance
  \eqn{10^{-10}}{1e-10}, so a \code{tailProb} below about
  \eqn{10^{-10}}{1e-10} gives ends no further out than that tolerance
  allows (and with counts near \eqn{10^9} and a pinned posterior, the tail
  itself is off by up to about \eqn{10^{-8}}{1e-8}; see
  \code{\link{pdiff}}).  The tail probabilities of the search, at
  tolerance \eqn{10^{-10}}{1e-10}, stay far below the work limit of
  \code{\link{pdiff}}'s reference method (some 1,000 evaluations of the
  integrand each, where the limit is 8,388,608, even for posteriors pinned
  by \eqn{2^{31} - 1}{2^31 - 1} trials), so no interval is cut short.

  All of \code{succ1}, \code{trials1}, \code{succ2}, \code{trials2} and
  \code{tailProb} (or \code{conf.level}) are recycled to their common
  length (each must have length 1 or that length); element \eqn{i} in an
  error message is the \eqn{i}-th case after recycling.  A case with an
  \code{NA} (or \code{NaN}) input gives \code{NA} in \code{lower} and
  \code{upper}.

  The result is a data frame with class \code{"pdiffCI"}: subsetting rows
  and \code{rbind} keep the class and update the attribute \code{level}; a
  subset without all the columns, or a binding of results computed
  differently (another method, prior or scale), is a plain data frame.
  \code{print} says what the intervals are (level, scale and priors) and
  which tail probability each end has; \code{format} returns those lines
  as a character vector.  The rows are named after the first count vector
  that has one name per case, where those names are unique.

  \code{plot} draws, for one row, the tail probability \eqn{P(p_1 - p_2 \ge
  d)}{P(p1 - p2 >= d)} against \eqn{d} (computed with \code{\link{pdiff}}),
  with the two ends, their target probabilities and the observed difference
  marked; on the relative scale it draws \eqn{P(p_1/p_2 - 1 \ge d)}{P(p1/p2
  - 1 >= d)} with the observed relative lift, over a range that may reach
  beyond 1.  Title, axis and legend say which scale is shown.  A row whose
  estimate is undefined (a sample without trials, or no successes in the
  second sample on the relative scale) is drawn without its mark, and the
  legend says why.  It returns the plotted curve, a data frame of \code{d}
  and \code{prob}, invisibly.
}
\value{
  \code{pdiffCI} returns a data frame of class \code{c("pdiffCI",
  "data.frame")} with one row per case and columns
  \item{succ1, trials1, succ2, trials2}{the counts (integer).}
  \item{tailProb}{the probability in each tail.}
  \item{estimate}{the observed difference \code{succ1 / trials1 - succ2 /
    trials2}, or on the relative scale \code{(succ1 / trials1) / (succ2 /
    trials2) - 1} (\code{NaN} where a sample has no trials).}
  \item{lower, upper}{the ends of the interval.}
  and the attribute \code{level}, the posterior probability of the
  intervals, \code{1 - 2 * tailProb}: a single number when all rows share
  it, else one per row.  The attributes \code{method}, \code{prior} (a 2
  x 2 matrix of shapes, one row per sample) and \code{scale} say how it
  was computed.

  \code{print} returns \code{x} invisibly; \code{format} a character vector
  of lines; \code{plot} invisibly a data frame of the plotted points
  (\code{d}, \code{prob}).
}
\references{
  Gander, W. and Gautschi, W. (2000). Adaptive quadrature -- revisited.
  \emph{BIT Numerical Mathematics}, \bold{40}, 84--101.
  \doi{10.1023/A:1022318402393}

  Gelman, A., Carlin, J. B., Stern, H. S., Dunson, D. B., Vehtari, A. and
  Rubin, D. B. (2013). \emph{Bayesian Data Analysis}, 3rd edition. Chapman
  and Hall/CRC.
}
\seealso{
  \code{\link{pdiff}}, \code{\link{pdiffInRegion}}, \code{\link{singleCI}}.
}
\examples{
ci <- pdiffCI(c(30, 45), 100, 40, 100)
ci

## Each end has its target tail probability:
pdiff(30, 100, 40, 100, delta = c(ci$lower[1], ci$upper[1]))

## A 90\% interval, and two results bound together:
rbind(ci, pdiffCI(30, 100, 40, 100, conf.level = 0.9))

## The relative lift of arm B over arm A, and a sample without trials:
pdiffCI(473, 11289, 412, 11342, scale = "relative")
pdiffCI(0, 0, 412, 11342)

plot(ci, row = 1)
}
\keyword{htest}
