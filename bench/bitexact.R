# Prints the exact bits (C99 hex floats) of a fixed table of calls of every
# core computation, through the .Call entry points.  An optimisation of the
# core must leave this output unchanged:
#
#   Rscript bench/bitexact.R > /tmp/before.txt    # installed package, before
#   ... change, bash tools/install.sh ...
#   Rscript bench/bitexact.R > /tmp/after.txt
#   diff /tmp/before.txt /tmp/after.txt
#
# The table covers small and large samples, posteriors pinned at 0 and 1,
# shifts on both sides of zero (with and without the kink at delta + 1),
# both integration tolerances, and invalid counts (the error text).
suppressPackageStartupMessages(library(Tarvolen))
nat <- function(name, ...) .Call(name, ..., PACKAGE = "Tarvolen")
hex <- function(x) paste(sprintf("%a", unlist(x)), collapse = " ")
show <- function(label, expr) {
  out <- tryCatch(hex(expr), error = function(e) paste("error:", conditionMessage(e)))
  cat(label, out, "\n")
}

pairs <- rbind(
  c(0L, 1L, 0L, 1L), c(1L, 5L, 0L, 5L), c(3L, 10L, 6L, 20L), c(0L, 9L, 0L, 1L),
  c(12L, 50L, 5L, 50L), c(50L, 50L, 0L, 50L), c(2L, 90L, 0L, 10L),
  c(60L, 500L, 50L, 500L), c(18L, 900L, 1L, 100L), c(0L, 5000L, 1L, 5000L),
  c(600L, 5000L, 550L, 5000L), c(6000L, 50000L, 5800L, 50000L),
  c(1800L, 90000L, 190L, 10000L), c(60000L, 500000L, 59500L, 500000L),
  c(18000L, 900000L, 1931L, 100000L), c(0L, 500000L, 1L, 500000L),
  c(1000000L, 1000000L, 999999L, 1000000L), c(0L, 1000000L, 1000000L, 1000000L))

for (k in seq_len(nrow(pairs))) {
  p <- pairs[k, ]
  tag <- paste(p, collapse = "/")
  for (d in c(-0.3, -0.01, 0, 0.004, 0.02, 0.5)) {
    show(sprintf("pdiff %s d=%g", tag, d), nat("pdiff", p[1], p[2], p[3], p[4], d, 1e-10))
  }
  show(sprintf("pdiff16 %s", tag), nat("pdiff", p[1], p[2], p[3], p[4], -0.002, 1e-16))
  show(sprintf("band %s", tag), nat("pdiffInRegion", p[1], p[2], p[3], p[4], 0.01))
  show(sprintf("single %s", tag), nat("singleCI", p[1], p[2], 0.05, 0L))
  show(sprintf("single2 %s", tag), nat("singleCI", p[3], p[4], 0.2, 0L))
  if (p[2] + p[4] <= 2e5) {  # the interval is the slow one: keep the table quick
    show(sprintf("pdiffCI %s", tag), nat("pdiffCI", p[1], p[2], p[3], p[4], 0.025, 0L))
  }
}
show("pdiffCI big", nat("pdiffCI", 18000L, 900000L, 1931L, 100000L, 0.025, 0L))

# The batch entry points, on one and on three threads.
s1 <- pairs[, 1]; n1 <- pairs[, 2]; s2 <- pairs[, 3]; n2 <- pairs[, 4]
for (th in c(1L, 3L)) {
  show(sprintf("pdiffBatch t=%d", th), nat("pdiffBatch", s1, n1, s2, n2, 0.001, 1e-10, th))
  show(sprintf("bandBatch t=%d", th), nat("pdiffInRegionBatch", s1, n1, s2, n2, 0.02, th))
  show(sprintf("singleBatch t=%d", th), nat("singleCIBatch", s1, n1, 0.1, th))
  small <- n1 + n2 <= 2e4
  show(sprintf("ciBatch t=%d", th),
       nat("pdiffCIBatch", s1[small], n1[small], s2[small], n2[small], 0.05, th))
}

# Invalid counts: the error raised.
show("bad pdiff", nat("pdiff", 5L, 3L, 1L, 4L, 0, 1e-10))
show("bad pdiff2", nat("pdiff", 1L, 3L, -2L, 4L, 0, 1e-10))
show("bad single", nat("singleCI", 5L, 3L, 0.05, 0L))
show("bad band", nat("pdiffInRegion", 1L, 3L, 7L, 4L, 0.1))
show("bad ci", nat("pdiffCI", 1L, 3L, 7L, 4L, 0.025, 0L))
