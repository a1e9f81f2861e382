#ifndef TARVOLEN_DECISION_SUMS_H
#define TARVOLEN_DECISION_SUMS_H

// The expected loss of two posteriors with whole shapes as a finite sum, and
// the cheap case test that selects it.
//
// For X ~ Beta(a1, b1) and Y ~ Beta(a2, b2) with whole a1 and a2,
//     P(X > Y) = sum_{i < a1} t_i,
//     t_0 = prod_{j < a2} (b2 + j) / (b1 + b2 + j),
//     t_{i+1} = t_i (a2 + i)(b1 + i) / ((1 + i)(a2 + b1 + b2 + i)),
// the sum the fast engine takes for pdiff() at delta = 0 (there, as here,
// with whole b1 and b2 the same sum runs on the mirrored pair: P(X > Y) =
// P(1 - Y > 1 - X)).  The expected loss follows from two such tails: with
// t f_{a,b}(t) = m f_{a+1,b}(t) (m = a / (a + b)),
//     E[(p2 - p1)^+] = E[p2; p2 > p1] - E[p1; p2 > p1]
//                    = m2 P(q2 > p1) - m1 P(p2 > q1),
// q_k ~ Beta(a_k + 1, b_k), the posterior with one more success.  Both
// tails have whole shapes where the posteriors do, and cost the same number
// of terms and factors, a1 + a2 + 1 (or b1 + b2 by the mirror).
//
// Accuracy: each factor is rounded about 1.5 eps, so a tail is off by at
// most (factors + 3 terms) eps relative to itself, below 3000 eps = 3.3e-13
// at kLossSumCost terms and factors; each of the two products m P is at most
// 1, so the difference is off by at most 6.7e-13 absolute (and is accurate
// relative to itself where both tails are small, the loss of an arm far
// ahead).  The tails come with no Beta function: a few 0.01 us per term,
// against the 10 to 60 us of the integral for such shapes.
//
// A first term below 1e-280 (its product underflowing while later terms
// are not small) leaves the loss to the integral.

#include <algorithm>
#include <cmath>
#include <limits>

#include "fast/beta.h"

namespace tarvolen {
namespace decision {

// Terms and factors of one tail up to which the sum replaces the integral.
constexpr double kLossSumCost = 1000;

inline bool wholeUpTo(double x, double n) { return x >= 1 && x <= n && x == std::floor(x); }

namespace detail {

// P(X > Y) by the sum over X's whole first shape (Y's whole too); NaN where
// the first term underflows.  Neumaier's compensated sum.
inline double greaterBySum(const fast::Beta& x, const fast::Beta& y) {
    double t = 1;
    for (int j = 0; j < static_cast<int>(y.a); ++j) t *= (y.b + j) / (x.b + y.b + j);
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

}  // namespace detail

// Which orientation the sums of the pair (p1, p2) take: 1 by the first
// shapes, 2 by the second ones (mirrored), 0 where neither has whole shapes
// within kLossSumCost (the loss's tails have one term more by the first
// shapes than P(p1 > p2) has).
inline int lossSumOrientation(const fast::Beta& p1, const fast::Beta& p2) {
    const bool byA = wholeUpTo(p1.a, kLossSumCost) && wholeUpTo(p2.a, kLossSumCost) &&
                     p1.a + p2.a + 1 <= kLossSumCost;
    const bool byB = wholeUpTo(p1.b, kLossSumCost) && wholeUpTo(p2.b, kLossSumCost) &&
                     p1.b + p2.b <= kLossSumCost;
    if (byA && (!byB || p1.a + p2.a + 1 <= p1.b + p2.b)) return 1;
    return byB ? 2 : 0;
}

// P(X > Y) in the orientation given (1 or 2); NaN where the first term
// underflows.
inline double greaterSum(const fast::Beta& x, const fast::Beta& y, int orientation) {
    if (orientation == 1) return detail::greaterBySum(x, y);
    return detail::greaterBySum(fast::Beta{y.b, y.a}, fast::Beta{x.b, x.a});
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
