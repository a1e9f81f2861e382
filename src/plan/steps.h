#ifndef TARVOLEN_PLAN_STEPS_H
#define TARVOLEN_PLAN_STEPS_H

// The node grid's inner loops (grid.h), written so that the compiler
// vectorises them at -O2 while each result keeps the bits of the plain
// loop, one node at a time, in the nodes' order:
// - the recurrences' steps over the nodes [from, to), by pairs whose loads
//   and products come before their stores (the compiler then takes each
//   pair as one vector operation without knowing that the arrays lie
//   apart), and the last node alone where the count is odd;
// - a panel's Kronrod sum and its difference from the Gauss one, and its
//   mass (sum w_K g, for the row's error), each in two interleaved halves
//   (even nodes and the last, odd nodes), in one loop over the pairs.
// tests/cpp/test_plan.cpp checks them bit for bit against the plain loops.

#include <cstddef>
#include <cstring>

namespace tarvolen {
namespace plan {
namespace steps {

constexpr std::size_t kPanelPoints = 21;

// g *= q c.
inline void scaleNodes(double* g, const double* q, double c, std::size_t from, std::size_t to) {
    if (from >= to) return;
    const std::size_t end = from + (to - from) / 2 * 2;  // the pairs' end
    for (std::size_t i = from; i < end; i += 2) {
        const double g0 = g[i], g1 = g[i + 1], q0 = q[i], q1 = q[i + 1];
        const double u0 = g0 * (q0 * c), u1 = g1 * (q1 * c);
        g[i] = u0;
        g[i + 1] = u1;
    }
    if (end < to) g[end] *= q[end] * c;
}

// (a, b) -> (a + 1, b - 1): F -= t, then t *= q c.
inline void stepUp(double* F, double* t, const double* q, double c, std::size_t from,
                   std::size_t to) {
    if (from >= to) return;
    const std::size_t end = from + (to - from) / 2 * 2;
    for (std::size_t i = from; i < end; i += 2) {
        const double F0 = F[i], F1 = F[i + 1], t0 = t[i], t1 = t[i + 1], q0 = q[i], q1 = q[i + 1];
        const double u0 = F0 - t0, u1 = F1 - t1, v0 = t0 * (q0 * c), v1 = t1 * (q1 * c);
        F[i] = u0;
        F[i + 1] = u1;
        t[i] = v0;
        t[i + 1] = v1;
    }
    if (end < to) {
        F[end] -= t[end];
        t[end] *= q[end] * c;
    }
}

// (a, b) -> (a - 1, b + 1): t *= q c, then F += t.
inline void stepDown(double* F, double* t, const double* q, double c, std::size_t from,
                     std::size_t to) {
    if (from >= to) return;
    const std::size_t end = from + (to - from) / 2 * 2;
    for (std::size_t i = from; i < end; i += 2) {
        const double F0 = F[i], F1 = F[i + 1], t0 = t[i], t1 = t[i + 1], q0 = q[i], q1 = q[i + 1];
        const double v0 = t0 * (q0 * c), v1 = t1 * (q1 * c), u0 = F0 + v0, u1 = F1 + v1;
        t[i] = v0;
        t[i + 1] = v1;
        F[i] = u0;
        F[i + 1] = u1;
    }
    if (end < to) {
        t[end] *= q[end] * c;
        F[end] += t[end];
    }
}

// Over one panel's kPanelPoints nodes, v = g F: k = sum wk v, d = sum wd v,
// and with `mass`, m = sum wk g too.  Each sum is kept in two halves, the
// even nodes (and the last) and the odd ones, added at the end.  With GCC's
// and Clang's vector types a pair of nodes is one vector operation and g
// and F are loaded once for all sums (the compiler's own vectorisation of
// such a loop shuffles the halves, and a loop per sum loads them for each:
// either takes a third longer); elsewhere the same halves in plain code.
template <bool mass>
inline void panelSumsOf(const double* g, const double* F, const double* wk, const double* wd,
                        double& k, double& d, double& m) {
    constexpr std::size_t Q = kPanelPoints - 1;
#if defined(__GNUC__) || defined(__clang__)
    typedef double v2 __attribute__((vector_size(16)));
    v2 K = {0, 0}, D = {0, 0}, M = {0, 0};
    for (std::size_t i = 0; i < Q; i += 2) {
        v2 G, FF, WK, WD;
        std::memcpy(&G, g + i, sizeof G);
        std::memcpy(&FF, F + i, sizeof FF);
        std::memcpy(&WK, wk + i, sizeof WK);
        std::memcpy(&WD, wd + i, sizeof WD);
        const v2 V = G * FF;
        K += WK * V;
        D += WD * V;
        if (mass) M += WK * G;
    }
    const double k0 = K[0], k1 = K[1], d0 = D[0], d1 = D[1], m0 = M[0], m1 = M[1];
#else
    double k0 = 0, k1 = 0, d0 = 0, d1 = 0, m0 = 0, m1 = 0;
    for (std::size_t i = 0; i < Q; i += 2) {
        const double v0 = g[i] * F[i], v1 = g[i + 1] * F[i + 1];
        k0 += wk[i] * v0;
        k1 += wk[i + 1] * v1;
        d0 += wd[i] * v0;
        d1 += wd[i + 1] * v1;
        if (mass) {
            m0 += wk[i] * g[i];
            m1 += wk[i + 1] * g[i + 1];
        }
    }
#endif
    const double v = g[Q] * F[Q];
    k = (k0 + wk[Q] * v) + k1;
    d = (d0 + wd[Q] * v) + d1;
    if (mass) m = (m0 + wk[Q] * g[Q]) + m1;
}

inline void panelSums(const double* g, const double* F, const double* wk, const double* wd,
                      double& k, double& d) {
    double m = 0;
    panelSumsOf<false>(g, F, wk, wd, k, d, m);
}

inline void panelSums(const double* g, const double* F, const double* wk, const double* wd,
                      double& k, double& d, double& m) {
    panelSumsOf<true>(g, F, wk, wd, k, d, m);
}

}  // namespace steps
}  // namespace plan
}  // namespace tarvolen

#endif
