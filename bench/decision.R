# Speed and accuracy of the decision quantities (not run by the tests).
#
#   R_LIBS_USER=.rlib Rscript bench/decision.R      # from the package root
#
# For a few cases (10 to 10^6 trials per arm) it times, per R call (median
# of repeated runs, each repeated until it takes at least 0.2 s):
# - expectedLoss() and probBest() for 3 arms;
# - the yardsticks: pdiff() with the package's default method, and a plain
#   integrate() of dbeta * pbeta for P(p1 > p2) (what a user writes without
#   the package);
# - the native calls alone, on posterior shapes: probBestCall and
#   expectedLossBatch, against one fast tail (fastPdiffBatch), which is what
#   pdiff() costs without its R function;
# - Monte Carlo with 10^6 draws per arm (rbeta), the way the peers compute
#   these quantities,
# and the absolute error of the package and of Monte Carlo against the
# exact value (integrate() at tight tolerance for the loss; the exact
# P(p1 > p2) sum of tests/testthat/helper-reference.R for two arms).
# Results go to bench/results/decision.md and decision.csv.

suppressPackageStartupMessages(library(Tarvolen))
root <- normalizePath(Sys.getenv("TARVOLEN_ROOT", "."))
source(file.path(root, "tests", "testthat", "helper-reference.R"))
out_dir <- file.path(root, "bench", "results")
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)

# Median seconds per call of f().
per_call <- function(f, reps = 5L, min_time = 0.2) {
  n <- 1L
  repeat {
    t <- system.time(for (i in seq_len(n)) f())[["elapsed"]]
    if (t >= min_time || n >= 1e6) break
    n <- n * 4L
  }
  median(vapply(seq_len(reps), function(r) {
    system.time(for (i in seq_len(n)) f())[["elapsed"]] / n
  }, 0))
}

ref_loss <- function(a1, b1, a2, b2) {
  m2 <- a2 / (a2 + b2)
  lo <- qbeta(1e-16, a1, b1)
  hi <- qbeta(1e-16, a1, b1, lower.tail = FALSE)
  integrate(function(x) dbeta(x, a1, b1) * (m2 * pbeta(x, a2 + 1, b2, lower.tail = FALSE) -
                                               x * pbeta(x, a2, b2, lower.tail = FALSE)),
            lo, hi, rel.tol = 1e-12, subdivisions = 2000L)$value
}

# The peer for P(p1 > p2) = integral of f1 F2.
peer_pdiff <- function(a1, b1, a2, b2) {
  integrate(function(x) dbeta(x, a1, b1) * pbeta(x, a2, b2), 0, 1, rel.tol = 1e-10)$value
}

draws <- 1e6
cases <- data.frame(
  label = c("10 trials", "1e3 trials", "running example", "1e6 trials"),
  s1 = c(3, 412 / 11342 * 1e3, 412, 36000), n1 = c(10, 1e3, 11342, 1e6),
  s2 = c(6, 473 / 11289 * 1e3, 473, 36400), n2 = c(10, 1e3, 11289, 1e6),
  s3 = c(5, 450 / 11300 * 1e3, 450, 36200), n3 = c(10, 1e3, 11300, 1e6))
cases$s1 <- round(cases$s1); cases$s2 <- round(cases$s2); cases$s3 <- round(cases$s3)

set.seed(20261222)
rows <- list()
for (i in seq_len(nrow(cases))) {
  cs <- cases[i, ]
  a <- c(cs$s1, cs$s2, cs$s3) + 1
  b <- c(cs$n1 - cs$s1, cs$n2 - cs$s2, cs$n3 - cs$s3) + 1

  t_loss <- per_call(function() expectedLoss(cs$s1, cs$n1, cs$s2, cs$n2))
  t_best <- per_call(function() probBest(c(cs$s1, cs$s2, cs$s3), c(cs$n1, cs$n2, cs$n3)))
  t_pdiff <- per_call(function() pdiff(cs$s1, cs$n1, cs$s2, cs$n2))
  t_best_native <- per_call(function() .Call(Tarvolen:::C_probBestCall, a, b, 1L))
  t_loss_native <- per_call(function() .Call(Tarvolen:::C_expectedLossBatch, a[1], b[1],
                                             a[2], b[2], 1L))
  t_tail_native <- per_call(function() .Call(Tarvolen:::C_fastPdiffBatch, a[1], b[1], a[2], b[2],
                                             0, 1e-12, 1L))
  t_peer <- per_call(function() peer_pdiff(a[1], b[1], a[2], b[2]))
  t_mc_loss <- per_call(function() mean(pmax(rbeta(draws, a[2], b[2]) - rbeta(draws, a[1], b[1]), 0)),
                        reps = 3L)
  t_mc_best <- per_call(function() {
    x <- cbind(rbeta(draws, a[1], b[1]), rbeta(draws, a[2], b[2]), rbeta(draws, a[3], b[3]))
    tabulate(max.col(x, ties.method = "first"), 3L) / draws
  }, reps = 3L)

  # Accuracy against the references.
  exact_loss <- ref_loss(a[1], b[1], a[2], b[2])
  err_loss <- abs(unclass(expectedLoss(cs$s1, cs$n1, cs$s2, cs$n2)) - exact_loss)
  mc_loss <- mean(pmax(rbeta(draws, a[2], b[2]) - rbeta(draws, a[1], b[1]), 0))
  exact_best2 <- ref_tail_closed(cs$s1, cs$n1, cs$s2, cs$n2)
  err_best2 <- abs(probBest(c(cs$s1, cs$s2), c(cs$n1, cs$n2))$probBest[1] - exact_best2)
  mc_best2 <- mean(rbeta(draws, a[1], b[1]) > rbeta(draws, a[2], b[2]))

  rows[[i]] <- data.frame(
    case = cs$label, expectedLoss_us = 1e6 * t_loss, probBest3_us = 1e6 * t_best,
    pdiff_us = 1e6 * t_pdiff, integrate_peer_us = 1e6 * t_peer,
    mc_loss_ms = 1e3 * t_mc_loss, mc_best3_ms = 1e3 * t_mc_best,
    probBest3_native_us = 1e6 * t_best_native, expectedLoss_native_us = 1e6 * t_loss_native,
    tail_native_us = 1e6 * t_tail_native,
    best3_native_vs_tail = t_best_native / t_tail_native,
    loss_native_vs_tail = t_loss_native / t_tail_native,
    loss_vs_pdiff = t_loss / t_pdiff, best3_vs_pdiff = t_best / t_pdiff,
    loss_vs_peer = t_loss / t_peer, best3_vs_peer = t_best / t_peer,
    mc_over_loss = t_mc_loss / t_loss, mc_over_best3 = t_mc_best / t_best,
    err_loss = err_loss, err_mc_loss = abs(mc_loss - exact_loss),
    err_best2 = err_best2, err_mc_best2 = abs(mc_best2 - exact_best2))
}
res <- do.call(rbind, rows)
utils::write.csv(res, file.path(out_dir, "decision.csv"), row.names = FALSE)

fmt <- function(x, d = 3) formatC(x, digits = d, format = "g")
md <- c("# Decision quantities: speed and accuracy", "",
        sprintf("Run of %s on %s (R %s), commit %s. Produced by `Rscript bench/decision.R`.",
                format(Sys.time(), "%Y-%m-%d %H:%M", tz = "UTC"), Sys.info()[["nodename"]],
                getRversion(),
                tryCatch(system2("git", c("-C", root, "rev-parse", "--short", "HEAD"),
                                 stdout = TRUE), error = function(e) "unknown")),
        "",
        paste("Times per R call (median). `pdiff` is the package's default method on this",
              "branch; `integrate` is a plain integrate() of dbeta * pbeta for P(p1 > p2).",
              "Monte Carlo uses 10^6 draws per arm. Errors are absolute, against",
              "integrate() at 1e-12 (loss) and the exact sum for P(p1 > p2) (two arms)."),
        "",
        "| case | expectedLoss µs | probBest (3) µs | pdiff µs | integrate µs | MC loss ms | MC best (3) ms | loss/pdiff | best/pdiff | loss/integrate | best/integrate | MC/loss | MC/best | error loss | error MC loss | error P(best), 2 arms | error MC |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|",
        sprintf("| %s |", apply(cbind(res$case, fmt(res$expectedLoss_us), fmt(res$probBest3_us),
                                       fmt(res$pdiff_us), fmt(res$integrate_peer_us),
                                       fmt(res$mc_loss_ms), fmt(res$mc_best3_ms),
                                       fmt(res$loss_vs_pdiff), fmt(res$best3_vs_pdiff),
                                       fmt(res$loss_vs_peer), fmt(res$best3_vs_peer),
                                       fmt(res$mc_over_loss), fmt(res$mc_over_best3),
                                       fmt(res$err_loss, 2), fmt(res$err_mc_loss, 2),
                                       fmt(res$err_best2, 2), fmt(res$err_mc_best2, 2)),
                                 1, paste, collapse = " | ")),
        "",
        paste("The native calls alone (µs per call, on posterior shapes): probBestCall for",
              "three arms and expectedLossBatch, against one fast tail (fastPdiffBatch at",
              "d = 0), which is pdiff() without its R function."),
        "",
        "| case | probBest (3) native µs | expectedLoss native µs | fast tail µs | best/tail | loss/tail |",
        "|---|---|---|---|---|---|",
        sprintf("| %s |", apply(cbind(res$case, fmt(res$probBest3_native_us),
                                       fmt(res$expectedLoss_native_us), fmt(res$tail_native_us),
                                       fmt(res$best3_native_vs_tail), fmt(res$loss_native_vs_tail)),
                                 1, paste, collapse = " | ")))
writeLines(md, file.path(out_dir, "decision.md"))
writeLines(md)
