#ifndef TARVOLEN_FAST_SUMS_H
#define TARVOLEN_FAST_SUMS_H

// P(X > Y) for X ~ Beta(a1, b1) and Y ~ Beta(a2, b2) with whole a1 and a2,
// as the finite sum
//     P(X > Y) = sum_{i < a1} t_i,
//     t_0 = prod_{j < a2} (b2 + j) / (b1 + b2 + j),
//     t_{i+1} = t_i (a2 + i)(b1 + i) / ((1 + i)(a2 + b1 + b2 + i)),
// of positive terms, summed with Neumaier's compensation.  Each factor is
// rounded about 1.5 eps, so the sum is off by at most (factors + 3 terms)
// eps relative to itself.  The fast engine takes it for pdiff() at delta =
// 0 (engine.cpp), the decision engine for the expected loss (decision/
// sums.h).

#include <cmath>
#include <limits>

#include "fast/beta.h"

namespace tarvolen {
namespace fast {

// x is a whole number in [1, most].
inline bool wholeUpTo(double x, double most) {
    return x >= 1 && x <= most && x == std::floor(x);
}

// P(X > Y) by the sum over X's whole first shape (Y's whole too); NaN where
// the first term underflows (below 1e-280, while later terms need not be
// small).
inline double greaterBySum(const Beta& x, const Beta& y) {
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

}  // namespace fast
}  // namespace tarvolen

#endif
