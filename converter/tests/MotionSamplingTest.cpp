/*
 * Samples animated scenes into motions and compares them with what the FBX scene evaluates at the
 * same times. Build turns a scene into components with bodies and then mappings; Sample fills one
 * component's motion, from which the body globals are computed. At the 30 frames a second used
 * here, frame n stands at (n - 1) / 30 seconds, so frame 1 is time 0. Each sampling hangs a new
 * motion on the component, so a test deletes or takes over the old one first. The message list and
 * takeState outlive a sampling and are cleared where a later check depends on them.
 */
#include "converter/IdentityBodies.h"
#include "converter/MotionSampling.h"
#include "converter/ConverterMath.h"
#include "converter/NodeKeys.h"
#include "converter/NodeTransform.h"
#include "converter/tests/EvalTestScene.h"
#include "model/VaBody.h"
#include "model/VaModel.h"
#include "motion/VaFrame.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "motion/VaPoseEval.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtTimecode.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

class Components {
public:
    ~Components()
    {
        // next() answers the current component and steps on, so the loop has no increment. A
        // motion still attached is deleted here; a test that deletes one by hand must sample again
        // or set it to null before this runs.
        for (VtListIterator<AnimComponent> it(list); !it.atEnd();) delete it.next()->identityMotion();
        ReleaseIdentityObjects(list);
    }
    VtList<AnimComponent> list;
    AnimComponent& at(int i) { return *list[i]; }
};

// Builds the components and mappings of a scene, quietly.
void Build(Components& c, FbxScene* scene, bool singleAnim)
{
    testing::internal::CaptureStderr();
    ASSERT_TRUE(BuildIdentityBodies(c.list, scene, false, false, singleAnim));
    ASSERT_TRUE(BuildIdentityMappings(c.list, false, true));
    testing::internal::GetCapturedStderr();
}

// Samples one component and answers what went to standard output.
std::string Sample(AnimComponent& component, FbxScene* scene, int first, int last, double rate = 30.0)
{
    // Only standard output is captured, so a test may capture stderr around this call at the same
    // time.
    testing::internal::CaptureStdout();
    bool ok = SampleIdentityMotion(component, scene, false, first, last, FbxTime::eFrames30, rate);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    return out;
}

// hips (skeleton, keyed) > knee (skeleton, keyed, rotation pivot).
struct Legs {
    EvalTestScene s;
    FbxNode *hips, *knee;
    Legs()
    {
        hips = s.node("hips", nullptr, EvalTestScene::kSkeleton);
        knee = s.node("knee", hips, EvalTestScene::kSkeleton);
        s.key(hips->LclTranslation, "X", 0.0, 0.0);
        // X grows by 30 units a second, so with 30 frames a second its value at frame n is n - 1,
        // up to frame 31.
        s.key(hips->LclTranslation, "X", 1.0, 30.0);
        s.key(hips->LclRotation, "Z", 0.0, 0.0);
        s.key(hips->LclRotation, "Z", 1.0, 90.0);
        knee->LclTranslation.Set(FbxDouble3(0, -2, 0));
        s.key(knee->LclRotation, "X", 0.0, 0.0);
        s.key(knee->LclRotation, "X", 2.0, 45.0);
    }
};

TEST(MotionSampling, FramesTimesAndDots)
{
    Legs legs;
    Components c;
    Build(c, legs.s.scene, false);
    ASSERT_EQ(c.list.count(), 2);  // hips' component and the (empty) scene one
    AnimComponent& hips = c.at(0);

    EXPECT_EQ(Sample(hips, legs.s.scene, 1, 1), "\n");  // one frame, at time 0
    ASSERT_EQ(hips.identityMotion()->numFrames(), 1);
    EXPECT_FLOAT_EQ(hips.identityMotion()->findFrame(1)->value(1), 0.0f);
    delete hips.identityMotion();

    EXPECT_EQ(Sample(hips, legs.s.scene, 1, 250), "..\n");  // frames 100 and 200
    const VaMotion* m = hips.identityMotion();
    ASSERT_EQ(m->numFrames(), 250);
    // Six variables for each of the two joints. Values are counted from 1, so 1 is the x
    // translation of the hips and 7 that of the knee.
    EXPECT_EQ(m->numVariables(), 12);
    EXPECT_FLOAT_EQ(m->findFrame(31)->value(1), 30.0f);   // frame 31 is exactly 1.0 s
    EXPECT_FLOAT_EQ(m->findFrame(16)->value(1), 15.0f);
    EXPECT_NEAR(m->findFrame(31)->value(6), 1.5707964f, 1e-5);  // rz of hips, radians
    EXPECT_FALSE(m->findFrame(31)->hasMasterTimecode());
    EXPECT_FALSE(vtMessages.hasMessages());
    delete hips.identityMotion();

    // Keys before time 0: frames from 1 and one warning.
    Sample(hips, legs.s.scene, -3, 5);
    // Asked for frames -3 to 5, the sampler keeps 1 to 5.
    ASSERT_EQ(hips.identityMotion()->numFrames(), 5);
    EXPECT_NE(hips.identityMotion()->findFrame(1), nullptr);
    ASSERT_TRUE(vtMessages.topIsWarning());
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "Keys in negative time are being ignored.");
    vtMessages.clear();
}

TEST(MotionSampling, PosesAreRelativeToTheParentsBodyFrame)
{
    Legs legs;
    legs.knee->SetRotationPivot(FbxNode::eSourcePivot, FbxVector4(0, 1, 0));
    Components c;
    Build(c, legs.s.scene, true);
    AnimComponent& scene = c.at(0);
    Sample(scene, legs.s.scene, 1, 61);
    const VaMotion* m = scene.identityMotion();
    const VaBody* knee = scene.identityModel()->body(2);
    ASSERT_STREQ(knee->name().c_str(), "knee");
    for (int frame : {1, 16, 31, 61}) {
        SCOPED_TRACE(frame);
        const VaFrame* f = m->findFrame(frame);
        ASSERT_NE(f, nullptr);
        // The knee's joint: its pivot (0, -1, 0) in the hips' frame.
        EXPECT_NEAR(f->value(7), 0.0f, 1e-5);
        // The knee's translation (0, -2, 0) plus its pivot (0, 1, 0) gives (0, -1, 0). It stays
        // there while the knee turns, since the pivot is the centre of the turn.
        EXPECT_NEAR(f->value(8), -1.0f, 1e-5);
        VtCoordSystem g = VaComputeFrameGlobalCoordSystem(knee, *scene.identityMapping(), *f);
        FbxTime t = EvalTestScene::seconds((frame - 1) / 30.0);
        // At frame 31 the hips stand at (30, 0, 0) turned 90 degrees about z, which takes (0, -1,
        // 0) to (1, 0, 0) and the joint to (31, 0, 0).
        FbxVector4 joint = legs.hips->EvaluateGlobalTransform(t).MultT(FbxVector4(0, -1, 0));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.m[3][i], joint[i], 1e-4) << i;
    }
}

TEST(MotionSampling, TimecodeStampsTheStartingNode)
{
    Legs legs;
    const char* names[4] = {"ZTRHour", "ZTRMinute", "ZTRSecond", "ZTRFrame"};
    for (int i = 0; i < 4; ++i) {
        FbxProperty p = FbxProperty::Create(legs.hips, FbxDoubleDT, names[i]);
        // A user property takes curves when it is marked animatable, so this has to come before
        // the key is set.
        p.ModifyFlag(FbxPropertyFlags::eAnimatable, true);
        legs.s.key(p, nullptr, 0.0, i + 1.0);
    }
    Components c;
    Build(c, legs.s.scene, false);
    EXPECT_EQ(Sample(c.at(0), legs.s.scene, 1, 3), "\n  Motion timecode source node was: hips\n");
    const VaFrame* f = c.at(0).identityMotion()->findFrame(2);
    ASSERT_TRUE(f->hasMasterTimecode());
    VtTimecodeParts parts;
    parts.unpack(f->timecode("master"));
    // The four properties hold 1, 2, 3 and 4 in the order hour, minute, second, frame; the last
    // part stays 0.
    EXPECT_EQ(parts, VtTimecodeParts(1, 2, 3, 4, 0));
    // The scene-wide component has no anim root: no timecode.
    EXPECT_EQ(Sample(c.at(1), legs.s.scene, 1, 3), "\n");
    EXPECT_FALSE(c.at(1).identityMotion()->findFrame(1)->hasMasterTimecode());
}

// A long take is sampled on several threads: the frames, the progress, the
// timecodes and the report of an invalid value are those of sampling it one
// frame after the other.
// With many nodes the take goes in several blocks, each walked by the
// helpers while the frames of the one before are taken in order; without
// timecodes the blocks away from the invalid value go in whole.
void SampleLongTakeAsFrameByFrame(int nodes, bool timecodes)
{
    EvalTestScene s;
    std::vector<FbxNode*> chain;
    // The nodes form one long chain, so the pose of each depends on all above it. At least eight
    // nodes are needed, as the broken curve is on number 7 counted from 0.
    for (int i = 0; i < nodes; ++i) {
        std::string name = "n" + std::to_string(i);
        FbxNode* n = s.node(name.c_str(), chain.empty() ? nullptr : chain.back(), EvalTestScene::kSkeleton);
        n->LclTranslation.Set(FbxDouble3(0, 1, 0));
        for (int k = 0; k <= 8; ++k) {
            // Keys shift by 0.37 seconds per node, so the curves change segment at different
            // frames along the chain.
            double t = 10.0 * k + 0.37 * i;
            s.key(n->LclRotation, "X", t, 40.0 * std::sin(0.3 * i + k));
            s.key(n->LclRotation, "Z", t + 3.0, 25.0 * std::cos(0.2 * i - k));
            s.key(n->LclTranslation, "Y", t + 1.0, 1.0 + 0.1 * k);
        }
        chain.push_back(n);
    }
    // An invalid key half way through the take: the frames next to it.
    FbxAnimCurve* broken = s.key(chain[7]->LclRotation, "Y", 40.0, 1.0);
    // Neighbouring keys at 39 and 41 seconds confine the effect of the invalid value to the frames
    // between them, about 1171 to 1231 of 2400.
    s.key(chain[7]->LclRotation, "Y", 39.0, 0.0);
    s.key(chain[7]->LclRotation, "Y", 41.0, 0.0);
    broken->KeySetValue(broken->KeyFind(EvalTestScene::seconds(40.0)), std::nanf(""));
    const char* names[4] = {"ZTRHour", "ZTRMinute", "ZTRSecond", "ZTRFrame"};
    for (int i = 0; i < (timecodes ? 4 : 0); ++i) {
        FbxProperty p = FbxProperty::Create(chain[0], FbxDoubleDT, names[i]);
        p.ModifyFlag(FbxPropertyFlags::eAnimatable, true);
        s.key(p, nullptr, 0.0, i + 1.0);
        s.key(p, nullptr, 50.0, i + 2.0);
    }
    Components c;
    Build(c, s.scene, false);
    AnimComponent& take = c.at(0);
    const int last = 2400;

    // The flag carries over from one sampling to the next and holds back further reports, so it is
    // cleared before each of the two passes.
    takeState.invalidValueReported = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Sample(take, s.scene, 1, last),
              std::string(last / 100, '.') + (timecodes ? "\n  Motion timecode source node was: n0\n" : "\n"));
    const std::string wholeReport = testing::internal::GetCapturedStderr();
    std::unique_ptr<VaMotion> whole(take.identityMotion());
    // The unique_ptr now owns the motion; a pointer left in the component would be deleted a
    // second time by Components.
    take.setIdentityMotion(nullptr);
    EXPECT_EQ(wholeReport.rfind("invalid value for n7 ry at time 39", 0), 0u) << wholeReport;

    takeState.invalidValueReported = false;
    testing::internal::CaptureStderr();
    ASSERT_EQ(whole->numFrames(), last);
    for (int i = 1; i <= last; ++i) {
        // Frame i is sampled as a take of its own. The flag is not reset inside the loop, so the
        // first invalid frame gives the one report that must equal the long take's.
        Sample(take, s.scene, i, i);
        std::unique_ptr<VaMotion> one(take.identityMotion());
        take.setIdentityMotion(nullptr);
        const VaFrame* a = whole->frameAt(i - 1);
        const VaFrame* b = one->frameAt(0);
        ASSERT_TRUE(*a == *b) << "frame " << i;
        ASSERT_EQ(a->hasMasterTimecode(), timecodes) << "frame " << i;
        if (timecodes) {
            ASSERT_EQ(a->timecode("master"), b->timecode("master")) << "frame " << i;
        }
        // 0.0 and -0.0 compare equal, so the signs are compared apart.
        for (int v = 1; v <= a->numVariables(); ++v)
            ASSERT_EQ(std::signbit(a->value(v)), std::signbit(b->value(v))) << "frame " << i;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), wholeReport);
    EXPECT_FALSE(vtMessages.hasMessages());
    takeState.invalidValueReported = false;
}

TEST(MotionSampling, LongTakesSampleAsFrameByFrame)
{
    SampleLongTakeAsFrameByFrame(25, true);
    SampleLongTakeAsFrameByFrame(300, true);  // blocks of 1024 frames
    // 2400 frames in blocks of 1024 make three blocks, and the invalid value lies in the second,
    // so this call has a block free of it on either side.
    SampleLongTakeAsFrameByFrame(300, false);
}

TEST(MotionSampling, KeyRangeAndEmptyComponent)
{
    Legs legs;
    Components c;
    Build(c, legs.s.scene, true);
    FbxTime start, stop;
    FbxNode *startNode = nullptr, *stopNode = nullptr;
    ASSERT_TRUE(ComponentKeyRange(c.at(0).nodeMap(), start, startNode, stop, stopNode));
    EXPECT_DOUBLE_EQ(start.GetSecondDouble(), 0.0);
    EXPECT_DOUBLE_EQ(stop.GetSecondDouble(), 2.0);
    // Both joints have a key at time 0, and the start goes to the hips, the upper one. The latest
    // key, at 2 seconds, is the knee's.
    EXPECT_EQ(startNode, legs.hips);
    EXPECT_EQ(stopNode, legs.knee);

    // A component without nodes (sampled only when forced): frames, no values.
    AnimComponent empty;
    EXPECT_FALSE(ComponentKeyRange(empty.nodeMap(), start, startNode, stop, stopNode));
    Sample(empty, legs.s.scene, 1, 3);
    ASSERT_NE(empty.identityMotion(), nullptr);
    EXPECT_EQ(empty.identityMotion()->numFrames(), 3);
    EXPECT_EQ(empty.identityMotion()->numVariables(), 0);
    // This component is in no list, so nothing else deletes its motion.
    delete empty.identityMotion();
}

TEST(MotionSampling, PathAndWalk)
{
    EvalTestScene s;
    FbxNode* a = s.node("a");
    FbxNode* b = s.node("b");
    FbxNode* b0 = s.node("b0", b);
    FbxNode* b1 = s.node("b1", b);
    FbxNode* b10 = s.node("b10", b1);
    VtArray<int> path = PathToNode(s.scene, b10);
    ASSERT_EQ(path.count(), 3);
    // One child index per level: b is child 1 of the root, b1 child 1 of b and b10 child 0 of b1.
    EXPECT_EQ(path[0], 1);
    EXPECT_EQ(path[1], 1);
    EXPECT_EQ(path[2], 0);
    EXPECT_EQ(PathToNode(s.scene, s.scene->GetRootNode()).count(), 0);

    // The walk follows the path, then poses the whole subtree at its end.
    NodePoseMap poses;
    ASSERT_TRUE(WalkNodePoses(poses, s.scene, FbxTime(0), PathToNode(s.scene, b1)));
    EXPECT_EQ(poses.count(a), 0u);
    EXPECT_EQ(poses.count(b0), 0u);
    EXPECT_EQ(poses.count(b), 1u);
    EXPECT_EQ(poses.count(b1), 1u);
    EXPECT_EQ(poses.count(b10), 1u);
    poses.clear();
    ASSERT_TRUE(WalkNodePoses(poses, s.scene, FbxTime(0), VtArray<int>()));
    // An empty path ends at the root itself, whose five descendants are posed without the root.
    EXPECT_EQ(poses.size(), 5u);

    // A node that cannot be composed stops the walk with its name.
    b1->SetRotationOrder(FbxNode::eSourcePivot, eSphericXYZ);
    // The spherical order takes effect once rotation is active, and it is one the composition
    // refuses.
    b1->SetRotationActive(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WalkNodePoses(poses, s.scene, FbxTime(0), VtArray<int>()));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "Unable to calculate position for node \"b1\".");
}

// ---- a keyed sample file ---------------------------------------------------

// The node's residual at a time (its geometry's place in its body frame),
// composed down from the root as the sampler hands it down; false when a
// node on the way is not comparable or the scale is not uniform.
bool Residual(FbxNode* n, const FbxTime& t, NodeTransformResult& r)
{
    FbxNode* parent = n->GetParent();
    NodeTransformResult p;
    // The recursion ends at a node directly below the scene root, for which p keeps its initial
    // values. A false from above passes down to all descendants, so a non-uniform scale takes the
    // whole subtree out of the comparison.
    if (parent && parent->GetParent() && !Residual(parent, t, p)) return false;
    EXPECT_TRUE(ComposeNodeTransform(n, t, true, true, p.residualTranslation, p.residualRotation, p.globalScale, r));
    return !r.globalScale.isNonUniform();
}

// Body globals of the identity motion, with each node's residual, against
// the layer's global transforms.
int CompareComponent(const AnimComponent& c, int first, int last)
{
    int compared = 0;
    for (const IdentityNodeMap::Entry& e : c.nodeMap()) {
        for (int frame = first; frame <= last; ++frame) {
            FbxTime t = EvalTestScene::seconds((frame - 1) / 30.0);
            NodeTransformResult r;
            if (!Residual(e.info.node, t, r)) continue;
            const VaFrame* f = c.identityMotion()->findFrame(frame);
            VtCoordSystem body = VaComputeFrameGlobalCoordSystem(e.body, *c.identityMapping(), *f);
            VtCoordSystem residual, ours;
            VtCoordSystemFromRotationTranslation(residual, r.residualRotation, r.residualTranslation);
            // The scale is applied to points before the residual's turn and shift, and the body's
            // global follows: point, scale, residual, body.
            VtCoordSystemPreScalePoint(residual, r.globalScale);
            VtCoordSystemMultiply(ours, residual, body);
            FbxAMatrix fbx = e.info.node->EvaluateGlobalTransform(t);
            double size = 1.0;
            // The translation tolerance grows with the largest coordinate, with 1 as the floor: at
            // 200 units it is 0.006.
            for (int i = 0; i < 3; ++i) size = std::max(size, std::fabs(fbx.Get(3, i)));
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(ours.m[i][j], fbx.Get(i, j), (i == 3 ? 3e-5 * size : 3e-5))
                        << e.info.node->GetName() << " frame " << frame << " element " << i << "," << j;
            ++compared;
        }
    }
    return compared;
}

TEST(MotionSampling, IdentityMotionsReproduceTheNodeGlobals)
{
    const char* files[] = {"fbx-samples/maya_transform_animation_7500_ascii.fbx",
                           "fbx-samples/maya_anim_linear_7700_ascii.fbx",
                           "fbx-samples/maya_pivot_offset_7700_ascii.fbx",
                           "fbx-samples/maya_child_pivots_7700_ascii.fbx",
                           "fbx-samples/maya_mixed_inherit_mode_7700_ascii.fbx",
                           "fbx-samples/blender_279_sausage_6100_ascii.fbx",
                           "fbx-samples/maya_anim_pivot_rotate_7700_ascii.fbx"};
    FENWIX_REQUIRE_SHARED("fbx-samples");
    int compared = 0;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        if (!fenwix_test::pathExists(fenwix_test::sharedPath(file))) continue;
        ImportedScene s(fenwix_test::sharedPath(file));
        ASSERT_TRUE(s.ok);
        Components c;
        Build(c, s.scene, false);
        for (int i = 0; i < c.list.count(); ++i) {
            FbxTime start, stop;
            FbxNode *startNode, *stopNode;
            int first = 1, last = 10;
            if (ComponentKeyRange(c.at(i).nodeMap(), start, startNode, stop, stopNode)) {
                // A start at 0 s and a stop at 2 s give frames 1 to 61. floor and ceil take in
                // keys that lie between frames, and the cap keeps at most 121 frames.
                first = int(std::floor(start.GetSecondDouble() * 30.0)) + 1;
                last = std::min(first + 120, int(std::ceil(stop.GetSecondDouble() * 30.0)) + 1);
            }
            Sample(c.at(i), s.scene, first, last);
            // Frames before 1 are not in the motion, so the comparison must not look them up.
            compared += CompareComponent(c.at(i), std::max(first, 1), last);
        }
    }
    // Files that are not present are skipped, so this count keeps the test from passing with next
    // to nothing compared.
    EXPECT_GT(compared, 100);
}

}  // namespace
