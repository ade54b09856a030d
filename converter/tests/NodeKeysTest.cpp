/*
 * Checks how keys on a node's channels are counted, timed and merged into a key range, and how
 * nodes are classed as animated, linkable or in need of an end bone. Each test builds its own
 * scene, places nodes and keys in it and compares the answers with expected values. The range
 * queries widen a start and stop held by the caller, so these need a starting value first, here
 * mostly the inverted one from EmptyKeyRange. A curve needs two keys to widen a range, while
 * single keys count as movement when their times differ.
 */
#include "converter/NodeKeys.h"
#include "converter/tests/EvalTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Key {
    const char* channel;
    double seconds;
};

// Single keys on X at 1 s and Z at 2 s show where the queries part: the times differ, so the node
// is keyed, yet neither curve has two keys, so no range comes back.
TEST(NodeKeys, KeyPatternTable)
{
    struct Case {
        const char* name;
        std::vector<Key> translationKeys;
        std::vector<Key> rotationKeys;
        // A group without keys stands at time 0 for eitherKeyed. Three single translation keys at
        // 1 s are therefore false in the first column but true in the second, since 1 differs from
        // 0.
        bool translationKeyed, eitherKeyed, translationHasKeys, tookPart;
        double rangeStart, rangeStop;
    } cases[] = {
        {"no keys", {}, {}, false, false, false, false, 0, 0},
        {"single keys at one time", {{"X", 1}, {"Y", 1}, {"Z", 1}}, {}, false, true, true, false, 0, 0},
        {"single keys at two times", {{"X", 1}, {"Z", 2}}, {}, true, true, true, false, 0, 0},
        {"two keys", {{"Y", 0.5}, {"Y", 2}}, {}, true, true, true, true, 0.5, 2},
        // A lone rotation key at 5 s differs from "no translation key" (0).
        {"lone rotation key", {}, {{"X", 5}}, false, true, false, false, 0, 0},
        {"same single time in both groups", {{"X", 3}}, {{"Z", 3}}, false, false, true, false, 0, 0},
        {"rotation range", {}, {{"X", -1}, {"X", 4}, {"Z", 2}, {"Z", 6}}, false, true, false, true, -1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EvalTestScene s;
        FbxNode* n = s.node("n", nullptr, EvalTestScene::kNull);
        double v = 0;
        for (const Key& k : c.translationKeys) s.key(n->LclTranslation, k.channel, k.seconds, ++v);
        for (const Key& k : c.rotationKeys) s.key(n->LclRotation, k.channel, k.seconds, ++v);
        EXPECT_EQ(TranslationKeyed(n), c.translationKeyed);
        EXPECT_EQ(TranslationOrRotationKeyed(n), c.eitherKeyed);
        EXPECT_EQ(TranslationHasKeys(n), c.translationHasKeys);
        EXPECT_EQ(RotationHasKeys(n), !c.rotationKeys.empty());
        EXPECT_EQ(IsAnimatedNode(n), c.eitherKeyed);  // a null node is animated only when keyed
        EXPECT_EQ(TranslationAndRotationKeyCount(n), int(c.translationKeys.size() + c.rotationKeys.size()));
        EXPECT_EQ(HasTranslationOrRotationKeys(n), !c.translationKeys.empty() || !c.rotationKeys.empty());
        // Counts the keys of each translation channel straight from the table and keeps the
        // highest: Y at 0.5 s and 2 s gives 2, one key each on X, Y and Z gives 1.
        int largest = 0;
        for (const char* channel : {"X", "Y", "Z"}) {
            int count = 0;
            for (const Key& k : c.translationKeys) count += std::string(k.channel) == channel ? 1 : 0;
            largest = std::max(largest, count);
        }
        EXPECT_EQ(LargestTranslationKeyCount(n), largest);
        FbxTime start, stop;
        // The range starts inverted, so the first curve that takes part sets both ends. X at -1 s
        // and 4 s with Z at 2 s and 6 s then merge to -1 through 6.
        EmptyKeyRange(start, stop);
        EXPECT_EQ(NodeKeyRange(n, start, stop), c.tookPart);
        if (c.tookPart) {
            EXPECT_DOUBLE_EQ(start.GetSecondDouble(), c.rangeStart);
            EXPECT_DOUBLE_EQ(stop.GetSecondDouble(), c.rangeStop);
        } else {
            EXPECT_DOUBLE_EQ(start.GetSecondDouble(), 99999999.0);
            EXPECT_DOUBLE_EQ(stop.GetSecondDouble(), -99999999.0);
        }
    }
}

TEST(NodeKeys, SingleKeyTimeHandedBack)
{
    EvalTestScene s;
    FbxNode* n = s.node("n");
    // Starts non-zero, so the 0 expected below must have been written by the call.
    FbxTime t(123);
    EXPECT_FALSE(ScalingKeyed(n, &t));
    EXPECT_EQ(t.Get(), 0);
    s.key(n->LclScaling, "Z", 2.5, 2.0);
    EXPECT_FALSE(ScalingKeyed(n, &t));
    EXPECT_DOUBLE_EQ(t.GetSecondDouble(), 2.5);
    // The times 1.0 and 2.5 differ, so the scaling is keyed although each curve still has one key.
    s.key(n->LclScaling, "X", 1.0, 2.0);
    EXPECT_TRUE(ScalingKeyed(n, &t));
}

TEST(NodeKeys, ExtendKeyRangeNeedsTwoKeys)
{
    EvalTestScene s;
    FbxNode* n = s.node("n");
    FbxAnimCurve* c = s.key(n->LclTranslation, "X", 3.0, 1.0);
    // Both ends start at 0, not inverted, so keys at 3 s and 7 s can move the stop alone.
    FbxTime start(0), stop(0);
    EXPECT_FALSE(ExtendKeyRange(c, start, stop));
    EXPECT_FALSE(ExtendKeyRange(nullptr, start, stop));
    // The key joins the curve that c already points to, giving it the second key the range needs.
    s.key(n->LclTranslation, "X", 7.0, 1.0);
    EXPECT_TRUE(ExtendKeyRange(c, start, stop));
    EXPECT_EQ(start.Get(), 0);  // only widened
    EXPECT_DOUBLE_EQ(stop.GetSecondDouble(), 7.0);
}

// A keyed scale moves what hangs below the node: its keys widen the range
// like those of the other channels (and a single key does not).
TEST(NodeKeys, ScalingCurvesWidenTheRange)
{
    EvalTestScene s;
    FbxNode* n = s.node("n", nullptr, EvalTestScene::kSkeleton);
    FbxTime start, stop;
    EmptyKeyRange(start, stop);
    s.key(n->LclScaling, "Y", 4.0, 2.0);
    EXPECT_FALSE(NodeKeyRange(n, start, stop));
    s.key(n->LclScaling, "Y", 0.5, 1.0);
    EXPECT_TRUE(NodeKeyRange(n, start, stop));
    EXPECT_DOUBLE_EQ(start.GetSecondDouble(), 0.5);
    EXPECT_DOUBLE_EQ(stop.GetSecondDouble(), 4.0);
    s.key(n->LclTranslation, "X", 1.0, 0.0);
    s.key(n->LclTranslation, "X", 6.0, 1.0);
    // Without this reset the old ends would hide where the new ones come from: 0.5 is the
    // scaling's start, 6 the translation's stop.
    EmptyKeyRange(start, stop);
    EXPECT_TRUE(NodeKeyRange(n, start, stop));
    EXPECT_DOUBLE_EQ(start.GetSecondDouble(), 0.5);
    EXPECT_DOUBLE_EQ(stop.GetSecondDouble(), 6.0);
}

TEST(NodeKeys, CameraCurvesWidenTheRange)
{
    EvalTestScene s;
    FbxNode* cam = s.node("cam", nullptr, EvalTestScene::kCamera);
    FbxCamera* camera = cam->GetCamera();
    // Focal length lives on the camera attribute and is a single value, hence no channel name; the
    // range has to look beyond the node's own transform.
    s.key(camera->FocalLength, nullptr, 1.0, 35);
    s.key(camera->FocalLength, nullptr, 9.0, 50);
    FbxTime start, stop;
    EmptyKeyRange(start, stop);
    EXPECT_TRUE(NodeKeyRange(cam, start, stop));
    EXPECT_DOUBLE_EQ(start.GetSecondDouble(), 1.0);
    EXPECT_DOUBLE_EQ(stop.GetSecondDouble(), 9.0);
}

// A skeleton or camera counts as animated without keys, a null when keyed, and a node without an
// attribute not even then.
TEST(NodeKeys, NodeKindTable)
{
    EvalTestScene s;
    FbxNode* keyedNull = s.node("keyedNull", nullptr, EvalTestScene::kNull);
    s.key(keyedNull->LclTranslation, "X", 0, 0);
    s.key(keyedNull->LclTranslation, "X", 1, 1);
    FbxNode* plainNull = s.node("plainNull", nullptr, EvalTestScene::kNull);
    FbxNode* skeleton = s.node("skeleton", plainNull, EvalTestScene::kSkeleton);
    FbxNode* camera = s.node("camera", nullptr, EvalTestScene::kCamera);
    FbxNode* bare = s.node("bare");
    s.key(bare->LclRotation, "X", 0, 0);
    s.key(bare->LclRotation, "X", 1, 1);
    FbxNode* chainTop = s.node("chainTop", keyedNull, EvalTestScene::kSkeleton);
    FbxNode* chainEnd = s.node("chainEnd", chainTop, EvalTestScene::kSkeleton);

    struct Case {
        FbxNode* node;
        int type;
        bool animated;
        // Null where the node itself is not animated. chainEnd climbs past chainTop to keyedNull,
        // while skeleton stops at itself under the unkeyed null.
        FbxNode* top;
    } cases[] = {
        {keyedNull, kNullNodeType, true, keyedNull},
        {plainNull, kNullNodeType, false, nullptr},
        {skeleton, kSkeletonNodeType, true, skeleton},
        {camera, kCameraNodeType, true, camera},
        {bare, kNoAttributeType, false, nullptr},  // keyed, but no attribute
        {chainTop, kSkeletonNodeType, true, keyedNull},
        {chainEnd, kSkeletonNodeType, true, keyedNull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node->GetName());
        EXPECT_EQ(NodeAttributeType(c.node), c.type);
        EXPECT_EQ(IsAnimatedNode(c.node), c.animated);
        EXPECT_EQ(TopAnimatedAncestor(c.node), c.top);
        EXPECT_EQ(IsAnimRoot(c.node), c.top == c.node);
    }
    EXPECT_TRUE(IsNullNode(keyedNull));
    EXPECT_TRUE(IsSkeletonNode(skeleton));
    EXPECT_TRUE(IsCameraNode(camera));
    EXPECT_FALSE(IsMeshNode(camera));
    EXPECT_TRUE(IsTopNode(s.scene->GetRootNode()));
    EXPECT_FALSE(IsTopNode(bare));
    EXPECT_TRUE(IsLinkableNode(skeleton, nullptr));
    EXPECT_FALSE(IsLinkableNode(plainNull, nullptr));
    // Being listed by name makes an otherwise unlinkable null linkable.
    LimitedDofsList dofs;
    LimitedDofsEntry entry;
    entry.name = "plainNull";
    dofs.append(entry);
    EXPECT_TRUE(IsLinkableNode(plainNull, &dofs));

    EXPECT_TRUE(SubtreeHasSkeleton(plainNull));
    EXPECT_TRUE(SubtreeHasSkeleton(s.scene->GetRootNode()));
    EXPECT_FALSE(SubtreeHasSkeleton(camera));
    // Nearest the top: the keyed null (not its skeleton chain), the
    // skeleton under the unkeyed null, the camera; never the bare node.
    VtList<FbxNode*> top;
    TopAnimatedNodesBelow(s.scene->GetRootNode(), top);
    std::vector<FbxNode*> found;
    for (int i = 0; i < top.count(); ++i) found.push_back(*top[i]);
    EXPECT_EQ(found, (std::vector<FbxNode*>{keyedNull, skeleton, camera}));
}

TEST(NodeKeys, EndBonesAndTypeNames)
{
    EvalTestScene s;
    FbxNode* unset = s.node("unset", nullptr, EvalTestScene::kSkeleton);
    FbxNode* root = s.node("root", nullptr, EvalTestScene::kSkeleton);
    root->GetSkeleton()->SetSkeletonType(FbxSkeleton::eRoot);
    FbxNode* limb = s.node("limb", nullptr, EvalTestScene::kSkeleton);
    limb->GetSkeleton()->SetSkeletonType(FbxSkeleton::eLimbNode);
    FbxNode* effector = s.node("effector", nullptr, EvalTestScene::kSkeleton);
    effector->GetSkeleton()->SetSkeletonType(FbxSkeleton::eEffector);
    FbxNode* mesh = s.node("mesh", nullptr, EvalTestScene::kMesh);
    // A skeleton whose type was never set is treated like a root; of the types tried, the limb
    // node alone does without an end bone.
    EXPECT_TRUE(NeedsEndBone(unset));
    EXPECT_TRUE(NeedsEndBone(root));
    EXPECT_FALSE(NeedsEndBone(limb));
    EXPECT_TRUE(NeedsEndBone(effector));
    EXPECT_FALSE(NeedsEndBone(mesh));

    EXPECT_STREQ(NodeAttributeTypeName(0), "UNKNOWN");
    EXPECT_STREQ(NodeAttributeTypeName(4), "MESH");
    // 21 is the last value with a name here; 22 and -1, just outside the two ends, get the fixed
    // text for invalid types.
    EXPECT_STREQ(NodeAttributeTypeName(21), "LINE");
    EXPECT_STREQ(NodeAttributeTypeName(22), "INVALID TYPE");
    EXPECT_STREQ(NodeAttributeTypeName(-1), "INVALID TYPE");
    std::ostringstream os;
    PrintNodeAttributeType(os, mesh);
    PrintNodeAttributeType(os, s.node("bare"));
    EXPECT_EQ(os.str(), "mesh: MESH\nbare: No Attribute\n");
    EXPECT_STREQ(NodeAttributeTypeName(mesh), "MESH");
    EXPECT_STREQ(NodeAttributeTypeName(s.node("bare2")), "NODE HAS NO ATTRIBUTE");
}

}  // namespace
