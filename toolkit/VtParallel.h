#ifndef VT_PARALLEL_H
#define VT_PARALLEL_H

// Independent work spread over a few threads, for the libraries' long loops
// (model numbering, text formatting, motion frames).

#include <cstddef>
#include <functional>

// The threads to use for work that can take up to limit of them: limit, or
// fewer on a machine with fewer cores; at least 1.
unsigned VtThreadsAtMost(unsigned limit);

// Runs task(0) to task(n - 1) on up to threads threads (the calling one
// among them); the tasks must be independent and must not report. A thread
// that cannot be started leaves its share to the others. The first
// exception thrown is thrown again here once every thread has stopped.
void VtForEachInParallel(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& task);

#endif
