# Many A/B tests at once (not run by the tests).
#
#   R_LIBS_USER=.rlib Rscript bench/abtest.R            # from the package root
#   TARVOLEN_AB_SEGMENTS=2000 Rscript bench/abtest.R    # fewer segments, to try it out
#
# 10,000 segments of 2 arms (conversion rates about 5%, 200 to 20,000
# visitors per arm), all columns of abTest() (posterior intervals, P(B > A),
# P(lift >= delta), the absolute and relative intervals, the expected loss,
# probBest), computed
# - by abTest() on the table of counts, in one pass, on 1 thread and on
#   several;
# - by a per-segment R loop over the package's own functions (singleCI,
#   pdiff twice, pdiffCI on both scales, expectedLoss, probBest), which is
#   what a user writes without abTest();
# - by bayesAB's Monte Carlo (bayesTest() per segment, its default 1e5
#   draws) where bayesAB is installed (it is not a dependency: install it
#   yourself, e.g. into a scratch library named by TARVOLEN_PEER_LIB), timed
#   on a subset of the segments and scaled to all of them.
# The timings are interleaved (each round runs every contender once) and
# the median round is reported.  Results go to bench/results/abtest.md.

suppressPackageStartupMessages(library(Tarvolen))
root <- normalizePath(Sys.getenv("TARVOLEN_ROOT", "."))
out_dir <- file.path(root, "bench", "results")
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
peer_lib <- Sys.getenv("TARVOLEN_PEER_LIB")
if (nzchar(peer_lib)) .libPaths(c(.libPaths(), peer_lib))

segs <- as.integer(Sys.getenv("TARVOLEN_AB_SEGMENTS", "10000"))
threads <- as.integer(Sys.getenv("TARVOLEN_AB_THREADS", "12"))
rounds <- as.integer(Sys.getenv("TARVOLEN_AB_ROUNDS", "3"))
peer_segs <- 20L

set.seed(20270103)
n <- round(exp(runif(2 * segs, log(200), log(20000))))
rate <- rep(runif(segs, 0.03, 0.07), each = 2) * c(1, 1.05)
counts <- data.frame(segment = rep(sprintf("s%05d", seq_len(segs)), each = 2),
                     arm = c("A", "B"), succ = rbinom(2 * segs, n, rate), trials = n)
delta <- 0.002

per_segment_loop <- function(d) {
  out <- vector("list", segs)
  for (g in seq_len(segs)) {
    r <- c(2 * g - 1, 2 * g)
    s <- d$succ[r]
    t <- d$trials[r]
    ci <- singleCI(s, t, conf.level = 0.95, type = "central", prior = c(1, 1))
    out[[g]] <- list(ci$lower, ci$upper,
                     pdiff(s[2], t[2], s[1], t[1]),
                     pdiff(s[2], t[2], s[1], t[1], delta = delta),
                     pdiffCI(s[2], t[2], s[1], t[1]),
                     pdiffCI(s[2], t[2], s[1], t[1], scale = "relative"),
                     expectedLoss(s[2], t[2], s[1], t[1]),
                     probBest(s, t))
  }
  out
}

have_bayesab <- requireNamespace("bayesAB", quietly = TRUE)
peer_loop <- function(d) {
  for (g in seq_len(peer_segs)) {
    r <- c(2 * g - 1, 2 * g)
    a <- rep(c(1, 0), c(d$succ[r[1]], d$trials[r[1]] - d$succ[r[1]]))
    b <- rep(c(1, 0), c(d$succ[r[2]], d$trials[r[2]] - d$succ[r[2]]))
    fit <- bayesAB::bayesTest(b, a, priors = c(alpha = 1, beta = 1), distribution = "bernoulli")
    summary(fit, percentLift = 100 * delta)
  }
}

contenders <- list(
  abTest_1_thread = function() abTest(counts, succ = "succ", trials = "trials", arm = "arm",
                                      by = "segment", delta = delta, threads = 1),
  abTest_threads = function() abTest(counts, succ = "succ", trials = "trials", arm = "arm",
                                     by = "segment", delta = delta, threads = threads),
  loop_1_thread = function() per_segment_loop(counts)
)
if (have_bayesab) contenders$bayesAB_subset <- function() peer_loop(counts)

times <- matrix(NA_real_, rounds, length(contenders), dimnames = list(NULL, names(contenders)))
for (r in seq_len(rounds)) {
  for (k in names(contenders)) times[r, k] <- system.time(contenders[[k]]())[["elapsed"]]
}
med <- apply(times, 2L, median)
if (have_bayesab) med[["bayesAB_subset"]] <- med[["bayesAB_subset"]] * segs / peer_segs

# The loop gives the same numbers as abTest().
ab <- contenders$abTest_threads()
loop <- per_segment_loop(counts)
same <- identical(ab$probBest, unlist(lapply(loop, function(x) x[[8L]]$probBest))) &&
  identical(ab$relLower[ab$arm == "B"], vapply(loop, function(x) x[[6L]]$lower, 0))

fmt <- function(x, d = 3) formatC(x, digits = d, format = "g")
rows <- c(
  sprintf("| abTest(), 1 thread | %s | 1 |", fmt(med[["abTest_1_thread"]])),
  sprintf("| abTest(), %d threads | %s | %s |", threads, fmt(med[["abTest_threads"]]),
          fmt(med[["abTest_1_thread"]] / med[["abTest_threads"]])),
  sprintf("| per-segment loop over the functions, 1 thread | %s | %s |",
          fmt(med[["loop_1_thread"]]), fmt(med[["abTest_1_thread"]] / med[["loop_1_thread"]])),
  if (have_bayesab) sprintf("| bayesAB::bayesTest() per segment (1e5 draws; %d segments, scaled) | %s | %s |",
                            peer_segs, fmt(med[["bayesAB_subset"]]),
                            fmt(med[["abTest_1_thread"]] / med[["bayesAB_subset"]])))
md <- c("# Many A/B tests at once: abTest() against a loop per segment", "",
        sprintf("Run of %s on %s (R %s, %s cores), commit %s. Produced by `Rscript bench/abtest.R`.",
                format(Sys.time(), "%Y-%m-%d %H:%M", tz = "UTC"), Sys.info()[["nodename"]],
                getRversion(), parallel::detectCores(),
                tryCatch(system2("git", c("-C", root, "rev-parse", "--short", "HEAD"),
                                 stdout = TRUE), error = function(e) "unknown")),
        "",
        sprintf(paste("%s segments of 2 arms (200 to 20,000 visitors per arm), every column of",
                      "abTest() (delta = %s). Seconds for all segments, the median of %d",
                      "interleaved rounds; the speed-up is over abTest() on 1 thread (above 1:",
                      "faster than it)."), format(segs, big.mark = ","), delta, rounds),
        "",
        "| contender | seconds | speed relative to abTest(), 1 thread |",
        "|---|---|---|",
        rows,
        "",
        sprintf("abTest() on %d threads against the loop: %sx. The loop gives the same bits as abTest(): %s.",
                threads, fmt(med[["loop_1_thread"]] / med[["abTest_threads"]]), same),
        sprintf("abTest() on 1 thread against the loop: %sx.",
                fmt(med[["loop_1_thread"]] / med[["abTest_1_thread"]])),
        if (!have_bayesab) "bayesAB is not installed: no Monte Carlo peer in this run.",
        "",
        "All rounds (seconds):", "",
        paste("|", paste(colnames(times), collapse = " | "), "|"),
        paste0("|", strrep("---|", ncol(times))),
        apply(times, 1L, function(t) paste("|", paste(fmt(t), collapse = " | "), "|")))
writeLines(md, file.path(out_dir, "abtest.md"))
writeLines(md)
