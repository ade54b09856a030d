#include "model/VaElementPool.h"

#include "model/VaVertex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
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

TEST(ElementPool, VertexEffectsLiveInThePoolsOutsideTheSanitizer)
{
    const VaElementPoolFigures before = VaElementPoolCounts();
    {
        VaVertex vertex;
        vertex.addEffect(new VaVertexFlex2Effect(0.5f, 3));
        vertex.addEffect(new VaVertexFlexEffect(0.25f));
        VaVertex copy(vertex);
#ifndef FENWIX_ELEMENT_POOL_OFF
        EXPECT_EQ(VaElementPoolCounts().objects, before.objects + 4);
#endif
        ASSERT_EQ(copy.effects.count(), 2);
        EXPECT_EQ(static_cast<VaVertexFlex2Effect*>(copy.effects[0])->bodyId, 3);
        EXPECT_FLOAT_EQ(static_cast<VaVertexFlexEffect*>(copy.effects[1])->weight, 0.25f);
    }
    EXPECT_EQ(VaElementPoolCounts().objects, before.objects);
}
