// The 3x3 blocks of rotation matrices without a whole FbxAMatrix around
// them, for the transform composition, which works on 3x3 blocks. Internal
// to fbx/.
#ifndef FENWIX_FBX_DETAIL_FBXMATHDETAIL_H
#define FENWIX_FBX_DETAIL_FBXMATHDETAIL_H

#include "fbx/FbxMath.h"

namespace fbx_math_detail {

// out[i][j] == FbxRotationMatrix(rDegrees, order)[i][j] for i, j < 3.
void RotationBlock(const FbxVector4& rDegrees, EFbxRotationOrder order, double (&out)[3][3]);

// The block of FbxRotationMatrix(m.GetR(), eEulerXYZ): the rotation of m.
void RotationBlockOf(const FbxAMatrix& m, double (&out)[3][3]);

} // namespace fbx_math_detail

#endif
