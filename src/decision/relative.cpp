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

// P(p1 >= r p2) for r = 1 + delta > 0, as one integral over the posterior
// that is narrower against the other factor, plus the exact piece where
// that factor is 0 or 1 to within a window's tail mass.
double ratioTailDirect(const Posterior& p1, const Posterior& p2, double r) {
    if (r * p2.sd <= p1.sd) {
        // Over y = p2: integral of f2(y) S1(r y); S1 = 1 below p1.lo / r and
        // 0 above p1.hi / r.
        const double cut = p1.lo / r;
        const double sure = betaCdf(p2.beta, cut);
        const double lo = std::max(p2.lo, cut);
        const double hi = std::min(p2.hi, p1.hi / r);
        return sure + integrateDensity(p2, lo, hi,
                                       [&](double y) { return betaSf(p1.beta, r * y); });
    }
    // Over x = p1: integral of f1(x) F2(x / r); F2 = 1 above r p2.hi and 0
    // below r p2.lo.
    const double cut = r * p2.hi;
    const double sure = betaSf(p1.beta, cut);
    const double lo = std::max(p1.lo, r * p2.lo);
    const double hi = std::min(p1.hi, cut);
    return sure + integrateDensity(p1, lo, hi,
                                   [&](double x) { return betaCdf(p2.beta, x / r); });
}

// The same in q = 1 - p, for two posteriors above 1/2, where a double
// resolves p only to 1.1e-16 (q1, q2 are the reflected posteriors,
// Beta(b, a)): P(p1 >= r p2) = P(q1 <= r q2 - delta).
double ratioTailReflected(const Posterior& q1, const Posterior& q2, double r, double delta) {
    if (r * q2.sd <= q1.sd) {
        // Over s = q2: integral of g2(s) F1'(r s - delta); F1' = 0 below
        // (q1.lo + delta) / r and 1 above (q1.hi + delta) / r.
        const double cut = (q1.hi + delta) / r;
        const double sure = betaSf(q2.beta, cut);
        const double lo = std::max(q2.lo, (q1.lo + delta) / r);
        const double hi = std::min(q2.hi, cut);
        return sure + integrateDensity(q2, lo, hi, [&](double s) {
                   return betaCdf(q1.beta, r * s - delta);
               });
    }
    // Over x = q1: integral of g1(x) S2'((x + delta) / r); S2' = 1 below
    // r q2.lo - delta and 0 above r q2.hi - delta.
    const double cut = r * q2.lo - delta;
    const double sure = betaCdf(q1.beta, cut);
    const double lo = std::max(q1.lo, cut);
    const double hi = std::min(q1.hi, r * q2.hi - delta);
    return sure + integrateDensity(q1, lo, hi, [&](double x) {
               return betaSf(q2.beta, (x + delta) / r);
           });
}

// The posteriors of a relative lift, with their mirror images when both lie
// above 1/2.
struct Pair {
    Posterior p1, p2;
    bool reflected;
    Posterior q1, q2;
};

Pair makePair(const Beta& arm1, const Beta& arm2) {
    Pair out{posterior(arm1), posterior(arm2), false, {}, {}};
    if (out.p1.mean > 0.5 && out.p2.mean > 0.5) {
        out.reflected = true;
        out.q1 = posterior(Beta{arm1.b, arm1.a});
        out.q2 = posterior(Beta{arm2.b, arm2.a});
    }
    return out;
}

double ratioTail(const Pair& pair, double r, double delta) {
    if (!(r > 0)) return 1.0;
    if (std::isinf(r)) return 0.0;
    return pair.reflected ? ratioTailReflected(pair.q1, pair.q2, r, delta)
                          : ratioTailDirect(pair.p1, pair.p2, r);
}

double clampProb(double p) { return std::min(1.0, std::max(0.0, p)); }

// A search stops when the tail is this close to its target.
constexpr double kTargetTol = 1e-13;
constexpr std::uintmax_t kMaxPasses = 100;

// The log ratio u with P(U >= u) = target, by TOMS 748 on a bracket grown
// from a normal approximation of U (whose mean and variance are exact:
// digamma and trigamma differences).
double logRatioQuantile(const Pair& pair, double target, double zSign) {
    using boost::math::digamma;
    using boost::math::trigamma;
    const fast::Beta& b1 = pair.p1.beta;
    const fast::Beta& b2 = pair.p2.beta;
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
        const double diff = clampProb(ratioTail(pair, std::exp(u), std::expm1(u))) - target;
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
    return clampProb(ratioTail(makePair(arm1, arm2), 1 + delta, delta));
}

double relativeCILow(const Beta& arm1, const Beta& arm2, double tailProb) {
    checkTailProb(tailProb);
    return std::expm1(logRatioQuantile(makePair(arm1, arm2), 1 - tailProb, -1));
}

double relativeCIHigh(const Beta& arm1, const Beta& arm2, double tailProb) {
    checkTailProb(tailProb);
    return std::expm1(logRatioQuantile(makePair(arm1, arm2), tailProb, +1));
}

}  // namespace decision
}  // namespace tarvolen
