// pdiffInCPP(succ1, trials1, succ2, trials2, delta, tol), tol >= 1e-12.
//
// The tolerance is kept at 1e-12 or above (NaN too is raised to 1e-12): near
// the integrator's floor of 1.1e-18 a call on counts near the int limit can
// take tens of seconds, which would drown the search.
//
// Holds for every input:
// - invalid counts raise std::domain_error; so may delta = +Inf (the
//   integrand is evaluated at an infinite point); nothing else raises;
// - the result is a finite number; for tol <= 1e-10 it lies in
//   [-1e-9, 1 + 1e-9], widened for a posterior pinned near 1 with many
//   trials (see rangeSlack);
// - P(p1 - p2 >= d) + P(p2 - p1 >= -d) = 1: the two calls with the samples
//   swapped and the shift negated add up to 1 within 1e-7 (plus twice the
//   pinned-posterior slack) when tol <= 1e-10 and delta is finite.  This
//   catches mass that one of the two integrations missed; 1e-7 is far above
//   the integration error but leaves room for the start rule's loosening of
//   the tolerance, which has been seen to reach 6.5e-8 at tol = 1e-10.
//
// A call cut off after kIntegrandCutoff evaluations is skipped (harness.h).
// Tolerance 1e-12 does not keep a call cheap when the probability is tiny
// but not 0: pdiffInCPP(17243, 17310, 999902, 999902, 0, 1e-12) = 4.4e-121
// takes 5.7 * 10^7 evaluations (50 s; 1.3 * 10^6 and 1 s at tol = 1e-10), as
// the integrator resolves, relative to that tiny value, a rise near 1 where
// doubles are 2^-53 apart.
#include <stdexcept>

#include "difference/pdiff.h"
#include "harness.h"

namespace {

// How far outside [0, 1] a result may lie at tol <= 1e-10: 1e-9, plus, for
// each posterior with mean above 1/2, trials * 2^-53 (trials + 2, for the
// prior).
// Doubles just below 1 are 2^-53 apart, and the density (n + 1) t^n of a
// sample of n successes out of n changes by a relative n * 2^-53 when a
// quadrature node is rounded there: with 10^8 trials and more the node
// rounding alone moves the result by more than 1e-9 (1 + 1.2e-8 is seen for
// pdiffInCPP(10^9, 10^9, 0, 0, 0, 1e-10), whose value is 1 - 1e-9).  This is
// a limit of integrating in that frame, reported, not mended here.
double rangeSlack(int s1, int n1, int s2, int n2) {
    double slack = 1e-9;
    const int counts[2][2] = {{s1, n1}, {s2, n2}};
    for (const auto& c : counts) {
        const double a = static_cast<double>(c[0]) + 1.0;
        const double b = static_cast<double>(c[1]) - c[0] + 1.0;
        if (a > b) slack += (a + b) * 0x1p-53;
    }
    return slack;
}

// One call, checked; returns false when it raised the allowed exception.
bool tail(int s1, int n1, int s2, int n2, double delta, double tol, double& out) {
    const bool valid = fuzz::validCounts(s1, n1) && fuzz::validCounts(s2, n2);
    fuzz::resetCounters();
    if (!fuzz::returnsUnlessRefused(valid, delta == fuzz::kInf,
                                    [&] { out = pdiffInCPP(s1, n1, s2, n2, delta, tol); })) {
        return false;
    }
    fuzz::check(fuzz::integrandCalls > 0, "the integrand counter is not wired");
    fuzz::check(!std::isnan(out), "the probability is not a number");
    // The range holds at the R default tolerance 1e-10 and finer.  A looser
    // one bounds little: the start rule may loosen it by orders of magnitude
    // (tol = 0.9 gives 2.0 for pdiffInCPP(71, 11776, 35, 71, -0.902, 0.9),
    // tol = 1e-3 gives 1 + 1.2e-9), so above 1e-10 only finiteness counts.
    fuzz::check(std::isfinite(out), "the probability is not finite");
    if (tol <= 1e-10) {
        const double slack = rangeSlack(s1, n1, s2, n2);
        fuzz::check(out >= -slack && out <= 1.0 + slack,
                    "the probability is outside [0, 1] by more than the slack");
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    int s1, n1, s2, n2;
    in.twoSamples(s1, n1, s2, n2);
    const double delta = in.real(-1.0, 1.0);
    // Mostly log-uniform in [1e-12, 1e-6], often the R default 1e-10, now
    // and then any double (raised to 1e-12 when below it or NaN).
    double tol;
    switch (in.byte() % 4) {
        case 0:
        case 1: tol = std::pow(10.0, -6.0 - 6.0 * in.fraction()); break;
        case 2: tol = 1e-10; break;
        default: tol = std::fabs(in.real(1e-12, 1e-6)); break;
    }
    if (!(tol >= 1e-12)) tol = 1e-12;
    fuzz::context() = "pdiffInCPP(" + fuzz::show(s1) + ", " + fuzz::show(n1) + ", " +
                      fuzz::show(s2) + ", " + fuzz::show(n2) + ", " + fuzz::show(delta) + ", " +
                      fuzz::show(tol) + ")";

    try {
        double p;
        if (!tail(s1, n1, s2, n2, delta, tol, p)) return 0;
        if (tol <= 1e-10 && std::isfinite(delta)) {
            double q;
            if (!tail(s2, n2, s1, n1, -delta, tol, q)) fuzz::fail("the swapped call raised");
            const double slack = 1e-7 + 2 * rangeSlack(s1, n1, s2, n2);
            fuzz::check(std::fabs(p + q - 1.0) <= slack, "P(D >= d) + P(-D >= -d) is not 1");
        }
    } catch (const fuzz::TooExpensive&) {
    }
    return 0;
}
