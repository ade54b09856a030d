// Frame workers: every index of every block once, on the workers named,
// block after block with the same helpers.
#include "motion/VaFrameWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(FrameWorkers, EveryIndexOnceBlockAfterBlock)
{
    for (unsigned threads : {1u, 2u, 5u, 8u}) {
        SCOPED_TRACE(threads);
        VaFrameWorkers workers(threads);
        ASSERT_GE(workers.count(), 1u);
        ASSERT_LE(workers.count(), threads);
        // Blocks of many sizes, the empty and the one-frame ones among them,
        // not starting at 0.
        for (int run = 0; run < 300; ++run) {
            const int begin = run % 3;
            const int end = begin + (run * 37) % 2000;
            std::vector<std::atomic<int>> calls(2100);
            std::atomic<bool> badWorker{false};
            workers.run(begin, end, [&](unsigned worker, int i) {
                if (worker >= workers.count()) badWorker = true;
                calls[size_t(i)].fetch_add(1);
            });
            ASSERT_FALSE(badWorker);
            for (int i = 0; i < 2100; ++i)
                ASSERT_EQ(calls[size_t(i)].load(), i >= begin && i < end ? 1 : 0) << "run " << run << " index " << i;
        }
    }
    // Workers that never ran stop as well.
    std::unique_ptr<VaFrameWorkers> idle(new VaFrameWorkers(4));
    idle.reset();
}

TEST(FrameWorkers, CountsAndBlockSizes)
{
    EXPECT_EQ(VaFrameWorkerCount(0), 1u);
    EXPECT_EQ(VaFrameWorkerCount(1000), 1u);
    unsigned cores = std::thread::hardware_concurrency();
    for (long work : {100000L, 10000000L, 1L << 40}) {
        unsigned n = VaFrameWorkerCount(work);
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 8u);
        if (cores) {
            EXPECT_LE(n, cores);
        }
    }
    EXPECT_LE(VaFrameWorkerCount(100000L), VaFrameWorkerCount(10000000L));

    for (long units : {1L, 100L, 10000L, 1L << 30}) {
        int frames = VaFrameBlockSize(8, units);
        EXPECT_GE(frames, 1024);
        EXPECT_LE(frames, 65536);
    }
    EXPECT_GE(VaFrameBlockSize(8, 1), VaFrameBlockSize(8, 10000));
    EXPECT_GE(VaFrameBlockSize(1, 100), 1);
}

}  // namespace
