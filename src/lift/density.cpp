// The density of the difference and of the relative lift (lift/density.h).

#include "lift/density.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/math/special_functions/beta.hpp>

#include "decision/eval.h"
#include "decision/posterior.h"
#include "quad/integrator.h"
#include "quad/shortfall.h"

namespace tarvolen {
namespace lift {

using fast::Beta;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The integrator's budget of panels (beyond the graded starting panels).
constexpr std::size_t kMaxPanels = 1000;
// Grading of the starting panels next to a spike beyond an end.
constexpr double kGrade = 16;
// The mass of each posterior left out on each side of its window: the
// density left out at x is at most twice this times the larger density of
// the other posterior.
constexpr double kWindowTail = 1e-30;

void checkShapes(const Beta& p, const char* what) {
    if (!(std::isfinite(p.a) && p.a > 0 && std::isfinite(p.b) && p.b > 0)) {
        throw std::domain_error(std::string(what) +
                                ": shapes must be finite and greater than 0; got (" +
                                std::to_string(p.a) + ", " + std::to_string(p.b) + ")");
    }
}

// One posterior: its shapes, log B(a, b), moments and window (a shape below
// 1 keeps its window to that end, where the spike is).
struct Arm {
    Beta p;
    double logB;
    double mean, var;
    double lo, hi;
};

Arm arm(const Beta& p) {
    const double s = p.a + p.b;
    const double mean = p.a / s;
    Arm out{p, decision::logBeta(p), mean, mean * (p.b / s) / (s + 1), 0.0, 1.0};
    if (p.a >= 1) out.lo = decision::quantile(p, kWindowTail);
    if (p.b >= 1) out.hi = decision::upperQuantile(p, kWindowTail);
    return out;
}

// The density at y, with ybar = 1 - y (each given as accurately as the
// caller has it).  Next to an end where the shape is below 1 it is formed
// from logs (the spike's power and the other factor, which there is a
// log1p of a small number however large its shape); elsewhere it is the
// fast engine's.
double dens(const Arm& arm, double y, double ybar) {
    const Beta& p = arm.p;
    // At an end (a node's distance from it underflowed): the limit there.
    // A spike at the end itself is taken out by the end's map, so the +Inf
    // is not reached by the integrands.
    if (!(y > 0)) return p.a > 1 ? 0.0 : (p.a == 1 ? std::exp(-arm.logB) : kInf);
    if (!(ybar > 0)) return p.b > 1 ? 0.0 : (p.b == 1 ? std::exp(-arm.logB) : kInf);
    if ((p.a < 1 && y < 0.5) || (p.b < 1 && ybar < 0.5)) {
        const double ly = y < 0.5 ? std::log(y) : std::log1p(-ybar);
        const double lyb = ybar < 0.5 ? std::log(ybar) : std::log1p(-y);
        return std::exp((p.a - 1) * ly + (p.b - 1) * lyb - arm.logB);
    }
    // Next to 1 as the mirror image's density at ybar, which keeps the
    // argument's own accuracy (1 - ybar rounds to a multiple of 1.1e-16,
    // a 1e-7 of the scale of Beta(1e9, 1)).
    if (ybar < 0.5) return decision::betaPdf(Beta{p.b, p.a}, ybar);
    return decision::betaPdf(p, y);
}

// The density divided by its power at 0, y^(a - 1): (1 - y)^(b - 1) / B,
// for small y (an end piece never reaches the other end).
double withoutLow(const Arm& arm, double y) {
    return std::exp((arm.p.b - 1) * std::log1p(-y) - arm.logB);
}
// The density divided by its power at 1, (1 - y)^(b - 1), at ybar = 1 - y.
double withoutHigh(const Arm& arm, double ybar) {
    return std::exp((arm.p.a - 1) * std::log1p(-ybar) - arm.logB);
}

// Whether the spike of `arm` (shape `shape` below 1) at distance d beyond an
// end of the range forbids cutting the range there by the other posterior's
// window: the mass left out (1e-30 of the other's) is multiplied by this
// density, which is unbounded at d = 0 and large next to it.
bool spikeNear(const Arm& arm, double shape, double d) {
    if (!(shape < 1)) return false;
    return !(d > 0) || (shape - 1) * std::log(d) - arm.logB > std::log(1e10);
}

// One end of the range of t.
struct End {
    bool anchored = false;  // at the end of the support (not cut by a window)
    bool spike1 = false;    // the first density's spike is there (taken out)
    bool spike2 = false;    // the second's
    bool mapped = false;    // a spike taken out: the piece is taken in u = s^alpha
    double alpha = 1;
    double grade = 0;       // distance of a spike just beyond the end, or 0
};

// The integral over the two pieces [A, c] (seg 0, offsets from A) and
// [c, B] (seg 1, offsets from B; c may equal an end, see below) of the
// integrand h(seg, s) (the spikes' powers taken out where the end is
// mapped), with the starting panels and the relative target described in
// density.h.  Starting panels that sum to +Inf (the density beyond the
// largest double, next to spikes meeting) give +Inf.
template <class H>
double integratePieces(double A, double c, double B, const End& left, const End& right,
                       const H& h) {
    const End* ends[2] = {&left, &right};
    // The pieces' lengths; a range too narrow to hold a double between its
    // ends (a few ulps next to an end of the support) is halved all the
    // same, as offsets, so that each end keeps its own map.
    double length[2] = {c - A, B - c};
    if (!(c > A && c < B)) length[0] = length[1] = 0.5 * (B - A);
    auto toU = [&](std::size_t seg, double s) {
        return ends[seg]->mapped ? std::pow(s, ends[seg]->alpha) : s;
    };
    auto integrand = [&](std::size_t seg, double u) {
        const End& e = *ends[seg];
        // Within the piece: u^(1 / alpha) may round past its end.
        const double s = e.mapped ? std::min(std::pow(u, 1 / e.alpha), length[seg]) : u;
        const double v = h(seg, s);
        return e.mapped ? v / e.alpha : v;
    };
    std::vector<quad::Span> spans;
    for (std::size_t seg = 0; seg < 2; ++seg) {
        const double len = length[seg];
        if (!(len > 0)) continue;
        double s0 = 0;
        const double d = ends[seg]->grade;
        if (d > 0 && d < len) {
            for (double s1 = d; s1 < len; s1 *= kGrade) {
                spans.push_back(quad::Span{seg, toU(seg, s0), toU(seg, s1)});
                s0 = s1;
            }
        }
        spans.push_back(quad::Span{seg, toU(seg, s0), toU(seg, len)});
    }
    using Panel = decision::detail::GKPanel<double>;
    auto eval = [&](std::size_t seg, double u0, double u1) {
        return decision::detail::gkPanel<double>([&](double u) { return integrand(seg, u); }, seg,
                                                 u0, u1);
    };
    // The scale: the starting panels' sum.
    double est = 0;
    for (const quad::Span& sp : spans) {
        if (sp.u1 > sp.u0) est += eval(sp.seg, sp.u0, sp.u1).value;
    }
    if (!(est > 0) || !std::isfinite(est)) return est > 0 ? kInf : 0.0;
    std::vector<Panel> panels;
    double value = 0;
    quad::Report rep;
    for (int pass = 0; pass < 3; ++pass) {
        rep = quad::integrate<Panel>(
            spans.data(), spans.size(), eval,
            quad::Limits{kRelTarget * est, kMaxPanels + spans.size(), decision::kNoiseFloor},
            panels);
        value = 0;
        for (const Panel& p : panels) value += p.value;
        // A first estimate far above the value set too loose a target.
        if (!(value > 0) || rep.error <= kRelTarget * value || value > 0.01 * est) break;
        est = value;
    }
    if (!(value > 0)) return 0.0;
    if (!(rep.error <= kPromised * value)) quad::noteShortfall(rep.error / value);
    return value;
}

// The split point inside (A, B): next to the mode of the product of two
// normal densities of t, (m, v) and (n, w), moved into [lowB, highB] where
// that is not empty.  An end with a spike (its own or one just beyond) asks
// its piece to cover that posterior's whole window, which for a spike is
// spread over many orders of magnitude of the distance from the end (a
// shape of 0.001 with 1e9 failures holds mass from 1e-300 to 1e-8): there
// only the map in s^alpha follows it.
double splitPoint(double A, double B, double lowB, double highB, double m, double v, double n,
                  double w) {
    double c = (m * w + n * v) / (v + w);
    if (!std::isfinite(c)) c = 0.5 * (A + B);
    if (lowB <= highB) {
        c = std::min(std::max(c, lowB), highB);
    } else {
        c = 0.5 * (A + B);
    }
    if (!(c > A && c < B)) c = 0.5 * (A + B);
    return c;
}

// The exponent alpha of an end at which the spike powers `pow` (shape - 1
// of each spike there, and +1 for a factor t) meet: 1 + their sum.
double endAlpha(double sum) { return 1 + sum; }

}  // namespace

double diffDensity(const Beta& p1, const Beta& p2, double x) {
    checkShapes(p1, "diffDensity");
    checkShapes(p2, "diffDensity");
    if (std::isnan(x)) return kNaN;
    if (x < -1 || x > 1) return 0.0;
    if (x == 1 || x == -1) {
        // The limit from inside: the spikes meeting at the end, b1 with a2
        // (x = 1) or a1 with b2, give (1 - |x|)^(sum - 1) B(., .) / (B1 B2).
        const double e1 = x == 1 ? p1.b : p1.a, e2 = x == 1 ? p2.a : p2.b;
        if (e1 + e2 > 1) return 0.0;
        if (e1 + e2 < 1) return kInf;
        return std::exp(decision::logBeta(Beta{e1, e2}) - decision::logBeta(p1) -
                        decision::logBeta(p2));
    }
    const Arm f1 = arm(p1), f2 = arm(p2);
    const double L = std::max(0.0, -x), U = std::min(1.0, 1 - x);
    // Each window cuts the range unless the other density has a spike at or
    // just beyond that end: f1's at t = -x (low) and 1 - x (high), f2's at
    // 0 and 1.
    const double A = std::max({L, spikeNear(f1, p1.a, x > 0 ? x : 0) ? L : f2.lo,
                               spikeNear(f2, p2.a, x < 0 ? -x : 0) ? L : f1.lo - x});
    const double B = std::min({U, spikeNear(f1, p1.b, x < 0 ? -x : 0) ? U : f2.hi,
                               spikeNear(f2, p2.b, x > 0 ? x : 0) ? U : f1.hi - x});
    if (!(A < B)) return 0.0;

    End left, right;
    left.anchored = A == L;
    right.anchored = B == U;
    if (left.anchored) {
        left.spike1 = x <= 0 && p1.a < 1;
        left.spike2 = x >= 0 && p2.a < 1;
        if (x > 0 && p1.a < 1) left.grade = x;
        if (x < 0 && p2.a < 1) left.grade = -x;
    }
    if (right.anchored) {
        right.spike1 = x >= 0 && p1.b < 1;
        right.spike2 = x <= 0 && p2.b < 1;
        if (x > 0 && p2.b < 1) right.grade = x;
        if (x < 0 && p1.b < 1) right.grade = -x;
    }
    for (End* e : {&left, &right}) {
        const bool atLeft = e == &left;
        double sum = 0;
        if (e->spike1) sum += (atLeft ? p1.a : p1.b) - 1;
        if (e->spike2) sum += (atLeft ? p2.a : p2.b) - 1;
        e->mapped = e->spike1 || e->spike2;
        e->alpha = endAlpha(sum);
        if (e->mapped && !(e->alpha > 0)) return kInf;  // x = 0, spikes meeting
    }
    double lowB = A, highB = B;
    if (left.spike1 || (left.grade > 0 && x > 0)) lowB = std::max(lowB, f1.hi - x);
    if (left.spike2 || (left.grade > 0 && x < 0)) lowB = std::max(lowB, f2.hi);
    if (right.spike1 || (right.grade > 0 && x < 0)) highB = std::min(highB, f1.lo - x);
    if (right.spike2 || (right.grade > 0 && x > 0)) highB = std::min(highB, f2.lo);
    const double c = splitPoint(A, B, lowB, highB, f2.mean, f2.var, f1.mean - x, f1.var);

    auto h = [&](std::size_t seg, double s) {
        double y1, yb1, y2, yb2;
        if (seg == 0) {
            // t = A + s.
            y1 = (x + A) + s;
            yb1 = y1 < 0.5 ? 1 - y1 : ((1 - x) - A) - s;
            y2 = A + s;
            yb2 = y2 < 0.5 ? 1 - y2 : (1 - A) - s;
            const double v1 = left.spike1 ? withoutLow(f1, y1) : dens(f1, y1, yb1);
            const double v2 = left.spike2 ? withoutLow(f2, y2) : dens(f2, y2, yb2);
            return v1 * v2;
        }
        // t = B - s.
        if (right.anchored && x >= 0) {
            yb1 = s;
            yb2 = x + s;
        } else if (right.anchored) {
            yb1 = -x + s;
            yb2 = s;
        } else {
            yb1 = (1 - (x + B)) + s;
            yb2 = (1 - B) + s;
        }
        y1 = yb1 < 0.5 ? 1 - yb1 : (x + B) - s;
        y2 = yb2 < 0.5 ? 1 - yb2 : B - s;
        const double v1 = right.spike1 ? withoutHigh(f1, yb1) : dens(f1, y1, yb1);
        const double v2 = right.spike2 ? withoutHigh(f2, yb2) : dens(f2, y2, yb2);
        return v1 * v2;
    };
    return integratePieces(A, c, B, left, right, h);
}

double ratioDensity(const Beta& p1, const Beta& p2, double x) {
    checkShapes(p1, "ratioDensity");
    checkShapes(p2, "ratioDensity");
    if (std::isnan(x)) return kNaN;
    if (x < -1 || x == kInf) return 0.0;
    if (x == -1) {
        // p1 / p2 = 0: f1(0) E[p2].
        if (p1.a > 1) return 0.0;
        if (p1.a < 1) return kInf;
        return std::exp(-decision::logBeta(p1)) * (p2.a / (p2.a + p2.b));
    }
    const double r = 1 + x;
    const Arm f1 = arm(p1), f2 = arm(p2);
    const double U = r > 1 ? 1 / r : 1.0;
    // The windows cut the range as for the difference: both low spikes sit
    // at t = 0, f1's high one at 1 / r, f2's at 1.
    const double A = std::max({0.0, p1.a < 1 ? 0.0 : f2.lo, p2.a < 1 ? 0.0 : f1.lo / r});
    const double B = std::min({U, spikeNear(f1, p1.b, r < 1 ? -x / r : 0) ? U : f2.hi,
                               spikeNear(f2, p2.b, r > 1 ? x / r : 0) ? U : f1.hi / r});
    if (!(A < B)) return 0.0;

    End left, right;
    left.anchored = A == 0;
    right.anchored = B == U;
    if (left.anchored) {
        left.spike1 = p1.a < 1;
        left.spike2 = p2.a < 1;
    }
    if (right.anchored) {
        right.spike1 = r >= 1 && p1.b < 1;
        right.spike2 = r <= 1 && p2.b < 1;
        if (r > 1 && p2.b < 1) right.grade = x / r;
        if (r < 1 && p1.b < 1) right.grade = -x / r;
    }
    // At t = 0 the factor t is taken out with the spikes.
    left.mapped = left.spike1 || left.spike2;
    left.alpha = endAlpha((left.spike1 ? p1.a - 1 : 0) + (left.spike2 ? p2.a - 1 : 0) +
                          (left.mapped ? 1 : 0));
    right.mapped = right.spike1 || right.spike2;
    right.alpha = endAlpha((right.spike1 ? p1.b - 1 : 0) + (right.spike2 ? p2.b - 1 : 0));
    if (right.mapped && !(right.alpha > 0)) return kInf;  // x = 0, spikes meeting at 1
    // The first density's spike power in r t, taken out as a power of s.
    const double lowScale = left.spike1 ? std::pow(r, p1.a - 1) : 1.0;
    const double highScale = right.spike1 ? std::pow(r, p1.b - 1) : 1.0;
    double lowB = A, highB = B;
    if (left.spike1) lowB = std::max(lowB, f1.hi / r);
    if (left.spike2) lowB = std::max(lowB, f2.hi);
    if (right.spike1 || (right.grade > 0 && r < 1)) highB = std::min(highB, f1.lo / r);
    if (right.spike2 || (right.grade > 0 && r > 1)) highB = std::min(highB, f2.lo);
    const double c =
        splitPoint(A, B, lowB, highB, f2.mean, f2.var, f1.mean / r, f1.var / (r * r));

    auto h = [&](std::size_t seg, double s) {
        double t, y1, yb1, y2, yb2;
        if (seg == 0) {
            t = A + s;
            y1 = r * t;
            yb1 = std::fma(-r, t, 1.0);
            y2 = t;
            yb2 = y2 < 0.5 ? 1 - y2 : (1 - A) - s;
            const double v1 = left.spike1 ? withoutLow(f1, y1) * lowScale : dens(f1, y1, yb1);
            const double v2 = left.spike2 ? withoutLow(f2, y2) : dens(f2, y2, yb2);
            return left.mapped ? v1 * v2 : v1 * v2 * t;
        }
        t = B - s;
        if (right.anchored && r > 1) {
            yb1 = r * s;
            yb2 = x / r + s;
        } else if (right.anchored && r < 1) {
            yb1 = -x + r * s;
            yb2 = s;
        } else if (right.anchored) {
            yb1 = s;
            yb2 = s;
        } else {
            yb1 = std::fma(-r, t, 1.0);
            yb2 = (1 - B) + s;
        }
        y1 = yb1 < 0.5 ? 1 - yb1 : r * t;
        y2 = yb2 < 0.5 ? 1 - yb2 : t;
        const double v1 = right.spike1 ? withoutHigh(f1, yb1) * highScale : dens(f1, y1, yb1);
        const double v2 = right.spike2 ? withoutHigh(f2, yb2) : dens(f2, y2, yb2);
        return v1 * v2 * t;
    };
    return integratePieces(A, c, B, left, right, h);
}

}  // namespace lift
}  // namespace tarvolen
