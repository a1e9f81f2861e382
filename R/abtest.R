# abTest(): from an analyst's table (a data frame, or a database table
# through dbplyr) to the decision quantities of one A/B(/n) test or of one
# test per segment.  The table is reduced to the successes and trials of
# each (segment, arm) cell; the cells then go to the vectorised functions
# (singleCI, pdiff, pdiffCI, expectedLoss: one call per arm over all
# segments) and to the native batch of probBest over all segments, so every
# column is the same bits as the corresponding call of those functions.

#' One A/B Test, or One per Segment, from a Table
#'
#' From a data frame (or a database table) of an A/B or A/B/n test, the
#' posterior of each arm's rate, each arm against the control, and the
#' probability that each arm is best, for one test or for one test per
#' segment.
#'
#' @param data a data frame, or a database table read through dbplyr (a
#'   `tbl()` on a DBI connection; see Details).  Either one row per arm
#'   (and segment) with columns of successes and trials, or one row per
#'   visitor with a 0/1 or logical outcome.
#' @param succ,trials for counts: the columns of successes and of trials.
#' @param arm the column that names the arm of each row.
#' @param outcome for one row per visitor: the column of outcomes, 0/1 or
#'   logical (give either `outcome` or `succ` and `trials`).
#' @param by `NULL`, or the column (or columns) whose values make the
#'   segments: one test per combination present.
#' @param control the control arm, against which every other arm is
#'   compared: one of the arms; `NULL` takes the first (the first level of
#'   a factor, else the first in sorted order).
#' @param prior the shapes \eqn{(\alpha, \beta)}{(alpha, beta)} of a Beta
#'   prior: `c(alpha, beta)` shared by every arm, or a matrix of 2 columns
#'   and one row per arm (in the order of the arms).  The default is the
#'   uniform prior.
#' @param delta the lift \eqn{\delta}{delta} of interest, in proportion
#'   units: the column `probLift` is \eqn{P(p_{arm} - p_{control} \ge
#'   \delta)}{P(p_arm - p_control >= delta)}.  One finite number.
#' @param threads the number of native threads: one whole number of at
#'   least 1.  The results do not depend on it.
#' @param conf.level the posterior probability of every interval: one
#'   number strictly between 0 and 1.
#' @param chunks the number of pieces into which the segments are split
#'   over the session's `future` plan (with future.apply); 1 (the default,
#'   or the option `Tarvolen.chunks`) computes all on this machine.  The
#'   results do not depend on it.
#' @param x,object a result of `abTest`.
#' @param n the number of rows to print.
#' @param row.names,optional as for [`as.data.frame`].
#' @param digits significant digits to print.
#' @param segment the segment to plot: its number (its row in
#'   `glance(x)` or `summary(x)`), or, with one `by` column, its value.
#' @param scale for `plot`: the lift as the difference `"absolute"` or
#'   the ratio minus 1, `"relative"`.
#' @param ... passed on to `print`, or to the plot.
#' @details
#' Columns are named by strings (`succ = "purchases"`); an unquoted name
#' (`succ = purchases`) is taken as the column of that name.  Rows with
#' the same segment and arm are added up.  A cell whose successes or
#' trials are missing (`NA`; with one row per visitor, an `NA` outcome)
#' leaves its segment undecided: that segment's rows are `NA`, the others
#' are computed.
#'
#' The posterior of each arm is Beta(\eqn{\alpha + s}{alpha + s},
#' \eqn{\beta + n - s}{beta + n - s}).  The columns are, per segment and arm:
#' \describe{
#'   \item{`succ`, `trials`, `mean`, `lower`, `upper`}{the counts, the
#'     posterior mean and the equal-tailed interval (as
#'     `singleCI(type = "central")`).}
#'   \item{`probBetter`}{\eqn{P(p_{arm} > p_{control})}{P(p_arm > p_control)}
#'     ([`pdiff`] at 0).}
#'   \item{`probLift`}{\eqn{P(p_{arm} - p_{control} \ge \delta)}{P(p_arm -
#'     p_control >= delta)} ([`pdiff`] at `delta`).}
#'   \item{`diffLower`, `diffUpper`}{the interval for \eqn{p_{arm} -
#'     p_{control}}{p_arm - p_control} ([`pdiffCI`]).}
#'   \item{`relLower`, `relUpper`}{the interval for the relative lift
#'     \eqn{p_{arm}/p_{control} - 1}{p_arm/p_control - 1}
#'     (`pdiffCI(scale = "relative")`).}
#'   \item{`lossVsControl`}{\eqn{E[\max(p_{control} - p_{arm}, 0)]}{E[max(p_control
#'     - p_arm, 0)]}, the expected loss of choosing the arm over the
#'     control ([`expectedLoss`]).}
#'   \item{`probBest`, `lossBest`}{among all arms of the segment, the
#'     probability that the arm is best and the expected loss of choosing
#'     it ([`probBest`]).}
#' }
#' The control's comparison columns are `NA`.
#'
#' **Many segments.**  All segments are computed in one pass: one call of
#' each vectorised function per arm, and one native batch of `probBest`
#' over the segments, on `threads` threads.  For more segments than one
#' machine's threads handle, `chunks` splits them over the `future` plan
#' of the session (`future::plan()`: multisession, cluster or batchtools
#' workers alike), each piece on `threads` threads of its worker; the
#' results are the same bits as on one machine.
#'
#' **Database tables.**  For a dbplyr table, the sums of successes (or
#' outcomes) and of trials (or rows) per segment and arm are computed by
#' the database, and only those counts are collected; a table of 10^9 rows
#' is reduced where it lives.  The checks of the values run there as well
#' (as counts of offending rows).  dplyr and dbplyr must be installed.
#' @return
#' A data frame of class `"abTest"`, one row per segment and arm: the `by`
#' columns, `arm`, and the columns above.  The attributes `"control"`,
#' `"arms"`, `"by"`, `"delta"`, `"conf.level"` and `"prior"` say how it was
#' computed.  `print` shows it in two blocks that fit 80 columns, each arm
#' (its rate, P(best)) and each arm against the control, saying what each
#' column is; `summary` gives one row per segment (the best arm and how it fares
#' against the control); `as.data.frame` gives a plain data frame;
#' `plot` draws the posteriors and the lift of one segment.  With the
#' generics package, `tidy()` (one row per segment and arm, with broom's
#' `estimate`, `conf.low`, `conf.high`) and `glance()` (one row per
#' segment) work as well.
#' @seealso
#' [`singleCI`], [`pdiff`], [`pdiffCI`], [`expectedLoss`], [`probBest`],
#' which compute each column.
#' @examples
#' ## Counts, one row per arm:
#' arms <- data.frame(page = c("A", "B"), purchases = c(412, 473),
#'                    visits = c(11342, 11289))
#' ab <- abTest(arms, succ = "purchases", trials = "visits", arm = "page")
#' ab
#'
#' ## One row per visitor, with a segment column:
#' set.seed(1)
#' visits <- data.frame(page = sample(c("A", "B"), 4000, TRUE),
#'                      device = sample(c("mobile", "desktop"), 4000, TRUE))
#' visits$bought <- rbinom(4000, 1, ifelse(visits$page == "B", 0.045, 0.036))
#' by_device <- abTest(visits, arm = "page", outcome = "bought", by = "device",
#'                     delta = 0.0025)
#' summary(by_device)
#' as.data.frame(by_device)[, c("device", "arm", "probBetter", "probLift")]
#'
#' plot(ab)
#' @keywords htest
#' @order 1
#' @export
abTest <- function(data, succ = NULL, trials = NULL, arm, outcome = NULL, by = NULL,
                   control = NULL, prior = c(1, 1), delta = 0,
                   threads = getOption("Tarvolen.threads", 1L), conf.level = 0.95,
                   chunks = getOption("Tarvolen.chunks", 1L)) {
  call <- sys.call()
  if (missing(data) || missing(arm)) {
    missing_error(c(data = !missing(data), arm = !missing(arm)), "abTest", call)
  }
  database <- inherits(data, "tbl_lazy")
  if (!database && !is.data.frame(data)) {
    input_error(sprintf("`data` must be a data frame or a database table (a dbplyr tbl()); got %s",
                        describe(data)), call)
  }
  columns <- if (database) colnames(data) else names(data)
  env <- parent.frame()
  succ <- column_arg(substitute(succ), succ, columns, "succ", env, call)
  trials <- column_arg(substitute(trials), trials, columns, "trials", env, call)
  arm <- column_arg(substitute(arm), arm, columns, "arm", env, call)
  outcome <- column_arg(substitute(outcome), outcome, columns, "outcome", env, call)
  by <- column_arg(substitute(by), by, columns, "by", env, call, several = TRUE)
  counts <- !is.null(succ) || !is.null(trials)
  if (counts && !is.null(outcome)) {
    input_error(paste0("give either `outcome` (one row per visitor) or `succ` and `trials` ",
                       "(counts), not both"), call)
  }
  if (!counts && is.null(outcome)) {
    input_error(paste0("give the column of outcomes as `outcome` (one row per visitor), or the ",
                       "columns of counts as `succ` and `trials`"), call)
  }
  if (counts && (is.null(succ) || is.null(trials))) {
    input_error(sprintf("`%s` is missing: counts need both `succ` and `trials`",
                        if (is.null(succ)) "succ" else "trials"), call)
  }
  used <- c(arm, by, succ, trials, outcome)
  if (anyDuplicated(used)) {
    input_error(sprintf("column \"%s\" is given for two arguments; each needs its own column",
                        used[anyDuplicated(used)]), call)
  }
  delta <- ab_number(delta, "delta", "a finite number", function(v) is.finite(v), call)
  conf.level <- ab_number(conf.level, "conf.level", "a number strictly between 0 and 1",
                          function(v) !is.na(v) && v > 0 && v < 1 && 1 - v < 1, call,
                          hint = function(v) if (!is.na(v) && v > 1 && v < 100)
                            sprintf(" (for %s%%, give %s)", show_value(v), show_value(v / 100)))
  threads <- check_threads(threads, call)
  chunks <- ab_number(chunks, "chunks", "a whole number of at least 1",
                      function(v) is_whole(v) && v >= 1, call)

  cells <- if (database) {
    ab_database_cells(data, succ, trials, arm, outcome, by, call)
  } else {
    ab_frame_cells(data, succ, trials, arm, outcome, by, call)
  }
  arms <- cells$arms
  k <- length(arms)
  if (is.null(control)) {
    control <- arms[1L]
  } else if (!(is.atomic(control) && length(control) == 1L && !is.na(control) &&
               as.character(control) %in% arms)) {
    input_error(sprintf("`control` must be one of the arms of column \"%s\" (%s); got %s", arm,
                        ab_values(arms),
                        if (is.atomic(control) && length(control) == 1L)
                          sprintf("\"%s\"", as.character(control)) else describe(control)),
                call)
  }
  control <- as.character(control)
  shapes <- prior_arg(prior, k, call)
  rownames(shapes) <- arms
  colnames(shapes) <- c("alpha", "beta")

  segs <- length(cells$succ) %/% k
  parts <- ab_pieces(segs, chunks)
  args <- list(shapes = shapes, control = match(control, arms), delta = delta,
               conf.level = conf.level, threads = threads)
  piece <- function(g) {
    at <- rep((g - 1L) * k, each = k) + seq_len(k)
    c(list(s = cells$succ[at], n = cells$trials[at]), args)
  }
  res <- if (length(parts) == 1L) {
    do.call(ab_compute, piece(parts[[1L]]))
  } else {
    if (!requireNamespace("future.apply", quietly = TRUE)) {
      input_error(paste0("`chunks` = ", show_count(chunks), " splits the segments over the ",
                         "future plan, which needs the package future.apply; install it, or ",
                         "leave `chunks` at 1"), call)
    }
    inputs <- lapply(parts, piece)
    # The function is the namespace's own, so that only each piece's counts
    # travel to the workers, not this call's frame (which holds `data`).
    out <- future.apply::future_lapply(inputs, ab_piece, future.seed = NULL)
    ab_bind(out)
  }

  seg_rows <- rep(seq_len(segs), each = k)
  out <- cells$segments[seg_rows, , drop = FALSE]
  rownames(out) <- NULL
  out <- c(as.list(out), list(arm = rep(arms, segs), succ = as.integer(cells$succ),
                                      trials = as.integer(cells$trials)),
           res)
  attr(out, "row.names") <- c(NA_integer_, -(segs * k))
  attr(out, "control") <- control
  attr(out, "arms") <- arms
  attr(out, "by") <- by
  attr(out, "delta") <- delta
  attr(out, "conf.level") <- conf.level
  attr(out, "prior") <- shapes
  class(out) <- c("abTest", "data.frame")
  out
}

# The column named by an argument: NULL, a string (or, with `several`, a
# character vector), or an unquoted name.  An unquoted name that is a
# column of `data` is taken as that column; otherwise it is evaluated where
# abTest() was called, and must give a string.
column_arg <- function(expr, value, columns, name, env, call, several = FALSE) {
  if (is.symbol(expr) && as.character(expr) %in% columns) {
    value <- as.character(expr)
  } else if (several && is.call(expr) && identical(expr[[1L]], as.name("c")) &&
             length(expr) > 1L &&
             all(vapply(as.list(expr)[-1L], function(e) is.symbol(e) || is.character(e), NA))) {
    value <- vapply(as.list(expr)[-1L], as.character, "")
  } else {
    value <- tryCatch(force(value), error = function(e) {
      input_error(sprintf("`%s` must name a column of `data`: %s is not one of its columns (%s)",
                          name, deparse1(expr), ab_values(columns)), call)
    })
  }
  if (is.null(value)) return(NULL)
  if (!(is.character(value) && !is.object(value) && length(value) >= 1L &&
        (several || length(value) == 1L) && !anyNA(value))) {
    input_error(sprintf("`%s` must be %s; got %s", name,
                        if (several) "the names of columns of `data` (a character vector)"
                        else "the name of a column of `data` (a string)",
                        if (is.atomic(value)) sprintf("%s of length %s", describe(value),
                                                      show_count(length(value)))
                        else describe(value)), call)
  }
  absent <- setdiff(value, columns)
  if (length(absent)) {
    input_error(sprintf("`%s`: column \"%s\" is not in `data`, whose columns are %s", name,
                        absent[1L], ab_values(columns)), call)
  }
  value
}

# Values listed for a message: "\"A\", \"B\"", up to 8 of them.
ab_values <- function(x) {
  x <- as.character(x)
  shown <- sprintf("\"%s\"", x[seq_len(min(8L, length(x)))])
  if (length(x) > 8L) shown <- c(shown, sprintf("%s more", show_count(length(x) - 8L)))
  paste(shown, collapse = ", ")
}

# One number argument: `ok(v)` says whether the value v is accepted.
ab_number <- function(x, name, what, ok, call, hint = function(v) NULL) {
  if (!(is.numeric(x) && !is.object(x) && length(x) == 1L)) {
    input_error(sprintf("`%s` must be %s; got %s", name, what,
                        if (is.atomic(x) && length(x) != 1L)
                          sprintf("%s of length %s", describe(x), show_count(length(x)))
                        else describe(x)), call)
  }
  v <- as.double(x)
  if (!isTRUE(ok(v))) {
    input_error(sprintf("`%s` must be %s; got %s%s", name, what, show_value(v),
                        paste(hint(v), collapse = "")), call)
  }
  v
}

# A segment for a message: device = "mobile", country = "FR"; nothing when
# there are no segments.
ab_segment_text <- function(segments, i) {
  if (!ncol(segments)) return("")
  vals <- vapply(segments[i, , drop = FALSE], function(v) {
    v <- v[[1L]]
    if (is.character(v) || is.factor(v)) sprintf("\"%s\"", as.character(v)) else format(v)
  }, "")
  sprintf(" in segment %s", paste(sprintf("%s = %s", names(segments), vals), collapse = ", "))
}

# Codes 1..m of the values of one key column, in sorted order (a factor's
# levels in their order), and the values.
ab_codes <- function(x, name, role, call) {
  if (!is.atomic(x) || is.matrix(x)) {
    input_error(sprintf("%s column \"%s\" must be a vector (character, factor, number or logical); got %s",
                        role, name, describe(x)), call)
  }
  i <- first_bad(is.na(x))
  if (i > 0L) {
    input_error(sprintf("%s column \"%s\" must not have missing values; row %s is NA",
                        role, name, show_count(i)), call)
  }
  f <- if (is.factor(x)) x else factor(x)
  list(code = as.integer(f), levels = levels(f))
}

# The successes and trials of every (segment, arm) cell of a data frame, in
# the order segment by segment, arm by arm: list(succ, trials, arms,
# segments), `segments` a data frame of the `by` values of each segment.
ab_frame_cells <- function(data, succ, trials, arm, outcome, by, call) {
  nr <- nrow(data)
  if (nr == 0L) input_error("`data` has no rows", call)
  a <- ab_codes(data[[arm]], arm, "the `arm`", call)
  arms <- a$levels
  if (length(arms) < 2L) {
    input_error(sprintf("the `arm` column \"%s\" must hold at least 2 arms; got 1 (%s)", arm,
                        ab_values(arms)), call)
  }
  # Segments: the combinations of the `by` values present, in sorted order.
  seg <- rep(1L, nr)
  for (b in by) {
    codes <- ab_codes(data[[b]], b, "the `by`", call)
    combined <- (seg - 1) * length(codes$levels) + codes$code
    seg <- match(combined, sort(unique(combined)))
  }
  segs <- max(seg)
  first <- match(seq_len(segs), seg)
  segments <- data.frame(row.names = seq_len(segs))
  for (b in by) segments[[b]] <- data[[b]][first]
  rownames(segments) <- NULL

  if (is.null(outcome)) {
    s <- ab_count_column(data[[succ]], succ, "succ", call)
    n <- ab_count_column(data[[trials]], trials, "trials", call)
    over <- first_bad(!is.na(s) & !is.na(n) & s > n)
    if (over > 0L) {
      input_error(sprintf(paste0("the `succ` column \"%s\" must not exceed the `trials` column ",
                                 "\"%s\"; row %s has %s successes in %s trials"),
                          succ, trials, show_count(over), show_value(s[over]),
                          show_value(n[over])), call)
    }
  } else {
    s <- ab_outcome_column(data[[outcome]], outcome, call)
    n <- rep(1, nr)
  }
  k <- length(arms)
  cell <- (seg - 1L) * k + a$code
  rows <- tabulate(cell, segs * k)
  empty <- first_bad(rows == 0L)
  if (empty > 0L) {
    input_error(sprintf("arm \"%s\" of the `arm` column \"%s\" has no rows%s",
                        arms[(empty - 1L) %% k + 1L], arm,
                        ab_segment_text(segments, (empty - 1L) %/% k + 1L)), call)
  }
  # Sums of whole numbers below 2^53 are exact in any order.
  s <- as.vector(rowsum(s, cell, reorder = TRUE))
  n <- as.vector(rowsum(n, cell, reorder = TRUE))
  ab_check_totals(s, n, arms, segments, call)
  list(succ = s, trials = n, arms = arms, segments = segments)
}

# A column of counts as doubles: whole numbers of at least 0, or NA.
ab_count_column <- function(x, column, name, call) {
  if (!(is.numeric(x) || (is.logical(x) && all(is.na(x)))) || is.object(x)) {
    input_error(sprintf("the `%s` column \"%s\" must hold counts (whole numbers of at least 0); got %s",
                        name, column, describe(x)), call)
  }
  x <- as.double(x)
  i <- first_bad(!is.na(x) & !(is_whole(x) & x >= 0 & x <= max_count))
  if (i > 0L) {
    input_error(sprintf(paste0("the `%s` column \"%s\" must hold counts (whole numbers from 0 to ",
                               "%d); row %s is %s"),
                        name, column, max_count, show_count(i), show_value(x[i])), call)
  }
  x
}

# A column of outcomes as doubles: 0/1 or logical, or NA.
ab_outcome_column <- function(x, column, call) {
  if (is.logical(x) && !is.object(x)) return(as.double(x))
  if (!is.numeric(x) || is.object(x)) {
    input_error(sprintf("the `outcome` column \"%s\" must hold 0/1 or logical values; got %s",
                        column, describe(x)), call)
  }
  x <- as.double(x)
  i <- first_bad(!is.na(x) & x != 0 & x != 1)
  if (i > 0L) {
    input_error(sprintf("the `outcome` column \"%s\" must hold 0/1 or logical values; row %s is %s",
                        column, show_count(i), show_value(x[i])), call)
  }
  x
}

# The totals of the cells must stay within the counts the computations take.
ab_check_totals <- function(s, n, arms, segments, call) {
  i <- first_bad(!is.na(n) & n > max_count)
  if (i > 0L) {
    k <- length(arms)
    input_error(sprintf("the trials of arm \"%s\"%s add up to %s, more than %d",
                        arms[(i - 1L) %% k + 1L], ab_segment_text(segments, (i - 1L) %/% k + 1L),
                        show_value(n[i]), max_count), call)
  }
}

# The segments 1..segs in `chunks` runs of consecutive segments.
ab_pieces <- function(segs, chunks) {
  chunks <- min(chunks, segs)
  if (chunks <= 1) return(list(seq_len(segs)))
  unname(split(seq_len(segs), cut(seq_len(segs), chunks, labels = FALSE)))
}

# The columns of results for the cells of whole segments: s and n the
# successes and trials, segment by segment with the arms in order (k =
# nrow(shapes) per segment), `control` the control's index.  Every column
# is what the package's function gives for these counts, element for
# element.
ab_compute <- function(s, n, shapes, control, delta, conf.level, threads) {
  k <- nrow(shapes)
  m <- length(s)
  segs <- m %/% k
  arm_of <- rep_len(seq_len(k), m)
  out <- list(mean = rep(NA_real_, m), lower = rep(NA_real_, m), upper = rep(NA_real_, m),
              probBetter = rep(NA_real_, m), probLift = rep(NA_real_, m),
              diffLower = rep(NA_real_, m), diffUpper = rep(NA_real_, m),
              relLower = rep(NA_real_, m), relUpper = rep(NA_real_, m),
              lossVsControl = rep(NA_real_, m), probBest = rep(NA_real_, m),
              lossBest = rep(NA_real_, m))
  # A segment with a missing count is left out whole.
  missing <- tapply(is.na(s) | is.na(n), rep(seq_len(segs), each = k), any)
  keep <- rep(!missing, each = k)
  ctrl <- which(arm_of == control & keep)
  # The probabilities outside each interval as a user writes them: 1 - 0.95
  # is 0.050000000000000044 in doubles, which would give other bits than
  # the functions' default of 0.05.
  alpha <- signif(1 - conf.level, 15L)
  tail <- signif((1 - conf.level) / 2, 15L)
  for (j in seq_len(k)) {
    at <- which(arm_of == j & keep)
    if (!length(at)) next
    a <- shapes[j, 1L] + s[at]
    b <- shapes[j, 2L] + (n[at] - s[at])
    out$mean[at] <- a / (a + b)
    ci <- singleCI(s[at], n[at], alphaLevel = alpha, prior = shapes[j, ], type = "central",
                   threads = threads)
    out$lower[at] <- ci$lower
    out$upper[at] <- ci$upper
    if (j == control) next
    pr <- shapes[c(j, control), , drop = FALSE]
    s1 <- s[at]
    n1 <- n[at]
    s2 <- s[ctrl]
    n2 <- n[ctrl]
    better <- pdiff(s1, n1, s2, n2, delta = 0, prior = pr, threads = threads)
    out$probBetter[at] <- better
    out$probLift[at] <- if (delta == 0) better
                        else pdiff(s1, n1, s2, n2, delta = delta, prior = pr, threads = threads)
    d <- pdiffCI(s1, n1, s2, n2, tailProb = tail, prior = pr, threads = threads)
    out$diffLower[at] <- d$lower
    out$diffUpper[at] <- d$upper
    r <- pdiffCI(s1, n1, s2, n2, tailProb = tail, prior = pr, scale = "relative",
                 threads = threads)
    out$relLower[at] <- r$lower
    out$relUpper[at] <- r$upper
    out$lossVsControl[at] <- unclass(expectedLoss(s1, n1, s2, n2, prior = pr, threads = threads))
  }
  at <- which(keep)
  if (length(at)) {
    # As probBest() forms the shapes, so that the bits agree.
    sh <- shapes[arm_of[at], , drop = FALSE]
    a <- sh[, 1L] + s[at]
    b <- sh[, 2L] + (n[at] - s[at])
    best <- run_batch(.Call("probBestBatch", a, b, rep(as.integer(k), length(at) %/% k),
                            as.integer(threads), PACKAGE = "Tarvolen"),
                      NULL, quote(abTest()), elements = FALSE)
    out$probBest[at] <- clamp_probability(best$probBest)
    out$lossBest[at] <- best$expectedLoss
  }
  out
}

# "1 row", "3 rows".
plural <- function(k, what) sprintf("%s %s%s", show_count(k), what, if (k == 1) "" else "s")

# One piece of the segments, on a worker of the future plan.
ab_piece <- function(args) do.call(ab_compute, args)

# The columns of several pieces, joined.
ab_bind <- function(pieces) {
  names <- names(pieces[[1L]])
  out <- lapply(names, function(nm) unlist(lapply(pieces, `[[`, nm), use.names = FALSE))
  names(out) <- names
  out
}

# The cells of a database table: the aggregation runs in the database
# (dplyr verbs, translated by dbplyr), and only the counts per segment and
# arm are collected, with the number of rows whose values are missing or
# invalid.
ab_database_cells <- function(data, succ, trials, arm, outcome, by, call) {
  for (p in c("dplyr", "dbplyr")) {
    if (!requireNamespace(p, quietly = TRUE)) {
      input_error(sprintf("`data` is a database table, which needs the package %s; install it", p),
                  call)
    }
  }
  keys <- c(by, arm)
  grouped <- dplyr::group_by(data, dplyr::across(dplyr::all_of(keys)))
  v <- function(x) as.name(x)
  summary <- if (is.null(outcome)) {
    bquote(dplyr::summarise(grouped,
      .succ = sum(.(v(succ)), na.rm = TRUE),
      .trials = sum(.(v(trials)), na.rm = TRUE),
      .missing = sum(ifelse(is.na(.(v(succ))), 1L, 0L), na.rm = TRUE),
      .missing_trials = sum(ifelse(is.na(.(v(trials))), 1L, 0L), na.rm = TRUE),
      .bad = sum(ifelse(.(v(succ)) >= 0 & .(v(trials)) >= .(v(succ)), 0L, 1L), na.rm = TRUE),
      .groups = "drop"))
  } else {
    bquote(dplyr::summarise(grouped,
      .succ = sum(ifelse(.(v(outcome)) == 1, 1L, 0L), na.rm = TRUE),
      .trials = dplyr::n(),
      .missing = sum(ifelse(is.na(.(v(outcome))), 1L, 0L), na.rm = TRUE),
      .bad = sum(ifelse(.(v(outcome)) == 0 | .(v(outcome)) == 1, 0L, 1L), na.rm = TRUE),
      .groups = "drop"))
  }
  counts <- as.data.frame(dplyr::collect(eval(summary)))
  if (!nrow(counts)) input_error("`data` has no rows", call)
  num <- function(x) as.double(x)
  bad <- num(counts$.bad)
  if (any(bad > 0, na.rm = TRUE)) {
    i <- which(bad > 0)[1L]
    where <- sprintf("arm \"%s\"%s", counts[[arm]][i],
                     ab_segment_text(counts[i, by, drop = FALSE], 1L))
    if (is.null(outcome)) {
      input_error(sprintf(paste0("the `succ` column \"%s\" must hold counts from 0 to the `trials` ",
                                 "column \"%s\"; the table has %s that %s not, for %s"),
                          succ, trials, plural(bad[i], "row"), if (bad[i] == 1) "does" else "do",
                          where), call)
    }
    input_error(sprintf(paste0("the `outcome` column \"%s\" must hold 0/1 or logical values; ",
                               "the table has %s, for %s"),
                        outcome, plural(bad[i], "other value"), where), call)
  }
  s <- num(counts$.succ)
  n <- num(counts$.trials)
  # A missing value makes its cell's sum missing, as rowsum() does in memory.
  s[num(counts$.missing) > 0] <- NA
  if (is.null(outcome)) n[num(counts$.missing_trials) > 0] <- NA
  # The sums under the user's names, for the messages of the checks that
  # remain (whole numbers, within the int range).
  names <- if (is.null(outcome)) c(succ, trials) else c(".succ", ".trials")
  frame <- counts[keys]
  frame[[names[1L]]] <- s
  frame[[names[2L]]] <- n
  ab_frame_cells(frame, names[1L], names[2L], arm, NULL, by, call)
}

#' @rdname abTest
#' @order 2
#' @export
print.abTest <- function(x, n = 20L, digits = 3L, ...) {
  if (!is_complete_abtest(x)) return(NextMethod())
  writeLines(format(x, n = n, digits = digits, ...))
  invisible(x)
}

is_complete_abtest <- function(x) {
  is.data.frame(x) && !is.null(attr(x, "control")) &&
    all(c("arm", "succ", "trials", "mean", "lower", "upper", "probBetter", "probLift",
          "diffLower", "diffUpper", "relLower", "relUpper", "lossVsControl", "probBest",
          "lossBest", attr(x, "by")) %in% names(x))
}

#' @rdname abTest
#' @usage NULL
#' @export
format.abTest <- function(x, n = 20L, digits = 3L, ...) {
  if (!is_complete_abtest(x)) return(format.data.frame(x, digits = digits, ...))
  sym <- text_symbols()
  by <- attr(x, "by")
  k <- length(attr(x, "arms"))
  segs <- nrow(x) %/% k
  ctrl <- attr(x, "control")
  level <- format_percent(attr(x, "conf.level"))
  delta <- attr(x, "delta")
  # Each number on its own (format() would give a column one common form).
  num <- function(v) ifelse(is.na(v), "", formatC(v, digits = digits, format = "g", flag = "#"))
  short <- function(v) formatC(v, digits = digits, format = "g")
  pair <- function(lo, hi, f) ifelse(is.na(lo), "", sprintf("[%s, %s]", f(lo), f(hi)))
  pct <- function(v) paste0(formatC(100 * v, digits = digits, format = "g"), "%")
  head <- c(
    sprintf("A/B test of %s arms against the control \"%s\"%s", show_count(k), ctrl,
            if (length(by)) sprintf(", %s segment%s by %s", show_count(segs),
                                    if (segs == 1L) "" else "s", paste(by, collapse = ", "))
            else ""),
    sprintf("%s, %s intervals", prior_text(attr(x, "prior")), level))
  shown <- seq_len(min(nrow(x), n))
  y <- x[shown, , drop = FALSE]
  # Two blocks, each within 80 columns for the usual counts: what each arm
  # is, and how each arm stands against the control (the control's own row
  # there would be empty).
  keys <- function(rows) {
    tab <- data.frame(row.names = seq_along(rows))
    for (b in by) tab[[b]] <- y[[b]][rows]
    tab$arm <- y$arm[rows]
    tab
  }
  arms <- keys(seq_along(shown))
  arms$succ <- y$succ
  arms$trials <- y$trials
  arms[["mean [interval]"]] <- ifelse(is.na(y$mean), "NA",
                                      sprintf("%s %s", num(y$mean), pair(y$lower, y$upper, short)))
  arms[["P(best)"]] <- num(y$probBest)
  arms[["loss(best)"]] <- num(y$lossBest)
  vs <- which(y$arm != ctrl)
  against <- keys(vs)
  against[["P(>ctrl)"]] <- num(y$probBetter[vs])
  if (delta != 0) {
    against[[sprintf("P(lift%s%s)", sym$ge, format_number(delta))]] <- num(y$probLift[vs])
  }
  against$diff <- pair(y$diffLower[vs], y$diffUpper[vs], short)
  against$rel <- pair(y$relLower[vs], y$relUpper[vs], pct)
  against$loss <- num(y$lossVsControl[vs])
  block <- function(tab) utils::capture.output(print.data.frame(tab, row.names = FALSE,
                                                                right = TRUE))
  body <- c(
    "",
    "Each arm:",
    sprintf("  mean [interval]: its posterior rate, and the equal-tailed %s interval", level),
    sprintf("  P(best), loss(best): P(highest rate), E[highest rate %s its rate]", sym$minus),
    block(arms),
    "",
    sprintf("Against the control \"%s\":", ctrl),
    sprintf("  P(>ctrl): P(rate > control's)%s", if (delta != 0)
      sprintf("; P(lift%s%s): P(rate %s control's %s %s)", sym$ge, format_number(delta),
              sym$minus, sym$ge, format_number(delta)) else ""),
    sprintf("  diff, rel: %s intervals for rate %s control's, and rate / control's %s 1",
            level, sym$minus, sym$minus),
    sprintf("  loss: E[max(control's %s rate, 0)], the rate given up by choosing it",
            sym$minus),
    if (length(vs)) block(against) else "  (no arm besides the control among the rows shown)")
  more <- if (nrow(x) > length(shown)) {
    sprintf("... %s more rows (print(x, n = ) shows more; as.data.frame(x) has them all)",
            show_count(nrow(x) - length(shown)))
  }
  c(head, body, more)
}

#' @rdname abTest
#' @usage NULL
#' @export
`[.abTest` <- function(x, ...) {
  out <- NextMethod()
  if (is.data.frame(out)) out <- ab_plain(out)
  out
}

ab_plain <- function(x) {
  for (a in c("control", "arms", "by", "delta", "conf.level", "prior")) attr(x, a) <- NULL
  class(x) <- "data.frame"
  x
}

#' @rdname abTest
#' @order 3
#' @export
as.data.frame.abTest <- function(x, row.names = NULL, optional = FALSE, ...) {
  out <- ab_plain(x)
  if (!is.null(row.names)) attr(out, "row.names") <- row.names
  out
}

#' @rdname abTest
#' @order 4
#' @export
summary.abTest <- function(object, ...) {
  if (!is_complete_abtest(object)) {
    input_error("`object` must be a result of abTest(), with all of its rows", sys.call())
  }
  k <- length(attr(object, "arms"))
  segs <- nrow(object) %/% k
  by <- attr(object, "by")
  rows <- matrix(seq_len(nrow(object)), k)
  best <- apply(rows, 2L, function(r) {
    p <- object$probBest[r]
    if (all(is.na(p))) r[1L] else r[which.max(p)]
  })
  undecided <- is.na(object$probBest[best])
  out <- data.frame(row.names = seq_len(segs))
  for (b in by) out[[b]] <- object[[b]][rows[1L, ]]
  out$arms <- rep(k, segs)
  out$trials <- as.integer(colSums(matrix(as.double(object$trials), k)))
  out$best <- ifelse(undecided, NA_character_, object$arm[best])
  out$probBest <- object$probBest[best]
  out$lossBest <- object$lossBest[best]
  out$control <- rep(attr(object, "control"), segs)
  out$probBetter <- object$probBetter[best]
  out$diffLower <- object$diffLower[best]
  out$diffUpper <- object$diffUpper[best]
  rownames(out) <- NULL
  attr(out, "conf.level") <- attr(object, "conf.level")
  class(out) <- c("summary.abTest", "data.frame")
  out
}

#' @rdname abTest
#' @usage NULL
#' @export
print.summary.abTest <- function(x, digits = 3L, ...) {
  sym <- text_symbols()
  writeLines(c(
    "The best arm of each segment (the highest probability of the highest rate)",
    sprintf("  probBest, lossBest: P(its rate is the highest), E[highest rate %s its rate]",
            sym$minus),
    sprintf("  probBetter, diffLower, diffUpper: P(its rate > the control's), and the %s",
            format_percent(attr(x, "conf.level"))),
    sprintf("    interval for its rate %s the control's (NA where the best is the control)",
            sym$minus)))
  y <- x
  attr(y, "conf.level") <- NULL
  class(y) <- "data.frame"
  print(y, digits = digits, ...)
  invisible(x)
}

#' @rdname abTest
#' @order 5
#' @export
plot.abTest <- function(x, segment = 1L, scale = c("absolute", "relative"), ...) {
  call <- sys.call()
  if (!is_complete_abtest(x)) {
    input_error("`x` must be a result of abTest(), with all of its rows", call)
  }
  scale <- choice_arg(scale, "scale", c("absolute", "relative"), call)
  arms <- attr(x, "arms")
  k <- length(arms)
  segs <- nrow(x) %/% k
  by <- attr(x, "by")
  if (is.numeric(segment) && length(segment) == 1L && is_whole(segment) && segment >= 1 &&
      segment <= segs) {
    i <- as.integer(segment)
  } else if (length(by) == 1L && is.atomic(segment) && length(segment) == 1L &&
             !is.na(segment) && !is.numeric(segment) &&
             as.character(segment) %in% as.character(x[[by]])) {
    i <- (match(as.character(segment), as.character(x[[by]])) - 1L) %/% k + 1L
  } else {
    input_error(sprintf("`segment` must be a segment's number from 1 to %s%s; got %s",
                        show_count(segs),
                        if (length(by) == 1L) sprintf(", or a value of column \"%s\"", by) else "",
                        if (is.atomic(segment) && length(segment) == 1L) format(segment)
                        else describe(segment)), call)
  }
  r <- (i - 1L) * k + seq_len(k)
  if (anyNA(x$succ[r]) || anyNA(x$trials[r])) {
    input_error(sprintf("segment %s has missing counts: there is nothing to plot", i), call)
  }
  shapes <- attr(x, "prior")
  prior <- if (nrow(unique(shapes)) == 1L) unname(shapes[1L, ]) else unname(shapes)
  lift_plot(x$succ[r], x$trials[r], arms, control = match(attr(x, "control"), arms),
            delta = attr(x, "delta"), conf.level = attr(x, "conf.level"), scale = scale,
            prior = prior, ...)
}

# tidy() and glance() for the generics package's generics, registered when
# the package is loaded (generics stays in Suggests).
tidy_abTest <- function(x, ...) {
  out <- as.data.frame.abTest(x)
  names(out)[match(c("mean", "lower", "upper"), names(out))] <- c("estimate", "conf.low",
                                                                  "conf.high")
  out
}

glance_abTest <- function(x, ...) {
  out <- summary.abTest(x)
  attr(out, "conf.level") <- NULL
  class(out) <- "data.frame"
  out
}

# Registers an S3 method for a generic of another package, now if that
# package is loaded and again whenever it is loaded later.
s3_register <- function(generic, class, method) {
  parts <- strsplit(generic, "::", fixed = TRUE)[[1L]]
  pkg <- parts[1L]
  name <- parts[2L]
  register <- function(...) {
    registerS3method(name, class, method, envir = asNamespace(pkg))
  }
  setHook(packageEvent(pkg, "onLoad"), register)
  if (isNamespaceLoaded(pkg)) register()
  invisible()
}

.onLoad <- function(libname, pkgname) {
  s3_register("generics::tidy", "abTest", tidy_abTest)
  s3_register("generics::glance", "abTest", glance_abTest)
}
