#include "fbx/FbxTransformEval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

void expectPoint(const FbxAMatrix& m, const FbxVector4& p, const FbxVector4& expected, double tol = 1e-9)
{
    FbxVector4 q = m.MultT(p);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i], expected[i], tol) << "component " << i;
}

TEST(FbxTransformEval, DefaultsGiveTheIdentity)
{
    FbxTransformInputs in;
    EXPECT_TRUE(FbxComposeLocalMatrix(in).IsIdentity());
    EXPECT_TRUE(FbxComposeGeometricMatrix(in).IsIdentity());
    EXPECT_TRUE(FbxComposeGlobalMatrix(in, FbxAMatrix(), FbxVector4(1, 1, 1)).IsIdentity());
}

TEST(FbxTransformEval, PivotsAndOffsets)
{
    FbxTransformInputs in;
    in.rotation = FbxVector4(0, 0, 90);
    in.rotationPivot = FbxVector4(1, 0, 0);
    FbxAMatrix m = FbxComposeLocalMatrix(in);
    expectPoint(m, FbxVector4(1, 0, 0), FbxVector4(1, 0, 0));  // the pivot stays put
    expectPoint(m, FbxVector4(0, 0, 0), FbxVector4(1, -1, 0));

    FbxTransformInputs s;
    s.scaling = FbxVector4(2, 2, 2);
    s.scalingPivot = FbxVector4(1, 0, 0);
    expectPoint(FbxComposeLocalMatrix(s), FbxVector4(0, 0, 0), FbxVector4(-1, 0, 0));

    FbxTransformInputs o;
    o.translation = FbxVector4(1, 0, 0);
    o.rotationOffset = FbxVector4(0, 2, 0);
    o.scalingOffset = FbxVector4(0, 0, 3);
    o.rotation = FbxVector4(0, 0, 90);
    // The scaling offset is rotated; the rotation offset is not.
    expectPoint(FbxComposeLocalMatrix(o), FbxVector4(0, 0, 0), FbxVector4(1, 2, 3));
}

TEST(FbxTransformEval, PreAndPostRotationOnlyWhileRotationIsActive)
{
    FbxTransformInputs in;
    in.preRotation = FbxVector4(0, 0, 90);
    in.postRotation = FbxVector4(90, 0, 0);
    in.rotationOrder = eEulerZYX;
    in.rotation = FbxVector4(90, 90, 0);
    // Inactive: plain XYZ of the rotation, no pre-/post-rotation.
    expectPoint(FbxComposeLocalMatrix(in), FbxVector4(0, 1, 0), FbxVector4(1, 0, 0));

    in.rotationActive = true;
    // Rpre * R(ZYX) * Rpost^-1 on (0, 0, 1): post^-1 turns it to (0, 1, 0),
    // ZYX turns that to (0, 0, 1), pre keeps it.
    expectPoint(FbxComposeLocalMatrix(in), FbxVector4(0, 0, 1), FbxVector4(0, 0, 1));
    expectPoint(FbxComposeLocalMatrix(in), FbxVector4(1, 0, 0),
                FbxRotationMatrix(in.preRotation).MultT(
                    FbxRotationMatrix(in.rotation, eEulerZYX).MultT(FbxVector4(1, 0, 0))));

    in.rotationSpaceForLimitOnly = true;  // also turns them off
    expectPoint(FbxComposeLocalMatrix(in), FbxVector4(0, 1, 0), FbxVector4(1, 0, 0));

    // Pre-rotation rotates in XYZ whatever the node's order.
    FbxTransformInputs pre;
    pre.rotationActive = true;
    pre.rotationOrder = eEulerZYX;
    pre.preRotation = FbxVector4(90, 90, 0);
    expectPoint(FbxComposeLocalMatrix(pre), FbxVector4(0, 1, 0), FbxVector4(1, 0, 0));
}

TEST(FbxTransformEval, InheritTypesUnderANonUniformlyScaledParent)
{
    FbxAMatrix parent;
    parent.SetTRS(FbxVector4(0, 0, 5), FbxVector4(0, 0, 0), FbxVector4(2, 1, 1));
    FbxTransformInputs child;
    child.translation = FbxVector4(1, 0, 0);
    child.rotation = FbxVector4(0, 0, 90);

    child.inheritType = FbxTransform::eInheritRSrs;
    FbxAMatrix chained = FbxComposeGlobalMatrix(child, parent, FbxVector4(2, 1, 1));
    EXPECT_TRUE(chained.IsNear(parent * FbxComposeLocalMatrix(child), 1e-12));
    expectPoint(chained, FbxVector4(0, 1, 0), FbxVector4(0, 0, 5));
    expectPoint(chained, FbxVector4(1, 0, 0), FbxVector4(2, 1, 5));

    // RrSs: the parent's scale comes after the child's rotation.
    child.inheritType = FbxTransform::eInheritRrSs;
    FbxAMatrix rrss = FbxComposeGlobalMatrix(child, parent, FbxVector4(2, 1, 1));
    expectPoint(rrss, FbxVector4(0, 0, 0), FbxVector4(2, 0, 5));
    expectPoint(rrss, FbxVector4(1, 0, 0), FbxVector4(2, 2, 5));
    expectPoint(rrss, FbxVector4(0, 1, 0), FbxVector4(1, 0, 5));

    // Rrs: the direct parent's own scaling is not inherited.
    child.inheritType = FbxTransform::eInheritRrs;
    FbxAMatrix rrs = FbxComposeGlobalMatrix(child, parent, FbxVector4(2, 1, 1));
    expectPoint(rrs, FbxVector4(1, 0, 0), FbxVector4(2, 1, 5));
    expectPoint(rrs, FbxVector4(0, 1, 0), FbxVector4(1, 0, 5));
    // A parent collapsed to zero scale gives no infinities.
    FbxAMatrix flat;
    flat.SetS(FbxVector4(0, 1, 1));
    FbxAMatrix m = FbxComposeGlobalMatrix(child, flat, FbxVector4(0, 1, 1));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(m[r][c]));
}

TEST(FbxTransformEval, GeometricTransformIsSeparate)
{
    FbxTransformInputs in;
    in.geometricTranslation = FbxVector4(0, 1, 0);
    in.geometricRotation = FbxVector4(0, 0, 90);
    in.geometricScaling = FbxVector4(2, 2, 2);
    EXPECT_TRUE(FbxComposeLocalMatrix(in).IsIdentity());
    expectPoint(FbxComposeGeometricMatrix(in), FbxVector4(1, 0, 0), FbxVector4(0, 3, 0));
}

// The composition written out as products of full matrices: the definition
// of every global and local matrix, whose bits the evaluation must give.
FbxAMatrix referenceRotation(const FbxTransformInputs& in)
{
    if (!(in.rotationActive && !in.rotationSpaceForLimitOnly)) return FbxRotationMatrix(in.rotation, eEulerXYZ);
    return FbxRotationMatrix(in.preRotation, eEulerXYZ) * FbxRotationMatrix(in.rotation, in.rotationOrder) *
           FbxRotationMatrix(in.postRotation, eEulerXYZ).Transpose();
}

FbxAMatrix referenceLocal(const FbxTransformInputs& in, const FbxAMatrix& rotation)
{
    const FbxVector4& rp = in.rotationPivot;
    const FbxVector4& sp = in.scalingPivot;
    FbxAMatrix m = FbxTranslationMatrix(in.translation + in.rotationOffset + rp);
    m *= rotation;
    m *= FbxTranslationMatrix(in.scalingOffset + sp - rp);
    m *= FbxScalingMatrix(in.scaling);
    m *= FbxTranslationMatrix(-sp);
    return m;
}

FbxAMatrix referenceGlobal(const FbxTransformInputs& in, const FbxAMatrix& parent, const FbxVector4& parentScaling)
{
    FbxAMatrix rotation = referenceRotation(in);
    FbxAMatrix local = referenceLocal(in, rotation);
    if (in.inheritType != FbxTransform::eInheritRrSs && in.inheritType != FbxTransform::eInheritRrs)
        return parent * local;
    FbxAMatrix linear = parent;
    linear.SetT(FbxVector4(0, 0, 0));
    FbxAMatrix parentRotation = FbxRotationMatrix(parent.GetR(), eEulerXYZ);
    FbxAMatrix parentScale = parentRotation.Transpose() * linear;
    if (in.inheritType == FbxTransform::eInheritRrs) {
        FbxVector4 inv(0, 0, 0);
        for (int i = 0; i < 3; ++i) inv[i] = parentScaling[i] != 0.0 ? 1.0 / parentScaling[i] : 0.0;
        parentScale = parentScale * FbxScalingMatrix(inv);
    }
    FbxAMatrix rs = parentRotation * rotation * parentScale * FbxScalingMatrix(in.scaling);
    rs.SetT(parent.MultT(local.GetT()));
    return rs;
}

bool sameBits(const FbxAMatrix& a, const FbxAMatrix& b)
{
    return std::memcmp(a.Buffer(), b.Buffer(), 16 * sizeof(double)) == 0;
}

// Values that test the exactness of every step: signed zeros, ones, tiny
// and huge magnitudes on both sides of what the evaluation takes in its
// short form, infinities and NaN.
double special(size_t kind)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0,  -0.0,  1.0,    -1.0,   0.5,     90.0,  -180.0, 1e-300, 5e-324, -1e-31,
                               1e29, -1e29, 1e-29,  1e31,   -1e300,  1e308, inf,    -inf,
                               std::numeric_limits<double>::quiet_NaN()};
    return specials[kind % (sizeof specials / sizeof specials[0])];
}

// A case: a node's inputs, its parent's global matrix and "Lcl Scaling".
struct Case {
    FbxTransformInputs in;
    FbxAMatrix parent;
    FbxVector4 parentScaling;
};

struct Cases {
    std::mt19937_64 random{20231219};
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    double ordinary() { return std::uniform_real_distribution<double>(-200.0, 200.0)(random); }
    FbxVector4 vec() { return FbxVector4(ordinary(), ordinary(), ordinary(), ordinary()); }
    FbxVector4 scale()
    {
        FbxVector4 v = vec() / 40.0;
        for (int i = 0; i < 3; ++i)
            if (pick(6) == 0) v[i] = pick(2) ? 1.0 : -1.0;
        return v;
    }
    FbxTransformInputs inputs()
    {
        FbxTransformInputs in;
        in.translation = vec();
        in.rotation = vec();
        in.scaling = pick(3) ? scale() : FbxVector4(1, 1, 1);
        if (pick(3) == 0) in.rotationOffset = vec();
        if (pick(3) == 0) in.rotationPivot = vec();
        if (pick(3) == 0) in.scalingOffset = vec();
        if (pick(3) == 0) in.scalingPivot = vec();
        in.preRotation = vec();
        in.postRotation = vec();
        for (int i = 0; i < 3; ++i)
            if (pick(4) == 0) in.rotation[i] = 0.0;  // axes left out of the rotation
        in.rotationOrder = EFbxRotationOrder(pick(7));
        in.rotationActive = pick(4) != 0;
        in.rotationSpaceForLimitOnly = pick(4) == 0;
        in.inheritType = FbxTransform::EInheritType(pick(3));
        return in;
    }
    // Ordinary values with up to two special ones put anywhere: in the
    // inputs, the parent's elements or the parent's scaling.
    Case next()
    {
        Case c;
        c.in = inputs();
        FbxTransformInputs up = inputs();
        c.parent = referenceGlobal(up, FbxAMatrix(), FbxVector4(1, 1, 1));
        c.parent = referenceGlobal(inputs(), c.parent, up.scaling);
        c.parentScaling = pick(4) ? up.scaling : scale();
        FbxVector4* vectors[] = {&c.in.translation,   &c.in.rotation,      &c.in.scaling,     &c.in.rotationOffset,
                                 &c.in.rotationPivot, &c.in.scalingOffset, &c.in.scalingPivot, &c.in.preRotation,
                                 &c.in.postRotation,  &c.parentScaling};
        for (int n = pick(3); n-- > 0;) {
            double v = special(size_t(pick(64)));
            if (pick(3) == 0)
                c.parent[pick(4)][pick(4)] = v;
            else
                (*vectors[pick(10)])[pick(4)] = v;
        }
        return c;
    }
};

// Every global and local matrix equals the full products bit for bit: the
// evaluation's short form drops only terms that cannot change a bit, and
// leaves inputs where they could (infinities, NaN, overflow) to the full
// products.
TEST(FbxTransformEval, CompositionGivesTheBitsOfTheFullProducts)
{
    Cases cases;
    for (int n = 0; n < 30000; ++n) {
        Case c = cases.next();
        FbxAMatrix rotation = referenceRotation(c.in);
        ASSERT_TRUE(sameBits(FbxLocalRotationMatrix(c.in), rotation)) << "case " << n;
        ASSERT_TRUE(sameBits(FbxComposeLocalMatrix(c.in), referenceLocal(c.in, rotation))) << "case " << n;
        ASSERT_TRUE(sameBits(FbxComposeGlobalMatrix(c.in, c.parent, c.parentScaling),
                             referenceGlobal(c.in, c.parent, c.parentScaling)))
            << "case " << n;
    }
}

} // namespace

