# The package's help page, and its imports and native library (roxygen2
# writes NAMESPACE from the tags here and on the exported functions; run
# tools/document.sh after changing any of them).

#' Posterior Intervals and Probabilities for Binomial Proportions
#'
#' For binomial data under Beta priors (uniform by default), Tarvolen
#' computes posterior intervals for one proportion and for the difference
#' (or relative lift) of two, the posterior probability that one proportion
#' exceeds another by at least a shift, and the probability that the
#' difference lies in a band about zero.  The computations run in C++; the R
#' functions check and recycle their arguments and pass whole vectors to it.
#'
#' With \eqn{s} successes in \eqn{n} trials and a Beta(\eqn{\alpha}{alpha},
#' \eqn{\beta}{beta}) prior, the posterior of the proportion is
#' Beta(\eqn{\alpha + s}{alpha + s}, \eqn{\beta + n - s}{beta + n - s}); the
#' default prior is the uniform Beta(1, 1).  Two samples are independent, so
#' their posteriors are too.
#'
#' \tabular{ll}{
#'   [`singleCI`] \tab interval for one proportion, placed about the
#'     sample proportion \cr
#'   [`pdiff`] \tab \eqn{P(p_1 - p_2 \ge \delta)}{P(p1 - p2 >= delta)} \cr
#'   [`pdiffCI`] \tab interval for \eqn{p_1 - p_2}{p1 - p2} with a
#'     given probability in each tail \cr
#'   [`pdiffInRegion`] \tab \eqn{P(-h \le p_1 - p_2 < h)}{P(-h <= p1 - p2 < h)} \cr
#'   [`expectedLoss`] \tab \eqn{E[\max(p_2 - p_1, 0)]}{E[max(p2 - p1, 0)]}, the
#'     expected loss of choosing arm 1 \cr
#'   [`probBest`] \tab for \eqn{K \ge 2}{K >= 2} arms, the probability that
#'     each has the highest rate, and its expected loss \cr
#'   [`abTest`] \tab all of the above for an A/B(/n) test, or one per
#'     segment, from a data frame or a database table \cr
#'   [`ddiff`] \tab the posterior density of \eqn{p_1 - p_2}{p1 - p2} (or of
#'     \eqn{p_1/p_2 - 1}{p1/p2 - 1}) \cr
#' }
#'
#' `singleCI`, `pdiff`, `pdiffCI`, `pdiffInRegion`, `ddiff` and
#' `expectedLoss` are vectorised over their counts and numeric arguments
#' (the shift, level or points), with recycling of length-1 arguments;
#' `prior`, `scale`, `method`, `type` and `threads` are one value per call.
#' `probBest` judges one experiment per call: its `succ` and `trials` are
#' the arms of that experiment, not cases.  Every function checks its input
#' in R (so that a mistake, or a missing argument, is reported against the
#' argument and the element, before any native code runs), and returns `NA`
#' for a case with a missing input.  Probabilities lie in \eqn{[0, 1]}; the
#' names of the counts name the results.  The interval functions take the
#' level as `conf.level` too.
#'
#' `singleCI`, `pdiff`, `pdiffCI` and `pdiffInRegion` have two methods.
#' `method = "fast"`, the default,
#' integrates with Gauss-Kronrod panels over the narrower posterior and
#' searches with Newton's method, to an absolute accuracy of about
#' \eqn{10^{-12}}{1e-12} from 0 to \eqn{10^9} trials; it takes any Beta
#' prior, the relative scale and the other interval types.
#' `method = "reference"` is the original computation (bisection
#' searches to \eqn{10^{-10}}{1e-10} and adaptive Gauss-Lobatto-Kronrod
#' quadrature), kept bit for bit, under the uniform prior only.
#' `expectedLoss`, `probBest` and `ddiff` have one method, on the fast
#' engine's Beta functions and the same adaptive Gauss-Kronrod panels: about
#' \eqn{10^{-12}}{1e-12} absolute for the loss and the probabilities, a
#' relative \eqn{10^{-9}}{1e-9} for the density.
#'
#' The vignette \dQuote{Judging an A/B test} (`vignette("ab-test",
#' package = "Tarvolen")`) walks through an analysis, and
#' `demo("ab_test", package = "Tarvolen")` runs one.
#'
#' @section Supported range:
#' Each shape of a Beta prior, \eqn{\alpha}{alpha} and \eqn{\beta}{beta},
#' must lie between 0.001 and \eqn{10^9}{1e9}, and counts are whole numbers
#' up to `.Machine$integer.max` (2147483647), so every posterior shape lies
#' between 0.001 and \eqn{10^9 + 2147483647}{1e9 + 2147483647}.  Inside
#' this range the default method meets its stated accuracy (about
#' \eqn{10^{-12}}{1e-12} absolute in every probability, with interval ends
#' whose tails are that close to their targets, or the double nearest the
#' exact end where no double comes that close: a posterior pinned within an
#' ulp of 0 or 1, or two spikes whose tail jumps across its target between
#' adjacent doubles); a prior outside it is an input error.  Levels are refused where their rounding leaves the valid
#' range (a `conf.level` of [`singleCI`] so close to 0 that `1 -
#' conf.level` is 1).
#'
#' Should a computation report that a result may miss the stated accuracy
#' (its error estimate is larger), the function warns once, naming the
#' cases (counted among all cases) and the largest estimate; the values are
#' returned as computed.  A computation that runs out of memory stops with
#' an error that says so and how many cases were asked for.
#'
#' @section Options:
#' \describe{
#'   \item{`Tarvolen.threads`}{The default number of native threads of
#'     every function (`threads` argument); 1 if unset.  Results do not
#'     depend on it.}
#'   \item{`Tarvolen.chunks`}{The default number of pieces into which
#'     [`abTest`] splits its segments over the session's `future` plan
#'     (`chunks` argument); 1 (on this machine) if unset.  Results do not
#'     depend on it.}
#' }
#'
#' @references
#' Gander, W. and Gautschi, W. (2000). Adaptive quadrature -- revisited.
#' *BIT Numerical Mathematics*, **40**, 84--101.
#' \doi{10.1023/A:1022318402393}
#'
#' Gelman, A., Carlin, J. B., Stern, H. S., Dunson, D. B., Vehtari, A. and
#' Rubin, D. B. (2013). *Bayesian Data Analysis*, 3rd edition. Chapman
#' and Hall/CRC. (Chapter 2: the binomial model with a Beta prior.)
#'
#' @keywords package
#' @examples
#' ## Arm A: 120 conversions in 1000 visitors; arm B: 100 in 1000.
#' singleCI(c(120, 100), 1000)
#' pdiff(120, 1000, 100, 1000)            # P(pA - pB >= 0)
#' pdiffCI(120, 1000, 100, 1000)          # 95% interval for pA - pB
#' pdiffInRegion(120, 1000, 100, 1000, halfWidth = 0.01)
#'
#' @useDynLib Tarvolen, .registration = TRUE, .fixes = "C_"
#' @importFrom Rcpp evalCpp
#' @importFrom graphics plot polygon lines abline segments points legend
#' @importFrom grDevices adjustcolor
#' @importFrom stats dbeta
#' @importFrom utils capture.output modifyList
"_PACKAGE"
