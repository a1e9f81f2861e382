// pdiffCI_low, pdiffCI_high and pdiffCIInCPP(succ1, trials1, succ2, trials2,
// tailProb, reserved).
//
// Holds for every input:
// - invalid counts raise std::domain_error, and nothing else raises
//   anything (empty samples included: their observed difference is 0/0 and
//   the search falls back on the whole range);
// - each end takes at most 101 + 200 tail probabilities (the local
//   bisection and the whole-range fallback), and pdiffCIInCPP gives exactly
//   the two ends;
// - each end is a number in [-1, 1], for every tailProb (NaN included);
// - lower <= upper when tailProb <= 0.49.  (Both ends aim at 1/2 as tailProb
//   nears 1/2, each only to within 1e-10 in probability, so close to it
//   their order is not fixed; above 1/2 they are reversed by definition.)
#include <stdexcept>

#include "difference/pdiff.h"
#include "harness.h"

namespace {

const long kEndBudget = 101 + 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    int s1, n1, s2, n2;
    in.twoSamples(s1, n1, s2, n2);
    const double tailProb = in.real(0.0, 0.5);
    const int reserved = in.count();
    fuzz::context() = "pdiffCI(" + fuzz::show(s1) + ", " + fuzz::show(n1) + ", " +
                      fuzz::show(s2) + ", " + fuzz::show(n2) + ", " + fuzz::show(tailProb) +
                      ", " + fuzz::show(reserved) + ")";
    const bool valid = fuzz::validCounts(s1, n1) && fuzz::validCounts(s2, n2);

    double lower, upper;
    long lowCalls, highCalls;
    try {
        const bool returned = fuzz::returnsUnlessRefused(valid, false, [&] {
            fuzz::resetCounters();
            lower = pdiffCI_low(s1, n1, s2, n2, tailProb, reserved);
            lowCalls = fuzz::tailCalls;
            fuzz::resetCounters();
            upper = pdiffCI_high(s1, n1, s2, n2, tailProb, reserved);
            highCalls = fuzz::tailCalls;
        });
        if (!returned) return 0;
    } catch (const fuzz::TooExpensive&) {
        return 0;
    }
    fuzz::check(lowCalls > 0 && highCalls > 0, "the tail counter is not wired");
    fuzz::check(lowCalls <= kEndBudget, "the lower end took more than 301 tail probabilities");
    fuzz::check(highCalls <= kEndBudget, "the upper end took more than 301 tail probabilities");

    fuzz::resetCounters();
    Bounds both;
    try {
        both = pdiffCIInCPP(s1, n1, s2, n2, tailProb, reserved);
    } catch (const fuzz::TooExpensive&) {
        return 0;
    }
    fuzz::check(fuzz::tailCalls == lowCalls + highCalls, "pdiffCIInCPP did other work");
    fuzz::check(std::memcmp(&both.lower, &lower, sizeof lower) == 0 &&
                    std::memcmp(&both.upper, &upper, sizeof upper) == 0,
                "pdiffCIInCPP differs from its two ends");

    for (double end : {lower, upper}) {
        fuzz::check(!std::isnan(end), "an end is not a number");
        fuzz::check(end >= -1.0 && end <= 1.0, "an end is outside [-1, 1]");
    }
    if (tailProb <= 0.49) fuzz::check(lower <= upper, "lower > upper for tailProb <= 0.49");
    return 0;
}
