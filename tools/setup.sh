#!/usr/bin/env bash
# Installs what building and testing Tarvolen needs, and only what is missing.
# Safe to run again: a second run checks and returns within seconds.
#
#   R packages (Rcpp, BH, testthat, knitr) -> ./.rlib, a project-local library
#   Debian packages (cmake, libgtest-dev)   -> the system, with apt-get (as root)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export R_LIBS_USER="$root/.rlib"
mkdir -p "$R_LIBS_USER"

# --- Debian packages -------------------------------------------------------
need_deb=()
command -v cmake >/dev/null 2>&1 || need_deb+=(cmake)
[ -f /usr/include/gtest/gtest.h ] || need_deb+=(libgtest-dev)
command -v g++ >/dev/null 2>&1 || need_deb+=(g++)
if [ "${#need_deb[@]}" -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${need_deb[*]} from Debian"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${need_deb[@]}"
  else
    echo "setup: missing Debian packages; run as root:" >&2
    echo "  apt-get install -y ${need_deb[*]}" >&2
    exit 1
  fi
fi

# --- R packages ------------------------------------------------------------
Rscript --vanilla - "$R_LIBS_USER" <<'REOF'
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
.libPaths(c(lib, .libPaths()))
wanted <- c("Rcpp", "BH", "testthat", "knitr", "markdown", "litedown")
have <- vapply(wanted, function(p) nzchar(system.file(package = p)), logical(1))
missing <- wanted[!have]
if (length(missing)) {
  message("setup: installing ", paste(missing, collapse = ", "), " into ", lib)
  install.packages(missing, lib = lib, repos = "https://cloud.r-project.org",
                   Ncpus = 2L, quiet = TRUE)
  still <- missing[!vapply(missing, function(p) nzchar(system.file(package = p)),
                           logical(1))]
  if (length(still)) stop("setup: could not install ", paste(still, collapse = ", "))
}
REOF
