# Judging an A/B test: a new checkout page (arm B) against the current one
# (arm A), with uniform priors on both conversion rates.
library(Tarvolen)

arms <- data.frame(arm = c("A", "B"), purchases = c(412L, 473L),
                   visitors = c(11342L, 11289L))
cat("The data:\n")
print(arms, row.names = FALSE)

cat("\nThe whole test in one call (abTest(): A is the control, the first arm)\n")
print(abTest(arms, succ = "purchases", trials = "visitors", arm = "arm", delta = 0.0025))
cat("\nEach column is one of the functions below.\n")

cat("\n1. The rate of each arm\n")
rates <- singleCI(arms$purchases, arms$visitors)
rownames(rates) <- arms$arm
print(rates)

cat("\n2. Does B beat A, and by how much at least?\n")
lift <- c(0, 0.0025, 0.005, 0.01)
beats <- pdiff(473, 11289, 412, 11342, delta = lift)
print(data.frame(lift = lift, `P(pB - pA >= lift)` = beats, check.names = FALSE),
      row.names = FALSE)

cat("\n3. The interval for the difference pB - pA\n")
ci <- pdiffCI(473, 11289, 412, 11342)
print(ci)

cat("\n4. Practical equivalence: the probability that |pB - pA| < h\n")
h <- c(0.002, 0.005, 0.01)
print(data.frame(h = h, `P(-h <= pB - pA < h)` = pdiffInRegion(473, 11289, 412, 11342, h),
                 check.names = FALSE), row.names = FALSE)

cat("\n5. A check by simulation (1000000 draws from each posterior)\n")
cat("z = (monte_carlo - quadrature) / std_error, the simulation's miss in its own\n",
    "standard errors: by chance alone about 1 value in 20 has |z| above 2, and\n",
    "|z| above 4 would point at a fault.\n", sep = "")
set.seed(20240601)
m <- 1e6
pB <- rbeta(m, 473 + 1, 11289 - 473 + 1)
pA <- rbeta(m, 412 + 1, 11342 - 412 + 1)
mc <- vapply(lift, function(d) mean(pB - pA >= d), numeric(1))
se <- sqrt(mc * (1 - mc) / m)
print(data.frame(lift = lift, quadrature = beats, monte_carlo = mc, std_error = se,
                 z = (mc - beats) / se), row.names = FALSE, digits = 4)

cat(sprintf("\nVerdict: B beats A with probability %.3f; the lift is %.2f to %.2f",
            beats[1], 100 * ci$lower, 100 * ci$upper),
    "percentage points (95%);",
    sprintf("a lift of at least 0.25 points has probability %.2f.\n", beats[2]))

cat("\n6. The decision and the plan\n")
cat("The expected loss of shipping B (E[max(pA - pB, 0)], the rate given up if A is better):\n")
print(expectedLoss(473, 11289, 412, 11342))
cat("\nWith the third page C of the same test, which arm is best?\n")
print(probBest(c(A = 412, B = 473, C = 455), c(11342, 11289, 11316)))
cat("\nIf the test runs another 5000 visitors per arm: the probability that the final\n",
    "analysis shows P(pB - pA >= 0) >= 0.95 (outcomes drawn from the current posteriors):\n",
    sep = "")
print(predictiveProb(473, 11289, 412, 11342, 5000, 5000))
cat("\nThe size a new test of the same rates would need for 80% power:\n")
print(sampleSize(c(473 / 11289, 412 / 11342), target = 0.8))

# The tail probability curve behind the interval: on screen when
# interactive, or into the file named by the option Tarvolen.demo.plot.
out <- getOption("Tarvolen.demo.plot")
if (!is.null(out)) {
  grDevices::png(out, width = 800, height = 520)
  plot(ci)
  invisible(grDevices::dev.off())
  cat("The tail probability plot is in", out, "\n")
} else if (interactive()) {
  plot(ci)
}
