// Skinned scenes through the whole conversion, posed by animdump, against
// the linear skin deformation that the FBX layer gives for the same scene
// (each cluster takes its points from where the mesh was bound to where its
// link stands at the frame). Small scenes built with the FBX layer's writer
// show one case each: a mesh moved after binding, an instanced skinned mesh,
// a mesh scaled by 4 bound to pre-rotated joints and a mesh bound away from
// the origin; the skinned shared
// samples are measured against the same deformation and their tools' .obj.
#include "ModelTestScene.h"
#include "converter/MeshLinks.h"
#include "converter/SkinWeights.h"
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/LinearSkin.h"
#include "converter/tests/support/SceneFile.h"
#include "fbx/FbxWorldPoints.h"
#include "fbx/fbxsdk.h"
#include "testing/FenwixTest.h"

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using namespace converter_test;

namespace {

typedef std::vector<std::array<double, 3>> Points;

// One small skinned scene: two joints, a box of six rings skinned to them
// with blended middle rings, keyed (both joints turn over frames 0 to 10)
// or not.
struct SkinCase {
    const char* name;
    bool scaledChain;            // mesh scaled by 4, the chain along y with pre-rotations
    FbxDouble3 bindTranslation;  // the mesh at bind time
    FbxDouble3 bindScaling;
    bool moved;      // the mesh moved after binding
    bool instanced;  // a second node shows the skinned mesh elsewhere
};

const SkinCase kCases[] = {
    {"moved after binding", false, FbxDouble3(1, 0, 0), FbxDouble3(1, 1, 1), true, false},
    {"moved after a scaled binding", false, FbxDouble3(1, 0, 0), FbxDouble3(2, 2, 2), true, false},
    {"instanced", false, FbxDouble3(1, 0, 0), FbxDouble3(1, 1, 1), false, true},
    // A scaled bind frame: the joints' placements in it are not rigid.
    {"scaled by 4 onto pre-rotated joints", true, FbxDouble3(1, 0, 0), FbxDouble3(4, 4, 4), false, false},
    // Bound away from the origin, standing there still.
    {"bound at an offset", false, FbxDouble3(1, 0, 0), FbxDouble3(1, 1, 1), false, false},
};

const int kRings = 6;

FbxNode* AddNode(FbxScene* scene, const char* name, FbxNode* parent, bool joint)
{
    FbxNode* n = FbxNode::Create(scene, name);
    (parent ? parent : scene->GetRootNode())->AddChild(n);
    if (joint) {
        FbxSkeleton* skeleton = FbxSkeleton::Create(scene, name);
        skeleton->SetSkeletonType(FbxSkeleton::eLimbNode);
        n->SetNodeAttribute(skeleton);
    }
    return n;
}

// Rings of four points along x (or y) from 0 to length, half width h.
FbxMesh* AddBox(FbxScene* scene, FbxNode* node, bool alongY, double length, double h)
{
    FbxMesh* mesh = FbxMesh::Create(scene, node->GetName());
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(kRings * 4);
    const double corner[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int r = 0; r < kRings; ++r) {
        const double a = length * r / (kRings - 1);
        for (int k = 0; k < 4; ++k)
            mesh->SetControlPointAt(alongY ? FbxVector4(corner[k][0], a, corner[k][1])
                                           : FbxVector4(a, corner[k][0], corner[k][1]),
                                    r * 4 + k);
    }
    mesh->CreateLayer();
    for (int r = 0; r + 1 < kRings; ++r)
        for (int k = 0; k < 4; ++k) {
            mesh->BeginPolygon();
            for (int c : {r * 4 + k, r * 4 + (k + 1) % 4, (r + 1) * 4 + (k + 1) % 4, (r + 1) * 4 + k})
                mesh->AddPolygon(c);
            mesh->EndPolygon();
        }
    return mesh;
}

// Binds the box to the two joints as they and the mesh stand now: the first
// rings follow the first joint, the last the second, the middle ones both.
void Bind(FbxScene* scene, FbxMesh* mesh, FbxNode* meshNode, FbxNode* const joints[2])
{
    FbxSkin* skin = FbxSkin::Create(scene, "skin");
    mesh->AddDeformer(skin);
    for (int j = 0; j < 2; ++j) {
        FbxCluster* cluster = FbxCluster::Create(scene, joints[j]->GetName());
        cluster->SetLink(joints[j]);
        cluster->SetLinkMode(FbxCluster::eNormalize);
        for (int r = 0; r < kRings; ++r) {
            const double u = double(r) / (kRings - 1);
            const double second = u < 0.3 ? 0.0 : (u > 0.7 ? 1.0 : (u - 0.3) / 0.4);
            const double w = j == 0 ? 1.0 - second : second;
            if (w > 0.0)
                for (int k = 0; k < 4; ++k) cluster->AddControlPointIndex(r * 4 + k, w);
        }
        cluster->SetTransformLinkMatrix(joints[j]->EvaluateGlobalTransform());
        cluster->SetTransformMatrix(meshNode->EvaluateGlobalTransform());
        skin->AddCluster(cluster);
    }
}

void Key(EvalTestScene& s, FbxNode* node, const char* channel, double lastValue)
{
    for (int frame : {0, 10}) {
        FbxAnimCurve* curve = node->LclRotation.GetCurve(s.layer, channel, true);
        FbxTime t;
        t.SetFrame(frame, FbxTime::eFrames24);
        int k = curve->KeyAdd(t);
        curve->KeySetValue(k, float(frame == 0 ? 0.0 : lastValue));
        curve->KeySetInterpolation(k, FbxAnimCurveDef::eInterpolationLinear);
    }
}

bool WriteCase(const SkinCase& c, bool keyed, const std::string& path)
{
    EvalTestScene s;
    s.scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames24);
    FbxNode* meshNode = AddNode(s.scene, "skin", nullptr, false);
    FbxNode* j1 = AddNode(s.scene, "j1", nullptr, true);
    FbxNode* j2 = AddNode(s.scene, "j2", j1, true);
    j2->LclTranslation.Set(FbxDouble3(2, 0, 0));
    if (c.scaledChain) {
        j1->LclTranslation.Set(FbxDouble3(1, 0, 0));
        j1->SetRotationActive(true);
        j1->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(0, 0, 90));
        j2->SetRotationActive(true);
        j2->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(0, 0, -90));
    }
    meshNode->LclTranslation.Set(c.bindTranslation);
    meshNode->LclScaling.Set(c.bindScaling);
    // The box's world length is 4 along the chain whatever the scale.
    FbxMesh* mesh = AddBox(s.scene, meshNode, c.scaledChain, 4.0 / c.bindScaling[0], 0.4 / c.bindScaling[0]);
    FbxNode* const joints[2] = {j1, j2};
    Bind(s.scene, mesh, meshNode, joints);
    if (c.moved) {
        meshNode->LclTranslation.Set(FbxDouble3(0, 0, 3));
        meshNode->LclRotation.Set(FbxDouble3(0, 30, 0));
        meshNode->LclScaling.Set(FbxDouble3(1, 1, 1));
    }
    if (c.instanced) {
        FbxNode* copy = AddNode(s.scene, "skin_copy", nullptr, false);
        copy->SetNodeAttribute(mesh);
        copy->LclTranslation.Set(FbxDouble3(0, 3, 0));
        copy->SetGeometricTranslation(FbxNode::eSourcePivot, FbxVector4(0, 0.5, 0));
    }
    if (keyed) {
        Key(s, j1, "Y", 30);
        Key(s, j2, "Z", 60);
    }
    return WriteSceneFile(s.scene, path, true);
}

// The conversion of a scene into the folder; its description's path, empty
// when the run failed.
std::string Convert(const ScratchDir& out, const std::string& fbx, bool forceMotion = false)
{
    const std::vector<std::string> options = forceMotion ? std::vector<std::string>{"-force_vmo"} : std::vector<std::string>{};
    SceneConversion c = convertScene(out, fbx, options);
    EXPECT_EQ(c.run.status, 0) << c.run.err;
    return c.run.status == 0 ? c.anm : "";
}

// animdump's world points at a motion frame (0: the first frame, or the
// model at rest when there is no motion).
Points Posed(const std::string& anm, int motionFrame)
{
    std::vector<std::string> args = {animdumpPath(), anm, "--obj"};
    if (motionFrame > 0) args.insert(args.end(), {"--frame", std::to_string(motionFrame)});
    ProgramRun run = runProgram(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return allPoints(readObjPoints(run.out));
}

struct Expected {
    Points all;
    Points singleInfluence;  // points that one cluster (or none) places
};

Expected LinearSkin(const std::string& fbx, int sceneFrame)
{
    Expected e;
    ImportedScene in(fbx);
    EXPECT_TRUE(in.ok) << fbx;
    if (!in.ok) return e;
    for (const SkinnedPoints& set : LinearSkinPoints(in.scene, FbxSceneFrameTime(in.scene, sceneFrame)))
        for (size_t i = 0; i < set.points.size(); ++i) {
            e.all.push_back(set.points[i]);
            if (set.influences[i] <= 1) e.singleInfluence.push_back(set.points[i]);
        }
    return e;
}

struct PoseError {
    double all = 0.0;     // worst distance either way, over the scene's size
    double single = 0.0;  // worst distance of a single-influence point to the posed points
    double size = 0.0;
};

PoseError Measure(const Points& posed, const Expected& expected)
{
    PoseError e;
    e.size = extent(expected.all);
    const double size = e.size > 0.0 ? e.size : 1.0;
    e.all = pointSetDistance(posed, expected.all) / size;
    for (const auto& p : expected.singleInfluence) {
        double best = std::numeric_limits<double>::infinity();
        for (const auto& q : posed) best = std::min(best, distance(p, q));
        e.single = std::max(e.single, best / size);
    }
    return e;
}

const double kTolerance = 1e-3;

}  // namespace

// Where the re-keyed scene puts a linked joint: where its cluster's link
// matrix says, in the world, wherever the meshes of its group stand now and
// wherever they were bound (the bind placement of the group's root mesh
// takes the group's bind frame into the world).
TEST(SkinPose, LinkedJointsStandAtTheirWorldBindPlacement)
{
    FbxAMatrix scaledTurn;
    scaledTurn.SetTRS(FbxVector4(1, 0, 0), FbxVector4(0, 0, 90), FbxVector4(4, 4, 4));
    struct Row {
        const char* name;
        FbxAMatrix firstBind;  // the first mesh when bound
        FbxDouble3 firstNow;
        bool secondMesh;  // a second mesh on the joint, bound at (0, 0, 2)
        FbxDouble3 secondNow;
        bool instance;  // the first mesh shown again at (0, 5, 0)
    };
    const Row rows[] = {
        {"bound where it stands", TranslationMatrix(1, 0, 0), FbxDouble3(1, 0, 0), false, FbxDouble3(), false},
        {"bound turned and scaled by 4", scaledTurn, FbxDouble3(1, 0, 0), false, FbxDouble3(), false},
        {"moved after binding", TranslationMatrix(1, 0, 0), FbxDouble3(0, 0, 3), false, FbxDouble3(), false},
        {"instanced", TranslationMatrix(1, 0, 0), FbxDouble3(1, 0, 0), false, FbxDouble3(), true},
        {"second mesh of the group moved", TranslationMatrix(1, 0, 0), FbxDouble3(1, 0, 0), true, FbxDouble3(4, 0, 0),
         false},
        {"both meshes where they were bound", TranslationMatrix(1, 0, 0), FbxDouble3(1, 0, 0), true,
         FbxDouble3(0, 0, 2), false},
    };
    FbxAMatrix jointBind;
    jointBind.SetTRS(FbxVector4(0, 3, 0), FbxVector4(30, 0, 0), FbxVector4(1, 1, 1));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearNodeTables();
        EvalTestScene s;
        FbxNode* joint = s.node("joint", nullptr, EvalTestScene::kSkeleton);
        FbxNode* m1 = s.node("m1");
        m1->LclTranslation.Set(row.firstNow);
        FbxMesh* mesh = BuildMesh(s.scene, m1, {FbxVector4(0, 0, 0)}, {});
        AddCluster(s.scene, AddSkin(s.scene, mesh), joint, {{0, 1.0}}, FbxCluster::eNormalize, jointBind,
                   row.firstBind);
        if (row.instance) {
            FbxNode* copy = s.node("copy");
            copy->SetNodeAttribute(mesh);
            copy->LclTranslation.Set(FbxDouble3(0, 5, 0));
        }
        if (row.secondMesh) {
            FbxNode* m2 = s.node("m2");
            m2->LclTranslation.Set(row.secondNow);
            FbxMesh* second = BuildMesh(s.scene, m2, {FbxVector4(0, 0, 0)}, {});
            AddCluster(s.scene, AddSkin(s.scene, second), joint, {{0, 1.0}}, FbxCluster::eNormalize, jointBind,
                       TranslationMatrix(0, 0, 2));
        }
        MeshLinkTransforms links;
        NodeKeyFlags flags;
        CollectMeshLinks(links, flags, s.scene, false);
        const FbxAMatrix placed = LinkGlobal(links, joint);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(placed.Get(r, c), jointBind.Get(r, c), 1e-9) << r << "," << c;
    }
    ClearNodeTables();
}

// Each instance of a skinned mesh takes its own node's geometric offset.
TEST(SkinPose, InstancesDeformWithTheirOwnGeometricOffset)
{
    EvalTestScene s;
    FbxNode* joint = s.node("joint", nullptr, EvalTestScene::kSkeleton);
    FbxNode* a = s.node("a");
    FbxMesh* mesh = BuildMesh(s.scene, a, {FbxVector4(1, 0, 0)}, {});
    FbxNode* b = s.node("b");
    b->SetNodeAttribute(mesh);
    b->SetGeometricTranslation(FbxNode::eSourcePivot, FbxVector4(0, 0.5, 0));
    AddCluster(s.scene, AddSkin(s.scene, mesh), joint, {{0, 1.0}});
    for (FbxNode* node : {a, b, static_cast<FbxNode*>(nullptr)}) {
        std::vector<FbxVector4> points = mesh->ControlPointStorage();
        SkinDeform(FbxAMatrix(), mesh, FbxTime(0), points, false, node);
        EXPECT_NEAR(points[0][0], 1.0, 1e-12);
        EXPECT_NEAR(points[0][1], node == b ? 0.5 : 0.0, 1e-12) << (node ? node->GetName() : "first node");
    }
}

// Each case at rest (the scene without keys, converted without a motion:
// the model as written) and at scene frames 5 and 10 (motion frames 6 and
// 11) of the keyed scene: every point within 1e-3 of the scene's size.
TEST(SkinPose, SmallScenesPoseAsTheLinearSkin)
{
    for (const SkinCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchDir out;
        const std::string still = out / "still.fbx", keyed = out / "keyed.fbx";
        ASSERT_TRUE(WriteCase(c, false, still));
        ASSERT_TRUE(WriteCase(c, true, keyed));
        const std::string stillAnm = Convert(out, still), keyedAnm = Convert(out, keyed);
        ASSERT_FALSE(stillAnm.empty());
        ASSERT_FALSE(keyedAnm.empty());

        const PoseError rest = Measure(Posed(stillAnm, 0), LinearSkin(still, 0));
        std::printf("%s: rest %.3g (single-influence %.3g) of size %.4g\n", c.name, rest.all, rest.single, rest.size);
        EXPECT_GT(rest.size, 1.0);
        EXPECT_LE(rest.all, kTolerance);
        for (int frame : {5, 10}) {
            const PoseError posed = Measure(Posed(keyedAnm, frame + 1), LinearSkin(keyed, frame));
            std::printf("%s: frame %d %.3g (single-influence %.3g) of size %.4g\n", c.name, frame, posed.all,
                        posed.single, posed.size);
            EXPECT_LE(posed.all, kTolerance) << "frame " << frame;
        }
    }
}

namespace {

struct SkinnedSample {
    const char* file;
    std::vector<int> frames;  // scene frames
    const char* obj;          // reference geometry: <obj>.obj, <obj>_<frame>.obj (none: null)
    bool matchesLinear;       // the conversion poses as the linear skin at every frame
};

// Mixed inheritance scales its joints over the take (the motions carry no
// scaling); the two skins of maya_poses were bound at different poses (the
// first one's bind decides); the dual-quaternion scenes' references are not
// linear (maya_dq_weights, a mesh bound scaled, poses as the linear skin;
// its .obj error is the gap between the two blends), and
// maya_dual_quaternion_scale scales its joints.
const SkinnedSample kSamples[] = {
    {"maya_skinned_pivot_7700_ascii.fbx", {0}, "maya_skinned_pivot", true},
    {"blender_279_sausage_6100_ascii.fbx", {0, 10}, nullptr, true},
    {"blender_279_sausage_7400_binary.fbx", {0, 10}, nullptr, true},
    {"synthetic_sausage_wiggle_no_link_7500_ascii.fbx", {0, 10}, nullptr, true},
    {"maya_mixed_inherit_mode_7700_ascii.fbx", {0, 1, 4, 7}, "maya_mixed_inherit_mode", false},
    {"maya_poses_7700_ascii.fbx", {0}, "maya_poses", false},
    {"maya_dq_weights_7500_binary.fbx", {10, 18}, "maya_dq_weights", true},
    {"maya_dual_quaternion_scale_7500_ascii.fbx", {0}, "maya_dual_quaternion_scale", false},
};

Points ReferenceObj(const char* obj, int frame)
{
    if (!obj) return Points();
    std::string path =
        fenwix_test::sharedPath(std::string("fbx-samples/") + obj + "_" + std::to_string(frame) + ".obj");
    if (!fenwix_test::pathExists(path)) path = fenwix_test::sharedPath(std::string("fbx-samples/") + obj + ".obj");
    if (!fenwix_test::pathExists(path)) return Points();
    return allPoints(readObjPoints("o all\n" + fileBytes(path)));
}

}  // namespace

// The samples' posed points against the linear skin of the same scene and
// against their tools' own export. -force_vmo keeps a pose for skeletons
// without keys.
TEST(SkinPose, SkinnedSamplesAgainstTheLinearSkinAndTheirObj)
{
    FENWIX_REQUIRE_SHARED("fbx-samples");
    for (const SkinnedSample& s : kSamples) {
        SCOPED_TRACE(s.file);
        const std::string fbx = fenwix_test::sharedPath(std::string("fbx-samples/") + s.file);
        ScratchDir out;
        const std::string anm = Convert(out, fbx, true);
        ASSERT_FALSE(anm.empty());
        for (int frame : s.frames) {
            const Points posed = Posed(anm, frame + 1);
            const PoseError linear = Measure(posed, LinearSkin(fbx, frame));
            const Points reference = ReferenceObj(s.obj, frame);
            const double size = extent(reference);
            const double obj = reference.empty() ? 0.0 : pointSetDistance(posed, reference) / size;
            std::printf("%s frame %d: linear skin %.3g (single-influence %.3g), obj %s\n", s.file, frame, linear.all,
                        linear.single, reference.empty() ? "none" : std::to_string(obj).c_str());
            if (s.matchesLinear) {
                EXPECT_LE(linear.all, kTolerance) << "frame " << frame;
            }
        }
    }
}
