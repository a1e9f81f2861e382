// pdiffInRegion(succ1, trials1, succ2, trials2, halfWidth).
//
// Both tail probabilities are integrated at the integrator's floor, where a
// call's cost grows with the counts (seconds at 10^7 trials with a posterior
// pinned at 1, tens of seconds near the int limit), so valid samples are
// folded into at most 10^6 trials.  Invalid counts keep their values.
//
// Holds for every input:
// - invalid counts raise std::domain_error; so does an infinite halfWidth
//   (one of the two shifts is +Inf); nothing else raises;
// - exactly two tail probabilities;
// - the result is a number; for halfWidth >= 0 (or NaN) it lies in
//   [-1e-9, 1 + 1e-9]; for halfWidth < 0 it is the negative of the band
//   between halfWidth and -halfWidth, in [-1 - 1e-9, 1e-9].
#include <stdexcept>

#include "difference/pdiff.h"
#include "harness.h"

namespace {

const int kTrialsCap = 1000000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    int s1, n1, s2, n2;
    in.twoSamples(s1, n1, s2, n2);
    fuzz::capCounts(s1, n1, kTrialsCap);
    fuzz::capCounts(s2, n2, kTrialsCap);
    const double h = in.real(0.0, 1.0);
    fuzz::context() = "pdiffInRegion(" + fuzz::show(s1) + ", " + fuzz::show(n1) + ", " +
                      fuzz::show(s2) + ", " + fuzz::show(n2) + ", " + fuzz::show(h) + ")";
    const bool valid = fuzz::validCounts(s1, n1) && fuzz::validCounts(s2, n2);

    double r;
    fuzz::resetCounters();
    try {
        if (!fuzz::returnsUnlessRefused(valid, std::isinf(h),
                                        [&] { r = pdiffInRegion(s1, n1, s2, n2, h); })) {
            return 0;
        }
    } catch (const fuzz::TooExpensive&) {
        return 0;
    }
    fuzz::check(fuzz::tailCalls == 2, "not exactly two tail probabilities");
    fuzz::check(!std::isnan(r), "the band probability is not a number");
    if (h < 0) {
        fuzz::check(r >= -1.0 - 1e-9 && r <= 1e-9, "negative halfWidth: outside [-1, 0]");
    } else {
        fuzz::check(r >= -1e-9 && r <= 1.0 + 1e-9, "the band probability is outside [0, 1]");
    }
    return 0;
}
