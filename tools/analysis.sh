#!/usr/bin/env bash
# Builds and installs the package, then runs the example A/B analysis.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export R_LIBS_USER="$root/.rlib"
bash "$root/tools/install.sh"
Rscript -e 'demo("ab_test", package = "Tarvolen", ask = FALSE, echo = FALSE)'
