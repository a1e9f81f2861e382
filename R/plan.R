# Planning a test: its power or assurance, the size it needs, and halfway
# through, the predictive probability that it ends in success.  All three
# sum exactly over the outcomes the test may have (plan/plan.h, through
# plan_batch.cpp); the rule of success is the final analysis.

# The rule of success from the arguments of a planning function: list(code
# = c(kind, delta, threshold, loss, halfWidth) for the native code, shapes
# = the analysis prior (2 x 2), text = the rule in words).  `given` says
# which of delta, threshold and scale the caller gave.
plan_rule <- function(delta, threshold, prior, loss, halfWidth, scale, given, call) {
  scale <- choice_arg(scale, "scale", c("absolute", "relative"), call)
  shapes <- prior_arg(prior, 2L, call)
  single <- function(x, name) {
    if (!(is.numeric(x) && !is.object(x) && length(x) == 1L && !is.na(x))) {
      input_error(sprintf("`%s` must be a single number; got %s", name,
                          if (is.numeric(x) && length(x) != 1L)
                            sprintf("a vector of length %s", show_count(length(x)))
                          else if (is.numeric(x)) "NA" else describe(x)), call)
    }
    as.double(x)
  }
  conflict <- function(a, b, why) {
    input_error(sprintf("`%s` and `%s` cannot be given together: %s", a, b, why), call)
  }
  if (!is.null(loss) && !is.null(halfWidth)) {
    conflict("loss", "halfWidth", "the rule is the expected loss or the band, not both")
  }
  if (!is.null(loss) || !is.null(halfWidth)) {
    other <- if (!is.null(loss)) "loss" else "halfWidth"
    if (given[["delta"]]) conflict(other, "delta", sprintf("the rule with `%s` has no shift", other))
    if (!is.null(loss) && given[["threshold"]]) {
      conflict("loss", "threshold", "the expected loss is compared with `loss` itself")
    }
    if (scale == "relative") {
      conflict(other, "scale = \"relative\"", "that rule is on the absolute scale only")
    }
  }
  threshold <- single(threshold, "threshold")
  if (!(threshold > 0 && threshold < 1)) {
    input_error(sprintf("`threshold` must be a probability strictly between 0 and 1; got %s",
                        show_value(threshold)), call)
  }
  s <- text_symbols()
  pw <- paste("under the", sub("priors$", "prior", prior_words(shapes)))
  if (identical(pw, "under the uniform prior") || is_uniform(shapes)) pw <- "under the uniform prior"
  if (!is.null(loss)) {
    loss <- single(loss, "loss")
    if (!(is.finite(loss) && loss >= 0 && loss < 1)) {
      input_error(sprintf("`loss` must be a number from 0 up to (not including) 1; got %s",
                          show_value(loss)), call)
    }
    return(list(code = c(2, 0, threshold, loss, 0), shapes = shapes,
                text = sprintf("E[max(p2 %s p1, 0)] %s %s %s", s$minus, le_symbol(),
                               format_number(loss), pw)))
  }
  if (!is.null(halfWidth)) {
    h <- single(halfWidth, "halfWidth")
    if (!(is.finite(h) && h > 0 && h <= 1)) {
      input_error(sprintf("`halfWidth` must be a number greater than 0 and at most 1; got %s",
                          show_value(h)), call)
    }
    return(list(code = c(3, 0, threshold, 0, h), shapes = shapes,
                text = sprintf("P(%s%s %s p1 %s p2 < %s) %s %s %s", s$minus, format_number(h),
                               le_symbol(), s$minus, format_number(h), s$ge,
                               format_number(threshold), pw)))
  }
  delta <- single(delta, "delta")
  if (scale == "absolute" && !(delta > -1 && delta < 1)) {
    input_error(sprintf("`delta` must lie strictly between -1 and 1 on the absolute scale; got %s",
                        show_value(delta)), call)
  }
  if (scale == "relative" && !(is.finite(delta) && delta > -1)) {
    input_error(sprintf("`delta` must be a finite number greater than -1 on the relative scale; got %s",
                        show_value(delta)), call)
  }
  event <- if (scale == "absolute") sprintf("p1 %s p2 %s %s", s$minus, s$ge, format_number(delta))
           else sprintf("p1/p2 %s 1 %s %s", s$minus, s$ge, format_number(delta))
  list(code = c(if (scale == "absolute") 0 else 1, delta, threshold, 0, 0), shapes = shapes,
       text = sprintf("P(%s) %s %s %s", event, s$ge, format_number(threshold), pw))
}

# The design and rule in words of assurance()'s default path, rates (p1,
# p2) and the default rule, as the checks below form them.
plan_default_words <- function(p1, p2) {
  c(plan_design(c(p1, p2), NULL)$text,
    plan_rule(0, 0.95, c(1, 1), NULL, NULL, c("absolute", "relative"),
              c(delta = FALSE, threshold = FALSE), NULL)$text)
}

le_symbol <- function() if (isTRUE(l10n_info()[["UTF-8"]])) "\u2264" else "<="

# The words of a design and a rule hang on the locale (UTF-8 signs or
# ASCII) and on the options format() reads, nothing else: sampleSize()
# keeps the last design and default rule it formed, with that setting, and
# forms them again where the design or the setting differs (forming them
# takes a tenth of a millisecond, 3% of a search at some 5,000 trials).
plan_kept <- new.env(parent = emptyenv())

plan_text_setting <- function() {
  list(isTRUE(l10n_info()[["UTF-8"]]), getOption("OutDec"), getOption("scipen"),
       getOption("digits"))
}

# make()'s value, kept under `what` with `key`: formed again where the key
# differs (make() stops on invalid input, and nothing is kept then).
plan_keep <- function(what, key, make) {
  kept <- plan_kept[[what]]
  if (!is.null(kept) && identical(kept$key, key)) return(kept$value)
  value <- make()
  assign(what, list(key = key, value = value), envir = plan_kept)
  value
}

# A rule or design in words for a plot: ASCII, which every device's fonts
# hold (a pdf device cannot draw the minus and comparison signs).
plot_words <- function(x) {
  x <- gsub("\u2212", "-", x, fixed = TRUE)
  x <- gsub("\u2265", ">=", x, fixed = TRUE)
  gsub("\u2264", "<=", x, fixed = TRUE)
}

# The design: assumed true rates c(p1, p2) (Binomial outcomes) or a 2 x 2
# matrix of Beta shapes, row k for arm k (Beta-binomial outcomes).
plan_design <- function(design, call) {
  what <- paste("the assumed rates c(p1, p2), or a 2 x 2 matrix of Beta shapes",
                "(row k: alpha and beta of arm k)")
  if (!(is.numeric(design) && !is.object(design))) {
    input_error(sprintf("`design` must be %s; got %s", what, describe(design)), call)
  }
  if (is.matrix(design)) {
    if (!identical(dim(design), c(2L, 2L))) {
      input_error(sprintf("`design` must be %s; got a %d x %d matrix", what, nrow(design),
                          ncol(design)), call)
    }
    d <- matrix(as.double(design), 2L, 2L)
    if (!all(is.finite(d) & d > 0)) {
      input_error(sprintf("`design` shapes must be finite and greater than 0; got %s",
                          show_value(d[which(!(is.finite(d) & d > 0))[1L]])), call)
    }
    if (!all(d >= min_prior_shape & d <= max_prior_shape)) {
      input_error(sprintf("`design` shapes must lie between %s and %s; got %s",
                          show_bound(min_prior_shape), show_bound(max_prior_shape),
                          show_value(d[which(!(d >= min_prior_shape & d <= max_prior_shape))[1L]])),
                  call)
    }
    return(list(law = 1L, x = d[, 1L], y = d[, 2L], shapes = d,
                text = sprintf("rates drawn from Beta(%s, %s) (arm 1) and Beta(%s, %s) (arm 2)",
                               format_number(d[1, 1]), format_number(d[1, 2]),
                               format_number(d[2, 1]), format_number(d[2, 2]))))
  }
  if (length(design) != 2L) {
    input_error(sprintf("`design` must be %s; got a vector of length %s", what,
                        show_count(length(design))), call)
  }
  p <- as.double(design)
  bad <- !(!is.na(p) & p >= 0 & p <= 1)
  if (any(bad)) {
    i <- which(bad)[1L]
    input_error(sprintf("`design` rates must lie between 0 and 1; element %d is %s", i,
                        show_value(p[i])), call)
  }
  list(law = 0L, x = p, y = c(0, 0), rates = p,
       text = sprintf("rates p1 = %s, p2 = %s", format_number(p[1L]), format_number(p[2L])))
}

# Whole numbers of trials from 0, as doubles, recycled together.
plan_counts <- function(cols, call) {
  for (name in names(cols)) cols[[name]] <- numeric_arg(cols[[name]], name, call)
  cols <- recycle_columns(cols, call)
  for (name in names(cols)) {
    if (!startsWith(name, "succ")) check_trials(cols[[name]], name, 0, call)
  }
  cols
}

# The one native call of the sums; NA where a count is missing.
plan_native <- function(n1, n2, s01, t01, s02, t02, law, x1, y1, x2, y2, rule, threads, call) {
  n <- length(n1)
  value <- error <- rep(NA_real_, n)
  cols <- list(n1, n2, s01, t01, s02, t02, x1, y1, x2, y2)
  rows <- which(complete_rows(lapply(cols, rep_len, n)))
  if (length(rows)) {
    at <- function(v) if (length(v) == 1L) v else v[rows]
    out <- tryCatch(
      run_batch(.Call("planBatch", at(n1), at(n2), at(s01), at(t01), at(s02), at(t02), law,
                      at(x1), at(y1), at(x2), at(y2), rule$code,
                      as.double(t(rule$shapes)), threads, PACKAGE = "Tarvolen"),
                rows, call, n),
      error = function(e) {
        # A window too wide to sum is a limit of the method, not a fault.
        msg <- conditionMessage(e)
        if (grepl("too many outcomes", msg, fixed = TRUE)) {
          stop(simpleError(sub("^.*(element [0-9]+): too many outcomes: ", "\\1: ", msg), call))
        }
        stop(e)
      })
    value[rows] <- out$value
    error[rows] <- out$error
  }
  list(value = value, error = error)
}

#' Power and Assurance of a Planned A/B Test
#'
#' The probability that a planned test of `trials1` and `trials2` trials ends
#' in success, summed exactly over every outcome the test may have: with
#' assumed true rates, the test's power; with rates drawn from a Beta design,
#' its assurance (the power averaged over the design).
#'
#' @param trials1,trials2 numbers of trials of the planned test: whole
#'   numbers from 0 to `.Machine$integer.max`, recycled to a common length, so
#'   that a curve over sizes is one call.
#' @param design how the outcomes arise: a numeric vector `c(p1, p2)` of
#'   assumed true rates (the successes are then Binomial), or a 2 x 2 matrix
#'   of Beta shapes, row \eqn{k} = `c(alpha, beta)` of arm \eqn{k}, as `prior`
#'   takes them (the rates are drawn from those Betas, the successes
#'   Beta-binomial).
#' @param delta,scale the shift of the default rule: success is
#'   `pdiff(S1, trials1, S2, trials2, delta, scale = scale) >= threshold`.
#' @param threshold the posterior probability the final analysis needs: a
#'   single number strictly between 0 and 1.
#' @param prior the analysis prior, as in [`pdiff`]: `c(alpha, beta)` or a
#'   2 x 2 matrix, one row per arm.
#' @param loss with a number, the rule is instead `expectedLoss()` of choosing
#'   arm 1 at most `loss` (no `delta`, `threshold` or relative scale then).
#' @param halfWidth with a number, the rule is instead equivalence:
#'   `pdiffInRegion(..., halfWidth) >= threshold` (no `delta` then).
#' @param threads the number of native threads; the sizes of a curve are
#'   computed in parallel, and the results do not depend on it.
#' @param x a result of `assurance`.
#' @param target for `plot`: the horizontal line of a target assurance and
#'   the first size on the curve that reaches it (`NULL`: neither).
#' @param digits significant digits to print.
#' @param row.names,optional as for [`as.data.frame`].
#' @param ... passed on to `print`, `format` or `plot`.
#' @details
#' Let \eqn{S_k} be the successes of arm \eqn{k}.  The result is
#' \deqn{\sum_{s_1, s_2} P(S_1 = s_1) P(S_2 = s_2) 1[\textrm{rule}(s_1, s_2)],}{
#' sum over (s1, s2) of P(S1 = s1) P(S2 = s2) [rule holds at (s1, s2)],}
#' with the rule evaluated by the same engine as `pdiff()`, `expectedLoss()`
#' or `pdiffInRegion()`.  It is not a simulation and not a normal
#' approximation.  Every rule is monotone in each arm's successes (the
#' band's accepted set is an interval), so for each \eqn{s_1} the boundary in
#' \eqn{s_2} is found by a walk that moves one way: the sum takes
#' \eqn{O(W_1 + W_2)} rule evaluations, where \eqn{W_k} is the window of
#' outcomes holding all but \eqn{10^{-15}}{1e-15} of arm \eqn{k}'s mass.  At
#' 0.05 against 0.04 that is about 170 evaluations at 1,000 trials per arm;
#' at 0.05 against 0.0495, 590 at \eqn{10^4}{1e4} and 5,900 at
#' \eqn{10^6}{1e6} (bench/plan.R).  Where the outcomes of arm 2 still
#' undecided for an outcome of arm 1 hold at most \eqn{10^{-17}}{1e-17} of
#' mass (the corners of the windows), they are counted as failures without
#' evaluation.  The tail rules (`pdiff()`, absolute or relative) are
#' evaluated in up to three stages, each deciding an outcome where the value
#' lies more than ten times its own error estimate (plus
#' \eqn{10^{-10}}{1e-10}) from the threshold and passing on the others: one
#' grid of quadrature nodes shared by all outcomes, whose values follow
#' from one outcome to the next by recurrence (about 0.3 to 1 microsecond
#' an evaluation; it needs posterior shapes of at least 1, so a prior below
#' 1 skips it); a coarse integral; and the full-accuracy evaluation.  The
#' result and its error bound are those of full evaluations throughout.
#'
#' The attribute `"error"` bounds the error of each value: the mass outside
#' the windows, plus the mass of the outcomes whose rule value lies within
#' the engine's accuracy (\eqn{10^{-12}}{1e-12}) of the threshold (the only
#' ones that could be counted on the wrong side), plus the mass left
#' undecided in the corners.  It is typically below \eqn{10^{-14}}{1e-14}.
#'
#' Power in the number of trials is a saw-tooth for fixed rates: the outcomes
#' are whole numbers, so one more trial can lower it.  See [`sampleSize`].
#' @return
#' A numeric vector of class `"assurance"`, one probability per size, with
#' attributes `"error"` (the bound above), `"trials1"`, `"trials2"`, and the
#' design and rule in words (`print` shows them).  `as.data.frame()` gives
#' the columns `trials1`, `trials2`, `assurance` and `error`; `plot()` draws
#' the curve against `trials1`.
#' @seealso [`sampleSize`] for the size a test needs, [`predictiveProb`]
#'   halfway through one; [`pdiff`], [`expectedLoss`], [`pdiffInRegion`].
#' @examples
#' ## Power of a test of 5,000 visitors per arm, rates 5% against 4%,
#' ## success: P(p1 - p2 >= 0) >= 0.95 at the end.
#' assurance(5000, 5000, c(0.05, 0.04))
#'
#' ## The curve, in one call:
#' a <- assurance(seq(500, 10000, by = 500), seq(500, 10000, by = 500), c(0.05, 0.04))
#' as.data.frame(a)
#' plot(a, target = 0.8)
#'
#' ## Assurance: the rates uncertain, from earlier tests.
#' assurance(5000, 5000, rbind(c(50, 950), c(40, 960)))
#'
#' ## Other rules: the expected loss of shipping arm 1 below 0.1 points,
#' ## or equivalence within 1 point.
#' assurance(5000, 5000, c(0.05, 0.04), loss = 0.001)
#' assurance(5000, 5000, c(0.05, 0.05), halfWidth = 0.01)
#' @keywords htest
#' @order 1
#' @export
assurance <- function(trials1, trials2, design, delta = 0, threshold = 0.95, prior = c(1, 1),
                      loss = NULL, halfWidth = NULL, scale = c("absolute", "relative"),
                      threads = getOption("Tarvolen.threads", 1L)) {
  # The default path (rates, the default rule, valid complete trials) in one
  # call (bindings/plan_batch.cpp): the checks, the sums and the result as
  # built below; NULL sends the call through the checks below.
  if (missing(delta) && missing(threshold) && missing(prior) && missing(loss) &&
      missing(halfWidth) && missing(scale) && !missing(trials1) && !missing(trials2) &&
      !missing(design)) {
    out <- .Call(C_assuranceDirect, trials1, trials2, design,
                 if (missing(threads)) NULL else threads, plan_default_words)
    if (!is.null(out)) return(out)
  }
  call <- sys.call()
  given <- c(trials1 = !missing(trials1), trials2 = !missing(trials2), design = !missing(design))
  if (!all(given)) missing_error(given, "assurance", call)
  d <- plan_design(design, call)
  rule <- plan_rule(delta, threshold, prior, loss, halfWidth, scale,
                    c(delta = !missing(delta), threshold = !missing(threshold)), call)
  threads <- check_threads(threads, call)
  cols <- plan_counts(list(trials1 = trials1, trials2 = trials2), call)
  out <- plan_native(cols$trials1, cols$trials2, 0, 0, 0, 0, d$law, d$x[1L], d$y[1L], d$x[2L],
                     d$y[2L], rule, threads, call)
  structure(out$value, class = "assurance", error = out$error, trials1 = cols$trials1,
            trials2 = cols$trials2,
            what = if (d$law == 0L) "Power" else "Assurance", design = d$text, rule = rule$text)
}

#' @rdname assurance
#' @order 2
#' @export
as.data.frame.assurance <- function(x, row.names = NULL, optional = FALSE, ...) {
  data.frame(trials1 = attr(x, "trials1"), trials2 = attr(x, "trials2"),
             assurance = as.vector(unclass(x)), error = attr(x, "error"),
             row.names = row.names)
}

#' @rdname assurance
#' @usage NULL
#' @export
format.assurance <- function(x, ...) format(as.vector(unclass(x)), ...)

#' @rdname assurance
#' @order 3
#' @export
print.assurance <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  writeLines(c(sprintf("%s of a planned test: P(the final analysis succeeds), %s",
                       attr(x, "what"), attr(x, "design")),
               sprintf("Success: %s", attr(x, "rule"))))
  df <- as.data.frame.assurance(x)
  df$error <- signif(df$error, 2L)
  names(df)[3L] <- tolower(attr(x, "what"))
  print(df, digits = digits, row.names = FALSE, ...)
  invisible(x)
}

#' @rdname assurance
#' @order 4
#' @export
plot.assurance <- function(x, target = NULL, ...) {
  n1 <- attr(x, "trials1")
  v <- as.vector(unclass(x))
  o <- order(n1)
  what <- attr(x, "what")
  args <- plot_args(list(x = n1[o], y = v[o], type = if (length(v) > 1L) "b" else "p",
                         pch = 20, ylim = c(0, 1), xlab = "trials1 (trials of arm 1)",
                         ylab = paste0(what, ": P(the final analysis succeeds)"),
                         main = paste(what, "against the size of the test")),
                    list(...))
  do.call(graphics::plot, args)
  graphics::mtext(plot_words(paste0(attr(x, "design"), "; success: ", attr(x, "rule"))), side = 3,
                  line = 0.3, cex = 0.8)
  if (!is.null(target)) {
    graphics::abline(h = target, lty = 2, col = "grey40")
    reach <- which(v[o] >= target)
    if (length(reach)) {
      n <- n1[o][reach[1L]]
      graphics::abline(v = n, lty = 3, col = "firebrick")
      graphics::legend("bottomright", bty = "n",
                       legend = c(sprintf("target %s", format_number(target)),
                                  sprintf("first size on the curve reaching it: %s", n)),
                       lty = c(2, 3), col = c("grey40", "firebrick"))
    }
  }
  invisible(x)
}

#' The Size an A/B Test Needs
#'
#' The smallest number of trials of arm 1 (with `trials2 = ratio * trials1`,
#' rounded up) whose exact power or assurance ([`assurance`]) reaches
#' `target`, under the same rules of success.
#'
#' @inheritParams assurance
#' @param target the power or assurance to reach: strictly between 0 and 1.
#' @param ratio trials of arm 2 per trial of arm 1: a positive number.
#' @param maxTrials the search's limit: no arm is given more trials.  A
#'   whole number up to `.Machine$integer.max`; the default is
#'   \eqn{10^7}{1e7}.
#' @param x a result of `sampleSize`.
#' @param ... for `plot`, passed on to [`plot.default`].
#' @details
#' Power in the number of trials is a saw-tooth for fixed rates: outcomes
#' are whole numbers, and the boundary of the rule moves by whole steps, so
#' one more trial can lower the power a little.  The size returned is found
#' in three steps:
#' \enumerate{
#'   \item sizes 1, 2, 4, 8, ... until one reaches the target (at most
#'     `maxTrials`);
#'   \item bisection between the last two, to a crossing: a size that reaches
#'     the target just above one that does not;
#'   \item a scan of the sizes below that crossing, downwards: whenever a
#'     smaller size reaches the target the scan goes on below it, and it
#'     stops after `min(100, max(10, ceiling(n / 100)))` sizes in a row that fall
#'     short.
#' }
#' So the size returned reaches the target, the size below it does not (both
#' are returned), and no size within the scanned stretch below it does.  A
#' still smaller size beyond that stretch could, in principle, touch the
#' target on a tooth; the result's `visited` table and its `plot()` show the
#' curve around the answer.  With a Beta design (assurance) the curve is
#' smooth and the crossing is the answer.
#'
#' Before it searches, it compares the target with the limit of the
#' assurance as the trials grow: the design's own probability of the rule's
#' event (for rates, 1 if \eqn{p_1 - p_2 > \delta}{p1 - p2 > delta}, 0 if
#' below, \eqn{1 - }{1 - }`threshold` if equal).  A target at or above that
#' limit, such as equal rates with the default rule, stops at once with a
#' message saying so; a target that no size up to `maxTrials` reaches stops
#' with a message giving the limit and the assurance there.
#' @return
#' A list of class `"sampleSize"`: `trials1`, `trials2`, `assurance` (at that
#' size), `error` (its bound, see [`assurance`]), `below` (the assurance at
#' `trials1 - 1`, which falls short of the target), `target`, `ratio`, and
#' `visited`, a data frame of every size the search evaluated with its
#' assurance.  `as.data.frame()` gives one row; `plot()` draws the curve
#' around the answer with the target line and the size chosen.
#' @seealso [`assurance`], [`predictiveProb`].
#' @examples
#' ## Rates 5% against 4%, 80% power for P(p1 - p2 >= 0) >= 0.95:
#' s <- sampleSize(c(0.05, 0.04))
#' s
#' plot(s)
#'
#' ## Twice as many visitors on arm 2, 90% power:
#' sampleSize(c(0.05, 0.04), target = 0.9, ratio = 2)
#'
#' ## Assurance under uncertain rates:
#' sampleSize(rbind(c(50, 950), c(40, 960)), target = 0.6)
#'
#' ## Equal rates: no size helps, and it says so.
#' try(sampleSize(c(0.05, 0.05)))
#' @keywords htest
#' @order 1
#' @export
sampleSize <- function(design, target = 0.8, ratio = 1, delta = 0, threshold = 0.95,
                       prior = c(1, 1), loss = NULL, halfWidth = NULL,
                       scale = c("absolute", "relative"), maxTrials = 1e7,
                       threads = getOption("Tarvolen.threads", 1L)) {
  call <- sys.call()
  if (missing(design)) missing_error(c(design = FALSE), "sampleSize", call)
  setting <- plan_text_setting()
  d <- plan_keep("design", list(design, setting), function() plan_design(design, call))
  one <- function(x, name, ok, what) {
    if (!(is.numeric(x) && !is.object(x) && length(x) == 1L && !is.na(x) && ok(as.double(x)))) {
      input_error(sprintf("`%s` must be %s; got %s", name, what,
                          if (is.numeric(x) && length(x) == 1L) show_value(x)
                          else if (is.numeric(x)) sprintf("a vector of length %s",
                                                          show_count(length(x)))
                          else describe(x)), call)
    }
    as.double(x)
  }
  target <- one(target, "target", function(v) v > 0 && v < 1,
                "a single number strictly between 0 and 1")
  ratio <- one(ratio, "ratio", function(v) is.finite(v) && v > 0 && v <= 1e6,
               "a single positive number (trials of arm 2 per trial of arm 1)")
  maxTrials <- one(maxTrials, "maxTrials",
                   function(v) is_whole(v) && v >= 1 && v <= max_count,
                   sprintf("a single whole number between 1 and %d", max_count))
  rule <- if (missing(delta) && missing(threshold) && missing(prior) && missing(loss) &&
               missing(halfWidth) && missing(scale)) {
    plan_keep("rule", setting, function() {
      plan_rule(delta, threshold, prior, loss, halfWidth, scale,
                c(delta = FALSE, threshold = FALSE), call)
    })
  } else {
    plan_rule(delta, threshold, prior, loss, halfWidth, scale,
              c(delta = !missing(delta), threshold = !missing(threshold)), call)
  }
  threads <- check_threads(threads, call)
  res <- tryCatch(
    .Call("planSampleSize", d$law, c(d$x[1L], d$y[1L], d$x[2L], d$y[2L]), rule$code,
          as.double(t(rule$shapes)), target, ratio, maxTrials, threads, PACKAGE = "Tarvolen"),
    error = function(e) {
      msg <- conditionMessage(e)
      if (startsWith(msg, "no number of trials")) {
        stop(simpleError(sprintf("%s, %s", msg, "so no sample size can be given"), call))
      }
      if (startsWith(msg, "too many outcomes: ")) {
        stop(simpleError(paste0("the search stopped: ", sub("^too many outcomes: ", "", msg)),
                         call))
      }
      stop(simpleError(paste0("the native computation failed for valid input; ",
                              "please report this: ", msg), call))
    })
  # The visited sizes in order, as data.frame() and a reorder would give
  # them, without their cost (a tenth of the search's at some 5,000 trials).
  o <- order(res$visited1)
  t1 <- res$visited1[o]
  visited <- structure(list(trials1 = t1, trials2 = ceiling(ratio * t1 - 1e-9 * ratio),
                            assurance = res$visitedValue[o]),
                       row.names = .set_row_names(length(t1)), class = "data.frame")
  structure(list(trials1 = res$trials1, trials2 = res$trials2, assurance = res$assurance,
                 error = res$error, below = res$below, target = target, ratio = ratio,
                 visited = visited, what = if (d$law == 0L) "power" else "assurance",
                 design = d$text, rule = rule$text,
                 call_args = list(design = design, delta = delta, threshold = threshold,
                                  prior = prior, loss = loss, halfWidth = halfWidth,
                                  scale = scale, threads = threads)),
            class = "sampleSize")
}

#' @rdname sampleSize
#' @order 2
#' @export
print.sampleSize <- function(x, ...) {
  writeLines(c(
    sprintf("Sample size for %s %s (%s)", x$what, format_number(x$target), x$design),
    sprintf("Success: %s", x$rule),
    sprintf("trials1 = %s, trials2 = %s: %s %s (error bound %s)", x$trials1, x$trials2, x$what,
            format(x$assurance, digits = 6L), format(signif(x$error, 2L))),
    sprintf("at trials1 = %s: %s (short of the target)", x$trials1 - 1,
            format(x$below, digits = 6L)),
    if (x$what == "power") {
      "(power is a saw-tooth in the trials: this is the smallest size seen to reach the target, see ?sampleSize)"
    }))
  invisible(x)
}

#' @rdname sampleSize
#' @order 4
#' @export
as.data.frame.sampleSize <- function(x, row.names = NULL, optional = FALSE, ...) {
  data.frame(trials1 = x$trials1, trials2 = x$trials2, assurance = x$assurance, error = x$error,
             below = x$below, target = x$target, row.names = row.names)
}

#' @rdname sampleSize
#' @order 3
#' @export
plot.sampleSize <- function(x, ...) {
  n <- x$trials1
  lo <- max(1, floor(n * 0.5))
  hi <- ceiling(n * 1.5)
  sizes <- unique(round(seq(lo, hi, length.out = 121L)))
  a <- x$call_args
  curve <- do.call(assurance, c(list(trials1 = sizes,
                                     trials2 = ceiling(x$ratio * sizes - 1e-9 * x$ratio)),
                                a[!vapply(a, is.null, TRUE)]))
  what <- paste0(toupper(substring(x$what, 1, 1)), substring(x$what, 2))
  args <- plot_args(list(x = sizes, y = as.vector(unclass(curve)), type = "l",
                         ylim = range(c(0, 1)), xlab = "trials1 (trials of arm 1)",
                         ylab = paste0(what, ": P(the final analysis succeeds)"),
                         main = sprintf("Sample size for %s %s", x$what, format_number(x$target))),
                    list(...))
  do.call(graphics::plot, args)
  graphics::mtext(plot_words(paste0(x$design, "; success: ", x$rule)), side = 3, line = 0.3,
                  cex = 0.8)
  vis <- x$visited[x$visited$trials1 >= lo & x$visited$trials1 <= hi, , drop = FALSE]
  graphics::points(vis$trials1, vis$assurance, pch = 20, col = "grey30")
  graphics::abline(h = x$target, lty = 2, col = "grey40")
  graphics::abline(v = n, lty = 3, col = "firebrick")
  graphics::points(n, x$assurance, pch = 19, col = "firebrick")
  graphics::legend("bottomright", bty = "n",
                   legend = c(sprintf("target %s", format_number(x$target)),
                              sprintf("size chosen: trials1 = %s", n),
                              "sizes the search evaluated"),
                   lty = c(2, 3, NA), pch = c(NA, 19, 20),
                   col = c("grey40", "firebrick", "grey30"))
  invisible(x)
}

#' Predictive Probability of Success of a Running Test
#'
#' Halfway through a test, the probability that after `more1` and `more2`
#' further trials the final analysis succeeds, the further outcomes drawn
#' from the current posteriors (Beta-binomial).  It answers "should we stop,
#' or go on?": a tiny value says the test will almost surely fail however it
#' continues (stop for futility), a value near 1 that it will almost surely
#' succeed.
#'
#' @inheritParams assurance
#' @param succ1,trials1,succ2,trials2 the counts so far, as in [`pdiff`].
#' @param more1,more2 the further trials of each arm: whole numbers from 0;
#'   the totals must stay within `.Machine$integer.max`.
#' @param x a result of `predictiveProb`.
#' @details
#' With the posterior Beta(\eqn{\alpha_k + s_k, \beta_k + n_k - s_k}{alpha_k + s_k,
#' beta_k + n_k - s_k}) of each arm under the analysis `prior`, the further
#' successes \eqn{X_k} are Beta-binomial(`more_k`, those shapes), and the
#' final analysis sees \eqn{s_k + X_k} successes in \eqn{n_k + }`more_k`
#' trials.  The sum over the outcomes is exact, as in [`assurance`], with the
#' same error bound (attribute `"error"`).  With no further trials the result
#' is 0 or 1: whether the current data already meet the rule.
#'
#' All count arguments are recycled; a case with an `NA` gives `NA`.
#' @return A numeric vector of class `"predictiveProb"` with the attribute
#'   `"error"`.
#' @seealso [`assurance`], [`sampleSize`].
#' @examples
#' ## 412/11342 on A, 473/11289 on B: will B be declared better than A
#' ## (P(pB - pA >= 0) >= 0.99) after 5,000 more visitors per arm?
#' predictiveProb(473, 11289, 412, 11342, 5000, 5000, threshold = 0.99)
#'
#' ## Futility: a lift of half a point is out of reach.
#' predictiveProb(473, 11289, 412, 11342, 5000, 5000, delta = 0.005)
#'
#' ## No further trials: whether the rule holds now.
#' predictiveProb(473, 11289, 412, 11342, 0, 0)
#' @keywords htest
#' @order 1
#' @export
predictiveProb <- function(succ1, trials1, succ2, trials2, more1, more2, delta = 0,
                           threshold = 0.95, prior = c(1, 1), loss = NULL, halfWidth = NULL,
                           scale = c("absolute", "relative"),
                           threads = getOption("Tarvolen.threads", 1L)) {
  call <- sys.call()
  given <- c(succ1 = !missing(succ1), trials1 = !missing(trials1), succ2 = !missing(succ2),
             trials2 = !missing(trials2), more1 = !missing(more1), more2 = !missing(more2))
  if (!all(given)) missing_error(given, "predictiveProb", call)
  rule <- plan_rule(delta, threshold, prior, loss, halfWidth, scale,
                    c(delta = !missing(delta), threshold = !missing(threshold)), call)
  threads <- check_threads(threads, call)
  cols <- plan_counts(list(succ1 = succ1, trials1 = trials1, succ2 = succ2, trials2 = trials2,
                           more1 = more1, more2 = more2), call)
  check_succ(cols$succ1, cols$trials1, "succ1", "trials1", call)
  check_succ(cols$succ2, cols$trials2, "succ2", "trials2", call)
  for (k in 1:2) {
    tot <- cols[[paste0("trials", k)]] + cols[[paste0("more", k)]]
    i <- first_bad(!is.na(tot) & tot > max_count)
    if (i > 0L) {
      input_error(sprintf("`trials%d + more%d` must be at most %d; element %s is %s", k, k,
                          max_count, show_count(i), show_value(tot[i])), call)
    }
  }
  sh <- rule$shapes
  out <- plan_native(cols$more1, cols$more2, cols$succ1, cols$trials1, cols$succ2, cols$trials2,
                     1L, sh[1L, 1L] + cols$succ1, sh[1L, 2L] + cols$trials1 - cols$succ1,
                     sh[2L, 1L] + cols$succ2, sh[2L, 2L] + cols$trials2 - cols$succ2, rule,
                     threads, call)
  structure(out$value, class = "predictiveProb", error = out$error, rule = rule$text,
            names = case_names(list(succ1, trials1, succ2, trials2), length(out$value)))
}

#' @rdname predictiveProb
#' @order 2
#' @export
print.predictiveProb <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  writeLines(c("Predictive probability that the final analysis succeeds after the further trials",
               sprintf("Success: %s", attr(x, "rule")),
               sprintf("(error bound %s)", format(signif(max(c(attr(x, "error"), 0), na.rm = TRUE), 2L)))))
  v <- as.vector(unclass(x))
  names(v) <- names(x)
  print(v, digits = digits, ...)
  invisible(x)
}

#' @rdname predictiveProb
#' @usage NULL
#' @export
format.predictiveProb <- function(x, ...) format(as.vector(unclass(x)), ...)
