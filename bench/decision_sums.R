# expectedLoss() and probBest() of two arms at their entry points, before and
# after a change to src/decision, interleaved in one run: the installed
# package against the shared object of an earlier build, loaded beside it
# under another name (its entry points called by symbol), on the cells of
# bench/experts.R.  The finite-sum peers of bench/experts.R are timed in the
# same rotation, and the largest difference between the two builds' results
# is shown.
#
#   cp <earlier library>/Tarvolen/libs/Tarvolen.so /tmp/TarvolenBefore.so
#   TARVOLEN_BEFORE_SO=/tmp/TarvolenBefore.so Rscript bench/decision_sums.R
# Writes bench/results/decision_sums.md.

suppressMessages(library(Tarvolen))
rounds <- 5L
slice <- 0.05
root <- normalizePath(Sys.getenv("TARVOLEN_ROOT", "."))
source(file.path(root, "bench", "timing.R"))
before <- dyn.load(Sys.getenv("TARVOLEN_BEFORE_SO"))
old_loss <- getNativeSymbolInfo("expectedLossBatch", before)
old_best <- getNativeSymbolInfo("probBestCall", before)
tv <- asNamespace("Tarvolen")

# The peers: the exact finite sums, vectorised (as in bench/experts.R).
p_greater <- function(a1, b1, a2, b2) {
  one <- function(a1, b1, a2, b2) {
    i <- seq_len(a1) - 1
    sum(exp(lbeta(a2 + i, b1 + b2) - log(b1 + i) - lbeta(1 + i, b1) - lbeta(a2, b2)))
  }
  if (a1 <= a2) one(a1, b1, a2, b2) else 1 - one(a2, b2, a1, b1)
}
loss_sum <- function(a1, b1, a2, b2) {
  m1 <- a1 / (a1 + b1); m2 <- a2 / (a2 + b2)
  m2 * p_greater(a2 + 1, b2, a1, b1) - m1 * p_greater(a2, b2, a1 + 1, b1)
}
best_sum <- function(a1, b1, a2, b2) {
  m1 <- a1 / (a1 + b1); m2 <- a2 / (a2 + b2)
  p1 <- p_greater(a1, b1, a2, b2); l1 <- loss_sum(a1, b1, a2, b2)
  c(p1, 1 - p1, l1, l1 + m1 - m2)
}

cells <- function(n) bench_cells(n)
rows <- list()
for (n in bench_sizes) {
  for (kind in names(cells(n))) {
    x <- cells(n)[[kind]]
    a1 <- x[1] + 1; b1 <- x[2] - x[1] + 1; a2 <- x[3] + 1; b2 <- x[4] - x[3] + 1
    pa <- c(a1, a2); pb <- c(b1, b2)
    sums <- min(a1, a2) + 1 <= 1e7
    fl <- list(before = function() .Call(old_loss, a1, b1, a2, b2, 1L),
               after = function() .Call(tv$C_expectedLossBatch, a1, b1, a2, b2, 1L))
    if (sums) fl$sum <- function() loss_sum(a1, b1, a2, b2)
    tl <- interleaved(fl)
    fb <- list(before = function() .Call(old_best, pa, pb, 1L),
               after = function() .Call(tv$C_probBestCall, pa, pb, 1L))
    if (sums) fb$sum <- function() best_sum(a1, b1, a2, b2)
    tb <- interleaved(fb)
    dl <- abs(.Call(old_loss, a1, b1, a2, b2, 1L) - .Call(tv$C_expectedLossBatch, a1, b1, a2, b2, 1L))
    ob <- .Call(old_best, pa, pb, 1L); nb <- .Call(tv$C_probBestCall, pa, pb, 1L)
    db <- max(abs(unlist(ob) - unlist(nb)))
    cell <- sprintf("%s %g", kind, n)
    rows[[length(rows) + 1L]] <- data.frame(
      cell = cell, loss_before = 1e6 * tl[["before"]], loss_after = 1e6 * tl[["after"]],
      loss_sum = if (sums) 1e6 * tl[["sum"]] else NA_real_, loss_diff = dl,
      best_before = 1e6 * tb[["before"]], best_after = 1e6 * tb[["after"]],
      best_sum = if (sums) 1e6 * tb[["sum"]] else NA_real_, best_diff = db)
    cat(cell, "\n")
  }
}
res <- do.call(rbind, rows)
fmt <- function(x, d = 3) ifelse(is.na(x), "", formatC(x, digits = d, format = "g"))
lines <- c("# expectedLoss() and probBest() of two arms, before and after (bench/decision_sums.R)", "",
           sprintf("One interleaved run, %s, %d rounds; entry points, times per call in us;", format(Sys.Date()), rounds),
           "`sum`: the R finite-sum peer of bench/experts.R (a full R call, not an entry point);",
           "`diff`: the largest difference between the two builds' results.", "",
           "| cell | loss before | loss after | before / after | loss sum | loss diff | best before | best after | before / after | best sum | best diff |",
           "|---|---|---|---|---|---|---|---|---|---|---|")
for (i in seq_len(nrow(res))) {
  r <- res[i, ]
  lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |", r$cell,
                            fmt(r$loss_before), fmt(r$loss_after), fmt(r$loss_before / r$loss_after, 2),
                            fmt(r$loss_sum), fmt(r$loss_diff, 2), fmt(r$best_before),
                            fmt(r$best_after), fmt(r$best_before / r$best_after, 2),
                            fmt(r$best_sum), fmt(r$best_diff, 2)))
}
writeLines(lines, "bench/results/decision_sums.md")
cat(lines, sep = "\n")
