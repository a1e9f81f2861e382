#ifndef TARVOLEN_QUAD_INTEGRATOR_H
#define TARVOLEN_QUAD_INTEGRATOR_H

// The adaptive integrator every engine shares: a queue of panels, the one
// with the largest error estimate halved first, until the estimates add up
// to an absolute target, under a budget of panels.
//
// The engines supply the panel rule: eval(seg, u0, u1) evaluates one panel
// of segment `seg` over offsets [u0, u1] and returns a P with at least
//   std::size_t seg;  double u0, u1;  // where it lies
//   double err;                         // its error estimate (absolute)
//   double scale;                       // the integral of |integrand| over it
// and whatever values it carries (the engines use the Gauss-Kronrod rules
// of Boost.Math with QUADPACK's scaled |K - G| estimate, fast/panel.h).
//
// - The budget.  Limits::maxPanels counts every panel evaluated, the first
//   ones included.  When a split would pass it, the integration stops with
//   the panels it has, and Report::budgetReached says so; Report::error is
//   then the honest estimate of what was reached.
// - Rounding noise.  Where halving a panel does not shrink its estimate
//   (the halves' estimates add up to more than 3/4 of the whole's) and that
//   estimate is at most Limits::noiseFloor times the panel's scale, the
//   estimate is the integrand's rounding noise, which no split removes: the
//   halves are kept as they stand (Report::noiseLimited).  A smooth
//   integrand's estimate falls by orders of magnitude per halving; an
//   unresolved kink or spike's may not, but it lies far above the noise.
//   A panel that cannot be halved in double (its midpoint rounds to an end)
//   is also kept as it stands.
// - Interrupts.  pollInterrupt() (util/interrupt.h) runs before every split,
//   so a stop asked for arrives within one panel pair's work.
// - Order.  Ties in the queue go to the leftmost panel, and the panels come
//   back sorted by (seg, u0): the caller sums them in position order, and
//   the result depends on the arguments alone.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "quad/tally.h"
#include "util/interrupt.h"

namespace tarvolen {
namespace quad {

// A piece of the range to start from: one panel each.
struct Span {
    std::size_t seg;
    double u0, u1;
};

struct Limits {
    double target;               // for the sum of the estimates (absolute)
    std::size_t maxPanels;       // the evaluation budget, in panels
    double noiseFloor = 1e-10;   // see above
};

// What an integration used and reached.
struct Report {
    std::size_t panels = 0;      // panels evaluated
    double error = 0;            // the sum of the final panels' estimates
    bool budgetReached = false;  // stopped by the budget short of the target
    bool noiseLimited = false;   // some panels kept at their rounding noise
    bool met(double target) const { return error <= target; }
};

namespace detail {

template <class P>
bool before(const P& x, const P& y) {
    return x.seg != y.seg ? x.seg < y.seg : x.u0 < y.u0;
}

// Heap order: the largest estimate on top, the leftmost among equals.
template <class P>
bool lessUrgent(const P& x, const P& y) {
    if (x.err != y.err) return x.err < y.err;
    return before(y, x);
}

}  // namespace detail

// Integrates from `spans`; `out` receives the final panels in position
// order.  Spans with u1 <= u0 (or NaN ends) are skipped.
template <class P, class Eval>
Report integrate(const Span* spans, std::size_t nSpans, const Eval& eval, const Limits& lim,
                 std::vector<P>& out) {
    Report rep;
    out.clear();
    std::vector<P> heap;
    heap.reserve(std::min<std::size_t>(lim.maxPanels, 64));
    double total = 0;
    for (std::size_t i = 0; i < nSpans; ++i) {
        if (!(spans[i].u1 > spans[i].u0)) continue;
        pollInterrupt();
        heap.push_back(eval(spans[i].seg, spans[i].u0, spans[i].u1));
        ++rep.panels;
        total += heap.back().err;
    }
    auto urgent = [](const P& x, const P& y) { return detail::lessUrgent(x, y); };
    std::make_heap(heap.begin(), heap.end(), urgent);
    auto exactTotal = [&]() {
        double e = 0;
        for (const P& p : heap) e += p.err;
        for (const P& p : out) e += p.err;
        return e;
    };
    while (!heap.empty()) {
        if (!(total > lim.target)) {
            // The running sum drifts with the subtractions: confirm it.
            total = exactTotal();
            if (!(total > lim.target)) break;
        }
        if (rep.panels + 2 > lim.maxPanels) {
            rep.budgetReached = true;
            break;
        }
        pollInterrupt();
        std::pop_heap(heap.begin(), heap.end(), urgent);
        P whole = std::move(heap.back());
        heap.pop_back();
        const double mid = 0.5 * (whole.u0 + whole.u1);
        if (!(whole.u0 < mid && mid < whole.u1)) {
            out.push_back(std::move(whole));  // at the resolution of double
            continue;
        }
        P left = eval(whole.seg, whole.u0, mid);
        P right = eval(whole.seg, mid, whole.u1);
        rep.panels += 2;
        total += left.err + right.err - whole.err;
        const bool noise = left.err + right.err > 0.75 * whole.err &&
                           whole.err <= lim.noiseFloor * whole.scale;
        if (noise) {
            rep.noiseLimited = true;
            out.push_back(std::move(left));
            out.push_back(std::move(right));
        } else {
            heap.push_back(std::move(left));
            std::push_heap(heap.begin(), heap.end(), urgent);
            heap.push_back(std::move(right));
            std::push_heap(heap.begin(), heap.end(), urgent);
        }
    }
    for (P& p : heap) out.push_back(std::move(p));
    std::sort(out.begin(), out.end(), [](const P& x, const P& y) { return detail::before(x, y); });
    rep.error = 0;
    for (const P& p : out) rep.error += p.err;
    if (rep.error <= lim.target) rep.budgetReached = false;
    Tally& t = tally();
    ++t.integrals;
    t.panels += rep.panels;
    return rep;
}

}  // namespace quad
}  // namespace tarvolen

#endif
