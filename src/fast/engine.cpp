#include "fast/engine.h"
#include "fast/panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>

namespace tarvolen {
namespace fast {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The Beta functions, called out of line: every integrand calls them at
// many places, and one copy each keeps the library small (the package's
// installed size; speed is the same, the calls being far costlier than a
// call).
#if defined(__GNUC__)
#define TARVOLEN_FAST_NOINLINE __attribute__((noinline))
#else
#define TARVOLEN_FAST_NOINLINE
#endif
TARVOLEN_FAST_NOINLINE double cdfOf(const Beta& p, double x) { return cdf(p, x); }
TARVOLEN_FAST_NOINLINE double sfOf(const Beta& p, double x) { return sf(p, x); }
TARVOLEN_FAST_NOINLINE double pdfOf(const Beta& p, double x) { return pdf(p, x); }

// How far below its peak the log density may fall inside the window.
constexpr double kLogDrop = 32;

// Panels of one integral at most; a panel is halved at most this often.
constexpr std::size_t kMaxPanels = 64;

void checkShapes(const Beta& p, const char* which) {
    auto bad = [](double s) { return !(s > 0) || !std::isfinite(s); };
    if (bad(p.a) || bad(p.b)) {
        std::ostringstream msg;
        msg.precision(17);
        msg << "expected finite shapes > 0 for " << which << ", got (" << p.a << ", " << p.b
            << ")";
        throw std::domain_error(msg.str());
    }
}

double mean(const Beta& p) { return p.a / (p.a + p.b); }

double variance(const Beta& p) {
    const double n = p.a + p.b;
    return (p.a / n) * (p.b / n) / (n + 1);
}

// The standard normal quantile z with P(Z > z) = p, for the searches' start
// values only: Acklam's rational approximation (relative error 1.2e-9).
double upperNormalQuantile(double p) {
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                               -2.759285104469687e+02, 1.383577518672690e+02,
                               -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                               -1.556989798598866e+02, 6.680131188771972e+01,
                               -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                               -2.400758277161838e+00, -2.549732539343734e+00,
                               4.374664141464968e+00,  2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                               2.445134137142996e+00, 3.754408661907416e+00};
    // Lower quantile of q = min(p, 1 - p), then the sign.
    const double q = std::min(p, 1 - p);
    double x;
    if (q < 0.02425) {
        const double r = std::sqrt(-2 * std::log(q));
        x = (((((c[0] * r + c[1]) * r + c[2]) * r + c[3]) * r + c[4]) * r + c[5]) /
            ((((d[0] * r + d[1]) * r + d[2]) * r + d[3]) * r + 1);
    } else {
        const double u = q - 0.5, r = u * u;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * u /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    }
    // x is the lower quantile of q (negative for q < 1/2).
    return p < 0.5 ? -x : x;
}

// ---------------------------------------------------------------- windows

struct Window {
    double lo, hi;
};

// The t below the mode where the log density of Beta(a, b) is kLogDrop
// below its peak; 0 where the density is unbounded or largest at 0 (a <= 1).
// In x = log t the log density (a - 1) x + (b - 1) log(1 - e^x) is concave,
// so Newton from any point left of the mode converges, after at most one
// step that overshoots to the left, monotonically from the left.
double windowLow(double a, double b, double drop = kLogDrop) {
    if (a <= 1) return 0.0;
    // With b <= 1 the factor (1 - t)^(b - 1) is at least 1 and flat near 0:
    // the drop is (a - 1) log t alone.
    if (b <= 1) return std::exp(-drop / (a - 1));
    const double mode = (a - 1) / (a + b - 2);
    const double peak = (a - 1) * std::log(mode) + (b - 1) * std::log1p(-mode);
    const double level = peak - drop;
    const double sd = std::sqrt(a * b / ((a + b) * (a + b) * (a + b + 1)));
    double t0 = mode - 9 * sd;
    if (!(t0 > 0)) t0 = 0.5 * mode;
    double x = std::log(t0);
    const double logMode = std::log(mode);
    for (int i = 0; i < 200; ++i) {
        const double ex = std::exp(x);
        const double f = (a - 1) * x + (b - 1) * std::log1p(-ex) - level;
        const double fp = (a - 1) - (b - 1) * ex / (1 - ex);
        if (!(fp > 0)) {  // at or beyond the mode (rounding): step left
            x = std::min(x, logMode) - 1;
            continue;
        }
        const double step = f / fp;
        x -= step;
        if (std::fabs(step) <= 1e-10 * std::max(1.0, std::fabs(x))) break;
    }
    return std::max(0.0, std::min(std::exp(x), mode));
}

Window window(const Beta& p) {
    const double lo = windowLow(p.a, p.b);
    const double hiMirror = windowLow(p.b, p.a);
    return Window{lo, 1.0 - hiMirror};
}

// ------------------------------------------------------------- quadrature

// How a piece [A, B] of the integration variable t is mapped.
enum class Map {
    Linear,     // t = anchor + u
    PowerLow,   // t = u^(1/a): takes a spike at 0 (a < 1) out of the density
    PowerHigh,  // 1 - t = u^(1/b): the same at 1 (b < 1)
};

// A linear segment is kept as offsets u from an anchor (a double near the
// range): the panels' nodes are then placed to the resolution of the
// offsets, far finer than that of t itself when g is concentrated away
// from 0 (at 0.5 doubles are 1.1e-16 apart, a 7e-12 of the scale of
// Beta(5e8, 5e8)).
struct Segment {
    double u0, u1;
    Map map;
    double anchor;
};

// Values of one integral: the integral of density * factor and, on the same
// nodes, of density * the other posterior's density (the density of the
// difference, wanted by the searches).
struct Sums {
    double value = 0;
    double deriv = 0;
    double err = 0;
};

// The factor at t: its value, its derivative in t (for the rounding
// correction of the node) and the other posterior's density at the
// factor's argument (for the searches).
struct FactorValue {
    double value;
    double slope;
    double density;
};

#ifndef TARVOLEN_FAST_KRONROD
#define TARVOLEN_FAST_KRONROD 41
#endif
constexpr unsigned kKronrod = TARVOLEN_FAST_KRONROD;
using GK = boost::math::quadrature::gauss_kronrod<double, kKronrod>;
using G = boost::math::quadrature::gauss<double, (kKronrod - 1) / 2>;

// Below this standard deviation a rounding of 1.1e-16 in t or in the
// factor's argument (next to 0.5) moves the integrand by more than 4e-14 of
// itself; there the values are corrected to first order.
constexpr double kRoundingCorrectionSd = 1e-3;

// Whether the rounding of a node (or of an argument) in Y's coordinate
// needs that correction.  A rounding of t moves the integrand by about
// ulp(t) / sd of itself, and ulp(t) scales with t: a distribution whose
// mass lies at t well below 0.5 (in the coordinate where its mass is near
// 0) meets the bound above at a standard deviation smaller in proportion.
// Its mass ends near mean + 8 sd; Beta(1, b) (0 successes) ends at about
// 9 sd and never needs the correction, Beta(a, b) with a large ends at
// about sqrt(a) sd and needs it for a above about 2.5e5.
bool roundingMatters(const Beta& y) {
    const double sd = std::sqrt(variance(y));
    const double reach = std::min(0.5, mean(y) + 8 * sd);
    return sd < kRoundingCorrectionSd * (reach / 0.5);
}

#ifdef TARVOLEN_FAST_COUNT
}  // namespace
long panelCount = 0;  // measurement builds only
namespace {
#endif

// One Kronrod panel (41 points) with its embedded Gauss rule (20 points).
// factor(t, wantSlope, wantDensity) returns a FactorValue.
//
// Error estimate: panelError() (fast/panel.h), checked against the
// high-precision references on the whole grid of the tests.
template <class Factor>
Sums panel(const Beta& g, const Segment& seg, double u0, double u1, const Factor& factor,
           bool wantDensity, bool correct) {
#ifdef TARVOLEN_FAST_COUNT
    ++panelCount;
#endif
    const auto& x = GK::abscissa();
    const auto& wk = GK::weights();
    const auto& wg = G::weights();
    constexpr std::size_t m = (kKronrod + 1) / 2;  // abscissa 0 and the positive ones
    // The Gauss nodes are the even entries for an odd Gauss order (0, the
    // centre, among them), else the odd ones.
    constexpr bool gaussOdd = ((kKronrod - 1) / 2) % 2 == 1;
    const double mid = 0.5 * (u0 + u1), half = 0.5 * (u1 - u0);
    std::array<double, m> fp, fm;
    auto eval = [&](double u, double& dens) -> double {
        dens = 0;
        double t, w, e = 0;
        switch (seg.map) {
            case Map::Linear:
                t = twoSum(seg.anchor, u, e);
                w = pdfOf(g, t);
                break;
            case Map::PowerLow: {
                t = std::pow(u, 1 / g.a);
                if (!(t > 0)) return 0.0;
                w = pdfOf(g, t) * (t / (g.a * u));
                break;
            }
            default: {  // PowerHigh
                const double r = std::pow(u, 1 / g.b);
                t = 1 - r;
                if (!(r > 0) || !(t < 1)) return 0.0;
                w = pdfOf(g, t) * (r / (g.b * u));
                break;
            }
        }
        if (w == 0) return 0.0;
        const bool fix = correct && e != 0;
        const FactorValue f = factor(t, fix, wantDensity);
        dens = w * f.density;
        double v = w * f.value;
        if (fix) {
            // d/dt [pdf_g(t) factor(t)] = pdf_g(t) (L(t) factor + factor'),
            // L the log density's derivative.
            const double L = (g.a - 1) / t - (g.b - 1) / (1 - t);
            v += e * w * (L * f.value + f.slope);
        }
        return v;
    };
    double k = 0, gs = 0, kd = 0, dv;
    fp[0] = fm[0] = eval(mid, dv);
    k = fp[0] * wk[0];
    kd = dv * wk[0];
    if (gaussOdd) gs = fp[0] * wg[0];
    for (std::size_t i = 1; i < m; ++i) {
        double dvp, dvm;
        fp[i] = eval(mid + half * x[i], dvp);
        fm[i] = eval(mid - half * x[i], dvm);
        k += (fp[i] + fm[i]) * wk[i];
        kd += (dvp + dvm) * wk[i];
        if ((i % 2 == 0) == gaussOdd) gs += (fp[i] + fm[i]) * wg[i / 2];
    }
    const double meanF = 0.5 * k;
    double asc = wk[0] * std::fabs(fp[0] - meanF);
    for (std::size_t i = 1; i < m; ++i) {
        asc += wk[i] * (std::fabs(fp[i] - meanF) + std::fabs(fm[i] - meanF));
    }
    Sums s;
    s.value = k * half;
    s.deriv = kd * half;
    s.err = panelError(std::fabs((k - gs) * half), asc * std::fabs(half), s.value);
    return s;
}

struct Panel {
    double u0, u1;
    std::size_t seg;
    Sums sums;
};

// The integral of g's density times factor over the segments, adaptively:
// the panel with the largest error estimate is halved until the estimates
// add up to at most `target` (or kMaxPanels is reached).
template <class Factor>
Sums integrate(const Beta& g, const Segment* segs, std::size_t nSegs, const Factor& factor,
               double target, bool wantDensity) {
    const bool correct = roundingMatters(g);
    std::array<Panel, kMaxPanels> panels;
    std::size_t n = 0;
    for (std::size_t i = 0; i < nSegs; ++i) {
        if (!(segs[i].u1 > segs[i].u0)) continue;
        panels[n] = Panel{segs[i].u0, segs[i].u1, i,
                          panel(g, segs[i], segs[i].u0, segs[i].u1, factor, wantDensity, correct)};
        ++n;
    }
    auto totalErr = [&]() {
        double e = 0;
        for (std::size_t i = 0; i < n; ++i) e += panels[i].sums.err;
        return e;
    };
    while (n > 0 && n < kMaxPanels && totalErr() > target) {
        std::size_t worst = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (panels[i].sums.err > panels[worst].sums.err) worst = i;
        }
        const Panel p = panels[worst];
        const double m = 0.5 * (p.u0 + p.u1);
        if (!(m > p.u0 && m < p.u1)) break;  // at the resolution of double
        const Segment& sg = segs[p.seg];
        panels[worst] = Panel{p.u0, m, p.seg, panel(g, sg, p.u0, m, factor, wantDensity, correct)};
        panels[n] = Panel{m, p.u1, p.seg, panel(g, sg, m, p.u1, factor, wantDensity, correct)};
        ++n;
    }
    // Summed in order of position, so the result does not depend on the
    // order of the splits beyond the panels themselves.
    for (std::size_t i = 1; i < n; ++i) {  // insertion sort of at most kMaxPanels
        for (std::size_t j = i; j > 0; --j) {
            const Panel& x = panels[j];
            const Panel& y = panels[j - 1];
            if (!(x.seg != y.seg ? x.seg < y.seg : x.u0 < y.u0)) break;
            std::swap(panels[j], panels[j - 1]);
        }
    }
    Sums out;
    for (std::size_t i = 0; i < n; ++i) {
        out.value += panels[i].sums.value;
        out.deriv += panels[i].sums.deriv;
        out.err += panels[i].sums.err;
    }
    return out;
}

// The segments of [A, B] for g's density: linear (as offsets from an
// anchor, split at g's mode when it lies inside: each half of a bell is far
// easier for one panel than the whole), or with the spike at an end taken
// out (shape < 1).
// The e-folds of an exponentially falling density over which one panel is
// split in two before it is tried: the whole window (32) takes three panels
// (the whole, then its halves), halves from the start two.
constexpr double kSplitDecay = 16;

std::size_t segments(const Beta& g, double A, double B, Segment* out) {
    if (!(B > A)) return 0;
    const bool low = g.a < 1, high = g.b < 1;
    auto powLow = [&](double t) { return std::pow(t, g.a); };
    auto powHigh = [&](double t) { return std::pow(1 - t, g.b); };
    if (low && high && A < 0.5 && B > 0.5) {
        out[0] = Segment{powLow(A), powLow(0.5), Map::PowerLow, 0.0};
        out[1] = Segment{powHigh(B), powHigh(0.5), Map::PowerHigh, 0.0};
        return 2;
    }
    if (low && (!high || B <= 0.5)) {
        out[0] = Segment{powLow(A), powLow(B), Map::PowerLow, 0.0};
        return 1;
    }
    if (high) {
        out[0] = Segment{powHigh(B), powHigh(A), Map::PowerHigh, 0.0};
        return 1;
    }
    if (g.a == 1 && g.b > 1 && (B - A) * (g.b - 1) > kSplitDecay) {
        // The density falls exponentially from 0, (b - 1) e-folds per unit
        // of t: over many of them one panel fails, and its two halves pass.
        const double w = 0.5 * (B - A);
        out[0] = Segment{0.0, w, Map::Linear, A};
        out[1] = Segment{w, B - A, Map::Linear, A};
        return 2;
    }
    if (g.a > 1 && g.b > 1) {
        const double mode = (g.a - 1) / (g.a + g.b - 2);
        const double w = B - A;
        if (mode > A + 0.05 * w && mode < B - 0.05 * w) {
            out[0] = Segment{A - mode, 0.0, Map::Linear, mode};
            out[1] = Segment{0.0, B - mode, Map::Linear, mode};
            return 2;
        }
    }
    out[0] = Segment{0.0, B - A, Map::Linear, A};
    return 1;
}

template <class Factor>
Sums integrateRange(const Beta& g, double A, double B, const Factor& factor, double target,
                    bool wantDensity) {
    Segment segs[2];
    const std::size_t n = segments(g, A, B, segs);
    return integrate(g, segs, n, factor, target, wantDensity);
}

// ---------------------------------------------------------------- the pair

// Every posterior is handled in the coordinate where its mass lies near 0:
// Y = X for a mean up to 1/2, Y = 1 - X ~ Beta(b, a) above.  Doubles are
// finest near 0, and a posterior concentrated at 1 (succ = trials, 1e9
// trials: a scale of 1e-9 next to 1, where doubles are 1.1e-16 apart) would
// otherwise get its nodes and arguments rounded to a relative 1e-7 of its
// scale.
struct Side {
    Beta y;       // the distribution of Y
    bool mirror;  // Y = 1 - X
    Window w;     // Y's window
};

Side makeSide(const Beta& x) {
    const bool mirror = x.a > x.b;
    Side s;
    s.y = mirror ? Beta{x.b, x.a} : x;
    s.mirror = mirror;
    s.w = window(s.y);
    return s;
}

// The two posteriors with the narrower one (g) as the integration variable
// t = Y_g.  In these coordinates X1 - X2 >= d reads Y_o <= x(t) or
// Y_o >= x(t) for x(t) = sigma * t + kappa(d), sigma = +-1.
struct Pair {
    Side g, o;
    bool gIsFirst;
};

Pair makePair(const Beta& p1, const Beta& p2) {
    checkShapes(p1, "the first posterior");
    checkShapes(p2, "the second posterior");
    const bool gIsFirst = !(variance(p2) < variance(p1));
    Pair pr;
    pr.g = makeSide(gIsFirst ? p1 : p2);
    pr.o = makeSide(gIsFirst ? p2 : p1);
    pr.gIsFirst = gIsFirst;
    return pr;
}

// The factor's argument x = sigma * t + kappa and whether X1 - X2 >= d
// means Y_o <= x (oBelow) or Y_o >= x.
//
// X_i = Y_i or 1 - Y_i, so X1 - X2 = s1 Y1 - s2 Y2 + k with s_i = -1 for a
// mirrored side and k = [Y1 mirrored] - [Y2 mirrored]; with c = d - k the
// event is s1 Y1 - s2 Y2 >= c.  Solved for the other side's Y:
//   g first:  s2 = +1: Y2 <= s1 t - c;   s2 = -1: Y2 >= c - s1 t;
//   g second: s1 = +1: Y1 >= c + s2 t;   s1 = -1: Y1 <= -c - s2 t.
struct Argument {
    double sigma, kappa;
    bool oBelow;
};

Argument argumentFor(const Pair& pr, double d) {
    const Side& s1 = pr.gIsFirst ? pr.g : pr.o;
    const Side& s2 = pr.gIsFirst ? pr.o : pr.g;
    const double k = (s1.mirror ? 1.0 : 0.0) - (s2.mirror ? 1.0 : 0.0);
    const double c = d - k;  // exact where it matters: d near +-1 with k = +-1
    const double e1 = s1.mirror ? -1.0 : 1.0, e2 = s2.mirror ? -1.0 : 1.0;
    if (pr.gIsFirst) {
        if (e2 > 0) return Argument{e1, -c, true};
        return Argument{-e1, c, false};
    }
    if (e1 > 0) return Argument{e2, c, false};
    return Argument{-e2, -c, true};
}

// P(p1 - p2 >= d) (upper) or P(p1 - p2 < d), and, if wanted, the density of
// p1 - p2 at d, for d in (-1, 1): the integral over t = Y_g of
//   f_g(t) * P(Y_o on the event's side of x(t)),
// and for the density f_g(t) * f_o(x(t)).
Sums tailSums(const Pair& pr, double d, bool upper, bool wantDeriv, double target) {
    const Argument arg = argumentFor(pr, d);
    // Integrate P(Y_o <= x) (useCdf) or P(Y_o >= x).
    const bool useCdf = (arg.oBelow == upper);
    const Beta o = pr.o.y;
    const bool correct = roundingMatters(o);
    // x in (wo.lo, wo.hi), where the factor is strictly inside (0, 1), for t
    // in (tLo, tHi).
    const double xa = (pr.o.w.lo - arg.kappa) * arg.sigma;
    const double xb = (pr.o.w.hi - arg.kappa) * arg.sigma;
    const double tLo = std::min(xa, xb), tHi = std::max(xa, xb);
    // The factor is 1 beyond one of the two: below tLo when it grows as t
    // falls.
    const bool oneBelow = (useCdf == (arg.sigma < 0));
    const Side& g = pr.g;
    double outside = 0;
    if (oneBelow) {
        if (tLo > g.w.lo) outside = cdfOf(g.y, tLo);
    } else {
        if (tHi < g.w.hi) outside = sfOf(g.y, tHi);
    }
    const double A = std::max(g.w.lo, tLo), B = std::min(g.w.hi, tHi);
    Sums s;
    if (B > A) {
        auto factor = [&](double t, bool wantSlope, bool wantDensity) {
            double err = 0;
            const double x = twoSum(arg.sigma * t, arg.kappa, err);
            if (!(x > 0 && x < 1)) {
                return FactorValue{useCdf == (x >= 1) ? 1.0 : 0.0, 0.0, 0.0};
            }
            const bool fix = correct && err != 0;
            const double dens = (wantSlope || wantDensity || fix) ? pdfOf(o, x) : 0.0;
            double v = useCdf ? cdfOf(o, x) : sfOf(o, x);
            if (fix) v += useCdf ? dens * err : -dens * err;
            // d factor / dt = +-f_o(x) * sigma
            const double slope = (useCdf ? dens : -dens) * arg.sigma;
            return FactorValue{v, slope, dens};
        };
        s = integrateRange(g.y, A, B, factor, target, wantDeriv);
    }
    s.value += outside;
    return s;
}

double tailOf(const Pair& pr, double d, bool upper, double target) {
    if (std::isnan(d)) return kNaN;
    if (d <= -1) return upper ? 1.0 : 0.0;
    if (d >= 1) return upper ? 0.0 : 1.0;
    const double v = tailSums(pr, d, upper, false, target).value;
    return std::min(1.0, std::max(0.0, v));
}

// ----------------------------------------------------------------- search

// Finds d in [-1, 1] with P(d) = q for P the upper tail (decreasing in d)
// or the lower tail (increasing).  Newton on log P - log q for q < 1/2 (the
// tails of log-concave densities are log-concave, so the search converges
// from either side), on P - q otherwise, in a bracket, with bisection where
// a step leaves the bracket or P is 0.
double searchDiff(const Pair& pr, const Beta& p1, const Beta& p2, double q, bool upper) {
    if (std::isnan(q)) return kNaN;
    if (q <= 0) return upper ? 1.0 : -1.0;
    if (q >= 1) return upper ? -1.0 : 1.0;
    // The tails' target near the root: a tenth of the distance at which the
    // search stops (a hundredth of q for tiny q).  Far from it a coarser
    // target does: a ten-thousandth of the last distance.
    const double fine = std::min(0.1 * kSearchTol, 0.01 * q);
    double target = std::max(fine, std::min(1e-10, 0.01 * q));
    const double mu = mean(p1) - mean(p2);
    const double sigma = std::sqrt(variance(p1) + variance(p2));
    const double z = upperNormalQuantile(q);
    double d = upper ? mu + z * sigma : mu - z * sigma;
    const double edge = std::nextafter(1.0, 0.0);
    d = std::min(edge, std::max(-edge, d));
    double lo = -1, hi = 1;
    const bool useLog = q < 0.5;
    const double logQ = std::log(q);
    double best = d, bestErr = std::numeric_limits<double>::infinity();
    for (int iter = 0; iter < 100; ++iter) {
        const Sums s = tailSums(pr, d, upper, true, target);
        const double P = std::min(1.0, std::max(0.0, s.value));
        const double err = P - q;
        const bool accurate = target <= fine;
        if (accurate && std::fabs(err) < bestErr) {
            bestErr = std::fabs(err);
            best = d;
        }
        if (accurate && std::fabs(err) <= kSearchTol) return d;
        // dP/dd: -density for the upper tail, +density for the lower.
        const double slope = upper ? -s.deriv : s.deriv;
        const bool tooHigh = upper ? (P < q) : (P > q);  // d above the root
        if (tooHigh) {
            hi = d;
        } else {
            lo = d;
        }
        if (!(hi - lo > 4 * std::numeric_limits<double>::epsilon() *
                            std::max(std::fabs(lo), std::fabs(hi))) ||
            hi - lo < 4 * std::numeric_limits<double>::denorm_min()) {
            break;
        }
        double next = kNaN;
        if (slope != 0 && P > 0 && std::isfinite(slope)) {
            next = useLog ? d - (std::log(P) - logQ) * P / slope : d - err / slope;
        }
        const bool newton = next > lo && next < hi;
        if (!newton) {
            // Bisection; where P is 0 or 1 the mean of p1 - p2 lies on the
            // far side and is the better pivot.
            const double m = std::min(hi, std::max(lo, mu));
            next = (m > lo && m < hi && (P == 0 || P == 1)) ? 0.5 * (d + m) : 0.5 * (lo + hi);
        }
        // Newton converges quadratically: from an accurate tail within
        // min(1e-9, 1e-7 q) of the target, the step lands within about
        // q * (1e-7)^2 = 1e-14 q of it, and is taken without another tail.
        if (accurate && newton && std::fabs(err) <= std::min(1e-9, 1e-7 * q)) return next;
        if (next == d) {
            if (accurate) break;
        } else {
            d = next;
        }
        target = std::fabs(err) <= 1e-6 ? fine : std::max(fine, 1e-4 * std::fabs(err));
    }
    if (!(bestErr < std::numeric_limits<double>::infinity())) return d;
    return best;
}

}  // namespace

double targetFor(double tol) {
    if (std::isnan(tol)) return kTolCeiling;
    return std::min(kTolCeiling, std::max(kTolFloor, tol));
}

// ------------------------------------------- a shape of 1 at d = 0
//
// Where one posterior has a shape of exactly 1 (no successes, or no
// failures, under the uniform prior), P(p1 >= p2) is a moment of the other
// posterior.  For X ~ Beta(1, c), P(X >= x) = (1 - x)^c, so P(X >= Y) =
// E[(1 - Y)^c], and for Y ~ Beta(a, b)
//     E[(1 - Y)^c] = B(a, b + c) / B(a, b)
//                  = Gamma(a + b) Gamma(b + c) / (Gamma(b) Gamma(a + b + c)),
// which is symmetric in a and c.  Where one of a and c is a whole number m
// (the other k), it is the product
//     prod_{j < m} (b + j) / (b + k + j)
// of m factors in (0, 1], each rounded about 1.5 eps: a relative error of
// at most about 2 m eps (4.4e-14 at kMomentFactors), where the integral's
// absolute error is 1e-12.  The values of 0 successes against a few
// therefore take m + 1 divisions instead of two Kronrod panels.

// Factors of the product at most; beyond, the integral.
constexpr double kMomentFactors = 100;

bool wholeUpTo(double x, double most) { return x >= 1 && x <= most && x == std::floor(x); }

// E[(1 - Y)^c] for Y ~ Beta(a, b); NaN where neither a nor c is a whole
// number up to kMomentFactors.
double powerMoment(double c, double a, double b) {
    double m, k;
    if (wholeUpTo(a, kMomentFactors) && !(wholeUpTo(c, kMomentFactors) && c < a)) {
        m = a;
        k = c;
    } else if (wholeUpTo(c, kMomentFactors)) {
        m = c;
        k = a;
    } else {
        return kNaN;
    }
    double r = 1;
    for (int j = 0; j < static_cast<int>(m); ++j) r *= (b + j) / (b + k + j);
    return r;
}

// P(p1 >= p2) (upper) or P(p1 < p2) where a shape is 1; NaN where no
// moment applies.  Each placement of the shape of 1 gives one of the two
// tails as a moment M (its own relative accuracy); the other is 1 - M,
// taken only where M <= 1/2, so that it too is accurate relative to itself.
//   a1 = 1: upper = E[(1 - X2)^b1]              = M(b1; a2, b2)
//   b1 = 1: lower = E[X2^a1] = E[(1 - Z2)^a1]   = M(a1; b2, a2), Z = 1 - X
//   a2 = 1: lower = E[(1 - X1)^b2]              = M(b2; a1, b1)
//   b2 = 1: upper = E[X1^a2]                    = M(a2; b1, a1)
double tailAtZeroByMoment(const Beta& p1, const Beta& p2, bool upper) {
    auto from = [&](double m, bool mIsUpper) {
        if (std::isnan(m) || mIsUpper == upper) return m;
        return m <= 0.5 ? 1 - m : kNaN;
    };
    double v = kNaN;
    if (p1.a == 1) v = from(powerMoment(p1.b, p2.a, p2.b), true);
    if (std::isnan(v) && p1.b == 1) v = from(powerMoment(p1.a, p2.b, p2.a), false);
    if (std::isnan(v) && p2.a == 1) v = from(powerMoment(p2.b, p1.a, p1.b), false);
    if (std::isnan(v) && p2.b == 1) v = from(powerMoment(p2.a, p1.b, p1.a), true);
    return v;
}

double tailAt(const Beta& p1, const Beta& p2, double d, bool upper, double tol) {
    if (d == 0) {
        // The moment needs the shapes only: not the pair's windows.
        checkShapes(p1, "the first posterior");
        checkShapes(p2, "the second posterior");
        const double v = tailAtZeroByMoment(p1, p2, upper);
        if (!std::isnan(v)) return std::min(1.0, std::max(0.0, v));
    }
    return tailOf(makePair(p1, p2), d, upper, targetFor(tol));
}

double tail(Beta p1, Beta p2, double d, double tol) { return tailAt(p1, p2, d, true, tol); }

double lowerTail(Beta p1, Beta p2, double d, double tol) {
    return tailAt(p1, p2, d, false, tol);
}

// The band's range trimming (see band()).
constexpr double kTrimDrop = 28;
constexpr double kTrimmedMass = 1e-16;

double band(Beta p1, Beta p2, double h) {
    const Pair pr = makePair(p1, p2);
    if (std::isnan(h)) return kNaN;
    if (h <= 0) return 0.0;
    if (h >= 1) return 1.0;
    // P(-h <= X1 - X2 < h) = int f_g(t) P(|X_o - X_g| < h | X_g) dt (the
    // band is symmetric in the two; its edges have no mass).  In the sides'
    // coordinates X_o - X_g lies in (-h, h) exactly when Y_o lies within h
    // of x(t) = t (both or neither mirrored) or x(t) = 1 - t.
    const bool same = pr.g.mirror == pr.o.mirror;
    const double sigma = same ? 1.0 : -1.0, kappa = same ? 0.0 : 1.0;
    const Beta g = pr.g.y, o = pr.o.y;
    const double mo = mean(o);
    const bool correct = roundingMatters(o);
    // F_o(y) with y = x + e, e the rounding error of x, to first order.
    auto F = [&](double x, double e) {
        if (!(x > 0)) return 0.0;
        if (!(x < 1)) return 1.0;
        return cdfOf(o, x) + (correct && e != 0 ? pdfOf(o, x) * e : 0.0);
    };
    auto S = [&](double x, double e) {
        if (!(x > 0)) return 1.0;
        if (!(x < 1)) return 0.0;
        return sfOf(o, x) - (correct && e != 0 ? pdfOf(o, x) * e : 0.0);
    };
    auto factor = [&](double t, bool wantSlope, bool) {
        double e0 = 0, ex = 0, ey = 0;
        const double c = twoSum(sigma * t, kappa, e0);
        const double x = twoSum(c, -h, ex), y = twoSum(c, h, ey);
        const double v = c >= mo ? S(x, ex + e0) - S(y, ey + e0)  // both upper tails small
                                 : F(y, ey + e0) - F(x, ex + e0);
        double slope = 0;
        if (wantSlope) {
            const double fy = (y > 0 && y < 1) ? pdfOf(o, y) : 0.0;
            const double fx = (x > 0 && x < 1) ? pdfOf(o, x) : 0.0;
            slope = sigma * (fy - fx);
        }
        return FactorValue{v, slope, 0.0};
    };
    // The factor is 0 unless x(t) lies in (wo.lo - h, wo.hi + h), and 1 where
    // [x(t) - h, x(t) + h] covers the window.  In t (sigma = -1 reverses):
    auto toT = [&](double x) { return (x - kappa) * sigma; };
    double A = toT(pr.o.w.lo - h), B = toT(pr.o.w.hi + h);
    if (A > B) std::swap(A, B);
    A = std::max(A, pr.g.w.lo);
    B = std::min(B, pr.g.w.hi);
    if (!(B > A)) return 0.0;
    // The ends of the range are trimmed to where g's log density is
    // kTrimDrop below its peak, when the mass given up is negligible: for t
    // beyond such a point c, the band [x(t) - h, x(t) + h] lies beyond
    // [x(c) - h, x(c) + h] on one side, so the factor is at most o's tail
    // past x(c) - h (or x(c) + h), and the mass given up is at most g's
    // tail past c times that tail, which must be at most kTrimmedMass.
    // Two Beta calls an end; on a 68-case grid of bands this took 151
    // panels to 143, and a balanced band at 1,000 trials from 4 to 2.
    if (g.b > 1) {
        const double c = 1.0 - windowLow(g.b, g.a, kTrimDrop);
        if (c > A && c < B) {
            const double xc = sigma * c + kappa;
            const double factorPast = sigma > 0 ? S(xc - h, 0.0) : F(xc + h, 0.0);
            if (sfOf(g, c) * factorPast <= kTrimmedMass) B = c;
        }
    }
    if (g.a > 1) {
        const double c = windowLow(g.a, g.b, kTrimDrop);
        if (c > A && c < B) {
            const double xc = sigma * c + kappa;
            const double factorPast = sigma > 0 ? F(xc + h, 0.0) : S(xc - h, 0.0);
            if (cdfOf(g, c) * factorPast <= kTrimmedMass) A = c;
        }
    }
    // The covering region, empty unless 2h exceeds the window's width.
    const bool covers = pr.o.w.hi - h < pr.o.w.lo + h;
    double J0 = toT(pr.o.w.hi - h), J1 = toT(pr.o.w.lo + h);
    if (J0 > J1) std::swap(J0, J1);
    // Pieces: cut where an end of the band meets 0 or 1 (a kink of the
    // factor) and around the covering region.
    double cuts[8];
    std::size_t nc = 0;
    cuts[nc++] = A;
    for (double c : {h, -h, 1 + h, 1 - h}) {
        const double t = toT(c);
        if (t > A && t < B) cuts[nc++] = t;
    }
    if (covers) {
        for (double t : {J0, J1}) {
            if (t > A && t < B) cuts[nc++] = t;
        }
    }
    cuts[nc++] = B;
    for (std::size_t i = 1; i < nc; ++i) {  // insertion sort of at most 8
        for (std::size_t j = i; j > 0 && cuts[j] < cuts[j - 1]; --j) std::swap(cuts[j], cuts[j - 1]);
    }
    // The pieces share the default target, as one tail's panels do (the
    // estimates bound the lower-order rule's error; a tenth of it, as this
    // once used, doubled the panels of a balanced band at 1,000 trials; with
    // the whole target, the worst error on a 68-case grid of band widths
    // 0.01 to 3 sd, 0 to 1e9 trials, against 50-digit integrals is 1.2e-14).
    const double target = kTolCeiling / static_cast<double>(nc - 1);
    double total = 0;
    for (std::size_t i = 0; i + 1 < nc; ++i) {
        const double u = cuts[i], v = cuts[i + 1];
        if (!(v > u)) continue;
        if (covers && u >= J0 && v <= J1) {
            // g's mass on [u, v], each end from its small side.
            total += (1.0 - cdfOf(g, u)) - sfOf(g, v);
        } else {
            total += integrateRange(g, u, v, factor, target, false).value;
        }
    }
    return std::min(1.0, std::max(0.0, total));
}

double diffLower(Beta p1, Beta p2, double tailProb) {
    const Pair pr = makePair(p1, p2);
    return searchDiff(pr, p1, p2, tailProb, false);
}

double diffUpper(Beta p1, Beta p2, double tailProb) {
    const Pair pr = makePair(p1, p2);
    return searchDiff(pr, p1, p2, tailProb, true);
}

Interval diffInterval(Beta p1, Beta p2, double tailProb) {
    const Pair pr = makePair(p1, p2);
    return Interval{searchDiff(pr, p1, p2, tailProb, false),
                    searchDiff(pr, p1, p2, tailProb, true)};
}

Interval centredInterval(Beta p, double centre, double alphaLevel) {
    checkShapes(p, "the posterior");
    if (std::isnan(centre) || std::isnan(alphaLevel)) return Interval{kNaN, kNaN};
    if (!(centre >= 0 && centre <= 1)) {
        std::ostringstream msg;
        msg.precision(17);
        msg << "expected a centre in [0, 1], got " << centre;
        throw std::domain_error(msg.str());
    }
    if (alphaLevel <= 0) return Interval{0.0, 1.0};
    if (alphaLevel >= 1) return Interval{centre, centre};
    auto ends = [&](double h) {
        const double u = centre - h, v = centre + h;
        return Interval{u > 0 ? u : 0.0, v < 1 ? v : 1.0};
    };
    const double hmax = std::max(centre, 1 - centre);
    const double z = upperNormalQuantile(0.5 * alphaLevel);
    double h = z * std::sqrt(variance(p));
    if (!(h > 0 && h < hmax)) h = 0.5 * hmax;
    double lo = 0, hi = hmax;
    const bool useLog = alphaLevel < 0.5;
    const double logA = std::log(alphaLevel);
    double bestH = h, bestErr = std::numeric_limits<double>::infinity();
    for (int iter = 0; iter < 100; ++iter) {
        const Interval e = ends(h);
        const double out = cdfOf(p, e.lower) + sfOf(p, e.upper);
        const double err = out - alphaLevel;
        if (std::fabs(err) < bestErr) {
            bestErr = std::fabs(err);
            bestH = h;
        }
        if (std::fabs(err) <= kSearchTol) break;
        if (err > 0) {
            lo = h;  // too much outside: widen
        } else {
            hi = h;
        }
        // Both ends of the bracket give the same interval to an ulp: the
        // interval cannot be placed any finer.
        const Interval a = ends(lo), b = ends(hi);
        if (std::nextafter(a.lower, 0.0) <= b.lower && std::nextafter(a.upper, 1.0) >= b.upper) {
            break;
        }
        const double slope = -((e.lower > 0 ? pdfOf(p, e.lower) : 0.0) +
                               (e.upper < 1 ? pdfOf(p, e.upper) : 0.0));
        double next = kNaN;
        if (slope < 0 && out > 0) {
            next = useLog ? h - (std::log(out) - logA) * out / slope : h - err / slope;
        }
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        if (next == h) break;
        h = next;
    }
    return ends(bestH);
}

}  // namespace fast
}  // namespace tarvolen
