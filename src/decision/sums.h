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
// Accuracy: each factor is rounded about 1.5 eps, so a tail is off by at
// most (factors + 3 terms) eps relative to itself, which kLossSumCost holds
// below 3000 eps = 3.3e-13; each of the two products m P is at most
// 1, so the difference is off by at most 6.7e-13 absolute (and is accurate
// relative to itself where both tails are small, the loss of an arm far
// ahead).  The tails come with no Beta function: about 0.01 us per term or
// factor, against the 10 to 150 us of the integrals for such shapes.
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

// The bound on a tail's relative error in units of eps, factors + 3 terms,
// up to which the sum replaces the integral: 3000 eps = 3.3e-13.  It bounds
// the cost too, at most 3000 multiplications and divisions a tail (a few us).
constexpr double kLossSumCost = 3000;

using fast::greaterBySum;
using fast::wholeUpTo;

// Which orientation the sums of E[(p2 - p1)^+] take: 1 by the first shapes
// (the tails have a2 + 1 or a2 terms and a1 or a1 + 1 factors: a bound of
// a1 + 3 a2 + 3), 2 by the second ones, mirrored (b1 terms, b2 factors:
// b2 + 3 b1), the one with the smaller bound; 0 where neither has whole
// shapes within kLossSumCost.  The same orientation sums P(p2 > p1) (a2
// terms and a1 factors, or b1 and b2) within the bound.
inline int lossSumOrientation(const fast::Beta& p1, const fast::Beta& p2) {
    const double costA = p1.a + 3 * p2.a + 3, costB = p2.b + 3 * p1.b;
    const bool byA = wholeUpTo(p1.a, kLossSumCost) && wholeUpTo(p2.a, kLossSumCost) &&
                     costA <= kLossSumCost;
    const bool byB = wholeUpTo(p1.b, kLossSumCost) && wholeUpTo(p2.b, kLossSumCost) &&
                     costB <= kLossSumCost;
    if (byA && (!byB || costA <= costB)) return 1;
    return byB ? 2 : 0;
}

// P(X > Y) in the orientation given (1 or 2); NaN where the first term
// underflows.
inline double greaterSum(const fast::Beta& x, const fast::Beta& y, int orientation) {
    if (orientation == 1) return greaterBySum(x, y);
    return greaterBySum(fast::Beta{y.b, y.a}, fast::Beta{x.b, x.a});
}

// E[(p2 - p1)^+] by the two tails, NaN where the sums do not apply (the
// caller integrates).  Shapes must be valid.
inline double lossBySum(const fast::Beta& p1, const fast::Beta& p2) {
    const int o = lossSumOrientation(p1, p2);
    if (o == 0) return std::numeric_limits<double>::quiet_NaN();
    const double m1 = p1.a / (p1.a + p1.b), m2 = p2.a / (p2.a + p2.b);
    const double up2 = greaterSum(fast::Beta{p2.a + 1, p2.b}, p1, o);  // P(q2 > p1)
    const double up1 = greaterSum(p2, fast::Beta{p1.a + 1, p1.b}, o);  // P(p2 > q1)
    if (std::isnan(up2) || std::isnan(up1)) return std::numeric_limits<double>::quiet_NaN();
    return std::max(m2 * up2 - m1 * up1, 0.0);
}

}  // namespace decision
}  // namespace tarvolen

#endif
