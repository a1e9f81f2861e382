#!/usr/bin/env bash
# The whole test suite: the C++ core's unit tests (GoogleTest, built with
# CMake from the package's sources against BH's Boost headers), the R tests
# (testthat) of the installed package, and R CMD check --as-cran.  Fails if
# any fails.  Installs the test tools first (tools/setup.sh --test).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root=$tv_root
cd "$root"
bash tools/setup.sh --test
bash tools/install.sh

echo "== C++ core tests"
# Each test under ctest's time limit (tests/cpp/CMakeLists.txt).
cmake -S tests/cpp -B build/cpp -DBH_INCLUDE_DIR="$(bh_include)" >/dev/null
cmake --build build/cpp -j 2 >/dev/null
(cd build/cpp && ctest -j 2 --output-on-failure >ctest.log 2>&1) || {
  cat build/cpp/ctest.log >&2; echo "C++ core tests failed" >&2; exit 1; }
grep -E "tests passed|Total Test time" build/cpp/ctest.log
with_limit 60 "bits_probe" build/cpp/bits_probe >build/cpp/bits.txt
export TARVOLEN_CPP_BITS="$root/build/cpp/bits.txt"

echo "== R tests"
# NOT_CRAN: the tests kept off R CMD check (the interrupt test, which sends
# itself SIGINT) run here.  The limit is a hang's, far above the usual time.
# On a terminal the progress reporter redraws its line; into a file or a
# pipe (CI, a log) that is mostly spinner frames, so there each test file
# gets one line of its own (testthat's summary reporter: the file, a dot
# per expectation, and the failures at the end).
if [ -t 1 ]; then reporter=progress; else reporter=summary; fi
NOT_CRAN=true TARVOLEN_REPORTER=$reporter with_limit 900 "R tests" \
  Rscript -e 'reporter <- if (Sys.getenv("TARVOLEN_REPORTER") == "progress") {
                testthat::ProgressReporter$new(show_praise = FALSE)
              } else testthat::SummaryReporter$new(show_praise = FALSE)
              res <- testthat::test_dir("tests/testthat", package = "Tarvolen",
                                        load_package = "installed", reporter = reporter,
                                        stop_on_failure = TRUE)'
echo "== R CMD check --as-cran"
# On the tarball built with its vignettes, from a copy of the work tree
# without ignored files (so no object files or libraries come along).  No
# network: the remote incoming checks and the clock check are off; no LaTeX,
# so no PDF manual.  qpdf and HTML Tidy, which --as-cran uses on the
# vignettes and the HTML help, come from Debian.  Fails on any ERROR or
# WARNING and on any NOTE that the machine does not explain.
deb=()
command -v qpdf >/dev/null 2>&1 || deb+=(qpdf)
command -v tidy >/dev/null 2>&1 || deb+=(tidy)
need_debian check "${deb[@]}"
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
  export MAKEFLAGS="-j4"
  export _R_CHECK_CRAN_INCOMING_REMOTE_=false
  export _R_CHECK_SYSTEM_CLOCK_=false
  R CMD build --no-manual Tarvolen >build.log 2>&1 || { cat build.log >&2; exit 1; }
  # The check installs its shared object stripped of debug information only,
  # as CRAN's machines install packages: R's default flags (-g) make the
  # library 13 MB, over the installed-size limit, where the code is under
  # 2 MB.  Only the debug information goes (strip --strip-debug): the check
  # of the routine registration reads the symbol table.
  export _R_SHLIB_STRIP_=true
  export R_STRIP_SHARED_LIB="strip --strip-debug"
  with_limit 1800 "R CMD check" R CMD check --as-cran --no-manual Tarvolen_*.tar.gz >check.log 2>&1 || true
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
# The NOTEs that the machine explains, not the package: the incoming check
# of a first submission (which names the maintainer), and a clock that
# cannot be checked without network.  Any other NOTE fails.
expected <- function(x) {
  head <- x[1L]
  body <- paste(x[-1L], collapse = "\n")
  if (grepl("checking CRAN incoming feasibility \\.\\.\\. NOTE", head)) {
    rest <- gsub("Maintainer: [^\n]*|New submission|\\s", "", body)
    return(!nzchar(rest))
  }
  if (grepl("checking for future file timestamps \\.\\.\\. NOTE", head)) {
    rest <- gsub("unable to verify current time|\\s", "", body)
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
