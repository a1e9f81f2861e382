// The machine's own parallel scaling, as a yardstick for the package's
// batches: a fixed number of independent Beta distribution function
// evaluations (the work the batches' cases consist of), split evenly over
// k std::threads that share nothing.  No batch can scale much better than
// this on the same machine at the same time.
//
// Every thread first runs flat out for a while, and the clock starts when
// all of them have: a core that was idle runs slow for its first tens of
// milliseconds, and this measures the machine's steady state, not that.
//
//   scaling THREADS EVALUATIONS   ->  prints the seconds taken

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <boost/math/distributions/beta.hpp>

namespace {

volatile double sink;

// Busy work for `ms` milliseconds.
void spin(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    volatile double x = 0;
    while (std::chrono::steady_clock::now() < until) x = x + 1;
}

void work(long begin, long end) {
    double acc = 0;
    for (long i = begin; i < end; ++i) {
        const boost::math::beta_distribution<double> d(101.0 + static_cast<double>(i % 41),
                                                      900.0 - static_cast<double>(i % 37));
        acc += boost::math::cdf(d, 0.08 + 1e-4 * static_cast<double>(i % 400));
    }
    sink = acc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scaling THREADS EVALUATIONS\n");
        return 2;
    }
    const int threads = std::atoi(argv[1]);
    const long total = std::atol(argv[2]);
    if (threads < 1 || total < 1) {
        std::fprintf(stderr, "scaling: THREADS and EVALUATIONS must be at least 1\n");
        return 2;
    }
    std::atomic<int> warm(0);
    std::atomic<bool> go(false);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            spin(300);
            ++warm;
            while (!go.load()) spin(1);
            work(total * t / threads, total * (t + 1) / threads);
        });
    }
    while (warm.load() < threads) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go.store(true);
    for (std::thread& t : pool) t.join();
    const auto end = std::chrono::steady_clock::now();
    const std::chrono::duration<double> took = end - start;
    std::printf("%.6f\n", took.count());
    return 0;
}
