#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "difference/pdiff.h"
#include "util/parallel.h"

namespace {

void noPoll() {}

struct Interrupt {};

}  // namespace

TEST(ParallelFor, ResultsDoNotDependOnThreadCount) {
    const std::size_t n = 40;
    auto compute = [&](int threads, std::size_t chunk) {
        std::vector<double> out(n);
        const tarvolen::BatchFailure f = tarvolen::parallelFor(
            n, threads, chunk,
            [&](std::size_t i) {
                out[i] = pdiffInCPP(static_cast<int>(i), 50, 20, 50, -0.05, 1e-10);
            },
            noPoll);
        EXPECT_FALSE(f.failed);
        return out;
    };
    const std::vector<double> serial = compute(1, 16);
    for (int threads : {2, 3, 8}) {
        for (std::size_t chunk : {1u, 7u}) {
            const std::vector<double> parallel = compute(threads, chunk);
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(parallel[i], serial[i]) << threads << " " << i;
        }
    }
}

TEST(ParallelFor, ReportsTheFirstFailingElement) {
    for (int threads : {1, 2, 4}) {
        for (std::size_t chunk : {1u, 3u, 16u}) {
            std::atomic<int> ran(0);
            const tarvolen::BatchFailure f = tarvolen::parallelFor(
                100, threads, chunk,
                [&](std::size_t i) {
                    ++ran;
                    if (i == 37 || i == 38 || i == 90) throw std::domain_error("bad " + std::to_string(i));
                },
                noPoll);
            EXPECT_TRUE(f.failed);
            EXPECT_EQ(f.index, 37u) << threads << " " << chunk;
            EXPECT_EQ(f.message, "bad 37");
            EXPECT_LT(ran.load(), 100);
        }
    }
}

TEST(ParallelFor, EmptyBatch) {
    const tarvolen::BatchFailure f = tarvolen::parallelFor(
        0, 4, 1, [](std::size_t) { throw std::logic_error("never"); }, noPoll);
    EXPECT_FALSE(f.failed);
}

// An interrupt raised by poll() stops the batch; all workers have stopped
// by the time it reaches the caller.
TEST(ParallelFor, InterruptStopsAndJoinsWorkers) {
    for (int threads : {1, 2, 4}) {
        std::atomic<int> active(0);
        std::atomic<int> ran(0);
        int polls = 0;
        bool caught = false;
        try {
            tarvolen::parallelFor(
                100000, threads, 1,
                [&](std::size_t i) {
                    ++active;
                    ++ran;
                    volatile double x = 0;
                    for (int k = 0; k < 2000; ++k) x = x + pdiffInCPP(1, 2, 1, 1, 0.0, 0.5) * 0 + i;
                    --active;
                },
                [&] {
                    if (++polls == 3) throw Interrupt();
                });
        } catch (const Interrupt&) {
            caught = true;
            EXPECT_EQ(active.load(), 0);
        }
        EXPECT_TRUE(caught) << threads;
        EXPECT_LT(ran.load(), 100000);
    }
}
