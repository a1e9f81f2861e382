# R calls at a billion trials per arm, where both posteriors' shapes are
# large (the centred Beta evaluation of fast/beta.h), against an expert's
# integrate() in double (bench/experts.R's expert_integrate: the narrower
# posterior's bulk, split at its mode, with the other's pbeta()).
#
# One worker round, for one installed copy of the package:
#   Rscript bench/fast/large_r.R LIB LABEL
# prints one CSV line per call: label, cell, call, seconds per call, value.
# bench/fast/large_r.sh runs rounds of two copies in turn (before / after a
# change) and the peer, and takes medians: the interleaved comparison.
args <- commandArgs(TRUE)
lib <- args[1]
label <- args[2]
slice <- as.numeric(Sys.getenv("SLICE", "0.3"))
root <- normalizePath(Sys.getenv("TARVOLEN_ROOT", "."))
source(file.path(root, "bench", "timing.R"))
if (label != "peer") {
  suppressMessages(library(Tarvolen, lib.loc = lib))
}
# P(p1 - p2 >= d) as an expert writes it (see bench/experts.R).
expert_integrate <- function(s1, n1, s2, n2, d = 0) {
  a1 <- s1 + 1; b1 <- n1 - s1 + 1; a2 <- s2 + 1; b2 <- n2 - s2 + 1
  v1 <- a1 * b1 / ((a1 + b1)^2 * (a1 + b1 + 1)); v2 <- a2 * b2 / ((a2 + b2)^2 * (a2 + b2 + 1))
  if (v1 <= v2) {
    f <- function(t) dbeta(t, a1, b1) * pbeta(t - d, a2, b2)
    m <- a1 / (a1 + b1); s <- sqrt(v1); mode <- (a1 - 1) / max(a1 + b1 - 2, 1)
  } else {
    f <- function(t) dbeta(t, a2, b2) * pbeta(t + d, a1, b1, lower.tail = FALSE)
    m <- a2 / (a2 + b2); s <- sqrt(v2); mode <- (a2 - 1) / max(a2 + b2 - 2, 1)
  }
  lo <- max(0, m - 12 * s); hi <- min(1, m + 12 * s)
  cuts <- sort(unique(c(lo, min(max(mode, lo), hi), hi)))
  total <- 0
  for (j in seq_len(length(cuts) - 1)) {
    total <- total + integrate(f, cuts[j], cuts[j + 1], rel.tol = 1e-13, abs.tol = 1e-15,
                               subdivisions = 200L)$value
  }
  total
}
n <- 1e9
# Cells about half a standard deviation of the difference apart (further
# apart every probability is 0 or 1 to double and the calls short-cut).
cells <- list(
  "5e8 vs 4.9999e8" = c(5e8, n, 4.9999e8, n),
  "2e7 vs 1.9995e7" = c(2e7, n, 1.9995e7, n),
  "1e5 vs 99800" = c(1e5, n, 99800, n),
  "1e7/1e9 vs 10050/1e6" = c(1e7, n, 10050, 1e6))
for (cell in names(cells)) {
  x <- cells[[cell]]
  s1 <- x[1]; n1 <- x[2]; s2 <- x[3]; n2 <- x[4]
  fs <- if (label == "peer") {
    list(pdiff = function() expert_integrate(s1, n1, s2, n2))
  } else {
    list(pdiff = function() pdiff(s1, n1, s2, n2),
         expectedLoss = function() as.numeric(expectedLoss(s1, n1, s2, n2)),
         probBest = function() probBest(c(s1, s2), c(n1, n2))$probBest[1],
         pdiffCI = function() unlist(pdiffCI(s1, n1, s2, n2)[c("lower", "upper")]))
  }
  for (k in names(fs)) {
    v <- fs[[k]]()
    t <- per_call(fs[[k]])
    cat(sprintf("%s,%s,%s,%.6g,%s\n", label, cell, k, t,
                paste(sprintf("%.17g", v), collapse = " ")))
  }
}
