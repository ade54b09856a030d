/*
 * Copies the motion of one body, with or without its descendants, onto another body and checks the
 * resulting frames. The fixture supplies a model, a mapping and a source motion whose values
 * follow from variable and frame number, and each test lets VaChangeBodyMotion write into a target
 * motion of its own. Plain copies by code are compared variable by variable, the others as local
 * poses. Errors arrive on the global message stack, which each test asks before it looks at the
 * frames.
 */
#include "motion/VaBodyMotionChange.h"

#include "model/VaModel.h"
#include "motion/tests/support/MotionTestBodies.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

namespace {

// root 0; a tree 1 (child 2) and a second tree 3 (child 4) of the same shape;
// 5 alone. Each of 1..5 maps tx ty tz rx ry rz to 6(id-1)+1..6.
class ChangeMotionTest : public ::testing::Test {
protected:
    // The reference body comes first because 1, 3 and 5 hang under id 0. The first entry of
    // parents is a filler that lets the array be indexed by id.
    ChangeMotionTest()
    {
        model.addReferenceBody();
        const int parents[] = {0, 0, 1, 0, 3, 0};
        for (int id = 1; id <= 5; ++id) {
            motion_test::addBody(model, id, parents[id], motion_test::numberedName(id));
            VaUnlockedBodyMap* map = new VaUnlockedBodyMap(id);
            for (int code = 1; code <= 6; ++code) map->appendSimpleTransform(code, 6 * (id - 1) + code);
            mapping.addBodyMap(map);
        }
        mapping.setNumVariables(30);
        for (int id = 1; id <= 20; ++id) {
            VaFrame f(id, 30);
            // Variable 4 in frame 10 holds 0.01 * 4 * 10 = 0.4, so an expected value can be worked
            // out by hand.
            for (int v = 1; v <= 30; ++v) f.setValue(v, 0.01f * v * id);
            motion.addFrame(f);
        }
        motion.setNumVariables(30);
    }
    // The message stack outlives a test, so an error left on it could fail the topIsError check of
    // the next one.
    void TearDown() override { vtMessages.clear(); }

    VaModel model;
    VaMapping mapping;
    VaMotion motion;
};

VtDArray<int> codes(std::initializer_list<int> list)
{
    VtDArray<int> out;
    for (int c : list) out.append(c);
    return out;
}

}  // namespace

TEST_F(ChangeMotionTest, RotationsOnlyAndFrameRanges)
{
    VaConvertMotionMapping destination(mapping);
    VaMotion target(motion);
    // These codes count from 0, unlike the 1 to 6 of appendSimpleTransform, so 3, 4, 5 are rx, ry,
    // rz.
    VtDArray<int> rotations = codes({3, 4, 5});
    // Frames are paired by id and not by count: the gap uses up source frame 12, so destination 5
    // still receives frame 14 and not 13.
    target.removeFrame(3, false);
    // Source 10..14 onto destination 1..5; destination 3 is missing.
    VaChangeBodyMotion(model.body(3), destination, target, model.body(1), mapping, motion, 1, 5, 10, true, nullptr, 1,
                       &rotations);
    ASSERT_FALSE(vtMessages.topIsError());
    const VaFrame& f1 = *target.findFrame(1);
    // Variable 16 held 0.16 before and must now hold 0.4, so an unchanged value cannot pass.
    EXPECT_FLOAT_EQ(f1.value(16), motion.findFrame(10)->value(4));   // body 3 rx <- body 1 rx
    EXPECT_FLOAT_EQ(f1.value(24), motion.findFrame(10)->value(12));  // body 4 rz <- body 2 rz
    EXPECT_FLOAT_EQ(f1.value(13), motion.findFrame(1)->value(13));   // translations stay
    EXPECT_FLOAT_EQ(target.findFrame(5)->value(16), motion.findFrame(14)->value(4));
    EXPECT_FLOAT_EQ(target.findFrame(6)->value(16), motion.findFrame(6)->value(16));  // beyond the end
}

TEST_F(ChangeMotionTest, SameTreeAllSixMapsEveryVariableToItself)
{
    VaConvertMotionMapping destination(mapping);
    // The target starts from zeros, so a match with the source shows that the value was written.
    // Variable 13 belongs to body 3, outside the tree of body 1, and stays 0.
    VaMotion target(30, 3);
    VtDArray<int> all = codes({0, 1, 2, 3, 4, 5});
    VaChangeBodyMotion(model.body(1), destination, target, model.body(1), mapping, motion, 1, 3, 1, true, nullptr, 1,
                       &all);
    ASSERT_FALSE(vtMessages.topIsError());
    for (int v = 1; v <= 12; ++v) EXPECT_FLOAT_EQ(target.findFrame(2)->value(v), motion.findFrame(2)->value(v)) << v;
    EXPECT_EQ(target.findFrame(2)->value(13), 0.0f);
}

TEST_F(ChangeMotionTest, PosesWithoutCodesAndChildCountErrors)
{
    VaConvertMotionMapping destination(mapping);
    VaMotion target(30, 3);
    VaChangeBodyMotion(model.body(3), destination, target, model.body(1), mapping, motion, 1, 3, 1, true, nullptr, 1,
                       nullptr);
    ASSERT_FALSE(vtMessages.topIsError());
    // Poses are compared and not variables, since different angles can describe the same rotation.
    // Body 4, the child of 3, must follow body 2, the child of 1.
    VtCoordSystem a = VaComputeLocalCoordSystem(*motion.findFrame(2), mapping.bodyMap(2));
    VtCoordSystem b = VaComputeLocalCoordSystem(*target.findFrame(2), mapping.bodyMap(4));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-5f);

    VaMotion untouched(30, 3);
    // The true flag includes the descendants, which requires equal child counts on both sides;
    // body 1 has one child and body 5 none.
    VaChangeBodyMotion(model.body(5), destination, untouched, model.body(1), mapping, motion, 1, 3, 1, true, nullptr,
                       1, nullptr);
    ASSERT_TRUE(vtMessages.topIsError());
    // The newest message is on top and names the failed operation; next leads down to its cause.
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "Unable to change the motion of body 'b5' and descendants.");
    EXPECT_STREQ(vtMessages.top()->next()->text().c_str(),
                 "The number of children (1) of body b1 does not match the number of children (0) of body b5.");
    EXPECT_EQ(untouched.findFrame(2)->value(1), 0.0f);
}

TEST_F(ChangeMotionTest, HeldDestinationVariableNeverReceivesAValue)
{
    VaConvertMotionMapping destination(mapping);
    destination.heldVariables.heldVariableIds = {13};  // body 3 tx
    VaMotion target(30, 3);
    VtDArray<int> all = codes({0, 1, 2, 3, 4, 5});
    VaChangeBodyMotion(model.body(3), destination, target, model.body(1), mapping, motion, 1, 3, 1, false, nullptr, 1,
                       &all);
    ASSERT_FALSE(vtMessages.topIsError());
    EXPECT_EQ(target.findFrame(2)->value(13), 0.0f);
    // The neighbouring ty is still copied: variable 14 receives 0.01 * 2 * 2 = 0.04.
    EXPECT_FLOAT_EQ(target.findFrame(2)->value(14), motion.findFrame(2)->value(2));

    // The positional match treats the held transform as a combination.
    VtDArray<int> sourceIds;
    VtDArray<VtDArray<int>> destinationIds;
    // The same bodies, codes and held variable just went through VaChangeBodyMotion without an
    // error, but this direct call reports one. Code that calls it must expect a failure as soon as
    // a variable is held.
    VaMatchBodyMapVariables(sourceIds, destinationIds, model.body(3), destination, model.body(1), mapping, false, all);
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_STREQ(vtMessages.top()->text().c_str(),
                 "The transformation order for source body 'b1' and destination body 'b3' do not match.");
}

TEST_F(ChangeMotionTest, ReferenceMotionComposes)
{
    VaConvertMotionMapping destination(mapping);
    VaMotion target(30, 2);
    VaMotion reference(30, 2);  // the rest pose: composing changes nothing
    VtDArray<int> all = codes({0, 1, 2, 3, 4, 5});
    // With the flag false the descendants are left out, so the child of body 1 is no obstacle
    // although body 5 has none.
    VaChangeBodyMotion(model.body(5), destination, target, model.body(1), mapping, motion, 1, 2, 1, false, &reference,
                       1, &all);
    ASSERT_FALSE(vtMessages.topIsError());
    VtCoordSystem a = VaComputeLocalCoordSystem(*motion.findFrame(2), mapping.bodyMap(1));
    VtCoordSystem b = VaComputeLocalCoordSystem(*target.findFrame(2), mapping.bodyMap(5));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-4f);
}
