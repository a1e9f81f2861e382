#ifndef TARVOLEN_TESTS_CLOSED_FORMS_H
#define TARVOLEN_TESTS_CLOSED_FORMS_H

// Reference values from closed forms for integer shape parameters, computed
// with the standard library's lgamma and nothing of Boost's.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ref {

// Remainder of Stirling's series, lgamma(x) - ((x - 1/2) log x - x +
// log(2 pi) / 2), for x >= 10: eight terms, truncation error below 3e-17.
inline double stirlingRemainder(double x) {
    const double c[] = {1.0 / 12, -1.0 / 360, 1.0 / 1260, -1.0 / 1680, 1.0 / 1188,
                        -691.0 / 360360, 1.0 / 156, -3617.0 / 122400};
    const double x2 = x * x;
    double term = 1.0 / x;
    double sum = 0;
    for (double ci : c) {
        sum += ci * term;
        term /= x2;
    }
    return sum;
}

// log B(a, b) without the cancellation of lgamma(a) + lgamma(b) -
// lgamma(a + b), which for arguments near 1e6 loses 1e-10 in absolute terms.
inline double lbeta(double a, double b) {
    const double p = std::min(a, b);
    const double q = std::max(a, b);
    const double lnSqrt2Pi = 0.918938533204672741780329736406;
    if (p >= 10) {
        const double corr = stirlingRemainder(p) + stirlingRemainder(q) -
                            stirlingRemainder(p + q);
        return -0.5 * std::log(q) + lnSqrt2Pi + corr + (p - 0.5) * std::log(p / (p + q)) +
               q * std::log1p(-p / (p + q));
    }
    if (q >= 10) {
        const double corr = stirlingRemainder(q) - stirlingRemainder(p + q);
        return std::lgamma(p) + corr + p - p * std::log(p + q) +
               (q - 0.5) * std::log1p(-p / (p + q));
    }
    return std::lgamma(p) + std::lgamma(q) - std::lgamma(p + q);
}

// Density of Beta(a, b) at t, for integer a, b >= 1.
inline double betaPdf(int a, int b, double t) {
    if (t < 0 || t > 1) return 0;
    if ((t == 0 && a > 1) || (t == 1 && b > 1)) return 0;
    double lp = -lbeta(a, b);
    if (a > 1) lp += (a - 1) * std::log(t);
    if (b > 1) lp += (b - 1) * std::log1p(-t);
    return std::exp(lp);
}

// Distribution function of Beta(a, b) for integer a, b >= 1: P(X <= s) =
// P(Binomial(a + b - 1, s) >= a).
inline double betaCdf(int a, int b, double s) {
    if (s <= 0) return 0;
    if (s >= 1) return 1;
    const int n = a + b - 1;
    double total = 0;
    for (int j = a; j <= n; ++j) {
        total += std::exp(std::lgamma(n + 1.0) - std::lgamma(j + 1.0) -
                          std::lgamma(n - j + 1.0) + j * std::log(s) +
                          (n - j) * std::log1p(-s));
    }
    return total;
}

// P(p1 > p2) for p1 ~ Beta(a1, b1), p2 ~ Beta(a2, b2), integer shapes:
//   sum_{i=0}^{a1-1} B(a2 + i, b1 + b2) / ((b1 + i) B(1 + i, b1) B(a2, b2)),
// each term in log space, summed from the largest down.
inline double probGreater(std::int64_t a1, std::int64_t b1, std::int64_t a2, std::int64_t b2) {
    std::vector<double> logs;
    logs.reserve(static_cast<std::size_t>(a1));
    for (std::int64_t i = 0; i < a1; ++i) {
        const double di = static_cast<double>(i);
        logs.push_back(lbeta(a2 + di, double(b1 + b2)) - std::log(b1 + di) -
                       lbeta(1 + di, double(b1)) - lbeta(double(a2), double(b2)));
    }
    const double top = *std::max_element(logs.begin(), logs.end());
    std::sort(logs.begin(), logs.end());
    double sum = 0;
    for (double l : logs) sum += std::exp(l - top);  // smallest first
    return std::exp(top + std::log(sum));
}

// P(p1 - p2 >= delta) for counts (s1 of n1, s2 of n2) at delta = 0, from the
// shorter of the two sums.
inline double tailAtZero(int s1, int n1, int s2, int n2) {
    const std::int64_t a1 = s1 + 1, b1 = n1 - s1 + 1, a2 = s2 + 1, b2 = n2 - s2 + 1;
    if (a1 <= a2) return probGreater(a1, b1, a2, b2);
    return 1.0 - probGreater(a2, b2, a1, b1);
}

}  // namespace ref

#endif
