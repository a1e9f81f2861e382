#include "decision/eval.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "decision/posterior.h"
#include "quad/roots.h"
#include "quad/shortfall.h"
#include "quad/tally.h"
#include "util/interrupt.h"

namespace tarvolen {
namespace decision {

// Each tail from the one that is small on its side of the mean, where the
// incomplete beta function is accurate relative to its value: Boost's upper
// tail of Beta(0.5, 0.5) is exactly 1 at x = 1e-21, 2.4e-11 above the truth
// (1 - (2 / pi) sqrt(x)), and 2e-11 off at x = 2e-16, where 1 - the lower
// tail is exact to rounding.  On that side the other tail is at least P(X
// <= mean) or P(X > mean), a few 1e-3 for a shape of 0.001, so 1 - it
// keeps its relative accuracy.
double betaCdf(const fast::Beta& p, double x) {
    if (x > p.a / (p.a + p.b)) return 1 - fast::sf(p, x);
    return fast::cdf(p, x);
}
double betaSf(const fast::Beta& p, double x) {
    if (x < p.a / (p.a + p.b)) return 1 - fast::cdf(p, x);
    return fast::sf(p, x);
}
double betaPdf(const fast::Beta& p, double x) { return fast::pdf(p, x); }

double logGamma(double x) {
#if defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__)
    int sign = 0;
    return ::lgamma_r(x, &sign);
#else
    return boost::math::lgamma(x, fast::Policy());
#endif
}

double logBeta(const Beta& p) {
    if (std::fmin(p.a, p.b) < 1e3) {
        const double v = boost::math::beta(p.a, p.b, fast::Policy());
        if (std::isfinite(v) && v > 1e-290) return std::log(v);
    }
    return logGamma(p.a) + logGamma(p.b) - logGamma(p.a + p.b);
}

double tinyBelow(const Beta& p) { return 1e-17 / (1 + p.b); }

double logCdfNearZero(const Beta& p, double logX, double logB) {
    return p.a * logX - std::log(p.a) - logB;
}

namespace {

// Boost's inverse, in long double where the engine's rule says double loses
// accuracy.
double boostInverse(const Beta& p, double q, bool upper) {
    if (fast::needsLongDouble(p)) {
        const long double a = p.a, b = p.b, ql = q;
        return static_cast<double>(upper ? boost::math::ibetac_inv(a, b, ql, fast::Policy())
                                         : boost::math::ibeta_inv(a, b, ql, fast::Policy()));
    }
    return upper ? boost::math::ibetac_inv(p.a, p.b, q, fast::Policy())
                 : boost::math::ibeta_inv(p.a, p.b, q, fast::Policy());
}

// The q-quantile (q < 1/2 or not) of p by a search on x = exp(y), where
// Boost's inverse gives up: the distribution function rises from 0 at
// y = log(DBL_MIN) (or below) to 1 at y = 0.  Below the point where the
// distribution function is its leading power (tinyBelow()), the quantile is
// that power's inverse, which may underflow to 0.
// The quantile where the distribution function is its leading power: the
// power's inverse (possibly 0); -1 where the quantile lies above that range.
double powerQuantile(const Beta& p, double q) {
    const double y = (std::log(q) + std::log(p.a) + logBeta(p)) / p.a;
    return y < std::log(tinyBelow(p)) ? std::exp(y) : -1.0;
}

double searchQuantile(const Beta& p, double q) {
    const double power = powerQuantile(p, q);
    if (power >= 0) return power;
    auto f = [&](double y) { return betaCdf(p, std::exp(y)) - q; };
    const double lo = std::log(tinyBelow(p));
    const double flo = f(lo), fhi = 1 - q;
    if (!(flo < 0)) return std::exp(lo);
    const quad::RootReport r = quad::solve(f, lo, 0.0, flo, fhi, 400);
    if (r.budgetReached) quad::noteShortfall(std::exp(r.hi) - std::exp(r.lo));
    const double x0 = std::exp(r.lo), x1 = std::exp(r.hi);
    return std::fabs(betaCdf(p, x0) - q) <= std::fabs(betaCdf(p, x1) - q) ? x0 : x1;
}

// Newton steps on the engine's own distribution function (or upper tail),
// from a quantile of Boost's inverse: where the engine evaluates the
// distribution function by its binomial sum (integer a up to 39 with a
// billion trials), Boost's inverse inverts Boost's own, which is off there
// by up to 2e-8.  A step is kept only where it brings the tail closer to
// the level.  `miss`, if given, receives |tail - q| at the point returned.
double polish(const Beta& p, double q, bool upper, double x, double* miss = nullptr) {
    auto gap = [&](double t) { return (upper ? betaSf(p, t) : betaCdf(p, t)) - q; };
    double g = gap(x);
    for (int i = 0; i < 4 && g != 0; ++i) {
        const double f = betaPdf(p, x);
        if (!(f > 0) || !std::isfinite(f)) break;
        double next = upper ? x + g / f : x - g / f;
        if (!(next > 0 && next < 1)) break;
        const double gn = gap(next);
        if (!(std::fabs(gn) < std::fabs(g))) break;
        x = next;
        g = gn;
    }
    if (miss) *miss = std::fabs(g);
    return x;
}

// Boost's quantile x, polished.  Where its tail still misses q by more than
// a millionth of q (Boost's double inverse can land far off: 1.9e-6 for the
// 0.025-quantile 9.4e-7 of Beta(1000, 999999002), where the distribution
// function is 1 and the density 0, so Newton cannot return), the bracketed
// search in log x takes over; its result is kept where it is the closer.
template <class Search>
double checked(const Beta& p, double q, bool upper, double x, Search search) {
    auto miss = [&](double t) { return std::fabs((upper ? betaSf(p, t) : betaCdf(p, t)) - q); };
    double mx = 0;
    x = polish(p, q, upper, x, &mx);
    if (!(mx > 1e-6 * q)) return x;
    const double y = search();
    return miss(y) < mx ? y : x;
}

}  // namespace

// The quantiles work on the side where the mass lies: the q-quantile above
// 1/2 is 1 - the (1 - q)-quantile of the mirror law, whose 1 - x is exact.
//
// Where the quantile lies below tinyBelow(), it is the leading power's
// inverse: Boost's may stop at the smallest normal double while the
// quantile under a shape of 0.001 is 1e-1000 (and half the mass lies
// between).
double quantile(const Beta& p, double q) {
    if (!(q > 0)) return 0.0;
    if (!(q < 1)) return 1.0;
    {
        const double power = powerQuantile(p, q);
        if (power >= 0) return power;
    }
    auto search = [&] {
        return q <= 0.5 ? searchQuantile(p, q) : 1 - searchQuantile(Beta{p.b, p.a}, 1 - q);
    };
    try {
        const double x = boostInverse(p, q, false);
        if (std::isfinite(x) && x > 0 && x < 1) {
            return checked(p, q, false, x, search);
        }
        if (std::isfinite(x) && x >= 0 && x <= 1) return x;
    } catch (const Interrupted&) {
        throw;
    } catch (const std::exception&) {
        // Boost's own search gave up (tiny shapes, tails below 1e-300).
    }
    return search();
}

double upperQuantile(const Beta& p, double q) {
    if (!(q > 0)) return 1.0;
    if (!(q < 1)) return 0.0;
    {
        // Mass 1 - q below the point (rounded, which matters only where q
        // is near 1 and the point lies in the leading power's range).
        const double power = powerQuantile(p, 1 - q);
        if (power >= 0) return power;
    }
    auto search = [&] {
        return q <= 0.5 ? 1 - searchQuantile(Beta{p.b, p.a}, q) : searchQuantile(p, 1 - q);
    };
    try {
        const double x = boostInverse(p, q, true);
        if (std::isfinite(x) && x > 0 && x < 1) {
            return checked(p, q, true, x, search);
        }
        if (std::isfinite(x) && x >= 0 && x <= 1) return x;
    } catch (const Interrupted&) {
        throw;
    } catch (const std::exception&) {
    }
    return search();
}

// The Cornish-Fisher start (posterior.h).
double cornishFisher(const Beta& p, double w) {
    const double s = p.a + p.b;
    const double mu = p.a / s;
    const double sd = std::sqrt(p.a / s * (p.b / s) / (s + 1));
    const double skew = 2 * (p.b - p.a) * std::sqrt(s + 1) / ((s + 2) * std::sqrt(p.a * p.b));
    const double ab = p.a * p.b;
    const double kurt = 6 * ((p.a - p.b) * (p.a - p.b) * (s + 1) - ab * (s + 2)) /
                        (ab * (s + 2) * (s + 3));
    const double w2 = w * w;
    return mu + sd * (w + skew / 6 * (w2 - 1) + kurt / 24 * w * (w2 - 3) -
                      skew * skew / 36 * w * (2 * w2 - 5));
}

// Newton's method on g(x) = log F(x) - log q, F the lower tail (or, for the
// upper end, the upper tail in -x).  For shapes of at least 1 the density is
// log-concave, so F and the upper tail are too, and g is concave and
// monotone: each tangent's root lies on the same side of the root as the
// step before, and after the first step the iterates close in from one side,
// quadratically.  The start is the Cornish-Fisher quantile to the terms of
// order 1/n (skewness and kurtosis); one to four tails and densities make a quantile.  Measured per
// central interval (both ends) against Boost's inverse polished by Newton:
// 0.8 us for 1.4 at Beta(4, 8), 1.7 for 3.0 at Beta(121, 881), 2.3 for 7.5
// at Beta(1001, 9001), 3.4 for 18 at Beta(1e5 + 1, 9e5 + 1) and 14 for 28
// at Beta(5e8 + 1, 5e8 + 1), where the tails run in long double; a start
// outside (0, 1) (a tiny q under a small shape) is left to Boost's inverse.
// The tails at the ends are within min(1e-13, 4e-12 q) of q, or at the
// double nearest it.
double newtonQuantile(const Beta& p, double q, bool upper, int* tails) {
    if (tails != nullptr) *tails = 0;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (!(q > 0 && q < 0.5) || !(p.a >= kNewtonShape && p.b >= kNewtonShape)) return kNaN;
    // w: the standard normal quantile of the end (negative below the mean).
    const double z = std::sqrt(2.0) * boost::math::erfc_inv(2 * q, fast::Policy());
    const double w = upper ? z : -z;
    // To the terms of order 1/n: the tail at the start is off by about
    // n^-1.5 relative, so with a billion trials the first tail is often
    // within the tolerance and the end costs one tail.
    double x = cornishFisher(p, w);
    if (!(x > 0 && x < 1)) return kNaN;
    const double logQ = std::log(q);
    const double tol = std::fmin(1e-13, 4e-12 * q);
    for (int i = 0; i < kNewtonSteps; ++i) {
        const double F = upper ? fast::sf(p, x) : fast::cdf(p, x);
        if (tails != nullptr) ++*tails;
        if (std::fabs(F - q) <= tol) return x;
        const double f = fast::pdf(p, x);
        if (!(F > 0 && f > 0) || !std::isfinite(f)) return kNaN;
        // Within half of what one double step moves the tail by: the double
        // nearest the root.
        const double ulp = std::nextafter(x, 1.0) - x;
        if (std::fabs(F - q) <= 0.5 * f * ulp) return x;
        const double step = (std::log(F) - logQ) * F / f;
        const double next = upper ? x + step : x - step;
        if (next == x) return x;  // the step rounds away: the root's double
        if (!(next > 0 && next < 1)) return kNaN;
        x = next;
    }
    return kNaN;
}

double windowEnd(const Beta& p, bool upper) {
    // Newton on the engine's tails where it gets there (shapes of at least
    // 1), else Boost's inverse: the window need only hold all but about
    // kWindowTail, and Newton's ends are within 4e-12 of it relative, at a
    // few tails each; Boost's inverse in long double cost 200 us an end
    // with a billion trials.  Newton's tails (each with a density but the
    // last) are Beta evaluations like a search's: the tally counts them.
    int tails = 0;
    const double x = newtonQuantile(p, kWindowTail, upper, &tails);
    quad::tally().evaluations += static_cast<std::uint64_t>(tails);
    if (!std::isnan(x)) return x;
    return upper ? upperQuantile(p, kWindowTail) : quantile(p, kWindowTail);
}

Posterior posterior(const Beta& p) {
    checkShapes(p, "posterior");
    const double s = p.a + p.b;
    Posterior out{p, p.a / s, std::sqrt(p.a / s * (p.b / s) / (s + 1)), 0.0, 1.0};
    out.lo = windowEnd(p, false);
    out.hi = windowEnd(p, true);
    // Only a shape below 1 at 1 needs the end in s (see Posterior).
    if (p.b < 1) out.loS = windowEnd(Beta{p.b, p.a}, false);
    return out;
}

}  // namespace decision
}  // namespace tarvolen
