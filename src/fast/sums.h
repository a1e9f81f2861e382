#ifndef TARVOLEN_FAST_SUMS_H
#define TARVOLEN_FAST_SUMS_H

// P(X > Y) for X ~ Beta(a1, b1) and Y ~ Beta(a2, b2) with whole a1 and a2,
// as the finite sum
//     P(X > Y) = sum_{i < a1} t_i,
//     t_0 = prod_{j < a2} (b2 + j) / (b1 + b2 + j),
//     t_{i+1} = t_i (a2 + i)(b1 + i) / ((1 + i)(a2 + b1 + b2 + i)),
// of positive terms, summed with Neumaier's compensation.  The fast engine
// takes it for pdiff() at delta = 0 (engine.cpp), the decision engine for
// the expected loss (decision/sums.h).
//
// The first term's product is taken by blocks of kFirstBlock factors: in a
// block the numerators b2 + j and the denominators (b1 + b2) + j (the same
// values as factor by factor) are multiplied in four interleaved chains
// each, the chains combined, and the running product multiplied by the
// block's one quotient.  A block of m factors thus rounds m - 1 products of
// numerators, m - 1 of denominators, one quotient and one product: 2m
// roundings, the two per factor (a quotient and a product) of the factor-
// by-factor product, re-associated.  Each rounding is at most eps / 2, the
// sums b2 + j and (b1 + b2) + j at most eps / 2 and eps (none where the
// shapes are whole), so a factor is off by at most 1 eps (whole second
// shapes; 2.5 eps otherwise), as before.  The chains are independent, so
// the product runs at the multiplications' throughput rather than at a
// division's: 0.52 ns a factor against 0.89 factor by factor, over 2,001
// factors (bench/fast/first_product.cpp; the terms take 1.3 ns each, a
// division each, and stay as they are: the sums that run long products
// have few terms).  No overflow nor underflow:
// where b1 + b2 <= 2^40 and b2 >= 2^-500, each block's numerator and
// denominator products lie in [2^-500, 2^(41 kFirstBlock)] = [2^-500,
// 2^656], and the quotient is at most 1 (each numerator is at most its
// denominator, and the products are rounded alike); elsewhere the product is
// taken factor by factor.
//
// A term is rounded in at most 4 products and quotients (eps / 2 each) and
// the sums of whole shapes are exact, so t_i is off by at most (factors + 2
// i) eps relative, and with the summation's own rounding the sum by at most
// (factors + 3 terms) eps relative to itself (whole shapes; the callers
// take the sums for those).
//
// From kFirstByGamma factors on, the first term's head (its factors up to
// the start of its last block, the rest taken as above) is instead the
// ratio of gamma functions it is,
//     t_0 = Gamma(b2 + a2) Gamma(s) / (Gamma(b2) Gamma(s + a2)),  s = b1 + b2,
// in O(1) (firstByGamma()).  Boost's Lanczos approximation for double
// (lanczos13m53) writes Gamma(z) = L(z) (c(z) / e)^(z - 1/2), c(z) = z + g -
// 1/2, L a rational function of degree 12 over 12 with positive
// coefficients.  With cb = c(b2), cs = c(s) (so c(b2 + a2) = cb + a2, c(s +
// a2) = cs + a2, cs - cb = b1), the e^-z parts cancel (their exponents sum to
// 0) and
//     log t_0 = T1 - T2 - T3 + log(L(b2 + a2) L(s) / (L(b2) L(s + a2))),
//     T1 = (b2 - 1/2) log1p(a2 / cb),  T2 = (s - 1/2) log1p(a2 / cs),
//     T3 = a2 log1p(b1 / (cb + a2)),
// since (z + a - 1/2) log(c + a) - (z - 1/2) log c = (z - 1/2) log1p(a / c) +
// a log(c + a), and a2 (log(cb + a2) - log(cs + a2)) = -T3.  T1 and T2 are
// each below a2 and cancel to less, so it is taken in long double (64-bit
// significand, unit roundoff u = 2^-64 = eps / 4096) and only where long
// double has it (kGammaFirst).  Error, first order, with eps = 2^-52:
// - T1 rounds cb, a2 / cb, log1p (at most 4 ulp = 8u, its argument's
//   relative error passing at most once: x / ((1 + x) log1p(x)) <= 1) and
//   the product (b2 - 1/2 is exact for b2 >= 1/2): |T1| (3u + 8u); T2 adds the
//   sum s (u, and 2u a2 absolute through s - 1/2): |T2| 12u + 2u a2; T3 rounds
//   cb, cb + a2, the quotient, log1p and the product: |T3| 12u.  The two
//   differences add u (|T1 - T2| + |T1 - T2 - T3|).  T1 <= T2 < a2 ((c - g)
//   log1p(a / c) grows with c) and T3 <= |T1 - T2 - T3| = |E|, and where the
//   term is taken (t_0 > 1e-280) |E| <= 644.7 + |log of the L ratio| <= 660
//   (L lies within [0.006, 1.773] for z >= 1/2: bench/fast/lanczos_error.py),
//   so the exponent is off by at most 12u (2 a2 + 660) + 2u a2 + 2u 660 =
//   26u a2 + 9240u = (0.0064 a2 + 2.26) eps.
// - L's ratio is taken in double (in long double its four rational
//   functions cost more than the logarithms).  The Lanczos approximation is
//   off by at most 0.42 eps relative for z in [1/2, 2^42] (50-digit check,
//   bench/fast/lanczos_error.py), taken as 1 eps each.  Its evaluation
//   (Boost's, over positive coefficients and argument, in z or in 1 / z
//   past 1) rounds at most 40.6 u' (u' = eps / 2) in its two polynomials and
//   5.96 u' where z >= 256, plus the quotient, and the argument's rounding
//   (the sums s, b2 + a2, s + a2, and 1 / z) passes through |z L'/L| <= 1.59
//   (<= 0.069 where z >= 256): at most 23 eps a value, 4 where z >= 256.
//   b2 + a2 and s + a2 are past 256 (a2 is); the three quotients and
//   products 1.5 eps.
// - expl's 8u, the rounding of the exponential to double and the last
//   product: 1 eps.
// In all at most 2.26 + 0.0064 a2 + 4 (1 + 4) + 1.5 + 1 = 24.8 + 0.0064 a2
// eps where b2 and s are at least 256, 19 eps more for each below (24 in
// place of 5): firstBound() states 26 + a2 / 128 (+ 19 + 19) for the head
// and the product's weight for each factor of the last block, 43 eps at
// 2,001 factors against 2,001 by the product (the C++ tests check it against
// 50-digit references; bench/fast/first_gamma.cpp found at most 5.9 eps,
// 0.15 of the bound, over 1,762 random terms).  It needs b2 >= 1/2
// (where the approximation was checked) and s <= 2^40 (as the blocks do).

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/math/special_functions/lanczos.hpp>

#include "fast/beta.h"

namespace tarvolen {
namespace fast {

// x is a whole number in [1, most].
inline bool wholeUpTo(double x, double most) {
    return x >= 1 && x <= most && x == std::floor(x);
}

// The first term's product by blocks of this many factors (above).
constexpr int kFirstBlock = 16;

// Whether the product over these shapes runs by blocks (above).
inline bool firstByBlocks(const Beta& x, const Beta& y) {
    return x.b + y.b <= 0x1p40 && y.b >= 0x1p-500;
}

// The start of the block that holds factor `count` (count rounded down to a
// whole number of blocks): the product over `count` factors is
// firstFactors(x, y, k, count, firstFactors(x, y, 0, k, 1)) for this k, and
// so is that over count + 1 factors, bit for bit.
inline int firstBlockStart(int count) { return count / kFirstBlock * kFirstBlock; }

// t times the first term's factors j = from, ..., to - 1, by blocks from
// `from` on; `from` a multiple of kFirstBlock.  The product over [0, n) is
// firstFactors(x, y, 0, n, 1); split at a multiple of kFirstBlock it gives
// the same bits.
inline double firstFactors(const Beta& x, const Beta& y, int from, int to, double t) {
    const double s = x.b + y.b;
    if (!firstByBlocks(x, y)) {
        for (int j = from; j < to; ++j) t *= (y.b + j) / (s + j);
        return t;
    }
    const double yb = y.b;
    for (int start = from; start < to; start += kFirstBlock) {
        const double end = std::min(to, start + kFirstBlock);
        double p0 = 1, p1 = 1, p2 = 1, p3 = 1, q0 = 1, q1 = 1, q2 = 1, q3 = 1;
        double j = start;  // whole, exact
        for (; j + 4 <= end; j += 4) {
            const double j1 = j + 1, j2 = j + 2, j3 = j + 3;
            p0 *= yb + j;
            q0 *= s + j;
            p1 *= yb + j1;
            q1 *= s + j1;
            p2 *= yb + j2;
            q2 *= s + j2;
            p3 *= yb + j3;
            q3 *= s + j3;
        }
        if (j < end) {
            p0 *= yb + j;
            q0 *= s + j;
        }
        if (j + 1 < end) {
            p1 *= yb + (j + 1);
            q1 *= s + (j + 1);
        }
        if (j + 2 < end) {
            p2 *= yb + (j + 2);
            q2 *= s + (j + 2);
        }
        t *= ((p0 * p1) * (p2 * p3)) / ((q0 * q1) * (q2 * q3));
    }
    return t;
}

// Whether long double has the 64-bit significand the gamma ratio's bound
// counts on (x87's extended precision); elsewhere the product is taken.
constexpr bool kGammaFirst = std::numeric_limits<long double>::digits >= 64;

// From this many factors on (a whole number of blocks) the first term starts
// from the gamma ratio (when firstByGamma() holds): it costs about as much
// as a product of this many factors by blocks (bench/fast/first_product.cpp).
constexpr int kFirstByGamma = 22 * kFirstBlock;

// Whether the first term over `count` factors starts from the gamma ratio
// (above): over the factors up to its last block's start, firstBlockStart(
// count), which is at least kFirstByGamma (a whole number of blocks) where
// count is.
inline bool firstByGamma(const Beta& x, const Beta& y, int count) {
    return kGammaFirst && count >= kFirstByGamma && y.b >= 0.5 && x.b + y.b <= 0x1p40;
}

// The ratio of gamma functions the product over `count` factors is (above):
// Gamma(y.b + count) Gamma(s) / (Gamma(y.b) Gamma(s + count)), s = x.b + y.b;
// firstByGamma() must hold.
inline double firstGammaRatio(const Beta& x, const Beta& y, int count) {
    using L = boost::math::lanczos::lanczos13m53;
    using ld = long double;
    const ld gh = static_cast<ld>(L::g()) - 0.5L;  // exact
    const ld b1 = x.b, b2 = y.b, a2 = count;
    const ld s = b1 + b2;
    const ld cb = b2 + gh, cs = s + gh;
    const ld t1 = (b2 - 0.5L) * std::log1p(a2 / cb);
    const ld t2 = (s - 0.5L) * std::log1p(a2 / cs);
    const ld t3 = a2 * std::log1p(b1 / (cb + a2));
    const double sd = x.b + y.b;
    const double ratio =
        (L::lanczos_sum_expG_scaled(y.b + count) / L::lanczos_sum_expG_scaled(y.b)) *
        (L::lanczos_sum_expG_scaled(sd) / L::lanczos_sum_expG_scaled(sd + count));
    return static_cast<double>(std::exp((t1 - t2) - t3)) * ratio;
}

// The first term's head, its factors j < k for k = firstBlockStart(count):
// by the gamma ratio from kFirstByGamma on, else the product.
inline double firstHead(const Beta& x, const Beta& y, int k) {
    return firstByGamma(x, y, k) ? firstGammaRatio(x, y, k) : firstFactors(x, y, 0, k, 1);
}

// The first term over `count` factors of y's: the head times the last
// block's factors (firstFactors() from k on).  By the product alone (below
// kFirstByGamma) that is firstFactors(x, y, 0, count, 1), bit for bit.  The
// loss's two tails, over count and count + 1 factors, share the head where
// both have the same last block start.
inline double firstTerm(const Beta& x, const Beta& y, int count) {
    const int k = firstBlockStart(count);
    return firstFactors(x, y, k, count, firstHead(x, y, k));
}

// The bound on the first term's relative error in eps: `weight` (1 where
// the b shapes are whole, else 2.5: above) a factor by the product; from
// the gamma ratio, 26 + k / 128 (and 19 more for each of y.b and x.b + y.b
// below 256) for its head of k factors, plus `weight` for each factor of
// the last block.
inline double firstBound(const Beta& x, const Beta& y, int count, double weight) {
    if (!firstByGamma(x, y, count)) return weight * count;
    const int k = firstBlockStart(count);
    return 26 + k / 128.0 + (y.b < 256 ? 19 : 0) + (x.b + y.b < 256 ? 19 : 0) +
           weight * (count - k);
}

// The sum over x's first shape from the first term t; NaN where t
// underflows (below 1e-280, while later terms need not be small).
inline double sumFromFirst(const Beta& x, const Beta& y, double t) {
    if (!(t > 1e-280)) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0, comp = 0;
    const int terms = static_cast<int>(x.a);
    const double c = y.a + x.b + y.b;
    for (int i = 0; i < terms; ++i) {
        const double u = sum + t;
        comp += std::fabs(sum) >= std::fabs(t) ? (sum - u) + t : (t - u) + sum;
        sum = u;
        t *= (y.a + i) * (x.b + i) / ((1 + i) * (c + i));
    }
    return sum + comp;
}

// P(X > Y) by the sum over X's whole first shape (Y's whole too); NaN where
// the first term underflows.  Off by at most firstBound() + 3 terms eps
// relative to itself (whole b shapes for the product's weight 1).
inline double greaterBySum(const Beta& x, const Beta& y) {
    return sumFromFirst(x, y, firstTerm(x, y, static_cast<int>(y.a)));
}

}  // namespace fast
}  // namespace tarvolen

#endif
