# The fast engine against the reference method and the plain-R peers, in one
# run: time per R call and absolute error, on the grid of bench/run.R (10 to
# 10^6 trials; balanced, lopsided and pinned samples), then a batch of 1,000
# interval cases at 1,000 trials.
#
#   bash bench/run.sh --fast     # or: TARVOLEN_ROOT=. Rscript bench/fast.R [--quick]
#
# Reported are ratios (peer time / fast time), not absolute times: the
# machines are shared.  Results: bench/results/fast.md and fast.csv.

args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
root <- normalizePath(Sys.getenv("TARVOLEN_ROOT", "."))
out_dir <- file.path(root, "bench", "results")
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
suppressPackageStartupMessages(library(Tarvolen))
source(file.path(root, "tests", "testthat", "helper-reference.R"))
source(file.path(root, "bench", "peers.R"))
set.seed(20261222)
now <- function() as.numeric(Sys.time())
started <- now()
say <- function(...) message(sprintf("[%5.0fs] ", now() - started), sprintf(...))

# Median seconds per call, the functions timed interleaved so that drift of
# the machine hits all alike; each timing repeats a call for >= `batch` s.
time_calls <- function(fs, reps = if (quick) 3 else 7, batch = 0.05) {
  for (f in fs) f()
  first <- vapply(fs, function(f) { t0 <- now(); f(); now() - t0 }, 0)
  k <- pmax(1, ceiling(batch / pmax(first, 1e-6)))
  times <- matrix(NA_real_, reps, length(fs), dimnames = list(NULL, names(fs)))
  for (r in seq_len(reps)) for (j in seq_along(fs)) {
    t0 <- now()
    for (i in seq_len(k[[j]])) fs[[j]]()
    times[r, j] <- (now() - t0) / k[[j]]
  }
  apply(times, 2, median)
}

sizes <- if (quick) c(10, 1000) else 10^(1:6)
source(file.path(root, "bench", "cases.R"))
cases <- do.call(rbind, lapply(sizes, function(N) do.call(rbind, lapply(scenarios, make_case, N = N))))

rows <- list()
add <- function(cs, job, method, seconds, error) {
  rows[[length(rows) + 1L]] <<- data.frame(N = cs$N, scenario = cs$scenario, job = job,
                                           method = method, seconds = seconds, error = error)
}

for (ci in seq_len(nrow(cases))) {
  cs <- cases[ci, ]
  s1 <- cs$s1; n1 <- cs$n1; s2 <- cs$s2; n2 <- cs$n2; h <- cs$halfWidth
  say("N = %g, %s", cs$N, cs$scenario)

  ref <- ref_tail(s1, n1, s2, n2, 0)
  t <- time_calls(list(
    fast = function() pdiff(s1, n1, s2, n2),
    reference = function() pdiff(s1, n1, s2, n2, method = "reference"),
    integrate = function() peer_pdiff_integrate(s1, n1, s2, n2, 0)))
  add(cs, "pdiff", "fast", t[["fast"]], abs(pdiff(s1, n1, s2, n2) - ref))
  add(cs, "pdiff", "reference", t[["reference"]],
      abs(pdiff(s1, n1, s2, n2, method = "reference") - ref))
  add(cs, "pdiff", "integrate", t[["integrate"]], abs(peer_pdiff_integrate(s1, n1, s2, n2, 0) - ref))

  # Interval ends: the error is that of the tail probability at each end,
  # against its target (the larger of the two ends).
  tail_err <- function(ends) {
    max(abs(ref_tail(s1, n1, s2, n2, ends[1]) - 0.975), abs(ref_tail(s1, n1, s2, n2, ends[2]) - 0.025))
  }
  t <- time_calls(list(
    fast = function() pdiffCI(s1, n1, s2, n2),
    reference = function() pdiffCI(s1, n1, s2, n2, method = "reference"),
    uniroot = function() peer_pdiffCI_uniroot(s1, n1, s2, n2, 0.025)), reps = if (quick) 3 else 5)
  f <- pdiffCI(s1, n1, s2, n2)
  r <- pdiffCI(s1, n1, s2, n2, method = "reference")
  add(cs, "pdiffCI", "fast", t[["fast"]], tail_err(c(f$lower, f$upper)))
  add(cs, "pdiffCI", "reference", t[["reference"]], tail_err(c(r$lower, r$upper)))
  add(cs, "pdiffCI", "uniroot", t[["uniroot"]], tail_err(peer_pdiffCI_uniroot(s1, n1, s2, n2, 0.025)))

  mass_err <- function(ends) abs(ref_single_mass(ends[1], ends[2], s1, n1) - 0.95)
  t <- time_calls(list(
    fast = function() singleCI(s1, n1),
    reference = function() singleCI(s1, n1, method = "reference"),
    uniroot = function() peer_singleCI_uniroot(s1, n1, 0.05)))
  f <- singleCI(s1, n1)
  r <- singleCI(s1, n1, method = "reference")
  add(cs, "singleCI", "fast", t[["fast"]], mass_err(c(f$lower, f$upper)))
  add(cs, "singleCI", "reference", t[["reference"]], mass_err(c(r$lower, r$upper)))
  add(cs, "singleCI", "uniroot", t[["uniroot"]], mass_err(peer_singleCI_uniroot(s1, n1, 0.05)))

  ref <- ref_band(s1, n1, s2, n2, h)
  t <- time_calls(list(
    fast = function() pdiffInRegion(s1, n1, s2, n2, h),
    reference = function() pdiffInRegion(s1, n1, s2, n2, h, method = "reference"),
    integrate = function() peer_band_integrate(s1, n1, s2, n2, h)))
  add(cs, "band", "fast", t[["fast"]], abs(pdiffInRegion(s1, n1, s2, n2, h) - ref))
  add(cs, "band", "reference", t[["reference"]],
      abs(pdiffInRegion(s1, n1, s2, n2, h, method = "reference") - ref))
  add(cs, "band", "integrate", t[["integrate"]], abs(peer_band_integrate(s1, n1, s2, n2, h) - ref))
}
res <- do.call(rbind, rows)
write.csv(res, file.path(out_dir, "fast.csv"), row.names = FALSE)

# A batch of 1,000 interval cases at 1,000 trials per arm, on one thread.
# The reference takes minutes for all of them, so it runs on every 10th case
# and its time is scaled by 10 (its cost per case does not depend on the
# order of the cases).
nb <- if (quick) 100 else 1000
bs1 <- rbinom(nb, 1000, 0.1); bs2 <- rbinom(nb, 1000, 0.1)
t0 <- now(); fb <- pdiffCI(bs1, 1000, bs2, 1000, threads = 1); t_fast <- now() - t0
sub <- seq(1, nb, by = 10)
t0 <- now(); rb <- pdiffCI(bs1[sub], 1000, bs2[sub], 1000, method = "reference", threads = 1)
t_ref <- (now() - t0) * nb / length(sub)
batch_gap <- max(abs(fb$lower[sub] - rb$lower), abs(fb$upper[sub] - rb$upper))

# ---------------------------------------------------------------------------
fmt_e <- function(e) ifelse(e == 0, "0", sprintf("%.1e", e))
fmt_r <- function(x) ifelse(x >= 100, sprintf("%.0f×", x), sprintf("%.1f×", x))
peer_of <- c(pdiff = "integrate", pdiffCI = "uniroot", singleCI = "uniroot", band = "integrate")
target <- c(pdiff = 5, pdiffCI = 20, singleCI = 2, band = 5)
titles <- c(pdiff = "`pdiff()`: P(p1 − p2 ≥ 0); peer `integrate()` over dbeta · pbeta",
            pdiffCI = "`pdiffCI()`: 95% interval for p1 − p2; peer `uniroot()` on that integral",
            singleCI = "`singleCI()`: 95% centred interval; peer `uniroot()` on `pbeta()`",
            band = "`pdiffInRegion()`: band of ± one sd; peer two `integrate()` calls")
git_head <- tryCatch(system2("git", c("-C", root, "rev-parse", "--short", "HEAD"), stdout = TRUE),
                     error = function(e) "unknown")
md <- c("# The fast engine against the reference method and the plain-R peers", "",
        sprintf("Run of %s, commit %s, R %s, %s. Produced by `bash bench/run.sh --fast`.",
                format(Sys.time(), "%Y-%m-%d %H:%M"), git_head, getRversion(),
                if (quick) "quick run" else "full run"), "",
        "Speed-ups are the peer's (or the reference method's) median time per R call",
        "over the fast method's, measured interleaved in one run. Errors are absolute,",
        "against the quadrature references of tests/testthat/helper-reference.R (which",
        "are good to about 1e-14): for the intervals, the error of the tail probability",
        "(or posterior mass) at the ends against its target.", "")
summary_lines <- character(0)
for (job in names(titles)) {
  peer <- peer_of[[job]]
  md <- c(md, paste("##", titles[[job]]), "",
          sprintf("| N | case | over %s | over reference | err fast | err %s | err reference |", peer, peer),
          "|---|---|---|---|---|---|---|")
  ratios <- numeric(0)
  for (ci in seq_len(nrow(cases))) {
    cs <- cases[ci, ]
    sel <- res[res$job == job & res$N == cs$N & res$scenario == cs$scenario, ]
    g <- function(m, col) sel[sel$method == m, col]
    rp <- g(peer, "seconds") / g("fast", "seconds")
    rr <- g("reference", "seconds") / g("fast", "seconds")
    ratios <- c(ratios, rp)
    md <- c(md, sprintf("| %s | %s | %s | %s | %s | %s | %s |", format(cs$N, scientific = cs$N >= 1e4),
                        cs$scenario, fmt_r(rp), fmt_r(rr), fmt_e(g("fast", "error")),
                        fmt_e(g(peer, "error")), fmt_e(g("reference", "error"))))
  }
  worst <- max(res$error[res$job == job & res$method == "fast"])
  summary_lines <- c(summary_lines, sprintf("| `%s` | %s – %s | %s | %s | %s |",
                                            if (job == "band") "pdiffInRegion" else job,
                                            fmt_r(min(ratios)), fmt_r(max(ratios)),
                                            fmt_r(target[[job]]),
                                            if (min(ratios) >= target[[job]]) "met" else "NOT met",
                                            fmt_e(worst)))
  md <- c(md, "")
}
md <- c(md, "## Summary", "",
        "| function | fast over its plain-R peer | target | | worst error, fast |",
        "|---|---|---|---|---|", summary_lines, "",
        sprintf(paste("A batch of %s `pdiffCI()` cases at 1,000 trials per arm, one thread: the fast",
                      "method takes %s of the reference method's time (%s faster; the reference",
                      "timed on every 10th case and scaled). The two methods' ends differ by at",
                      "most %s there (the reference searches to 1e-10 in probability)."),
                format(nb, big.mark = ","), sprintf("1/%.0f", t_ref / t_fast), fmt_r(t_ref / t_fast),
                fmt_e(batch_gap)),
        "", sprintf("Total run time: %.0f s.", now() - started))
writeLines(md, file.path(out_dir, "fast.md"))
say("wrote %s", file.path(out_dir, "fast.md"))
