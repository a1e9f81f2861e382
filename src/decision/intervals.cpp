// Equal-tailed and highest-density intervals for one proportion.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>


#include <boost/math/special_functions/erf.hpp>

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

#ifdef TARVOLEN_COUNT_END_EVALS
// Measurement builds (bench/): the tails and densities the ends took.
long endTails = 0, endDensities = 0;
#define TARVOLEN_COUNT(x) (++(x))
#else
#define TARVOLEN_COUNT(x) ((void)0)
#endif

// The tail of p at x (the upper one where `upper`) as fast::cdf() or
// fast::sf() gives it, bit for bit, with the density in `f`.  Where the
// engine's tail is Boost's incomplete beta, the density is the one Boost
// forms on the way (its power terms over x (1 - x)), at no further cost; it
// is Boost's double, within 4e-12 of the engine's relative (measured over
// shapes to 1e7), which is ample for a step.  Elsewhere (the binomial sum,
// the uniform expansion, the centred fraction) `f` is -1 (the
// caller takes the engine's density if it needs one).  For shapes above 1
// and not both 1/2.
double tailAndDensity(const Beta& p, double x, bool upper, double& f) {
    if (fast::usesBinomialSum(p) || fast::usesExpansion(p) || fast::needsLongDouble(p)) {
        f = -1;
        return upper ? fast::sf(p, x) : fast::cdf(p, x);
    }
    double d = -1;
    const double t = boost::math::detail::ibeta_imp(p.a, p.b, x, fast::Policy(), upper, true, &d);
    f = d;
    return t;
}

// One end of the equal-tailed interval, q < 1/2 and shapes of at least 1:
// the point below which (upper false) or above which the mass is q.
//
// Steps on g(t) = log T(t) - log q, T the tail, t = x for the lower end and
// -x for the upper one, so that g rises.  The density's log-derivatives are
// closed forms, so each step is a third-order (Halley) step from a single
// tail and density:
//     g1 = f / T,  h = (log f)' = (a - 1) / x - (b - 1) / (1 - x) (sign of t),
//     g2 = g1 (h - g1),  g3 = g2 (h - g1) + g1 (h' - g2),
//     h' = -(a - 1) / x^2 - (b - 1) / (1 - x)^2,
// and the step is taken in u = log x (lower end) or log(1 - x) (upper end),
// w = x or 1 - x, where g has the derivatives G1 = w g1,
// G2 = w (g1 + w g2), G3 = w (g1 + w (3 g2 + w g3)).  For a Halley step d
// from the Newton step dN = -g / G1, the log tail after it is off by about
// (G3 / 6 - G2^2 / (4 G1)) d^3: where that (times q, a mass) is well inside
// the tolerance, the end is the step's point without a confirming tail.  The start is the Cornish-Fisher quantile to the terms of
// order 1/n (newtonQuantile()'s), whose tail is off by about n^-1.5
// relative, or far out in a tail where that start leaves (0, 1), the
// inverse of the tail's leading power.  Measured at alphaLevel = 0.05
// (bench/experts.R's cells): one tail an end from a thousand trials on
// (0.55 us for both ends at Beta(121, 881) where a Boost tail costs 0.18
// us; from a smaller shape of 1000 on, where the engine's tail is the
// uniform expansion at 70 to 200 ns, 0.9 to 1.0 us at 10^4 to 10^7 trials
// and 0.6 us at a billion, R's .Call included), two or three at Beta(2,
// 10) (0.5 us); the density comes with Boost's tail where the engine takes
// that (0.05 to 0.09 us saved an end).  newtonQuantile() took two to four tails and densities
// an end.
//
// The tolerance on the tail is min(1e-13, 4e-12 q) (newtonQuantile()'s),
// or half of what one double step moves it by.  NaN where the start or a
// step leaves (0, 1) or the tail or density is 0 (the caller then takes
// Boost's inverse, polished).
//
// z is the standard normal upper q-quantile, which both ends share.
double centralEnd(const Beta& p, double q, double z, bool upper) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (!(q > 0 && q < 0.5) || !(p.a >= 1 && p.b >= 1)) return kNaN;
    // A shape of exactly 1 (no successes, or no failures, under the uniform
    // prior): the tails are powers, (1 - x)^b for a = 1 and x^a for b = 1,
    // inverted in closed form through log1p and expm1, to a few roundings.
    if (p.a == 1) {
        const double l = (upper ? std::log(q) : std::log1p(-q)) / p.b;
        return -std::expm1(l);
    }
    if (p.b == 1) {
        const double l = (upper ? std::log1p(-q) : std::log(q)) / p.a;
        return std::exp(l);
    }
    double x = cornishFisher(p, upper ? z : -z);
    const double logQ = std::log(q);
    if (!(x > 0 && x < 1)) {
        // Far out (a tiny q under small shapes), the tail's leading power:
        // x^a / (a B(a, b)) below, (1 - x)^b / (b B(a, b)) above.
        const double logB = logBeta(p);
        x = upper ? -std::expm1((logQ + std::log(p.b) + logB) / p.b)
                  : std::exp((logQ + std::log(p.a) + logB) / p.a);
        if (!(x > 0 && x < 1)) return kNaN;
    }
    const double tol = std::fmin(1e-13, 4e-12 * q);
    const double am1 = p.a - 1, bm1 = p.b - 1;
    for (int i = 0; i < 8; ++i) {
        TARVOLEN_COUNT(endTails);
        double f = 0;
        const double T = tailAndDensity(p, x, upper, f);
        const double gap = T - q;
        if (std::fabs(gap) <= tol) return x;
        if (f < 0) {
            TARVOLEN_COUNT(endDensities);
            f = fast::pdf(p, x);
        }
        if (!(T > 0 && f > 0) || !std::isfinite(f)) return kNaN;
        // Within half of what one double step moves the tail by: the double
        // nearest the root.
        const double ulp = std::nextafter(x, 1.0) - x;
        if (std::fabs(gap) <= 0.5 * f * ulp) return x;
        // T - q is exact where T is within a factor 2 of q (Sterbenz).
        const double g = (T > 0.5 * q && T < 2 * q) ? std::log1p(gap / q) : std::log(T) - logQ;
        const double y = 1 - x;
        const double g1 = f / T;
        const double h = upper ? bm1 / y - am1 / x : am1 / x - bm1 / y;
        const double h1 = -am1 / (x * x) - bm1 / (y * y);
        const double g2 = g1 * (h - g1);
        const double g3 = g2 * (h - g1) + g1 * (h1 - g2);
        // The step is taken in u = log x (lower end) or log(1 - x) (upper
        // end), sc = x or 1 - x (w above): the tail's leading power at its end is
        // linear there, and no step leaves (0, 1) through its near end.
        const double sc = upper ? y : x;
        const double G1 = sc * g1;
        const double G2 = sc * (g1 + sc * g2);
        const double G3 = sc * (g1 + sc * (3 * g2 + sc * g3));
        const double dN = -g / G1;
        const double corr = 1 + 0.5 * dN * G2 / G1;
        // Halley's step where its correction is modest, else Newton's.
        const double d = corr > 0.5 && corr < 2 ? dN / corr : dN;
        const double next = upper ? x - y * std::expm1(d) : x * std::exp(d);
        if (next == x) return x;  // the step rounds away: the root's double
        if (!(next > 0 && next < 1)) return kNaN;
        const double dt = upper ? x - next : next - x;
        x = next;
        if (d != dN) {
            // The mass the log tail's third-order remainder stands for.
            const double rest = std::fabs((G3 / 6 - G2 * G2 / (4 * G1)) * d * d * d) * q;
            if (std::fabs(g) < 1e-2) {
                if (rest <= 0.1 * tol) return x;
                // Or inside what one double step moves the tail by there.
                const double fNext = f * std::exp(std::fmin(h * dt, 700.0));
                if (rest <= 0.05 * fNext * ulp) return x;
            }
        }
    }
    return kNaN;
}

}  // namespace

Bounds centralCI(const Beta& p, double alphaLevel) {
    checkShapes(p, "centralCI");
    checkAlpha(alphaLevel, "centralCI");
    // Shapes of 1 and more: Halley steps on the engine's own tails
    // (centralEnd()), Boost's inverse (polished) where they do not get there.
    const double q = alphaLevel / 2;
    const bool closed = p.a == 1 || p.b == 1;
    const double z =
        closed || !(q > 0 && q < 0.5)
            ? 0.0
            : std::sqrt(2.0) * boost::math::erfc_inv(2 * q, fast::Policy());
    double lo = centralEnd(p, q, z, false), hi = centralEnd(p, q, z, true);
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
