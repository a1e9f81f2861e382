# The difference of two proportions: tail probability, interval and band.

# How the further columns are checked (see prepare()).  A shift may be any
# number (plus or minus infinity is settled here, a missing one gives NA);
# the quick check takes finite ones.
difference_checks <- list(
  delta = list(range = c(-Inf, Inf, 0, 0)),
  tol = list(range = c(0, Inf, 0, 0), what = "a finite number greater than 0"),
  tailProb = list(range = c(0, 0.5, 0, 1), what = "a number greater than 0 and at most 0.5"),
  conf.level = list(range = c(0, 1, 1, 0), what = "a number of at least 0 and less than 1"),
  halfWidth = list(range = c(0, Inf, 1, 0), what = "a finite number of at least 0")
)

difference_scales <- c("absolute", "relative")

# The required arguments of a two-sample function: an input error naming
# those not given.
two_sample_given <- function(given, fun, call) {
  if (!all(given)) missing_error(given, fun, call)
}

# The method, prior and scale of a two-sample call, checked together:
# list(method, shapes, scale).
difference_options <- function(method, prior, scale, call) {
  method <- method_arg(method, call)
  scale <- choice_arg(scale, "scale", difference_scales, call)
  shapes <- prior_arg(prior, 2L, call)
  if (method == "reference") {
    reference_only(scale == "absolute", "scale", "\"absolute\"", "on the absolute scale",
                   sprintf("\"%s\"", scale), call)
    reference_only(is_uniform(shapes), "prior", "c(1, 1)", "under the uniform prior",
                   show_prior(prior), call)
  }
  list(method = method, shapes = shapes, scale = scale)
}

# The options when none is given: the fast method under the uniform prior,
# on the absolute scale.
difference_defaults <- list(method = "fast", shapes = matrix(1, 2L, 2L), scale = "absolute")

# The posterior shapes of both samples at the cases `rows` (NULL: all):
# list(a1, b1, a2, b2), plain doubles.  Written out: it runs on every call.
posterior_shapes <- function(cols, rows, shapes) {
  s1 <- cols$succ1
  n1 <- cols$trials1
  s2 <- cols$succ2
  n2 <- cols$trials2
  if (!is.null(rows)) {
    s1 <- s1[rows]
    n1 <- n1[rows]
    s2 <- s2[rows]
    n2 <- n2[rows]
  }
  s1 <- as.double(s1)
  s2 <- as.double(s2)
  list(a1 = shapes[1L] + s1, b1 = shapes[3L] + (as.double(n1) - s1),
       a2 = shapes[2L] + s2, b2 = shapes[4L] + (as.double(n2) - s2))
}

# The counts at the cases `rows`, as the reference entry points take them.
reference_counts <- function(cols, rows) {
  list(s1 = as.integer(at_rows(cols$succ1, rows)), n1 = as.integer(at_rows(cols$trials1, rows)),
       s2 = as.integer(at_rows(cols$succ2, rows)), n2 = as.integer(at_rows(cols$trials2, rows)))
}

pdiff <- function(succ1, trials1, succ2, trials2, delta = 0, tol = NULL,
                  threads = getOption("Tarvolen.threads", 1L),
                  method = c("fast", "reference"), prior = c(1, 1),
                  scale = c("absolute", "relative")) {
  call <- sys.call()
  if (missing(succ1) || missing(trials1) || missing(succ2) || missing(trials2)) {
    two_sample_given(c(succ1 = !missing(succ1), trials1 = !missing(trials1),
                       succ2 = !missing(succ2), trials2 = !missing(trials2)), "pdiff", call)
  }
  opt <- if (missing(method) && missing(prior) && missing(scale)) difference_defaults
         else difference_options(method, prior, scale, call)
  if (is.null(tol)) tol <- if (opt$method == "fast") 1e-12 else 1e-10
  counts <- list(succ1 = succ1, trials1 = trials1, succ2 = succ2, trials2 = trials2)
  p <- prepare(counts, list(delta = delta, tol = tol), difference_checks, 0, threads, call)
  cols <- p$cols
  rows <- p$rows
  out <- NULL
  if (!is.null(rows)) {
    # Both scales have their values in [-1, Inf): no shift beyond plus or
    # minus infinity needs computing.
    out <- rep(NA_real_, p$n)
    shift <- recycle(cols$delta, p$n)[rows]
    out[rows[shift == Inf]] <- 0
    out[rows[shift == -Inf]] <- 1
    rows <- rows[is.finite(shift)]
  }
  if (is.null(rows) || length(rows)) {
    d <- cols$delta
    e <- cols$tol
    if (!is.null(rows)) {
      d <- d[rows]
      e <- e[rows]
    }
    d <- as.double(d)
    e <- as.double(e)
    value <- if (opt$method == "reference") {
      k <- reference_counts(cols, rows)
      run_batch(.Call("pdiffBatch", k$s1, k$n1, k$s2, k$n2, d, e, p$threads,
                      PACKAGE = "Tarvolen"), rows, call)
    } else {
      sh <- posterior_shapes(cols, rows, opt$shapes)
      run_batch(switch(opt$scale,
        absolute = .Call("fastPdiffBatch", sh$a1, sh$b1, sh$a2, sh$b2, d, e, p$threads,
                         PACKAGE = "Tarvolen"),
        relative = .Call("relativeTailBatch", sh$a1, sh$b1, sh$a2, sh$b2, d, p$threads,
                         PACKAGE = "Tarvolen")),
        rows, call)
    }
    if (is.null(out)) out <- value else out[rows] <- value
  }
  names(out) <- case_names(counts, p$n)
  clamp_probability(out)
}

pdiffCI <- function(succ1, trials1, succ2, trials2, tailProb = 0.025,
                    threads = getOption("Tarvolen.threads", 1L),
                    method = c("fast", "reference"), prior = c(1, 1),
                    scale = c("absolute", "relative"), conf.level) {
  call <- sys.call()
  if (missing(succ1) || missing(trials1) || missing(succ2) || missing(trials2)) {
    two_sample_given(c(succ1 = !missing(succ1), trials1 = !missing(trials1),
                       succ2 = !missing(succ2), trials2 = !missing(trials2)), "pdiffCI", call)
  }
  opt <- if (missing(method) && missing(prior) && missing(scale)) difference_defaults
         else difference_options(method, prior, scale, call)
  by_conf <- !missing(conf.level)
  if (by_conf && !missing(tailProb)) {
    input_error("give `tailProb` or `conf.level`, not both (conf.level = 1 - 2 * tailProb)", call)
  }
  level <- if (by_conf) list(conf.level = conf.level) else list(tailProb = tailProb)
  counts <- list(succ1 = succ1, trials1 = trials1, succ2 = succ2, trials2 = trials2)
  # The ends are defined by tail probabilities, which a sample without
  # trials (its posterior is the prior) has too.
  p <- prepare(counts, level, difference_checks, 0, threads, call)
  cols <- p$cols
  if (by_conf) cols <- c(cols[names(counts)], list(tailProb = (1 - cols$conf.level) / 2))

  rows <- p$rows
  lower <- upper <- NULL
  if (is.null(rows) || length(rows)) {
    q <- as.double(at_rows(cols$tailProb, rows))
    res <- if (opt$method == "reference") {
      k <- reference_counts(cols, rows)
      run_batch(.Call("pdiffCIBatch", k$s1, k$n1, k$s2, k$n2, q, p$threads,
                      PACKAGE = "Tarvolen"), rows, call)
    } else {
      sh <- posterior_shapes(cols, rows, opt$shapes)
      run_batch(switch(opt$scale,
        absolute = .Call("fastPdiffCIBatch", sh$a1, sh$b1, sh$a2, sh$b2, q, p$threads,
                         PACKAGE = "Tarvolen"),
        relative = .Call("relativeCIBatch", sh$a1, sh$b1, sh$a2, sh$b2, q, p$threads,
                         PACKAGE = "Tarvolen")),
        rows, call)
    }
    lower <- res$lower
    upper <- res$upper
  }
  difference_result(cols, p$n, rows, lower, upper, case_names(counts, p$n),
                    list(method = opt$method, prior = opt$shapes, scale = opt$scale))
}

# The result frame from checked columns (each of length 1 or n; the counts
# whole, as doubles or integers), the ends of the intervals at the cases
# `rows` (NULL: all), the row names (or NULL) and what was computed.
difference_result <- function(cols, n, rows, lower, upper, row_names, info) {
  s1 <- as.integer(cols$succ1)
  n1 <- as.integer(cols$trials1)
  s2 <- as.integer(cols$succ2)
  n2 <- as.integer(cols$trials2)
  tail <- as.double(cols$tailProb)
  if (length(s1) != n) s1 <- rep_len(s1, n)
  if (length(n1) != n) n1 <- rep_len(n1, n)
  if (length(s2) != n) s2 <- rep_len(s2, n)
  if (length(n2) != n) n2 <- rep_len(n2, n)
  if (length(tail) != n) tail <- rep_len(tail, n)
  estimate <- switch(info$scale, absolute = s1 / n1 - s2 / n2, relative = (s1 / n1) / (s2 / n2) - 1)
  result_frame(list(succ1 = s1, trials1 = n1, succ2 = s2, trials2 = n2, tailProb = tail,
                    estimate = estimate,
                    lower = at_cases(lower, n, rows), upper = at_cases(upper, n, rows)),
               n, "pdiffCI", 1 - 2 * tail, row_names, info)
}

pdiffInRegion <- function(succ1, trials1, succ2, trials2, halfWidth,
                          threads = getOption("Tarvolen.threads", 1L),
                          method = c("fast", "reference"), prior = c(1, 1)) {
  call <- sys.call()
  if (missing(succ1) || missing(trials1) || missing(succ2) || missing(trials2) ||
      missing(halfWidth)) {
    two_sample_given(c(succ1 = !missing(succ1), trials1 = !missing(trials1),
                       succ2 = !missing(succ2), trials2 = !missing(trials2),
                       halfWidth = !missing(halfWidth)), "pdiffInRegion", call)
  }
  opt <- if (missing(method) && missing(prior)) difference_defaults
         else difference_options(method, prior, "absolute", call)
  counts <- list(succ1 = succ1, trials1 = trials1, succ2 = succ2, trials2 = trials2)
  p <- prepare(counts, list(halfWidth = halfWidth), difference_checks, 0, threads, call)
  cols <- p$cols
  rows <- p$rows
  out <- NULL
  if (is.null(rows) || length(rows)) {
    h <- as.double(at_rows(cols$halfWidth, rows))
    out <- if (opt$method == "reference") {
      k <- reference_counts(cols, rows)
      run_batch(.Call("pdiffInRegionBatch", k$s1, k$n1, k$s2, k$n2, h, p$threads,
                      PACKAGE = "Tarvolen"), rows, call)
    } else {
      sh <- posterior_shapes(cols, rows, opt$shapes)
      run_batch(.Call("fastPdiffInRegionBatch", sh$a1, sh$b1, sh$a2, sh$b2, h, p$threads,
                      PACKAGE = "Tarvolen"), rows, call)
    }
  }
  out <- at_cases(out, p$n, rows)
  names(out) <- case_names(counts, p$n)
  clamp_probability(out)
}
