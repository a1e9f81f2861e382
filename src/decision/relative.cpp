// The relative lift p1 / p2 - 1: its tail probability and its interval.
//
// Both work on the log ratio U = log p1 - log p2, in which the tail is
// P(U >= u) = P(p1 >= e^u p2): a smooth, decreasing function of u on the
// whole line, where the lift itself is squeezed against -1 and heavy on the
// right.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <boost/math/tools/roots.hpp>
#include <boost/math/tools/toms748_solve.hpp>

#include "decision/decision.h"
#include "decision/posterior.h"
#include "fast/beta.h"

namespace tarvolen {
namespace decision {

namespace {

// P(p1 >= r p2) for r > 0, as one integral over the posterior that is
// narrower against the other factor, plus the exact piece where that factor
// is 0 or 1 to within a window's tail mass.
double ratioTail(const Posterior& p1, const Posterior& p2, double r) {
    if (!(r > 0)) return 1.0;
    if (std::isinf(r)) return 0.0;
    if (r * p2.sd <= p1.sd) {
        // Over y = p2: integral of f2(y) S1(r y); S1 = 1 below p1.lo / r and
        // 0 above p1.hi / r.
        const double cut = p1.lo / r;
        const double sure = fast::cdf(p2.beta, cut);
        const double lo = std::max(p2.lo, cut);
        const double hi = std::min(p2.hi, p1.hi / r);
        return sure + integrateDensity(p2, lo, hi,
                                       [&](double y) { return fast::sf(p1.beta, r * y); });
    }
    // Over x = p1: integral of f1(x) F2(x / r); F2 = 1 above r p2.hi and 0
    // below r p2.lo.
    const double cut = r * p2.hi;
    const double sure = fast::sf(p1.beta, cut);
    const double lo = std::max(p1.lo, r * p2.lo);
    const double hi = std::min(p1.hi, cut);
    return sure + integrateDensity(p1, lo, hi,
                                   [&](double x) { return fast::cdf(p2.beta, x / r); });
}

double clampProb(double p) { return std::min(1.0, std::max(0.0, p)); }

// A search stops when the tail is this close to its target.
constexpr double kTargetTol = 1e-13;
constexpr std::uintmax_t kMaxPasses = 100;

// The log ratio u with P(U >= u) = target, by TOMS 748 on a bracket grown
// from a normal approximation of U (whose mean and variance are exact:
// digamma and trigamma differences).
double logRatioQuantile(const Posterior& p1, const Posterior& p2, double target,
                        double zSign) {
    using boost::math::digamma;
    using boost::math::trigamma;
    const fast::Beta& b1 = p1.beta;
    const fast::Beta& b2 = p2.beta;
    const fast::Policy pol;
    const double mean = (digamma(b1.a, pol) - digamma(b1.a + b1.b, pol)) -
                        (digamma(b2.a, pol) - digamma(b2.a + b2.b, pol));
    double sd = std::sqrt((trigamma(b1.a, pol) - trigamma(b1.a + b1.b, pol)) +
                          (trigamma(b2.a, pol) - trigamma(b2.a + b2.b, pol)));
    if (!(sd > 0) || !std::isfinite(sd)) sd = 1;
    const double tail = std::min(target, 1 - target);
    const double z = std::sqrt(2.0) * boost::math::erfc_inv(2 * tail, pol);

    double bestU = mean, bestErr = std::numeric_limits<double>::infinity();
    auto f = [&](double u) {
        const double diff = clampProb(ratioTail(p1, p2, std::exp(u))) - target;
        if (std::fabs(diff) < bestErr) {
            bestErr = std::fabs(diff);
            bestU = u;
        }
        return std::fabs(diff) <= kTargetTol ? 0.0 : diff;
    };

    // f decreases in u: grow a bracket [lo, hi] with f(lo) > 0 > f(hi).
    double u = mean + zSign * z * sd;
    double fu = f(u);
    if (fu == 0) return bestU;
    double lo, hi, flo, fhi;
    double step = sd;
    if (fu > 0) {
        lo = u, flo = fu;
        for (;;) {
            hi = lo + step;
            fhi = f(hi);
            if (fhi <= 0) break;
            lo = hi, flo = fhi, step *= 2;
            if (!std::isfinite(step)) throw std::runtime_error("relative interval: no bracket");
        }
    } else {
        hi = u, fhi = fu;
        for (;;) {
            lo = hi - step;
            flo = f(lo);
            if (flo >= 0) break;
            hi = lo, fhi = flo, step *= 2;
            if (!std::isfinite(step)) throw std::runtime_error("relative interval: no bracket");
        }
    }
    if (flo == 0 || fhi == 0) return bestU;
    std::uintmax_t passes = kMaxPasses;
    boost::math::tools::toms748_solve(f, lo, hi, flo, fhi,
                                      boost::math::tools::eps_tolerance<double>(), passes, pol);
    return bestU;
}

void checkTailProb(double q) {
    if (!(q > 0 && q <= 0.5)) {
        throw std::domain_error("relative interval: tailProb must be in (0, 0.5]; got " +
                                std::to_string(q));
    }
}

}  // namespace

double relativeTail(const Beta& arm1, const Beta& arm2, double delta) {
    if (std::isnan(delta)) throw std::domain_error("relativeTail: delta is not a number");
    if (delta <= -1) return 1.0;
    if (delta == std::numeric_limits<double>::infinity()) return 0.0;
    const Posterior p1 = posterior(arm1);
    const Posterior p2 = posterior(arm2);
    return clampProb(ratioTail(p1, p2, 1 + delta));
}

double relativeCILow(const Beta& arm1, const Beta& arm2, double tailProb) {
    checkTailProb(tailProb);
    const Posterior p1 = posterior(arm1), p2 = posterior(arm2);
    return std::expm1(logRatioQuantile(p1, p2, 1 - tailProb, -1));
}

double relativeCIHigh(const Beta& arm1, const Beta& arm2, double tailProb) {
    checkTailProb(tailProb);
    const Posterior p1 = posterior(arm1), p2 = posterior(arm2);
    return std::expm1(logRatioQuantile(p1, p2, tailProb, +1));
}

}  // namespace decision
}  // namespace tarvolen
