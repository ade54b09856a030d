// Quaternions, rotation vectors and the interpolation of rotations and
// transforms between two or three keys.
//
// Quaternions are stored w first (scalar, then x, y, z); rotation quaternions
// are unit length and nothing here normalises. A rotation vector is a VtPoint
// whose direction is the axis and whose length is the angle in radians.
// Matrices follow the row-vector convention (p' = p * M).
#ifndef FENWIX_GEOMETRY_VTQUATERNION_H
#define FENWIX_GEOMETRY_VTQUATERNION_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"

#include <ostream>

class VtQuaternion {
public:
    float w;
    float x;
    float y;
    float z;

    VtQuaternion() : w(1.0f), x(0.0f), y(0.0f), z(0.0f) {}
    VtQuaternion(float aw, float ax, float ay, float az) : w(aw), x(ax), y(ay), z(az) {}
};

std::ostream& operator<<(std::ostream& os, const VtQuaternion& q);

// In every function below out may be the same object as an input.
// Hamilton product a b.
VtQuaternion& VtQuaternionMultiply(VtQuaternion& out, const VtQuaternion& a, const VtQuaternion& b);
float VtQuaternionDot(const VtQuaternion& a, const VtQuaternion& b);
VtQuaternion& VtQuaternionAdd(VtQuaternion& out, const VtQuaternion& a, const VtQuaternion& b);
VtQuaternion& VtQuaternionScale(VtQuaternion& out, const VtQuaternion& q, float s);
// All four components negated.
VtQuaternion& VtQuaternionNegate(VtQuaternion& out, const VtQuaternion& q);
// w kept, x, y, z negated.
VtQuaternion& VtQuaternionConjugate(VtQuaternion& out, const VtQuaternion& q);
// Spherical interpolation; the shorter arc is not enforced (callers that want
// it negate q1 when the dot product is negative). Returns q0 when q0 and q1
// are parallel or not numbers.
VtQuaternion& VtQuaternionSlerp(VtQuaternion& out, const VtQuaternion& q0, const VtQuaternion& q1,
                                float t);
// p rotated by q; for a unit q the same as p * VtQuaternionToMatrix3(q).
VtPoint VtQuaternionRotatePoint(const VtPoint& p, const VtQuaternion& q);
void VtQuaternionToMatrix3(VtMatrix3& m, const VtQuaternion& q);
// Through the xyz Euler angles: q = qx * qy * qz.
void VtMatrix3ToQuaternion(const VtMatrix3& m, VtQuaternion& q);

// Log and Exp of rotations.
void VtMatrix3ToRotationVector(const VtMatrix3& m, VtPoint& v);
void VtMatrix3FromRotationVector(VtMatrix3& m, const VtPoint& v);

// out = Exp(t * Log(r1 * r0^T)) * r0: t = 0 gives r0, t = 1 gives r1.
VtMatrix3& VtInterpolateRotation(VtMatrix3& out, const VtMatrix3& r0, const VtMatrix3& r1, float t);
VtMatrix3& VtMatrix3InterpolateRotation(VtMatrix3& out, const VtMatrix3& r0, const VtMatrix3& r1,
                                        float t);
// Quadratic Lagrange blend in rotation-vector space through ra at ta, rb at
// tb and rc at tc (the three key times must differ).
VtMatrix3& VtInterpolateRotation3(VtMatrix3& out, const VtMatrix3& ra, const VtMatrix3& rb,
                                  const VtMatrix3& rc, float ta, float tb, float tc, float t);
VtMatrix3& VtMatrix3InterpolateRotation3(VtMatrix3& out, const VtMatrix3& ra, const VtMatrix3& rb,
                                         const VtMatrix3& rc, float ta, float tb, float tc, float t);
// Rotation by VtInterpolateRotation, translation linear; column 3 (0, 0, 0, 1).
VtCoordSystem& VtInterpolateCoordSystem(VtCoordSystem& out, const VtCoordSystem& ta,
                                        const VtCoordSystem& tb, float t);
VtCoordSystem& VtCoordSystemInterpolate(VtCoordSystem& out, const VtCoordSystem& ta,
                                        const VtCoordSystem& tb, float t);
// Rotation by VtInterpolateRotation3, each translation component on the
// parabola through the three keys.
VtCoordSystem& VtInterpolateCoordSystem3(VtCoordSystem& out, const VtCoordSystem& ma,
                                         const VtCoordSystem& mb, const VtCoordSystem& mc, float ta,
                                         float tb, float tc, float t);
VtCoordSystem& VtCoordSystemInterpolate3(VtCoordSystem& out, const VtCoordSystem& ma,
                                         const VtCoordSystem& mb, const VtCoordSystem& mc, float ta,
                                         float tb, float tc, float t);
// The value at x of the parabola through (x0, y0), (x1, y1), (x2, y2); the
// abscissae must differ.
float VtParabolaInterpolate(float x0, float y0, float x1, float y1, float x2, float y2, float x);

#endif
