/*
 * Checks that a body's motion variables can be solved from a wanted pose and that evaluating them
 * gives that pose again. A test builds a body map, wraps it together with optional held variables,
 * lets a fit write into a VaFrame, and then reads single variables or evaluates the frame through
 * the same map. Tests that check tolerances build their options with false. Failed fits report
 * through the global vtMessages log, which the fixture empties after each test.
 */
#include "motion/VaPoseEval.h"

#include "geometry/VtEuler.h"
#include "model/VaModel.h"
#include "motion/tests/support/MotionTestBodies.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A body map of the given type codes (1..6 tx..rz), variable ids 1, 2, ...
// in list order; code 0 entries in locked become locked (id 0).
VaUnlockedBodyMap* makeMap(const std::vector<int>& codes, const std::vector<int>& ids)
{
    // The caller deletes the map, after the last use of any wrapper around it. ids must be at
    // least as long as codes, and an id of 0 locks its entry.
    VaUnlockedBodyMap* map = new VaUnlockedBodyMap(1);
    for (size_t i = 0; i < codes.size(); ++i) map->appendSimpleTransform(codes[i], ids[i]);
    return map;
}

using motion_test::expectNear;
using motion_test::restPose;

class PoseEvalTest : public ::testing::Test {
protected:
    void TearDown() override { vtMessages.clear(); }
};

}  // namespace

// Fit then evaluate: every order of the rotations, translations before or
// after them, reaches the wanted pose and passes verification.
TEST_F(PoseEvalTest, FitThenEvaluateRoundTripsForEveryOrder)
{
    const int rotationOrders[6][3] = {{4, 5, 6}, {5, 6, 4}, {6, 4, 5}, {4, 6, 5}, {5, 4, 6}, {6, 5, 4}};
    VtCoordSystem wanted = restPose(0.7f, -0.4f, 2.1f, VtPoint(3.0f, -2.0f, 5.5f));
    for (int translationsFirst = 0; translationsFirst < 2; ++translationsFirst) {
        for (const auto& rot : rotationOrders) {
            std::vector<int> codes;
            if (translationsFirst) codes = {1, 2, 3, rot[0], rot[1], rot[2]};
            else codes = {rot[0], rot[1], rot[2], 1, 2, 3};
            // Ids follow list position, not type: variable 1 is x translation in one layout and
            // the first rotation in the other. The frame therefore has to be evaluated through the
            // map it was fitted with.
            VaUnlockedBodyMap* map = makeMap(codes, {1, 2, 3, 4, 5, 6});
            VaFrame frame(1, 6);
            VaWritableBodyMapWrapper w(map, nullptr);
            EXPECT_TRUE(VaFitBodyToCoordSystem(wanted, frame, w, nullptr, VaConvertMotionOptions(false), 0.1f));
            EXPECT_FALSE(vtMessages.hasMessages());
            // Poses are compared rather than angles, because two different angle triples can
            // describe the same rotation.
            expectNear(VaComputeLocalCoordSystem(frame, map), wanted, 1e-4f);
            delete map;
        }
    }
}

// Continuity follows the reference frame's angles.
TEST_F(PoseEvalTest, AnglesFollowTheReferenceFrame)
{
    VaUnlockedBodyMap* map = makeMap({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6});
    VaWritableBodyMapWrapper w(map, nullptr);
    VaFrame reference(1, 6);
    reference.setValue(6, 3.0f);
    VaFrame frame(2, 6);
    VtCoordSystem wanted = restPose(0.0f, 0.0f, -3.0f, VtPoint());
    VaFitBodyToCoordSystem(wanted, frame, w, &reference, VaConvertMotionOptions(true), 0.1f);
    // The reference holds 3.0, so the fit picks the equivalent angle nearest to it: -3.0 + 2 pi =
    // 3.283 is 0.283 away, while -3.0 itself is 6 away. Without a reference, below, -3.0 is kept.
    EXPECT_NEAR(frame.value(6), -3.0f + 2.0f * 3.14159265f, 1e-4f);
    VaFrame plain(3, 6);
    VaFitBodyToCoordSystem(wanted, plain, w, nullptr, VaConvertMotionOptions(true), 0.1f);
    EXPECT_NEAR(plain.value(6), -3.0f, 1e-4f);
    delete map;
}

// With x locked, a wanted x angle beyond half pi switches to the other
// triple first; the small residual is what verification measures.
TEST_F(PoseEvalTest, LockedAxisSwitchesToTheOtherTriple)
{
    VaUnlockedBodyMap* map = makeMap({1, 2, 3, 4, 5, 6}, {1, 2, 3, 0, 4, 5});
    VaWritableBodyMapWrapper w(map, nullptr);
    int order[3] = {1, 2, 3};
    float angles[3] = {3.0f, 0.2f, 0.1f};
    VtMatrix3 r;
    VtMatrix3FromEulerAngles(r, angles, order);
    VaFrame frame(1, 5);
    VaConvertMotionOptions loose(false);
    // The other triple has x = 3.0 - pi = -0.1416. The locked x stays at 0, so about 0.14 radians
    // remain, which 0.2 allows but the default tolerance used for strict does not.
    loose.rotationTolerance = 0.2f;
    EXPECT_TRUE(VaFitBodyMapToPose(r, VtPoint(), frame, w, nullptr, loose, 0.1f));
    // y = pi - 0.2, z = 0.1 + pi (up to the z period).
    EXPECT_NEAR(frame.value(4), 3.1415927f - 0.2f, 1e-4f);
    // remainder() folds the difference into -pi..pi, so a result that is a full turn away still
    // counts as equal.
    EXPECT_NEAR(std::remainder(frame.value(5) - (0.1f + 3.1415927f), 2.0f * 3.1415927f), 0.0f, 1e-4f);

    VaFrame strict(1, 5);
    EXPECT_FALSE(VaFitBodyMapToPose(r, VtPoint(), strict, w, nullptr, VaConvertMotionOptions(false), 0.1f));
    ASSERT_TRUE(vtMessages.topIsError());
    // rfind(text, 0) == 0 tests for a prefix, and the next check tests for the 10-character
    // ending, so the remaining digits of the number are left open.
    EXPECT_EQ(std::string(vtMessages.top()->text().c_str()).rfind("Rotation would be off by 0.14", 0), 0u);
    EXPECT_EQ(std::string(vtMessages.top()->text().c_str()).find(" radians.\n"),
              vtMessages.top()->text().length() - 10);
    delete map;
}

TEST_F(PoseEvalTest, TranslationFailureReportsBothRecords)
{
    // Only x translates: a wanted y offset cannot be reached.
    VaUnlockedBodyMap* map = makeMap({1, 2, 3, 4, 5, 6}, {1, 0, 0, 2, 3, 4});
    VaWritableBodyMapWrapper w(map, nullptr);
    VaFrame frame(1, 4);
    EXPECT_FALSE(VaFitBodyMapToPose(VtMatrix3(1.0f), VtPoint(1.0f, 2.0f, 0.0f), frame, w, nullptr,
                                    VaConvertMotionOptions(false), 0.1f));
    ASSERT_TRUE(vtMessages.topIsError());
    // The newest record compares the two translations; the one below it gives the distance, here
    // the 2 units of y that the locked entry cannot supply.
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "Desired translation: 1,2,0\nActual translation: 1,0,0");
    EXPECT_STREQ(vtMessages.top()->next()->text().c_str(), "Translation would be off by 2 inches.");
    delete map;
}

TEST_F(PoseEvalTest, HeldVariablesStayAndCombinationsMoveTheirFreeVariables)
{
    VaUnlockedBodyMap* map = new VaUnlockedBodyMap(1);
    VtDArray<int> ids;
    ids.append(1);
    ids.append(2);
    VtDArray<float> coefficients(2, 1.0f);
    map->appendCombTransform(1, ids, coefficients, 0.0f);
    map->appendSimpleTransform(2, 3);
    map->appendSimpleTransform(3, 4);
    map->appendSimpleTransform(4, 5);
    map->appendSimpleTransform(5, 0);
    map->appendSimpleTransform(6, 0);
    VaHeldVariables held;
    // Translation x is variable 1 + variable 2. With variable 1 held at 5, a wanted x of 8 leaves
    // 8 - 5 = 3 for variable 2. Variable 5, the x rotation, is held too and keeps 0.25 although
    // 1.0 is wanted.
    held.heldVariableIds = {1, 5};
    VaWritableBodyMapWrapper w(map, &held);
    VaFrame frame(1, 5);
    frame.setValue(1, 5.0f);
    frame.setValue(5, 0.25f);
    VtCoordSystem wanted = restPose(1.0f, 0.0f, 0.0f, VtPoint(8.0f, 1.0f, 2.0f));
    VaFitBodyToCoordSystem(wanted, frame, w, nullptr, VaConvertMotionOptions(true), 0.1f);
    EXPECT_FLOAT_EQ(frame.value(1), 5.0f);
    EXPECT_FLOAT_EQ(frame.value(2), 3.0f);
    EXPECT_FLOAT_EQ(frame.value(3), 1.0f);
    EXPECT_FLOAT_EQ(frame.value(5), 0.25f);
    // The wrapper was given a pointer to held, so this change reaches the next fit without
    // building a new wrapper.
    held.holdVariables = false;
    VaFitBodyToCoordSystem(wanted, frame, w, nullptr, VaConvertMotionOptions(true), 0.1f);
    EXPECT_NEAR(frame.value(5), 1.0f, 1e-5f);
    delete map;
}

TEST_F(PoseEvalTest, FourthTranslationIsNeverWritten)
{
    VaUnlockedBodyMap* map = makeMap({1, 2, 3, 1, 4, 5, 6}, {1, 2, 3, 7, 4, 5, 6});
    VaWritableBodyMapWrapper w(map, nullptr);
    VaFrame frame(1, 7);
    frame.setValue(7, 0.5f);
    VaFitBodyMapToPose(VtMatrix3(1.0f), VtPoint(1.0f, 2.0f, 3.0f), frame, w, nullptr, VaConvertMotionOptions(true),
                       0.1f);
    // Type code 1 occurs twice, with variables 1 and 7. Variable 1 takes the whole wanted x of
    // 1.0; the 0.5 already in variable 7 is not subtracted from it.
    EXPECT_FLOAT_EQ(frame.value(1), 1.0f);
    EXPECT_FLOAT_EQ(frame.value(7), 0.5f);
    delete map;
}

TEST_F(PoseEvalTest, RotationCountOtherThanThreeIsAFailedFit)
{
    VaUnlockedBodyMap* map = makeMap({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5});
    VaFrame frame(1, 5);
    EXPECT_FALSE(VaFitBodyMapToPose(VtMatrix3(1.0f), VtPoint(1, 1, 1), frame, VaWritableBodyMapWrapper(map, nullptr),
                                    nullptr, VaConvertMotionOptions(true), 0.1f));
    // The map has only two rotations, and the fit gives up before writing anything: even the
    // reachable x translation stays at 0.
    EXPECT_FLOAT_EQ(frame.value(1), 0.0f);
    delete map;
    // No rotation at all: translations only.
    VaUnlockedBodyMap* moves = makeMap({1, 2, 3}, {1, 2, 3});
    EXPECT_TRUE(VaFitBodyMapToPose(VtMatrix3(1.0f), VtPoint(1, 2, 3), frame, VaWritableBodyMapWrapper(moves, nullptr),
                                   nullptr, VaConvertMotionOptions(false), 0.1f));
    EXPECT_FLOAT_EQ(frame.value(3), 3.0f);
    delete moves;
}

TEST_F(PoseEvalTest, FrameChangeScaleAndDeltas)
{
    VaUnlockedBodyMap* map = makeMap({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6});
    map->scaleVariableIds[0] = 7;
    VaWritableBodyMapWrapper w(map, nullptr);
    VaFrame a(1, 7);
    for (int v = 1; v <= 6; ++v) a.setValue(v, 0.1f * v);
    VtMatrix3 r;
    VtPoint t;
    VaComputeBodyFrameChange(w, a, a, 1, r, t);
    EXPECT_TRUE(VtMatrix3Equal(r, VtMatrix3(1.0f)));
    EXPECT_EQ(t.x, 0.0f);

    // Applying the change from b to a onto b gives a (mode 2 and mode 1).
    VaFrame b(2, 7);
    for (int v = 1; v <= 6; ++v) b.setValue(v, -0.05f * v);
    for (int mode = 1; mode <= 2; ++mode) {
        VaComputeBodyFrameChange(w, a, b, mode, r, t);
        VaFrame out(3, 7);
        // The change has to be applied in the same mode it was computed in, and onto the frame it
        // was measured from.
        VaApplyBodyDelta(out, w, r, t, b, mode);
        expectNear(VaComputeLocalCoordSystem(out, map), VaComputeLocalCoordSystem(a, map), 1e-4f);
        VaFrame changed(4, 7);
        VaApplyBodyFrameChange(changed, w, a, a, mode);
        // The change from a to itself is the identity, so that is the pose the new frame must
        // evaluate to.
        expectNear(VaComputeLocalCoordSystem(changed, map), VtCoordSystem(1.0f), 1e-6f);
    }

    EXPECT_EQ(VaGetBodyMapScale(a, map).x, 1.0f);
    VaSetBodyMapScale(a, map, VtPoint(2.0f, 1.0f, 1.0f));
    // The variable does not hold the scale itself: 0 reads as scale 1, and scale 2 is stored as
    // 1.0. Variable 99 lies beyond the frame's 7 and also reads as scale 1.
    EXPECT_FLOAT_EQ(a.value(7), 1.0f);
    EXPECT_FLOAT_EQ(VaGetBodyMapScale(a, map).x, 2.0f);
    EXPECT_FLOAT_EQ(VaScaleFromVariable(a, 99), 1.0f);
    delete map;
}

TEST_F(PoseEvalTest, GlobalWalksExcludeTheReferenceBody)
{
    VaModel model;
    motion_test::addBody(model, 0, -1, "root", VtPoint(100, 0, 0));
    motion_test::addBody(model, 1, 0, "a", VtPoint(1, 0, 0));
    motion_test::addBody(model, 2, 1, "b", VtPoint(0, 2, 0));
    VtPoint p = VtCoordSystemTranslation(VaComputeGlobalCoordSystem(model.body(2)));
    // Body 2 adds (0, 2, 0) to body 1's (1, 0, 0); the root's 100 must not appear.
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_TRUE(VtCoordSystemEqual(VaComputeGlobalCoordSystem(model.body(0)), VtCoordSystem(1.0f)));

    VaMapping mapping;
    mapping.addBodyMap(makeMap({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}));
    mapping.setNumVariables(6);
    VaFrame frame(1, 6);
    frame.setValue(6, 1.5707963f);  // a quarter turn about z at body 1
    p = VtCoordSystemTranslation(VaComputeFrameGlobalCoordSystem(model.body(2), mapping, frame));
    // The turn carries body 2's offset (0, 2, 0) to (-2, 0, 0), and body 1's own offset adds 1,
    // giving x = -1. Body 2 has no map and keeps its rest transform.
    EXPECT_NEAR(p.x, -1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);

    // Copying between trees of different shapes stops at the shorter list.
    VaConvertMotionMapping destination(mapping);
    VaFrame copy(1, 6);
    // Three source bodies meet a single destination body here. The second call pairs body 1 with
    // itself, which is what brings variable 6 across.
    VaCopyBodyTreePose(model.body(0), mapping, frame, model.body(2), destination, copy, true);
    VaCopyBodyTreePose(model.body(1), mapping, frame, model.body(1), destination, copy, true);
    EXPECT_NEAR(copy.value(6), 1.5707963f, 1e-5f);
}
