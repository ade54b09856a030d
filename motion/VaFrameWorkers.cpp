// Frames worked on by several threads; see VaFrameWorkers.h.
#include "motion/VaFrameWorkers.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {

const unsigned maxThreads = 8;
// Below this many units a thread costs more than it saves.
const long unitsPerThread = 20000;
// Indices taken at a time: few enough for the threads to finish together.
const int piece = 8;

}  // namespace

unsigned VaFrameWorkerCount(long work)
{
    unsigned cores = std::thread::hardware_concurrency();
    unsigned limit = std::min(maxThreads, cores ? cores : 1u);
    long byWork = work / unitsPerThread;
    if (limit <= 1 || byWork < 2) return 1;
    return unsigned(std::min<long>(limit, byWork));
}

void VaRunFrameWorkers(unsigned threads, int begin, int end, const std::function<void(unsigned, int)>& work)
{
    if (end <= begin) return;
    std::atomic<int> next{begin};
    auto run = [&](unsigned worker) {
        for (;;) {
            int first = next.fetch_add(piece, std::memory_order_relaxed);
            if (first >= end) return;
            int last = std::min(end, first + piece);
            for (int i = first; i < last; ++i) work(worker, i);
        }
    };
    std::vector<std::thread> pool;
    if (threads > 1) pool.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(run, t);
        } catch (const std::system_error&) {
            break;  // the threads already running share the work
        }
    }
    run(0);
    for (std::thread& t : pool) t.join();
}
