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
//   (even nodes and the last, odd nodes), each sum in a loop of its own so
//   that its halves go side by side.
// tests/cpp/test_plan.cpp checks them bit for bit against the plain loops.

#include <cstddef>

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

// Over one panel's kPanelPoints nodes, v = g F: k = sum wk v, d = sum wd v.
inline void panelSums(const double* g, const double* F, const double* wk, const double* wd,
                      double& k, double& d) {
    constexpr std::size_t Q = kPanelPoints - 1;
    double k0 = 0, k1 = 0, d0 = 0, d1 = 0;
    for (std::size_t i = 0; i < Q; i += 2) {
        k0 += wk[i] * (g[i] * F[i]);
        k1 += wk[i + 1] * (g[i + 1] * F[i + 1]);
    }
    for (std::size_t i = 0; i < Q; i += 2) {
        d0 += wd[i] * (g[i] * F[i]);
        d1 += wd[i + 1] * (g[i + 1] * F[i + 1]);
    }
    const double v = g[Q] * F[Q];
    k0 += wk[Q] * v;
    d0 += wd[Q] * v;
    k = k0 + k1;
    d = d0 + d1;
}

// Over one panel's nodes: sum wk g, in the halves of panelSums().
inline double panelMass(const double* g, const double* wk) {
    constexpr std::size_t Q = kPanelPoints - 1;
    double m0 = 0, m1 = 0;
    for (std::size_t i = 0; i < Q; i += 2) {
        m0 += wk[i] * g[i];
        m1 += wk[i + 1] * g[i + 1];
    }
    m0 += wk[Q] * g[Q];
    return m0 + m1;
}

}  // namespace steps
}  // namespace plan
}  // namespace tarvolen

#endif
