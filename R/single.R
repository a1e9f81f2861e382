# The interval for one proportion.

singleCI <- function(succ, trials, alphaLevel = 0.05,
                     threads = getOption("Tarvolen.threads", 1L)) {
  call <- sys.call()
  n <- quick_length(threads, 1, succ, trials, x = alphaLevel)
  if (n > 0L && isTRUE(all(alphaLevel > 0 & alphaLevel < 1))) {
    # Everything valid and present: every case goes down as it stands (the
    # entry point recycles columns of length 1 itself).
    # The counts are converted once, for the native call and the result.
    cols <- list(succ = as.integer(succ), trials = as.integer(trials),
                 alphaLevel = as.double(alphaLevel))
    res <- run_batch(.Call("singleCIBatch", cols$succ, cols$trials, cols$alphaLevel,
                           as.integer(threads), PACKAGE = "Tarvolen"),
                     NULL, call)
    return(single_result(cols, n, res$lower, res$upper))
  }

  cols <- list(succ = numeric_arg(succ, "succ", call),
               trials = numeric_arg(trials, "trials", call),
               alphaLevel = numeric_arg(alphaLevel, "alphaLevel", call))
  threads <- check_threads(threads, call)
  cols <- recycle_columns(cols, call)
  check_trials(cols$trials, "trials", 1, call)
  check_succ(cols$succ, cols$trials, "succ", "trials", call)
  check_real(cols$alphaLevel, "alphaLevel", function(a) a > 0 & a < 1,
             "a number strictly between 0 and 1", call)

  n <- length(cols$succ)
  lower <- upper <- rep(NA_real_, n)
  rows <- which(complete_rows(cols))
  if (length(rows)) {
    res <- run_batch(.Call("singleCIBatch", as.integer(cols$succ[rows]),
                           as.integer(cols$trials[rows]), cols$alphaLevel[rows], threads,
                           PACKAGE = "Tarvolen"),
                     rows, call)
    lower[rows] <- res$lower
    upper[rows] <- res$upper
  }
  single_result(cols, n, lower, upper)
}

# The result frame from checked columns (each of length 1 or n; the counts
# whole, as doubles or integers) and the ends of the intervals.
single_result <- function(cols, n, lower, upper) {
  if (n != 1L) cols <- lapply(cols, recycle, n)
  result_frame(list(succ = as.integer(cols$succ), trials = as.integer(cols$trials),
                    alphaLevel = cols$alphaLevel, estimate = cols$succ / cols$trials,
                    lower = lower, upper = upper),
               n, "singleCI", 1 - cols$alphaLevel)
}
