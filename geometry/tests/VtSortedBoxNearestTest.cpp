/*
 * Compares a cell-based search for point pairs within a distance against a hand-made fixture and
 * an exhaustive check of all pairs. Both sides collect index pairs into multisets, so missing,
 * extra and repeated pairs all show up as inequality.
 */
#include "geometry/VtSortedBoxNearest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>

namespace {

typedef VtSortedBoxNearestFunc<VtDArray<VtPoint> > Nearest;
// A multiset rather than a set, so that a pair reported twice makes the comparison fail.
typedef std::multiset<std::pair<int, int> > PairSet;

PairSet nearPairs(const VtDArray<VtPoint>& points, float d)
{
    PairSet pairs;
    // The handler may get the two indices in either order; sorting them makes the pairs comparable
    // with the exhaustive ones.
    auto collect = [&](int i, int j) { pairs.insert(std::make_pair(std::min(i, j), std::max(i, j))); };
    Nearest()(points, collect, d);
    return pairs;
}

PairSet bruteForce(const VtDArray<VtPoint>& points, float d)
{
    PairSet pairs;
    for (int i = 0; i < points.count(); ++i)
        for (int j = i + 1; j < points.count(); ++j) {
            const float dx = points[i].x - points[j].x, dy = points[i].y - points[j].y,
                        dz = points[i].z - points[j].z;
            // The limit is inclusive: a pair exactly d apart counts.
            if (dz * dz + dy * dy + dx * dx <= d * d) pairs.insert(std::make_pair(i, j));
        }
    return pairs;
}

TEST(VtSortedBoxNearest, KnownFixture)
{
    VtDArray<VtPoint> p;
    p.add(VtPoint(0, 0, 0));
    p.add(VtPoint(0.5f, 0, 0));
    p.add(VtPoint(0, 0, 1));
    p.add(VtPoint(0, 0, 1.5f));
    p.add(VtPoint(5, 5, 5));
    // Points 0 and 2 are exactly 1 apart and belong; 1 and 2 are sqrt(1.25) apart and do not.
    const PairSet expected = {{0, 1}, {0, 2}, {2, 3}};
    EXPECT_EQ(nearPairs(p, 1.0f), expected);
    // A temporary handler and the plain function form.
    int calls = 0;
    Nearest()(p, [&calls](int, int) { ++calls; }, 1.0f);
    EXPECT_EQ(calls, 3);
    Nearest::search(p, [](void* arg, int, int) { ++*static_cast<int*>(arg); }, &calls, 1.0f);
    // The counter is not reset, so three more calls make six.
    EXPECT_EQ(calls, 6);
}

TEST(VtSortedBoxNearest, CellsUseFloor)
{
    EXPECT_EQ(Nearest::cell(1.0f, 1.0f), 1);
    // Truncation would give 0 and merge the cells on both sides of zero into one of double width.
    EXPECT_EQ(Nearest::cell(-0.25f, 1.0f), -1);
    EXPECT_EQ(Nearest::cell(-0.5f, 2.0f), -1);
    // Huge or undefined coordinates are clamped instead of overflowing.
    EXPECT_GT(Nearest::cell(1e30f, 1.0f), 1000000);
    EXPECT_LT(Nearest::cell(-INFINITY, 1.0f), -1000000);
    EXPECT_EQ(Nearest::cell(std::nanf(""), 1.0f), 0);
}

TEST(VtSortedBoxNearest, AgainstBruteForce)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int round = 0; round < 30; ++round) {
        VtDArray<VtPoint> p;
        const int n = 20 + round * 7;
        for (int i = 0; i < n; ++i) p.add(VtPoint(u(rng), u(rng), u(rng)));
        // Exact duplicates and points on cell borders.
        p.add(p[0]);
        p.add(VtPoint(1, 1, 1));
        p.add(VtPoint(1, 1, 0.5f));
        // The distance cycles through 0.3 to 0.75 while the point count grows from 20 to 223.
        const float d = 0.3f + 0.05f * float(round % 10);
        EXPECT_EQ(nearPairs(p, d), bruteForce(p, d)) << "round " << round;
    }
}

TEST(VtSortedBoxNearest, DegenerateInputs)
{
    VtDArray<VtPoint> p;
    EXPECT_TRUE(nearPairs(p, 1.0f).empty());
    p.add(VtPoint(0, 0, 0));
    p.add(VtPoint(0, 0, 0));
    EXPECT_EQ(nearPairs(p, 1.0f).size(), 1u);
    // A zero distance finds nothing, even for coinciding points. The exhaustive check would count
    // them, so the two must not be compared at d = 0.
    EXPECT_TRUE(nearPairs(p, 0.0f).empty());
    EXPECT_TRUE(nearPairs(p, std::nanf("")).empty());
    p.add(VtPoint(1e30f, std::nanf(""), -1e30f));
    EXPECT_EQ(nearPairs(p, 1.0f).size(), 1u);
}

} // namespace
