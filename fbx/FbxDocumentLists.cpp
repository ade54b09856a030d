// The storage of the value and child lists of records: the blocks a read
// makes them in (see FbxDocListAllocator in FbxDocument.h) and the heap for
// every other list.
#include "fbx/FbxDocument.h"
#include "fbx/detail/FbxDocumentDetail.h"

#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define FENWIX_FBX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FENWIX_FBX_ASAN 1
#endif
#endif
#ifdef FENWIX_FBX_ASAN
#include <sanitizer/asan_interface.h>
#endif

// A list in a block is preceded by the block's address, a list of the heap
// by a null one. Lists of more than kMaxInBlock bytes (big 6.x value lists
// before they are folded, records with many children) go to the heap.
struct FbxDocListBlock {
    static const size_t kBytes = 32768 - 64;
    int live = 1;  // the lists alive or kept in it, and the arena's hold while it fills it
    size_t used = 0;
    const FbxDocListArena* arena;  // the read that fills it
    alignas(8) unsigned char storage[kBytes];

    explicit FbxDocListBlock(const FbxDocListArena* a) : arena(a) {}
    static void letGo(FbxDocListBlock* b);
};

namespace {

// Under the address sanitizer, the room of a block that holds no live list
// is poisoned, so that a list used after it was freed is caught as it
// would be on the heap.
void poisonRoom(void* at, size_t bytes)
{
#ifdef FENWIX_FBX_ASAN
    ASAN_POISON_MEMORY_REGION(at, bytes);
#else
    (void)at;
    (void)bytes;
#endif
}

void unpoisonRoom(void* at, size_t bytes)
{
#ifdef FENWIX_FBX_ASAN
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#else
    (void)at;
    (void)bytes;
#endif
}

} // namespace

void FbxDocListBlock::letGo(FbxDocListBlock* b)
{
    if (--b->live != 0) return;
    unpoisonRoom(b->storage, sizeof b->storage);
    delete b;
}

namespace {

const size_t kListHeader = sizeof(FbxDocListBlock*);
static_assert(kListHeader == 8, "lists keep the alignment of 8 of their elements");
thread_local FbxDocListArena* tListArena = nullptr;

FbxDocListBlock* blockOf(void* list)
{
    FbxDocListBlock* block;
    std::memcpy(&block, static_cast<unsigned char*>(list) - kListHeader, kListHeader);
    return block;
}

} // namespace

FbxDocListArena::FbxDocListArena() : previous(tListArena)
{
    tListArena = this;
}

FbxDocListArena::~FbxDocListArena()
{
    tListArena = previous;
    for (void* list : keptLists) {
        while (list) {
            void* next;
            unpoisonRoom(list, sizeof next);
            std::memcpy(&next, list, sizeof next);
            FbxDocListBlock::letGo(blockOf(list));
            list = next;
        }
    }
    if (currentBlock) FbxDocListBlock::letGo(currentBlock);
}

void* FbxDocListArena::allocate(size_t bytes)
{
    size_t cls = sizeClass(bytes);
    if (void* list = keptLists[cls]) {
        unpoisonRoom(list, cls * 8);
        std::memcpy(&keptLists[cls], list, sizeof list);
        return list;  // its block's count still holds it
    }
    size_t need = kListHeader + cls * 8;
    if (!currentBlock || FbxDocListBlock::kBytes - currentBlock->used < need) {
        FbxDocListBlock* fresh = new FbxDocListBlock(this);
        poisonRoom(fresh->storage, sizeof fresh->storage);
        if (currentBlock) FbxDocListBlock::letGo(currentBlock);
        currentBlock = fresh;
    }
    unsigned char* at = currentBlock->storage + currentBlock->used;
    unpoisonRoom(at, need);
    currentBlock->used += need;
    ++currentBlock->live;
    std::memcpy(at, &currentBlock, kListHeader);
    return at + kListHeader;
}

void FbxDocListArena::keep(void* list, size_t bytes)
{
    size_t cls = sizeClass(bytes);
    std::memcpy(list, &keptLists[cls], sizeof list);
    keptLists[cls] = list;
    poisonRoom(list, cls * 8);
}

void* FbxDocListAllocate(size_t bytes)
{
    if (tListArena && bytes <= FbxDocListArena::kMaxInBlock && bytes > 0) return tListArena->allocate(bytes);
    unsigned char* raw = static_cast<unsigned char*>(::operator new(kListHeader + bytes));
    std::memset(raw, 0, kListHeader);
    return raw + kListHeader;
}

void FbxDocListFree(void* p, size_t bytes) noexcept
{
    if (!p) return;
    FbxDocListBlock* block = blockOf(p);
    if (!block) {
        ::operator delete(static_cast<unsigned char*>(p) - kListHeader);
    } else if (tListArena && block->arena == tListArena) {
        tListArena->keep(p, bytes);
    } else {
        poisonRoom(p, (bytes + 7) & ~size_t(7));
        FbxDocListBlock::letGo(block);
    }
}
