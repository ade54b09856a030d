// Internal to fbx/: the inflation of the compressed arrays of a binary file,
// and the small thread pool that it and the text reader's big arrays use.
//
// The binary parser does not inflate an array where it meets it: it notes
// the array's compressed bytes and its typed storage as a job, and once the
// record tree is read every job is inflated, each in one call straight into
// its storage (an FBX array states both its count and its compressed size).
// A large file's jobs run on a few threads; a small file's, or any file's
// when the environment says FBX_THREADS=1, run one after another on the
// calling thread. Whatever the order they run in, the outcome is that of
// inflating them in file order and stopping at the first one that fails.
#ifndef FENWIX_FBX_DETAIL_FBXINFLATEDETAIL_H
#define FENWIX_FBX_DETAIL_FBXINFLATEDETAIL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace fbx_doc_detail {

// One compressed array waiting for its bytes.
struct InflateJob {
    const unsigned char* src = nullptr;  // the zlib stream, in the file's bytes
    size_t srcLen = 0;
    void* storage = nullptr;  // the std::vector of the element type of `code`
    char code = 0;            // 'b' 'c' 'i' 'l' 'f' 'd'
    uint64_t count = 0;       // elements, more than zero
    uint64_t at = 0;          // offset of the array header (for the error text)
    uint64_t totalBefore = 0; // decoded array bytes of the file before this one
};

enum InflateOutcome {
    eInflateOk = 0,
    eInflateCorrupt,         // the stream does not inflate to exactly the count
    eInflateOutOfMemory,     // the storage could not be allocated
    eInflateNoDecompressor   // no decompressor could be made
};

// Inflates the jobs (in file order), byte-swapping the elements when
// `swap`. Returns the index of the first job in file order that failed, or
// jobs.size() when all succeeded; `outcome` is that job's outcome. The jobs
// after a failed one may be left unfilled. With `discardSources` (the bytes
// are a private mapping that nothing reads again), the whole pages inside
// each job's compressed bytes are given back to the system once it ran.
size_t inflateJobs(const std::vector<InflateJob>& jobs, bool swap, bool discardSources, InflateOutcome& outcome);

// The small thread pool of the record readers: runs task(i, worker) for
// every i below weights.size() on `threads` threads (worker is the thread's
// number, below `threads`; 0 is the calling thread), the heaviest tasks
// first. Returns the smallest i whose task returned false, weights.size()
// when none did; the tasks after a failed one may be skipped. A thread that
// cannot be started leaves its share to the others.
size_t runTasks(const std::vector<uint64_t>& weights, unsigned threads,
                const std::function<bool(size_t, unsigned)>& task);

// The machine's cores (at least 1), asked of the system once.
unsigned coreCount();

// How many threads inflate `bytes` of arrays in `jobs` jobs: 1 for small
// files and when FBX_THREADS=1; otherwise at most FBX_THREADS (when set to
// a number), at most the machine's cores and at most 8.
unsigned inflateThreadCount(uint64_t bytes, size_t jobs);

} // namespace fbx_doc_detail

#endif
