// Forced into the fuzz build of single/single_ci.cpp (clang -include), and
// into no other file: it includes the Beta distribution first, so that the
// source's own include of it is a no-op, and then renames the source's calls
// of boost::math::cdf to a counting wrapper.  The source itself is unchanged.
#ifndef TARVOLEN_FUZZ_COUNT_CDF_H
#define TARVOLEN_FUZZ_COUNT_CDF_H

#include <boost/math/distributions/beta.hpp>

namespace fuzz {
extern long cdfCalls;
}

namespace boost {
namespace math {

template <class RealType, class Policy>
inline RealType counted_cdf(const beta_distribution<RealType, Policy>& dist,
                            const RealType& x) {
    ++fuzz::cdfCalls;
    return cdf(dist, x);
}

}  // namespace math
}  // namespace boost

#define cdf counted_cdf

#endif
