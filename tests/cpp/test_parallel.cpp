#include <atomic>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <string>
#include <thread>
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

// Elements 37, 38 and 50 fail.  On several threads the lowest, 37, waits
// until a later one has thrown (and then a further 100 ms, for its failure
// to be recorded), so a later failure is always recorded first: the batch
// must still report 37.  For every chunk size here 38 or 50 is in another
// chunk than 37, so it runs while 37 waits; the wait is bounded, so a pool
// that ran them one after the other would fail the test rather than hang.
TEST(ParallelFor, ReportsTheFirstFailingElement) {
    for (int threads : {1, 2, 4}) {
        for (std::size_t chunk : {1u, 3u, 16u}) {
            std::atomic<int> ran(0);
            std::atomic<bool> laterThrown(false);
            bool waited = false;
            const tarvolen::BatchFailure f = tarvolen::parallelFor(
                100, threads, chunk,
                [&](std::size_t i) {
                    ++ran;
                    if (i == 37 && threads > 1) {
                        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                        while (!laterThrown.load() && std::chrono::steady_clock::now() < until) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        }
                        waited = laterThrown.load();
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                    // Tasks past 60 take a while, so that a batch stopped by the
                    // failures cannot have started them all: a trivial task is
                    // far quicker than recording a failure on a slow build (the
                    // sanitizers), where all 100 once started.
                    if (i >= 60) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    if (i == 38 || i == 50) laterThrown.store(true);
                    if (i == 37 || i == 38 || i == 50) throw std::domain_error("bad " + std::to_string(i));
                },
                noPoll);
            EXPECT_TRUE(f.failed);
            EXPECT_EQ(f.index, 37u) << threads << " " << chunk;
            EXPECT_EQ(f.message, "bad 37");
            EXPECT_LT(ran.load(), 100);
            if (threads > 1) EXPECT_TRUE(waited) << "no later failure while 37 waited";
        }
    }
}

// Every element fails: the threads record failures concurrently (the record
// is locked; the ThreadSanitizer stage repeats this test), and the first
// element is reported.
TEST(ParallelFor, ReportsTheFirstWhenEveryElementFails) {
    for (int threads : {2, 4, 8}) {
        const tarvolen::BatchFailure f = tarvolen::parallelFor(
            64, threads, 1,
            [&](std::size_t i) { throw std::runtime_error("bad " + std::to_string(i)); }, noPoll);
        EXPECT_TRUE(f.failed);
        EXPECT_EQ(f.index, 0u) << threads;
        EXPECT_EQ(f.message, "bad 0");
    }
}

// The thread count a batch runs on, for the counts R can pass (NA is the
// smallest int).
TEST(ParallelFor, ThreadCountIsClamped) {
    const struct {
        int requested, expected;
    } cases[] = {{INT_MIN, 1}, {-5, 1}, {0, 1}, {1, 1}, {2, 2},
                 {255, 255},   {256, 256}, {257, 256}, {100000, 256}, {INT_MAX, 256}};
    EXPECT_EQ(tarvolen::kMaxThreads, 256);
    for (const auto& c : cases) EXPECT_EQ(tarvolen::clampThreads(c.requested), c.expected) << c.requested;
}

// On one thread the batch polls by elapsed time, whatever the chunk: each
// task here sleeps at least 25 ms, more than kPollInterval, so there is a
// poll between every two tasks (and none before the first or after the
// last).
TEST(ParallelFor, OneThreadPollsByElapsedTime) {
    ASSERT_LT(tarvolen::kPollInterval, std::chrono::milliseconds(25));
    for (std::size_t chunk : {1u, 16u, 1000u}) {
        int polls = 0;
        const tarvolen::BatchFailure f = tarvolen::parallelFor(
            12, 1, chunk, [](std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(25)); },
            [&] { ++polls; });
        EXPECT_FALSE(f.failed);
        EXPECT_EQ(polls, 11) << chunk;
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
