// A driver for profiling the core outside R: runs one computation on one
// case, with callgrind's collection switched on only around that call, and
// prints the result.
//
//   driver pdiff   s1 n1 s2 n2 delta [tol]
//   driver pdiffCI s1 n1 s2 n2 tailProb
//   driver band    s1 n1 s2 n2 halfWidth
//   driver single  succ trials alphaLevel
//
// Built twice by bench/profile/build.sh from the package's own core
// sources, with R's compiler flags:
// - `driver`, the plain core, for callgrind;
// - `driver_count`, with TARVOLEN_COUNT defined and JointProb::operator()
//   wrapped at link time (-Wl,--wrap): a counting function object stands in
//   for the integrand and forwards every evaluation the integrator makes to
//   the real one.  It prints "evaluations N": integrand evaluations for the
//   difference computations; for the one-proportion interval, which has no
//   integrand, the Beta distribution function evaluations of its search
//   (two per pass), counted by retracing the search and checked against the
//   core's bounds bit for bit ("retrace_mismatch 1" if they differ).
//
// Run the counts natively, not under valgrind: valgrind computes x87 long
// double arithmetic in double precision, which can change the integrator's
// decisions and so the count.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <valgrind/callgrind.h>

#include "difference/pdiff.h"
#include "single/single_ci.h"

#ifdef TARVOLEN_COUNT
#include <boost/math/distributions/beta.hpp>

#include "difference/joint_prob.h"

namespace {
unsigned long long evaluations = 0;
}

// The counting stand-in and the real integrand (see the link line).
extern "C" double __real__ZNK9JointProbclEd(const JointProb* self, double t);
extern "C" double __wrap__ZNK9JointProbclEd(const JointProb* self, double t) {
    ++evaluations;
    return __real__ZNK9JointProbclEd(self, t);
}

namespace {

// The one-proportion search, retraced to count its cdf evaluations.
unsigned long long singleEvaluations(int succ, int trials, double alphaLevel, const Bounds& core,
                                     bool& mismatch) {
    const boost::math::beta_distribution<double> posterior(static_cast<double>(succ) + 1,
                                                           static_cast<double>(trials) - succ + 1);
    const double phat = static_cast<double>(succ) / static_cast<double>(trials);
    double lo = 0.0, hi = 1.0, o = (phat + 1.0) * 0.5;
    int count = 100;
    unsigned long long cdfs = 0;
    double u, v;
    for (;;) {
        u = phat - o;
        if (u < 0) u = 0.0;
        v = phat + o;
        if (v > 1) v = 1.0;
        const double fv = boost::math::cdf(posterior, v);
        const double fu = boost::math::cdf(posterior, u);
        cdfs += 2;
        const double err = (fv - fu) - (1.0 - alphaLevel);
        if (err > 0) {
            hi = o;
            o = (o + lo) * 0.5;
        } else if (err < 0) {
            lo = o;
            o = (o + hi) * 0.5;
        }
        if (!(std::fabs(err) > 1e-10)) break;
        if (--count == 0) break;
    }
    mismatch = std::memcmp(&u, &core.lower, sizeof u) != 0 ||
               std::memcmp(&v, &core.upper, sizeof v) != 0;
    return cdfs;
}

}  // namespace
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: driver pdiff|pdiffCI|band|single ...\n");
        return 2;
    }
    const std::string what = argv[1];
    const bool two = (what == "pdiff" || what == "pdiffCI" || what == "band");
    if ((two && argc < 7) || (what == "single" && argc < 5) || (!two && what != "single")) {
        std::fprintf(stderr, "driver: bad arguments\n");
        return 2;
    }
    // Arguments are read before the measured region.
    int k[4] = {0, 0, 0, 0};
    for (int j = 0; j < (two ? 4 : 2); ++j) k[j] = std::atoi(argv[2 + j]);
    const double x = std::strtod(argv[two ? 6 : 4], nullptr);
    const double tol = (what == "pdiff" && argc >= 8) ? std::strtod(argv[7], nullptr) : 1e-10;

    Bounds out{0, 0};
    CALLGRIND_TOGGLE_COLLECT;
    if (what == "pdiff") {
        out.lower = pdiffInCPP(k[0], k[1], k[2], k[3], x, tol);
    } else if (what == "pdiffCI") {
        out = pdiffCIInCPP(k[0], k[1], k[2], k[3], x, 0);
    } else if (what == "band") {
        out.lower = pdiffInRegion(k[0], k[1], k[2], k[3], x);
    } else {
        out = singleCIInCPP(k[0], k[1], x, 0);
    }
    CALLGRIND_TOGGLE_COLLECT;

    std::printf("result %a %a\n", out.lower, out.upper);
#ifdef TARVOLEN_COUNT
    if (what == "single") {
        bool mismatch = false;
        std::printf("evaluations %llu\n", singleEvaluations(k[0], k[1], x, out, mismatch));
        std::printf("retrace_mismatch %d\n", mismatch ? 1 : 0);
    } else {
        std::printf("evaluations %llu\n", evaluations);
    }
#endif
    return 0;
}
