#ifndef TARVOLEN_DECISION_SUMS_H
#define TARVOLEN_DECISION_SUMS_H

// The expected loss of two posteriors with whole shapes as a finite sum, and
// the cheap case test that selects it.
//
// For X ~ Beta(a1, b1) and Y ~ Beta(a2, b2) with whole a1 and a2, P(X > Y)
// is the finite sum of fast/sums.h, the one the fast engine takes for
// pdiff() at delta = 0 (there, as here, with whole b1 and b2 the same sum
// runs on the mirrored pair: P(X > Y) = P(1 - Y > 1 - X)).  The expected
// loss follows from two such tails: with
// t f_{a,b}(t) = m f_{a+1,b}(t) (m = a / (a + b)),
//     E[(p2 - p1)^+] = E[p2; p2 > p1] - E[p1; p2 > p1]
//                    = m2 P(q2 > p1) - m1 P(p2 > q1),
// q_k ~ Beta(a_k + 1, b_k), the posterior with one more success.  Both
// tails have whole shapes where the posteriors do.  The terms run over arm
// 2's shape (or arm 1's second shape, mirrored) and the factors of the first
// term over the other arm's: for the smaller loss, arm 2 is the one behind,
// and its tails are small and summed directly, accurate relative to
// themselves.
//
// Accuracy: each factor of the first term's product is rounded at most 1
// eps (eps = 2.2e-16) where the shapes it adds up are whole, 2.5 eps where
// they are not, and each term 2 eps (fast/sums.h), so a tail is off by at
// most (w factors + 3 terms) eps relative to itself, w = 1 or 2.5; from
// fast::kFirstByGamma factors on the first term is the ratio of gamma
// functions instead, off by at most 26 + factors / 128 eps (+ 38 for small
// shapes: fast::firstBound()).  kLossSumCost holds that bound below 3000 eps
// = 6.7e-13.  The loss m2 P2 - m1 P1 is then off by at most that bound
// times m2 P2 + m1 P1, which lossFromTails() checks against kLossSumError
// (and is accurate relative to itself where both tails are small, the loss
// of an arm far ahead).  The tails come with no Beta function: about 1.3 ns
// a term and 0.5 ns a factor of the first term's product (0.18 us for the
// gamma ratio), against the 10 to 150 us of the integrals for such shapes.
//
// A first term below 1e-280 (its product underflowing while later terms
// are not small) leaves the loss to the integral.

#include <algorithm>
#include <cmath>
#include <limits>

#include "fast/beta.h"
#include "fast/sums.h"

namespace tarvolen {
namespace decision {

// The bound on a tail's relative error in units of eps, its first term's
// bound + 3 terms, up to which the sum replaces the integral: 3000 eps =
// 6.7e-13.  With the shapes at most 3000 it bounds the cost too, at most
// 3000 multiplications and divisions a tail (a few us).  And the most error a loss by the sums may carry: past it
// (means and tails both near 1, which the usual cells are far from) the
// integral is taken.
constexpr double kLossSumCost = 3000;
constexpr double kLossSumError = 1e-12;

// The weight of a factor in the bound: 1 where the shapes its sums add up
// (the b shapes by the first shapes, orientation 1; the a shapes mirrored)
// are whole, else 2.5.
inline double factorWeight(const fast::Beta& p1, const fast::Beta& p2, int orientation) {
    const bool whole = orientation == 1
                           ? p1.b == std::floor(p1.b) && p2.b == std::floor(p2.b)
                           : p1.a == std::floor(p1.a) && p2.a == std::floor(p2.a);
    return whole ? 1.0 : 2.5;
}

// The bound of the loss's tails in orientation 1 or 2 (see below): the
// larger of the two tails' bounds, each its first term's (fast::firstBound(),
// w eps a factor by the product, or that of the gamma ratio) + 3 terms.
inline double lossSumBound(const fast::Beta& p1, const fast::Beta& p2, int orientation) {
    const double w = factorWeight(p1, p2, orientation);
    if (orientation == 1) {
        // P(q2 > p1): a2 + 1 terms over a1 factors; P(p2 > q1): a2 terms over
        // a1 + 1 (both first terms over y.b = b1 and x.b = b2).
        const int a1 = static_cast<int>(p1.a);
        return std::max(fast::firstBound(p2, p1, a1, w) + 3 * p2.a + 3,
                        fast::firstBound(p2, p1, a1 + 1, w) + 3 * p2.a);
    }
    // Mirrored, b1 terms over b2 factors, the first terms over y.b = a2 + 1
    // and x.b = a1, or y.b = a2 and x.b = a1 + 1.
    const int b2 = static_cast<int>(p2.b);
    return std::max(fast::firstBound(fast::Beta{p1.b, p1.a}, fast::Beta{p2.b, p2.a + 1}, b2, w),
                    fast::firstBound(fast::Beta{p1.b, p1.a + 1}, fast::Beta{p2.b, p2.a}, b2, w)) +
           3 * p1.b;
}

using fast::greaterBySum;
using fast::wholeUpTo;

// Which orientation the sums of E[(p2 - p1)^+] take: 1 by the first shapes
// (the tails have a2 + 1 or a2 terms and a1 or a1 + 1 factors: a bound of
// a1 + 3 a2 + 3 by the product), 2 by the second ones, mirrored (b1 terms,
// b2 factors: b2 + 3 b1), the one with the smaller bound; 0 where neither has whole
// shapes within kLossSumCost.  The same orientation sums P(p2 > p1) (a2
// terms and a1 factors, or b1 and b2) within the bound.
inline int lossSumOrientation(const fast::Beta& p1, const fast::Beta& p2) {
    // (The bounds only for shapes in range: they count in int.)
    const double inf = std::numeric_limits<double>::infinity();
    const double costA = wholeUpTo(p1.a, kLossSumCost) && wholeUpTo(p2.a, kLossSumCost)
                             ? lossSumBound(p1, p2, 1)
                             : inf;
    const double costB = wholeUpTo(p1.b, kLossSumCost) && wholeUpTo(p2.b, kLossSumCost)
                             ? lossSumBound(p1, p2, 2)
                             : inf;
    const bool byA = costA <= kLossSumCost, byB = costB <= kLossSumCost;
    if (byA && (!byB || costA <= costB)) return 1;
    return byB ? 2 : 0;
}

// P(X > Y) in the orientation given (1 or 2); NaN where the first term
// underflows.
inline double greaterSum(const fast::Beta& x, const fast::Beta& y, int orientation) {
    if (orientation == 1) return greaterBySum(x, y);
    return greaterBySum(fast::Beta{y.b, y.a}, fast::Beta{x.b, x.a});
}

// greaterBySum(x, y) (fast/sums.h) is its two steps, firstFactors() and
// sumFromFirst(), so that tails which share a first term compute it once:
// the product over y's first shape, t_0 = prod_{j < y.a} (y.b + j) / (x.b +
// y.b + j), depends on x through x.b alone, and that of y.a + 1 is the same
// product times one more factor.  The product runs by blocks
// (fast/sums.h): split where the block holding factor y.a starts
// (firstBlockStart()), the head (by the product, or past
// fast::kFirstByGamma factors by the gamma ratio: firstHead()) is shared and
// the last block taken for each count, which gives greaterBySum()'s bits
// (the C++ tests compare the two).
using fast::firstBlockStart;
using fast::firstByGamma;
using fast::firstFactors;
using fast::firstHead;
using fast::firstTerm;
using fast::sumFromFirst;

// The two tails of the loss, P(q2 > p1) and P(p2 > q1), as greaterSum()
// gives them.  By the first shapes (orientation 1) they share the first
// term's product over a1 (q1's has one factor more), the one cost that grows
// with the arm ahead's successes (O(1) where the gamma ratio takes the
// head: fast::firstByGamma()); mirrored, they share nothing and are summed
// apart.  `shared`, where not null, receives the product over p1's
// a1 factors for x.b = b2 (NaN in the mirrored orientation), which P(p2 >
// p1) in that orientation starts from too.
inline void lossTails(const fast::Beta& p1, const fast::Beta& p2, int orientation, double& up2,
                      double& up1, double* shared = nullptr) {
    const fast::Beta q2{p2.a + 1, p2.b}, q1{p1.a + 1, p1.b};
    if (orientation != 1) {
        up2 = greaterSum(q2, p1, orientation);
        up1 = greaterSum(p2, q1, orientation);
        if (shared != nullptr) *shared = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const int a1 = static_cast<int>(p1.a);
    const int k = firstBlockStart(a1);
    const double head = firstHead(q2, p1, k);
    const double t = firstFactors(q2, p1, k, a1, head);
    up2 = sumFromFirst(q2, p1, t);
    // q1's a1 + 1 factors from the same head, but for a head of its own by
    // the gamma ratio where they start a block (firstTerm()'s bits).
    const bool ownHead = firstBlockStart(a1 + 1) != k && firstByGamma(p2, q1, a1 + 1);
    up1 = sumFromFirst(p2, q1, ownHead ? firstTerm(p2, q1, a1 + 1)
                                       : firstFactors(p2, q1, k, a1 + 1, head));
    if (shared != nullptr) *shared = t;
}

// The loss from its two tails in the orientation given (and the means);
// NaN where a tail is, or where the bound times m2 P2 + m1 P1 exceeds
// kLossSumError.
inline double lossFromTails(const fast::Beta& p1, const fast::Beta& p2, double up2, double up1,
                            int orientation) {
    if (std::isnan(up2) || std::isnan(up1)) return std::numeric_limits<double>::quiet_NaN();
    const double m1 = p1.a / (p1.a + p1.b), m2 = p2.a / (p2.a + p2.b);
    const double bound = lossSumBound(p1, p2, orientation) *
                         std::numeric_limits<double>::epsilon() * (m2 * up2 + m1 * up1);
    if (!(bound <= kLossSumError)) return std::numeric_limits<double>::quiet_NaN();
    return std::max(m2 * up2 - m1 * up1, 0.0);
}

// E[(p2 - p1)^+] by the two tails, NaN where the sums do not apply (the
// caller integrates).  Shapes must be valid.
inline double lossBySum(const fast::Beta& p1, const fast::Beta& p2) {
    const int o = lossSumOrientation(p1, p2);
    if (o == 0) return std::numeric_limits<double>::quiet_NaN();
    double up2, up1;
    lossTails(p1, p2, o, up2, up1);
    return lossFromTails(p1, p2, up2, up1, o);
}

}  // namespace decision
}  // namespace tarvolen

#endif
