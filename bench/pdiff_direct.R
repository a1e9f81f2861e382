# pdiff() and pdiffInRegion() on their default path: the one native call
# that checks, computes and names (pdiffDirect, pdiffInRegionDirect) against
# the path before it (the R function building the columns' lists and calling
# fastPdiffCases by name), the floor (an R closure around that one .Call)
# and, for pdiff at delta = 0, the exact finite sum vectorised in R.  All
# interleaved in one run, on bench/experts.R's cells.
#
# Run from the package root after installing:
#   Rscript bench/pdiff_direct.R
# Writes bench/results/pdiff_direct.md.

suppressMessages(library(Tarvolen))
rounds <- 7L
slice <- 0.05

root <- normalizePath(Sys.getenv("TARVOLEN_ROOT", "."))
source(file.path(root, "bench", "timing.R"))
expert_sum <- function(s1, n1, s2, n2) {
  a1 <- s1 + 1; b1 <- n1 - s1 + 1; a2 <- s2 + 1; b2 <- n2 - s2 + 1
  one <- function(a1, b1, a2, b2) {
    i <- seq_len(a1) - 1
    sum(exp(lbeta(a2 + i, b1 + b2) - log(b1 + i) - lbeta(1 + i, b1) - lbeta(a2, b2)))
  }
  if (a1 <= a2) one(a1, b1, a2, b2) else 1 - one(a2, b2, a1, b1)
}

tv <- asNamespace("Tarvolen")
# The path before: the R function without its first statement, the direct
# call (what remains is the function as it was, lists built in R and
# fastPdiffCases called by name).
before <- function(fun) {
  f <- get(fun, envir = tv)
  b <- body(f)
  stopifnot(grepl("Direct", deparse(b[[2]])[3]))
  body(f) <- b[-2]
  f
}
pdiff_before <- before("pdiff")
region_before <- before("pdiffInRegion")
checks <- tv$difference_checks
shapes <- tv$difference_defaults$shapes

cells <- function(n) bench_cells(n, c(0.5, 0.48))
rows <- list()
for (n in bench_sizes) {
  for (kind in names(cells(n))) {
    x <- cells(n)[[kind]]
    s1 <- x[1]; n1 <- x[2]; s2 <- x[3]; n2 <- x[4]
    counts <- list(succ1 = s1, trials1 = n1, succ2 = s2, trials2 = n2)
    reals <- list(delta = 0, tol = 1e-12)
    hw <- list(halfWidth = 0.01)
    stopifnot(identical(pdiff(s1, n1, s2, n2), pdiff_before(s1, n1, s2, n2)),
              identical(pdiffInRegion(s1, n1, s2, n2, 0.01), region_before(s1, n1, s2, n2, 0.01)))
    fs <- list(
      now = function() pdiff(s1, n1, s2, n2),
      before = function() pdiff_before(s1, n1, s2, n2),
      floor = function() .Call(tv$C_fastPdiffCases, counts, reals, checks, shapes, 1L, NULL, TRUE),
      region_now = function() pdiffInRegion(s1, n1, s2, n2, 0.01),
      region_before = function() region_before(s1, n1, s2, n2, 0.01),
      region_floor = function() .Call(tv$C_fastPdiffInRegionCases, counts, hw, checks, shapes, 1L,
                                      NULL, TRUE))
    if (min(s1, s2) + 1 <= 1e7) fs$sum <- function() expert_sum(s1, n1, s2, n2)
    t <- 1e6 * interleaved(fs)
    rows[[length(rows) + 1L]] <- data.frame(
      cell = sprintf("%s %g", kind, n), now = t[["now"]], before = t[["before"]],
      floor = t[["floor"]], sum = if ("sum" %in% names(t)) t[["sum"]] else NA_real_,
      region_now = t[["region_now"]], region_before = t[["region_before"]],
      region_floor = t[["region_floor"]])
    cat(rows[[length(rows)]]$cell, "\n")
  }
}
res <- do.call(rbind, rows)
fmt <- function(x, d = 3) formatC(x, digits = d, format = "g")
lines <- c("# pdiff() and pdiffInRegion(): the one-call default path (bench/pdiff_direct.R)", "",
           sprintf("One interleaved run, %s, %d rounds; times per call in us. `before`: the function",
                   format(Sys.Date()), rounds),
           "without its direct call (lists built in R, fastPdiffCases by name). `sum`: the exact",
           "finite sum in R at delta = 0 (where it has at most 10^7 terms).", "",
           "| cell | pdiff now | before | floor | sum | sum / now | now / floor | region now | before | floor | now / floor |",
           "|---|---|---|---|---|---|---|---|---|---|---|")
for (i in seq_len(nrow(res))) {
  r <- res[i, ]
  lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |", r$cell,
                            fmt(r$now), fmt(r$before), fmt(r$floor), fmt(r$sum),
                            fmt(r$sum / r$now, 2), fmt(r$now / r$floor, 2), fmt(r$region_now),
                            fmt(r$region_before), fmt(r$region_floor),
                            fmt(r$region_now / r$region_floor, 2)))
}
writeLines(lines, "bench/results/pdiff_direct.md")
cat(lines, sep = "\n")
