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
// - Both shapes large (bench/fast/large.cpp, smaller shape 1e4 to 1e9,
//   balanced, lopsided against 1e9, mirrored, integer and not).  Boost's
//   double loses accuracy with the smaller shape: the density to a relative
//   2e-13 at 5e4, 2e-12 at 1e6, 4e-11 at 1e9, the distribution function to
//   an absolute 1.2e-12 at 1e9.  Both errors are the size of what moving x
//   by half an ulp does to the exact function: |d log f / dx| x eps / 2 for
//   the density (at 8 sd, 8 / sd x eps / 2), and f(x) x eps / 2 for the
//   distribution function (2e-12 at the peak at a = b = 1e9), the measured
//   error staying below that bound everywhere.  They come from rounded
//   intermediate products, not from the argument (the references are taken
//   at the same double x): the density's power terms x^a y^b, and the
//   continued fraction's a y - b x, formed from a y and b x of size 5e8
//   where their difference is of size sqrt(a + b).  At the mode the
//   density's slope is zero and Boost's double is good to 1.5e-15.
//   Such an error acts like a node moved by up to half an ulp inside one
//   factor of an integrand only (the engine corrects the rounding of the
//   node itself, which moves both factors together), and it does not
//   average out: with Boost's double throughout, the engine's tails miss
//   by up to 1.9e-12 at 5e8/1e9 against 4.9999e8/1e9 (bench/fast/
//   accuracy.cpp, 44 cases with a smaller shape above 1e5), against 2.3e-14
//   with long double and with the evaluation here, at double's cost:
//   - the density from logs centred at c, a point on the grid of 2^-53 next
//     to the mode (so 1 - c is exact and d = x - c exact over the bell):
//       log f(x) = log f(c) + d s + (a - 1) log1pmx(d / c)
//                  + (b - 1) log1pmx(-d / (1 - c)),
//     s = (a - 1) / c - (b - 1) / (1 - c) from exact products, log f(c)
//     Boost's double at the mode.  Every term is of the size of the drop
//     from the peak (32 at 8 sd), so the error is a few eps of that: 1.6e-14
//     relative at most (long double Boost: 2.4e-14), at 70 to 85 ns (Boost
//     in long double: 435 ns, in double: 49 ns).  Above
//     kLongDoubleDensityShape (1e5): below it Boost's double is kept (up to
//     8e-13 relative next to 1e5).
//   - the distribution function as x y f(x) / K, K Boost's continued
//     fraction (the one its own ibeta divides the power terms by) with
//     a y - b x = a - a x - b x from exact products and an exact sum, on the
//     side of the mean Boost takes it, the other tail its complement.  6e-15
//     at most (long double Boost: 7e-16), at 1.0 to 2.0 us per evaluation at
//     smaller shapes 1e7 to 1e9 (long double Boost: 3.6 to 7.0 us, double
//     Boost: 0.9 to 2.0 us; the fraction takes up to 5700 terms at 1e9).
//     Above kLongDoubleShape (1e7): below it Boost's double holds 2e-13.
//     cdf() and sf() no longer reach the centred fraction (the expansion
//     below covers every shape it served); Boost's double remains their
//     evaluation below kExpansionShape and for far tails at small s.
//   needsLongDouble() and densityNeedsLongDouble() keep their names and
//   meaning (where Boost's double loses accuracy): they select these
//   evaluations here, and long double for the other Beta functions of the
//   callers (the inverse, B(a, b)).
//
// - Smaller shape from kExpansionShape (1000): cdf() and sf() are the
//   uniform asymptotic expansion in erfc of the scaled deviation (Temme's
//   form; fast/beta_expansion.h states it and its coefficients):
//       I_x(a, b) = erfc(-z) / 2 - R,  1 - I_x(a, b) = erfc(z) / 2 + R,
//       z^2 = E = -(a log(x / p) + b log((1 - x) / q)),  sign z = sign(x - p),
//       R = exp(-E) / (G sqrt(2 pi s)) sum_{k < 6} g_k(y) s^-k,
//   p = a / (a + b), q = 1 - p, s = a b / (a + b), y = z sqrt(2 / s), G from
//   Stirling's series.  Each tail is taken directly (never 1 - the other).
//   Measured by bench/fast/expansion.cpp against 50-digit evaluation at the
//   same double x: smaller shape 300 to 5e8, a / (a + b) from 1e-6 to 1/2
//   and mirrored, integer and not, points at -40 to 40 sd and at E = 700 to
//   800 (bench/fast/results/expansion.txt):
//   - Truncation.  In s: the omitted g_6 s^-6 / sqrt(2 pi s) is below 1e-21
//     at the smallest s (500, a = b = 1000), far below the rounding.  In y:
//     the g_k are power series in y with coefficients polynomial in q - p,
//     convergent for |y| < 3.9, each summed until a bound on what is left is
//     below 1e-19, and taken for |y| <= 0.6 only, i.e. E <= 0.18 s; that
//     covers every x whose small tail does not underflow once s >= 4200.
//     Below that, x beyond |y| = 0.6 (where the small tail is below
//     exp(-0.18 s), 1e-39 at s = 500) takes the previous evaluation.
//   - Rounding.  E is a log1pmx(delta / p) + b log1pmx(-delta / q), two
//     terms of one sign (no cancellation), delta = x - p from p held as a
//     double and its exact remainder (about the double alone, E would carry
//     an absolute error that sqrt turns into up to 4e-10 in the cdf next to
//     the mean when p is next to 1).  So z carries a few eps relative, and
//     the probabilities' absolute error is erfc's and R's rounding: 2.2e-16
//     at most (previously up to 2.5e-13 with Boost's double, at 1e7 against
//     9e7, and 6e-15 with the centred fraction).  Relative to min(cdf, sf)
//     the error is that of exp(-E), a few eps times E: 3.2e-14 at most within
//     8 sd (previously 7.7e-12), 9.6e-13 out to the underflow (previously
//     3.7e-11).  The inherent condition of a tail at 40 sd is of the same
//     size: half an ulp of x moves it by 40 x / sd * eps / 2, 1e-12 at
//     a = 1e5.
//   - Where E > 760 the small tail is below the smallest double: 0 (and at
//     E from 745 to 760 at most one subnormal).
//   - Cost, per evaluation within 8 sd: 64 to 73 ns at smaller shapes 1e7 to
//     5e8 (the centred fraction and Boost's double: 1.0 to 2.3 us), 76 to 81
//     ns at 1e6 (0.63 to 0.79 us), 84 to 96 ns at 1e5 (0.46 to 0.55 us), 107
//     to 132 ns at 1e4 (0.32 to 0.37 us), 134 to 155 ns at 3e3 (0.26 to 0.30
//     us), 166 to 208 ns at 1e3 (0.22 to 0.26 us).  At 300 it is as accurate
//     but dearer (229 to 269 ns against 167 to 200 ns: more of the bell lies
//     beyond |y| = 0.6), hence the threshold.
//   The density is unchanged (centred logs above kLongDoubleDensityShape;
//   the fast engine's nodes take them from a smaller shape of 1000 on,
//   pdfForMany()).
//
// - Prepared (below): what these evaluations compute from the shapes alone
//   (the expansion's constants and its polynomials in q - p, the centred
//   density's value at its centre), computed once for a posterior that is
//   evaluated at many points, with the same values to the bit.  At the
//   nodes of the fast engine's integrals it took the 95% interval of p1 - p2
//   at 1e6 trials per arm (balanced) from 176 to 79 us in C++, at 1e9 from
//   130 to 57 us (bench/fast/large_calls.cpp).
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
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/log1p.hpp>
#include <boost/math/tools/fraction.hpp>

#include "fast/beta_expansion.h"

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

// The smaller shape above which the distribution function is the centred
// evaluation (see above), and the one above which the density is (the
// density loses accuracy sooner).  The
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

// True where Boost's double evaluation of the distribution function
// measurably loses accuracy (see above): cdf() and sf() are then the
// centred evaluation, other callers use long double.
inline bool needsLongDouble(const Beta& p) { return smallerShape(p) > kLongDoubleShape; }

// The same for the density.
inline bool densityNeedsLongDouble(const Beta& p) {
    return smallerShape(p) > kLongDoubleDensityShape;
}

// The smaller shape from which cdf() and sf() are the uniform expansion
// (see above).  The measurement tools may override it.
#ifndef TARVOLEN_FAST_EXPANSION_SHAPE
#define TARVOLEN_FAST_EXPANSION_SHAPE 1000
#endif
constexpr double kExpansionShape = TARVOLEN_FAST_EXPANSION_SHAPE;

inline bool usesExpansion(const Beta& p) { return smallerShape(p) >= kExpansionShape; }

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

// x * y as a sum hi + lo, exactly (fma).
inline void exactProduct(double x, double y, double& hi, double& lo) {
    hi = x * y;
    lo = std::fma(x, y, -hi);
}

// The density of a posterior with both shapes large, centred at a point c
// next to its mode: with d = x - c,
//     log f(x) = log f(c) + d s + (a - 1) log1pmx(d / c) + (b - 1) log1pmx(-d / (1 - c)),
//     s = (a - 1) / c - (b - 1) / (1 - c),
// log1pmx(t) = log1p(t) - t.  c lies on the grid of 2^-53, so 1 - c is
// exact, and d is exact for x in [c / 2, 2 c] (the window of a bell; far
// outside it the density underflows).  The terms are of the size of the
// log density's drop from c (32 at 8 sd), not of a log x (3e8 at a = 5e8),
// so double holds them to a few eps.  log f(c) is Boost's density in
// double: its error is the rounding of its argument times d log f / dx,
// and that slope is about zero at the mode (measured 1.5e-15 at most).
struct Centred {
    double a, b;   // the shapes
    double c, oc;  // the centre and 1 - c, both exact
    double slope;  // s
    double logAtC; // log f(c)
};

inline Centred centred(const Beta& p) {
    Centred k;
    k.a = p.a;
    k.b = p.b;
    const double mode = (p.a - 1) / (p.a + p.b - 2);
    k.c = std::ldexp(std::nearbyint(std::ldexp(mode, 53)), -53);
    k.oc = 1 - k.c;
    // s c (1 - c) = (a - 1)(1 - c) - (b - 1) c: two products that nearly
    // cancel, each split exactly (a - 1 and b - 1 are exact for shapes > 1).
    double h1, l1, h2, l2;
    exactProduct(p.a - 1, k.oc, h1, l1);
    exactProduct(p.b - 1, k.c, h2, l2);
    k.slope = ((h1 - h2) + (l1 - l2)) / (k.c * k.oc);
    k.logAtC = std::log(boost::math::ibeta_derivative(p.a, p.b, k.c, Policy()));
    return k;
}

// log f(x) for x in (0, 1); -Inf where the density is 0 in double.
inline double centredLogPdf(const Centred& k, double x) {
    const double d = x - k.c;
    const double u = d / k.c, v = -d / k.oc;
    if (u <= -1 || v <= -1) return -HUGE_VAL;
    return k.logAtC + d * k.slope + (k.a - 1) * boost::math::log1pmx(u, Policy()) +
           (k.b - 1) * boost::math::log1pmx(v, Policy());
}

// Boost's continued fraction for the incomplete beta (the one its ibeta
// divides the power terms x^a y^b / B(a, b) by), with its a y - b x given
// exactly by the caller.  Boost forms a y - b x from the rounded products,
// an error of eps (a + b) x against a difference of the size of
// sqrt(a + b): that is where Boost's own ibeta in double loses up to 1e-12
// at shapes 1e9.
struct BetaFraction {
    using result_type = std::pair<double, double>;
    BetaFraction(double a_, double b_, double x_, double ayMinusBx)
        : a(a_), b(b_), x(x_), lambda(ayMinusBx) {}
    result_type operator()() {
        const double denom = a + 2 * m - 1;
        const double aN =
            (m * (a + m - 1) / denom) * ((a + b + m - 1) / denom) * (b - m) * x * x;
        double bN = m;
        bN += (m * (b - m) * x) / (a + 2 * m - 1);
        bN += ((a + m) * (lambda + 1 + m * (2 - x))) / (a + 2 * m + 1);
        ++m;
        return {aN, bN};
    }
    double a, b, x, lambda;
    int m = 0;
};

// P(X <= x) (upper false) or P(X > x) for both shapes large, x in (0, 1):
// the tail on x's side of the mean is x y f(x) / K(a, b, x) (K the
// fraction, taken at y, b, a on the upper side), f the centred density;
// the other tail is its complement.  a y - b x = a - a x - b x from the
// exact products and an exact sum, to a rounding.
inline double centredTail(const Beta& p, double x, bool upper) {
    if (std::isnan(x)) return boost::math::ibeta(p.a, p.b, x, Policy());  // Boost's error
    const Centred k = centred(p);
    const double f = std::exp(centredLogPdf(k, x));
    if (f == 0) return (x < k.c) == upper ? 1.0 : 0.0;  // far out: the tail underflows too
    double h1, l1, h2, l2;
    exactProduct(p.a, x, h1, l1);
    exactProduct(p.b, x, h2, l2);
    const double s = h1 + h2, h2part = s - h1;
    const double t = (h1 - (s - h2part)) + (h2 - h2part);  // s + t = h1 + h2 exactly
    const double lambda = (p.a - s) - t - l1 - l2;
    const double eps = std::numeric_limits<double>::epsilon();
    std::uintmax_t terms = boost::math::policies::get_max_series_iterations<Policy>();
    double tail;
    bool other;
    if (lambda >= 0) {
        BetaFraction g(p.a, p.b, x, lambda);
        tail = x * (1 - x) * f / boost::math::tools::continued_fraction_b(g, eps, terms);
        other = upper;
    } else {
        BetaFraction g(p.b, p.a, 1 - x, -lambda);
        tail = x * (1 - x) * f / boost::math::tools::continued_fraction_b(g, eps, terms);
        other = !upper;
    }
    if (terms >= boost::math::policies::get_max_series_iterations<Policy>()) {
        throw std::runtime_error("tarvolen::fast: the Beta continued fraction did not converge");
    }
    return other ? 1 - tail : tail;
}

// The evaluation without the expansion: the centred fraction where Boost's
// double loses accuracy, Boost's own below.
inline double fractionTail(const Beta& p, double x, bool upper) {
    if (needsLongDouble(p)) return centredTail(p, x, upper);
    return upper ? boost::math::ibetac(p.a, p.b, x, Policy()) : boost::math::ibeta(p.a, p.b, x, Policy());
}

// P(X <= x) (upper false) or P(X > x) by the uniform expansion
// (fast/beta_expansion.h), for usesExpansion() shapes, x in (0, 1).  The
// deviation is formed about p = a / (a + b) itself, held as c + cl (c the
// double next to it, cl the remainder from an exact fma): with
// delta = x - p = (x - c) - cl, x - c exact over the bell,
//     E = -(a log1pmx(delta / p) + b log1pmx(-delta / q)),
// two terms of one sign, each of the size of E, so E and z = sqrt(E) carry
// a few eps relative.  (About c instead of p, E would carry an absolute
// error of r (c - p)^2 / (p q), up to 1e-17 when p is next to 1, which sqrt
// turns into an error of up to 1e-9 in z next to the mean, 4e-10 measured
// in the cdf at 1e9 against 1e3.)
// What expansionTail() computes from the shapes alone, once: p held as
// c + cl, q, s, sqrt(2 / s), sqrt(2 pi s), tq and log G, and (for Prepared
// below) the polynomials in tq of the correction sum.
struct ExpansionSetup {
    double c, cl, q, s, rootTwoOverS, rootTwoPiS, tq, logG;
    bool polynomials = false;  // series formed (Prepared)
    bool forMany = false;      // else: correctionSumForMany() (true) or correctionSum()
    expansion::Polynomials poly;
    expansion::Series series;
};

inline void expansionSetup(const Beta& p, ExpansionSetup& k, bool withPolynomials) {
    namespace ex = expansion;
    const double a = p.a, b = p.b, r = a + b;
    const double rl = a >= b ? (a - r) + b : (b - r) + a;  // r + rl = a + b exactly
    k.c = a / r;
    k.cl = (std::fma(-k.c, r, a) - k.c * rl) / r;  // p - c, to a rounding
    k.q = b / r;
    k.s = a * k.q;
    k.rootTwoOverS = std::sqrt(2 / k.s);
    constexpr double kTwoPi = 6.283185307179586477;
    k.rootTwoPiS = std::sqrt(kTwoPi * k.s);
    k.tq = (b - a) / r;
    k.logG = ex::stirlingTerm(a) + ex::stirlingTerm(b) - ex::stirlingTerm(r);
    k.polynomials = withPolynomials;
    if (withPolynomials) {
        ex::polynomialsFor(k.tq, k.poly);
        ex::seriesFor(k.poly, k.s, k.series);
    }
}

// expansionTail() with its set-up done beforehand (the same operations on
// the same values: the same result to the bit).
inline double expansionTailWith(const Beta& p, const ExpansionSetup& k, double x, bool upper) {
    namespace ex = expansion;
    if (std::isnan(x)) return boost::math::ibeta(p.a, p.b, x, Policy());  // Boost's error
    const double delta = (x - k.c) - k.cl;
    const double u = delta / k.c, v = -delta / k.q;
    if (u <= -1 || v <= -1) return (delta < 0) == upper ? 1.0 : 0.0;
    double e = -(p.a * boost::math::log1pmx(u, Policy()) + p.b * boost::math::log1pmx(v, Policy()));
    // Beyond E = 760 the small tail, below exp(-E), underflows to 0.
    if (e > 760) return (delta < 0) == upper ? 1.0 : 0.0;
    const double z = delta < 0 ? -std::sqrt(e) : std::sqrt(e);  // y sqrt(s / 2)
    const double y = z * k.rootTwoOverS;
    if (std::fabs(y) > ex::kMaxDeviation) return fractionTail(p, x, upper);  // s below 4200 only
    const double sum =
        k.polynomials ? ex::correctionSum(y, k.series)
        : k.forMany   ? ex::correctionSumForMany(y, k.tq, k.s)
                      : ex::correctionSum(y, k.tq, k.s);
    const double rem = std::exp(-e - k.logG) / k.rootTwoPiS * sum;
    return upper ? 0.5 * boost::math::erfc(z, Policy()) + rem
                 : 0.5 * boost::math::erfc(-z, Policy()) - rem;
}

inline double expansionTail(const Beta& p, double x, bool upper) {
    ExpansionSetup k;
    expansionSetup(p, k, false);
    return expansionTailWith(p, k, x, upper);
}

// The same with the correction sum as one series (correctionSumForMany()):
// the value of a Prepared posterior's expansion, to the bit.
inline double expansionTailForMany(const Beta& p, double x, bool upper) {
    ExpansionSetup k;
    expansionSetup(p, k, false);
    k.forMany = true;
    return expansionTailWith(p, k, x, upper);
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
    if (usesExpansion(p)) return detail::expansionTail(p, x, false);
    if (needsLongDouble(p)) return detail::centredTail(p, x, false);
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
    if (usesExpansion(p)) return detail::expansionTail(p, x, true);
    if (needsLongDouble(p)) return detail::centredTail(p, x, true);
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
        // (x outside (0, 1), and NaN, are Boost's: 0 at the ends, else its error.)
        if (densityNeedsLongDouble(p) && x > 0 && x < 1) {
            return std::exp(detail::centredLogPdf(detail::centred(p), x));
        }
        return boost::math::ibeta_derivative(p.a, p.b, x, Policy());
    } catch (const std::overflow_error&) {
        return detail::pdfFromLogs(p, x);
    }
}

// The density as the fast engine takes it at the nodes of its integrals:
// pdf(), except that from a smaller shape of kCentredDensityShape (1000) up
// to kLongDoubleDensityShape it is the centred evaluation as well.  There
// pdf() keeps Boost's double (good to 2.6e-13 relative at 1e4, 8e-13 next
// to 1e5), the cheaper for a one-off value; the engine prepares the centring
// once per posterior (Prepared), after which an evaluation is two log1pmx
// and an exp, below Boost's double, and within a few eps of the drop from
// the peak (the same bound as above kLongDoubleDensityShape: c and 1 - c
// exact, d = x - c exact over [c / 2, 2 c], which at a smaller shape of
// 1000 holds the bell out to 16 sd and more).
constexpr double kCentredDensityShape = 1000;

inline bool centredDensityForMany(const Beta& p) {
    return p.a != 1 && p.b != 1 && smallerShape(p) >= kCentredDensityShape;
}

inline double pdfForMany(const Beta& p, double x) {
    if (centredDensityForMany(p) && x > 0 && x < 1) {
        return std::exp(detail::centredLogPdf(detail::centred(p), x));
    }
    return pdf(p, x);
}

// The distribution function and its complement as the fast engine takes
// them at the nodes of its integrals: cdf() and sf(), except that from a
// smaller shape of kExpansionForManyShape (100) up to kExpansionShape they
// are the uniform expansion as well, and that the expansion's correction
// sum is summed as one series in y (expansion::correctionSumForMany(), what
// a Prepared posterior precomputes; a few ulps of the sum away from cdf()'s
// sum of the g_k in turn).  Measured below kExpansionShape (bench/fast/
// expansion_small.cpp, results/expansion_small.txt, against 50-digit
// evaluation at the same double x; smaller shape 50 to 1000, a / (a + b)
// from 1e-6 to 1/2 and mirrored, integer and not, -40 to 40 sd in steps of
// 1/4): the absolute error is 1.1e-16 from a smaller shape of 100 on
// (Boost's double, which cdf() keeps there: up to 3e-15), 3.3e-16 at 70,
// 1.8e-15 at 50, where the omitted g_6 s^-6 starts to show; relative to
// the smaller tail 5.7e-14 within 8 sd, 6e-13 out to 40 sd (as above
// kExpansionShape).  Stirling's series for log G omits -1 / (1680 z^7),
// 6e-18 at z = 100, a relative error of R far below its rounding.  Points
// beyond |y| = 0.6 (E > 0.18 s: beyond about 6 sd at s = 100, where the
// small tail is below 1e-8; 22 to 49% of the points within 8 sd at smaller
// shapes 100 to 112, none from 500) take Boost's double, as cdf() does.
// Prepared, an evaluation within 8 sd costs 103 to 137 ns at smaller shapes
// 100 to 112, 70 to 91 at 300, 61 to 69 at 1000, against 147 to 168, 175
// to 206 and 221 to 260 ns for Boost's double; unprepared the expansion is
// dearer than Boost's below 1000 (its polynomials in tq are formed at
// every point: 211 to 219 ns at 300), which is why cdf() keeps Boost's
// there and only the engine's prepared posteriors take it (the first
// evaluation of a posterior, before it is prepared, pays that once).
#ifndef TARVOLEN_FAST_EXPANSION_FOR_MANY_SHAPE
#define TARVOLEN_FAST_EXPANSION_FOR_MANY_SHAPE 100
#endif
constexpr double kExpansionForManyShape = TARVOLEN_FAST_EXPANSION_FOR_MANY_SHAPE;

// Whether cdfForMany() and sfForMany() are the expansion: the shapes that
// cdf() takes by a closed form or by the binomial sum keep them.
inline bool expansionForMany(const Beta& p) {
    const bool closed = p.a == 1 || p.b == 1 || (p.a == 0.5 && p.b == 0.5);
    return !closed && !usesBinomialSum(p) && smallerShape(p) >= kExpansionForManyShape &&
           p.a + p.b < HUGE_VAL;
}

inline double cdfForMany(const Beta& p, double x) {
    if (expansionForMany(p) && x > 0 && x < 1) return detail::expansionTailForMany(p, x, false);
    return cdf(p, x);
}

inline double sfForMany(const Beta& p, double x) {
    if (expansionForMany(p) && x > 0 && x < 1) return detail::expansionTailForMany(p, x, true);
    return sf(p, x);
}

// A posterior prepared for many evaluations: what cdfForMany(), sfForMany()
// and pdfForMany() compute from the shapes alone, computed once.  At large shapes that is
// most of an evaluation's cost: the centred density's log f(c) (Boost's
// density at the mode, about 100 ns) and the expansion's set-up (Stirling's
// terms, p held exactly, and the correction sum's polynomials in tq, about
// half of its time).  preparedCdf(), preparedSf() and preparedPdf() return
// exactly the values of cdfForMany(), sfForMany() and pdfForMany() of its
// Beta (the same
// operations on the same values); preparing costs about 1 us, a few
// evaluations' worth.
struct Prepared {
    Beta p{0, 0};
    bool expansion = false;       // cdfForMany() and sfForMany() are the expansion
    bool centredDensity = false;  // pdf() is the centred evaluation
    detail::ExpansionSetup e;
    detail::Centred k;
};

// withTails false: the density's set-up alone, for a posterior whose
// density only is taken at many points (preparedCdf() and preparedSf() then
// evaluate cdfForMany() and sfForMany() unprepared: the same values).
inline void prepare(const Beta& p, Prepared& out, bool withTails = true) {
    out.p = p;
    out.expansion = withTails && expansionForMany(p);
    if (out.expansion) detail::expansionSetup(p, out.e, true);
    out.centredDensity = false;
    if (centredDensityForMany(p)) {
        try {
            out.k = detail::centred(p);
            out.centredDensity = true;
        } catch (const std::exception&) {
            // pdf() then takes its own path (and its own errors).
        }
    }
}

inline double preparedCdf(const Prepared& q, double x) {
    if (q.expansion && x > 0 && x < 1) return detail::expansionTailWith(q.p, q.e, x, false);
    return cdfForMany(q.p, x);
}

inline double preparedSf(const Prepared& q, double x) {
    if (q.expansion && x > 0 && x < 1) return detail::expansionTailWith(q.p, q.e, x, true);
    return sfForMany(q.p, x);
}

inline double preparedPdf(const Prepared& q, double x) {
    if (q.centredDensity && x > 0 && x < 1) return std::exp(detail::centredLogPdf(q.k, x));
    return pdfForMany(q.p, x);
}

}  // namespace fast
}  // namespace tarvolen

#endif
