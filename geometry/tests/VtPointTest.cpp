/*
 * Checks the point, homogeneous coordinate and matrix types: memory layout, arithmetic, comparison
 * with NaN, transforms and printed form. Expected values are mostly small integers, so exact
 * equality is meaningful. Several tests guard against results being written over operands that are
 * still needed, which shows up as a wrong later component.
 */
#include "geometry/VtPoint.h"

#include "geometry/VtCoordSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <type_traits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(VtPoint, LayoutIsThreeFloats)
{
    // Code that walks a point through xPtr() as an array of floats relies on there being no
    // padding and no hidden members.
    static_assert(sizeof(VtPoint) == 3 * sizeof(float), "point must be a float triple");
    static_assert(std::is_standard_layout<VtPoint>::value, "point must be standard layout");
    VtPoint p(1, 2, 3);
    EXPECT_EQ(p.xPtr()[1], 2.0f);
    EXPECT_EQ(p.xPtr()[2], 3.0f);
    EXPECT_EQ(VtPoint(), VtPoint(0, 0, 0));
}

TEST(VtPoint, LengthNormalizeAndScalarOps)
{
    VtPoint p(3, 4, 12);
    EXPECT_FLOAT_EQ(p.length(), 13.0f);
    EXPECT_FLOAT_EQ(VtPointLength(p), 13.0f);
    p.normalize();
    EXPECT_FLOAT_EQ(p.length(), 1.0f);
    EXPECT_EQ(VtPoint(1, -2, 3) * 2.0f, VtPoint(2, -4, 6));
    EXPECT_EQ(-VtPoint(1, -2, 3), VtPoint(-1, 2, -3));
    VtPoint q(2, 4, 6);
    q /= 2.0f;
    EXPECT_EQ(q, VtPoint(1, 2, 3));
    EXPECT_EQ(q.set(7, 8, 9).setY(0), VtPoint(7, 0, 9));
}

TEST(VtPoint, EqualityAndApproxEquality)
{
    const VtPoint nan(kNaN, 0, 0);
    EXPECT_FALSE(nan == nan);
    // The tolerance applies per component, and a difference of exactly 1e-4 still passes.
    EXPECT_TRUE(VtPointApproxEqual(VtPoint(0, 0, 0), VtPoint(1e-4f, -1e-4f, 0)));
    EXPECT_FALSE(VtPointApproxEqual(VtPoint(0, 0, 0), VtPoint(0, 0, 2e-4f)));
    // A difference that is not a number does not fail the test.
    EXPECT_TRUE(VtPointApproxEqual(nan, VtPoint(0, 0, 0)));
    // The NaN in x is passed over, but the difference of 1 in z still decides the result.
    EXPECT_FALSE(VtPointApproxEqual(VtPoint(kNaN, 0, 1), VtPoint(0, 0, 0)));
}

TEST(VtPoint, CrossMayAliasEitherInput)
{
    VtPoint a(1, 0, 0);
    const VtPoint b(0, 1, 0);
    // The output overwrites the first operand. Storing x before computing z would turn a.x into 0
    // and give z = 0*1 - 0*0 = 0 instead of 1.
    VtPointCross(a.xPtr(), a.xPtr(), b);
    EXPECT_EQ(a, VtPoint(0, 0, 1));
    VtPoint c(0, 1, 0);
    const VtPoint x(1, 0, 0);
    // Same hazard for the second operand: c.y must be read for z before it is overwritten with 0.
    VtPointCross(c.xPtr(), x.xPtr(), c);
    EXPECT_EQ(c, VtPoint(0, 0, 1));
}

TEST(VtPoint, TriangleNormal)
{
    EXPECT_EQ(VtTriangleNormal(VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 1, 0)),
              VtPoint(0, 0, 1));
    EXPECT_EQ(VtTriangleNormal(VtPoint(0, 0, 0), VtPoint(1, 1, 1), VtPoint(2, 2, 2)),
              VtPoint(0, 0, 0));
}

TEST(VtPoint, PerpendicularAxisChoice)
{
    struct Case {
        VtPoint v;
        VtPoint expected;
    } cases[] = {
        {VtPoint(1, 1, 0), VtPoint(1, -1, 0)},  // |x| >= |y| wins the tie: z axis
        {VtPoint(0, 2, 2), VtPoint(0, 2, -2)},  // y wins over z: x axis
        {VtPoint(0, 1, 2), VtPoint(-2, 0, 0)},  // z largest: y axis
    };
    for (const Case& c : cases) {
        VtPoint out;
        VtPointPerpendicular(out, c.v);
        // Each expected vector is the cross product of v with the chosen axis, for example (0, 1,
        // 2) x (0, 1, 0) = (-2, 0, 0). Picking an axis away from the largest component keeps the
        // product from vanishing.
        EXPECT_EQ(out, c.expected) << c.v;
        EXPECT_EQ(out.x * c.v.x + out.y * c.v.y + out.z * c.v.z, 0.0f);
    }
}

TEST(VtPoint, Printing)
{
    std::ostringstream os;
    // The value 7 names no axis and prints as ZAxis.
    os << VtPoint(1, 2, 3) << "|" << VtAxis(0) << VtAxis(1) << static_cast<VtAxis>(7);
    EXPECT_EQ(os.str(), "[ 1  2  3 ]|XAxisYAxisZAxis");
}

TEST(VtPoint, ScalarHelpers)
{
    EXPECT_EQ(CeilToInt(2.1), 3);
    EXPECT_EQ(CeilToInt(-2.1), -2);
    // Floor goes toward minus infinity; a plain cast to int would give 0.
    EXPECT_EQ(FloorToInt(-0.5), -1);
    EXPECT_EQ(RoundDownToInt(2.9), 2);
    EXPECT_EQ(Abs(-2.5), 2.5);
}

TEST(VtPoint, TransformedByCoordSystem)
{
    VtCoordSystem m(1.0f);
    // Points are row vectors, so the translation sits in row 3 and x becomes 1 + 10.
    m.m[3][0] = 10.0f;
    VtPoint p(1, 2, 3);
    p *= m;
    EXPECT_EQ(p, VtPoint(11, 2, 3));
    VtPoint q;
    q.transformed(VtPoint(1, 2, 3), VtCoordSystemIdentity);
    EXPECT_EQ(q, VtPoint(1, 2, 3));
}

TEST(VtHomogen, DefaultsKindsAndGetSet)
{
    const VtHomogenCoord c;
    EXPECT_EQ(c.x + c.y + c.z + c.w, 0.0f);
    float v[16];
    VtHomogenMatrix().get(v);
    for (float f : v) EXPECT_EQ(f, 0.0f);
    // The argument 1 is not a diagonal value: the matrix still reads back as zeros.
    VtHomogenMatrix(1).get(v);
    for (float f : v) EXPECT_EQ(f, 0.0f);
    VtHomogenMatrixIdentity.get(v);
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(v[i], (i % 5 == 0) ? 1.0f : 0.0f);

    float in[16];
    for (int i = 0; i < 16; ++i) in[i] = float(i);
    VtHomogenMatrix m;
    m.set(in);
    // Storage is row by row: row 2, column 1 is element 2*4 + 1 = 9. After transposing, the same
    // place holds element 1*4 + 2 = 6.
    EXPECT_EQ(m.r2.y, 9.0f);
    const VtHomogenMatrix t(VtHomogenMatrix::Transpose, m);
    EXPECT_EQ(t.r2.y, 6.0f);
    EXPECT_EQ(t.r0.w, 12.0f);
}

TEST(VtHomogen, RowVectorTimesMatrixUsesOldValues)
{
    float in[16];
    for (int i = 0; i < 16; ++i) in[i] = float(i + 1);
    VtHomogenMatrix m;
    m.set(in);
    VtHomogenCoord c(1, 2, 3, 4);
    c *= m;
    // x' = 1*1 + 2*5 + 3*9 + 4*13
    EXPECT_EQ(c.x, 90.0f);
    // 1*2 + 2*6 + 3*10 + 4*14 = 100. Using the new x of 90 in place of 1 would give 278.
    EXPECT_EQ(c.y, 100.0f);
    EXPECT_EQ(c.w, 120.0f);
}

TEST(VtHomogen, AssignmentKeepsVirtualTable)
{
    struct Derived : VtHomogenCoord {
        int tag = 7;
    };
    Derived d;
    // Assigning through the base reference must copy the coordinates alone; a raw copy of the
    // whole object could replace the derived type's virtual table pointer, which the dynamic_cast
    // below would reveal.
    static_cast<VtHomogenCoord&>(d) = VtHomogenCoord(1, 2, 3, 4);
    EXPECT_EQ(d.tag, 7);
    EXPECT_EQ(d.w, 4.0f);
    VtHomogenCoord* base = &d;
    EXPECT_NE(dynamic_cast<Derived*>(base), nullptr);
}

TEST(VtHomogen, Printing)
{
    std::ostringstream os;
    os << VtHomogenCoord(1, 2, 3, 4);
    EXPECT_EQ(os.str(), "[ 1  2  3  4 ]");
    std::ostringstream ms;
    ms << VtHomogenMatrixIdentity;
    EXPECT_EQ(ms.str(), "[\n  [ 1  0  0  0 ]\n  [ 0  1  0  0 ]\n  [ 0  0  1  0 ]\n  [ 0  0  0  1 ]\n]\n");
}

} // namespace
