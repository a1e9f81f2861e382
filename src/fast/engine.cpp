#include "fast/engine.h"
#include "fast/panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/beta.hpp>

#include "fast/sums.h"
#include "quad/integrator.h"
#include "quad/roots.h"
#include "quad/shortfall.h"
#include "util/interrupt.h"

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
//
// At large shapes (the smaller from kExpansionForManyShape, 100) the
// evaluations go through a Prepared posterior (fast/beta.h): the set-up
// that depends on the shapes alone (the expansion's constants and
// polynomials, the centred density's value at its centre) is done once per
// posterior instead of at every node.  The distribution function there is
// cdfForMany(): the expansion from a smaller shape of 100, where cdf()
// keeps Boost's double up to 1000 (at the 95% interval of p1 - p2 for 2000
// of 1e5 against 111 of 11111, whose wider posterior Beta(112, 11001) is
// the factor at every node, Boost's continued fraction was a third of the
// call).  The density there is pdfForMany(): centred from a smaller
// shape of 1000, where pdf() keeps Boost's double up to 1e5.  The prepared posteriors are kept per thread, the last few by
// their shapes, and prepared on a posterior's second evaluation (a call
// that evaluates a posterior once or not at all pays nothing for it).  A
// Prepared evaluates to exactly the values of the plain functions, so
// which posteriors happen to be kept changes no result: calls still share
// nothing that they depend on.
constexpr int kPreparedSlots = 4;

struct PreparedSlot {
    double a = kNaN, b = kNaN;  // the shapes (NaN: empty)
    int uses = 0;
    Prepared prep;
};

// The Prepared for p, or nullptr where p is evaluated directly.
const Prepared* preparedFor(const Beta& p) {
    if (!(smallerShape(p) >= kExpansionForManyShape) || !(p.a + p.b < HUGE_VAL)) return nullptr;
    thread_local PreparedSlot slots[kPreparedSlots];
    thread_local int next = 0;
    for (PreparedSlot& s : slots) {
        if (s.a == p.a && s.b == p.b) {
            if (s.uses < 2 && ++s.uses == 2) prepare(p, s.prep);
            return s.uses >= 2 ? &s.prep : nullptr;
        }
    }
    PreparedSlot& s = slots[next];
    next = (next + 1) % kPreparedSlots;
    s.a = p.a;
    s.b = p.b;
    s.uses = 1;
    return nullptr;
}

TARVOLEN_FAST_NOINLINE double cdfOf(const Beta& p, double x) {
    const Prepared* q = preparedFor(p);
    return q ? preparedCdf(*q, x) : cdfForMany(p, x);
}
TARVOLEN_FAST_NOINLINE double sfOf(const Beta& p, double x) {
    const Prepared* q = preparedFor(p);
    return q ? preparedSf(*q, x) : sfForMany(p, x);
}
TARVOLEN_FAST_NOINLINE double pdfOf(const Beta& p, double x) {
    const Prepared* q = preparedFor(p);
    return q ? preparedPdf(*q, x) : pdfForMany(p, x);
}

// How far below its peak the log density may fall inside the window.
constexpr double kLogDrop = 32;

// Below this argument the factor's distribution function is taken from
// the logarithm of its argument, to first order in x (see tailSumsFor).
constexpr double kTinyArgument = 1e-280;

// Segments of one integral at most: two (a range across g's mode, or both
// of its ends' spikes), each split three times at a feature (segments()).
constexpr std::size_t kMaxSegments = 32;

// The evaluation budget of one integral, in panels (each 41 points).  On
// the tests' grids (shapes 0.001 to 1e9, counts 0 to 2^31 - 1) an integral
// takes at most a few dozen; the budget bounds the time of any other
// (about 20 ms in double, 0.2 s in long double).
constexpr std::size_t kMaxPanels = 400;

// Relative size of a panel's estimate, against the integral of |integrand|
// over it, below which a split that does not shrink it is taken as
// rounding noise (quad::integrate): at most 1e-13 of the integral in all.
constexpr double kNoiseFloor = 1e-13;

// An integral whose final estimate exceeds both its target and this is
// noted as a shortfall (quad::noteShortfall); the searches' coarse targets
// (up to 1e-4 of a distance) are not shortfalls.
constexpr double kShortfallError = 1e-11;

void checkShapes(const Beta& p, const char* which) {
    auto bad = [](double s) { return !(s > 0) || !std::isfinite(s); };
    if (bad(p.a) || bad(p.b)) {
        std::ostringstream msg;
        msg.precision(17);
        msg << "expected finite shapes > 0 for " << which << ", got (" << p.a << ", " << p.b
            << ")";
        throw std::domain_error(msg.str());
    }
    for (int i = 0; i < 2; ++i) {
        const double v = i == 0 ? p.a : p.b;
        if (shapeInRange(v)) continue;
        std::ostringstream msg;
        msg.precision(17);
        msg << "shape " << (i == 0 ? "a" : "b") << " = " << v << " of " << which << " is "
            << (v < kMinShape ? "below the supported minimum " : "above the supported maximum ")
            << (v < kMinShape ? kMinShape : kMaxShape);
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
// In x = log t the log density phi(x) = (a - 1) x + (b - 1) log(1 - e^x) is
// concave, so Newton from any point left of the mode converges, after at
// most one step that overshoots to the left, monotonically from the left.
// Both shapes from kBellShape (100): the start is the quadratic
// approximation about the mode, x_m - sqrt(2 drop / |phi2|) with phi2 the
// second derivative at x_m; it lies right of the root (the third derivative
// is negative: phi falls more slowly than its quadratic on the left).  The
// steps are Halley's (the second derivative costs no further log or exp),
// Newton's wherever Halley's would point the other way or reach x_m: 2
// steps at large shapes, against 4 to 5 from mode - 9 sd by Newton, each
// step an exp and a log1p.  The same stopping rule (a step below 1e-10 of
// |x|): the end moves by the rounding of phi only (a relative 1e-13 at
// shapes 1e8); and after two Halley steps the third, which the cubic
// convergence predicts to move x by far less than that, is not taken (the
// ends move by a few 1e-16 against taking it).  Below kBellShape (a shape next to 1 flattens phi, and the
// quadratic start lies far off) the start is mode - 9 sd, by Newton.
constexpr double kBellShape = 100;

// The mode of Beta(a, b) for a, b > 1, its log, and the log density's peak
// less the log normalising constant, (a - 1) log mode + (b - 1) log(1 -
// mode), with 1 - mode formed as (b - 1) / (a + b - 2), not by
// subtraction; the mirror Beta(b, a) has the same peak, and its mode's log
// is `logOther`.
struct Peak {
    double mode, logMode, logOther, value;
};

Peak peakOf(double a, double b) {
    const double mode = (a - 1) / (a + b - 2);
    const double logMode = std::log(mode);
    const double logOther = std::log((b - 1) / (a + b - 2));
    return Peak{mode, logMode, logOther, (a - 1) * logMode + (b - 1) * logOther};
}

// windowLow() from the peak of Beta(a, b), a, b > 1.
double windowLowFrom(double a, double b, double drop, const Peak& pk);

double windowLow(double a, double b, double drop = kLogDrop) {
    if (a <= 1) return 0.0;
    // With b <= 1 the factor (1 - t)^(b - 1) is at least 1 and flat near 0:
    // the drop is (a - 1) log t alone.
    if (b <= 1) return std::exp(-drop / (a - 1));
    return windowLowFrom(a, b, drop, peakOf(a, b));
}

double windowLowFrom(double a, double b, double drop, const Peak& pk) {
    const double mode = pk.mode;
    const double logMode = pk.logMode;
    const double level = pk.value - drop;
    const bool bell = a >= kBellShape && b >= kBellShape;
    const double curvature = (b - 1) * mode / ((1 - mode) * (1 - mode));  // -phi2
    double x = bell ? logMode - std::sqrt(2 * drop / curvature) : kNaN;
    if (!(x < logMode) || !std::isfinite(x)) {
        const double sd = std::sqrt(a * b / ((a + b) * (a + b) * (a + b + 1)));
        double t0 = mode - 9 * sd;
        if (!(t0 > 0)) t0 = 0.5 * mode;
        x = std::log(t0);
    }
    double last = kNaN;
    bool lastHalley = false;
    for (int i = 0; i < 200; ++i) {
        if (i % 16 == 15) pollInterrupt();
        const double ex = std::exp(x);
        const double f = (a - 1) * x + (b - 1) * std::log1p(-ex) - level;
        const double ratio = ex / (1 - ex);  // so 1 / (1 - ex) = 1 + ratio
        // (Below kBellShape formed as it always was, to the same bits.)
        const double fp = bell ? (a - 1) - (b - 1) * ratio : (a - 1) - (b - 1) * ex / (1 - ex);
        if (!(fp > 0)) {  // at or beyond the mode (rounding): step left
            x = std::min(x, logMode) - 1;
            continue;
        }
        double step = kNaN;
        bool halley = false;
        if (bell) {
            // Halley's f fp / (fp^2 - f fpp / 2), fpp = -(b - 1) ratio (1 + ratio);
            // a positive denominator gives it the Newton step's sign.
            const double fpp = -(b - 1) * ratio * (1 + ratio);
            const double den = fp * fp - 0.5 * f * fpp;
            if (den > 0) step = f * fp / den;
            halley = x - step < logMode;
            if (!halley) step = kNaN;
        }
        if (std::isnan(step)) step = f / fp;
        x -= step;
        const double scale = std::max(1.0, std::fabs(x));
        if (std::fabs(step) <= 1e-10 * scale) break;
        // Two Halley steps in a row: the error after this one is about K
        // step^3 with K = |step| / |last|^3 (cubic convergence); with a
        // margin of 1e3 on K, below 1e-13 of |x| the next step would not
        // move the end by more than its stopping rule does, so it is not
        // taken (one exp and one log1p fewer an end at large shapes).
        if (halley && lastHalley) {
            const double r = std::fabs(step) / std::fabs(last);
            if (1e3 * r * r * r * std::fabs(step) <= 1e-13 * scale) break;
        }
        last = step;
        lastHalley = halley;
    }
    return std::max(0.0, std::min(std::exp(x), mode));
}

// Both ends; the two share the peak's logs where both shapes exceed 1.
Window window(const Beta& p) {
    if (p.a > 1 && p.b > 1) {
        const Peak pk = peakOf(p.a, p.b);
        const Peak mirror{(p.b - 1) / (p.a + p.b - 2), pk.logOther, pk.logMode, pk.value};
        return Window{windowLowFrom(p.a, p.b, kLogDrop, pk),
                      1.0 - windowLowFrom(p.b, p.a, kLogDrop, mirror)};
    }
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
    KinkLow,    // t = u^m, m whole: smooths the kink t^(a-1) at 0 (1 < a < 2)
    KinkHigh,   // 1 - t = u^m: the same at 1 (1 < b < 2)
};

// A linear segment is kept as offsets u from an anchor (a double near the
// range): the panels' nodes are then placed to the resolution of the
// offsets, far finer than that of t itself when g is concentrated away
// from 0 (at 0.5 doubles are 1.1e-16 apart, a 7e-12 of the scale of
// Beta(5e8, 5e8)).
// For a power map, `weight` is the density times the Jacobian at t = 0 (or
// 1): 1 / (a B(a, b)) (or 1 / (b B(a, b))); the weight at a node is that
// times (1 - t)^(b - 1) (or t^(a - 1)), the density's spike cancelled in
// closed form, so a node whose t underflows (u^(1/a) below 1e-308 at
// a = 0.001 for u < 0.49) still carries its weight.
struct Segment {
    double u0, u1;
    Map map;
    double anchor;
    double weight = 0;
    bool rawError = false;  // the error estimate unscaled (see panel())
    double power = 0;       // m of a kink map
};

// Values of one integral: the integral of density * factor and, on the same
// nodes, of density * the other posterior's density (the density of the
// difference, wanted by the searches).
struct Sums {
    double value = 0;
    double deriv = 0;
    double err = 0;
    double scale = 0;  // the integral of |integrand| (one panel's)
};

// The factor at t: its value, its derivative in t (for the rounding
// correction of the node) and the other posterior's density at the
// factor's argument (for the searches).
struct FactorValue {
    double value;
    double slope;
    double density;
};

// A node of the integration variable as the factor sees it: t, the
// rounding error te of t that the factor folds into its argument (a power
// map near 1, where t = 1 - r is rounded; 0 for a linear map, whose
// rounding the panel corrects), and where t may underflow or round to 1
// (the power maps): log t, and r = 1 - t exactly with log r (NaN where not
// known).
struct Node {
    double t, te, logT, r, logR;
};

#ifndef TARVOLEN_FAST_KRONROD
#define TARVOLEN_FAST_KRONROD 41
#endif
constexpr unsigned kKronrod = TARVOLEN_FAST_KRONROD;
using GK = boost::math::quadrature::gauss_kronrod<double, kKronrod>;
using G = boost::math::quadrature::gauss<double, (kKronrod - 1) / 2>;

// The coarse entries' panels (tailEstimate()): 31 Kronrod points with the
// embedded 15-point Gauss rule, and as error the larger of the plain |K - G|
// and its QUADPACK scaling.  On the planning sums' posteriors (n = 1e3 to
// 1e6 per arm) two such panels meet 1e-6 where the default rule needs two
// or more of 41 points for 1e-12: about 25% less at n = 1e5, 3x less at
// n = 1e3; rules of 15 or 21 points need more splits there and cost more.
constexpr unsigned kCoarseKronrod = 31;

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
// factor(node, wantSlope, wantDensity) returns a FactorValue for a Node.
//
// Error estimate: panelError() (fast/panel.h), checked against the
// high-precision references on the whole grid of the tests.
template <unsigned K = kKronrod, class Factor>
Sums panel(const Beta& g, const Segment& seg, double u0, double u1, const Factor& factor,
           bool wantDensity, bool correct) {
#ifdef TARVOLEN_FAST_COUNT
    ++panelCount;
#endif
    using GKr = boost::math::quadrature::gauss_kronrod<double, K>;
    using Gr = boost::math::quadrature::gauss<double, (K - 1) / 2>;
    const auto& x = GKr::abscissa();
    const auto& wk = GKr::weights();
    const auto& wg = Gr::weights();
    constexpr std::size_t m = (K + 1) / 2;  // abscissa 0 and the positive ones
    // The Gauss nodes are the even entries for an odd Gauss order (0, the
    // centre, among them), else the odd ones.
    constexpr bool gaussOdd = ((K - 1) / 2) % 2 == 1;
    const double mid = 0.5 * (u0 + u1), half = 0.5 * (u1 - u0);
    std::array<double, m> fp, fm;
    auto eval = [&](double u, double& dens) -> double {
        dens = 0;
        double t, w, e = 0, logT = kNaN, r = kNaN, logR = kNaN;
        switch (seg.map) {
            case Map::Linear:
                t = twoSum(seg.anchor, u, e);
                w = pdfOf(g, t);
                break;
            case Map::PowerLow: {
                // f_g(t) dt/du = t^(a-1) (1-t)^(b-1) / B(a, b) * t^(1-a) / a.
                t = std::pow(u, 1 / g.a);
                logT = std::log(u) / g.a;
                w = g.b == 1 ? seg.weight : seg.weight * std::exp((g.b - 1) * std::log1p(-t));
                break;
            }
            case Map::KinkLow: {
                // f_g(t) dt/du = t^(a-1) (1-t)^(b-1) / B(a, b) * m u^(m-1)
                // = m / B(a, b) * u^(m a - 1) (1-t)^(b-1).
                const double lu = std::log(u);
                t = std::pow(u, seg.power);
                logT = seg.power * lu;
                w = seg.weight * std::exp((seg.power * g.a - 1) * lu + (g.b - 1) * std::log1p(-t));
                break;
            }
            case Map::KinkHigh: {
                const double lu = std::log(u);
                r = std::pow(u, seg.power);
                logR = seg.power * lu;
                t = twoSum(1.0, -r, e);
                w = seg.weight * std::exp((seg.power * g.b - 1) * lu +
                                          (g.a == 1 ? 0.0 : (g.a - 1) * std::log1p(-r)));
                if (w == 0) return 0.0;
                const FactorValue f = factor(Node{t, e, logT, r, logR}, false, wantDensity);
                dens = w * f.density;
                return w * f.value;
            }
            default: {  // PowerHigh
                r = std::pow(u, 1 / g.b);
                logR = std::log(u) / g.b;
                t = twoSum(1.0, -r, e);
                w = g.a == 1 ? seg.weight : seg.weight * std::exp((g.a - 1) * std::log1p(-r));
                if (w == 0) return 0.0;
                const FactorValue f = factor(Node{t, e, logT, r, logR}, false, wantDensity);
                dens = w * f.density;
                return w * f.value;
            }
        }
        if (w == 0) return 0.0;
        const bool fix = correct && e != 0;
        const FactorValue f = factor(Node{t, 0.0, logT, r, logR}, fix, wantDensity);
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
    double abs = wk[0] * std::fabs(fp[0]);
    for (std::size_t i = 1; i < m; ++i) {
        asc += wk[i] * (std::fabs(fp[i] - meanF) + std::fabs(fm[i] - meanF));
        abs += wk[i] * (std::fabs(fp[i]) + std::fabs(fm[i]));
    }
    Sums s;
    s.value = k * half;
    s.deriv = kd * half;
    // With a spike in the integrand (a shape below 1 on either side) the
    // scaling of |K - G| by its 1.5th power can take a weak singularity
    // (the factor's y^0.001 next to 1) for converged: the plain |K - G|
    // there, which bounds the Gauss rule's error.
    s.err = seg.rawError ? std::max(std::fabs((k - gs) * half),
                                    2 * std::numeric_limits<double>::epsilon() * std::fabs(s.value))
                         : panelError(std::fabs((k - gs) * half), asc * std::fabs(half), s.value);
    if (K != kKronrod) s.err = std::max(s.err, std::fabs((k - gs) * half));
    s.scale = abs * std::fabs(half);
    return s;
}

struct Panel {
    std::size_t seg;
    double u0, u1, err, scale;
    Sums sums;
};

// The integral of g's density times factor over the segments, adaptively
// (quad::integrate): the panel with the largest error estimate is halved
// until the estimates add up to at most `target`, within kMaxPanels.  A
// final estimate above both the target and kShortfallError is noted.
template <unsigned K = kKronrod, class Factor>
Sums integrate(const Beta& g, const Segment* segs, std::size_t nSegs, const Factor& factor,
               double target, bool wantDensity) {
    const bool correct = roundingMatters(g);
    quad::Span spans[kMaxSegments];
    for (std::size_t i = 0; i < nSegs; ++i) spans[i] = quad::Span{i, segs[i].u0, segs[i].u1};
    auto eval = [&](std::size_t seg, double u0, double u1) {
        const Sums s = panel<K>(g, segs[seg], u0, u1, factor, wantDensity, correct);
        return Panel{seg, u0, u1, s.err, s.scale, s};
    };
    std::vector<Panel> panels;
    const quad::Report rep = quad::integrate<Panel>(
        spans, nSegs, eval, quad::Limits{target, kMaxPanels, kNoiseFloor}, panels);
    // Summed in order of position, so the result does not depend on the
    // order of the splits beyond the panels themselves.
    Sums out;
    for (const Panel& p : panels) {
        out.value += p.sums.value;
        out.deriv += p.sums.deriv;
        out.err += p.sums.err;
    }
    if (rep.error > target && rep.error > kShortfallError) quad::noteShortfall(rep.error);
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

// 1 / (s B(a, b)), the power map's weight at its end (see Segment).
double powerWeight(const Beta& g, double s) {
    const double beta =
        needsLongDouble(g) ? static_cast<double>(boost::math::beta(
                                 static_cast<long double>(g.a), static_cast<long double>(g.b),
                                 Policy()))
                           : boost::math::beta(g.a, g.b, Policy());
    return 1 / (s * beta);
}

std::size_t segmentsOf(const Beta& g, double A, double B, Segment* out);

// Features of the factor next to a power map's end: the factor has a spike
// (the other posterior's, a shape below 1) where its argument meets 0 or 1,
// at a distance `low` from t = 0 or `high` from t = 1 (0: none), on either
// side.  Seen from a power map at that end, the factor changes from flat
// (or its limit) to its spike's power over u near distance^shape, which
// the first panel's nodes straddle without seeing (its smallest node lies
// at 1e-3 of its width): the segment is split there.  Where the segment
// starts at the feature itself (u0 > 0: the range ends where the argument
// meets 0 or 1), the change lies between u0 and 2^shape u0: the segment is
// split at 2 u0.
// `spiky`: the factor has a spike (see panel()'s error estimate).
struct Features {
    double low = 0, high = 0;
    bool spiky = false;
};

// A shape s in (1, 2) at an end the range reaches (t = 0 for a, t = 1 for
// b) leaves the density a kink there, (distance)^(s - 1), that the panels
// resolve only by bisecting down to the end: one tail of Beta(1e9, 1.1)
// against Beta(5e8, 5e8) took 69 panels, its median search 4602 (3 and
// 278 so mapped).  Mapped by distance = u^m with a whole m, m s - 1 >= 8, the
// integrand goes as u^(m s - 1) times a smooth function of u (the rest of
// the density in u^m), which the rule integrates in a few panels.  The
// linear segment that reaches the end (the one next to it after a split
// at the mode; a single segment reaching both ends is halved) is remapped
// over its own range, [t0, t1] to [t0^(1/m), t1^(1/m)]; ranges away from
// the ends keep their linear segments.
constexpr double kKinkOrder = 9;  // m s >= 9
constexpr double kKinkNear = 1e-3;

double kinkPower(double s) { return std::ceil(kKinkOrder / s); }

bool kinkAt(double s) { return s > 1 && s < 2; }

std::size_t kinkMaps(const Beta& g, double A, double B, Segment* out, std::size_t n,
                     const Features& near) {
    // The window ends short of 0 (Beta(1.1, 1e9) at 4e-150), of no matter
    // to the kink: an end within kKinkNear of the range's width counts.
    const double w = B - A;
    bool low = kinkAt(g.a) && A <= kKinkNear * w;
    bool high = kinkAt(g.b) && 1 - B <= kKinkNear * w;
    if (!(low || high) || n == 0) return n;
    for (std::size_t i = 0; i < n; ++i)
        if (out[i].map != Map::Linear) return n;
    auto tOf = [&](const Segment& sg, double u) { return sg.anchor + u; };
    // Where the factor has a spike (the other posterior's), the map is
    // kept to an end whose segment the spike's meeting point does not
    // fall inside: at the end itself (the point t = 0 where x(t) = r t
    // meets 0) the map takes out both powers at once, since g's density
    // times (distance)^s goes as u^(m (s_g + s) - 1); inside, the point's
    // own cuts (below) need a linear segment.
    if (near.spiky) {
        const double lastT0 = tOf(out[n - 1], out[n - 1].u0);
        const double firstT1 = tOf(out[0], out[0].u1);
        if (low && near.low > 0 && near.low < (n == 1 ? B : firstT1)) low = false;
        if (high && near.high > 0 && 1 - near.high > (n == 1 ? A : lastT0)) high = false;
        if (!(low || high)) return n;
    }
    if (n == 1 && low && high) {
        // Halve it: each half takes one end.
        const Segment sg = out[0];
        const double mid = 0.5 * (sg.u0 + sg.u1);
        out[0].u1 = mid;
        out[1] = sg;
        out[1].u0 = mid;
        n = 2;
    }
    // Segments are in increasing t: the first starts at A, the last ends at B.
    auto remapLow = [&](Segment& sg) {
        const double m = kinkPower(g.a);
        const double t0 = tOf(sg, sg.u0), t1 = tOf(sg, sg.u1);
        sg = Segment{std::pow(t0, 1 / m), std::pow(t1, 1 / m), Map::KinkLow, 0.0};
        sg.power = m;
        sg.weight = powerWeight(g, 1 / m);  // m / B(a, b)
    };
    auto remapHigh = [&](Segment& sg) {
        const double m = kinkPower(g.b);
        // 1 - t at the segment's ends
        const double r0 = (1 - sg.anchor) - sg.u0, r1 = std::max(0.0, (1 - sg.anchor) - sg.u1);
        sg = Segment{std::pow(r1, 1 / m), std::pow(r0, 1 / m), Map::KinkHigh, 0.0};
        sg.power = m;
        sg.weight = powerWeight(g, 1 / m);
    };
    if (low) remapLow(out[0]);
    if (high && !(low && n == 1)) remapHigh(out[n - 1]);
    return n;
}

std::size_t segments(const Beta& g, double A, double B, Segment* out,
                     const Features& near = Features()) {
    std::size_t n = segmentsOf(g, A, B, out);
    n = kinkMaps(g, A, B, out, n, near);
    const bool raw = near.spiky || g.a < 1 || g.b < 1;
    for (std::size_t i = 0; i < n; ++i) {
        out[i].rawError = raw;
        if (out[i].map == Map::PowerLow) out[i].weight = powerWeight(g, g.a);
        if (out[i].map == Map::PowerHigh) out[i].weight = powerWeight(g, g.b);
    }
    // A linear segment that starts (or ends) where the factor's argument
    // meets a spike of the other posterior: the factor goes as a power
    // (distance)^shape, shape down to 0.001, nearly a step, which the
    // rule's nodes (none at the ends) miss.  Cuts at distances w 16^-k
    // (k = 1..kSpikeCuts) from it, w the segment's width, leave a last
    // piece of width w 16^-kSpikeCuts (1e-12 w) whose miss is below 1e-15.
    constexpr int kSpikeCuts = 10;
    if (near.spiky) {
        const std::size_t m0 = n;
        for (std::size_t i = 0; i < m0 && n + kSpikeCuts <= kMaxSegments; ++i) {
            const Segment sg = out[i];
            const double w = sg.u1 - sg.u0;
            if (!(w > 0) || sg.map == Map::KinkLow || sg.map == Map::KinkHigh) continue;
            bool startsAt = false, endsAt = false;
            if (sg.map == Map::Linear) {
                const double t0 = sg.anchor + sg.u0, t1 = sg.anchor + sg.u1;
                const double at0 = near.low, at1 = 1 - near.high;
                startsAt = near.low > 0 && std::fabs(t0 - at0) <= 1e-9 * std::max(at0, w);
                endsAt = !startsAt && near.high > 0 && near.high < 1 &&
                         std::fabs(t1 - at1) <= 1e-9 * std::max(near.high, w);
            } else {
                // A power map u = t^a (or (1 - t)^b): the feature at
                // u = d^a; the factor goes as a power of u - u0 there too.
                const double d = sg.map == Map::PowerLow ? near.low : near.high;
                const double ud = d > 0 ? std::pow(d, sg.map == Map::PowerLow ? g.a : g.b) : 0.0;
                startsAt = ud > 0 && sg.u0 > 0 && std::fabs(sg.u0 - ud) <= 1e-6 * ud;
            }
            if (!startsAt && !endsAt) continue;
            double cut[kSpikeCuts];
            double step = w;
            for (int k = 0; k < kSpikeCuts; ++k) {
                step /= 16;
                cut[k] = startsAt ? sg.u0 + step : sg.u1 - step;
            }
            // Pieces in increasing u.
            double lo = sg.u0;
            std::size_t slot = i;
            for (int k = 0; k < kSpikeCuts; ++k) {
                const double c = startsAt ? cut[kSpikeCuts - 1 - k] : cut[k];
                if (!(c > lo && c < sg.u1)) continue;
                out[slot] = sg;
                out[slot].u0 = lo;
                out[slot].u1 = c;
                lo = c;
                slot = n++;
            }
            out[slot] = sg;
            out[slot].u0 = lo;
            out[slot].u1 = sg.u1;
        }
    }
    const std::size_t n0 = n;
    for (std::size_t i = 0; i < n0; ++i) {
        const Segment sg = out[i];
        const double d = sg.map == Map::PowerLow ? near.low : near.high;
        if (sg.map != Map::PowerLow && sg.map != Map::PowerHigh) continue;
        if (!(d > 0)) continue;
        const double shape = sg.map == Map::PowerLow ? g.a : g.b;
        const double ud = std::pow(d, shape);
        // The feature's distance d from the end, and the points d m in t
        // beyond it (m = 16, 256: where the change is over, in t; in u
        // these lie within a factor 256^shape of d^shape, close together
        // for a small shape).  A segment starting at the feature (u0 =
        // d^shape) is split at 2 d, 16 d and 256 d.
        double cuts[3];
        std::size_t nc = 0;
        const bool starts = sg.u0 > 0 && std::fabs(sg.u0 - ud) <= 1e-6 * ud;
        if (!(sg.u0 == 0 || starts)) continue;
        for (double m : {starts ? 2.0 : 1.0, 16.0, 256.0}) {
            const double at = m == 1 ? ud : std::pow(d * m, shape);
            const double prev = nc > 0 ? cuts[nc - 1] : sg.u0;
            if (at > prev && at < sg.u1) cuts[nc++] = at;
        }
        double from = sg.u0;
        for (std::size_t j = 0; j < nc && n < kMaxSegments; ++j) {
            if (j == 0) {
                out[i].u1 = cuts[0];
            } else {
                out[n] = sg;
                out[n].u0 = from;
                out[n].u1 = cuts[j];
                ++n;
            }
            from = cuts[j];
        }
        if (nc > 0 && n < kMaxSegments) {
            out[n] = sg;
            out[n].u0 = from;
            ++n;
        } else if (nc > 0) {
            out[n - 1].u1 = sg.u1;  // no room: the last piece runs to the end
        }
    }
    return n;
}

std::size_t segmentsOf(const Beta& g, double A, double B, Segment* out) {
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

template <unsigned K = kKronrod, class Factor>
Sums integrateRange(const Beta& g, double A, double B, const Factor& factor, double target,
                    bool wantDensity, const Features& near) {
    Segment segs[kMaxSegments];
    const std::size_t n = segments(g, A, B, segs, near);
    return integrate<K>(g, segs, n, factor, target, wantDensity);
}

template <class Factor>
Sums integrateRange(const Beta& g, double A, double B, const Factor& factor, double target,
                    bool wantDensity) {
    Segment segs[2];
    const std::size_t n = segments(g, A, B, segs);
    return integrate(g, segs, n, factor, target, wantDensity);
}

// ------------------------------------------------------------ the spikes
//
// The other posterior's mass below or above x + err, where x is a double
// and err its rounding error (the factor's argument, carried to more than
// double precision), for a posterior with a spike: a shape below 1, whose
// mass piles up within far less than an ulp of 0 or 1 (Beta(0.01, 0.01)
// puts 0.35 of its mass within 1e-16 of 1).  Next to 1 the mass above x is
// the mirror image's below y = 1 - x, formed from x and err without
// rounding to 1; below kTinyArgument (near 0, or y near 0) the mass is the
// leading term x^a / (a B(a, b)) of its series, from log x, which does not
// underflow.  Shapes of 1 and above take the plain Beta functions.
struct SpikeMass {
    Beta o, mirror;
    bool low, high;
    double logAB = 0, logBA = 0;

    explicit SpikeMass(const Beta& y) : o(y), mirror{y.b, y.a}, low(y.a < 1), high(y.b < 1) {
        if (low || high) {
            const double logBeta = std::log(boost::math::beta(o.a, o.b, Policy()));
            logAB = std::log(o.a) + logBeta;
            logBA = std::log(o.b) + logBeta;
        }
    }
    bool any() const { return low || high; }
    // The mirror image's mass below y (o's above 1 - y).
    double mirrorBelow(double y) const {
        if (high && y < kTinyArgument) return std::exp(o.b * std::log(y) - logBA);
        return cdfOf(mirror, y);
    }
    double lowBelow(double x) const {
        if (low && x < kTinyArgument) return std::exp(o.a * std::log(x) - logAB);
        return cdfOf(o, x);
    }
    // P(Y <= x + err).
    double below(double x, double err) const {
        if (high && x >= 0.5) {
            const double y = (1 - x) - err;
            return y > 0 ? 1.0 - mirrorBelow(y) : 1.0;
        }
        const double xx = x + err;
        if (!(xx > 0)) return 0.0;
        if (!(xx < 1)) return 1.0;
        return lowBelow(xx);
    }
    // P(Y > x + err).
    double above(double x, double err) const {
        if (high && x >= 0.5) {
            const double y = (1 - x) - err;
            return y > 0 ? mirrorBelow(y) : 0.0;
        }
        const double xx = x + err;
        if (!(xx > 0)) return 1.0;
        if (!(xx < 1)) return 0.0;
        if (low && xx < kTinyArgument) return 1.0 - lowBelow(xx);
        return sfOf(o, xx);
    }
};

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

// With a slope r (the ratio p1 >= r p2, r > 0), g is the narrower of p1
// and r p2: the factor's scale in t is r times p2's when g is p1.  r = 1
// is the difference.
Pair makePair(const Beta& p1, const Beta& p2, double r = 1) {
    checkShapes(p1, "the first posterior");
    checkShapes(p2, "the second posterior");
    const bool gIsFirst = !(r * r * variance(p2) < variance(p1));
    Pair pr;
    pr.g = makeSide(gIsFirst ? p1 : p2);
    pr.o = makeSide(gIsFirst ? p2 : p1);
    pr.gIsFirst = gIsFirst;
    return pr;
}

// The factor's argument x(t) and whether the event (X1 - X2 >= d, or X1 >=
// r X2) means Y_o <= x (oBelow) or Y_o >= x.
//
// X_i = m_i + s_i Y_i with (m, s) = (0, 1), or (1, -1) for a mirrored side.
// The event X1 - r X2 >= d reads s1 Y1 - r s2 Y2 >= c, c = d + r m2 - m1.
// Solved for the other side's Y:
//   g first:  s2 = +1: Y2 <= (s1 t - c) / r;   s2 = -1: Y2 >= (c - s1 t) / r;
//   g second: s1 = +1: Y1 >= c + r s2 t;       s1 = -1: Y1 <= -c - r s2 t.
// So x = sigma t + kappa (multiply; sigma = +-r) or x = (sigma t + kappa) /
// r (divide; sigma = +-1, g first with r != 1).  For the difference r = 1
// and x = +-t + kappa exactly as before.  rLo and kappaLo are the rounding
// errors of r and kappa (r = 1 + delta for a lift delta), folded into the
// argument's first-order correction.
struct Argument {
    double sigma, kappa;
    bool oBelow;
    bool divide = false;
    double r = 1, rLo = 0, sigmaLo = 0, kappaLo = 0;

    // x(t) for t with rounding error te; err receives x's rounding error
    // (to first order).
    double at(double t, double te, double& err) const {
        if (!divide) {
            const double prod = sigma * t;
            const double pe = std::fma(sigma, t, -prod);
            double se = 0;
            const double x = twoSum(prod, kappa, se);
            err = se + pe + sigmaLo * t + kappaLo + sigma * te;
            return x;
        }
        double se = 0;
        const double num = twoSum(sigma * t, kappa, se);
        const double x = num / r;
        const double rem = std::fma(-x, r, num);
        err = (rem + se + kappaLo + sigma * te - x * rLo) / r;
        return x;
    }
    // x at a node; where the node gives r = 1 - t exactly (the power map
    // at 1), x = (sigma + kappa) - sigma r, which keeps x's relative
    // accuracy where sigma + kappa nearly cancels (t - d for d near 1).
    double at(const Node& n, double& err) const {
        if (std::isnan(n.r)) return at(n.t, n.te, err);
        double e1 = 0, e2 = 0;
        const double base = twoSum(sigma, kappa, e1);
        const double prod = sigma * n.r;
        const double pe = std::fma(sigma, n.r, -prod);
        const double num = twoSum(base, -prod, e2);
        if (!divide) {
            err = e1 + e2 - pe + sigmaLo * n.t + kappaLo;
            return num;
        }
        const double x = num / r;
        const double rem = std::fma(-x, r, num);
        err = (rem + e1 + e2 - pe + kappaLo - x * rLo) / r;
        return x;
    }
    // dx/dt.
    double slope() const { return divide ? sigma / r : sigma; }
    // t with x(t) = x (for the range's ends).
    double inverse(double x) const { return divide ? (x * r - kappa) * sigma : (x - kappa) / sigma; }
};

Argument argumentFor(const Pair& pr, double d) {
    const Side& s1 = pr.gIsFirst ? pr.g : pr.o;
    const Side& s2 = pr.gIsFirst ? pr.o : pr.g;
    const double k = (s1.mirror ? 1.0 : 0.0) - (s2.mirror ? 1.0 : 0.0);
    double cLo = 0;
    const double c = twoSum(d, -k, cLo);  // exact for d near +-1 with k = +-1
    // The rounding of c (d tiny with k = +-1) matters next to a spike of
    // the other side, where the argument is carried beyond double
    // (SpikeMass); elsewhere it is left out, as it always was.
    if (!(pr.o.y.a < 1 || pr.o.y.b < 1)) cLo = 0;
    const double e1 = s1.mirror ? -1.0 : 1.0, e2 = s2.mirror ? -1.0 : 1.0;
    Argument a{0, 0, false};
    if (pr.gIsFirst) {
        a = e2 > 0 ? Argument{e1, -c, true} : Argument{-e1, c, false};
        a.kappaLo = e2 > 0 ? -cLo : cLo;
    } else {
        a = e1 > 0 ? Argument{e2, c, false} : Argument{-e2, -c, true};
        a.kappaLo = e1 > 0 ? cLo : -cLo;
    }
    return a;
}

// The same for X1 >= r X2, r = 1 + delta with rounding error rLo (r + rLo
// = 1 + delta exactly): c = r m2 - m1, which is delta exactly where both
// sides are mirrored, r (+ rLo) where only the second is, -1 or 0 else.
Argument ratioArgumentFor(const Pair& pr, double r, double rLo, double delta) {
    const Side& s1 = pr.gIsFirst ? pr.g : pr.o;
    const Side& s2 = pr.gIsFirst ? pr.o : pr.g;
    double c = 0, cLo = 0;
    if (s1.mirror && s2.mirror) {
        c = delta;
    } else if (s2.mirror) {
        c = r;
        cLo = rLo;
    } else if (s1.mirror) {
        c = -1;
    }
    const double e1 = s1.mirror ? -1.0 : 1.0, e2 = s2.mirror ? -1.0 : 1.0;
    Argument a{0, 0, false};
    a.r = r;
    a.rLo = rLo;
    if (pr.gIsFirst) {
        a.divide = true;
        if (e2 > 0) {
            a.sigma = e1, a.kappa = -c, a.kappaLo = -cLo, a.oBelow = true;
        } else {
            a.sigma = -e1, a.kappa = c, a.kappaLo = cLo, a.oBelow = false;
        }
    } else {
        if (e1 > 0) {
            a.sigma = r * e2, a.sigmaLo = rLo * e2, a.kappa = c, a.kappaLo = cLo;
            a.oBelow = false;
        } else {
            a.sigma = -r * e2, a.sigmaLo = -rLo * e2, a.kappa = -c, a.kappaLo = -cLo;
            a.oBelow = true;
        }
    }
    return a;
}

// P(event) (upper) or its complement, and, if wanted, the density of the
// combination at the shift, for an event given by its argument: the
// integral over t = Y_g of
//   f_g(t) * P(Y_o on the event's side of x(t)),
// and for the density f_g(t) * f_o(x(t)).
Sums tailSumsFor(const Pair& pr, const Argument& arg, bool upper, bool wantDeriv,
                 double target, bool coarse = false) {
    // Integrate P(Y_o <= x) (useCdf) or P(Y_o >= x).
    const bool useCdf = (arg.oBelow == upper);
    const Beta o = pr.o.y;
    const bool correct = roundingMatters(o);
    // x in (wo.lo, wo.hi), where the factor is strictly inside (0, 1), for t
    // in (tLo, tHi).
    const double xa = arg.inverse(pr.o.w.lo);
    const double xb = arg.inverse(pr.o.w.hi);
    const double tLo = std::min(xa, xb), tHi = std::max(xa, xb);
    const double dxdt = arg.slope();
    // x = t dx/dt (kappa = 0: the difference at 0, a ratio of two sides not
    // mirrored): where o's mass reaches x near 0 (a shape below 1, a
    // spike), its distribution function there comes from log x, which
    // does not underflow with t.
    const SpikeMass spikes(o);
    const double logB = spikes.any() ? spikes.logAB - std::log(o.a) : 0.0;
    const bool proportional = arg.kappa == 0 && arg.kappaLo == 0 && dxdt > 0 && o.a < 1;
    // Next to 1 (below) only where the slope is exact: r = 1 + delta
    // rounded to 1 shifts 1 - x by rLo, more than such a t.
    const bool exactSlope = arg.rLo == 0 && arg.sigmaLo == 0;
    const double logSlope = proportional ? std::log(dxdt) : 0.0;
    // x = t (the difference at 0, the ratio at 1) with a spike of o at 1.
    const bool identity =
        exactSlope && arg.kappa == 0 && arg.kappaLo == 0 && dxdt == 1 && o.b < 1;
    // 1 - x = t dx/dt (x = 1 - t: a mirrored side against one that is not,
    // at d = 0 or r = 1) with a spike of o at 1: o's mass above x is its
    // mirror's below 1 - x, from log t where t underflows.
    const bool reflected = exactSlope && (!arg.divide || arg.r == 1) && arg.kappa == 1 && arg.kappaLo == 0 && dxdt == -1 &&
                           o.b < 1;
    // The factor is 1 beyond one of the two: below tLo when it grows as t
    // falls.
    const bool oneBelow = (useCdf == (dxdt < 0));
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
        auto factor = [&](const Node& n, bool wantSlope, bool wantDensity) {
            const double t = n.t;
            double err = 0;
            const double x = arg.at(n, err);
            if (proportional && x < kTinyArgument) {
                // x = t dx/dt, below the double's reach or near it: F_o(x)
                // = x^a / (a B(a, b)) (1 + O(x)) from log x.
                const double lt = std::isnan(n.logT) ? std::log(t) : n.logT;
                const double F = std::exp(o.a * (lt + logSlope) - spikes.logAB);
                return FactorValue{useCdf ? F : 1.0 - F, 0.0, 0.0};
            }
            if (reflected && t < kTinyArgument) {
                const double lt = std::isnan(n.logT) ? std::log(t) : n.logT;
                const double above = std::exp(o.b * lt - spikes.logBA);
                return FactorValue{useCdf ? 1.0 - above : above, 0.0, 0.0};
            }
            if (identity && n.r < kTinyArgument) {
                // x = t = 1 - r with r below the double's reach: o's mass
                // above x is its mirror's below r, from log r.
                const double above = std::exp(o.b * n.logR - spikes.logBA);
                return FactorValue{useCdf ? 1.0 - above : above, 0.0, 0.0};
            }
            if (spikes.any()) {
                // A spike: the masses at x + err (SpikeMass); the density
                // (for the searches' steps only) from logs next to 0.
                const double xx = x + err;
                double dens = 0;
                if ((wantSlope || wantDensity) && xx > 0 && xx < 1) {
                    dens = o.a < 1 && xx < kTinyArgument
                               ? std::exp((o.a - 1) * std::log(xx) - logB)
                               : pdfOf(o, xx);
                }
                const double v = useCdf ? spikes.below(x, err) : spikes.above(x, err);
                return FactorValue{v, (useCdf ? dens : -dens) * dxdt, dens};
            }
            if (!(x > 0 && x < 1)) {
                return FactorValue{useCdf == (x >= 1) ? 1.0 : 0.0, 0.0, 0.0};
            }
            const bool fix = correct && err != 0;
            const double dens = (wantSlope || wantDensity || fix) ? pdfOf(o, x) : 0.0;
            double v = useCdf ? cdfOf(o, x) : sfOf(o, x);
            if (fix) v += useCdf ? dens * err : -dens * err;
            // d factor / dt = +-f_o(x) * dx/dt
            const double slope = (useCdf ? dens : -dens) * dxdt;
            return FactorValue{v, slope, dens};
        };
        // How far from t = 0 and t = 1 the factor's argument meets a spike
        // of o (at 0 or 1), from x(0) and x(1) to more than double.
        Features near;
        near.spiky = spikes.any();
        if (spikes.any()) {
            auto distance = [&](const Node& n) {
                double err = 0;
                const double x = arg.at(n, err);
                double dist = 0;
                if (o.a < 1) dist = std::fabs(x + err);
                if (o.b < 1) {
                    const double y = std::fabs((1 - x) - err);
                    if (o.a >= 1 || y < dist) dist = y;
                }
                return dist / std::fabs(dxdt);
            };
            near.low = distance(Node{0.0, 0.0, kNaN, kNaN, kNaN});
            near.high = distance(Node{1.0, 0.0, kNaN, 0.0, kNaN});
        }
        // The range's end where the argument meets a spike of o: the
        // window's end in x (the last double short of it) leaves up to an
        // ulp of x uncovered, where o's mass at the spike is far from 0 or
        // 1 (Beta(0.001, b) has 96% of its spike within 1e-17 of its end).
        // The exact meeting point instead, and the piece beyond it exact.
        // Either end may be such a meeting point, whichever side the factor
        // is 1 on: where it is 0 beyond the end (x(t) = 1 + d - t against
        // a spike at 1, from t = d on), the sliver left out is just as
        // dear.  1 + d rounds by 1.1e-16, a relative 1e-7 of d = 1e-9, and
        // o's spike puts a third of its mass within such a distance of its
        // end: the sliver under g's density of 4e8 missed 1.05e-8.
        // The gap is the rounding of x(t) next to the spike's end (of 1 + d,
        // for instance: 1.1e-16, which at d = 7.6e-13 is 1.5e-4 of it), a
        // few ulps of kappa + 1 in t, or a relative 1e-6.
        double A2 = A, B2 = B;
        if (spikes.any()) {
            const double gap =
                4 * std::numeric_limits<double>::epsilon() * (1 + std::fabs(arg.kappa)) /
                std::fabs(dxdt);
            if (near.low > g.w.lo && near.low < A && A - near.low <= std::max(1e-6 * A, gap)) {
                A2 = near.low;
                if (oneBelow) outside = cdfOf(g.y, A2);
            }
            const double tm = 1 - near.high;
            if (near.high > 0 && tm > B && tm < g.w.hi && tm - B <= std::max(1e-6 * B, gap)) {
                B2 = tm;
                if (!oneBelow) outside = sfOf(g.y, B2);
            }
        }
        s = coarse ? integrateRange<kCoarseKronrod>(g.y, A2, B2, factor, target, wantDeriv, near)
                   : integrateRange(g.y, A2, B2, factor, target, wantDeriv, near);
    }
    s.value += outside;
    return s;
}

Sums tailSums(const Pair& pr, double d, bool upper, bool wantDeriv, double target) {
    return tailSumsFor(pr, argumentFor(pr, d), upper, wantDeriv, target);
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
    const bool smoothDensity = pr.o.y.a >= 1 && pr.o.y.b >= 1;
    const bool spiky = !smoothDensity || pr.g.y.a < 1 || pr.g.y.b < 1;
    bool triedZero = false;
    // The distances to q at the bracket's ends (from tails to any target):
    // where the bracket closes to adjacent doubles before a tail to the
    // fine target, the end nearer q is the answer, not an accurate point
    // far off (d = 0 next to a spike, taken to the fine target).
    double errLo = std::numeric_limits<double>::infinity(), errHi = errLo;
    double width1 = 2, width2 = 2;  // the bracket's width one and two steps ago
    if (spiky && d == 0) target = fine;
    for (int iter = 0; iter < 100; ++iter) {
        pollInterrupt();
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
            errHi = std::fabs(err);
        } else {
            lo = d;
            errLo = std::fabs(err);
        }
        // The bracket at the resolution of double: its ends adjacent.
        if (!(std::nextafter(lo, hi) < hi)) break;
        double next = kNaN;
        if (slope != 0 && P > 0 && std::isfinite(slope)) {
            next = useLog ? d - (std::log(P) - logQ) * P / slope : d - err / slope;
        }
        // A step below half an ulp from a tail within 1e-9 of q leaves d
        // where it is (d itself now one end of the bracket): the root is
        // within an ulp, and d is only to be taken to the fine target, not
        // abandoned for a bisection.  (Next to a spike a step can be as
        // small far from the root: there the bracket is closed as before.)
        const bool close = std::fabs(err) <= 1e-9 * std::min(q, 1 - q);
        bool newton = (next > lo && next < hi) || (next == d && close);
        // With a spike (a shape below 1) the tails change steeply next to
        // d = 0 and the root may lie within 1e-300 of it (two arms alike:
        // exactly 0), where Newton creeps: 0 first, then geometric means
        // of a one-signed bracket spanning many octaves, before Newton.
        bool pivoted = false;
        const double twoAgo = width2;
        width2 = width1;
        width1 = hi - lo;
        // Neither to 0 nor to a bisection from a point whose tail is
        // already within 1e-9 of q (the normal start of a spike against a
        // billion-trial bell lands within 6e-13 of it): there Newton's step
        // is the way, and the pivot sent the search back through 60 octaves
        // and 40 bisections, 2 s at 1e9 trials.
        if (spiky) {
            const double floor = 1e-300;
            double pivot = kNaN;
            if (lo < 0 && hi > 0 && !triedZero && !close) {
                pivot = 0;
                triedZero = true;
            } else if (lo >= 0 && hi > 64 * std::max(lo, floor)) {
                pivot = std::sqrt(std::max(lo, floor) * hi);
            } else if (hi <= 0 && -lo > 64 * std::max(-hi, floor)) {
                pivot = -std::sqrt(std::max(-hi, floor) * -lo);
            }
            // The same for the distance to -1 or +1 (a spike against a
            // spike at the other end: the tail goes as (1 + d)^a there).
            if (std::isnan(pivot) && hi <= -0.5 && (1 + hi) > 64 * std::max(1 + lo, floor)) {
                pivot = -1 + std::sqrt(std::max(1 + lo, floor) * (1 + hi));
            } else if (std::isnan(pivot) && lo >= 0.5 &&
                       (1 - lo) > 64 * std::max(1 - hi, floor)) {
                pivot = 1 - std::sqrt(std::max(1 - hi, floor) * (1 - lo));
            }
            // Newton's steps from alternate sides that do not halve the
            // bracket in two steps (its derivative, the density next to a
            // spike, is rough): bisect.
            if (std::isnan(pivot) && newton && !close && hi - lo > 0.5 * twoAgo) {
                pivot = 0.5 * (lo + hi);
            }
            if (pivot >= lo && pivot <= hi && pivot != d) {
                next = pivot;
                newton = false;
                pivoted = true;
            }
        }
        if (!newton && !pivoted) {
            // Bisection; where P is 0 or 1 the mean of p1 - p2 lies on the
            // far side and is the better pivot.
            const double m = std::min(hi, std::max(lo, mu));
            next = (m > lo && m < hi && (P == 0 || P == 1)) ? 0.5 * (d + m) : 0.5 * (lo + hi);
        }
        // Newton converges quadratically: from an accurate tail within
        // min(1e-9, 1e-7 q) of the target, the step lands within about
        // q * (1e-7)^2 = 1e-14 q of it, and is taken without another tail.
        // The density is accurate where the other posterior's is bounded
        // (shapes >= 1); a spike in it (a shape below 1) leaves the step
        // to be checked like any other.
        if (accurate && newton && smoothDensity && std::fabs(err) <= std::min(1e-9, 1e-7 * q)) {
            return next;
        }
        if (next == d) {
            if (accurate) break;
        } else {
            d = next;
        }
        target = std::fabs(err) <= 1e-6 ? fine : std::max(fine, 1e-4 * std::fabs(err));
        // d = 0 next to spikes: the tail there is often the answer (alike
        // arms), and a coarse one would leave 0 as a bracket's end unchecked.
        if (spiky && d == 0) target = fine;
    }
    // The nearer end of the bracket, where it beats the best accurate point.
    {
        const double endErr = std::min(errLo, errHi);
        if (endErr < bestErr) {
            best = errLo <= errHi ? lo : hi;
            bestErr = endErr;
        }
    }
    if (!(bestErr < std::numeric_limits<double>::infinity())) return d;
    // Out of steps short of the target, with room left in the bracket (a
    // bracket within 1e-300 of 0 has none that matters: two spikes meeting
    // there put the root below the double's reach).
    if (bestErr > kShortfallError && hi - lo > 1e-300 &&
        hi - lo > 8 * std::numeric_limits<double>::epsilon() *
                      std::max(std::fabs(lo), std::fabs(hi))) {
        quad::noteShortfall(bestErr);
    }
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

// ------------------------------------------- whole shapes at d = 0
//
// For X ~ Beta(a1, b1) and Y ~ Beta(a2, b2) with whole a1 and a2,
//     P(X > Y) = sum_{i < a1} t_i,
//     t_0 = B(a2, b1 + b2) / B(a2, b2) = prod_{j < a2} (b2 + j) / (b1 + b2 + j),
//     t_{i+1} = t_i (a2 + i)(b1 + i) / ((1 + i)(a2 + b1 + b2 + i)),
// a finite sum of positive terms (P(X > x) is the binomial sum of the
// integer shape, integrated against Y's density).  With whole b1 and b2 the
// same sum runs on the mirrored pair, P(X > Y) = P(1 - Y > 1 - X); and
// P(X < Y) is the sum with the posteriors exchanged.  Either tail is thus a
// sum of its own positive terms, accurate relative to itself: each factor
// of t_0 is rounded at most 1 eps and each step of the terms 2 eps (fast/
// sums.h, whole shapes; the product by blocks rounds as often as factor by
// factor), so t_i is off by at most (a2 + 2 i) eps relative, and the
// compensated sum of them by at most (a2 + 3 a1) eps (eps = 2.2e-16; 2.5
// a2 + 3 a1 where the b shapes are not whole), at most 3000 eps = 6.7e-13
// at kSumCost = 1000 factors and terms in all, where the panels' absolute
// error is 1e-12.  Cost: a1 + a2 (or b1 + b2) multiplications and
// divisions, with no Beta function; the panels cost 10 to 30 us for
// such shapes, the sum 0.01 us per term (measured in bench/experts.R:
// pdiff() at 100 trials each, balanced, 20 us before, 6 after), so the sum
// is taken wherever it has at most kSumCost terms and factors.  A first term
// below 1e-280 (its product underflowing while later terms are not small)
// leaves the tail to the panels.
constexpr double kSumCost = 1000;

// P(X > Y) by the sum over X's whole shape: greaterBySum() (fast/sums.h).

// Past kSumCost terms and factors, a sum is still taken where its error
// bound, (factors + 3 terms) eps relative to the tail it sums (its first
// term's bound fast::firstBound() in place of the factors: from
// fast::kFirstByGamma factors on that of the gamma ratio), is at most
// kSumBound = 3000 eps = 6.7e-13 (as the expected loss's sums,
// decision/sums.h): the tail itself over whichever pair of whole shapes
// has the smaller bound, or where neither fits, 1 less the opposite tail,
// P(X > Y) = 1 - P(Y > X), which is off by that tail's relative bound
// times itself plus the subtraction's rounding.  That covers an arm
// far ahead of one with few successes (2,000 of 10^5 against 111 of
// 11,111: 2,001 factors and 112 terms), where the panels cost 10 us and the
// sum 0.35 (the first term by the gamma ratio 0.18 of it, by the product
// 1.0).
constexpr double kSumBound = 3000;

// P(p1 >= p2) (upper) or P(p1 < p2) by the finite sum, the cheaper of the
// two orientations within kSumCost, else the one of the smallest bound
// within kSumBound; NaN where none has whole shapes within these.
double tailAtZeroBySum(const Beta& p1, const Beta& p2, bool upper) {
    const Beta& x = upper ? p1 : p2;  // the tail is P(X > Y)
    const Beta& y = upper ? p2 : p1;
    const bool byA = wholeUpTo(x.a, kSumCost) && wholeUpTo(y.a, kSumCost) &&
                     x.a + y.a <= kSumCost;
    const bool byB = wholeUpTo(x.b, kSumCost) && wholeUpTo(y.b, kSumCost) &&
                     x.b + y.b <= kSumCost;
    if (byA && (!byB || x.a + y.a <= x.b + y.b)) return greaterBySum(x, y);
    if (byB) return greaterBySum(Beta{y.b, y.a}, Beta{x.b, x.a});
    // The bound of greaterBySum(u, v), a sum of u.a terms whose first term
    // has v.a factors: firstBound() (by the product, each factor rounded at
    // most 1 eps where the other shapes, those the factors add up, are
    // whole, 2.5 eps where they are not; or by the gamma ratio) + 3 terms
    // (fast/sums.h); +Inf where a shape is not whole or too large.
    auto bound = [](const Beta& u, const Beta& v, bool wholeOthers) {
        return wholeUpTo(u.a, kSumBound) && wholeUpTo(v.a, kSumBound)
                   ? fast::firstBound(u, v, static_cast<int>(v.a), wholeOthers ? 1.0 : 2.5) +
                         3 * u.a
                   : std::numeric_limits<double>::infinity();
    };
    const bool wholeB = x.b == std::floor(x.b) && y.b == std::floor(y.b);
    const bool wholeA = x.a == std::floor(x.a) && y.a == std::floor(y.a);
    const Beta mx{x.b, x.a}, my{y.b, y.a};  // mirrored
    // 0, 1: P(X > Y) over the first shapes (x.a terms, y.a factors) or the
    // second (y.b terms, x.b factors); 2, 3: 1 - P(Y > X) over the first
    // shapes (y.a terms, x.a factors) or the second (x.b terms, y.b factors).
    const double bounds[4] = {bound(x, y, wholeB), bound(my, mx, wholeA), bound(y, x, wholeB),
                              bound(mx, my, wholeA)};
    // The tail itself where it fits (it is then accurate relative to
    // itself, small or not), else its complement.
    int best = bounds[1] < bounds[0] ? 1 : 0;
    if (!(bounds[best] <= kSumBound)) best = bounds[3] < bounds[2] ? 3 : 2;
    if (!(bounds[best] <= kSumBound)) return kNaN;
    switch (best) {
        case 0: return greaterBySum(x, y);
        case 1: return greaterBySum(my, mx);
        case 2: return 1 - greaterBySum(y, x);
        default: return 1 - greaterBySum(mx, my);
    }
}

// ------------------------------------------- far apart at d = 0
//
// Where the two posteriors lie so far apart that the tail asked for is 1 to
// the double (the probability that the first is above the second, asked
// for where it is the one above, or the converse), that 1, found from two
// bounds without a window or a Beta function: for c between the modes,
//     P(X_hi <= X_lo) <= P(X_hi <= c) + P(X_lo >= c),
// and for a log-concave density (both shapes at least 1), whose log phi
// lies under its tangent, P(X <= c) <= f(c) / phi'(c) below the mode and
// P(X >= c) <= f(c) / -phi'(c) above it.  The density at c is bounded
// through Stirling's bounds on the gamma function (Gamma(x) = sqrt(2 pi)
// x^(x - 1/2) e^-x e^mu, 0 < mu < 1 / (12 x)):
//     log B(a, b) >= log sqrt(2 pi) + (a - 1/2) log a + (b - 1/2) log b
//                    - (a + b - 1/2) log(a + b) - 1 / (12 (a + b)).
// Where the two bounds add up to at most kApartBound = 1e-18, the tail is
// within 1e-18 of 1 and 1 is its double (1 - 2^-54 rounds to 1).  The
// logs' rounding moves the bound's exponent by at most a few eps times
// (a + b) |log c| and (a + b) log(a + b), below 0.01 for shapes up to 1e11
// (kApartShape): far inside the factor 55 between kApartBound and 2^-54.  c divides the gap
// between the modes in the ratio of the standard deviations; the union of
// the two tails at one c is loose (each tail is that of about half the
// gap), so this takes the pairs some 12 or more standard deviations of the
// difference apart (10^5 trials at 12% against 10%: 14), and leaves nearer
// ones, whose tail may round below 1, to the panels.  Cost: eight
// logs and two exps (about 0.15 us), against the windows and a tail
// (0.5 us at 10^5 trials) for the same 1.  The other tail, the tiny one,
// is left to the panels, which give it to its relative accuracy.  Taken
// before the finite sums (up to some 3,000 terms and factors where it
// applies), and left at once where the tails lie nearer than
// kApartDeviations: there it would cost its 0.15 us for nothing.
constexpr double kApartBound = 1e-18;
constexpr double kApartShape = 1e11;
// The pairs nearer than this many deviations (each tail's, measured from c)
// are left at once: a normal tail there is 6e-16, far above the bound's
// 1e-18 (the union of two such tails is found below it from about 8.8;
// 2,000 of 10^5 against 111 of 11,111 lies at 7.2 and keeps its sum).
constexpr double kApartDeviations = 8;

double apartAtZero(const Beta& p1, const Beta& p2, bool upper) {
    auto usable = [](const Beta& p) {
        return p.a >= 1 && p.b >= 1 && p.a + p.b > 2 && p.a + p.b <= kApartShape;
    };
    if (!usable(p1) || !usable(p2)) return kNaN;
    const double m1 = (p1.a - 1) / (p1.a + p1.b - 2), m2 = (p2.a - 1) / (p2.a + p2.b - 2);
    // The tail asked for is the one where the first lies above (upper) or
    // below: it is near 1 only where the modes lie that way.
    if (upper ? !(m1 > m2) : !(m2 > m1)) return kNaN;
    const Beta& hi = m1 > m2 ? p1 : p2;
    const Beta& lo = m1 > m2 ? p2 : p1;
    const double mHi = std::max(m1, m2), mLo = std::min(m1, m2);
    const double sHi = std::sqrt(variance(hi)), sLo = std::sqrt(variance(lo));
    // Each tail is that of about (mHi - mLo) / (sHi + sLo) deviations: below
    // kApartDeviations no bound of 1e-18 is in sight, and the logs are
    // spared.
    if (!(mHi - mLo >= kApartDeviations * (sHi + sLo))) return kNaN;
    const double c = mLo + (mHi - mLo) * (sLo / (sLo + sHi));
    if (!(c > mLo && c < mHi && c > 0 && c < 1)) return kNaN;
    const double logC = std::log(c), log1mC = std::log1p(-c);
    // log f(c) bounded above, for one posterior.
    auto logDensityBound = [&](const Beta& p) {
        const double s = p.a + p.b;
        const double logBetaLow = 0.9189385332046727 + (p.a - 0.5) * std::log(p.a) +
                                  (p.b - 0.5) * std::log(p.b) - (s - 0.5) * std::log(s) -
                                  1 / (12 * s);
        return (p.a - 1) * logC + (p.b - 1) * log1mC - logBetaLow;
    };
    const double slopeHi = (hi.a - 1) / c - (hi.b - 1) / (1 - c);   // > 0 below hi's mode
    const double slopeLo = (lo.b - 1) / (1 - c) - (lo.a - 1) / c;   // > 0 above lo's mode
    if (!(slopeHi > 0 && slopeLo > 0)) return kNaN;
    const double bound = std::exp(logDensityBound(hi)) / slopeHi +
                         std::exp(logDensityBound(lo)) / slopeLo;
    return bound <= kApartBound ? 1.0 : kNaN;
}

double tailAt(const Beta& p1, const Beta& p2, double d, bool upper, double tol) {
    if (d == 0) {
        // The moment and the sum need the shapes only: not the pair's
        // windows.
        checkShapes(p1, "the first posterior");
        checkShapes(p2, "the second posterior");
        double v = tailAtZeroByMoment(p1, p2, upper);
        if (std::isnan(v)) v = apartAtZero(p1, p2, upper);
        if (std::isnan(v)) v = tailAtZeroBySum(p1, p2, upper);
        if (!std::isnan(v)) return std::min(1.0, std::max(0.0, v));
    }
    return tailOf(makePair(p1, p2), d, upper, targetFor(tol));
}

double tail(Beta p1, Beta p2, double d, double tol) { return tailAt(p1, p2, d, true, tol); }

double ratioTail(Beta p1, Beta p2, double delta, bool upper) {
    return ratioTailTo(p1, p2, delta, upper, kTolCeiling);
}

namespace {

// The error stated for a coarse value: the integration's estimate, the
// window's mass outside (e^-32 of g's, up to about 1.3e-14) and a
// rounding allowance, or +Inf where the integration missed its target.
Estimate estimateOf(const Sums& s, double target) {
    if (!(s.err <= target) || !std::isfinite(s.value)) {
        return Estimate{std::min(1.0, std::max(0.0, s.value)),
                        std::numeric_limits<double>::infinity()};
    }
    return Estimate{std::min(1.0, std::max(0.0, s.value)), s.err + 1e-13};
}

}  // namespace

Estimate tailEstimate(Beta p1, Beta p2, double d, double target) {
    checkShapes(p1, "the first posterior");
    checkShapes(p2, "the second posterior");
    if (std::isnan(d)) return Estimate{kNaN, std::numeric_limits<double>::infinity()};
    if (d <= -1) return Estimate{1.0, 0.0};
    if (d >= 1) return Estimate{0.0, 0.0};
    if (d == 0) {
        const double v = tailAtZeroByMoment(p1, p2, true);
        if (!std::isnan(v)) return Estimate{std::min(1.0, std::max(0.0, v)), 1e-13};
    }
    const double t = std::max(kTolFloor, target);
    const Pair pr = makePair(p1, p2);
    return estimateOf(tailSumsFor(pr, argumentFor(pr, d), true, false, t, true), t);
}

Estimate ratioTailEstimate(Beta p1, Beta p2, double delta, double target) {
    checkShapes(p1, "the first posterior");
    checkShapes(p2, "the second posterior");
    if (std::isnan(delta)) return Estimate{kNaN, std::numeric_limits<double>::infinity()};
    if (delta <= -1) return Estimate{1.0, 0.0};
    if (delta == std::numeric_limits<double>::infinity()) return Estimate{0.0, 0.0};
    double rLo = 0;
    const double r = twoSum(1.0, delta, rLo);
    const Pair pr = makePair(p1, p2, r);
    const Argument arg = ratioArgumentFor(pr, r, rLo, delta);
    const double t = std::max(kTolFloor, target);
    return estimateOf(tailSumsFor(pr, arg, true, false, t, true), t);
}

double ratioTailTo(Beta p1, Beta p2, double delta, bool upper, double target) {
    checkShapes(p1, "the first posterior");
    checkShapes(p2, "the second posterior");
    if (std::isnan(delta)) return kNaN;
    if (delta <= -1) return upper ? 1.0 : 0.0;
    if (delta == std::numeric_limits<double>::infinity()) return upper ? 0.0 : 1.0;
    // r + rLo = 1 + delta exactly (r is finite: 1 + DBL_MAX rounds to it).
    double rLo = 0;
    const double r = twoSum(1.0, delta, rLo);
    const Pair pr = makePair(p1, p2, r);
    const Argument arg = ratioArgumentFor(pr, r, rLo, delta);
    const double v = tailSumsFor(pr, arg, upper, false, target).value;
    return std::min(1.0, std::max(0.0, v));
}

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
    const SpikeMass spikes(o);
    auto F = [&](double x, double e) {
        if (spikes.any()) return spikes.below(x, e);
        if (!(x > 0)) return 0.0;
        if (!(x < 1)) return 1.0;
        return cdfOf(o, x) + (correct && e != 0 ? pdfOf(o, x) * e : 0.0);
    };
    auto S = [&](double x, double e) {
        if (spikes.any()) return spikes.above(x, e);
        if (!(x > 0)) return 1.0;
        if (!(x < 1)) return 0.0;
        return sfOf(o, x) - (correct && e != 0 ? pdfOf(o, x) * e : 0.0);
    };
    auto factor = [&](const Node& n, bool wantSlope, bool) {
        const double t = n.t, te = n.te;
        double e0 = 0, ex = 0, ey = 0;
        double c;
        if (std::isnan(n.r)) {
            c = twoSum(sigma * t, kappa, e0);
            e0 += sigma * te;
        } else {  // t = 1 - r exactly: c = (sigma + kappa) - sigma r
            double e1 = 0;
            c = twoSum(twoSum(sigma, kappa, e1), -sigma * n.r, e0);
            e0 += e1;
        }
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
    // Where an end of the band, x(t) -+ h, meets a spike of o: x = -h or h
    // (a spike at 0), 1 - h or 1 + h (at 1).
    auto meetsSpike = [&](double t) {
        if (o.a < 1 && (t == toT(h) || t == toT(-h))) return true;
        if (o.b < 1 && (t == toT(1 + h) || t == toT(1 - h))) return true;
        return false;
    };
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
            // A piece that starts or ends where an end of the band meets a
            // spike of o: the factor goes as (distance)^shape there, nearly
            // a step for a shape of 0.001, which the panels' nodes miss (a
            // band of 1e-9 for 0/0 against 1/1 under a 0.001 prior lost
            // 1.3e-11); the segments are then cut towards it (segments()).
            Features near;
            near.spiky = spikes.any();
            if (near.spiky) {
                if (meetsSpike(u)) near.low = u;
                if (meetsSpike(v)) near.high = 1 - v;
            }
            total += integrateRange(g, u, v, factor, target, false, near).value;
        }
    }
    return std::min(1.0, std::max(0.0, total));
}

// The lower end: P(p1 - p2 < d) = q, searched on the lower tail for a small
// q (its relative accuracy), and as P(p1 - p2 >= d) = 1 - q (exact for q >=
// 1/4) from 1/4 on, the upper end's own search, so that at q = 1/2 both
// ends are the same median, bit for bit.
double lowerEnd(const Pair& pr, const Beta& p1, const Beta& p2, double q) {
    if (q >= 0.25 && q < 1) return searchDiff(pr, p1, p2, 1 - q, true);
    return searchDiff(pr, p1, p2, q, false);
}

double diffLower(Beta p1, Beta p2, double tailProb) {
    const Pair pr = makePair(p1, p2);
    return lowerEnd(pr, p1, p2, tailProb);
}

double diffUpper(Beta p1, Beta p2, double tailProb) {
    const Pair pr = makePair(p1, p2);
    return searchDiff(pr, p1, p2, tailProb, true);
}

Interval diffInterval(Beta p1, Beta p2, double tailProb) {
    const Pair pr = makePair(p1, p2);
    return Interval{lowerEnd(pr, p1, p2, tailProb), searchDiff(pr, p1, p2, tailProb, true)};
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
    double width1 = hi - lo, width2 = 2 * width1;  // the bracket's width one and two steps ago
    for (int iter = 0; iter < 200; ++iter) {
        pollInterrupt();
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
        // Newton's steps that do not halve the bracket in two (a spike's
        // density is rough) fall back like a step out of the bracket: to
        // the geometric mean where the bracket spans many octaves (the
        // median of Beta(0.01, 20) is 2e-32: halving from 1 takes 100
        // steps), else to the midpoint.
        const double twoAgo = width2;
        width2 = width1;
        width1 = hi - lo;
        if (!(next > lo && next < hi) || hi - lo > 0.5 * twoAgo) {
            const double floor = std::numeric_limits<double>::denorm_min();
            next = hi > 64 * std::max(lo, floor) ? std::sqrt(std::max(lo, floor)) * std::sqrt(hi)
                                                 : 0.5 * (lo + hi);
        }
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        if (next == h) break;
        h = next;
    }
    // Short of the target: the steps ran out, or the ends cannot be placed
    // finer in double (the outside mass jumps between adjacent ends next to
    // a spike, or at 10^9 trials, where one double's step at an end holds
    // more than the target).  An end within the mass of one double's step
    // of its place is as close as a double can be: not a shortfall while
    // the miss is below 1e-6 (invisible at any printed precision, as at
    // 2^31 - 1 trials), but one next to a spike, where the closest double
    // holds 0.72 for a level of 0.5, is reported.
    if (bestErr > kShortfallError) {
        const Interval e = ends(bestH);
        double step = 0;
        // The mass between an end and each of its neighbouring doubles.
        if (e.lower > 0) {
            const double c = cdfOf(p, e.lower);
            step = std::max({step, c - cdfOf(p, std::nextafter(e.lower, 0.0)),
                             cdfOf(p, std::nextafter(e.lower, 1.0)) - c});
        }
        if (e.upper < 1) {
            const double c = sfOf(p, e.upper);
            step = std::max({step, c - sfOf(p, std::nextafter(e.upper, 1.0)),
                             sfOf(p, std::nextafter(e.upper, 0.0)) - c});
        }
        if (bestErr > step || bestErr > 1e-6) quad::noteShortfall(bestErr);
    }
    return ends(bestH);
}

}  // namespace fast
}  // namespace tarvolen
