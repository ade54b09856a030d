#include "fbx/FbxTransformEval.h"

#include <gtest/gtest.h>

#include <cmath>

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

} // namespace
