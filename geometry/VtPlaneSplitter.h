// Cutting polygons by a plane (keeping the positive side and closing the cut
// with a cap), and clipping polygons to half-planes and rectangles of the x-y
// plane. Single precision.
#ifndef FENWIX_GEOMETRY_VTPLANESPLITTER_H
#define FENWIX_GEOMETRY_VTPLANESPLITTER_H

#include "geometry/VtPoint.h"
#include "toolkit/VtArray.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class VtPlaneSplitter {
public:
    struct Vertex {
        VtPoint position;
        int positive; // 1 when (position - planePoint) . planeNormal > 0
    };
    struct Loop {
        std::uint64_t tag;
        std::vector<int> indices;
    };
    // Exact lexicographic order (x, then y, then z): only bit-identical
    // positions share a vertex.
    struct PositionLess {
        bool operator()(const VtPoint& a, const VtPoint& b) const;
    };

    VtPoint planePoint;
    VtPoint planeNormal;
    std::vector<Vertex> vertices;
    std::map<VtPoint, int, PositionLess> vertexMap;
    // Vertex-index pair (lower first) -> index of the plane vertex of that edge.
    std::map<std::pair<int, int>, int> edgeMap;
    // (entry, exit) per polygon that crosses the plane.
    std::vector<std::pair<int, int> > cutSegments;
    std::vector<Loop> loops;

    VtPlaneSplitter(const VtPoint& planePoint, const VtPoint& planeNormal);

    // Records the positive part of the polygon under the tag.
    void addPolygon(const VtArray<VtPoint>& polygon, std::uint64_t tag);
    // The kept loops in order, then the cap (at least three vertices) with
    // capTag. The splitter is not changed.
    void result(VtArray<VtDArray<VtPoint> >& polygons, std::uint64_t capTag,
                VtArray<std::uint64_t>& tags) const;

    int addVertex(const VtPoint& position);
    int edgeVertex(int a, int b);

private:
    bool buildCap(std::vector<int>& cap) const;
};

// out = a + t (b - a) with t = ((planePoint - a) . n) / (n . (b - a)).
void VtSegmentPlaneIntersection(VtPoint& out, const VtPoint& a, const VtPoint& b,
                                const VtPoint& planePoint, const VtPoint& planeNormal);
// Clips a-b to the positive side; false when neither end is on it.
bool VtClipSegmentByPlane(VtPoint& outA, VtPoint& outB, const VtPoint& a, const VtPoint& b,
                          const VtPoint& planePoint, const VtPoint& planeNormal);

// One half-plane of a rectangle clip.
struct VtAxisBound {
    int axis;      // 0 = x, 1 = y
    float value;
    int keepBelow; // 1 keeps coordinate <= value, 0 keeps >= value
};

// The point of a-b whose coordinate bound.axis equals bound.value.
void VtAxisLineIntersection(float out[3], const VtAxisBound& bound, const float a[3],
                            const float b[3]);
// dst = src clipped to the half-plane (Sutherland-Hodgman). dst may not be src.
void VtPointArrayClipToAxisPlane(VtArray<VtPoint>& dst, const VtArray<VtPoint>& src,
                                 const VtAxisBound& bound);
// dst = src clipped to xmin <= x <= xmax, ymin <= y <= ymax; z carried along.
// An empty source leaves dst as it was.
void VtPointArrayClipToRectangle(VtArray<VtPoint>& dst, const VtArray<VtPoint>& src, float xmin,
                                 float xmax, float ymin, float ymax);

#endif
