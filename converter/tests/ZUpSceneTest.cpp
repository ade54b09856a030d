// A Z-up scene through the whole conversion: the converted model is turned
// into the Y-up frame at rest and in every frame of its motions alike, a
// top-level mesh keyed only in rotation converts, and the cameras and
// lights take the model's turn. The scenes are built here with the FBX
// layer and written as ASCII files; the fenwix program converts them and
// animdump's world points are compared with fbxdump's, the camera motions
// and light records with the FBX layer's global transforms.
#include "EvalTestScene.h"
#include "converter/ConverterMath.h"
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/SceneFile.h"

#include "geometry/VtEuler.h"
#include "motion/VaAnimData.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "motion/VaPoseEval.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <cmath>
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

bool writeScene(FbxScene* scene, const std::string& path)
{
    scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
    return WriteSceneFile(scene, path, true);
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
    return writeScene(s.scene, path);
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
    return writeScene(s.scene, path);
}

FbxNode* lightNode(EvalTestScene& s, const char* name, FbxNode* parent, FbxLight::EType type)
{
    FbxNode* node = s.node(name, parent, EvalTestScene::kLight);
    node->GetLight()->LightType.Set(type);
    return node;
}

// A keyed mesh; a keyed camera at the top, with the post-rotation of a
// camera written by Maya; a camera keyed over the second half of the take
// below a null scaled 2 and keyed over the whole take; a point light, a
// spot light below a turned null and a directional light.
bool writeShotScene(const std::string& path, bool zUp)
{
    EvalTestScene s;
    if (zUp) s.scene->GetGlobalSettings().SetAxisSystem(FbxAxisSystem::MayaZUp);
    FbxNode* box = s.node("box");
    addCube(s.scene, box);
    setTRS(box, FbxDouble3(1, 2, 3), FbxDouble3(10, 20, 30));
    keyPair(s, box->LclTranslation, "X", 1.0, 4.0);

    FbxNode* shot = s.node("shot", nullptr, EvalTestScene::kCamera);
    shot->SetPostRotation(FbxNode::eSourcePivot, FbxVector4(0, -90, 0));
    shot->SetRotationActive(true);
    setTRS(shot, FbxDouble3(4, 1, 6), FbxDouble3(-10, 30, 0));
    keyPair(s, shot->LclTranslation, "Z", 6.0, 2.0);
    keyPair(s, shot->LclRotation, "Y", 30.0, 75.0);
    keyPair(s, shot->LclRotation, "X", -10.0, 5.0);

    FbxNode* crane = s.node("crane", nullptr, EvalTestScene::kNull);
    setTRS(crane, FbxDouble3(-2, 3, 1), FbxDouble3(0, 20, 10));
    crane->LclScaling.Set(FbxDouble3(2, 2, 2));
    keyPair(s, crane->LclTranslation, "Y", 3.0, 6.0);
    keyPair(s, crane->LclRotation, "Y", 20.0, -40.0);
    FbxNode* craneCam = s.node("craneCam", crane, EvalTestScene::kCamera);
    setTRS(craneCam, FbxDouble3(0, 1, 2), FbxDouble3(15, 0, 0));
    s.key(craneCam->LclRotation, "Z", 0.5, 0.0);
    s.key(craneCam->LclRotation, "Z", 1.0, 30.0);

    setTRS(lightNode(s, "bulb", nullptr, FbxLight::ePoint), FbxDouble3(3, 4, -1), FbxDouble3(0, 45, 0));
    FbxNode* rig = s.node("rig", nullptr, EvalTestScene::kNull);
    setTRS(rig, FbxDouble3(0, 2, 0), FbxDouble3(30, 0, 60));
    setTRS(lightNode(s, "spot", rig, FbxLight::eSpot), FbxDouble3(1, 0, 2), FbxDouble3(0, 0, 20));
    setTRS(lightNode(s, "sun", nullptr, FbxLight::eDirectional), FbxDouble3(2, 8, 3), FbxDouble3(0, 0, 0));
    return writeScene(s.scene, path);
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

// A direction of the scene in the converted frame.
VtPoint turnedPoint(double x, double y, double z, bool zUp)
{
    return zUp ? VtPoint(float(x), float(z), float(-y)) : VtPoint(float(x), float(y), float(z));
}

// A node's global placement from the FBX layer, in the converted frame:
// the rows of its rotation (its scale left out) and its position.
void turnedPlacement(FbxNode* node, const FbxTime& t, bool zUp, VtMatrix3& rotation, VtPoint& position)
{
    const FbxAMatrix g = node->EvaluateGlobalTransform(t);
    for (int r = 0; r < 3; ++r) {
        const double n = std::sqrt(g.Get(r, 0) * g.Get(r, 0) + g.Get(r, 1) * g.Get(r, 1) + g.Get(r, 2) * g.Get(r, 2));
        const VtPoint row = turnedPoint(g.Get(r, 0) / n, g.Get(r, 1) / n, g.Get(r, 2) / n, zUp);
        rotation.m[r][0] = row.x;
        rotation.m[r][1] = row.y;
        rotation.m[r][2] = row.z;
    }
    position = turnedPoint(g.Get(3, 0), g.Get(3, 1), g.Get(3, 2), zUp);
}

const VaAnimData* subNamed(const VaAnimData& anim, const char* name)
{
    for (VtListReadIterator<VaAnimData*> it(anim.subAnimations()); !it.atEnd();) {
        const VaAnimData* a = *it.next();
        if (a->name() == VtStr(name)) return a;
    }
    return nullptr;
}

void expectNearPoint(const VtPoint& actual, const VtPoint& expected, const std::string& what)
{
    const double tolerance = 1e-4 * std::max(1.0f, expected.length());
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Every frame of the camera's motion holds the rig pose of the camera's
// global placement in the converted frame: its position, and its rotation
// with the rig's viewing axis first turned onto the FBX camera's.
void expectCameraPlacedLikeTheScene(const VaAnimData& anim, FbxNode* camera, bool zUp, int frames)
{
    SCOPED_TRACE(camera->GetName());
    const VaAnimData* sub = subNamed(anim, camera->GetName());
    ASSERT_NE(sub, nullptr);
    VaMotion motion;
    ASSERT_TRUE(motion.load(sub->motionFile().path));
    ASSERT_EQ(motion.numFrames(), frames);
    VaMapping rig;
    rig.addAllCameraBodyMaps(VtEulerZYX);
    for (int i = 0; i < motion.numFrames(); ++i) {
        const VaFrame& frame = *motion.frameAt(i);
        const std::string what = "frame " + std::to_string(frame.id());
        VtMatrix3 rotation(1.0f);
        VtPoint position;
        turnedPlacement(camera, EvalTestScene::seconds((frame.id() - 1) / 30.0), zUp, rotation, position);
        VtMatrix3PreRotateY(rotation, -1.5707964f);
        const VtCoordSystem pose = VaComputeLocalCoordSystem(frame, rig.bodyMap(1));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(pose[r][c], rotation.m[r][c], 1e-4) << what << " " << r << c;
        expectNearPoint(VtPoint(pose[3][0], pose[3][1], pose[3][2]), position, what);
    }
}

// The light record's rotation (degrees, order 3, 2, 1) as a matrix.
VtMatrix3 lightRotation(const VaAnimData& light)
{
    VtPoint angles;
    light.rotation(angles);
    VtMatrix3 r(1.0f);
    const int order[3] = {3, 2, 1};
    VtMatrix3FromEulerPoint(r, angles * 0.017453292f, order);
    return r;
}

// A point or spot light at the scene light's place and turned like it; a
// directional light shining from its place towards the origin.
void expectLightPlacedLikeTheScene(const VaAnimData& anim, FbxNode* light, bool zUp)
{
    SCOPED_TRACE(light->GetName());
    const VaAnimData* sub = subNamed(anim, light->GetName());
    ASSERT_NE(sub, nullptr);
    VtMatrix3 rotation(1.0f);
    VtPoint position;
    turnedPlacement(light, FbxTime(0), zUp, rotation, position);
    const VtMatrix3 converted = lightRotation(*sub);
    if (light->GetLight()->LightType.Get() == FbxLight::eDirectional) {
        EXPECT_FALSE(sub->hasEntry(VtStr("TRANSLATION")));
        expectNearPoint(Matrix3Row(converted, 2), position * (-1.0f / position.length()), "direction");
        return;
    }
    VtPoint translation;
    sub->translation(translation);
    expectNearPoint(translation, position, "position");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(converted.m[r][c], rotation.m[r][c], 1e-4) << r << c;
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

// A Z-up scene's cameras move and look, and its lights sit and shine, in
// the frame of the turned model, so that the converted camera sees the
// converted model as the scene's camera sees the scene; a camera below a
// keyed null moves with the null (also in a Y-up scene, whose cameras and
// lights otherwise stay as the scene has them).
TEST(ZUpScene, CamerasAndLightsTakeTheModelsTurn)
{
    for (const Orientation& o : kOrientations) {
        SCOPED_TRACE(o.name);
        ScratchDir out;
        const std::string fbx = out / (std::string("shot_") + o.name + ".fbx");
        ASSERT_TRUE(writeShotScene(fbx, o.zUp));
        ProgramRun run = convert(out, fbx);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
        VaAnimData anim;
        anim.load((out / ("anim/shot_" + std::string(o.name) + ".anm")).c_str());
        ASSERT_FALSE(VtGlobalErrorPending());
        ImportedScene scene(fbx);
        ASSERT_TRUE(scene.ok);
        FbxNode* root = scene.scene->GetRootNode();
        // The camera below the crane takes the crane's keys: frames 1 to 31.
        for (const char* camera : {"shot", "craneCam"}) {
            ASSERT_NE(root->FindChild(camera), nullptr) << camera;
            expectCameraPlacedLikeTheScene(anim, root->FindChild(camera), o.zUp, 31);
        }
        for (const char* light : {"bulb", "spot", "sun"}) {
            ASSERT_NE(root->FindChild(light), nullptr) << light;
            expectLightPlacedLikeTheScene(anim, root->FindChild(light), o.zUp);
        }
        vtMessages.clear();
    }
}
