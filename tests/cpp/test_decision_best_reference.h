#ifndef TARVOLEN_TESTS_DECISION_BEST_REFERENCE_H
#define TARVOLEN_TESTS_DECISION_BEST_REFERENCE_H

// Exact references for an arm against a posterior of any real shapes, in
// 50-digit arithmetic, without quadrature and without the package's code:
// moments of Y ~ Beta(A, B) replace the integral over Y.
//
// - An arm X of integer shapes (a, b): P(X > y) is the binomial sum
//   sum over j < a of C(n, j) y^j (1 - y)^(n - j), n = a + b - 1, so
//   P(X > Y) = sum over j < a of C(n, j) R(j, n) with
//   R(i, N) = E[Y^i (1 - Y)^(N - i)]
//          = prod_{k < i} (A + k) prod_{k < N - i} (B + k) / prod_{k < N} (A + B + k),
//   a product of rational factors (no cancellation, no special function).
//   E[(X - Y)^+] = E[m_X S_{a+1,b}(Y) - Y S_{a,b}(Y)] likewise.
// - An arm X of any shapes (a, b) against Y concentrated next to 0 (B of
//   1e8 or more): P(X < y) = y^a / B(a, b) sum_k (1 - b)_k y^k / (k! (a + k)),
//   so P(X < Y) = 1 / B(a, b) sum_k (1 - b)_k / (k! (a + k)) E[Y^(a + k)],
//   E[Y^c] = exp(lgamma(A + c) + lgamma(A + B) - lgamma(A) - lgamma(A + B + c)),
//   with terms falling by E[Y] (1e-8 or less): five terms leave far below
//   1e-30.  (lgamma in 50 digits is Boost.Multiprecision's, a special
//   function, but a different one from anything the core calls.)

#include <boost/math/special_functions/gamma.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

namespace bestref {

using Big = boost::multiprecision::cpp_bin_float_50;

// E[Y^i (1 - Y)^(N - i)] for Y ~ Beta(A, B).
inline Big mixedMoment(const Big& A, const Big& B, long i, long N) {
    Big r = 1;
    for (long k = 0; k < i; ++k) r *= (A + k) / (A + B + k);
    for (long k = 0; k < N - i; ++k) r *= (B + k) / (A + B + i + k);
    return r;
}

inline Big choose(long n, long k) {
    Big r = 1;
    for (long j = 0; j < k; ++j) r = r * Big(n - j) / Big(j + 1);
    return r;
}

// P(X > Y), X ~ Beta(a, b) with integer a, b >= 1, Y ~ Beta(A, B).
inline Big probGreaterInteger(long a, long b, const Big& A, const Big& B) {
    const long n = a + b - 1;
    Big sum = 0;
    for (long j = 0; j < a; ++j) sum += choose(n, j) * mixedMoment(A, B, j, n);
    return sum;
}

// E[(X - Y)^+] for the same arms.
inline Big lossInteger(long a, long b, const Big& A, const Big& B) {
    const long n = a + b - 1;
    const Big mean = Big(a) / Big(a + b);
    Big sum = 0;
    // m_X S_{a+1,b}(y): the terms j <= a of Binomial(n + 1, y).
    for (long j = 0; j <= a; ++j) sum += mean * choose(n + 1, j) * mixedMoment(A, B, j, n + 1);
    // y S_{a,b}(y) = sum over j < a of C(n, j) y^(j+1) (1 - y)^(n - j).
    for (long j = 0; j < a; ++j) sum -= choose(n, j) * mixedMoment(A, B, j + 1, n + 1);
    return sum;
}

// E[Y^c] for Y ~ Beta(A, B).
inline Big powerMoment(const Big& A, const Big& B, const Big& c) {
    using boost::math::lgamma;
    return exp(lgamma(A + c) + lgamma(A + B) - lgamma(A) - lgamma(A + B + c));
}

// P(X < Y) for X ~ Beta(a, b) of any shapes and Y ~ Beta(A, B) next to 0.
inline Big probBelowPinned(const Big& a, const Big& b, const Big& A, const Big& B) {
    using boost::math::lgamma;
    const Big logBeta = lgamma(a) + lgamma(b) - lgamma(a + b);
    Big sum = 0, rising = 1, factorial = 1;
    for (int k = 0; k < 6; ++k) {
        sum += rising / (factorial * (a + k)) * powerMoment(A, B, a + k);
        rising *= (1 - b + k);
        factorial *= (k + 1);
    }
    return sum / exp(logBeta);
}

}  // namespace bestref

#endif
