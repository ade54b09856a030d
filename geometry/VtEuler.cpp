/*
 * Converts between rotation matrices and Euler triples for the six axis orders, and picks among
 * equivalent triples so that angles run on from one frame to the next. The array and point
 * overloads copy their input into plain three-element arrays and pass it to the versions that do
 * the work. Extraction, continuity and rebuilding must all use the same order. One global mode
 * steers the continuity step, and it also reaches VtMatrix3KeepAxisRotation, which runs that step
 * internally.
 */
#include "geometry/VtEuler.h"

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

int VtEulerContinuityMode = 1;

void VtSetEulerContinuityMode(int mode)
{
    VtEulerContinuityMode = mode;
}

int VtGetEulerContinuityMode()
{
    return VtEulerContinuityMode;
}

namespace {

// The float values that the continuity rules work with.
const float kPi = 3.1415927f;
const float kTwoPi = 6.2831855f;
const float kHalfPi = 1.5707964f;

// Rows are indexed by order code and must stay in step with kOrderNames and the header's enum; the
// first three are the cyclic orders.
const int kOrderAxes[6][3] = {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}, {1, 3, 2}, {2, 1, 3}, {3, 2, 1}};
const char* const kOrderNames[6] = {"xyz", "yzx", "zxy", "xzy", "yxz", "zyx"};

void preRotate(VtMatrix3& m, int axis, float angle)
{
    switch (axis) {
    case 1: VtMatrix3PreRotateX(m, angle); break;
    case 2: VtMatrix3PreRotateY(m, angle); break;
    case 3: VtMatrix3PreRotateZ(m, angle); break;
    default: break; // not an axis: the step is left out
    }
}

// Copies three elements of an array, or zeros where the array is shorter.
template <class T> void takeThree(T out[3], const VtArray<T>& in)
{
    for (int i = 0; i < 3; ++i) out[i] = i < in.count() ? in[i] : T(0);
}

// Reduces a far-off angle by whole turns at once, so that the stepwise wraps
// below end after at most a few steps (and at all for huge values).
float nearTurns(float reference, float angle)
{
    if (!std::isfinite(angle) || !std::isfinite(reference)) return angle;
    const double diff = double(angle) - double(reference);
    if (std::fabs(diff) < 64.0 * kTwoPi) return angle;
    return float(double(reference) + std::remainder(diff, double(kTwoPi)));
}

float wrapNear(float previous, float angle)
{
    angle = nearTurns(previous, angle);
    // An infinity stays infinite when 2 pi is subtracted, so the loops would never end on one.
    if (!std::isfinite(angle) || !std::isfinite(previous)) return angle;
    while (angle > previous + kPi) angle -= kTwoPi;
    while (angle < previous - kPi) angle += kTwoPi;
    return angle;
}

// The half-plane class of the middle angle: 1 inside (-pi/2, pi/2), -1
// outside, 0 exactly on the border.
int halfPlane(float x)
{
    // Shifts x by whole turns into about [-pi, pi]: 4.0 gives n = -1 and w = -2.283, which lies
    // outside, so the class is -1.
    const double n = std::floor(-double(x) / double(kTwoPi) + 0.5);
    const float w = float(double(x) + n * double(kTwoPi));
    if (w > -kHalfPi && w < kHalfPi) return 1;
    if (w < -kHalfPi || w > kHalfPi) return -1;
    return 0;
}

// x moved by whole turns towards p.
float turnsTowards(float p, float x)
{
    // Rounds to the nearest number of turns: p = 6.0 and x = 0.1 give q = 0.939 and n = 1, so the
    // result is 6.383.
    const float q = float((double(p) - double(x)) / double(kTwoPi));
    const float n = std::floor(q + 0.5f);
    if (!std::isfinite(n)) return x;
    return float(double(x) + double(n) * double(kTwoPi));
}

float squaredDistanceSum(const float a[3], const float previous[3])
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const double d = double(a[i]) - double(previous[i]);
        sum += float(d * d);
    }
    return sum;
}

} // namespace

bool VtEulerOrderIsValid(int code)
{
    return code >= 0 && code <= 5;
}

bool VtEulerAxesAreValid(const int order[3])
{
    for (int i = 0; i < 3; ++i)
        if (order[i] < 1 || order[i] > 3) return false;
    return order[0] != order[1] && order[1] != order[2] && order[0] != order[2];
}

bool VtEulerAxesAreCyclic(const int order[3])
{
    // Looks at the first two axes only, so the order must already be valid. The remainder wraps 3
    // to 1, which makes (3, 1, 2) cyclic.
    return order[1] == (order[0] % 3) + 1;
}

void VtEulerOrderToAxes(int code, int out[3])
{
    for (int i = 0; i < 3; ++i) out[i] = VtEulerOrderIsValid(code) ? kOrderAxes[code][i] : 0;
}

VtArray<int> VtEulerOrderToAxes(int code)
{
    VtArray<int> axes(3);
    VtEulerOrderToAxes(code, axes.data());
    return axes;
}

int VtEulerOrderFromAxes(const int axes[3])
{
    // Code 5 needs no test of its own because it is also the fallback.
    for (int code = 0; code < 5; ++code)
        if (axes[0] == kOrderAxes[code][0] && axes[1] == kOrderAxes[code][1] &&
            axes[2] == kOrderAxes[code][2])
            return code;
    return 5;
}

int VtEulerOrderFromAxes(const VtArray<int>& axes)
{
    int a[3];
    takeThree(a, axes);
    return VtEulerOrderFromAxes(a);
}

VtStr VtEulerOrderName(int code)
{
    if (!VtEulerOrderIsValid(code)) return VtStr();
    return VtStr(kOrderNames[code]);
}

bool VtEulerOrderFromName(int* code, const char* name)
{
    if (!name) return false;
    for (int i = 0; i < 6; ++i) {
        if (strcasecmp(name, kOrderNames[i]) == 0) {
            *code = i;
            return true;
        }
    }
    return false;
}

bool VtEulerOrderFromName(int* code, const VtStr& name)
{
    if (name.isNull()) return false;
    return VtEulerOrderFromName(code, name.c_str());
}

VtMatrix3& VtMatrix3FromEulerAngles(VtMatrix3& out, const float angles[3], const int order[3])
{
    // The angle of a step is read only for a valid axis number.
    const float a[3] = {angles[0], angles[1], angles[2]};
    // Built in a local matrix, so out is written only after the last step. Steps multiply on the
    // left, leaving the first axis rightmost.
    VtMatrix3 r(1.0f);
    for (int step = 0; step < 3; ++step) {
        const int axis = order[step];
        if (axis >= 1 && axis <= 3) preRotate(r, axis, a[axis - 1]);
    }
    out = r;
    return out;
}

VtMatrix3& VtMatrix3FromEulerArray(VtMatrix3& out, const VtArray<float>& angles,
                                   const VtArray<int>& order)
{
    float a[3];
    int o[3];
    takeThree(a, angles);
    takeThree(o, order);
    return VtMatrix3FromEulerAngles(out, a, o);
}

VtMatrix3& VtMatrix3FromEulerPoint(VtMatrix3& out, const VtPoint& angles, const VtArray<int>& order)
{
    int o[3];
    takeThree(o, order);
    return VtMatrix3FromEulerPoint(out, angles, o);
}

VtMatrix3& VtMatrix3FromEulerPoint(VtMatrix3& out, const VtPoint& angles, const int order[3])
{
    const float a[3] = {angles.x, angles.y, angles.z};
    return VtMatrix3FromEulerAngles(out, a, order);
}

bool VtMatrix3ToEulerAngles(float out[3], const int order[3], const VtMatrix3& m)
{
    if (!VtEulerAxesAreValid(order)) {
        // Repeated axes cannot be stored by axis, and unknown axes have no slot.
        out[0] = out[1] = out[2] = 0.0f;
        return false;
    }
    const int i = order[0] - 1, j = order[1] - 1, k = order[2] - 1;
    const float (*M)[3] = m.m;
    float e1, e2, e3;
    // For a cyclic order this is the sine of the middle angle and g the size of its cosine. As g
    // is not negative, e2 stays within a quarter turn of 0.
    const float s = M[k][i];
    const float g = std::sqrt(M[k][k] * M[k][k] + M[k][j] * M[k][j]);
    e2 = std::atan2(s, g);
    // Both arguments of the sum carry the factor 1 + sin(e2), about 1.7 or more here, so they do
    // not fade out together as the cosine does.
    if (double(s) >= 0.70711) {
        // Near the gimbal position the sum e1 + e3 is well conditioned.
        const float sum = std::atan2(M[i][j] + M[j][k], M[j][j] - M[i][k]);
        // With g exactly 0 only the sum is determined, so it is split evenly: 0.6 gives 0.3 and
        // 0.3. Otherwise e3 is the rest of the sum and may leave [-pi, pi].
        e1 = (g == 0.0f) ? sum / 2.0f : std::atan2(-M[k][j], M[k][k]);
        e3 = sum - e1;
    } else if (double(s) <= -0.70711) {
        // At the negative end e1 - e3 is the stable quantity; with g = 0, a difference of 0.4
        // gives e1 = 0.2 and e3 = -0.2.
        const float diff = std::atan2(-(M[i][j] - M[j][k]), M[j][j] + M[i][k]);
        e1 = (g == 0.0f) ? diff / 2.0f : std::atan2(-M[k][j], M[k][k]);
        e3 = e1 - diff;
    } else {
        e1 = std::atan2(-M[k][j], M[k][k]);
        e3 = std::atan2(-M[j][i], M[i][i]);
    }
    // The other three orders are mirror images of the cyclic ones, so the same elements yield each
    // angle with its sign reversed.
    if (!VtEulerAxesAreCyclic(order)) {
        e1 = -e1;
        e2 = -e2;
        e3 = -e3;
    }
    out[i] = e1;
    out[j] = e2;
    out[k] = e3;
    return true;
}

bool VtMatrix3ToEulerAngles(const VtMatrix3& m, const int order[3], float out[3])
{
    return VtMatrix3ToEulerAngles(out, order, m);
}

bool VtMatrix3GetEulerAngles(const VtMatrix3& m, float out[3], const int order[3])
{
    return VtMatrix3ToEulerAngles(out, order, m);
}

bool VtCoordSystemToEulerAngles(const VtCoordSystem& m, float out[3], const int order[3])
{
    return VtMatrix3ToEulerAngles(out, order, VtMatrix3(m));
}

bool VtMatrix3ToEulerPoint(VtPoint& out, const VtArray<int>& order, const VtMatrix3& m)
{
    int o[3];
    takeThree(o, order);
    float a[3];
    const bool ok = VtMatrix3ToEulerAngles(a, o, m);
    out.set(a[0], a[1], a[2]);
    return ok;
}

void VtEulerMakeContinuousInOrder(float out[3], const float previous[3], const float angles[3])
{
    // Copied first, since out may be the same array as angles or previous.
    const float a[3] = {angles[0], angles[1], angles[2]};
    const float p[3] = {previous[0], previous[1], previous[2]};
    // Half a turn added to the outer angles, with the middle one mirrored about pi/2, describes
    // the same rotation, so alt is the second candidate.
    const float alt[3] = {a[0] + kPi, kPi - a[1], a[2] + kPi};
    if (VtEulerContinuityMode == 0) {
        float c1[3], c2[3];
        for (int i = 0; i < 3; ++i) {
            c1[i] = wrapNear(p[i], a[i]);
            c2[i] = wrapNear(p[i], alt[i]);
        }
        const float* best = squaredDistanceSum(c1, p) <= squaredDistanceSum(c2, p) ? c1 : c2;
        for (int i = 0; i < 3; ++i) out[i] = best[i];
    } else if (VtEulerContinuityMode == 1) {
        // Classes that cancel mean opposite half-planes: previous (0.1, 1.7, 0.2) and angles
        // (-3.0, 1.4, -2.9) have -1 and 1, so alt is taken, about (0.142, 1.742, 0.242). Two
        // border angles also sum to 0.
        const float* chosen = (halfPlane(p[1]) + halfPlane(a[1]) == 0) ? alt : a;
        for (int i = 0; i < 3; ++i) out[i] = turnsTowards(p[i], chosen[i]);
    }
}

void VtEulerMakeContinuous(float out[3], const float previous[3], const float angles[3],
                           const int order[3])
{
    if (!VtEulerAxesAreValid(order)) {
        for (int i = 0; i < 3; ++i) out[i] = angles[i];
        return;
    }
    float p[3], a[3], r[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = previous[order[i] - 1];
        a[i] = angles[order[i] - 1];
        // In modes other than 0 and 1 the in-order step writes nothing. Loading r from out makes
        // the write-back leave out as it was, so out must hold values on entry.
        r[i] = out[order[i] - 1];
    }
    VtEulerMakeContinuousInOrder(r, p, a);
    for (int i = 0; i < 3; ++i) out[order[i] - 1] = r[i];
}

void VtEulerMakeContinuous(VtArray<float>& out, const VtArray<float>& previous,
                           const VtArray<float>& angles, const VtArray<int>& order)
{
    float p[3], a[3], r[3];
    int o[3];
    takeThree(p, previous);
    takeThree(a, angles);
    takeThree(r, out);
    takeThree(o, order);
    VtEulerMakeContinuous(r, p, a, o);
    // Resized only after the inputs have been copied, so out may be the same array as previous or
    // angles.
    out.setLength(3);
    for (int i = 0; i < 3; ++i) out[i] = r[i];
}

void VtEulerMakeContinuousInOrder(VtArray<float>& out, const VtArray<float>& previous,
                                  const VtArray<float>& angles)
{
    float p[3], a[3], r[3];
    takeThree(p, previous);
    takeThree(a, angles);
    takeThree(r, out);
    VtEulerMakeContinuousInOrder(r, p, a);
    out.setLength(3);
    for (int i = 0; i < 3; ++i) out[i] = r[i];
}

float VtWrapAngleNear(float reference, float angle)
{
    return wrapNear(reference, angle);
}

float VtAtan2To(float* out, float y, float x)
{
    *out = std::atan2(y, x);
    return *out;
}

void VtMatrix3KeepAxisRotation(VtMatrix3& m, int axis)
{
    // Indexed by the 0-based axis, while the entries count from 1. Each row starts with the kept
    // axis, making its angle the first of the order.
    static const int orders[3][3] = {{1, 3, 2}, {2, 1, 3}, {3, 2, 1}};
    if (axis < 0 || axis > 2) std::abort();
    const int* order = orders[axis];
    float e[3];
    VtMatrix3ToEulerAngles(e, order, m);

    // The two references are the pure rotation about the axis and the one half a turn further; in
    // mode 0 they can lead to different equivalent triples.
    float prev1[3] = {0.0f, 0.0f, 0.0f};
    prev1[axis] = e[axis];
    float prev2[3] = {0.0f, 0.0f, 0.0f};
    prev2[axis] = e[axis] + kPi;
    float r1[3] = {e[0], e[1], e[2]};
    float r2[3] = {e[0], e[1], e[2]};
    VtEulerMakeContinuous(r1, prev1, e, order);
    VtEulerMakeContinuous(r2, prev2, e, order);

    float others1 = 0.0f, others2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (i == axis) continue;
        others1 += std::fabs(r1[i]);
        others2 += std::fabs(r2[i]);
    }
    // Less rotation about the other axes wins, and a tie takes r2. In mode 0, in-order angles (0,
    // 1.0, 3.0) give 4.0 for r1, while r2 becomes (pi, 2.14, -0.14) with 2.28, so the kept angle
    // is pi.
    float* best = others1 < others2 ? r1 : r2;
    for (int i = 0; i < 3; ++i)
        if (i != axis) best[i] = 0.0f;
    VtMatrix3FromEulerAngles(m, best, order);
}
