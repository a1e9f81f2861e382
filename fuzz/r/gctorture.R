# A gctorture pass over every .Call entry point: with gctorture on, R
# collects garbage at every allocation, so an object that the native code
# forgot to protect is freed and reused at once.  Each call's result (value
# or error message) under torture must equal its result without.
#   Rscript fuzz/r/gctorture.R [LIBRARY]
# Prints "gctorture: N passed, N failed" and exits non-zero on a mismatch.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(Tarvolen))
if (length(args) >= 1L && nzchar(args[[1L]])) {
  stopifnot(normalizePath(dirname(find.package("Tarvolen"))) == normalizePath(args[[1L]]))
}

native <- function(name, args) do.call(.Call, c(list(name), args, list(PACKAGE = "Tarvolen")))

# A few calls per entry point: plain, coerced (each coercible type, which
# allocates a converted copy), failing conversion and failing computation.
calls <- list(
  list("singleCI", list(3L, 10L, 0.05, 0L)),
  list("singleCI", list(TRUE, 10, 0.05 + 0i, as.raw(0))),
  list("singleCI", list(factor("b", levels = c("a", "b")), c(n = 10L), 0.05, 0L)),
  list("singleCI", list(NULL, 10L, 0.05, 0L)),
  list("singleCI", list(11L, 10L, 0.05, 0L)),
  list("pdiff", list(3L, 10L, 6L, 20L, 0.05, 1e-10)),
  list("pdiff", list(3, 10, 6, 20, 0L, TRUE)),
  list("pdiff", list(3L, 10L, 6L, 20L, "x", 1e-10)),
  list("pdiff", list(3L, 10L, -1L, 20L, 0, 1e-10)),
  list("pdiffCI", list(3L, 10L, 6L, 20L, 0.025, 0L)),
  list("pdiffCI", list(3L, 10L, 6L, 20L, 0.025 + 0i, 1.5)),
  list("pdiffCI", list(3L, 10L, 6L, 20L, 0.025, list(1))),
  list("pdiffInRegion", list(3L, 10L, 6L, 20L, 0.1)),
  list("pdiffInRegion", list(3L, 10L, 6L, 20L, 1:2)),
  list("pdiffInRegion", list(3L, 10L, 30L, 20L, 0.1))
)
# The batch entry points, where they exist.
batch <- list(
  list("singleCIBatch", list(c(1L, 3L), c(10L, 10L), 0.05, 1L)),
  list("singleCIBatch", list(c(1L, 3L), c(10L, 10L), 0.05, 2L)),
  list("singleCIBatch", list(c(1L, 3L), c(10L, 10L), "a", 1L)),
  list("pdiffBatch", list(3L, 10L, c(6L, 7L), 20L, 0, 1e-10, 2L)),
  list("pdiffBatch", list(3L, 10L, c(6L, 70L), 20L, 0, 1e-10, 1L)),
  list("pdiffCIBatch", list(3L, 10L, c(6L, 7L), 20L, 0.025, 2L)),
  list("pdiffCIBatch", list(3L, 10L, 6L, 1:3, 0.025, 1L)),
  list("pdiffInRegionBatch", list(3L, 10L, c(6L, 7L), 20L, 0.1, 1L))
)
# The default paths' one-call entry points, which build whole results
# (names, row names, attributes): named and unnamed counts, several cases,
# the thread option read natively, and refusals (NULL).
direct <- list(
  list("expectedLossDirect", list(c(a = 3, b = 4), 10, 5, 10, NULL)),
  list("expectedLossDirect", list(1:3, 10L, 2, 10, 2L)),
  list("expectedLossDirect", list(3, 10, NA, 10, NULL)),
  list("probBestDirect", list(c(A = 412, B = 473, C = 450), c(11342, 11289, 11300), NULL)),
  list("probBestDirect", list(c(3, 5), 10, 1L)),
  list("probBestDirect", list(c(a = 3, a = 5), 10, NULL)),
  list("singleCIDirect", list(c(x = 3, y = 4), 10, 0.05, NULL, "central",
                              asNamespace("Tarvolen")$single_checks)),
  list("pdiffDirect", list(c(a = 1, b = 2), 10, 4, 10, 0, NULL, NULL,
                           asNamespace("Tarvolen")$difference_checks,
                           asNamespace("Tarvolen")$difference_shapes))
)
have <- function(name) is.loaded(name, PACKAGE = "Tarvolen")
calls <- c(calls, Filter(function(cl) have(cl[[1L]]), c(batch, direct)))

outcome <- function(cl) {
  tryCatch(native(cl[[1L]], cl[[2L]]),
           warning = function(w) paste("warning:", conditionMessage(w)),
           error = function(e) paste("error:", conditionMessage(e)))
}

plain <- lapply(calls, outcome)
gctorture(TRUE)
tortured <- lapply(calls, outcome)
gctorture(FALSE)

ok <- mapply(identical, plain, tortured)
for (i in which(!ok)) {
  cat("gctorture: mismatch for", calls[[i]][[1L]], deparse(calls[[i]][[2L]]), "\n")
  str(plain[[i]])
  str(tortured[[i]])
}
cat(sprintf("gctorture: %d passed, %d failed\n", sum(ok), sum(!ok)))
if (!all(ok)) quit(status = 1)
