// The element pools; see VaElementPool.h.
#include "model/VaElementPool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

const std::size_t kBlockSize = 64 * 1024;  // also the blocks' alignment
const std::size_t kStep = 16;
const std::size_t kPoolCount = vaLargestPooledElement / kStep;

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

const std::size_t kFirstPlace = (sizeof(Block) + kStep - 1) / kStep * kStep;

struct Pool {
    std::size_t placeSize = 0;
    Block* available = nullptr;  // blocks with a free place
    Block* spare = nullptr;      // an empty block kept back
};

// A lock that is held for a few instructions and almost never contended:
// spinning is cheaper than a mutex's call.
class SpinLock {
public:
    void lock()
    {
        while (held.exchange(true, std::memory_order_acquire))
            while (held.load(std::memory_order_relaxed)) {}
    }
    void unlock() { held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held{false};
};

struct Pools {
    SpinLock lock;
    Pool pools[kPoolCount];
    std::size_t blocks = 0;
    std::size_t objects = 0;
    Pools()
    {
        for (std::size_t i = 0; i < kPoolCount; ++i) pools[i].placeSize = (i + 1) * kStep;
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

Block* newBlock(Pools& all, Pool& pool)
{
    Block* b = pool.spare;
    if (b) {
        pool.spare = nullptr;
    } else {
        b = static_cast<Block*>(std::aligned_alloc(kBlockSize, kBlockSize));
        if (!b) return nullptr;
        ++all.blocks;
    }
    reset(b, &pool);
    return b;
}

bool full(const Block* b)
{
    return !b->freed && std::size_t(b->end - b->unused) < b->pool->placeSize;
}

}  // namespace

void* VaElementAllocate(std::size_t size)
{
    if (size > vaLargestPooledElement) return ::operator new(size);
    if (size == 0) size = 1;
    Pools& all = pools();
    std::lock_guard<SpinLock> hold(all.lock);
    Pool& pool = all.pools[(size - 1) / kStep];
    Block* b = pool.available;
    if (!b) {
        b = newBlock(all, pool);
        if (!b) throw std::bad_alloc();
        link(pool, b);
    }
    void* place;
    if (b->freed) {
        place = b->freed;
        b->freed = b->freed->next;
    } else {
        place = b->unused;
        b->unused += pool.placeSize;
    }
    ++b->live;
    ++all.objects;
    if (full(b)) unlink(pool, b);
    return place;
}

void VaElementFree(void* storage, std::size_t size) noexcept
{
    if (!storage) return;
    if (size > vaLargestPooledElement) {
        ::operator delete(storage);
        return;
    }
    Pools& all = pools();
    std::lock_guard<SpinLock> hold(all.lock);
    Block* b = blockOf(storage);
    Pool& pool = *b->pool;
    FreePlace* place = static_cast<FreePlace*>(storage);
    place->next = b->freed;
    b->freed = place;
    --b->live;
    --all.objects;
    if (b->live == 0) {
        if (b->listed) unlink(pool, b);
        if (!pool.spare) {
            pool.spare = b;
        } else {
            std::free(b);
            --all.blocks;
        }
    } else if (pool.available != b) {
        // The block of the last freed place gives out the next one.
        if (b->listed) unlink(pool, b);
        link(pool, b);
    }
}

VaElementPoolFigures VaElementPoolCounts()
{
    Pools& all = pools();
    std::lock_guard<SpinLock> hold(all.lock);
    VaElementPoolFigures figures;
    figures.blocks = all.blocks;
    figures.objects = all.objects;
    return figures;
}
