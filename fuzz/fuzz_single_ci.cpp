// singleCIInCPP(succ, trials, alphaLevel, reserved).
//
// Holds for every input:
// - invalid counts (succ < 0, succ > trials) and the empty sample (trials = 0,
//   whose sample proportion is 0/0) raise std::domain_error, and nothing else
//   raises anything;
// - otherwise both ends are numbers with 0 <= lower <= upper <= 1, whatever
//   alphaLevel is (NaN and values outside [0, 1] included);
// - at most 100 pairs of cdf evaluations, and a search that stopped early
//   stopped because the interval's mass is within 1e-10 of 1 - alphaLevel
//   (or that distance is not a number).
#include <stdexcept>

#include <boost/math/distributions/beta.hpp>

#include "harness.h"
#include "single/single_ci.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    int succ, trials;
    in.sample(succ, trials);
    const double alpha = in.real(0.0, 1.0);
    const int reserved = in.count();
    fuzz::context() = "singleCIInCPP(" + fuzz::show(succ) + ", " + fuzz::show(trials) + ", " +
                      fuzz::show(alpha) + ", " + fuzz::show(reserved) + ")";

    const bool valid = fuzz::validCounts(succ, trials) && trials > 0;
    fuzz::resetCounters();
    Bounds b;
    if (!fuzz::returnsUnlessRefused(valid, false,
                                    [&] { b = singleCIInCPP(succ, trials, alpha, reserved); })) {
        return 0;
    }
    fuzz::check(fuzz::cdfCalls > 0, "the cdf counter is not wired to the search");
    fuzz::check(fuzz::cdfCalls % 2 == 0 && fuzz::cdfCalls <= 200, "more than 100 cdf pairs");
    fuzz::check(!std::isnan(b.lower) && !std::isnan(b.upper), "an end is not a number");
    fuzz::check(0.0 <= b.lower && b.lower <= b.upper && b.upper <= 1.0,
                "not 0 <= lower <= upper <= 1");

    if (fuzz::cdfCalls < 200) {
        const boost::math::beta_distribution<double> post(static_cast<double>(succ) + 1.0,
                                                          static_cast<double>(trials) - succ + 1.0);
        const double err = (boost::math::cdf(post, b.upper) - boost::math::cdf(post, b.lower)) -
                           (1.0 - alpha);
        fuzz::check(!(std::fabs(err) > 1e-10), "stopped early away from 1 - alphaLevel");
    }
    return 0;
}
