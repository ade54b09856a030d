// The inflation of a binary file's compressed arrays: libdeflate's
// whole-buffer zlib decoder (which checks the stream's adler32 as zlib's
// inflate does), one call per array, on a few threads for a large file.
// See detail/FbxInflateDetail.h.
#include "fbx/detail/FbxInflateDetail.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include <libdeflate.h>

namespace fbx_doc_detail {

namespace {

// Below this many decoded bytes, starting threads costs more than it saves.
const uint64_t kParallelBytes = uint64_t(4) << 20;
// Each thread gets at least about this much to inflate.
const uint64_t kBytesPerThread = uint64_t(1) << 20;
// The default number of threads at most, and the most FBX_THREADS may ask.
const unsigned kDefaultMaxThreads = 8;
const long kMaxThreads = 64;

size_t elementBytes(char code)
{
    switch (code) {
    case 'i': case 'f': return 4;
    case 'l': case 'd': return 8;
    default: return 1;
    }
}

template <class T>
void swapElements(std::vector<T>& v)
{
    for (T& x : v) {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &x, sizeof(T));
        std::reverse(b, b + sizeof(T));
        std::memcpy(&x, b, sizeof(T));
    }
}

template <class T>
InflateOutcome fill(libdeflate_decompressor* d, const InflateJob& job, bool swap)
{
    std::vector<T>& out = *static_cast<std::vector<T>*>(job.storage);
    try {
        out.resize(static_cast<size_t>(job.count));
    } catch (const std::bad_alloc&) {
        return eInflateOutOfMemory;
    }
    size_t bytes = static_cast<size_t>(job.count) * sizeof(T);
    // With no place for the actual size, the call fails unless the stream
    // gives exactly `bytes` bytes and its checksum holds.
    if (libdeflate_zlib_decompress(d, job.src, job.srcLen, out.data(), bytes, nullptr) != LIBDEFLATE_SUCCESS)
        return eInflateCorrupt;
    if (swap && sizeof(T) > 1) swapElements(out);
    return eInflateOk;
}

InflateOutcome inflateTyped(libdeflate_decompressor* d, const InflateJob& job, bool swap)
{
    switch (job.code) {
    case 'b': case 'c': return fill<uint8_t>(d, job, swap);
    case 'i': return fill<int32_t>(d, job, swap);
    case 'l': return fill<int64_t>(d, job, swap);
    case 'f': return fill<float>(d, job, swap);
    case 'd': return fill<double>(d, job, swap);
    default: return eInflateCorrupt;
    }
}

// Gives back the whole pages inside [p, p + n) of a private mapping.
void discardPages(const unsigned char* p, size_t n)
{
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    if (page == 0 || page & (page - 1)) return;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

struct InflateSettings {
    bool swap = false;
    bool discardSources = false;
};

InflateOutcome inflateOne(libdeflate_decompressor* d, const InflateJob& job, const InflateSettings& settings)
{
    InflateOutcome outcome = inflateTyped(d, job, settings.swap);
    if (settings.discardSources) discardPages(job.src, job.srcLen);
    return outcome;
}

size_t inflateInOrder(const std::vector<InflateJob>& jobs, const InflateSettings& settings, InflateOutcome& outcome)
{
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) {
        outcome = eInflateNoDecompressor;
        return 0;
    }
    size_t i = 0;
    for (; i < jobs.size(); ++i) {
        outcome = inflateOne(d, jobs[i], settings);
        if (outcome != eInflateOk) break;
    }
    libdeflate_free_decompressor(d);
    return i;
}

size_t inflateInParallel(const std::vector<InflateJob>& jobs, const InflateSettings& settings, unsigned threads,
                         InflateOutcome& outcome)
{
    // Every thread has its own decompressor, made here so that a failure
    // just means fewer threads.
    std::vector<libdeflate_decompressor*> decompressors;
    for (unsigned t = 0; t < threads; ++t) {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        if (!d) break;
        decompressors.push_back(d);
    }
    if (decompressors.empty()) {
        outcome = eInflateNoDecompressor;
        return 0;
    }
    std::vector<uint64_t> weights(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) weights[i] = jobs[i].count * elementBytes(jobs[i].code);
    std::vector<InflateOutcome> outcomes(jobs.size(), eInflateOk);  // each written by one thread
    size_t failed = runTasks(weights, static_cast<unsigned>(decompressors.size()), [&](size_t i, unsigned worker) {
        outcomes[i] = inflateOne(decompressors[worker], jobs[i], settings);
        return outcomes[i] == eInflateOk;
    });
    for (libdeflate_decompressor* d : decompressors) libdeflate_free_decompressor(d);
    outcome = failed < jobs.size() ? outcomes[failed] : eInflateOk;
    return failed;
}

} // namespace

size_t runTasks(const std::vector<uint64_t>& weights, unsigned threads,
                const std::function<bool(size_t, unsigned)>& task)
{
    size_t count = weights.size();
    // Heaviest first, so that the biggest task does not start last.
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weights[a] > weights[b]; });
    std::atomic<size_t> next{0};
    std::atomic<size_t> firstFailure{count};
    auto work = [&](unsigned worker) {
        for (;;) {
            size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= count) return;
            size_t i = order[k];
            // Past a failed task the outcome is decided: the first failure
            // in order is the one that counts.
            if (i > firstFailure.load(std::memory_order_relaxed)) continue;
            if (task(i, worker)) continue;
            size_t seen = firstFailure.load(std::memory_order_relaxed);
            while (i < seen && !firstFailure.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work, t);
        } catch (const std::system_error&) {
            break;  // the threads already started share the work
        }
    }
    work(0);
    for (std::thread& t : pool) t.join();
    return firstFailure.load();
}

unsigned coreCount()
{
    // The C library reads the count from /sys at every call.
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return cores;
}

unsigned inflateThreadCount(uint64_t bytes, size_t jobs)
{
    unsigned limit = kDefaultMaxThreads;
    if (const char* env = std::getenv("FBX_THREADS")) {
        char* end = nullptr;
        long n = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && n >= 1) limit = static_cast<unsigned>(std::min(n, kMaxThreads));
    }
    limit = std::min(limit, coreCount());
    if (limit <= 1 || bytes < kParallelBytes || jobs < 2) return 1;
    uint64_t byWork = std::max<uint64_t>(1, bytes / kBytesPerThread);
    return static_cast<unsigned>(std::min<uint64_t>({limit, byWork, uint64_t(jobs)}));
}

size_t inflateJobs(const std::vector<InflateJob>& jobs, bool swap, bool discardSources, InflateOutcome& outcome)
{
    InflateSettings settings;
    settings.swap = swap;
    settings.discardSources = discardSources;
    outcome = eInflateOk;
    if (jobs.empty()) return 0;
    uint64_t bytes = 0;
    for (const InflateJob& j : jobs) bytes += j.count * elementBytes(j.code);
    unsigned threads = inflateThreadCount(bytes, jobs.size());
    return threads <= 1 ? inflateInOrder(jobs, settings, outcome)
                        : inflateInParallel(jobs, settings, threads, outcome);
}

} // namespace fbx_doc_detail
