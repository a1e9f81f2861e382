// The probability that each of K arms is best, and the expected loss of
// choosing each, from one pass over nodes shared by all arms.
//
// Every quantity is an integral over the rate t of the density of the
// maximum, split by the arm that attains it:
//   P(k best)       = integral of f_k(t) prod_{j != k} F_j(t) dt,
//   E[p_k; k best]  = integral of t f_k(t) prod_{j != k} F_j(t) dt,
//   E[max_j p_j]    = sum over k of E[p_k; k best].
// At each node the K distribution functions and K densities are taken once
// and give all 2K integrands: K cdf and K pdf calls per node, where one
// integral per arm costs K calls per node on K sets of nodes.
//
// The range.  Every integrand is at most the density of the maximum.  Above
// the last window end an arm's mass is negligible, and so is the maximum's;
// below, the maximum lies under t with probability prod_j F_j(t), bounded
// without Beta calls of the distribution function (maximumStart()).  An
// arm's window holds its mass where its log density is within kLogDrop of
// its peak (found on the log density alone); the mass outside is at most
// e^-32 = 1.3e-14 on each side (for a density falling exponentially from a
// peak at 0 or 1; a bell leaves far less).  Past its window end an arm's F
// is 1 and its density 0 to within that mass, and neither is evaluated.
//
// Coordinates.  The nodes are rates t or s = 1 - t, in which each arm is
// Beta(b, a): F_j(t) is that law's upper tail at s and the density its
// density at s; the moment is then that of 1 - s, taken as the integral of
// the probability's integrand minus that of s times it.  Doubles are finest
// near 0, so a posterior concentrated next to 1 (a billion trials, all
// successes: a width of 1e-9 where doubles near 1 are 1.1e-16 apart) is
// resolved to its last bit in s.  A range across 1/2 is taken in t or in s
// whole where no narrow arm lies on the far side, and otherwise split at
// 1/2.  Nodes are offsets from an anchor inside the range; where an arm is
// narrow, the rounding of anchor + offset is corrected to first order
// (doubles next to 0.5 are 1.1e-16 apart, a 1e-11 of the width of
// Beta(1e9, 1e9)).
//
// Quadrature: Boost's 41-point Gauss-Kronrod rule with its embedded 20-point
// Gauss rule on panels, with QUADPACK's scaling of |Kronrod - Gauss| as each
// integrand's error estimate (as in the fast engine).  A range many
// standard deviations wide starts as two panels split at the highest mean,
// near the peak of the maximum's density; the panel with the largest
// estimate is halved until the estimates add up to the target.
//
// A shape below 1 at an end of the range (a density's spike at 0 or 1 that
// the range reaches) is left to the per-arm integrals (loss.cpp), which
// take the spike out by a change of variable; so is a range whose panels
// run out (kMaxPanels) before their estimates meet the target.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/tools/toms748_solve.hpp>

#include "decision/decision.h"
#include "decision/eval.h"
#include "decision/posterior.h"
#include "fast/panel.h"

namespace tarvolen {
namespace decision {

#ifdef TARVOLEN_DECISION_COUNT
long bestPanelCount = 0;  // measurement builds only
#endif

namespace {

// How far below its peak an arm's log density may fall inside its window.
constexpr double kLogDrop = 32;

// The bound on the maximum's mass left out below the range.
constexpr double kMaximumTail = 1e-16;

constexpr unsigned kKronrod = 41;
using GK = boost::math::quadrature::gauss_kronrod<double, kKronrod>;
using G = boost::math::quadrature::gauss<double, (kKronrod - 1) / 2>;

// The sum of the panels' error estimates to reach.  A panel's estimate is
// the largest over the K probabilities and the sum over the K moments, so
// that each loss (the sum of the moments less a mean) meets it too.  The
// estimates bound the Gauss rule's error; the Kronrod value used is far
// closer (the tests hold the results to 1e-12).
constexpr double kTarget = 3e-13;

// Panels at most; the estimate is taken as it stands there.
constexpr std::size_t kMaxPanels = 96;

// Below this standard deviation an arm is narrow: the rounding of the nodes
// is corrected, and a range across 1/2 with it on both sides is split there.
constexpr double kNarrowSd = 1e-3;

// A range wider than this many standard deviations of the arm with the
// highest mean starts as two panels split at that mean.
constexpr double kSplitWidth = 10;

using fast::twoSum;

// The t below the mode of Beta(a, b) where its log density has fallen
// kLogDrop below the peak; 0 where the density is largest at 0 (a <= 1) or
// the drop is not reached above the smallest normal double.  In x = log t
// the log density rises up to the mode: one root, bracketed by the smallest
// normal double and the mode, found by Boost's TOMS 748 to about 1e-7 of x;
// the bracket's lower end is taken, which widens the window a trifle.
double windowStart(double a, double b) {
    if (a <= 1) return 0.0;
    // With b <= 1 the factor (1 - t)^(b - 1) is at least 1 and flat near 0:
    // the drop is (a - 1) log t alone.
    if (b <= 1) return std::exp(-kLogDrop / (a - 1));
    const double mode = (a - 1) / (a + b - 2);
    const double logMode = std::log(mode);
    const double level = (a - 1) * logMode + (b - 1) * std::log1p(-mode) - kLogDrop;
    auto h = [&](double x) { return (a - 1) * x + (b - 1) * std::log1p(-std::exp(x)) - level; };
    const double xLow = std::log(DBL_MIN);
    const double hLow = h(xLow);
    if (!(hLow < 0)) return 0.0;
    const double hMode = h(logMode);
    if (!(hMode > 0)) return mode;  // rounding at a mode next to 0
    std::uintmax_t iterations = 100;
    const auto root = boost::math::tools::toms748_solve(
        h, xLow, logMode, hLow, hMode, boost::math::tools::eps_tolerance<double>(24), iterations,
        fast::Policy());
    return std::exp(root.first);
}

// log of a bound on P(X < t) for X ~ p.  A log-concave density (both shapes
// at least 1) falls to the left of t < mode at least as fast as
// exp(lambda (u - t)), lambda = (log f)'(t) > 0, so P(X < t) <= f(t) /
// lambda.  Elsewhere 0 (the bound 1).
double logLowerTailBound(const Beta& p, double t) {
    if (!(p.a > 1 && p.b >= 1)) return 0.0;
    const double lambda = (p.a - 1) / t - (p.b - 1) / (1 - t);
    if (!(lambda > 0)) return 0.0;
    const double bound = betaPdf(p, t) / lambda;
    return bound < 1 ? std::log(bound) : 0.0;
}

// Where the range may start: the largest t >= start at which the bound on
// P(max < t) = prod_j P(p_j < t) is at most kMaximumTail (every integrand
// being at most the maximum's density, what lies below leaves out no more
// than that).  The bound grows with t, each factor doing so; at the highest
// mode among the arms it bounds, it is 1.
double maximumStart(const std::vector<Beta>& shapes, double start) {
    double top = 0;
    for (const Beta& p : shapes) {
        if (p.a > 1 && p.b >= 1) top = std::max(top, (p.a - 1) / (p.a + p.b - 2));
    }
    if (!(start < top)) return start;
    const double level = std::log(kMaximumTail);
    auto h = [&](double t) {
        double s = 0;
        for (const Beta& p : shapes) s += logLowerTailBound(p, t);
        return s - level;
    };
    const double hStart = h(start);
    if (!(hStart < 0)) return start;
    const double hTop = h(top);
    if (!(hTop > 0)) return start;
    std::uintmax_t iterations = 100;
    const auto root = boost::math::tools::toms748_solve(
        h, start, top, hStart, hTop, boost::math::tools::eps_tolerance<double>(20), iterations,
        fast::Policy());
    return root.first;
}

// An arm in both coordinates (0: t, 1: s = 1 - t): its law and the start of
// its window in each (the start in s is 1 - its end in t).
struct Arm {
    Beta law[2];
    double start[2];
    double sd;
};

// A piece of the range in one coordinate: nodes anchor + u for offsets u in
// [u0, u1].
struct Piece {
    int coord;
    double anchor;
    double u0, u1;
};

struct Panel {
    std::size_t piece;
    double u0, u1;
    double err;
    std::vector<double> value;  // the K probabilities, then the K moments
};

class SharedPass {
public:
    SharedPass(const std::vector<Arm>& arms, const std::vector<Piece>& pieces, bool correct)
        : arms_(arms), pieces_(pieces), k_(arms.size()), correct_(correct), cdf_(k_), pdf_(k_),
          slope_(k_), below_(k_ + 1), above_(k_ + 1), dBelow_(k_ + 1), dAbove_(k_ + 1),
          nodes_(kKronrod * 2 * k_) {}

    Panel panel(std::size_t piece, double u0, double u1) {
#ifdef TARVOLEN_DECISION_COUNT
        ++bestPanelCount;
#endif
        const auto& x = GK::abscissa();
        const auto& wk = GK::weights();
        const auto& wg = G::weights();
        constexpr std::size_t m = (kKronrod + 1) / 2;
        // The Gauss nodes are the even entries for an odd Gauss order (0,
        // the centre, among them), else the odd ones.
        constexpr bool gaussOdd = ((kKronrod - 1) / 2) % 2 == 1;
        const std::size_t c = 2 * k_;
        const Piece& pc = pieces_[piece];
        const double mid = 0.5 * (u0 + u1), half = 0.5 * (u1 - u0);
        // Node 0 is the centre, nodes 2i - 1 and 2i lie at mid -/+ half x[i].
        node(pc, mid, &nodes_[0]);
        for (std::size_t i = 1; i < m; ++i) {
            node(pc, mid - half * x[i], &nodes_[(2 * i - 1) * c]);
            node(pc, mid + half * x[i], &nodes_[2 * i * c]);
        }
        Panel p{piece, u0, u1, 0.0, std::vector<double>(c)};
        // In s a moment is taken as a probability less the moment of s, and
        // carries the errors of both.
        double probErr = 0, probErrSum = 0, momentErr = 0;
        for (std::size_t j = 0; j < c; ++j) {
            auto f = [&](std::size_t i) { return nodes_[i * c + j]; };
            double kr = f(0) * wk[0];
            double gs = gaussOdd ? f(0) * wg[0] : 0.0;
            for (std::size_t i = 1; i < m; ++i) {
                const double pair = f(2 * i - 1) + f(2 * i);
                kr += pair * wk[i];
                if ((i % 2 == 0) == gaussOdd) gs += pair * wg[i / 2];
            }
            const double meanF = 0.5 * kr;
            double asc = wk[0] * std::fabs(f(0) - meanF);
            for (std::size_t i = 1; i < m; ++i) {
                asc += wk[i] * (std::fabs(f(2 * i - 1) - meanF) + std::fabs(f(2 * i) - meanF));
            }
            const double value = kr * half;
            const double err = fast::panelError(std::fabs((kr - gs) * half), asc * half, value);
            p.value[j] = value;
            if (j < k_) {
                probErr = std::max(probErr, err);
                probErrSum += err;
            } else {
                momentErr += err;
            }
        }
        if (pc.coord == 1) momentErr += probErrSum;
        p.err = std::max(probErr, momentErr);
        return p;
    }

private:
    // The 2K integrands at the node anchor + u of a piece.
    void node(const Piece& pc, double u, double* out) {
        double e = 0;
        const double x = twoSum(pc.anchor, u, e);
        const bool inS = pc.coord == 1;
        bool any = false;
        for (std::size_t j = 0; j < k_; ++j) {
            const Arm& a = arms_[j];
            // Past the window end: F = 1 and no density, to within its tail.
            if (inS ? x < a.start[1] : x > 1 - a.start[1]) {
                cdf_[j] = 1;
                pdf_[j] = 0;
                slope_[j] = 0;
                continue;
            }
            const Beta& law = a.law[pc.coord];
            cdf_[j] = inS ? betaSf(law, x) : betaCdf(law, x);
            pdf_[j] = betaPdf(law, x);
            // The log density's derivative, for the rounding correction.
            slope_[j] = (law.a - 1) / x - (law.b - 1) / (1 - x);
            any = true;
        }
        if (!any) {
            std::fill(out, out + 2 * k_, 0.0);
            return;
        }
        // prod_{j != k} F_j as the product below k times the one above.
        below_[0] = 1;
        for (std::size_t j = 0; j < k_; ++j) below_[j + 1] = below_[j] * cdf_[j];
        above_[k_] = 1;
        for (std::size_t j = k_; j > 0; --j) above_[j - 1] = above_[j] * cdf_[j - 1];
        const bool fix = correct_ && e != 0;
        if (fix) {
            // The products' derivatives in x; dF_j/dx is the density in t
            // and minus the density in s.
            const double sign = inS ? -1.0 : 1.0;
            dBelow_[0] = 0;
            for (std::size_t j = 0; j < k_; ++j) {
                dBelow_[j + 1] = dBelow_[j] * cdf_[j] + below_[j] * sign * pdf_[j];
            }
            dAbove_[k_] = 0;
            for (std::size_t j = k_; j > 0; --j) {
                dAbove_[j - 1] = dAbove_[j] * cdf_[j - 1] + above_[j] * sign * pdf_[j - 1];
            }
        }
        for (std::size_t j = 0; j < k_; ++j) {
            if (pdf_[j] == 0) {
                out[j] = out[k_ + j] = 0;
                continue;
            }
            const double others = below_[j] * above_[j + 1];
            const double g = pdf_[j] * others;
            out[j] = g;
            out[k_ + j] = x * g;
            if (fix) {
                // The integrands at the exact node x + e, to first order.
                const double dOthers = dBelow_[j] * above_[j + 1] + below_[j] * dAbove_[j + 1];
                const double dg = pdf_[j] * (slope_[j] * others + dOthers);
                out[j] += e * dg;
                out[k_ + j] += e * (g + x * dg);
            }
        }
    }

    const std::vector<Arm>& arms_;
    const std::vector<Piece>& pieces_;
    std::size_t k_;
    bool correct_;
    std::vector<double> cdf_, pdf_, slope_, below_, above_, dBelow_, dAbove_, nodes_;
};

}  // namespace

bool probBestShared(const std::vector<Beta>& shapes, ProbBest& out) {
    const std::size_t k = shapes.size();
    std::vector<Arm> arms(k);
    double startT = 0, startS = 1;  // of the maximum's range, in t and in s
    bool spikeLow = false, spikeHigh = false, narrow = false;
    std::size_t top = 0;  // the arm with the highest mean
    for (std::size_t j = 0; j < k; ++j) {
        const Beta& p = shapes[j];
        const double n = p.a + p.b;
        Arm& arm = arms[j];
        arm.law[0] = p;
        arm.law[1] = Beta{p.b, p.a};
        arm.start[0] = windowStart(p.a, p.b);
        arm.start[1] = windowStart(p.b, p.a);
        arm.sd = std::sqrt(p.a / n * (p.b / n) / (n + 1));
        startT = std::max(startT, arm.start[0]);
        startS = std::min(startS, arm.start[1]);
        spikeLow = spikeLow || p.a < 1;
        spikeHigh = spikeHigh || p.b < 1;
        narrow = narrow || arm.sd < kNarrowSd;
        if (p.a / n > shapes[top].a / (shapes[top].a + shapes[top].b)) top = j;
    }
    if ((spikeLow && startT == 0) || (spikeHigh && startS == 0)) return false;
    startT = maximumStart(shapes, startT);

    // The range in t is [startT, 1 - startS], in s [startS, 1 - startT]
    // (1 - x is exact for x in [1/2, 1]).  Coordinates: t below 1/2, s
    // above; across 1/2, one of them whole where no narrow arm lies on its
    // far side.
    bool useT = startT < 0.5, useS = startS < 0.5;
    if (useT && useS) {
        bool narrowAbove = false, narrowBelow = false;
        for (const Arm& a : arms) {
            if (a.sd < kNarrowSd && a.start[1] < 0.5) narrowAbove = true;
            if (a.sd < kNarrowSd && a.start[0] < 0.5) narrowBelow = true;
        }
        if (!narrowAbove) {
            useS = false;
        } else if (!narrowBelow) {
            useT = false;
        }
    }
    struct Span {
        int coord;
        double lo, hi;
    };
    std::vector<Span> spans;
    if (useT) spans.push_back(Span{0, startT, useS ? 0.5 : 1 - startS});
    if (useS) spans.push_back(Span{1, startS, useT ? 0.5 : 1 - startT});

    // Each span is a piece anchored at its start, or two anchored at the
    // highest mean, where it is wide and that mean lies well inside.
    const Beta& best = shapes[top];
    const double topSd = arms[top].sd;
    std::vector<Piece> pieces;
    for (const Span& sp : spans) {
        const double at = sp.coord == 0 ? best.a / (best.a + best.b) : best.b / (best.a + best.b);
        const double w = sp.hi - sp.lo;
        if (w > kSplitWidth * topSd && at > sp.lo + 0.1 * w && at < sp.hi - 0.1 * w) {
            pieces.push_back(Piece{sp.coord, at, sp.lo - at, 0.0});
            pieces.push_back(Piece{sp.coord, at, 0.0, sp.hi - at});
        } else if (sp.lo < sp.hi) {
            pieces.push_back(Piece{sp.coord, sp.lo, 0.0, sp.hi - sp.lo});
        }
    }

    SharedPass pass(arms, pieces, narrow);
    std::vector<Panel> panels;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        panels.push_back(pass.panel(i, pieces[i].u0, pieces[i].u1));
    }
    auto total = [&]() {
        double e = 0;
        for (const Panel& p : panels) e += p.err;
        return e;
    };
    while (!panels.empty() && panels.size() < kMaxPanels && total() > kTarget) {
        std::size_t worst = 0;
        for (std::size_t i = 1; i < panels.size(); ++i) {
            if (panels[i].err > panels[worst].err) worst = i;
        }
        const Panel p = panels[worst];
        const double mid = 0.5 * (p.u0 + p.u1);
        if (!(p.u0 < mid && mid < p.u1)) break;  // at the resolution of double
        panels[worst] = pass.panel(p.piece, p.u0, mid);
        panels.push_back(pass.panel(p.piece, mid, p.u1));
    }
    // Where the panels ran out short of the target (a kink the halvings do
    // not resolve), the per-arm integrals take over.
    if (total() > kTarget) return false;
    // Summed in order of position, so that the result does not depend on
    // the order of the splits beyond the panels themselves.
    std::sort(panels.begin(), panels.end(), [](const Panel& x, const Panel& y) {
        return x.piece != y.piece ? x.piece < y.piece : x.u0 < y.u0;
    });
    std::vector<double> prob(k, 0.0), moment(k, 0.0);
    for (const Panel& p : panels) {
        const bool inS = pieces[p.piece].coord == 1;
        for (std::size_t j = 0; j < k; ++j) {
            prob[j] += p.value[j];
            // In s the moment is of s: E[t; ...] = P - E[s; ...].
            moment[j] += inS ? p.value[j] - p.value[k + j] : p.value[k + j];
        }
    }
    double mean = 0;  // E[max_j p_j]
    for (double v : moment) mean += v;
    out.probBest = prob;
    out.expectedLoss.assign(k, 0.0);
    for (std::size_t j = 0; j < k; ++j) {
        out.expectedLoss[j] = std::max(mean - shapes[j].a / (shapes[j].a + shapes[j].b), 0.0);
    }
    return true;
}

}  // namespace decision
}  // namespace tarvolen
