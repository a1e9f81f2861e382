#!/usr/bin/env bash
# The sanitizer stage: the package and the C++ tests built with gcc's
# address, undefined-behaviour and float-cast-overflow sanitizers, every
# report fatal, and the whole C++ and R test suites run on those builds
# (with what the test command leaves out for time: the full fuzz file and
# the real case that reaches the reference method's work limit).
#
#   tools/sanitize.sh
#
# The flags reach R CMD INSTALL through a flags file named by
# R_MAKEVARS_USER (src/Makevars is left alone); the sanitized package goes to
# build/sanitize/lib, ahead of ./.rlib on the library path.  R itself is not
# instrumented, so it runs with gcc's libasan preloaded and with the leak
# checker off (it would report R's own start-up allocations: leaks of the
# package's own code are the valgrind stage's); the C++ tests run with the
# leak checker on.  Any sanitizer report, failed test or "stack imbalance"
# warning fails the stage.  Logs: build/sanitize/*.log.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
begin_stage sanitize
san="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"

# --- gcc's sanitizer runtimes ------------------------------------------------
libasan=$(gcc -print-file-name=libasan.so)
libubsan=$(gcc -print-file-name=libubsan.so)
if [ ! -e "$libasan" ] || [ ! -e "$libubsan" ]; then
  need_debian sanitize libasan8 libubsan1
  libasan=$(gcc -print-file-name=libasan.so)
fi
libasan=$(readlink -f "$libasan")

# --- the sanitized package -----------------------------------------------------
cat >"$out/Makevars" <<EOF
# Written by tools/sanitize.sh.
SAN = $san
CFLAGS = -g -O1 \$(SAN)
CXXFLAGS = -g -O1 \$(SAN)
CXX11FLAGS = -g -O1 \$(SAN)
CXX14FLAGS = -g -O1 \$(SAN)
CXX17FLAGS = -g -O1 \$(SAN)
CXX20FLAGS = -g -O1 \$(SAN)
LDFLAGS = \$(SAN)
EOF
echo "== sanitize: building the package with $san"
# --no-test-load: the load test after installing would load the library
# without the preloaded runtime; the tests below load it properly.
install_with_flags "$out/Makevars" --no-test-load
grep -q -- "-fsanitize=address" "$out/install.log" || {
  echo "sanitize: the flags file did not reach the compiler" >&2; exit 1; }

# --- the sanitized C++ tests ---------------------------------------------------
echo "== sanitize: C++ core tests"
build_cpp_tests "$san"
status=0
(cd "$out/cpp" &&
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest -j 2 --output-on-failure) >"$out/cpp.log" 2>&1 || status=$?
grep -E "tests passed" "$out/cpp.log" || tail -3 "$out/cpp.log"
# The R tests compare the package with the C++ build's bit table, when given.
if [ -x "$out/cpp/bits_probe" ]; then
  ASAN_OPTIONS=detect_leaks=1 with_limit 300 bits_probe "$out/cpp/bits_probe" >"$out/bits.txt"
  export TARVOLEN_CPP_BITS="$out/bits.txt"
fi

# --- the R tests on the sanitized package --------------------------------------
echo "== sanitize: R tests (libasan preloaded)"
rstatus=0
LD_PRELOAD="$libasan" \
ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
R_LIBS="$out/lib" TARVOLEN_CHECK_STAGE=sanitize NOT_CRAN=true \
  with_limit 2400 "sanitize: R tests" \
  Rscript -e 'source("fuzz/r/run_tests.R")' "$out/lib" >"$out/r.log" 2>"$out/r.stderr" || rstatus=$?
tail -4 "$out/r.log"
echo "== sanitize: gctorture over every entry point (libasan preloaded)"
gstatus=0
LD_PRELOAD="$libasan" ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 R_LIBS="$out/lib" \
  with_limit 1200 "sanitize: gctorture" \
  Rscript fuzz/r/gctorture.R "$out/lib" >"$out/gctorture.log" 2>"$out/gctorture.stderr" || gstatus=$?
tail -1 "$out/gctorture.log"

# --- verdict -------------------------------------------------------------------
# Leak reports can come from the C++ tests only (R runs with the leak
# checker off).
reports='ERROR: AddressSanitizer|runtime error:|stack imbalance|SUMMARY: (Address|Undefined)Sanitizer'
found=0
for f in "$out/cpp.log" "$out/r.stderr" "$out/r.log" "$out/gctorture.stderr"; do
  pattern=$reports
  [ "$f" = "$out/cpp.log" ] && pattern="$reports|ERROR: LeakSanitizer|SUMMARY: LeakSanitizer"
  if grep -Eq "$pattern" "$f"; then
    echo "sanitize: reports in $f:" >&2
    grep -E -A12 "$pattern" "$f" | head -60 >&2
    found=1
  fi
done
if [ "$status" -ne 0 ] || [ "$rstatus" -ne 0 ] || [ "$gstatus" -ne 0 ] || [ "$found" -ne 0 ]; then
  echo "sanitize: FAILED (C++ tests exit $status, R tests exit $rstatus, gctorture exit $gstatus)" >&2
  [ "$rstatus" -ne 0 ] && tail -40 "$out/r.stderr" >&2
  exit 1
fi
echo "sanitize: clean"
