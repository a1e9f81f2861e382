// Prints the core's results for a fixed table of calls, as exact hex
// doubles, one call per line: "<function> <arguments> <result(s)>".  The R
// tests read this file and compare the installed package's results bit for
// bit, which shows that the package build and this build use the same Boost
// headers and the same arithmetic.

#include <cstdio>
#include <initializer_list>

#include "difference/pdiff.h"
#include "single/single_ci.h"

int main() {
    const int single[][2] = {{0, 1}, {3, 10}, {120, 1000}, {100, 1000}, {1000, 1000},
                             {12345, 1000000}};
    for (const auto& c : single) {
        for (double alpha : {0.05, 0.2}) {
            const Bounds b = singleCIInCPP(c[0], c[1], alpha, 0);
            std::printf("singleCI %d %d %a %a %a\n", c[0], c[1], alpha, b.lower, b.upper);
        }
    }
    const int pairs[][4] = {{0, 0, 0, 0}, {1, 2, 1, 1}, {0, 3, 1, 1}, {3, 10, 6, 20},
                            {120, 1000, 100, 1000}, {5000, 100000, 4900, 100000}};
    for (const auto& c : pairs) {
        for (double delta : {-0.05, 0.0, 0.01, 0.3}) {
            const double v = pdiffInCPP(c[0], c[1], c[2], c[3], delta, 1e-10);
            std::printf("pdiff %d %d %d %d %a %a\n", c[0], c[1], c[2], c[3], delta, v);
        }
        const double band = pdiffInRegion(c[0], c[1], c[2], c[3], 0.05);
        std::printf("band %d %d %d %d %a %a\n", c[0], c[1], c[2], c[3], 0.05, band);
        if (c[1] > 0 && c[3] > 0) {
            const Bounds b = pdiffCIInCPP(c[0], c[1], c[2], c[3], 0.025, 0);
            std::printf("pdiffCI %d %d %d %d %a %a %a\n", c[0], c[1], c[2], c[3], 0.025, b.lower,
                        b.upper);
        }
    }
    return 0;
}
