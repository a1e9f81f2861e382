#!/usr/bin/env bash
# Builds the profiling drivers (bench/profile/driver.cpp) and the scaling
# yardstick (bench/profile/scaling.cpp) into build/bench/
# from the package's core sources (the ones src/Makevars lists), against
# BH's Boost headers, with the compiler and flags R builds the package with.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../tools/common.sh"
root=$tv_root
out="$root/build/bench"
mkdir -p "$out"
r_cxx
flags="$flags $(R CMD config CXXPICFLAGS) -no-pie"
# The machine's own thread scaling, the yardstick of the batches' scaling.
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -isystem "$bh" "$root/bench/profile/scaling.cpp" \
  -pthread -o "$out/scaling"
[ -f /usr/include/valgrind/callgrind.h ] || need_debian build valgrind
mapfile -t srcs < <(core_sources)
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -isystem "$bh" \
  "$root/bench/profile/driver.cpp" "${srcs[@]}" -Wl,--wrap=_Z10pdiffInCPPiiiidd \
  -o "$out/driver"
# The counting driver: single_ci.cpp with fuzz/count_cdf.h forced in, which
# counts the search's cdf calls in the core's own source.
count_objs="$out/count"
mkdir -p "$count_objs"
rest=()
for f in "${srcs[@]}"; do
  if [ "$f" = "$root/src/single/single_ci.cpp" ]; then
    # shellcheck disable=SC2086
    $cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -isystem "$bh" \
      -include "$root/fuzz/count_cdf.h" -c "$f" -o "$count_objs/single_ci.o"
  else
    rest+=("$f")
  fi
done
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -DTARVOLEN_COUNT -I"$root/src" -isystem "$bh" \
  "$root/bench/profile/driver.cpp" "${rest[@]}" "$count_objs/single_ci.o" \
  -Wl,--wrap=_ZNK9JointProbclEd -Wl,--wrap=_Z10pdiffInCPPiiiidd \
  -o "$out/driver_count"
echo "build: $out/scaling, $out/driver, $out/driver_count"
