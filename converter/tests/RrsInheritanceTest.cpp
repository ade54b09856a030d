// Nodes with "Rrs" inheritance (a child that does not take its parent's own
// scaling, as Maya writes segment-scale-compensated joints): the composition
// against the FBX layer's global transforms, the link transforms, the
// refusal where a body cannot carry the type, and whole conversions of a
// fixture scene and of the mixed-inheritance sample.
#include "ModelTestScene.h"
#include "converter/ConverterMath.h"
#include "converter/IdentityBodies.h"
#include "converter/MeshLinks.h"
#include "converter/NodeTransform.h"
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/ConverterTestSupport.h"
#include "converter/tests/support/SceneFile.h"
#include "model/VaBody.h"
#include "model/VaModel.h"
#include "motion/VaAnimData.h"
#include "motion/VaFrame.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "motion/VaPosedVertices.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtEnv.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace converter_test;

namespace {

const FbxTransform::EInheritType kRrSs = FbxTransform::eInheritRrSs;
const FbxTransform::EInheritType kRSrs = FbxTransform::eInheritRSrs;
const FbxTransform::EInheritType kRrs = FbxTransform::eInheritRrs;

// ---- composition against the layer -----------------------------------------

// What a walk hands a node's children, and the body frame chained down.
struct Chain {
    VtCoordSystem bodyGlobal{1.0f};
    VtPoint residualTranslation;
    VtMatrix3 residualRotation{1.0f};
    VtPoint globalScale{1, 1, 1};
};

// The largest difference of the rebuilt global (residual with its scale in
// the body frame) from the layer's over the subtree; the walk's scales also
// agree with NodeGlobalScale and NodeParentScale, and where the chain has no
// pivots, pre-rotation or RrSs nodes NodeGlobalTRSMatrix gives the layer's
// global too.
double SubtreeMiss(FbxNode* n, const FbxTime& t, const Chain& parent, bool trsComparable)
{
    NodeTransformResult r;
    EXPECT_TRUE(ComposeNodeTransform(n, t, true, true, parent.residualTranslation, parent.residualRotation,
                                     parent.globalScale, r))
        << n->GetName();
    VtCoordSystem local, body, residual, ours;
    VtCoordSystemFromRotationTranslation(local, r.rotation, r.position);
    VtCoordSystemMultiply(body, local, parent.bodyGlobal);
    VtCoordSystemFromRotationTranslation(residual, r.residualRotation, r.residualTranslation);
    VtCoordSystemPreScalePoint(residual, r.globalScale);
    VtCoordSystemMultiply(ours, residual, body);
    const FbxAMatrix fbx = n->EvaluateGlobalTransform(t);
    double miss = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) miss = std::max(miss, std::fabs(double(ours.m[i][j]) - fbx.Get(i, j)));

    const VtPoint walkScale = NodeGlobalScale(n, t, parent.globalScale);
    const VtPoint parentScale = NodeParentScale(n, t);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ((&walkScale.x)[i], (&r.globalScale.x)[i]) << n->GetName();
        EXPECT_NEAR((&parentScale.x)[i], (&parent.globalScale.x)[i], 1e-5) << n->GetName();
    }
    FbxTransform::EInheritType type;
    n->GetTransformationInheritType(type);
    const FbxVector4 rp = n->GetRotationPivot(FbxNode::eSourcePivot), sp = n->GetScalingPivot(FbxNode::eSourcePivot);
    trsComparable = trsComparable && type != kRrSs && !n->GetRotationActive() && rp[0] == 0.0 && rp[1] == 0.0 &&
                    rp[2] == 0.0 && sp[0] == 0.0 && sp[1] == 0.0 && sp[2] == 0.0;
    if (trsComparable) {
        const FbxAMatrix trs = NodeGlobalTRSMatrix(n, t);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(trs.Get(i, j), fbx.Get(i, j), 1e-5) << n->GetName() << " TRS";
    }
    Chain here{body, r.residualTranslation, r.residualRotation, r.globalScale};
    for (int i = 0; i < n->GetChildCount(); ++i)
        miss = std::max(miss, SubtreeMiss(n->GetChild(i), t, here, trsComparable));
    return miss;
}

// One node of a test chain: its parent (an index, -1 for the scene root),
// inheritance and static channels; keys at 1 s replace the scaling and
// rotation when given.
struct ChainNode {
    int parent;
    FbxTransform::EInheritType type;
    FbxDouble3 t, r, s;
    bool keyed = false;
    FbxDouble3 r1{}, s1{};
};

FbxNode* BuildChain(EvalTestScene& s, const std::vector<ChainNode>& nodes, std::vector<FbxNode*>& out)
{
    for (size_t i = 0; i < nodes.size(); ++i) {
        const ChainNode& c = nodes[i];
        const std::string name = "n" + std::to_string(i);
        FbxNode* n = s.node(name.c_str(), c.parent < 0 ? nullptr : out[size_t(c.parent)]);
        n->SetTransformationInheritType(c.type);
        n->LclTranslation.Set(c.t);
        n->LclRotation.Set(c.r);
        n->LclScaling.Set(c.s);
        if (c.keyed) {
            for (int a = 0; a < 3; ++a) {
                const char* axis = a == 0 ? "X" : a == 1 ? "Y" : "Z";
                s.key(n->LclScaling, axis, 0.0, c.s[a]);
                s.key(n->LclScaling, axis, 1.0, c.s1[a]);
                s.key(n->LclRotation, axis, 0.0, c.r[a]);
                s.key(n->LclRotation, axis, 1.0, c.r1[a]);
            }
        }
        out.push_back(n);
    }
    return out.front();
}

TEST(RrsInheritance, ComposedChainsMatchTheLayersGlobalTransforms)
{
    struct Case {
        const char* name;
        std::vector<ChainNode> nodes;
        std::function<void(const std::vector<FbxNode*>&)> extra;
    };
    const FbxDouble3 one(1, 1, 1), zero(0, 0, 0);
    const Case cases[] = {
        {"Rrs under a scaled, animated parent",
         {{-1, kRrSs, zero, FbxDouble3(10, 0, 0), FbxDouble3(1, 2, 1)},
          {0, kRrSs, FbxDouble3(1, 2, 3), FbxDouble3(0, 0, 30), FbxDouble3(2, 1, 0.5), true, FbxDouble3(20, 0, 60),
           FbxDouble3(0.5, 3, 1)},
          {1, kRrs, FbxDouble3(2, 1, 0), FbxDouble3(10, 20, 30), FbxDouble3(1.5, 1, 2)},
          {2, kRrSs, one, FbxDouble3(40, 0, 10), one}},
         nullptr},
        {"Rrs below Rrs, RSrs at the top",
         {{-1, kRSrs, zero, FbxDouble3(0, 30, 0), FbxDouble3(3, 1, 2), true, FbxDouble3(0, 90, 0), FbxDouble3(1, 2, 4)},
          {0, kRrs, FbxDouble3(0, 2, 0), FbxDouble3(0, 0, 45), FbxDouble3(2, 2, 1), true, FbxDouble3(30, 0, 45),
           FbxDouble3(0.5, 1, 1)},
          {1, kRrs, FbxDouble3(1, 1, 0), FbxDouble3(5, 5, 5), FbxDouble3(1, 3, 1)},
          {2, kRSrs, FbxDouble3(0, 1, 0), zero, FbxDouble3(2, 2, 2)}},
         nullptr},
        {"Rrs at the top and under a uniformly mirrored parent",
         {{-1, kRrs, FbxDouble3(1, 0, 0), FbxDouble3(0, 0, 20), FbxDouble3(-2, -2, -2)},
          {0, kRrs, FbxDouble3(0, 1, 0), FbxDouble3(30, 10, 0), FbxDouble3(1, 2, 3)},
          {1, kRrs, FbxDouble3(1, 0, 1), zero, one}},
         nullptr},
        {"Rrs with pivots and pre-rotation under a uniform parent scale",
         {{-1, kRrSs, zero, FbxDouble3(0, 0, 15), FbxDouble3(2, 2, 2), true, FbxDouble3(0, 0, 75), FbxDouble3(3, 3, 3)},
          {0, kRrs, FbxDouble3(1, 2, 0), FbxDouble3(0, 40, 0), FbxDouble3(1, 2, 1)},
          {1, kRrSs, FbxDouble3(0, 0, 2), zero, one}},
         [](const std::vector<FbxNode*>& n) {
             n[1]->SetRotationActive(true);
             n[1]->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(0, 0, 90));
             n[1]->SetRotationPivot(FbxNode::eSourcePivot, FbxVector4(0, 1, 0));
             n[1]->SetScalingPivot(FbxNode::eSourcePivot, FbxVector4(1, 0, 0));
             n[1]->SetRotationOffset(FbxNode::eSourcePivot, FbxVector4(0.5, 0, 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EvalTestScene s;
        std::vector<FbxNode*> nodes;
        FbxNode* top = BuildChain(s, c.nodes, nodes);
        if (c.extra) c.extra(nodes);
        for (double seconds : {0.0, 0.4, 1.0}) {
            const double miss = SubtreeMiss(top, EvalTestScene::seconds(seconds), Chain(), true);
            EXPECT_LT(miss, 2e-5) << "at " << seconds << " s";
        }
    }
}

// ---- link transforms -------------------------------------------------------

// An Rrs knee under a non-uniformly scaled hip, bound in a pose that is not
// frame 0: after the links are applied the joints stand at their binds, and
// their global TRS matrices (which the skin weights read) are the binds.
TEST(RrsInheritance, LinkedJointsStandAtTheirBinds)
{
    ClearNodeTables();
    EvalTestScene s;
    FbxNode* hips = s.node("hips", nullptr, EvalTestScene::kSkeleton);
    FbxNode* knee = s.node("knee", hips, EvalTestScene::kSkeleton);
    FbxNode* foot = s.node("foot", knee, EvalTestScene::kSkeleton);
    hips->SetTransformationInheritType(kRSrs);
    knee->SetTransformationInheritType(kRrs);
    foot->SetTransformationInheritType(kRrs);
    hips->LclScaling.Set(FbxDouble3(1, 2, 0.5));
    knee->LclScaling.Set(FbxDouble3(1.5, 1, 1));
    knee->LclTranslation.Set(FbxDouble3(0, 2, 0));
    foot->LclTranslation.Set(FbxDouble3(0, 1.5, 0));
    // The bind pose: the layer's globals with the joints turned.
    hips->LclRotation.Set(FbxDouble3(0, 0, 20));
    knee->LclRotation.Set(FbxDouble3(0, 0, 50));
    foot->LclRotation.Set(FbxDouble3(30, 0, 0));
    const FbxAMatrix hipsBind = hips->EvaluateGlobalTransform(FbxTime(0));
    const FbxAMatrix kneeBind = knee->EvaluateGlobalTransform(FbxTime(0));
    const FbxAMatrix footBind = foot->EvaluateGlobalTransform(FbxTime(0));
    // Frame 0 stands elsewhere.
    s.key(hips->LclRotation, "Z", 0.0, 0.0);
    s.key(knee->LclRotation, "Z", 0.0, -10.0);
    s.key(foot->LclRotation, "X", 0.0, 0.0);
    FbxNode* meshNode = s.node("legMesh");
    FbxMesh* mesh =
        BuildMesh(s.scene, meshNode, {FbxVector4(0, 0, 0), FbxVector4(0, 1, 0), FbxVector4(0, 2, 0)}, {{0, 1, 2}});
    FbxSkin* skin = AddSkin(s.scene, mesh);
    AddCluster(s.scene, skin, hips, {{0, 1.0}}, FbxCluster::eNormalize, hipsBind);
    AddCluster(s.scene, skin, knee, {{1, 1.0}}, FbxCluster::eNormalize, kneeBind);
    AddCluster(s.scene, skin, foot, {{2, 1.0}}, FbxCluster::eNormalize, footBind);

    MeshLinkTransforms links;
    NodeKeyFlags flags;
    CollectMeshLinks(links, flags, s.scene, false);
    ASSERT_TRUE(ApplyMeshLinks(s.scene, links, flags));
    const struct {
        FbxNode* node;
        const FbxAMatrix& bind;
    } joints[] = {{hips, hipsBind}, {knee, kneeBind}, {foot, footBind}};
    for (const auto& j : joints) {
        SCOPED_TRACE(j.node->GetName());
        const FbxAMatrix trs = NodeGlobalTRSMatrix(j.node, FbxTime(0));
        const FbxAMatrix layer = j.node->EvaluateGlobalTransform(FbxTime(0));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(trs.Get(r, c), j.bind.Get(r, c), 1e-4) << r << "," << c;
                EXPECT_NEAR(layer.Get(r, c), j.bind.Get(r, c), 1e-4) << "layer " << r << "," << c;
            }
    }
    ClearNodeTables();
}

// ---- refusal ---------------------------------------------------------------

class Components {
public:
    ~Components() { ReleaseIdentityObjects(list); }
    VtList<AnimComponent> list;
};

// The layer turns an Rrs child under a mirrored or collapsed parent scale
// in a way no body follows: refused as RSrs under non-uniform scaling is
// (a warning with the option); any other parent scale is carried, and an
// RSrs node below an Rrs node is judged by the scale the Rrs node keeps.
TEST(RrsInheritance, MirroredOrZeroParentScalingIsRefused)
{
    const struct {
        FbxDouble3 parentScale;
        bool refused;
        bool rsrsBelow;  // a collapsed axis stays collapsed below: no RSrs node there
    } cases[] = {
        {FbxDouble3(1, 1, 1), false, true}, {FbxDouble3(2, 1, 0.5), false, true}, {FbxDouble3(-2, -1, -3), false, true},
        {FbxDouble3(-1, 1, 1), true, true}, {FbxDouble3(1, -1, -1), true, true},  {FbxDouble3(1, 0, 1), true, false},
    };
    for (const auto& c : cases) {
        for (bool ignore : {false, true}) {
            SCOPED_TRACE(std::to_string(c.parentScale[0]) + " " + std::to_string(c.parentScale[1]) + " " +
                         std::to_string(c.parentScale[2]) + (ignore ? " ignored" : ""));
            EvalTestScene s;
            FbxNode* parent = s.node("parent", nullptr, EvalTestScene::kNull);
            parent->LclScaling.Set(c.parentScale);
            FbxNode* child = s.node("child", parent, EvalTestScene::kNull);
            child->SetTransformationInheritType(kRrs);
            // Under the compensated child the scale is uniform again.
            if (c.rsrsBelow) s.node("grandchild", child, EvalTestScene::kNull)->SetTransformationInheritType(kRSrs);
            Components components;
            const bool ok = BuildIdentityBodies(components.list, s.scene, false, ignore, false);
            const std::vector<std::string> messages = takeMessages();
            if (!c.refused) {
                EXPECT_TRUE(ok);
                EXPECT_TRUE(messages.empty()) << messages.front();
                continue;
            }
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], "The following nodes are using compensated (Rrs) scaling inheritance, which is not "
                                   "supported.\n  child (mirrored or zero parent scaling)\n");
            EXPECT_EQ(ok, ignore);
            EXPECT_EQ(components.list.count(), ignore ? 1 : 0);
        }
    }
}

// ---- whole conversions -----------------------------------------------------

// The worst distance of the conversion's posed points at motion frame
// `motionFrame` from the layer's at scene frame motionFrame - 1, over the
// scene's size; mesh by mesh where the names meet.
double PointMiss(const std::string& fbx, const std::string& anm, int motionFrame)
{
    ProgramRun posed = runProgram({animdumpPath(), anm, "--frame", std::to_string(motionFrame), "--obj"});
    ProgramRun scene = runProgram({fbxdumpPath(), "--obj", fbx, "--frame", std::to_string(motionFrame - 1)});
    EXPECT_EQ(posed.status, 0) << posed.err;
    EXPECT_EQ(scene.status, 0) << scene.err;
    const PointSets ours = readObjPoints(posed.out), theirs = readObjPoints(scene.out);
    const auto all = allPoints(theirs);
    EXPECT_FALSE(all.empty());
    double worst = pointSetDistance(allPoints(ours), all);
    for (const auto& s : theirs) {
        auto it = ours.find(s.first);
        EXPECT_NE(it, ours.end()) << s.first;
        if (it != ours.end()) worst = std::max(worst, pointSetDistance(it->second, s.second));
    }
    return worst / extent(all);
}

void AddCube(FbxScene* scene, FbxNode* node)
{
    BuildMesh(scene, node,
              {FbxVector4(-1, -1, -1), FbxVector4(1, -1, -1), FbxVector4(1, 1, -1), FbxVector4(-1, 1, -1),
               FbxVector4(-1, -1, 1), FbxVector4(1, -1, 1), FbxVector4(1, 1, 1), FbxVector4(-1, 1, 1)},
              {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}});
}


// A rig whose middle joint's scale and rotation are keyed, with an Rrs
// joint below it: the Rrs joint's mesh keeps its own size while the joint
// above scales, and the mesh below the Rrs joint takes only what it keeps.
// Every motion frame poses as the scene does.
TEST(RrsInheritance, FixtureUnderAScaledAnimatedParentPosesAsTheScene)
{
    ScratchDir out;
    const std::string fbx = out / "rrs_rig.fbx";
    {
        EvalTestScene s;
        FbxNode* rig = s.node("rig", nullptr, EvalTestScene::kNull);
        rig->LclScaling.Set(FbxDouble3(1, 2, 1));
        FbxNode* arm = s.node("arm", rig, EvalTestScene::kSkeleton);
        arm->LclTranslation.Set(FbxDouble3(1, 0, 0));
        for (const char* axis : {"X", "Y", "Z"}) {
            const bool y = axis[0] == 'Y';
            s.key(arm->LclScaling, axis, 0.0, y ? 1.0 : 2.0);
            s.key(arm->LclScaling, axis, 1.0, y ? 3.0 : 0.5);
        }
        s.key(arm->LclRotation, "Z", 0.0, 0.0);
        s.key(arm->LclRotation, "Z", 1.0, 60.0);
        FbxNode* hand = s.node("hand", arm, EvalTestScene::kSkeleton);
        hand->SetTransformationInheritType(kRrs);
        hand->LclTranslation.Set(FbxDouble3(2, 1, 0));
        hand->LclRotation.Set(FbxDouble3(10, 20, 30));
        hand->LclScaling.Set(FbxDouble3(1.5, 1, 1));
        FbxNode* handMesh = s.node("handMesh", hand);
        AddCube(s.scene, handMesh);
        handMesh->LclTranslation.Set(FbxDouble3(1, 1, 0));
        FbxNode* finger = s.node("finger", hand, EvalTestScene::kSkeleton);
        finger->SetTransformationInheritType(kRrs);
        finger->LclTranslation.Set(FbxDouble3(0, 2, 0));
        s.key(finger->LclRotation, "X", 0.0, 0.0);
        s.key(finger->LclRotation, "X", 1.0, 45.0);
        FbxNode* fingerMesh = s.node("fingerMesh", finger);
        AddCube(s.scene, fingerMesh);
        ASSERT_TRUE(WriteSceneFile(s.scene, fbx, true));
    }
    SceneConversion c = convertScene(out, fbx);
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    for (int frame = 1; frame <= 25; frame += 4) {
        const double miss = PointMiss(fbx, c.anm, frame);
        std::printf("Rrs fixture motion frame %d: %.3g of the scene's size\n", frame, miss);
        EXPECT_LE(miss, 1e-4) << "motion frame " << frame;
    }
}

TEST(RrsInheritance, ConversionRefusesAnRrsNodeUnderAMirroredParent)
{
    ScratchDir out;
    const std::string fbx = out / "rrs_mirrored.fbx";
    {
        EvalTestScene s;
        FbxNode* parent = s.node("parent", nullptr, EvalTestScene::kSkeleton);
        parent->LclScaling.Set(FbxDouble3(-1, 1, 1));
        s.key(parent->LclRotation, "Z", 0.0, 0.0);
        s.key(parent->LclRotation, "Z", 1.0, 30.0);
        FbxNode* child = s.node("child", parent, EvalTestScene::kSkeleton);
        child->SetTransformationInheritType(kRrs);
        AddCube(s.scene, s.node("box", child));
        ASSERT_TRUE(WriteSceneFile(s.scene, fbx, true));
    }
    SceneConversion c = convertScene(out, fbx);
    EXPECT_EQ(c.run.status, 1);
    EXPECT_NE(c.run.err.find("compensated (Rrs) scaling inheritance"), std::string::npos) << c.run.err;
    EXPECT_NE(c.run.err.find("  child (mirrored or zero parent scaling)"), std::string::npos) << c.run.err;
}

// Whether the node or an ancestor is an RSrs node whose rotation mixes axes
// of unequal parent scale at the time: the layer applies that scale before
// the node's rotation, a body after it, and no body carries the difference
// (the conversion refuses RSrs under a non-uniform scale at time 0 only).
bool MixedByRSrs(FbxNode* node, const FbxTime& t)
{
    for (FbxNode* a = node; a && a->GetParent(); a = a->GetParent()) {
        FbxTransform::EInheritType type;
        a->GetTransformationInheritType(type);
        if (type != kRSrs) continue;
        const VtPoint d = NodeParentScale(a, t);
        FbxAMatrix rotation;
        rotation.SetR(a->EvaluateLocalTransform(t).GetR());
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                if (std::fabs(rotation.Get(r, k) * ((&d.x)[r] - (&d.x)[k])) > 1e-6) return true;
    }
    return false;
}

// Posed body frames against the layer: the worst miss over the scene's size
// of the carried joints and of those MixedByRSrs sets apart.
struct JointCheck {
    double carried = 0.0, mixed = 0.0;
    int compared = 0, carriedRrs = 0;
};

void CheckJoints(const VaModel& model, const VaMapping* mapping, const VaFrame* frame, FbxScene* scene,
                 const FbxTime& t, double size, JointCheck& check)
{
    VaBodyGlobalTransforms globals(model.maxBodyId() + 1);
    if (mapping && frame) globals.computePosedSubtree(model, *mapping, *frame, 0);
    else globals.computeSubtree(model, 0);
    for (int id = 1; id <= model.maxBodyId(); ++id) {
        const VaBody* body = model.body(id);
        const VtCoordSystem* g = globals.slot(id);
        FbxNode* node = body ? scene->GetRootNode()->FindChild(body->name().c_str()) : nullptr;
        if (!g || !node || !node->GetSkeleton()) continue;
        const FbxAMatrix layer = node->EvaluateGlobalTransform(t);
        FbxAMatrix rotation;
        rotation.SetR(layer.GetR());
        double miss = 0.0;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                miss = std::max(miss, r == 3 ? std::fabs(double(g->m[3][k]) - layer.Get(3, k)) / size
                                             : std::fabs(double(g->m[r][k]) - rotation.Get(r, k)));
        const bool mixed = MixedByRSrs(node, t);
        double& worst = mixed ? check.mixed : check.carried;
        worst = std::max(worst, miss);
        ++check.compared;
        if (!mixed && CompensatesParentScaling(node)) ++check.carriedRrs;
    }
}

// Every described model of a conversion with its mapping and motion (either
// may be missing).
struct Described {
    std::unique_ptr<VaModel> model;
    std::unique_ptr<VaMapping> mapping;
    std::unique_ptr<VaMotion> motion;
};

void LoadDescribed(const VaAnimData& anim, std::vector<Described>& out)
{
    if (!anim.modelFile().path.isNull()) {
        Described d;
        d.model.reset(new VaModel);
        d.model->load(VtStrWithPathEnvVarsExpanded(anim.modelFile().path).c_str());
        if (!anim.mappingFile().path.isNull()) {
            d.mapping.reset(new VaMapping);
            d.mapping->load(VtStrWithPathEnvVarsExpanded(anim.mappingFile().path), true);
        }
        if (!anim.motionFile().path.isNull()) {
            d.motion.reset(new VaMotion);
            d.motion->load(VtStrWithPathEnvVarsExpanded(anim.motionFile().path));
        }
        out.push_back(std::move(d));
    }
    const VtList<VaAnimData*>& subs = anim.subAnimations();
    for (int i = 0; i < subs.count(); ++i) LoadDescribed(**subs[i], out);
}

// The joints of a converted sample, posed at every motion frame (at rest
// without a motion), against the layer; figures printed per frame.
JointCheck CheckSampleJoints(const std::string& fbx, const std::string& anm, const char* label)
{
    JointCheck all;
    VaAnimData anim;
    anim.load(anm.c_str());
    std::vector<Described> described;
    LoadDescribed(anim, described);
    EXPECT_FALSE(VtGlobalErrorPending());
    vtMessages.clear();
    ImportedScene scene(fbx);
    EXPECT_TRUE(scene.ok);
    if (!scene.ok) return all;
    // The scene's size: its meshes' and joints' extent.
    std::vector<std::array<double, 3>> points = allPoints(readObjPoints(runProgram({fbxdumpPath(), "--obj", fbx}).out));
    for (int i = 0; i < scene.scene->GetNodeCount(); ++i) {
        FbxNode* n = scene.scene->GetNode(i);
        if (!n->GetSkeleton()) continue;
        const FbxVector4 at = n->EvaluateGlobalTransform(FbxTime(0)).GetT();
        points.push_back({at[0], at[1], at[2]});
    }
    const double size = std::max(1e-6, extent(points));
    const FbxTime::EMode mode = scene.scene->GetGlobalSettings().GetTimeMode();
    for (const Described& d : described) {
        const int frames = d.motion && d.mapping ? d.motion->numFrames() : 0;
        for (int i = 0; i < std::max(frames, 1); ++i) {
            const VaFrame* frame = frames > 0 ? d.motion->frameAt(i) : nullptr;
            FbxTime t;
            t.SetFrame(frame ? frame->id() - 1 : 0, mode);
            JointCheck check;
            CheckJoints(*d.model, d.mapping.get(), frame, scene.scene, t, size, check);
            if (check.compared == 0) continue;
            std::printf("%s frame %d: joints %.3g (set apart below RSrs %.3g), size %.4g\n", label,
                        frame ? frame->id() - 1 : 0, check.carried, check.mixed, size);
            all.carried = std::max(all.carried, check.carried);
            all.mixed = std::max(all.mixed, check.mixed);
            all.compared += check.compared;
            all.carriedRrs += check.carriedRrs;
        }
    }
    return all;
}

// The mixed-inheritance sample (RSrs and Rrs joints whose scales are keyed):
// every joint's posed body frame (origin and axes) against the layer's
// global transform at every frame, within 1e-4 of the scene's size, but for
// the RSrs joints "Left" (from frame 2) and "Mid" (frame 7) and the joints
// below them, whose rotation mixes axes of unequal parent scale (printed).
// The skinned mesh at frame 0 against the reference export; the later
// reference frames are skinned results with the joints' scaling, which
// motions do not carry: their distances are printed.
TEST(RrsInheritance, MixedInheritSampleJointsFollowTheScene)
{
    const char* file = "fbx-samples/maya_mixed_inherit_mode_7700_ascii.fbx";
    FENWIX_REQUIRE_SHARED(file);
    const std::string fbx = fenwix_test::sharedPath(file);
    ScratchDir out;
    SceneConversion c = convertScene(out, fbx);
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    const JointCheck check = CheckSampleJoints(fbx, c.anm, "maya_mixed_inherit_mode");
    EXPECT_LE(check.carried, 1e-4);
    EXPECT_GE(check.compared, 6 * 8);
    // Right and Right_Tip at frames 0 to 6, Left_Tip at 0 and 1.
    EXPECT_GE(check.carriedRrs, 16);

    for (int n = 0; n < 8; ++n) {
        const std::string reference = "fbx-samples/maya_mixed_inherit_mode_" + std::to_string(n) + ".obj";
        if (!fenwix_test::pathExists(fenwix_test::sharedPath(reference))) continue;
        ProgramRun run = runProgram({animdumpPath(), c.anm, "--frame", std::to_string(n + 1), "--obj"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto ours = allPoints(readObjPoints(run.out));
        const auto theirs = allPoints(readObjPoints("o all\n" + fileBytes(fenwix_test::sharedPath(reference))));
        const double miss = pointSetDistance(ours, theirs) / extent(theirs);
        std::printf("maya_mixed_inherit_mode_%d.obj: %.3g of size %.4g%s\n", n, miss, extent(theirs),
                    n == 0 ? "" : " (skinned reference)");
        if (n == 0) {
            EXPECT_LE(miss, 1e-4);
        }
    }
}

// The other samples with Rrs joints (static scales, constraints, a
// character rig, a skin with a keyed skeleton): their joints stand where the
// layer puts them. (A skinned sample without a motion rests at its bind
// pose, not at frame 0, and is left out.)
TEST(RrsInheritance, RrsSampleJointsFollowTheScene)
{
    FENWIX_REQUIRE_SHARED("fbx-samples");
    for (const char* file : {"maya_static_no_inherit_scale_7700_ascii.fbx", "maya_constraint_zoo_7500_ascii.fbx",
                             "maya_character_7500_ascii.fbx", "maya_dq_weights_7500_ascii.fbx"}) {
        SCOPED_TRACE(file);
        const std::string fbx = fenwix_test::sharedPath(std::string("fbx-samples/") + file);
        if (!fenwix_test::pathExists(fbx)) continue;
        ScratchDir out;
        SceneConversion c = convertScene(out, fbx);
        ASSERT_EQ(c.run.status, 0) << c.run.err;
        const JointCheck check = CheckSampleJoints(fbx, c.anm, file);
        EXPECT_LE(check.carried, 1e-4);
        EXPECT_GT(check.carriedRrs, 0);
    }
}

}  // namespace
