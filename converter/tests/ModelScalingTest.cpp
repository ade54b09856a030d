/*
 * Checks the operations that change a finished model in place: scaling, turning the whole model,
 * baking a pose from a chosen frame, and rebuilding bones with their material. Each body's
 * transform is relative to its parent and keeps its translation in row 3 of the matrix, while
 * points are in the body's own frame. The expected numbers rest on that split between
 * parent-relative and own data.
 */
#include "converter/ConverterMath.h"
#include "converter/ModelScaling.h"
#include "model/VaBody.h"
#include "model/VaBone.h"
#include "model/VaLine.h"
#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "motion/VaFrame.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

namespace {

VtCoordSystem Placed(const VtPoint& t)
{
    VtCoordSystem m(1.0f);
    VtCoordSystemSetTranslation(m, t);
    return m;
}

// Reference body, a top body at (0, 0, 1) turned 90 degrees about z, and a
// child at (1, 0, 0) with a polygon, a bone and a line.
struct SmallModel {
    SmallModel()
    {
        model.addReferenceBody();
        VtCoordSystem topM = Placed(VtPoint(0, 0, 1));
        VtMatrix3 turn(1.0f);
        VtMatrix3PreRotateZ(turn, 1.5707964f);
        VtCoordSystemSetRotation(topM, turn);
        top = model.addBody(1, 0, "top", topM);
        // The offset is in the frame of the turned top body, so the child stands at (0, 1, 1) in
        // the world.
        child = model.addBody(2, 1, "child", Placed(VtPoint(1, 0, 0)));
        VaPolygon polygon;
        VtDArray<VaVertex> v;
        v.append(VaVertex(1, 2, 3));
        v.append(VaVertex(0, 1, 0));
        v.append(VaVertex(0, 0, 1));
        polygon.setVertices(v);
        model.addPolygonsToBody(2, {&polygon});
        VaBone bone;
        bone.setBodyId(2);
        bone.setSecondPoint(VtPoint(0, 4, 0));
        model.addBone(bone);
    }
    VaModel model;
    VaBody* top;
    VaBody* child;
};

TEST(ScaleModel, FactorTwoDoublesTranslationsAndPoints)
{
    SmallModel m;
    VaLine* line = new VaLine;
    VtDArray<VaVertex> lv;
    lv.append(VaVertex(5, 5, 5));
    lv.append(VaVertex(6, 6, 6));
    line->vertexArray = lv;
    // The list's entries and its count are set by hand and have to agree, here and when the line
    // is taken out again.
    m.child->lineList.entries.push_back(line);
    m.child->lineList.count = 1;
    const VtCoordSystem topBefore = m.top->transform;
    ScaleModel(m.model, 2.0f);
    EXPECT_FLOAT_EQ(m.top->transform.m[3][2], 2.0f);
    EXPECT_FLOAT_EQ(m.child->transform.m[3][0], 2.0f);
    // The three axis rows must be exactly equal: the factor goes into offsets and points, and a
    // factor in the axes as well would scale the points twice.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m.top->transform.m[r][c], topBefore.m[r][c]);
    const VaVertex& p = m.child->polygons()[0]->vertices()[0];
    EXPECT_FLOAT_EQ(p.x, 2.0f);
    EXPECT_FLOAT_EQ(p.z, 6.0f);
    EXPECT_FLOAT_EQ(m.child->bones()[0]->secondPoint().y, 8.0f);
    EXPECT_FLOAT_EQ(line->vertices()[1].x, 6.0f);  // lines are kept
    // The reference body is never scaled.
    EXPECT_FLOAT_EQ(m.model.body(0)->transform.m[3][0], 0.0f);
    // The line comes off the list before it is deleted, so the model is not left holding a
    // dangling pointer.
    m.child->lineList.entries.pop_back();
    m.child->lineList.count = 0;
    delete line;
}

TEST(RotateModel, ZUpTopBodyEndsAtYUp)
{
    SmallModel m;
    const VtCoordSystem childBefore = m.child->transform;
    // Turning by -90 degrees about x takes (x, y, z) to (x, z, -y), so (0, 0, 1) becomes (0, 1,
    // 0).
    RotateModel(m.model, RotationAboutX(-1.5707964f));
    VtPoint t;
    VtCoordSystemGetTranslation(m.top->transform, t);
    EXPECT_NEAR(t.x, 0.0f, 1e-6);
    EXPECT_NEAR(t.y, 1.0f, 1e-6);
    EXPECT_NEAR(t.z, 0.0f, 1e-6);
    // The orientation turned alike: the body's x axis (world y before) is
    // world -z afterwards... its y axis (world -x) stays -x.
    EXPECT_NEAR(m.top->transform.m[1][0], -1.0f, 1e-6);
    EXPECT_NEAR(m.top->transform.m[0][2], -1.0f, 1e-6);
    // The child hangs on the top body and turns with it; changing its own transform too would turn
    // it twice.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m.child->transform.m[r][c], childBefore.m[r][c]);
}

TEST(BakeModelPose, FrameChoiceAndTheMissingBake)
{
    VaMotion motion;
    for (int id : {1, 3, 5}) motion.addFrame(VaFrame(id, 1));
    // A missing frame gives way to the next one present, 2 to 3 and 4 to 5. Before the first that
    // is frame 1, and past the end the last frame, 5, is taken.
    struct { int bakeFrame; int expected; } cases[] = {
        {0, 1}, {2, 3}, {1, 1}, {3, 3}, {4, 5}, {-5, 1}, {40, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(BakeFrameId(motion, c.bakeFrame), c.expected) << c.bakeFrame;
    VaMotion empty;
    EXPECT_EQ(BakeFrameId(empty, 0), 0);

    VaModel model;
    VaMapping mapping;
    vtMessages.clear();
    // An empty motion is no failure: the call still succeeds and leaves a warning.
    EXPECT_TRUE(BakeModelPose(model, mapping, empty, nullptr, 0));
    EXPECT_TRUE(vtMessages.topIsWarning());
    vtMessages.clear();
    EXPECT_TRUE(BakeModelPose(model, mapping, motion, nullptr, 0));
    EXPECT_FALSE(VtGlobalErrorPending());
    vtMessages.clear();
}

TEST(RebuildBones, BoneMaterialTable)
{
    struct { const char* existing; int expectedId; int materials; } cases[] = {
        {nullptr, 2, 2},            // none: added with the first free id
        {"Bone_material", 5, 2},    // reused
        {"bone_material", 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.existing ? c.existing : "none");
        SmallModel m;
        m.model.addDefaultMaterialWithId(1);
        if (c.existing) {
            VaMaterial bone;
            bone.makeBoneMaterial(5);
            bone.setName(c.existing);
            m.model.addMaterial(bone);
        } else {
            VaMaterial other;
            // Ids 1 and 3 are then taken, which makes 2 the first free one.
            other.makeDefault(3);
            other.setName("other");
            m.model.addMaterial(other);
        }
        RebuildBones(m.model);
        ASSERT_NE(FindBoneMaterial(m.model), nullptr);
        EXPECT_EQ(FindBoneMaterial(m.model)->id(), c.expectedId);
        // Bones from each body to its children: top -> child.
        ASSERT_GE(m.top->numBones(), 1);
        EXPECT_EQ(m.top->bones()[0]->materialId, c.expectedId);
        EXPECT_FLOAT_EQ(m.top->bones()[0]->secondPoint().x, 1.0f);
    }
}

}  // namespace
