// The node grid of plan/grid.h: a tail or ratio rule's value at many
// neighbouring outcome pairs from recurrences on fixed nodes.

#include "plan/grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>

#include "fast/beta.h"
#include "plan/steps.h"
#include "util/interrupt.h"

namespace tarvolen {
namespace plan {

static_assert(Grid::kPanelPoints == static_cast<int>(steps::kPanelPoints),
              "the panels' loops (steps.h) take the grid's panel size");

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Panel width, in the smaller standard deviation of the posteriors there
// (at 6 the stated error grows to 1e-5 on the tests' cases, at 4 it stays
// within the 2e-7 of the drift bound).
constexpr double kWidthInSd = 4;
// The grid's range: arm 1's extreme posteriors' means -+ this many
// standard deviations; each row's panels cover its own mean +- kRowSd.
constexpr double kRangeSd = 10;
constexpr double kRowSd = 8;
constexpr double kRowTail = 1e-13;
// Log values below this are stored as 0; growth since an anchor is kept
// below e^kMaxGrowth (so those stay below e^-250), the relative error the
// recurrence adds to an anchor's below kMaxRel, the distribution function's
// drift below kMaxDrift.  The growth is the product of the steps' largest
// factors (those above 1), not the sum of their logs: the same bound to a
// few ulp, without a log per step; it stays finite, as a step's factor is
// far below e^300 and the product is checked before each step.
constexpr double kFlushLog = -650;
constexpr double kMaxGrowth = 400;
const double kMaxGrowthFactor = std::exp(kMaxGrowth);
constexpr double kMaxRel = 1e-11;
constexpr double kMaxDrift = 1e-7;
// The density at the mean (fast::pdf) and the Beta cdf at a node, relative
// and absolute error allowed for them.
constexpr double kPdfRel = 5e-13;
constexpr double kCdfAbs = 2e-12;
constexpr double kCdfTail = 1e-13;
// Steps beyond which a move re-anchors instead: a row (an anchor costs an
// exp per node, some 10 steps), a column (a few Beta cdf values and some 900
// products a panel, some 20 steps).
constexpr std::int64_t kRowJump = 16;
constexpr std::int64_t kColumnJump = 24;

double sdOf(double a, double b) {
    const double s = a + b;
    return std::sqrt(a * b / (s * s * (s + 1)));
}

// The relative error of exp(lfm + (a - 1)(lx - lm) + (b - 1)(l1x - l1m)),
// with lx = log x, lm = log m, ... each rounded to half an ulp of itself: 8
// ulp of the products' sizes and of the exponent (at most 700 where it is
// not flushed), plus the density at the mean's own error.  The logs are
// largest at the ends of the nodes (monotone in x).
double anchorRel(double a, double b, double lfm, double lm, double l1m, double lxLo, double lxHi,
                 double l1xLo, double l1xHi) {
    const double ta = (a - 1) * (std::max(std::fabs(lxLo), std::fabs(lxHi)) + std::fabs(lm));
    const double tb = (b - 1) * (std::max(std::fabs(l1xLo), std::fabs(l1xHi)) + std::fabs(l1m));
    return kPdfRel + 8 * kEps * (ta + tb + std::fabs(lfm) + 700);
}

// The panel rules on [-1, 1]: the 21 Kronrod nodes in order, their weights
// and the Gauss weights (0 at the Kronrod-only nodes); and the cumulative
// rule of the 21-point interpolant, C[k][j] = int_{-1}^{xi_k} l_j (l_j the
// Lagrange basis), with D = C less the same rule of a 17-point
// interpolant, whose size estimates the error of the 17-point one.  Made
// once (Legendre basis, long double elimination with pivoting); checked on
// the constant and linear functions.
struct Rules {
    bool ok = false;
    double xi[21], wk[21], wg[21];
    double C[21][21], D[21][21];
};

using LD = long double;

void legendre(LD x, int top, LD* P) {
    P[0] = 1;
    if (top >= 1) P[1] = x;
    for (int m = 1; m < top; ++m) P[m + 1] = ((2 * m + 1) * x * P[m] - m * P[m - 1]) / (m + 1);
}

// The inverse of the n x n matrix A (row-major), in place of Inv; false
// where a pivot vanishes.
bool invert(int n, std::vector<LD> A, std::vector<LD>& Inv) {
    Inv.assign(static_cast<std::size_t>(n * n), 0);
    for (int i = 0; i < n; ++i) Inv[static_cast<std::size_t>(i * n + i)] = 1;
    for (int c = 0; c < n; ++c) {
        int piv = c;
        for (int r = c + 1; r < n; ++r) {
            if (std::fabs(A[static_cast<std::size_t>(r * n + c)]) >
                std::fabs(A[static_cast<std::size_t>(piv * n + c)])) {
                piv = r;
            }
        }
        if (!(std::fabs(A[static_cast<std::size_t>(piv * n + c)]) > 0)) return false;
        for (int k = 0; k < n; ++k) {
            std::swap(A[static_cast<std::size_t>(c * n + k)], A[static_cast<std::size_t>(piv * n + k)]);
            std::swap(Inv[static_cast<std::size_t>(c * n + k)],
                      Inv[static_cast<std::size_t>(piv * n + k)]);
        }
        const LD d = A[static_cast<std::size_t>(c * n + c)];
        for (int k = 0; k < n; ++k) {
            A[static_cast<std::size_t>(c * n + k)] /= d;
            Inv[static_cast<std::size_t>(c * n + k)] /= d;
        }
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const LD f = A[static_cast<std::size_t>(r * n + c)];
            if (f == 0) continue;
            for (int k = 0; k < n; ++k) {
                A[static_cast<std::size_t>(r * n + k)] -= f * A[static_cast<std::size_t>(c * n + k)];
                Inv[static_cast<std::size_t>(r * n + k)] -= f * Inv[static_cast<std::size_t>(c * n + k)];
            }
        }
    }
    return true;
}

// rows x cols: the cumulative rule over the interpolant at the nodes
// `at` (a subset of the 21), its degree cols - 1, evaluated at the 21 nodes.
bool cumulativeRule(const double* xi, const std::vector<int>& at, LD out[21][21]) {
    const int m = static_cast<int>(at.size());
    std::vector<LD> V(static_cast<std::size_t>(m * m)), Inv;
    LD P[23];
    for (int r = 0; r < m; ++r) {
        legendre(xi[at[static_cast<std::size_t>(r)]], m - 1, P);
        for (int c = 0; c < m; ++c) V[static_cast<std::size_t>(r * m + c)] = P[c];
    }
    if (!invert(m, V, Inv)) return false;
    for (int k = 0; k < 21; ++k) {
        legendre(xi[k], m, P);
        LD Q[22];
        Q[0] = static_cast<LD>(xi[k]) + 1;
        for (int d = 1; d < m; ++d) Q[d] = (P[d + 1] - P[d - 1]) / (2 * d + 1);
        for (int j = 0; j < 21; ++j) out[k][j] = 0;
        for (int c = 0; c < m; ++c) {
            LD v = 0;
            for (int d = 0; d < m; ++d) v += Q[d] * Inv[static_cast<std::size_t>(d * m + c)];
            out[k][at[static_cast<std::size_t>(c)]] = v;
        }
    }
    return true;
}

Rules makeRules() {
    Rules r;
    namespace bq = boost::math::quadrature;
    const auto& ka = bq::gauss_kronrod<double, 21>::abscissa();
    const auto& kw = bq::gauss_kronrod<double, 21>::weights();
    const auto& ga = bq::gauss<double, 10>::abscissa();
    const auto& gw = bq::gauss<double, 10>::weights();
    int n = 0;
    for (int side = -1; side <= 1; side += 2) {
        for (std::size_t j = 0; j < ka.size(); ++j) {
            const std::size_t k = side < 0 ? ka.size() - 1 - j : j;
            if (ka[k] == 0 && side < 0) continue;
            double w = 0;
            for (std::size_t m = 0; m < ga.size(); ++m) {
                if (std::fabs(ga[m] - ka[k]) < 1e-14) w = gw[m];
            }
            if (n >= 21) return r;
            r.xi[n] = side * ka[k];
            r.wk[n] = kw[k];
            r.wg[n] = w;
            ++n;
        }
    }
    if (n != 21) return r;
    // The lower-order interpolant: all but four Kronrod-only nodes, two on
    // each side (degree 16; the Gauss nodes' degree 9 is far too coarse on
    // panels of 4 standard deviations to tell anything of the 21-point
    // rule's error).
    std::vector<int> all, sub;
    int gauss = 0;
    for (int k = 0; k < 21; ++k) {
        all.push_back(k);
        if (r.wg[k] != 0) ++gauss;
        if (k != 2 && k != 6 && k != 14 && k != 18) sub.push_back(k);
    }
    if (gauss != 10 || r.wg[2] != 0 || r.wg[6] != 0 || r.wg[14] != 0 || r.wg[18] != 0) return r;
    LD C[21][21], G[21][21];
    if (!cumulativeRule(r.xi, all, C) || !cumulativeRule(r.xi, sub, G)) return r;
    for (int k = 0; k < 21; ++k) {
        LD one = 0, lin = 0;
        for (int j = 0; j < 21; ++j) {
            r.C[k][j] = static_cast<double>(C[k][j]);
            r.D[k][j] = static_cast<double>(C[k][j] - G[k][j]);
            one += C[k][j];
            lin += C[k][j] * r.xi[j];
        }
        const LD x = r.xi[k];
        if (std::fabs(one - (x + 1)) > 1e-15L || std::fabs(lin - (x * x - 1) / 2) > 1e-15L) return r;
    }
    r.ok = true;
    return r;
}

const Rules& rules() {
    static const Rules r = makeRules();
    return r;
}

}  // namespace

std::unique_ptr<Grid> Grid::make(const Rule& rule, const Arm& arm1, const Arm& arm2,
                                 std::int64_t lo1, std::int64_t hi1, std::int64_t lo2,
                                 std::int64_t hi2) {
    const bool tail = rule.kind == RuleKind::Tail;
    if (!tail && rule.kind != RuleKind::Relative) return nullptr;
    const double d = rule.delta, r = 1 + rule.delta;
    if (tail && !(std::fabs(d) < 1)) return nullptr;
    if (!tail && !(r > 0 && std::isfinite(r))) return nullptr;
    std::unique_ptr<Grid> g(new Grid());
    g->a1_ = rule.prior1.a + static_cast<double>(arm1.succ0);
    g->b1_ = rule.prior1.b + static_cast<double>(arm1.trials0 + arm1.n - arm1.succ0);
    g->a2_ = rule.prior2.a + static_cast<double>(arm2.succ0);
    g->b2_ = rule.prior2.b + static_cast<double>(arm2.trials0 + arm2.n - arm2.succ0);
    const double al1 = g->a1_ + lo1, bl1 = g->b1_ - lo1, ah1 = g->a1_ + hi1, bh1 = g->b1_ - hi1;
    const double al2 = g->a2_ + lo2, bl2 = g->b2_ - lo2, ah2 = g->a2_ + hi2, bh2 = g->b2_ - hi2;
    for (double s : {al1, bh1, al2, bh2}) {
        if (!(s >= 1)) return nullptr;
    }
    for (double s : {ah1, bl1, ah2, bl2}) {
        if (!(s <= fast::kMaxShape)) return nullptr;
    }
    // Arm k's posteriors all have a + b = S_k; the one whose mean is z has
    // the standard deviation sqrt(z (1 - z) / (S_k + 1)).  A panel from x
    // is 4 of the smaller of the two arms' at x (arm 2's at y(x), on the
    // scale of x), z held within the means of the window's posteriors (the
    // deviation is smallest at their ends there, and no posterior is
    // narrower than the end ones).
    const double S1 = al1 + bl1, S2 = al2 + bl2;
    const double m1lo = al1 / S1, m1hi = ah1 / S1, m2lo = al2 / S2, m2hi = ah2 / S2;
    const double scale2 = tail ? 1.0 : r;
    auto sdAt = [](double z, double lo, double hi, double S) {
        const double c = std::min(std::max(z, lo), hi);
        return std::sqrt(c * (1 - c) / (S + 1));
    };
    auto widthAt = [&](double x) {
        const double y = tail ? x - d : x / r;
        return kWidthInSd *
               std::min(sdAt(x, m1lo, m1hi, S1), scale2 * sdAt(y, m2lo, m2hi, S2));
    };
    const double L = std::max(0.0, m1lo - kRangeSd * sdOf(al1, bl1));
    const double U = std::min(1.0, m1hi + kRangeSd * sdOf(ah1, bh1));
    if (!(U > L)) return nullptr;
    // Where arm 2's argument crosses 0 or 1 (x = d, 1 + d, or r) its
    // distribution function turns flat with a kink, which no panel may
    // straddle: a panel ends there.
    std::vector<double> breaks;
    for (double bp : tail ? std::vector<double>{d, 1 + d} : std::vector<double>{r}) {
        if (bp > L && bp < U) breaks.push_back(bp);
    }
    std::vector<double> edges{L};
    while (edges.back() < U) {
        const double e = edges.back();
        const double h0 = widthAt(e);
        const double h = std::min(h0, widthAt(std::min(U, e + h0)));
        if (!(h > 0) || edges.size() > kMaxPanels) return nullptr;
        // The last panel ends at U, widened rather than left a sliver.
        double next = e + 1.5 * h >= U ? U : e + h;
        for (double bp : breaks) {
            if (bp > e && bp < next + 0.5 * h) next = std::min(next, bp);
        }
        edges.push_back(next);
    }
    g->panels_ = edges.size() - 1;
    g->lo_ = L;
    g->toOne_ = U == 1;
    g->tail_ = tail;
    g->shift_ = d;
    g->ratio_ = r;
    g->edges_ = edges;

    const Rules& rl = rules();
    if (!rl.ok) return nullptr;
    const double* xi = rl.xi;
    const double* wk = rl.wk;
    const double* wg = rl.wg;

    const std::size_t N = g->panels_ * kPanelPoints;
    g->x_.resize(N);
    g->wK_.resize(N);
    g->wG_.resize(N);
    for (std::size_t p = 0; p < g->panels_; ++p) {
        const double hw = (edges[p + 1] - edges[p]) / 2, c = edges[p] + hw;
        for (int k = 0; k < kPanelPoints; ++k) {
            const std::size_t i = p * kPanelPoints + static_cast<std::size_t>(k);
            g->x_[i] = c + hw * xi[k];
            g->wK_[i] = hw * wk[k];
            g->wG_[i] = hw * wg[k];
        }
    }
    if (!(g->x_.front() > 0 && g->x_.back() < 1)) return nullptr;
    g->lx_.resize(N);
    g->l1x_.resize(N);
    g->q1_.resize(N);
    g->y_.resize(N);
    g->ly_.assign(N, 0);
    g->l1y_.assign(N, 0);
    g->q2_.assign(N, 0);
    g->q2inv_.assign(N, 0);
    g->active_.assign(N, 0);
    // x / (1 - x) rises with x, and y with x: the logs of the ratios are
    // least and largest at the first and last (active) nodes.
    const bool same = tail ? d == 0 : r == 1;
    std::size_t firstActive = N, lastActive = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const double x = g->x_[i];
        g->lx_[i] = std::log(x);
        g->l1x_[i] = std::log1p(-x);
        g->q1_[i] = x / (1 - x);
        const double y = tail ? x - d : x / r;
        g->y_[i] = y;
        if (y > 0 && y < 1) {
            g->active_[i] = 1;
            g->ly_[i] = same ? g->lx_[i] : std::log(y);
            g->l1y_[i] = same ? g->l1x_[i] : std::log1p(-y);
            g->q2_[i] = y / (1 - y);
            g->q2inv_[i] = (1 - y) / y;
            firstActive = std::min(firstActive, i);
            lastActive = i;
        }
    }
    g->q1Max_ = g->q1_.back();
    if (firstActive == N) return nullptr;
    g->q2Max_ = g->q2_[lastActive];
    g->q2invMax_ = g->q2inv_[firstActive];
    g->g_.assign(N, 0);
    g->wD_.resize(N);
    for (std::size_t i = 0; i < N; ++i) g->wD_[i] = g->wK_[i] - g->wG_[i];
    g->t_.assign(N, 0);
    g->F_.assign(N, 0);
    return g;
}

void Grid::anchorRow(std::int64_t x1) {
    ++rowAnchors_;
    const double a = a1_ + static_cast<double>(x1), b = b1_ - static_cast<double>(x1);
    const double m = a / (a + b), lm = std::log(m), l1m = std::log1p(-m);
    const double lfm = std::log(fast::pdf(fast::Beta{a, b}, m));
    for (std::size_t i = 0; i < x_.size(); ++i) {
        const double e = lfm + (a - 1) * (lx_[i] - lm) + (b - 1) * (l1x_[i] - l1m);
        g_[i] = e < kFlushLog ? 0.0 : std::exp(e);
    }
    rowRel_ = anchorRel(a, b, lfm, lm, l1m, lx_.front(), lx_.back(), l1x_.front(), l1x_.back());
    rowRel0_ = rowRel_;
    rowGrowth_ = 1;
    row_ = x1;
    rowValid_ = true;
    rowPrepared_ = false;
}

void Grid::moveRow(std::int64_t x1) {
    if (!rowValid_ || x1 < row_ || x1 - row_ > kRowJump) {
        anchorRow(x1);
        return;
    }
    while (row_ < x1) {
        if (rowGrowth_ > kMaxGrowthFactor || rowRel_ - rowRel0_ > kMaxRel) {
            anchorRow(x1);
            return;
        }
        const double a = a1_ + static_cast<double>(row_), b = b1_ - static_cast<double>(row_);
        const double c = (b - 1) / a;
        steps::scaleNodes(&g_[0], &q1_[0], c, live_, g_.size());
        rowRel_ += 4 * kEps;
        // The most any node's value grows (the ratio rises with x).
        rowGrowth_ *= std::max(1.0, c * q1Max_);
        ++row_;
        rowPrepared_ = false;
    }
}

// The terms at the current column from logs.
void Grid::anchorTerms() {
    ++termAnchors_;
    const double a = a2_ + static_cast<double>(col_), b = b2_ - static_cast<double>(col_);
    const double m = a / (a + b), lm = std::log(m), l1m = std::log1p(-m);
    const double lfm = std::log(fast::pdf(fast::Beta{a, b}, m)) - std::log(a);
    double lyLo = 0, lyHi = 0, l1yLo = 0, l1yHi = 0;
    bool first = true;
    for (std::size_t i = 0; i < x_.size(); ++i) {
        if (!active_[i]) {
            t_[i] = 0;
            continue;
        }
        // t = f(y) y / a.
        const double e = lfm + (a - 1) * (ly_[i] - lm) + ly_[i] + (b - 1) * (l1y_[i] - l1m);
        t_[i] = e < kFlushLog ? 0.0 : std::exp(e);
        if (first) {
            lyLo = ly_[i];
            l1yLo = l1y_[i];
            first = false;
        }
        lyHi = ly_[i];
        l1yHi = l1y_[i];
    }
    // a ly - (a - 1) lm = (a - 1)(ly - lm) + ly.
    termRel_ = anchorRel(a, b, lfm, lm, l1m, lyLo, lyHi, l1yLo, l1yHi) +
               8 * kEps * (std::max(std::fabs(lyLo), std::fabs(lyHi)) + std::fabs(std::log(a)));
    termRel0_ = termRel_;
    termGrowth_ = 1;
}

// The distribution function at the nodes, panel by panel:
// - a panel whose image in y lies in [0, 1] (all its nodes active): from
//   its start's value by the cumulative rule of the density's 21-point
//   interpolant (rules()), the density f = t a / y from the terms; its end's
//   value is the start's plus the Kronrod sum, which carries to the next
//   panel.  The error is the start's (a Beta cdf, kCdfAbs) plus the
//   Kronrod-Gauss differences of the panels carried so far plus the
//   panel's own largest |D f| (the 17-point interpolant's difference), each
//   times the half-width;
// - where log-concavity bounds the whole panel's tail below kCdfTail (f /
//   |(log f)'| at its last node below the mode, or its first above it):
//   0 or 1;
// - else (a panel across y = 0 or 1): a Beta cdf value at each node, or the
//   tail bound's 0 or 1 at the node.
void Grid::anchorColumn(std::int64_t x2) {
    ++cdfAnchors_;
    col_ = x2;
    anchorTerms();
    const double a = a2_ + static_cast<double>(x2), b = b2_ - static_cast<double>(x2);
    const fast::Beta q{a, b};
    const Rules& rl = rules();
    auto yOf = [&](double x) { return tail_ ? x - shift_ : x / ratio_; };
    auto lowBound = [&](std::size_t i) {  // F(y_i) <= this, or +Inf
        const double y = y_[i], f = t_[i] * a / y * (1 + termRel_);
        const double s = (a - 1) / y - (b - 1) / (1 - y);
        return s > 0 ? f / s : kInf;
    };
    auto highBound = [&](std::size_t i) {  // 1 - F(y_i) <= this, or +Inf
        const double y = y_[i], f = t_[i] * a / y * (1 + termRel_);
        const double s = (b - 1) / (1 - y) - (a - 1) / y;
        return s > 0 ? f / s : kInf;
    };
    double worst = 0;          // the largest error of a node's value
    bool carried = false;      // the start's value known from the panel before
    double start = 0, startErr = 0;
    double f[kPanelPoints];
    for (std::size_t p = 0; p < panels_; ++p) {
        if (p % 16 == 15) pollInterrupt();
        const std::size_t i0 = p * kPanelPoints, i1 = i0 + kPanelPoints;
        bool clean = yOf(edges_[p]) >= 0 && yOf(edges_[p + 1]) <= 1;
        for (std::size_t i = i0; i < i1 && clean; ++i) clean = active_[i] != 0;
        if (clean && lowBound(i1 - 1) <= kCdfTail) {
            for (std::size_t i = i0; i < i1; ++i) F_[i] = 0;
            carried = false;
            continue;
        }
        if (clean && highBound(i0) <= kCdfTail) {
            for (std::size_t i = i0; i < i1; ++i) F_[i] = 1;
            carried = false;
            continue;
        }
        if (!clean) {
            for (std::size_t i = i0; i < i1; ++i) {
                if (!active_[i]) {
                    F_[i] = y_[i] <= 0 ? 0.0 : 1.0;
                } else if (lowBound(i) <= kCdfTail) {
                    F_[i] = 0;
                } else if (highBound(i) <= kCdfTail) {
                    F_[i] = 1;
                } else {
                    F_[i] = fast::cdf(q, y_[i]);
                }
            }
            carried = false;
            continue;
        }
        if (!carried) {
            start = fast::cdf(q, yOf(edges_[p]));
            startErr = kCdfAbs;
            carried = true;
        }
        const double hy = (yOf(edges_[p + 1]) - yOf(edges_[p])) / 2;
        for (int j = 0; j < kPanelPoints; ++j) f[j] = t_[i0 + j] * a / y_[i0 + j];
        double own = 0;
        for (int k = 0; k < kPanelPoints; ++k) {
            double c = 0, e = 0;
            for (int j = 0; j < kPanelPoints; ++j) {
                c += rl.C[k][j] * f[j];
                e += rl.D[k][j] * f[j];
            }
            F_[i0 + k] = start + hy * c;
            own = std::max(own, hy * std::fabs(e));
        }
        double kr = 0, gr = 0;
        for (int j = 0; j < kPanelPoints; ++j) {
            kr += rl.wk[j] * f[j];
            gr += rl.wg[j] * f[j];
        }
        worst = std::max(worst, startErr + own);
        start += hy * kr;
        startErr += hy * std::fabs(kr - gr) + 4 * kEps;
        worst = std::max(worst, startErr);
    }
    // The densities' relative error moves a value by at most that much (a
    // value is at most 1 but for its error).
    cdfDrift_ = kCdfAbs + kCdfTail + worst + termRel_ + 4 * kEps * kPanelPoints;
    colValid_ = true;
}

void Grid::swapColumn(SavedColumn& s) {
    std::swap(col_, s.col);
    t_.swap(s.t);
    F_.swap(s.F);
    std::swap(termRel_, s.termRel);
    std::swap(termRel0_, s.termRel0);
    std::swap(termGrowth_, s.termGrowth);
    std::swap(cdfDrift_, s.cdfDrift);
}

void Grid::moveColumn(std::int64_t x2) {
    if (!colValid_) {
        anchorColumn(x2);
        return;
    }
    if (std::llabs(x2 - col_) > kColumnJump || cdfDrift_ > kMaxDrift) {
        // The nearest saved column within reach, else a new anchor; the
        // column left is saved in either case (the walk's searches come
        // back: a row's bisection, the next row's boundary).
        SavedColumn* best = nullptr;
        for (SavedColumn& s : saved_) {
            if (s.cdfDrift <= kMaxDrift && std::llabs(x2 - s.col) <= kColumnJump &&
                (!best || std::llabs(x2 - s.col) < std::llabs(x2 - best->col))) {
                best = &s;
            }
        }
        if (best) {
            swapColumn(*best);
        } else {
            if (cdfDrift_ <= kMaxDrift) {
                if (saved_.size() < kSavedColumns) {
                    saved_.emplace_back();
                    swapColumn(saved_.back());
                    t_.assign(x_.size(), 0);
                    F_.assign(x_.size(), 0);
                } else {
                    swapColumn(saved_[nextSaved_]);
                    nextSaved_ = (nextSaved_ + 1) % kSavedColumns;
                }
            }
            anchorColumn(x2);
            return;
        }
    }
    const std::size_t N = x_.size();
    while (col_ != x2) {
        if (termGrowth_ > kMaxGrowthFactor || termRel_ - termRel0_ > kMaxRel) anchorTerms();
        const double a = a2_ + static_cast<double>(col_), b = b2_ - static_cast<double>(col_);
        double f;  // the largest factor of a term in this step
        const bool up = col_ < x2;
        if (up) {
            // (a, b) -> (a + 1, b - 1): F -= t(a, b), then t(a + 1, b - 1).
            const double c = (b - 1) / (a + 1);
            f = c * q2Max_;
            steps::stepUp(&F_[0], &t_[0], &q2_[0], c, live_, N);
            ++col_;
        } else {
            // (a, b) -> (a - 1, b + 1): t(a - 1, b + 1), then F += it.
            const double c = a / b;
            f = c * q2invMax_;
            steps::stepDown(&F_[0], &t_[0], &q2inv_[0], c, live_, N);
            --col_;
        }
        // A term is at most 1 (a difference of two distribution functions).
        cdfDrift_ += 2 * kEps + termRel_;
        termRel_ += 4 * kEps;
        termGrowth_ *= std::max(1.0, f);
    }
}

// The row's panels and the bound on the mass left out of them: what every
// value of the row shares (with the mass on the panels, which the row's
// first value sums).
void Grid::prepareRow() {
    const double a = a1_ + static_cast<double>(row_), b = b1_ - static_cast<double>(row_);
    const double mean = a / (a + b), sd = sdOf(a, b);
    // The panels holding the row's mean +- kRowSd standard deviations.
    // k = the number of panel ends <= x (std::upper_bound), walked from the
    // last row's (the rows rise a few panels at most: a few comparisons
    // instead of a binary search's unpredictable branches).
    auto panelOf = [&](double x, std::size_t& k) -> std::size_t {
        const std::size_t m = edges_.size();
        if (k > m) k = m;
        while (k < m && edges_[k] <= x) ++k;
        while (k > 0 && edges_[k - 1] > x) --k;
        return std::min(panels_ - 1, k == 0 ? 0 : k - 1);
    };
    std::size_t pa = panelOf(mean - kRowSd * sd, edgeLo_),
                pb = panelOf(mean + kRowSd * sd, edgeHi_);
    // Arm 1's mass outside the row's panels, by log-concavity: beyond a
    // node c where the log density falls at slope s away from the panels,
    // at most f(c) / |s|; a side whose bound exceeds kRowTail takes more
    // panels while there are (a skewed posterior's far tail is longer than
    // its near one).
    auto lowTail = [&](std::size_t p) {
        if (p == 0 && lo_ == 0) return 0.0;
        const std::size_t i = p * kPanelPoints;
        const double c = x_[i], s = (a - 1) / c - (b - 1) / (1 - c);
        return s > 0 ? g_[i] / s : kInf;
    };
    auto highTail = [&](std::size_t p) {
        if (p + 1 == panels_ && toOne_) return 0.0;
        const std::size_t i = (p + 1) * kPanelPoints - 1;
        const double c = x_[i], s = (b - 1) / (1 - c) - (a - 1) / c;
        return s > 0 ? g_[i] / s : kInf;
    };
    double tlo = lowTail(pa), thi = highTail(pb);
    while (tlo > kRowTail && pa > 0) tlo = lowTail(--pa);
    while (thi > kRowTail && pb + 1 < panels_) thi = highTail(++pb);
    rowTails_ = (tlo + thi) * (1 + rowRel_);
    rowFrom_ = pa * kPanelPoints;
    rowTo_ = (pb + 1) * kPanelPoints;
    // The mass on the panels comes with the row's first value, from the
    // same loads.
    rowMassKnown_ = false;
    rowPrepared_ = true;
}

fast::Estimate Grid::value(std::int64_t x1, std::int64_t x2) {
   
    moveRow(x1);
    moveColumn(x2);
    if (!rowPrepared_) {
        prepareRow();
        if (rowFrom_ < live_) {
            // The row reaches below the nodes kept current: anchor the row
            // and the column afresh over all nodes (the saved columns are
            // stale there too).
            live_ = 0;
            saved_.clear();
            nextSaved_ = 0;
            anchorRow(row_);
            anchorColumn(col_);
            prepareRow();
        }
        live_ = rowFrom_;
    }
    // Per panel the Kronrod sum and its difference from the Gauss one
    // (steps.h), and at the row's first value its mass; the panels' sums
    // are apart until they are added to K, est and the mass, in the
    // panels' order.
    double K = 0, est = 0;
    if (rowMassKnown_) {
        for (std::size_t i0 = rowFrom_; i0 < rowTo_; i0 += kPanelPoints) {
            double k, d;
            steps::panelSums(&g_[i0], &F_[i0], &wK_[i0], &wD_[i0], k, d);
            K += k;
            est += std::fabs(d);
        }
    } else {
        double mass = 0;
        for (std::size_t i0 = rowFrom_; i0 < rowTo_; i0 += kPanelPoints) {
            double k, d, m;
            steps::panelSums(&g_[i0], &F_[i0], &wK_[i0], &wD_[i0], k, d, m);
            K += k;
            est += std::fabs(d);
            mass += m;
        }
        rowMass_ = mass;
        rowMassKnown_ = true;
    }
    const double nodes = static_cast<double>(rowTo_ - rowFrom_);
    const double err =
        2 * (est + rowTails_ + (rowRel_ + cdfDrift_) * rowMass_ + 4 * kEps * nodes) + 1e-80;
    return fast::Estimate{K, std::isfinite(err) ? err : kInf};
}

}  // namespace plan
}  // namespace tarvolen
