# The interval for one proportion.

singleCI <- function(succ, trials, alphaLevel = 0.05,
                     threads = getOption("Tarvolen.threads", 1L)) {
  call <- sys.call()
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
  out <- new_frame(list(succ = as.integer(cols$succ), trials = as.integer(cols$trials),
                        alphaLevel = cols$alphaLevel,
                        estimate = cols$succ / cols$trials,
                        lower = lower, upper = upper))
  as_result(out, "singleCI")
}
