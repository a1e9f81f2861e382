// Exact results of the core for a table of calls read from standard input,
// for comparing two builds bit for bit (a change that must not move any
// result, such as a bound on the work).  One call per line:
//
//   single s n alphaLevel
//   pdiff  s1 n1 s2 n2 delta tol
//   band   s1 n1 s2 n2 halfWidth
//   ci     s1 n1 s2 n2 tailProb
//
// Each is echoed with its result(s) as hex doubles (or the exception's
// text) and the seconds it took.  `bits_table --grid` prints a broad table
// of calls: samples from 10 to 2^31 - 1 trials with proportions from 0 to 1,
// shifts on both sides of zero, and the tolerances in use.  With a first
// argument N > 0 a call running longer than N seconds ends the program with
// the line "slow <call>" and status 3, so that a driver can note it and go
// on with the next line:
//
//   build/cpp/bits_table --grid > calls.txt
//   build/cpp/bits_table 5 < calls.txt > before.txt   # and so on
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "difference/pdiff.h"
#include "single/single_ci.h"

namespace {

char current[256];

void onAlarm(int) {
    const char head[] = "slow ";
    (void)!write(1, head, sizeof head - 1);
    (void)!write(1, current, std::strlen(current));
    (void)!write(1, "\n", 1);
    _exit(3);
}

void grid() {
    const int ns[] = {10, 1000, 100000, 1000000, 10000000, 100000000, 1000000000, 2147483647};
    const double ps[] = {0.0, 1e-6, 0.001, 0.1, 0.5, 0.9, 0.999, 1.0};
    for (int n : ns) {
        for (double p1 : ps) {
            const int s1 = static_cast<int>(p1 * n);
            for (double alpha : {0.05, 0.2}) std::printf("single %d %d %.17g\n", s1, n, alpha);
            for (double p2 : ps) {
                const int s2 = static_cast<int>(p2 * n);
                for (double d : {-0.1, -1e-3, 0.0, 1e-3, 0.1}) {
                    for (double tol : {1e-10, 1e-14, 1e-16}) {
                        std::printf("pdiff %d %d %d %d %.17g %.17g\n", s1, n, s2, n, d, tol);
                    }
                }
                for (double h : {0.0, 1e-3, 0.01, 0.1, 1.0}) {
                    std::printf("band %d %d %d %d %.17g\n", s1, n, s2, n, h);
                }
                if (n <= 1000000) std::printf("ci %d %d %d %d 0.025\n", s1, n, s2, n);
            }
        }
    }
    // Unequal sample sizes.
    const int pairs[][4] = {{0, 10, 0, 1000000}, {3, 10, 400000, 1000000},
                            {999, 1000, 1, 100000000}, {5, 1000000000, 5, 10},
                            {0, 0, 3, 10}, {0, 0, 0, 0}, {2147483647, 2147483647, 0, 0}};
    for (const auto& c : pairs) {
        for (double d : {-0.1, 0.0, 0.1}) {
            std::printf("pdiff %d %d %d %d %.17g 1e-10\n", c[0], c[1], c[2], c[3], d);
            std::printf("pdiff %d %d %d %d %.17g 1e-16\n", c[0], c[1], c[2], c[3], d);
        }
        std::printf("band %d %d %d %d 0.05\n", c[0], c[1], c[2], c[3]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--grid") == 0) {
        grid();
        return 0;
    }
    const int limit = argc > 1 ? std::atoi(argv[1]) : 0;
    if (limit > 0) std::signal(SIGALRM, onAlarm);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        std::snprintf(current, sizeof current, "%s", line.c_str());
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        int s1 = 0, n1 = 0, s2 = 0, n2 = 0;
        double x = 0, tol = 0;
        char out[128] = "";
        if (limit > 0) alarm(static_cast<unsigned>(limit));
        const auto t0 = std::chrono::steady_clock::now();
        try {
            if (kind == "single") {
                in >> s1 >> n1 >> x;
                const Bounds b = singleCIInCPP(s1, n1, x, 0);
                std::snprintf(out, sizeof out, "%a %a", b.lower, b.upper);
            } else if (kind == "pdiff") {
                in >> s1 >> n1 >> s2 >> n2 >> x >> tol;
                std::snprintf(out, sizeof out, "%a", pdiffInCPP(s1, n1, s2, n2, x, tol));
            } else if (kind == "band") {
                in >> s1 >> n1 >> s2 >> n2 >> x;
                std::snprintf(out, sizeof out, "%a", pdiffInRegion(s1, n1, s2, n2, x));
            } else if (kind == "ci") {
                in >> s1 >> n1 >> s2 >> n2 >> x;
                const Bounds b = pdiffCIInCPP(s1, n1, s2, n2, x, 0);
                std::snprintf(out, sizeof out, "%a %a", b.lower, b.upper);
            } else {
                std::snprintf(out, sizeof out, "unknown call");
            }
        } catch (const std::exception& e) {
            std::snprintf(out, sizeof out, "error: %s", e.what());
        }
        if (limit > 0) alarm(0);
        const double sec =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%s => %s [%.3f s]\n", line.c_str(), out, sec);
        std::fflush(stdout);
    }
    return 0;
}
