// Editing motions of animations: fitting bodies to moves over frame ranges
// (other bodies keep their world poses), splices with their records, the
// cross-fade blend, snapshots of a tree's motions, alignment, smoothing,
// interpolation and the queries on what can move.
#include "drawable/tests/VagAnimTreeScene.h"

#include "drawable/VagAnimMotionEdit.h"
#include "drawable/VagAnimTransforms.h"
#include "motion/VaMotionGroup.h"

#include <cmath>
#include <limits>

using namespace animtree_test;

namespace {

// 0 -> 1 {2 {4}, 3}, 5 with bodies 2 and 5 driven on six axes.
struct Scene {
    // The animation holds plain pointers to the model, mapping and motion. It is declared last and
    // so destroyed first, while they still exist.
    VagModel model;
    MappingBuilder builder;
    std::unique_ptr<VaConvertMotionMapping> mapping;
    std::unique_ptr<VaMotion> motion;
    VagAnim anim;
    // The second argument limits body 2 alone; body 5 keeps the builder's default axes. The motion
    // is made after both bodies are mapped, since its number of variables comes from the builder.
    // With translations only, body 2 has variables 1 to 3 and body 5 starts at 4.
    explicit Scene(const std::vector<int>& frames = range(1, 9), Dofs dofs2 = allDofs())
    {
        buildSkeleton(model, {{1, 0}, {2, 1}, {4, 2}, {3, 1}, {5, 0}});
        builder.map(2, dofs2).map(5);
        mapping = builder.build();
        motion = motionWithIds(frames, builder.numVariables());
        anim.setModel(&model);
        anim.setMapping(mapping.get());
        anim.setMotion(motion.get());
    }
    VagBody* body(int id) { return model.body(id); }
    VtCoordSystem world(int id, int n)
    {
        VtCoordSystem w;
        VagBodyTransformAtFrame(w, anim.frameData(n), mapping.get(), body(id), true);
        return w;
    }
    // The index in the result is the body id, which the tests use directly, as in after[4] for
    // body 4.
    std::vector<VtCoordSystem> worlds(int n)
    {
        std::vector<VtCoordSystem> out;
        for (int id = 0; id <= 5; ++id) out.push_back(world(id, n));
        return out;
    }
};

// Translations sit in row 3 of the matrix, so points are row vectors and a acts before b.
// times(world, move) therefore moves a body in world axes.
VtCoordSystem times(const VtCoordSystem& a, const VtCoordSystem& b)
{
    VtCoordSystem out;
    VtCoordSystemMultiply(out, a, b);
    return out;
}

VtCoordSystem rotationZ(float angle)
{
    VtCoordSystem r(1.0f);
    VtCoordSystemPreRotateZ(r, angle);
    return r;
}

// Runs once from a keyed frame (5) and once from a frame between keys (6). In the second run frame
// 5 must stay as it was while 7 and 9 change, so the start isn't pulled back to the key before it.
TEST(AnimMotionEdit, ApplyBodyTransformFitsFromTheFirstFrameOnKeyedFrames)
{
    for (int from : {5, 6}) {
        Scene s({5, 7, 9});
        std::vector<VtCoordSystem> before;
        for (int n : {5, 7, 9}) before.push_back(s.world(2, n));
        const VtCoordSystem m = times(rotationZ(0.3f), translation(1, 2, 3));
        VtCoordSystem l5;
        VagMappingBodyTransform(l5, s.anim.frameData(5), s.mapping.get(), s.body(2));
        s.anim.applyBodyTransform(s.body(2), m, from, 9, false);
        int i = 0;
        for (int n : {5, 7, 9}) {
            SCOPED_TRACE("from " + std::to_string(from) + " frame " + std::to_string(n));
            VtCoordSystem l;
            VagMappingBodyTransform(l, s.anim.frameData(n), s.mapping.get(), s.body(2));
            if (n < from) {
                expectMatrix(s.world(2, n), before[size_t(i)]);
            } else {
                // The body's frame transform became L * m.
                VtCoordSystem oldL;
                VtCoordSystem restOnly;
                VagBodyTransformAtFrame(restOnly, s.anim.frameData(n), s.mapping.get(), s.body(2), false);
                (void)restOnly;
                (void)oldL;
                // The chain above body 2 holds no driven body, so this product is the same on
                // every frame and one inverse serves for the poses before and after the change.
                VtCoordSystem restChain;
                s.body(2)->composeToRoot(restChain);
                // world = S F T P, so F = world * inverse(T P).
                VtCoordSystem inv;
                VtCoordSystemInvertScaledRigid(inv, restChain);
                // Taking T P off both world poses leaves S F before and S F' after. They agree
                // when F' = F * m, with m on the right of the frame transform but ahead of the
                // rest chain. The tolerance leaves room for fitting the matrix back into the
                // mapped variables.
                expectMatrix(times(times(before[size_t(i)], inv), m), times(s.world(2, n), inv), 2e-4f);
            }
            ++i;
        }
    }
}

// Four ways to move a branch over frames 3 to 6. Cases 1 and 3 name body 4, which has no variables
// of its own, so the change has to land on body 2, the driven body above it, and both move.
TEST(AnimMotionEdit, BranchMovesKeepTheOtherBodiesWorldPoses)
{
    const VtCoordSystem move = times(rotationZ(0.4f), translation(1, -2, 0.5f));
    struct Case {
        const char* what;
        std::vector<int> moved;  // bodies whose world pose changes
    } cases[] = {{"world translate", {2, 4}},
                 {"transform about a point", {2, 4}},
                 {"top driven bodies", {2, 4, 5}},
                 {"rotate about itself", {2, 4}}};
    // The case number selects both the row of the table and the branch of the switch, so the two
    // must stay in the same order.
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(cases[c].what);
        Scene s;
        std::vector<std::vector<VtCoordSystem>> before;
        // Frame n is stored at n - 1, so before[3] is frame 4, the frame of body2Before.
        for (int n = 1; n <= 9; ++n) before.push_back(s.worlds(n));
        VtCoordSystem body2Before = s.world(2, 4);
        switch (c) {
        case 0: s.anim.applyWorldBodyTransform(s.body(2), translation(1, 2, 3), 3, 6, true); break;
        case 1: s.anim.transformBodyAbout(s.body(4), rotationZ(0.5f), VtPoint(1, 1, 0), 3, 6); break;
        case 2: s.anim.transformTopDrivenBodies(move, 3, 6, true); break;
        case 3: s.anim.rotateBodyAboutItself(s.body(4), rotationZ(0.5f), 3, 6, 4); break;
        }
        for (int n = 1; n <= 9; ++n) {
            const std::vector<VtCoordSystem> after = s.worlds(n);
            for (int id = 0; id <= 5; ++id) {
                // Both ends of the range count as moved. Bodies 0, 1 and 3 have to hold still on
                // every frame, and the others outside 3 to 6.
                const bool moves = n >= 3 && n <= 6 &&
                                   std::find(cases[c].moved.begin(), cases[c].moved.end(), id) != cases[c].moved.end();
                if (!moves) {
                    SCOPED_TRACE("body " + std::to_string(id) + " frame " + std::to_string(n));
                    expectMatrix(after[size_t(id)], before[size_t(n - 1)][size_t(id)], 2e-4f);
                }
            }
            // Body 4 rides rigidly on body 2.
            VtCoordSystem inv2, rel, relBefore;
            VtCoordSystemInvertScaledRigid(inv2, after[2]);
            // The pose of body 4 relative to body 2. It is compared on moved and unmoved frames
            // alike, so a change that reached body 4 by itself would show here.
            rel = times(after[4], inv2);
            VtCoordSystemInvertScaledRigid(inv2, before[size_t(n - 1)][2]);
            relBefore = times(before[size_t(n - 1)][4], inv2);
            expectMatrix(rel, relBefore, 2e-4f);
        }
        if (c == 0) expectMatrix(s.world(2, 4), times(body2Before, translation(1, 2, 3)), 2e-4f);
        if (c == 2) expectMatrix(s.world(5, 4), times(before[3][5], move), 2e-4f);
        // The turn was asked for body 4, with frame 4 as the last argument, yet the origin that
        // must stay in place on that frame is that of the driven body 2.
        if (c == 3) expectPoint(VtCoordSystemTranslation(s.world(2, 4)), VtCoordSystemTranslation(body2Before));
    }
}

// The point p is given in the coordinates of body 4 and q in the world. Body 4 is not driven, so
// body 2 has to carry it there, on each of the three keyed frames separately.
TEST(AnimMotionEdit, PinBodyPointBringsThePointToTheTarget)
{
    Scene s({2, 4, 6});
    const VtPoint p(0.5f, 0.25f, -1.0f), q(3, 1, 2);
    s.anim.pinBodyPoint(s.body(4), p, q, 2, 6);
    for (int n : {2, 4, 6}) {
        VtPoint at;
        VtCoordSystemTransformPoint(at, p, s.world(4, n));
        expectPoint(at, q, 2e-4f);
    }
}

// A child's frame is the parent's frame minus its offset, so 5 to 10 on the parent becomes 3 to 8
// here. Frames 3 and 8 test both ends, and frame 9 lies just past them.
TEST(AnimMotionEdit, TreeMotionMovesChildrenOnTheirOwnFrames)
{
    Scene p(range(1, 12));
    Scene c(range(1, 12));
    ASSERT_TRUE(p.anim.addChild(&c.anim));
    c.anim.setFrameOffset(2);
    const VtCoordSystem before3 = c.world(2, 3), before8 = c.world(2, 8), before9 = c.world(2, 9);
    p.anim.transformTreeMotion(translation(0, 0, 5), 5, 10);  // the child's 3..8
    expectMatrix(c.world(2, 3), times(before3, translation(0, 0, 5)), 2e-4f);
    expectMatrix(c.world(2, 8), times(before8, translation(0, 0, 5)), 2e-4f);
    expectMatrix(c.world(2, 9), before9, 2e-4f);
    // The child scene is destroyed before the parent, so the link is undone while both exist.
    p.anim.removeChild(&c.anim);

    // No driven top body: nothing turns about a centroid, and no NaN.
    VagModel bare;
    buildSkeleton(bare, {{1, 0}});
    VagAnim none;
    none.setModel(&bare);
    // Set to true beforehand so that the call has to clear it. This animation has neither mapping
    // nor motion, hence no driven body to average.
    bool found = true;
    const VtPoint centre = none.topDrivenCentroid(1, &found);
    EXPECT_FALSE(found);
    expectPoint(centre, VtPoint(0, 0, 0), 0.0f);
    EXPECT_FALSE(none.transformAboutTopDrivenCentroid(rotationZ(1), 1, 5, 1));
    EXPECT_TRUE(p.anim.transformAboutTopDrivenCentroid(rotationZ(0.2f), 1, 2, 1));
}

// --- splicing ----------------------------------------------------------------------------------------

struct SpliceTree {
    // Two equal scenes linked as parent and child, with parent frame n at child frame n - 5. The
    // destructor body runs before the members are destroyed, so the link is gone before either
    // animation is.
    Scene a{range(1, 60), translationsOnly()};
    Scene c{range(1, 60), translationsOnly()};
    SpliceTree()
    {
        a.anim.addChild(&c.anim);
        c.anim.setFrameOffset(5);
    }
    ~SpliceTree() { a.anim.removeChild(&c.anim); }
};

// A progress callback: true lets the work go on, false stops it. This one gives up at frame 15,
// halfway through the fade from 10 to 20 used below.
bool stopAt15(VagAnim*, VaMotion*, void*, int frame)
{
    return frame < 15;
}

// Frames 10 to 20 fade into the frames from 40 on. The second range is as long as the first, so it
// ends at 40 + (20 - 10) = 50. The splice works in place, hence the copy of the motion taken
// before it.
TEST(AnimMotionEdit, SpliceWithinRecordsAndRenumbers)
{
    SpliceTree t;
    const VaMotion original = *t.a.motion;
    VtList<VagSpliceRecord> records;
    ASSERT_TRUE(t.a.anim.spliceMotionWithin(10, 20, 40, nullptr, nullptr, nullptr, &records));
    // One record per animation, the parent's first. The child's numbers are the parent's minus 5,
    // on its own time line.
    ASSERT_EQ(records.count(), 2);
    const VagSpliceRecord& r = *records[0];
    EXPECT_EQ(r.firstAnimation, &t.a.anim);
    EXPECT_EQ(r.firstFrom, 10);
    EXPECT_EQ(r.firstTo, 20);
    EXPECT_EQ(r.secondAnimation, &t.a.anim);
    EXPECT_EQ(r.secondFrom, 40);
    EXPECT_EQ(r.secondTo, 50);
    EXPECT_EQ(r.resultAnimation, &t.a.anim);
    EXPECT_FALSE(r.firstHasMasterTimecode);
    const VagSpliceRecord& rc = *records[1];  // the child with offset 5
    EXPECT_EQ(rc.firstAnimation, &t.c.anim);
    EXPECT_EQ(rc.firstFrom, 5);
    EXPECT_EQ(rc.firstTo, 15);
    EXPECT_EQ(rc.secondFrom, 35);
    EXPECT_EQ(rc.secondTo, 45);

    // 1..10 kept, 11..19 blended towards 41..49, then 50..60 as 20..30.
    const VaMotion& m = *t.a.motion;
    // The later part moves down by 40 - 10 = 30 frames: old frame 50 becomes 20 and old frame 60
    // becomes 30, which leaves 30 of the 60 frames.
    ASSERT_EQ(m.numFrames(), 30);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(m.frameAt(i)->id(), i + 1);
    for (int v = 1; v <= 3; ++v) {
        EXPECT_FLOAT_EQ(m.findConstFrame(10)->value(v), original.findConstFrame(10)->value(v));
        EXPECT_FLOAT_EQ(m.findConstFrame(20)->value(v), original.findConstFrame(50)->value(v));
        EXPECT_FLOAT_EQ(m.findConstFrame(30)->value(v), original.findConstFrame(60)->value(v));
        // Frame 15 is (15 - 10) / (20 - 10) = 0.5 of the way through the fade, so both sides weigh
        // the same.
        EXPECT_NEAR(m.findConstFrame(15)->value(v),
                    0.5f * (original.findConstFrame(15)->value(v) + original.findConstFrame(45)->value(v)), 1e-5f);
    }
    ASSERT_NE(t.a.anim.frameData(30), nullptr);  // the map follows the new motion
    EXPECT_EQ(t.a.anim.frameData(31), nullptr);
}

TEST(AnimMotionEdit, SpliceWithinPassesOverShortMotionsAndStops)
{
    {
        SpliceTree t;
        t.a.motion = motionWithIds(range(1, 45), t.a.builder.numVariables());
        // Must follow the assignment at once: that destroyed the old motion, which the animation
        // still points to until this call.
        t.a.anim.setMotion(t.a.motion.get());
        const VaMotion original = *t.a.motion;
        VtList<VagSpliceRecord> records;
        // The second range would need frame 50. A motion that is too short is passed over without
        // a record, and the call still returns true.
        ASSERT_TRUE(t.a.anim.spliceMotionWithin(10, 20, 40, nullptr, nullptr, nullptr, &records));
        EXPECT_TRUE(*t.a.motion == original);  // 45 is below 50
        ASSERT_EQ(records.count(), 1);         // the child was still visited
        EXPECT_EQ(records[0]->firstAnimation, &t.c.anim);
    }
    {
        SpliceTree t;
        const VaMotion original = *t.a.motion;
        VtList<VagSpliceRecord> records;
        // A stop returns false and leaves neither a half-made motion nor a record behind.
        EXPECT_FALSE(t.a.anim.spliceMotionWithin(10, 20, 40, stopAt15, nullptr, nullptr, &records));
        EXPECT_TRUE(*t.a.motion == original);
        EXPECT_EQ(records.count(), 0);
    }
}

// The target has no motion to write into, so one is made. The caller owns it through created,
// while the target animation holds a plain pointer to it; the vector must therefore live as long
// as that motion is used.
TEST(AnimMotionEdit, SpliceIntoATargetWithoutMotionHandsTheMotionOver)
{
    Scene a(range(1, 30), translationsOnly());
    Scene b(range(1, 30), translationsOnly());
    Scene target(range(1, 2), translationsOnly());
    target.anim.setMotion(nullptr);
    std::vector<std::unique_ptr<VaMotion>> created;
    VtList<VagSpliceRecord> records;
    ASSERT_TRUE(
        a.anim.spliceMotionsInto(&target.anim, 5, 10, &b.anim, 3, nullptr, nullptr, nullptr, &records, created));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(target.anim.motion(), created[0].get());
    ASSERT_EQ(records.count(), 1);
    // Here the length is a count of frames: 10 frames from 5 end at 14, and 10 frames from 3 end
    // at 12. spliceMotionWithin takes the last frame of the fade instead.
    EXPECT_EQ(records[0]->firstTo, 14);
    EXPECT_EQ(records[0]->secondAnimation, &b.anim);
    EXPECT_EQ(records[0]->secondTo, 12);
    EXPECT_EQ(records[0]->resultAnimation, &target.anim);
    ASSERT_NE(target.anim.frameData(5), nullptr);
    EXPECT_FLOAT_EQ(target.anim.frameData(5)->value(1), a.motion->findConstFrame(5)->value(1));
    // After the fade, b's frames from 3 + 10 - 1 = 12 on follow.
    const int last = created[0]->frameAt(created[0]->numFrames() - 1)->id();
    EXPECT_FLOAT_EQ(created[0]->findConstFrame(last)->value(1), b.motion->findConstFrame(30)->value(1));
}

TEST(AnimMotionEdit, BlendMotions)
{
    auto a = motionWithIds(range(1, 20), 3);
    VaMotion out;
    // Both sides of the fade hold equal values, so the result is the same whatever the weights
    // are, and the part after the fade falls on its old frame numbers.
    ASSERT_TRUE(VagBlendMotions(*a, 5, 12, a.get(), 5, nullptr, &out, nullptr, nullptr, nullptr, nullptr));
    // Blending a motion with itself in step gives it back.
    ASSERT_EQ(out.numFrames(), a->numFrames());
    for (int i = 0; i < out.numFrames(); ++i) {
        EXPECT_EQ(out.frameAt(i)->id(), a->frameAt(i)->id());
        for (int v = 1; v <= 3; ++v) EXPECT_NEAR(out.frameAt(i)->value(v), a->frameAt(i)->value(v), 1e-6f);
    }

    auto b = motionWithIds({1, 3, 5, 7, 9, 11, 13, 15, 17}, 3);
    // The fade pairs frames by their place in the motion, not by equal distance in frame numbers:
    // a's 6 meets b's 3, 7 meets 5. After it b keeps its spacing of 2, so 11, 13, 15, 17 become
    // 10, 12, 14, 16. The reused output holds nothing of the earlier blend.
    ASSERT_TRUE(VagBlendMotions(*a, 5, 10, b.get(), 1, nullptr, &out, nullptr, nullptr, nullptr, nullptr));
    std::vector<int> got;
    for (int i = 0; i < out.numFrames(); ++i) got.push_back(out.frameAt(i)->id());
    // 1..5 of a; 6..9 blended with b's 3, 5, 7, 9; b's 11.. as 10, 12, ...
    EXPECT_EQ(got, std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16}));
    EXPECT_FLOAT_EQ(out.findConstFrame(10)->value(2), b->findConstFrame(11)->value(2));

    // No frame of a after a: b's part follows from a + 1 with its spacing.
    auto shortA = motionWithIds(range(1, 5), 3);
    // With nothing left of a to fade with, b's frames 3 to 17 are shifted by 3 and become 6 to 20.
    ASSERT_TRUE(VagBlendMotions(*shortA, 5, 10, b.get(), 1, nullptr, &out, nullptr, nullptr, nullptr, nullptr));
    got.clear();
    for (int i = 0; i < out.numFrames(); ++i) got.push_back(out.frameAt(i)->id());
    EXPECT_EQ(got, std::vector<int>({1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20}));
}

// --- snapshots ---------------------------------------------------------------------------------------

TEST(AnimMotionEdit, SnapshotsRoundTripAndFollowTheTreeShape)
{
    Scene p(range(1, 10));
    Scene c1(range(1, 12));
    Scene c2(range(3, 8));
    Scene g(range(1, 4));
    c2.anim.setMotion(nullptr);
    ASSERT_TRUE(p.anim.addChild(&c1.anim));
    ASSERT_TRUE(p.anim.addChild(&c2.anim));
    ASSERT_TRUE(c1.anim.addChild(&g.anim));
    c1.anim.setFrameOffset(2);

    VaMotionGroup group;
    p.anim.saveMotionsToGroup(group);
    ASSERT_EQ(group.children.count(), 2);
    ASSERT_NE(group.motion, nullptr);
    EXPECT_TRUE(*group.motion == *p.motion);
    EXPECT_EQ(group.children[1]->motion, nullptr);
    ASSERT_EQ(group.children[0]->children.count(), 1);
    EXPECT_TRUE(*group.children[0]->children[0]->motion == *g.motion);

    const VaMotion p0 = *p.motion, c0 = *c1.motion, g0 = *g.motion;
    p.anim.transformTreeMotion(translation(1, 1, 1), 1, 10);
    EXPECT_FALSE(*p.motion == p0);
    EXPECT_TRUE(p.anim.motionsEqual(group, 4, 4) == false);
    // The saved values are written into the live motion objects: the scenes still own the same
    // objects and find the old contents in them. The group stays usable for the comparison below.
    p.anim.restoreMotions(group);
    EXPECT_TRUE(*p.motion == p0);
    EXPECT_TRUE(*c1.motion == c0);
    EXPECT_TRUE(*g.motion == g0);
    EXPECT_TRUE(p.anim.motionsEqual(group, 4, 4));

    // One frame of each: the child's frame 7 of the parent's 9.
    VaMotionGroup frames;
    p.anim.saveFrameToGroup(frames, 9);
    ASSERT_EQ(frames.motion->numFrames(), 1);
    EXPECT_EQ(frames.children[0]->motion->frameAt(0)->id(), 7);
    // A missing frame gives an empty motion, which differs from the null stored for an animation
    // without any motion, as for c2 below.
    EXPECT_EQ(frames.children[0]->children[0]->motion->numFrames(), 0);  // g has no frame 7
    EXPECT_EQ(frames.children[1]->motion, nullptr);
    // The snapshot of one frame compares equal on every level's own time line.
    EXPECT_TRUE(p.anim.motionsEqual(frames, 9, 9));
    // A change two levels down from nothing but the parent's frame number: parent frame 9 is frame
    // 7 here, so the comparison and the replacement both have to apply the offset.
    c1.motion->findFrame(7)->setValue(1, 99.0f);
    EXPECT_FALSE(p.anim.motionsEqual(frames, 9, 9));
    ASSERT_NE(p.anim.replaceFramesInTree(frames, 9, 9), nullptr);
    EXPECT_TRUE(p.anim.motionsEqual(frames, 9, 9));

    p.anim.removeChild(&c2.anim);
    // Saving into a used group reshapes it, so the entry of the removed child disappears.
    p.anim.saveMotionsToGroup(group);
    EXPECT_EQ(group.children.count(), 1);

    // A group without a motion is a group without frames.
    VaMotionGroup empty;
    EXPECT_EQ(p.anim.replaceFramesInTree(empty, 3, 3), nullptr);
    EXPECT_FALSE(p.anim.motionsEqual(empty, 3, 3));  // 3 is keyed
    // The last argument selects the live frame. The parent has no frame 30, so the frame is
    // missing on both sides and that counts as equal.
    EXPECT_TRUE(p.anim.motionsEqual(empty, 3, 30));
    c1.anim.removeChild(&g.anim);
    p.anim.removeChild(&c1.anim);
}

// Shifts the saved motions so that body 2 at saved frame 25 stands where the live motion has it at
// frame 5. A zero in the mask leaves that axis alone, so y keeps the value of frame 25.
TEST(AnimMotionEdit, TranslateSavedMotionsKeepsTheLiveMotionsAndMasksAxes)
{
    Scene p(range(1, 30));
    Scene c(range(1, 30));
    ASSERT_TRUE(p.anim.addChild(&c.anim));
    const VaMotion live = *p.motion, childLive = *c.motion;
    VaMotionGroup group;
    p.anim.saveMotionsToGroup(group);
    const int mask[3] = {1, 0, 1};
    p.anim.translateSavedMotions(group, 1, 30, 25, 5, mask, &p.anim, p.body(2));
    EXPECT_TRUE(*p.motion == live);
    EXPECT_TRUE(*c.motion == childLive);

    // Reads the saved motion through a second animation on the same model and mapping, because the
    // live one must stay untouched.
    VagAnim saved;
    saved.setModel(&p.model);
    saved.setMapping(p.mapping.get());
    saved.setMotion(group.motion);
    VtCoordSystem at25, was5, was25;
    VagBodyTransformAtFrame(at25, saved.frameData(25), p.mapping.get(), p.body(2), true);
    was5 = p.world(2, 5);
    was25 = p.world(2, 25);
    EXPECT_NEAR(at25.m[3][0], was5.m[3][0], 1e-4f);
    EXPECT_NEAR(at25.m[3][2], was5.m[3][2], 1e-4f);
    EXPECT_NEAR(at25.m[3][1], was25.m[3][1], 1e-4f);
    // If the body stood at the same x on both frames, the checks above would pass without any
    // shift.
    EXPECT_GT(std::fabs(was25.m[3][0] - was5.m[3][0]), 0.01f);  // the move was real
    p.anim.removeChild(&c.anim);
}

// The same ranges as in the splice within one motion, so again 60 - (40 - 10) = 30 frames, but the
// result goes into the group. With no children there is one record.
TEST(AnimMotionEdit, AlignedTransitionLeavesTheLiveMotions)
{
    Scene p(range(1, 60), translationsOnly());
    const VaMotion live = *p.motion;
    VaMotionGroup group;
    VtList<VagSpliceRecord> records;
    ASSERT_TRUE(p.anim.buildAlignedTransition(group, 10, 20, 40, nullptr, nullptr, nullptr, nullptr, &p.anim, p.body(2),
                                              &records));
    EXPECT_TRUE(*p.motion == live);
    ASSERT_NE(group.motion, nullptr);
    EXPECT_EQ(group.motion->numFrames(), 30);
    EXPECT_EQ(records.count(), 1);
}

TEST(AnimMotionEdit, AlignMotionFindsTheFramesOfTheOtherMotion)
{
    Scene p(range(1, 20));
    auto other = motionWithIds(range(8, 15), p.builder.numVariables(), 0.02f);
    // Takes the pose of body 2 at frame 10 of the other motion. The temporary animation ends with
    // the lambda, before alignMotion changes that motion.
    const VtCoordSystem body5Before = [&] {
        VagAnim view;
        view.setModel(&p.model);
        view.setMapping(p.mapping.get());
        view.setMotion(other.get());
        VtCoordSystem w;
        VagBodyTransformAtFrame(w, view.frameData(10), p.mapping.get(), p.body(2), true);
        return w;
    }();
    p.anim.alignMotion(other.get(), 8, 15, 3, 12, nullptr, p.body(2));
    // The own motion and its map are back.
    EXPECT_EQ(p.anim.motion(), p.motion.get());
    EXPECT_NE(p.anim.frameData(1), nullptr);
    VagAnim view;
    view.setModel(&p.model);
    view.setMapping(p.mapping.get());
    view.setMotion(other.get());
    VtCoordSystem after;
    VagBodyTransformAtFrame(after, view.frameData(10), p.mapping.get(), p.body(2), true);
    // The way body 2 travels in the own motion from frame 3 to frame 12. The other motion, which
    // starts at frame 8, has to be shifted by just this much, and frame 10 stands for its range.
    const VtPoint d(p.world(2, 12).m[3][0] - p.world(2, 3).m[3][0], p.world(2, 12).m[3][1] - p.world(2, 3).m[3][1],
                    p.world(2, 12).m[3][2] - p.world(2, 3).m[3][2]);
    expectPoint(VtCoordSystemTranslation(after),
                VtPoint(body5Before.m[3][0] + d.x, body5Before.m[3][1] + d.y, body5Before.m[3][2] + d.z), 2e-4f);
}

// --- queries --------------------------------------------------------------------------------------------

TEST(AnimMotionEdit, WhatCanMove)
{
    Dofs planar = translationsOnly();
    planar.tz = false;
    struct Case {
        Dofs dofs;
        bool translate, free;
    } cases[] = {{planar, false, false}, {translationsOnly(), true, false}, {allDofs(), true, true}};
    for (const Case& c : cases) {
        Scene s(range(1, 3), c.dofs);
        EXPECT_EQ(s.anim.canTranslateBody(s.body(4)), c.translate);
        EXPECT_EQ(s.anim.canTranslateBodyMotion(s.body(4)), c.translate);
        EXPECT_EQ(s.anim.canMoveBodyFreely(s.body(4)), c.free);
        EXPECT_FALSE(s.anim.canTranslateBody(s.body(3)));  // no driven body above
        EXPECT_TRUE(s.anim.canTranslate());                // body 5 moves on six axes
        EXPECT_TRUE(s.anim.treeCanTranslate());
        EXPECT_TRUE(s.anim.treeCanMoveFreely());
        // Without a motion there are no values to change, so even a fully driven body can't be
        // moved.
        s.anim.setMotion(nullptr);
        EXPECT_FALSE(s.anim.canTranslateBodyMotion(s.body(4)));
        EXPECT_FALSE(s.anim.canMoveBodyFreely(s.body(4)));
    }
}

// Two centroids of the same top bodies, 2 and 5. topDrivenCentroid averages the origins of their
// mapped frame transforms, treeTopCentroid the origins of their world poses, so the two differ by
// the rest chains above the bodies.
TEST(AnimMotionEdit, CentroidsOfTopBodies)
{
    Scene s(range(1, 5));
    bool found = false;
    const VtPoint c = s.anim.topDrivenCentroid(3, &found);
    ASSERT_TRUE(found);
    VtCoordSystem l2, l5;
    VagMappingBodyTransform(l2, s.anim.frameData(3), s.mapping.get(), s.body(2));
    VagMappingBodyTransform(l5, s.anim.frameData(3), s.mapping.get(), s.body(5));
    expectPoint(c,
                VtPoint((l2.m[3][0] + l5.m[3][0]) / 2, (l2.m[3][1] + l5.m[3][1]) / 2, (l2.m[3][2] + l5.m[3][2]) / 2));
    VtPoint tree;
    s.anim.treeTopCentroid(tree, 3, found);
    ASSERT_TRUE(found);
    const VtPoint o2 = VtCoordSystemTranslation(s.world(2, 3)), o5 = VtCoordSystemTranslation(s.world(5, 3));
    expectPoint(tree, VtPoint((o2.x + o5.x) / 2, (o2.y + o5.y) / 2, (o2.z + o5.z) / 2));
    // topCentroidInAncestor takes no frame number, so the current frame has to be set first.
    s.anim.setFrame(3);
    VtPoint inAncestor;
    const std::set<VtStr> none;
    // An empty set of names lets no body through, whereas a null pointer means no filter.
    EXPECT_FALSE(s.anim.topCentroidInAncestor(inAncestor, &s.anim, false, &none));
    EXPECT_TRUE(s.anim.topCentroidInAncestor(inAncestor, &s.anim, false, nullptr));
}

// --- interpolation, resampling, smoothing -------------------------------------------------------------

TEST(AnimMotionEdit, InterpolateIntoMotion)
{
    Scene s({1, 5, 9, 12}, translationsOnly());
    VaMotion out;
    ASSERT_TRUE(s.anim.interpolateIntoMotion(3, 10, &out, nullptr, nullptr));
    std::vector<int> got;
    for (int i = 0; i < out.numFrames(); ++i) got.push_back(out.frameAt(i)->id());
    EXPECT_EQ(got, std::vector<int>({1, 5, 6, 7, 8, 9, 12}));
    const float v5 = s.motion->findConstFrame(5)->value(2), v9 = s.motion->findConstFrame(9)->value(2);
    // Frame 6 is (6 - 5) / (9 - 5) = 0.25 of the way from key 5 to key 9.
    EXPECT_NEAR(out.findConstFrame(6)->value(2), v5 + 0.25f * (v9 - v5), 1e-5f);
    EXPECT_NEAR(out.findConstFrame(8)->value(2), v5 + 0.75f * (v9 - v5), 1e-5f);

    VaMotion stopped;
    EXPECT_FALSE(s.anim.interpolateIntoMotion(
        3, 10, &stopped, [](VagAnim*, VaMotion*, void*, int f) { return f < 7; }, nullptr));
    // Past the last keyed frame nothing is made.
    VaMotion tail;
    // Here 12 is the one key in the range, so there is no pair to interpolate between and the
    // output is the four original keys.
    ASSERT_TRUE(s.anim.interpolateIntoMotion(10, 20, &tail, nullptr, nullptr));
    EXPECT_EQ(tail.numFrames(), 4);
}

TEST(AnimMotionEdit, FrameCountsAndSmallRanges)
{
    // The counts fit length divided by mean rate, plus one: 100 / 0.5 + 1 = 201, and rates 2 and 0
    // average 1, giving 11. A mean of zero, a NaN and a count too large for an int give 0.
    struct Case {
        int a, b;
        float ra, rb;
        int expected;
    } cases[] = {{1, 11, 1, 1, 11},         {1, 11, 2, 0, 11},
                 {1, 11, 0, 0, 0},          {1, 11, 1, -1, 0},
                 {0, 100, 0.5f, 0.5f, 201}, {0, 10, std::numeric_limits<float>::quiet_NaN(), 1, 0},
                 {0, 10, 1e-30f, 1e-30f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(VagAnim::resampledFrameCount(c.a, c.b, c.ra, c.rb), c.expected) << c.a << " " << c.b << " " << c.ra;

    Scene s(range(1, 10));
    VaMotion target = *s.motion;
    const VaMotion before = target;
    // Two neighbouring frames have nothing between them to resample, so the call succeeds without
    // a change.
    EXPECT_TRUE(s.anim.resampleBodyRange(&target, s.body(2), true, 3, 4, nullptr, nullptr, nullptr));
    EXPECT_TRUE(target == before);
    // The identity resampling of a range rewrites its frames with themselves.
    EXPECT_TRUE(s.anim.resampleBodyRange(&target, nullptr, false, 2, 8, nullptr, nullptr, nullptr));
    EXPECT_TRUE(target == before);
    // Missing target frames are passed over.
    VaMotion sparse;
    EXPECT_TRUE(s.anim.resampleBodyRange(&sparse, s.body(2), true, 2, 8, nullptr, nullptr, nullptr));

    const VtArray<int> noKeys;
    VtArray<VagBody*> bodies(1, s.body(2));
    const VaMotion own = *s.motion;
    s.anim.transferBodyChanges(&target, noKeys, bodies, 1);
    EXPECT_TRUE(*s.motion == own);
    s.anim.matchAllBodies(&target, 1, 9, 1, nullptr);  // the same motion: no change
    EXPECT_TRUE(*s.motion == own);
}

// Even motion must pass through the smoothing unchanged, while a single odd frame is pulled
// towards its neighbours.
TEST(AnimMotionEdit, SmoothingKeepsSteadyMotionAndDampsASpike)
{
    Scene s(range(1, 20), translationsOnly());
    // Body 2 moves steadily along x; body 5 stands still.
    for (int i = 0; i < s.motion->numFrames(); ++i) {
        VaFrame* f = s.motion->frameAt(i);
        f->setAllValues(0.0f);
        f->setValue(1, 0.5f * float(f->id()));
    }
    // The frames were edited in the motion directly, so the animation's index is brought up to
    // date before it is used.
    s.anim.rebuildFrameIndex();
    const VaMotion steady = *s.motion;
    VaMotion out;
    ASSERT_TRUE(s.anim.smoothModel(&out, 1, 20, 2, nullptr, nullptr));
    EXPECT_TRUE(*s.motion == steady);  // the animation's own motion is left alone
    for (int n = 1; n <= 20; ++n) EXPECT_NEAR(out.findConstFrame(n)->value(1), 0.5f * float(n), 1e-4f) << n;

    s.motion->findFrame(10)->setValue(2, 4.0f);  // a one-frame spike in y
    const VaMotion spiked = *s.motion;
    ASSERT_TRUE(s.anim.smoothBodyTree(&out, s.body(2), false, 1, 20, 1, nullptr, nullptr));
    EXPECT_LT(std::fabs(out.findConstFrame(10)->value(2)), 3.0f);
    // The ends of the range keep their exact values, so the smoothed part joins what lies outside
    // it without a step.
    EXPECT_EQ(out.findConstFrame(1)->value(1), spiked.findConstFrame(1)->value(1));
    EXPECT_EQ(out.findConstFrame(2)->value(1), spiked.findConstFrame(2)->value(1));
    EXPECT_EQ(out.findConstFrame(20)->value(1), spiked.findConstFrame(20)->value(1));

    // Fewer than five frames in the range: nothing changes.
    ASSERT_TRUE(s.anim.smoothBodyTree(&out, s.body(2), false, 8, 11, 1, nullptr, nullptr));
    EXPECT_TRUE(out == spiked);
}

}  // namespace

namespace {

// The caller's data pointer must point to an int; each call adds one to it.
bool countFrames(VagAnim*, VaMotion*, void* data, int)
{
    ++*static_cast<int*>(data);
    return true;
}

bool refuse(VagAnim*, VaMotion*, void*, int)
{
    return false;
}

TEST(AnimMotionEdit, RangeToolsAndTheInterpolatorAdapters)
{
    Scene s(range(1, 9), translationsOnly());
    // The values grow linearly with the frame id: a bump on frame 3 is
    // undone by interpolating body 2 over 1..5, and body 5 keeps its own.
    const VaMotion linear = *s.motion;
    s.motion->findFrame(3)->setValue(1, 7.0f);
    s.motion->findFrame(3)->setValue(4, 7.0f);  // body 5's first variable
    // Body 1 has no variables, so the walk goes down to body 2 below it. Body 5 hangs on the root
    // beside that branch and keeps its bump.
    VagBodyInterpolateRange(s.body(1), s.motion.get(), s.mapping.get(), 1, 5, true, nullptr);
    EXPECT_NEAR(s.motion->findConstFrame(3)->value(1), linear.findConstFrame(3)->value(1), 1e-5f);
    EXPECT_EQ(s.motion->findConstFrame(3)->value(4), 7.0f);
    VaWritableBodyMapWrapper handle(nullptr, nullptr);
    ASSERT_TRUE(VagMappingBodyHandle(handle, s.mapping.get(), 5));
    // Body 3 is not mapped, so the lookup fails, but the handle stays on body 5, which the
    // interpolation below relies on.
    EXPECT_FALSE(VagMappingBodyHandle(handle, s.mapping.get(), 3));
    VagInterpolateBodyRange(*s.motion, 1, 5, handle, nullptr);
    EXPECT_NEAR(s.motion->findConstFrame(3)->value(4), linear.findConstFrame(3)->value(4), 1e-5f);
    VagInterpolateBodyRange(*s.motion, 1, 50, handle, nullptr);  // no frame 50: nothing

    int calls = 0;
    VaMotion target;
    // The last argument comes back to the callback as its data, which is how the calls are
    // counted.
    EXPECT_TRUE(s.anim.resampleFrames(2, 8, 4, &target, countFrames, 1.0f, 1.0f, &calls));
    EXPECT_GT(calls, 0);
    EXPECT_GT(target.numFrames(), 0);
    VaMotion refused;
    EXPECT_FALSE(s.anim.resampleFrames(2, 8, 4, &refused, refuse, 1.0f, 1.0f, nullptr));
    VaMotion replaced;
    EXPECT_TRUE(s.anim.replaceFrames(2, 8, 3, nullptr, &replaced, nullptr, nullptr));
    EXPECT_GT(replaced.numFrames(), 0);
    VaMotion inserted;
    EXPECT_TRUE(s.anim.insertFrames(2, 3, nullptr, &inserted, nullptr, 2.0f, nullptr));
    EXPECT_GT(inserted.numFrames(), 0);
}

// The move is a pure shift that body 2 could follow, but without rotations it doesn't count as
// free and stays where it is.
TEST(AnimMotionEdit, FreeTopBodiesAreTheOnlyOnesMovedFreely)
{
    Scene s(range(1, 5), translationsOnly());  // body 2 cannot turn, body 5 can
    const VtCoordSystem w2 = s.world(2, 3), w5 = s.world(5, 3);
    s.anim.transformFreeTopBodies(translation(0, 3, 0), 1, 5, true);
    expectMatrix(s.world(2, 3), w2, 2e-4f);
    expectMatrix(s.world(5, 3), times(w5, translation(0, 3, 0)), 2e-4f);
}

// The parents are cut at frames 6 and 4. Each child applies its own offset: 6 - 2 = 4 in ac and 4
// - 1 = 3 in bc, and the result goes to the target's child tc.
TEST(AnimMotionEdit, SpliceIntoWalksTheChildrenOfAllThreeTrees)
{
    Scene a(range(1, 30), translationsOnly()), b(range(1, 30), translationsOnly()), t(range(1, 30), translationsOnly());
    Scene ac(range(1, 30), translationsOnly()), bc(range(1, 30), translationsOnly()),
        tc(range(1, 30), translationsOnly());
    ASSERT_TRUE(a.anim.addChild(&ac.anim));
    ASSERT_TRUE(b.anim.addChild(&bc.anim));
    ASSERT_TRUE(t.anim.addChild(&tc.anim));
    ac.anim.setFrameOffset(2);
    bc.anim.setFrameOffset(1);
    std::vector<std::unique_ptr<VaMotion>> created;
    VtList<VagSpliceRecord> records;
    ASSERT_TRUE(a.anim.spliceMotionsInto(&t.anim, 6, 8, &b.anim, 4, nullptr, nullptr, nullptr, &records, created));
    // Both targets have motions of their own to write into, so nothing new is made for the caller
    // to own.
    EXPECT_TRUE(created.empty());
    ASSERT_EQ(records.count(), 2);
    EXPECT_EQ(records[1]->firstAnimation, &ac.anim);
    EXPECT_EQ(records[1]->firstFrom, 4);
    EXPECT_EQ(records[1]->secondFrom, 3);
    EXPECT_EQ(records[1]->resultAnimation, &tc.anim);
    EXPECT_FALSE(a.anim.spliceMotionsInto(&t.anim, 6, 8, &b.anim, 4, refuse, nullptr, nullptr, nullptr, created));
    // The children are declared after the parents and so destroyed first; the links are undone
    // before that.
    a.anim.removeChild(&ac.anim);
    b.anim.removeChild(&bc.anim);
    t.anim.removeChild(&tc.anim);
}

}  // namespace
