// Equal-tailed and highest-density intervals for one proportion.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>


#include "decision/decision.h"
#include "decision/posterior.h"
#include "fast/beta.h"
#include "quad/roots.h"
#include "quad/shortfall.h"

namespace tarvolen {
namespace decision {

namespace {

void checkAlpha(double alphaLevel, const char* what) {
    if (!(alphaLevel > 0 && alphaLevel < 1)) {
        throw std::domain_error(std::string(what) + ": alphaLevel must be in (0, 1); got " +
                                std::to_string(alphaLevel));
    }
}

// The search for the lower end stops when the mass outside is this close to
// alphaLevel relative to alphaLevel (or when the bracket is a few doubles
// wide); each search spends at most kMaxEvals evaluations.
constexpr double kMassTol = 1e-15;
constexpr std::uintmax_t kMaxEvals = 200;

// For l below the mode, the point u above the mode with the same density:
// the root of (a - 1) log(u / l) + (b - 1) log((1 - u) / (1 - l)), written
// without cancellation or overflow.  1 when even the density next to 1 is
// above l's.  The difference falls from the mode to 1: its signs at the two
// ends are checked before the search, which therefore always has a bracket.
double matchingUpper(const Beta& p, double mode, double l) {
    if (l >= mode) return mode;
    if (l <= 0) return 1.0;
    auto d = [&](double u) {
        // Both logs from the difference u - l (exact next to 1/2) where the
        // ratios are near 1: with a billion trials each log is 1e-5 and the
        // two cancel to the density gap, which a ratio rounded first would
        // leave at 1e-7.  Far from 1, log((1 - u) / (1 - l)) from 1 - u,
        // exact for u >= 1/2, where the ratio may round to 0.
        const double du = u - l;
        const double left = du < l ? std::log1p(du / l) : std::log(u / l);
        const double right = du < 0.5 * (1 - l) ? std::log1p(-du / (1 - l))
                                                 : std::log(1 - u) - std::log1p(-l);
        return (p.a - 1) * left + (p.b - 1) * right;
    };
    const double top = std::nextafter(1.0, 0.0);
    const double dTop = d(top);
    if (!(dTop < 0)) return 1.0;
    const double dMode = d(mode);
    if (!(dMode > 0)) return mode;
    const quad::RootReport r = quad::solve(d, mode, top, dMode, dTop, kMaxEvals);
    // The end with the smaller density gap.
    return std::fabs(d(r.lo)) <= std::fabs(d(r.hi)) ? r.lo : r.hi;
}

// The interval for an interior mode at most 1/2, where t resolves the
// posterior to its last bits (hpdCI() mirrors a mode above 1/2).
Bounds hpdInterior(const Beta& p, double alphaLevel) {
    // The lower end l in (0, mode) at which the mass outside [l, u(l)] is
    // alphaLevel, u(l) the matching upper end.  That mass grows with l,
    // from 0 at l = 0 (u = 1) to 1 at the mode.
    const double mode = (p.a - 1) / (p.a + p.b - 2);
    double bestL = 0, bestU = 1, bestErr = alphaLevel;
    auto h = [&](double l) {
        const double u = matchingUpper(p, mode, l);
        const double diff = (betaCdf(p, l) + betaSf(p, u)) - alphaLevel;
        if (std::fabs(diff) < bestErr) {
            bestErr = std::fabs(diff);
            bestL = l;
            bestU = u;
        }
        return std::fabs(diff) <= kMassTol * alphaLevel ? 0.0 : diff;
    };
    // The search runs on y = log l: with a - 1 small the density rises
    // from 0 so slowly that the lower end lies at 1e-127 (Beta(1.01, 2e9)),
    // out of reach of steps in l.  The lower end leaves at most alphaLevel
    // below it.
    auto hy = [&](double y) { return h(std::exp(y)); };
    double hi = std::fmin(quantile(p, alphaLevel), mode);
    if (!(hi > 0)) hi = mode;
    double hHi = h(hi);
    if (hHi == 0) return Bounds{bestL, bestU};
    if (hHi < 0) {
        hi = mode;
        hHi = 1 - alphaLevel;  // nothing inside [mode, mode]
    }
    const double yLo = std::log(DBL_MIN);
    const double hLo = h(DBL_MIN);
    if (hLo >= 0 || !(hi > DBL_MIN)) {
        // The lower end lies below the smallest normal double, with no mass
        // below it to speak of: the interval is [0, the upper alphaLevel
        // quantile].
        return Bounds{0.0, upperQuantile(p, alphaLevel)};
    }
    if (hHi > 0) quad::solve(hy, yLo, std::log(hi), hLo, hHi, kMaxEvals);
    // What one double step of each end moves the mass by: the search cannot
    // do better.
    // (The density from its logarithm: Boost's overflows next to 0.)
    const double logB = logBeta(p);
    auto massStep = [&](double x) {
        if (!(x > 0 && x < 1)) return 0.0;
        const double logF = (p.a - 1) * std::log(x) + (p.b - 1) * std::log1p(-x) - logB;
        return std::exp(logF) * (std::nextafter(x, 1.0) - x);
    };
    const double step = massStep(bestL) + massStep(bestU);
    if (bestErr > kPromised + 4 * step) quad::noteShortfall(bestErr);
    return Bounds{bestL, bestU};
}

}  // namespace

Bounds centralCI(const Beta& p, double alphaLevel) {
    checkShapes(p, "centralCI");
    checkAlpha(alphaLevel, "centralCI");
    // Shapes of kNewtonShape and more: Newton on the engine's own tails,
    // Boost's inverse (polished) where it does not converge.
    const double q = alphaLevel / 2;
    double lo = newtonQuantile(p, q, false), hi = newtonQuantile(p, q, true);
    if (std::isnan(lo)) lo = quantile(p, q);
    if (std::isnan(hi)) hi = upperQuantile(p, q);
    Bounds out{lo, hi};
    // alphaLevel next to 1: both ends are the median, found by two
    // searches that may cross by a rounding.
    if (out.lower > out.upper) out.lower = out.upper = 0.5 * (out.lower + out.upper);
    return out;
}

Bounds hpdCI(const Beta& p, double alphaLevel) {
    checkShapes(p, "hpdCI");
    checkAlpha(alphaLevel, "hpdCI");
    if (p.a < 1 && p.b < 1) {
        throw std::domain_error(
            "hpdCI: the posterior is U-shaped (both shapes below 1); its highest-density "
            "region is two pieces, not an interval");
    }
    if (p.a == 1 && p.b == 1) return centralCI(p, alphaLevel);  // flat: any interval will do
    // Density largest at 0, or at 1: the interval starts, or ends, there.
    // A shape of exactly 1 leaves the other to decide: Beta(1, b) falls
    // from 0 for b > 1 and rises to 1 for b < 1 (the interval once started
    // at 0 there, the longest of its mass rather than the shortest).
    if (p.a < 1 || (p.a == 1 && p.b > 1)) return Bounds{0.0, upperQuantile(p, alphaLevel)};
    if (p.b <= 1) return Bounds{quantile(p, alphaLevel), 1.0};
    // A mode above 1/2: the interval of 1 - p, mirrored (1 - x is exact for
    // x in [1/2, 1], and doubles near 0 resolve a posterior of width 1e-9
    // that doubles near 1 do not).
    if (p.a > p.b) {
        const Bounds r = hpdInterior(Beta{p.b, p.a}, alphaLevel);
        return Bounds{1 - r.upper, 1 - r.lower};
    }
    return hpdInterior(p, alphaLevel);
}

}  // namespace decision
}  // namespace tarvolen
