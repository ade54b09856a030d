// Camera export: film backs by aperture mode, frame ranges, timecode nodes,
// file names that stay in the motion folder, and camera motions whose rig
// poses follow the cameras' keyed channels.
#include "converter/CameraExport.h"

#include "EvalTestScene.h"
#include "converter/ConverterMath.h"
#include "converter/MeshLinks.h"
#include "converter/OutputLocations.h"
#include "geometry/VtEuler.h"
#include "motion/VaAnimData.h"
#include "motion/VaCamera.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "motion/VaPoseEval.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <vector>

namespace {

// Makes a new folder under the test temp directory and returns its path, or an empty string on
// failure, which SetUp turns into a failed test. mkdtemp writes the chosen name over the X's of
// its argument, so it gets a writable copy ended by a null character instead of the string itself.
std::string MakeTempDir()
{
    std::string templ = ::testing::TempDir() + "/camexport-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    return made ? std::string(made) : std::string();
}

// Lists one level of the folder by name, subfolders included, so a nested file shows only as its
// folder. A folder that can't be opened gives the same empty set as an empty one: an empty result
// says that nothing was written, not that the folder exists.
std::set<std::string> Files(const std::string& dir)
{
    std::set<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
        ::closedir(d);
    }
    return out;
}

// Gives the text of the top message, or an empty string when there is none, so it can be streamed
// into an assertion whether or not the export left a message.
std::string TopText()
{
    return vtMessages.top() ? std::string(vtMessages.top()->text().c_str()) : std::string();
}

// Modes 1 and 2 open one film side by the angle and take the other from the aperture ratio. Mode
// 1: 2 * 35 * tan(45 deg) = 70 wide, times 0.5 / 1.0 = 35 high. Mode 2: 70 high, times 1.0 / 0.5 =
// 140 wide. Mode 0 works at focal 1 with an angle per side: 2 * tan(45 deg) = 2 and 2 * tan(30
// deg) = 1.1547. Mode 3 turns the aperture from inches to mm, and its angle of 40 has no effect.
TEST(CameraFilmBack, ApertureModesGiveTheFilmBackAndFocalValue)
{
    struct Case {
        int mode;
        double fov, fovX, fovY, focal, aw, ah;
        float width, height, focalOut;
    } cases[] = {
        {1, 90, 0, 0, 35, 1.0, 0.5, 70.0f, 35.0f, 35.0f},
        {2, 90, 0, 0, 35, 1.0, 0.5, 140.0f, 70.0f, 35.0f},
        {0, 0, 90, 60, 35, 1.0, 0.5, 2.0f, 1.1547005f, 1.0f},
        {3, 40, 0, 0, 35, 1.0, 0.5, 25.4f, 12.7f, 35.0f},
        // A film side of 0 gives no ratio: a square film back is assumed.
        {1, 90, 0, 0, 35, 1.0, 0.0, 70.0f, 70.0f, 35.0f},
        {2, 90, 0, 0, 35, 0.0, 0.5, 70.0f, 70.0f, 35.0f},
    };
    for (const Case& c : cases) {
        CameraLens lens = CameraFilmBack(c.mode, c.fov, c.fovX, c.fovY, c.focal, c.aw, c.ah);
        EXPECT_NEAR(lens.width, c.width, 1e-3) << "mode " << c.mode << " ah " << c.ah;
        EXPECT_NEAR(lens.height, c.height, 1e-3) << "mode " << c.mode << " ah " << c.ah;
        EXPECT_FLOAT_EQ(lens.focal, c.focalOut) << "mode " << c.mode;
    }
}

// A time t falls on frame t * rate + 1, so 0 s to 2 s at 24 frames a second gives 1 to 49. A rate
// of -1 takes the scene's own rate, while a positive one replaces it.
TEST(CameraFrameRange, FramesCountFromOneAtTheSceneOrGivenRate)
{
    EvalTestScene s;
    s.scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames24);
    int first = 0, last = 0;
    double rate = 0;
    ASSERT_TRUE(FrameRange(EvalTestScene::seconds(0), EvalTestScene::seconds(2), s.scene, -1.0f, first, last, rate));
    EXPECT_EQ(rate, 24.0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 49);
    // At the given 30 frames a second, 0.5 s is 0.5 * 30 + 1 = 16 and 2 s is 61; the scene's 24
    // plays no part.
    FrameRange(EvalTestScene::seconds(0.5), EvalTestScene::seconds(2), s.scene, 30.0f, first, last, rate);
    EXPECT_EQ(rate, 30.0);
    EXPECT_EQ(first, 16);
    EXPECT_EQ(last, 61);
    // Times before zero give frames below 1: -0.5 * 24 + 1 = -11. The end is rounded up to a whole
    // frame, so 0.01 s, at 1.24, ends the range on frame 2 and the last key stays inside it.
    FrameRange(EvalTestScene::seconds(-0.5), EvalTestScene::seconds(0.01), s.scene, -1.0f, first, last, rate);
    EXPECT_EQ(first, -11);
    EXPECT_EQ(last, 2);
    // 1e9 s at 24 frames a second is frame 24000000001, far beyond a 32-bit int, so the range is
    // refused with an error instead of wrapping round.
    EXPECT_FALSE(FrameRange(EvalTestScene::seconds(0), EvalTestScene::seconds(1e9), s.scene, -1.0f, first, last,
                            rate));
    EXPECT_TRUE(vtMessages.topIsError());
    // The message list is global; an error left here would still be on top for the checks that
    // follow.
    vtMessages.clear();
    // A custom time mode counts at the file's own rate, whatever rate the
    // process had before.
    FbxTime::SetGlobalTimeMode(FbxTime::eCustom, 30.0);
    s.scene->GetGlobalSettings().SetTimeMode(FbxTime::eCustom);
    s.scene->GetGlobalSettings().SetCustomFrameRate(12.5);
    ASSERT_TRUE(FrameRange(EvalTestScene::seconds(0), EvalTestScene::seconds(2), s.scene, -1.0f, first, last, rate));
    EXPECT_EQ(rate, 12.5);
    EXPECT_EQ(last, 26);
    // The time mode and custom rate set here belong to the process, not to the scene, so both go
    // back to 30 for the tests that run after this one in the same process.
    FbxTime::SetGlobalTimeMode(FbxTime::eFrames30);
    FbxTime::SetGlobalCustomFrameRate(30.0);
}

// With no name and no vcam flag the camera carries its own timecode. The vcam flag picks the
// sibling in the vcam namespace, although rig:Source was added before it. A bare name matches the
// part after the colon, and the first sibling that fits wins; a name with its namespace picks out
// the later one.
TEST(CameraTimecodeNode, SiblingsMatchByNameOrByTheirLastNamespacePart)
{
    EvalTestScene s;
    FbxNode* rig = s.node("rig", nullptr, EvalTestScene::kNull);
    FbxNode* camera = s.node("Cam", rig, EvalTestScene::kCamera);
    FbxNode* nsSource = s.node("rig:Source", rig);
    FbxNode* vcam = s.node("vcam:Source", rig);
    s.node("Source2", rig);
    EXPECT_EQ(CameraTimecodeNode(camera, false, VtStr()), camera);
    EXPECT_EQ(CameraTimecodeNode(camera, true, VtStr()), vcam);
    EXPECT_EQ(CameraTimecodeNode(camera, false, VtStr("Source")), nsSource);
    EXPECT_EQ(CameraTimecodeNode(camera, true, VtStr("Source")), nsSource);  // the name given wins
    EXPECT_EQ(CameraTimecodeNode(camera, false, VtStr("vcam:Source")), vcam);
    EXPECT_EQ(CameraTimecodeNode(camera, false, VtStr("Cam")), nullptr);  // never the camera itself
    EXPECT_EQ(CameraTimecodeNode(camera, false, VtStr("Nothing")), nullptr);
}

// The cases share one set of used names, so their order matters. A space or colon becomes one
// underscore, a slash or backslash two. The names "..", "" and "." all reduce to "_", and the
// second and third then take the suffixes _2 and _3, which gives "__2" and "__3". Moving or adding
// a case shifts the suffixes after it.
TEST(CameraMotionFileName, NamesBecomeOneComponentInsideTheFolderAndNeverRepeat)
{
    std::set<VtStr> used;
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Cam 01:main", "/m/Cam_01_main.vmo"},
        {"../../../etc/passwd", "/m/..__..__..__etc__passwd.vmo"},
        {"..", "/m/_.vmo"},
        {"", "/m/__2.vmo"},
        {".", "/m/__3.vmo"},
        {"a\\b", "/m/a__b.vmo"},
        {"Cam 01 main", "/m/Cam_01_main_2.vmo"},
        {"Cam_01_main", "/m/Cam_01_main_3.vmo"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(CameraMotionFileName(VtStr("/m/"), VtStr(c.name), used).c_str()), c.expected)
            << c.name;
    EXPECT_EQ(used.size(), 8u);  // every name a file of its own
}

// Runs whole camera exports into a temp folder of its own and reads the written motions back.
// SetUp must set the output locations before an export, since ExportCameras is given no path. A
// test then calls exportAll, finds the camera's description in anim with sub(), loads its motion
// with loadMotion and reads poses and lens values through rig.
class CameraExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vtMessages.clear();
        root = MakeTempDir();
        ASSERT_FALSE(root.empty());
        motionDir = root + "/motion/";
        SetOutputLocations(VtStr((root + "/shot.fbx").c_str()), VtStr((root + "/anim/").c_str()),
                           VtStr((root + "/model/").c_str()), VtStr((root + "/dof/").c_str()),
                           VtStr(motionDir.c_str()), VtStr());
        // The tests read the camera's pose through body map 1 of this mapping, and the lens values
        // through a conversion of it, so it has to be filled before a frame is evaluated.
        rig.addAllCameraBodyMaps(VtEulerZYX);
    }
    void TearDown() override
    {
        vtMessages.clear();
        (void)!std::system(("rm -rf '" + root + "'").c_str());
    }
    // Runs the export with stdout captured and keeps the text in out for the message checks. The
    // capture is ended before returning, whether the export succeeded or not, because GoogleTest
    // allows only one stdout capture at a time. Exports within one test share anim and the motion
    // folder, so the tests that loop give each camera a different name.
    bool exportAll(FbxScene* scene, bool vcam, const VtStr& sibling, float scale, float rate)
    {
        testing::internal::CaptureStdout();
        bool ok = ExportCameras(anim, scene, vcam, sibling, scale, rate);
        out = testing::internal::GetCapturedStdout();
        return ok;
    }
    // The description's sub-animations by name.
    const VaAnimData* sub(const char* name) const
    {
        // The first description with the name wins; none gives null, which loadMotion accepts.
        for (VtListReadIterator<VaAnimData*> it(anim.subAnimations()); !it.atEnd();) {
            const VaAnimData* a = *it.next();
            if (a->name() == VtStr(name)) return a;
        }
        return nullptr;
    }
    // A missing description or an empty motion path counts as a failed load, so callers can pass
    // the result of sub() straight in and let their assertion report it.
    bool loadMotion(const VaAnimData* a, VaMotion& motion)
    {
        return a && !a->motionFile().path.isNull() && motion.load(a->motionFile().path);
    }

    // motionDir ends in a slash, so a file name can be appended directly, as the check of the
    // printed path does.
    std::string root, motionDir, out;
    VaAnimData anim;
    VaMapping rig;
};

TEST_F(CameraExportTest, AKeyedCameraGetsOneFramePerOutputFrameWithItsLens)
{
    EvalTestScene s;
    s.scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames24);
    FbxNode* node = s.node("Cam 01:main", nullptr, EvalTestScene::kCamera);
    FbxCamera* camera = node->GetCamera();
    camera->SetApertureMode(FbxCamera::eHorizontal);
    camera->SetApertureWidth(1.0);
    camera->SetApertureHeight(0.5);
    camera->FocalLength.Set(35.0);
    s.key(node->LclTranslation, "X", 0.0, 0.0);
    s.key(node->LclTranslation, "X", 2.0, 4.0);
    s.key(camera->FieldOfView, nullptr, 0.0, 90.0);
    s.key(camera->FieldOfView, nullptr, 2.0, 90.0);
    // This camera has no keys at all: it is reported on stdout and gets neither a motion file nor
    // a description.
    s.node("Still", nullptr, EvalTestScene::kCamera);

    ASSERT_TRUE(exportAll(s.scene, false, VtStr(), 2.0f, -1.0f)) << TopText();
    EXPECT_NE(out.find("saving camera motion: " + motionDir + "Cam_01_main.vmo\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Camera Still is not keyed.\n"), std::string::npos) << out;
    EXPECT_EQ(Files(motionDir), (std::set<std::string>{"Cam_01_main.vmo"}));
    ASSERT_EQ(anim.subAnimations().count(), 1);  // no description for the unkeyed camera
    const VaAnimData* a = sub("Cam 01:main");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->modelFile().path, VtStr("[camera]"));
    EXPECT_EQ(a->mappingFile().path, VtStr("[camera]"));

    VaMotion motion;
    ASSERT_TRUE(loadMotion(a, motion)) << TopText();
    // Keys from 0 s to 2 s at 24 frames a second give 2 * 24 + 1 = 49 frames, both ends included.
    ASSERT_EQ(motion.numFrames(), 49);
    EXPECT_EQ(motion.frameAt(0)->id(), 1);
    EXPECT_EQ(motion.frameAt(48)->id(), 49);
    EXPECT_EQ(motion.numVariables(), VaCameraMappingNumVariables());
    VaConvertMotionMapping mapping(rig);
    // findFrame looks a frame up by its id and frameAt by its index. Ids start at 1 here, so frame
    // 25 sits at index 24 and stands for 24 / 24 = 1 s.
    const VaFrame& middle = *motion.findFrame(25);  // 1 s
    float w = 0, h = 0, focal = 0, sx = 0, sy = 0;
    VaCameraGetFilmBack(middle, mapping, &w, &h);
    VaCameraGetFocalLength(middle, mapping, &focal);
    VaCameraGetImageScale(middle, mapping, &sx, &sy);
    // The horizontal angle of 90 degrees at focal 35 gives a width of 70, and the aperture of 1.0
    // by 0.5 halves it for the height. The scale of 2 passed to the export moves the camera but
    // leaves its lens alone.
    EXPECT_NEAR(w, 70.0f, 1e-3);
    EXPECT_NEAR(h, 35.0f, 1e-3);
    EXPECT_FLOAT_EQ(focal, 35.0f);
    EXPECT_FLOAT_EQ(sx, 1.0f);
    EXPECT_FLOAT_EQ(sy, 1.0f);
    VtCoordSystem pose = VaComputeLocalCoordSystem(middle, rig.bodyMap(1));
    EXPECT_NEAR(pose[3][0], 4.0f, 1e-4);  // 2 units at 1 s, times the scale 2
}

TEST_F(CameraExportTest, ASiblingTimecodeRangeJoinsTheCamerasOwn)
{
    EvalTestScene s;
    s.scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames24);
    FbxNode* parent = s.node("rig", nullptr, EvalTestScene::kNull);
    FbxNode* node = s.node("cam", parent, EvalTestScene::kCamera);
    FbxNode* source = s.node("rig:Source", parent);
    s.key(node->LclRotation, "Y", 0.0, 0.0);
    s.key(node->LclRotation, "Y", 2.0, 45.0);
    const char* names[4] = {"TC_HOUR", "TC_MINUTE", "TC_SECOND", "TC_FRAME"};
    for (int i = 0; i < 4; ++i) {
        FbxProperty p = FbxProperty::Create(source, FbxDoubleDT, names[i]);
        // The FBX SDK makes no animation curve on a property without this flag, and a property
        // created by hand starts without it, so it must be set before the keys are added.
        p.ModifyFlag(FbxPropertyFlags::eAnimatable, true);
        s.key(p, nullptr, 1.0, i == 0 ? 10.0 : 1.0);
        s.key(p, nullptr, 3.0, i == 0 ? 10.0 : 2.0);
    }
    ASSERT_TRUE(exportAll(s.scene, false, VtStr("Source"), 1.0f, -1.0f)) << TopText();
    VaMotion motion;
    ASSERT_TRUE(loadMotion(sub("cam"), motion)) << TopText();
    // The camera is keyed from 0 s to 2 s and the source from 1 s to 3 s. The frames cover both: 3
    // * 24 + 1 = 73. The camera's keys alone would give 49.
    ASSERT_EQ(motion.numFrames(), 73);  // 0 s to 3 s
    // Frames 25 and 73 are 1 s and 3 s, the first and last timecode keys; the second lies beyond
    // the camera's own keys.
    EXPECT_TRUE(motion.findFrame(25)->hasMasterTimecode());
    EXPECT_TRUE(motion.findFrame(73)->hasMasterTimecode());
}

TEST_F(CameraExportTest, SameNamedAndNestedCamerasKeepFilesOfTheirOwn)
{
    EvalTestScene s;
    FbxNode* a = s.node("shot/cam", nullptr, EvalTestScene::kCamera);
    FbxNode* b = s.node("shot:cam", nullptr, EvalTestScene::kNull);
    FbxNode* inner = s.node("shot cam", a, EvalTestScene::kCamera);
    FbxNode* evil = s.node("../../../../escape", nullptr, EvalTestScene::kCamera);
    // The node starts as a null; the new camera becomes its node attribute, so it is exported like
    // the others.
    b->SetNodeAttribute(FbxCamera::Create(s.scene, "b"));
    for (FbxNode* n : {a, b, inner, evil}) {
        s.key(n->LclTranslation, "Y", 0.0, 0.0);
        s.key(n->LclTranslation, "Y", 0.1, 1.0);
    }
    ASSERT_TRUE(exportAll(s.scene, false, VtStr(), 1.0f, -1.0f)) << TopText();
    // "shot:cam" and "shot cam" both reduce to shot_cam, so one of them takes the suffix _2.
    // Comparing sets keeps the check free of which one the export meets first. The slash in
    // "shot/cam" gives two underscores, so that name stays apart without a suffix.
    EXPECT_EQ(Files(motionDir), (std::set<std::string>{"shot__cam.vmo", "shot_cam.vmo", "shot_cam_2.vmo",
                                                       "..__..__..__..__escape.vmo"}));
    // The anim, model and dof folders named in SetUp are not created by a camera export.
    EXPECT_EQ(Files(root), (std::set<std::string>{"motion"}));
    ASSERT_EQ(anim.subAnimations().count(), 4);
    std::set<VtStr> motions;
    for (VtListReadIterator<VaAnimData*> it(anim.subAnimations()); !it.atEnd();)
        motions.insert((*it.next())->motionFile().path);
    EXPECT_EQ(motions.size(), 4u);
    EXPECT_NE(sub("shot cam"), nullptr);  // the .anm keeps the FBX names
    EXPECT_NE(sub("../../../../escape"), nullptr);
}

TEST_F(CameraExportTest, AnUnwritableMotionFolderIsAnError)
{
    EvalTestScene s;
    FbxNode* node = s.node("cam", nullptr, EvalTestScene::kCamera);
    s.key(node->LclTranslation, "X", 0.0, 0.0);
    s.key(node->LclTranslation, "X", 1.0, 1.0);
    // A plain file stands where the motion folder should go, so creating the folder fails even for
    // a user whom permission bits would not stop.
    std::string blocker = root + "/motion";
    (void)!std::system(("echo x > '" + blocker + "'").c_str());
    EXPECT_FALSE(exportAll(s.scene, false, VtStr(), 1.0f, -1.0f));
    EXPECT_EQ(TopText(), "Unable to create directories.");
    // A camera whose motion could not be written leaves no description pointing at a missing file.
    EXPECT_EQ(anim.subAnimations().count(), 0);
}

TEST_F(CameraExportTest, InvalidValuesFallBackWithOneWarning)
{
    EvalTestScene s;
    FbxNode* node = s.node("cam", nullptr, EvalTestScene::kCamera);
    node->GetCamera()->SetApertureMode(FbxCamera::eVertical);
    // In vertical mode the width comes from the height and the aperture ratio. A height of 0 gives
    // no ratio to work with, hence the square film back checked below.
    node->GetCamera()->SetApertureHeight(0.0);
    s.key(node->LclTranslation, "X", 0.0, std::nan(""));
    s.key(node->LclTranslation, "X", 1.0, std::nan(""));
    s.key(node->LclTranslation, "Y", 1.0, 2.0);
    ASSERT_TRUE(exportAll(s.scene, false, VtStr(), 1.0f, -1.0f)) << TopText();
    ASSERT_TRUE(vtMessages.topIsWarning());
    EXPECT_FALSE(vtMessages.top()->hasNext());  // once for the whole run
    EXPECT_NE(TopText().find("\"cam\""), std::string::npos) << TopText();
    VaMotion motion;
    ASSERT_TRUE(loadMotion(sub("cam"), motion)) << TopText();
    VaConvertMotionMapping mapping(rig);
    for (int i = 0; i < motion.numFrames(); ++i) {
        const VaFrame& frame = *motion.frameAt(i);
        VtCoordSystem pose = VaComputeLocalCoordSystem(frame, rig.bodyMap(1));
        // Both X keys are NaN, and the written position falls back to exactly 0 in each frame.
        EXPECT_EQ(pose[3][0], 0.0f);
        float w = 0, h = 0;
        VaCameraGetFilmBack(frame, mapping, &w, &h);
        EXPECT_TRUE(std::isfinite(w) && std::isfinite(h));
        EXPECT_FLOAT_EQ(w, h);  // a square film back
    }
}

// A real camera (Maya's, with a post-rotation) keyed in memory: at every
// frame the rig's pose is the camera node's transform, turned so that the
// rig looks along the FBX camera's axis.
TEST_F(CameraExportTest, SampleCameraPosesFollowTheNodesTransform)
{
    const char* file = "fbx-samples/maya_camera_light_axes_y_up_7700_ascii.fbx";
    FENWIX_REQUIRE_SHARED(file);
    ImportedScene in(fenwix_test::sharedPath(file));
    ASSERT_TRUE(in.ok);
    FbxNode* node = in.scene->GetRootNode()->FindChild("forwardCamera");
    ASSERT_NE(node, nullptr);
    FbxAnimLayer* layer = in.scene->GetCurrentAnimationStack()->GetMember<FbxAnimLayer>(0);
    ASSERT_NE(layer, nullptr);
    // Adds a linear key on the imported scene's first layer, creating the curve if needed. A null
    // channel is for properties with a single value, such as the focal length. The linear
    // interpolation matters: the focal check below expects a straight line between its two keys.
    auto key = [&](FbxProperty p, const char* channel, double t, double v) {
        FbxAnimCurve* c = channel ? p.GetCurve(layer, channel, true) : p.GetCurve(layer, true);
        int k = c->KeyAdd(EvalTestScene::seconds(t));
        c->KeySetValue(k, float(v));
        c->KeySetInterpolation(k, FbxAnimCurveDef::eInterpolationLinear);
    };
    key(node->LclTranslation, "X", 0.0, 1.0);
    key(node->LclTranslation, "X", 1.0, 3.0);
    key(node->LclTranslation, "Z", 1.0, -2.0);
    key(node->LclRotation, "Y", 0.0, 10.0);
    key(node->LclRotation, "Y", 1.0, 80.0);
    key(node->LclRotation, "X", 0.5, -30.0);
    key(node->GetCamera()->FocalLength, nullptr, 0.0, 35.0);
    key(node->GetCamera()->FocalLength, nullptr, 1.0, 50.0);

    ASSERT_TRUE(exportAll(in.scene, false, VtStr(), 0.5f, -1.0f)) << TopText();
    VaMotion motion;
    ASSERT_TRUE(loadMotion(sub("forwardCamera"), motion)) << TopText();
    ASSERT_EQ(motion.numFrames(), 25);
    VaConvertMotionMapping mapping(rig);
    for (int i = 0; i < motion.numFrames(); ++i) {
        const VaFrame& frame = *motion.frameAt(i);
        // Turns the frame id back into its time: frame 1 is 0 s and frame 25 is 1 s.
        FbxTime t = EvalTestScene::seconds((frame.id() - 1) / 24.0);
        VtCoordSystem global = FbxMatrixToCoordSystem(node->EvaluateGlobalTransform(t));
        VtMatrix3 expected(global);
        // Minus a quarter turn in radians, applied ahead of the node's own rotation, so it turns
        // about the camera's Y axis and not the world's.
        VtMatrix3PreRotateY(expected, -1.5707964f);
        VtCoordSystem pose = VaComputeLocalCoordSystem(frame, rig.bodyMap(1));
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(pose[r][c], expected[r][c], 1e-4) << frame.id();
            // Row 3 holds the position. The export scale of 0.5 applies to it alone; the rotation
            // rows are compared unscaled.
            EXPECT_NEAR(pose[3][r], global[3][r] * 0.5f, 1e-4) << frame.id();
        }
        float focal = 0;
        VaCameraGetFocalLength(frame, mapping, &focal);
        // The focal length runs from 35 to 50 over 24 frame steps, so frame 13 should read 35 + 15
        // * 12 / 24 = 42.5.
        EXPECT_NEAR(focal, 35.0 + 15.0 * (frame.id() - 1) / 24.0, 1e-3) << frame.id();
        float w = 0, h = 0;
        VaCameraGetFilmBack(frame, mapping, &w, &h);
        // 1.41732 inches times 25.4 is about 36 mm. It stays the same in all frames while the
        // focal length changes.
        EXPECT_NEAR(w, 1.41732f * 25.4f, 1e-3);  // aperture mode 3: the film in mm
    }
}

// A camera turns with its order and pre-/post-rotation only while its
// rotation is active and not for limits only, as the fbx layer places it.
TEST_F(CameraExportTest, CameraRotationFollowsTheActiveRotationRule)
{
    // Each pair is the rotation-active flag, then the limits-only flag. The expected pose comes
    // from the FBX evaluator in all three cases, so the rule itself is not written out a second
    // time here.
    const bool flags[][2] = {{false, false}, {true, false}, {true, true}};
    const char* names[] = {"inactive", "active", "limits"};
    for (int i = 0; i < 3; ++i) {
        const bool* f = flags[i];
        SCOPED_TRACE(names[i]);
        EvalTestScene s;
        s.scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames24);
        FbxNode* node = s.node(names[i], nullptr, EvalTestScene::kCamera);
        // The order, pre-rotation and post-rotation are set alike in the three cases, so only the
        // two flags can make their poses differ.
        node->SetRotationOrder(FbxNode::eSourcePivot, eEulerZYX);
        node->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(20, 0, 0));
        node->SetPostRotation(FbxNode::eSourcePivot, FbxVector4(0, 0, 15));
        node->SetRotationActive(f[0]);
        node->RotationSpaceForLimitOnly.Set(f[1]);
        // X has a single key and holds 30 degrees; the two keys on Y give the camera its range
        // from 0 s to 1 s.
        s.key(node->LclRotation, "X", 0.0, 30.0);
        s.key(node->LclRotation, "Y", 0.0, 40.0);
        s.key(node->LclRotation, "Y", 1.0, 60.0);
        ASSERT_TRUE(exportAll(s.scene, false, VtStr(), 1.0f, -1.0f)) << TopText();
        VaMotion motion;
        ASSERT_TRUE(loadMotion(sub(names[i]), motion)) << TopText();
        const VaFrame& frame = *motion.frameAt(0);
        VtMatrix3 expected(FbxMatrixToCoordSystem(node->EvaluateGlobalTransform(FbxTime(0))));
        VtMatrix3PreRotateY(expected, -1.5707964f);
        VtCoordSystem pose = VaComputeLocalCoordSystem(frame, rig.bodyMap(1));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(pose[r][c], expected[r][c], 1e-4) << r << "," << c;
    }
}

// A camera below a keyed null is placed by its global transform: its own
// channels, then the null's placement, and in a Z-up scene the model's
// quarter turn back about X, (x, y, z) -> (x, z, -y). Its frames span the
// null's keys too. Recorded before the mesh links rekey the null to its
// rest pose, the null's take still moves the camera.
TEST_F(CameraExportTest, ACameraBelowAKeyedNullMovesWithItInTheModelsFrame)
{
    struct Case {
        const char* name;
        bool zUp, recorded;
    } cases[] = {{"y_up", false, false}, {"z_up", true, false}, {"z_up_rekeyed", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EvalTestScene s;
        s.scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames24);
        // This only marks the scene as Z-up and converts none of its data, so the values set below
        // are Z-up coordinates.
        if (c.zUp) s.scene->GetGlobalSettings().SetAxisSystem(FbxAxisSystem::MayaZUp);
        FbxNode* crane = s.node("crane", nullptr, EvalTestScene::kNull);
        crane->LclTranslation.Set(FbxDouble3(1, 2, 3));
        // The scale carries down to the camera: its offset of (0.01, 0.02, 0.05) becomes (1, 2, 5)
        // in the scene, and its axes come out 100 long in the global matrix.
        crane->LclScaling.Set(FbxDouble3(100, 100, 100));
        s.key(crane->LclRotation, "Z", 0.0, 10.0);
        s.key(crane->LclRotation, "Z", 1.0, 70.0);
        s.key(crane->LclTranslation, "X", 0.0, 1.0);
        s.key(crane->LclTranslation, "X", 1.0, -3.0);
        FbxNode* node = s.node(c.name, crane, EvalTestScene::kCamera);
        node->SetPostRotation(FbxNode::eSourcePivot, FbxVector4(0, -90, 0));
        node->SetRotationActive(true);
        node->LclTranslation.Set(FbxDouble3(0.01, 0.02, 0.05));
        // The camera's own keys start at 0.5 s, which is frame 13. Alone they would give 13
        // frames, so the 25 expected below show that the null's keys count.
        s.key(node->LclRotation, "X", 0.5, 0.0);
        s.key(node->LclRotation, "X", 1.0, 40.0);
        // The globals before any rekeying, at the frames of the whole take.
        std::vector<VtCoordSystem> globals;
        for (int j = 1; j <= 25; ++j)
            globals.push_back(
                FbxMatrixToCoordSystem(node->EvaluateGlobalTransform(EvalTestScene::seconds((j - 1) / 24.0))));
        if (c.recorded) {
            // Must run before ApplyMeshLinks, while the null still has its take; afterwards the
            // scene itself no longer holds the motion to sample.
            RecordCameraParentPlacements(s.scene, false, VtStr(), -1.0f);
            EXPECT_FALSE(vtMessages.hasMessages());
            MeshLinkTransforms links;
            NodeKeyFlags flags;
            CollectMeshLinks(links, flags, s.scene, false);
            ASSERT_TRUE(ApplyMeshLinks(s.scene, links, flags)) << TopText();
            // Curve 2 is the Z rotation, which was given two keys above. One key left proves that
            // the motion found in the export can't have come from the null's present curves.
            ASSERT_EQ(NodeCurveAccess(crane).rotationCurve(2)->KeyGetCount(), 1);  // the take is gone
        }
        ASSERT_TRUE(exportAll(s.scene, false, VtStr(), 2.0f, -1.0f)) << TopText();
        VaMotion motion;
        ASSERT_TRUE(loadMotion(sub(c.name), motion)) << TopText();
        ASSERT_EQ(motion.numFrames(), 25);  // the null's keys, 0 s to 1 s
        for (int i = 0; i < motion.numFrames(); ++i) {
            const VaFrame& frame = *motion.frameAt(i);
            // Looked up by frame id and not by evaluating the node again, since in the rekeyed
            // case the scene now gives the rest pose. Ids run from 1 to 25 and the list from 0 to
            // 24.
            const VtCoordSystem& global = globals[size_t(frame.id() - 1)];
            VtMatrix3 expected(global);
            for (int r = 0; r < 3; ++r) {
                VtPoint row = Matrix3Row(expected, r);
                row.normalize();  // the null's scale does not change the view
                VtPoint turned = c.zUp ? VtPoint(row.x, row.z, -row.y) : row;
                expected.m[r][0] = turned.x;
                expected.m[r][1] = turned.y;
                expected.m[r][2] = turned.z;
            }
            VtMatrix3PreRotateY(expected, -1.5707964f);
            // The position is scaled first and then turned for Z-up; a uniform scale and a turn
            // give the same result in either order. A point at (1, 2, 3) ends at (2, 6, -4).
            VtPoint at(global[3][0] * 2.0f, global[3][1] * 2.0f, global[3][2] * 2.0f);
            if (c.zUp) at = VtPoint(at.x, at.z, -at.y);
            VtCoordSystem pose = VaComputeLocalCoordSystem(frame, rig.bodyMap(1));
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(pose[r][k], expected[r][k], 1e-4) << frame.id();
                // Reads x, y and z as an array, which relies on VtPoint keeping the three floats
                // side by side. The tolerance is ten times that of the axes because positions are
                // larger than 1 and lose more float precision.
                EXPECT_NEAR(pose[3][r], (&at.x)[r], 1e-4 * 10) << frame.id();
            }
        }
    }
}

// One key per channel holds a value but gives no motion, so the camera is treated as unkeyed: a
// line on stdout, no description and no file, while the export as a whole still succeeds.
TEST_F(CameraExportTest, ASampleCameraWithSingleKeysIsNotKeyed)
{
    const char* file = "fbx-samples/blender_279_default_6100_ascii.fbx";
    FENWIX_REQUIRE_SHARED(file);
    ImportedScene in(fenwix_test::sharedPath(file));
    ASSERT_TRUE(in.ok);
    ASSERT_TRUE(exportAll(in.scene, false, VtStr(), 1.0f, -1.0f)) << TopText();
    EXPECT_NE(out.find("Camera Camera is not keyed.\n"), std::string::npos) << out;
    EXPECT_EQ(anim.subAnimations().count(), 0);
    EXPECT_TRUE(Files(motionDir).empty());
}

}  // namespace
