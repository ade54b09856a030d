/*
 * Builds small skinned scenes in memory and checks what their clusters turn into: bind placements
 * for the linked joints, groups of meshes that share joints, and body maps with free and locked
 * channels. CollectMeshLinks comes first in each test and fills the link records and the key
 * flags. ApplyMeshLinks then writes the placements back to the nodes, while LinkTransformedMapping
 * reads the same two results to number the variables. The node-to-body tables are shared by the
 * whole run, so the tests that fill them clear them before and after.
 */
#include "ModelTestScene.h"
#include "converter/ConverterUtils.h"
#include "converter/LimitedDofs.h"
#include "converter/MeshLinks.h"
#include "converter/NodeTransform.h"
#include "converter/tests/support/ConverterTestSupport.h"
#include "motion/VaBodyMap.h"
#include "motion/VaMapping.h"
#include "testing/FenwixTest.h"

#include <sstream>
#include <string>

namespace {

FbxAMatrix Trs(FbxVector4 t, FbxVector4 r)
{
    FbxAMatrix m;
    m.SetTRS(t, r, FbxVector4(1, 1, 1));
    return m;
}

void ExpectNear(const FbxAMatrix& a, const FbxAMatrix& b, double tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.Get(r, c), b.Get(r, c), tolerance) << r << "," << c;
}

// Every channel curve of the node on the take's layer: its key count and
// the time of its first key.
void ExpectSingleKeyAtZero(FbxNode* node)
{
    NodeCurveAccess access(node);
    for (int axis = 0; axis < 3; ++axis) {
        // Six curves are looked at, translation and rotation on each axis. A failed ASSERT leaves
        // this helper but not the test that called it.
        for (FbxAnimCurve* curve : {access.translationCurve(axis), access.rotationCurve(axis)}) {
            ASSERT_NE(curve, nullptr);
            ASSERT_EQ(curve->KeyGetCount(), 1) << node->GetName();
            EXPECT_EQ(curve->KeyGetTime(0).Get(), 0);
        }
    }
}

// A two-joint skin whose bind pose differs from the take's frame 0.
struct TwoBoneScene {
    TwoBoneScene()
    {
        // Runs before the nodes are made, so no entry keyed by a node of an earlier scene is left.
        ClearNodeTables();
        hips = s.node("hips", nullptr, EvalTestScene::kSkeleton);
        knee = s.node("knee", hips, EvalTestScene::kSkeleton);
        meshNode = s.node("legMesh");
        // One point per case of weighting: point 0 follows the hips alone, point 2 the knee alone,
        // and point 1 takes half from each, so the weights sum to 1 everywhere.
        mesh = BuildMesh(s.scene, meshNode, {FbxVector4(0, 0, 0), FbxVector4(0, 1, 0), FbxVector4(0, 2, 0)},
                         {{0, 1, 2}});
        // Frame 0: hips at (5, 0, 0), knee 2 up, animated.
        s.key(hips->LclTranslation, "X", 0.0, 5.0);
        s.key(hips->LclTranslation, "X", 1.0, 6.0);
        s.key(knee->LclTranslation, "Y", 0.0, 2.0);
        s.key(knee->LclRotation, "Z", 0.0, 0.0);
        s.key(knee->LclRotation, "Z", 1.0, 30.0);
        hipsBind = Trs(FbxVector4(0, 0, 0), FbxVector4(0, 0, 0));
        // At frame 0 the knee stands at (5, 2, 0) unturned, but it was bound at (0, 1, 0) with a
        // quarter turn about z. If the two were equal, a node left at its frame 0 pose would pass
        // for one moved to its bind.
        kneeBind = Trs(FbxVector4(0, 1, 0), FbxVector4(0, 0, 90));
        FbxSkin* skin = AddSkin(s.scene, mesh);
        AddCluster(s.scene, skin, hips, {{0, 1.0}, {1, 0.5}}, FbxCluster::eNormalize, hipsBind);
        AddCluster(s.scene, skin, knee, {{1, 0.5}, {2, 1.0}}, FbxCluster::eNormalize, kneeBind);
        camera = s.node("cam", nullptr, EvalTestScene::kCamera);
        s.key(camera->LclTranslation, "X", 0.0, 1.0);
        s.key(camera->LclTranslation, "X", 1.0, 2.0);
    }
    // This body runs before the members are destroyed, so the tables are emptied while the nodes
    // still exist.
    ~TwoBoneScene() { ClearNodeTables(); }

    EvalTestScene s;
    FbxNode *hips, *knee, *meshNode, *camera;
    FbxMesh* mesh;
    FbxAMatrix hipsBind, kneeBind;
};

TEST(MeshLinks, RekeyedJointsStandAtTheirBind)
{
    TwoBoneScene t;
    MeshLinkTransforms links;
    NodeKeyFlags flags;
    CollectMeshLinks(links, flags, t.s.scene, false);
    ASSERT_NE(LinkRecordOf(links, t.hips), nullptr);
    ASSERT_NE(LinkRecordOf(links, t.knee), nullptr);
    EXPECT_EQ(LinkRecordOf(links, t.meshNode), nullptr);
    // Flags are taken before re-keying.
    EXPECT_TRUE((*flags.find(t.hips))[0]);
    // Slot 0 stands for translation and slot 1 for rotation: the hips have two differing
    // translation keys, the knee two differing rotation keys, and the mesh node none.
    EXPECT_TRUE((*flags.find(t.knee))[1]);
    EXPECT_FALSE((*flags.find(t.meshNode))[0]);

    ASSERT_TRUE(ApplyMeshLinks(t.s.scene, links, flags));
    ExpectNear(NodeLocalTRSMatrix(t.hips, FbxTime(0)), t.hipsBind, 1e-4);
    // Keys hold local values, so the parent's bind is taken out of the knee's. The hips' bind is
    // the identity here, which leaves (0, 1, 0) and 90 degrees about z.
    ExpectNear(NodeLocalTRSMatrix(t.knee, FbxTime(0)), t.hipsBind.Inverse() * t.kneeBind, 1e-4);
    ExpectNear(NodeGlobalTRSMatrix(t.knee, FbxTime(0)), t.kneeBind, 1e-4);
    for (FbxNode* n : {t.hips, t.knee, t.meshNode}) ExpectSingleKeyAtZero(n);
    // The camera keeps its animation.
    EXPECT_EQ(NodeCurveAccess(t.camera).translationCurve(0)->KeyGetCount(), 2);
    // Both joints moved from frame 0.
    EXPECT_TRUE(LinkRecordOf(links, t.hips)->translationDiffers);
    // The knee's local offset goes from 2 up to 1 up and its turn from 0 to 90 degrees. The hips
    // move from x = 5 to 0 but are unturned in both poses, hence the one false flag.
    EXPECT_TRUE(LinkRecordOf(links, t.knee)->translationDiffers);
    EXPECT_TRUE(LinkRecordOf(links, t.knee)->rotationDiffers);
    EXPECT_FALSE(LinkRecordOf(links, t.hips)->rotationDiffers);
}

TEST(MeshLinks, UnlinkedNodesGetTheirComposedPlacement)
{
    EvalTestScene s;
    FbxNode* n = s.node("null", nullptr, EvalTestScene::kNull);
    n->LclTranslation.Set(FbxDouble3(1, 2, 3));
    // Pre-rotation counts only on a node whose rotation is active; without this the one set below
    // would be ignored.
    n->SetRotationActive(true);
    n->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(0, 0, 90));
    n->SetRotationPivot(FbxNode::eSourcePivot, FbxVector4(0, 1, 0));
    MeshLinkTransforms links;
    NodeKeyFlags flags;
    CollectMeshLinks(links, flags, s.scene, false);
    ASSERT_TRUE(ApplyMeshLinks(s.scene, links, flags));
    FbxAMatrix local = NodeLocalTRSMatrix(n, FbxTime(0));
    // Pivot and pre-rotation folded into the key: L + Rp - R Rp, and the
    // pivot is gone.
    EXPECT_NEAR(local.GetT()[0], 2.0, 1e-5);
    // Turning the pivot (0, 1, 0) by 90 degrees about z gives (-1, 0, 0), so (1, 2, 3) + (0, 1, 0)
    // - (-1, 0, 0) = (2, 3, 3).
    EXPECT_NEAR(local.GetT()[1], 3.0, 1e-5);
    EXPECT_NEAR(local.GetT()[2], 3.0, 1e-5);
    EXPECT_NEAR(local.GetR()[2], 90.0, 1e-4);
    // A pivot left on the node would be applied a second time, on top of the key that already
    // contains it.
    EXPECT_EQ(n->GetRotationPivot(FbxNode::eSourcePivot)[1], 0.0);
    ExpectSingleKeyAtZero(n);
}

TEST(MeshLinks, MeshesSharingAJointFormOneGroup)
{
    EvalTestScene s;
    FbxNode* joint = s.node("joint", nullptr, EvalTestScene::kSkeleton);
    FbxNode* other = s.node("other", nullptr, EvalTestScene::kSkeleton);
    FbxNode* m1 = s.node("m1");
    FbxNode* m2 = s.node("m2");
    FbxNode* m3 = s.node("m3");
    FbxMesh* meshes[3] = {BuildMesh(s.scene, m1, {FbxVector4(0, 0, 0)}, {}),
                          BuildMesh(s.scene, m2, {FbxVector4(0, 0, 0)}, {}),
                          BuildMesh(s.scene, m3, {FbxVector4(0, 0, 0)}, {})};
    const FbxAMatrix jointBind = TranslationMatrix(0, 3, 0);
    // m2 was bound 1 to the right of m1; both on the joint.
    AddCluster(s.scene, AddSkin(s.scene, meshes[0]), joint, {{0, 1.0}}, FbxCluster::eNormalize, jointBind);
    AddCluster(s.scene, AddSkin(s.scene, meshes[1]), joint, {{0, 1.0}}, FbxCluster::eNormalize, jointBind,
               TranslationMatrix(1, 0, 0));
    AddCluster(s.scene, AddSkin(s.scene, meshes[2]), other, {{0, 1.0}});
    MeshLinkTransforms links;
    NodeKeyFlags flags;
    CollectMeshLinks(links, flags, s.scene, false);
    FbxAMatrix c1, c2, c3;
    // GroupChain returns one node that stands for the mesh's group and writes the mesh's placement
    // within the group to its last argument. The matrices of two meshes can be related only when
    // the returned nodes are equal.
    FbxNode* r1 = GroupChain(links, m1, c1);
    FbxNode* r2 = GroupChain(links, m2, c2);
    FbxNode* r3 = GroupChain(links, m3, c3);
    EXPECT_EQ(r1, r2);
    EXPECT_NE(r1, r3);
    // m2 in m1's frame: one to the right.
    EXPECT_NEAR((c1.Inverse() * c2).GetT()[0], 1.0, 1e-9);
    // The first cluster seen owns the record; the link's placement is in
    // the first mesh's frame.
    ExpectNear(LinkRecordOf(links, joint)->meshBind, FbxAMatrix(), 1e-12);
    // m1 was bound at the identity, so the joint stands at (0, 3, 0) in its frame. Taken in m2's
    // frame it would come out at (-1, 3, 0).
    ExpectNear(LinkGlobal(links, joint), jointBind, 1e-9);
    ASSERT_EQ(links.linkMeshes.find(joint)->size(), 2u);
    EXPECT_EQ(links.linkMeshes.find(joint)->front(), m1);
}

TEST(MeshLinks, NonJointLinksNeedLinkNulls)
{
    // Both passes use the same three clusters: one on a null, one without a link and one on a
    // joint with weight 0. The option changes the outcome of the first alone.
    for (bool linkNulls : {false, true}) {
        EvalTestScene s;
        FbxNode* null = s.node("handle", nullptr, EvalTestScene::kNull);
        FbxNode* m = s.node("skin");
        FbxMesh* mesh = BuildMesh(s.scene, m, {FbxVector4(0, 0, 0)}, {});
        FbxSkin* skin = AddSkin(s.scene, mesh);
        AddCluster(s.scene, skin, null, {{0, 1.0}});
        AddCluster(s.scene, skin, nullptr, {{0, 1.0}});
        AddCluster(s.scene, skin, s.node("zero", nullptr, EvalTestScene::kSkeleton), {{0, 0.0}});
        MeshLinkTransforms links;
        NodeKeyFlags flags;
        // The cluster without a link is reported on stderr by its own name, which AddCluster sets
        // to "unlinked".
        testing::internal::CaptureStderr();
        CollectMeshLinks(links, flags, s.scene, linkNulls);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cluster unlinked had no link\n");
        EXPECT_EQ(LinkRecordOf(links, null) != nullptr, linkNulls);
        EXPECT_EQ(links.linkRecords.size(), linkNulls ? 1u : 0u);  // weight-0 cluster unused
        if (linkNulls) {
            EXPECT_EQ(vtMessages.top(), nullptr);
        } else {
            ASSERT_NE(vtMessages.top(), nullptr);
            EXPECT_TRUE(vtMessages.topIsWarning());
            EXPECT_STREQ(vtMessages.top()->text().c_str(),
                         "Non-joint node handle is linked to mesh skin, but -link_nulls has not been specified.");
        }
    }
}

// The body map of a body as "tx ty tz rz ry rx" codes with their ids.
std::string BodyMapText(const VaMapping& mapping, int bodyId)
{
    // Entries are written in the order the map holds them, which is how the tests see the rotation
    // order. An id of 0 means the channel is in the map but has no variable, so "tx0" is locked
    // and "ry1" is free.
    const VaUnlockedBodyMap* map = mapping.bodyMap(bodyId);
    if (!map) return "none";
    static const char* names[7] = {"?", "tx", "ty", "tz", "rx", "ry", "rz"};
    std::ostringstream out;
    for (int i = 0; i < map->count(); ++i) {
        int code = (*map)[i]->transformationType();
        int id = 0;
        switch (code) {
        case 1: id = map->txVariableId(); break;
        case 2: id = map->tyVariableId(); break;
        case 3: id = map->tzVariableId(); break;
        case 4: id = map->rxVariableId(); break;
        case 5: id = map->ryVariableId(); break;
        case 6: id = map->rzVariableId(); break;
        }
        out << (i ? " " : "") << names[code] << id;
    }
    return out.str();
}

TEST(LinkTransformedMapping, NodeFlagsDecideTheBodyMaps)
{
    ClearNodeTables();
    EvalTestScene s;
    FbxNode* root = s.node("root", nullptr, EvalTestScene::kSkeleton);       // anim root
    FbxNode* spine = s.node("spine", root, EvalTestScene::kSkeleton);        // skeleton
    FbxNode* prop = s.node("prop", spine, EvalTestScene::kNull);             // unkeyed null
    FbxNode* turning = s.node("turning", spine, EvalTestScene::kNull);       // rotation keyed
    s.key(turning->LclRotation, "Y", 0.0, 0.0);
    s.key(turning->LclRotation, "Y", 1.0, 10.0);
    FbxNode* sliding = s.node("sliding", spine, EvalTestScene::kNull);       // translation keyed
    s.key(sliding->LclTranslation, "X", 0.0, 0.0);
    s.key(sliding->LclTranslation, "X", 1.0, 1.0);
    FbxNode* growing = s.node("growing", spine, EvalTestScene::kNull);       // scaling keyed
    s.key(growing->LclScaling, "X", 0.0, 1.0);
    s.key(growing->LclScaling, "X", 1.0, 2.0);
    FbxNode* child = s.node("child", growing, EvalTestScene::kNull);         // parent scaling keyed
    FbxNode* bare = s.node("bare", spine);                                   // no attribute
    s.key(bare->LclRotation, "X", 0.0, 0.0);
    s.key(bare->LclRotation, "X", 1.0, 5.0);
    FbxNode* zyx = s.node("zyx", spine, EvalTestScene::kSkeleton);
    // The order alone has no effect, as FBX applies it only when rotation is active. This node has
    // both and "inactive" has just the order, which is why their rotation entries come out
    // reversed.
    zyx->SetRotationOrder(FbxNode::eSourcePivot, eEulerZYX);
    zyx->SetRotationActive(true);
    FbxNode* inactive = s.node("inactive", spine, EvalTestScene::kSkeleton);  // ZYX named, XYZ applied
    inactive->SetRotationOrder(FbxNode::eSourcePivot, eEulerZYX);
    FbxNode* grandchild = s.node("grandchild", child, EvalTestScene::kNull);  // grandparent scaling keyed
    FbxNode* steady = s.node("steady", spine, EvalTestScene::kNull);          // scaling keyed, one value
    s.key(steady->LclScaling, "Y", 0.0, 3.0);
    s.key(steady->LclScaling, "Y", 1.0, 3.0);
    FbxNode* nodes[] = {root, spine, prop, turning, sliding, growing, child, bare, zyx, inactive, grandchild, steady};
    // Bodies are numbered 1 to 12 in array order, and variables are handed out in that order too,
    // so one more free channel shifts the later ids.
    int id = 1;
    for (FbxNode* n : nodes) nodeBodyIds().insert(n, id++);
    MeshLinkTransforms links;
    NodeKeyFlags flags;
    CollectMeshLinks(links, flags, s.scene, false);
    VaMapping mapping;
    LinkTransformedMapping(mapping, links, flags, nullptr);
    // Ids are given as tx, ty, tz, rx, ry, rz, but for XYZ order the rotation entries stand as rz,
    // ry, rx.
    EXPECT_EQ(BodyMapText(mapping, 1), "tx1 ty2 tz3 rz6 ry5 rx4");
    EXPECT_EQ(BodyMapText(mapping, 2), "tx0 ty0 tz0 rz9 ry8 rx7");
    EXPECT_EQ(BodyMapText(mapping, 3), "none");
    EXPECT_EQ(BodyMapText(mapping, 4), "tx0 ty0 tz0 rz12 ry11 rx10");
    // Keyed translation frees all six channels, whereas keyed rotation on its own frees three.
    EXPECT_EQ(BodyMapText(mapping, 5), "tx13 ty14 tz15 rz18 ry17 rx16");
    EXPECT_EQ(BodyMapText(mapping, 6), "none");  // its own scaling keys free its children
    EXPECT_EQ(BodyMapText(mapping, 7), "tx19 ty20 tz21 rz24 ry23 rx22");
    EXPECT_EQ(BodyMapText(mapping, 8), "none");  // keyed, but no attribute
    EXPECT_EQ(BodyMapText(mapping, 9), "tx0 ty0 tz0 rx25 ry26 rz27");
    EXPECT_EQ(BodyMapText(mapping, 10), "tx0 ty0 tz0 rz30 ry29 rx28");
    // Every offset below a keyed scale grows with it, not only the child's.
    EXPECT_EQ(BodyMapText(mapping, 11), "tx31 ty32 tz33 rz36 ry35 rx34");
    // Two equal scale keys change nothing, so neither a map nor a message results.
    EXPECT_EQ(BodyMapText(mapping, 12), "none");
    // Four bodies have six variables and four have three: 24 + 12 = 36.
    EXPECT_EQ(mapping.numVariables(), 36);
    // The one body whose own scale changes hears that the motion drops it.
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Node \"growing\" has an animated scale, which the motion "
                                                       "does not carry: its body keeps its scale at time 0."});
    ClearNodeTables();
}

TEST(LinkTransformedMapping, LimitedDofsRestrictTheBodyMaps)
{
    ClearNodeTables();
    EvalTestScene s;
    FbxNode* root = s.node("root", nullptr, EvalTestScene::kSkeleton);
    FbxNode* arm = s.node("arm", root, EvalTestScene::kSkeleton);
    nodeBodyIds().insert(root, 1);
    nodeBodyIds().insert(arm, 2);
    LimitedDofsList list;
    LimitedDofsEntry entry;
    entry.name = VtStr("arm");
    entry.dofs[kDofRy] = true;
    list.append(entry);
    MeshLinkTransforms links;
    NodeKeyFlags flags;
    CollectMeshLinks(links, flags, s.scene, false);
    VaMapping mapping;
    LinkTransformedMapping(mapping, links, flags, &list);
    // With a list given, a body it does not name gets no map, even the anim root, which would
    // otherwise have six variables.
    EXPECT_EQ(BodyMapText(mapping, 1), "none");
    EXPECT_EQ(BodyMapText(mapping, 2), "tx0 ty0 tz0 rz0 ry1 rx0");
    EXPECT_EQ(mapping.numVariables(), 1);
    ClearNodeTables();
}

}  // namespace
