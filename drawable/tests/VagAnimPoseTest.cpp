// Animations at a frame: poses against the motion library's evaluation,
// the factor order, hold modes, frame numbers across the tree, sliders.
#include "drawable/VagAnim.h"

#include "model/VaModel.h"
#include "motion/VaFrame.h"
#include "motion/VaMotion.h"
#include "motion/VaPoseEval.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a motion whose frames carry the given ids, which may have gaps. frameAt counts positions
// from 0 while the animation looks frames up by id, so with ids {1, 2, 4, 7} frameAt(2) is frame
// 4.
std::unique_ptr<VaMotion> motionWithIds(const std::vector<int>& ids, int numVariables)
{
    std::unique_ptr<VaMotion> m(new VaMotion());
    m->setNumVariables(numVariables);
    for (int id : ids) m->appendFrame(VaFrame(id, numVariables));
    return m;
}

// Keeps the transforms in the order given. That order is the order of the matrix factors, so
// swapping two entries changes the pose.
VaUnlockedBodyMap* bodyMap(int id, std::vector<VaUnlockedTransform*> transforms)
{
    VaUnlockedBodyMap* map = new VaUnlockedBodyMap(id);
    for (VaUnlockedTransform* t : transforms) map->append(t);
    return map;
}

void expectMatrix(const VtCoordSystem& a, const VtCoordSystem& b, float tolerance = 1e-4f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

// Two ways of computing a body's world transform are held against the motion library: the world
// stored by deformModelVertices, and the one computeBodyWorldTransform writes to a separate array.
// The bodies form a chain 0-1-2-3 plus an unmapped body 4, so inherited transforms and a body with
// rest transform alone are both covered.
TEST(AnimPose, WorldTransformsMatchTheMotionLibrary)
{
    VagModel model;
    model.initDefaults();
    VagBody* b1 = model.addChildBody(model.body(0), 1);
    VagBody* b2 = model.addChildBody(b1, 2);
    VagBody* b3 = model.addChildBody(b2, 3);
    VagBody* b4 = model.addChildBody(model.body(0), 4);  // unmapped
    VtCoordSystem t(1.0f);
    VtCoordSystemPreRotateX(t, 0.3f);
    VtCoordSystemSetTranslation(t, VtPoint(0, 2, 0));
    b1->setRestTransform(t);
    // This replaces the translation and leaves the 0.3 rotation in place, so bodies 2, 3 and 4 get
    // a rotated rest transform too. Rotated rests make a wrong multiplication order show up in the
    // result.
    VtCoordSystemSetTranslation(t, VtPoint(1, 0, 0.5f));
    b2->setRestTransform(t);
    b3->setRestTransform(t);
    b4->setRestTransform(t);

    VaMapping base;
    base.addBodyMap(bodyMap(1, {new VaTranslation(VtXAxis, 1), new VaTranslation(VtYAxis, 2),
                                new VaRotation(VtZAxis, 3), new VaRotation(VtYAxis, 4)}));
    // Variable 0 here and variable 40 on body 3 have no value in a frame of six variables. Both
    // sides of the comparison must treat them alike.
    base.addBodyMap(bodyMap(2, {new VaRotation(VtXAxis, 5), new VaTranslation(VtZAxis, 0)}));
    base.addBodyMap(bodyMap(3, {new VaRotation(VtZAxis, 6), new VaTranslation(VtXAxis, 40)}));
    base.setNumVariables(6);
    VaConvertMotionMapping mapping(base);
    std::unique_ptr<VaMotion> motion = motionWithIds({1, 2, 4, 7}, 6);
    // Gives a different value for each pair of frame and variable, so a mixed-up index cannot pass
    // unnoticed. Variable 3 of the third frame, for example, gets 0.3 + 0.74 - 0.5 = 0.54.
    for (int i = 0; i < motion->numFrames(); ++i)
        for (int v = 1; v <= 6; ++v) motion->frameAt(i)->setValue(v, 0.1f * float(v) + 0.37f * float(i) - 0.5f);

    VaModel stored;
    // The reference works on this copy, so it has to be taken after the rest transforms are set.
    model.storeToModel(stored);

    VagAnim anim;
    anim.setModel(&model);
    anim.setMapping(&mapping);
    anim.setMotion(motion.get());
    // Mode 1 holds the previous key in gaps and past the end. With keys 1, 2, 4 and 7, n = 3 shows
    // frame 2, n = 5 and 6 show frame 4, and n = 8 shows frame 7, so the frame is not null in this
    // loop.
    anim.holdMode = 1;
    for (int n = 1; n <= 8; ++n) {
        anim.setFrame(n);
        const VaFrame* frame = anim.currentFrameData(false);
        ASSERT_NE(frame, nullptr) << n;
        anim.deformModelVertices(frame);
        // Both arrays are indexed by body id and serve the four calls of one frame. They start
        // afresh for the next frame, because a body still marked done would keep the old frame's
        // transform.
        std::vector<VtCoordSystem> worlds(model.bodies.size(), VtCoordSystem(1.0f));
        std::vector<bool> done(model.bodies.size(), false);
        for (int id = 1; id <= 4; ++id) {
            SCOPED_TRACE("frame " + std::to_string(n) + " body " + std::to_string(id));
            const VtCoordSystem expected = VaComputeFrameGlobalCoordSystem(stored.body(id), mapping, *frame);
            expectMatrix(model.body(id)->world, expected);
            anim.computeBodyWorldTransform(model.body(id), frame, worlds, done);
            expectMatrix(worlds[size_t(id)], expected);
        }
    }
}

// Checks what bodyFrameTransform needs before it succeeds, then the order of its factors. A
// mapping, a motion on the animation, a frame and a body map for the body must all be there;
// passing a frame does not make up for the missing motion.
TEST(AnimPose, FactorOrderAndLockedOrMissingVariables)
{
    VagModel model;
    model.initDefaults();
    VagBody* body = model.addChildBody(model.body(0), 1);
    VaMapping base;
    base.addBodyMap(bodyMap(1, {new VaTranslation(VtXAxis, 1), new VaRotation(VtZAxis, 2),
                                new VaTranslation(VtYAxis, 0), new VaTranslation(VtZAxis, 9)}));
    VaConvertMotionMapping mapping(base);
    std::unique_ptr<VaMotion> motion = motionWithIds({1}, 2);
    motion->frameAt(0)->setValue(1, 2.0f);
    motion->frameAt(0)->setValue(2, float(M_PI / 2));
    VagAnim anim;
    anim.setModel(&model);
    VtCoordSystem f;
    EXPECT_FALSE(anim.bodyFrameTransform(f, body, motion->frameAt(0)));  // no mapping yet
    anim.setMapping(&mapping);
    EXPECT_FALSE(anim.bodyFrameTransform(f, body, motion->frameAt(0)));  // no motion yet
    anim.setMotion(motion.get());
    EXPECT_FALSE(anim.bodyFrameTransform(f, body, nullptr));
    EXPECT_FALSE(anim.bodyFrameTransform(f, model.body(0), motion->frameAt(0)));  // no handle
    ASSERT_TRUE(anim.bodyFrameTransform(f, body, motion->frameAt(0)));
    // The last factor in the list acts on the point first: the quarter turn about z takes (1, 0,
    // 0) to (0, 1, 0), and the x translation by 2 then gives (2, 1, 0). The reverse order would
    // give (0, 3, 0). The y translation on variable 0 adds nothing.
    VtPoint p(1, 0, 0), q;
    VtCoordSystemTransformPoint(q, p, f);
    EXPECT_NEAR(q.x, 2, 1e-5f);
    EXPECT_NEAR(q.y, 1, 1e-5f);
    EXPECT_NEAR(q.z, 0, 1e-5f);  // variable 9 lies beyond the frame: amount 0
}

// With keys 1, 5 and 9, mode 0 answers on a key alone. Mode 1 also holds the last key passed and
// shows the first key before the start. Mode 2 holds like mode 1 but gives nothing before the
// first key.
TEST(AnimPose, HoldModeTable)
{
    std::unique_ptr<VaMotion> motion = motionWithIds({1, 5, 9}, 1);
    VagAnim anim;
    anim.setMotion(motion.get());
    const int ns[] = {-1, 0, 1, 5, 6, 9, 12};
    // Expected frame id (0 for none) per mode, n.
    const int expected[3][7] = {
        {0, 0, 1, 5, 0, 9, 0},
        {1, 1, 1, 5, 5, 9, 9},
        {0, 0, 1, 5, 5, 9, 9},
    };
    for (int mode = 0; mode < 3; ++mode) {
        anim.holdMode = mode;
        for (int i = 0; i < 7; ++i) {
            anim.setFrame(ns[i]);
            const VaFrame* held = anim.currentFrameData(false);
            // The exact lookup ignores the hold mode, so it finds a frame just for 1, 5 and 9 in
            // all three modes.
            const VaFrame* exact = anim.currentFrameData(true);
            EXPECT_EQ(held ? held->id() : 0, expected[mode][i]) << "mode " << mode << " n " << ns[i];
            const bool keyed = ns[i] == 1 || ns[i] == 5 || ns[i] == 9;
            EXPECT_EQ(exact ? exact->id() : 0, keyed ? ns[i] : 0);
        }
    }
    // Both searches are strict: starting on a key moves off it, and -1 means there is none on that
    // side. The start need not be a key itself, as 0 and 100 show.
    EXPECT_EQ(anim.nextKeyedFrame(0), 1);
    EXPECT_EQ(anim.nextKeyedFrame(5), 9);
    EXPECT_EQ(anim.nextKeyedFrame(9), -1);
    EXPECT_EQ(anim.previousKeyedFrame(1), -1);
    EXPECT_EQ(anim.previousKeyedFrame(5), 1);
    EXPECT_EQ(anim.previousKeyedFrame(100), 9);
    anim.setMotion(nullptr);
    EXPECT_EQ(anim.firstFrame(), -1);
    EXPECT_EQ(anim.lastFrame(), -1);
    EXPECT_EQ(anim.currentFrameData(false), nullptr);
}

// The rate is read from the motion's tag when updateFrameRate is called, so the test calls it
// after each change. A rate of -1 stands for no rate. A missing tag leaves the previous value
// alone, while a tag holding 0 sets the rate back to -1.
TEST(AnimPose, FrameRate)
{
    std::unique_ptr<VaMotion> motion = motionWithIds({1}, 1);
    VagAnim anim;
    anim.setMotion(motion.get());
    anim.updateFrameRate();
    EXPECT_EQ(anim.frameRate(), -1.0f);
    motion->setFrameRate(24.0f);
    anim.updateFrameRate();
    EXPECT_FLOAT_EQ(anim.frameRate(), 24.0f);
    motion->removeFrameRate();
    anim.updateFrameRate();
    EXPECT_FLOAT_EQ(anim.frameRate(), 24.0f);  // an absent tag keeps the rate
    motion->setTag(VtStr("FRAME_RATE"), VtStr("0"));
    anim.updateFrameRate();
    EXPECT_EQ(anim.frameRate(), -1.0f);
}

// Setting a frame on the parent passes it down the tree, less each child's offset, with results
// below 1 turned into -1. The first part tests that path, the rest the conversions between two
// animations of one tree.
TEST(AnimPose, FramesAcrossTheTree)
{
    struct Case {
        int parent, offset, child;
    } cases[] = {{10, 4, 6}, {3, 3, -1}, {0, 0, -1}, {0, -5, -1}, {2, -3, 5}};
    for (const Case& c : cases) {
        VagAnim parent, child, grandchild;
        parent.addChild(&child);
        child.addChild(&grandchild);
        child.setFrameOffset(c.offset);
        parent.setFrame(c.parent);
        EXPECT_EQ(child.frame(), c.child) << c.parent << " " << c.offset;
        // The grandchild has offset 0, so it shows the child's number unchanged, including -1.
        EXPECT_EQ(grandchild.frame(), c.child);
    }

    VagAnim root, a, b, c;
    a.setFrameOffset(5);
    b.setFrameOffset(2);
    c.setFrameOffset(3);
    root.addChild(&a);
    root.addChild(&b);
    b.addChild(&c);
    // The path goes up by adding offsets and down by subtracting them: 10 in a is 15 in root,
    // which is 13 in b. For c, both offsets on the way count, so frame 1 is 1 + 3 + 2 = 6 in root.
    EXPECT_EQ(VagAnim::frameBetween(&root, &a, &b, 10), 13);
    EXPECT_EQ(VagAnim::frameInAncestor(&root, &c, 1), 6);
    EXPECT_EQ(VagAnim::frameInDescendant(&root, &c, 6), 1);
    EXPECT_FLOAT_EQ(VagAnim::frameBetweenF(&root, &a, &b, 10.25f), 13.25f);
    EXPECT_FLOAT_EQ(VagAnim::frameInDescendantF(&root, &c, 6.5f), 1.5f);
    // Each child's own offset counts, as frameInDescendant does.
    EXPECT_EQ(root.frameInSubtree(&a, 10), 5);
    EXPECT_EQ(root.frameInSubtree(&c, 10), VagAnim::frameInDescendant(&root, &c, 10));
    EXPECT_EQ(root.frameInSubtree(&root, 10), 10);
    VagAnim stranger;
    // An animation outside the tree has no frame in it, and the answer is -1.
    EXPECT_EQ(root.frameInSubtree(&stranger, 10), -1);
}

// One row of the slider set-up table: the groups named by the mapping, with a variable id per
// slider, the groups of the model, and the expected outcome.
struct SliderCase {
    const char* name;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, int>>>> mappingGroups;
    std::vector<std::pair<std::string, std::vector<std::string>>> modelGroups;
    // One list per mapped group, holding pairs of slider index in the model group and variable id.
    std::vector<std::vector<std::pair<int, int>>> maps;
    std::vector<std::string> messages;  // top first
};

TEST(AnimSliders, SetUpTable)
{
    // In the "face" row the pairs follow the mapping's order: smile is model slider 2 and blink
    // slider 0, giving (2, 4) and (0, 9). A missing slider is left out with a warning while its
    // group stays, even if empty. A missing group drops the whole set-up, including groups that
    // matched before it. The percent row checks that a name is reported literally and not read as
    // a format.
    const SliderCase cases[] = {
        {"no groups", {}, {{"face", {"smile"}}}, {}, {}},
        {"face", {{"face", {{"smile", 4}, {"blink", 9}}}}, {{"face", {"blink", "frown", "smile"}}},
         {{{2, 4}, {0, 9}}}, {}},
        {"blink missing", {{"face", {{"smile", 4}, {"blink", 9}}}}, {{"face", {"smile"}}}, {{{0, 4}}},
         {"The mapping specifies slider blink, which doesn't exist in the model."}},
        {"second of three missing", {{"face", {{"smile", 4}}}, {"hand", {{"grip", 1}}}, {"face", {{"smile", 2}}}},
         {{"face", {"smile"}}}, {},
         {"Unable to set up sliders.", "The mapping specifies a slider group that doesn't exist in the model."}},
        {"model without groups", {{"face", {{"smile", 4}}}}, {}, {},
         {"Unable to set up sliders.", "The mapping specifies a slider group that doesn't exist in the model."}},
        {"percent name", {{"face", {{"a%s%n", 3}}}}, {{"face", {"smile"}}}, {{}},
         {"The mapping specifies slider a%s%n, which doesn't exist in the model."}},
    };
    for (const SliderCase& c : cases) {
        SCOPED_TRACE(c.name);
        VagModel model;
        model.initDefaults();
        for (const auto& g : c.modelGroups) {
            VagSliderGroup* group = new VagSliderGroup;
            group->name = g.first.c_str();
            std::vector<std::pair<VtStr, float>> sliders;
            for (const std::string& s : g.second) sliders.push_back({VtStr(s.c_str()), 0.0f});
            group->setSliders(sliders);
            model.sliderGroups.push_back(group);
        }
        VaMapping base;
        for (const auto& g : c.mappingGroups) {
            VaMapping::SliderGroup group(g.first.c_str());
            for (const auto& s : g.second) group.sliders.append(VaMapping::Slider(s.first.c_str(), s.second));
            base.addSliderGroup(group);
        }
        VaConvertMotionMapping mapping(base);
        vtMessages.clear();
        VagAnim anim;
        // The model goes in first so that setMapping finds both parts and does the matching.
        // Clearing the messages beforehand leaves just those of this row.
        anim.setModel(&model);
        anim.setMapping(&mapping);
        ASSERT_EQ(anim.sliderGroupMaps().size(), c.maps.size());
        for (size_t i = 0; i < c.maps.size(); ++i) {
            std::vector<std::pair<int, int>> got;
            for (const VagSliderMap& m : anim.sliderGroupMaps()[i].maps) got.push_back({m.slider, m.variableId});
            EXPECT_EQ(got, c.maps[i]);
        }
        std::vector<std::string> texts;
        for (const VtMessage* m = vtMessages.top(); m; m = m->next()) texts.push_back(m->text().c_str());
        EXPECT_EQ(texts, c.messages);
        vtMessages.clear();
        // Removing the mapping must drop the maps quietly, since there is nothing left to complain
        // about.
        anim.setMapping(nullptr);
        EXPECT_TRUE(anim.sliderGroupMaps().empty());
        EXPECT_FALSE(vtMessages.hasMessages());
    }
}

// An error that was already waiting must not be mistaken for a failure of this set-up. Two groups
// are needed to see it: giving up early would leave fewer than two maps.
TEST(AnimSliders, StaleErrorDoesNotStopTheSetUp)
{
    VagModel model;
    model.initDefaults();
    for (const char* name : {"face", "hand"}) {
        VagSliderGroup* group = new VagSliderGroup;
        group->name = name;
        group->setSliders({{VtStr("s"), 0.0f}});
        model.sliderGroups.push_back(group);
    }
    VaMapping base;
    for (const char* name : {"face", "hand"}) {
        VaMapping::SliderGroup group(name);
        group.sliders.append(VaMapping::Slider("s", 1));
        base.addSliderGroup(group);
    }
    VaConvertMotionMapping mapping(base);
    vtMessages.clear();
    VtGlobalError("an earlier failure");
    VagAnim anim;
    anim.setModel(&model);
    anim.setMapping(&mapping);
    EXPECT_EQ(anim.sliderGroupMaps().size(), 2u);
    // The old message is still on top, so the set-up neither removed it nor added one of its own.
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "an earlier failure");
    vtMessages.clear();
}

TEST(AnimSliders, Apply)
{
    VagModel model;
    model.initDefaults();
    VagSliderGroup* group = new VagSliderGroup;
    group->name = "face";
    // The sliders start at 0.5, which tells an untouched slider apart from one reset to 0.
    group->setSliders({{VtStr("smile"), 0.5f}, {VtStr("far"), 0.5f}, {VtStr("zero"), 0.5f}});
    model.sliderGroups.push_back(group);
    VaMapping base;
    VaMapping::SliderGroup g("face");
    g.sliders.append(VaMapping::Slider("smile", 4));
    g.sliders.append(VaMapping::Slider("far", 40));
    g.sliders.append(VaMapping::Slider("zero", 0));
    base.addSliderGroup(g);
    VaConvertMotionMapping mapping(base);
    vtMessages.clear();
    VagAnim anim;
    // Here the mapping comes before the model, the reverse of the table test, and the sliders must
    // still be connected.
    anim.setMapping(&mapping);
    anim.setModel(&model);
    vtMessages.clear();  // the warning about the id below 1
    // The frame has variables 1 to 4, so smile reads its last one, while far and zero point
    // outside it on either side.
    VaFrame frame(1, 4);
    frame.setValue(4, 0.75f);
    anim.applySliders(&frame);
    const int smile = group->findSlider("smile");
    const int far = group->findSlider("far");
    EXPECT_FLOAT_EQ(group->values[size_t(smile)], 0.75f);
    EXPECT_FLOAT_EQ(group->values[size_t(far)], 0.5f);  // beyond the frame: unchanged
    EXPECT_FLOAT_EQ(group->values[size_t(group->findSlider("zero"))], 0.5f);
    // Without a frame the mapped sliders go back to 0, even far, whose variable the previous frame
    // did not have.
    anim.applySliders(nullptr);
    EXPECT_FLOAT_EQ(group->values[size_t(smile)], 0.0f);
    EXPECT_FLOAT_EQ(group->values[size_t(far)], 0.0f);
}

}  // namespace

namespace {

// Sliders change vertices inside the body's own coordinates, while the motion's rotation goes into
// the body's world transform. The test checks that the two are kept apart.
TEST(AnimPose, DeformModelVerticesAppliesSlidersAndKeepsBodyFrames)
{
    VagModel model;
    model.initDefaults();
    VagBody* parent = model.addChildBody(model.body(0), 1);
    VagBody* child = model.addChildBody(parent, 2);
    VtCoordSystem t(1.0f);
    VtCoordSystemSetTranslation(t, VtPoint(1, 0, 0));
    child->setRestTransform(t);
    VagSliderGroup* group = new VagSliderGroup;
    group->name = "face";
    group->setSliders({{VtStr("s"), 0.0f}});
    model.sliderGroups.push_back(group);
    VagVertex* plain = new VagVertex(VtPoint(1, 2, 3));
    VagVertex* blended = new VagVertex(VtPoint(0, 0, 0));
    VagVertexBlendEffect* blend = new VagVertexBlendEffect;
    // The effect shifts the vertex by the slider value times this offset, so a slider at 0.5 moves
    // it from y = 0 to y = 0.5.
    blend->offset = VtPoint(0, 1, 0);
    blend->group = group;
    blend->sliderIndex = 0;
    blended->addEffect(blend);
    child->vertices.push_back(plain);
    child->vertices.push_back(blended);
    // The list of effect vertices is built from the vertices present now, so this has to follow
    // the last push_back and addEffect.
    child->rebuildEffectVertices();

    VaMapping base;
    base.addBodyMap(bodyMap(2, {new VaRotation(VtZAxis, 1)}));
    VaMapping::SliderGroup sliders("face");
    sliders.sliders.append(VaMapping::Slider("s", 2));
    base.addSliderGroup(sliders);
    VaConvertMotionMapping mapping(base);
    std::unique_ptr<VaMotion> motion = motionWithIds({1}, 2);
    motion->frameAt(0)->setValue(1, float(M_PI / 2));
    motion->frameAt(0)->setValue(2, 0.5f);

    VagAnim anim;
    anim.setModel(&model);
    anim.setMapping(&mapping);
    anim.setMotion(motion.get());
    anim.deformModelVertices(anim.frameData(1));
    EXPECT_FLOAT_EQ(group->values[0], 0.5f);
    EXPECT_NEAR(blended->y, 0.5f, 1e-5f);
    EXPECT_NEAR(plain->x, 1, 1e-5f);  // the frame transform is not applied to the vertices
    EXPECT_NEAR(plain->y, 2, 1e-5f);
    // Body 1 has neither a body map nor a rest transform of its own, so the child's world is the
    // quarter turn combined with its rest translation.
    VtCoordSystem expected(1.0f);
    VtCoordSystemPreRotateZ(expected, float(M_PI / 2));
    VtCoordSystemMultiply(expected, expected, t);
    expectMatrix(child->world, expected);
    VtPoint position;
    // Only the vertex with an effect is an effect vertex.
    ASSERT_EQ(child->effectVertices.size(), 1u);
    // The index counts effect vertices, not all vertices: 0 means blended, although it is second
    // in the body's list. Index 1 is past the end and is refused.
    ASSERT_TRUE(anim.deformedVertexPosition(position, anim.frameData(1), child, 0));
    EXPECT_NEAR(position.y, 0.5f, 1e-5f);
    EXPECT_FALSE(anim.deformedVertexPosition(position, anim.frameData(1), child, 1));
    // The point is 0.1 away from the deformed position at y = 0.5 and the answer is the vertex
    // itself, not a copy.
    EXPECT_EQ(anim.nearestDeformedVertex(VtPoint(0, 0.4f, 0), child, anim.frameData(1)), blended);
}

}  // namespace
