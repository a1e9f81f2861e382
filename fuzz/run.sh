#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the core (clang, with address, undefined
# and float-cast-overflow sanitizers) and runs each for a bounded time.
#
#   fuzz/run.sh [-t SECONDS] [-j JOBS] [TARGET...]
#       Replays fuzz/corpus/TARGET and fuzz/regressions/TARGET, then fuzzes
#       for SECONDS in all (default 60) per target, JOBS targets at a time
#       (default 2).  New inputs go to a scratch folder, not to the
#       repository.  Fails if any target reports: a sanitizer error, a broken
#       property, a crash, an input slower than the per-input timeout
#       (FUZZ_TIMEOUT, default 300 s: a hang, not a slow input; the slowest
#       seen take about 90 s with the sanitizers) or memory beyond 4 GiB.
#       The mutations follow FUZZ_SEED (default 1), so a run repeats the
#       last one's inputs as far as it gets; FUZZ_SEED=0 picks a new seed.
#   fuzz/run.sh --merge [-t SECONDS] TARGET...
#       Fuzzes as above, then merges the inputs that add coverage into
#       fuzz/corpus/TARGET (for a developer; commit the result).
#
# Targets: single_ci pdiff pdiff_ci pdiff_region text (all by default).
# Crash inputs are kept in build/fuzz/artifacts/TARGET/; reproduce one with
#   build/fuzz/fuzz_TARGET build/fuzz/artifacts/TARGET/crash-...
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"
root=$tv_root
cd "$root"

seconds=60
jobs=2
merge=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    -t) seconds=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    --merge) merge=1; shift ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ "${#targets[@]}" -gt 0 ] || targets=(single_ci pdiff pdiff_ci pdiff_region text)
timeout_s=${FUZZ_TIMEOUT:-300}

# --- clang with libFuzzer ----------------------------------------------------
probe_fuzzer() {
  local cxx=$1 dir
  dir=$(mktemp -d)
  printf '%s\n' '#include <cstdint>' '#include <cstddef>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$dir/p.cpp"
  "$cxx" -fsanitize=fuzzer,address,undefined "$dir/p.cpp" -o "$dir/p" >/dev/null 2>&1
  local ok=$?
  rm -rf "$dir"
  return $ok
}
cxx=${FUZZ_CXX:-}
if [ -z "$cxx" ]; then
  for c in clang++-14 clang++; do
    if command -v "$c" >/dev/null 2>&1 && probe_fuzzer "$c"; then cxx=$c; break; fi
  done
fi
if [ -z "$cxx" ]; then
  need_debian fuzz clang-14 libclang-rt-14-dev
  probe_fuzzer clang++-14 || { echo "fuzz: clang++-14 cannot link a fuzzer" >&2; exit 1; }
  cxx=clang++-14
fi

# --- Boost headers (BH) --------------------------------------------------------
bh=${BH_INCLUDE_DIR:-}
if [ -z "$bh" ]; then
  [ -d "$R_LIBS_USER/BH" ] || bash tools/setup.sh
  bh=$(bh_include)
fi
[ -f "$bh/boost/math/distributions/beta.hpp" ] || { echo "fuzz: no Boost headers in '$bh'" >&2; exit 1; }

out="$root/build/fuzz"
mkdir -p "$out"
echo "== fuzz: building ${targets[*]} with $cxx"
make -s -C fuzz -j "$jobs" CXX="$cxx" BH="$bh" OUT="$out" \
  $(printf "$out/fuzz_%s " "${targets[@]}")

# --- runs --------------------------------------------------------------------
run_one() {
  local t=$1 scratch art log
  scratch="$out/scratch/$t"
  art="$out/artifacts/$t"
  log="$out/$t.log"
  rm -rf "$scratch"
  mkdir -p "$scratch" "$art" "fuzz/corpus/$t" "fuzz/regressions/$t"
  local status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/fuzz_$t" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout="$timeout_s" -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$art/" \
      "$scratch" "fuzz/corpus/$t" "fuzz/regressions/$t" >"$log" 2>&1 || status=$?
  local runs
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo "?")
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $t FAILED (exit $status) after ${runs} inputs; log $log:"
    grep -E 'property failed|input:|ERROR: |runtime error|SUMMARY|Test unit written|timeout|out-of-memory' "$log" | head -20
    return 1
  fi
  echo "fuzz: $t ok, ${runs} inputs in ${seconds}s, $(ls "fuzz/corpus/$t" | wc -l) in the corpus"
  if [ "$merge" -eq 1 ]; then
    "$out/fuzz_$t" -merge=1 -timeout="$timeout_s" "fuzz/corpus/$t" "$scratch" >"$log.merge" 2>&1
    echo "fuzz: $t corpus now $(ls "fuzz/corpus/$t" | wc -l) inputs"
  fi
}
export -f run_one
export out seconds timeout_s merge

failed=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || failed=1
if [ "$failed" -ne 0 ]; then
  echo "fuzz: failures found"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets clean"
