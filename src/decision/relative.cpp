// The relative lift p1 / p2 - 1: its tail probability and its interval.
//
// The tails are the fast engine's (fast::ratioTail): P(p1 >= (1 + delta) p2)
// and its complement, each one bounded integral of the narrower posterior's
// density times the other's distribution function, with the sides' spikes
// and mirror images handled as for the difference.
//
// The interval's ends are searched on the log ratio u = log(1 + delta), in
// which the tail is a smooth, monotone function on the whole line (the lift
// itself is squeezed against -1 and heavy on the right): a bracket grown
// from a normal approximation of log p1 - log p2 (quad::bracket), then
// TOMS 748 (quad::solve), both under a budget and polling for interrupts.
// The lower end inverts the lower tail P(lift < delta) = tailProb directly,
// so a tailProb near 1e-16 is met without forming 1 - tailProb.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/trigamma.hpp>

#include "decision/decision.h"
#include "fast/beta.h"
#include "fast/engine.h"
#include "quad/roots.h"
#include "quad/shortfall.h"

namespace tarvolen {
namespace decision {

using fast::Beta;

namespace {

double kNaN() { return std::numeric_limits<double>::quiet_NaN(); }

// A search stops when the tail is this close to its target.
constexpr double kTargetTol = 1e-13;
// Evaluations of the tail: growing the bracket, then inside it.
constexpr std::uintmax_t kBracketEvals = 80;
constexpr std::uintmax_t kSolveEvals = 100;
// A result whose tail misses its target by more than this, with room left
// in the bracket, is noted as a shortfall.
constexpr double kShortfallError = 1e-11;

// The search range of u: from the smallest lift above -1 (delta = -1 +
// 2^-53 ... u = log(2^-53)) to the largest finite ratio.
const double kMinU = std::log(std::numeric_limits<double>::epsilon() / 2);
const double kMaxU = std::log(std::numeric_limits<double>::max());

// The end with P(lift >= end) = q (upper) or P(lift < end) = q (lower).
double liftEnd(const Beta& arm1, const Beta& arm2, double q, bool upper) {
    using boost::math::digamma;
    using boost::math::trigamma;
    const fast::Policy pol;
    // The log ratio's mean and standard deviation (digamma and trigamma
    // differences), for the start only.
    const double mean = (digamma(arm1.a, pol) - digamma(arm1.a + arm1.b, pol)) -
                        (digamma(arm2.a, pol) - digamma(arm2.a + arm2.b, pol));
    double sd = std::sqrt((trigamma(arm1.a, pol) - trigamma(arm1.a + arm1.b, pol)) +
                          (trigamma(arm2.a, pol) - trigamma(arm2.a + arm2.b, pol)));
    if (!(sd > 0) || !std::isfinite(sd)) sd = 1;
    // q in (0, 1): erfc_inv(2 q) is finite.
    const double z = std::sqrt(2.0) * boost::math::erfc_inv(2 * q, pol);

    // The tails' target and the distance at which the search stops: 1e-13,
    // or a thousandth of a smaller q (a small tail met to a small relative
    // error, as the difference's ends are).
    const double stopAt = std::min(kTargetTol, 1e-3 * q);
    const double target = 0.1 * stopAt;
    double bestU = kNaN(), bestErr = std::numeric_limits<double>::infinity();
    // The tails' own shortfall notes: what matters of them is the note of
    // the tail at the end returned, and of any tail whose side of q its
    // error leaves in doubt (which could have misled the bracket).  A tail
    // that missed its target far from the root, or at a point the search
    // passed through (a lift of 5e-324, whose ratio rounds to 1), says
    // nothing about the end.  The notes are kept per evaluation and only
    // those are passed on, when the search ends (also by an exception).
    struct Notes {
        double before = quad::takeShortfall();
        double atBest = 0, inDoubt = 0;
        ~Notes() {
            quad::noteShortfall(before);
            if (atBest > 0) quad::noteShortfall(atBest);
            if (inDoubt > 0) quad::noteShortfall(inDoubt);
        }
    } notes;
    // f(u) = tail - q, decreasing in u for the upper tail; the lower tail is
    // negated so that f decreases in both.
    auto f = [&](double u) {
        const double delta = std::expm1(u);
        const double tail = fast::ratioTailTo(arm1, arm2, delta, upper, target);
        const double note = quad::takeShortfall();
        const double diff = tail - q;
        if (!(note <= std::fabs(diff))) {
            notes.inDoubt = std::isnan(note) ? note : std::max(notes.inDoubt, note);
        }
        if (std::fabs(diff) < bestErr) {
            bestErr = std::fabs(diff);
            bestU = u;
            notes.atBest = note;
        }
        if (std::fabs(diff) <= stopAt) return 0.0;
        return upper ? diff : -diff;
    };
    const double start =
        std::min(kMaxU, std::max(kMinU, upper ? mean + z * sd : mean - z * sd));
    quad::Bracket b{};
    try {
        b = quad::bracket(f, start, sd, kMinU, kMaxU, true, kBracketEvals);
    } catch (const quad::NoBracket&) {
        // No sign change within the range: the end lies beyond a limit.
        // f > 0 at the top: the tail at the largest ratio still exceeds q
        // (upper: the end is +Inf; lower: P(lift < max) < q, also +Inf);
        // f < 0 at the bottom: -1.
        const double fTop = f(kMaxU);
        if (fTop > 0) return std::numeric_limits<double>::infinity();
        const double fBottom = f(kMinU);
        if (fBottom < 0) return -1.0;
        if (!(bestErr <= kShortfallError)) quad::noteShortfall(bestErr);
        return std::expm1(bestU);
    }
    if (b.flo == 0) return std::expm1(b.lo);
    if (b.fhi == 0) return std::expm1(b.hi);
    quad::RootReport r = quad::solve(f, b.lo, b.hi, b.flo, b.fhi, kSolveEvals);
    // Still short: the tail jumps inside the bracket (two spikes at one
    // end, whose mass within 1e-320 of a lift of 0 can be a fifth of the
    // whole) or the root lies at 0, where the solver's relative tolerance
    // is never met.  Bisection in the doubles' order narrows it to two
    // adjacent ones; the better of them is the end (the one nearest the
    // root that a double can hold).
    if (bestErr > stopAt && r.lo < r.hi) {
        const quad::RootReport rb = quad::bisectDoubles(f, r.lo, r.hi, true);
        if (rb.lo == rb.hi) return std::expm1(rb.lo);
        r.lo = rb.lo;
        r.hi = rb.hi;
    }
    // Short of the target with room left: the bracket's lifts more than a
    // few ulps apart (near -1 one ulp of the lift is a large step of the
    // ratio, and the tail can come no closer).
    const double dlo = std::expm1(r.lo), dhi = std::expm1(r.hi);
    const double room = 4 * std::numeric_limits<double>::epsilon() *
                        std::max(std::fabs(dlo), std::fabs(dhi));
    const bool adjacent = std::nextafter(r.lo, r.hi) == r.hi;
    if (bestErr > kShortfallError && dhi - dlo > room && !adjacent) quad::noteShortfall(bestErr);
    return std::expm1(bestU);
}

void checkTailProb(double q) {
    if (!(q > 0 && q <= 0.5)) {
        throw std::domain_error("relative interval: tailProb must be in (0, 0.5]; got " +
                                std::to_string(q));
    }
}

}  // namespace

double relativeTail(const Beta& arm1, const Beta& arm2, double delta) {
    if (std::isnan(delta)) throw std::domain_error("relativeTail: delta is not a number");
    return fast::ratioTail(arm1, arm2, delta, true);
}

double relativeCILow(const Beta& arm1, const Beta& arm2, double tailProb) {
    checkTailProb(tailProb);
    // From 1/4 on (1 - tailProb exact) as the upper end's search of P(lift
    // >= end) = 1 - tailProb: at 1/2 both ends are the same median.
    if (tailProb >= 0.25) return liftEnd(arm1, arm2, 1 - tailProb, true);
    return liftEnd(arm1, arm2, tailProb, false);
}

double relativeCIHigh(const Beta& arm1, const Beta& arm2, double tailProb) {
    checkTailProb(tailProb);
    return liftEnd(arm1, arm2, tailProb, true);
}

}  // namespace decision
}  // namespace tarvolen
