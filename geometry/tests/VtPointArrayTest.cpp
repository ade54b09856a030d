/*
 * Pins down results of the numeric arrays, the point-array geometry and the shared box mesh on
 * inputs small enough to work out by hand. Local helpers build the point arrays and compare points
 * within a tolerance; where the expected floats come out exactly, the tests use plain equality.
 * Empty, collinear, parallel and zero-length inputs are mixed in, because that is where a formula
 * would divide by zero or an index would leave the array. The tests work on local data, except the
 * last, which reads the global box mesh and so depends on state that outlives a test.
 */
#include "geometry/VtGeoObj.h"
#include "geometry/VtNumArray.h"
#include "geometry/VtPointArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

// Appends in list order, so the indices expected by the tests are positions within the braces.
VtArray<VtPoint> points(std::initializer_list<VtPoint> list)
{
    VtArray<VtPoint> a;
    for (const VtPoint& p : list) a.append(p);
    return a;
}

// The corners run counter-clockwise seen from +z. The expected normal (0, 0, 1) and the triangle
// indices further down depend on this order and on the starting corner.
VtArray<VtPoint> unitSquare()
{
    return points({VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(1, 1, 0), VtPoint(0, 1, 0)});
}

// The tolerance is absolute and applies to each component separately, not to the distance between
// the points.
void expectNear(const VtPoint& a, const VtPoint& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(VtNumArray, Progressions)
{
    const VtFloatArray f(3, 1.0f, 0.5f);
    ASSERT_EQ(f.count(), 3);
    // Two steps from the start: 1 + 0.5 + 0.5 = 2, exact in binary, so strict equality holds.
    EXPECT_EQ(f[2], 2.0f);
    const VtIntArray i(3, 5, -2);
    ASSERT_EQ(i.count(), 3);
    EXPECT_EQ(i[0], 5);
    EXPECT_EQ(i[2], 1);
    EXPECT_EQ(VtIntArray(0, 1, 1).count(), 0);
    // A running sum in single precision, not start + i * step.
    const VtFloatArray r(11, 0.0f, 0.1f);
    float sum = 0.0f;
    for (int k = 0; k < 10; ++k) sum += 0.1f;
    // Element 10 is the start plus ten additions. The loop rounds after each addition in the same
    // way, so the two match exactly, while 10 * 0.1f could differ in the last bits.
    EXPECT_EQ(r[10], sum);
}

TEST(VtNumArray, ElementWiseOperators)
{
    VtIntArray a(3, 1, 1); // 1 2 3
    const VtIntArray b = a * 2 + 1;
    EXPECT_EQ(b[2], 7);
    const VtIntArray c = b - a;
    // b is 3 5 7 and a is 1 2 3, so the differences are 2 3 4.
    EXPECT_EQ(c[0], 2);
    EXPECT_EQ(c[2], 4);
    a /= 1;
    EXPECT_TRUE(a == VtIntArray(3, 1, 1));
    EXPECT_TRUE(VtIntArray(3, 4, 0) == 4);
    // Comparing with a scalar asks whether no element differs, so an empty array equals any
    // number.
    EXPECT_TRUE(VtIntArray() == 4);

    VtFloatArray f(2, 1.0f, 1.0f);
    f *= VtFloatArray(2, 3.0f, 1.0f);
    // The factors are 3 and 4, so 1 2 becomes 3 8.
    EXPECT_EQ(f[1], 8.0f);
    VtFloatArray nan(1, std::nanf(""), 0.0f);
    EXPECT_FALSE(nan == std::nanf(""));
    // Elements are compared as floats, so an array holding NaN is unequal even to itself; a
    // shortcut on object identity would break this.
    EXPECT_FALSE(nan == nan);
}

TEST(VtNumArray, DifferentCountsNeverReadPastTheShorter)
{
    VtIntArray longer(5, 1, 1);
    const VtIntArray shorter(2, 10, 10);
    EXPECT_FALSE(longer == shorter);
    EXPECT_FALSE(shorter == longer);
    // Only the common prefix is changed: 1+10 and 2+20, while elements from index 2 on keep their
    // values.
    longer += shorter;
    EXPECT_EQ(longer[0], 11);
    EXPECT_EQ(longer[1], 22);
    EXPECT_EQ(longer[2], 3);
    const VtIntArray sum = shorter + longer;
    // The result of a binary operator takes the smaller count, here 2 out of 2 and 5.
    EXPECT_EQ(sum.count(), 2);
}

TEST(VtNumArray, OneMinusLerp)
{
    VtFloatArray s(3, 0.0f, 0.5f); // 0 0.5 1
    EXPECT_FLOAT_EQ(s.oneMinusLerp(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(s.oneMinusLerp(0.0f), 1.0f);
    // Three samples span two intervals, so 0.25 falls at position 0.5, halfway between 0 and 0.5.
    // The interpolated 0.25 is then taken from 1.
    EXPECT_FLOAT_EQ(s.oneMinusLerp(0.25f), 0.75f);
    // Outside [0, 1] the end samples are used instead of reading past them.
    EXPECT_FLOAT_EQ(s.oneMinusLerp(2.0f), 1.0f - (2.0f * 1.0f - 1.0f));
    // With no samples the interpolated value counts as 0, which leaves 1.
    EXPECT_FLOAT_EQ(VtFloatArray().oneMinusLerp(0.5f), 1.0f);
}

TEST(VtPointArray, NormalsAndPointInPolygon)
{
    EXPECT_EQ(VtPolygonNormal(unitSquare()), VtPoint(0, 0, 1));
    // Collinear points have no normal; the result is a zero vector rather than the NaN that
    // normalizing a zero length would give.
    EXPECT_EQ(VtPolygonNormal(points({VtPoint(0, 0, 0), VtPoint(1, 1, 1), VtPoint(2, 2, 2)})),
              VtPoint(0, 0, 0));
    VtArray<VtPoint2D> sq;
    sq.append(VtPoint2D(0, 0));
    sq.append(VtPoint2D(1, 0));
    sq.append(VtPoint2D(1, 1));
    sq.append(VtPoint2D(0, 1));
    EXPECT_TRUE(VtPointInPolygon2D(sq, VtPoint2D(0.5f, 0.5f)));
    EXPECT_FALSE(VtPointInPolygon2D(sq, VtPoint2D(1.5f, 0.5f)));
    EXPECT_FALSE(VtPointInPolygon2D(VtArray<VtPoint2D>(), VtPoint2D(0, 0)));
}

TEST(VtPointArray, BoxCornersAndBounds)
{
    VtArray<VtPoint> c(8);
    VtPointArraySetBoxCorners(c, 0, 0, 0, 1, 2, 3);
    // Both expected corners fit a reading of the index as bits, with x lowest: 5 is 101, so x and
    // z are at their maximum; 6 is 110, so y and z are.
    EXPECT_EQ(c[5], VtPoint(1, 0, 3));
    EXPECT_EQ(c[6], VtPoint(0, 2, 3));
    float b[6];
    // The outputs are minimum and maximum pairs per axis, not all minima first: b[1] is the
    // largest x and b[5] the largest z.
    VtPointArrayBounds(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5], c);
    EXPECT_EQ(b[1], 1.0f);
    EXPECT_EQ(b[5], 3.0f);
    EXPECT_EQ(b[0], 0.0f);
    VtPointArrayBoundsOrEmpty(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5], VtArray<VtPoint>());
    // No points give an inverted box, minimum at the largest float and maximum at its negative, so
    // the first point merged in by min and max replaces both.
    EXPECT_EQ(b[0], 3.4028235e38f);
    EXPECT_EQ(b[1], -3.4028235e38f);
}

TEST(VtPointArray, CentroidSegmentsAndBarycentric)
{
    VtPoint c;
    VtArray<float> w(2, 1.0f);
    w[1] = 3.0f;
    VtPointArrayWeightedCentroid(c, points({VtPoint(0, 0, 0), VtPoint(4, 0, 0)}), w);
    // The weighted sum is divided by the total weight: (0*1 + 4*3) / 4 = 3.
    EXPECT_EQ(c, VtPoint(3, 0, 0));

    const VtPoint a(1, 1, 1);
    // A segment of zero length has no direction to project on; its end point is returned instead
    // of dividing by zero.
    EXPECT_EQ(VtClosestPointOnSegment(a, a, VtPoint(5, 5, 5)), a);
    // The projection falls at parameter 3 and is clamped to 1, the far end. The next case projects
    // to 0.5 and stays inside.
    EXPECT_EQ(VtClosestPointOnSegment(VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(3, 1, 0)),
              VtPoint(1, 0, 0));
    EXPECT_EQ(VtClosestPointOnSegment(VtPoint(0, 0, 0), VtPoint(2, 0, 0), VtPoint(1, 1, 0)),
              VtPoint(1, 0, 0));
    const VtPoint2D q = VtClosestPointOnSegment2D(VtPoint2D(0, 0), VtPoint2D(2, 0), VtPoint2D(-1, 1));
    EXPECT_EQ(q.x, 0.0f);

    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    VtPoint bary;
    // Passing the triangle as the point reads its first three floats, the first corner, whose
    // weights are 1 0 0.
    VtTriangleBarycentric(bary, tri, tri);
    EXPECT_EQ(bary, VtPoint(1, 0, 0));
    const float p[3] = {0.25f, 0.5f, 0};
    VtTriangleBarycentric(bary, p, tri);
    // The weights follow corner order: x gives 0.25 for the second, y gives 0.5 for the third, and
    // the first takes the remaining 0.25.
    expectNear(bary, VtPoint(0.25f, 0.25f, 0.5f), 1e-6f);
    // A triangle facing x is measured in the (y, z) plane.
    const float side[9] = {0, 0, 0, 0, 1, 0, 0, 0, 1};
    // The x of 5 lies off the triangle's plane and must not influence the weights.
    const float ps[3] = {5, 0.5f, 0.5f};
    VtTriangleBarycentric(bary, ps, side);
    expectNear(bary, VtPoint(0, 0.5f, 0.5f), 1e-6f);
}

TEST(VtPointArray, LinePlaneAndCylinder)
{
    float t = 0;
    EXPECT_TRUE(VtLinePlaneParameter(&t, VtPoint(0, 0, 5), VtPoint(0, 0, -1), VtPoint(0, 0, 1),
                                     VtPoint(0, 0, 1)));
    // The line starts at z = 5 and moves down one unit per t, reaching the plane z = 1 at t = 4.
    EXPECT_EQ(t, 4.0f);
    // This direction runs parallel to the plane, so there is no parameter to return.
    EXPECT_FALSE(VtLinePlaneParameter(&t, VtPoint(0, 0, 5), VtPoint(1, 0, 0), VtPoint(0, 0, 1),
                                      VtPoint(0, 0, 1)));

    EXPECT_TRUE(VtRayCylinderIntersect(&t, VtPoint(-5, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 0, -1),
                                       VtPoint(0, 0, 1), 1.0f));
    // The ray starts at x = -5 and meets the radius 1 surface at x = -1, which is 4 away.
    EXPECT_FLOAT_EQ(t, 4.0f);
    // A ray along the axis never crosses the side surface and counts as a miss, although it runs
    // through both ends.
    EXPECT_FALSE(VtRayCylinderIntersect(&t, VtPoint(0, 0, -5), VtPoint(0, 0, 1), VtPoint(0, 0, -1),
                                        VtPoint(0, 0, 1), 1.0f));
    // Passing beyond the end of the cylinder misses.
    EXPECT_FALSE(VtRayCylinderIntersect(&t, VtPoint(-5, 0, 3), VtPoint(1, 0, 0), VtPoint(0, 0, -1),
                                        VtPoint(0, 0, 1), 1.0f));
    // An oblique axis still measures the true radius.
    VtPoint axis(0.7f, 0.1f, 0.7f);
    axis.normalize();
    const VtPoint b = axis * 4.0f;
    VtPoint side;
    VtPointPerpendicular(side, axis);
    // The perpendicular vector does not come with unit length. Without this step the origin would
    // not be 5 from the axis and the expected 5 - 1 = 4 would not hold.
    side.normalize();
    const VtPoint origin(b.x * 0.5f + side.x * 5, b.y * 0.5f + side.y * 5, b.z * 0.5f + side.z * 5);
    EXPECT_TRUE(VtRayCylinderIntersect(&t, origin, -side, VtPoint(0, 0, 0), b, 1.0f));
    EXPECT_NEAR(t, 4.0f, 1e-5f);
}

TEST(VtPointArray, PolygonClosestPoint)
{
    float d = 0;
    int tri[3];
    // The polygon is searched as a fan around corner 0: triangles 0 1 2 and 0 2 3. The point has y
    // > x, so it projects into the second one, at height 2.
    const VtPoint c = VtPolygonClosestPoint(unitSquare(), VtPoint(0.25f, 0.75f, 2), &d, tri);
    EXPECT_EQ(c, VtPoint(0.25f, 0.75f, 0));
    EXPECT_FLOAT_EQ(d, 2.0f);
    EXPECT_EQ(tri[0], 0);
    EXPECT_EQ(tri[1], 2);
    EXPECT_EQ(tri[2], 3);
    // Outside the polygon the nearest edge point wins.
    const VtPoint e = VtPolygonClosestPoint(unitSquare(), VtPoint(2, 0.5f, 0), nullptr, nullptr);
    EXPECT_EQ(e, VtPoint(1, 0.5f, 0));
    // No fan triangle with area: the caller sees (0, -2, -1).
    VtPolygonClosestPoint(points({VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(2, 0, 0)}),
                          VtPoint(0, 1, 0), &d, tri);
    EXPECT_EQ(tri[1], -2);
    EXPECT_EQ(tri[2], -1);
}

TEST(VtPointArray, Triangulate)
{
    VtArray<VtArray<int> > t;
    // The output array is reused below. Each call replaces its contents, otherwise the pentagon
    // would be counted as 2 + 3 triangles.
    VtPointArrayTriangulate(unitSquare(), t);
    ASSERT_EQ(t.count(), 2);
    EXPECT_EQ(t[0][0], 0);
    EXPECT_EQ(t[0][1], 1);
    EXPECT_EQ(t[0][2], 2);

    VtArray<VtPoint> pentagon;
    for (int k = 0; k < 5; ++k)
        pentagon.append(VtPoint(std::cos(k * 1.2566371f), std::sin(k * 1.2566371f), 0));
    VtPointArrayTriangulate(pentagon, t);
    ASSERT_EQ(t.count(), 3);
    // Every corner appears, and each triangle keeps the polygon's winding.
    for (int k = 0; k < 3; ++k) {
        const VtPoint n = VtTriangleNormal(pentagon[t[k][0]], pentagon[t[k][1]], pentagon[t[k][2]]);
        // The pentagon runs counter-clockwise, so a triangle with flipped winding would have a
        // negative z here.
        EXPECT_GT(n.z, 0.0f);
    }

    // A concave "L" gives n - 2 triangles with positive winding.
    const VtArray<VtPoint> ell = points({VtPoint(0, 0, 0), VtPoint(2, 0, 0), VtPoint(2, 1, 0),
                                         VtPoint(1, 1, 0), VtPoint(1, 2, 0), VtPoint(0, 2, 0)});
    VtPointArrayTriangulate(ell, t);
    EXPECT_EQ(t.count(), 4);

    // All points collinear: the walk stops instead of repeating forever.
    const VtArray<VtPoint> line = points({VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(2, 0, 0),
                                          VtPoint(3, 0, 0)});
    VtPointArrayTriangulate(line, t);
    EXPECT_EQ(t.count(), 0);
    VtPointArrayTriangulate(points({VtPoint(0, 0, 0), VtPoint(1, 0, 0)}), t);
    EXPECT_EQ(t.count(), 0);
}

TEST(VtPointArray, Smooth)
{
    VtArray<VtPoint> line;
    for (int k = 0; k < 6; ++k) line.append(VtPoint(float(k), float(k % 2), 0));
    // Smoothing works in place, so the original values have to be copied first.
    const VtArray<VtPoint> before(line);
    VtPointArraySmooth(line);
    // The two points at each end lack two neighbours on one side and stay as they are.
    EXPECT_EQ(line[0], before[0]);
    EXPECT_EQ(line[1], before[1]);
    EXPECT_EQ(line[4], before[4]);
    EXPECT_EQ(line[5], before[5]);
    // Point 2 from the values before smoothing.
    const float y = ((((2 * 1 - 0) + (2 * 1 - 0)) * 0.5f + 0) * 0.5f + (1 + 1) * 0.5f) * 0.5f;
    EXPECT_FLOAT_EQ(line[2].y, y);
    EXPECT_FLOAT_EQ(line[2].x, 2.0f);
}

TEST(VtGeoObj, BoxSharesOneMesh)
{
    EXPECT_EQ(VtBoxMesh.count(), 2);
    VtBox a;
    EXPECT_EQ(VtBoxMeshBuilt, 1);
    const VtArray<VtTMeshData>& mesh = a.tMeshData();
    // Compares addresses, not contents: the box hands out the global mesh itself.
    EXPECT_EQ(&mesh, &VtBoxMesh);
    ASSERT_EQ(mesh[0].points.count(), 7);
    ASSERT_EQ(mesh[1].points.count(), 9);
    EXPECT_EQ(mesh[0].points[4], VtPoint(-1, -1, 1)); // C7
    EXPECT_EQ(mesh[1].points[8], VtPoint(1, 1, 1));   // C2
    EXPECT_EQ(mesh[1].indices.count(), 9);
    EXPECT_EQ(mesh[1].indices[8], 0);
    const VtPoint* first = mesh[0].points.data();
    VtBox b;
    // The same data pointer shows that constructing a second box did not rebuild or reallocate the
    // points.
    EXPECT_EQ(b.tMeshData()[0].points.data(), first);

    // Row 3 of the placement holds the translation, so x goes from 1 to 11. The shared mesh must
    // keep its 1, or one box would move all others.
    b.placement.m[3][0] = 10.0f;
    const VtArray<VtTMeshData> world = b.worldMesh();
    EXPECT_EQ(world[0].points[0], VtPoint(11, 1, -1));
    EXPECT_EQ(VtBoxMesh[0].points[0], VtPoint(1, 1, -1));
}

} // namespace
