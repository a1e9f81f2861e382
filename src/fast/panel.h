#ifndef TARVOLEN_FAST_PANEL_H
#define TARVOLEN_FAST_PANEL_H

// What the Gauss-Kronrod panels of the fast engine and of the decision
// quantities share: the exact rounding error of a sum (for the nodes'
// rounding corrections) and a panel's error estimate.

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvolen {
namespace fast {

// a + b and its rounding error, exactly (Knuth's two-sum).
inline double twoSum(double a, double b, double& err) {
    const double s = a + b;
    const double bb = s - a;
    err = (a - (s - bb)) + (b - bb);
    return s;
}

// The error estimate of a panel whose value is `value`, from `diff` = |K -
// G| (the Kronrod and embedded Gauss sums, scaled to the panel; it bounds
// the Gauss rule's error) and `resasc`, the rule's integral of |f - mean
// f|: scaled as in QUADPACK's Gauss-Kronrod rules, resasc * min(1, (200
// diff / resasc)^1.5), and not below the rounding of the value itself.
inline double panelError(double diff, double resasc, double value) {
    double err = diff;
    if (resasc > 0 && err > 0) err = resasc * std::min(1.0, std::pow(200 * err / resasc, 1.5));
    return std::max(err, 2 * std::numeric_limits<double>::epsilon() * std::fabs(value));
}

}  // namespace fast
}  // namespace tarvolen

#endif
