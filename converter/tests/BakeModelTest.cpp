// Baking a pose into the saved model (-bake_mdl): the frame choice, the
// texture lists kept through the drawable round trip, and real scenes whose
// baked rest shape is the unbaked conversion posed at the same frame.
#include "converter/ModelScaling.h"
#include "converter/tests/EvalTestScene.h"
#include "converter/tests/ModelTestScene.h"
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/ConverterTestSupport.h"
#include "converter/tests/support/SceneFile.h"

#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "motion/VaBodyMap.h"
#include "motion/VaFrame.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <sstream>
#include <string>

using namespace converter_test;

namespace {

// One body "arm" at (1, 0, 0) with a triangle; its mapping translates it
// along x by variable 1; frames 1 and 3 move it by 10 and 30.
struct Scene {
    VaModel model;
    VaMapping mapping;
    VaMotion motion;
    Scene()
    {
        model.addReferenceBody();
        model.addDefaultMaterialWithId(1);
        model.addBody(1, 0, "arm", At(1, 0, 0));
        VaPolygon p;
        VtDArray<VaVertex> v;
        v.append(VaVertex(0, 0, 0));
        v.append(VaVertex(1, 0, 0));
        v.append(VaVertex(0, 1, 0));
        p.setVertices(v);
        p.setMaterialId(1);
        model.addPolygonsToBody(1, {&p});
        // The map is handed over by pointer and Scene neither keeps nor deletes it, unlike a map
        // given to addBodyMapCopy.
        auto* map = new VaUnlockedBodyMap(1);
        map->appendSimpleTransform(1, 1);
        mapping.addBodyMap(map);
        mapping.setNumVariables(1);
        // Frame 2 is left out so that a request can fall exactly between two frames. With the
        // arm's own offset of 1, frame 1 puts it at 1 + 10 = 11 and frame 3 at 1 + 30 = 31.
        for (int id : {1, 3}) {
            VaFrame f(id, 1);
            f.setValue(1, 10.0f * id);
            motion.addFrame(f);
        }
    }
    // Looks the body up anew on each call, so it reads the model as it stands after a bake and not
    // through a pointer taken before it. The body must exist, as the result is not checked for
    // null.
    float armX() const { return model.findBodyByName("arm")->transform.m[3][0]; }
};

TEST(BakeModelPose, PosesOnTheNearestFrameEarlierOnATie)
{
    // Bake frames count from 0 and motion frames from 1. So 0 asks for frame 1; 1 asks for frame
    // 2, equally far from 1 and 3, and takes the earlier; 2 hits frame 3; 9 asks for frame 10 and
    // gets the nearest, 3.
    struct { int bakeFrame; float x; } cases[] = {{0, 11}, {1, 11}, {2, 31}, {9, 31}};
    for (const auto& c : cases) {
        // Baking changes the model in place, so each case needs a fresh scene; a second bake would
        // start from an already moved arm.
        Scene s;
        vtMessages.clear();
        ASSERT_TRUE(BakeModelPose(s.model, s.mapping, s.motion, nullptr, c.bakeFrame));
        EXPECT_FALSE(vtMessages.topIsError());
        EXPECT_FLOAT_EQ(s.armX(), c.x) << c.bakeFrame;
        // The vertices stay in the body's frame.
        const VaPolygon* p = s.model.findBodyByName("arm")->polygons()[0];
        // Only the body's transform may take up the pose. Were the vertices moved as well, the arm
        // would be shifted twice when drawn.
        EXPECT_FLOAT_EQ(p->vertexArray[1].x, 1.0f);
    }
    vtMessages.clear();
}

TEST(BakeModelPose, AMotionWithoutFramesLeavesTheModelWithAWarning)
{
    Scene s;
    VaMotion empty;
    vtMessages.clear();
    // Having nothing to pose on is no failure: the call still returns true, and only the warning
    // tells the caller that the model kept its rest pose.
    EXPECT_TRUE(BakeModelPose(s.model, s.mapping, empty, nullptr, 0));
    EXPECT_TRUE(vtMessages.topIsWarning());
    EXPECT_FLOAT_EQ(s.armX(), 1.0f);
    vtMessages.clear();
}

TEST(BakeModelPose, TextureListsSurviveUnreadableImagesAndCubeMaps)
{
    Scene s;
    VaMaterial* m = s.model.findMaterialById(1);
    ASSERT_NE(m, nullptr);
    VaTexture missing;
    missing.setFileName(VtStr("/nonexistent/skin.png"));
    missing.alphaOverrideName = VtStr("/nonexistent/skin_alpha.png");
    VaTexture cube;
    cube.setFileName(VtStr("/nonexistent/sky.png"));
    cube.setUsage(2);
    VaTexture embedded;
    embedded.setSourceKind(1);
    embedded.setFileName(VtStr("inside.png"));
    embedded.third = 2;
    for (const VaTexture* t : {&missing, &cube, &embedded}) m->addTexture(*t);
    // This is a copy taken before the bake, so the later comparison cannot read a list that the
    // bake itself has changed.
    const VtDArray<VaTexture> before = m->textures();
    vtMessages.clear();
    ASSERT_TRUE(BakeModelPose(s.model, s.mapping, s.motion, nullptr, 0));
    // No image was read, so nothing was reported about one.
    EXPECT_EQ(vtMessages.top(), nullptr);
    // The material is fetched from the model again, not through m, which was found before the
    // bake. An empty list gives null, so the test stops at the assertion instead of reading a
    // missing first entry.
    const VaMaterial* after = s.model.materials().count() ? *s.model.materials().first() : nullptr;
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(after->textures().count(), before.count());
    // The textures are compared place by place, so a changed order fails just as a lost field
    // does.
    for (int i = 0; i < before.count(); ++i) EXPECT_TRUE(after->textures()[i] == before[i]) << i;
    vtMessages.clear();
}

// ---------------------------------------------------------------- scenes

std::string Convert(const ScratchDir& out, const std::string& fbx, const char* bakeFrame)
{
    // Each kind of output gets its own folder below out, which lets the tests look at models or
    // motions separately. The scale is fixed at 1 for both kinds of conversion, so their points
    // can be compared directly.
    std::vector<std::string> args = {fenwixPath(), "-scale_factor", "1", "-anim_dir", out / "anim",
                                     "-mdl_dir", out / "mdl", "-dof_dir", out / "dof", "-vmo_dir", out / "vmo"};
    // A null bakeFrame means a plain conversion that keeps its motion.
    if (bakeFrame) {
        args.push_back("-bake_mdl");
        args.push_back(bakeFrame);
    }
    args.push_back(fbx);
    ProgramRun run = runProgram(args, out.path());
    // The check must be a non-fatal one, since a fatal assertion cannot be used in a function that
    // returns a value. After a failed conversion the path is still returned, and the caller's own
    // checks fail on it.
    EXPECT_EQ(run.status, 0) << fbx << "\n" << run.err;
    // For "/x/cam_box.fbx" this leaves "cam_box.fbx", and the result is anim/cam_box.anm below
    // out. Without a slash, npos + 1 wraps to 0 and the whole string is kept.
    std::string base = fbx.substr(fbx.rfind('/') + 1);
    return out / ("anim/" + base.substr(0, base.rfind('.')) + ".anm");
}

// The texture blocks of every model file of the folder, with the folder's
// own path taken out (the two conversions write to different folders).
std::string TextureBlocks(const ScratchDir& out)
{
    // A shell is needed to expand the pattern. It lists names in sorted order, so two conversions
    // with the same file names give their blocks in the same order.
    ProgramRun list = runProgram({"/bin/sh", "-c", "cat " + out.path() + "/mdl/*.mdl"});
    std::string all = list.out, blocks;
    // Every "TEXTURE {" up to the next '}', in order.
    for (size_t from = all.find("TEXTURE {"); from != std::string::npos; from = all.find("TEXTURE {", from)) {
        const size_t close = all.find('}', from);
        if (close == std::string::npos) break;
        blocks += all.substr(from, close + 1 - from) + "\n";
        // The next search starts behind the closing brace, so no block is taken twice and the loop
        // moves on each time.
        from = close + 1;
    }
    // Each pass replaces one occurrence and searches from the start again; the loop ends because
    // the replacement does not contain the path.
    size_t at;
    while ((at = blocks.find(out.path())) != std::string::npos) blocks.replace(at, out.path().size(), "DIR");
    return blocks;
}

TEST(BakeModel, BakedRestShapeIsTheConversionPosedAtTheFrame)
{
    FENWIX_REQUIRE_SHARED("fbx-samples");
    struct { const char* file; const char* frame; } cases[] = {
        {"maya_anim_pivot_rotate_7700_ascii.fbx", "5"},  // keyed rotation about a pivot
        {"blender_279_sausage_6100_ascii.fbx", "7"},     // skinned: flex effects
        {"maya_dq_weights_7500_binary.fbx", "3"},        // skinned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string fbx = fenwix_test::sharedPath(std::string("fbx-samples/") + c.file);
        // Two folders keep the second conversion from overwriting the files of the first.
        ScratchDir plain, baked;
        const std::string plainAnm = Convert(plain, fbx, nullptr);
        const std::string bakedAnm = Convert(baked, fbx, c.frame);
        // The option counts from 0 and animdump's frames from 1, so baking at "5" has to be
        // compared with motion frame 6.
        const std::string motionFrame = std::to_string(std::stoi(c.frame) + 1);
        ProgramRun posed = runProgram({animdumpPath(), plainAnm, "--frame", motionFrame, "--obj"});
        ProgramRun rest = runProgram({animdumpPath(), bakedAnm, "--obj"});
        ASSERT_EQ(posed.status, 0) << posed.err;
        ASSERT_EQ(rest.status, 0) << rest.err;
        // The baked description poses nothing: its motion is gone.
        EXPECT_EQ(rest.out.find("posed at frame " + motionFrame), std::string::npos);
        EXPECT_NE(rest.out.find("posed at frame rest"), std::string::npos);
        const PointSets want = readObjPoints(posed.out), got = readObjPoints(rest.out);
        // The tolerances below are fractions of the posed scene's extent, because the samples
        // differ in size. An extent of zero would leave no room for rounding, hence the assertion
        // that follows.
        const double size = extent(allPoints(want));
        ASSERT_GT(size, 0.0);
        // Equal counts together with the lookup of each wanted name mean that both sides hold the
        // same bodies, with no extra one in the baked model.
        ASSERT_EQ(got.size(), want.size());
        for (const auto& s : want) {
            auto found = got.find(s.first);
            ASSERT_NE(found, got.end()) << s.first;
            EXPECT_LE(pointSetDistance(s.second, found->second), 1e-4 * size) << s.first;
        }
        // The pose really moved something, so the comparison means something.
        ProgramRun restPlain = runProgram({animdumpPath(), plainAnm, "--frame", "1", "--obj"});
        const PointSets first = readObjPoints(restPlain.out);
        double moved = 0;
        for (const auto& s : want) moved = std::max(moved, pointSetDistance(s.second, first.at(s.first)));
        // The required movement is ten times the error allowed above, so a bake that left the
        // model at its first frame could not pass as a match.
        EXPECT_GT(moved, 1e-3 * size);
        // Baking may change the shape but not the materials, so the texture blocks must stay the
        // same text.
        EXPECT_EQ(TextureBlocks(baked), TextureBlocks(plain));
    }
}

TEST(BakeModel, TexturedSceneKeepsItsTexturesAndTheirCopies)
{
    FENWIX_REQUIRE_SHARED("fbx-samples");
    const std::string fbx = fenwix_test::sharedPath("fbx-samples/max2009_cube_texture_6100_binary.fbx");
    ScratchDir plain, baked;
    Convert(plain, fbx, nullptr);
    Convert(baked, fbx, "0");
    const std::string textures = TextureBlocks(plain);
    // This guards the next comparison, which two empty results would satisfy as well.
    EXPECT_NE(textures.find("media/"), std::string::npos) << textures;
    EXPECT_EQ(TextureBlocks(baked), textures);
    EXPECT_EQ(fileBytes(baked / "mdl/media/tiny_clouds.png"), fileBytes(plain / "mdl/media/tiny_clouds.png"));
    // Equal bytes prove nothing if both copies are empty, so the content is checked too.
    EXPECT_FALSE(fileBytes(baked / "mdl/media/tiny_clouds.png").empty());
}

// Every file below dir whose name ends with the suffix.
std::vector<std::string> FilesEndingWith(const std::string& dir, const std::string& suffix)
{
    // The program is run without a shell, so the star reaches find as written and is matched
    // there, at any depth below dir.
    ProgramRun found = runProgram({"/usr/bin/find", dir, "-type", "f", "-name", "*" + suffix});
    std::vector<std::string> files;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) files.push_back(line);
    // The files come in the order find reports them, which is not sorted; the tests here only
    // count them or check for none.
    return files;
}

// A keyed camera and a keyed box: both would write a motion file. With
// -bake_mdl nothing does, and no description names a motion.
TEST(BakeModel, WritesNoMotionFileCamerasIncluded)
{
    ScratchDir scene;
    const std::string fbx = scene / "cam_box.fbx";
    {
        // The inner block ends the life of the scene object once the file is written; the
        // conversions below work from the file alone.
        EvalTestScene s;
        FbxNode* cam = s.node("Cam", nullptr, EvalTestScene::kCamera);
        s.key(cam->LclTranslation, "X", 0, 0);
        s.key(cam->LclTranslation, "X", 1, 10);
        FbxNode* box = s.node("Box");
        BuildMesh(s.scene, box, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)}, {{0, 1, 2}});
        s.key(box->LclTranslation, "Y", 0, 0);
        // The box rises from 0 to 5 within one second, so a frame between the keys has a height of
        // its own that the baked model can be checked against.
        s.key(box->LclTranslation, "Y", 1, 5);
        ASSERT_TRUE(WriteSceneFile(s.scene, fbx));
    }
    ScratchDir plain, baked;
    const std::string plainAnm = Convert(plain, fbx, nullptr);
    const std::string bakedAnm = Convert(baked, fbx, "3");
    // Without the option: the components' motions and the camera's.
    const std::vector<std::string> motions = FilesEndingWith(plain.path(), ".vmo");
    // One motion belongs to the camera, so at least one more must come from the box. This shows
    // that the scene does produce motions when nothing is baked.
    EXPECT_GE(motions.size(), 2u);
    EXPECT_EQ(std::count(motions.begin(), motions.end(), plain / "vmo/Cam.vmo"), 1);
    const std::string plainText = fileBytes(plainAnm);
    EXPECT_NE(plainText.find("MOTION: " + plain.path() + "/vmo/Cam.vmo"), std::string::npos) << plainText;

    EXPECT_TRUE(FilesEndingWith(baked.path(), ".vmo").empty());
    const std::string bakedText = fileBytes(bakedAnm);
    // Finding a model entry shows that the description was written and has content; otherwise the
    // missing motion entry below would also hold for an empty file.
    EXPECT_NE(bakedText.find("MODEL: "), std::string::npos) << bakedText;
    EXPECT_EQ(bakedText.find("MOTION"), std::string::npos) << bakedText;
    // The baked box stands at its frame-3 height: 5 * 3 / 30.
    ProgramRun rest = runProgram({animdumpPath(), bakedAnm, "--obj"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    const PointSets points = readObjPoints(rest.out);
    // This must come before the lookup by name below, which throws when there is no such body.
    ASSERT_EQ(points.count("Box"), 1u) << rest.out;
    double lowest = 1e9;
    // The mesh has its lowest corners at local y = 0, so the smallest world y is the height of the
    // box itself. It starts from a value far above any point here.
    for (const auto& p : points.at("Box")) lowest = std::min(lowest, p[1]);
    EXPECT_NEAR(lowest, 0.5, 1e-4);
}

}  // namespace
