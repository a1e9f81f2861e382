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
# - expectedLoss(): integrate() in double over the narrower posterior's bulk
#   (mean +- 12 sd), split at its mode, of its density times the other's
#   closed-form inner expectation (m2 S+(x) - x S(x) in pbeta() tails); the
#   exact finite sums, vectorised, of loss = m2 P(q2 > p1) - m1 P(p2 > q1)
#   (q_k ~ Beta(a_k + 1, b_k)), below 10^7 terms; and Monte Carlo with 10^6
#   draws of each posterior (its standard error in the table).
# - probBest() for two arms: the same integrate() for P(p1 > p2) and for
#   the loss of arm 1 (arm 2's is it plus m1 - m2); the finite sums; Monte
#   Carlo with 10^6 draws.
# Monte Carlo is timed and its error shown, but it is a speed peer only where
# it reaches Tarvolen's accuracy (about 1e-12), which at 10^6 draws (a
# standard error of 1e-5 to 1e-4 here) it never does: the best peer is the
# faster of the integral and the sum.
#
# Two floors.  `entry`: an R closure around one .Call of the engine's entry
# point (by its registered symbol, with the arguments made beforehand), so
# call / entry is the R side's share.  `floor`: an R closure of the call's
# arguments around one .Call that returns at once (`empty`: of the four
# counts, or for probBest() of the two vectors c(s1, s2) and c(n1, n2) that
# its timed call builds too), plus the
# evaluations the call needs times one Beta pair's cost at its shapes.  The
# evaluations are counted by the package's internal work_count() (the panels
# of the shared integrator, the evaluations of the shared root finder and
# the Newton steps of the decision quantities' windows, on R's thread):
# panels times the rule's points (41 in the fast engine and in
# probBest's shared pass, 31 in expectedLoss's integral), times the arms a
# node evaluates (2 in probBest, else 1), plus the searches' evaluations and
# the window steps.  A Beta pair's cost is dbeta() of the narrower posterior
# and pbeta() of the other, vectorised over 1000 points of the narrower
# one's bulk, per point.
# singleCI's Newton steps and the finite sums are not counted: its floor is
# NA, and a call whose count is 0 has the empty closure for its floor.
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
# P(X > Y) for X ~ Beta(a1, b1), Y ~ Beta(a2, b2) with whole shapes: the
# finite sum over the smaller first shape (as expert_sum).
p_greater <- function(a1, b1, a2, b2) {
  one <- function(a1, b1, a2, b2) {
    i <- seq_len(a1) - 1
    sum(exp(lbeta(a2 + i, b1 + b2) - log(b1 + i) - lbeta(1 + i, b1) - lbeta(a2, b2)))
  }
  if (a1 <= a2) one(a1, b1, a2, b2) else 1 - one(a2, b2, a1, b1)
}
# E[(p2 - p1)^+] by the sums: m2 P(q2 > p1) - m1 P(p2 > q1).
loss_sum <- function(s1, n1, s2, n2) {
  a1 <- s1 + 1; b1 <- n1 - s1 + 1; a2 <- s2 + 1; b2 <- n2 - s2 + 1
  m1 <- a1 / (a1 + b1); m2 <- a2 / (a2 + b2)
  m2 * p_greater(a2 + 1, b2, a1, b1) - m1 * p_greater(a2, b2, a1 + 1, b1)
}
# E[(p2 - p1)^+] by integrate() over the narrower posterior's bulk, split at
# its mode, the inner expectation in closed form.
loss_integrate <- function(s1, n1, s2, n2) {
  a1 <- s1 + 1; b1 <- n1 - s1 + 1; a2 <- s2 + 1; b2 <- n2 - s2 + 1
  m1 <- a1 / (a1 + b1); m2 <- a2 / (a2 + b2)
  v1 <- a1 * b1 / ((a1 + b1)^2 * (a1 + b1 + 1)); v2 <- a2 * b2 / ((a2 + b2)^2 * (a2 + b2 + 1))
  if (v1 <= v2) {
    f <- function(x) {
      dbeta(x, a1, b1) * (m2 * pbeta(x, a2 + 1, b2, lower.tail = FALSE) -
                            x * pbeta(x, a2, b2, lower.tail = FALSE))
    }
    m <- m1; s <- sqrt(v1); mode <- (a1 - 1) / max(a1 + b1 - 2, 1)
  } else {
    f <- function(y) dbeta(y, a2, b2) * (y * pbeta(y, a1, b1) - m1 * pbeta(y, a1 + 1, b1))
    m <- m2; s <- sqrt(v2); mode <- (a2 - 1) / max(a2 + b2 - 2, 1)
  }
  lo <- max(0, m - 12 * s); hi <- min(1, m + 12 * s)
  cuts <- sort(unique(c(lo, min(max(mode, lo), hi), hi)))
  total <- 0
  for (j in seq_len(length(cuts) - 1)) {
    total <- total + integrate(f, cuts[j], cuts[j + 1], rel.tol = 1e-13, abs.tol = 1e-15,
                               subdivisions = 200L)$value
  }
  max(total, 0)
}
loss_mc <- function(s1, n1, s2, n2, draws = 1e6) {
  mean(pmax(rbeta(draws, s2 + 1, n2 - s2 + 1) - rbeta(draws, s1 + 1, n1 - s1 + 1), 0))
}
# probBest() of two arms: P(arm k best) and E[max - p_k], k = 1, 2.
best_by <- function(p1, loss1, s1, n1, s2, n2) {
  m1 <- (s1 + 1) / (n1 + 2); m2 <- (s2 + 1) / (n2 + 2)
  c(p1, 1 - p1, loss1, loss1 + m1 - m2)
}
best_integrate <- function(s1, n1, s2, n2) {
  best_by(expert_integrate(s1, n1, s2, n2), loss_integrate(s1, n1, s2, n2), s1, n1, s2, n2)
}
best_sum <- function(s1, n1, s2, n2) {
  best_by(expert_sum(s1, n1, s2, n2), loss_sum(s1, n1, s2, n2), s1, n1, s2, n2)
}
best_mc <- function(s1, n1, s2, n2, draws = 1e6) {
  x1 <- rbeta(draws, s1 + 1, n1 - s1 + 1); x2 <- rbeta(draws, s2 + 1, n2 - s2 + 1)
  d <- x2 - x1
  c(mean(d < 0), mean(d > 0), mean(pmax(d, 0)), mean(pmax(-d, 0)))
}
# The standard errors of the Monte Carlo estimates (one set of draws).
mc_se <- function(s1, n1, s2, n2, draws = 1e6) {
  x1 <- rbeta(draws, s1 + 1, n1 - s1 + 1); x2 <- rbeta(draws, s2 + 1, n2 - s2 + 1)
  d <- x2 - x1
  c(best = sd(d < 0) / sqrt(draws), loss = sd(pmax(d, 0)) / sqrt(draws))
}

# --- the floor's parts
C_workTally <- asNamespace("Tarvolen")$C_workTally
work_count <- asNamespace("Tarvolen")$work_count
empty4 <- function(succ1, trials1, succ2, trials2) .Call(C_workTally, FALSE)
# probBest()'s: its two arguments, the vectors its call builds, forced (as
# the call forces them; a promise left unforced would not build them).
empty2 <- function(succ, trials) {
  succ
  trials
  .Call(C_workTally, FALSE)
}
# Evaluations of a call: panels x points x arms per node, plus the searches'.
evaluations <- function(expr, points, arms = 1) {
  w <- work_count(expr)
  w[["panels"]] * points * arms + w[["evaluations"]]
}
# Nodes over the narrower posterior's bulk, for one Beta pair's cost.
pair_nodes <- function(a1, b1, a2, b2) {
  v1 <- a1 * b1 / ((a1 + b1)^2 * (a1 + b1 + 1)); v2 <- a2 * b2 / ((a2 + b2)^2 * (a2 + b2 + 1))
  narrow <- if (v1 <= v2) c(a1, b1, a2, b2) else c(a2, b2, a1, b1)
  list(x = qbeta(ppoints(1000), narrow[1], narrow[2]), s = narrow)
}

# --- the grid: per arm n trials; balanced (0.12 / 0.1), lopsided (0.02 of n
# against 0.01 of n / 9), pinned (0 against 1)
cells <- function(n) bench_cells(n)
ns <- bench_sizes
tv <- asNamespace("Tarvolen")
checks <- tv$difference_checks
shapes <- tv$difference_defaults$shapes
rows <- list()
add <- function(..., floor_us = NA_real_, evals = NA_real_, mc_us = NA_real_, mc_se = NA_real_,
                err_mc = NA_real_, err_integrate = NA_real_, empty_us = NA_real_) {
  rows[[length(rows) + 1L]] <<- data.frame(..., floor_us = floor_us, evals = evals, mc_us = mc_us,
                                           empty_us = empty_us,
                                           mc_se = mc_se, err_mc = err_mc,
                                           err_integrate = err_integrate)
}
mass_error <- function(ci, s, n, alpha) {
  a <- s + 1; b <- n - s + 1
  abs(pbeta(ci[1], a, b) + pbeta(ci[2], a, b, lower.tail = FALSE) - alpha)
}
set.seed(20270103)
empties <- c()
for (n in ns) {
  for (kind in names(cells(n))) {
    x <- cells(n)[[kind]]
    s1 <- x[1]; n1 <- x[2]; s2 <- x[3]; n2 <- x[4]
    a1 <- s1 + 1; b1 <- n1 - s1 + 1; a2 <- s2 + 1; b2 <- n2 - s2 + 1
    cell <- sprintf("%s %g", kind, n)
    # The entry floors' arguments, made once: such a floor is the .Call alone.
    centre <- s1 / n1
    counts <- list(succ1 = s1, trials1 = n1, succ2 = s2, trials2 = n2)
    reals <- list(delta = 0, tol = 1e-12)
    pn <- pair_nodes(a1, b1, a2, b2)
    px <- pn$x; ps <- pn$s

    # singleCI, central and centred, on the first arm.
    tc <- interleaved(list(
      tarvolen = function() singleCI(s1, n1, type = "central"),
      entry = function() .Call(tv$C_centralCIBatch, a1, b1, 0.05, 1L),
      qbeta = function() expert_central(s1, n1, 0.05)))
    ci <- singleCI(s1, n1, type = "central")
    add(fun = "singleCI central", cell = cell, tarvolen_us = 1e6 * tc[["tarvolen"]],
        peer = "qbeta", peer_us = 1e6 * tc[["qbeta"]], entry_us = 1e6 * tc[["entry"]],
        err_tarvolen = mass_error(c(ci$lower, ci$upper), s1, n1, 0.05),
        err_peer = mass_error(expert_central(s1, n1, 0.05), s1, n1, 0.05))
    tz <- interleaved(list(
      tarvolen = function() singleCI(s1, n1),
      entry = function() .Call(tv$C_fastSingleCIBatch, a1, b1, centre, 0.05, 1L),
      uniroot = function() expert_centred(s1, n1, 0.05)))
    cz <- singleCI(s1, n1)
    cu <- expert_centred(s1, n1, 0.05)
    inside <- function(l, u) pbeta(u, a1, b1) - pbeta(l, a1, b1)
    add(fun = "singleCI centred", cell = cell, tarvolen_us = 1e6 * tz[["tarvolen"]],
        peer = "uniroot", peer_us = 1e6 * tz[["uniroot"]], entry_us = 1e6 * tz[["entry"]],
        err_tarvolen = abs(inside(cz$lower, cz$upper) - 0.95),
        err_peer = abs(inside(cu[1], cu[2]) - 0.95))

    # pdiff at delta = 0, with the floor's parts for the cell: the empty
    # closure and one Beta pair (1000 of them per call).
    terms <- min(a1, a2)
    fs <- list(
      tarvolen = function() pdiff(s1, n1, s2, n2),
      entry = function() .Call(tv$C_fastPdiffCases, counts, reals, checks, shapes, 1L, NULL,
                               TRUE),
      empty = function() empty4(s1, n1, s2, n2),
      pairs = function() {
        dbeta(px, ps[1], ps[2])
        pbeta(px, ps[3], ps[4])
      },
      integrate = function() expert_integrate(s1, n1, s2, n2))
    if (terms <= 1e7) fs$sum <- function() expert_sum(s1, n1, s2, n2)
    tp <- interleaved(fs)
    empty_us <- 1e6 * tp[["empty"]]
    pair_us <- 1e6 * tp[["pairs"]] / length(px)
    floor_of <- function(evals) empty_us + evals * pair_us
    empties[cell] <- empty_us
    # The reference: the finite sum where it runs (exact but for the
    # rounding of its terms from lbeta(), about 1e-11 relative at 10^6
    # trials), else the integral.  The best peer's own error is then NA.
    ref <- if (terms <= 1e7) expert_sum(s1, n1, s2, n2) else expert_integrate(s1, n1, s2, n2)
    peers <- setdiff(names(tp), c("tarvolen", "entry", "empty", "pairs"))
    best <- peers[which.min(tp[peers])]
    is_ref <- best == (if (terms <= 1e7) "sum" else "integrate")
    ev <- evaluations(pdiff(s1, n1, s2, n2), 41)
    add(fun = "pdiff delta = 0", cell = cell, tarvolen_us = 1e6 * tp[["tarvolen"]],
        peer = best, peer_us = 1e6 * tp[[best]], entry_us = 1e6 * tp[["entry"]],
        err_tarvolen = abs(pdiff(s1, n1, s2, n2) - ref),
        err_peer = if (is_ref) NA_real_ else abs(expert_integrate(s1, n1, s2, n2) - ref),
        floor_us = floor_of(ev), evals = ev,
        err_integrate = if (terms <= 1e7) abs(expert_integrate(s1, n1, s2, n2) - ref) else NA_real_)

    # pdiffCI (the peer is slow: up to 10^6 trials and at 10^9).
    tq <- interleaved(list(
      tarvolen = function() pdiffCI(s1, n1, s2, n2),
      entry = function() .Call(tv$C_fastPdiffCIBatch, a1, b1, a2, b2, 0.025, 1L),
      uniroot = function() expert_pdiffCI(s1, n1, s2, n2, 0.025)))
    ev <- evaluations(pdiffCI(s1, n1, s2, n2), 41)
    add(fun = "pdiffCI", cell = cell, tarvolen_us = 1e6 * tq[["tarvolen"]],
        peer = "uniroot", peer_us = 1e6 * tq[["uniroot"]], entry_us = 1e6 * tq[["entry"]],
        err_tarvolen = NA_real_, err_peer = NA_real_, floor_us = floor_of(ev), evals = ev)

    # expectedLoss and probBest of the two arms.  The reference: the finite
    # sums where they run (their terms from lbeta(), as above), else the
    # integral.
    sums <- terms + 1 <= 1e7
    ref_loss <- if (sums) loss_sum(s1, n1, s2, n2) else loss_integrate(s1, n1, s2, n2)
    ref_best <- if (sums) best_sum(s1, n1, s2, n2) else best_integrate(s1, n1, s2, n2)
    se <- mc_se(s1, n1, s2, n2)
    fl <- list(
      tarvolen = function() expectedLoss(s1, n1, s2, n2),
      entry = function() .Call(tv$C_expectedLossBatch, a1, b1, a2, b2, 1L),
      integrate = function() loss_integrate(s1, n1, s2, n2),
      mc = function() loss_mc(s1, n1, s2, n2))
    if (sums) fl$sum <- function() loss_sum(s1, n1, s2, n2)
    tl <- interleaved(fl)
    peers <- setdiff(names(tl), c("tarvolen", "entry", "mc"))
    best <- peers[which.min(tl[peers])]
    ev <- evaluations(expectedLoss(s1, n1, s2, n2), 31)
    add(fun = "expectedLoss", cell = cell, tarvolen_us = 1e6 * tl[["tarvolen"]],
        peer = best, peer_us = 1e6 * tl[[best]], entry_us = 1e6 * tl[["entry"]],
        err_tarvolen = abs(unclass(expectedLoss(s1, n1, s2, n2)) - ref_loss),
        err_peer = if (best == "sum" || !sums) NA_real_
                   else abs(loss_integrate(s1, n1, s2, n2) - ref_loss),
        floor_us = floor_of(ev), evals = ev, mc_us = 1e6 * tl[["mc"]], mc_se = se[["loss"]],
        err_mc = abs(loss_mc(s1, n1, s2, n2) - ref_loss),
        err_integrate = if (sums) abs(loss_integrate(s1, n1, s2, n2) - ref_loss) else NA_real_)
    pa <- c(a1, a2); pb <- c(b1, b2)
    fb <- list(
      tarvolen = function() probBest(c(s1, s2), c(n1, n2)),
      entry = function() .Call(tv$C_probBestCall, pa, pb, 1L),
      empty = function() empty2(c(s1, s2), c(n1, n2)),
      integrate = function() best_integrate(s1, n1, s2, n2),
      mc = function() best_mc(s1, n1, s2, n2))
    if (sums) fb$sum <- function() best_sum(s1, n1, s2, n2)
    tb <- interleaved(fb)
    peers <- setdiff(names(tb), c("tarvolen", "entry", "empty", "mc"))
    best <- peers[which.min(tb[peers])]
    ev <- evaluations(probBest(c(s1, s2), c(n1, n2)), 41, 2)
    # The floor's closure is of this call's arguments: the two vectors.
    empty_best <- 1e6 * tb[["empty"]]
    got <- probBest(c(s1, s2), c(n1, n2))
    add(fun = "probBest, 2 arms", cell = cell, tarvolen_us = 1e6 * tb[["tarvolen"]],
        peer = best, peer_us = 1e6 * tb[[best]], entry_us = 1e6 * tb[["entry"]],
        err_tarvolen = max(abs(c(got$probBest, got$expectedLoss) - ref_best)),
        err_peer = if (best == "sum" || !sums) NA_real_
                   else max(abs(best_integrate(s1, n1, s2, n2) - ref_best)),
        floor_us = empty_best + ev * pair_us, evals = ev, mc_us = 1e6 * tb[["mc"]],
        empty_us = empty_best,
        mc_se = max(se), err_mc = max(abs(best_mc(s1, n1, s2, n2) - ref_best)),
        err_integrate = if (sums) max(abs(best_integrate(s1, n1, s2, n2) - ref_best))
                        else NA_real_)
    cat(cell, "\n")
  }
}
res <- do.call(rbind, rows)
res$peer_over_tarvolen <- res$peer_us / res$tarvolen_us
res$tarvolen_over_entry <- res$tarvolen_us / res$entry_us
res$tarvolen_over_floor <- res$tarvolen_us / res$floor_us
# The goal for call / floor: 2 where the native work (entry less the empty
# closure) is at least 5 us, else 4.
res$empty_us <- ifelse(is.na(res$empty_us), unname(empties[res$cell]), res$empty_us)
res$native_us <- res$entry_us - res$empty_us
res$floor_goal <- ifelse(res$native_us >= 5, 2, 4)
dir.create("bench/results", showWarnings = FALSE)
write.csv(res, "bench/results/experts.csv", row.names = FALSE)

fmt <- function(x, d = 3) ifelse(is.na(x), "", formatC(x, digits = d, format = "g"))
lines <- c("# Tarvolen against expert R peers and the floor (bench/experts.R)", "",
           sprintf("One interleaved run, %s, %d rounds; times per call in us.", format(Sys.Date()),
                   rounds),
           "`entry`: an R closure around the engine's entry point alone. `floor`: an R closure",
           "around an empty .Call plus `evals` (counted evaluations) times one Beta pair's cost.",
           "Monte Carlo (`MC`, 10^6 draws) is no speed peer: its standard error (`MC se`) is far",
           "above Tarvolen's accuracy.", "",
           "`error integrate`: the integrate() peer's error against the finite sums, where they run.",
           "", "| function | cell | Tarvolen | entry | evals | floor | peer | peer time | peer / Tarvolen | Tarvolen / entry | Tarvolen / floor | error Tarvolen | error peer | error integrate | MC | MC se | MC error |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
for (i in seq_len(nrow(res))) {
  r <- res[i, ]
  lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |",
                            r$fun, r$cell, fmt(r$tarvolen_us), fmt(r$entry_us), fmt(r$evals, 6),
                            fmt(r$floor_us), r$peer, fmt(r$peer_us),
                            fmt(r$peer_over_tarvolen, 2), fmt(r$tarvolen_over_entry, 2),
                            fmt(r$tarvolen_over_floor, 2), fmt(r$err_tarvolen, 2),
                            fmt(r$err_peer, 2), fmt(r$err_integrate, 2), fmt(r$mc_us),
                            fmt(r$mc_se, 2), fmt(r$err_mc, 2)))
}
lines <- c(lines, "", "Per function: the range of each ratio and its worst cell. The floor's goal is 2",
           "where the native work (entry less the empty closure) is at least 5 us, else 4.", "",
           "| function | peer / Tarvolen | worst cell | Tarvolen / entry | worst cell | Tarvolen / floor | worst cell | cells over the floor's goal | worst error Tarvolen / integrate / MC |",
           "|---|---|---|---|---|---|---|---|---|")
rng <- function(x) sprintf("%s – %s", fmt(min(x, na.rm = TRUE), 2), fmt(max(x, na.rm = TRUE), 2))
for (f in unique(res$fun)) {
  r <- res[res$fun == f, ]
  i <- which.min(r$peer_over_tarvolen); j <- which.max(r$tarvolen_over_entry)
  has_floor <- any(!is.na(r$tarvolen_over_floor))
  k <- if (has_floor) which.max(r$tarvolen_over_floor) else NA
  over <- r$cell[which(r$tarvolen_over_floor > r$floor_goal)]
  worst <- function(x) if (all(is.na(x))) "" else fmt(max(x, na.rm = TRUE), 2)
  lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |", f,
                            rng(r$peer_over_tarvolen), r$cell[i], rng(r$tarvolen_over_entry),
                            r$cell[j], if (has_floor) rng(r$tarvolen_over_floor) else "not counted",
                            if (has_floor) r$cell[k] else "",
                            if (!has_floor) "" else if (length(over)) paste(over, collapse = ", ")
                            else "none",
                            paste(worst(r$err_tarvolen), worst(r$err_integrate), worst(r$err_mc),
                                  sep = " / ")))
}
writeLines(lines, "bench/results/experts.md")
cat(lines, sep = "\n")
