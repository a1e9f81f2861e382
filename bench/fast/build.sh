#!/usr/bin/env bash
# Builds the fast engine's measurement tools into build/fast/: speed (against
# the reference core), accuracy (against 50-digit references; the switching
# rule) and rule (pointwise Beta errors).  Same compiler and flags as R.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export R_LIBS_USER="$root/.rlib"
out="$root/build/fast"
mkdir -p "$out"
bh=$(Rscript -e 'cat(system.file("include", package = "BH"))')
cxx=$(R CMD config CXX17)
flags="$(R CMD config CXX17FLAGS)"
ref=(single/single_ci.cpp difference/joint_prob.cpp difference/pdiff.cpp
     difference/pdiff_ci.cpp difference/pdiff_region.cpp)
srcs=()
for f in "${ref[@]}"; do srcs+=("$root/src/$f"); done
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -isystem "$bh" "$root/bench/fast/speed.cpp" \
  "$root/src/fast/engine.cpp" "${srcs[@]}" -o "$out/speed"
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -isystem "$bh" "$root/bench/fast/accuracy.cpp" \
  "$root/src/fast/engine.cpp" -o "$out/accuracy"
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -isystem "$bh" "$root/bench/fast/rule.cpp" -o "$out/rule"
echo "build: $out/speed, $out/accuracy, $out/rule"
