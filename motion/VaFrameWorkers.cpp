// Frames worked on by several threads; see VaFrameWorkers.h.
#include "motion/VaFrameWorkers.h"

#include "toolkit/VtParallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace {

const unsigned maxThreads = 12;
// Below this many units a thread costs more than it saves.
const long unitsPerThread = 5000;
// Units of a block: a few milliseconds of work for the whole pool.
const long unitsPerBlock = 1L << 18;
// Indices taken at a time: about this many pieces per worker, few enough
// for the threads to finish together, and no fewer than 8 indices.
const int piecesPerWorker = 16;

}  // namespace

unsigned VaFrameWorkerCount(long work)
{
    const unsigned limit = VtThreadsAtMost(maxThreads);
    long byWork = work / unitsPerThread;
    if (limit <= 1 || byWork < 2) return 1;
    return unsigned(std::min<long>(limit, byWork));
}

int VaFrameBlockSize(unsigned workers, long unitsPerFrame)
{
    if (workers <= 1) return 64;
    long frames = unitsPerBlock / std::max(1L, unitsPerFrame);
    return int(std::min(65536L, std::max(1024L, frames)));
}

struct VaFrameWorkers::Shared {
    std::mutex mutex;
    std::condition_variable wake;  // a new block, or the end
    std::condition_variable done;  // the helpers are through the block
    unsigned generation = 0;       // blocks handed out so far
    unsigned busy = 0;             // helpers still on the current block
    bool stopping = false;
    const std::function<void(unsigned, int)>* work = nullptr;
    bool started = false;  // a block handed out by start, not yet finished
    std::atomic<int> next{0};
    int end = 0;
    int piece = 8;
};

VaFrameWorkers::VaFrameWorkers(unsigned threads) : shared(new Shared)
{
    if (threads > 1) helpers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(&VaFrameWorkers::serve, this, t);
        } catch (const std::system_error&) {
            break;  // the helpers already running share the work
        }
    }
}

VaFrameWorkers::~VaFrameWorkers()
{
    finish();
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->stopping = true;
    }
    shared->wake.notify_all();
    for (std::thread& t : helpers) t.join();
}

void VaFrameWorkers::take(unsigned worker)
{
    Shared& s = *shared;
    for (;;) {
        int first = s.next.fetch_add(s.piece, std::memory_order_relaxed);
        if (first >= s.end) return;
        int last = std::min(s.end, first + s.piece);
        for (int i = first; i < last; ++i) (*s.work)(worker, i);
    }
}

void VaFrameWorkers::serve(unsigned worker)
{
    Shared& s = *shared;
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.wake.wait(lock, [&] { return s.stopping || s.generation != seen; });
            if (s.stopping) return;
            seen = s.generation;
        }
        take(worker);
        std::lock_guard<std::mutex> lock(s.mutex);
        if (--s.busy == 0) s.done.notify_one();
    }
}

void VaFrameWorkers::run(int begin, int end, const std::function<void(unsigned, int)>& work)
{
    start(begin, end, work);
    finish();
}

void VaFrameWorkers::start(int begin, int end, const std::function<void(unsigned, int)>& work)
{
    Shared& s = *shared;
    finish();
    s.work = &work;
    s.started = true;
    if (end <= begin || helpers.empty()) {
        s.next.store(begin, std::memory_order_relaxed);
        s.end = end;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.next.store(begin, std::memory_order_relaxed);
        s.end = end;
        s.piece = std::max(8, int((long(end) - begin) / (long(count()) * piecesPerWorker)));
        s.busy = unsigned(helpers.size());
        ++s.generation;
    }
    s.wake.notify_all();
}

void VaFrameWorkers::finish()
{
    Shared& s = *shared;
    if (!s.started) return;
    s.started = false;
    if (helpers.empty()) {
        const int first = s.next.load(std::memory_order_relaxed);
        for (int i = first; i < s.end; ++i) (*s.work)(0, i);
        return;
    }
    if (s.next.load(std::memory_order_relaxed) < s.end) take(0);
    // Every helper is through the block (and has seen it) before the next
    // one is handed out.
    std::unique_lock<std::mutex> lock(s.mutex);
    s.done.wait(lock, [&] { return s.busy == 0; });
}
