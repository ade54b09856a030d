/*
 * Cuts polygons by a plane, and clips polygons and segments to half-planes. The splitter gathers
 * state over several calls: addPolygon merges equal corners into shared vertices, keeps the
 * positive part as a loop of vertex indices and notes the segment along which the plane cuts the
 * polygon. Once the polygons are in, result chains those segments into a closed outline for the
 * cap and turns indices back into points. The free clipping functions keep no state; the rectangle
 * clip runs one half-plane pass per side.
 */
#include "geometry/VtPlaneSplitter.h"

#include <algorithm>

namespace {

// Only the sign matters to the callers here, so the normal need not have unit length.
inline float planeSide(const VtPoint& p, const VtPoint& planePoint, const VtPoint& n)
{
    return (p.x - planePoint.x) * n.x + (p.y - planePoint.y) * n.y + (p.z - planePoint.z) * n.z;
}

} // namespace

bool VtPlaneSplitter::PositionLess::operator()(const VtPoint& a, const VtPoint& b) const
{
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

VtPlaneSplitter::VtPlaneSplitter(const VtPoint& point, const VtPoint& normal)
    : planePoint(point), planeNormal(normal)
{
}

// Sharing by position gives neighbouring polygons the same indices, on which the edge cache and
// the cap chaining rest. The side is worked out once, on insertion, so the plane must not change
// afterwards. A point exactly on the plane counts as not positive.
int VtPlaneSplitter::addVertex(const VtPoint& position)
{
    const auto found = vertexMap.find(position);
    if (found != vertexMap.end()) return found->second;
    Vertex v;
    v.position = position;
    v.positive = planeSide(position, planePoint, planeNormal) > 0.0f ? 1 : 0;
    vertices.push_back(v);
    const int index = int(vertices.size()) - 1;
    vertexMap.emplace(position, index);
    return index;
}

// The two ends must lie on different sides, as they do when addPolygon calls this; otherwise the
// intersection could divide by zero. The ordered key gives both polygons along an edge the same
// index, whichever way they walk it.
int VtPlaneSplitter::edgeVertex(int a, int b)
{
    const std::pair<int, int> key(std::min(a, b), std::max(a, b));
    const auto found = edgeMap.find(key);
    if (found != edgeMap.end()) return found->second;
    // Always from the lower-indexed end, so that neighbours sharing the edge
    // get the bit-identical point.
    VtPoint p;
    VtSegmentPlaneIntersection(p, vertices[key.first].position, vertices[key.second].position,
                               planePoint, planeNormal);
    const int index = addVertex(p);
    edgeMap.emplace(key, index);
    return index;
}

// Walks the closed outline and keeps the positive corners plus the crossing points. For a triangle
// A, B, C with only A positive, the edge C-A gives the entry and A-B the exit, so the loop is
// entry, A, exit and the cut segment is (entry, exit).
void VtPlaneSplitter::addPolygon(const VtArray<VtPoint>& polygon, std::uint64_t tag)
{
    const int n = polygon.count();
    if (n == 0) return;
    std::vector<int> ids(n);
    for (int i = 0; i < n; ++i) ids[i] = addVertex(polygon[i]);

    Loop loop;
    loop.tag = tag;
    int entry = -1, exit = -1;
    // Starting from the last corner makes the closing edge part of the walk.
    int prev = ids[n - 1];
    for (int i = 0; i < n; ++i) {
        const int cur = ids[i];
        const bool curPositive = vertices[cur].positive != 0;
        if ((vertices[prev].positive != 0) != curPositive) {
            const int e = edgeVertex(prev, cur);
            // The crossing goes in before cur to keep the outline in order. It is used whatever
            // its own positive flag says, since rounding may put it on either side.
            loop.indices.push_back(e);
            (curPositive ? entry : exit) = e;
        }
        if (curPositive) loop.indices.push_back(cur);
        prev = cur;
    }
    // Equal indices mean that both crossings fell on one point, which leaves no segment to cap.
    // One pair per polygon presumes a single entry and exit, as in a convex polygon.
    if (entry != exit && entry != -1) cutSegments.push_back(std::make_pair(entry, exit));
    // Polygons without a positive corner end up with an empty loop and are dropped here.
    if (loop.indices.size() >= 3) loops.push_back(loop);
}

// Links each segment to one that starts where it ends. Segments (5, 7), (7, 9), (9, 5) get
// successors 1, 2, 0 and the cap 5, 7, 9. The cap runs from entry to exit while each kept loop
// closes from exit to entry, so the winding of the cap matches its neighbours.
bool VtPlaneSplitter::buildCap(std::vector<int>& cap) const
{
    const int m = int(cutSegments.size());
    if (m == 0) return false;
    std::vector<int> successor(m, -1);
    std::vector<bool> chained(m, false);
    for (int first = 0; first < m; ++first) {
        if (chained[first]) continue;
        chained[first] = true;
        int cur = first;
        for (;;) {
            int next = -1;
            for (int t = 0; t < m; ++t) {
                // The first segment is accepted although it is already chained, because coming
                // back to it is what closes the loop.
                if (cutSegments[t].first == cutSegments[cur].second && (!chained[t] || t == first)) {
                    next = t;
                    break;
                }
            }
            if (next < 0) return false; // an open chain: no cap
            successor[cur] = next;
            if (next == first) break;
            chained[next] = true;
            cur = next;
        }
    }
    // The loop through segment 0; each segment is visited at most once.
    int s = 0;
    for (int steps = 0; steps < m; ++steps) {
        cap.push_back(cutSegments[s].first);
        s = successor[s];
        if (s == 0) break;
    }
    return true;
}

void VtPlaneSplitter::result(VtArray<VtDArray<VtPoint> >& polygons, std::uint64_t capTag,
                             VtArray<std::uint64_t>& tags) const
{
    std::vector<int> cap;
    // Without a cap the output holds just the loops, and capTag does not appear as an extra last
    // entry.
    const bool hasCap = buildCap(cap) && cap.size() >= 3;
    const int count = int(loops.size()) + (hasCap ? 1 : 0);
    polygons.setLength(count);
    tags.setLength(count);
    auto fill = [&](int k, const std::vector<int>& indices, std::uint64_t tag) {
        VtDArray<VtPoint>& poly = polygons[k];
        poly.setLength(int(indices.size()));
        for (size_t i = 0; i < indices.size(); ++i) poly[int(i)] = vertices[indices[i]].position;
        tags[k] = tag;
    };
    for (size_t k = 0; k < loops.size(); ++k) fill(int(k), loops[k].indices, loops[k].tag);
    if (hasCap) fill(count - 1, cap, capTag);
}

void VtSegmentPlaneIntersection(VtPoint& out, const VtPoint& a, const VtPoint& b,
                                const VtPoint& planePoint, const VtPoint& planeNormal)
{
    const VtPoint& n = planeNormal;
    const VtPoint d(b.x - a.x, b.y - a.y, b.z - a.z);
    // The segment must not be parallel to the plane, or the divisor is 0. With a.z = -1, b.z = 3
    // and the plane z = 0, t = 1 / 4 and the point lies at z = -1 + 0.25 * 4 = 0.
    const float t = ((planePoint.x - a.x) * n.x + (planePoint.y - a.y) * n.y +
                     (planePoint.z - a.z) * n.z) /
                    (n.x * d.x + n.y * d.y + n.z * d.z);
    out.set(a.x + t * d.x, a.y + t * d.y, a.z + t * d.z);
}

bool VtClipSegmentByPlane(VtPoint& outA, VtPoint& outB, const VtPoint& a, const VtPoint& b,
                          const VtPoint& planePoint, const VtPoint& planeNormal)
{
    const VtPoint pa = a, pb = b; // the outputs may be the inputs
    outA = pa;
    outB = pb;
    // An end on the plane counts as outside. When the result is false, the outputs hold the
    // unclipped ends.
    const bool aIn = planeSide(pa, planePoint, planeNormal) > 0.0f;
    const bool bIn = planeSide(pb, planePoint, planeNormal) > 0.0f;
    if (!aIn && !bIn) return false;
    if (aIn != bIn) {
        VtPoint p;
        VtSegmentPlaneIntersection(p, pa, pb, planePoint, planeNormal);
        (aIn ? outB : outA) = p;
    }
    return true;
}

namespace {

// Axes outside 0-2 are treated as x rather than indexing out of the point.
inline int boundAxis(const VtAxisBound& b)
{
    return (b.axis >= 0 && b.axis <= 2) ? b.axis : 0;
}

inline bool inside(const VtPoint& p, const VtAxisBound& b)
{
    // Points on the bound count as inside, unlike the strict plane test used by the splitter.
    const float c = p.xPtr()[boundAxis(b)];
    return b.keepBelow ? c <= b.value : c >= b.value;
}

} // namespace

void VtAxisLineIntersection(float out[3], const VtAxisBound& bound, const float a[3],
                            const float b[3])
{
    const int i = boundAxis(bound);
    // The ends must differ along the axis, which holds when they lie on different sides of the
    // bound. The axis coordinate is then set to the bound itself, so rounding cannot push the new
    // point outside.
    const float f = (bound.value - a[i]) / (b[i] - a[i]);
    for (int k = 0; k < 3; ++k) out[k] = (k == i) ? bound.value : a[k] + f * (b[k] - a[k]);
}

void VtPointArrayClipToAxisPlane(VtArray<VtPoint>& dst, const VtArray<VtPoint>& src,
                                 const VtAxisBound& bound)
{
    const int n = src.count();
    if (n == 0) {
        dst.setLength(0);
        return;
    }
    // Each source corner adds at most a crossing and itself, so 2 * n is enough room. Clipping the
    // square (0,0), (4,0), (4,4), (0,4) to x <= 3 emits (0,0), (3,0), (3,4), (0,4), and the length
    // is trimmed to 4.
    dst.setLength(2 * n);
    int emitted = 0;
    const VtPoint* prev = &src[n - 1];
    for (int i = 0; i < n; ++i) {
        const VtPoint& cur = src[i];
        const bool curIn = inside(cur, bound), prevIn = inside(*prev, bound);
        if (curIn != prevIn) {
            VtPoint x;
            VtAxisLineIntersection(x.xPtr(), bound, prev->xPtr(), cur.xPtr());
            dst[emitted++] = x;
        }
        if (curIn) dst[emitted++] = cur;
        prev = &cur;
    }
    dst.setLength(emitted);
}

void VtPointArrayClipToRectangle(VtArray<VtPoint>& dst, const VtArray<VtPoint>& src, float xmin,
                                 float xmax, float ymin, float ymax)
{
    const int n = src.count();
    if (n == 0) return;
    bool anyRightOfMin = false, anyLeftOfMax = false, anyAboveMin = false, anyBelowMax = false;
    for (int i = 0; i < n; ++i) {
        anyRightOfMin = anyRightOfMin || src[i].x >= xmin;
        anyLeftOfMax = anyLeftOfMax || src[i].x <= xmax;
        anyAboveMin = anyAboveMin || src[i].y >= ymin;
        anyBelowMax = anyBelowMax || src[i].y <= ymax;
    }
    // Rejects polygons lying wholly beyond one side. Passing this test does not prove an overlap,
    // as a triangle may still slip past a corner, so the passes below check for an empty result
    // too.
    if (!(anyRightOfMin && anyLeftOfMax && anyAboveMin && anyBelowMax)) {
        dst.setLength(0);
        return;
    }
    const VtAxisBound bounds[4] = {{0, xmin, 0}, {0, xmax, 1}, {1, ymin, 0}, {1, ymax, 1}};
    VtArray<VtPoint> temp(2 * n, VtPoint());
    // Stage 1 reads src into temp, so dst may be src.
    VtPointArrayClipToAxisPlane(temp, src, bounds[0]);
    if (temp.count() == 0) {
        dst.setLength(0);
        return;
    }
    // The passes alternate between temp and dst because a pass cannot work in place; the fourth
    // one ends in dst.
    VtPointArrayClipToAxisPlane(dst, temp, bounds[1]);
    if (dst.count() == 0) return;
    VtPointArrayClipToAxisPlane(temp, dst, bounds[2]);
    if (temp.count() == 0) {
        dst.setLength(0);
        return;
    }
    VtPointArrayClipToAxisPlane(dst, temp, bounds[3]);
}
