# The benchmark cases, shared by bench/run.R and bench/fast.R.

# One case: the two samples, and the job parameters.  `scenario`:
# - balanced: two arms of N/2, 12% successes against a rate 1.5 standard
#   errors lower (a borderline A/B test at every size);
# - lopsided: arms of 0.9 N and 0.1 N with rare successes (2%, and 1.5
#   standard errors lower), so that the small arm is pinned at 0 for small N;
# - pinned: two arms of N/2 with 0 and 1 successes (posteriors pinned at 0).
make_case <- function(N, scenario) {
  if (scenario == "balanced") {
    n1 <- N / 2; n2 <- N / 2; p <- 0.12
    se <- sqrt(p * (1 - p) * (1 / n1 + 1 / n2))
    s1 <- round(p * n1); s2 <- max(0, round(n2 * (p - 1.5 * se)))
  } else if (scenario == "lopsided") {
    n1 <- 0.9 * N; n2 <- 0.1 * N; p <- 0.02
    se <- sqrt(p * (1 - p) * (1 / n1 + 1 / n2))
    s1 <- round(p * n1); s2 <- max(0, round(n2 * (p - 1.5 * se)))
  } else {
    n1 <- N / 2; n2 <- N / 2; s1 <- 0; s2 <- 1
  }
  var_beta <- function(a, b) a * b / ((a + b)^2 * (a + b + 1))
  sd_diff <- sqrt(var_beta(s1 + 1, n1 - s1 + 1) + var_beta(s2 + 1, n2 - s2 + 1))
  data.frame(N = N, scenario = scenario, s1 = s1, n1 = n1, s2 = s2, n2 = n2,
             delta = 0, tailProb = 0.025, alphaLevel = 0.05,
             halfWidth = signif(sd_diff, 3), stringsAsFactors = FALSE)
}
scenarios <- c("balanced", "lopsided", "pinned")
