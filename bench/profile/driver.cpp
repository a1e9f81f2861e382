// A driver for profiling the core outside R: runs one computation on one
// case and prints the result.
//
//   driver pdiff   s1 n1 s2 n2 delta [tol]
//   driver pdiffCI s1 n1 s2 n2 tailProb
//   driver band    s1 n1 s2 n2 halfWidth
//   driver single  succ trials alphaLevel
//   options: --repeat SECONDS   repeat the call for that long (for perf)
//            --record FILE      write the tail probabilities pdiffCI's search
//            --force FILE       sees / hand it those (for callgrind; below)
//
// Built twice by bench/profile/build.sh from the package's own core
// sources, with R's compiler flags (and -no-pie, so that the addresses perf
// records are the ones addr2line reads):
// - `driver`, the plain core, for the profilers; callgrind's collection is
//   switched on only around the first call;
// - `driver_count`, with TARVOLEN_COUNT defined and JointProb::operator()
//   wrapped at link time (-Wl,--wrap): a counting function object stands in
//   for the integrand and forwards every evaluation the integrator makes to
//   the real one.  It prints "evaluations N" for the first call: integrand
//   evaluations for the difference computations; for the one-proportion
//   interval, which has no integrand, the Beta distribution function
//   evaluations of its search, counted in the core's own source: build.sh
//   compiles single/single_ci.cpp with fuzz/count_cdf.h forced in (as the
//   fuzz build does), which routes its cdf calls through a counter.
//
// Valgrind computes x87 long double arithmetic in double precision.  Boost
// evaluates the Beta functions in long double, so under valgrind the
// integrator's decisions, the counts and the search's path can change; and
// some of Boost's series, whose stopping test expects long double's
// epsilon, run far longer than natively.  Counts are therefore taken
// natively, and perf (which samples the native code) is the profiler of
// choice.  For callgrind, both drivers also wrap pdiffInCPP: a native run
// with `--record FILE` writes the values pdiffCI's search sees, and a run
// under callgrind with `--force FILE` computes every tail probability as
// usual (so its cost is measured) but hands the search the recorded value,
// so that it follows the native path ("forced K of M" is printed).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <valgrind/callgrind.h>

#include "difference/pdiff.h"
#include "single/single_ci.h"

namespace {
std::FILE* recordTo = nullptr;
std::vector<double> forced;
std::size_t forcedUsed = 0;
bool forcing = false;
}  // namespace

// The tail probability as the interval search sees it (see the link line).
extern "C" double __real__Z10pdiffInCPPiiiidd(int, int, int, int, double, double);
extern "C" double __wrap__Z10pdiffInCPPiiiidd(int s1, int n1, int s2, int n2, double delta,
                                              double tol) {
    double v = __real__Z10pdiffInCPPiiiidd(s1, n1, s2, n2, delta, tol);
    if (recordTo) std::fprintf(recordTo, "%a\n", v);
    if (forcing && forcedUsed < forced.size()) v = forced[forcedUsed++];
    return v;
}

#ifdef TARVOLEN_COUNT
#include "difference/joint_prob.h"

// The cdf calls of the one-proportion search (fuzz/count_cdf.h counts them).
namespace fuzz {
long cdfCalls = 0;
}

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
unsigned long long evaluationCount() {
    return evaluations + static_cast<unsigned long long>(fuzz::cdfCalls);
}
}  // namespace
#else
namespace {
unsigned long long evaluationCount() { return 0; }
}  // namespace
#endif

int main(int argc, char** argv) {
    // Positional arguments, then the options.
    std::vector<std::string> pos;
    std::string recordFile, forceFile;
    double repeatFor = 0;
    for (int j = 1; j < argc; ++j) {
        const std::string a = argv[j];
        if ((a == "--record" || a == "--force" || a == "--repeat") && j + 1 < argc) {
            const std::string v = argv[++j];
            if (a == "--record") recordFile = v;
            if (a == "--force") forceFile = v;
            if (a == "--repeat") repeatFor = std::strtod(v.c_str(), nullptr);
        } else {
            pos.push_back(a);
        }
    }
    const std::string what = pos.empty() ? "" : pos[0];
    const bool two = (what == "pdiff" || what == "pdiffCI" || what == "band");
    if ((two && pos.size() < 6) || (what == "single" && pos.size() < 4) ||
        (!two && what != "single")) {
        std::fprintf(stderr,
                     "usage: driver pdiff|pdiffCI|band s1 n1 s2 n2 x [tol] | single s n alpha\n"
                     "       [--record FILE | --force FILE] [--repeat SECONDS]\n");
        return 2;
    }
    // Arguments are read before the measured region.
    int k[4] = {0, 0, 0, 0};
    for (int j = 0; j < (two ? 4 : 2); ++j) k[j] = std::atoi(pos[1 + j].c_str());
    const double x = std::strtod(pos[two ? 5 : 3].c_str(), nullptr);
    const double tol = (what == "pdiff" && pos.size() >= 7) ? std::strtod(pos[6].c_str(), nullptr)
                                                            : 1e-10;
    if (!recordFile.empty()) {
        recordTo = std::fopen(recordFile.c_str(), "w");
        if (!recordTo) return 2;
    }
    if (!forceFile.empty()) {
        std::FILE* in = std::fopen(forceFile.c_str(), "r");
        if (!in) return 2;
        char line[64];
        while (std::fgets(line, sizeof line, in)) forced.push_back(std::strtod(line, nullptr));
        std::fclose(in);
        forcing = true;
    }

    Bounds out{0, 0};
    auto call = [&] {
        if (what == "pdiff") {
            out.lower = pdiffInCPP(k[0], k[1], k[2], k[3], x, tol);
        } else if (what == "pdiffCI") {
            out = pdiffCIInCPP(k[0], k[1], k[2], k[3], x, 0);
        } else if (what == "band") {
            out.lower = pdiffInRegion(k[0], k[1], k[2], k[3], x);
        } else {
            out = singleCIInCPP(k[0], k[1], x, 0);
        }
    };
    CALLGRIND_TOGGLE_COLLECT;
    call();
    CALLGRIND_TOGGLE_COLLECT;
    if (recordTo) std::fclose(recordTo);
    recordTo = nullptr;
    const Bounds first = out;
    const unsigned long long firstEvaluations = evaluationCount();

    // For a sampling profiler: the same call again until `repeatFor`
    // seconds have passed.
    unsigned long long calls = 1;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
           repeatFor) {
        call();
        ++calls;
    }

    std::printf("result %a %a\n", first.lower, first.upper);
    std::printf("calls %llu\n", calls);
    if (forcing) std::printf("forced %zu of %zu\n", forcedUsed, forced.size());
#ifdef TARVOLEN_COUNT
    std::printf("evaluations %llu\n", firstEvaluations);
#else
    (void)firstEvaluations;
#endif
    return 0;
}
