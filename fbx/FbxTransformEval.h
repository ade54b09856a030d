// Composition of FBX node transforms from plain values: the local matrix of
// a node's translation, rotation, scaling, offsets, pivots and pre-/post-
// rotation, the inherit types, and the geometric transform of its attribute.
//
//   local = T * Roff * Rp * Rpre * R * Rpost^-1 * Rp^-1 * Soff * Sp * S * Sp^-1
//
// Pre- and post-rotation always rotate in XYZ order. They and the node's
// rotation order apply only while "RotationActive" is 1 and
// "RotationSpaceForLimitOnly" is 0; otherwise the rotation is plain XYZ and
// pre-/post-rotation are ignored (this is what scenes written by the
// authoring tools reproduce).
#ifndef FENWIX_FBX_FBXTRANSFORMEVAL_H
#define FENWIX_FBX_FBXTRANSFORMEVAL_H

#include "fbx/FbxMath.h"

class FbxTransform
{
public:
    // "InheritType": how a node takes its parent's scaling.
    enum EInheritType {
        eInheritRrSs = 0,  // parent scale applied after the child's rotation
        eInheritRSrs = 1,  // plain matrix chaining
        eInheritRrs = 2    // the direct parent's own scaling is not inherited
    };
};

// Everything a node's transform is made of. Angles are in degrees; w is
// ignored everywhere.
struct FbxTransformInputs
{
    FbxVector4 translation{0, 0, 0};
    FbxVector4 rotation{0, 0, 0};
    FbxVector4 scaling{1, 1, 1};
    FbxVector4 rotationOffset{0, 0, 0};
    FbxVector4 rotationPivot{0, 0, 0};
    FbxVector4 scalingOffset{0, 0, 0};
    FbxVector4 scalingPivot{0, 0, 0};
    FbxVector4 preRotation{0, 0, 0};
    FbxVector4 postRotation{0, 0, 0};
    EFbxRotationOrder rotationOrder = eEulerXYZ;
    bool rotationActive = false;
    bool rotationSpaceForLimitOnly = false;
    FbxTransform::EInheritType inheritType = FbxTransform::eInheritRSrs;
    FbxVector4 geometricTranslation{0, 0, 0};
    FbxVector4 geometricRotation{0, 0, 0};
    FbxVector4 geometricScaling{1, 1, 1};
};

// True when pre-/post-rotation and the rotation order take part.
bool FbxRotationIsActive(const FbxTransformInputs& in);

// Rpre * R * Rpost^-1 (the 3x3 part; no translation).
FbxAMatrix FbxLocalRotationMatrix(const FbxTransformInputs& in);

// The full local matrix of the chain above.
FbxAMatrix FbxComposeLocalMatrix(const FbxTransformInputs& in);

// The node's global matrix from its parent's global matrix and the parent's
// own "Lcl Scaling" (used by eInheritRrs). With eInheritRSrs this is
// parentGlobal * local. The geometric transform is not part of it.
FbxAMatrix FbxComposeGlobalMatrix(const FbxTransformInputs& in, const FbxAMatrix& parentGlobal,
                                  const FbxVector4& parentLocalScaling);

// The geometric transform OT * OR * OS (OR in XYZ order). It applies to the
// node's attribute only: the geometry's world matrix is global * geometric,
// and children do not inherit it.
FbxAMatrix FbxComposeGeometricMatrix(const FbxTransformInputs& in);

#endif
