// The frames of a long motion worked on by several threads. Only work whose
// results do not depend on the order goes to them: each call fills its own
// frame's slot and says nothing; what is to be said about the frames (and
// every message) is said afterwards, in frame order, by the calling thread.
#ifndef FENWIX_MOTION_VAFRAMEWORKERS_H
#define FENWIX_MOTION_VAFRAMEWORKERS_H

#include <functional>

// The threads worth starting for `work` units (a unit is about one body's
// pose in one frame): 1 for little work, else no more than the cores and 8.
unsigned VaFrameWorkerCount(long work);

// Calls work(worker, i) once for every i in [begin, end), on up to `threads`
// threads, the calling one among them; worker (0 .. threads - 1) tells the
// threads apart, for scratch of their own. Returns when every call is done.
// The calls must not touch the message stack nor share anything they write.
void VaRunFrameWorkers(unsigned threads, int begin, int end, const std::function<void(unsigned, int)>& work);

#endif
