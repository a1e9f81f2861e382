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

#include <algorithm>
#include <cmath>
#include <limits>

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
// the first term underflows.
inline double greaterBySum(const Beta& x, const Beta& y) {
    return sumFromFirst(x, y, firstFactors(x, y, 0, static_cast<int>(y.a), 1));
}

}  // namespace fast
}  // namespace tarvolen

#endif
