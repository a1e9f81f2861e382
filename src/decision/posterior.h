#ifndef TARVOLEN_DECISION_POSTERIOR_H
#define TARVOLEN_DECISION_POSTERIOR_H

// What the decision quantities share: a posterior with the window that holds
// all but a negligible part of its mass, quantiles, and integrals of the
// form  integral of f(t) g(t) dt  with f a Beta density and g bounded.
//
// Integrals are taken with Boost's 31-point Gauss-Kronrod rule on panels of
// the shared integrator (quad/integrator.h): the panel with the largest
// scaled |Kronrod - Gauss| is halved until the estimates add up to an
// absolute tolerance, under a budget of panels, polling for interrupts.
// (Boost's own adaptive driver stops on a tolerance relative to the
// integral, which a small expected loss or a small tail can never meet
// against the rounding noise of its integrand.)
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

#include <complex>

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>

#include "decision/eval.h"
#include "fast/beta.h"
#include "fast/panel.h"
#include "quad/integrator.h"
#include "quad/shortfall.h"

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

// The integrator's budget of panels for one integral, and the accuracy the
// decision quantities promise: a result whose error estimate ends above it
// is reported (quad::noteShortfall()).
constexpr std::size_t kMaxPanels = 2000;
constexpr double kPromised = 1e-12;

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

// The same for q < 1/2 and shapes of at least kNewtonShape = 1 (log-concave
// densities), by Newton's method on the log of the tail in double (or the
// engine's long double where fast::needsLongDouble()) from a Cornish-Fisher
// start, without Boost's inverse: it stops where the tail is within
// min(1e-13, 4e-12 q) of q, or within half of what one double step moves it
// by (or where the step rounds to no change).  NaN where it does not get there in kNewtonSteps steps (the caller
// then takes quantile() or upperQuantile()).
constexpr double kNewtonShape = 1;
// `tails`, where not null, receives the number of tails it evaluated.
constexpr int kNewtonSteps = 8;
double newtonQuantile(const Beta& p, double q, bool upper, int* tails = nullptr);

// The Cornish-Fisher quantile of p at the standard normal quantile w, to
// the terms of order 1/n (its tail is off by about n^-1.5 relative): the
// start of newtonQuantile() and of the central interval's ends.  May lie
// outside (0, 1) for small shapes far out.
double cornishFisher(const Beta& p, double w);

// The end of p's window: below it (upper = false) or above it (upper =
// true) p has mass kWindowTail; by newtonQuantile() where it gets there,
// else by quantile() or upperQuantile().  Newton's tails are counted in the
// tally's evaluations (quad/tally.h).
double windowEnd(const Beta& p, bool upper);

// A posterior with its mean, standard deviation and window [lo, hi]; loS
// is the window's end in s = 1 - t, 1 - hi resolved below 1e-16 (for a
// spike at 1 under a shape below 1, where hi rounds to 1): posterior()
// finds it only there (b < 1), and leaves 0 elsewhere.
struct Posterior {
    Beta beta;
    double mean;
    double sd;
    double lo;
    double hi;
    double loS = 0;
};

Posterior posterior(const Beta& p);

inline std::vector<Posterior> posteriors(const std::vector<Beta>& arms) {
    std::vector<Posterior> out;
    out.reserve(arms.size());
    for (const Beta& p : arms) out.push_back(posterior(p));
    return out;
}

// Relative size of an error estimate below which it may be the integrand's
// rounding noise (Beta functions in double or long double at huge counts
// are noisy at about 1e-12 relative): quad::Limits::noiseFloor.
constexpr double kNoiseFloor = 1e-10;

constexpr int kPoints = 31;

namespace detail {

inline double magnitude(double x) { return std::fabs(x); }
inline double magnitude(const std::complex<double>& x) { return std::abs(x); }

// A panel of the 31-point Gauss-Kronrod rule (15-point Gauss embedded) for
// quad::integrate: value, QUADPACK's scaled |K - G| and the integral of
// |h| (fast/panel.h).
template <class K>
struct GKPanel {
    std::size_t seg;
    double u0, u1;
    double err;
    double scale;
    K value;
};

template <class K, class H>
GKPanel<K> gkPanel(const H& h, std::size_t seg, double u0, double u1) {
    using Rule = boost::math::quadrature::gauss_kronrod<double, kPoints>;
    using Gauss = boost::math::quadrature::gauss<double, (kPoints - 1) / 2>;
    const auto& x = Rule::abscissa();
    const auto& wk = Rule::weights();
    const auto& wg = Gauss::weights();
    constexpr bool gaussOdd = ((kPoints - 1) / 2) % 2 == 1;
    const double mid = 0.5 * (u0 + u1), half = 0.5 * (u1 - u0);
    const std::size_t m = x.size();
    K fv[kPoints];
    fv[0] = h(mid);
    for (std::size_t i = 1; i < m; ++i) {
        fv[2 * i - 1] = h(mid - half * x[i]);
        fv[2 * i] = h(mid + half * x[i]);
    }
    K kr = fv[0] * wk[0];
    K gs = gaussOdd ? fv[0] * wg[0] : K(0);
    double abs = magnitude(fv[0]) * wk[0];
    for (std::size_t i = 1; i < m; ++i) {
        const K pair = fv[2 * i - 1] + fv[2 * i];
        kr += pair * wk[i];
        abs += (magnitude(fv[2 * i - 1]) + magnitude(fv[2 * i])) * wk[i];
        if ((i % 2 == 0) == gaussOdd) gs += pair * wg[i / 2];
    }
    const K meanF = 0.5 * kr;
    double asc = wk[0] * magnitude(fv[0] - meanF);
    for (std::size_t i = 1; i < m; ++i) {
        asc += wk[i] * (magnitude(fv[2 * i - 1] - meanF) + magnitude(fv[2 * i] - meanF));
    }
    GKPanel<K> p{seg, u0, u1, 0.0, abs * half, kr * half};
    p.err = fast::panelError(magnitude(kr - gs) * half, asc * half, magnitude(p.value));
    return p;
}

}  // namespace detail

// The integral of h over the spans (seg selects h's map), on the shared
// integrator, under the budget; a result that misses the promised accuracy
// is noted.
template <class K, class H>
K integrateSpans(const quad::Span* spans, std::size_t n, const H& h, double tol) {
    std::vector<detail::GKPanel<K>> panels;
    const quad::Report rep = quad::integrate<detail::GKPanel<K>>(
        spans, n,
        [&](std::size_t seg, double u0, double u1) {
            return detail::gkPanel<K>([&](double u) { return h(seg, u); }, seg, u0, u1);
        },
        quad::Limits{tol, kMaxPanels, kNoiseFloor}, panels);
    K sum(0);
    for (const auto& p : panels) sum += p.value;
    if (!(rep.error <= kPromised)) quad::noteShortfall(rep.error);
    return sum;
}

template <class F>
auto integrate(const F& f, double a, double b, double tol = kIntegralTol) -> decltype(f(a)) {
    using K = decltype(f(a));
    if (!(a < b)) return K(0);
    const quad::Span span{0, a, b};
    return integrateSpans<K>(&span, 1, [&](std::size_t, double t) { return f(t); }, tol);
}

// integral over [lo, hi] of pdf_p(t) g(t) dt, for [lo, hi] in [0, 1] and g
// bounded.  g's values may be double or std::complex<double> (two integrals
// on the same nodes, the error being the modulus).
//
// The range is split at the mean.  Where a shape is below 1 its piece is
// taken in u = t^a (or v = (1 - t)^b), in which the density times the
// Jacobian is (1 - t)^(b - 1) / (a B(a, b)) (or t^(a - 1) / (b B(a, b))):
// smooth, and finite where t underflows (mass at t = 1e-1000 under a shape
// of 0.001), there evaluated at t = 0.
template <class G>
auto integrateDensity(const Posterior& post, double lo, double hi, const G& g,
                      double tol = kIntegralTol) -> decltype(g(lo)) {
    using K = decltype(g(lo));
    if (!(lo < hi)) return K(0);
    const Beta& p = post.beta;
    double c = post.mean;
    if (c < lo) c = lo;
    if (c > hi) c = hi;
    const bool powLow = p.a < 1, powHigh = p.b < 1;
    const double logB = (powLow || powHigh) ? logBeta(p) : 0.0;
    // The density at the nodes as the fast engine takes it (fast/beta.h,
    // pdfForMany(): the centred evaluation from a smaller shape of 1000,
    // within 1e-13 relative, where pdf() keeps Boost's double, 2.6e-13 at
    // 1e4), its set-up done once: two log1pmx and an exp a node.
    fast::Prepared dens;
    fast::prepare(p, dens, false);
    const quad::Span spans[2] = {
        powLow ? quad::Span{0, std::pow(lo, p.a), std::pow(c, p.a)} : quad::Span{0, lo, c},
        powHigh ? quad::Span{1, std::pow(hi >= post.hi ? post.loS : 1 - hi, p.b),
                             std::pow(1 - c, p.b)}
                : quad::Span{1, c, hi}};
    auto h = [&](std::size_t seg, double u) -> K {
        if (seg == 0) {
            if (!powLow) return fast::preparedPdf(dens, u) * g(u);
            double t = std::pow(u, 1 / p.a);
            if (t > c) t = c;
            const double w = std::exp((p.b - 1) * std::log1p(-t) - logB) / p.a;
            return w * g(t);
        }
        if (!powHigh) return fast::preparedPdf(dens, u) * g(u);
        double s = std::pow(u, 1 / p.b);
        double t = 1 - s;
        if (t < c) {
            t = c;
            s = 1 - c;
        }
        if (t >= 1) t = std::nextafter(1.0, 0.0);
        const double w = std::exp((p.a - 1) * std::log1p(-s) - logB) / p.b;
        return w * g(t);
    };
    return integrateSpans<K>(spans, 2, h, tol);
}

}  // namespace decision
}  // namespace tarvolen

#endif
