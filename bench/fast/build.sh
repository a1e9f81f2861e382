#!/usr/bin/env bash
# Builds the fast engine's measurement tools into build/fast/: speed (against
# the reference core), accuracy (against 50-digit references; the switching
# rule), band_accuracy (the band against 50-digit integrals), rule
# (pointwise Beta errors), large (the evaluation at large shapes against
# its candidates), expansion (the uniform expansion against the continued
# fraction it replaced), expansion_small (the expansion and the centred
# density at smaller shapes 50 to 1000, prepared, against 50 digits and
# Boost's double), first_product (the finite sums' first-term product by
# blocks against factor by factor and the gamma ratio, ns a product) and
# first_gamma (the gamma ratio against 50-digit products).  Same
# compiler and flags as R; the core's sources are the ones src/Makevars
# lists.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../tools/common.sh"
root=$tv_root
out="$root/build/fast"
mkdir -p "$out"
r_cxx
mapfile -t srcs < <(core_sources)
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -isystem "$bh" "$root/bench/fast/speed.cpp" \
  "${srcs[@]}" -o "$out/speed"
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -isystem "$bh" "$root/bench/fast/accuracy.cpp" \
  "${srcs[@]}" -o "$out/accuracy"
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -I"$root/tests/cpp" -isystem "$bh" \
  "$root/bench/fast/band_accuracy.cpp" "${srcs[@]}" -o "$out/band_accuracy"
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -isystem "$bh" "$root/bench/fast/rule.cpp" -o "$out/rule"
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -isystem "$bh" "$root/bench/fast/large.cpp" -o "$out/large"
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -isystem "$bh" "$root/bench/fast/expansion.cpp" -o "$out/expansion"
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -isystem "$bh" "$root/bench/fast/expansion_small.cpp" \
  -o "$out/expansion_small"
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -isystem "$bh" "$root/bench/fast/first_product.cpp" \
  -o "$out/first_product"
# shellcheck disable=SC2086
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -I"$root/tests/cpp" -isystem "$bh" \
  "$root/bench/fast/first_gamma.cpp" -o "$out/first_gamma"
$cxx -std=gnu++17 $flags -DNDEBUG -I"$root/src" -isystem "$bh" "$root/bench/fast/large_calls.cpp" \
  "${srcs[@]}" -o "$out/large_calls"
echo "build: $out/speed, $out/accuracy, $out/band_accuracy, $out/rule, $out/large, $out/expansion,"
echo "       $out/expansion_small, $out/first_product, $out/first_gamma, $out/large_calls"
