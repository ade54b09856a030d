/*
 * Checks how a mapping and its motion are rewritten so that bodies get freshly numbered variables
 * in a fixed order. Source and target models are built with matching ids, a small mapping and
 * motion drive the source, and one call fills a new mapping and a new motion. A body receives
 * variables when it has a map or when its rest rotation differs between the models. Errors arrive
 * through the global vtMessages.
 */
#include "motion/VaSysVarAssign.h"

#include "model/VaModel.h"
#include "motion/tests/support/MotionTestBodies.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

namespace {

// Body 0 is the root and the others hang directly under it, spaced along x by id, so two models
// differ only in the rotation passed.
void addBody(VaModel& model, int id, float rotation)
{
    VtCoordSystem rest(1.0f);
    VtCoordSystemPreRotateY(rest, rotation);
    VtCoordSystemSetTranslation(rest, VtPoint(id, 0, 0));
    motion_test::addBody(model, id, id == 0 ? -1 : 0, motion_test::numberedName(id), rest);
}

}  // namespace

TEST(AssignSystemVariables, NumberingAndQualifyingBodies)
{
    VaModel source, target;
    for (int id : {0, 2, 3, 5, 7}) {
        addBody(source, id, 0.0f);
        addBody(target, id, id == 7 ? 0.4f : 0.0f);  // only 7 differs in rest rotation
    }
    VaMapping mapping;
    VaUnlockedBodyMap* three = new VaUnlockedBodyMap(3);
    three->appendSimpleTransform(2, 1);  // ty only
    three->appendSimpleTransform(4, 2);
    mapping.addBodyMap(three);
    VaUnlockedBodyMap* five = new VaUnlockedBodyMap(5);
    five->appendSimpleTransform(6, 3);  // a rotation only
    mapping.addBodyMap(five);
    mapping.setNumVariables(3);
    VaMotion motion;
    // Variable 1 is 0.5 times the frame id, so frame 9 carries 4.5, the value expected for ty
    // below.
    for (int id : {4, 9}) {
        VaFrame f(id, 3);
        f.setValue(1, 0.5f * id);
        f.setValue(2, 0.1f);
        f.setValue(3, -0.2f);
        motion.addFrame(f);
    }
    motion.setNumVariables(3);

    VaMapping outMapping;
    VaMotion outMotion;
    VaAssignSystemVariables(outMapping, outMotion, source, target, mapping, motion);
    EXPECT_FALSE(vtMessages.topIsError());
    // Body 2: no map, same rest: nothing. Body 3: 1..6. Body 5: 7..9. Body 7: 10..12.
    EXPECT_EQ(outMapping.bodyMap(2), nullptr);
    // Translation and rotation are both mapped, so body 3 takes a full six, with the angles
    // ordered z, y, x.
    ASSERT_NE(outMapping.bodyMap(3), nullptr);
    EXPECT_EQ(outMapping.bodyMap(3)->txVariableId(), 1);
    EXPECT_EQ(outMapping.bodyMap(3)->tzVariableId(), 3);
    EXPECT_EQ(outMapping.bodyMap(3)->rzVariableId(), 4);
    EXPECT_EQ(outMapping.bodyMap(3)->rxVariableId(), 6);
    // 0 means no variable: body 5 only rotates, so its numbering starts at rz.
    EXPECT_EQ(outMapping.bodyMap(5)->txVariableId(), 0);
    EXPECT_EQ(outMapping.bodyMap(5)->rzVariableId(), 7);
    EXPECT_EQ(outMapping.bodyMap(7)->rzVariableId(), 10);
    EXPECT_EQ(outMapping.bodyMap(7)->rxVariableId(), 12);
    EXPECT_EQ(outMapping.numVariables(), 12);
    ASSERT_EQ(outMotion.numFrames(), 2);
    EXPECT_EQ(outMotion.frameAt(1)->id(), 9);
    EXPECT_EQ(outMotion.frameAt(1)->numVariables(), 12);
    // Same rest frames: the values reproduce the source motion.
    EXPECT_NEAR(outMotion.frameAt(1)->value(2), 4.5f, 1e-5f);  // ty
    EXPECT_NEAR(outMotion.frameAt(1)->value(6), 0.1f, 1e-5f);  // rx
    EXPECT_NEAR(outMotion.frameAt(1)->value(7), -0.2f, 1e-5f); // body 5 rz
    // Body 7 has no motion of its own: Y times X leaves zero angles.
    for (int v = 10; v <= 12; ++v) EXPECT_NEAR(outMotion.frameAt(0)->value(v), 0.0f, 1e-5f);
}

TEST(AssignSystemVariables, MissingTargetBodyIsSkippedWithAnError)
{
    VaModel source, target;
    addBody(source, 0, 0);
    addBody(source, 1, 0);
    addBody(target, 0, 0);
    VaMapping mapping, outMapping;
    VaMotion motion, outMotion;
    // Body 1 has no map, yet its absence from the target is still reported, and no body map is
    // made.
    VaAssignSystemVariables(outMapping, outMotion, source, target, mapping, motion);
    EXPECT_TRUE(vtMessages.topIsError());
    EXPECT_EQ(outMapping.numBodyMaps(), 0);
    vtMessages.clear();
}
