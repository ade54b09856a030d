// What a conversion writes is what the project's own readers take back, in
// the cases where they used to refuse it or pose it wrongly: a conversion
// into the default data folder, nodes whose names leave no body name, and
// bodies renamed by a prefix below which a nested animation hangs. Each is
// converted by fenwix, read back by animdump --obj and compared with the
// scene's own world points (fbxdump --obj) on several frames.
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/SceneFile.h"

#include "fbx/fbxsdk.h"
#include "testing/FenwixTest.h"

#include <map>
#include <string>
#include <vector>

using namespace converter_test;

namespace {

// A triangle mesh on the node, points in the node's frame.
void addTriangle(FbxScene* scene, FbxNode* node, const FbxVector4& a, const FbxVector4& b, const FbxVector4& c)
{
    FbxMesh* mesh = FbxMesh::Create(scene, node->GetName());
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(3);
    mesh->SetControlPointAt(a, 0);
    mesh->SetControlPointAt(b, 1);
    mesh->SetControlPointAt(c, 2);
    mesh->CreateLayer();
    mesh->BeginPolygon();
    for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
    mesh->EndPolygon();
}

// Linear keys on one channel at the FBX frames given (30 a second).
void addKeys(FbxPropertyT<FbxDouble3>& property, FbxAnimLayer* layer, const char* channel,
             const std::vector<std::pair<int, float>>& keys)
{
    FbxAnimCurve* curve = property.GetCurve(layer, channel, true);
    for (const auto& k : keys) {
        FbxTime t;
        t.SetSecondDouble(k.first / 30.0);
        int index = curve->KeyAdd(t);
        curve->KeySetValue(index, k.second);
        curve->KeySetInterpolation(index, FbxAnimCurveDef::eInterpolationLinear);
    }
}

// The scene of every case, keyed over FBX frames 0 to 10: an animated mesh
// "rig:Arm" under the scene root; below it an unkeyed null named only by
// its namespace, "rig:", turned a quarter about Z and moved off the arm;
// below the null an animated mesh named `nestedName`, which starts an
// animation of its own hung below the null's body. Written as ASCII FBX
// 7.5 into dir/nested.fbx.
std::string writeNestedScene(const ScratchDir& dir, const char* nestedName)
{
    const std::string path = dir / "nested.fbx";
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "Take 001");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
    stack->AddMember(layer);
    scene->SetCurrentAnimationStack(stack);

    FbxNode* arm = FbxNode::Create(scene, "rig:Arm");
    scene->GetRootNode()->AddChild(arm);
    addTriangle(scene, arm, FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 0, 1));
    arm->LclTranslation.Set(FbxDouble3(1, 0, 0));
    addKeys(arm->LclTranslation, layer, "X", {{0, 1.0f}, {10, 11.0f}});

    FbxNode* joint = FbxNode::Create(scene, "rig:");
    arm->AddChild(joint);
    joint->SetNodeAttribute(FbxNull::Create(scene, "rig:"));
    joint->LclTranslation.Set(FbxDouble3(0, 2, 0));
    joint->LclRotation.Set(FbxDouble3(0, 0, 90));

    FbxNode* nested = FbxNode::Create(scene, nestedName);
    joint->AddChild(nested);
    addTriangle(scene, nested, FbxVector4(0, 0, 0), FbxVector4(0, 1, 0), FbxVector4(0, 0, 1));
    nested->LclTranslation.Set(FbxDouble3(3, 0, 0));
    addKeys(nested->LclRotation, layer, "X", {{0, 0.0f}, {10, 90.0f}});

    EXPECT_TRUE(WriteSceneFile(scene, path, true)) << path;
    manager->Destroy();
    return path;
}

// The command run with no data-folder or base-folder variable and HOME
// set to `home`.
std::vector<std::string> withoutDataFolder(const std::string& home, const std::vector<std::string>& command)
{
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "ORVEL_DATA_DIR", "-u", "VEK_DATA_DIR", "-u",
                                     "MV_DATA_DIR",  "-u", "ORVEL_DIR",      "-u", "VEK_DIR",      "HOME=" + home};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

std::vector<std::string> fenwixInto(const ScratchDir& dir, std::vector<std::string> options, const std::string& fbx)
{
    std::vector<std::string> argv = {fenwixPath(), "-scale_factor", "1",         "-anim_dir", dir / "anim", "-mdl_dir",
                                     dir / "mdl",  "-dof_dir",      dir / "dof", "-vmo_dir",  dir / "vmo"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(fbx);
    return argv;
}

// The text with every run of blanks and line ends made one blank: the
// message printer wraps long lines.
std::string oneLine(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

// animdump --obj of the description at motion frames 1, 6 and 11 against
// the scene at FBX frames 0, 5 and 10: each mesh of the scene is the body
// that `bodyOf` names, at the same place, and there is no other body.
// `wrap` runs animdump in the environment of the conversion.
void expectPosedLikeTheScene(const std::string& anm, const std::string& fbx,
                             const std::map<std::string, std::string>& bodyOf,
                             std::vector<std::string> (*wrap)(const std::string&,
                                                              const std::vector<std::string>&) = nullptr,
                             const std::string& home = "")
{
    for (int frame : {1, 6, 11}) {
        SCOPED_TRACE("motion frame " + std::to_string(frame));
        std::vector<std::string> dump = {animdumpPath(), anm, "--obj", "--frame", std::to_string(frame)};
        ProgramRun posed = runProgram(wrap ? wrap(home, dump) : dump);
        ProgramRun scene = runProgram({fbxdumpPath(), "--obj", fbx, "--frame", std::to_string(frame - 1)});
        ASSERT_EQ(posed.status, 0) << posed.err;
        ASSERT_EQ(scene.status, 0) << scene.err;
        // A parent body that names no body would be placed at the origin.
        EXPECT_EQ(posed.err, "");
        const PointSets converted = readObjPoints(posed.out);
        const PointSets original = readObjPoints(scene.out);
        ASSERT_EQ(converted.size(), bodyOf.size()) << posed.out;
        const double size = extent(allPoints(original));
        ASSERT_GT(size, 1.0);
        for (const auto& mesh : original) {
            auto body = bodyOf.find(mesh.first);
            ASSERT_NE(body, bodyOf.end()) << "scene mesh \"" << mesh.first << "\"";
            auto points = converted.find(body->second);
            ASSERT_NE(points, converted.end()) << "no body \"" << body->second << "\" in\n" << posed.out;
            EXPECT_LE(pointSetDistance(points->second, mesh.second), 1e-5 * size) << body->second;
        }
    }
}

}  // namespace

// With no data-folder variable set, the converter writes below the default
// data folder and names it $ORVEL_DATA_DIR in the description; animdump,
// run in the same environment, settles the same folder and reads it all.
TEST(OutputReadBack, DefaultDataFolderIsReadBackInTheSameEnvironment)
{
    ScratchDir dir;
    const std::string fbx = writeNestedScene(dir, "Hand");
    const std::string home = dir / "home";
    ProgramRun run = runProgram(withoutDataFolder(home, {fenwixPath(), "-scale_factor", "1", fbx}), dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string data = home + "/Documents/orvel/workspace/default";
    const std::string anm = data + "/anim/nested.anm";
    const std::string text = fileBytes(anm);
    EXPECT_NE(text.find("MODEL: $ORVEL_DATA_DIR/model/nested/nested_rig_Arm.mdl\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MOTION: $ORVEL_DATA_DIR/motion/nested/nested_Hand.vmo\n"), std::string::npos) << text;
    EXPECT_TRUE(fenwix_test::pathExists(data + "/model/nested/nested_Hand.mdl"));

    ProgramRun summary = runProgram(withoutDataFolder(home, {animdumpPath(), anm}));
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find("  model \"" + data + "/model/nested/nested_Hand.mdl\"\n"), std::string::npos)
        << summary.out;
    expectPosedLikeTheScene(anm, fbx, {{"rig:Arm", "rig:Arm"}, {"Hand", "Hand"}}, withoutDataFolder, home);
}

// A node named only by namespaces, with -strip_namespaces, and a node
// without a name give bodies a name the readers take, with a warning, and
// the conversion reads back posed as the scene is.
TEST(OutputReadBack, NodesThatLeaveNoBodyNameGetReadableNames)
{
    struct Case {
        const char* nested;
        bool strip;
        std::vector<std::string> warnings;
        std::string parentBody;
        std::map<std::string, std::string> bodyOf;
    };
    const Case cases[] = {
        // Both "rig:" and "fx:" would have become "": the whole names tell
        // them apart.
        {"fx:",
         true,
         {"WARNING: The node \"fx:\" has no name left without its namespaces; its body keeps the name \"fx:\".",
          "The node \"rig:\" has no name left without its namespaces; its body keeps the name \"rig:\"."},
         "rig:",
         {{"rig:Arm", "Arm"}, {"fx:", "fx:"}}},
        {"",
         false,
         {"WARNING: A node without a name gives the body \"body\"."},
         "rig:",
         {{"rig:Arm", "rig:Arm"}, {"", "body"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("node \"") + c.nested + "\"");
        ScratchDir dir;
        const std::string fbx = writeNestedScene(dir, c.nested);
        ProgramRun run = runProgram(
            fenwixInto(dir, c.strip ? std::vector<std::string>{"-strip_namespaces"} : std::vector<std::string>{}, fbx),
            dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& warning : c.warnings)
            EXPECT_NE(oneLine(run.err).find(warning), std::string::npos) << run.err;
        const std::string anm = dir / "anim/nested.anm";
        const std::string text = fileBytes(anm);
        EXPECT_NE(text.find("PARENT_BODY: " + c.parentBody + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find(": \n"), std::string::npos) << text;
        expectPosedLikeTheScene(anm, fbx, c.bodyOf);
    }
}

// -add_body_name_prefix renames the bodies of every model; the nested
// animation's PARENT_BODY follows, so it hangs below the renamed body
// rather than at the origin.
TEST(OutputReadBack, BodyNamePrefixReachesTheParentBodyOfNestedAnimations)
{
    ScratchDir dir;
    const std::string fbx = writeNestedScene(dir, "Hand");
    ProgramRun run = runProgram(fenwixInto(dir, {"-add_body_name_prefix", "pre_"}, fbx), dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string anm = dir / "anim/nested.anm";
    const std::string text = fileBytes(anm);
    EXPECT_NE(text.find("PARENT_BODY: pre_rig:\n"), std::string::npos) << text;
    expectPosedLikeTheScene(anm, fbx, {{"rig:Arm", "pre_rig:Arm"}, {"Hand", "pre_Hand"}});

    // With the namespaces stripped as well, the fallback name is prefixed
    // like any other.
    ScratchDir both;
    const std::string fbx2 = writeNestedScene(both, "fx:");
    run = runProgram(fenwixInto(both, {"-strip_namespaces", "-add_body_name_prefix", "pre_"}, fbx2), both.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(fileBytes(both / "anim/nested.anm").find("PARENT_BODY: pre_rig:\n"), std::string::npos);
    expectPosedLikeTheScene(both / "anim/nested.anm", fbx2, {{"rig:Arm", "pre_Arm"}, {"fx:", "pre_fx:"}});
}

// A real scene with a nested animation (the skinned "Bottom" hangs below
// the body "Skeleton" of the whole-scene model): with the prefix, every body
// is posed where it is without it.
TEST(OutputReadBack, PrefixedSampleIsPosedAsWithoutThePrefix)
{
    const char* const file = "fbx-samples/blender_279_sausage_7400_binary.fbx";
    FENWIX_REQUIRE_SHARED(file);
    const std::string fbx = fenwix_test::sharedPath(file);
    ScratchDir plain, prefixed;
    ASSERT_EQ(runProgram(fenwixInto(plain, {}, fbx), plain.path()).status, 0);
    ASSERT_EQ(runProgram(fenwixInto(prefixed, {"-add_body_name_prefix", "pre_"}, fbx), prefixed.path()).status, 0);
    const std::string anm = "anim/blender_279_sausage_7400_binary.anm";
    EXPECT_NE(fileBytes(prefixed / anm).find("PARENT_BODY: pre_Skeleton\n"), std::string::npos);
    for (const char* frame : {"1", "20"}) {
        ProgramRun a = runProgram({animdumpPath(), plain / anm, "--obj", "--frame", frame});
        ProgramRun b = runProgram({animdumpPath(), prefixed / anm, "--obj", "--frame", frame});
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(b.err, "");
        const PointSets withoutPrefix = readObjPoints(a.out);
        const PointSets withPrefix = readObjPoints(b.out);
        ASSERT_EQ(withPrefix.size(), withoutPrefix.size());
        ASSERT_GE(withoutPrefix.size(), 3u);
        for (const auto& body : withoutPrefix) {
            auto same = withPrefix.find("pre_" + body.first);
            ASSERT_NE(same, withPrefix.end()) << body.first;
            EXPECT_EQ(same->second, body.second) << body.first << " at frame " << frame;
        }
    }
}
