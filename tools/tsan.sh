#!/usr/bin/env bash
# The ThreadSanitizer stage: data races in the thread pool and the batch
# code.
#   1. the C++ tests built with gcc's -fsanitize=thread: all of them once,
#      then the pool's tests (ParallelFor.*) TSAN_REPEAT times (default 50),
#      since a race shows only when the threads happen to meet;
#   2. the package built with -fsanitize=thread, and the threads tests
#      (tests/testthat/test-threads.R, the batch entry points on 1 to 3
#      threads) run 3 times on it, with libtsan preloaded into R.
# Any ThreadSanitizer report or failed test fails the stage.  Logs:
# build/tsan/.
#
#   tools/tsan.sh
#
# R runs as R CMD env ... bin/exec/R, so that only R's own executable gets
# the preloaded runtime (R's start-up shell script crashes under it), and
# under setarch -R: ThreadSanitizer needs the fixed memory layout that
# turning address randomisation off gives.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
begin_stage tsan
tsan="-fsanitize=thread -fno-omit-frame-pointer"
libtsan=$(gcc -print-file-name=libtsan.so)
if [ ! -e "$libtsan" ]; then
  need_debian tsan libtsan2
  libtsan=$(gcc -print-file-name=libtsan.so)
fi
libtsan=$(readlink -f "$libtsan")
norandom=(setarch "$(uname -m)" -R)
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"

# --- the C++ tests -------------------------------------------------------------
echo "== tsan: C++ core tests with $tsan"
build_cpp_tests "$tsan"
status=0
# Each test as its own process, two at a time (ctest; a failing test's
# output, a report among it, goes to the log).
(cd "$out/cpp" && with_limit 900 "tsan: C++ tests" "${norandom[@]}" ctest -j 2 --output-on-failure) \
  >"$out/cpp.log" 2>&1 || status=$?
repeat=${TSAN_REPEAT:-50}
# The pool's tests but the one-thread polling test (one thread, and slow).
with_limit 1800 "tsan: repeated pool tests" "${norandom[@]}" "$out/cpp/core_tests" --gtest_brief=1 \
  --gtest_filter='ParallelFor.*:-ParallelFor.OneThreadPollsByElapsedTime' --gtest_repeat="$repeat" \
  >"$out/pool.log" 2>&1 || status=$?
echo "tsan: C++ tests once, the pool's tests $repeat times (exit $status)"

# --- the package on R ----------------------------------------------------------
echo "== tsan: the threads tests on the package built with $tsan"
cat >"$out/Makevars" <<EOF
# Written by tools/tsan.sh.
CXXFLAGS = -g -O1 $tsan
CXX17FLAGS = -g -O1 $tsan
LDFLAGS = $tsan
EOF
install_with_flags "$out/Makevars" --no-test-load
grep -q -- "-fsanitize=thread" "$out/install.log" || {
  echo "tsan: the flags file did not reach the compiler" >&2; exit 1; }
rstatus=0
for k in 1 2 3; do
  R_LIBS="$out/lib" TARVOLEN_CHECK_STAGE=tsan TARVOLEN_TEST_FILTER='^threads$' \
    with_limit 900 "tsan: threads tests" \
    R CMD env LD_PRELOAD="$libtsan" "${norandom[@]}" "$(R RHOME)/bin/exec/R" --vanilla --slave \
    -f fuzz/r/run_tests.R --args "$out/lib" >"$out/r.$k.log" 2>&1 || rstatus=$?
  tail -1 "$out/r.$k.log"
done

# --- verdict -------------------------------------------------------------------
reports='ThreadSanitizer'
found=0
for f in "$out"/cpp.log "$out"/pool.log "$out"/r.*.log; do
  if grep -q "$reports" "$f"; then
    echo "tsan: reports in $f:" >&2
    grep -A30 "WARNING: ThreadSanitizer" "$f" | head -60 >&2
    found=1
  fi
done
if [ "$status" -ne 0 ] || [ "$rstatus" -ne 0 ] || [ "$found" -ne 0 ]; then
  echo "tsan: FAILED (C++ tests exit $status, R tests exit $rstatus)" >&2
  exit 1
fi
echo "tsan: clean"
