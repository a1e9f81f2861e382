#!/usr/bin/env bash
# Builds and installs the package with its vignette, then runs the example
# A/B analysis: each arm's rate, the probability that B beats A, the
# interval for the difference, practical equivalence and a Monte Carlo
# check.  The plot of the interval goes to build/ab_test.png, the picture of
# the lift (each arm's posterior, then the density of B's lift over A with
# its interval and P(lift >= 0)) to build/ab_lift.png.  Needs only R
# packages (no root): the test tools are the test command's business.  A
# rerun on an unchanged tree skips the build (tools/install.sh).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$tv_root/tools/install.sh"
mkdir -p "$tv_root/build"
TARVOLEN_PLOT="$tv_root/build/ab_test.png" TARVOLEN_LIFT="$tv_root/build/ab_lift.png" Rscript -e '
  options(Tarvolen.demo.plot = Sys.getenv("TARVOLEN_PLOT"))
  demo("ab_test", package = "Tarvolen", ask = FALSE, echo = FALSE)
  lift <- Sys.getenv("TARVOLEN_LIFT")
  grDevices::png(lift, width = 1100, height = 500, res = 100)
  ab <- Tarvolen::abTest(data.frame(page = c("A", "B"), purchases = c(412, 473),
                                    visits = c(11342, 11289)),
                         succ = "purchases", trials = "visits", arm = "page")
  plot(ab)
  invisible(grDevices::dev.off())
  cat("The picture of the lift of B over A is in", lift, "
")
  html <- system.file("doc", "ab-test.html", package = "Tarvolen")
  if (!nzchar(html)) stop("the vignette was not installed")
  cat("\nThe vignette \"Judging an A/B test\" walks through this analysis:\n",
      "  vignette(\"ab-test\", package = \"Tarvolen\")   # in R, with R_LIBS_USER=",
      Sys.getenv("R_LIBS_USER"), "\n  ", html, "\n", sep = "")'
