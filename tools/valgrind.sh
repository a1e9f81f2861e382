#!/usr/bin/env bash
# The valgrind and protection stage:
# - memcheck over the R tests (R -d valgrind) on a -O1 -g build of the
#   package: no error and no definitely lost block in any process (the
#   watched fuzz calls run in forked children, each with its own log); a
#   definitely lost block allocated from the package's own code is named
#   as such (this stage is the one that sees the package's leaks: the
#   sanitizer stage runs R with the leak checker off);
# - no "stack imbalance" warning on the run's stderr;
# - a gctorture pass over every entry point (fuzz/r/gctorture.R).
#
#   tools/valgrind.sh [FILTER]
#
# FILTER is testthat's file filter; by default a representative subset of
# the R tests runs under memcheck (see `subset` below), since the whole suite
# takes too long there; VALGRIND_TESTS=all runs all of it.  Logs:
# build/valgrind/.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Under memcheck: the entry points with their hostile values (the failing
# ones) and random calls, the exported functions' random calls on the batch
# entry points, one and two threads (fuzz, light under valgrind), and the
# regressions.  Left out for time: valgrind runs
# the x87 long double that Boost's Beta functions use inside at double
# precision, and some of their series then run to their iteration limit or
# end wrong, so computations with thousands of trials can take minutes each
# there (the two-sample, entry-point and threads tests) or miss their
# reference values (singleCI for 1000 of 10000 has mass 1 instead of 0.95
# under memcheck: the one-sample tests); and the plain-R tests (result
# classes, validation, bit tables).
subset='^(fuzz|regressions)$'
if [ "${VALGRIND_TESTS:-}" = "all" ]; then subset=''; fi
filter=${1:-$subset}

command -v valgrind >/dev/null 2>&1 || need_debian valgrind valgrind

begin_stage valgrind
mkdir -p "$out/logs"

# --- a -O1 -g build, for exact stack traces ---------------------------------------
cat >"$out/Makevars" <<'EOF'
# Written by tools/valgrind.sh.
CXXFLAGS = -g -O1
CXX11FLAGS = -g -O1
CXX14FLAGS = -g -O1
CXX17FLAGS = -g -O1
CXX20FLAGS = -g -O1
EOF
echo "== valgrind: building the package with -g -O1"
install_with_flags "$out/Makevars"

# --- memcheck over the R tests -----------------------------------------------------
echo "== valgrind: memcheck over the R tests ${filter:+matching $filter}"
vg="valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite"
vg="$vg --num-callers=30 --log-file=$out/logs/vg.%p.log"
# Where an uninitialised value came from: slower by about half; for a
# developer chasing a report.
[ "${VALGRIND_ORIGINS:-0}" = "1" ] && vg="$vg --track-origins=yes"
status=0
R_LIBS="$out/lib" TARVOLEN_CHECK_STAGE=valgrind TARVOLEN_TEST_FILTER="$filter" \
  with_limit 3600 "valgrind: R tests" \
  R -d "$vg" --vanilla --slave -e 'source("fuzz/r/run_tests.R")' --args "$out/lib" \
  >"$out/r.log" 2>"$out/r.stderr" || status=$?
tail -2 "$out/r.log"

# --- gctorture ---------------------------------------------------------------------
echo "== valgrind: gctorture over every entry point"
gstatus=0
R_LIBS="$out/lib" with_limit 1200 "valgrind: gctorture" \
  Rscript fuzz/r/gctorture.R "$out/lib" >"$out/gctorture.log" \
  2>"$out/gctorture.stderr" || gstatus=$?
tail -1 "$out/gctorture.log"

# --- verdict -----------------------------------------------------------------------
bad=0
logs=("$out"/logs/vg.*.log)
[ -e "${logs[0]}" ] || { echo "valgrind: no memcheck log was written" >&2; exit 1; }
# A process that exec'd another program (R's system() and the like) leaves a
# log without a summary; it counts only if it reports an error before that.
report='^==[0-9]+== (Invalid|Conditional jump|Use of uninitialised|Syscall param|Mismatched|Source and destination|Argument .* of function|.*definitely lost in)'
for f in "${logs[@]}"; do
  if grep -q 'ERROR SUMMARY' "$f"; then
    grep -q 'ERROR SUMMARY: 0 errors' "$f" && continue
  elif ! grep -Eq "$report" "$f"; then
    continue
  fi
  echo "valgrind: errors in $f:" >&2
  grep -E -B2 -A25 'Invalid|uninitialised|definitely lost in|Mismatched|overlap|free\(\)' "$f" \
    | head -80 >&2
  bad=1
done
# A definitely lost block whose allocation stack passes through the
# package's code (a frame in one of its source files, or in its library
# where there are no line numbers): the package's own leak.
own=$(find src -name '*.cpp' -o -name '*.h' | sed 's|.*/||; s/\./\\./g' | sort -u | paste -sd'|')
own="\\(($own):[0-9]+\\)|Tarvolen\\.so"
for f in "${logs[@]}"; do
  if OWN=$own awk '/definitely lost in loss record/ {rec = 1; next}
          rec && $0 ~ ENVIRON["OWN"] {found = 1}
          rec && /^==[0-9]+== *$/ {rec = 0}
          END {exit !found}' "$f"; then
    echo "valgrind: a block allocated by the package is definitely lost ($f):" >&2
    grep -A25 'definitely lost in loss record' "$f" | head -40 >&2
    bad=1
  fi
done
echo "valgrind: ${#logs[@]} processes checked, $(grep -h 'ERROR SUMMARY' "${logs[@]}" \
  | awk '{s += $4} END {print s + 0}') errors"
for f in "$out/r.stderr" "$out/gctorture.stderr"; do
  if grep -q 'stack imbalance' "$f"; then
    echo "valgrind: stack imbalance warnings in $f:" >&2
    grep 'stack imbalance' "$f" | head >&2
    bad=1
  fi
done
if [ "$status" -ne 0 ] || [ "$gstatus" -ne 0 ] || [ "$bad" -ne 0 ]; then
  echo "valgrind: FAILED (R tests exit $status, gctorture exit $gstatus)" >&2
  [ "$status" -ne 0 ] && tail -40 "$out/r.stderr" >&2 && tail -40 "$out/r.log" >&2
  exit 1
fi
echo "valgrind: clean"
