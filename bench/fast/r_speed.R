# Per-call time of the fast engine's batch entry points (one case per
# .Call, the bare call without an R wrapper) against the plain-R peers of
# bench/peers.R, on the benchmark's grid.  Prints ratios peer / fast.
# Run from the package root after installing: Rscript bench/fast/r_speed.R
suppressMessages(library(Tarvolen))
source("bench/peers.R")
fc <- function(name, ...) .Call(name, ..., PACKAGE = "Tarvolen")
peer_singleCI_uniroot <- function(s, n, alphaLevel) {
  a <- s + 1; b <- n - s + 1; p <- s / n
  mass <- function(h) pbeta(min(p + h, 1), a, b) - pbeta(max(p - h, 0), a, b) - (1 - alphaLevel)
  h <- uniroot(mass, c(0, max(p, 1 - p)), tol = 1e-10)$root
  c(max(p - h, 0), min(p + h, 1))
}
per_call <- function(f, budget = 0.2) {
  f()
  reps <- 0; t0 <- proc.time()[["elapsed"]]
  repeat {
    f(); reps <- reps + 1
    el <- proc.time()[["elapsed"]] - t0
    if (el >= budget) break
  }
  el / reps
}
cases <- list(c(1,5,0,5), c(0,9,0,1), c(0,5,1,5), c(6,50,1,50), c(2,90,0,10), c(0,50,1,50),
              c(60,500,45,500), c(18,900,0,100), c(0,500,1,500), c(600,5000,551,5000),
              c(180,9000,13,1000), c(0,5000,1,5000), c(6000,50000,5846,50000),
              c(1800,90000,178,10000), c(0,50000,1,50000), c(60000,500000,59513,500000),
              c(18000,900000,1930,100000), c(0,500000,1,500000))
kinds <- rep(c("balanced", "lopsided", "pinned"), 6)
out <- NULL
for (k in seq_along(cases)) {
  x <- cases[[k]]; s1 <- x[1]; n1 <- x[2]; s2 <- x[3]; n2 <- x[4]
  a1 <- s1 + 1; b1 <- n1 - s1 + 1; a2 <- s2 + 1; b2 <- n2 - s2 + 1
  h <- sqrt(a1 * b1 / ((a1 + b1)^2 * (a1 + b1 + 1)) + a2 * b2 / ((a2 + b2)^2 * (a2 + b2 + 1)))
  fT <- per_call(function() fc("fastPdiffBatch", a1, b1, a2, b2, 0, 1e-10, 1L))
  pT <- per_call(function() peer_pdiff_integrate(s1, n1, s2, n2, 0))
  fB <- per_call(function() fc("fastPdiffInRegionBatch", a1, b1, a2, b2, h, 1L))
  pB <- per_call(function() peer_band_integrate(s1, n1, s2, n2, h))
  fC <- per_call(function() fc("fastPdiffCIBatch", a1, b1, a2, b2, 0.025, 1L))
  pC <- per_call(function() peer_pdiffCI_uniroot(s1, n1, s2, n2, 0.025), 0.5)
  fS <- per_call(function() fc("fastSingleCIBatch", a1, b1, s1 / n1, 0.05, 1L))
  pS <- per_call(function() peer_singleCI_uniroot(s1, n1, 0.05))
  row <- data.frame(N = n1 + n2, case = kinds[k],
                    pdiff_us = 1e6 * fT, pdiff_x = pT / fT, band_us = 1e6 * fB, band_x = pB / fB,
                    pdiffCI_us = 1e6 * fC, pdiffCI_x = pC / fC,
                    singleCI_us = 1e6 * fS, singleCI_x = pS / fS)
  print(format(row, digits = 3), row.names = FALSE)
  out <- rbind(out, row)
}
# A batch of 1000 pdiffCI cases at 1000 trials, fast against reference.
set.seed(10)
s1 <- rbinom(1000, 500, 0.12); s2 <- rbinom(1000, 500, 0.09)
tf <- system.time(fc("fastPdiffCIBatch", s1 + 1, 501 - s1, s2 + 1, 501 - s2, 0.025, 1L))[["elapsed"]]
idx <- 1:20  # the reference on 20 of them, scaled
tr <- system.time(fc("pdiffCIBatch", as.integer(s1[idx]), 500L, as.integer(s2[idx]), 500L, 0.025, 1L))[["elapsed"]] * 1000 / 20
cat(sprintf("batch of 1000 pdiffCI at 1000 trials: fast %.3f s, reference %.1f s (from 20 cases), ratio 1/%.0f\n", tf, tr, tr / tf))
