#include "fbx/FbxTransformEval.h"

namespace {

// The 3x3 part alone (translation removed).
FbxAMatrix linearPart(const FbxAMatrix& m)
{
    FbxAMatrix out = m;
    out.SetT(FbxVector4(0, 0, 0));
    return out;
}

// The inverse of a scaling whose zero components stay zero, so a collapsed
// axis does not turn into infinities.
FbxAMatrix inverseScaling(const FbxVector4& s)
{
    FbxVector4 inv(0, 0, 0);
    for (int i = 0; i < 3; ++i) inv[i] = s[i] != 0.0 ? 1.0 / s[i] : 0.0;
    return FbxScalingMatrix(inv);
}

} // namespace

bool FbxRotationIsActive(const FbxTransformInputs& in)
{
    return in.rotationActive && !in.rotationSpaceForLimitOnly;
}

FbxAMatrix FbxLocalRotationMatrix(const FbxTransformInputs& in)
{
    if (!FbxRotationIsActive(in)) return FbxRotationMatrix(in.rotation, eEulerXYZ);
    FbxAMatrix pre = FbxRotationMatrix(in.preRotation, eEulerXYZ);
    FbxAMatrix rot = FbxRotationMatrix(in.rotation, in.rotationOrder);
    // A rotation's inverse is its transpose.
    FbxAMatrix postInverse = FbxRotationMatrix(in.postRotation, eEulerXYZ).Transpose();
    return pre * rot * postInverse;
}

namespace {

// The local matrix with its rotation part (FbxLocalRotationMatrix) given,
// so that the global composition, which needs that rotation twice, works
// it out once.
FbxAMatrix composeLocal(const FbxTransformInputs& in, const FbxAMatrix& rotation)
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

} // namespace

FbxAMatrix FbxComposeLocalMatrix(const FbxTransformInputs& in)
{
    return composeLocal(in, FbxLocalRotationMatrix(in));
}

FbxAMatrix FbxComposeGlobalMatrix(const FbxTransformInputs& in, const FbxAMatrix& parentGlobal,
                                  const FbxVector4& parentLocalScaling)
{
    FbxAMatrix rotation = FbxLocalRotationMatrix(in);
    FbxAMatrix local = composeLocal(in, rotation);
    if (in.inheritType != FbxTransform::eInheritRrSs && in.inheritType != FbxTransform::eInheritRrs)
        return parentGlobal * local;

    // Split the parent's global matrix into its rotation and the rest (scale
    // and shear), and put the parent's scale after the child's rotation.
    FbxAMatrix parentLinear = linearPart(parentGlobal);
    FbxAMatrix parentRotation = FbxRotationMatrix(parentGlobal.GetR(), eEulerXYZ);
    FbxAMatrix parentScale = parentRotation.Transpose() * parentLinear;
    if (in.inheritType == FbxTransform::eInheritRrs)
        parentScale = parentScale * inverseScaling(parentLocalScaling);
    FbxAMatrix rs = parentRotation * rotation * parentScale * FbxScalingMatrix(in.scaling);

    FbxVector4 t = parentGlobal.MultT(local.GetT());
    rs.SetT(t);
    return rs;
}

FbxAMatrix FbxComposeGeometricMatrix(const FbxTransformInputs& in)
{
    FbxAMatrix m;
    m.SetTRS(in.geometricTranslation, in.geometricRotation, in.geometricScaling, eEulerXYZ);
    return m;
}
