// Shared pieces of the libFuzzer harnesses for the core: a reader that turns
// the fuzzer's bytes into counts and reals biased towards the values that
// matter (small counts, counts at the int limits, invalid pairs, the special
// doubles), the counters of the work each call does, and the failure report.
//
// A harness checks each result against what the core's headers promise and
// calls fail() when it does not hold; fail() prints the input and aborts, so
// libFuzzer keeps the input as a crash artifact.  Sanitizer reports abort the
// same way (the harnesses are built with -fno-sanitize-recover=all).
#ifndef TARVOLEN_FUZZ_HARNESS_H
#define TARVOLEN_FUZZ_HARNESS_H

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace fuzz {

// Work counters, advanced by the wrappers in counters.cpp (linked with
// -Wl,--wrap) and by the counting prelude of single_ci.cpp.
extern long tailCalls;       // pdiffInCPP calls
extern long integrandCalls;  // JointProb::operator() calls
extern long cdfCalls;        // Beta cdf calls made by singleCIInCPP

// Integrand evaluations after which a call is cut off: the wrapper throws
// TooExpensive, which unwinds the integrator (it holds no resources) and
// which the harness counts as a skipped input.  The cost of a call grows
// with the counts near the tolerance floor and for tiny probabilities (up to
// about 6 * 10^7 evaluations, a minute), and one such input would use up a
// whole bounded run; those costs are measured and reported separately.
const long kIntegrandCutoff = 2000000;

struct TooExpensive {};

inline void resetCounters() {
    tailCalls = 0;
    integrandCalls = 0;
    cdfCalls = 0;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The description of the current input, printed by fail().
inline std::string& context() {
    static std::string text;
    return text;
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "\n*** property failed: %s\n*** input: %s\n", what,
                 context().c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

inline std::string show(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

inline std::string show(int x) { return std::to_string(x); }

// Reads the fuzzer's bytes front to back; past the end every byte is 0, so
// every input, even an empty one, decodes to a complete call.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size), pos_(0) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    // n little-endian bytes, n <= 8.
    std::uint64_t bits(int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
        return v;
    }

    // A uniform fraction in [0, 1] from 4 bytes.
    double fraction() { return static_cast<double>(bits(4)) / 4294967295.0; }

    // A count: any int, most often small, at the limits or round.
    int count() {
        static const int special[] = {0,           1,           2,           3,
                                      10,          1000,        1000000,     1000000000,
                                      INT_MAX,     INT_MAX - 1, INT_MAX / 2, 1 << 30,
                                      -1,          -2,          INT_MIN,     INT_MIN + 1};
        switch (byte() % 8) {
            case 0: return byte();
            case 1: return static_cast<int>(bits(2));
            case 2: return static_cast<int>(bits(3));
            case 3: return static_cast<int>(bits(4) & 0x7fffffffu);
            case 4: return special[byte() % 16];
            case 5: return static_cast<int>(static_cast<std::uint32_t>(bits(4)));
            case 6: {
                const int power = byte() % 10;
                long long v = 1;
                for (int i = 0; i < power; ++i) v *= 10;
                v += static_cast<signed char>(byte());
                return clampToInt(v);
            }
            default: return byte() % 16;
        }
    }

    // Two samples' counts: the first's pair, then the second's.
    void twoSamples(int& s1, int& n1, int& s2, int& n2) {
        sample(s1, n1);
        sample(s2, n2);
    }

    // A pair of counts (successes, trials): mostly valid pairs, some with
    // successes beyond the trials or negative.
    void sample(int& succ, int& trials) {
        trials = count();
        const long long n = trials;
        switch (byte() % 8) {
            case 0: succ = count(); break;
            case 1: succ = trials; break;
            case 2: succ = 0; break;
            case 3: succ = clampToInt(n - byte()); break;
            case 4: succ = byte() % 8; break;
            case 5: succ = clampToInt(static_cast<long long>(std::floor(fraction() * static_cast<double>(n)))); break;
            case 6: succ = trials / 2; break;
            default: succ = clampToInt(n + 1 + byte() % 4); break;
        }
    }

    // A real: most often uniform in [lo, hi], else a special value, a raw bit
    // pattern, a power of ten of either sign, or uniform in [-2, 2].
    double real(double lo, double hi) {
        static const double special[] = {0.0,
                                         -0.0,
                                         0.5,
                                         1.0,
                                         -1.0,
                                         0.025,
                                         0.05,
                                         1e-300,
                                         -1e-300,
                                         std::numeric_limits<double>::denorm_min(),
                                         std::numeric_limits<double>::min(),
                                         1e300,
                                         -1e300,
                                         std::numeric_limits<double>::max(),
                                         -std::numeric_limits<double>::max(),
                                         kInf,
                                         -kInf,
                                         kNaN,
                                         2147483648.0,
                                         -2147483648.0,
                                         1.0 - 0x1p-53,
                                         1.0 + 0x1p-52,
                                         -1.0 + 0x1p-53,
                                         1e-10,
                                         1e-16,
                                         0.49999999999999994,
                                         0.9999999999,
                                         1e-12,
                                         0.1,
                                         -0.5,
                                         2.0,
                                         -2.0};
        switch (byte() % 8) {
            case 0:
            case 1:
            case 2: return lo + (hi - lo) * fraction();
            case 3: return special[byte() % (sizeof special / sizeof special[0])];
            case 4: {
                const std::uint64_t b = bits(8);
                double x;
                std::memcpy(&x, &b, sizeof x);
                return x;
            }
            case 5: {
                const int e = byte() % 64;
                const double m = 1.0 + fraction() * 9.0;
                const double x = m * std::pow(10.0, -e);
                return (byte() & 1) ? -x : x;
            }
            case 6: return -2.0 + 4.0 * fraction();
            default: return lo + (hi - lo) * fraction();
        }
    }

    std::string rest() {
        std::string s(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return s;
    }

private:
    static int clampToInt(long long v) {
        if (v > INT_MAX) return INT_MAX;
        if (v < INT_MIN) return INT_MIN;
        return static_cast<int>(v);
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_;
};

// Counts that the Beta posterior accepts: 0 <= succ <= trials.
inline bool validCounts(int succ, int trials) { return succ >= 0 && succ <= trials; }

// The lowest trials the harness keeps when a call's cost grows with the
// counts: valid pairs with more trials are folded into [0, cap].
inline void capCounts(int& succ, int& trials, int cap) {
    if (!validCounts(succ, trials) || trials <= cap) return;
    const long long n = trials;
    const long long s = succ;
    trials = static_cast<int>(n % (static_cast<long long>(cap) + 1));
    succ = static_cast<int>(s * trials / n);
}

// Runs call() and checks its outcome against the core's contract: valid
// counts return a result, invalid ones raise std::domain_error, and nothing
// else escapes.  `refusable`: valid counts may raise std::domain_error too
// (another argument the core refuses, such as an infinite shift).  Returns
// whether call() returned; TooExpensive passes through, for the harness to
// skip the input.
template <class Call>
bool returnsUnlessRefused(bool valid, bool refusable, Call call) {
    try {
        call();
    } catch (const TooExpensive&) {
        throw;
    } catch (const std::domain_error&) {
        check(!valid || refusable, "valid input raised std::domain_error");
        return false;
    } catch (...) {
        fail("an exception other than std::domain_error");
    }
    check(valid, "invalid counts returned a result");
    return true;
}

}  // namespace fuzz

#endif
