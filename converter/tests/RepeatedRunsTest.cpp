// Several conversions in one process, as a batch program runs them: each
// in-process run writes the files, the status and the messages that the
// same conversion gives in a process of its own, whatever ran before it.
#include "converter/RunDriver.h"
#include "converter/tests/EvalTestScene.h"
#include "converter/tests/ModelTestScene.h"
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/SceneFile.h"

#include "testing/FenwixTest.h"

#include <cmath>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace converter_test;

namespace {

// A skinned chain of two joints below a namespace-only null, a textured
// mesh whose polygon material index is past its materials, a keyed channel
// with a value that is not a number and, in the first scene, a camera with
// such a value: each of these gives a warning the converter gives once a
// run, and the skin fills the run's node tables. The scenes differ in their
// frame rate too.
struct SceneSpec {
    const char* root;
    const char* upper;
    const char* lower;
    const char* mesh;
    double reach;
    bool camera;
    FbxTime::EMode timeMode;
};

const SceneSpec kArm{"ns:", "Shoulder", "Elbow", "Sleeve", 2.0, true, FbxTime::eFrames30};
const SceneSpec kLeg{"leg:", "Hip", "Knee", "Trouser", 3.0, false, FbxTime::eFrames24};

bool WriteScene(const SceneSpec& spec, const std::string& path, const std::string& texture)
{
    EvalTestScene s;
    s.scene->GetGlobalSettings().SetTimeMode(spec.timeMode);
    FbxNode* root = s.node(spec.root, nullptr, EvalTestScene::kNull);
    FbxNode* upper = s.node(spec.upper, root, EvalTestScene::kSkeleton);
    FbxNode* lower = s.node(spec.lower, upper, EvalTestScene::kSkeleton);
    lower->LclTranslation.Set(FbxDouble3(spec.reach, 0, 0));
    s.key(lower->LclRotation, "Z", 0, 0);
    s.key(lower->LclRotation, "Z", 1, 45);
    s.key(upper->LclTranslation, "Y", 0, 0);
    s.key(upper->LclTranslation, "Y", 0.5, std::nan(""));
    s.key(upper->LclTranslation, "Y", 1, 1);

    FbxNode* meshNode = s.node(spec.mesh);
    const double r = spec.reach;
    FbxMesh* mesh = BuildMesh(s.scene, meshNode,
                              {FbxVector4(0, 0, 0), FbxVector4(r, 0, 0), FbxVector4(r, 1, 0), FbxVector4(0, 1, 0),
                               FbxVector4(2 * r, 0, 0), FbxVector4(2 * r, 1, 0)},
                              {{0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {1, 5, 2}});
    FbxSkin* skin = AddSkin(s.scene, mesh);
    AddCluster(s.scene, skin, upper, {{0, 1.0}, {3, 1.0}, {1, 0.5}, {2, 0.5}});
    AddCluster(s.scene, skin, lower, {{4, 1.0}, {5, 1.0}, {1, 0.5}, {2, 0.5}}, FbxCluster::eNormalize,
               TranslationMatrix(r, 0, 0));

    FbxFileTexture* file = FbxFileTexture::Create(s.scene, "skinTex");
    file->SetFileName(texture.c_str());
    FbxSurfaceLambert* material = FbxSurfaceLambert::Create(s.scene, "skin");
    material->ShadingModel.Set(FbxString("Lambert"));
    material->FindProperty("DiffuseColor").ConnectSrcObject(file);
    meshNode->AddMaterial(material);
    FbxLayerElementMaterial* indices = FbxLayerElementMaterial::Create(mesh, "");
    indices->SetMappingMode(FbxLayerElement::eByPolygon);
    indices->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    indices->GetIndexArray().Storage() = {0, 0, 0, 4};
    mesh->GetLayer(0)->SetMaterials(indices);

    if (spec.camera) {
        FbxNode* cameraNode = s.node("Cam", nullptr, EvalTestScene::kCamera);
        cameraNode->LclTranslation.Set(FbxDouble3(0, 0, 10));
        s.key(cameraNode->GetCamera()->FieldOfView, nullptr, 0, 40);
        s.key(cameraNode->GetCamera()->FieldOfView, nullptr, 0.5, std::nan(""));
        s.key(cameraNode->GetCamera()->FieldOfView, nullptr, 1, 50);
    }
    return WriteSceneFile(s.scene, path);
}

// Every file below a folder (path relative to it -> bytes).
void CollectFiles(const std::string& root, const std::string& relative, std::map<std::string, std::string>& out)
{
    const std::string dirPath = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(dirPath.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        if (stat((root + "/" + rel).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) CollectFiles(root, rel, out);
        else out[rel] = fenwix_test::fileBytes(root + "/" + rel);
    }
    closedir(dir);
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;
};

std::vector<std::string> Arguments(const std::string& fbx, const std::string& out)
{
    return {"-scale_factor", "2",        "-strip_namespaces", "-anim_dir", out + "/anim", "-mdl_dir",
            out + "/mdl",    "-dof_dir", out + "/dof",        "-vmo_dir",  out + "/vmo",  fbx};
}

Outcome InOwnProcess(const std::string& fbx, const std::string& out)
{
    std::vector<std::string> argv = Arguments(fbx, out);
    argv.insert(argv.begin(), fenwixPath());
    ProgramRun run = runProgram(argv);
    Outcome o;
    o.status = run.status;
    o.out = run.out;
    o.err = run.err;
    CollectFiles(out, "", o.files);
    return o;
}

Outcome InThisProcess(const std::string& fbx, const std::string& out)
{
    std::vector<std::string> args = Arguments(fbx, out);
    std::vector<const char*> argv = {"fenwix"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome o;
    o.status = RunFenwix(int(argv.size()), argv.data());
    o.err = testing::internal::GetCapturedStderr();
    o.out = testing::internal::GetCapturedStdout();
    CollectFiles(out, "", o.files);
    return o;
}

void RemoveTree(const std::string& path)
{
    std::system(("rm -rf '" + path + "'").c_str());
}

}  // namespace

// Arm, leg, arm again: each run's files, status, output and messages are
// those of the same conversion alone in a process. Before, the second run
// called through the first run's freed FBX nodes (left in the node
// tables), the third found the texture "already copied" into the first
// run's folder, and the once-a-run warnings stayed silent after the first.
TEST(RepeatedRuns, EachRunInOneProcessGivesWhatItGivesAlone)
{
    ScratchDir scratch;
    const std::string texture = scratch / "skin.png";
    {
        std::ofstream image(texture, std::ios::binary);
        image << "not decoded: the converter copies the file as it is";
    }
    const std::string arm = scratch / "arm.fbx", leg = scratch / "leg.fbx";
    ASSERT_TRUE(WriteScene(kArm, arm, texture));
    ASSERT_TRUE(WriteScene(kLeg, leg, texture));

    const std::string out = scratch / "out";
    const std::string order[] = {arm, leg, arm};
    for (const std::string& fbx : order) {
        SCOPED_TRACE(fbx);
        RemoveTree(out);
        const Outcome alone = InOwnProcess(fbx, out);
        ASSERT_EQ(alone.status, 0) << alone.err;
        RemoveTree(out);
        const Outcome here = InThisProcess(fbx, out);
        EXPECT_EQ(here.status, alone.status);
        EXPECT_EQ(here.out, alone.out);
        EXPECT_EQ(here.err, alone.err);
        ASSERT_FALSE(alone.files.empty());
        EXPECT_EQ(here.files.size(), alone.files.size());
        for (const auto& file : alone.files) {
            auto found = here.files.find(file.first);
            ASSERT_NE(found, here.files.end()) << file.first;
            EXPECT_EQ(found->second, file.second) << file.first;
        }
    }
}
