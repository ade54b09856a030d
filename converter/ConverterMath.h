// Small numeric tools of the scene walk: the converter's tolerances,
// tolerant comparisons, non-finite tests on scalars, points and matrices,
// rounding, FBX time comparisons and conversions between FBX matrices and
// the toolkit's coordinate systems.
#ifndef FENWIX_CONVERTER_CONVERTERMATH_H
#define FENWIX_CONVERTER_CONVERTERMATH_H

#include "fbx/fbxsdk.h"
#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "toolkit/VtTimecode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iosfwd>

// Tolerances quoted throughout the converter.
constexpr double kNearlyEqualTolerance = 0.01;     // FBX vectors and matrices
constexpr float kUniformScaleTolerance = 0.0001f;  // scale uniformity, relative
constexpr float kPostRotationTolerance = 0.0001f;  // post-rotation presence
constexpr double kKeyTimeTolerance = 0.0001;       // seconds, key lookup by time

// Angle factors (floats, as the converter keeps its angles).
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;

// True for NaN and the infinities. Written with std::isfinite so that no
// optimisation setting can fold the test away.
inline bool IsNonFinite(double x)
{
    return !std::isfinite(x);
}
// Any element NaN or infinite: nine elements, sixteen. Inline and without
// a branch per element, since motion sampling tests every frame's matrices:
// an element is not finite exactly when its exponent bits are all set, so
// the bits of the largest magnitude among the elements tell for all.
template <int Count>
inline bool HasNonFiniteBits(const void* elements)
{
    std::uint32_t bits[Count];
    std::memcpy(bits, elements, sizeof bits);
    std::uint32_t largest = 0;
    for (int i = 0; i < Count; ++i) largest = std::max(largest, bits[i] & 0x7fffffffu);
    return largest >= 0x7f800000u;
}
inline bool HasNonFiniteElement(const VtMatrix3& m)
{
    static_assert(sizeof m.m == 9 * sizeof(std::uint32_t), "nine floats");
    return HasNonFiniteBits<9>(m.m);
}
inline bool HasNonFiniteElement(const VtCoordSystem& m)
{
    static_assert(sizeof m.m == 16 * sizeof(std::uint32_t), "sixteen floats");
    return HasNonFiniteBits<16>(m.m);
}
// The point's x, y and z (what the geometry library does not offer).
// The first three components only; w is ignored.
bool HasNonFiniteComponent(const FbxVector4& v);

// |a - b| <= 0.01; on vectors all four components.
bool NearlyEqual(double a, double b);
bool NearlyEqual(const FbxVector4& a, const FbxVector4& b);

// True unless |actual - expected| exceeds the tolerance (a difference that
// is not a number counts as a match). On a mismatch with a report stream
// the four lines "actual:", "expected:", "delta:" and "tolerance:" go to it.
bool FloatsMatch(std::ostream* report, double actual, double expected, double tolerance);

// floor(x + 0.5): 2.5 gives 3 and -2.5 gives -2.
int RoundToInt(double x);

// FBX times compare as integers.
bool TimesDiffer(const FbxTime& a, const FbxTime& b);
bool TimeEarlier(const FbxTime& a, const FbxTime& b);  // a before b
bool TimeLater(const FbxTime& a, const FbxTime& b);    // a after b

// Element (row, column) becomes element (row, column): both keep the
// translation in row 3.
VtCoordSystem FbxMatrixToCoordSystem(const FbxAMatrix& m);
VtCoordSystem FbxMatrixToCoordSystem(const FbxMatrix& m);

// x, y and z of an FBX vector as floats.
VtPoint FbxVectorToPoint(const FbxVector4& v);

// The identity pre-rotated about x by the angle (radians).
VtMatrix3 RotationAboutX(float angle);

// The geometric offset of a node's attribute: translation, rotation and
// scaling of the source pivot set.
FbxAMatrix GeometricOffsetMatrix(FbxNode* node);
VtCoordSystem GeometricOffset(FbxNode* node);
// Geometric translation and rotation nearly 0, scaling nearly 1.
bool HasNoGeometricOffset(FbxNode* node);

// A node's bind matrix from a pose: the pose's matrix for the node when the
// pose is a bind pose (whose matrices are global) or the matrix is global;
// for a local matrix of a rest pose, the parent's matrix (parentMatrix when
// given, else the parent's found the same way; the identity without a
// parent) times it; the node's evaluated global transformation (static
// values) when the pose lacks the node or there is no pose. The identity
// for no node. The conversion itself binds to the clusters' TransformLink
// matrices, which the FBX layer completes from a bind pose where a file
// leaves them out.
FbxMatrix PoseBindMatrix(const FbxPose* pose, FbxNode* node, const FbxMatrix* parentMatrix = nullptr);

// Mechanical pieces.
VtMatrix3 Matrix3Product(const VtMatrix3& a, const VtMatrix3& b);  // a applied first
VtPoint Matrix3Row(const VtMatrix3& m, int row);
VtPoint CoordSystemRow(const VtCoordSystem& m, int row);
bool BoolPropertyValue(const FbxProperty& property);
void ZeroTimecodeParts(VtTimecodeParts& parts);

#endif
