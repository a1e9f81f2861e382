#ifndef TARVOLEN_DIFFERENCE_ADAPT_H
#define TARVOLEN_DIFFERENCE_ADAPT_H

#include <cmath>
#include <cstdint>
#include <limits>

// Adaptive Gauss-Lobatto quadrature with Kronrod extensions (after Gander and
// Gautschi, "Adaptive quadrature - revisited", BIT 40, 2000).
//
// A 13-point Kronrod rule over the whole range fixes an absolute error scale
// and, once per integration, a working tolerance; each recursive step then
// compares a 4-point Gauss-Lobatto rule with its 7-point Kronrod extension on
// its sub-range and either accepts the 7-point value or splits the sub-range
// into six.
//
// Range ends, nodes, integrand values and rule sums are doubles; the two
// tolerances and the acceptance test are long double (the x87 80-bit format
// on x86-64, epsilon 2^-63).
//
// The integrand is any function object callable as `double f(double) const`.
// It is evaluated 13 times to start an integration and exactly 5 times per
// step; a step's end values come from its parent.  Nothing is allocated; the
// recursion depth is the only resource that grows.
//
// The work can be bounded by a budget of evaluations (maxEvals, unlimited
// unless the owner sets it; evals counts what the object has spent over all
// its integrations).  A step that would split splits only when its six
// sub-steps' 30 evaluations still fit the budget; otherwise it returns its
// 7-point value, as a step that cannot split does, and budgetReached records
// it.  Every integration still makes its first 18 evaluations.  Below the
// budget nothing changes: the same points, the same sums, the same bits.
//
// Reversed and empty ranges are handled by the step's limit test: for b < a
// (or a == b) the outer interior points already lie on or beyond the ends, so
// the first step returns its 7-point value without splitting, the result is
// the exact negative of that value over [b, a] (0 for an empty range), and
// the object records that it hit the resolution limit.
class Adapt {
public:
    // Requested relative tolerance, floored at tolFloor; fixed at
    // construction.
    long double baseTol;
    // Working tolerance of the current integration; set by every integrate()
    // call before its first step.
    long double workTol;
    // True until the first step that cannot split its sub-range.
    bool warnArmed;
    // Set, for the life of the object, by the first step whose sub-range
    // cannot be split further (its interior nodes collapsed onto its ends).
    bool precisionLimited;
    // Budget of integrand evaluations over the object's life; the owner may
    // lower it at any time, also from within the integrand, and a lowered
    // budget stops the splitting from the next step on.
    std::uintmax_t maxEvals;
    // Evaluations spent so far, counted ahead: a split charges its six
    // sub-steps at once.  After each integration it is the exact number of
    // evaluations made.
    std::uintmax_t evals;
    // Set, for the life of the object, by the first step that did not split
    // for want of budget.
    bool budgetReached;

    // Ten times the epsilon of the extended format: 5 * 2^-62.
    static constexpr long double tolFloor = 0x5p-62L;

    // Nodes, as offsets from the midpoint in units of the half-width.
    static constexpr double alpha = 0.816496580927726;   // sqrt(2/3): Kronrod node of Q7
    static constexpr double beta = 0.4472135954999579;   // 1/sqrt(5): interior Lobatto node of Q4
    static constexpr double x1 = 0.94288241569548;       // nodes added by Q13
    static constexpr double x2 = 0.641853342345781;
    static constexpr double x3 = 0.23638319966215;

    // Offsets of the 13-point rule's nodes in increasing order, without the
    // right end.  Entry 0 stands for the left end and is never read (the ends
    // are evaluated directly); entry 6 is the midpoint.
    static constexpr double x[12] = {0.0, -x1, -alpha, -x2, -beta, -x3,
                                     0.0, x3,  beta,   x2,  alpha, x1};

    // Weights of the 13-point rule, one per symmetric pair of nodes, from the
    // ends (w[0]) to the midpoint (w[6]).
    static constexpr double w13[7] = {0.0158271919734802, 0.09427384021885,
                                      0.155071987336585,  0.188821573960182,
                                      0.199773405226859,  0.22492646533334,
                                      0.242611071901408};

    // A tolerance below the floor is raised to it; so is one that is not a
    // number, which would otherwise reject every step and split every
    // sub-range down to the resolution of double.
    explicit Adapt(long double tol)
        : baseTol(tol >= tolFloor ? tol : tolFloor),
          workTol(0.0L),
          warnArmed(true),
          precisionLimited(false),
          maxEvals(std::numeric_limits<std::uintmax_t>::max()),
          evals(0),
          budgetReached(false) {}

    // Integral of func from a to b (expected a <= b; see the class comment
    // for a > b).
    template <class F>
    double integrate(F& func, double a, double b) {
        const double m = (a + b) * 0.5;
        const double h = 0.5 * (b - a);

        evals += 18;  // these 13 and the first step's 5
        double y[13];
        y[0] = func(a);
        y[12] = func(b);
        for (int i = 1; i <= 11; ++i) y[i] = func(m + x[i] * h);

        const double q13 = (w13[0] * (y[0] + y[12]) + w13[1] * (y[1] + y[11]) +
                            w13[2] * (y[2] + y[10]) + w13[3] * (y[3] + y[9]) +
                            w13[4] * (y[4] + y[8]) + w13[5] * (y[5] + y[7]) +
                            w13[6] * y[6]) *
                           h;
        const double q4 = (h / 6) * (5 * (y[4] + y[8]) + (y[0] + y[12]));
        const double e4 = std::fabs(q4 - q13);

        workTol = baseTol;
        if (!(e4 == 0)) {
            const double q7 = (h / 1470) * (77 * (y[0] + y[12]) + 432 * (y[2] + y[10]) +
                                            625 * (y[4] + y[8]) + 672 * y[6]);
            const double e7 = std::fabs(q7 - q13);
            const double r = e7 / e4;
            // When Q7 lies closer to Q13 than Q4 does, by the factor r, the
            // tolerance is loosened by 1/r; never tightened.
            if (r > 0 && r < 1) workTol = baseTol / static_cast<long double>(r);
        }

        const double scale = (q13 == 0) ? std::fabs(b - a) : std::fabs(q13);
        return adaptlob(func, a, b, y[0], y[12], scale);
    }

    // One step of the recursion over [a, b]; fa and fb are func(a) and
    // func(b), scale the absolute error scale of this integration.
    template <class F>
    double adaptlob(F& func, double a, double b, double fa, double fb, double scale) {
        const double m = (a + b) * 0.5;
        const double h = (b - a) * 0.5;
        const double z1 = m - alpha * h;
        const double z2 = m - beta * h;
        const double z3 = m;
        const double z4 = m + beta * h;
        const double z5 = m + alpha * h;

        const double f1 = func(z1);
        const double f2 = func(z2);
        const double f3 = func(z3);
        const double f4 = func(z4);
        const double f5 = func(z5);

        const double q4 = (h / 6) * (5 * (f2 + f4) + (fa + fb));
        const double q7 = (h / 1470) * (77 * (fa + fb) + 432 * (f1 + f5) +
                                        625 * (f2 + f4) + 672 * f3);

        const long double gap = static_cast<long double>(q7) - static_cast<long double>(q4);
        const bool accepted = workTol * static_cast<long double>(scale) >= std::fabs(gap);
        const bool cannotSplit = (z1 <= a) || (b <= z5);

        if (accepted || cannotSplit) {
            if (cannotSplit && warnArmed) {
                precisionLimited = true;
                warnArmed = false;
            }
            return q7;
        }
        // The comparison is written so that it cannot overflow.
        if (evals > maxEvals || maxEvals - evals < 30) {
            budgetReached = true;
            return q7;
        }
        evals += 30;

        // Six sub-steps, called and summed strictly left to right.
        double sum = adaptlob(func, a, z1, fa, f1, scale);
        sum += adaptlob(func, z1, z2, f1, f2, scale);
        sum += adaptlob(func, z2, z3, f2, f3, scale);
        sum += adaptlob(func, z3, z4, f3, f4, scale);
        sum += adaptlob(func, z4, z5, f4, f5, scale);
        sum += adaptlob(func, z5, b, f5, fb, scale);
        return sum;
    }
};

#endif
