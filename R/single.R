# The interval for one proportion.

# How the level columns are checked (see prepare()).
single_checks <- list(
  alphaLevel = list(range = c(0, 1, 0, 0), what = "a number strictly between 0 and 1"),
  conf.level = list(range = c(0, 1, 0, 0), what = "a number strictly between 0 and 1")
)

interval_types <- c("centred", "central", "hpd")

# The shapes of the uniform prior, the default.
single_uniform <- matrix(1, 1L, 2L)

singleCI <- function(succ, trials, alphaLevel = 0.05,
                     threads = getOption("Tarvolen.threads", 1L),
                     method = c("fast", "reference"), prior = c(1, 1),
                     type = c("centred", "central", "hpd"), conf.level) {
  call <- sys.call()
  if (missing(succ) || missing(trials)) {
    missing_error(c(succ = !missing(succ), trials = !missing(trials)), "singleCI", call)
  }
  if (missing(method) && missing(prior) && missing(type)) {
    method <- "fast"
    type <- "centred"
    shapes <- single_uniform
  } else {
    method <- method_arg(method, call)
    type <- choice_arg(type, "type", interval_types, call)
    shapes <- prior_arg(prior, 1L, call)
  }
  if (method == "reference") {
    reference_only(type == "centred", "type", "\"centred\"", "the centred interval",
                   sprintf("\"%s\"", type), call)
    reference_only(is_uniform(shapes), "prior", "c(1, 1)", "under the uniform prior",
                   show_prior(prior), call)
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
  if (by_conf) cols <- list(succ = cols$succ, trials = cols$trials, alphaLevel = 1 - cols$conf.level)

  rows <- p$rows
  lower <- upper <- NULL
  if (is.null(rows) || length(rows)) {
    s <- at_rows(cols$succ, rows)
    t <- at_rows(cols$trials, rows)
    a <- as.double(at_rows(cols$alphaLevel, rows))
    res <- if (method == "reference") {
      run_batch(.Call("singleCIBatch", as.integer(s), as.integer(t), a, p$threads,
                      PACKAGE = "Tarvolen"), rows, call)
    } else {
      shape1 <- shapes[1L, 1L] + as.double(s)
      shape2 <- shapes[1L, 2L] + as.double(t - s)
      run_batch(switch(type,
        centred = .Call("fastSingleCIBatch", shape1, shape2, as.double(s / t), a, p$threads,
                        PACKAGE = "Tarvolen"),
        central = .Call("centralCIBatch", shape1, shape2, a, p$threads, PACKAGE = "Tarvolen"),
        hpd = .Call("hpdCIBatch", shape1, shape2, a, p$threads, PACKAGE = "Tarvolen")),
        rows, call)
    }
    lower <- res$lower
    upper <- res$upper
  }
  single_result(cols, p$n, rows, lower, upper,
                case_names(list(succ, trials), p$n),
                list(method = method, prior = shapes, type = type))
}

# The result frame from checked columns (each of length 1 or n; the counts
# whole, as doubles or integers), the ends of the intervals at the cases
# `rows` (NULL: all), the row names (or NULL) and what was computed.
single_result <- function(cols, n, rows, lower, upper, row_names, info) {
  succ <- as.integer(cols$succ)
  trials <- as.integer(cols$trials)
  alpha <- as.double(cols$alphaLevel)
  if (length(succ) != n) succ <- rep_len(succ, n)
  if (length(trials) != n) trials <- rep_len(trials, n)
  if (length(alpha) != n) alpha <- rep_len(alpha, n)
  result_frame(list(succ = succ, trials = trials, alphaLevel = alpha, estimate = succ / trials,
                    lower = at_cases(lower, n, rows), upper = at_cases(upper, n, rows)),
               n, "singleCI", 1 - alpha, row_names, info)
}
