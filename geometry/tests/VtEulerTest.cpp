/*
 * Exercises conversions between rotation matrices, Euler angles, quaternions and rotation vectors,
 * mostly by converting one way and back and comparing matrices, because different angle triples
 * can describe one rotation. Angles are stored by axis (slot 0 turns about x, slot 1 about y, slot
 * 2 about z), while a separate array of 1-based axis numbers gives the order of the turns. Points
 * act as row vectors, so the leftmost factor of a product applies first. The Euler continuity mode
 * is shared state that outlives a test, so the test that changes it restores it through a guard.
 * The last tests use the same matrices as keys for interpolating rotations and whole transforms.
 */
#include "geometry/VtEuler.h"
#include "geometry/VtQuaternion.h"

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// As a float this rounds to slightly above pi, so the cosine of kPi / 2 is about -4e-8 and not
// zero; comparisons built on it need a tolerance.
const float kPi = 3.14159265f;

// A tolerance of 0 demands equal entries, and a NaN entry fails at any tolerance. The failing row
// and column are printed.
void expectNear(const VtMatrix3& a, const VtMatrix3& b, float tol)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << i << "," << j;
}

VtMatrix3 randomRotation(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-kPi, kPi);
    // The middle angle is halved into a quarter turn either way, the range where a triple is
    // unique. Braces evaluate left to right, so a given seed assigns its draws to the same slots
    // each run.
    const float angles[3] = {u(rng), u(rng) / 2, u(rng)};
    const int xyz[3] = {1, 2, 3};
    VtMatrix3 m;
    VtMatrix3FromEulerAngles(m, angles, xyz);
    return m;
}

// Reads the mode on construction and puts it back on destruction, which also covers a fatal
// assertion returning early from the test.
struct ModeGuard {
    int saved = VtGetEulerContinuityMode();
    ~ModeGuard() { VtSetEulerContinuityMode(saved); }
};

TEST(VtEulerOrder, CodesAxesAndNames)
{
    const char* names[6] = {"xyz", "yzx", "zxy", "xzy", "yxz", "zyx"};
    for (int code = 0; code < 6; ++code) {
        VtArray<int> axes = VtEulerOrderToAxes(code);
        ASSERT_EQ(axes.count(), 3);
        EXPECT_EQ(VtEulerOrderFromAxes(axes), code);
        // Codes 0 to 2 are the cyclic orders xyz, yzx and zxy; codes 3 to 5 are the reversed ones.
        EXPECT_EQ(VtEulerAxesAreCyclic(axes.data()), code < 3);
        EXPECT_STREQ(VtEulerOrderName(code).c_str(), names[code]);
    }
    const int ones[3] = {1, 1, 1};
    // Axes that match no order still yield 5, the code of zyx, so a returned code is no proof that
    // the axes were valid.
    EXPECT_EQ(VtEulerOrderFromAxes(ones), 5);
    EXPECT_TRUE(VtEulerOrderName(9).isNull());
    EXPECT_TRUE(VtEulerOrderName(-1).isNull());

    // Starting from 4 makes the write of 2 visible. Matching ignores case, and a failed lookup
    // must leave the earlier value in place.
    int code = 4;
    EXPECT_TRUE(VtEulerOrderFromName(&code, VtStr("ZXY")));
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(VtEulerOrderFromName(&code, VtStr("abc")));
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(VtEulerOrderFromName(&code, VtStr()));
}

TEST(VtEulerOrder, InvalidCodeGivesRefusedAxes)
{
    int axes[3] = {7, 7, 7};
    VtEulerOrderToAxes(6, axes);
    EXPECT_FALSE(VtEulerAxesAreValid(axes));
    const float angles[3] = {0.3f, 0.4f, 0.5f};
    VtMatrix3 m;
    // Refused axes must give exactly the identity, hence the zero tolerance below.
    VtMatrix3FromEulerAngles(m, angles, axes);
    expectNear(m, VtMatrix3Identity, 0.0f);
    // Filled with nines so that the zero written on failure can be told from an untouched array.
    float out[3] = {9, 9, 9};
    EXPECT_FALSE(VtMatrix3ToEulerAngles(out, axes, m));
    EXPECT_EQ(out[0], 0.0f);
    // Repeated axes cannot be stored by axis and are refused.
    const int xyx[3] = {1, 2, 1};
    EXPECT_FALSE(VtMatrix3ToEulerAngles(out, xyx, m));
}

TEST(VtEuler, FromAnglesAppliesThirdAxisFirst)
{
    const int xyz[3] = {1, 2, 3};
    // Only z turns, by a quarter, which must carry (1, 0, 0) to (0, 1, 0) and so fixes the sign of
    // a positive angle.
    const float angles[3] = {0, 0, kPi / 2};
    VtMatrix3 m;
    VtMatrix3FromEulerAngles(m, angles, xyz);
    VtPoint p(1, 0, 0);
    VtMatrix3TransformVectorInPlace(p, m);
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);

    // out = Rot(a3) * Rot(a2) * Rot(a1), angles taken by axis.
    const int zxy[3] = {3, 1, 2};
    // Slot 0 is the x angle even though x comes second in zxy, so 0.1 goes to rx and not to the
    // first turn.
    const float a[3] = {0.1f, 0.2f, 0.3f};
    VtMatrix3 expected(1.0f);
    VtMatrix3 rx(1.0f), ry(1.0f), rz(1.0f);
    VtMatrix3PreRotateX(rx, 0.1f);
    VtMatrix3PreRotateY(ry, 0.2f);
    VtMatrix3PreRotateZ(rz, 0.3f);
    VtMatrix3Multiply(expected, ry, rx);
    // The destination is also the left factor here, so the multiplication must cope with that
    // overlap.
    VtMatrix3Multiply(expected, expected, rz);
    VtMatrix3FromEulerAngles(m, a, zxy);
    expectNear(m, expected, 1e-6f);

    // Code 2 is zxy, so the array and point form must reproduce the same matrix, this time built
    // from a VtPoint.
    VtArray<int> order = VtEulerOrderToAxes(2);
    VtMatrix3 fromPoint;
    VtMatrix3FromEulerPoint(fromPoint, VtPoint(0.1f, 0.2f, 0.3f), order);
    expectNear(fromPoint, expected, 0.0f);
}

TEST(VtEuler, RoundTripAllOrdersOverGrid)
{
    const float outer[] = {-3.0f, -1.7f, -0.4f, 0.0f, 0.9f, 2.2f, 3.1f};
    // Staying inside a quarter turn (about 1.5708) keeps the triple unique: the equivalent one has
    // pi minus the middle angle, which lies outside. That is why the angles themselves can be
    // compared here.
    const float middle[] = {-1.5f, -0.8f, -0.2f, 0.0f, 0.5f, 1.1f, 1.5f};
    for (int code = 0; code < 6; ++code) {
        int order[3];
        VtEulerOrderToAxes(code, order);
        for (float e1 : outer)
            for (float e2 : middle)
                for (float e3 : outer) {
                    float angles[3];
                    // The order entries are 1-based and the slots are by axis: for zxy, e1 lands
                    // in slot 2, e2 in slot 0 and e3 in slot 1.
                    angles[order[0] - 1] = e1;
                    angles[order[1] - 1] = e2;
                    angles[order[2] - 1] = e3;
                    VtMatrix3 m;
                    VtMatrix3FromEulerAngles(m, angles, order);
                    float back[3];
                    ASSERT_TRUE(VtMatrix3ToEulerAngles(back, order, m));
                    // Near the gimbal position the third angle comes from a sum
                    // and may differ by a whole turn.
                    for (int i = 0; i < 3; ++i)
                        ASSERT_NEAR(std::remainder(back[i] - angles[i], 2 * kPi), 0.0f, 2e-5f)
                            << "code " << code << " angles " << e1 << " " << e2 << " " << e3;
                }
    }
}

TEST(VtEuler, GimbalLockRebuildsMatrix)
{
    for (int code = 0; code < 6; ++code) {
        int order[3];
        VtEulerOrderToAxes(code, order);
        // Both signs are tried at the quarter turn itself and roughly 1e-4 to 2e-4 short of it,
        // where a conversion is most sensitive to rounding.
        for (float mid : {kPi / 2, -kPi / 2, 1.5707f, -1.5706f}) {
            float angles[3];
            angles[order[0] - 1] = 0.3f;
            angles[order[1] - 1] = mid;
            angles[order[2] - 1] = 0.5f;
            VtMatrix3 m, rebuilt;
            VtMatrix3FromEulerAngles(m, angles, order);
            float back[3];
            VtMatrix3ToEulerAngles(back, order, m);
            // With the middle angle at a quarter turn only a sum or difference of the outer angles
            // is determined, so 0.3 and 0.5 need not come back. The matrix must.
            VtMatrix3FromEulerAngles(rebuilt, back, order);
            expectNear(rebuilt, m, 1e-5f);
        }
    }
}

TEST(VtEuler, CoordSystemAndGetForms)
{
    const int yxz[3] = {2, 1, 3};
    // In yxz the middle angle is the x slot, 0.2, well within a quarter turn, so the original
    // triple is recovered.
    const float angles[3] = {0.2f, -0.7f, 1.3f};
    VtMatrix3 r;
    VtMatrix3FromEulerAngles(r, angles, yxz);
    VtCoordSystem c(1.0f);
    VtCoordSystemSetMatrix3(c, r);
    float a[3], b[3];
    VtCoordSystemToEulerAngles(c, a, yxz);
    VtMatrix3GetEulerAngles(r, b, yxz);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a[i], angles[i], 1e-5f);
        // Exact equality: both entry points must arrive at identical floats, not merely close
        // ones.
        EXPECT_EQ(a[i], b[i]);
    }
}

TEST(VtEuler, ContinuityModes)
{
    // Must be constructed before the first mode change, or it would save the changed value.
    ModeGuard guard;
    const int xyz[3] = {1, 2, 3};
    // Mode 1 is expected at the start, so a test that leaves another mode behind would break this
    // one.
    EXPECT_EQ(VtGetEulerContinuityMode(), 1);

    // Mode 1: the same rotation seen from the other triple.
    const float prev1[3] = {0, 0.1f, 0};
    // Adding pi to both outer angles and taking pi minus the middle one gives the same rotation,
    // so this triple equals (0, 0.1, 0). The array is both input and output of the call.
    float out[3] = {kPi, kPi - 0.1f, kPi};
    VtEulerMakeContinuous(out, prev1, out, xyz);
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[1], 0.1f, 1e-5f);
    EXPECT_NEAR(out[2], 0.0f, 1e-5f);

    // Mode 1 moves by whole turns towards the previous angles.
    const float prev2[3] = {6.0f, 0.2f, -6.0f};
    const float next[3] = {0.1f, 0.3f, 0.2f};
    VtEulerMakeContinuous(out, prev2, next, xyz);
    // 0.1 plus a turn is about 6.38, only 0.38 from the previous 6.0, while 0.1 itself is 5.9
    // away. Likewise 0.2 minus a turn is about -6.08, next to -6.0.
    EXPECT_NEAR(out[0], 0.1f + 2 * kPi, 1e-5f);
    EXPECT_NEAR(out[1], 0.3f, 1e-6f);
    EXPECT_NEAR(out[2], 0.2f - 2 * kPi, 1e-5f);

    VtSetEulerContinuityMode(0);
    const float zero[3] = {0, 0, 0};
    const float turned[3] = {2 * kPi, 0, 0};
    VtEulerMakeContinuous(out, zero, turned, xyz);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_EQ(out[1], 0.0f);
    // Mode 0 picks the nearer of the two equivalent triples.
    const float other[3] = {kPi, kPi - 0.1f, kPi};
    VtEulerMakeContinuous(out, prev1, other, xyz);
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[1], 0.1f, 1e-5f);

    // Other modes leave the output alone.
    VtSetEulerContinuityMode(5);
    float untouched[3] = {7, 8, 9};
    VtEulerMakeContinuous(untouched, zero, turned, xyz);
    EXPECT_EQ(untouched[0], 7.0f);
}

TEST(VtEuler, ContinuityKeepsRotationAndReordersByAxis)
{
    // Angles stored by axis go through the order: for zyx the middle is y.
    const int zyx[3] = {3, 2, 1};
    const float prev[3] = {0, 0.1f, 0};
    const float angles[3] = {kPi, kPi - 0.1f, kPi};
    float out[3];
    VtEulerMakeContinuous(out, prev, angles, zyx);
    VtMatrix3 a, b;
    VtMatrix3FromEulerAngles(a, angles, zyx);
    VtMatrix3FromEulerAngles(b, out, zyx);
    // Comparing matrices shows that the triple changed while the rotation did not.
    expectNear(a, b, 1e-5f);
    EXPECT_NEAR(out[1], 0.1f, 1e-5f);

    // The output starts empty and has to be sized by the call. No axes are passed in this form.
    VtArray<float> pa(3, 0.0f), aa(3, 0.0f), oa;
    aa[0] = 2 * kPi + 0.5f;
    VtEulerMakeContinuousInOrder(oa, pa, aa);
    ASSERT_EQ(oa.count(), 3);
    EXPECT_NEAR(oa[0], 0.5f, 1e-5f);
}

TEST(VtEuler, WrapAngleNearAndAtan2)
{
    EXPECT_NEAR(VtWrapAngleNear(0.0f, 7.0f), 7.0f - 2 * kPi, 1e-5f);
    // The first argument is the reference. Near 10, the candidates for 0 are 2 pi (6.28, off by
    // 3.72) and 4 pi (12.57, off by 2.57), so 4 pi wins.
    EXPECT_NEAR(VtWrapAngleNear(10.0f, 0.0f), 4 * kPi, 1e-5f);
    // Huge and non-finite angles end.
    EXPECT_TRUE(std::isfinite(VtWrapAngleNear(0.0f, 1e30f)));
    // At 1e30 neighbouring floats are far more than a turn apart, so subtracting turns one at a
    // time would never change the value or finish. Infinity is passed through as infinity.
    EXPECT_TRUE(std::isinf(VtWrapAngleNear(0.0f, INFINITY)));
    float out;
    EXPECT_FLOAT_EQ(VtAtan2To(&out, 1.0f, 1.0f), kPi / 4);
    EXPECT_FLOAT_EQ(out, kPi / 4);
}

TEST(VtEuler, KeepAxisRotation)
{
    for (int axis = 0; axis < 3; ++axis) {
        // Each row starts with the axis to be kept, so that turn is the last applied. These
        // numbers are 1-based, while the axis given to VtMatrix3KeepAxisRotation is 0-based.
        const int orders[3][3] = {{1, 3, 2}, {2, 1, 3}, {3, 2, 1}};
        float angles[3] = {0.2f, 0.3f, 0.25f};
        angles[axis] = 1.0f;
        VtMatrix3 m;
        VtMatrix3FromEulerAngles(m, angles, orders[axis]);
        VtMatrix3KeepAxisRotation(m, axis);
        float single[3] = {0, 0, 0};
        single[axis] = 1.0f;
        VtMatrix3 expected;
        VtMatrix3FromEulerAngles(expected, single, orders[axis]);
        expectNear(m, expected, 1e-5f);
    }
    VtMatrix3 m(1.0f);
    // The statement runs in a child process, so its death does not end the test run.
    EXPECT_DEATH(VtMatrix3KeepAxisRotation(m, 3), "");
}

TEST(VtQuaternion, AlgebraAndSlerp)
{
    // Components are given as w, x, y, z. The product i * j must be k; swapping the factors would
    // give -k.
    const VtQuaternion i(0, 1, 0, 0), j(0, 0, 1, 0);
    VtQuaternion k;
    VtQuaternionMultiply(k, i, j);
    EXPECT_EQ(k.z, 1.0f);
    EXPECT_EQ(k.w, 0.0f);
    VtQuaternion c;
    VtQuaternionConjugate(c, VtQuaternion(1, 2, 3, 4));
    EXPECT_EQ(c.w, 1.0f);
    EXPECT_EQ(c.z, -4.0f);
    EXPECT_EQ(VtQuaternionDot(VtQuaternion(1, 2, 3, 4), VtQuaternion(1, 1, 1, 1)), 10.0f);

    const VtQuaternion q0(1, 0, 0, 0);
    // Half angles are stored, so this is a turn of 1 radian about x, and the midpoint below has
    // cosine and sine of 0.25.
    const VtQuaternion q1(std::cos(0.5f), std::sin(0.5f), 0, 0);
    VtQuaternion out;
    VtQuaternionSlerp(out, q0, q1, 0.0f);
    EXPECT_NEAR(out.w, 1.0f, 1e-6f);
    VtQuaternionSlerp(out, q0, q1, 1.0f);
    EXPECT_NEAR(out.w, q1.w, 1e-6f);
    EXPECT_NEAR(out.x, q1.x, 1e-6f);
    VtQuaternionSlerp(out, q0, q1, 0.5f);
    EXPECT_NEAR(out.w, std::cos(0.25f), 1e-6f);
    EXPECT_NEAR(out.x, std::sin(0.25f), 1e-6f);
    // Equal ends have a zero angle between them, where the usual slerp weights would divide by its
    // sine.
    VtQuaternionSlerp(out, q1, q1, 0.3f);
    EXPECT_NEAR(out.x, q1.x, 1e-6f);
    VtQuaternion neg;
    VtQuaternionNegate(neg, q1);
    // A quaternion and its negative are the same rotation, so there is nothing to travel. A plain
    // average of the two would be zero.
    VtQuaternionSlerp(out, q1, neg, 0.5f);
    EXPECT_EQ(out.w, q1.w);
}

TEST(VtQuaternion, MatrixAndRotationVectorRoundTrips)
{
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-3, 3);
    for (int n = 0; n < 200; ++n) {
        const VtMatrix3 m = randomRotation(rng);
        VtQuaternion q;
        VtMatrix3ToQuaternion(m, q);
        VtMatrix3 back;
        VtQuaternionToMatrix3(back, q);
        expectNear(back, m, 1e-5f);
        const VtPoint p(u(rng), u(rng), u(rng));
        VtPoint pm;
        VtMatrix3TransformVector(pm, p, m);
        // Rotating a point both ways catches a reversed turn, which could cancel out in the round
        // trip above.
        const VtPoint pq = VtQuaternionRotatePoint(p, q);
        EXPECT_NEAR(pq.x, pm.x, 1e-5f);
        EXPECT_NEAR(pq.y, pm.y, 1e-5f);
        EXPECT_NEAR(pq.z, pm.z, 1e-5f);
        VtPoint v;
        VtMatrix3ToRotationVector(m, v);
        // The length is the angle in radians, never more than half a turn; the slack covers
        // rounding.
        EXPECT_LE(v.length(), kPi + 1e-5f);
        VtMatrix3FromRotationVector(back, v);
        expectNear(back, m, 2e-5f);
    }
}

TEST(VtQuaternion, RotationVectorKnownValues)
{
    VtPoint v;
    // The identity has no axis, so the result must be an exact zero vector, not a NaN from
    // normalising nothing.
    VtMatrix3ToRotationVector(VtMatrix3Identity, v);
    EXPECT_EQ(v, VtPoint(0, 0, 0));
    VtMatrix3 m(1.0f);
    VtMatrix3PreRotateZ(m, 3.0f);
    VtMatrix3ToRotationVector(m, v);
    EXPECT_NEAR(v.x, 0, 1e-6f);
    EXPECT_NEAR(v.y, 0, 1e-6f);
    EXPECT_NEAR(v.z, 3.0f, 1e-5f);
    VtMatrix3FromRotationVector(m, VtPoint(0, 0, 0));
    expectNear(m, VtMatrix3Identity, 0.0f);
}

TEST(VtInterpolate, RotationsAndTransforms)
{
    VtMatrix3 r1(1.0f), half(1.0f), out;
    VtMatrix3PreRotateX(r1, 1.0f);
    VtMatrix3PreRotateX(half, 0.5f);
    VtInterpolateRotation(out, VtMatrix3Identity, r1, 0.5f);
    expectNear(out, half, 1e-6f);
    VtInterpolateRotation(out, VtMatrix3Identity, r1, 0.0f);
    expectNear(out, VtMatrix3Identity, 1e-6f);
    VtInterpolateRotation(out, half, r1, 1.0f);
    expectNear(out, r1, 1e-6f);

    // Three keys on one axis: the rotation angle follows the parabola.
    VtMatrix3 ra(1.0f), rb(1.0f), rc(1.0f), expected(1.0f);
    VtMatrix3PreRotateZ(rb, 0.1f);
    VtMatrix3PreRotateZ(rc, 0.4f);
    // The angles 0, 0.1 and 0.4 at times 0, 1 and 2 lie on 0.1 * t * t, so time 1.5 gives 0.225.
    VtInterpolateRotation3(out, ra, rb, rc, 0, 1, 2, 1.5f);
    VtMatrix3PreRotateZ(expected, 0.225f);
    expectNear(out, expected, 1e-6f);
    VtInterpolateRotation3(out, ra, rb, rc, 0, 1, 2, 2.0f);
    expectNear(out, rc, 1e-6f);

    VtCoordSystem ta(1.0f), tb(1.0f), tc(1.0f), m;
    VtCoordSystemSetTranslation(tb, VtPoint(2, 4, 6));
    VtCoordSystemPreRotateX(tb, 1.0f);
    VtInterpolateCoordSystem(m, ta, tb, 0.5f);
    EXPECT_EQ(VtCoordSystemTranslation(m), VtPoint(1, 2, 3));
    EXPECT_EQ(m.m[3][3], 1.0f);
    EXPECT_EQ(m.m[0][3], 0.0f);
    // For row vectors a turn about x puts its sine in row 1, column 2; half of the 1 radian key
    // leaves 0.5.
    EXPECT_NEAR(m.m[1][2], std::sin(0.5f), 1e-6f);

    VtCoordSystemSetTranslation(ta, VtPoint(0, 0, 0));
    VtCoordSystemSetTranslation(tb, VtPoint(1, 0, 0));
    VtCoordSystemSetTranslation(tc, VtPoint(4, 0, 0));
    // Time 3 lies past the last key and is extrapolated: x values 0, 1 and 4 follow t * t, giving
    // 9. Translation sits in row 3 of the matrix.
    VtInterpolateCoordSystem3(m, ta, tb, tc, 0, 1, 2, 3);
    EXPECT_NEAR(m.m[3][0], 9.0f, 1e-5f);
    EXPECT_FLOAT_EQ(VtParabolaInterpolate(0, 0, 1, 1, 2, 4, 3), 9.0f);
}

} // namespace
