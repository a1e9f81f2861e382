# An A/B test: arm A converted 120 of 1000 visitors, arm B 100 of 1000.
library(Tarvolen)

arms <- data.frame(arm = c("A", "B"), succ = c(120L, 100L), trials = c(1000L, 1000L))

cat("Posterior 95% intervals for each arm's rate (uniform prior):\n")
for (i in seq_len(nrow(arms))) {
  ab <- .Call("singleCI", arms$succ[i], arms$trials[i], 0.05, 0L, PACKAGE = "Tarvolen")
  cat(sprintf("  %s: %d of %d = %.3f, interval [%.4f, %.4f]\n", arms$arm[i],
              arms$succ[i], arms$trials[i], arms$succ[i] / arms$trials[i], ab$a, ab$b))
}
