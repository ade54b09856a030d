/*
 * Checks the 3 x 3 and 4 x 4 matrix functions against values worked out by hand, against one
 * another and against the identity, with points as row vectors. The expectNear overloads compare
 * element by element, fromRows builds a matrix from literal rows, and randomRigid supplies
 * transforms for the inverse checks. Several tests pass one object as both input and output, so a
 * result written too early would show up as a wrong element. The tests share no changing state and
 * can run in any order.
 */
#include "geometry/VtCoordSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace {

const float kPi = 3.14159265f;

void expectNear(const VtCoordSystem& a, const VtCoordSystem& b, float tol)
{
    // A mismatch is reported with its row and column and the comparison goes on. A tolerance of 0
    // asks for equal values.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << i << "," << j;
}

void expectNear(const VtMatrix3& a, const VtMatrix3& b, float tol)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << i << "," << j;
}

void expectNear(const VtPoint& a, const VtPoint& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

VtCoordSystem fromRows(const float (&v)[4][4])
{
    VtCoordSystem m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = v[i][j];
    return m;
}

// A rotation (by axis and angle) with a translation.
VtCoordSystem randomRigid(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    VtPoint axis(u(rng), u(rng), u(rng) + 0.01f);
    axis.normalize();
    VtCoordSystem m(1.0f);
    // The angle lies within 3 radians either way and each translation component within 5 units.
    VtCoordSystemPreRotateAxis(m, axis, 3.0f * u(rng));
    VtCoordSystemSetTranslation(m, VtPoint(5 * u(rng), 5 * u(rng), 5 * u(rng)));
    return m;
}

TEST(VtMatrix3, ProductsAndTransposeMayAlias)
{
    VtMatrix3 a, b;
    for (int i = 0; i < 9; ++i) {
        // a holds 1 to 9 row by row and b holds 9 down to 1.
        a.m[i / 3][i % 3] = float(i + 1);
        b.m[i / 3][i % 3] = float(9 - i);
    }
    VtMatrix3 expected;
    VtMatrix3Multiply(expected, a, b);
    // Row 0 of a * b: (1,2,3) times the columns of b = (30, 24, 18).
    EXPECT_EQ(expected.m[0][0], 30.0f);
    EXPECT_EQ(expected.m[0][1], 24.0f);
    EXPECT_EQ(expected.m[0][2], 18.0f);
    VtMatrix3 c = a;
    // The output is also the left factor: storing c[0][0] at once would spoil the input for
    // c[0][1].
    VtMatrix3Multiply(c, c, b);
    EXPECT_TRUE(VtMatrix3Equal(c, expected));
    VtMatrix3 t = a;
    VtMatrix3Transpose(t, t);
    // Element (0, 2) of the transpose is a.m[2][0] = 7; transposing a second time has to bring a
    // back.
    EXPECT_EQ(t.m[0][2], 7.0f);
    VtMatrix3TransposeInPlace(t);
    EXPECT_TRUE(VtMatrix3Equal(t, a));
}

TEST(VtMatrix3, TransformVectorRowAndColumnForms)
{
    VtMatrix3 m(1.0f);
    VtMatrix3PreRotateZ(m, kPi / 2);
    VtPoint v(1, 0, 0);
    // v * m picks row 0 of the quarter turn, (0, 1, 0). The transposed form below picks column 0,
    // (0, -1, 0), which is the turn the other way.
    VtMatrix3TransformVectorInPlace(v, m);
    expectNear(v, VtPoint(0, 1, 0), 1e-6f);
    VtPoint w(1, 0, 0);
    VtMatrix3TransposeTransformVectorInPlace(w, m);
    expectNear(w, VtPoint(0, -1, 0), 1e-6f);
}

TEST(VtMatrix3, InversesAgainstIdentity)
{
    const float rows[3][3] = {{2, 1, 0}, {0, 3, 1}, {1, 0, 4}};
    VtMatrix3 m, inv, p;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
    // Along row 0: 2 * (3 * 4 - 1 * 0) - 1 * (0 * 4 - 1 * 1) = 24 + 1 = 25.
    EXPECT_FLOAT_EQ(VtMatrix3Determinant(m), 25.0f);
    VtMatrix3Invert(inv, m);
    VtMatrix3Multiply(p, m, inv);
    expectNear(p, VtMatrix3Identity, 1e-6f);

    // Perpendicular rows of lengths 2, 3, 4.
    VtMatrix3 s(1.0f);
    VtMatrix3PreRotateX(s, 0.7f);
    VtMatrix3PreRotateZ(s, -0.3f);
    // Scaling whole rows keeps them perpendicular, so the inverse is the transpose with its
    // columns divided by 4, 9 and 16.
    for (int j = 0; j < 3; ++j) {
        s.m[0][j] *= 2;
        s.m[1][j] *= 3;
        s.m[2][j] *= 4;
    }
    VtMatrix3 si = s;
    VtMatrix3InvertScaledOrthogonalInPlace(si);
    VtMatrix3Multiply(p, s, si);
    expectNear(p, VtMatrix3Identity, 1e-5f);
}

TEST(VtMatrix3, RotationsPreAndPost)
{
    // Pre mixes rows, post mixes columns: R * I and I * R are both R.
    for (int axis = 0; axis < 3; ++axis) {
        VtMatrix3 pre(1.0f), post(1.0f);
        void (*preFn[3])(VtMatrix3&, float) = {VtMatrix3PreRotateX, VtMatrix3PreRotateY,
                                               VtMatrix3PreRotateZ};
        void (*postFn[3])(VtMatrix3&, float) = {VtMatrix3PostRotateX, VtMatrix3PostRotateY,
                                                VtMatrix3PostRotateZ};
        preFn[axis](pre, 0.4f);
        postFn[axis](post, 0.4f);
        EXPECT_TRUE(VtMatrix3ApproxEqual(pre, post)) << axis;
        EXPECT_TRUE(VtMatrix3IsRightHanded(pre));
        EXPECT_TRUE(VtMatrix3HasUnitRows(pre));
        EXPECT_TRUE(VtMatrix3IsOrthogonal(pre));
    }
    VtMatrix3 rx(1.0f);
    VtMatrix3PreRotateX(rx, 0.5f);
    // Fixes the sign convention: for row vectors a positive turn about x takes y towards z, so the
    // positive sine is in row 1. About y it takes z towards x, which puts the positive sine in row
    // 2.
    EXPECT_FLOAT_EQ(rx.m[1][2], std::sin(0.5f));
    EXPECT_FLOAT_EQ(rx.m[2][1], -std::sin(0.5f));
    VtMatrix3 ry(1.0f);
    VtMatrix3PreRotateY(ry, 0.5f);
    EXPECT_FLOAT_EQ(ry.m[0][2], -std::sin(0.5f));
    EXPECT_FLOAT_EQ(ry.m[2][0], std::sin(0.5f));
}

TEST(VtMatrix3, ScaleAlongPostScaleAndApproxEqual)
{
    VtMatrix3 m;
    for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = float(i + 1);
    VtMatrix3 s = m;
    // The vector gives both direction and factor: length 2 along x doubles column 0 and leaves the
    // others. A scale by component would have cleared columns 1 and 2.
    VtMatrix3ScaleAlong(s, VtPoint(2, 0, 0));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(s.m[i][0], 2 * m.m[i][0]);
        EXPECT_FLOAT_EQ(s.m[i][1], m.m[i][1]);
        EXPECT_FLOAT_EQ(s.m[i][2], m.m[i][2]);
    }
    VtMatrix3 p = m;
    VtMatrix3PostScale(p, 1, 2, 3);
    // The last element is 9, and 9 * 3 = 27.
    EXPECT_EQ(p.m[2][2], 27.0f);

    VtMatrix3 z(0.0f), d(0.0f);
    // The two differences bracket the tolerance: 1e-4 still counts as equal, 2e-4 does not.
    d.m[1][1] = 1e-4f;
    EXPECT_TRUE(VtMatrix3ApproxEqual(z, d));
    d.m[1][1] = 2e-4f;
    EXPECT_FALSE(VtMatrix3ApproxEqual(z, d));
    d.m[1][1] = std::nanf("");
    EXPECT_FALSE(VtMatrix3IsValid(d));
}

TEST(VtMatrix3, Orthonormalize)
{
    VtMatrix3 r(1.0f);
    VtMatrix3PreRotateX(r, 0.3f);
    VtMatrix3PreRotateY(r, -1.1f);
    VtMatrix3PreRotateZ(r, 2.0f);
    VtMatrix3 s;
    // A uniform error of 1 percent has to be brought back to within 1e-5 by the series form.
    VtMatrix3Scale(s, r, 1.01f);
    VtMatrix3OrthonormalizeSeries(s);
    expectNear(s, r, 1e-5f);
    VtMatrix3 id(1.0f);
    VtMatrix3OrthonormalizeSeries(id);
    // The identity must come through without the slightest change, hence the tolerance of 0.
    expectNear(id, VtMatrix3Identity, 0.0f);

    VtMatrix3 n = r;
    n.m[0][1] += 0.01f;
    n.m[2][0] -= 0.02f;
    VtMatrix3Orthonormalize(n);
    EXPECT_TRUE(VtMatrix3HasUnitRows(n));
    EXPECT_TRUE(VtMatrix3IsOrthogonal(n));
    // The bound is wider than the largest disturbance, 0.02, because restoring right angles can
    // spread an error to other elements.
    expectNear(n, r, 0.03f);
}

TEST(VtMatrix3, PrintAndWrite)
{
    std::ostringstream os;
    VtMatrix3Print(VtMatrix3Identity, os);
    // Numbers are right-aligned and followed by two blanks. Rows after the first start with one
    // blank, so the brackets line up.
    const std::string one = "             1  ", zero = "             0  ";
    EXPECT_EQ(os.str(), "[\n[" + one + zero + zero + "]\n [" + zero + one + zero + "]\n [" + zero +
                            zero + one + "]\n]");
    std::ostringstream ws;
    VtMatrix3Write(ws, VtMatrix3Identity);
    EXPECT_EQ(ws.str(), "[\n  [ 1 0 0 ]\n  [ 0 1 0 ]\n  [ 0 0 1 ]\n\n]");
}

TEST(VtCoordSystem, MultiplyMayAliasAndHookMatches)
{
    // Column 3 is (0, 0, 0, 1), which is what lets the affine product be compared with the full
    // one at the end.
    const float v[4][4] = {{1, 2, 0, 0}, {0, 1, 3, 0}, {4, 0, 1, 0}, {1, 2, 3, 1}};
    const VtCoordSystem a = fromRows(v);
    VtCoordSystem sq;
    VtCoordSystemProduct(sq, a, a);
    // Hand value: row 3 of a * a = (1,2,3,1) * a = (1+0+12+1, 2+2+0+2, 0+6+3+3, 1).
    EXPECT_EQ(sq.m[3][0], 14.0f);
    EXPECT_EQ(sq.m[3][1], 6.0f);
    EXPECT_EQ(sq.m[3][2], 12.0f);
    VtCoordSystem m = a;
    VtCoordSystemMultiply(m, m, m);
    EXPECT_TRUE(VtCoordSystemEqual(m, sq));
    VtCoordSystem h = a;
    // Both factors are a, so this checks the product but says nothing about the order of the
    // factors.
    h.preMultiply(a);
    EXPECT_TRUE(VtCoordSystemEqual(h, sq));
    // The hook has to point at the plain multiply here, so a test that replaces it must put it
    // back.
    EXPECT_EQ(VtCoordSystemMultiplyHook, &VtCoordSystemMultiply);
    VtCoordSystem affine = a;
    VtCoordSystemMultiplyAffine(affine, a);
    EXPECT_TRUE(VtCoordSystemEqual(affine, sq));
}

TEST(VtCoordSystem, TransformPoint)
{
    VtCoordSystem t(1.0f);
    VtCoordSystemSetTranslation(t, VtPoint(10, 0, 0));
    VtPoint p(1, 2, 3);
    VtCoordSystemTransformPointInPlace(p, t);
    EXPECT_EQ(p, VtPoint(11, 2, 3));
    VtCoordSystem w(1.0f);
    // The homogeneous result is (1, 2, 3, 2), and dividing by the last component gives (0.5, 1,
    // 1.5).
    w.m[3][3] = 2.0f;
    VtCoordSystemTransformPoint(p, VtPoint(1, 2, 3), w);
    EXPECT_EQ(p, VtPoint(0.5f, 1, 1.5f));
    // Column form uses the transpose.
    VtCoordSystem tt;
    VtCoordSystemTranspose(tt, t);
    VtCoordSystemTransposeTransformPoint(p, tt, VtPoint(1, 2, 3));
    EXPECT_EQ(p, VtPoint(11, 2, 3));
    float h[4] = {1, 2, 3, 1};
    // Input and output are the same array; x becomes 1 + 10 = 11 and the fourth component stays 1.
    VtCoordSystemTransformHomogeneous(h, h, t);
    EXPECT_EQ(h[0], 11.0f);
    EXPECT_EQ(h[3], 1.0f);
}

TEST(VtCoordSystem, InversesOverRandomTransforms)
{
    // The fixed seed makes a failing case come back on the next run.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(0.5f, 2.0f);
    for (int n = 0; n < 50; ++n) {
        const VtCoordSystem r = randomRigid(rng);
        VtCoordSystem inv, p;
        VtCoordSystemInvertRigid(inv, r);
        VtCoordSystemMultiply(p, r, inv);
        expectNear(p, VtCoordSystemIdentity, 1e-5f);
        VtCoordSystem inPlace = r;
        VtCoordSystemInvertRigidInPlace(inPlace);
        // The in-place form has to give the very same values, not just close ones.
        expectNear(inPlace, inv, 0.0f);

        VtCoordSystem s = r;
        VtCoordSystemPreScale(s, u(rng), u(rng), u(rng));
        // Writing the translation of r again leaves s different from r in its three scaled rows
        // alone.
        VtCoordSystemSetTranslation(s, VtCoordSystemTranslation(r));
        VtCoordSystem sInv = s;
        VtCoordSystemInvertScaledRigidInPlace(sInv);
        VtCoordSystemMultiply(p, s, sInv);
        expectNear(p, VtCoordSystemIdentity, 1e-5f);

        // A general affine matrix: scaled, sheared, translated.
        VtCoordSystem g = s;
        // The shear takes away the right angles between the rows, so the rigid and scaled-rigid
        // inverses no longer apply and the affine and general ones are compared.
        g.m[0][1] += 0.3f;
        g.m[2][0] -= 0.2f;
        VtCoordSystem gi;
        VtCoordSystemInvert(gi, g);
        // The inverse stands on the left here, unlike in the two checks above, so the other order
        // of the product is covered as well.
        VtCoordSystemMultiply(p, gi, g);
        expectNear(p, VtCoordSystemIdentity, 1e-4f);
        VtCoordSystem ga;
        VtCoordSystemInvertAffine(ga, g);
        expectNear(ga, gi, 1e-4f);
        VtCoordSystem gc = g;
        VtCoordSystemInvertInPlace(gc);
        expectNear(gc, gi, 1e-4f);
        VtCoordSystem alias = g;
        VtCoordSystemInvert(alias, alias);
        expectNear(alias, gi, 0.0f);
    }
}

TEST(VtCoordSystem, GeneralInverseOfProjectiveMatrix)
{
    // Column 3 is (1, 0, 2, 1), so a shortcut for affine matrices would give a wrong inverse.
    const float v[4][4] = {{2, 0, 0, 1}, {0, 1, 1, 0}, {0, 0, 3, 2}, {1, 1, 0, 1}};
    const VtCoordSystem m = fromRows(v);
    VtCoordSystem inv, p;
    VtCoordSystemInvert(inv, m);
    VtCoordSystemMultiply(p, m, inv);
    expectNear(p, VtCoordSystemIdentity, 1e-5f);
    // Along row 0: 2 * 5 - 1 * 3 = 7.
    EXPECT_NEAR(VtCoordSystemDeterminant(m), 7.0f, 1e-5f);
    VtCoordSystem adj = m;
    VtCoordSystemAdjugateInPlace(adj);
    // The adjugate divided by the determinant is the inverse. The determinant is read from m
    // because adj has been overwritten.
    VtCoordSystemScaleInPlace(adj, 1.0f / VtCoordSystemDeterminant(m));
    expectNear(adj, inv, 1e-5f);
}

TEST(VtCoordSystem, SingularInverseGivesNonFiniteWithoutStopping)
{
    // The zero matrix has determinant 0. The call must return, and the result must be one that the
    // validity test rejects.
    VtCoordSystem z(0.0f), inv;
    VtCoordSystemInvert(inv, z);
    EXPECT_FALSE(VtCoordSystemIsValid(inv));
}

TEST(VtCoordSystem, ScaledRigidOfDiagonal)
{
    VtCoordSystem d(1.0f);
    d.m[0][0] = 2;
    d.m[1][1] = 3;
    d.m[2][2] = 4;
    VtCoordSystem inv;
    VtCoordSystemInvertScaledRigid(inv, d);
    VtCoordSystem expected(1.0f);
    expected.m[0][0] = 0.5f;
    expected.m[1][1] = 1.0f / 3;
    expected.m[2][2] = 0.25f;
    expectNear(inv, expected, 1e-7f);
}

TEST(VtCoordSystem, PreAndPostOperations)
{
    VtCoordSystem r(1.0f);
    VtCoordSystemPreRotateZ(r, kPi / 2);
    VtPoint p;
    VtCoordSystemTransformPoint(p, VtPoint(1, 0, 0), r);
    expectNear(p, VtPoint(0, 1, 0), 1e-6f);

    // Pre-translation moves along the frame's own axes.
    VtCoordSystemPreTranslateX(r, 2.0f);
    // After the quarter turn the frame's x axis points along +y, so 2 units along it end at (0, 2,
    // 0).
    expectNear(VtCoordSystemTranslation(r), VtPoint(0, 2, 0), 1e-6f);
    VtCoordSystem s(1.0f);
    VtCoordSystemPostTranslate(s, 1, 2, 3);
    // The pre-scale acts before the translation: (1, 1, 1) becomes (2, 2, 2), then (3, 4, 5). The
    // post-scale below acts after it and turns y = 4 into 40.
    VtCoordSystemPreScale(s, 2, 2, 2);
    VtCoordSystemTransformPoint(p, VtPoint(1, 1, 1), s);
    EXPECT_EQ(p, VtPoint(3, 4, 5));
    VtCoordSystemPostScale(s, 1, 10, 1);
    VtCoordSystemTransformPoint(p, VtPoint(1, 1, 1), s);
    EXPECT_EQ(p, VtPoint(3, 40, 5));

    // Post rotations equal pre rotations on the identity; the axis forms
    // agree with the single-axis ones.
    VtCoordSystem a(1.0f), b(1.0f), c(1.0f);
    VtCoordSystemPreRotateY(a, 0.6f);
    VtCoordSystemPostRotateY(b, 0.6f);
    VtCoordSystemPreRotateAxis(c, VtPoint(0, 1, 0), 0.6f);
    expectNear(a, b, 1e-6f);
    expectNear(a, c, 1e-6f);
    // Turning back by the same angle about the same axis has to cancel the earlier rotation.
    VtCoordSystemPostRotateAxis(b, VtPoint(0, 1, 0), -0.6f);
    expectNear(b, VtCoordSystemIdentity, 1e-6f);
}

TEST(VtCoordSystem, ApplyAboutPoint)
{
    VtCoordSystem m(1.0f);
    VtCoordSystemPreRotateZ(m, kPi);
    // Relative to the centre (1, 0, 0) the point (2, 0, 0) is (1, 0, 0); the half turn makes it
    // (-1, 0, 0), and adding the centre gives the origin.
    VtCoordSystemApplyAboutPoint(m, VtPoint(1, 0, 0));
    VtPoint p;
    VtCoordSystemTransformPoint(p, VtPoint(2, 0, 0), m);
    expectNear(p, VtPoint(0, 0, 0), 1e-6f);
}

TEST(VtCoordSystem, RotationTranslationAccessorsAndTests)
{
    VtMatrix3 r(1.0f);
    VtMatrix3PreRotateX(r, 0.25f);
    // Starting from all zeros shows that the call below also writes column 3, without which the
    // affine test would fail.
    VtCoordSystem m(0.0f);
    VtCoordSystemFromRotationTranslation(m, r, VtPoint(1, 2, 3));
    EXPECT_TRUE(VtCoordSystemIsAffine(m));
    EXPECT_TRUE(VtCoordSystemHasUnitRows(m));
    EXPECT_TRUE(VtCoordSystemIsOrthogonal(m));
    VtMatrix3 back(m);
    EXPECT_TRUE(VtMatrix3Equal(back, r));
    float nine[9];
    VtCoordSystemGetRotation(m, nine);
    // The nine values are stored row by row, so index 5 is row 1, column 2.
    EXPECT_EQ(nine[5], r.m[1][2]);
    VtPoint t;
    VtCoordSystemGetTranslation(m, t);
    EXPECT_EQ(t, VtPoint(1, 2, 3));
    // An entry in column 3 breaks the affine form, and the unit-row test has to notice it too.
    m.m[0][3] = 0.5f;
    EXPECT_FALSE(VtCoordSystemIsAffine(m));
    EXPECT_FALSE(VtCoordSystemHasUnitRows(m));
    VtCoordSystem rz;
    VtCoordSystemSetRotationZ(rz, 0.5f);
    VtCoordSystem pz(1.0f);
    VtCoordSystemPreRotateZ(pz, 0.5f);
    EXPECT_TRUE(VtCoordSystemApproxEqual(rz, pz));
    // Row proxies read and write in place.
    m[3][1] = 7.0f;
    EXPECT_EQ(m.m[3][1], 7.0f);
    const VtCoordSystem& cm = m;
    EXPECT_EQ(cm[3][1], 7.0f);
}

TEST(VtCoordSystem, Helpers)
{
    EXPECT_FLOAT_EQ(VtAngleFromSine(0.5f, 1.0f), std::asin(0.5f));
    // A negative second argument selects the other angle with the same sine: 150 degrees instead
    // of 30.
    EXPECT_FLOAT_EQ(VtAngleFromSine(0.5f, -1.0f), kPi - std::asin(0.5f));
    // A sine above 1 is treated as 1 and gives a right angle rather than not-a-number.
    EXPECT_FLOAT_EQ(VtAngleFromSine(2.0f, 1.0f), kPi / 2);
    const int in[4] = {4, 5, 6, 7};
    int out[3];
    // The last argument is a position, not a value: position 1 holds 5, so 4, 6 and 7 remain and
    // out needs one place fewer than in.
    VtIndexListWithout(out, in, 4, 1);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 6);
    EXPECT_EQ(out[2], 7);
}

} // namespace
