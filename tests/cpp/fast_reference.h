#ifndef TARVOLEN_TESTS_FAST_REFERENCE_H
#define TARVOLEN_TESTS_FAST_REFERENCE_H

// References for the fast engine's tests, sharing no code with the engine:
//
// - exactGreater(): P(p1 > p2) for integer shapes, the finite sum
//       sum_{i < a1} B(a2 + i, b1 + b2) / ((b1 + i) B(1 + i, b1) B(a2, b2))
//   in 50-digit arithmetic (first term from 50-digit lgamma, the others by
//   the exact term ratio).  An identity, so it is right to the 50-digit
//   rounding of at most a few hundred thousand terms (< 1e-40).
// - tail50(), band50(): the defining integrals int f1(t) F2(t - d) dt and
//   int f1(t) [F2(t + h) - F2(t - h)] dt over p1's density, by tanh-sinh in
//   50-digit arithmetic with Boost.Math's incomplete beta functions at that
//   precision.  The range is cut at the means +- 10, 20, 40 and 80 standard
//   deviations of both posteriors (shifted by d for p2) and where the
//   shifted argument of F2 leaves [0, 1], so every piece is smooth or has
//   its singularity or kink at an end, where tanh-sinh copes.  The
//   test suite checks tail50() against exactGreater() at d = 0 to 1e-20,
//   which vouches for both the integration and the 50-digit Beta functions.
// - mass50(): F(v) - F(u) of one posterior at 50 digits.
//
// None of the engine's windows, panels, rules or evaluation switches is
// used here.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <boost/math/quadrature/tanh_sinh.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

namespace ref50 {

using R = boost::multiprecision::cpp_bin_float_50;

inline R exactGreaterSum(std::int64_t a1, std::int64_t b1, std::int64_t a2, std::int64_t b2) {
    using boost::math::lgamma;
    // term_0 = B(a2, b1 + b2) / B(a2, b2)
    //        = G(b1 + b2) G(a2 + b2) / (G(a2 + b1 + b2) G(b2)).
    R term = exp(lgamma(R(b1 + b2)) + lgamma(R(a2 + b2)) - lgamma(R(a2 + b1 + b2)) -
                 lgamma(R(b2)));
    R sum = term;
    for (std::int64_t i = 0; i + 1 < a1; ++i) {
        // term_{i+1} / term_i = (a2 + i)(b1 + i) / ((1 + i)(a2 + b1 + b2 + i))
        term *= R(a2 + i) * R(b1 + i) / (R(1 + i) * R(a2 + b1 + b2 + i));
        sum += term;
    }
    return sum;
}

// P(p1 > p2), from the shorter of the two sums.
inline R exactGreater(std::int64_t a1, std::int64_t b1, std::int64_t a2, std::int64_t b2) {
    if (a1 <= a2) return exactGreaterSum(a1, b1, a2, b2);
    return 1 - exactGreaterSum(a2, b2, a1, b1);
}

struct Shapes {
    double a, b;
};

inline double sd(const Shapes& p) {
    const double n = p.a + p.b;
    return std::sqrt(p.a * p.b / (n * n * (n + 1)));
}

inline void addCuts(std::vector<R>& cuts, double centre, double s, R lo, R hi) {
    const double ks[] = {-80, -40, -20, -10, 0, 10, 20, 40, 80};
    for (double k : ks) {
        const R c = R(centre) + R(k) * R(s);
        if (c > lo && c < hi) cuts.push_back(c);
    }
}

// The integral of f1(t) * g(t) over [0, 1], where g is a combination of
// F2(t - s) for the shifts s: cut at both posteriors' scales (p2's shifted
// by each s) and at the kinks t = s and t = 1 + s.
template <class G>
R integrate(const Shapes& p1, const Shapes& p2, const std::vector<R>& shifts, G g) {
    static const boost::math::quadrature::tanh_sinh<R> ts(12);
    const R lo(0), hi(1);
    std::vector<R> cuts{lo, hi};
    addCuts(cuts, p1.a / (p1.a + p1.b), sd(p1), lo, hi);
    for (const R& s : shifts) {
        for (const R& k : {s, R(1) + s}) {
            if (k > lo && k < hi) cuts.push_back(k);
        }
        addCuts(cuts, static_cast<double>(R(p2.a / (p2.a + p2.b)) + s), sd(p2), lo, hi);
    }
    std::sort(cuts.begin(), cuts.end());
    const R A1(p1.a), B1(p1.b);
    auto f = [&](const R& t) -> R {
        if (t <= 0 || t >= 1) return R(0);
        return boost::math::ibeta_derivative(A1, B1, t) * g(t);
    };
    R total = 0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (cuts[i + 1] > cuts[i]) total += ts.integrate(f, cuts[i], cuts[i + 1], R(1e-30));
    }
    return total;
}

inline R cdf50(const Shapes& p, const R& x) {
    if (x <= 0) return R(0);
    if (x >= 1) return R(1);
    return boost::math::ibeta(R(p.a), R(p.b), x);
}

// P(p1 - p2 >= d) = int f1(t) F2(t - d) dt.
inline R tail50(const Shapes& p1, const Shapes& p2, double d) {
    const R D(d);
    return integrate(p1, p2, {D}, [&](const R& t) { return cdf50(p2, t - D); });
}

// P(-h <= p1 - p2 < h) = int f1(t) [F2(t + h) - F2(t - h)] dt.
inline R band50(const Shapes& p1, const Shapes& p2, double h) {
    const R H(h);
    return integrate(p1, p2, {-H, H},
                     [&](const R& t) { return cdf50(p2, t + H) - cdf50(p2, t - H); });
}

// F(v) - F(u) for one posterior.
inline R mass50(const Shapes& p, double u, double v) {
    return cdf50(p, R(v)) - cdf50(p, R(u));
}

}  // namespace ref50

#endif
