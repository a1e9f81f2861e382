#ifndef TARVOLEN_TESTS_DECISION_REFERENCE_H
#define TARVOLEN_TESTS_DECISION_REFERENCE_H

// Exact references for the decision quantities, for integer shapes, in
// 50-digit arithmetic (boost::multiprecision::cpp_bin_float_50).  They use
// that type's +, *, /, exp and log only: no special function, no quadrature,
// nothing of the package's.  Every sum has positive terms, so 50 digits
// leave far more than the 1e-12 the tests need.
//
// How they are known to be right: each is a finite identity (derived next
// to it), and the tests check the references themselves on cases with a
// known value (uniform arms, symmetry, P(X > Y) + P(Y > X) = 1).

#include <cstddef>
#include <vector>

#include <boost/multiprecision/cpp_bin_float.hpp>

namespace decref {

using Big = boost::multiprecision::cpp_bin_float_50;

struct Shape {
    long a;
    long b;
};

// log n! for n = 0 .. max, by summing logs.
inline std::vector<Big> logFactorials(long max) {
    std::vector<Big> lf(static_cast<std::size_t>(max) + 1);
    lf[0] = 0;
    for (long n = 1; n <= max; ++n) lf[n] = lf[n - 1] + log(Big(n));
    return lf;
}

// P(X > Y) for X ~ Beta(x.a, x.b) and Y ~ Beta(y.a, y.b), integer shapes:
//   sum over i < x.a of B(y.a + i, y.b + x.b) / ((x.b + i) B(1 + i, x.b) B(y.a, y.b)),
// the integral of f_Y times the upper tail of X, which for integer x.a is a
// finite binomial sum.  The terms follow one another by a rational factor:
//   t_0 = prod over j < x.b of (y.b + j) / (y.a + y.b + j),
//   t_{i+1} = t_i (y.a + i) / (y.a + y.b + x.b + i) * (x.b + i) / (1 + i).
inline Big probGreaterDirect(Shape x, Shape y) {
    Big t = 1;
    for (long j = 0; j < x.b; ++j) t *= Big(y.b + j) / Big(y.a + y.b + j);
    Big sum = 0;
    for (long i = 0; i < x.a; ++i) {
        sum += t;
        t *= Big(y.a + i) / Big(y.a + y.b + x.b + i) * Big(x.b + i) / Big(1 + i);
    }
    return sum;
}

// The sum costs x.a + x.b steps; 1 - P(Y > X) costs y.a + y.b.
inline Big probGreater(Shape x, Shape y) {
    if (x.a + x.b <= y.a + y.b) return probGreaterDirect(x, y);
    return 1 - probGreaterDirect(y, x);
}

// E[max(p2 - p1, 0)] = E[p2; p2 > p1] - E[p1; p2 > p1], and t f_{a,b}(t) =
// a / (a + b) f_{a+1,b}(t) turns each part into a P(X > Y) with one shape
// raised by one.
inline Big expectedLoss(Shape arm1, Shape arm2) {
    const Big m1 = Big(arm1.a) / Big(arm1.a + arm1.b);
    const Big m2 = Big(arm2.a) / Big(arm2.a + arm2.b);
    return m2 * probGreater({arm2.a + 1, arm2.b}, arm1) -
           m1 * probGreater(arm2, {arm1.a + 1, arm1.b});
}

// P(arm k is the largest) for three arms: the integral of f_k F_i F_j.  For
// integer shapes F(t) = sum over m from a to n of C(n, m) t^m (1 - t)^(n - m),
// n = a + b - 1, so the integrand is a sum of Beta kernels and
//   P = sum over m_i, m_j of C(n_i, m_i) C(n_j, m_j)
//         B(a_k + m_i + m_j, b_k + n_i - m_i + n_j - m_j) / B(a_k, b_k).
// `lf` must reach the largest sum of shapes.
inline Big probBest3(const std::vector<Shape>& arms, std::size_t k, const std::vector<Big>& lf) {
    const Shape& s = arms[k];
    std::vector<Shape> others;
    for (std::size_t j = 0; j < arms.size(); ++j) {
        if (j != k) others.push_back(arms[j]);
    }
    auto logBeta = [&](long a, long b) { return lf[a - 1] + lf[b - 1] - lf[a + b - 1]; };
    auto logChoose = [&](long n, long m) { return lf[n] - lf[m] - lf[n - m]; };
    const long ni = others[0].a + others[0].b - 1;
    const long nj = others[1].a + others[1].b - 1;
    const Big base = logBeta(s.a, s.b);
    Big sum = 0;
    for (long mi = others[0].a; mi <= ni; ++mi) {
        for (long mj = others[1].a; mj <= nj; ++mj) {
            sum += exp(logChoose(ni, mi) + logChoose(nj, mj) +
                       logBeta(s.a + mi + mj, s.b + ni - mi + nj - mj) - base);
        }
    }
    return sum;
}

// E[max_j p_j - p_k] for three arms: E[max] = sum over k of E[p_k; k best],
// each E[p_k; k best] = m_k P(k best with a_k raised by one).
inline std::vector<Big> losses3(const std::vector<Shape>& arms, const std::vector<Big>& lf) {
    Big top = 0;
    std::vector<Big> means;
    for (std::size_t k = 0; k < arms.size(); ++k) {
        std::vector<Shape> raised = arms;
        raised[k].a += 1;
        means.push_back(Big(arms[k].a) / Big(arms[k].a + arms[k].b));
        top += means[k] * probBest3(raised, k, lf);
    }
    std::vector<Big> loss;
    for (const Big& m : means) loss.push_back(top - m);
    return loss;
}

// The distribution function of Beta(a, b) at x, integer shapes, as the
// binomial sum above (x in [0, 1], in 50 digits).
// The binomial terms m in [from, to] of Binomial(a + b - 1, x), 0 < x < 1.
inline Big binomialTerms(Shape p, Big x, long from, long to, const std::vector<Big>& lf) {
    const long n = p.a + p.b - 1;
    const Big lx = log(x), ly = log(1 - x);
    Big sum = 0;
    for (long m = from; m <= to; ++m) sum += exp(lf[n] - lf[m] - lf[n - m] + m * lx + (n - m) * ly);
    return sum;
}

inline Big cdf(Shape p, Big x, const std::vector<Big>& lf) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    return binomialTerms(p, x, p.a, p.a + p.b - 1, lf);
}

inline Big sf(Shape p, Big x, const std::vector<Big>& lf) {
    if (x <= 0) return 1;
    if (x >= 1) return 0;
    return binomialTerms(p, x, 0, p.a - 1, lf);
}

// P(p1 >= r p2), integer shapes, r > 0.  For r <= 1 it is the integral of
// f2(y) S1(r y) over [0, 1] with S1(x) = sum over m < a1 of C(n1, m) x^m
// (1 - x)^(n1 - m); expanding (1 - r y)^(n1 - m) binomially leaves Beta
// kernels:
//   sum over m, l of C(n1, m) C(n1 - m, l) (-1)^l r^(m + l) B(a2 + m + l, b2) / B(a2, b2).
// The signs alternate, losing up to (1 + r)^n1 in relative terms: fine in 50
// digits for n1 up to about 100.  For r > 1, P(p1 >= r p2) = 1 - P(p2 >= p1 / r).
inline Big ratioTail(Shape p1, Shape p2, Big r, const std::vector<Big>& lf) {
    if (r > 1) return 1 - ratioTail(p2, p1, 1 / r, lf);
    auto logBeta = [&](long a, long b) { return lf[a - 1] + lf[b - 1] - lf[a + b - 1]; };
    auto logChoose = [&](long n, long m) { return lf[n] - lf[m] - lf[n - m]; };
    const long n1 = p1.a + p1.b - 1;
    const Big lr = log(r), base = logBeta(p2.a, p2.b);
    Big sum = 0;
    for (long m = 0; m < p1.a; ++m) {
        for (long l = 0; l <= n1 - m; ++l) {
            const Big term = exp(logChoose(n1, m) + logChoose(n1 - m, l) + (m + l) * lr +
                                 logBeta(p2.a + m + l, p2.b) - base);
            sum += (l % 2 == 0) ? term : -term;
        }
    }
    return sum;
}

}  // namespace decref

#endif
