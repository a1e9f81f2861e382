#include "difference/pdiff.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

#include <boost/math/distributions/beta.hpp>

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

// The work limit of one tail probability (the defaults of TailWork).
// Where the requested tolerance lies below the rounding noise of the
// integrand's values, no sub-range meets it and the recursion splits down to
// adjacent doubles: for a posterior pinned at 1 by 10^9 trials the ranges
// span some 10^8 doubles and take millions of evaluations, each of which
// costs up to 0.25 ms where the second distribution function is read near
// its mean (the band probability at 10^9 trials ran for more than 13
// minutes).  Evaluations differ that much in cost (0.6 us for the density
// alone), so a budget of evaluations that spares every call that takes a
// second today lets the costly ones run for many minutes; a time limit
// stops those.  The clock is read only once kClockFrom evaluations are spent
// (4 s at the costliest evaluations, 0.01 s at the cheapest), then every
// kClockEvery.
const std::uintmax_t kClockFrom = std::uintmax_t{1} << 14;
const std::uintmax_t kClockEvery = 1024;

// The joint integrand, watched: past the time limit it lowers the
// integrator's budget to what is spent, so that no step splits any more.
// Its values are the integrand's own.
struct Watched {
    using Clock = std::chrono::steady_clock;

    const JointProb& f;
    Adapt& integrator;
    Clock::time_point deadline;
    mutable std::uintmax_t untilClock;

    double operator()(double t) const {
        if (--untilClock == 0) {
            untilClock = kClockEvery;
            if (integrator.evals >= kClockFrom && Clock::now() > deadline) {
                integrator.maxEvals = 0;
            }
        }
        return f(t);
    }
};

Watched::Clock::time_point deadlineAfter(double seconds) {
    const auto now = Watched::Clock::now();
    // Beyond a year, or not a number: no time limit.
    if (!(seconds < 3.2e7)) return Watched::Clock::time_point::max();
    return now + std::chrono::duration_cast<Watched::Clock::duration>(
                     std::chrono::duration<double>(seconds > 0 ? seconds : 0.0));
}

}  // namespace

double pdiffInCPP(int succ1, int trials1, int succ2, int trials2, double delta,
                  double tol) {
    TailWork work;
    return pdiffInCPP(succ1, trials1, succ2, trials2, delta, tol, work);
}

double pdiffInCPP(int succ1, int trials1, int succ2, int trials2, double delta,
                  double tol, TailWork& work) {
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
    integrator.maxEvals = work.maxEvaluations;
    const Watched g{f, integrator, deadlineAfter(work.seconds), kClockEvery};

    // The main range is split where the integrand changes faster than the
    // first posterior's density can show:
    // - for delta < 0, at the kink t = delta + 1, where the second
    //   distribution function reaches 1.  A kink inside a range can fool the
    //   13-point start into loosening the working tolerance by orders of
    //   magnitude;
    // - where the second distribution function at t - delta has finished
    //   its rise, 25 of its standard deviations past its mean.  When the
    //   second posterior is much narrower than the first, the rise is a step
    //   near the start of the range that the rules' nodes can all miss: over
    //   [0, 1] they see only the smooth density on either side, agree with
    //   each other, and return the density's whole mass (P(p1 >= p2) for
    //   1/5 against 2/301 came out as 1 - 3e-11 instead of 0.99813).  The
    //   rise can hide no more than the first posterior's mass below its
    //   end, so the cut is made only where that mass exceeds the tolerance:
    //   elsewhere a cut would change nothing that matters, but it would
    //   give the integrator another start, whose loosening of the tolerance
    //   can cost more than it saves (1 + 6.5e-8 for 20/50 against 2/452
    //   at delta = -0.1, whose value is 1 - 1e-41).
    // The pieces are integrated and summed from left to right.
    double cuts[2];
    int cutCount = 0;
    auto addCut = [&](double c) {
        if (!(lower < c && c < upper)) return;  // also when c is not a number
        if (cutCount == 1 && c == cuts[0]) return;
        cuts[cutCount++] = c;
        if (cutCount == 2 && cuts[1] < cuts[0]) std::swap(cuts[0], cuts[1]);
    };
    if (delta < 0) addCut(delta + 1);
    const double riseEnd = p2.mean + delta + kWidth * p2.sd;
    if (lower < riseEnd && riseEnd < upper) {
        const boost::math::beta_distribution<double> first(static_cast<double>(f.a1),
                                                           static_cast<double>(f.b1));
        if (static_cast<long double>(boost::math::cdf(first, riseEnd)) > integrator.baseTol) {
            addCut(riseEnd);
        }
    }

    // Also when lower > upper (no cuts): the probability sought is then
    // negligible and the integrator returns its value for the reversed range.
    double from = lower;
    double mainPart = 0.0;
    for (int i = 0; i < cutCount; ++i) {
        const double piece = integrator.integrate(g, from, cuts[i]);
        mainPart = (i == 0) ? piece : mainPart + piece;
        from = cuts[i];
    }
    const double last = integrator.integrate(g, from, upper);
    mainPart = (cutCount == 0) ? last : mainPart + last;

    if (lower > upper) std::swap(lower, upper);

    const double lowStart = (lower - kWidth * p1.sd > 0) ? lower - kWidth * p1.sd : 0.0;
    const double lowPart = integrator.integrate(g, lowStart, lower);

    const double highEnd = (upper + kWidth * p1.sd < 1) ? upper + kWidth * p1.sd : 1.0;
    const double highPart = integrator.integrate(g, upper, highEnd);

    work.evaluations = integrator.evals;
    work.cut = integrator.budgetReached;
    work.precisionLimited = integrator.precisionLimited;
    return highPart + (lowPart + mainPart);
}
