# Speed of the planning functions against what an analyst would otherwise
# run (not run by the tests).
#
#   R_LIBS_USER=.rlib Rscript bench/plan.R      # from the package root
#
# In one interleaved run, rates 0.05 against 0.04, the default rule
# (P(p1 - p2 >= 0) >= 0.95, uniform prior):
# - assurance() at 1,000 and 100,000 trials per arm against a
#   10,000-replicate simulation with the package's own vectorised pdiff()
#   (rbinom for the outcomes, one pdiff() call on all replicates), and at
#   1,000 trials against the full double sum over all 1001 x 1001 outcome
#   pairs (one vectorised pdiff() call), and at 100,000 trials against the
#   full double sum over all 100001 x 100001 pairs, extrapolated from three
#   timed rows;
# - sampleSize() for 80% power against simulating 10,000 replicates at each
#   of the sizes its search visits;
# - how assurance()'s cost and its rule evaluations grow with n;
# - the delay from an interrupt to the end of a long curve.
# Results go to bench/results/plan.md.

suppressPackageStartupMessages(library(Tarvolen))
root <- normalizePath(Sys.getenv("TARVOLEN_ROOT", "."))
out_dir <- file.path(root, "bench", "results")
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
set.seed(20270103)

p <- c(0.05, 0.04)
secs <- function(expr) system.time(expr)[["elapsed"]]

# Median seconds of f(), each run repeated until it takes at least 0.2 s.
per_call <- function(f, reps = 5L, min_time = 0.2) {
  n <- 1L
  repeat {
    t <- secs(for (i in seq_len(n)) f())
    if (t >= min_time || n >= 1e5) break
    n <- n * 4L
  }
  median(vapply(seq_len(reps), function(r) secs(for (i in seq_len(n)) f()) / n, 0))
}

simulate <- function(n, m = 10000L) {
  s1 <- rbinom(m, n, p[1])
  s2 <- rbinom(m, n, p[2])
  mean(pdiff(s1, n, s2, n) >= 0.95)
}

evaluations <- function(n, what = "evaluations") {
  .Call("planBatch", as.double(n), as.double(n), 0, 0, 0, 0, 0L, p[1], 0, p[2], 0,
        c(0, 0, 0.95, 0, 0), c(1, 1, 1, 1), 1L, PACKAGE = "Tarvolen")[[what]]
}

rows <- list()
for (n in c(1000, 1e5)) {
  # Interleaved: the exact sum and the simulation take turns.
  t_exact <- t_sim <- numeric(0)
  for (r in 1:5) {
    t_exact <- c(t_exact, per_call(function() assurance(n, n, p), reps = 1L))
    t_sim <- c(t_sim, per_call(function() simulate(n), reps = 1L))
  }
  exact <- as.vector(unclass(assurance(n, n, p)))
  rows[[length(rows) + 1L]] <- data.frame(
    n = n, exact_ms = 1000 * median(t_exact), sim_ms = 1000 * median(t_sim),
    sim_over_exact = median(t_sim) / median(t_exact), power = exact,
    sim_power = simulate(n), evaluations = evaluations(n),
    engine_evaluations = evaluations(n, "engineEvaluations"),
    full_evaluations = evaluations(n, "fullEvaluations"))
}
speed <- do.call(rbind, rows)

# The full double sum at 1,000 trials: every outcome pair, one vectorised
# pdiff() call on the 1001^2 pairs.
n <- 1000
g <- expand.grid(x1 = 0:n, x2 = 0:n)
t_full <- secs(full <- sum(dbinom(g$x1, n, p[1]) * dbinom(g$x2, n, p[2]) *
                             (pdiff(g$x1, n, g$x2, n) >= 0.95)))
t_exact_1000 <- speed$exact_ms[speed$n == 1000] / 1000
full_row <- data.frame(full_s = t_full, exact_ms = 1000 * t_exact_1000,
                       full_over_exact = t_full / t_exact_1000,
                       difference = full - speed$power[speed$n == 1000])
rm(g)

# The full double sum at 100,000 trials per arm, extrapolated: every one
# of the 100001^2 outcome pairs would take one pdiff() value; three rows
# (x1 at the mean of arm 1 and 5 standard deviations either side, each row
# all 100001 values of x2 in one vectorised pdiff() call) are timed and
# their mean time per row is multiplied by the 100001 rows.
n <- 1e5
sd1 <- sqrt(n * p[1] * (1 - p[1]))
rows_x1 <- round(n * p[1] + c(-5, 0, 5) * sd1)
t_rows <- vapply(rows_x1, function(x1) secs(pdiff(rep(x1, n + 1), n, 0:n, n) >= 0.95), 0)
t_exact_1e5 <- speed$exact_ms[speed$n == 1e5] / 1000
full_1e5 <- data.frame(rows_timed = length(rows_x1), s_per_row = mean(t_rows),
                       full_s_extrapolated = mean(t_rows) * (n + 1), exact_ms = 1000 * t_exact_1e5,
                       full_over_exact = mean(t_rows) * (n + 1) / t_exact_1e5)

# sampleSize against simulation at every size it visits.
# Both timed by per_call() (repeated to 0.2 s), past the clock's 1 ms steps.
t_ss <- per_call(function() sampleSize(p), reps = 3L)
s <- sampleSize(p)
sizes <- s$visited$trials1
t_sim_ss <- per_call(function() for (k in sizes) simulate(k), reps = 3L)
ss_row <- data.frame(trials1 = s$trials1, power = s$assurance, below = s$below,
                     visited = length(sizes), sampleSize_s = t_ss, simulation_s = t_sim_ss,
                     sim_over_exact = t_sim_ss / t_ss)

# Cost growth with n.
grow <- do.call(rbind, lapply(c(100, 1000, 1e4, 1e5, 1e6, 1e7), function(n) {
  data.frame(n = n, ms = 1000 * per_call(function() assurance(n, n, c(0.05, 0.0495)), reps = 3L),
             evaluations = evaluations(n))
}))
grow$evaluations <- vapply(grow$n, function(n) {
  .Call("planBatch", as.double(n), as.double(n), 0, 0, 0, 0, 0L, 0.05, 0, 0.0495, 0,
        c(0, 0, 0.95, 0, 0), c(1, 1, 1, 1), 1L, PACKAGE = "Tarvolen")$evaluations
}, 0)
grow$us_per_evaluation <- 1000 * grow$ms / grow$evaluations

# Interrupt delay, in a separate process that interrupts itself.
script <- tempfile(fileext = ".R")
writeLines(c(
  "suppressPackageStartupMessages(library(Tarvolen))",
  "for (k in c(1L, 1L, 1L, 4L, 4L, 4L)) {",
  "  system(sprintf('(sleep 1; kill -INT %d) >/dev/null 2>&1 &', Sys.getpid()))",
  "  t0 <- Sys.time()",
  "  tryCatch(assurance(rep(2e6, 40000), 2e6, c(0.05, 0.0495), threads = k),",
  "           interrupt = function(e) NULL)",
  "  cat(sprintf('%d %.4f\\n', k, as.double(Sys.time() - t0, units = 'secs') - 1))",
  "}"), script)
lat <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE,
               env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
lat <- read.table(text = lat, col.names = c("threads", "delay_s"))

md <- function(df, digits = 3) {
  f <- vapply(df, function(x) if (is.numeric(x)) format(signif(x, digits), trim = TRUE) else
    as.character(x), character(nrow(df)))
  if (is.null(dim(f))) f <- matrix(f, nrow = 1L)
  c(paste0("| ", paste(names(df), collapse = " | "), " |"),
    paste0("|", strrep("---|", ncol(df))),
    apply(f, 1L, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}
commit <- tryCatch(system2("git", c("-C", root, "rev-parse", "--short", "HEAD"), stdout = TRUE),
                   error = function(e) "unknown")
lines <- c(
  "# Planning a test: speed",
  "",
  sprintf("Run of %s on %s (R %s), commit %s. Produced by `Rscript bench/plan.R`.",
          format(Sys.time(), "%Y-%m-%d %H:%M"), Sys.info()[["nodename"]],
          paste(R.version$major, R.version$minor, sep = "."), commit),
  "",
  "Rates 0.05 against 0.04, success P(p1 - p2 >= 0) >= 0.95 under the uniform prior.",
  "",
  "## assurance() against a 10,000-replicate simulation with pdiff()",
  "",
  paste("Medians of 5 interleaved runs; `evaluations` counts the rule evaluations of the exact",
        "sum, `engine_evaluations` those of them that the node grid left to the engine's coarse",
        "entry, `full_evaluations` those that the coarse entry left to a full-accuracy",
        "evaluation."),
  "",
  md(speed, 4),
  "",
  "## assurance() against the full double sum at 1,000 trials per arm",
  "",
  "The full sum evaluates pdiff() at all 1001 x 1001 outcome pairs (one vectorised call).",
  "",
  md(full_row, 4),
  "",
  "## assurance() against the full double sum at 100,000 trials per arm (extrapolated)",
  "",
  paste("Not run in full: three rows of the 100001 x 100001 outcome pairs (x1 at arm 1's mean",
        "and 5 standard deviations either side, each row one vectorised pdiff() call on all",
        "100001 values of x2) are timed, and their mean time per row is multiplied by the",
        "100001 rows."),
  "",
  md(full_1e5, 4),
  "",
  "## sampleSize() for 80% power against simulation at each size it visits",
  "",
  md(ss_row, 6),
  "",
  "## Cost of assurance() as n grows (rates 0.05 against 0.0495)",
  "",
  md(grow, 3),
  "",
  "## Delay from an interrupt to the end of a long curve (s)",
  "",
  md(lat, 3))
writeLines(lines, file.path(out_dir, "plan.md"))
writeLines(lines)
