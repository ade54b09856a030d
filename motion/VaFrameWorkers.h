// The frames of a long motion worked on by several threads. Only work whose
// results do not depend on the order goes to them: each call fills its own
// frame's slot and says nothing; what is to be said about the frames (and
// every message) is said afterwards, in frame order, by the calling thread.
#ifndef FENWIX_MOTION_VAFRAMEWORKERS_H
#define FENWIX_MOTION_VAFRAMEWORKERS_H

#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The threads worth starting for `work` units (a unit is about one body's
// pose in one frame): 1 for little work, else no more than the cores and 12.
unsigned VaFrameWorkerCount(long work);

// Frames of a block worth handing to the workers at a time, for work of
// unitsPerFrame units a frame: enough for the threads to outweigh their
// hand-over, few enough to keep the block's frames small.
int VaFrameBlockSize(unsigned workers, long unitsPerFrame);

// Helper threads kept for a run of blocks: started once, woken for each
// block and stopped when the workers go.
class VaFrameWorkers {
public:
    // threads - 1 helpers (fewer when the system starts no more).
    explicit VaFrameWorkers(unsigned threads);
    ~VaFrameWorkers();
    VaFrameWorkers(const VaFrameWorkers&) = delete;
    VaFrameWorkers& operator=(const VaFrameWorkers&) = delete;

    // The workers, the calling thread included.
    unsigned count() const { return unsigned(helpers.size()) + 1; }

    // Calls work(worker, i) once for every i in [begin, end), the calling
    // thread among the workers; worker (0 .. count() - 1) tells them apart,
    // for scratch of their own. Returns when every call is done. The calls
    // must not touch the message stack nor share anything they write.
    void run(int begin, int end, const std::function<void(unsigned, int)>& work);

    // The same in two steps, so that the calling thread can do something
    // else meanwhile: start hands [begin, end) to the helpers and returns at
    // once (work must stay alive until finish); finish joins the calling
    // thread in and returns when every call is done. Without helpers finish
    // makes every call. One block at a time: start after finish, and finish
    // before the work's data goes (the destructor finishes a started block).
    void start(int begin, int end, const std::function<void(unsigned, int)>& work);
    void finish();

private:
    struct Shared;
    void take(unsigned worker);
    void serve(unsigned worker);

    std::unique_ptr<Shared> shared;
    std::vector<std::thread> helpers;
};

#endif
