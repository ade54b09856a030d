// Frame workers: every index of every block once, on the workers named,
// block after block with the same helpers.
#include "motion/VaFrameWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

// A block started and finished later: every index once, the helpers at
// work while the calling thread does something else (here: checks the
// block before), and a started block finished by the workers' end.
TEST(FrameWorkers, StartedBlocksFinishLater)
{
    for (unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        VaFrameWorkers workers(threads);
        std::vector<std::atomic<int>> calls[2] = {std::vector<std::atomic<int>>(3000),
                                                  std::vector<std::atomic<int>>(3000)};
        std::function<void(unsigned, int)> work[2];
        for (int b = 0; b < 2; ++b)
            work[b] = [&, b](unsigned worker, int i) {
                EXPECT_LT(worker, workers.count());
                calls[b][size_t(i)].fetch_add(1);
            };
        int previous = -1, previousEnd = 0;
        for (int run = 0; run < 200; ++run) {
            const int b = run % 2;
            const int end = (run * 53) % 3000;
            for (std::atomic<int>& c : calls[b]) c = 0;
            workers.start(0, end, work[b]);
            if (previous >= 0) {
                for (int i = 0; i < 3000; ++i)
                    ASSERT_EQ(calls[previous][size_t(i)].load(), i < previousEnd ? 1 : 0) << run << " " << i;
            }
            workers.finish();
            workers.finish();  // nothing more
            previous = b;
            previousEnd = end;
        }
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(calls[previous][size_t(i)].load(), i < previousEnd ? 1 : 0);
        // Finished by the end of the workers, before the counts go.
        std::vector<std::atomic<int>> last(500);
        {
            VaFrameWorkers ending(threads);
            std::function<void(unsigned, int)> count = [&](unsigned, int i) { last[size_t(i)].fetch_add(1); };
            ending.start(0, 500, count);
        }
        for (int i = 0; i < 500; ++i) ASSERT_EQ(last[size_t(i)].load(), 1);
    }
}

TEST(FrameWorkers, CountsAndBlockSizes)
{
    EXPECT_EQ(VaFrameWorkerCount(0), 1u);
    EXPECT_EQ(VaFrameWorkerCount(1000), 1u);
    unsigned cores = std::thread::hardware_concurrency();
    for (long work : {100000L, 10000000L, 1L << 40}) {
        unsigned n = VaFrameWorkerCount(work);
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 12u);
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
