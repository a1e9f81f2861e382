# Timing helpers shared by the benchmarks; each script sets `rounds` and
# `slice` (seconds) before calling them.

# Seconds per call of f: a batch of calls sized to last about `slice`
# seconds between two clock reads (a clock read costs about as much as a
# call of a few microseconds, so it is not taken per call).
per_call <- function(f) {
  f()
  reps <- 1L
  repeat {
    t0 <- proc.time()[["elapsed"]]
    for (i in seq_len(reps)) f()
    el <- proc.time()[["elapsed"]] - t0
    if (el >= slice) return(el / reps)
    reps <- if (el > 0) max(2L * reps, as.integer(ceiling(1.2 * reps * slice / el))) else 10L * reps
  }
}

# Times a named list of functions in rotation; the median seconds per call.
interleaved <- function(fs) {
  t <- matrix(NA_real_, rounds, length(fs), dimnames = list(NULL, names(fs)))
  for (r in seq_len(rounds)) for (k in seq_along(fs)) t[r, k] <- per_call(fs[[k]])
  apply(t, 2, median)
}

# The benchmarks' grid of two-arm cells at n trials per arm: balanced (the
# rates `balanced`), lopsided (0.02 of n against 0.01 of n / 9), pinned (0
# against 1), each as c(succ1, trials1, succ2, trials2), over the sizes
# `bench_sizes`.
bench_cells <- function(n, balanced = c(0.12, 0.10)) {
  list(balanced = c(round(balanced[1] * n), n, round(balanced[2] * n), n),
       lopsided = c(round(0.02 * n), n, round(0.01 * n / 9), max(1, round(n / 9))),
       pinned = c(0, n, 1, n))
}
bench_sizes <- c(10, 100, 1e3, 1e4, 1e5, 1e6, 1e9)
