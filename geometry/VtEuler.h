// Euler angles: axis orders, conversions between rotation matrices and Euler
// angles for any order, and the continuity rules of successive frames.
//
// Axis numbers are 1 = x, 2 = y, 3 = z; an order is three axis numbers, first
// axis first. Angles (radians) are always stored by axis, never by position in
// the order: element 0 is the angle about x, 1 about y, 2 about z.
//
// For the order (a1, a2, a3) the matrix is Rot(a3) * Rot(a2) * Rot(a1) in the
// row-vector convention: a point is rotated about the third axis first (fixed
// axes), or equivalently about the first, then the moved second, then the
// moved third.
//
// Invalid orders (axis numbers outside 1-3, or an axis repeated) are refused
// with a defined result instead of reading unset data; see each function.
#ifndef FENWIX_GEOMETRY_VTEULER_H
#define FENWIX_GEOMETRY_VTEULER_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

// The six orders with three different axes.
typedef int VtEulerOrder;
enum {
    VtEulerXYZ = 0,
    VtEulerYZX = 1,
    VtEulerZXY = 2,
    VtEulerXZY = 3,
    VtEulerYXZ = 4,
    VtEulerZYX = 5
};

// Process-wide continuity mode, initially 1: 0 nearest equivalent triple,
// 1 choice by the middle angle's half-plane, other values no adjustment.
extern int VtEulerContinuityMode;
void VtSetEulerContinuityMode(int mode);
int VtGetEulerContinuityMode();

// True for codes 0-5.
bool VtEulerOrderIsValid(int code);
// True when the three axis numbers are 1-3 and all different.
bool VtEulerAxesAreValid(const int order[3]);
// Cyclic orders: the second axis follows the first in x, y, z, x.
bool VtEulerAxesAreCyclic(const int order[3]);

// Three axis numbers of the code; for a code outside 0-5 three zeros (an
// order every conversion refuses).
VtArray<int> VtEulerOrderToAxes(int code);
void VtEulerOrderToAxes(int code, int out[3]);
// The code of the triple; 5 for (3, 2, 1) and for every triple not in the
// table.
int VtEulerOrderFromAxes(const VtArray<int>& axes);
int VtEulerOrderFromAxes(const int axes[3]);
// "xyz", "yzx", "zxy", "xzy", "yxz", "zyx"; the null string for other codes.
VtStr VtEulerOrderName(int code);
// Case-insensitive; on a match stores the code and returns true, otherwise
// returns false and leaves *code unchanged.
bool VtEulerOrderFromName(int* code, const VtStr& name);
bool VtEulerOrderFromName(int* code, const char* name);

// out = Rot(a3, e3) * Rot(a2, e2) * Rot(a1, e1). A step whose axis number is
// outside 1-3 is left out (identity). Returns out.
VtMatrix3& VtMatrix3FromEulerAngles(VtMatrix3& out, const float angles[3], const int order[3]);
VtMatrix3& VtMatrix3FromEulerArray(VtMatrix3& out, const VtArray<float>& angles,
                                   const VtArray<int>& order);
VtMatrix3& VtMatrix3FromEulerPoint(VtMatrix3& out, const VtPoint& angles, const VtArray<int>& order);
VtMatrix3& VtMatrix3FromEulerPoint(VtMatrix3& out, const VtPoint& angles, const int order[3]);

// Angles by axis that rebuild m with VtMatrix3FromEulerAngles and the same
// order; the middle angle lies in [-pi/2, pi/2]. An invalid or repeated-axis
// order gives (0, 0, 0) and false.
bool VtMatrix3ToEulerAngles(float out[3], const int order[3], const VtMatrix3& m);
bool VtMatrix3ToEulerAngles(const VtMatrix3& m, const int order[3], float out[3]);
bool VtMatrix3GetEulerAngles(const VtMatrix3& m, float out[3], const int order[3]);
bool VtCoordSystemToEulerAngles(const VtCoordSystem& m, float out[3], const int order[3]);
bool VtMatrix3ToEulerPoint(VtPoint& out, const VtArray<int>& order, const VtMatrix3& m);

// Replaces the rotation m by its rotation about one coordinate axis alone
// (0 = x, 1 = y, 2 = z). Any other axis aborts the program.
void VtMatrix3KeepAxisRotation(VtMatrix3& m, int axis);

// Adjusts the new angles (by axis) to the equivalent triple that continues
// the previous frame's angles, following VtEulerContinuityMode. out may be
// angles. An invalid order copies the angles unchanged.
void VtEulerMakeContinuous(float out[3], const float previous[3], const float angles[3],
                           const int order[3]);
void VtEulerMakeContinuous(VtArray<float>& out, const VtArray<float>& previous,
                           const VtArray<float>& angles, const VtArray<int>& order);
// The same on angles already in order (first, middle, last).
void VtEulerMakeContinuousInOrder(VtArray<float>& out, const VtArray<float>& previous,
                                  const VtArray<float>& angles);
void VtEulerMakeContinuousInOrder(float out[3], const float previous[3], const float angles[3]);

// Subtracts 2 pi while angle > reference + pi, then adds 2 pi while
// angle < reference - pi.
float VtWrapAngleNear(float reference, float angle);
// *out = atan2f(y, x), also returned.
float VtAtan2To(float* out, float y, float x);

#endif
