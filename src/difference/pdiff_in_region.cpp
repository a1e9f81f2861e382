#include "difference/pdiff.h"

namespace {

// Both tail probabilities are integrated this finely: the band is their
// difference, and it is read near 0 and near 1.
const double kBandTol = 1e-16;
// A difference within this of [0, 1] is moved onto the nearer end.
const double kSnap = 1e-10;

// The band from the two tail probabilities, `tail(s1, n1, s2, n2, delta)`.
template <class Tail>
double band(int succ1, int trials1, int succ2, int trials2, double halfWidth, Tail tail) {
    // Integrate the density of the sample whose observed proportion is not
    // the smaller one.
    const double d = static_cast<double>(succ2) / static_cast<double>(trials2) -
                     static_cast<double>(succ1) / static_cast<double>(trials1);
    int s1 = succ1, n1 = trials1, s2 = succ2, n2 = trials2;
    if (d > 0) {
        s1 = succ2;
        n1 = trials2;
        s2 = succ1;
        n2 = trials1;
    }

    const double atLeastMinus = tail(s1, n1, s2, n2, -halfWidth);
    const double atLeastPlus = tail(s1, n1, s2, n2, halfWidth);
    const double r = atLeastMinus - atLeastPlus;

    if (r + kSnap < 0) return r;
    if (r - kSnap > 1) return r;
    if (r > 1) return 1;
    if (r < 0) return 0;
    return r;
}

}  // namespace

double pdiffInRegion(int succ1, int trials1, int succ2, int trials2, double halfWidth) {
    return band(succ1, trials1, succ2, trials2, halfWidth,
                [](int s1, int n1, int s2, int n2, double delta) {
                    return pdiffInCPP(s1, n1, s2, n2, delta, kBandTol);
                });
}

double pdiffInRegion(int succ1, int trials1, int succ2, int trials2, double halfWidth,
                     TailWork& work) {
    work.evaluations = 0;
    work.cut = false;
    work.precisionLimited = false;
    return band(succ1, trials1, succ2, trials2, halfWidth,
                [&work](int s1, int n1, int s2, int n2, double delta) {
                    TailWork one;
                    one.maxEvaluations = work.maxEvaluations;
                    one.seconds = work.seconds;
                    const double p = pdiffInCPP(s1, n1, s2, n2, delta, kBandTol, one);
                    work.evaluations += one.evaluations;
                    work.cut = work.cut || one.cut;
                    work.precisionLimited = work.precisionLimited || one.precisionLimited;
                    return p;
                });
}
