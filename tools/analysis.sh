#!/usr/bin/env bash
# Builds and installs the package, then runs the example A/B analysis: each
# arm's rate, the probability that B beats A, the interval for the
# difference, practical equivalence and a Monte Carlo check.  The plot of
# the interval goes to build/ab_test.png.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export R_LIBS_USER="$root/.rlib"
bash "$root/tools/install.sh"
mkdir -p "$root/build"
TARVOLEN_PLOT="$root/build/ab_test.png" Rscript -e '
  options(Tarvolen.demo.plot = Sys.getenv("TARVOLEN_PLOT"))
  demo("ab_test", package = "Tarvolen", ask = FALSE, echo = FALSE)'
