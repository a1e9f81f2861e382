# The interval results: data frames of class "singleCI" or "pdiffCI", one
# row per case, with the probability each interval holds as the attribute
# "level" (one number when all rows share it, else one per row).
#
# The columns are what counts: the level is derived from the alphaLevel or
# tailProb column whenever a result is made, subset or bound.  What was
# computed besides is kept in the attributes "method", "prior" (one row of
# Beta shapes per sample) and "type" (singleCI) or "scale" (pdiffCI), which
# the header reads.  A subset that loses a column is a plain data frame, and
# so is a binding of results computed differently.

result_columns <- list(
  singleCI = c("succ", "trials", "alphaLevel", "estimate", "lower", "upper"),
  pdiffCI = c("succ1", "trials1", "succ2", "trials2", "tailProb", "estimate",
              "lower", "upper")
)

# The probability that each row's interval holds.
row_levels <- function(x, kind) {
  switch(kind,
         singleCI = 1 - x[["alphaLevel"]],
         pdiffCI = 1 - 2 * x[["tailProb"]])
}

is_complete_result <- function(x, kind) {
  is.data.frame(x) && all(result_columns[[kind]] %in% names(x))
}

# One level when the rows share one (including none for no rows), else the
# level of each row.
collapse_levels <- function(levels) {
  if (length(unique(levels)) <= 1L) levels[seq_len(min(1L, length(levels)))] else levels
}

# A column of length 1 or n, at length n.
recycle <- function(x, n) if (length(x) == n) x else rep_len(x, n)

# A complete result of `kind` from its columns (all of length n) and the
# level of each row (length 1 or n), attribute by attribute as as_result()
# makes it, without its checks: data.frame() would spend more time checking
# the columns than the one-proportion interval takes to compute.
# `row_names` are the names of the cases (NULL: numbers); names that cannot
# be row names (missing, empty or repeated) leave the rows numbered.  `info`
# is the list of what was computed, kept as attributes.
result_frame <- function(columns, n, kind, levels, row_names = NULL, info = list()) {
  attributes(columns) <- c(list(
    names = names(columns), class = c(kind, "data.frame"),
    row.names = if (!is.null(row_names) && usable_row_names(row_names)) row_names
                else c(NA_integer_, -n),
    level = if (length(levels) == 1L) levels else collapse_levels(levels)), info)
  columns
}

usable_row_names <- function(x) {
  !is.null(x) && !anyNA(x) && all(nzchar(x)) && !anyDuplicated(x)
}

# What a result says about how it was computed.
result_info_names <- c("method", "prior", "type", "scale")
result_info <- function(x) attributes(x)[intersect(result_info_names, names(attributes(x)))]

as_result <- function(x, kind) {
  if (!is_complete_result(x, kind)) {
    attr(x, "level") <- NULL
    for (name in result_info_names) attr(x, name) <- NULL
    if (is.data.frame(x)) class(x) <- "data.frame"
    return(x)
  }
  class(x) <- c(kind, "data.frame")
  attr(x, "level") <- collapse_levels(row_levels(x, kind))
  x
}

#' @rdname singleCI
#' @order 5
#' @export
`[.singleCI` <- function(x, ...) {
  out <- NextMethod()
  if (is.data.frame(out)) as_result(out, "singleCI") else out
}

#' @rdname pdiffCI
#' @order 5
#' @export
`[.pdiffCI` <- function(x, ...) {
  out <- NextMethod()
  if (is.data.frame(out)) as_result(out, "pdiffCI") else out
}

# Binds results; those computed differently (another method, prior, type or
# scale) bind into a plain data frame.
bind_results <- function(parts, kind, deparse.level) {
  out <- do.call(rbind.data.frame, c(parts, list(deparse.level = deparse.level)))
  infos <- lapply(Filter(function(x) inherits(x, kind), parts), result_info)
  if (length(unique(infos)) > 1L) {
    for (name in result_info_names) attr(out, name) <- NULL
    attr(out, "level") <- NULL
    class(out) <- "data.frame"
    return(out)
  }
  as_result(out, kind)
}

#' @rdname singleCI
#' @order 6
#' @export
rbind.singleCI <- function(..., deparse.level = 1) {
  bind_results(list(...), "singleCI", deparse.level)
}

#' @rdname pdiffCI
#' @order 6
#' @export
rbind.pdiffCI <- function(..., deparse.level = 1) {
  bind_results(list(...), "pdiffCI", deparse.level)
}

# A result as a plain data frame: its columns and row names, without what
# the header reads.
plain_frame <- function(x, row.names = NULL, drop = c("level", result_info_names, "shapes")) {
  for (a in drop) attr(x, a) <- NULL
  class(x) <- "data.frame"
  if (!is.null(row.names)) attr(x, "row.names") <- row.names
  x
}

#' @rdname singleCI
#' @order 7
#' @param row.names,optional as for [`as.data.frame`].
#' @export
as.data.frame.singleCI <- function(x, row.names = NULL, optional = FALSE, ...) {
  plain_frame(x, row.names)
}

#' @rdname pdiffCI
#' @order 7
#' @param row.names,optional as for [`as.data.frame`].
#' @export
as.data.frame.pdiffCI <- function(x, row.names = NULL, optional = FALSE, ...) {
  plain_frame(x, row.names)
}

# Symbols for text output: the mathematical ones where the session can show
# them, ASCII otherwise.
text_symbols <- function() {
  if (isTRUE(l10n_info()[["UTF-8"]])) {
    list(minus = "\u2212", ge = "\u2265")
  } else {
    list(minus = "-", ge = ">=")
  }
}

format_number <- function(x, digits = 6L) format(signif(x, digits), trim = TRUE)
# A level as a percentage; a level just short of 1 is not shown as 100%.
format_percent <- function(x) {
  v <- 100 * x
  shown <- format_number(v)
  near <- !is.na(v) & v < 100 & signif(v, 6L) >= 100
  shown[near] <- vapply(v[near], format, "", digits = 15L)
  paste0(shown, "%")
}

# The prior of a result, in words: "uniform prior", "Beta(2, 3) prior", or
# for two samples "uniform priors", "Beta(2, 3) priors" or
# "priors Beta(2, 3) and Beta(1, 1)".
prior_words <- function(shapes) {
  if (is.null(shapes) || is_uniform(shapes)) {
    return(if (NROW(shapes) > 1L) "uniform priors" else "uniform prior")
  }
  beta <- sprintf("Beta(%s, %s)", format_number(shapes[, 1L]), format_number(shapes[, 2L]))
  if (length(unique(beta)) == 1L) {
    sprintf("%s prior%s", beta[1L], if (length(beta) > 1L) "s" else "")
  } else {
    sprintf("priors %s", and_list(beta))
  }
}

# The lines that say what a result holds.
result_header <- function(x, kind) {
  s <- text_symbols()
  levels <- row_levels(x, kind)
  shared <- length(levels) > 0L && length(unique(levels)) == 1L && !is.na(levels[1L])
  plural <- if (nrow(x) == 1L) "" else "s"
  shapes <- attr(x, "prior")
  if (is.null(shapes)) shapes <- matrix(1, if (kind == "pdiffCI") 2L else 1L, 2L)
  type <- attr(x, "type")
  if (is.null(type)) type <- "centred"
  relative <- identical(attr(x, "scale"), "relative")
  quantity <- if (relative) "p1/p2 - 1" else sprintf("p1 %s p2", s$minus)
  if (relative) quantity <- sub("-", s$minus, quantity, fixed = TRUE)
  what <- switch(kind,
                 singleCI = sprintf("p (%s)", prior_words(shapes)),
                 pdiffCI = sprintf("%s (%s)", quantity, prior_words(shapes)))
  first <- if (shared) {
    sprintf("Posterior %s interval%s for %s", format_percent(levels[1L]), plural, what)
  } else if (nrow(x) == 0L) {
    sprintf("Posterior intervals for %s: no cases", what)
  } else {
    sprintf("Posterior interval%s for %s, at the level in each row", plural, what)
  }
  second <- switch(kind,
    singleCI = switch(type,
      centred = sprintf(
        "[estimate %s h, estimate + h] clipped to [0, 1], h set so it holds %s; not equal-tailed",
        s$minus, if (shared) format_percent(levels[1L]) else "its level"),
      central = sprintf("equal-tailed: P(p < lower) = P(p > upper) = %s",
                        if (shared) format_number(x[["alphaLevel"]][1L] / 2) else "alphaLevel / 2"),
      hpd = "highest posterior density: the density is equal at both ends, or an end is at 0 or 1"),
    pdiffCI = {
      tail <- if (shared) x[["tailProb"]][1L] else NA
      sprintf("lower: P(%s %s lower) = %s, upper: P(%s %s upper) = %s",
              quantity, s$ge,
              if (shared) format_number(1 - tail) else paste("1", s$minus, "tailProb"),
              quantity, s$ge,
              if (shared) format_number(tail) else "tailProb")
    })
  c(first, if (nrow(x)) second)
}

format_result <- function(x, kind, digits, ...) {
  if (!is_complete_result(x, kind)) {
    return(format.data.frame(x, digits = digits, ...))
  }
  shown <- as.data.frame(unclass(x)[setdiff(result_columns[[kind]],
                                            c("alphaLevel", "tailProb"))],
                         row.names = row.names(x), optional = TRUE)
  levels <- row_levels(x, kind)
  if (length(unique(levels)) > 1L || anyNA(levels)) {
    shown$level <- ifelse(is.na(levels), NA, format_percent(levels))
  }
  body <- if (nrow(x)) utils::capture.output(print.data.frame(shown, digits = digits, ...))
  c(result_header(x, kind), body)
}

#' @rdname singleCI
#' @order 3
#' @export
format.singleCI <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  format_result(x, "singleCI", digits, ...)
}

#' @rdname pdiffCI
#' @order 3
#' @export
format.pdiffCI <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  format_result(x, "pdiffCI", digits, ...)
}

#' @rdname singleCI
#' @order 2
#' @export
print.singleCI <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  if (!is_complete_result(x, "singleCI")) return(NextMethod())
  writeLines(format(x, digits = digits, ...))
  invisible(x)
}

#' @rdname pdiffCI
#' @order 2
#' @export
print.pdiffCI <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  if (!is_complete_result(x, "pdiffCI")) return(NextMethod())
  writeLines(format(x, digits = digits, ...))
  invisible(x)
}
