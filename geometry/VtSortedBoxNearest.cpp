/*
 * Sorts the points by grid cell and sweeps the sorted array once, so close pairs turn up in
 * neighbouring runs instead of by testing all pairs. Box's operator< and rowLess have to agree on
 * one order, because the group ends, the z+1 run and the four scan positions are all found by
 * walking forward through it.
 */
#include "geometry/VtSortedBoxNearest.h"

#include <algorithm>
#include <climits>
#include <cmath>

typedef VtSortedBoxNearestFunc<VtDArray<VtPoint> > Nearest;

namespace {

// Far enough from the int limits that neighbour cells (+-1, +-2) never
// overflow.
const float kCellLimit = float(INT_MAX / 2);

typedef Nearest::Box Box;
typedef Nearest::Entry Entry;

struct Search {
    const VtDArray<VtPoint>& points;
    Nearest::Action action;
    void* arg;
    float d2;

    // Compares squared lengths, so no root is taken; a not-a-number distance fails the test and is
    // not reported.
    void test(int i, int j) const
    {
        const VtPoint& a = points[i];
        const VtPoint& b = points[j];
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        if (dz * dz + dy * dy + dx * dx <= d2) action(arg, i, j);
    }
};

bool rowLess(const Box& b, int x, int y, int z)
{
    if (b.x != x) return b.x < x;
    if (b.y != y) return b.y < y;
    return b.z < z;
}

} // namespace

int Nearest::cell(float c, float d)
{
    const float q = std::floor(c / d);
    // Not-a-number has to be caught before the conversion to int, which is undefined for it.
    if (!(q == q)) return 0;
    if (q >= kCellLimit) return int(kCellLimit);
    if (q <= -kCellLimit) return -int(kCellLimit);
    return int(q);
}

void Nearest::search(const VtDArray<VtPoint>& points, Action action, void* arg, float d)
{
    const int n = points.count();
    if (n == 0 || !(d > 0.0f)) return;
    VtDArray<Entry> work(n);
    for (int i = 0; i < n; ++i) {
        const VtPoint& p = points[i];
        work[i] = Entry(Box{cell(p.x, d), cell(p.y, d), cell(p.z, d)}, i);
    }
    Entry* e = work.data();
    std::sort(e, e + n);
    const Search s{points, action, arg, d * d};

    // One scan position per neighbour row: (x, y+1), (x+1, y-1), (x+1, y),
    // (x+1, y+1). Groups come in ascending order, so none moves back.
    int scan[4] = {0, 0, 0, 0};
    for (int start = 0; start < n;) {
        const Box box = e[start].first;
        int end = start + 1;
        while (end < n && e[end].first == box) ++end;

        for (int a = start; a < end; ++a)
            for (int b = a + 1; b < end; ++b) s.test(e[a].second, e[b].second);

        // The cell (x, y, z+1) follows the group directly.
        for (int k = end; k < n && e[k].first == Box{box.x, box.y, box.z + 1}; ++k)
            for (int a = start; a < end; ++a) s.test(e[a].second, e[k].second);

        const int rows[4][2] = {{box.x, box.y + 1}, {box.x + 1, box.y - 1}, {box.x + 1, box.y},
                                {box.x + 1, box.y + 1}};
        for (int r = 0; r < 4; ++r) {
            const int rx = rows[r][0], ry = rows[r][1];
            int& pos = scan[r];
            while (pos < n && rowLess(e[pos].first, rx, ry, box.z - 1)) ++pos;
            // k runs ahead while pos stays, because a later group may need the same cells: a group
            // at z = 5 reads z 4 to 6 of the row, one at z = 6 reads 5 to 7.
            for (int k = pos; k < n && rowLess(e[k].first, rx, ry, box.z + 2); ++k)
                for (int a = start; a < end; ++a) s.test(e[a].second, e[k].second);
        }
        start = end;
    }
}
