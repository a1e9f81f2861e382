\name{probBest}
\alias{probBest}
\alias{print.probBest}
\alias{format.probBest}
\alias{plot.probBest}
\alias{[.probBest}
\title{Probability That Each of Several Arms Is Best, and the Loss of Choosing It}
\description{
  For one experiment of \eqn{K \ge 2}{K >= 2} independent binomial arms, the
  posterior probability that each arm has the highest rate, and the expected
  loss \eqn{E[\max_j p_j - p_k]}{E[max_j p_j - p_k]} of choosing arm
  \eqn{k}: the rate given up on average by choosing it.
}
\usage{
probBest(succ, trials, prior = c(1, 1), names = NULL,
         threads = getOption("Tarvolen.threads", 1L))

\method{print}{probBest}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{plot}{probBest}(x, points = 401L, \dots)
}
\arguments{
  \item{succ}{numbers of successes, one per arm: whole numbers from 0 to
    \code{trials}.}
  \item{trials}{numbers of trials, one per arm (a single number is used for
    every arm): whole numbers from 0 to \code{.Machine$integer.max}.}
  \item{prior}{the shapes \eqn{(\alpha, \beta)}{(alpha, beta)} of a Beta
    prior: \code{c(alpha, beta)} shared by every arm, or a matrix of 2
    columns and one row per arm.  The default is the uniform prior.}
  \item{names}{the arms' names, for the rows: \code{NULL} takes the names of
    \code{succ} (or of \code{trials}), else "arm 1", "arm 2", ...}
  \item{threads}{the number of native threads (the arms are computed in
    parallel): one whole number of at least 1.  The results do not depend
    on it.}
  \item{x}{a result of \code{probBest}.}
  \item{points}{the number of points of each density curve.}
  \item{digits}{significant digits to print.}
  \item{\dots}{passed on to \code{print}, or to \code{plot} (for example
    \code{main}, \code{xlim}).}
}
\details{
  The posterior of arm \eqn{k} is Beta(\eqn{a_k, b_k}) with \eqn{a_k =
  \alpha_k + s_k}{a_k = alpha_k + s_k} and \eqn{b_k = \beta_k + n_k -
  s_k}{b_k = beta_k + n_k - s_k}.  Then
  \deqn{P(\mathrm{arm}\ k\ \mathrm{best}) = \int f_k(t) \prod_{j \ne k} F_j(t)\, dt,}{
        P(arm k best) = integral of f_k(t) prod_{j != k} F_j(t) dt,}
  and the mean of the highest rate is the sum over \eqn{k} of the same
  integrals with an extra factor \eqn{t}, from which each arm's loss
  follows by subtracting its posterior mean.  Each integral is taken by
  Gauss-Kronrod quadrature where arm \eqn{k} can be best; the results are
  accurate to about \eqn{10^{-12}}{1e-12} in absolute terms, and
  \code{probBest} sums to 1 within that.  With two arms, \code{probBest} is
  \eqn{P(p_1 > p_2)}{P(p1 > p2)} and \code{expectedLoss} is
  \code{\link{expectedLoss}} in each direction.

  An arm with an \code{NA} count makes every arm's result \code{NA}.
}
\value{
  A data frame of class \code{"probBest"}, one row per arm, named after the
  arms, with columns \code{succ}, \code{trials}, \code{mean} (posterior
  mean), \code{probBest} and \code{expectedLoss}.  A subset of its rows is
  a plain data frame.  \code{plot} overlays the posterior densities, with
  each arm's probability of being best in the legend, and returns the
  curves invisibly.
}
\seealso{
  \code{\link{expectedLoss}}, \code{\link{pdiff}}.
}
\examples{
## Three checkout pages:
pb <- probBest(c(A = 412, B = 473, C = 450), c(11342, 11289, 11300))
pb
plot(pb)

## Equal arms are equally likely to be best:
probBest(c(5, 5, 5), 10)$probBest

## The same by simulation:
set.seed(1)
draws <- cbind(rbeta(1e5, 413, 10931), rbeta(1e5, 474, 10817), rbeta(1e5, 451, 10851))
table(max.col(draws)) / 1e5
}
\keyword{htest}
