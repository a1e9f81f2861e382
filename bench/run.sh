#!/usr/bin/env bash
# The benchmark: builds and installs the package (tools/install.sh), builds
# the profiling driver for callgrind, then measures Tarvolen against plain-R
# peers (bench/run.R).  Results go to bench/results/.  Not part of CI.
#
#   bash bench/run.sh           # the full table, about 10 minutes
#   bash bench/run.sh --quick   # two sizes and few repetitions, to try it out
#   bash bench/run.sh --fast    # the fast engine against the reference method
#                               # and the plain-R peers (bench/fast.R), ~2 minutes
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"
root=$tv_root
cd "$root"
bash tools/install.sh
if [ "${1:-}" = "--fast" ]; then
  shift
  TARVOLEN_ROOT="$root" exec Rscript bench/fast.R "$@"
fi
if command -v valgrind >/dev/null 2>&1; then
  bash bench/profile/build.sh
else
  echo "bench: valgrind not found (apt-get install valgrind): no callgrind figures" >&2
fi
TARVOLEN_ROOT="$root" Rscript bench/run.R "$@"
