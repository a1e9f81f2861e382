# The interval for one proportion.

# How the level columns are checked (see prepare()).
single_checks <- list(
  alphaLevel = list(range = c(0, 1, 0, 0), what = "a number strictly between 0 and 1"),
  conf.level = list(range = c(0, 1, 0, 0), what = "a number greater than 0 and less than 1")
)

interval_types <- c("centred", "central", "hpd")

# The shapes of the uniform prior, the default.
single_uniform <- matrix(1, 1L, 2L)

#' Posterior Interval for a Binomial Proportion
#'
#' For `succ` successes in `trials` trials under a Beta prior
#' (uniform by default), a posterior interval for the proportion with
#' posterior probability `1 - alphaLevel`: by default the interval
#' \eqn{[\hat p - h, \hat p + h]}{[phat - h, phat + h]} about the sample
#' proportion \eqn{\hat p}{phat}, clipped to \eqn{[0, 1]}; on request the
#' equal-tailed or the highest-density interval.
#'
#' @param succ numbers of successes: whole numbers from 0 to `trials`
#'   (doubles with whole values are accepted).  Required.
#' @param trials numbers of trials: whole numbers from 1 to
#'   `.Machine$integer.max` for the centred interval, which is centred
#'   on the sample proportion and so needs a trial; from 0 for the other
#'   types (0 trials give the interval of the prior).  Required.
#' @param alphaLevel the posterior probability left outside each interval,
#'   strictly between 0 and 1.
#' @param threads the number of native threads to compute on: one whole
#'   number of at least 1.  The default is the option
#'   `Tarvolen.threads`, or 1.  More than 256 are used as 256.  The
#'   results do not depend on it.
#' @param method `"fast"` (the default) or `"reference"`; see
#'   Details.
#' @param prior the Beta prior of the proportion: its shapes
#'   `c(alpha, beta)` (or a 1 x 2 matrix).
#'   Each shape must lie between 0.001 and \eqn{10^9}{1e9}, the range on
#'   which the computations are accurate (see [`Tarvolen`]).
#'   The default `c(1, 1)` is the uniform prior.
#' @param type `"centred"` (the default): the interval about the
#'   sample proportion; `"central"`: the equal-tailed interval;
#'   `"hpd"`: the highest posterior density interval.
#' @param conf.level the posterior probability of each interval, strictly
#'   between 0 and 1: another way to give the level, as `conf.level =
#'   1 - alphaLevel`.  Give `alphaLevel` or `conf.level`, not
#'   both.  A level so close to 0 (below about
#'   \eqn{5.6 \times 10^{-17}}{5.6e-17}) that `1 - conf.level` rounds to
#'   1 is refused; one close to 1 is computed with the small `alphaLevel`
#'   it gives.
#' @param x a result of `singleCI`.
#' @param digits the number of significant digits to print.
#' @param row the row of `x` to plot.
#' @param deparse.level as for [`rbind`].
#' @param ... for `plot`, graphical parameters passed to
#'   \code{\link[graphics]{plot.default}} (such as `main` or `xlim`);
#'   for `print` and `format`, passed to
#'   [`print.data.frame`]; for `rbind`, the results to bind;
#'   for `[`, the indices.
#' @details
#' The posterior of the proportion \eqn{p} is Beta(`alpha + succ`,
#' `beta + trials - succ`), with \eqn{F} its distribution function.
#'
#' The centred interval (`type = "centred"`) has the half-width
#' \eqn{h} with \eqn{F(\min(\hat p + h, 1)) - F(\max(\hat p - h, 0))}{F(min(phat + h, 1)) -
#' F(max(phat - h, 0))} = `1 - alphaLevel`, where
#' \eqn{\hat p}{phat} is `succ / trials`.  It is placed by distance
#' from the sample proportion: it is *not* equal-tailed, and it is not
#' the highest-density interval either.  Where it is not clipped, both ends
#' lie at the same distance from \eqn{\hat p}{phat}; at `succ = 0` it
#' starts at 0 (so it holds \eqn{p = 0} even after a few successes in many
#' trials, where `"central"` or `"hpd"` does not) and at
#' `succ = trials` it ends at 1.  The equal-tailed interval
#' (`"central"`) has \eqn{F(lower) = 1 - F(upper) =}{F(lower) = 1 -
#' F(upper) =} `alphaLevel / 2`.  The highest-density interval
#' (`"hpd"`) is the shortest one: the density is equal at both ends, or
#' the interval touches 0 or 1 where the density's mode is.  A posterior
#' with both shapes below 1 (possible only under a prior with a shape
#' below 1, e.g. 0 successes in 0 trials under `prior = c(0.5, 0.5)`) is
#' U-shaped: its density is largest at 0 and at 1 and its highest-density
#' region is two pieces, not an interval, so `type = "hpd"` stops with an
#' input error naming the first such case; use `type = "central"` there.
#'
#' `method = "fast"` finds the centred half-width by Newton's method
#' on the mass outside, computed as a lower plus an upper incomplete beta
#' function (never as 1 minus the mass inside).  The mass comes within
#' about \eqn{10^{-12}}{1e-12} of `1 - alphaLevel`; where an end is a
#' double next to 0 or 1 whose one-ulp step moves the mass by more, it is
#' met to that step.  Only the fast method takes a prior other than the
#' uniform one and the types `"central"` and `"hpd"`.
#'
#' `method = "reference"` is the original computation, bit for bit:
#' the centred interval under the uniform prior, with \eqn{h} found by
#' bisection until the mass is within \eqn{10^{-10}}{1e-10} of
#' `1 - alphaLevel`.  An `alphaLevel` below about
#' \eqn{10^{-10}}{1e-10} is therefore resolved only to that tolerance.
#'
#' All of `succ`, `trials` and `alphaLevel` (or
#' `conf.level`) are recycled to their common length (each must have
#' length 1 or that length); element \eqn{i} in an error message is the
#' \eqn{i}-th case after recycling.  A case with an `NA` (or
#' `NaN`) input gives `NA` in `lower` and `upper`;
#' every other input is checked, and a value out of range stops the call
#' with a message naming the argument and the element.
#'
#' The result is a data frame with class `"singleCI"`: subsetting
#' rows (`[`, \code{\link[utils]{head}}) and `rbind` keep the class and
#' update the attribute `level`; a subset without all the columns, or
#' a binding of results computed differently (another method, prior or
#' type), is a plain data frame.  `print` says what the intervals are
#' (level, prior and type), with the level in the heading when all rows
#' share it and in a column `level` otherwise; `format` returns
#' those lines as a character vector.  The rows are named after the count
#' vector (`succ`, else `trials`) that has one name per case,
#' where those names are unique.
#'
#' `plot` draws the posterior density of one row with the interval
#' shaded and the sample proportion marked (where there are trials), in
#' base graphics; the legend names the interval's type (centred,
#' equal-tailed or highest-density).
#' @return
#' `singleCI` returns a data frame of class `c("singleCI",
#' "data.frame")` with one row per case and columns
#' \item{succ, trials}{the counts (integer).}
#' \item{alphaLevel}{the probability left outside the interval.}
#' \item{estimate}{the sample proportion `succ / trials` (`NaN`
#' for 0 trials).}
#' \item{lower, upper}{the ends of the interval.}
#' and the attribute `level`, the posterior probability of the
#' intervals, `1 - alphaLevel`: a single number when all rows share it,
#' else one per row.  The attributes `method`, `prior` (a 1 x 2
#' matrix of shapes) and `type` say how it was computed.
#'
#' `print` returns `x` invisibly; `format` a character vector
#' of lines; `plot` invisibly a data frame of the plotted points
#' (`p`, `density`).
#' @references
#' Gelman, A., Carlin, J. B., Stern, H. S., Dunson, D. B., Vehtari, A. and
#' Rubin, D. B. (2013). *Bayesian Data Analysis*, 3rd edition. Chapman
#' and Hall/CRC. (Chapter 2: the binomial model with a Beta prior.)
#' @seealso
#' [`pdiffCI`] for the difference of two proportions;
#' [`qbeta`], with which the equal-tailed interval can be checked.
#' @examples
#' ci <- singleCI(c(120, 100, 0), c(1000, 1000, 20))
#' ci
#' attr(ci, "level")
#'
#' ## The posterior probability of each interval, from R's Beta distribution:
#' with(ci, pbeta(upper, succ + 1, trials - succ + 1) -
#'          pbeta(lower, succ + 1, trials - succ + 1))
#'
#' ## Levels may differ between rows; a missing count gives NA.
#' singleCI(c(12, NA), 40, alphaLevel = c(0.05, 0.2))
#'
#' ## Named arms, a 90% level, and the equal-tailed and highest-density
#' ## intervals under a Jeffreys Beta(1/2, 1/2) prior:
#' singleCI(c(A = 412, B = 473), c(11342, 11289), conf.level = 0.9)
#' singleCI(4, 500, type = "central", prior = c(0.5, 0.5))
#' singleCI(4, 500, type = "hpd", prior = c(0.5, 0.5))
#'
#' plot(ci, row = 1)
#' @keywords htest
#' @order 1
#' @export
singleCI <- function(succ, trials, alphaLevel = 0.05,
                     threads = getOption("Tarvolen.threads", 1L),
                     method = c("fast", "reference"), prior = c(1, 1),
                     type = c("centred", "central", "hpd"), conf.level) {
  # The default path (uniform prior, fast method, valid and complete
  # arguments): the quick check, the computation and the result in one
  # call; NULL sends the call through the checks below.  The usual calls
  # are told by the number of arguments given, which is cheap to ask, and
  # a few missing() tests: two given, succ and trials, leave every other
  # argument missing; three, succ, trials and type, the same but type.
  k <- nargs()
  if (k == 2L && !missing(succ) && !missing(trials)) {
    res <- .Call(C_singleCIDirect, succ, trials, alphaLevel, NULL, "centred", single_checks)
    if (!is.null(res)) return(res)
  } else if (k == 3L && !missing(type) && !missing(succ) && !missing(trials)) {
    res <- .Call(C_singleCIDirect, succ, trials, alphaLevel, NULL, type, single_checks)
    if (!is.null(res)) return(res)
  } else if (missing(method) && missing(prior) && missing(conf.level) &&
      !missing(succ) && !missing(trials)) {
    res <- .Call(C_singleCIDirect, succ, trials, alphaLevel,
                 if (missing(threads)) NULL else threads,
                 if (missing(type)) "centred" else type, single_checks)
    if (!is.null(res)) return(res)
  }
  call <- sys.call()
  if (missing(succ) || missing(trials)) {
    missing_error(c(succ = !missing(succ), trials = !missing(trials)), "singleCI", call)
  }
  if (missing(method) && missing(prior) && missing(type)) {
    method <- "fast"
    type <- "centred"
    shapes <- single_uniform
  } else {
    o <- method_options(method, prior, 1L, type, "type", interval_types,
                        "the centred interval", call)
    method <- o$method
    type <- o$choice
    shapes <- o$shapes
  }
  by_conf <- !missing(conf.level)
  if (by_conf && !missing(alphaLevel)) {
    input_error("give `alphaLevel` or `conf.level`, not both (conf.level = 1 - alphaLevel)", call)
  }
  level <- if (by_conf) list(conf.level = conf.level) else list(alphaLevel = alphaLevel)
  # The centred interval is centred on the sample proportion, which needs a
  # trial; the other types are defined for any posterior.
  p <- prepare(list(succ = succ, trials = trials), level, single_checks,
               if (type == "centred") 1 else 0, threads, call)
  cols <- p$cols
  if (by_conf) {
    alpha <- 1 - cols$conf.level
    # A conf.level below about 5.6e-17 leaves 1 - conf.level at exactly 1.
    i <- first_bad(!is.na(alpha) & alpha >= 1)
    if (i > 0L) {
      input_error(sprintf(paste0("`conf.level` must be a number greater than 0 and less than 1; ",
                                 "element %s is %s, so close to 0 that alphaLevel = ",
                                 "1 - conf.level rounds to 1"),
                          show_count(i), show_value(cols$conf.level[i])), call)
    }
    cols <- list(succ = cols$succ, trials = cols$trials, alphaLevel = alpha)
  }

  rows <- p$rows
  lower <- upper <- NULL
  if (is.null(rows) || length(rows)) {
    s <- at_rows(cols$succ, rows)
    t <- at_rows(cols$trials, rows)
    a <- as.double(at_rows(cols$alphaLevel, rows))
    res <- if (method == "reference") {
      run_batch(.Call("singleCIBatch", as.integer(s), as.integer(t), a, p$threads,
                      PACKAGE = "Tarvolen"), rows, call, p$n)
    } else {
      shape1 <- shapes[1L, 1L] + as.double(s)
      shape2 <- shapes[1L, 2L] + as.double(t - s)
      if (type == "hpd") check_single_mode(shape1, shape2, s, t, rows, shapes, call)
      run_batch(switch(type,
        centred = .Call("fastSingleCIBatch", shape1, shape2, as.double(s / t), a, p$threads,
                        PACKAGE = "Tarvolen"),
        central = .Call("centralCIBatch", shape1, shape2, a, p$threads, PACKAGE = "Tarvolen"),
        hpd = .Call("hpdCIBatch", shape1, shape2, a, p$threads, PACKAGE = "Tarvolen")),
        rows, call, p$n)
    }
    lower <- res$lower
    upper <- res$upper
  }
  single_result(cols, p$n, rows, lower, upper,
                case_names(list(succ, trials), p$n),
                list(method = method, prior = shapes, type = type))
}

# A highest-density interval needs a posterior that is not U-shaped: with
# both shapes below 1 the density is largest at 0 and at 1 and its
# highest-density region is two pieces.  An input error naming the first
# such case (an element of the recycled input: `rows` maps the computed
# cases to it).
check_single_mode <- function(shape1, shape2, s, t, rows, shapes, call) {
  u <- which(shape1 < 1 & shape2 < 1)
  if (!length(u)) return(invisible())
  j <- u[1L]
  i <- if (is.null(rows)) j else rows[j]
  input_error(sprintf(paste0("`type = \"hpd\"` needs a posterior with a single mode; ",
                             "element %s (%s of %s under prior c(%s, %s)) is U-shaped ",
                             "(both shapes below 1), so its highest-density region is ",
                             "two pieces: use type = \"central\""),
                      show_count(i), show_count(recycle(s, length(shape1))[j]),
                      show_count(recycle(t, length(shape1))[j]),
                      format_number(shapes[1L, 1L]), format_number(shapes[1L, 2L])), call)
}

# The result frame from checked columns (each of length 1 or n; the counts
# whole, as doubles or integers), the ends of the intervals at the cases
# `rows` (NULL: all), the row names (or NULL) and what was computed.
single_result <- function(cols, n, rows, lower, upper, row_names, info) {
  succ <- recycle(as.integer(cols$succ), n)
  trials <- recycle(as.integer(cols$trials), n)
  alpha <- recycle(as.double(cols$alphaLevel), n)
  result_frame(list(succ = succ, trials = trials, alphaLevel = alpha, estimate = succ / trials,
                    lower = at_cases(lower, n, rows), upper = at_cases(upper, n, rows)),
               n, "singleCI", 1 - alpha, row_names, info)
}
