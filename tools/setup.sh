#!/usr/bin/env bash
# Installs what building Tarvolen needs, and only what is missing.  Safe to
# run again: a second run checks and returns within seconds.
#
#   tools/setup.sh          the package and its vignette: Rcpp, BH, knitr and
#                           litedown from the session's CRAN mirror into
#                           ./.rlib, a project-local library (any user)
#   tools/setup.sh --test   also what the tests need: testthat and withr,
#                           and the suggested packages that abTest()'s tests
#                           use (generics; RSQLite, DBI, dplyr and dbplyr for
#                           a database table; future and future.apply for a
#                           plan) into ./.rlib, cmake and GoogleTest from Debian
#                           (installed as root; otherwise the apt-get command
#                           to run is printed)
#
# The mirror is R's `repos` option (R's site profile usually sets it; else
# set it in ~/.Rprofile: options(repos = c(CRAN = "<the URL of a mirror>"))).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

wanted="Rcpp BH knitr litedown"
deb=()
command -v g++ >/dev/null 2>&1 || deb+=(g++)
if [ "${1:-}" = "--test" ]; then
  wanted="$wanted testthat withr generics RSQLite DBI dplyr dbplyr future future.apply"
  command -v cmake >/dev/null 2>&1 || deb+=(cmake)
  [ -f /usr/include/gtest/gtest.h ] || deb+=(libgtest-dev)
fi
need_debian setup "${deb[@]}"

# Not --vanilla: the site profile is where R's `repos` option usually comes from.
Rscript - "$R_LIBS_USER" $wanted <<'REOF'
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
wanted <- args[-1]
.libPaths(c(lib, .libPaths()))
have <- function(p) nzchar(system.file(package = p))
missing <- wanted[!vapply(wanted, have, logical(1))]
if (length(missing)) {
  repos <- getOption("repos")
  if (!length(repos) || all(repos %in% c("", "@CRAN@"))) {
    message("setup: R's `repos` option names no CRAN mirror, so ",
            paste(missing, collapse = ", "), " cannot be installed.\n",
            "  Set one in ~/.Rprofile, for example\n",
            "    options(repos = c(CRAN = \"<the URL of a CRAN mirror>\"))\n",
            "  (in an interactive R session, chooseCRANmirror() lists them).")
    quit(status = 1)
  }
  message("setup: installing ", paste(missing, collapse = ", "), " into ", lib)
  install.packages(missing, lib = lib, Ncpus = 2L, quiet = TRUE)
  still <- missing[!vapply(missing, have, logical(1))]
  if (length(still)) stop("setup: could not install ", paste(still, collapse = ", "))
}
REOF
