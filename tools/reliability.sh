#!/usr/bin/env bash
# The reliability stages, one after the other, each on its own build (the
# first needs none):
#   1. document  (tools/document.sh --check): man/ and NAMESPACE are what
#      roxygen2 generates from R/ (installs roxygen2 into ./.rlib first);
#   2. sanitize  (tools/sanitize.sh): the package and the C++ tests with
#      gcc's address/undefined/float-cast-overflow sanitizers; the whole C++
#      and R suites (the fuzz tests in full) and the gctorture pass on them;
#   3. tsan      (tools/tsan.sh): the C++ tests, the thread pool's many
#      times, and the threads tests of the package, with ThreadSanitizer;
#   4. fuzz      (fuzz/run.sh): the libFuzzer harnesses of the core, clang,
#      FUZZ_SECONDS per target (default 60), two at a time;
#   5. valgrind  (tools/valgrind.sh): memcheck over a representative subset
#      of the R tests (no error, and no definitely lost block), the stack
#      imbalance check and the gctorture pass.
# These are the stages that catch protect-stack and garbage-collection
# faults (gctorture, the stack imbalance check) and the package's leaks
# (memcheck): the test command does not.
#
#   tools/reliability.sh [STAGE...]      (default: all five)
#
# Each stage has a time limit (a hang, not a slow run: about three times its
# usual time) and fails with a message when it is reached.  Prints each
# stage's time and ends with "reliability: N passed, N failed".
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$tv_root"
stages=("$@")
[ "${#stages[@]}" -gt 0 ] || stages=(document sanitize tsan fuzz valgrind)

passed=0
failed=0
failures=()
for s in "${stages[@]}"; do
  start=$(date +%s)
  case "$s" in
    document) with_limit 1200 "reliability: document" bash tools/document.sh --check ;;
    sanitize) with_limit 3600 "reliability: sanitize" bash tools/sanitize.sh ;;
    tsan) with_limit 2400 "reliability: tsan" bash tools/tsan.sh ;;
    fuzz) with_limit $((3 * ${FUZZ_SECONDS:-60} + 1200)) "reliability: fuzz" \
      bash fuzz/run.sh -t "${FUZZ_SECONDS:-60}" -j 2 ;;
    valgrind) with_limit 3600 "reliability: valgrind" bash tools/valgrind.sh ;;
    *) echo "reliability: unknown stage '$s'" >&2; false ;;
  esac
  status=$?
  echo "== reliability: $s $([ $status -eq 0 ] && echo ok || echo FAILED) in $(( $(date +%s) - start )) s"
  if [ $status -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$s"); fi
done
[ "$failed" -eq 0 ] || echo "reliability: failed stages: ${failures[*]}"
echo "reliability: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
