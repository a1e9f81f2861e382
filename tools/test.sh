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
echo "== all tests passed"
