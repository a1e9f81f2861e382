# Decision quantities for A/B and A/B/n tests: the expected loss of choosing
# an arm, and the probability that each of several arms is best.  The
# posteriors are Beta(alpha + succ, beta + trials - succ) for a Beta(alpha,
# beta) prior; the computations are native (decision_batch.cpp).

expectedLoss <- function(succ1, trials1, succ2, trials2, prior = c(1, 1),
                         threads = getOption("Tarvolen.threads", 1L)) {
  call <- sys.call()
  given <- c(succ1 = !missing(succ1), trials1 = !missing(trials1),
             succ2 = !missing(succ2), trials2 = !missing(trials2))
  if (!all(given)) missing_error(given, "expectedLoss", call)
  # Valid complete counts (most calls) skip the full checks; the native
  # code recycles columns of length 1.
  n <- quick_check(list(succ1 = succ1, trials1 = trials1, succ2 = succ2, trials2 = trials2),
                   list(), list(), 0, threads)
  if (n > 0L) {
    shapes <- prior_arg(prior, 2L, call)
    out <- run_batch(.Call("expectedLossBatch", shapes[1L, 1L] + as.double(succ1),
                           shapes[1L, 2L] + (as.double(trials1) - as.double(succ1)),
                           shapes[2L, 1L] + as.double(succ2),
                           shapes[2L, 2L] + (as.double(trials2) - as.double(succ2)),
                           as.integer(threads), PACKAGE = "Tarvolen"),
                     NULL, call)
    return(structure(out, class = "expectedLoss"))
  }
  cols <- list(succ1 = numeric_arg(succ1, "succ1", call),
               trials1 = numeric_arg(trials1, "trials1", call),
               succ2 = numeric_arg(succ2, "succ2", call),
               trials2 = numeric_arg(trials2, "trials2", call))
  shapes <- prior_arg(prior, 2L, call)
  threads <- check_threads(threads, call)
  cols <- recycle_columns(cols, call)
  check_trials(cols$trials1, "trials1", 0, call)
  check_succ(cols$succ1, cols$trials1, "succ1", "trials1", call)
  check_trials(cols$trials2, "trials2", 0, call)
  check_succ(cols$succ2, cols$trials2, "succ2", "trials2", call)

  out <- rep(NA_real_, length(cols$succ1))
  rows <- which(complete_rows(cols))
  if (length(rows)) {
    s1 <- cols$succ1[rows]
    s2 <- cols$succ2[rows]
    out[rows] <- run_batch(.Call("expectedLossBatch", shapes[1L, 1L] + s1,
                                 shapes[1L, 2L] + (cols$trials1[rows] - s1),
                                 shapes[2L, 1L] + s2,
                                 shapes[2L, 2L] + (cols$trials2[rows] - s2), threads,
                                 PACKAGE = "Tarvolen"),
                           rows, call)
  }
  structure(out, class = "expectedLoss")
}

print.expectedLoss <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  s <- text_symbols()
  writeLines(c(sprintf("Expected loss of choosing arm 1: E[max(p2 %s p1, 0)], in proportion units",
                       s$minus),
               "(the rate given up, on average, by choosing arm 1 where arm 2 may be better)"))
  print(unclass(x), digits = digits, ...)
  invisible(x)
}

format.expectedLoss <- function(x, ...) format(unclass(x), ...)

`[.expectedLoss` <- function(x, ...) structure(unclass(x)[...], class = "expectedLoss")

# Arithmetic and comparisons give plain numbers: a scaled loss is no longer
# the loss the header describes.
Ops.expectedLoss <- function(e1, e2) {
  if (inherits(e1, "expectedLoss")) e1 <- unclass(e1)
  if (!missing(e2) && inherits(e2, "expectedLoss")) e2 <- unclass(e2)
  if (missing(e2)) get(.Generic)(e1) else get(.Generic)(e1, e2)
}

# The names of K arms: `names` if given, else the names of `succ` or
# `trials`, else "arm 1", "arm 2", ...
arm_names <- function(names, succ, trials, k, call) {
  if (is.null(names)) {
    names <- if (!is.null(base::names(succ))) base::names(succ) else base::names(trials)
    if (is.null(names) || length(names) != k) return(paste("arm", seq_len(k)))
  }
  if (is.factor(names)) names <- as.character(names)
  if (!(is.character(names) || is.numeric(names)) || length(names) != k ||
      anyNA(names) || anyDuplicated(names)) {
    input_error(sprintf("`names` must be %d distinct names, one per arm; got %s", k,
                        if (is.atomic(names)) sprintf("%s of length %d", describe(names),
                                                      length(names))
                        else describe(names)), call)
  }
  as.character(names)
}

probBest <- function(succ, trials, prior = c(1, 1), names = NULL,
                     threads = getOption("Tarvolen.threads", 1L)) {
  call <- sys.call()
  given <- c(succ = !missing(succ), trials = !missing(trials))
  if (!all(given)) missing_error(given, "probBest", call)
  # Valid complete counts of at least 2 arms (most calls) skip the full
  # checks, which give the same columns.
  k <- quick_check(list(succ = succ, trials = trials), list(), list(), 0, threads)
  if (k >= 2L) {
    s <- as.double(succ)
    n <- as.double(trials)
    if (length(s) != k) s <- rep_len(s, k)
    if (length(n) != k) n <- rep_len(n, k)
    threads <- as.integer(threads)
    complete <- TRUE
  } else {
    cols <- list(succ = numeric_arg(succ, "succ", call),
                 trials = numeric_arg(trials, "trials", call))
    threads <- check_threads(threads, call)
    cols <- recycle_columns(cols, call)
    k <- length(cols$succ)
    if (k < 2L) {
      input_error(sprintf("`succ` and `trials` must hold at least 2 arms; got %d", k), call)
    }
    check_trials(cols$trials, "trials", 0, call)
    check_succ(cols$succ, cols$trials, "succ", "trials", call)
    s <- cols$succ
    n <- cols$trials
    # An arm without counts leaves the whole experiment undecided.
    complete <- all(complete_rows(cols))
  }
  shapes <- prior_arg(prior, k, call)
  arms <- arm_names(names, succ, trials, k, call)

  a <- shapes[, 1L] + s
  b <- shapes[, 2L] + (n - s)
  if (complete) {
    res <- run_batch(.Call("probBestCall", a, b, threads, PACKAGE = "Tarvolen"), NULL, call)
    best <- clamp_probability(res$probBest)
    loss <- res$expectedLoss
  } else {
    best <- loss <- rep(NA_real_, k)
  }
  # The data frame built directly: data.frame() costs more than the
  # computation.
  out <- list(succ = as.integer(s), trials = as.integer(n), mean = a / (a + b),
              probBest = best, expectedLoss = loss)
  attr(out, "row.names") <- arms
  attr(out, "shapes") <- cbind(shape1 = a, shape2 = b)
  attr(out, "prior") <- shapes
  class(out) <- c("probBest", "data.frame")
  out
}

is_complete_probbest <- function(x) {
  is.data.frame(x) && all(c("succ", "trials", "mean", "probBest", "expectedLoss") %in% names(x)) &&
    is.matrix(attr(x, "shapes")) && nrow(attr(x, "shapes")) == nrow(x)
}

# A subset of the arms is no longer one experiment: a plain data frame.
`[.probBest` <- function(x, ...) {
  out <- NextMethod()
  if (is.data.frame(out)) {
    attr(out, "shapes") <- NULL
    attr(out, "prior") <- NULL
    class(out) <- "data.frame"
  }
  out
}

# How the prior reads in a header: one shared Beta, or one per arm.
prior_text <- function(prior) {
  if (is.null(prior)) return("")
  if (nrow(unique(prior)) == 1L) {
    sprintf("prior Beta(%s, %s)", format_number(prior[1L, 1L]), format_number(prior[1L, 2L]))
  } else "a prior per arm"
}

format.probBest <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  if (!is_complete_probbest(x)) return(format.data.frame(x, digits = digits, ...))
  s <- text_symbols()
  c(sprintf("Which of %d arms has the highest rate (%s)", nrow(x), prior_text(attr(x, "prior"))),
    "probBest: posterior probability that the arm's rate is the highest",
    sprintf(paste0("expectedLoss: E[highest rate %s the arm's rate], the rate given up on ",
                   "average by choosing this arm"), s$minus),
    utils::capture.output(print.data.frame(as.data.frame(unclass(x), optional = TRUE,
                                                         row.names = row.names(x)),
                                           digits = digits, ...)))
}

print.probBest <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  if (!is_complete_probbest(x)) return(NextMethod())
  writeLines(format(x, digits = digits, ...))
  invisible(x)
}

plot.probBest <- function(x, points = 401L, ...) {
  call <- sys.call()
  if (!is_complete_probbest(x)) {
    input_error("`x` must be a result of probBest(), with all of its arms", call)
  }
  if (!(is.numeric(points) && length(points) == 1L && is_whole(points) && points >= 2)) {
    input_error("`points` must be a whole number of at least 2", call)
  }
  if (anyNA(x$probBest)) {
    input_error("`x` has missing values: there is nothing to plot", call)
  }
  shapes <- attr(x, "shapes")
  a <- shapes[, 1L]
  b <- shapes[, 2L]
  # A common range that holds all but 1e-4 of every posterior.
  lo <- max(0, min(stats::qbeta(5e-5, a, b)))
  hi <- min(1, max(stats::qbeta(5e-5, a, b, lower.tail = FALSE)))
  p <- seq(lo, hi, length.out = points)
  dens <- vapply(seq_along(a), function(k) stats::dbeta(p, a[k], b[k]), numeric(length(p)))
  finite <- dens[is.finite(dens)]
  top <- if (length(finite)) max(finite) else 1
  cols <- grDevices::hcl.colors(max(3L, length(a)), "Dark 3")[seq_along(a)]

  do.call(graphics::plot, plot_args(list(
    x = range(p), y = c(0, top * 1.08), type = "n", xlab = "rate p", ylab = "posterior density",
    main = sprintf("Posteriors of %d arms", length(a))), list(...)))
  for (k in seq_along(a)) graphics::lines(p, dens[, k], col = cols[k], lwd = 2)
  graphics::legend("topright", bty = "n", col = cols, lwd = 2,
                   legend = sprintf("%s: P(best) %s", row.names(x),
                                    vapply(x$probBest, format_number, "", 3L)))
  invisible(data.frame(p = p, density = dens))
}
