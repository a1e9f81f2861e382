# expectedLoss() and probBest() (two arms) on their default paths: the one
# native call that checks, computes and builds the result
# (expectedLossDirect, probBestDirect) against the path before it (the R
# function's quick check, shapes, names and frame formed in R, the batch
# entry point called by name) and the entry floor (an R closure around one
# .Call of expectedLossBatch or probBestCall with the shapes made
# beforehand), interleaved in one run on bench/experts.R's cells.
#
# Run from the package root after installing:
#   Rscript bench/decision_direct.R
# Writes bench/results/decision_direct.md.

suppressMessages(library(Tarvolen))
rounds <- 7L
slice <- 0.05

root <- normalizePath(Sys.getenv("TARVOLEN_ROOT", "."))
source(file.path(root, "bench", "timing.R"))
tv <- asNamespace("Tarvolen")
# The path before: the R function without its first statement, the direct
# call.
before <- function(fun) {
  f <- get(fun, envir = tv)
  b <- body(f)
  stopifnot(grepl("Direct", paste(deparse(b[[2]]), collapse = " ")))
  body(f) <- b[-2]
  f
}
loss_before <- before("expectedLoss")
best_before <- before("probBest")

cells <- function(n) bench_cells(n)
rows <- list()
for (n in bench_sizes) {
  for (kind in names(cells(n))) {
    x <- cells(n)[[kind]]
    s1 <- x[1]; n1 <- x[2]; s2 <- x[3]; n2 <- x[4]
    a1 <- s1 + 1; b1 <- n1 - s1 + 1; a2 <- s2 + 1; b2 <- n2 - s2 + 1
    pa <- c(a1, a2); pb <- c(b1, b2)
    stopifnot(identical(expectedLoss(s1, n1, s2, n2), loss_before(s1, n1, s2, n2)),
              identical(probBest(c(s1, s2), c(n1, n2)), best_before(c(s1, s2), c(n1, n2))))
    t <- 1e6 * interleaved(list(
      now = function() expectedLoss(s1, n1, s2, n2),
      before = function() loss_before(s1, n1, s2, n2),
      floor = function() .Call(tv$C_expectedLossBatch, a1, b1, a2, b2, 1L),
      best_now = function() probBest(c(s1, s2), c(n1, n2)),
      best_before = function() best_before(c(s1, s2), c(n1, n2)),
      best_floor = function() .Call(tv$C_probBestCall, pa, pb, 1L)))
    rows[[length(rows) + 1L]] <- data.frame(cell = sprintf("%s %g", kind, n), now = t[["now"]],
                                            before = t[["before"]], floor = t[["floor"]],
                                            best_now = t[["best_now"]],
                                            best_before = t[["best_before"]],
                                            best_floor = t[["best_floor"]])
    cat(rows[[length(rows)]]$cell, "\n")
  }
}
res <- do.call(rbind, rows)
fmt <- function(x, d = 3) formatC(x, digits = d, format = "g")
lines <- c("# expectedLoss() and probBest(): the one-call default paths (bench/decision_direct.R)",
           "", sprintf("One interleaved run, %s, %d rounds; times per call in us. `before`: the",
                       format(Sys.Date()), rounds),
           "function without its direct call (quick check, shapes and result in R, the batch",
           "entry point by name). `entry`: the batch entry point alone.", "",
           "| cell | expectedLoss now | before | entry | before - now | now / entry | probBest now | before | entry | before - now | now / entry |",
           "|---|---|---|---|---|---|---|---|---|---|---|")
for (i in seq_len(nrow(res))) {
  r <- res[i, ]
  lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |", r$cell,
                            fmt(r$now), fmt(r$before), fmt(r$floor), fmt(r$before - r$now),
                            fmt(r$now / r$floor, 2), fmt(r$best_now), fmt(r$best_before),
                            fmt(r$best_floor), fmt(r$best_before - r$best_now),
                            fmt(r$best_now / r$best_floor, 2)))
}
writeLines(lines, "bench/results/decision_direct.md")
cat(lines, sep = "\n")
