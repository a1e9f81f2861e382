# Plots of one row of an interval result, in base graphics.

# The row to plot, as a list of its values, after checking that it can be.
plot_row <- function(x, row, kind, call) {
  if (!is_complete_result(x, kind)) {
    input_error(sprintf("`x` must hold the columns of a %s result: %s", kind,
                        paste(result_columns[[kind]], collapse = ", ")), call)
  }
  if (nrow(x) == 0L) {
    input_error(sprintf("`x` has no rows: there is nothing to plot"), call)
  }
  ok <- is.numeric(row) && length(row) == 1L && is_whole(row) && row >= 1 && row <= nrow(x)
  if (!isTRUE(ok)) {
    input_error(sprintf("`row` must be a whole number between 1 and %d (the rows of `x`); got %s",
                        nrow(x), if (is.numeric(row) && length(row) == 1L) show_value(row)
                                 else describe(row)), call)
  }
  r <- lapply(unclass(x)[result_columns[[kind]]], `[[`, row)
  # The estimate alone may be undefined (a sample without trials, or a
  # ratio to no successes): the curve is plotted without its mark.
  if (anyNA(unlist(r[setdiff(names(r), "estimate")]))) {
    input_error(sprintf("row %d of `x` has missing values: there is nothing to plot", row), call)
  }
  r
}

# What the legend says of the estimate: `what` with its value, or why it has
# none.
estimate_label <- function(r, what) {
  if (is.finite(r$estimate)) return(sprintf("%s %s", what, format_number(r$estimate, 4L)))
  why <- if (!is.null(r$trials)) "0 trials"
         else if (r$trials1 == 0 || r$trials2 == 0) "a sample has 0 trials"
         else "sample 2 has no successes"
  sprintf("no %s: %s", what, why)
}

# The interval type of a singleCI result, in words.
interval_words <- c(centred = "centred", central = "equal-tailed", hpd = "highest-density")

# Plot arguments: the defaults, overridden by those the caller gave.
plot_args <- function(defaults, dots) {
  utils::modifyList(defaults, dots)
}

#' @rdname singleCI
#' @order 4
#' @export
plot.singleCI <- function(x, row = 1L, ...) {
  r <- plot_row(x, row, "singleCI", sys.call())
  # The posterior under the result's prior (uniform if it has none).
  prior <- attr(x, "prior")
  if (is.null(prior)) prior <- matrix(1, 1L, 2L)
  a <- prior[1L, 1L] + r$succ
  b <- prior[1L, 2L] + r$trials - r$succ
  sd <- sqrt(a * b / ((a + b)^2 * (a + b + 1)))
  # The interval, with room on each side for the posterior's tails.
  margin <- max(r$upper - r$lower, 8 * sd) * 0.5
  lo <- max(0, r$lower - margin)
  hi <- min(1, r$upper + margin)
  p <- sort(unique(c(seq(lo, hi, length.out = 401L), r$lower, r$upper,
                     if (is.finite(r$estimate)) r$estimate)))
  dens <- stats::dbeta(p, a, b)
  level <- 1 - r$alphaLevel
  type <- attr(x, "type")
  if (is.null(type)) type <- "centred"
  has_estimate <- is.finite(r$estimate)

  do.call(graphics::plot, plot_args(list(
    x = p, y = dens, type = "n", xlab = "p", ylab = "posterior density",
    # From 0, so that a flat posterior (no trials) is seen as one, with
    # room above it for the legend.
    ylim = c(0, max(dens[is.finite(dens)]) * 1.15),
    main = sprintf("Posterior of p: %d successes in %d trials", r$succ, r$trials)),
    list(...)))
  inside <- p >= r$lower & p <= r$upper
  graphics::polygon(c(r$lower, p[inside], r$upper), c(0, dens[inside], 0),
                    col = grDevices::adjustcolor("steelblue", alpha.f = 0.35), border = NA)
  graphics::lines(p, dens)
  if (has_estimate) graphics::abline(v = r$estimate, lty = 2, col = "firebrick")
  graphics::legend("topright", bty = "n",
                   legend = c(sprintf("%s %s interval [%s, %s]", format_percent(level),
                                      interval_words[[type]],
                                      format_number(r$lower, 4L), format_number(r$upper, 4L)),
                              estimate_label(r, "sample proportion")),
                   fill = c(grDevices::adjustcolor("steelblue", alpha.f = 0.35), NA),
                   border = c("black", NA), lty = c(0, if (has_estimate) 2 else 0),
                   col = c(NA, "firebrick"))
  invisible(data.frame(p = p, density = dens))
}

#' @rdname pdiffCI
#' @order 4
#' @export
plot.pdiffCI <- function(x, row = 1L, points = 101L, type = c("tail", "density"), ...) {
  call <- sys.call()
  type <- choice_arg(type, "type", c("tail", "density"), call)
  r <- plot_row(x, row, "pdiffCI", call)
  if (!(is.numeric(points) && length(points) == 1L && is_whole(points) && points >= 2)) {
    input_error("`points` must be a whole number of at least 2", call)
  }
  if (type == "density") return(pdiff_density_plot(x, r, points, list(...)))
  tail <- r$tailProb
  relative <- identical(attr(x, "scale"), "relative")
  # Both scales start at -1; the difference ends at 1, the relative lift
  # p1/p2 - 1 has no end.
  margin <- max(r$upper - r$lower, 1e-6) * 0.75
  from <- max(-1, r$lower - margin)
  to <- if (relative) r$upper + margin else min(1, r$upper + margin)
  # Take in 0, the reference a reader looks for, unless that would more than
  # double the range.
  if (from > 0 && from <= to - from) from <- 0
  if (to < 0 && -to <= to - from) to <- 0
  d <- seq(from, to, length.out = points)
  d <- sort(unique(c(d, r$lower, r$upper)))
  # The tail curve as the interval was computed.
  how <- attributes(x)[intersect(c("method", "prior", "scale"), names(attributes(x)))]
  prob <- do.call(pdiff, c(list(r$succ1, r$trials1, r$succ2, r$trials2, delta = d), how))
  dots <- list(...)
  # The shift's symbol on the y axis follows the x label.
  shift <- if (is.null(dots$xlab)) "d" else dots$xlab
  if (is.expression(shift)) shift <- shift[[1L]]
  ylab <- if (relative) bquote(P(p[1] / p[2] - 1 >= .(shift))) else bquote(P(p[1] - p[2] >= .(shift)))
  what <- if (relative) "relative lift" else "difference"

  do.call(graphics::plot, plot_args(list(
    x = d, y = prob, type = "l", ylim = c(0, 1), xlab = "d",
    ylab = as.expression(ylab),
    main = sprintf("Tail probability of the %s: %d/%d against %d/%d", what,
                   r$succ1, r$trials1, r$succ2, r$trials2)),
    dots))
  # Guides to each target run along the curve's own plateau (the upper one
  # from the left edge, the lower one to the right edge), clear of the
  # legend.
  usr <- graphics::par("usr")
  graphics::segments(c(usr[1L], r$upper), c(1 - tail, tail), c(r$lower, usr[2L]),
                     c(1 - tail, tail), lty = 3, col = "grey40")
  # No difference: where a reader looks first.  The estimate's mark rises
  # to the curve only, below the legend.
  zero <- min(d) <= 0 && max(d) >= 0
  if (zero) graphics::abline(v = 0, col = "grey20")
  has_estimate <- is.finite(r$estimate)
  if (has_estimate) {
    at_estimate <- do.call(pdiff, c(list(r$succ1, r$trials1, r$succ2, r$trials2,
                                         delta = r$estimate), how))
    graphics::segments(r$estimate, 0, r$estimate, at_estimate, lty = 2, col = "grey40")
  }
  graphics::segments(c(r$lower, r$upper), 0, c(r$lower, r$upper), c(1 - tail, tail),
                     col = "firebrick", lty = 2)
  graphics::points(c(r$lower, r$upper), c(1 - tail, tail), pch = 19, col = "firebrick")
  # The curve falls from left to right: the top right is free but for the
  # line at 0, which the legend's box covers.
  graphics::legend("topright", bty = "o", bg = "white", box.col = "grey80", inset = 0.01,
                   legend = c(sprintf("lower %s, target %s", format_number(r$lower, 4L),
                                      format_number(1 - tail)),
                              sprintf("upper %s, target %s", format_number(r$upper, 4L),
                                      format_number(tail)),
                              estimate_label(r, paste("observed", what)),
                              if (zero) sprintf("no %s (0)", what)),
                   pch = c(19, 19, NA, if (zero) NA),
                   lty = c(0, 0, if (has_estimate) 2 else 0, if (zero) 1),
                   col = c("firebrick", "firebrick", "grey40", if (zero) "grey20"))
  invisible(data.frame(d = d, prob = prob))
}

# A probability as a percentage to 3 digits, with more where 3 would round
# it to 100% or 0%.
short_percent <- function(x) {
  v <- 100 * x
  shown <- format_number(v, 3L)
  close <- !is.na(v) & ((v < 100 & signif(v, 3L) >= 100) | (v > 0 & signif(v, 3L) <= 0))
  shown[close] <- format_number(v[close], 7L)
  paste0(shown, "%")
}

# plot.pdiffCI(type = "density"): the density of the lift (ddiff()) for the
# row r of x, the interval shaded, its ends and the observed lift marked.
pdiff_density_plot <- function(x, r, points, dots) {
  relative <- identical(attr(x, "scale"), "relative")
  prior <- attr(x, "prior")
  if (is.null(prior)) prior <- c(1, 1)
  scale <- if (relative) "relative" else "absolute"
  tail <- r$tailProb
  # The range of the tail plot, and points of their own across the
  # interval, where the mass is.
  margin <- max(r$upper - r$lower, 1e-6) * 0.75
  from <- max(-1, r$lower - margin)
  to <- if (relative) r$upper + margin else min(1, r$upper + margin)
  if (from > 0 && from <= to - from) from <- 0
  if (to < 0 && -to <= to - from) to <- 0
  d <- sort(unique(c(seq(from, to, length.out = 4L * points),
                     seq(r$lower, r$upper, length.out = points), r$lower, r$upper)))
  dens <- ddiff(d, r$succ1, r$trials1, r$succ2, r$trials2, prior = prior, scale = scale)
  finite <- dens[is.finite(dens)]
  top <- if (length(finite) && max(finite) > 0) max(finite) else 1
  s <- text_symbols()
  what <- if (relative) "relative lift" else "difference"
  xlab <- if (relative) sprintf("p1 / p2 %s 1", s$minus) else sprintf("p1 %s p2", s$minus)
  do.call(graphics::plot, plot_args(list(
    x = range(d), y = c(0, top * 1.3), type = "n", xlab = xlab, ylab = "posterior density",
    main = sprintf("Posterior density of the %s: %d/%d against %d/%d", what,
                   r$succ1, r$trials1, r$succ2, r$trials2)),
    dots))
  inside <- d >= r$lower & d <= r$upper
  fill <- grDevices::adjustcolor("steelblue", alpha.f = 0.35)
  graphics::polygon(c(r$lower, d[inside], r$upper), c(0, dens[inside], 0), col = fill,
                    border = NA)
  graphics::lines(d, pmin(dens, top * 2))
  zero <- min(d) <= 0 && max(d) >= 0
  if (zero) graphics::abline(v = 0, col = "grey20")
  has_estimate <- is.finite(r$estimate)
  if (has_estimate) graphics::abline(v = r$estimate, lty = 2, col = "firebrick")
  graphics::legend("topright", bty = "o", bg = "white", box.col = "grey80", inset = 0.01,
                   legend = c(sprintf("%s interval [%s, %s]", format_percent(1 - 2 * tail),
                                      format_number(r$lower, 4L), format_number(r$upper, 4L)),
                              estimate_label(r, paste("observed", what)),
                              if (zero) sprintf("no %s (0)", what)),
                   fill = c(fill, NA, if (zero) NA), border = c("black", NA, if (zero) NA),
                   lty = c(0, if (has_estimate) 2 else 0, if (zero) 1),
                   col = c(NA, "firebrick", if (zero) "grey20"))
  invisible(data.frame(d = d, density = dens))
}

# The colours of the arms, control first in grey.
arm_colours <- function(k, control) {
  cols <- rep_len(grDevices::hcl.colors(max(3L, k - 1L), "Dark 3"), k - 1L)
  out <- character(k)
  out[control] <- "grey35"
  out[-control] <- cols
  out
}

# The lift on one scale in words, for axis labels: "B − A" or "B / A − 1".
lift_words <- function(arm, against, relative) {
  s <- text_symbols()
  if (relative) sprintf("%s / %s %s 1", arm, against, s$minus)
  else sprintf("%s %s %s", arm, s$minus, against)
}

# The range of d that holds all but 2e-4 of each density of the lift, with
# the shift delta taken in where that does not more than double it.
lift_range <- function(ends, delta) {
  lo <- min(ends[, 1L])
  hi <- max(ends[, 2L])
  if (is.finite(delta)) {
    if (delta < lo && lo - delta <= hi - lo) lo <- delta
    if (delta > hi && delta - hi <= hi - lo) hi <- delta
  }
  pad <- 0.04 * (hi - lo)
  c(lo - pad, hi + pad)
}

# Draws one density of the lift: the curve, the area where lift >= delta
# shaded, and the interval [lower, upper] as a bar at height `bar` (below
# the axis, one row per arm) with its ends marked up to the curve.
lift_curve <- function(d, dens, lower, upper, delta, col, bar) {
  # An infinite density (spikes meeting at 0) drawn at the top of the plot.
  dens <- pmin(dens, 2 * graphics::par("usr")[4L])
  shade <- d >= delta
  if (any(shade)) {
    at <- d[shade]
    graphics::polygon(c(at[1L], at, at[length(at)]), c(0, dens[shade], 0),
                      col = grDevices::adjustcolor(col, alpha.f = 0.25), border = NA)
  }
  graphics::lines(d, dens, col = col, lwd = 2)
  f_ends <- stats::approx(d, dens, c(lower, upper))$y
  graphics::segments(c(lower, upper), bar, c(lower, upper), f_ends, col = col, lty = 2)
  graphics::segments(lower, bar, upper, bar, col = col, lwd = 5, lend = 1)
}

# The picture of one experiment's lift: each arm's posterior (left), then
# the density of the lift of each arm against the control (right), with the
# interval (pdiffCI() at `conf.level`) marked and P(lift >= delta) shaded.
# `succ` and `trials` are the counts of the K >= 2 arms, `arms` their names;
# `control` is the control's position or name; `prior` the shared
# c(alpha, beta) or a K x 2 matrix, one row per arm.  Graphical parameters
# in `...` go to both panels' plot() calls.  Returns, invisibly, a data
# frame with one row per arm against the control: the arm, the control,
# the interval and P(lift >= delta).
lift_plot <- function(succ, trials, arms, control = 1L, delta = 0, conf.level = 0.95,
                      scale = c("absolute", "relative"), prior = c(1, 1), ...) {
  call <- sys.call()
  scale <- choice_arg(scale, "scale", difference_scales, call)
  relative <- scale == "relative"
  k <- length(succ)
  if (k < 2L || length(trials) != k || length(arms) != k) {
    input_error(sprintf(paste0("`succ`, `trials` and `arms` must have one element per arm, ",
                               "at least 2; got lengths %d, %d and %d"),
                        length(succ), length(trials), length(arms)), call)
  }
  arms <- as.character(arms)
  if (is.character(control)) control <- match(control, arms)
  if (!(length(control) == 1L && !is.na(control) && control %in% seq_len(k))) {
    input_error(sprintf("`control` must be one of the arms (%s) or its position; got %s",
                        and_list(arms, "or"), describe(control)), call)
  }
  check_real(delta, "delta", c(-Inf, Inf, 0, 0), "a finite number", call)
  if (length(delta) != 1L) input_error("`delta` must be one number", call)
  check_real(conf.level, "conf.level", c(0, 1, 0, 0), "a number greater than 0 and less than 1", call)
  shapes <- prior_arg(prior, k, call)
  a <- shapes[, 1L] + succ
  b <- shapes[, 2L] + trials - succ
  others <- setdiff(seq_len(k), control)
  cols <- arm_colours(k, control)
  tail <- (1 - conf.level) / 2
  pair_prior <- function(j) shapes[c(j, control), , drop = FALSE]
  ci <- lapply(others, function(j) {
    pdiffCI(succ[j], trials[j], succ[control], trials[control], tailProb = c(tail, 1e-4),
            prior = pair_prior(j), scale = scale)
  })
  ends <- t(vapply(ci, function(r) c(r$lower[2L], r$upper[2L]), numeric(2L)))
  prob <- vapply(others, function(j) {
    pdiff(succ[j], trials[j], succ[control], trials[control], delta = delta,
          prior = pair_prior(j), scale = scale)
  }, 0)
  lim <- lift_range(ends, delta)
  if (relative) lim[1L] <- max(lim[1L], -1)
  else lim <- c(max(lim[1L], -1), min(lim[2L], 1))
  d <- seq(lim[1L], lim[2L], length.out = 401L)
  d <- sort(unique(c(d, unlist(lapply(ci, function(r) c(r$lower[1L], r$upper[1L]))),
                     if (delta >= lim[1L] && delta <= lim[2L]) delta)))
  dens <- vapply(others, function(j) {
    ddiff(d, succ[j], trials[j], succ[control], trials[control], prior = pair_prior(j),
          scale = scale)
  }, numeric(length(d)))
  dens <- matrix(dens, ncol = length(others))

  old <- graphics::par(mfrow = c(1L, 2L), mar = c(4.5, 4.2, 3.6, 1))
  on.exit(graphics::par(old))
  dots <- list(...)

  # The arms' posteriors over the range that holds all but 1e-4 of each.
  lo <- max(0, min(stats::qbeta(5e-5, a, b)))
  hi <- min(1, max(stats::qbeta(5e-5, a, b, lower.tail = FALSE)))
  # With points of its own across each arm's range, so that a narrow
  # posterior next to a wide one keeps its shape.
  own <- lapply(seq_len(k), function(j) {
    seq(stats::qbeta(5e-5, a[j], b[j]), stats::qbeta(5e-5, a[j], b[j], lower.tail = FALSE),
        length.out = 101L)
  })
  p <- sort(unique(c(seq(lo, hi, length.out = 401L), unlist(own))))
  post <- vapply(seq_len(k), function(j) stats::dbeta(p, a[j], b[j]), numeric(length(p)))
  post <- matrix(post, ncol = k)
  # The height: the highest density, but at most 10 times an arm's mean
  # density over its central 98%, so that a spike (a shape below 1) does
  # not flatten the others; it runs off the top instead.
  spread <- stats::qbeta(0.99, a, b) - stats::qbeta(0.01, a, b)
  top <- min(max(post[is.finite(post)], 0), 10 * max(0.98 / spread))
  do.call(graphics::plot, plot_args(list(
    x = range(p), y = c(0, if (top > 0) top * 1.25 else 1), type = "n",
    xlab = "rate (successes / trials)", ylab = "posterior density",
    main = "Each arm's rate"), dots))
  for (j in seq_len(k)) graphics::lines(p, post[, j], col = cols[j], lwd = 2)
  graphics::legend("topright", bty = "n", col = cols, lwd = 2, cex = 0.85,
                   legend = sprintf("%s: %s / %s%s", arms, show_count(succ), show_count(trials),
                                    ifelse(seq_len(k) == control, " (control)", "")))

  # The lift of each arm against the control.
  # As for the posteriors: at most 10 times a lift's mean density over its
  # interval.
  width <- vapply(ci, function(r) r$upper[1L] - r$lower[1L], 0)
  top <- min(max(dens[is.finite(dens)], 0), 10 * max(conf.level / width))
  against <- arms[control]
  xlab <- if (length(others) == 1L) lift_words(arms[others], against, relative)
          else lift_words("arm", against, relative)
  xlab <- paste(if (relative) "relative lift:" else "difference in rate:", xlab)
  if (!(top > 0)) top <- 1
  # The intervals as bars below the axis, one row per arm.
  gap <- 0.04 * top
  do.call(graphics::plot, plot_args(list(
    x = range(d), y = c(-(length(others) + 0.5) * gap, top * (1.2 + 0.27 * length(others))),
    type = "n", xlab = xlab, ylab = "posterior density",
    main = sprintf("Lift against %s", against)), dots))
  graphics::abline(h = 0, col = "grey70")
  graphics::abline(v = delta, col = "grey20")
  for (i in seq_along(others)) {
    lift_curve(d, dens[, i], ci[[i]]$lower[1L], ci[[i]]$upper[1L], delta, cols[others[i]],
               -i * gap)
  }
  s <- text_symbols()
  shown <- function(v) format_number(v, 3L)
  graphics::mtext(sprintf("shaded: lift %s %s (the vertical line); bars: %s intervals", s$ge,
                          shown(delta), short_percent(conf.level)),
                  side = 3, line = 0.3, cex = 0.8)
  graphics::legend("topright", bty = "o", bg = "white", box.col = "grey80", inset = 0.01,
                   cex = 0.85, col = cols[others], lwd = 2,
                   legend = sprintf("%s against %s: P(lift %s %s) = %s\n%s interval [%s, %s]",
                                    arms[others], against, s$ge, shown(delta),
                                    short_percent(prob), short_percent(conf.level),
                                    vapply(ci, function(r) shown(r$lower[1L]), ""),
                                    vapply(ci, function(r) shown(r$upper[1L]), "")),
                   y.intersp = 1.5)
  invisible(data.frame(arm = arms[others], control = against,
                       lower = vapply(ci, function(r) r$lower[1L], 0),
                       upper = vapply(ci, function(r) r$upper[1L], 0),
                       prob = prob, stringsAsFactors = FALSE))
}
