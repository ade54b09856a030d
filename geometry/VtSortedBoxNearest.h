// Finds every pair of points of an array that lie within a distance d of
// each other: points go into cubic cells of edge d, the (cell, index) pairs
// are sorted, and each cell is compared with itself and its 13 forward
// neighbours only.
#ifndef FENWIX_GEOMETRY_VTSORTEDBOXNEAREST_H
#define FENWIX_GEOMETRY_VTSORTEDBOXNEAREST_H

#include "geometry/VtPoint.h"
#include "toolkit/VtArray.h"

#include <type_traits>
#include <utility>

template <class Points> class VtSortedBoxNearestFunc;

template <> class VtSortedBoxNearestFunc<VtDArray<VtPoint> > {
public:
    struct Box {
        int x;
        int y;
        int z;
        bool operator<(const Box& o) const
        {
            if (x != o.x) return x < o.x;
            if (y != o.y) return y < o.y;
            return z < o.z;
        }
        bool operator==(const Box& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    typedef std::pair<Box, int> Entry;
    typedef void (*Action)(void* arg, int i, int j);

    // Cell of a coordinate: floor(c / d), clamped to the int range (a
    // not-a-number coordinate goes to cell 0).
    static int cell(float c, float d);

    // Calls action(arg, i, j) once for every unordered pair of distinct
    // points whose squared distance is at most d * d. Nothing happens for an
    // empty array or a d that is not positive.
    static void search(const VtDArray<VtPoint>& points, Action action, void* arg, float d);

    // The same with any callable taking (int i, int j).
    template <class F> void operator()(const VtDArray<VtPoint>& points, F&& action, float d) const
    {
        typedef typename std::remove_reference<F>::type Callable;
        search(points, &callFunctor<Callable>, const_cast<void*>(static_cast<const void*>(&action)), d);
    }

private:
    template <class F> static void callFunctor(void* arg, int i, int j)
    {
        (*static_cast<F*>(arg))(i, j);
    }
};

#endif
