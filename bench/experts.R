# Tarvolen's R calls against what an expert R user writes for the same
# number, and against their floor, interleaved in one run.
#
# Peers (uniform priors; posteriors Beta(s + 1, n - s + 1)):
# - singleCI(type = "central"): qbeta() at both ends.
# - singleCI() (centred): uniroot() on the pbeta() mass, tol 1e-12.
# - pdiff() at delta = 0: the exact finite sum over the smaller count,
#   vectorised (terms from lbeta(), summed by sum()), below 10^7 terms; and
#   integrate() in double over the narrower posterior's bulk (its mean
#   +- 12 sd), split at its mode, with the other's pbeta() tail.
# - pdiffCI(): uniroot() on that integral (tol 1e-12 in d).
# The floor of a call is an R closure around one .Call of the engine's entry
# point (by its registered symbol, with the arguments made beforehand), so
# the ratio call / floor is the R side's share.
#
# Each cell times every contender in rotation, `rounds` times, each turn a
# batch of calls lasting about `slice` seconds between two clock reads, and
# takes the median per call.  Errors: singleCI's against pbeta() (the mass outside minus its
# level); pdiff's against the finite sum where it runs, else the integral.
#
# Run from the package root after installing:
#   Rscript bench/experts.R [--quick]
# Writes bench/results/experts.csv and bench/results/experts.md.

suppressMessages(library(Tarvolen))
args <- commandArgs(TRUE)
quick <- "--quick" %in% args
rounds <- if (quick) 3L else 5L
slice <- if (quick) 0.02 else 0.05

root <- normalizePath(Sys.getenv("TARVOLEN_ROOT", "."))
source(file.path(root, "bench", "timing.R"))

# --- peers
expert_central <- function(s, n, alpha) {
  qbeta(c(alpha / 2, 1 - alpha / 2), s + 1, n - s + 1)
}
expert_centred <- function(s, n, alpha) {
  a <- s + 1; b <- n - s + 1; p <- s / n
  mass <- function(h) pbeta(min(1, p + h), a, b) - pbeta(max(0, p - h), a, b) - (1 - alpha)
  h <- uniroot(mass, c(0, max(p, 1 - p)), tol = 1e-12)$root
  c(max(0, p - h), min(1, p + h))
}
# P(p1 > p2) = sum_{i < a1} B(a2 + i, b1 + b2) / ((b1 + i) B(1 + i, b1) B(a2, b2)),
# over the smaller of a1 and a2 (the other order gives 1 - P(p2 > p1)).
expert_sum <- function(s1, n1, s2, n2) {
  a1 <- s1 + 1; b1 <- n1 - s1 + 1; a2 <- s2 + 1; b2 <- n2 - s2 + 1
  one <- function(a1, b1, a2, b2) {
    i <- seq_len(a1) - 1
    sum(exp(lbeta(a2 + i, b1 + b2) - log(b1 + i) - lbeta(1 + i, b1) - lbeta(a2, b2)))
  }
  if (a1 <= a2) one(a1, b1, a2, b2) else 1 - one(a2, b2, a1, b1)
}
# P(p1 - p2 >= d) over the narrower posterior's bulk, split at its mode.
expert_integrate <- function(s1, n1, s2, n2, d = 0) {
  a1 <- s1 + 1; b1 <- n1 - s1 + 1; a2 <- s2 + 1; b2 <- n2 - s2 + 1
  v1 <- a1 * b1 / ((a1 + b1)^2 * (a1 + b1 + 1)); v2 <- a2 * b2 / ((a2 + b2)^2 * (a2 + b2 + 1))
  if (v1 <= v2) {
    # Over p1: f1(t) P(p2 <= t - d).
    f <- function(t) dbeta(t, a1, b1) * pbeta(t - d, a2, b2)
    m <- a1 / (a1 + b1); s <- sqrt(v1); mode <- (a1 - 1) / max(a1 + b1 - 2, 1)
  } else {
    # Over p2: f2(t) P(p1 >= t + d).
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
expert_pdiffCI <- function(s1, n1, s2, n2, q) {
  mu <- (s1 + 1) / (n1 + 2) - (s2 + 1) / (n2 + 2)
  sd <- sqrt((s1 + 1) * (n1 - s1 + 1) / ((n1 + 2)^2 * (n1 + 3)) +
             (s2 + 1) * (n2 - s2 + 1) / ((n2 + 2)^2 * (n2 + 3)))
  end_at <- function(target) {
    uniroot(function(d) expert_integrate(s1, n1, s2, n2, d) - target,
            c(max(-1, mu - 10 * sd), min(1, mu + 10 * sd)), tol = 1e-12)$root
  }
  c(end_at(1 - q), end_at(q))
}

# --- the grid: per arm n trials; balanced (0.12 / 0.1), lopsided (0.02 of n
# against 0.01 of n / 9), pinned (0 against 1)
cells <- function(n) {
  list(balanced = c(round(0.12 * n), n, round(0.10 * n), n),
       lopsided = c(round(0.02 * n), n, round(0.01 * n / 9), max(1, round(n / 9))),
       pinned = c(0, n, 1, n))
}
ns <- c(10, 100, 1e3, 1e4, 1e5, 1e6, 1e9)
tv <- asNamespace("Tarvolen")
checks <- tv$difference_checks
shapes <- tv$difference_defaults$shapes
rows <- list()
add <- function(...) rows[[length(rows) + 1L]] <<- data.frame(...)
mass_error <- function(ci, s, n, alpha) {
  a <- s + 1; b <- n - s + 1
  abs(pbeta(ci[1], a, b) + pbeta(ci[2], a, b, lower.tail = FALSE) - alpha)
}
for (n in ns) {
  for (kind in names(cells(n))) {
    x <- cells(n)[[kind]]
    s1 <- x[1]; n1 <- x[2]; s2 <- x[3]; n2 <- x[4]
    a1 <- s1 + 1; b1 <- n1 - s1 + 1; a2 <- s2 + 1; b2 <- n2 - s2 + 1
    cell <- sprintf("%s %g", kind, n)
    # The floors' arguments, made once: a floor is the .Call alone.
    centre <- s1 / n1
    counts <- list(succ1 = s1, trials1 = n1, succ2 = s2, trials2 = n2)
    reals <- list(delta = 0, tol = 1e-12)

    # singleCI, central and centred, on the first arm.
    tc <- interleaved(list(
      tarvolen = function() singleCI(s1, n1, type = "central"),
      floor = function() .Call(tv$C_centralCIBatch, a1, b1, 0.05, 1L),
      qbeta = function() expert_central(s1, n1, 0.05)))
    ci <- singleCI(s1, n1, type = "central")
    add(fun = "singleCI central", cell = cell, tarvolen_us = 1e6 * tc[["tarvolen"]],
        peer = "qbeta", peer_us = 1e6 * tc[["qbeta"]], floor_us = 1e6 * tc[["floor"]],
        err_tarvolen = mass_error(c(ci$lower, ci$upper), s1, n1, 0.05),
        err_peer = mass_error(expert_central(s1, n1, 0.05), s1, n1, 0.05))
    tz <- interleaved(list(
      tarvolen = function() singleCI(s1, n1),
      floor = function() .Call(tv$C_fastSingleCIBatch, a1, b1, centre, 0.05, 1L),
      uniroot = function() expert_centred(s1, n1, 0.05)))
    cz <- singleCI(s1, n1)
    cu <- expert_centred(s1, n1, 0.05)
    inside <- function(l, u) pbeta(u, a1, b1) - pbeta(l, a1, b1)
    add(fun = "singleCI centred", cell = cell, tarvolen_us = 1e6 * tz[["tarvolen"]],
        peer = "uniroot", peer_us = 1e6 * tz[["uniroot"]], floor_us = 1e6 * tz[["floor"]],
        err_tarvolen = abs(inside(cz$lower, cz$upper) - 0.95),
        err_peer = abs(inside(cu[1], cu[2]) - 0.95))

    # pdiff at delta = 0.
    terms <- min(a1, a2)
    fs <- list(
      tarvolen = function() pdiff(s1, n1, s2, n2),
      floor = function() .Call(tv$C_fastPdiffCases, counts, reals, checks, shapes, 1L, NULL,
                               TRUE),
      integrate = function() expert_integrate(s1, n1, s2, n2))
    if (terms <= 1e7) fs$sum <- function() expert_sum(s1, n1, s2, n2)
    tp <- interleaved(fs)
    # The reference: the finite sum where it runs (exact but for the
    # rounding of its terms from lbeta(), about 1e-11 relative at 10^6
    # trials), else the integral.  The best peer's own error is then NA.
    ref <- if (terms <= 1e7) expert_sum(s1, n1, s2, n2) else expert_integrate(s1, n1, s2, n2)
    peers <- setdiff(names(tp), c("tarvolen", "floor"))
    best <- peers[which.min(tp[peers])]
    is_ref <- best == (if (terms <= 1e7) "sum" else "integrate")
    add(fun = "pdiff delta = 0", cell = cell, tarvolen_us = 1e6 * tp[["tarvolen"]],
        peer = best, peer_us = 1e6 * tp[[best]], floor_us = 1e6 * tp[["floor"]],
        err_tarvolen = abs(pdiff(s1, n1, s2, n2) - ref),
        err_peer = if (is_ref) NA_real_ else abs(expert_integrate(s1, n1, s2, n2) - ref))

    # pdiffCI (the peer is slow: up to 10^6 trials and at 10^9).
    tq <- interleaved(list(
      tarvolen = function() pdiffCI(s1, n1, s2, n2),
      floor = function() .Call(tv$C_fastPdiffCIBatch, a1, b1, a2, b2, 0.025, 1L),
      uniroot = function() expert_pdiffCI(s1, n1, s2, n2, 0.025)))
    add(fun = "pdiffCI", cell = cell, tarvolen_us = 1e6 * tq[["tarvolen"]],
        peer = "uniroot", peer_us = 1e6 * tq[["uniroot"]], floor_us = 1e6 * tq[["floor"]],
        err_tarvolen = NA_real_, err_peer = NA_real_)
    cat(cell, "\n")
  }
}
res <- do.call(rbind, rows)
res$peer_over_tarvolen <- res$peer_us / res$tarvolen_us
res$tarvolen_over_floor <- res$tarvolen_us / res$floor_us
dir.create("bench/results", showWarnings = FALSE)
write.csv(res, "bench/results/experts.csv", row.names = FALSE)

fmt <- function(x, d = 3) formatC(x, digits = d, format = "g")
lines <- c("# Tarvolen against expert R peers and the floor (bench/experts.R)", "",
           sprintf("One interleaved run, %s, %d rounds; times per call in us.", format(Sys.Date()),
                   rounds), "",
           "| function | cell | Tarvolen | floor | peer | peer time | peer / Tarvolen | Tarvolen / floor | error Tarvolen | error peer |",
           "|---|---|---|---|---|---|---|---|---|---|")
for (i in seq_len(nrow(res))) {
  r <- res[i, ]
  lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |", r$fun, r$cell,
                            fmt(r$tarvolen_us), fmt(r$floor_us), r$peer, fmt(r$peer_us),
                            fmt(r$peer_over_tarvolen, 2), fmt(r$tarvolen_over_floor, 2),
                            fmt(r$err_tarvolen, 2), fmt(r$err_peer, 2)))
}
lines <- c(lines, "", "Per function: the worst cell for each ratio.", "",
           "| function | peer / Tarvolen, worst (cell) | Tarvolen / floor, worst (cell) |",
           "|---|---|---|")
for (f in unique(res$fun)) {
  r <- res[res$fun == f, ]
  i <- which.min(r$peer_over_tarvolen); j <- which.max(r$tarvolen_over_floor)
  lines <- c(lines, sprintf("| %s | %s (%s) | %s (%s) |", f, fmt(r$peer_over_tarvolen[i], 2),
                            r$cell[i], fmt(r$tarvolen_over_floor[j], 2), r$cell[j]))
}
writeLines(lines, "bench/results/experts.md")
cat(lines, sep = "\n")
