/*
 * Covers a parallel loop over indexes: each index runs exactly once for any tested thread count,
 * an exception thrown inside a task reaches the caller, and a limit of zero still gives one
 * thread.
 */
#include "toolkit/VtParallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

TEST(Parallel, EveryIndexRunsOnceWhateverTheThreadCount)
{
    for (unsigned threads : {0u, 1u, 3u, 16u}) {
        for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(1000)}) {
            std::vector<std::atomic<int>> runs(n);
            VtForEachInParallel(n, threads, [&](std::size_t k) { ++runs[k]; });
            for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(runs[k].load(), 1) << threads << " threads, index " << k;
        }
    }
}

TEST(Parallel, TheFirstFailureIsThrownOnceAllThreadsStop)
{
    // A task raises the counter on entry and lowers it on normal return, so a task still at work
    // when the exception comes out would push the final count above one.
    std::atomic<int> running{0};
    EXPECT_THROW(VtForEachInParallel(200, 4,
                                     [&](std::size_t k) {
                                         ++running;
                                         if (k == 50) throw std::runtime_error("index 50");
                                         --running;
                                     }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 1);  // only the failing task did not finish
}

TEST(Parallel, ThreadCountsStayWithinTheLimit)
{
    EXPECT_EQ(VtThreadsAtMost(0), 1u);
    EXPECT_EQ(VtThreadsAtMost(1), 1u);
    EXPECT_GE(VtThreadsAtMost(4), 1u);
    EXPECT_LE(VtThreadsAtMost(4), 4u);
}
