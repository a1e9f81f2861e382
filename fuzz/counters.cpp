// The work counters of the harnesses.  The fuzz binaries are linked with
//   -Wl,--wrap=_Z10pdiffInCPPiiiidd -Wl,--wrap=_ZNK9JointProbclEd
// so that every call of pdiffInCPP and of the joint integrand from another
// object file (the interval search, the band, the harness; the integrator in
// pdiff.o) goes through these wrappers, which count and pass it on, and cut
// off a call past kIntegrandCutoff evaluations.

#include "difference/joint_prob.h"
#include "harness.h"

namespace fuzz {

long tailCalls = 0;
long integrandCalls = 0;
long cdfCalls = 0;

}  // namespace fuzz

extern "C" {

double __real__Z10pdiffInCPPiiiidd(int, int, int, int, double, double);
double __real__ZNK9JointProbclEd(const JointProb*, double);

double __wrap__Z10pdiffInCPPiiiidd(int s1, int n1, int s2, int n2, double delta,
                                   double tol) {
    ++fuzz::tailCalls;
    return __real__Z10pdiffInCPPiiiidd(s1, n1, s2, n2, delta, tol);
}

double __wrap__ZNK9JointProbclEd(const JointProb* f, double t) {
    if (++fuzz::integrandCalls > fuzz::kIntegrandCutoff) throw fuzz::TooExpensive();
    return __real__ZNK9JointProbclEd(f, t);
}

}  // extern "C"
