#ifndef TARVOLEN_QUAD_ROOTS_H
#define TARVOLEN_QUAD_ROOTS_H

// The bracketed root finder every search shares: Boost's TOMS 748
// (boost/math/tools/toms748_solve.hpp) under an evaluation budget, with an
// interrupt poll at every evaluation, and a bracket search that grows a step
// geometrically inside hard limits.  Budget in, the amount used out, as in
// Boost's roots.
//
// f must be continuous and change sign over the bracket (or vanish at an
// end).  The result is the final bracket; a caller that wants the point
// whose value is smallest keeps it itself (the engines' functors do).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/math/tools/toms748_solve.hpp>

#include "fast/beta.h"
#include "quad/tally.h"
#include "util/interrupt.h"

namespace tarvolen {
namespace quad {

// No sign change was found where one must be: raised with what was
// searched, for the caller to report or handle.
class NoBracket : public std::runtime_error {
public:
    explicit NoBracket(const std::string& what) : std::runtime_error(what) {}
};

struct RootReport {
    double lo, hi;                // the final bracket
    std::uintmax_t evaluations;   // used
    bool budgetReached;           // stopped by the budget, not the tolerance
};

// A root of f in [lo, hi], f(lo) = flo and f(hi) = fhi of opposite signs (or
// one of them 0), to `bits` bits of relative accuracy in the argument (at
// most the double's 53), with at most maxEvals evaluations of f.
template <class F>
RootReport solve(const F& f, double lo, double hi, double flo, double fhi,
                 std::uintmax_t maxEvals, int bits = 52) {
    if (flo == 0) return RootReport{lo, lo, 0, false};
    if (fhi == 0) return RootReport{hi, hi, 0, false};
    if ((flo > 0) == (fhi > 0)) {
        throw NoBracket("root search: no sign change on [" + std::to_string(lo) + ", " +
                        std::to_string(hi) + "]");
    }
    Tally& t = tally();
    ++t.searches;
    auto polled = [&](double x) {
        pollInterrupt();
        ++t.evaluations;
        return f(x);
    };
    std::uintmax_t iterations = maxEvals;
    const auto r = boost::math::tools::toms748_solve(
        polled, lo, hi, flo, fhi, boost::math::tools::eps_tolerance<double>(bits), iterations,
        fast::Policy());
    return RootReport{r.first, r.second, iterations, iterations >= maxEvals};
}

// The sign change of f on [lo, hi] narrowed to two adjacent doubles, by
// bisection in the order of the doubles themselves (the midpoint of their
// ordered bit patterns): each step halves the count of doubles between the
// ends, so at most 64 evaluations reach adjacent ones from any bracket,
// across 0 and through the subnormals alike.  Where f jumps (a spike's mass
// within 1e-320 of a point) or TOMS 748's relative tolerance cannot be met
// (a root at 0), this is what is left to do; only the sign of f is used.
// loPositive: f(lo) > 0 (then f(hi) <= 0), or the reverse.
template <class F>
RootReport bisectDoubles(const F& f, double lo, double hi, bool loPositive,
                         std::uintmax_t maxEvals = 70) {
    auto key = [](double x) {
        std::int64_t i;
        std::memcpy(&i, &x, sizeof i);
        // Negative doubles in reverse: the keys are then in the doubles' order.
        return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
    };
    auto unkey = [](std::int64_t k) {
        const std::int64_t i = k < 0 ? std::numeric_limits<std::int64_t>::min() - k : k;
        double x;
        std::memcpy(&x, &i, sizeof x);
        return x;
    };
    if (!(lo < hi)) return RootReport{lo, hi, 0, false};
    std::int64_t klo = key(lo), khi = key(hi);
    // The count of steps between the keys, in unsigned arithmetic: from
    // -DBL_MAX to DBL_MAX it exceeds the largest int64.
    auto gap = [&] { return static_cast<std::uint64_t>(khi) - static_cast<std::uint64_t>(klo); };
    std::uintmax_t used = 0;
    Tally& t = tally();
    ++t.searches;
    while (gap() > 1 && used < maxEvals) {
        pollInterrupt();
        const std::int64_t kmid =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(klo) + gap() / 2);
        const double fm = f(unkey(kmid));
        ++used;
        ++t.evaluations;
        if (fm == 0) return RootReport{unkey(kmid), unkey(kmid), used, false};
        if ((fm > 0) == loPositive) {
            klo = kmid;
        } else {
            khi = kmid;
        }
    }
    return RootReport{unkey(klo), unkey(khi), used, gap() > 1};
}

// A bracket [lo, hi] around a sign change of f that falls (decreasing) or
// rises in x, searched from `start` by steps of `step` (> 0) doubled each
// time, never past [minX, maxX], with at most maxEvals evaluations of f.
// Throws NoBracket if the limits or the budget are reached first.
struct Bracket {
    double lo, hi, flo, fhi;
    std::uintmax_t evaluations;
};

template <class F>
Bracket bracket(const F& f, double start, double step, double minX, double maxX,
                bool decreasing, std::uintmax_t maxEvals) {
    if (!(minX <= start && start <= maxX) || !(step > 0)) {
        throw std::invalid_argument("bracket: start outside its limits, or a step <= 0");
    }
    std::uintmax_t used = 0;
    Tally& t = tally();
    ++t.searches;
    auto eval = [&](double x) {
        pollInterrupt();
        ++used;
        ++t.evaluations;
        return f(x);
    };
    const double f0 = eval(start);
    if (f0 == 0) return Bracket{start, start, f0, f0, used};
    // Move towards the root: right where f is on the side it starts on.
    const bool right = decreasing ? f0 > 0 : f0 < 0;
    double x = start, fx = f0;
    while (used < maxEvals) {
        double next = right ? x + step : x - step;
        if (right ? !(next < maxX) : !(next > minX)) next = right ? maxX : minX;
        const double fn = eval(next);
        if (fn == 0 || (fn > 0) != (fx > 0)) {
            if (right) return Bracket{x, next, fx, fn, used};
            return Bracket{next, x, fn, fx, used};
        }
        if (next == (right ? maxX : minX)) break;
        x = next;
        fx = fn;
        step *= 2;
    }
    throw NoBracket("root search: no sign change found from " + std::to_string(start) +
                    " within [" + std::to_string(minX) + ", " + std::to_string(maxX) + "] in " +
                    std::to_string(used) + " evaluations");
}

}  // namespace quad
}  // namespace tarvolen

#endif
