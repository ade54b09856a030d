// Storage for the small objects a model holds by the million: its polygons
// and the effects of its skinned vertices, one or more per vertex, with the
// vertices' lists of them and their vertex arrays. Each object size (in
// steps of 8 bytes, up to vaLargestPooledElement) has a pool of 64 KiB
// blocks, cut from 2 MiB regions mapped from the system in batches (as huge
// pages where it offers them); an object takes a free place in a block, the
// last freed place of a size is the next one given out, a block whose
// objects are all freed is the next block given out to any size, and a
// region none of whose blocks holds an object goes back to the system (with
// its emptied neighbours, see VaElementPoolGiveBack), so deleting a model
// returns its memory. There is no per-object header and no search: next to
// the general heap, a model of many small objects takes less memory and less
// time to build and to free.
//
// The pools are shared by every thread (one lock, held briefly), each
// thread keeping a few free places of each size of its own, taken and freed
// without the lock (an object may be freed on any thread; a block goes back
// once the places a thread keeps of it are given back too). Under
// AddressSanitizer they run as elsewhere and tell the sanitizer which bytes
// are in use: a use of a freed object, a double free and a write past an
// object are reported as on the general heap. Leaks of pooled objects are
// not: the leak checker reads the blocks as roots (so that what pooled
// objects point at is not taken for leaked) and cannot see an object in them
// that nothing points at.
#ifndef FENWIX_MODEL_VAELEMENTPOOL_H
#define FENWIX_MODEL_VAELEMENTPOOL_H

#include <cstddef>

const std::size_t vaLargestPooledElement = 128;

// Storage for one object of size bytes (aligned as the global operator new
// aligns); sizes above vaLargestPooledElement come from the global operator
// new. Throws std::bad_alloc when no memory is left.
void* VaElementAllocate(std::size_t size);
// The same for an object whose size is sizeof its type: aligned as such an
// object can need (to 16 bytes when the size is a multiple of 16, else to
// 8), in size classes of 8 bytes, so that a 24-byte object takes 24.
void* VaElementAllocateObject(std::size_t size);
// Gives back storage from either of them, of the same size.
void VaElementFree(void* storage, std::size_t size) noexcept;

// Regions emptied of objects wait to go back to the system with their
// emptied neighbours (and are the first ones cut from again); this gives
// them back now. An owner of many pooled objects calls it once it has freed
// them (a model as it is cleared).
void VaElementPoolGiveBack();

// Figures of the pools, for tests: the blocks holding objects, the objects
// placed in them and the regions mapped from the system that blocks are cut
// from (the emptied ones are given back first).
struct VaElementPoolFigures {
    std::size_t blocks = 0;
    std::size_t objects = 0;
    std::size_t regions = 0;
};
VaElementPoolFigures VaElementPoolCounts();

// The storage of arrays of small elements (see VtArrayStorage): in the pools
// up to vaLargestPooledElement bytes, on the general heap above. Null when no
// memory is left.
struct VaPooledArrayStorage {
    static void* take(std::size_t bytes);
    static void* retake(void* storage, std::size_t oldBytes, std::size_t bytes);
    static void give(void* storage, std::size_t bytes);
};

// A base of the pooled element classes: their objects (those of derived
// classes too) live in the pools. An empty base, it adds nothing to them.
class VaPooledElement {
public:
    static void* operator new(std::size_t size) { return VaElementAllocateObject(size); }
    static void operator delete(void* storage, std::size_t size) noexcept { VaElementFree(storage, size); }
};

#endif
