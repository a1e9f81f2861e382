#!/usr/bin/env bash
# The reliability stages, one after the other, each on its own build:
#   1. sanitize  (tools/sanitize.sh): the package and the C++ tests with
#      gcc's address/undefined/float-cast-overflow sanitizers; the whole C++
#      and R suites and the gctorture pass on them;
#   2. fuzz      (fuzz/run.sh): the libFuzzer harnesses of the core, clang,
#      FUZZ_SECONDS per target (default 60), two at a time;
#   3. valgrind  (tools/valgrind.sh): memcheck over a representative subset
#      of the R tests, the stack imbalance check and the gctorture pass.
#
#   tools/reliability.sh [STAGE...]      (default: all three)
#
# Prints each stage's time and ends with "reliability: N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
stages=("$@")
[ "${#stages[@]}" -gt 0 ] || stages=(sanitize fuzz valgrind)

passed=0
failed=0
failures=()
for s in "${stages[@]}"; do
  start=$(date +%s)
  case "$s" in
    sanitize) bash tools/sanitize.sh ;;
    fuzz) bash fuzz/run.sh -t "${FUZZ_SECONDS:-60}" -j 2 ;;
    valgrind) bash tools/valgrind.sh ;;
    *) echo "reliability: unknown stage '$s'" >&2; false ;;
  esac
  status=$?
  echo "== reliability: $s $([ $status -eq 0 ] && echo ok || echo FAILED) in $(( $(date +%s) - start )) s"
  if [ $status -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$s"); fi
done
[ "$failed" -eq 0 ] || echo "reliability: failed stages: ${failures[*]}"
echo "reliability: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
