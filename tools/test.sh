#!/usr/bin/env bash
# The whole test suite: the C++ core's unit tests (GoogleTest, built with
# CMake from the package's sources against BH's Boost headers) and the R
# tests (testthat) of the installed package.  Fails if either fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export R_LIBS_USER="$root/.rlib"
cd "$root"
bash tools/install.sh

echo "== C++ core tests"
bh=$(Rscript -e 'cat(system.file("include", package = "BH"))')
cmake -S tests/cpp -B build/cpp -DBH_INCLUDE_DIR="$bh" >/dev/null
cmake --build build/cpp -j 2 >/dev/null
build/cpp/core_tests --gtest_brief=1
build/cpp/bits_probe >build/cpp/bits.txt
export TARVOLEN_CPP_BITS="$root/build/cpp/bits.txt"

echo "== R tests"
Rscript -e 'res <- testthat::test_dir("tests/testthat", package = "Tarvolen",
                                      load_package = "installed",
                                      reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                                      stop_on_failure = TRUE)'
echo "== R CMD check --as-cran"
# On the tarball built with its vignettes, from a copy of the work tree
# without ignored files (so no object files or libraries come along).  No
# network: the remote incoming checks and the clock check are off; no LaTeX,
# so no PDF manual.  qpdf and HTML Tidy, which --as-cran uses on the
# vignettes and the HTML help, come from Debian.  Fails on any ERROR or
# WARNING and on any NOTE but the expected ones.
need_deb=()
command -v qpdf >/dev/null 2>&1 || need_deb+=(qpdf)
command -v tidy >/dev/null 2>&1 || need_deb+=(tidy)
if [ "${#need_deb[@]}" -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "check: installing ${need_deb[*]} from Debian"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${need_deb[@]}" >/dev/null
  else
    echo "check: missing Debian packages; run as root:" >&2
    echo "  apt-get install -y ${need_deb[*]}" >&2
    exit 1
  fi
fi
check_dir=$(mktemp -d)
trap 'rm -rf "$check_dir"' EXIT
mkdir "$check_dir/Tarvolen"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -co --exclude-standard -z |
    while IFS= read -r -d '' f; do
      if [ -f "$root/$f" ]; then
        mkdir -p "$check_dir/Tarvolen/$(dirname "$f")"
        cp -p "$root/$f" "$check_dir/Tarvolen/$f"
      fi
    done
else
  cp -a "$root/." "$check_dir/Tarvolen/"
  rm -rf "$check_dir/Tarvolen/.rlib" "$check_dir/Tarvolen/build"
fi
start=$(date +%s)
(
  cd "$check_dir"
  export MAKEFLAGS="-j$(nproc)"
  export _R_CHECK_CRAN_INCOMING_REMOTE_=false
  export _R_CHECK_SYSTEM_CLOCK_=false
  R CMD build --no-manual Tarvolen >build.log 2>&1 || { cat build.log >&2; exit 1; }
  R CMD check --as-cran --no-manual Tarvolen_*.tar.gz >check.log 2>&1 || true
  Rscript --vanilla - Tarvolen.Rcheck/00check.log <<'REOF'
log_file <- commandArgs(trailingOnly = TRUE)[[1]]
if (!file.exists(log_file)) stop("R CMD check left no log")
lines <- readLines(log_file, warn = FALSE)
# Each item: a line "* checking ... STATUS", or a status alone on a line
# (as some checks log it), and the lines up to the next item.
starts <- grep("^\\* |^ ?(NOTE|WARNING|ERROR)$", lines)
ends <- c(starts[-1L] - 1L, length(lines))
items <- Map(function(a, b) lines[a:b], starts, ends)
status <- vapply(items, function(x) trimws(sub("^.* \\.\\.\\. ", "", x[1L])), "")
flagged <- which(grepl("^(NOTE|WARNING|ERROR)", status))
# The NOTEs the package's design forces: symbols are not registered (the
# package keeps useDynLib(Tarvolen) without .registration), and the incoming
# check of a first submission.
expected <- function(x) {
  head <- x[1L]
  body <- paste(x[-1L], collapse = "\n")
  if (grepl("checking compiled code \\.\\.\\. NOTE", head)) {
    rest <- gsub("File .Tarvolen/libs/Tarvolen.so.:|Found no calls to: .R_registerRoutines., .R_useDynamicSymbols.|It is good practice to register native routines and to disable symbol|search\\.|See .Writing portable packages. in the .Writing R Extensions. manual\\.|\\s", "", body)
    return(!nzchar(rest))
  }
  if (grepl("checking CRAN incoming feasibility \\.\\.\\. NOTE", head)) {
    rest <- gsub("Maintainer: [^\n]*|New submission|\\s", "", body)
    return(!nzchar(rest))
  }
  FALSE
}
bad <- FALSE
for (i in flagged) {
  x <- items[[i]]
  if (expected(x)) {
    cat("check: expected:", sub("^\\* ", "", x[1L]), "\n")
  } else {
    bad <- TRUE
    cat(x, sep = "\n")
  }
}
status_line <- grep("^Status: ", lines, value = TRUE)
if (!length(grep("^\\* DONE", lines))) bad <- TRUE
cat("check:", if (length(status_line)) status_line else "no status", "\n")
if (bad) {
  cat("check: unexpected problems above; the full log is", log_file, "\n")
  quit(status = 1)
}
REOF
) || {
  mkdir -p "$root/build/Rcheck"
  cp "$check_dir"/*.log "$check_dir"/Tarvolen.Rcheck/*.log "$check_dir"/Tarvolen.Rcheck/*.out \
    "$root/build/Rcheck/" 2>/dev/null || true
  cp -r "$check_dir"/Tarvolen.Rcheck/tests "$root/build/Rcheck/" 2>/dev/null || true
  echo "R CMD check failed; its logs are in build/Rcheck" >&2
  exit 1
}
echo "check: R CMD check took $(( $(date +%s) - start )) s"
echo "== all tests passed"
