// The probability that each of K arms is best, and the expected loss of
// choosing each, from one pass over nodes shared by all arms.
//
// Every quantity is an integral over the rate t of the density of the
// maximum, split by the arm that attains it:
//   P(k best)       = integral of f_k(t) prod_{j != k} F_j(t) dt,
//   E[p_k; k best]  = integral of t f_k(t) prod_{j != k} F_j(t) dt,
//   E[max_j p_j]    = sum over k of E[p_k; k best].
// Arms with the same shapes are one law with a multiplicity m: at each node
// the D distinct laws' distribution functions and densities are taken once
// and give all 2D integrands.  The products are formed as sums of logs
// (prefix and suffix sums over the laws), so that 2000 factors near 1/2 do
// not underflow where their product still matters; the work per node polls
// for interrupts every few hundred laws.
//
// The range.  Every integrand is at most the density of the maximum.  Above
// the last window end an arm's mass is negligible, and so is the maximum's;
// below, the maximum lies under t with probability prod_j F_j(t), bounded
// without Beta calls of the distribution function (maximumStart()).  An
// arm's window holds its mass where its log density is within kLogDrop of
// its peak (found on the log density alone); the mass outside is at most
// e^-32 = 1.3e-14 on each side (for a density falling exponentially from a
// peak at 0 or 1; a bell leaves far less); the windows' upper ends are
// placed log K further down, so that the K arms together leave out no more
// above the range than one arm does.  Past its window end an arm's F
// is 1 and its density 0 to within that mass, and neither is evaluated.
//
// Coordinates.  The range is split at 1/2: below, nodes are rates t; above,
// s = 1 - t, in which each arm is Beta(b, a): F_j(t) is that law's upper
// tail at s and the density its density at s; the moment is then that of
// 1 - s, taken as the probability's integral less that of s times it.
// Doubles are finest near 0, so a posterior concentrated next to 1 (a
// billion trials, all successes: a width of 1e-9 where doubles near 1 are
// 1.1e-16 apart) is resolved to its last bit in s.  Nodes are offsets from
// the start of their piece; where an arm is narrow, the rounding of start +
// offset is corrected to first order (doubles next to 0.5 are 1.1e-16 apart,
// a 1e-11 of the width of Beta(1e9, 1e9)).
//
// Spikes.  Where a law of the side has a shape below 1 at the side's end
// (a density spike at 0 or 1: under a prior of 0.001, an arm without data
// has mass at t = 1e-1000), the side's first piece, up to kSpikeEnd, is
// taken in u = log x, down to where the smallest such shape alpha leaves
// less than 1e-17 below: there a density of shape a times the Jacobian is
// e^(a u) times a smooth factor, and each distribution function near e^(a
// u) / (a B), all smooth in u (a power map u = x^alpha would leave
// u^(a / alpha - 1) for the other shapes, a kink at 0 where two shapes
// differ by a rounding), formed in logs without forming x where it
// underflows; below tinyBelow() a law's distribution function and
// density are their leading powers (decision/eval.h).
//
// Breakpoints.  Each narrow law (its standard deviation below 1/32 of its
// side) puts breakpoints at its mean, at 2, 4 and 8 standard deviations
// on either side and at its window's ends, so that no initial panel steps
// over it (the maximum of 10,000 such laws lies 4 deviations above their
// mean; a law of a small shape reaches 25 deviations).  A wider law is
// resolved by a panel over the whole side: the 41 nodes lie at most 0.04 of
// the side apart, 1.3 of its deviations, so the Kronrod and Gauss sums see
// its bulk and their difference splits the panel where it is too coarse.
// (An eighth made breakpoints for arms of similar width as well: 7 panels
// for three arms of 11,000 trials where 5 meet the target, the results
// within 3.3e-15 of each other over 1,500 random experiments of 3 to 5
// arms, shapes 0.3 to 10^4.)
//
// Quadrature: Boost's 41-point Gauss-Kronrod rule with its embedded 20-point
// Gauss rule on panels of the shared integrator (quad/integrator.h), with
// QUADPACK's scaling of |Kronrod - Gauss| as each integrand's error
// estimate; a panel's estimate is the largest over the D probabilities and
// the sum over the moments (weighted by the multiplicities), so that each
// loss (the sum of the moments less a mean) meets it too.  The
// probabilities are divided by their sum (1 less the mass left out, to
// within the estimates), so that they add up to 1 to rounding for any K.  A
// result whose estimate ends above the promised accuracy (the budget
// reached) is noted (quad::noteShortfall()).

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>

#include "decision/decision.h"
#include "decision/eval.h"
#include "decision/posterior.h"
#include "decision/sums.h"
#include "fast/engine.h"
#include "fast/panel.h"
#include "quad/integrator.h"
#include "quad/roots.h"
#include "quad/shortfall.h"
#include "util/interrupt.h"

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

// The sum of the panels' error estimates to reach.  The estimates bound the
// Gauss rule's error; the Kronrod value used is far closer (the tests hold
// the results to 1e-12).
constexpr double kTarget = 3e-13;

// Below this standard deviation an arm is narrow: the rounding of the nodes
// is corrected.
constexpr double kNarrowSd = 1e-3;

// The end of the power-mapped piece of a side with a spike.  Laws with a
// shape of at least kBellShape whose window starts below it move it down
// (to half their start): in u = x^alpha, x is resolved only to a relative
// 1e-16 / alpha, too coarse for a bell of relative width 1 / sqrt(a).
constexpr double kSpikeEnd = 1e-2;
// The spike's piece starts at log x = -kSpikeDepth / alpha.
constexpr double kSpikeDepth = 45;
constexpr double kBellShape = 10;

// The distance of the probabilities' sum from 1 past which the result is
// noted as missing its accuracy (see probBestShared()).
constexpr double kSumSlack = 1e-10;

// Laws between interrupt polls within a node.
constexpr std::size_t kPollEvery = 256;

// Evaluations for the window searches.
constexpr std::uintmax_t kSearchEvals = 100;

// The t below the mode of Beta(a, b) where its log density has fallen
// kLogDrop below the peak; 0 where the density is largest at 0 (a <= 1) or
// the drop is not reached above the smallest normal double.  In x = log t
// the log density rises up to the mode: one root, bracketed by the smallest
// normal double and the mode, found to about 1e-7 of x; the bracket's lower
// end is taken, which widens the window a trifle.
double windowStart(double a, double b, double drop = kLogDrop) {
    if (a <= 1) return 0.0;
    // With b <= 1 the factor (1 - t)^(b - 1) is at least 1 and flat near 0:
    // the drop is (a - 1) log t alone.
    if (b <= 1) return std::exp(-drop / (a - 1));
    // (a - 1) / ((a - 1) + (b - 1)): a rounded sum of two positive terms is
    // at least either, so the mode stays in (0, 1] (a + b - 2 may round below
    // a - 1: at a = 1.01, b = 1 + 1e-15 the mode came out above 1).
    const double mode = (a - 1) / ((a - 1) + (b - 1));
    if (!(mode < 1)) return 0.0;
    const double logMode = std::log(mode);
    const double level = (a - 1) * logMode + (b - 1) * std::log1p(-mode) - drop;
    auto h = [&](double x) { return (a - 1) * x + (b - 1) * std::log1p(-std::exp(x)) - level; };
    const double xLow = std::log(DBL_MIN);
    const double hLow = h(xLow);
    if (!(hLow < 0)) return 0.0;
    const double hMode = h(logMode);
    if (!(hMode > 0)) return mode;  // rounding at a mode next to 0
    const quad::RootReport r = quad::solve(h, xLow, logMode, hLow, hMode, kSearchEvals, 24);
    return std::exp(r.lo);
}

// log of a bound on P(X < t) for X ~ p.  A log-concave density (both shapes
// at least 1) falls to the left of t < mode at least as fast as
// exp(lambda (u - t)), lambda = (log f)'(t) > 0, so P(X < t) <= f(t) /
// lambda.  Elsewhere 0 (the bound 1).
double logLowerTailBound(const Beta& p, double t) {
    if (!(p.a > 1 && p.b >= 1) || !(t > 0 && t < 1)) return 0.0;
    const double lambda = (p.a - 1) / t - (p.b - 1) / (1 - t);
    if (!(lambda > 0)) return 0.0;
    const double bound = betaPdf(p, t) / lambda;
    return bound < 1 ? std::log(bound) : 0.0;
}

// A distinct law among the arms, in both coordinates (0: t, 1: s = 1 - t).
struct Law {
    Beta law[2];
    double start[2];  // of its window; the end in t is 1 - start[1]
    double mean[2];
    double logB;      // log B(a, b), the same in both coordinates
    double tiny[2];   // tinyBelow() in each coordinate
    double sd;
    double m;         // multiplicity
};

// Where the range may start: the largest t >= start at which the bound on
// P(max < t) = prod_j P(p_j < t) is at most kMaximumTail (every integrand
// being at most the maximum's density, what lies below leaves out no more
// than that).  The bound grows with t, each factor doing so; at the highest
// mode among the arms it bounds, it is 1.
double maximumStart(const std::vector<Law>& laws, double start) {
    double top = 0;
    for (const Law& l : laws) {
        const Beta& p = l.law[0];
        // The mode as in windowStart(), in [0, 1]: (a - 1) / (a + b - 2)
        // rounds to 1.0000000000000222 at Beta(1.01, 1), the posterior of
        // one success in one trial under the prior (0.01, 1).
        if (p.a > 1 && p.b >= 1) top = std::max(top, (p.a - 1) / ((p.a - 1) + (p.b - 1)));
    }
    top = std::min(top, 1.0);
    if (!(start < top)) return start;
    const double level = std::log(kMaximumTail);
    auto h = [&](double t) {
        double s = 0;
        for (std::size_t j = 0; j < laws.size(); ++j) {
            if (j % kPollEvery == kPollEvery - 1) pollInterrupt();
            s += laws[j].m * logLowerTailBound(laws[j].law[0], t);
        }
        return s - level;
    };
    const double hStart = h(start);
    if (!(hStart < 0)) return start;
    const double hTop = h(top);
    if (!(hTop > 0)) return start;
    const quad::RootReport r = quad::solve(h, start, top, hStart, hTop, kSearchEvals, 20);
    return r.lo;
}

// The same where the highest mode lies above 1/2, in s = 1 - t: the
// smallest s >= sFrom (at most sTo, which bounds it) at which the bound on
// P(max < 1 - s) = prod_j P(s_j > s) is at most kMaximumTail, s_j = 1 - p_j
// ~ law[1].  Many arms pinned at 1 put the maximum within 1e-13 of it (1e5
// arms of 1e9/1e9: 1 - max ~ 1e-14), which a search in t, to 20 bits, put
// 2e-6 from 1: the panels of that range saw only the product's underflow,
// and every arm's probability came out 0.  In s the same bits resolve it.
double maximumEndS(const std::vector<Law>& laws, double sFrom, double sTo) {
    // log of a bound on P(S > s): f(s) / mu, mu = -(log f)'(s) > 0 past the
    // mode of a log-concave density (both shapes at least 1).
    auto bound = [](const Beta& q, double s) {
        if (!(q.a >= 1 && q.b > 1) || !(s > 0 && s < 1)) return 0.0;
        const double mu = (q.b - 1) / (1 - s) - (q.a - 1) / s;
        if (!(mu > 0)) return 0.0;
        const double b = betaPdf(q, s) / mu;
        return b < 1 ? std::log(b) : 0.0;
    };
    const double level = std::log(kMaximumTail);
    auto h = [&](double s) {
        double sum = 0;
        for (std::size_t j = 0; j < laws.size(); ++j) {
            if (j % kPollEvery == kPollEvery - 1) pollInterrupt();
            sum += laws[j].m * bound(laws[j].law[1], s);
        }
        return sum - level;
    };
    if (!(sFrom < sTo)) return sTo;
    const double hTo = h(sTo);
    if (!(hTo < 0)) return sTo;
    const double hFrom = h(sFrom);
    if (!(hFrom > 0)) return sTo;
    const quad::RootReport r = quad::solve(h, sFrom, sTo, hFrom, hTo, kSearchEvals, 20);
    return r.hi;
}

// A piece of a side: nodes x = anchor + u (plain) or x = e^u (power: the
// spike's piece; alpha is the smallest shape there), in coordinate `coord`.
struct Piece {
    int coord;
    bool power;
    double alpha;
    double anchor;
};

struct Panel {
    std::size_t seg;
    double u0, u1;
    double err;
    double scale;
    std::vector<double> value;  // the D probabilities, then the D moments
};

// Up to this many distinct laws the pass prepares each for its nodes
// (fast::Prepared, 3.5 KB a law and coordinate); more are evaluated
// unprepared, which keeps 10,000 arms from taking 70 MB.
constexpr std::size_t kPreparedLaws = 64;

class SharedPass {
public:
    SharedPass(const std::vector<Law>& laws, const std::vector<Piece>& pieces, bool correct)
        : laws_(laws), pieces_(pieces), d_(laws.size()), correct_(correct), lF_(d_), lf_(d_),
          r_(d_), slope_(d_), live_(d_), pre_(d_ + 1), nodes_(kKronrod * 2 * d_),
          prepared_(d_ <= kPreparedLaws ? 2 * d_ : 0), isPrepared_(prepared_.size(), 0) {}

    Panel panel(std::size_t seg, double u0, double u1) {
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
        const std::size_t c = 2 * d_;
        const Piece& pc = pieces_[seg];
        const double mid = 0.5 * (u0 + u1), half = 0.5 * (u1 - u0);
        // Node 0 is the centre, nodes 2i - 1 and 2i lie at mid -/+ half x[i].
        node(pc, mid, &nodes_[0]);
        for (std::size_t i = 1; i < m; ++i) {
            node(pc, mid - half * x[i], &nodes_[(2 * i - 1) * c]);
            node(pc, mid + half * x[i], &nodes_[2 * i * c]);
        }
        Panel p{seg, u0, u1, 0.0, 0.0, std::vector<double>(c)};
        // In s a moment is taken as a probability less the moment of s, and
        // carries the errors of both.
        double probErr = 0, probErrSum = 0, momentErr = 0, probAbs = 0, momentAbs = 0;
        for (std::size_t j = 0; j < c; ++j) {
            auto f = [&](std::size_t i) { return nodes_[i * c + j]; };
            double kr = f(0) * wk[0];
            double gs = gaussOdd ? f(0) * wg[0] : 0.0;
            double abs = std::fabs(f(0)) * wk[0];
            for (std::size_t i = 1; i < m; ++i) {
                const double pair = f(2 * i - 1) + f(2 * i);
                kr += pair * wk[i];
                abs += (std::fabs(f(2 * i - 1)) + std::fabs(f(2 * i))) * wk[i];
                if ((i % 2 == 0) == gaussOdd) gs += pair * wg[i / 2];
            }
            if (kr == 0 && abs == 0) {
                p.value[j] = 0;
                continue;
            }
            const double meanF = 0.5 * kr;
            double asc = wk[0] * std::fabs(f(0) - meanF);
            for (std::size_t i = 1; i < m; ++i) {
                asc += wk[i] * (std::fabs(f(2 * i - 1) - meanF) + std::fabs(f(2 * i) - meanF));
            }
            const double value = kr * half;
            const double err = fast::panelError(std::fabs((kr - gs) * half), asc * half, value);
            p.value[j] = value;
            const double mult = laws_[j % d_].m;
            if (j < d_) {
                probErr = std::max(probErr, err);
                probErrSum += mult * err;
                probAbs = std::max(probAbs, abs * half);
            } else {
                momentErr += mult * err;
                momentAbs += mult * abs * half;
            }
        }
        if (pc.coord == 1) momentErr += probErrSum;
        p.err = std::max(probErr, momentErr);
        p.scale = std::max(probAbs, momentAbs);
        return p;
    }

private:
    // The 2D integrands at the node with parameter u of a piece.
    void node(const Piece& pc, double u, double* out) {
        const int cc = pc.coord;
        const bool inS = cc == 1;
        double x, e = 0, logX = 0, logJ = 0;
        if (pc.power) {
            // u = log x, dx/du = x.
            logX = u;
            x = std::exp(logX);
            logJ = logX;
        } else {
            x = fast::twoSum(pc.anchor, u, e);
        }
        bool any = false;
        double ratioSum = 0;
        for (std::size_t j = 0; j < d_; ++j) {
            if (j % kPollEvery == kPollEvery - 1) pollInterrupt();
            const Law& l = laws_[j];
            // Past the window end: F = 1 and no density, to within its tail.
            if (inS ? x < l.start[1] : x > 1 - l.start[1]) {
                live_[j] = false;
                lF_[j] = 0;
                r_[j] = 0;
                continue;
            }
            live_[j] = true;
            any = true;
            const Beta& law = l.law[cc];
            if (pc.power && x < l.tiny[cc]) {
                // The leading powers, from log x.
                const double lowLog = logCdfNearZero(law, logX, l.logB);
                lF_[j] = inS ? std::log1p(-std::exp(lowLog)) : lowLog;
                lf_[j] = (law.a - 1) * logX - l.logB + logJ;
                r_[j] = 0;
                slope_[j] = 0;
                continue;
            }
            double F, f;
            if (!prepared_.empty()) {
                // Each law prepared once, in each coordinate it is evaluated
                // in, on its first node: the engine's many-point evaluation
                // (from a smaller shape of 100 the uniform expansion with its
                // set-up done once, against Boost's continued fraction at
                // each node).
                const std::size_t slot = 2 * j + static_cast<std::size_t>(cc);
                if (!isPrepared_[slot]) {
                    fast::prepare(law, prepared_[slot]);
                    isPrepared_[slot] = 1;
                }
                const fast::Prepared& q = prepared_[slot];
                F = inS ? fast::preparedSf(q, x) : fast::preparedCdf(q, x);
                f = fast::preparedPdf(q, x);
            } else {
                F = inS ? betaSf(law, x) : betaCdf(law, x);
                f = betaPdf(law, x);
            }
            lF_[j] = std::log(F);
            lf_[j] = std::log(f) + logJ;
            r_[j] = F > 0 ? f / F : 0.0;
            ratioSum += l.m * r_[j];
            // The log density's derivative, for the rounding correction.
            slope_[j] = (law.a - 1) / x - (law.b - 1) / (1 - x);
        }
        if (!any) {
            std::fill(out, out + 2 * d_, 0.0);
            return;
        }
        // log prod over the other arms: the laws before j, those after, and
        // j's own other members.
        pre_[0] = 0;
        for (std::size_t j = 0; j < d_; ++j) pre_[j + 1] = pre_[j] + (lF_[j] == 0 ? 0.0 : laws_[j].m * lF_[j]);
        double suf = 0;
        const bool fix = correct_ && !pc.power && e != 0;
        const double sign = inS ? -1.0 : 1.0;
        for (std::size_t jj = d_; jj > 0; --jj) {
            const std::size_t j = jj - 1;
            const Law& l = laws_[j];
            const double ownLog = lF_[j];
            if (live_[j]) {
                double others = pre_[j] + suf;
                if (l.m > 1 && ownLog != 0) others += (l.m - 1) * ownLog;
                const double g = std::exp(lf_[j] + others);
                const double t = x;  // the moment of the node's coordinate
                out[j] = g;
                out[d_ + j] = t * g;
                if (fix && g > 0) {
                    // The integrands at the exact node x + e, to first order.
                    const double dlog = slope_[j] + sign * (ratioSum - r_[j]);
                    out[j] += e * g * dlog;
                    out[d_ + j] += e * (g + t * g * dlog);
                }
            } else {
                out[j] = out[d_ + j] = 0;
            }
            if (ownLog != 0) suf += l.m * ownLog;
        }
    }

    const std::vector<Law>& laws_;
    const std::vector<Piece>& pieces_;
    std::size_t d_;
    bool correct_;
    std::vector<double> lF_, lf_, r_, slope_;
    std::vector<char> live_;
    std::vector<double> pre_, nodes_;
    std::vector<fast::Prepared> prepared_;  // law j in coordinate cc at 2 j + cc
    std::vector<char> isPrepared_;
};

// The breakpoints of a side [x0, x1] in coordinate cc from its narrow laws,
// sorted, at least kBreakGap deviations apart (of the narrower law of two
// neighbours), at most kMaxBreaks.  1.5 keeps each law's own points (2
// deviations apart, less a rounding) and merges those of laws that crowd
// together: a gap of a quarter made 42 panels where 7 (now 5) meet the target
// (10,000 arms of a million trials: 1.5 s then, 0.25 s now, the results
// 1.2e-16 apart); the integrator still splits where its estimate asks.
constexpr std::size_t kMaxBreaks = 1500;
constexpr double kBreakGap = 1.5;
// A law is narrow below this fraction of its side's width (above).
constexpr double kNarrowLaw = 32;

std::vector<double> breakpoints(const std::vector<Law>& laws, int cc, double x0, double x1) {
    std::vector<std::pair<double, double>> pts;  // (position, the law's deviation)
    const double w = x1 - x0;
    for (const Law& l : laws) {
        if (!(l.sd < w / kNarrowLaw)) continue;
        const double endC = 1 - l.start[1 - cc];
        if (!(endC > x0 && l.start[cc] < x1)) continue;
        for (double k : {-8.0, -4.0, -2.0, 0.0, 2.0, 4.0, 8.0}) {
            const double p = l.mean[cc] + k * l.sd;
            if (p > x0 && p < x1) pts.emplace_back(p, l.sd);
        }
        // A skewed law (a small shape) reaches further than 8 deviations:
        // its window's ends too.
        for (double p : {l.start[cc], endC}) {
            if (p > x0 && p < x1) pts.emplace_back(p, l.sd);
        }
    }
    std::sort(pts.begin(), pts.end());
    std::vector<double> out;
    double last = x0, lastSd = 0;
    for (const auto& p : pts) {
        if (p.first - last >= kBreakGap * std::min(p.second, lastSd > 0 ? lastSd : p.second)) {
            out.push_back(p.first);
            last = p.first;
            lastSd = p.second;
        }
    }
    if (out.size() > kMaxBreaks) {
        std::vector<double> thin;
        const std::size_t step = (out.size() + kMaxBreaks - 1) / kMaxBreaks;
        for (std::size_t i = 0; i < out.size(); i += step) thin.push_back(out[i]);
        out.swap(thin);
    }
    return out;
}

// The panel budget for D laws: a panel costs 41 D evaluations.
std::size_t panelBudget(std::size_t d, std::size_t spans) {
    const double byCost = 4e6 / (41.0 * static_cast<double>(d));
    const std::size_t budget = static_cast<std::size_t>(std::min(3000.0, std::max(300.0, byCost)));
    return std::max(budget, 4 * spans + 8);
}

}  // namespace

namespace {

// Two arms with whole shapes and few terms: the losses are the finite sums
// of decision/sums.h, E[max - p_k] = E[(p_other - p_k)^+], and P(p_k >
// p_other) the fast engine's finite sum at delta = 0 (the one pdiff() takes)
// where it has at most 1,000 terms and factors; past that, the arm behind's
// P by the sum in the losses' orientation (small, accurate relative to
// itself) and the other's as 1 less it.  False where the sums do not apply
// (or a first term underflows).
bool twoArmsBySum(const std::vector<Beta>& shapes, ProbBest& out) {
    if (shapes.size() != 2) return false;
    const Beta& p1 = shapes[0];
    const Beta& p2 = shapes[1];
    const double m1 = p1.a / (p1.a + p1.b), m2 = p2.a / (p2.a + p2.b);
    const bool firstAhead = m1 >= m2;
    const Beta& ahead = firstAhead ? p1 : p2;
    const Beta& behind = firstAhead ? p2 : p1;
    const int o = lossSumOrientation(ahead, behind);
    if (o == 0) return false;
    // The smaller loss by its sum, the other from it and the means.
    double up2, up1, shared;
    lossTails(ahead, behind, o, up2, up1, &shared);
    const double small = lossFromTails(ahead, behind, up2, up1, o);
    if (std::isnan(small)) return false;
    const double big = std::fabs(m1 - m2) + small;
    // (The engine takes shapes up to fast::kMaxShape; a prior may reach past.)
    auto engineSums = [](const Beta& x, const Beta& y) {
        if (!(fast::shapeInRange(x.b) && fast::shapeInRange(y.b) && fast::shapeInRange(x.a) &&
              fast::shapeInRange(y.a))) {
            return false;
        }
        return (wholeUpTo(x.a, 1000) && wholeUpTo(y.a, 1000) && x.a + y.a <= 1000) ||
               (wholeUpTo(x.b, 1000) && wholeUpTo(y.b, 1000) && x.b + y.b <= 1000);
    };
    double pAhead, pBehind;
    if (engineSums(p1, p2)) {
        // Each tail by its own sum, accurate relative to itself.
        pAhead = fast::tail(ahead, behind, 0.0);
        pBehind = fast::tail(behind, ahead, 0.0);
    } else {
        // By the first shapes its first term is the losses' shared one.
        pBehind = o == 1 ? sumFromFirst(behind, ahead, shared) : greaterSum(behind, ahead, o);
        if (std::isnan(pBehind)) return false;
        pAhead = 1 - pBehind;
    }
    out.expectedLoss = firstAhead ? std::vector<double>{small, big} : std::vector<double>{big, small};
    out.probBest = firstAhead ? std::vector<double>{pAhead, pBehind}
                              : std::vector<double>{pBehind, pAhead};
    return true;
}

// One arm whose window starts at or above every other arm's window end: it
// is best but for the masses the windows leave out (e^-32 below its start,
// e^-32 / K above each other end, 2.6e-14 in all), and the maximum is that
// arm's value but on the same event, so that E[max] is its mean to within
// that mass (each rate being at most 1).  No integral: with a billion trials
// at 12% against 10% the pass otherwise evaluated the leader's density and
// distribution function on 7 panels, in long double, for 1 - 1e-14.
bool aheadOfAll(const std::vector<Law>& laws, const std::vector<Beta>& shapes,
                const std::vector<std::size_t>& lawOf, ProbBest& out) {
    std::size_t top = 0;
    for (std::size_t i = 1; i < laws.size(); ++i) {
        if (laws[i].start[0] > laws[top].start[0]) top = i;
    }
    const Law& lead = laws[top];
    if (laws.size() < 2 || lead.m != 1 || !(lead.start[0] > 0)) return false;
    for (std::size_t i = 0; i < laws.size(); ++i) {
        if (i != top && !(1 - laws[i].start[1] <= lead.start[0])) return false;
    }
    const std::size_t k = shapes.size();
    out.probBest.assign(k, 0.0);
    out.expectedLoss.assign(k, 0.0);
    for (std::size_t j = 0; j < k; ++j) {
        if (lawOf[j] == top) out.probBest[j] = 1;
        out.expectedLoss[j] = std::max(lead.mean[0] - laws[lawOf[j]].mean[0], 0.0);
    }
    return true;
}

}  // namespace

bool probBestShared(const std::vector<Beta>& shapes, ProbBest& out) {
    if (twoArmsBySum(shapes, out)) return true;
    const std::size_t k = shapes.size();
    // The maximum's mass above t is at most the sum of the K arms' masses
    // there: the windows' upper ends leave out e^-32 / K each.
    const double endDrop = kLogDrop + std::log(static_cast<double>(k));
    // The distinct laws, in order of shapes, and each arm's law.
    std::map<std::pair<double, double>, std::size_t> index;
    for (const Beta& p : shapes) index.emplace(std::make_pair(p.a, p.b), 0);
    std::vector<Law> laws;
    laws.reserve(index.size());
    for (auto& e : index) {
        e.second = laws.size();
        const double a = e.first.first, b = e.first.second;
        const double n = a + b;
        Law l;
        l.law[0] = Beta{a, b};
        l.law[1] = Beta{b, a};
        l.start[0] = windowStart(a, b);
        l.start[1] = windowStart(b, a, endDrop);
        l.mean[0] = a / n;
        l.mean[1] = b / n;
        l.logB = (a < 1 || b < 1 || std::fmin(a, b) < kBellShape)
                     ? logBeta(l.law[0])
                     : logGamma(a) + logGamma(b) - logGamma(n);
        l.tiny[0] = tinyBelow(l.law[0]);
        l.tiny[1] = tinyBelow(l.law[1]);
        l.sd = std::sqrt(a / n * (b / n) / (n + 1));
        l.m = 0;
        laws.push_back(l);
        pollInterrupt();
    }
    std::vector<std::size_t> lawOf(k);
    for (std::size_t j = 0; j < k; ++j) {
        const std::size_t i = index[std::make_pair(shapes[j].a, shapes[j].b)];
        lawOf[j] = i;
        laws[i].m += 1;
    }
    const std::size_t d = laws.size();
    if (aheadOfAll(laws, shapes, lawOf, out)) return true;

    double startT = 0, startS = 1;  // of the maximum's range, in t and in s
    bool narrow = false;
    for (const Law& l : laws) {
        startT = std::max(startT, l.start[0]);
        startS = std::min(startS, l.start[1]);
        narrow = narrow || l.sd < kNarrowSd;
    }
    startT = maximumStart(laws, startT);
    // The s side's end, 1 - startT unless the maximum lies next to 1.
    double endS = 1 - startT;
    {
        double sMode = 1;  // the lowest mode in s among the laws of shapes >= 1
        for (const Law& l : laws) {
            const Beta& q = l.law[1];
            if (q.a >= 1 && q.b > 1) sMode = std::min(sMode, (q.a - 1) / ((q.a - 1) + (q.b - 1)));
        }
        if (sMode < 0.5 && endS <= 0.5) {
            endS = maximumEndS(laws, std::max(sMode, startS), endS);
            startT = 1 - endS;
        }
    }

    // The sides: t on [startT, 1/2], s on [startS, 1/2], each cut at the
    // other's range end (1 - x is exact for x in [1/2, 1]).
    std::vector<Piece> pieces;
    std::vector<quad::Span> spans;
    for (int cc = 0; cc < 2; ++cc) {
        const double x0 = cc == 0 ? startT : startS;
        const double x1 = std::min(0.5, cc == 0 ? 1 - startS : endS);
        if (!(x0 < x1)) continue;
        // A spike at this side's end: a law with a shape below 1 there whose
        // window reaches the side.
        double alpha = 1, bellStart = kSpikeEnd;
        for (const Law& l : laws) {
            const double endC = 1 - l.start[1 - cc];
            if (!(endC > x0)) continue;
            if (l.law[cc].a < 1) alpha = std::min(alpha, l.law[cc].a);
            if (l.law[cc].a >= kBellShape && l.start[cc] > 0) {
                bellStart = std::min(bellStart, 0.5 * l.start[cc]);
            }
        }
        double plainFrom = x0;
        if (alpha < 1) {
            const double cut = std::min(x1, bellStart);
            if (cut > x0) {
                pieces.push_back(Piece{cc, true, alpha, 0.0});
                // Below e^-kSpikeDepth / alpha every law's mass is below
                // 1e-17: F <= x^alpha / (alpha B) and alpha B(alpha, b) <= 1
                // ... up to the factor b^-alpha >= 1e-9^0.001 (kept in the
                // margin of the depth).
                const double uEnd = std::log(cut);
                const double uStart = std::max(std::log(x0), -kSpikeDepth / alpha);
                // Breakpoints of the narrow laws pinned in the spike's piece
                // (no bell lies there), mapped to u.
                std::vector<double> br = breakpoints(laws, cc, x0, cut);
                std::vector<double> ub;
                for (double b : br) ub.push_back(std::log(b));
                // Features in x (a factor (1 - x)^(b - 1), a law's window
                // end) are narrow in u next to the piece's end: spans of
                // doubling length from there, 1, 2, 4, ... units of u.
                for (double w = 1; uEnd - w > uStart; w *= 2) ub.push_back(uEnd - w);
                std::sort(ub.begin(), ub.end());
                double from = uStart;
                for (double b : ub) {
                    if (b > from && b < uEnd) {
                        spans.push_back(quad::Span{pieces.size() - 1, from, b});
                        from = b;
                    }
                }
                spans.push_back(quad::Span{pieces.size() - 1, from, uEnd});
                plainFrom = cut;
            }
        }
        if (plainFrom < x1) {
            std::vector<double> br = breakpoints(laws, cc, plainFrom, x1);
            br.push_back(x1);
            double from = plainFrom;
            for (double b : br) {
                if (!(b > from)) continue;
                pieces.push_back(Piece{cc, false, 1.0, from});
                spans.push_back(quad::Span{pieces.size() - 1, 0.0, b - from});
                from = b;
            }
        }
    }
    // Each power piece may carry several spans; the integrator orders
    // panels by (seg, u0), which is the order of position on each side.

    SharedPass pass(laws, pieces, narrow);
    std::vector<Panel> panels;
    const quad::Report rep = quad::integrate<Panel>(
        spans.data(), spans.size(),
        [&](std::size_t seg, double u0, double u1) { return pass.panel(seg, u0, u1); },
        quad::Limits{kTarget, panelBudget(d, spans.size()), kNoiseFloor}, panels);

    std::vector<double> prob(d, 0.0), moment(d, 0.0);
    for (const Panel& p : panels) {
        const bool inS = pieces[p.seg].coord == 1;
        for (std::size_t j = 0; j < d; ++j) {
            prob[j] += p.value[j];
            // In s the moment is of s: E[t; ...] = P - E[s; ...].
            moment[j] += inS ? p.value[j] - p.value[d + j] : p.value[d + j];
        }
    }
    double total = 0, mean = 0;  // sum of the probabilities, E[max_j p_j]
    for (std::size_t j = 0; j < d; ++j) {
        total += laws[j].m * prob[j];
        mean += laws[j].m * moment[j];
    }
    // The sum's distance from 1 measures what the estimates do not: the
    // Beta functions' own relative errors (Boost's density at a shape of 1e9
    // next to one of 0.5 is off by 4e-12 relative), a common factor of
    // which the division below removes.
    if (!(rep.error <= kPromised) || !(std::fabs(total - 1) <= kSumSlack)) {
        quad::noteShortfall(std::max(rep.error, std::fabs(total - 1)));
    }
    if (!(total > 0)) total = 1;
    // The mean of the maximum given that it lies in the range (which holds
    // all but 1e-16 of it): the moments' quadrature errors are largely
    // those of the probabilities, and cancel.
    mean /= total;
    out.probBest.assign(k, 0.0);
    out.expectedLoss.assign(k, 0.0);
    for (std::size_t j = 0; j < k; ++j) {
        const std::size_t i = lawOf[j];
        out.probBest[j] = std::min(1.0, std::max(0.0, prob[i] / total));
        out.expectedLoss[j] = std::max(mean - shapes[j].a / (shapes[j].a + shapes[j].b), 0.0);
    }
    return true;
}

}  // namespace decision
}  // namespace tarvolen
