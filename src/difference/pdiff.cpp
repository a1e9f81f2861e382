#include "difference/pdiff.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "difference/adapt.h"
#include "difference/joint_prob.h"
#include "util/shape.h"

// The integrator's instances for the joint integrand, exported with the
// library.
template double Adapt::integrate<JointProb>(JointProb&, double, double);
template double Adapt::adaptlob<JointProb>(JointProb&, double, double, double, double, double);

namespace {

// Width of the integration ranges, in posterior standard deviations.
const double kWidth = 25.0;

struct Moments {
    double mean;
    double sd;
};

Moments posteriorMoments(std::int64_t a, std::int64_t b) {
    const std::int64_t n = a + b;
    const double dn = static_cast<double>(n);
    Moments m;
    m.mean = static_cast<double>(a) / dn;
    const double var = (static_cast<double>(b) * static_cast<double>(a)) /
                       ((dn * dn) * static_cast<double>(n + 1));
    m.sd = std::sqrt(var);
    return m;
}

}  // namespace

double pdiffInCPP(int succ1, int trials1, int succ2, int trials2, double delta,
                  double tol) {
    JointProb f;
    f.a1 = tarvolen::shapeAlpha(succ1);
    f.b1 = tarvolen::shapeBeta(succ1, trials1);
    f.a2 = tarvolen::shapeAlpha(succ2);
    f.b2 = tarvolen::shapeBeta(succ2, trials2);
    f.delta = delta;

    const Moments p1 = posteriorMoments(f.a1, f.b1);
    const Moments p2 = posteriorMoments(f.a2, f.b2);

    // Lower limit: the largest of where the first posterior starts, where
    // the second distribution function at t - delta stops being negligible,
    // and where the integrand's support begins.  A candidate that is not a
    // number never replaces the one before it.
    const double c1 = p1.mean - kWidth * p1.sd;
    const double shiftedMean = (p2.mean + delta > 1) ? 1.0 : p2.mean + delta;
    const double c2 = shiftedMean - kWidth * p2.sd;
    const double c3 = (delta > 0) ? delta : 0.0;
    const double best12 = (c2 > c1) ? c2 : c1;
    double lower = (c3 > best12) ? c3 : best12;

    const double reach = p1.mean + kWidth * p1.sd;
    double upper = (reach > 1) ? 1.0 : reach;

    Adapt integrator(static_cast<long double>(tol));

    // For delta < 0 the integrand has a kink at t = delta + 1, where the
    // second distribution function reaches 1.  A kink inside a range can
    // fool the 13-point start into loosening the working tolerance by orders
    // of magnitude, so the main range is split there.
    double mainPart;
    const double kink = delta + 1;
    if (delta < 0 && lower < kink && kink < upper) {
        mainPart = integrator.integrate(f, lower, kink);
        mainPart += integrator.integrate(f, kink, upper);
    } else {
        // Also when lower > upper: the probability sought is then negligible
        // and the integrator returns its value for the reversed range.
        mainPart = integrator.integrate(f, lower, upper);
    }

    if (lower > upper) std::swap(lower, upper);

    const double lowStart = (lower - kWidth * p1.sd > 0) ? lower - kWidth * p1.sd : 0.0;
    const double lowPart = integrator.integrate(f, lowStart, lower);

    const double highEnd = (upper + kWidth * p1.sd < 1) ? upper + kWidth * p1.sd : 1.0;
    const double highPart = integrator.integrate(f, upper, highEnd);

    return highPart + (lowPart + mainPart);
}
