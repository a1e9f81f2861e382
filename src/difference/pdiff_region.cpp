#include "difference/pdiff.h"

namespace {

// Both tail probabilities are integrated this finely: the band is their
// difference, and it is read near 0 and near 1.
const double kBandTol = 1e-16;
// A difference within this of [0, 1] is moved onto the nearer end.
const double kSnap = 1e-10;

}  // namespace

double pdiffInRegion(int succ1, int trials1, int succ2, int trials2, double halfWidth) {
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

    const double atLeastMinus = pdiffInCPP(s1, n1, s2, n2, -halfWidth, kBandTol);
    const double atLeastPlus = pdiffInCPP(s1, n1, s2, n2, halfWidth, kBandTol);
    const double r = atLeastMinus - atLeastPlus;

    if (r + kSnap < 0) return r;
    if (r - kSnap > 1) return r;
    if (r > 1) return 1;
    if (r < 0) return 0;
    return r;
}
