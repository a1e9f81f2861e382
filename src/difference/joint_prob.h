#ifndef TARVOLEN_DIFFERENCE_JOINT_PROB_H
#define TARVOLEN_DIFFERENCE_JOINT_PROB_H

#include <cstdint>

// The integrand of the difference computations.  With p1 ~ Beta(a1, b1) and
// p2 ~ Beta(a2, b2) independent, f(t) = density of p1 at t times P(p2 <= t -
// delta) on [0, 1], and 0 outside, so that its integral over [0, 1] is
// P(p1 - p2 >= delta).
//
// The shape parameters are held in 64 bits so that they carry the true value
// of succ + 1 and trials - succ + 1 for every pair of 32-bit counts.  They
// are checked by the Beta distribution on every evaluation, before t is
// looked at (a1, b1, a2, b2 in that order), and raise std::domain_error when
// not positive.
struct JointProb {
    std::int64_t a1;
    std::int64_t b1;
    std::int64_t a2;
    std::int64_t b2;
    double delta;

    double operator()(double t) const;

    // The shapes' check of an evaluation alone, with the same exceptions:
    // for a computation that returns without evaluating the integrand.
    void checkShapes() const;
};

#endif
