// Internal to the drawable library: small point helpers.
#ifndef FENWIX_DRAWABLE_VAGMATHDETAIL_H
#define FENWIX_DRAWABLE_VAGMATHDETAIL_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"

namespace vagdetail {

// Componentwise point arithmetic for the drawable code, returning new values and leaving the
// arguments unchanged.
inline VtPoint add(const VtPoint& a, const VtPoint& b) { return VtPoint(a.x + b.x, a.y + b.y, a.z + b.z); }
inline VtPoint sub(const VtPoint& a, const VtPoint& b) { return VtPoint(a.x - b.x, a.y - b.y, a.z - b.z); }
inline float dot(const VtPoint& a, const VtPoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of arguments sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping
// them gives (0, 0, -1).
inline VtPoint cross(const VtPoint& a, const VtPoint& b)
{
    return VtPoint(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline VtPoint row(const VtCoordSystem& m, int i) { return VtPoint(m.m[i][0], m.m[i][1], m.m[i][2]); }
inline VtCoordSystem identity() { return VtCoordSystem(1.0f); }

}  // namespace vagdetail

#endif
