#ifndef TARVOLEN_FAST_BETA_H
#define TARVOLEN_FAST_BETA_H

// Evaluation of Beta(a, b) for the fast engine: the distribution function,
// its complement and the density, through Boost.Math's incomplete beta
// functions under a policy that does not promote double to long double.
//
// Where double measurably loses accuracy, measured against 50-digit
// evaluation of the same functions (bench/fast/rule.cpp; grid of shapes from
// 1 to 1e9, points from -8 to +8 standard deviations):
//
// - Integer a from 2 to 39 with an integer b: Boost's incomplete beta takes
//   a finite-sum path whose error grows with b, about 1e-17 * b in double
//   (1.2e-8 at b = 1e9) and 1e-20 * b in long double (1e-11 at b = 1e9), so
//   long double does not cure it.  Non-integer shapes, a >= 40, and the
//   mirrored case (small integer b, huge a) are accurate to 5e-15.  Here the
//   distribution function is the binomial sum
//       P(X > x) = sum_{j < a} C(n, j) x^j (1 - x)^(n - j),  n = a + b - 1,
//   taken by its term recurrence from (1 - x)^n = exp(n log1p(-x)); its
//   relative error is about (n x + a) * eps, below 1e-13 wherever the value
//   exceeds 1e-300 (usesBinomialSum()).
// - Both shapes large: the density's relative error in double grows with the
//   smaller shape (2e-13 at 5e4, 8e-13 at 1e5, 2e-12 at 1e6, 2e-11 at 5e8),
//   the distribution function's to 9e-13 at a = b = 5e8.  In long double
//   both stay below 3e-14.  needsLongDouble() is that rule: the smaller
//   shape above kLongDoubleShape.
//
// - A shape of exactly 1: closed forms, F(x) = 1 - (1 - x)^b (a = 1) or
//   x^a (b = 1), and the density likewise, through exp, log1p and expm1.
//   Their relative error is about |b log1p(-x)| eps, below 1e-14 wherever
//   the values matter, where Boost's density has 2e-13; and they cost a
//   fraction (succ = 0 or succ = trials under the uniform prior).
//
// - Both shapes exactly 1/2 (no data under the Jeffreys prior): the
//   arcsine law, F(x) = (2 / pi) asin(sqrt(x)), from the side where the
//   value is small, 1 - F(x) the same at 1 - x.  Boost's complement there
//   is off by up to 3.5e-9 next to 0 (sf(1e-18) came out as exactly 1, for
//   1 - 6.4e-10), which a tail integral against such a posterior inherits
//   (P(p1 >= 2^-30 p2) for 0/0 against 1 of 1e6: 5.6e-10).  The closed
//   forms are within a few ulps of the value everywhere.
//
// Shapes are real, a, b > 0 and finite; arguments x outside [0, 1] give the
// limits 0 and 1.  Errors are Boost's: std::domain_error and friends.
//
// This header is the contract the other core folders build on: the names
// and their meanings stay.

#include <cmath>
#include <stdexcept>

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

// The supported range of a posterior's shapes: a prior shape in [0.001,
// 1e9] plus a count up to 2147483647.  The engines' entry points refuse
// shapes outside it (std::domain_error naming the shape and the bound):
// below 0.001 the spike at an end puts mass below the smallest double (at
// 0.001, 47% of the mass lies below 4.9e-324), above the top the Beta
// functions and the windows are not measured.
constexpr double kMinShape = 0.001;
constexpr double kMaxShape = 1e9 + 2147483647.0;

// The range check for one shape; `what` names it in the message, e.g.
// "shape a of the first posterior".  Non-finite shapes and shapes <= 0 are
// the callers' own checks (their messages differ); this one is for the
// finite, positive ones outside the range.
inline bool shapeInRange(double s) { return s >= kMinShape && s <= kMaxShape; }

// The smaller shape above which the distribution function runs in long
// double, and the one above which the density does (the density costs a
// fraction of the distribution function, and loses accuracy sooner).  The
// measurement tools may override them to measure the rule itself.
#ifndef TARVOLEN_FAST_CDF_LONG_DOUBLE_SHAPE
#define TARVOLEN_FAST_CDF_LONG_DOUBLE_SHAPE 1e7
#endif
#ifndef TARVOLEN_FAST_PDF_LONG_DOUBLE_SHAPE
#define TARVOLEN_FAST_PDF_LONG_DOUBLE_SHAPE 1e5
#endif
constexpr double kLongDoubleShape = TARVOLEN_FAST_CDF_LONG_DOUBLE_SHAPE;
constexpr double kLongDoubleDensityShape = TARVOLEN_FAST_PDF_LONG_DOUBLE_SHAPE;

inline double smallerShape(const Beta& p) { return p.a < p.b ? p.a : p.b; }

// True where double evaluation of the distribution function measurably
// loses accuracy (see above).
inline bool needsLongDouble(const Beta& p) { return smallerShape(p) > kLongDoubleShape; }

// The same for the density.
inline bool densityNeedsLongDouble(const Beta& p) {
    return smallerShape(p) > kLongDoubleDensityShape;
}

// Integer a in [2, 39] with an integer b and a + b above kBinomialSumFrom:
// the distribution function is the binomial sum (see above).  Below that
// sum, Boost's own error stays under 2e-14.
constexpr double kBinomialSumFrom = 1000;

inline bool usesBinomialSum(const Beta& p) {
    return p.a >= 2 && p.a <= 39 && p.a == std::floor(p.a) && p.b == std::floor(p.b) &&
           p.a + p.b > kBinomialSumFrom && p.a + p.b < 9e15;
}

namespace detail {

// P(X > x) for usesBinomialSum() shapes, 0 < x < 1: the terms j = 0..a-1 of
// Binomial(n, x), n = a + b - 1.  Terms rise while j < n x; their sum is
// formed in increasing j, all terms positive.
inline double binomialSf(const Beta& p, double x) {
    const double n = p.a + p.b - 1;
    const int k = static_cast<int>(p.a);
    const double ratio = x / (1 - x);
    double term = std::exp(n * std::log1p(-x));
    double sum = term;
    for (int j = 0; j + 1 < k; ++j) {
        term *= (n - j) / (j + 1) * ratio;
        sum += term;
    }
    return sum < 1 ? sum : 1.0;
}

// P(X <= x) for the same shapes where P(X > x) > 1/2: the terms j >= a,
// summed until they stop mattering.
inline double binomialCdfLow(const Beta& p, double x) {
    const double n = p.a + p.b - 1;
    const int k = static_cast<int>(p.a);
    const double ratio = x / (1 - x);
    // t_k from t_0, as in binomialSf.
    double term = std::exp(n * std::log1p(-x));
    for (int j = 0; j < k; ++j) term *= (n - j) / (j + 1) * ratio;
    double sum = term;
    for (int j = k; j < k + 100000 && j < n; ++j) {
        term *= (n - j) / (j + 1) * ratio;
        sum += term;
        if (term <= sum * 1e-18 && (n - j) * ratio < j + 1) break;
    }
    return sum;
}

}  // namespace detail

namespace detail {

// The arcsine law's mass below x (x <= 1/2, where it is at most 1/2).
inline double arcsineBelow(double x) {
    constexpr double kTwoOverPi = 0.63661977236758134308;
    return kTwoOverPi * std::asin(std::sqrt(x));
}

}  // namespace detail

// P(X <= x).
inline double cdf(const Beta& p, double x) {
    if (x <= 0) return 0.0;
    if (x >= 1) return 1.0;
    if (p.a == 1) return -std::expm1(p.b * std::log1p(-x));
    if (p.b == 1) return std::exp(p.a * std::log(x));
    if (p.a == 0.5 && p.b == 0.5) {
        return x <= 0.5 ? detail::arcsineBelow(x) : 1.0 - detail::arcsineBelow(1 - x);
    }
    if (usesBinomialSum(p)) {
        const double upper = detail::binomialSf(p, x);
        return upper <= 0.5 ? 1.0 - upper : detail::binomialCdfLow(p, x);
    }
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
    if (p.a == 1) return std::exp(p.b * std::log1p(-x));
    if (p.b == 1) return -std::expm1(p.a * std::log(x));
    if (p.a == 0.5 && p.b == 0.5) {
        return x >= 0.5 ? detail::arcsineBelow(1 - x) : 1.0 - detail::arcsineBelow(x);
    }
    if (usesBinomialSum(p)) return detail::binomialSf(p, x);
    if (needsLongDouble(p)) {
        return static_cast<double>(boost::math::ibetac(static_cast<long double>(p.a),
                                                       static_cast<long double>(p.b),
                                                       static_cast<long double>(x), Policy()));
    }
    return boost::math::ibetac(p.a, p.b, x, Policy());
}

namespace detail {

// The density from logs, for where Boost's value overflows: a shape below 1
// next to its end (Beta(0.001, b) at x = 1e-320 is about 1e320 / B(a, b)).
// The log density is finite there; its exponential may exceed the largest
// double, and is then +Inf, the density's limit in double.
inline double pdfFromLogs(const Beta& p, double x) {
    const long double a = p.a, b = p.b, xl = x;
    const long double logB = std::log(static_cast<long double>(
        boost::math::beta(p.a, p.b, Policy())));
    const long double lv = (a - 1) * std::log(xl) + (b - 1) * std::log1p(-xl) - logB;
    return static_cast<double>(std::exp(lv));
}

}  // namespace detail

// The density at x in (0, 1).  Never throws for shapes in range: where the
// density exceeds the largest double (a spike next to its end) it is +Inf.
inline double pdf(const Beta& p, double x) {
    if (p.a == 1) return p.b * std::exp((p.b - 1) * std::log1p(-x));
    if (p.b == 1) return p.a * std::exp((p.a - 1) * std::log(x));
    try {
        if (densityNeedsLongDouble(p)) {
            return static_cast<double>(boost::math::ibeta_derivative(
                static_cast<long double>(p.a), static_cast<long double>(p.b),
                static_cast<long double>(x), Policy()));
        }
        return boost::math::ibeta_derivative(p.a, p.b, x, Policy());
    } catch (const std::overflow_error&) {
        return detail::pdfFromLogs(p, x);
    }
}

}  // namespace fast
}  // namespace tarvolen

#endif
