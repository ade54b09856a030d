/*
 * Cuts polygons with a plane, or with axis-aligned bounds, and checks which points survive. The
 * splitter is built from a point on the plane and a normal, and it keeps the side the normal
 * points to. Polygons are added one by one with a tag; vertices, kept loops and cut segments
 * gather in the splitter, and result then joins the segments into caps and returns all polygons
 * with a tag for each. The clip functions tested last keep no such state and work on one segment
 * or polygon at a time.
 */
#include "geometry/VtPlaneSplitter.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

VtArray<VtPoint> points(std::initializer_list<VtPoint> list)
{
    VtArray<VtPoint> a;
    for (const VtPoint& p : list) a.append(p);
    return a;
}

// Exact comparison suits the test that uses this, because its cuts fall on values floats hold
// exactly. It also leaves open at which vertex a kept loop starts.
bool contains(const VtArray<VtPoint>& poly, const VtPoint& p)
{
    for (int i = 0; i < poly.count(); ++i)
        if (poly[i] == p) return true;
    return false;
}

TEST(VtPlaneSplitter, SquareCutByPlaneThroughOrigin)
{
    VtPlaneSplitter s(VtPoint(0, 0, 0), VtPoint(1, 0, 0));
    // The bottom and top edges cross x = 0 at (0, -1) and (0, 1), so the kept half has those two
    // points plus the corners at x = 1.
    s.addPolygon(points({VtPoint(-1, -1, 0), VtPoint(1, -1, 0), VtPoint(1, 1, 0), VtPoint(-1, 1, 0)}), 7);
    ASSERT_EQ(s.loops.size(), 1u);
    EXPECT_EQ(s.cutSegments.size(), 1u);
    VtDArray<VtDArray<VtPoint> > polys;
    VtDArray<std::uint64_t> tags;
    s.result(polys, 99, tags);
    ASSERT_EQ(polys.count(), 1); // a single segment makes no cap
    ASSERT_EQ(tags.count(), 1);
    // The polygon's own tag survives the cut; 99 is reserved for caps, and none is made here.
    EXPECT_EQ(tags[0], 7u);
    const VtDArray<VtPoint>& kept = polys[0];
    ASSERT_EQ(kept.count(), 4);
    EXPECT_TRUE(contains(kept, VtPoint(1, -1, 0)));
    EXPECT_TRUE(contains(kept, VtPoint(1, 1, 0)));
    EXPECT_TRUE(contains(kept, VtPoint(0, -1, 0)));
    EXPECT_TRUE(contains(kept, VtPoint(0, 1, 0)));
}

TEST(VtPlaneSplitter, NeighboursShareThePlaneVertex)
{
    VtPlaneSplitter s(VtPoint(0.3f, 0, 0), VtPoint(1, 0, 0));
    // The shared edge (0,0)-(1,1) crosses x = 0.3; the triangles walk it in
    // opposite directions.
    s.addPolygon(points({VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(1, 1, 0)}), 1);
    s.addPolygon(points({VtPoint(0, 0, 0), VtPoint(1, 1, 0), VtPoint(0, 1, 0)}), 2);
    int onPlane = 0;
    for (const auto& v : s.vertices)
        if (v.position.x == 0.3f && v.position.y > 0.29f && v.position.y < 0.31f) ++onPlane;
    // The cut point near (0.3, 0.3) must be stored once whichever way the edge is walked. Two
    // slightly different copies would keep neighbouring segments from joining into a cap.
    EXPECT_EQ(onPlane, 1);
    // Four distinct corners, with the two shared ones stored once, plus three cut points: one on
    // the shared edge, one on the bottom and one on the top.
    EXPECT_EQ(s.vertices.size(), 4u + 3u);
}

TEST(VtPlaneSplitter, OnPlaneIsNotPositive)
{
    VtPlaneSplitter s(VtPoint(0, 0, 0), VtPoint(0, 0, 1));
    s.addPolygon(points({VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 1, 0)}), 1);
    // Every corner has distance zero, which does not count as the positive side, so the polygon
    // vanishes. The segment clip below follows the same rule.
    EXPECT_TRUE(s.loops.empty());
    EXPECT_EQ(s.vertices[0].positive, 0);
    VtPoint a, b;
    EXPECT_FALSE(VtClipSegmentByPlane(a, b, VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 0, 0),
                                      VtPoint(0, 0, 1)));
}

TEST(VtPlaneSplitter, CubeCutInTheMiddle)
{
    // Faces wound counter-clockwise seen from outside.
    const VtPoint c[8] = {VtPoint(-1, -1, -1), VtPoint(1, -1, -1), VtPoint(1, 1, -1), VtPoint(-1, 1, -1),
                          VtPoint(-1, -1, 1),  VtPoint(1, -1, 1),  VtPoint(1, 1, 1),  VtPoint(-1, 1, 1)};
    // The row index doubles as the tag: row 4 is the face at x = 1, kept whole, and row 5 is the
    // one at x = -1.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    VtPlaneSplitter s(VtPoint(0, 0, 0), VtPoint(1, 0, 0));
    for (int f = 0; f < 6; ++f)
        s.addPolygon(points({c[faces[f][0]], c[faces[f][1]], c[faces[f][2]], c[faces[f][3]]}), f);
    VtDArray<VtDArray<VtPoint> > polys;
    VtDArray<std::uint64_t> tags;
    s.result(polys, 100, tags);
    // Four side faces cut in half, the untouched face at x = 1 and one cap make six. The cap comes
    // last and carries the tag handed to result.
    ASSERT_EQ(polys.count(), 6);
    EXPECT_EQ(tags[5], 100u);
    const VtDArray<VtPoint>& cap = polys[5];
    // Each side face contributes one cut segment, and the four join end to end into a closed loop
    // of four points.
    ASSERT_EQ(cap.count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cap[i].x, 0.0f);
    for (int k = 0; k < 5; ++k) EXPECT_NE(tags[k], 5u); // the face at x = -1 gives nothing
}

TEST(VtPlaneSplitter, OpenChainGivesNoCap)
{
    VtPlaneSplitter s(VtPoint(0, 0, 0), VtPoint(1, 0, 0));
    s.addPolygon(points({VtPoint(-1, 0, 0), VtPoint(1, 0, 0), VtPoint(1, 1, 0)}), 1);
    s.addPolygon(points({VtPoint(-1, 0, 5), VtPoint(1, 0, 5), VtPoint(1, 1, 5)}), 2);
    VtDArray<VtDArray<VtPoint> > polys;
    VtDArray<std::uint64_t> tags;
    s.result(polys, 100, tags);
    // Each triangle leaves one segment, at z = 0 and z = 5. They share no end point, so no loop
    // closes and only the two cut triangles are returned.
    EXPECT_EQ(polys.count(), 2);
}

TEST(VtClip, SegmentByPlane)
{
    VtPoint a, b;
    ASSERT_TRUE(VtClipSegmentByPlane(a, b, VtPoint(-1, 0, 0), VtPoint(3, 0, 0), VtPoint(0, 0, 0),
                                     VtPoint(1, 0, 0)));
    EXPECT_EQ(a, VtPoint(0, 0, 0));
    EXPECT_EQ(b, VtPoint(3, 0, 0));
    // The same segment reversed: the end behind the plane is the one replaced, so the outputs keep
    // the direction of the input.
    ASSERT_TRUE(VtClipSegmentByPlane(a, b, VtPoint(3, 0, 0), VtPoint(-1, 0, 0), VtPoint(0, 0, 0),
                                     VtPoint(1, 0, 0)));
    EXPECT_EQ(a, VtPoint(3, 0, 0));
    EXPECT_EQ(b, VtPoint(0, 0, 0));
}

TEST(VtClip, AxisPlaneKeepsBoundaryPoints)
{
    VtArray<VtPoint> out;
    // The fields are the axis, the bound, and a flag that is 1 to keep values up to the bound and
    // 0 to keep values from it upwards. Here that means x <= 1, and points at x = 1 stay.
    const VtAxisBound below = {0, 1.0f, 1};
    VtPointArrayClipToAxisPlane(out, points({VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(1, 1, 0)}), below);
    EXPECT_EQ(out.count(), 3);
    const VtAxisBound above = {1, 0.5f, 0};
    VtPointArrayClipToAxisPlane(out, points({VtPoint(0, 0, 0), VtPoint(2, 0, 2), VtPoint(2, 1, 4)}), above);
    // The walk starts with the edge from the last point to the first, so the cut on that closing
    // edge, (1, 0.5, 2), comes out first.
    ASSERT_EQ(out.count(), 3);
    // z is carried along the cut edges.
    EXPECT_EQ(out[0], VtPoint(1, 0.5f, 2));
    EXPECT_EQ(out[1], VtPoint(2, 0.5f, 3));
    EXPECT_EQ(out[2], VtPoint(2, 1, 4));
    float x[3];
    const float a[3] = {0, 0, 0}, b[3] = {2, 4, 6};
    // y = 1 is a quarter of the way from 0 to 4, so x is a quarter of 2 and z a quarter of 6.
    VtAxisLineIntersection(x, VtAxisBound{1, 1.0f, 1}, a, b);
    EXPECT_EQ(x[0], 0.5f);
    EXPECT_EQ(x[1], 1.0f);
    EXPECT_EQ(x[2], 1.5f);
}

TEST(VtClip, RectangleTable)
{
    // All cases are clipped to -1..2 in x and y. The straddling triangle loses its tip at x = 4
    // and gains two points at x = 2, making four; the covering one is reduced to the rectangle's
    // own corners.
    struct Case {
        const char* what;
        VtArray<VtPoint> tri;
        int count;
    } cases[] = {
        {"left of xmin", points({VtPoint(-3, 0, 0), VtPoint(-2, 0, 0), VtPoint(-2, 1, 0)}), 0},
        {"above ymax", points({VtPoint(0, 5, 0), VtPoint(1, 5, 0), VtPoint(1, 6, 0)}), 0},
        {"inside", points({VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(1, 1, 0)}), 3},
        {"straddling xmax", points({VtPoint(0, 0, 0), VtPoint(4, 0, 0), VtPoint(0, 1, 0)}), 4},
        {"covering", points({VtPoint(-10, -10, 0), VtPoint(10, -10, 0), VtPoint(0, 20, 0)}), 4},
    };
    for (Case& c : cases) {
        VtArray<VtPoint> out;
        VtPointArrayClipToRectangle(out, c.tri, -1, 2, -1, 2);
        EXPECT_EQ(out.count(), c.count) << c.what;
        for (int i = 0; i < out.count(); ++i) {
            // No tolerance is allowed here, so a cut point may not round to the outside of its
            // bound.
            EXPECT_GE(out[i].x, -1.0f) << c.what;
            EXPECT_LE(out[i].x, 2.0f) << c.what;
            EXPECT_GE(out[i].y, -1.0f) << c.what;
            EXPECT_LE(out[i].y, 2.0f) << c.what;
        }
    }
    // An empty source leaves the destination as it was.
    VtArray<VtPoint> keep = points({VtPoint(9, 9, 9)});
    VtPointArrayClipToRectangle(keep, VtArray<VtPoint>(), -1, 1, -1, 1);
    EXPECT_EQ(keep.count(), 1);
    // The destination may be the source.
    VtArray<VtPoint> self = points({VtPoint(0, 0, 0), VtPoint(4, 0, 0), VtPoint(0, 1, 0)});
    // Source and destination are one array, so points must not be overwritten before they are
    // read. The count matches the straddling case in the table.
    VtPointArrayClipToRectangle(self, self, -1, 2, -1, 2);
    EXPECT_EQ(self.count(), 4);
}

} // namespace
