// Exact assurance, power and predictive probability: the outcome sums of
// plan.h.

#include "plan/plan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "decision/decision.h"
#include "fast/engine.h"
#include "plan/grid.h"
#include "quad/shortfall.h"
#include "util/interrupt.h"
#include "util/parallel.h"

namespace tarvolen {
namespace plan {

namespace {

namespace bm = boost::math;

// A compensated (Neumaier) sum.
class Sum {
public:
    void add(double x) {
        const double t = s_ + x;
        if (std::fabs(s_) >= std::fabs(x)) {
            c_ += (s_ - t) + x;
        } else {
            c_ += (x - t) + s_;
        }
        s_ = t;
    }
    double value() const { return s_ + c_; }

private:
    double s_ = 0;
    double c_ = 0;
};

// lgamma(x + d) - lgamma(x) for x > 0, x + d > 0: from Boost's ratio
// Gamma(x) / Gamma(x + d), accurate to a few ulp of the ratio, where the
// ratio is representable; else the difference of long double lgammas.
double lgammaDiff(double x, double d) {
    if (d == 0) return 0;
    if (std::fabs(d) * std::log(x + std::fabs(d) + 1) < 600) {
        return -std::log(bm::tgamma_delta_ratio(x, d, fast::Policy()));
    }
    const long double lx = x, ld = d;
    return static_cast<double>(bm::lgamma(lx + ld) - bm::lgamma(lx));
}

// The largest k in [a, b] with pred(k), pred monotone (true up to some k,
// false above) and pred(a) taken as true without evaluation: from `start`
// by steps of 1, 2, 4, ... towards the answer, then bisection.  Any start
// gives the k a plain bisection gives; a start near the answer takes about
// 2 log2 of its distance evaluations.
template <class Pred>
std::int64_t lastTrue(std::int64_t a, std::int64_t b, std::int64_t start, Pred pred) {
    start = std::min(std::max(start, a), b);
    if (start > a) {
        if (pred(start)) {
            a = start;
            for (std::int64_t step = 1; a < b; step *= 2) {
                const std::int64_t k = std::min(a + step, b);
                if (!pred(k)) {
                    b = k - 1;
                    break;
                }
                a = k;
            }
        } else {
            b = start - 1;
            for (std::int64_t step = 1; b > a; step *= 2) {
                const std::int64_t k = std::max(b - step + 1, a + 1);
                if (pred(k)) {
                    a = k;
                    break;
                }
                b = k - 1;
            }
        }
    }
    while (a < b) {
        const std::int64_t k = a + (b - a + 1) / 2;
        if (pred(k)) {
            a = k;
        } else {
            b = k - 1;
        }
    }
    return a;
}

// The successes X of a Binomial(n, p) that leave out at most `mass` below
// lo and above hi (each side half of it); the searches start at
// (startLo, startHi) (any values: see lastTrue()).
std::pair<std::int64_t, std::int64_t> binomialRange(std::int64_t n, double p, double mass,
                                                    std::int64_t startLo = 0,
                                                    std::int64_t startHi = -1) {
    if (!(p > 0)) return {0, 0};
    if (!(p < 1)) return {n, n};
    // Integer searches on Boost's distribution function (its discrete
    // quantile fails to bracket at some extreme rates): lo is the largest k
    // with P(X < k) <= mass / 2, hi the smallest with P(X > k) <= mass / 2.
    const bm::binomial_distribution<double, fast::Policy> d(static_cast<double>(n), p);
    const double side = mass / 2;
    // P(X < 0) <= side holds at k = 0.
    const std::int64_t lo = lastTrue(0, n, startLo, [&](std::int64_t k) {
        return bm::cdf(d, static_cast<double>(k - 1)) <= side;
    });
    // hi - 1 is the largest j in [lo - 1, n - 1] with P(X > j) > side (taken
    // to hold at j = lo - 1: hi >= lo).
    const std::int64_t hi =
        1 + lastTrue(lo - 1, n - 1, startHi < 0 ? lo - 1 : startHi - 1, [&](std::int64_t j) {
            return !(bm::cdf(bm::complement(d, static_cast<double>(j))) <= side);
        });
    return {lo, hi};
}

// The Binomial window's masses: Boost's at every kMassAnchor-th outcome.
constexpr std::size_t kMassAnchor = 16;

void checkWindow(std::int64_t size) {
    if (size > kMaxWindow) {
        throw std::length_error("too many outcomes: the window holding all but 1e-15 of an arm's "
                                "mass has " + std::to_string(size) + " outcomes, more than the " +
                                std::to_string(kMaxWindow) + " this sum takes");
    }
}

}  // namespace

Window window(const Arm& arm, WindowHint* hint) {
    Window w;
    const std::int64_t n = arm.n;
    if (n < 0) throw std::domain_error("plan: a negative number of trials");
    if (n == 0) {
        w.lo = 0;
        w.mass.assign(1, 1.0);
        return w;
    }
    if (arm.law == LawKind::Binomial) {
        if (!(arm.p >= 0 && arm.p <= 1)) throw std::domain_error("plan: a rate outside [0, 1]");
        std::int64_t startLo = 0, startHi = -1;
        if (hint != nullptr && hint->n > 0) {
            const double scale = static_cast<double>(n) / static_cast<double>(hint->n);
            startLo = std::llround(static_cast<double>(hint->lo) * scale);
            startHi = std::llround(static_cast<double>(hint->hi) * scale);
        }
        const auto r = binomialRange(n, arm.p, kWindowMass, startLo, startHi);
        if (hint != nullptr) *hint = WindowHint{n, r.first, r.second};
        checkWindow(r.second - r.first + 1);
        w.lo = r.first;
        w.mass.resize(static_cast<std::size_t>(r.second - r.first + 1));
        if (arm.p == 0 || arm.p == 1) {
            w.mass.assign(1, 1.0);
            return w;
        }
        const bm::binomial_distribution<double, fast::Policy> d(static_cast<double>(n), arm.p);
        // Boost's mass at every kMassAnchor-th outcome, the ones between by
        // the ratio of neighbours, P(k + 1) / P(k) = (n - k) / (k + 1) * p /
        // (1 - p): at most kMassAnchor - 1 steps of 3 ulp each, a relative
        // error below 1e-14 on top of Boost's.
        const double odds = arm.p / (1 - arm.p), nd = static_cast<double>(n);
        for (std::size_t i = 0; i < w.mass.size(); ++i) {
            if (i % 1024 == 1023) pollInterrupt();
            const double k = static_cast<double>(w.lo + static_cast<std::int64_t>(i));
            w.mass[i] = i % kMassAnchor == 0 ? bm::pdf(d, k)
                                              : w.mass[i - 1] * ((nd - k + 1) / k * odds);
        }
        double out = 0;
        if (r.first > 0) out += bm::cdf(d, static_cast<double>(r.first - 1));
        if (r.second < n) out += bm::cdf(bm::complement(d, static_cast<double>(r.second)));
        w.outside = out;
        return w;
    }
    // Beta-binomial: P(X > k) <= P(p > q) + P(Binomial(n, q) > k) for every
    // q, since the binomial tail rises with p; each side leaves out a
    // quarter of the mass to the rate and a quarter to the binomial.
    if (!(arm.a > 0 && arm.b > 0 && std::isfinite(arm.a) && std::isfinite(arm.b))) {
        throw std::domain_error("plan: Beta-binomial shapes must be finite and > 0");
    }
    const bm::beta_distribution<double, fast::Policy> rate(arm.a, arm.b);
    const double qlo = bm::quantile(rate, kWindowMass / 4);
    const double qhi = bm::quantile(bm::complement(rate, kWindowMass / 4));
    const std::int64_t lo = binomialRange(n, qlo, kWindowMass / 2).first;
    const std::int64_t hi = std::max(lo, binomialRange(n, qhi, kWindowMass / 2).second);
    checkWindow(hi - lo + 1);
    w.lo = lo;
    w.mass.resize(static_cast<std::size_t>(hi - lo + 1));
    // log mass up to terms common to every k:
    // lgamma(k + a) - lgamma(k + 1) + lgamma(n - k + b) - lgamma(n - k + 1).
    double top = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < w.mass.size(); ++i) {
        if (i % 1024 == 1023) pollInterrupt();
        const double k = static_cast<double>(lo + static_cast<std::int64_t>(i));
        const double nk = static_cast<double>(n) - k;
        w.mass[i] = lgammaDiff(k + 1, arm.a - 1) + lgammaDiff(nk + 1, arm.b - 1);
        top = std::max(top, w.mass[i]);
    }
    Sum total;
    for (double& m : w.mass) {
        m = std::exp(m - top);
        total.add(m);
    }
    // Normalised over the window: the terms common to every k cancel, and
    // the masses are off by at most the mass left out.
    const double t = total.value();
    for (double& m : w.mass) m /= t;
    w.outside = (lo > 0 ? kWindowMass / 2 : 0) + (hi < n ? kWindowMass / 2 : 0);
    return w;
}

namespace {

fast::Beta posterior(const fast::Beta& prior, const Arm& arm, std::int64_t x) {
    const double s = static_cast<double>(arm.succ0 + x);
    const double f = static_cast<double>(arm.trials0 + arm.n - arm.succ0 - x);
    return fast::Beta{prior.a + s, prior.b + f};
}

// The margin of a rule value: >= 0 where it succeeds.
double marginOf(const Rule& rule, double value) {
    return rule.kind == RuleKind::Loss ? rule.loss - value : value - rule.threshold;
}

// The mass of undecided outcomes in one row below which the walk stops
// evaluating that row (counted in the error): at most one such stop per
// row, so at most W1 * 1e-17 in all.
constexpr double kSkipMass = 1e-17;

// The two stages of a tail or ratio rule's evaluation: first the engine's
// coarse entry (31-point Kronrod panels to kCoarseTarget, with its stated
// error e), taken where its margin m_c decides clearly, |m_c| > 10 e +
// kDecisiveGap: the exact margin then has the coarse one's sign and lies
// more than 9 e + kDecisiveGap (far more than the full accuracy) from 0, so
// the outcome is counted on its right side and is not among those near the
// threshold, as a full evaluation would have found.  Elsewhere the full
// evaluation decides.
constexpr double kCoarseTarget = 1e-6;
constexpr double kDecisiveGap = 1e-10;

bool twoStageRule(const Rule& rule) {
    return rule.twoStage && (rule.kind == RuleKind::Tail || rule.kind == RuleKind::Relative);
}

// Rule evaluations with their count, the accuracy of each and the poll.
// A tail or ratio rule runs up to three stages, each taking the outcome
// where its margin decides clearly (|m| > 10 e + kDecisiveGap with its
// stated error e): the node grid, the engine's coarse entry, the full
// evaluation.
class Evaluator {
public:
    Evaluator(const Rule& rule, const Arm& a1, const Arm& a2, const Window& w1, const Window& w2)
        : rule_(rule), a1_(a1), a2_(a2), twoStage_(twoStageRule(rule)), lo1_(w1.lo),
          hi1_(w1.hi()), lo2_(w2.lo), hi2_(w2.hi()) {}
    // The margin at (x1, x2); acc gets its accuracy.
    double margin(std::int64_t x1, std::int64_t x2, double& acc) {
        if (++count_ % 256 == 0) pollInterrupt();
        if (twoStage_) {
            // Built at the first evaluation: even a sum of 20 evaluations
            // (20 trials per arm) costs a fifth with it (bench/plan.R).
            if (count_ == 1) grid_ = Grid::make(rule_, a1_, a2_, lo1_, hi1_, lo2_, hi2_);
            if (grid_) {
                const fast::Estimate e = grid_->value(x1, x2);
                const double m = marginOf(rule_, e.value);
                if (std::fabs(m) > 10 * e.error + kDecisiveGap) {
                    acc = e.error;
                    return m;
                }
            }
            ++coarse_;
            const fast::Beta q1 = posterior(rule_.prior1, a1_, x1);
            const fast::Beta q2 = posterior(rule_.prior2, a2_, x2);
            const fast::Estimate e = rule_.kind == RuleKind::Tail
                                         ? fast::tailEstimate(q1, q2, rule_.delta, kCoarseTarget)
                                         : fast::ratioTailEstimate(q1, q2, rule_.delta,
                                                                   kCoarseTarget);
            // A coarse integral's shortfall is no shortfall of the result:
            // the full evaluation follows where the coarse one is unclear.
            quad::takeShortfall();
            const double m = marginOf(rule_, e.value);
            if (std::fabs(m) > 10 * e.error + kDecisiveGap) {
                acc = e.error;
                return m;
            }
            ++full_;
        }
        quad::takeShortfall();
        const double v = ruleValue(rule_, a1_, a2_, x1, x2);
        const double e = quad::takeShortfall();
        acc = std::isnan(e) ? 1.0 : std::max(kRuleAccuracy, e);
        const double m = marginOf(rule_, v);
        return std::isnan(m) ? -1.0 : m;
    }
    std::int64_t count() const { return count_; }
    std::int64_t fullCount() const { return twoStage_ ? full_ : count_; }
    // Evaluations the grid left to the engine (coarse or full).
    std::int64_t engineCount() const { return twoStage_ ? coarse_ : count_; }

private:
    const Rule& rule_;
    const Arm& a1_;
    const Arm& a2_;
    bool twoStage_;
    std::int64_t lo1_, hi1_, lo2_, hi2_;
    std::unique_ptr<Grid> grid_;
    std::int64_t count_ = 0;
    std::int64_t coarse_ = 0;
    std::int64_t full_ = 0;
};

// Prefix sums of a window's masses, in long double: prefix(j) is the mass
// of [lo, j].
class Prefix {
public:
    explicit Prefix(const Window& w) : lo_(w.lo), cum_(w.mass.size() + 1, 0.0L) {
        long double s = 0, c = 0;
        for (std::size_t i = 0; i < w.mass.size(); ++i) {
            const long double x = w.mass[i];
            const long double t = s + x;
            c += (s >= x) ? (s - t) + x : (x - t) + s;
            s = t;
            cum_[i + 1] = s + c;
        }
    }
    // Mass of [from, to] (empty where to < from).
    double range(std::int64_t from, std::int64_t to) const {
        if (to < from) return 0;
        return static_cast<double>(cum_[static_cast<std::size_t>(to - lo_ + 1)] -
                                   cum_[static_cast<std::size_t>(from - lo_)]);
    }

private:
    std::int64_t lo_;
    std::vector<long double> cum_;
};

double massAt(const Window& w, std::int64_t x) {
    return w.mass[static_cast<std::size_t>(x - w.lo)];
}

Result finish(const Window& w1, const Window& w2, Sum& total, Sum& near, const Evaluator& ev) {
    Result r;
    r.value = std::min(1.0, std::max(0.0, total.value()));
    r.error = w1.outside + w2.outside + near.value() + 1e-15;
    r.evaluations = ev.count();
    r.fullEvaluations = ev.fullCount();
    r.engineEvaluations = ev.engineCount();
    return r;
}

// The monotone rules: accepted iff x2 <= b(x1), b non-decreasing.
Result walkMonotone(const Arm& arm1, const Arm& arm2, const Rule& rule, WindowHint* hint1,
                    WindowHint* hint2) {
    const Window w1 = window(arm1, hint1), w2 = window(arm2, hint2);
    const Prefix p2(w2);
    Evaluator ev(rule, arm1, arm2, w1, w2);
    const std::int64_t l2 = w2.lo, h2 = w2.hi();
    Sum total, near, skipped;
    std::int64_t b = l2 - 1;  // the largest accepted x2 of the row so far
    double mB = -1, accB = 1;  // margin at (previous row, b): a lower bound for this row
    for (std::int64_t x1 = w1.lo; x1 <= w1.hi(); ++x1) {
        const double m1 = massAt(w1, x1);
        bool knownB = false;
        bool haveFail = false;
        double mFail = 0, accFail = 0;
        // The boundary moves up from b: steps of 1, 1, 2, 4, ... to the
        // first failure, then bisection between the last success and it,
        // so a row whose boundary moves by k costs about 2 log2(k) + 2
        // evaluations (1 where it stays, 2 where it moves by one, as a
        // plain walk).
        std::int64_t fail = h2 + 1;  // the smallest x2 known to fail
        std::int64_t step = 1;
        int successes = 0;
        while (fail - b > 1) {
            // Where the outcomes still undecided in this row hold next to no
            // mass (a corner of the windows), they are counted as failures
            // and their mass goes into the error instead of evaluations.
            const double undecided = m1 * p2.range(b + 1, fail - 1);
            if (undecided <= kSkipMass) {
                skipped.add(undecided);
                break;
            }
            const std::int64_t probe =
                (fail > h2) ? std::min(b + step, h2) : b + (fail - b) / 2;
            double acc;
            const double m = ev.margin(x1, probe, acc);
            if (m >= 0) {
                b = probe;
                mB = m;
                accB = acc;
                knownB = true;
                if (++successes >= 2) step *= 2;
            } else {
                fail = probe;
                mFail = m;
                accFail = acc;
            }
        }
        haveFail = fail == b + 1 && fail <= h2;
        // Outcomes within the accuracy of the threshold, on either side of
        // the boundary (the margin falls with x2, so they are next to it).
        if (haveFail && -mFail <= accFail) {
            near.add(m1 * massAt(w2, b + 1));
            for (std::int64_t j = b + 2; j <= h2; ++j) {
                double acc;
                const double m = ev.margin(x1, j, acc);
                if (-m > acc) break;
                near.add(m1 * massAt(w2, j));
            }
        }
        if (b >= l2) {
            if (!knownB && !(mB > accB + 2 * kRuleAccuracy)) {
                mB = ev.margin(x1, b, accB);
                knownB = true;
            }
            if (knownB && mB <= accB) {
                near.add(m1 * massAt(w2, b));
                for (std::int64_t j = b - 1; j >= l2; --j) {
                    double acc;
                    const double m = ev.margin(x1, j, acc);
                    if (m > acc) break;
                    near.add(m1 * massAt(w2, j));
                }
            }
            total.add(m1 * p2.range(l2, b));
        }
    }
    near.add(skipped.value());
    return finish(w1, w2, total, near, ev);
}

// The band: accepted iff L(x1) <= x2 <= U(x1), the margin unimodal in x2.
Result walkBand(const Arm& arm1, const Arm& arm2, const Rule& rule, WindowHint* hint1,
                WindowHint* hint2) {
    const Window w1 = window(arm1, hint1), w2 = window(arm2, hint2);
    const Prefix p2(w2);
    Evaluator ev(rule, arm1, arm2, w1, w2);
    const std::int64_t l2 = w2.lo, h2 = w2.hi();
    Sum total, near;
    std::int64_t lPrev = l2, uPrev = l2;
    std::unordered_map<std::int64_t, std::pair<double, double>> row;
    const double s1 = rule.prior1.a + rule.prior1.b + static_cast<double>(arm1.trials0 + arm1.n);
    const double s2 = rule.prior2.a + rule.prior2.b + static_cast<double>(arm2.trials0 + arm2.n);
    for (std::int64_t x1 = w1.lo; x1 <= w1.hi(); ++x1) {
        row.clear();
        std::int64_t x1c = x1;
        auto M = [&](std::int64_t x2) -> std::pair<double, double> {
            auto it = row.find(x2);
            if (it != row.end()) return it->second;
            double acc;
            const double m = ev.margin(x1c, x2, acc);
            row.emplace(x2, std::make_pair(m, acc));
            return {m, acc};
        };
        const double m1 = massAt(w1, x1);
        if (m1 <= kSkipMass) {
            // A row of next to no mass: counted as failing, its mass in the
            // error.
            near.add(m1);
            continue;
        }
        // The x2 whose posterior mean matches arm 1's, then uphill.
        const double mean1 = (rule.prior1.a + static_cast<double>(arm1.succ0 + x1)) / s1;
        const double match = mean1 * s2 - rule.prior2.a - static_cast<double>(arm2.succ0);
        std::int64_t pk = static_cast<std::int64_t>(
            std::llround(std::min(std::max(match, static_cast<double>(l2)), static_cast<double>(h2))));
        bool moved = false;
        while (pk + 1 <= h2 && M(pk + 1).first > M(pk).first) {
            ++pk;
            moved = true;
        }
        if (!moved) {
            while (pk - 1 >= l2 && M(pk - 1).first > M(pk).first) --pk;
        }
        auto nearFrom = [&](std::int64_t from, int step, bool accepted) {
            for (std::int64_t j = from; j >= l2 && j <= h2; j += step) {
                const auto m = M(j);
                const bool within = accepted ? (m.first >= 0 && m.first <= m.second)
                                             : (m.first < 0 && -m.first <= m.second);
                if (!within) break;
                near.add(m1 * massAt(w2, j));
            }
        };
        const auto top = M(pk);
        if (top.first < 0) {
            // Nothing accepted in this row; the peak may still be near.
            if (-top.first <= top.second) {
                near.add(m1 * massAt(w2, pk));
                nearFrom(pk + 1, 1, false);
                nearFrom(pk - 1, -1, false);
            }
            continue;
        }
        std::int64_t u = std::max(uPrev, pk);
        if (M(u).first < 0) {
            while (u > pk && M(u).first < 0) --u;
        } else {
            while (u + 1 <= h2 && M(u + 1).first >= 0) ++u;
        }
        std::int64_t l = std::min(std::max(lPrev, l2), pk);
        if (M(l).first >= 0) {
            while (l - 1 >= l2 && M(l - 1).first >= 0) --l;
        } else {
            while (M(l).first < 0) ++l;
        }
        lPrev = l;
        uPrev = u;
        total.add(m1 * p2.range(l, u));
        nearFrom(u + 1, 1, false);
        nearFrom(l - 1, -1, false);
        // The accepted outcomes within the accuracy lie at the two ends of
        // [l, u] (the margin is unimodal): from u down, then from l up to
        // where the first run stopped.
        std::int64_t stop = u + 1;  // the lowest counted from the top
        for (std::int64_t j = u; j >= l; --j) {
            const auto m = M(j);
            if (!(m.first <= m.second)) break;
            near.add(m1 * massAt(w2, j));
            stop = j;
        }
        for (std::int64_t j = l; j < stop; ++j) {
            const auto m = M(j);
            if (!(m.first <= m.second)) break;
            near.add(m1 * massAt(w2, j));
        }
    }
    return finish(w1, w2, total, near, ev);
}

}  // namespace

double ruleValue(const Rule& rule, const Arm& arm1, const Arm& arm2, std::int64_t x1,
                 std::int64_t x2) {
    const fast::Beta q1 = posterior(rule.prior1, arm1, x1);
    const fast::Beta q2 = posterior(rule.prior2, arm2, x2);
    switch (rule.kind) {
        case RuleKind::Tail:
            return fast::tail(q1, q2, rule.delta);
        case RuleKind::Relative:
            return decision::relativeTail(q1, q2, rule.delta);
        case RuleKind::Loss:
            return decision::expectedLoss(q1, q2);
        case RuleKind::Band:
            return fast::band(q1, q2, rule.halfWidth);
    }
    throw std::invalid_argument("plan: unknown rule");
}

bool ruleAccepts(const Rule& rule, double value) { return marginOf(rule, value) >= 0; }

Result successProbability(const Arm& arm1, const Arm& arm2, const Rule& rule, WindowHint* hint1,
                          WindowHint* hint2) {
    return rule.kind == RuleKind::Band ? walkBand(arm1, arm2, rule, hint1, hint2)
                                       : walkMonotone(arm1, arm2, rule, hint1, hint2);
}

Result successProbabilityFull(const Arm& arm1, const Arm& arm2, const Rule& rule) {
    const Window w1 = window(arm1), w2 = window(arm2);
    Evaluator ev(rule, arm1, arm2, w1, w2);
    Sum total, near;
    for (std::int64_t x1 = w1.lo; x1 <= w1.hi(); ++x1) {
        for (std::int64_t x2 = w2.lo; x2 <= w2.hi(); ++x2) {
            double acc;
            const double m = ev.margin(x1, x2, acc);
            const double w = massAt(w1, x1) * massAt(w2, x2);
            if (m >= 0) total.add(w);
            if (std::fabs(m) <= acc) near.add(w);
        }
    }
    return finish(w1, w2, total, near, ev);
}

double limitAssurance(const Arm& d1, const Arm& d2, const Rule& rule) {
    if (d1.law == LawKind::BetaBinomial && d2.law == LawKind::BetaBinomial) {
        const fast::Beta r1{d1.a, d1.b}, r2{d2.a, d2.b};
        switch (rule.kind) {
            case RuleKind::Tail:
                return fast::tail(r1, r2, rule.delta);
            case RuleKind::Relative:
                return decision::relativeTail(r1, r2, rule.delta);
            case RuleKind::Loss:
                return fast::tail(r1, r2, -rule.loss);
            case RuleKind::Band:
                return fast::band(r1, r2, rule.halfWidth);
        }
    }
    const double p1 = d1.p, p2 = d2.p;
    // Fixed rates: the analysis's value tends to its value at the true
    // rates, so the rule holds in the limit where the event is strict and
    // fails where it is reversed.  On the edge, the tail's value tends to
    // a uniform variable (success 1 - threshold), the band's and the
    // loss's to values on the failing side.
    double gap = 0;
    switch (rule.kind) {
        case RuleKind::Tail:
            gap = (p1 - p2) - rule.delta;
            break;
        case RuleKind::Relative:
            gap = p1 - (1 + rule.delta) * p2;
            break;
        case RuleKind::Loss:
            gap = rule.loss - (p2 - p1);
            break;
        case RuleKind::Band:
            gap = rule.halfWidth - std::fabs(p1 - p2);
            break;
    }
    if (gap > 0) return 1;
    if (gap < 0) return 0;
    if (rule.kind == RuleKind::Tail || rule.kind == RuleKind::Relative) return 1 - rule.threshold;
    return 0;
}

std::int64_t scanWidth(std::int64_t n) {
    return std::min<std::int64_t>(100, std::max<std::int64_t>(10, (n + 99) / 100));
}

std::int64_t trialsFor(std::int64_t trials1, double ratio) {
    const double t = std::ceil(ratio * static_cast<double>(trials1) - 1e-9 * ratio);
    return static_cast<std::int64_t>(std::max(0.0, t));
}

SizeResult sampleSize(const Arm& design1, const Arm& design2, const Rule& rule, double target,
                      double ratio, std::int64_t maxTrials, int threads) {
    if (!(target > 0 && target < 1)) throw std::domain_error("sampleSize: target outside (0, 1)");
    if (!(ratio > 0 && std::isfinite(ratio))) throw std::domain_error("sampleSize: ratio <= 0");
    const double limit = limitAssurance(design1, design2, rule);
    if (!(limit > target)) {
        std::ostringstream msg;
        msg.precision(6);
        msg << "no number of trials reaches an assurance of " << target
            << ": as the trials grow, the assurance tends to " << limit
            << " (the design's own probability of the rule's event)";
        throw std::domain_error(msg.str());
    }
    // The largest trials1 whose trials2 stays within maxTrials too.
    std::int64_t top = maxTrials;
    while (top > 1 && trialsFor(top, ratio) > maxTrials) {
        top = std::min<std::int64_t>(top - 1, static_cast<std::int64_t>(
                                                  std::floor(static_cast<double>(maxTrials) / ratio)));
    }
    SizeResult out;
    std::unordered_map<std::int64_t, Result> seen;
    auto armsAt = [&](std::int64_t n1, Arm& a1, Arm& a2) {
        a1 = design1;
        a2 = design2;
        a1.n = n1;
        a2.n = trialsFor(n1, ratio);
    };
    // The windows' ends of the last size summed on this thread: the start
    // of the next size's searches (the same windows either way).
    WindowHint hint1, hint2;
    auto at = [&](std::int64_t n1) -> Result {
        auto it = seen.find(n1);
        if (it != seen.end()) return it->second;
        Arm a1, a2;
        armsAt(n1, a1, a2);
        const Result r = successProbability(a1, a2, rule, &hint1, &hint2);
        seen.emplace(n1, r);
        out.visited1.push_back(n1);
        out.visitedValue.push_back(r.value);
        return r;
    };
    // Sizes 1, 2, 4, ... to the first that reaches the target.
    std::int64_t lo = 0, hi = 1;
    while (true) {
        if (at(hi).value >= target) break;
        if (hi >= top) {
            std::ostringstream msg;
            msg << "no number of trials up to " << top << " per arm (the search's limit, "
                << "`maxTrials`) reaches an assurance of " << target << "; at " << top
                << " trials it is " << at(hi).value;
            throw std::domain_error(msg.str());
        }
        lo = hi;
        hi = std::min(2 * hi, top);
    }
    // Bisection to a crossing.
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (at(mid).value >= target) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    // The saw-tooth: scan below the crossing, in blocks computed on
    // `threads` threads (each size on its own, so the result does not
    // depend on the count).
    std::int64_t best = hi;
    while (best > 1) {
        const std::int64_t width = scanWidth(best);
        const std::int64_t from = std::max<std::int64_t>(1, best - width);
        std::vector<std::int64_t> todo;
        for (std::int64_t n = from; n < best; ++n) {
            if (!seen.count(n)) todo.push_back(n);
        }
        std::vector<Result> got(todo.size());
        const BatchFailure f = parallelFor(
            todo.size(), threads, 1,
            [&](std::size_t i) {
                Arm a1, a2;
                armsAt(todo[i], a1, a2);
                WindowHint h1 = hint1, h2 = hint2;  // each size from the crossing's
                got[i] = successProbability(a1, a2, rule, &h1, &h2);
            },
            [] { pollInterrupt(); });
        if (f.failed) throw std::runtime_error(f.message);
        for (std::size_t i = 0; i < todo.size(); ++i) {
            seen.emplace(todo[i], got[i]);
            out.visited1.push_back(todo[i]);
            out.visitedValue.push_back(got[i].value);
        }
        std::int64_t lowest = best;
        for (std::int64_t n = from; n < best; ++n) {
            if (seen.at(n).value >= target) {
                lowest = n;
                break;
            }
        }
        if (lowest == best) break;
        best = lowest;
    }
    out.trials1 = best;
    Arm a1, a2;
    armsAt(best, a1, a2);
    out.trials2 = a2.n;
    out.at = at(best);
    out.below = at(best - 1);
    return out;
}

}  // namespace plan
}  // namespace tarvolen
