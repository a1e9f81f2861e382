#!/usr/bin/env bash
# Builds the profiling drivers (bench/profile/driver.cpp) and the scaling
# yardstick (bench/profile/scaling.cpp) into build/bench/
# from the package's core sources, against BH's Boost headers, with the
# compiler and flags R builds the package with.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export R_LIBS_USER="$root/.rlib"
out="$root/build/bench"
mkdir -p "$out"
bh=$(Rscript -e 'cat(system.file("include", package = "BH"))')
[ -f "$bh/boost/math/distributions/beta.hpp" ] || { echo "build: BH not found (run tools/setup.sh)" >&2; exit 1; }
cxx=$(R CMD config CXX17)
flags="$(R CMD config CXX17FLAGS) $(R CMD config CXXPICFLAGS) -no-pie"
# The machine's own thread scaling, the yardstick of the batches' scaling.
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -isystem "$bh" "$root/bench/profile/scaling.cpp" \
  -pthread -o "$out/scaling"
[ -f /usr/include/valgrind/callgrind.h ] || { echo "build: valgrind headers missing (apt-get install valgrind)" >&2; exit 1; }
core=(single/single_ci.cpp difference/joint_prob.cpp difference/pdiff.cpp
      difference/pdiff_ci.cpp difference/pdiff_in_region.cpp)
srcs=()
for f in "${core[@]}"; do srcs+=("$root/src/$f"); done
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -isystem "$bh" \
  "$root/bench/profile/driver.cpp" "${srcs[@]}" -Wl,--wrap=_Z10pdiffInCPPiiiidd \
  -o "$out/driver"
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -DTARVOLEN_COUNT -I"$root/src" -isystem "$bh" \
  "$root/bench/profile/driver.cpp" "${srcs[@]}" -Wl,--wrap=_ZNK9JointProbclEd \
  -Wl,--wrap=_Z10pdiffInCPPiiiidd \
  -o "$out/driver_count"
echo "build: $out/scaling, $out/driver, $out/driver_count"
