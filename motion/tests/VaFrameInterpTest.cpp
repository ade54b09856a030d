/*
 * Checks how frames are blended through a mapping, how keyed frames are joined by a spline, how
 * points pass between body and global space, and how ranges of frames are replaced, inserted or
 * resampled. The blending tests share one mapping with six mapped variables and one unmapped, so
 * rotations and plain numbers are covered together. The range tests use a motion whose value
 * equals its frame id, so each output value shows where in the source it came from.
 */
#include "motion/VaFrameInterp.h"

#include "model/VaModel.h"
#include "motion/VaMotion.h"
#include "motion/tests/support/MotionTestBodies.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Maps codes 1 to 6 of body 1 to variables 1 to 6. Variable 7 is counted but belongs to no body,
// so it has to be blended as a plain number.
VaMapping sixMapping()
{
    VaMapping mapping;
    VaUnlockedBodyMap* map = new VaUnlockedBodyMap(1);
    for (int code = 1; code <= 6; ++code) map->appendSimpleTransform(code, code);
    mapping.addBodyMap(map);
    mapping.setNumVariables(7);
    return mapping;
}

// Sets the values in order from variable 1; those not listed stay as the constructor left them.
// The frame has room for seven, so the list must not be longer.
VaFrame frameOf(int id, std::initializer_list<float> values)
{
    VaFrame f(id, 7);
    int i = 1;
    for (float v : values) f.setValue(i++, v);
    return f;
}

using motion_test::expectNear;

}  // namespace

TEST(FrameInterpolation, EndsReproduceTheFramesAndTheNearerGivesTags)
{
    VaMapping mapping = sixMapping();
    VaFrame a = frameOf(1, {1, 2, 3, 0.1f, 0.2f, 0.3f, 5});
    VaFrame b = frameOf(2, {3, 2, 1, 0.5f, -0.2f, 1.0f, 9});
    a.setTag("side", "a");
    b.setTag("side", "b");
    // The ends are compared with a small tolerance because the rotation is rebuilt into angles.
    // The output keeps its own id 7, distinct from both inputs.
    for (float t : {0.0f, 1.0f}) {
        VaFrame out(7, 7);
        out.interpolate(a, b, mapping, t, false);
        const VaFrame& expected = t == 0.0f ? a : b;
        for (int v = 1; v <= 7; ++v) EXPECT_NEAR(out.value(v), expected.value(v), 1e-5f) << v;
        EXPECT_EQ(out.id(), 7);
    }
    VaFrame half(7, 7);
    half.interpolate(a, b, mapping, 0.5f, false);
    // At exactly one half neither frame is nearer, and the tie goes to the second.
    EXPECT_STREQ(half.tagValue("side").c_str(), "b");
    EXPECT_FLOAT_EQ(half.value(1), 2.0f);
    EXPECT_FLOAT_EQ(half.value(7), 7.0f);
    // The rotation lies on the shortest path between the two.
    VtMatrix3 ra = VaComputeBodyMapRotation(a, mapping.bodyMap(1)), rb = VaComputeBodyMapRotation(b, mapping.bodyMap(1));
    VtMatrix3 mid;
    VtMatrix3InterpolateRotation(mid, ra, rb, 0.5f);
    VtMatrix3 got = VaComputeBodyMapRotation(half, mapping.bodyMap(1));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m[i][j], mid.m[i][j], 1e-5f);

    VaFrame kept(7, 7);
    // With the last argument true the tags of both frames survive: the first keeps its name and
    // the second's gets a 2 appended, so side becomes side2.
    kept.interpolate(a, b, mapping, 0.5f, true);
    EXPECT_STREQ(kept.tagValue("side").c_str(), "a");
    EXPECT_STREQ(kept.tagValue("side2").c_str(), "b");

    // Fewer values in b count as 0.
    VaFrame shortB(2, 2);
    VaFrame out(3, 7);
    // The empty mapping makes every variable a plain number, so variable 7 is halfway between 5
    // and the missing value taken as 0.
    out.interpolate(a, shortB, VaMapping(), 0.5f, false);
    EXPECT_FLOAT_EQ(out.value(7), 2.5f);
}

// The second angle is about -2.98, so a plain mean would be near 0, on the opposite side of the
// circle. The expected 3.15 is the mean of 3.0 and 3.3 and lies past pi, so the result must follow
// the first angle and not be folded back to about -3.13.
TEST(FrameInterpolation, AnglesStayContinuous)
{
    VaMapping mapping = sixMapping();
    VaFrame a = frameOf(1, {0, 0, 0, 0, 0, 3.0f});
    VaFrame b = frameOf(2, {0, 0, 0, 0, 0, 3.3f - 6.2831853f});  // the same turn past pi
    VaFrame out(3, 7);
    out.interpolate(a, b, mapping, 0.5f, false);
    EXPECT_NEAR(out.value(6), 3.15f, 1e-4f);
}

TEST(CoordSystemSpline, TwoKeysFollowTheStraightShortestPath)
{
    VaMapping mapping = sixMapping();
    VaMotion motion;
    motion.addFrame(frameOf(1, {0, 0, 0, 0, 0, 0}));
    // The 9s are fillers that the spline has to overwrite, as only frames 1 and 5 are keys.
    for (int id = 2; id <= 4; ++id) motion.addFrame(frameOf(id, {9, 9, 9, 0, 0, 0}));
    motion.addFrame(frameOf(5, {4, -8, 2, 0, 0, 1.2f}));
    VtDArray<int> keys;
    keys.append(1);
    keys.append(5);
    VaWritableBodyMapWrapper w(mapping.bodyMap(1), nullptr);
    VaSplineInterpolateBodyMotion(motion, keys, w);
    for (int id = 2; id <= 4; ++id) {
        // Frame 3 is halfway: x is 2, y is -4 and the angle is 0.6.
        float t = (id - 1) / 4.0f;
        const VaFrame& f = *motion.findFrame(id);
        EXPECT_NEAR(f.value(1), 4 * t, 1e-4f);
        EXPECT_NEAR(f.value(2), -8 * t, 1e-4f);
        EXPECT_NEAR(f.value(6), 1.2f * t, 1e-4f);
    }
    EXPECT_FLOAT_EQ(motion.findFrame(5)->value(6), 1.2f);
    VaSplineInterpolateBodyMotion(motion, VtDArray<int>(), w);  // nothing to do
    keys.append(9);                                            // a key without frame
    // No result is compared after this call; it only has to return.
    VaSplineInterpolateBodyMotion(motion, keys, w);
}

// Angles and positions grow with the square of i, so the steps are uneven: key 3 sits at knot 6
// with an angle of 1.8 and position (3, 9, 0). The largest step, from 3.2 to 5.0, stays below half
// a turn, which keeps the shortest path unambiguous.
TEST(CoordSystemSpline, KnotsReproduceTheirValues)
{
    VtDArray<float> knots;
    VtDArray<VtCoordSystem> values;
    for (int i = 0; i < 6; ++i) {
        knots.append(float(i * 2));
        VtCoordSystem cs(1.0f);
        VtCoordSystemPreRotateZ(cs, 0.2f * i * i);
        VtCoordSystemSetTranslation(cs, VtPoint(i, i * i, 0));
        values.append(cs);
    }
    VtCatmullRomSpline<VtCoordSystem> spline(knots, values);
    for (int i = 0; i < 6; ++i) {
        VtCoordSystem out;
        spline.evaluate(knots[i], out);
        expectNear(out, values[i], 1e-4f);
    }
}

TEST(BodyCoordSystems, RestAndFrameWalks)
{
    VaModel model;
    model.addReferenceBody();
    VaBodyObj a;
    a.bodyId = 1;
    a.parentBodyId = 0;
    a.bodyName = "a";
    VtCoordSystemSetTranslation(a.transform, VtPoint(1, 2, 3));
    // The scale acts on points taken through the body but is absent from its global coordinate
    // system, which still has to equal the rest transform.
    a.bodyScale = 2.0f;
    model.insertBody(a);
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystem(g, model.body(1));
    EXPECT_TRUE(VtCoordSystemEqual(g, model.body(1)->transform));
    VaGetBodyGlobalCoordSystem(g, model.body(0));
    EXPECT_TRUE(VtCoordSystemEqual(g, VtCoordSystem(1.0f)));

    VaMapping mapping = sixMapping();
    VaFrame frame = frameOf(1, {1, 0, 0, 0, 0, 0});
    VtPoint p;
    VaBodyPointToGlobalAtFrame(p, frame, mapping, model.body(1), VtPoint(1, 0, 0));
    // For x that is 1 * 2 + 1 + 1 = 4. The y of 2 comes from the rest alone.
    EXPECT_FLOAT_EQ(p.x, 4.0f);  // scaled by 2, moved by 1, then by the rest
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    VtPoint back;
    VaGlobalPointToBodyAtFrame(back, frame, mapping, model.body(1), p);
    EXPECT_NEAR(back.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.y, 0.0f, 1e-5f);
}

namespace {

// Frames 1..count whose single value is the frame id.
VaMotion countingMotion(int count)
{
    VaMotion m;
    for (int id = 1; id <= count; ++id) {
        VaFrame f(id, 1);
        f.setValue(1, float(id));
        m.addFrame(f);
    }
    m.setNumVariables(1);
    return m;
}

std::vector<std::pair<int, float>> contents(const VaMotion& m)
{
    std::vector<std::pair<int, float>> out;
    for (int i = 0; i < m.numFrames(); ++i) out.push_back({m.frameAt(i)->id(), m.frameAt(i)->value(1)});
    return out;
}

// A progress callback that asks to stop at its first call by returning false.
bool cancel(VaFrameInterpolator*, VaMotion*, void*, int, float) { return false; }

}  // namespace

TEST(FrameEdits, ReplaceInsertAndCounts)
{
    VaMotion source = countingMotion(20);
    VaFrameInterpolator interpolator;
    interpolator.motion = &source;
    VaMapping none;
    interpolator.setBodyMaps(&none);

    VaMotion three;
    // Frames 5 to 9 are resampled to three, at 5, 7 and 9, giving 20 - 5 + 3 = 18 frames. Those
    // behind the range move down by two, so source frame 20 ends up as 18.
    interpolator.replaceFrames(5, 9, 3, three, nullptr, nullptr, nullptr);
    auto c = contents(three);
    ASSERT_EQ(c.size(), 18u);
    EXPECT_EQ(c[4], std::make_pair(5, 5.0f));
    EXPECT_EQ(c[5], std::make_pair(6, 7.0f));
    EXPECT_EQ(c[6], std::make_pair(7, 9.0f));
    EXPECT_EQ(c[17], std::make_pair(18, 20.0f));

    VaMotion zero, one;
    // A count of 0 deletes the range, and source frame 10 moves up to id 5. A count of 1 has no
    // two ends to keep and takes the middle, 7.
    interpolator.replaceFrames(5, 9, 0, zero, nullptr, nullptr, nullptr);
    c = contents(zero);
    ASSERT_EQ(c.size(), 15u);
    EXPECT_EQ(c[4], std::make_pair(5, 10.0f));
    interpolator.replaceFrames(5, 9, 1, one, nullptr, nullptr, nullptr);
    c = contents(one);
    ASSERT_EQ(c.size(), 16u);
    EXPECT_EQ(c[4], std::make_pair(5, 7.0f));
    EXPECT_EQ(c[5], std::make_pair(6, 10.0f));

    VaMotion inserted;
    // The span from 5 to 6 becomes four frames with both ends kept, so the values advance by 1/3
    // and source frame 7 moves to id 9.
    interpolator.insertFrames(5, 6, inserted, nullptr, nullptr, 4.0f, nullptr);
    c = contents(inserted);
    EXPECT_EQ(c[4], std::make_pair(5, 5.0f));
    EXPECT_EQ(c[5].first, 6);
    EXPECT_NEAR(c[5].second, 5.0f + 1.0f / 3.0f, 1e-5f);
    EXPECT_EQ(c[7], std::make_pair(8, 6.0f));
    EXPECT_EQ(c[8], std::make_pair(9, 7.0f));

    VaMotion cancelled;
    EXPECT_FALSE(interpolator.replaceFrames(5, 9, 4, cancelled, nullptr, cancel, nullptr));
    // Stopping does not roll back: the five frames written by then stay in the output.
    EXPECT_EQ(cancelled.numFrames(), 5);

    EXPECT_EQ(VaResampledFrameCount(1, 100, 1, 1), 100);
    // The counts follow the number of steps divided by the mean of the two rates, plus one: 99 / 2
    // = 49.5 becomes 50, giving 51. Rates 1 and 3 have the same mean of 2, and with 1 and -1 the
    // mean is 0, where a single frame is expected.
    EXPECT_EQ(VaResampledFrameCount(1, 100, 2, 2), 51);
    EXPECT_EQ(VaResampledFrameCount(1, 100, 1, 3), 51);
    EXPECT_EQ(VaResampledFrameCount(1, 101, 2, 2), 51);
    EXPECT_EQ(VaResampledFrameCount(1, 101, 1, -1), 1);
}

TEST(FrameEdits, ResampleWithEqualRatesIsLinear)
{
    VaMotion source = countingMotion(11);
    VaFrameInterpolator interpolator;
    interpolator.motion = &source;
    VaMotion out;
    EXPECT_TRUE(interpolator.resampleFrames(1, 11, 11, out, nullptr, 1.0f, 1.0f, nullptr));
    ASSERT_EQ(out.numFrames(), 11);
    for (int i = 0; i < 11; ++i) EXPECT_NEAR(out.frameAt(i)->value(1), float(i + 1), 1e-4f);
    VaMotion same;
    EXPECT_TRUE(interpolator.resampleFrames(4, 4, 3, same, nullptr, 1.0f, 1.0f, nullptr));  // no division by 0
    EXPECT_FALSE(same.isEmpty());

    VtCoordSystem root;
    interpolator.rootTranslation = VtPoint(1, 2, 3);
    interpolator.rootScale[0] = 2.0f;
    interpolator.rootTransform(root);
    VtPoint p(1, 0, 0);
    VtCoordSystemTransformPointInPlace(p, root);
    // Scaling comes before the translation: 1 * 2 + 1 = 3, while the other order would give 4.
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    VtCoordSystem g;
    // The root translation and scale set above do not show up in this result either.
    interpolator.bodyGlobalCoordSystem(g, 1, 1);  // no model: identity
    EXPECT_TRUE(VtCoordSystemEqual(g, VtCoordSystem(1.0f)));
}
