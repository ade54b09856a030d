/*
 * Converts rotations between quaternions, 3x3 matrices and rotation vectors (axis times angle in
 * radians), and interpolates rotations and coordinate systems. Interpolation expresses the other
 * orientations as rotation vectors relative to one base matrix, blends those vectors, turns the
 * blend back into a matrix and multiplies it onto the base. Coordinate systems send their rotation
 * down that path and blend the translation row separately. Matrices follow the row vector
 * convention, so their sine terms have the opposite signs to the column form.
 */
#include "geometry/VtQuaternion.h"

#include "geometry/VtEuler.h"

#include <cmath>

std::ostream& operator<<(std::ostream& os, const VtQuaternion& q)
{
    return os << "[ " << q.w << "  " << q.x << "  " << q.y << "  " << q.z << " ]";
}

// The product is not commutative. All four components are computed before out is written, so out
// may be a or b.
VtQuaternion& VtQuaternionMultiply(VtQuaternion& out, const VtQuaternion& a, const VtQuaternion& b)
{
    const float w = a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z);
    const float x = a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y);
    const float y = a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z);
    const float z = a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x);
    out = VtQuaternion(w, x, y, z);
    return out;
}

float VtQuaternionDot(const VtQuaternion& a, const VtQuaternion& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

VtQuaternion& VtQuaternionAdd(VtQuaternion& out, const VtQuaternion& a, const VtQuaternion& b)
{
    out = VtQuaternion(a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z);
    return out;
}

VtQuaternion& VtQuaternionScale(VtQuaternion& out, const VtQuaternion& q, float s)
{
    out = VtQuaternion(q.w * s, q.x * s, q.y * s, q.z * s);
    return out;
}

VtQuaternion& VtQuaternionNegate(VtQuaternion& out, const VtQuaternion& q)
{
    out = VtQuaternion(-q.w, -q.x, -q.y, -q.z);
    return out;
}

VtQuaternion& VtQuaternionConjugate(VtQuaternion& out, const VtQuaternion& q)
{
    out = VtQuaternion(q.w, -q.x, -q.y, -q.z);
    return out;
}

// Both inputs must be unit quaternions, since their dot product is used as the cosine of the angle
// between them. For d = 0.7071 the angle is 45 degrees, and t = 0.5 gives both factors sin(22.5°)
// / 0.7071 = 0.541.
VtQuaternion& VtQuaternionSlerp(VtQuaternion& out, const VtQuaternion& q0, const VtQuaternion& q1,
                                float t)
{
    const float d = VtQuaternionDot(q0, q1);
    const float r = std::sqrt(1.0f - d * d);
    const float theta = std::acos(d);
    // Catches equal or opposite inputs, where r is 0, and also a dot product rounded to just above
    // 1, where the root is NaN and a plain r <= 0 would let it through.
    if (!(r > 0.0f)) {
        out = q0;
        return out;
    }
    const float k0 = std::sin((1.0f - t) * theta) / r;
    const float k1 = std::sin(t * theta) / r;
    VtQuaternion a, b;
    VtQuaternionScale(a, q0, k0);
    VtQuaternionScale(b, q1, k1);
    return VtQuaternionAdd(out, a, b);
}

// Computes p + w t + v x t with t = 2 (v x p), which for a unit q equals the product q p q* with
// less work. A quarter turn about z, q = (0.7071, 0, 0, 0.7071), takes (1,0,0) to t = (0,1.414,0)
// and on to (0,1,0).
VtPoint VtQuaternionRotatePoint(const VtPoint& p, const VtQuaternion& q)
{
    const VtPoint v(q.x, q.y, q.z);
    VtPoint t;
    VtPointCross(t.xPtr(), v.xPtr(), p);
    t *= 2.0f;
    VtPoint vt;
    VtPointCross(vt.xPtr(), v.xPtr(), t);
    return VtPoint(p.x + q.w * t.x + vt.x, p.y + q.w * t.y + vt.y, p.z + q.w * t.z + vt.z);
}

// Row i is the image of axis i, so p * m agrees with VtQuaternionRotatePoint for a unit q.
void VtQuaternionToMatrix3(VtMatrix3& m, const VtQuaternion& q)
{
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    m.m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m.m[0][1] = 2.0f * (x * y + w * z);
    m.m[0][2] = 2.0f * (x * z - w * y);
    m.m[1][0] = 2.0f * (x * y - w * z);
    m.m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    m.m[1][2] = 2.0f * (y * z + w * x);
    m.m[2][0] = 2.0f * (x * z + w * y);
    m.m[2][1] = 2.0f * (y * z - w * x);
    m.m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

// Goes through Euler angles: each becomes a quaternion about its own axis, built from the half
// angle, and the order x, y, z of the products is part of the result.
void VtMatrix3ToQuaternion(const VtMatrix3& m, VtQuaternion& q)
{
    static const int xyz[3] = {1, 2, 3};
    float a[3];
    VtMatrix3ToEulerAngles(a, xyz, m);
    const VtQuaternion qx(std::cos(a[0] / 2.0f), std::sin(a[0] / 2.0f), 0.0f, 0.0f);
    const VtQuaternion qy(std::cos(a[1] / 2.0f), 0.0f, std::sin(a[1] / 2.0f), 0.0f);
    const VtQuaternion qz(std::cos(a[2] / 2.0f), 0.0f, 0.0f, std::sin(a[2] / 2.0f));
    VtQuaternion r;
    VtQuaternionMultiply(r, qx, qy);
    VtQuaternionMultiply(q, r, qz);
}

void VtMatrix3ToRotationVector(const VtMatrix3& m, VtPoint& v)
{
    const float pi = 3.1415927f, twoPi = 6.2831855f;
    VtQuaternion q;
    VtMatrix3ToQuaternion(m, q);
    const float s = std::sqrt(q.z * q.z + (q.x * q.x + q.y * q.y));
    float angle = 2.0f * std::atan2(s, q.w);
    // Since s is not negative, the angle runs from 0 to 2 pi; this brings it down to the shorter
    // turn. With w = -0.7071 and s = 0.7071 it is 270 degrees and becomes -90, which reverses the
    // vector.
    if (angle > pi)
        angle -= twoPi;
    else if (angle < -pi)
        angle += twoPi;
    if (s > 0.001f) {
        const float k = angle / s;
        v.set(q.x * k, q.y * k, q.z * k);
    } else {
        // Without rotation angle / s would be 0 / 0; its limit for w near 1, which is 2, stands
        // in.
        v.set(2.0f * q.x, 2.0f * q.y, 2.0f * q.z);
    }
}

void VtMatrix3FromRotationVector(VtMatrix3& m, const VtPoint& v)
{
    const float angle = v.length();
    // There is no axis to divide out at length 0, and the negated test sends a NaN length here as
    // well.
    if (!(angle > 0.0f)) {
        VtMatrix3SetIdentity(m, 1.0f);
        return;
    }
    const float ux = v.x / angle, uy = v.y / angle, uz = v.z / angle;
    const float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
    m.m[0][0] = ux * ux * k + c;
    m.m[0][1] = ux * uy * k + uz * s;
    m.m[0][2] = ux * uz * k - uy * s;
    m.m[1][0] = ux * uy * k - uz * s;
    m.m[1][1] = uy * uy * k + c;
    m.m[1][2] = uy * uz * k + ux * s;
    m.m[2][0] = ux * uz * k + uy * s;
    m.m[2][1] = uy * uz * k - ux * s;
    m.m[2][2] = uz * uz * k + c;
}

namespace {

// Log of a * b^T: the rotation from b to a as a rotation vector.
VtPoint relativeRotation(const VtMatrix3& a, const VtMatrix3& b)
{
    VtMatrix3 bt, rel;
    VtMatrix3Transpose(bt, b);
    VtMatrix3Multiply(rel, a, bt);
    VtPoint v;
    VtMatrix3ToRotationVector(rel, v);
    return v;
}

} // namespace

VtMatrix3& VtMatrix3InterpolateRotation(VtMatrix3& out, const VtMatrix3& r0, const VtMatrix3& r1,
                                        float t)
{
    // Measured from r0, so t = 0 gives r0 and t = 1 gives r1; t is not clamped.
    const VtPoint v = relativeRotation(r1, r0) * t;
    VtMatrix3 e;
    VtMatrix3FromRotationVector(e, v);
    VtMatrix3Multiply(out, e, r0);
    return out;
}

VtMatrix3& VtInterpolateRotation(VtMatrix3& out, const VtMatrix3& r0, const VtMatrix3& r1, float t)
{
    return VtMatrix3InterpolateRotation(out, r0, r1, t);
}

VtMatrix3& VtMatrix3InterpolateRotation3(VtMatrix3& out, const VtMatrix3& ra, const VtMatrix3& rb,
                                         const VtMatrix3& rc, float ta, float tb, float tc, float t)
{
    const VtPoint va = relativeRotation(ra, rb);
    const VtPoint vc = relativeRotation(rc, rb);
    // The vectors are relative to rb, so the parabola passes through va at ta, 0 at tb and vc at
    // tc. The zero needs no factor of its own, and the three times must differ because o divides.
    // Times 0, 1, 2 and t = 1.5 give ka = -0.125 and kc = 0.375.
    const float a = ta - tb, b = tc - tb, d = t - tb;
    const float o = a * b * (b - a);
    const float ka = b * d * (b - d) / o;
    const float kc = a * d * (d - a) / o;
    const VtPoint r(va.x * ka + vc.x * kc, va.y * ka + vc.y * kc, va.z * ka + vc.z * kc);
    VtMatrix3 e;
    VtMatrix3FromRotationVector(e, r);
    VtMatrix3Multiply(out, e, rb);
    return out;
}

VtMatrix3& VtInterpolateRotation3(VtMatrix3& out, const VtMatrix3& ra, const VtMatrix3& rb,
                                  const VtMatrix3& rc, float ta, float tb, float tc, float t)
{
    return VtMatrix3InterpolateRotation3(out, ra, rb, rc, ta, tb, tc, t);
}

VtCoordSystem& VtCoordSystemInterpolate(VtCoordSystem& out, const VtCoordSystem& ta,
                                        const VtCoordSystem& tb, float t)
{
    VtCoordSystem r(1.0f);
    VtMatrix3 rot;
    VtMatrix3InterpolateRotation(rot, VtMatrix3(ta), VtMatrix3(tb), t);
    VtCoordSystemSetMatrix3(r, rot);
    for (int j = 0; j < 3; ++j) r.m[3][j] = (tb.m[3][j] - ta.m[3][j]) * t + ta.m[3][j];
    // Written last, so out may be one of the inputs.
    out = r;
    return out;
}

VtCoordSystem& VtInterpolateCoordSystem(VtCoordSystem& out, const VtCoordSystem& ta,
                                        const VtCoordSystem& tb, float t)
{
    return VtCoordSystemInterpolate(out, ta, tb, t);
}

VtCoordSystem& VtCoordSystemInterpolate3(VtCoordSystem& out, const VtCoordSystem& ma,
                                         const VtCoordSystem& mb, const VtCoordSystem& mc, float ta,
                                         float tb, float tc, float t)
{
    VtCoordSystem r(1.0f);
    VtMatrix3 rot;
    VtMatrix3InterpolateRotation3(rot, VtMatrix3(ma), VtMatrix3(mb), VtMatrix3(mc), ta, tb, tc, t);
    VtCoordSystemSetMatrix3(r, rot);
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = VtParabolaInterpolate(ta, ma.m[3][j], tb, mb.m[3][j], tc, mc.m[3][j], t);
    out = r;
    return out;
}

VtCoordSystem& VtInterpolateCoordSystem3(VtCoordSystem& out, const VtCoordSystem& ma,
                                         const VtCoordSystem& mb, const VtCoordSystem& mc, float ta,
                                         float tb, float tc, float t)
{
    return VtCoordSystemInterpolate3(out, ma, mb, mc, ta, tb, tc, t);
}

float VtParabolaInterpolate(float x0, float y0, float x1, float y1, float x2, float y2, float x)
{
    const float d = (x1 - x0) * (x2 - x0) * (x1 - x2);
    const float c0 = (x0 * x1 * (x0 - x1) * y2 + y1 * x2 * x0 * (x2 - x0) + y0 * (x1 - x2) * x1 * x2) / d;
    const float c1 = ((x0 * x0 - x2 * x2) * y1 + (x2 * x2 - x1 * x1) * y0 + (x1 * x1 - x0 * x0) * y2) / d;
    const float c2 = ((x1 - x2) * y0 + (x2 - x0) * y1 + (x0 - x1) * y2) / d;
    return c0 + (x * (c2 * x) + c1 * x);
}
