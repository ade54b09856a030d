#include "toolkit/VtParallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

unsigned VtThreadsAtMost(unsigned limit)
{
    // Asked once: the C library reads the count from /sys at every call, and
    // a conversion of many small bodies asks thousands of times.
    static const unsigned cores = std::thread::hardware_concurrency();
    return std::max(1u, std::min(limit, cores ? cores : 1u));
}

void VtForEachInParallel(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& task)
{
    const std::size_t workers = std::min(std::size_t(std::max(1u, threads)), n);
    std::atomic<std::size_t> next{0};
    std::mutex failing;
    std::exception_ptr failure;
    auto work = [&]() {
        try {
            for (std::size_t k; (k = next.fetch_add(1)) < n;) task(k);
        } catch (...) {
            next = n;
            std::lock_guard<std::mutex> lock(failing);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < workers; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads already started share the work
        }
    }
    work();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}
