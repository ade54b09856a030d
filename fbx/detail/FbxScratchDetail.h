// Internal to fbx/: scratch arrays of the readers, on the stack while few.
#ifndef FENWIX_FBX_DETAIL_FBXSCRATCHDETAIL_H
#define FENWIX_FBX_DETAIL_FBXSCRATCHDETAIL_H

#include <algorithm>
#include <cstddef>
#include <vector>

namespace fbximpl {

// n values, each set to fill: in place for up to 64 of them (a curve's
// runs of key attributes are nearly always a handful), on the heap beyond.
template <class T>
class ScratchArray
{
public:
    ScratchArray(size_t n, const T& fill)
    {
        if (n > kStack) {
            mHeap.assign(n, fill);
            mData = mHeap.data();
        } else {
            std::fill(mStack, mStack + n, fill);
        }
    }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;

    T& operator[](size_t i) { return mData[i]; }
    T* data() { return mData; }

private:
    static const size_t kStack = 64;
    T mStack[kStack];
    std::vector<T> mHeap;
    T* mData = mStack;
};

} // namespace fbximpl

#endif
