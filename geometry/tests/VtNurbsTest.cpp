/*
 * Checks NURBS evaluation from the bottom up: span search and basis functions first, then surface
 * points and derivatives, then the sample grids, triangles and sampled curves built on them. Most
 * surface tests share one flat patch over the unit square, where the point at (u, v) is simply (u,
 * v, 0), so expected values can be read off the parameters. Counts and orders have to be set
 * before allocate, and knots and points are filled in afterwards. Knot arrays may belong to the
 * surface or to the caller, and the tests pin down both cases as well as the exit when memory runs
 * out.
 */
#include "geometry/VtNurbs.h"

#include <gtest/gtest.h>

#include <cmath>

// A failed knot allocation must reach our own report, so the sanitizer's
// allocator answers null instead of stopping the program itself.
extern "C" const char* __asan_default_options()
{
    // AddressSanitizer's runtime finds this function by its C name at start-up, so the name and
    // the linkage must stay as they are.
    return "allocator_may_return_null=1";
}

namespace {

void expectNear(const VtDoublePoint& a, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(a.x, x, tol);
    EXPECT_NEAR(a.y, y, tol);
    EXPECT_NEAR(a.z, z, tol);
}

// Order 2 in both directions over the unit square, weights w.
void makeBilinear(VtNurbsSurface& s, double w = 1.0)
{
    // Set before allocate, which sizes its arrays from them: 2 points plus order 2 makes 4 knots
    // per direction. Null arguments make the surface allocate its own knots.
    s.numU = s.numV = 2;
    s.orderU = s.orderV = 2;
    s.allocate(nullptr, nullptr);
    const double knots[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) s.knotsU[i] = s.knotsV[i] = knots[i];
    // Rows run along v and columns along u. Coordinates are stored already multiplied by the
    // weight, so corner (1, 1) with weight 2 is held as (2, 2, 0, 2).
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) s.points[r][c] = Point4{c * w, r * w, 0, w};
}

TEST(VtNurbsBasis, PartitionOfUnityAndOrder)
{
    // Cubic over knots 0 0 0 0 1 2 3 3 3 3 (six control points).
    const double knots[10] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    for (double t : {0.0, 0.3, 1.0, 1.7, 2.5, 2.99}) {
        // The 5 is the index of the last control point, not the count. A span is half open, so t =
        // 1.0 belongs to span 4, from 1 to 2, and not to the one ending there.
        const long span = VtNurbsFindSpan(knots, 5, 4, t);
        EXPECT_LE(knots[span], t);
        EXPECT_LT(t, knots[span + 1]);
        double N[4], D[4];
        VtNurbsBasisFunctions(span, knots, 4, N, t);
        VtNurbsBasisDerivatives(span, knots, 4, D, t);
        double sum = 0, dsum = 0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(N[i], 0.0);
            sum += N[i];
            dsum += D[i];
        }
        // The basis functions sum to 1 at every parameter, so their derivatives must sum to 0.
        EXPECT_NEAR(sum, 1.0, 1e-12);
        EXPECT_NEAR(dsum, 0.0, 1e-12);
    }
    // Highest index first: at t = 0 only the basis of index 0 (N[3]) is 1.
    double N[4];
    // Slot k belongs to control point span - k, so in span 3 slot 3 is control point 0.
    VtNurbsBasisFunctions(3, knots, 4, N, 0.0);
    EXPECT_EQ(N[3], 1.0);
    EXPECT_EQ(N[0], 0.0);
    // No half-open span contains the end value 3, so the search falls back to the last span with
    // any width, from 2 to 3.
    EXPECT_EQ(VtNurbsFindSpan(knots, 5, 4, 3.0), 5);
}

TEST(VtNurbsBasis, DerivativeAgainstDifferences)
{
    const double knots[8] = {0, 0, 0, 1, 3, 4, 4, 4};
    // t lies well inside the span from 1 to 3, so t + h and t - h can share the span found for t.
    const double t = 2.0, h = 1e-6;
    const long span = VtNurbsFindSpan(knots, 4, 3, t);
    double D[3], Np[3], Nm[3];
    VtNurbsBasisDerivatives(span, knots, 3, D, t);
    VtNurbsBasisFunctions(span, knots, 3, Np, t + h);
    VtNurbsBasisFunctions(span, knots, 3, Nm, t - h);
    const double width = knots[span + 1] - knots[span];
    // The derivatives are taken with respect to the position within the span, scaled to 0..1, so
    // the difference quotient per unit of t is multiplied by the span width, here 2.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(D[i], (Np[i] - Nm[i]) / (2 * h) * width, 1e-6);
}

TEST(VtNurbsSurface, BilinearPatch)
{
    VtNurbsSurface s;
    makeBilinear(s);
    ASSERT_TRUE(s.isValid());
    VtDoublePoint p, du, dv;
    s.evaluate(p, &du, &dv, 0.5, 0.5);
    expectNear(p, 0.5, 0.5, 0);
    expectNear(du, 1, 0, 0);
    expectNear(dv, 0, 1, 0);
    s.evaluate(p, nullptr, nullptr, 0.25, 0.75);
    expectNear(p, 0.25, 0.75, 0);
    // The end of the range uses the last span.
    s.evaluate(p, &du, nullptr, 1.0, 1.0);
    expectNear(p, 1, 1, 0);
    expectNear(du, 1, 0, 0);
    // Outside the range the parameter is clamped, not read past the net.
    s.evaluate(p, nullptr, nullptr, 7.0, -3.0);
    expectNear(p, 1, 0, 0);

    // Resolution counts cells per direction: 2 cells need 3 samples each way, 9 in total, and
    // index 4 is the centre.
    VtSurfSampleGrid grid(s, 2);
    ASSERT_EQ(grid.samples.count(), 9);
    const VtSurfSample& mid = grid.samples[4];
    EXPECT_NEAR(mid.x, 0.5, 1e-12);
    EXPECT_NEAR(mid.nz, 1.0, 1e-12);
    // The tangents along u and v are perpendicular unit vectors, so their cross product has length
    // 1.
    EXPECT_NEAR(mid.normalLength, 1.0, 1e-12);
    // Rows along v, columns along u.
    EXPECT_EQ(grid.samples[1].u, 0.5);
    EXPECT_EQ(grid.samples[1].v, 0.0);
    EXPECT_EQ(grid.samples[3].v, 0.5);
}

TEST(VtNurbsSurface, WeightsScaleTogether)
{
    // A common weight must cancel in the division by w, for points and derivatives alike. Skipping
    // that division would double every value of b.
    VtNurbsSurface a, b;
    makeBilinear(a, 1.0);
    makeBilinear(b, 2.0);
    for (double u : {0.1, 0.6}) {
        VtDoublePoint pa, pb, da, db;
        a.evaluate(pa, &da, nullptr, u, 0.3);
        b.evaluate(pb, &db, nullptr, u, 0.3);
        expectNear(pb, pa.x, pa.y, pa.z);
        expectNear(db, da.x, da.y, da.z);
    }
}

TEST(VtNurbsSurface, GridOfResolutionOneHasTheCorners)
{
    VtNurbsSurface s;
    makeBilinear(s);
    VtSurfSampleGrid grid(s, 1);
    ASSERT_EQ(grid.samples.count(), 4);
    EXPECT_EQ(grid.samples[0].x, 0.0);
    EXPECT_EQ(grid.samples[1].x, 1.0);
    EXPECT_EQ(grid.samples[2].y, 1.0);
    EXPECT_EQ(grid.samples[3].x, 1.0);
    EXPECT_EQ(grid.samples[3].y, 1.0);
}

TEST(VtNurbsSurface, CopyAndTriangles)
{
    VtNurbsSurface s, c;
    makeBilinear(s);
    s.copyTo(c);
    // The copy owns a separate knot array, so freeing the knots of c below leaves s intact.
    EXPECT_NE(c.knotsU, s.knotsU);
    EXPECT_EQ(c.knotsU[2], 1.0);
    EXPECT_EQ(c.points[1][1].x, 1.0);
    int triangles = 0;
    double area = 0;
    c.forEachTriangle([&](const VtSurfSample& a, const VtSurfSample& b, const VtSurfSample& d) {
        ++triangles;
        // Both triangles of a cell wind with the surface normal (+z).
        const double cross = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
        // Signed areas are summed, so a triangle wound against the others would cancel part of the
        // total and bring it below 1.
        area += cross / 2;
    });
    // 800 triangles are 400 cells of two, as a 20 by 20 grid gives.
    EXPECT_EQ(triangles, 800);
    EXPECT_NEAR(std::fabs(area), 1.0, 1e-12);
    c.freeKnots();
    EXPECT_EQ(c.knotsU, nullptr);
}

TEST(VtNurbsSurface, CallerKnotsStayTheCallers)
{
    // These arrays live on the stack. The surface must use the very pointers it was given and not
    // free them when it goes out of scope.
    double ku[4] = {0, 0, 1, 1}, kv[4] = {0, 0, 1, 1};
    {
        VtNurbsSurface s;
        s.numU = s.numV = s.orderU = s.orderV = 2;
        s.allocate(ku, kv);
        EXPECT_EQ(s.knotsU, ku);
    }
    EXPECT_EQ(ku[2], 1.0);
}

TEST(VtNurbsSurface, InvalidKnotsEvaluateToZero)
{
    VtNurbsSurface s;
    makeBilinear(s);
    s.knotsU[1] = 2.0; // decreasing
    EXPECT_FALSE(s.isValid());
    VtDoublePoint p;
    // With the knots out of order, evaluation still has to write a definite point, zero.
    s.evaluate(p, nullptr, nullptr, 0.5, 0.5);
    expectNear(p, 0, 0, 0);
}

TEST(VtSampledCurve, OneRowSurfaceWithZeroNormals)
{
    VtNurbsCurve curve;
    curve.order = 2;
    curve.numPoints = 3;
    curve.allocate(nullptr);
    // Three points plus order 2 make five knots, and the curve runs from 0 to 2. With 4 cells,
    // sample 2 falls on t = 1, the middle control point, and sample 4 on the end.
    const double knots[5] = {0, 0, 1, 2, 2};
    for (int i = 0; i < 5; ++i) curve.knots[i] = knots[i];
    curve.points[0] = Point4{0, 0, 0, 1};
    curve.points[1] = Point4{1, 1, 0, 1};
    curve.points[2] = Point4{2, 0, 0, 1};
    VtSampledCurve sampled(curve, 4);
    EXPECT_FALSE(sampled.empty);
    ASSERT_EQ(sampled.grid.samples.count(), 25);
    for (int i = 0; i < 25; ++i) {
        // A curve has no extent across its rows, so the cross product is zero and must not be
        // normalised into NaN.
        EXPECT_EQ(sampled.grid.samples[i].normalLength, 0.0);
        EXPECT_EQ(sampled.grid.samples[i].nx, 0.0);
    }
    EXPECT_NEAR(sampled.grid.samples[2].x, 1.0, 1e-12);
    EXPECT_NEAR(sampled.grid.samples[2].y, 1.0, 1e-12);
    EXPECT_NEAR(sampled.grid.samples[4].x, 2.0, 1e-12);
    // Every row repeats the curve.
    EXPECT_EQ(sampled.grid.samples[5 + 2].x, sampled.grid.samples[2].x);
}

TEST(VtDoublePoint, Helpers)
{
    VtDoublePoint z{0, 0, 0};
    // A zero vector has no direction and must stay zero.
    VtDoublePointNormalize(z);
    expectNear(z, 0, 0, 0);
    VtDoublePoint a{3, 0, 4};
    EXPECT_EQ(VtDoublePointLength(a), 5.0);
    // The vector (3, 0, 4) has length 5, so asking for 10 doubles each component.
    VtDoublePointSetLength(a, 10);
    expectNear(a, 6, 0, 8);
    VtDoublePoint c;
    VtDoublePointCross(c, VtDoublePoint{1, 0, 0}, VtDoublePoint{0, 1, 0});
    expectNear(c, 0, 0, 1);
    VtDoublePointLerp(c, VtDoublePoint{0, 0, 0}, VtDoublePoint{2, 4, 6}, 0.5);
    expectNear(c, 1, 2, 3);
    VtDoublePointCombine(c, VtDoublePoint{1, 0, 0}, VtDoublePoint{0, 1, 0}, 2, 3);
    expectNear(c, 2, 3, 0);
    EXPECT_EQ(VtDoublePointDistance(VtDoublePoint{1, 1, 1}, VtDoublePoint{1, 1, 3}), 2.0);
    // Both calls return heap objects that the caller must delete.
    VtDoublePoint* p = VtDoublePointNew(1, 2, 3);
    VtDoublePoint* q = VtDoublePointDuplicate(*p);
    EXPECT_EQ(q->z, 3.0);
    delete p;
    delete q;
}

TEST(VtNurbsSurfaceDeathTest, AllocationFailureExits)
{
    VtNurbsSurface s;
    // 2^60 points of order 1 need 2^60 + 1 knots of 8 bytes, over 2^63 bytes, which no allocation
    // can satisfy. The exit happens in a child process.
    s.numU = s.numV = 1L << 60;
    s.orderU = s.orderV = 1;
    EXPECT_EXIT(s.allocate(nullptr, nullptr), ::testing::ExitedWithCode(255), "Ran out of memory");
}

} // namespace
