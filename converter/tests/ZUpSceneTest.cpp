// A Z-up scene through the whole conversion: the converted model is turned
// into the Y-up frame at rest and in every frame of its motions alike, and
// a top-level mesh keyed only in rotation converts. The scenes are built
// here with the FBX layer and written as ASCII files; the fenwix program
// converts them and animdump's world points are compared with fbxdump's.
#include "EvalTestScene.h"
#include "converter/tests/support/ConverterRun.h"

#include "motion/VaAnimData.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <string>
#include <vector>

using namespace converter_test;

namespace {

// A unit cube around the origin as the node's mesh.
void addCube(FbxScene* scene, FbxNode* node)
{
    FbxMesh* mesh = FbxMesh::Create(scene, node->GetName());
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(8);
    for (int i = 0; i < 8; ++i)
        mesh->SetControlPointAt(FbxVector4(i & 1 ? 0.5 : -0.5, i & 2 ? 0.5 : -0.5, i & 4 ? 0.5 : -0.5), i);
    mesh->CreateLayer();
    static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& face : faces) {
        mesh->BeginPolygon();
        for (int c : face) mesh->AddPolygon(c);
        mesh->EndPolygon();
    }
}

void setTRS(FbxNode* node, FbxDouble3 t, FbxDouble3 r)
{
    node->LclTranslation.Set(t);
    node->LclRotation.Set(r);
}

// Keys at 0 s and 1 s (frames 0 and 30 at 30 frames per second).
void keyPair(EvalTestScene& s, FbxProperty property, const char* channel, double from, double to)
{
    s.key(property, channel, 0.0, from);
    s.key(property, channel, 1.0, to);
}

bool writeScene(FbxScene* scene, FbxManager* manager, const std::string& path)
{
    scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    bool ok = exporter->Initialize(path.c_str(), 1, nullptr) && exporter->Export(scene);
    exporter->Destroy();
    return ok;
}

// A translated, rotated and keyed top-level mesh with a rotation pivot, a
// keyed skeleton of two joints carrying a rigid mesh, a keyed skeleton
// below a keyed null, and an unkeyed top-level mesh.
bool writeRigScene(const std::string& path, bool zUp)
{
    EvalTestScene s;
    if (zUp) s.scene->GetGlobalSettings().SetAxisSystem(FbxAxisSystem::MayaZUp);
    FbxNode* box = s.node("box");
    addCube(s.scene, box);
    setTRS(box, FbxDouble3(1, 2, 3), FbxDouble3(10, 20, 30));
    box->SetRotationPivot(FbxNode::eSourcePivot, FbxVector4(0.25, 0, 0.5));
    keyPair(s, box->LclTranslation, "X", 1.0, 4.0);
    keyPair(s, box->LclTranslation, "Z", 3.0, -1.0);
    keyPair(s, box->LclRotation, "Z", 30.0, 120.0);
    keyPair(s, box->LclRotation, "X", 10.0, -35.0);

    FbxNode* hips = s.node("hips", nullptr, EvalTestScene::kSkeleton);
    setTRS(hips, FbxDouble3(0, -2, 5), FbxDouble3(0, 0, 15));
    keyPair(s, hips->LclTranslation, "Y", -2.0, 1.0);
    keyPair(s, hips->LclRotation, "X", 0.0, 45.0);
    FbxNode* spine = s.node("spine", hips, EvalTestScene::kSkeleton);
    setTRS(spine, FbxDouble3(0, 0, 2), FbxDouble3(5, 0, 0));
    keyPair(s, spine->LclRotation, "Y", 0.0, 60.0);
    FbxNode* head = s.node("head", spine);
    addCube(s.scene, head);
    setTRS(head, FbxDouble3(0, 0.5, 1), FbxDouble3(0, 30, 0));

    // A skeleton below a keyed null starts a component of its own, posed
    // relative to the null's body.
    FbxNode* dolly = s.node("dolly", nullptr, EvalTestScene::kNull);
    setTRS(dolly, FbxDouble3(2, 3, 0), FbxDouble3(0, 0, -20));
    keyPair(s, dolly->LclTranslation, "Y", 3.0, 5.0);
    keyPair(s, dolly->LclRotation, "Z", -20.0, 25.0);
    FbxNode* arm = s.node("arm", dolly, EvalTestScene::kSkeleton);
    setTRS(arm, FbxDouble3(0, 1, 1), FbxDouble3(0, 10, 0));
    keyPair(s, arm->LclRotation, "X", 0.0, -50.0);
    FbxNode* hand = s.node("hand", arm);
    addCube(s.scene, hand);
    setTRS(hand, FbxDouble3(0.5, 0, 1.5), FbxDouble3(0, 0, 0));

    FbxNode* ground = s.node("ground");
    addCube(s.scene, ground);
    setTRS(ground, FbxDouble3(-3, 1, -2), FbxDouble3(0, 0, 45));
    return writeScene(s.scene, s.manager, path);
}

// One top-level mesh away from the origin, keyed only in rotation.
bool writeSpinnerScene(const std::string& path, bool zUp)
{
    EvalTestScene s;
    if (zUp) s.scene->GetGlobalSettings().SetAxisSystem(FbxAxisSystem::MayaZUp);
    FbxNode* spinner = s.node("spinner");
    addCube(s.scene, spinner);
    setTRS(spinner, FbxDouble3(0, 1, 1), FbxDouble3(0, 0, 0));
    spinner->SetRotationPivot(FbxNode::eSourcePivot, FbxVector4(0.5, 0.25, 0));
    keyPair(s, spinner->LclRotation, "Z", 0.0, 90.0);
    return writeScene(s.scene, s.manager, path);
}

ProgramRun convert(const ScratchDir& out, const std::string& fbx, const char* bakeFrame = nullptr)
{
    std::vector<std::string> args = {fenwixPath(), "-scale_factor", "1"};
    if (bakeFrame) args.insert(args.end(), {"-bake_mdl", bakeFrame});
    for (const char* folder : {"anim", "mdl", "dof", "vmo"})
        args.insert(args.end(), {std::string("-") + folder + "_dir", out / folder});
    args.push_back(fbx);
    return runProgram(args, out.path());
}

void dropMotions(VaAnimData& anim)
{
    anim.setMotionFile(nullptr);
    const VtList<VaAnimData*>& subs = anim.subAnimations();
    for (int i = 0; i < subs.count(); ++i) dropMotions(**subs[i]);
}

// The description with every motion left out: animdump then shows the
// models at rest.
std::string restDescription(const std::string& anm, const std::string& rest)
{
    VaAnimData anim;
    anim.load(anm.c_str());
    dropMotions(anim);
    anim.save(rest.c_str());
    EXPECT_FALSE(VtGlobalErrorPending());
    vtMessages.clear();
    return rest;
}

// The scene's points turned into the converted frame: a Z-up scene's
// (x, y, z) is (x, z, -y) after the quarter turn back about X.
PointSets turned(const PointSets& scene, bool zUp)
{
    PointSets out;
    for (const auto& s : scene)
        for (const auto& p : s.second) out[s.first].push_back(zUp ? std::array<double, 3>{p[0], p[2], -p[1]} : p);
    return out;
}

// The worst distance, over the scene's size, between every body's posed
// points (animdump of the description at motion frame animFrame, at rest
// for 0) and its mesh's world points at scene frame sceneFrame.
double posedError(const std::string& anm, int animFrame, const std::string& fbx, int sceneFrame, bool zUp,
                  std::string& detail)
{
    std::vector<std::string> a = {animdumpPath(), anm, "--obj"};
    if (animFrame > 0) a.insert(a.end(), {"--frame", std::to_string(animFrame)});
    ProgramRun posed = runProgram(a);
    ProgramRun scene = runProgram({fbxdumpPath(), "--obj", fbx, "--frame", std::to_string(sceneFrame)});
    EXPECT_EQ(posed.status, 0) << posed.err;
    EXPECT_EQ(scene.status, 0) << scene.err;
    const PointSets converted = readObjPoints(posed.out);
    const PointSets expected = turned(readObjPoints(scene.out), zUp);
    const double size = extent(allPoints(expected));
    EXPECT_GT(size, 0.0);
    double worst = 0.0;
    for (const auto& e : expected) {
        auto it = converted.find(e.first);
        EXPECT_NE(it, converted.end()) << "no body " << e.first;
        if (it == converted.end()) continue;
        const double d = pointSetDistance(it->second, e.second);
        if (d > worst) detail = e.first;
        worst = std::max(worst, d);
    }
    return worst / (size > 0 ? size : 1.0);
}

struct Orientation {
    const char* name;
    bool zUp;
};
const Orientation kOrientations[] = {{"y_up", false}, {"z_up", true}};

// Rest, the first, a middle and the last motion frame: each motion frame N
// is scene frame N - 1; the rest model is the scene at frame 0.
void expectPosedLikeTheScene(const ScratchDir& out, const std::string& fbx, const std::string& anm, bool zUp)
{
    const std::string rest = restDescription(anm, out / "rest.anm");
    struct Pose {
        std::string anm;
        int animFrame, sceneFrame;
    };
    for (const Pose& p : {Pose{rest, 0, 0}, Pose{anm, 1, 0}, Pose{anm, 12, 11}, Pose{anm, 31, 30}}) {
        std::string body;
        const double error = posedError(p.anm, p.animFrame, fbx, p.sceneFrame, zUp, body);
        EXPECT_LE(error, 1e-4) << (p.animFrame ? "motion frame " + std::to_string(p.animFrame) : "rest")
                               << ", worst body " << body;
    }
}

}  // namespace

TEST(ZUpScene, PosedAtRestAndInEveryFrameInOneOrientation)
{
    for (const Orientation& o : kOrientations) {
        SCOPED_TRACE(o.name);
        ScratchDir out;
        const std::string fbx = out / (std::string("rig_") + o.name + ".fbx");
        ASSERT_TRUE(writeRigScene(fbx, o.zUp));
        ProgramRun run = convert(out, fbx);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
        expectPosedLikeTheScene(out, fbx, out / ("anim/rig_" + std::string(o.name) + ".anm"), o.zUp);
    }
}

TEST(ZUpScene, TopLevelMeshKeyedOnlyInRotationConverts)
{
    for (const Orientation& o : kOrientations) {
        SCOPED_TRACE(o.name);
        ScratchDir out;
        const std::string fbx = out / (std::string("spinner_") + o.name + ".fbx");
        ASSERT_TRUE(writeSpinnerScene(fbx, o.zUp));
        ProgramRun run = convert(out, fbx);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
        expectPosedLikeTheScene(out, fbx, out / ("anim/spinner_" + std::string(o.name) + ".anm"), o.zUp);
    }
}

// -bake_mdl poses the models on a scene frame as their rest shape: the
// baked Z-up scene is upright like the converted one.
TEST(ZUpScene, BakedOnAFrameUpright)
{
    for (const Orientation& o : kOrientations) {
        SCOPED_TRACE(o.name);
        ScratchDir out;
        const std::string fbx = out / (std::string("rig_") + o.name + ".fbx");
        ASSERT_TRUE(writeRigScene(fbx, o.zUp));
        ProgramRun run = convert(out, fbx, "20");
        ASSERT_EQ(run.status, 0) << run.err;
        std::string body;
        const double error = posedError(out / ("anim/rig_" + std::string(o.name) + ".anm"), 0, fbx, 20, o.zUp, body);
        EXPECT_LE(error, 1e-4) << "worst body " << body;
    }
}
