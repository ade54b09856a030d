/*
 * Pins down the conventions of the matrix and vector types: where translation is stored, in which
 * order products and Euler angles act, and what decomposition and inversion return. Results are
 * checked mostly by moving points through a matrix or by comparing whole matrices within a
 * tolerance, because several angle triples can describe one rotation. Angles are in degrees. The
 * tests share no state, only the helper expectVec.
 */
#include "fbx/FbxMath.h"

#include <gtest/gtest.h>

namespace {

// Compares x, y and z only and ignores the fourth component. The tolerance is absolute, not
// relative to the size of the values.
void expectVec(const FbxVector4& a, const FbxVector4& b, double tol = 1e-9)
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

TEST(FbxMath, StorageHoldsTheTranslationInRowThreeAndProductsChainAsOperators)
{
    FbxAMatrix t;
    t.SetT(FbxVector4(1, 2, 3));
    EXPECT_EQ(t[3][0], 1.0);
    EXPECT_EQ(t[3][2], 3.0);
    EXPECT_EQ(t.Get(0, 3), 0.0);
    expectVec(t.MultT(FbxVector4(1, 1, 1)), FbxVector4(2, 3, 4));

    FbxAMatrix r;
    r.SetR(FbxVector4(0, 0, 90));
    // Row 0 is the image of the x axis.
    EXPECT_NEAR(r[0][1], 1.0, 1e-12);
    expectVec(r.MultT(FbxVector4(1, 0, 0)), FbxVector4(0, 1, 0));

    // (T * R) v = T (R v): rotate first, then translate.
    expectVec((t * r).MultT(FbxVector4(1, 0, 0)), FbxVector4(1, 3, 3));
    // Here the translation acts first: (1,0,0) moves to (2,2,3), and the turn by 90 degrees about
    // z gives (-2,2,3).
    expectVec((r * t).MultT(FbxVector4(1, 0, 0)), FbxVector4(-2, 2, 3));
    FbxVector4 p = FbxVector4(0.3, -2, 5);
    FbxAMatrix a(FbxVector4(1, 2, 3), FbxVector4(10, 20, 30), FbxVector4(1, 2, 3));
    FbxAMatrix b(FbxVector4(-4, 0, 1), FbxVector4(-50, 5, 80), FbxVector4(0.5, 0.5, 2));
    expectVec((a * b).MultT(p), a.MultT(b.MultT(p)));
}

TEST(FbxMath, EulerOrdersApplyTheirLettersInOrder)
{
    // XYZ: x first. (0,1,0) -> x 90 -> (0,0,1) -> y 90 -> (1,0,0).
    expectVec(FbxRotationMatrix(FbxVector4(90, 90, 0), eEulerXYZ).MultT(FbxVector4(0, 1, 0)),
              FbxVector4(1, 0, 0));
    // ZYX: y before x. (0,1,0) -> y 90 -> (0,1,0) -> x 90 -> (0,0,1).
    expectVec(FbxRotationMatrix(FbxVector4(90, 90, 0), eEulerZYX).MultT(FbxVector4(0, 1, 0)),
              FbxVector4(0, 0, 1));
    // The ZYX example with angles (0, 0, 90) turns x into y.
    expectVec(FbxRotationMatrix(FbxVector4(0, 0, 90), eEulerZYX).MultT(FbxVector4(1, 0, 0)),
              FbxVector4(0, 1, 0));
    // Every order decomposes back, including near gimbal lock.
    const FbxVector4 angles[] = {FbxVector4(10, 20, 30), FbxVector4(-170, 45, 95), FbxVector4(33, 89.9999, -12),
                                 FbxVector4(0, -90, 40)};
    // The loop needs the enumerators from eEulerXYZ to eEulerZYX to be consecutive.
    for (int order = eEulerXYZ; order <= eEulerZYX; ++order)
        for (const FbxVector4& a : angles) {
            FbxAMatrix m = FbxRotationMatrix(a, (EFbxRotationOrder)order);
            FbxVector4 back = FbxRotationAngles(m, (EFbxRotationOrder)order);
            // Compares matrices instead of angles, since near gimbal lock other angles may come
            // back for the same rotation.
            EXPECT_TRUE(FbxRotationMatrix(back, (EFbxRotationOrder)order).IsNear(m, 1e-6)) << order;
        }
    // Spherical XYZ is evaluated as XYZ.
    EXPECT_TRUE(FbxRotationMatrix(FbxVector4(1, 2, 3), eSphericXYZ)
                    .IsNear(FbxRotationMatrix(FbxVector4(1, 2, 3), eEulerXYZ), 0));
}

TEST(FbxMath, TrsDecomposesAndSettersKeepTheOtherParts)
{
    FbxVector4 t(1, -2, 3), r(15, -40, 120), s(2, 0.5, 3);
    FbxAMatrix m;
    m.SetTRS(t, r, s);
    expectVec(m.GetT(), t);
    // The angles can return unchanged because the middle one, -40, lies within 90 degrees of zero.
    expectVec(m.GetR(), r, 1e-9);
    expectVec(m.GetS(), s, 1e-12);

    FbxAMatrix parts;
    parts.SetT(t);
    parts.SetR(r);
    parts.SetS(s);
    EXPECT_TRUE(parts.IsNear(m, 1e-12));
    // Setting the parts in the opposite order must give the same matrix, so each setter has to
    // preserve what the others stored.
    FbxAMatrix other;
    other.SetS(s);
    other.SetR(r);
    other.SetT(t);
    EXPECT_TRUE(other.IsNear(m, 1e-12));

    // A mirroring matrix gives negative scales that recompose to it.
    FbxAMatrix mirror;
    mirror.SetTRS(t, r, FbxVector4(-1, 2, 2));
    FbxAMatrix again;
    again.SetTRS(mirror.GetT(), mirror.GetR(), mirror.GetS());
    EXPECT_TRUE(again.IsNear(mirror, 1e-9));
    EXPECT_LT(mirror.GetS()[0], 0.0);
}

TEST(FbxMath, InverseAndSingularMatrices)
{
    FbxAMatrix m(FbxVector4(5, 6, 7), FbxVector4(30, 60, 90), FbxVector4(1, 2, 4));
    EXPECT_TRUE((m * m.Inverse()).IsIdentity(1e-12));
    EXPECT_TRUE((m.Inverse() * m).IsIdentity(1e-12));
    // The scales give 1 * 2 * 4 = 8; rotation and translation do not change the determinant.
    EXPECT_NEAR(m.Determinant(), 8.0, 1e-9);

    FbxAMatrix flat(FbxVector4(1, 1, 1), FbxVector4(0, 0, 0), FbxVector4(1, 0, 1));
    // A zero scale on y makes the determinant 0. The result is then zero in all sixteen elements,
    // not an identity.
    FbxAMatrix inv = flat.Inverse();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(inv[r][c], 0.0);

    FbxAMatrix zero;
    zero.SetZero();
    EXPECT_EQ(zero[3][3], 0.0);
    EXPECT_FALSE(zero.IsIdentity());
}

TEST(FbxMath, GeneralMatrixScalesEveryElement)
{
    FbxMatrix m(FbxAMatrix(FbxVector4(1, 2, 3), FbxVector4(0, 0, 0), FbxVector4(1, 1, 1)));
    FbxMatrix half = m * 0.5;
    EXPECT_EQ(half[3][0], 0.5);
    EXPECT_EQ(half[3][3], 0.5);
    // The halved matrix sends the origin to (0.5, 1, 1.5) with w 0.5, and dividing by w restores x
    // to 1.
    EXPECT_EQ(half.MultNormalize(FbxVector4(0, 0, 0, 1))[0], 1.0);
    FbxVector4 t, r, s;
    ASSERT_TRUE(m.GetElements(t, r, s));
    expectVec(t, FbxVector4(1, 2, 3));
    EXPECT_TRUE((m * m.Inverse()).ToAMatrix().IsIdentity(1e-12));
}

TEST(FbxMath, VectorDefaultsAndArithmetic)
{
    FbxVector4 v;
    EXPECT_EQ(v[3], 1.0);
    EXPECT_EQ(FbxVector4(FbxDouble3(1, 2, 3))[3], 1.0);
    FbxVector4 c = FbxVector4(1, 0, 0).CrossProduct(FbxVector4(0, 1, 0));
    expectVec(c, FbxVector4(0, 0, 1));
    FbxVector4 n(3, 4, 0);
    // Normalize returns the length from before: the root of 9 + 16 is 5, so the default w of 1 is
    // not counted.
    EXPECT_EQ(n.Normalize(), 5.0);
    EXPECT_NEAR(n.Length(), 1.0, 1e-15);
    FbxDouble3 d = FbxVector4(7, 8, 9);
    EXPECT_EQ(d[2], 9.0);
}

} // namespace
