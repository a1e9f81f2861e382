# The difference of two proportions: tail probability, interval and band.

# The two samples' columns, checked to be numeric, followed by `extra` (a
# named list of further columns, already numeric).
sample_columns <- function(succ1, trials1, succ2, trials2, extra, call) {
  c(list(succ1 = numeric_arg(succ1, "succ1", call),
         trials1 = numeric_arg(trials1, "trials1", call),
         succ2 = numeric_arg(succ2, "succ2", call),
         trials2 = numeric_arg(trials2, "trials2", call)),
    extra)
}

# Checks the counts of recycled columns; `low` is the smallest number of
# trials accepted.
check_samples <- function(cols, low, call) {
  check_trials(cols$trials1, "trials1", low, call)
  check_succ(cols$succ1, cols$trials1, "succ1", "trials1", call)
  check_trials(cols$trials2, "trials2", low, call)
  check_succ(cols$succ2, cols$trials2, "succ2", "trials2", call)
}


pdiff <- function(succ1, trials1, succ2, trials2, delta = 0, tol = 1e-10,
                  threads = getOption("Tarvolen.threads", 1L)) {
  call <- sys.call()
  n <- quick_length(threads, 0, succ1, trials1, succ2, trials2, delta, tol)
  if (n > 0L && isTRUE(all(is.finite(delta) & tol > 0 & tol < Inf))) {
    return(run_batch(.Call("pdiffBatch", as.integer(succ1), as.integer(trials1),
                           as.integer(succ2), as.integer(trials2), as.double(delta),
                           as.double(tol), as.integer(threads), PACKAGE = "Tarvolen"),
                     NULL, call))
  }

  cols <- sample_columns(succ1, trials1, succ2, trials2,
                         list(delta = numeric_arg(delta, "delta", call),
                              tol = numeric_arg(tol, "tol", call)), call)
  threads <- check_threads(threads, call)
  cols <- recycle_columns(cols, call)
  check_samples(cols, 0, call)
  check_real(cols$tol, "tol", function(t) is.finite(t) & t > 0,
             "a finite number greater than 0", call)

  out <- rep(NA_real_, length(cols$delta))
  complete <- complete_rows(cols)
  # p1 - p2 lies in [-1, 1]: no shift beyond +Inf or -Inf needs computing.
  out[complete & cols$delta == Inf] <- 0
  out[complete & cols$delta == -Inf] <- 1
  rows <- which(complete & is.finite(cols$delta))
  if (length(rows)) {
    out[rows] <- run_batch(.Call("pdiffBatch", as.integer(cols$succ1[rows]),
                                 as.integer(cols$trials1[rows]), as.integer(cols$succ2[rows]),
                                 as.integer(cols$trials2[rows]), cols$delta[rows],
                                 cols$tol[rows], threads, PACKAGE = "Tarvolen"),
                           rows, call)
  }
  out
}

pdiffCI <- function(succ1, trials1, succ2, trials2, tailProb = 0.025,
                    threads = getOption("Tarvolen.threads", 1L)) {
  call <- sys.call()
  n <- quick_length(threads, 1, succ1, trials1, succ2, trials2, tailProb)
  if (n > 0L && isTRUE(all(tailProb > 0 & tailProb <= 0.5))) {
    # The counts are converted once, for the native call and the result.
    cols <- list(succ1 = as.integer(succ1), trials1 = as.integer(trials1),
                 succ2 = as.integer(succ2), trials2 = as.integer(trials2),
                 tailProb = as.double(tailProb))
    res <- run_batch(.Call("pdiffCIBatch", cols$succ1, cols$trials1, cols$succ2, cols$trials2,
                           cols$tailProb, as.integer(threads), PACKAGE = "Tarvolen"),
                     NULL, call)
    return(difference_result(cols, n, res$lower, res$upper))
  }

  cols <- sample_columns(succ1, trials1, succ2, trials2,
                         list(tailProb = numeric_arg(tailProb, "tailProb", call)), call)
  threads <- check_threads(threads, call)
  cols <- recycle_columns(cols, call)
  check_samples(cols, 1, call)
  check_real(cols$tailProb, "tailProb", function(p) p > 0 & p <= 0.5,
             "a number greater than 0 and at most 0.5", call)

  n <- length(cols$tailProb)
  lower <- upper <- rep(NA_real_, n)
  rows <- which(complete_rows(cols))
  if (length(rows)) {
    res <- run_batch(.Call("pdiffCIBatch", as.integer(cols$succ1[rows]),
                           as.integer(cols$trials1[rows]), as.integer(cols$succ2[rows]),
                           as.integer(cols$trials2[rows]), cols$tailProb[rows], threads,
                           PACKAGE = "Tarvolen"),
                     rows, call)
    lower[rows] <- res$lower
    upper[rows] <- res$upper
  }
  difference_result(cols, n, lower, upper)
}

# The result frame from checked columns (each of length 1 or n; the counts
# whole, as doubles or integers) and the ends of the intervals.
difference_result <- function(cols, n, lower, upper) {
  if (n != 1L) cols <- lapply(cols, recycle, n)
  result_frame(list(succ1 = as.integer(cols$succ1), trials1 = as.integer(cols$trials1),
                    succ2 = as.integer(cols$succ2), trials2 = as.integer(cols$trials2),
                    tailProb = cols$tailProb,
                    estimate = cols$succ1 / cols$trials1 - cols$succ2 / cols$trials2,
                    lower = lower, upper = upper),
               n, "pdiffCI", 1 - 2 * cols$tailProb)
}

pdiffInRegion <- function(succ1, trials1, succ2, trials2, halfWidth,
                          threads = getOption("Tarvolen.threads", 1L)) {
  call <- sys.call()
  n <- quick_length(threads, 0, succ1, trials1, succ2, trials2, halfWidth)
  if (n > 0L && isTRUE(all(halfWidth >= 0 & halfWidth < Inf))) {
    return(run_batch(.Call("pdiffInRegionBatch", as.integer(succ1), as.integer(trials1),
                           as.integer(succ2), as.integer(trials2), as.double(halfWidth),
                           as.integer(threads), PACKAGE = "Tarvolen"),
                     NULL, call))
  }

  cols <- sample_columns(succ1, trials1, succ2, trials2,
                         list(halfWidth = numeric_arg(halfWidth, "halfWidth", call)), call)
  threads <- check_threads(threads, call)
  cols <- recycle_columns(cols, call)
  check_samples(cols, 0, call)
  check_real(cols$halfWidth, "halfWidth", function(h) is.finite(h) & h >= 0,
             "a finite number of at least 0", call)

  out <- rep(NA_real_, length(cols$halfWidth))
  rows <- which(complete_rows(cols))
  if (length(rows)) {
    out[rows] <- run_batch(.Call("pdiffInRegionBatch", as.integer(cols$succ1[rows]),
                                 as.integer(cols$trials1[rows]), as.integer(cols$succ2[rows]),
                                 as.integer(cols$trials2[rows]), cols$halfWidth[rows], threads,
                                 PACKAGE = "Tarvolen"),
                           rows, call)
  }
  out
}
