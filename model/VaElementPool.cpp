// The element pools; see VaElementPool.h.
#include "model/VaElementPool.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define FENWIX_POOL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FENWIX_POOL_SANITIZED 1
#endif
#endif
#ifdef FENWIX_POOL_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

const std::size_t kBlockSize = 64 * 1024;  // also the blocks' alignment
// Blocks are cut from regions mapped from the system: the general heap
// would spend up to a block more for each aligned block. A region is one
// huge page where the system offers them: one page fault instead of 512.
const std::size_t kRegionSize = 2 * 1024 * 1024;  // also the regions' alignment
// Size classes in steps of 8 bytes; a class that is a multiple of 16 keeps
// its places 16-aligned (the first place and the blocks are).
const std::size_t kStep = 8;
const std::size_t kAlignment = 16;
const std::size_t kPoolCount = vaLargestPooledElement / kStep;
#ifdef FENWIX_POOL_SANITIZED
// Under AddressSanitizer every place is followed by poisoned bytes, so that
// writing past an object is caught even when it fills its size class.
const std::size_t kRedZone = kAlignment;
#else
const std::size_t kRedZone = 0;
#endif

// What the sanitizer is told: a place given out is addressable for the
// object's own bytes only; a free place, the red zones and the part of a
// block never given out are not, so that a use after free, a double free
// and an overflow into a neighbour are reported as on the general heap. Outside the sanitizer these
// do nothing.
void poison(void* place, std::size_t bytes)
{
    ASAN_POISON_MEMORY_REGION(place, bytes);
    (void)place;
    (void)bytes;
}

void unpoison(void* place, std::size_t bytes)
{
    ASAN_UNPOISON_MEMORY_REGION(place, bytes);
    (void)place;
    (void)bytes;
}

struct FreePlace {
    FreePlace* next;
};

struct Pool;

// A block begins with this record; its places follow.
struct Block {
    Pool* pool;
    Block* previous;  // in the pool's list of blocks with a free place
    Block* next;
    bool listed;
    FreePlace* freed;  // freed places, the last freed first
    char* unused;      // the first place never given out
    char* end;
    std::size_t live;
};

const std::size_t kFirstPlace = (sizeof(Block) + kAlignment - 1) / kAlignment * kAlignment;

struct Pool {
    std::size_t objectSize = 0;  // the size class
    std::size_t placeSize = 0;   // the class and its red zone
    Block* available = nullptr;  // blocks with a free place
};

// A region mapped from the system and how many of its blocks the pools hold.
struct Region {
    char* base;
    std::size_t held;
};

// One lock for all the pools. Models are built on one thread today, but the
// model library may be used from several (and an object may be freed on
// another thread than the one that made it, so per-thread pools would have
// to hand frees back across threads). Uncontended, a std::mutex costs an
// atomic exchange to lock and one to unlock, as a spin lock does; contended,
// it waits asleep instead of spinning on a core.
struct Pools {
    std::mutex lock;
    Pool pools[kPoolCount];
    std::size_t blocks = 0;
    std::size_t objects = 0;
    // The region blocks are being cut from, and the rest of it.
    char* cutting = nullptr;
    char* regionNext = nullptr;
    char* regionEnd = nullptr;
    std::vector<Region> regions;
    // Regions are mapped a batch at a time (one mapping and one advice for
    // all of them: each call takes the process's mapping lock), the batches
    // growing up to kLargestBatch; the batch's regions not yet cut from.
    char* batchNext = nullptr;
    char* batchEnd = nullptr;
    std::size_t nextBatch = 1;
    // Emptied regions that are neighbours wait to go back to the system
    // together (one unmapping, one flush of the other processors' address
    // caches, instead of one per region); meanwhile they are the first
    // regions cut from again. See VaElementPoolGiveBack.
    char* emptiedStart = nullptr;
    char* emptiedEnd = nullptr;
    // Blocks whose objects were all freed, given out again before any
    // other; their pages stay, so that the next objects in them need no
    // page fault and a huge page stays whole.
    std::vector<Block*> returned;
    Pools()
    {
        for (std::size_t i = 0; i < kPoolCount; ++i) {
            pools[i].objectSize = (i + 1) * kStep;
            pools[i].placeSize = pools[i].objectSize + kRedZone;
        }
    }
};

// Never destroyed: objects may be freed by static destructors after the
// pools' own would have run.
Pools& pools()
{
    static Pools* all = new Pools;
    return *all;
}

Block* blockOf(void* place)
{
    return reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(place) & ~std::uintptr_t(kBlockSize - 1));
}

void reset(Block* b, Pool* pool)
{
    char* start = reinterpret_cast<char*>(b);
    b->pool = pool;
    b->previous = b->next = nullptr;
    b->listed = false;
    b->freed = nullptr;
    b->unused = start + kFirstPlace;
    b->end = start + kBlockSize;
    b->live = 0;
}

void link(Pool& pool, Block* b)
{
    b->previous = nullptr;
    b->next = pool.available;
    if (pool.available) pool.available->previous = b;
    pool.available = b;
    b->listed = true;
}

void unlink(Pool& pool, Block* b)
{
    if (b->previous) b->previous->next = b->next;
    else pool.available = b->next;
    if (b->next) b->next->previous = b->previous;
    b->previous = b->next = nullptr;
    b->listed = false;
}

const std::size_t kLargestBatch = 16;    // regions
const std::size_t kLongestEmptied = 16;  // regions waiting to go back

// A batch of count regions of kRegionSize, aligned to that size; null when
// the system has no memory left.
char* mapRegions(std::size_t count)
{
    const std::size_t bytes = count * kRegionSize;
    const std::size_t length = bytes + kRegionSize;
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(mapped);
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(start);
    char* first = start + ((kRegionSize - at % kRegionSize) % kRegionSize);
    if (first > start) munmap(start, std::size_t(first - start));
    char* end = first + bytes;
    if (end < start + length) munmap(end, std::size_t(start + length - end));
#ifdef MADV_HUGEPAGE
    madvise(first, bytes, MADV_HUGEPAGE);
#endif
#ifdef FENWIX_POOL_SANITIZED
    // The objects in the blocks point at heap memory: the leak checker must
    // read them (it skips what is poisoned: free places and red zones).
    for (char* region = first; region < end; region += kRegionSize) __lsan_register_root_region(region, kRegionSize);
    poison(first, bytes);
#endif
    return first;
}

// Gives back the neighbouring regions from start to end at once.
void unmapRegions(char* start, char* end)
{
#ifdef FENWIX_POOL_SANITIZED
    for (char* region = start; region < end; region += kRegionSize) __lsan_unregister_root_region(region, kRegionSize);
    unpoison(start, std::size_t(end - start));
#endif
    munmap(start, std::size_t(end - start));
}

void giveBackEmptied(Pools& all)
{
    if (all.emptiedStart == all.emptiedEnd) return;
    unmapRegions(all.emptiedStart, all.emptiedEnd);
    all.emptiedStart = all.emptiedEnd = nullptr;
}

// A region none of whose blocks is held joins the emptied ones when it is
// their neighbour (up to kLongestEmptied of them); otherwise they go back
// first and it starts a run of its own.
void retireRegion(Pools& all, char* region)
{
    const std::size_t waiting = std::size_t(all.emptiedEnd - all.emptiedStart) / kRegionSize;
    if (waiting > 0 && waiting < kLongestEmptied) {
        if (region == all.emptiedEnd) {
            all.emptiedEnd += kRegionSize;
            return;
        }
        if (region + kRegionSize == all.emptiedStart) {
            all.emptiedStart = region;
            return;
        }
    }
    giveBackEmptied(all);
    all.emptiedStart = region;
    all.emptiedEnd = region + kRegionSize;
}

// The next region to cut blocks from: the rest of the latest batch, else an
// emptied one (its pages are still there), else the first of a new batch;
// null when the system has no memory left.
char* nextRegion(Pools& all)
{
    if (all.batchNext == all.batchEnd && all.emptiedStart != all.emptiedEnd) {
        // Its blocks were poisoned as they were emptied.
        char* region = all.emptiedStart;
        all.emptiedStart += kRegionSize;
        return region;
    }
    if (all.batchNext == all.batchEnd) {
        std::size_t count = all.nextBatch;
        char* first = mapRegions(count);
        if (!first && count > 1) first = mapRegions(count = 1);
        if (!first) return nullptr;
        all.batchNext = first;
        all.batchEnd = first + count * kRegionSize;
        all.nextBatch = std::min(2 * all.nextBatch, kLargestBatch);
    }
    char* region = all.batchNext;
    all.batchNext += kRegionSize;
    return region;
}

char* regionOf(const void* place)
{
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(place) & ~std::uintptr_t(kRegionSize - 1));
}

Region& regionRecord(Pools& all, const char* base)
{
    // Few regions, the latest most often asked for.
    for (std::size_t i = all.regions.size(); i-- > 0;)
        if (all.regions[i].base == base) return all.regions[i];
    return all.regions.back();  // not reached: every block is in a region
}

Block* takeBlock(Pools& all)
{
    if (!all.returned.empty()) {
        Block* b = all.returned.back();
        all.returned.pop_back();
        ++regionRecord(all, regionOf(b)).held;
        return b;
    }
    if (all.regionNext == all.regionEnd) {
        all.regions.reserve(all.regions.size() + 1);  // may throw, before the mapping
        char* region = nextRegion(all);
        if (!region) return nullptr;
        all.regions.push_back(Region{region, 0});
        all.cutting = region;
        all.regionNext = region;
        all.regionEnd = region + kRegionSize;
    }
    Block* b = reinterpret_cast<Block*>(all.regionNext);
    all.regionNext += kBlockSize;
    ++regionRecord(all, all.cutting).held;
    return b;
}

Block* newBlock(Pools& all, Pool& pool)
{
    // The list of returned blocks must be able to take back every block
    // there is without taking memory (a free cannot fail).
    const std::size_t total = all.blocks + all.returned.size() + 1;
    if (all.returned.capacity() < total) all.returned.reserve(std::max(total, 2 * all.returned.capacity()));
    Block* b = takeBlock(all);
    if (!b) return nullptr;
    ++all.blocks;
    unpoison(b, kFirstPlace);
    reset(b, &pool);
    // The places of a returned block were poisoned as they were freed,
    // those of a new one with their region; the record in front stays
    // addressable.
    poison(b->unused, std::size_t(b->end - b->unused));
    return b;
}

// A block without objects is given out again before any other; a region
// none of whose blocks is held any more goes back to the system (with its
// emptied neighbours, see retireRegion), unless blocks are still being cut
// from it.
void releaseBlock(Pools& all, Block* b)
{
    poison(b, kBlockSize);
    --all.blocks;
    char* base = regionOf(b);
    Region& region = regionRecord(all, base);
    if (--region.held > 0 || (base == all.cutting && all.regionNext != all.regionEnd)) {
        all.returned.push_back(b);
        return;
    }
    // Every other block of the region is among the returned ones.
    std::size_t kept = 0;
    for (Block* r : all.returned)
        if (regionOf(r) != base) all.returned[kept++] = r;
    all.returned.resize(kept);
    all.regions.erase(all.regions.begin() + (&region - all.regions.data()));
    if (base == all.cutting) all.cutting = all.regionNext = all.regionEnd = nullptr;
    retireRegion(all, base);
}

bool full(const Block* b)
{
    return !b->freed && std::size_t(b->end - b->unused) < b->pool->placeSize;
}

}  // namespace

namespace {

// Takes a place of the pool (under the lock): the block's record counts it
// as given out; its bytes stay poisoned.
void* takePlace(Pools& all, Pool& pool)
{
    Block* b = pool.available;
    if (!b) {
        b = newBlock(all, pool);
        if (!b) throw std::bad_alloc();
        link(pool, b);
    }
    void* place;
    if (b->freed) {
        place = b->freed;
        unpoison(place, sizeof(FreePlace));
        b->freed = b->freed->next;
        poison(place, sizeof(FreePlace));
    } else {
        place = b->unused;
        b->unused += pool.placeSize;
    }
    ++b->live;
    ++all.objects;
    if (full(b)) unlink(pool, b);
    return place;
}

// Gives a place back to its block (under the lock); a freed place is
// poisoned.
void givePlace(Pools& all, void* storage)
{
    Block* b = blockOf(storage);
    Pool& pool = *b->pool;
    FreePlace* place = static_cast<FreePlace*>(storage);
    // The link needs its own bytes, which an object smaller than it does
    // not cover.
    unpoison(place, sizeof(FreePlace));
    place->next = b->freed;
    b->freed = place;
    poison(place, pool.placeSize);
    --b->live;
    --all.objects;
    if (b->live == 0) {
        if (b->listed) unlink(pool, b);
        releaseBlock(all, b);
    } else if (pool.available != b) {
        // The block of the last freed place gives out the next one.
        if (b->listed) unlink(pool, b);
        link(pool, b);
    }
}

// Each thread keeps a few free places of each size of its own, so that
// most takes and frees of a model built or deleted on one thread need no
// lock: a take is the place the thread freed last (or one of a few taken
// from the pools at once), a free keeps the place for the thread's next
// take of its size, the oldest ones going back to their blocks a few at a
// time. A place freed on another thread than the one that took it is kept
// by the freeing one. To their blocks these places are still given out: a
// block (and its region) goes back once the places kept of it are given
// back too, when the keeping thread ends or gives back its oldest ones.
const std::size_t kKept = 64;
const std::size_t kMoved = 32;  // taken from the pools or given back at once

struct ThreadPlaces {
    void* places[kPoolCount][kKept];
    std::size_t counts[kPoolCount] = {};
    ~ThreadPlaces();
};

// Set once a thread's places are given back at its end: frees made later
// (by the destructors of static objects) go to the blocks directly.
thread_local bool threadPlacesGone = false;

ThreadPlaces* threadPlaces()
{
    if (threadPlacesGone) return nullptr;
    thread_local ThreadPlaces kept;
    return &kept;
}

// Gives back the oldest n places of a size the thread keeps.
void giveBackOldest(ThreadPlaces& kept, std::size_t c, std::size_t n)
{
    Pools& all = pools();
    {
        std::lock_guard<std::mutex> hold(all.lock);
        for (std::size_t i = 0; i < n; ++i) givePlace(all, kept.places[c][i]);
    }
    std::size_t& count = kept.counts[c];
    std::memmove(kept.places[c], kept.places[c] + n, (count - n) * sizeof(void*));
    count -= n;
}

ThreadPlaces::~ThreadPlaces()
{
    for (std::size_t c = 0; c < kPoolCount; ++c)
        if (counts[c] > 0) giveBackOldest(*this, c, counts[c]);
    threadPlacesGone = true;
}

// Takes places of a size from the pools for the thread, the first given
// out last; at least one, or std::bad_alloc.
void takeForThread(ThreadPlaces& kept, std::size_t c)
{
    Pools& all = pools();
    std::lock_guard<std::mutex> hold(all.lock);
    Pool& pool = all.pools[c];
    void* taken[kMoved];
    std::size_t n = 0;
    try {
        while (n < kMoved) taken[n++] = takePlace(all, pool);
    } catch (const std::bad_alloc&) {
        if (n == 0) throw;
    }
    for (std::size_t i = n; i-- > 0;) kept.places[c][kept.counts[c]++] = taken[i];
}

void* allocateInClass(std::size_t size, std::size_t classSize)
{
    Pools& all = pools();
    const std::size_t c = classSize / kStep - 1;
    void* place;
    if (ThreadPlaces* kept = threadPlaces()) {
        if (kept->counts[c] == 0) takeForThread(*kept, c);
        place = kept->places[c][--kept->counts[c]];
    } else {
        std::lock_guard<std::mutex> hold(all.lock);
        place = takePlace(all, all.pools[c]);
    }
    // The object's bytes only: the rest of its class stays poisoned.
    poison(place, all.pools[c].placeSize);
    unpoison(place, size);
    return place;
}

std::size_t roundUp(std::size_t size, std::size_t step)
{
    return (size + step - 1) / step * step;
}

}  // namespace

void* VaElementAllocate(std::size_t size)
{
    if (size > vaLargestPooledElement) return ::operator new(size);
    if (size == 0) size = 1;
    return allocateInClass(size, roundUp(size, kAlignment));
}

void* VaElementAllocateObject(std::size_t size)
{
    if (size > vaLargestPooledElement) return ::operator new(size);
    if (size == 0) size = 1;
    return allocateInClass(size, roundUp(size, kStep));
}

void VaElementFree(void* storage, std::size_t size) noexcept
{
    if (!storage) return;
    if (size > vaLargestPooledElement) {
        ::operator delete(storage);
        return;
    }
#ifdef FENWIX_POOL_SANITIZED
    // A place freed twice is poisoned by then: reading its first byte is
    // where the sanitizer reports it.
    (void)*static_cast<volatile char*>(storage);
#endif
    Pools& all = pools();
    // The place's block and its pool stay as they are while it is given out.
    Pool& pool = *blockOf(storage)->pool;
    if (ThreadPlaces* kept = threadPlaces()) {
        const std::size_t c = std::size_t(&pool - all.pools);
        poison(storage, pool.placeSize);
        if (kept->counts[c] == kKept) giveBackOldest(*kept, c, kMoved);
        kept->places[c][kept->counts[c]++] = storage;
        return;
    }
    std::lock_guard<std::mutex> hold(all.lock);
    givePlace(all, storage);
}

void* VaPooledArrayStorage::take(std::size_t bytes)
{
    if (bytes > vaLargestPooledElement) return std::malloc(bytes);
    try {
        return VaElementAllocateObject(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* VaPooledArrayStorage::retake(void* storage, std::size_t oldBytes, std::size_t bytes)
{
    if (oldBytes > vaLargestPooledElement && bytes > vaLargestPooledElement) return std::realloc(storage, bytes);
    void* moved = take(bytes);
    if (!moved) return nullptr;
    // The elements move as raw bytes, as realloc would move them.
    std::memcpy(moved, storage, std::min(oldBytes, bytes));
    give(storage, oldBytes);
    return moved;
}

void VaPooledArrayStorage::give(void* storage, std::size_t bytes)
{
    if (bytes > vaLargestPooledElement) std::free(storage);
    else VaElementFree(storage, bytes);
}

VaElementPoolFigures VaElementPoolCounts()
{
    // The calling thread's own free places are given back first.
    if (ThreadPlaces* kept = threadPlaces())
        for (std::size_t c = 0; c < kPoolCount; ++c)
            if (kept->counts[c] > 0) giveBackOldest(*kept, c, kept->counts[c]);
    Pools& all = pools();
    std::lock_guard<std::mutex> hold(all.lock);
    giveBackEmptied(all);
    VaElementPoolFigures figures;
    figures.blocks = all.blocks;
    figures.objects = all.objects;
    figures.regions = all.regions.size();
    return figures;
}

void VaElementPoolGiveBack()
{
    Pools& all = pools();
    std::lock_guard<std::mutex> hold(all.lock);
    giveBackEmptied(all);
}
