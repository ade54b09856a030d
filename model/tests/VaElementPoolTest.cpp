#include "model/VaElementPool.h"

#include "model/VaPolygon.h"
#include "model/VaVertex.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Live {
    unsigned char* storage;
    std::size_t size;
    unsigned char mark;
};

void fill(const Live& l)
{
    std::memset(l.storage, l.mark, l.size);
}

bool intact(const Live& l)
{
    for (std::size_t i = 0; i < l.size; ++i)
        if (l.storage[i] != l.mark) return false;
    return true;
}

Live take(std::size_t size, unsigned char mark)
{
    Live l{static_cast<unsigned char*>(VaElementAllocate(size)), size, mark};
    fill(l);
    return l;
}

}  // namespace

TEST(ElementPool, PlacesAreAlignedDistinctAndTheLastFreedComesBackFirst)
{
    std::set<const void*> seen;
    std::vector<Live> live;
    for (std::size_t size : {1u, 8u, 16u, 17u, 24u, 32u, 33u, 100u, 128u}) {
        for (int n = 0; n < 50; ++n) {
            live.push_back(take(size, static_cast<unsigned char>(live.size())));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(live.back().storage) % 16, 0u) << size;
            EXPECT_TRUE(seen.insert(live.back().storage).second) << size;
        }
    }
    for (const Live& l : live) EXPECT_TRUE(intact(l));
    // Freed places of a size are given out again, the last one first.
    Live a = live[60], b = live[61];
    VaElementFree(a.storage, a.size);
    VaElementFree(b.storage, b.size);
    void* again = VaElementAllocate(b.size);
    void* after = VaElementAllocate(a.size);
    EXPECT_EQ(again, b.storage);
    EXPECT_EQ(after, a.storage);
    for (const Live& l : live) VaElementFree(l.storage, l.size);
}

TEST(ElementPool, BlocksGoBackWhenTheirObjectsAreFreed)
{
    const VaElementPoolFigures before = VaElementPoolCounts();
    std::vector<Live> live;
    for (int n = 0; n < 20000; ++n) live.push_back(take(48, static_cast<unsigned char>(n)));
    const VaElementPoolFigures full = VaElementPoolCounts();
    EXPECT_EQ(full.objects, before.objects + 20000);
    EXPECT_GE(full.blocks, before.blocks + (20000 * 48) / (64 * 1024));
    for (const Live& l : live) EXPECT_TRUE(intact(l));
    // Freed in an order unlike the order taken: every block still empties.
    std::shuffle(live.begin(), live.end(), std::mt19937(5));
    for (const Live& l : live) VaElementFree(l.storage, l.size);
    const VaElementPoolFigures empty = VaElementPoolCounts();
    EXPECT_EQ(empty.objects, before.objects);
    EXPECT_LE(empty.blocks, before.blocks + 1);  // the one empty block kept back
}

// Blocks emptied in any order are given out again, and the regions they
// came from go back to the system once none of their blocks holds an object
// (the one blocks are still cut from may stay).
TEST(ElementPool, RegionsGoBackWhenNoneOfTheirBlocksHoldsAnObject)
{
    const VaElementPoolFigures before = VaElementPoolCounts();
    std::vector<Live> live;
    // About 12 MiB in three sizes: several regions.
    for (int n = 0; n < 300000; ++n) live.push_back(take(std::size_t(24 + 8 * (n % 3)), static_cast<unsigned char>(n)));
    const VaElementPoolFigures full = VaElementPoolCounts();
    EXPECT_GE(full.regions, before.regions + 5);
    // Every other object freed, in random order: every region still holds
    // objects, and as many new objects of each size as were freed take the
    // freed places without a new region.
    std::vector<Live> kept, freed;
    for (size_t n = 0; n < live.size(); ++n) (n % 2 ? kept : freed).push_back(live[n]);
    std::shuffle(freed.begin(), freed.end(), std::mt19937(7));
    for (const Live& l : freed) VaElementFree(l.storage, l.size);
    live.clear();
    for (const Live& l : freed) live.push_back(take(l.size, static_cast<unsigned char>(live.size())));
    EXPECT_EQ(VaElementPoolCounts().regions, full.regions);
    for (const Live& l : kept) EXPECT_TRUE(intact(l));
    for (const Live& l : live) EXPECT_TRUE(intact(l));
    for (const Live& l : kept) VaElementFree(l.storage, l.size);
    for (const Live& l : live) VaElementFree(l.storage, l.size);
    const VaElementPoolFigures empty = VaElementPoolCounts();
    EXPECT_EQ(empty.objects, before.objects);
    EXPECT_EQ(empty.blocks, before.blocks);
    EXPECT_LE(empty.regions, before.regions + 1);
}

// Whether the 2 MiB region holding place is mapped in the process.
bool regionMapped(const void* place)
{
    const std::uintptr_t region = reinterpret_cast<std::uintptr_t>(place) & ~std::uintptr_t(2 * 1024 * 1024 - 1);
    unsigned char resident;
    return mincore(reinterpret_cast<void*>(region), 4096, &resident) == 0;
}

// Regions come in batches and go back in runs of emptied neighbours: with
// objects spread over many regions of several batches and freed in any
// order, every region goes back to the system once the emptied ones are
// given back (the one blocks are still cut from may stay), and regions
// emptied but not yet given back are taken again before new ones are
// mapped.
TEST(ElementPool, RegionsOfSeveralBatchesGoBackInAnyOrder)
{
    enum Order { kTaken, kReversed, kShuffled, kSizesApart, kRefilled };
    for (Order order : {kTaken, kReversed, kShuffled, kSizesApart, kRefilled}) {
        SCOPED_TRACE(int(order));
        const VaElementPoolFigures before = VaElementPoolCounts();
        std::vector<Live> live;
        // About 36 MiB (more under the sanitizer) in four sizes: more
        // regions than the first batches hold.
        for (int n = 0; n < 900000; ++n)
            live.push_back(take(std::size_t(24 + 8 * (n % 4)), static_cast<unsigned char>(n)));
        const VaElementPoolFigures full = VaElementPoolCounts();
        ASSERT_GE(full.regions, before.regions + 15);
        std::set<std::uintptr_t> regions;
        for (const Live& l : live) regions.insert(reinterpret_cast<std::uintptr_t>(l.storage) >> 21);
        for (const Live& l : live) ASSERT_TRUE(intact(l));
        if (order == kReversed) std::reverse(live.begin(), live.end());
        if (order == kShuffled) std::shuffle(live.begin(), live.end(), std::mt19937(3));
        if (order == kSizesApart)
            std::stable_sort(live.begin(), live.end(), [](const Live& a, const Live& b) { return a.size > b.size; });
        if (order == kRefilled) {
            // Half freed (whole regions empty), then as many taken again:
            // no more regions than before.
            const std::size_t half = live.size() / 2;
            for (std::size_t i = 0; i < half; ++i) VaElementFree(live[i].storage, live[i].size);
            for (std::size_t i = 0; i < half; ++i) live[i] = take(live[i].size, static_cast<unsigned char>(i + 1));
            const VaElementPoolFigures again = VaElementPoolCounts();
            EXPECT_LE(again.regions, full.regions);
            EXPECT_EQ(again.objects, full.objects);
            for (const Live& l : live) ASSERT_TRUE(intact(l));
        }
        for (const Live& l : live) VaElementFree(l.storage, l.size);
        const VaElementPoolFigures empty = VaElementPoolCounts();
        EXPECT_EQ(empty.objects, before.objects);
        EXPECT_EQ(empty.blocks, before.blocks);
        EXPECT_LE(empty.regions, before.regions + 1);
        std::size_t stillMapped = 0;
        for (std::uintptr_t r : regions) stillMapped += regionMapped(reinterpret_cast<void*>(r << 21)) ? 1 : 0;
        EXPECT_LE(stillMapped, 1u) << regions.size();
    }
}

TEST(ElementPool, ChurnKeepsEveryLiveObjectIntact)
{
    const VaElementPoolFigures before = VaElementPoolCounts();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> size(1, int(vaLargestPooledElement) + 40), choice(0, 2);
    std::vector<Live> live;
    for (int step = 0; step < 60000; ++step) {
        if (live.empty() || choice(random) != 0) {
            live.push_back(take(std::size_t(size(random)), static_cast<unsigned char>(step)));
        } else {
            std::size_t k = std::size_t(random() % live.size());
            ASSERT_TRUE(intact(live[k]));
            VaElementFree(live[k].storage, live[k].size);
            live[k] = live.back();
            live.pop_back();
        }
    }
    for (const Live& l : live) {
        EXPECT_TRUE(intact(l));
        VaElementFree(l.storage, l.size);
    }
    EXPECT_EQ(VaElementPoolCounts().objects, before.objects);
}

TEST(ElementPool, ThreadsShareThePools)
{
    const VaElementPoolFigures before = VaElementPoolCounts();
    std::vector<std::vector<Live>> kept(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &kept] {
            std::vector<Live> live;
            for (int n = 0; n < 20000; ++n) {
                live.push_back(take(std::size_t(16 + 16 * (n % 4)), static_cast<unsigned char>(t * 50 + n % 50)));
                if (n % 3 == 2) {
                    VaElementFree(live[live.size() - 2].storage, live[live.size() - 2].size);
                    live.erase(live.end() - 2);
                }
            }
            kept[size_t(t)] = live;
        });
    }
    for (std::thread& t : threads) t.join();
    // Freed on another thread than the one that took them.
    for (const std::vector<Live>& live : kept)
        for (const Live& l : live) {
            EXPECT_TRUE(intact(l));
            VaElementFree(l.storage, l.size);
        }
    EXPECT_EQ(VaElementPoolCounts().objects, before.objects);
}

// A thread keeps the places it frees for its own next takes, whichever
// thread took them: they come back to it last freed first, are intact
// when given out again, and go back to the pools when it ends (the
// figures, taken on another thread, are those before everything).
TEST(ElementPool, PlacesFreedOnAThreadAreItsOwnUntilItEnds)
{
    const VaElementPoolFigures before = VaElementPoolCounts();
    std::vector<Live> made;
    // Sizes of distinct classes (take aligns to 16 bytes).
    for (int n = 0; n < 5000; ++n) made.push_back(take(std::size_t(16 + 16 * (n % 8)), static_cast<unsigned char>(n)));
    std::vector<Live> again;
    std::thread freeing([&] {
        // Freed here, taken here again: the places freed last come first.
        for (const Live& l : made) VaElementFree(l.storage, l.size);
        for (int k = 0; k < 3; ++k) {
            const Live& freed = made[made.size() - 1 - std::size_t(k) * 8];
            Live l = take(freed.size, static_cast<unsigned char>(k));
            EXPECT_EQ(l.storage, freed.storage) << k;
            again.push_back(l);
        }
        for (int n = 0; n < 3000; ++n)
            again.push_back(take(std::size_t(8 + 8 * (n % 16)), static_cast<unsigned char>(n)));
        for (const Live& l : again) EXPECT_TRUE(intact(l));
        // Half of them freed here, the rest on the main thread.
        for (std::size_t i = 0; i < again.size(); i += 2) VaElementFree(again[i].storage, again[i].size);
    });
    freeing.join();
    for (std::size_t i = 1; i < again.size(); i += 2) {
        EXPECT_TRUE(intact(again[i]));
        VaElementFree(again[i].storage, again[i].size);
    }
    const VaElementPoolFigures after = VaElementPoolCounts();
    EXPECT_EQ(after.objects, before.objects);
    EXPECT_EQ(after.blocks, before.blocks);
}

TEST(ElementPool, LargeObjectsAndNullStayOutsideThePools)
{
    const VaElementPoolFigures before = VaElementPoolCounts();
    Live big = take(vaLargestPooledElement + 1, 7);
    EXPECT_EQ(VaElementPoolCounts().objects, before.objects);
    EXPECT_TRUE(intact(big));
    VaElementFree(big.storage, big.size);
    VaElementFree(nullptr, 16);
    EXPECT_EQ(VaElementPoolCounts().objects, before.objects);
}

TEST(ElementPool, VertexEffectsLiveInThePools)
{
    const VaElementPoolFigures before = VaElementPoolCounts();
    {
        VaVertex vertex;
        vertex.addEffect(new VaVertexFlex2Effect(0.5f, 3));
        vertex.addEffect(new VaVertexFlexEffect(0.25f));
        VaVertex copy(vertex);
        // Per vertex two effects and the list holding them.
        EXPECT_EQ(VaElementPoolCounts().objects, before.objects + 6);
        ASSERT_EQ(copy.effects.count(), 2);
        EXPECT_EQ(static_cast<VaVertexFlex2Effect*>(copy.effects[0])->bodyId, 3);
        EXPECT_FLOAT_EQ(static_cast<VaVertexFlexEffect*>(copy.effects[1])->weight, 0.25f);
    }
    EXPECT_EQ(VaElementPoolCounts().objects, before.objects);
}

TEST(ElementPool, ObjectsOfASizeAreAlignedAsSuchObjectsNeed)
{
    // Sizes off a multiple of 16 take their own 8-byte class and 8-byte
    // places; the others keep 16-byte places.
    std::vector<Live> live;
    for (std::size_t size : {8u, 16u, 24u, 40u, 48u, 72u, 120u, 128u}) {
        for (int n = 0; n < 40; ++n) {
            live.push_back(Live{static_cast<unsigned char*>(VaElementAllocateObject(size)), size,
                                static_cast<unsigned char>(live.size())});
            fill(live.back());
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(live.back().storage);
            EXPECT_EQ(at % (size % 16 == 0 ? 16 : 8), 0u) << size;
        }
    }
    // Filled one after the other, no object overlaps another.
    for (const Live& l : live) EXPECT_TRUE(intact(l)) << l.size;
    for (const Live& l : live) VaElementFree(l.storage, l.size);
}

namespace {

VaVertexFlex2Effect* flex2(const Va_VertexEffect* e)
{
    return e && e->kind == VaFlex2EffectKind ? static_cast<VaVertexFlex2Effect*>(const_cast<Va_VertexEffect*>(e))
                                             : nullptr;
}

// The body ids of a list, -1 for a null entry.
std::vector<int> idsOf(const VaVertexEffects& effects)
{
    std::vector<int> ids;
    for (const Va_VertexEffect* e : effects) ids.push_back(flex2(e) ? flex2(e)->bodyId : -1);
    return ids;
}

}  // namespace

// A vertex's effect list is one pointer to pooled storage that grows and
// shrinks with it: every step keeps the pointers in order, and nothing is
// left in the pools when the lists are gone.
TEST(ElementPool, EffectListsKeepTheirOrderAndGiveEverythingBack)
{
    const VaElementPoolFigures before = VaElementPoolCounts();
    {
        VaVertex v;
        EXPECT_EQ(v.effects.count(), 0);
        EXPECT_EQ(v.effects.begin(), v.effects.end());
        std::vector<int> expected;
        for (int id = 1; id <= 20; ++id) {
            v.addEffect(new VaVertexFlex2Effect(0.5f, id));
            expected.push_back(id);
            ASSERT_EQ(idsOf(v.effects), expected) << id;
        }
        // Taken out of the middle: the rest close up; the caller deletes.
        for (int k = 5; k < 9; ++k) delete v.effects[k];
        v.effects.removeRange(5, 4);
        expected.erase(expected.begin() + 5, expected.begin() + 9);
        EXPECT_EQ(idsOf(v.effects), expected);
        // Lengthened with null entries, shortened without deleting.
        v.effects.setLength(18);
        EXPECT_EQ(v.effects.count(), 18);
        EXPECT_EQ(v.effects[16], nullptr);
        EXPECT_EQ(v.effects[17], nullptr);
        Va_VertexEffect* last = v.effects[15];
        v.effects.setCount(15);
        delete last;
        expected.resize(15);
        EXPECT_EQ(idsOf(v.effects), expected);

        // Copies clone, assignment deletes what it replaces, a move hands
        // the storage over.
        VaVertex copy(v);
        EXPECT_EQ(idsOf(copy.effects), expected);
        EXPECT_NE(copy.effects[0], v.effects[0]);
        VaVertex other;
        other.addEffect(new VaVertexFlexEffect(0.25f));
        other = copy;
        EXPECT_EQ(idsOf(other.effects), expected);
        VaVertex moved(std::move(copy));
        EXPECT_EQ(copy.effects.count(), 0);
        EXPECT_EQ(idsOf(moved.effects), expected);
        other = std::move(moved);
        EXPECT_EQ(idsOf(other.effects), expected);
        v.effects.deleteAll();
        EXPECT_EQ(v.effects.count(), 0);
        v.addEffect(new VaVertexFlexEffect(0.5f));
        EXPECT_EQ(v.effects.count(), 1);
    }
    EXPECT_EQ(VaElementPoolCounts().objects, before.objects);
}

// Vertex arrays and texture coordinates up to the pools' largest size live
// in them, longer ones on the general heap: an array that crosses the line
// either way keeps its elements.
TEST(ElementPool, ArraysKeepTheirElementsAcrossThePoolsLargestSize)
{
    const VaElementPoolFigures before = VaElementPoolCounts();
    {
        VtDArray<VaVertex> vertices;
        VtDArray<VaTextureCoords> coords;
        const int longest = int(vaLargestPooledElement / sizeof(VaVertex)) + 4;
        for (int k = 0; k < longest; ++k) {
            VaVertex v(float(k), 2.0f * k, 3.0f);
            v.addEffect(new VaVertexFlex2Effect(0.5f, k));
            vertices.add(v);
            coords.add(VaTextureCoords(float(k), 0.5f));
            for (int j = 0; j <= k; ++j) {
                ASSERT_EQ(vertices[j].x, float(j)) << k;
                ASSERT_EQ(flex2(vertices[j].effects[0])->bodyId, j) << k;
                ASSERT_EQ(coords[j].s, float(j)) << k;
            }
        }
        VtDArray<VaVertex> copy(vertices);
        for (int n = longest - 1; n >= 0; --n) {
            vertices.removeRange(n, 1);
            coords.setLength(n);
            for (int j = 0; j < n; ++j) {
                ASSERT_EQ(vertices[j].y, 2.0f * j) << n;
                ASSERT_EQ(flex2(vertices[j].effects[0])->bodyId, j) << n;
                ASSERT_EQ(coords[j].s, float(j)) << n;
            }
        }
        EXPECT_EQ(vertices.count(), 0);
        ASSERT_EQ(copy.count(), longest);
        EXPECT_EQ(flex2(copy[longest - 1].effects[0])->bodyId, longest - 1);
        VaPolygon polygon;
        polygon.setVertices(copy);
        copy.clear();
        EXPECT_EQ(polygon.vertices().count(), longest);
    }
    EXPECT_EQ(VaElementPoolCounts().objects, before.objects);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitized build runs the pools too: what the sanitizer catches on the
// general heap it must catch in them.
TEST(ElementPoolDeathTest, TheSanitizerSeesFreedPlacesRedZonesAndDoubleFrees)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Each case keeps an object of its size alive beside the one it breaks:
    // the block stays the pools', so what the sanitizer sees is the poison.
    EXPECT_DEATH(
        {
            VaVertexFlex2Effect* keeper = new VaVertexFlex2Effect(0.25f, 2);
            VaVertexFlex2Effect* effect = new VaVertexFlex2Effect(0.5f, 3);
            delete effect;
            std::printf("%d %d\n", effect->bodyId, keeper->bodyId);
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            void* keeper = VaElementAllocate(32);
            char* bytes = static_cast<char*>(VaElementAllocate(32));
            bytes[32] = 1;  // the first byte past a full size class
            VaElementFree(bytes, 32);
            VaElementFree(keeper, 32);
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            void* keeper = VaElementAllocate(20);
            char* bytes = static_cast<char*>(VaElementAllocate(20));
            bytes[20] = 1;  // past the object, inside its size class
            VaElementFree(bytes, 20);
            VaElementFree(keeper, 20);
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            void* keeper = VaElementAllocate(48);
            void* place = VaElementAllocate(48);
            VaElementFree(place, 48);
            VaElementFree(place, 48);
            VaElementFree(keeper, 48);
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            void* keeper = VaElementAllocate(40);
            char* bytes = static_cast<char*>(VaElementAllocate(40));
            std::thread([bytes] { VaElementFree(bytes, 40); }).join();
            std::printf("%d\n", bytes[3]);  // kept by the thread that freed it, then given back
            VaElementFree(keeper, 40);
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            // Far into a later batch of regions, beside regions emptied.
            std::vector<void*> places;
            for (int n = 0; n < 400000; ++n) places.push_back(VaElementAllocate(56));
            for (std::size_t n = 0; n + 1 < places.size(); ++n) VaElementFree(places[n], 56);
            char* bytes = static_cast<char*>(VaElementAllocate(56));
            VaElementFree(bytes, 56);
            std::printf("%d\n", bytes[8]);
            VaElementFree(places.back(), 56);
        },
        "use-after-poison");
    // A place given out again is whole again, and its neighbours are not
    // touched by its use.
    void* a = VaElementAllocate(24);
    VaElementFree(a, 24);
    char* b = static_cast<char*>(VaElementAllocate(24));
    for (int i = 0; i < 24; ++i) b[i] = char(i);
    VaElementFree(b, 24);
}
#endif
