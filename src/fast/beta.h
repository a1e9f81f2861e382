#ifndef TARVOLEN_FAST_BETA_H
#define TARVOLEN_FAST_BETA_H

// Evaluation of Beta(a, b) for the fast engine: the distribution function,
// its complement and the density, through Boost.Math's incomplete beta
// functions under a policy that does not promote double to long double.
//
// Double loses accuracy only in one corner: a few successes with huge
// counts (a small shape against a huge sum), where the pointwise cdf error
// in double reaches ~1e-9.  There the same functions run in long double.
// needsLongDouble() is the switching rule; it is measured, not guessed (see
// the engine's tests).
//
// Shapes are real, a, b > 0 and finite; arguments x outside [0, 1] are the
// callers' to avoid.  Errors are Boost's: std::domain_error and friends.
//
// PROVISIONAL: this header is the contract the other core folders build on.
// The engine owns it and may refine the rule and the implementation, but
// keeps these names and meanings.

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/beta.hpp>

namespace tarvolen {
namespace fast {

using Policy = boost::math::policies::policy<boost::math::policies::promote_float<false>,
                                             boost::math::policies::promote_double<false>>;

// A Beta distribution by its real shapes.
struct Beta {
    double a;
    double b;
};

// True where double evaluation measurably loses accuracy.
inline bool needsLongDouble(const Beta& p) {
    const double lo = p.a < p.b ? p.a : p.b;
    return lo <= 64 && p.a + p.b > 1e5;
}

// P(X <= x).
inline double cdf(const Beta& p, double x) {
    if (x <= 0) return 0.0;
    if (x >= 1) return 1.0;
    if (needsLongDouble(p)) {
        return static_cast<double>(boost::math::ibeta(static_cast<long double>(p.a),
                                                      static_cast<long double>(p.b),
                                                      static_cast<long double>(x), Policy()));
    }
    return boost::math::ibeta(p.a, p.b, x, Policy());
}

// P(X > x), never formed as 1 - cdf.
inline double sf(const Beta& p, double x) {
    if (x <= 0) return 1.0;
    if (x >= 1) return 0.0;
    if (needsLongDouble(p)) {
        return static_cast<double>(boost::math::ibetac(static_cast<long double>(p.a),
                                                       static_cast<long double>(p.b),
                                                       static_cast<long double>(x), Policy()));
    }
    return boost::math::ibetac(p.a, p.b, x, Policy());
}

// The density at x in (0, 1).
inline double pdf(const Beta& p, double x) {
    if (needsLongDouble(p)) {
        return static_cast<double>(boost::math::ibeta_derivative(
            static_cast<long double>(p.a), static_cast<long double>(p.b),
            static_cast<long double>(x), Policy()));
    }
    return boost::math::ibeta_derivative(p.a, p.b, x, Policy());
}

}  // namespace fast
}  // namespace tarvolen

#endif
