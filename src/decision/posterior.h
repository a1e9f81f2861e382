#ifndef TARVOLEN_DECISION_POSTERIOR_H
#define TARVOLEN_DECISION_POSTERIOR_H

// What the decision quantities share: a posterior with the window that holds
// all but a negligible part of its mass, quantiles, and integrals of the
// form  integral of f(t) g(t) dt  with f a Beta density and g bounded.
//
// Integrals are taken with Boost's 31-point Gauss-Kronrod rule on panels,
// split in halves until each panel's error estimate |Kronrod - Gauss| is
// within its share of an absolute tolerance.  (Boost's own adaptive driver
// stops on a tolerance relative to the integral, which a small expected
// loss or a small tail can never meet against the rounding noise of its
// integrand.)
//
// A shape below 1 puts an integrable singularity at 0 (a < 1) or 1 (b < 1).
// There the integral is taken in u = t^a (or v = (1 - t)^b), in which the
// density times the Jacobian is smooth: t^(a - 1) dt = du / a.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/math/quadrature/gauss_kronrod.hpp>

#include "decision/eval.h"
#include "fast/beta.h"

namespace tarvolen {
namespace decision {

using fast::Beta;

// Mass of a posterior left out on each side of its window.  Every integrand
// here is a density times a factor in [-1, 1], so leaving it out moves a
// result by at most twice this.
constexpr double kWindowTail = 1e-18;

// Absolute error target of one integral, well below the 1e-12 promised for
// every result, which is a sum of at most a few dozen integrals; the
// Kronrod result is far more accurate than its error estimate.
constexpr double kIntegralTol = 1e-13;

// Halvings of a panel before its estimate is taken as it stands.
constexpr int kMaxDepth = 40;

// Checks shapes for the core functions: finite and greater than 0.
inline void checkShapes(const Beta& p, const char* what) {
    if (!(std::isfinite(p.a) && p.a > 0 && std::isfinite(p.b) && p.b > 0)) {
        throw std::domain_error(std::string(what) + ": shapes must be finite and greater than 0; got (" +
                                std::to_string(p.a) + ", " + std::to_string(p.b) + ")");
    }
}

// The q-quantile of p and the point above which p has mass q, from Boost's
// inverse incomplete beta functions, in long double where the engine's rule
// says double loses accuracy (decision/eval.cpp).
double quantile(const Beta& p, double q);
double upperQuantile(const Beta& p, double q);

// A posterior with its mean, standard deviation and window [lo, hi].
struct Posterior {
    Beta beta;
    double mean;
    double sd;
    double lo;
    double hi;
};

Posterior posterior(const Beta& p);

inline std::vector<Posterior> posteriors(const std::vector<Beta>& arms) {
    std::vector<Posterior> out;
    out.reserve(arms.size());
    for (const Beta& p : arms) out.push_back(posterior(p));
    return out;
}

// One panel by the Gauss-Kronrod rule: its value, error estimate and the
// L1 norm of the integrand over it.  Boost reports a single panel's error
// for the rule on [-1, 1], before the change of variable to [a, b].
template <int Points, class F>
auto panel(const F& f, double a, double b, double& error, double& l1) -> decltype(f(a)) {
    using Rule = boost::math::quadrature::gauss_kronrod<double, Points>;
    const auto value = Rule::integrate(f, a, b, 0, 0.0, &error, &l1);
    error *= 0.5 * (b - a);
    return value;
}

// Relative size of an error estimate below which it may be the integrand's
// rounding noise (Beta functions in double or long double at huge counts
// are noisy at about 1e-12 relative).
constexpr double kNoiseFloor = 1e-10;

// A panel (value, error and L1 norm known) split in halves while its error
// estimate exceeds `tol`.  The integrand's values may be double or
// std::complex<double> (two integrals on the same nodes, the error being the
// modulus).
//
// Where halving a panel does not shrink the error (the halves' errors add up
// to most of the whole's) and the error is at the level of rounding noise,
// no further split removes it: the halves are taken as they stand.  A
// smooth integrand's error falls by orders of magnitude per halving; an
// unresolved spike's may not, but its error is far above the noise.
template <int Points, class F, class K>
K splitPanel(const F& f, double a, double b, K value, double error, double l1, double tol,
             int depth) {
    const double mid = 0.5 * (a + b);
    if (error <= tol || depth >= kMaxDepth || !(a < mid && mid < b)) return value;
    double errorLeft = 0, errorRight = 0, l1Left = 0, l1Right = 0;
    const K left = panel<Points>(f, a, mid, errorLeft, l1Left);
    const K right = panel<Points>(f, mid, b, errorRight, l1Right);
    if (errorLeft + errorRight > 0.75 * error && error <= kNoiseFloor * l1) return left + right;
    return splitPanel<Points>(f, a, mid, left, errorLeft, l1Left, 0.5 * tol, depth + 1) +
           splitPanel<Points>(f, mid, b, right, errorRight, l1Right, 0.5 * tol, depth + 1);
}

constexpr int kPoints = 31;

template <class F>
auto integrate(const F& f, double a, double b, double tol = kIntegralTol) -> decltype(f(a)) {
    using K = decltype(f(a));
    if (!(a < b)) return K(0);
    double error = 0, l1 = 0;
    const K value = panel<kPoints>(f, a, b, error, l1);
    return splitPanel<kPoints>(f, a, b, value, error, l1, tol, 0);
}

// integral over [lo, hi] of pdf_p(t) g(t) dt, for [lo, hi] in [0, 1] and g
// bounded.
template <class G>
auto integrateDensity(const Posterior& post, double lo, double hi, const G& g,
                      double tol = kIntegralTol) -> decltype(g(lo)) {
    using K = decltype(g(lo));
    if (!(lo < hi)) return K(0);
    const Beta& p = post.beta;
    if (p.a >= 1 && p.b >= 1) {
        return integrate([&](double t) { return betaPdf(p, t) * g(t); }, lo, hi, tol);
    }
    // Split at the mean: the lower piece carries the singularity at 0, the
    // upper one that at 1.
    double c = post.mean;
    if (c < lo) c = lo;
    if (c > hi) c = hi;
    K sum(0);
    if (p.a < 1) {
        const double a = p.a;
        auto h = [&](double u) {
            double t = std::pow(u, 1 / a);
            if (t < DBL_MIN) t = DBL_MIN;  // the weight is smooth there
            if (t > c) t = c;
            return betaPdf(p, t) * std::pow(t, 1 - a) / a * g(t);
        };
        sum += integrate(h, std::pow(lo, a), std::pow(c, a), 0.5 * tol);
    } else {
        sum += integrate([&](double t) { return betaPdf(p, t) * g(t); }, lo, c, 0.5 * tol);
    }
    if (p.b < 1) {
        const double b = p.b;
        auto h = [&](double v) {
            double t = 1 - std::pow(v, 1 / b);
            if (t >= 1) t = std::nextafter(1.0, 0.0);
            if (t < c) t = c;
            const double s = 1 - t;  // exact for t >= 1/2, near the singularity
            return betaPdf(p, t) * std::pow(s, 1 - b) / b * g(t);
        };
        sum += integrate(h, std::pow(1 - hi, b), std::pow(1 - c, b), 0.5 * tol);
    } else {
        sum += integrate([&](double t) { return betaPdf(p, t) * g(t); }, c, hi, 0.5 * tol);
    }
    return sum;
}

}  // namespace decision
}  // namespace tarvolen

#endif
