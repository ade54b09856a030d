// Scenes whose joints scale in the take, rigs below a parent scaled 100 and
// scenes at a custom frame rate, written as FBX files and converted by the
// fenwix program: the animation's world points (animdump --obj) against the
// scene's (fbxdump --obj).
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/SceneFile.h"

#include "EvalTestScene.h"
#include "ModelTestScene.h"
#include "motion/VaMotion.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace converter_test;

namespace {

// A box of half size h centred on the node's origin.
void AddBox(FbxScene* scene, FbxNode* node, double h)
{
    std::vector<FbxVector4> points;
    for (int i = 0; i < 8; ++i) points.emplace_back(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h);
    BuildMesh(scene, node, points,
              {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
}

// Linear keys on the three channels of a vector property, the same value on
// each: {seconds, value} pairs.
void KeyAllAxes(EvalTestScene& s, FbxProperty property, std::vector<std::pair<double, double>> keys)
{
    for (const char* axis : {"X", "Y", "Z"})
        for (const auto& k : keys) s.key(property, axis, k.first, k.second);
}

std::string ExportScene(EvalTestScene& s, const ScratchDir& dir, const char* name)
{
    const std::string path = dir / name;
    EXPECT_TRUE(WriteSceneFile(s.scene, path, true)) << path;
    return path;
}

std::array<double, 3> Centroid(const std::vector<std::array<double, 3>>& points)
{
    std::array<double, 3> c{0, 0, 0};
    for (const auto& p : points)
        for (int i = 0; i < 3; ++i) c[i] += p[i] / double(points.size());
    return c;
}

// The points about their centroid over their largest distance from it.
std::vector<std::array<double, 3>> Shape(const std::vector<std::array<double, 3>>& points)
{
    const std::array<double, 3> c = Centroid(points);
    double radius = 0;
    for (const auto& p : points) radius = std::max(radius, distance(p, c));
    std::vector<std::array<double, 3>> shape;
    for (const auto& p : points)
        shape.push_back({(p[0] - c[0]) / radius, (p[1] - c[1]) / radius, (p[2] - c[2]) / radius});
    return shape;
}

// Every mesh of the scene at FBX frame animFrame - 1 against the body of its
// name at motion frame animFrame, over the scene's size: where it stands
// (its centroid), its orientation (its shape up to size) and its points.
// Motions carry no scale, so below an animated scale only the first two
// can match.
struct PoseCheck {
    double place = 0, shape = 0, points = 0;
    int meshes = 0;
};

PoseCheck ComparePoses(const std::string& fbx, const std::string& anm, int animFrame)
{
    ProgramRun animRun = runProgram({animdumpPath(), anm, "--obj", "--frame", std::to_string(animFrame)});
    ProgramRun fbxRun = runProgram({fbxdumpPath(), "--obj", fbx, "--frame", std::to_string(animFrame - 1)});
    EXPECT_EQ(animRun.status, 0) << animRun.err;
    EXPECT_EQ(fbxRun.status, 0) << fbxRun.err;
    const PointSets converted = readObjPoints(animRun.out), scene = readObjPoints(fbxRun.out);
    const double size = extent(allPoints(scene));
    PoseCheck check;
    for (const auto& s : scene) {
        auto it = converted.find(s.first);
        EXPECT_NE(it, converted.end()) << "no body for mesh " << s.first;
        if (it == converted.end() || it->second.empty() || s.second.empty()) continue;
        ++check.meshes;
        check.place = std::max(check.place, distance(Centroid(it->second), Centroid(s.second)) / size);
        check.shape = std::max(check.shape, pointSetDistance(Shape(it->second), Shape(s.second)));
        check.points = std::max(check.points, pointSetDistance(it->second, s.second) / size);
    }
    return check;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

int MotionFrames(const std::string& path)
{
    VaMotion motion;
    bool loaded = motion.load(VtStr(path.c_str()));
    EXPECT_TRUE(loaded) << path;
    vtMessages.clear();
    return loaded ? motion.numFrames() : -1;
}

const char* const kScaleWarning = "\" has an animated scale, which the motion does not carry";

}  // namespace

// hips (scaled 1 to 2 over the second) > spine (keyed up) > chest (0.125
// along x, turning) > hand > a box; and a box on the hips. Every offset
// below the hips grows with their scale, not only that of their child.
TEST(ScaleKeys, AJointScaledInTheTakeMovesEveryBodyBelowIt)
{
    EvalTestScene s;
    FbxNode* hips = s.node("hips", nullptr, EvalTestScene::kSkeleton);
    FbxNode* spine = s.node("spine", hips, EvalTestScene::kSkeleton);
    FbxNode* chest = s.node("chest", spine, EvalTestScene::kSkeleton);
    FbxNode* hand = s.node("hand", chest, EvalTestScene::kSkeleton);
    AddBox(s.scene, s.node("handBox", hand), 0.05);
    AddBox(s.scene, s.node("hipsBox", hips), 0.05);
    spine->LclTranslation.Set(FbxDouble3(0, 1, 0));
    chest->LclTranslation.Set(FbxDouble3(0.125, 0, 0));
    hand->LclTranslation.Set(FbxDouble3(0, 0.5, 0));
    KeyAllAxes(s, hips->LclScaling, {{0.0, 1.0}, {1.0, 2.0}});
    s.key(spine->LclTranslation, "Y", 0.0, 1.0);
    s.key(spine->LclTranslation, "Y", 1.0, 1.5);
    s.key(chest->LclRotation, "Z", 0.0, 0.0);
    s.key(chest->LclRotation, "Z", 1.0, 60.0);
    ScratchDir dir;
    const std::string fbx = ExportScene(s, dir, "scaled_joint.fbx");
    SceneConversion c = convertScene(dir, fbx);
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    EXPECT_EQ(c.run.err.find("ERROR"), std::string::npos) << c.run.err;
    EXPECT_NE(c.run.out.find("keyed frame range is: 1 (hips) - 31 (hips) \n"), std::string::npos) << c.run.out;
    EXPECT_EQ(Count(c.run.err, kScaleWarning), 1u) << c.run.err;
    EXPECT_EQ(Count(c.run.err, "Node \"hips" + std::string(kScaleWarning)), 1u) << c.run.err;
    for (int frame : {1, 16, 31}) {
        PoseCheck check = ComparePoses(fbx, c.anm, frame);
        EXPECT_EQ(check.meshes, 2);
        EXPECT_LE(check.place, 1e-5) << "frame " << frame;
        EXPECT_LE(check.shape, 1e-5) << "frame " << frame;
        if (frame == 1) {
            EXPECT_LE(check.points, 1e-5);  // scale 1: all points
        }
    }
}

// No translation or rotation key anywhere: the scale keys alone give the
// range and the motion. The hips and the hand scale (a warning each, once);
// the spine's keys hold one value (no warning).
TEST(ScaleKeys, ScaleKeyedAloneGivesARangeAMotionAndAWarningPerScaledBody)
{
    EvalTestScene s;
    FbxNode* hips = s.node("hips", nullptr, EvalTestScene::kSkeleton);
    FbxNode* spine = s.node("spine", hips, EvalTestScene::kSkeleton);
    FbxNode* hand = s.node("hand", spine, EvalTestScene::kSkeleton);
    FbxNode* finger = s.node("finger", hand, EvalTestScene::kSkeleton);
    AddBox(s.scene, s.node("fingerBox", finger), 0.05);
    spine->LclTranslation.Set(FbxDouble3(0, 1, 0));
    hand->LclTranslation.Set(FbxDouble3(0.5, 0, 0));
    finger->LclTranslation.Set(FbxDouble3(0, 0.25, 0));
    KeyAllAxes(s, hips->LclScaling, {{0.0, 1.0}, {2.0, 3.0}});
    KeyAllAxes(s, spine->LclScaling, {{0.0, 1.0}, {1.0, 1.0}});
    KeyAllAxes(s, hand->LclScaling, {{0.5, 1.0}, {1.0, 0.5}});
    ScratchDir dir;
    const std::string fbx = ExportScene(s, dir, "scale_alone.fbx");
    SceneConversion c = convertScene(dir, fbx);
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    EXPECT_NE(c.run.out.find("keyed frame range is: 1 (hips) - 61 (hips) \n"), std::string::npos) << c.run.out;
    EXPECT_EQ(MotionFrames(dir / "vmo/scale_alone_hips.vmo"), 61);
    EXPECT_EQ(Count(c.run.err, kScaleWarning), 2u) << c.run.err;
    EXPECT_EQ(Count(c.run.err, "Node \"hips" + std::string(kScaleWarning)), 1u) << c.run.err;
    EXPECT_EQ(Count(c.run.err, "Node \"hand" + std::string(kScaleWarning)), 1u) << c.run.err;
    for (int frame : {1, 24, 61}) {
        PoseCheck check = ComparePoses(fbx, c.anm, frame);
        EXPECT_EQ(check.meshes, 1);
        EXPECT_LE(check.place, 1e-5) << "frame " << frame;
        EXPECT_LE(check.shape, 1e-5) << "frame " << frame;
    }
}

// rig (scaled about 100) > hips (RSrs, keyed) > arm > a box. Float noise in
// the scale of a centimetre rig passes the parent-scaling check; a real
// non-uniform scale is still refused.
TEST(ParentScaling, NoiseBelowAParentScaled100PassesARealNonUniformScaleIsRefused)
{
    struct Case {
        const char* name;
        FbxDouble3 rigScale;
        bool refused;
    } cases[] = {
        {"noise", FbxDouble3(100.0, 100.0002, 99.9998), false},
        {"uniform", FbxDouble3(100.0, 100.0, 100.0), false},
        {"non-uniform", FbxDouble3(100.0, 100.5, 100.0), true},
        {"small non-uniform", FbxDouble3(0.01, 0.0101, 0.01), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EvalTestScene s;
        FbxNode* rig = s.node("rig", nullptr, EvalTestScene::kNull);
        FbxNode* hips = s.node("hips", rig, EvalTestScene::kSkeleton);
        FbxNode* arm = s.node("arm", hips, EvalTestScene::kSkeleton);
        AddBox(s.scene, s.node("armBox", arm), 0.05);
        rig->LclScaling.Set(k.rigScale);
        hips->SetTransformationInheritType(FbxTransform::eInheritRSrs);
        arm->LclTranslation.Set(FbxDouble3(0, 0.5, 0));
        s.key(hips->LclTranslation, "X", 0.0, 0.0);
        s.key(hips->LclTranslation, "X", 1.0, 1.0);
        s.key(hips->LclRotation, "Z", 0.0, 0.0);
        s.key(hips->LclRotation, "Z", 1.0, 45.0);
        ScratchDir dir;
        const std::string fbx = ExportScene(s, dir, "rig.fbx");
        SceneConversion c = convertScene(dir, fbx);
        const bool named = c.run.err.find("hips (non-uniform parent scaling)") != std::string::npos;
        if (k.refused) {
            EXPECT_EQ(c.run.status, 1) << c.run.err;
            EXPECT_NE(c.run.err.find("\nERROR: The following nodes are using parent (RSrs)"), std::string::npos)
                << c.run.err;
            EXPECT_TRUE(named) << c.run.err;
            continue;
        }
        ASSERT_EQ(c.run.status, 0) << c.run.err;
        EXPECT_FALSE(named) << c.run.err;
        for (int frame : {1, 31}) {
            PoseCheck check = ComparePoses(fbx, c.anm, frame);
            EXPECT_EQ(check.meshes, 1);
            EXPECT_LE(check.points, 1e-5) << "frame " << frame;
        }
    }
}

// Time mode 14 with the file's own 12.5 frames per second: keys over two
// seconds give 26 frames, for the box and for the camera, each sampled at
// its frame's time.
TEST(CustomFrameRate, ASceneAt12Point5FpsSamplesAt12Point5)
{
    EvalTestScene s;
    s.scene->GetGlobalSettings().SetTimeMode(FbxTime::eCustom);
    s.scene->GetGlobalSettings().SetCustomFrameRate(12.5);
    FbxNode* box = s.node("box");
    AddBox(s.scene, box, 0.5);
    s.key(box->LclTranslation, "X", 0.0, 0.0);
    s.key(box->LclTranslation, "X", 2.0, 10.0);
    s.key(box->LclRotation, "Y", 0.0, 0.0);
    s.key(box->LclRotation, "Y", 2.0, 90.0);
    FbxNode* cam = s.node("cam", nullptr, EvalTestScene::kCamera);
    s.key(cam->LclTranslation, "Z", 0.0, 5.0);
    s.key(cam->LclTranslation, "Z", 2.0, 9.0);
    ScratchDir dir;
    const std::string fbx = ExportScene(s, dir, "custom_rate.fbx");
    ASSERT_NE(runProgram({fbxdumpPath(), fbx}).out.find("time-mode 14 rate 12.5\n"), std::string::npos);
    SceneConversion c = convertScene(dir, fbx);
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    EXPECT_NE(c.run.out.find("keyed frame range is: 1 (box) - 26 (box) \nframe rate: 12.5\n"), std::string::npos)
        << c.run.out;
    EXPECT_EQ(MotionFrames(dir / "vmo/custom_rate_box.vmo"), 26);
    EXPECT_EQ(MotionFrames(dir / "vmo/cam.vmo"), 26);
    for (int frame : {1, 8, 26}) {
        PoseCheck check = ComparePoses(fbx, c.anm, frame);
        EXPECT_EQ(check.meshes, 1);
        EXPECT_LE(check.points, 1e-5) << "frame " << frame;
    }
}
