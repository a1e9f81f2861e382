#include "decision/eval.h"

#include <cmath>

#include <boost/math/special_functions/beta.hpp>

#include "decision/posterior.h"

namespace tarvolen {
namespace decision {

double betaCdf(const fast::Beta& p, double x) { return fast::cdf(p, x); }
double betaSf(const fast::Beta& p, double x) { return fast::sf(p, x); }
double betaPdf(const fast::Beta& p, double x) { return fast::pdf(p, x); }

double quantile(const Beta& p, double q) {
    if (fast::needsLongDouble(p)) {
        return static_cast<double>(boost::math::ibeta_inv(static_cast<long double>(p.a),
                                                          static_cast<long double>(p.b),
                                                          static_cast<long double>(q),
                                                          fast::Policy()));
    }
    return boost::math::ibeta_inv(p.a, p.b, q, fast::Policy());
}

double upperQuantile(const Beta& p, double q) {
    if (fast::needsLongDouble(p)) {
        return static_cast<double>(boost::math::ibetac_inv(static_cast<long double>(p.a),
                                                           static_cast<long double>(p.b),
                                                           static_cast<long double>(q),
                                                           fast::Policy()));
    }
    return boost::math::ibetac_inv(p.a, p.b, q, fast::Policy());
}

Posterior posterior(const Beta& p) {
    checkShapes(p, "posterior");
    const double s = p.a + p.b;
    Posterior out{p, p.a / s, std::sqrt(p.a / s * (p.b / s) / (s + 1)), 0.0, 1.0};
    out.lo = quantile(p, kWindowTail);
    out.hi = upperQuantile(p, kWindowTail);
    return out;
}

}  // namespace decision
}  // namespace tarvolen
