// Candidates for the Beta evaluation where both shapes are large, measured:
// pointwise errors against 50-digit evaluation at the same double argument
// (cdf and sf absolute, density relative) and the cost per evaluation in ns.
//
//   D  Boost in double (no promotion)
//   L  Boost in long double (the engine's evaluation above the thresholds)
//   C  the density from logs centred at a node c next to the mode, the
//      constant log f(c) Boost's density in double at c
//   F  cdf = x y f(x) / K with f from C and K Boost's continued fraction
//      (the one Boost's ibeta divides its power terms by) in double
//   G  as F, with the fraction's a y - b x formed as fma(-(a + b), x, a)
//      from the caller's x (negated when the fraction is taken at 1 - x)
//   A  the adopted evaluation, fast::cdf / sf / pdf (fast/beta.h: F with a y - b x
//      from exact products and sums, and C), the constants formed per call
//
// Also printed, the cdf's conditioning in its argument: f(x) * ulp(x) / 2,
// the change of the exact cdf when x moves by half an ulp.
//
// Build: bash bench/fast/build.sh; run: build/fast/large
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/log1p.hpp>
#include <boost/math/tools/fraction.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

#include "fast/beta.h"

using boost::multiprecision::cpp_bin_float_50;
using Pol = boost::math::policies::policy<boost::math::policies::promote_float<false>,
                                          boost::math::policies::promote_double<false>>;

namespace {

struct Centred {
    double a, b, c, oc, L, C;
};

Centred centre(double a, double b) {
    Centred k{a, b, 0, 0, 0, 0};
    const double m = (a - 1) / (a + b - 2);
    // c on the grid of 2^-53, so that 1 - c is exact.
    k.c = std::ldexp(std::nearbyint(std::ldexp(m, 53)), -53);
    k.oc = 1 - k.c;
    // (a - 1) - (a + b - 2) c exactly to a rounding: the product split by fma.
    const double s = a + b - 2, hi = s * k.c, lo = std::fma(s, k.c, -hi);
    k.L = ((a - 1) - hi - lo) / (k.c * k.oc);
    // Boost's density in double is accurate at the mode: its error is its
    // argument's rounding times d log f / dx, which vanishes there.
    k.C = std::log(boost::math::ibeta_derivative(a, b, k.c, Pol()));
    return k;
}

inline double logPdfC(const Centred& k, double x) {
    const double d = x - k.c;
    return k.C + d * k.L + (k.a - 1) * boost::math::log1pmx(d / k.c, Pol()) +
           (k.b - 1) * boost::math::log1pmx(-d / k.oc, Pol());
}

inline double pdfC(const Centred& k, double x) { return std::exp(logPdfC(k, x)); }

// Boost's fraction with a y - b x + 1 formed from the exact product.
struct FractionG {
    using result_type = std::pair<double, double>;
    FractionG(double a_, double b_, double x_, double lam_) : a(a_), b(b_), x(x_), lam(lam_) {}
    result_type operator()() {
        const double denom = a + 2 * m - 1;
        const double aN = (m * (a + m - 1) / denom) * ((a + b + m - 1) / denom) * (b - m) * x * x;
        double bN = m;
        bN += (m * (b - m) * x) / (a + 2 * m - 1);
        bN += ((a + m) * (lam + 1 + m * (2 - x))) / (a + 2 * m + 1);
        ++m;
        return {aN, bN};
    }
    double a, b, x, lam;
    int m = 0;
};

// P(X <= x) (upper = false) or P(X > x) from the centred density and a
// fraction; the fraction is taken on the side of the mean Boost takes it.
double gTerms = 0;  // the most terms the fraction took

template <bool exactLambda>
double cdfF(const Centred& k, double x, bool upper) {
    double a = k.a, b = k.b, xx = x, yy = 1 - x;
    const double eps = std::numeric_limits<double>::epsilon();
    // P(X <= x) = x y f / K(a, b, x) when x is below the mean, else the
    // complement by K(b, a, y).
    // a y - b x to one rounding, y = 1 - x exact.
    double lam = std::fma(-(a + b), x, a);
    bool flip = lam < 0;
    if (flip) {
        lam = -lam;
        std::swap(a, b);
        std::swap(xx, yy);
        upper = !upper;
    }
    const double power = x * (1 - x) * pdfC(k, x);
    if (power == 0) return upper ? 1.0 : 0.0;
    double K;
    if (exactLambda) {
        FractionG g(a, b, xx, lam);
        std::uintmax_t terms = 1000000;
        K = boost::math::tools::continued_fraction_b(g, eps, terms);
        gTerms = std::max<double>(gTerms, static_cast<double>(terms));
    } else {
        boost::math::detail::ibeta_fraction2_t<double> g(a, b, xx, yy);
        K = boost::math::tools::continued_fraction_b(g, eps);
    }
    const double lowerTail = power / K;
    return upper ? 1 - lowerTail : lowerTail;
}

template <class F>
double nsPer(F f, const std::vector<double>& xs) {
    volatile double sink = 0;
    int reps = 0;
    const auto t0 = std::chrono::steady_clock::now();
    double el = 0;
    do {
        for (double x : xs) sink = sink + f(x);
        ++reps;
        el = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } while (el < 0.05);
    return 1e9 * el / (reps * xs.size());
}

}  // namespace

int main() {
    struct Pair {
        double a, b;
        const char* kind;
    };
    std::vector<Pair> pairs;
    for (double lo : {1e4, 1e5, 1e6, 1e7, 1e8, 5e8, 1e9}) {
        pairs.push_back({lo + 1, lo + 1, "balanced"});
        if (lo < 5e8) pairs.push_back({lo + 0.5, 1e9 - lo + 1.5, "lopsided"});
        // a prior shape of 0.37 and 0.61: a + b is not exact in double
        pairs.push_back({lo + 0.37, 1e9 + 0.61, "non-integer"});
        pairs.push_back({2e9 - lo + 1, lo + 1, "mirrored"});
    }
    pairs.push_back({500000001, 500000000, "5e8/1e9"});
    pairs.push_back({499990001, 500010000, "4.9999e8/1e9"});
    std::printf("%-13s %10s %10s | cdf abs: %8s %8s %8s %8s %8s %8s | pdf rel: %8s %8s %8s %8s | ns: "
                "%6s %6s %6s %6s %6s | %6s %6s %6s %6s\n",
                "kind", "a", "b", "cond", "D", "L", "F", "G", "A", "D", "L", "C", "A", "cdfD", "cdfL",
                "cdfF", "cdfG", "cdfA", "pdfD", "pdfL", "pdfC", "pdfA");
    for (const Pair& p : pairs) {
        if (p.b < 1) continue;
        const double a = p.a, b = p.b, n = a + b;
        const double m = a / n, sd = std::sqrt(a * b / (n * n * (n + 1)));
        const Centred k = centre(a, b);
        double cond = 0, eD = 0, eL = 0, eF = 0, eG = 0, eA = 0, pD = 0, pL = 0, pC = 0, pA = 0;
        const tarvolen::fast::Beta q{a, b};
        std::vector<double> xs;
        for (int j = -32; j <= 32; ++j) {
            const double x = m + j * 0.25 * sd;
            if (!(x > 0 && x < 1)) continue;
            xs.push_back(x);
            const cpp_bin_float_50 A(a), B(b), X(x);
            const double rc = static_cast<double>(boost::math::ibeta(A, B, X));
            const double rs = static_cast<double>(boost::math::ibetac(A, B, X));
            const double rp = static_cast<double>(boost::math::ibeta_derivative(A, B, X));
            const double ulp = std::nextafter(x, 2.0) - x;
            cond = std::max(cond, rp * ulp / 2);
            const auto ld = [](double v) { return static_cast<long double>(v); };
            eD = std::max({eD, std::fabs(boost::math::ibeta(a, b, x, Pol()) - rc),
                           std::fabs(boost::math::ibetac(a, b, x, Pol()) - rs)});
            eL = std::max({eL,
                           std::fabs(static_cast<double>(boost::math::ibeta(ld(a), ld(b), ld(x), Pol())) - rc),
                           std::fabs(static_cast<double>(boost::math::ibetac(ld(a), ld(b), ld(x), Pol())) - rs)});
            eF = std::max({eF, std::fabs(cdfF<false>(k, x, false) - rc),
                           std::fabs(cdfF<false>(k, x, true) - rs)});
            eG = std::max({eG, std::fabs(cdfF<true>(k, x, false) - rc),
                           std::fabs(cdfF<true>(k, x, true) - rs)});
            eA = std::max({eA, std::fabs(tarvolen::fast::cdf(q, x) - rc),
                           std::fabs(tarvolen::fast::sf(q, x) - rs)});
            if (rp > 1e-300) {
                pA = std::max(pA, std::fabs(tarvolen::fast::pdf(q, x) - rp) / rp);
                pD = std::max(pD, std::fabs(boost::math::ibeta_derivative(a, b, x, Pol()) - rp) / rp);
                pL = std::max(pL, std::fabs(static_cast<double>(boost::math::ibeta_derivative(
                                                ld(a), ld(b), ld(x), Pol())) - rp) / rp);
                pC = std::max(pC, std::fabs(pdfC(k, x) - rp) / rp);
            }
        }
        const auto ld = [](double v) { return static_cast<long double>(v); };
        const double tD = nsPer([&](double x) { return boost::math::ibeta(a, b, x, Pol()); }, xs);
        const double tL = nsPer([&](double x) {
            return static_cast<double>(boost::math::ibeta(ld(a), ld(b), ld(x), Pol()));
        }, xs);
        const double tF = nsPer([&](double x) { return cdfF<false>(k, x, false); }, xs);
        const double tG = nsPer([&](double x) { return cdfF<true>(k, x, false); }, xs);
        const double uD = nsPer([&](double x) { return boost::math::ibeta_derivative(a, b, x, Pol()); }, xs);
        const double uL = nsPer([&](double x) {
            return static_cast<double>(boost::math::ibeta_derivative(ld(a), ld(b), ld(x), Pol()));
        }, xs);
        const double uC = nsPer([&](double x) { return pdfC(k, x); }, xs);
        const double tA = nsPer([&](double x) { return tarvolen::fast::cdf(q, x); }, xs);
        const double uA = nsPer([&](double x) { return tarvolen::fast::pdf(q, x); }, xs);
        std::printf("%-13s %10.5g %10.5g | %17.1e %8.1e %8.1e %8.1e %8.1e %8.1e | %17.1e %8.1e %8.1e %8.1e | "
                    "%10.0f %6.0f %6.0f %6.0f %6.0f | %6.0f %6.0f %6.0f %6.0f\n",
                    p.kind, a, b, cond, eD, eL, eF, eG, eA, pD, pL, pC, pA, tD, tL, tF, tG, tA, uD, uL, uC, uA);
        std::fflush(stdout);
    }
    // The per-posterior constant: cost of centre() (one long-double density).
    const double tk = nsPer([&](double x) { return centre(5e8 + x, 5e8).C; }, {0.0, 1.0, 2.0, 3.0});
    std::printf("centre(): %.0f ns per posterior (the constants); the fraction took at most %.0f terms\n", tk, gTerms);
}
