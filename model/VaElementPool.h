// Storage for the small objects a model holds by the million: the effects
// of its skinned vertices, one or more per vertex. Each object size (in
// steps of 16 bytes, up to vaLargestPooledElement) has a pool of 64 KiB
// blocks; an object takes a free place in a block, the last freed place of
// a size is the next one given out, and a block whose objects are all freed
// goes back to the system (one empty block per size is kept for the next
// object), so deleting a model returns its memory. There is no per-object
// header and no search: next to the general heap, a model of many small
// objects takes less memory and less time to build and to free.
//
// The pools are shared by every thread (one lock, held briefly). Under AddressSanitizer
// the element classes take the general heap instead, so that the sanitizer
// sees each object; the pool functions themselves stay available (and
// tested).
#ifndef FENWIX_MODEL_VAELEMENTPOOL_H
#define FENWIX_MODEL_VAELEMENTPOOL_H

#include <cstddef>

const std::size_t vaLargestPooledElement = 128;

// Storage for one object of size bytes (aligned as the global operator new
// aligns); sizes above vaLargestPooledElement come from the global operator
// new. Throws std::bad_alloc when no memory is left.
void* VaElementAllocate(std::size_t size);
// Gives back storage from VaElementAllocate of the same size.
void VaElementFree(void* storage, std::size_t size) noexcept;

// Figures of the pools, for tests: the blocks held from the system and the
// objects placed in them.
struct VaElementPoolFigures {
    std::size_t blocks = 0;
    std::size_t objects = 0;
};
VaElementPoolFigures VaElementPoolCounts();

#if defined(__SANITIZE_ADDRESS__)
#define FENWIX_ELEMENT_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FENWIX_ELEMENT_POOL_OFF 1
#endif
#endif

// A base of the pooled element classes: their objects (those of derived
// classes too) live in the pools. An empty base, it adds nothing to them.
class VaPooledElement {
public:
#ifndef FENWIX_ELEMENT_POOL_OFF
    static void* operator new(std::size_t size)
    {
        return VaElementAllocate(size);
    }
    static void operator delete(void* storage, std::size_t size) noexcept
    {
        VaElementFree(storage, size);
    }
#endif
};

#endif
