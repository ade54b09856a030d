// Meshes with NaN and infinite control points: the final model puts such a
// point at its body's origin with one warning per mesh, and every other
// vertex and polygon of the mesh comes through the whole conversion intact.
#include "ModelTestScene.h"
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/SceneFile.h"

#include "converter/FinalModel.h"
#include "converter/MeshLinks.h"
#include "fbx/FbxExporter.h"
#include "model/VaBody.h"
#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "motion/VaAnimData.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtMessage.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace converter_test;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A strip of 2 x 5 points at z = 1 (the origin is none of them), cut into
// eight triangles; NaN at the start, -inf in the middle, +inf at the end.
std::vector<FbxVector4> GridPoints()
{
    std::vector<FbxVector4> points;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 5; ++col) points.push_back(FbxVector4(col, row, 1));
    points[0][0] = kNaN;
    points[7][1] = -kInf;
    points[9][2] = kInf;
    return points;
}

std::vector<std::vector<int>> GridTriangles()
{
    std::vector<std::vector<int>> triangles;
    for (int col = 0; col < 4; ++col) {
        triangles.push_back({col, col + 1, col + 6});
        triangles.push_back({col, col + 6, col + 5});
    }
    return triangles;
}

bool IsNonFinitePoint(const FbxVector4& p)
{
    return !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]);
}

// The polygons of a body hold the mesh's triangles corner by corner, with
// every non-finite point at the origin.
void ExpectTriangles(const VaBody* body, const std::vector<FbxVector4>& points,
                     const std::vector<std::vector<int>>& triangles)
{
    ASSERT_NE(body, nullptr);
    std::vector<const VaPolygon*> polygons(body->polygons().begin(), body->polygons().begin() + body->numPolygons());
    for (int i = 0; i < body->numTexturedPolygons(); ++i) polygons.push_back(body->texturedPolygons()[i]);
    ASSERT_EQ(polygons.size(), triangles.size()) << body->name().c_str();
    for (size_t i = 0; i < triangles.size(); ++i) {
        ASSERT_EQ(polygons[i]->vertices().count(), 3) << i;
        for (int k = 0; k < 3; ++k) {
            const FbxVector4& want = points[size_t(triangles[i][size_t(k)])];
            const VtPoint& got = polygons[i]->vertices()[k];
            const bool origin = IsNonFinitePoint(want);
            EXPECT_EQ(got.x, origin ? 0.0f : float(want[0])) << body->name().c_str() << " " << i << "," << k;
            EXPECT_EQ(got.y, origin ? 0.0f : float(want[1])) << body->name().c_str() << " " << i << "," << k;
            EXPECT_EQ(got.z, origin ? 0.0f : float(want[2])) << body->name().c_str() << " " << i << "," << k;
        }
    }
}

// Standard error with the printer's line wrapping undone: every run of
// blanks and line ends is one blank.
std::string Unwrapped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank || (!out.empty() && out.back() != ' ')) out += blank ? ' ' : c;
    }
    return out;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct NonFiniteFixture : public ::testing::Test {
    void SetUp() override { ClearNodeTables(); }
    void TearDown() override { ClearNodeTables(); }
    bool Build()
    {
        MeshLinkTransforms links;
        return BuildFinalModel(model, anim, s.scene, links, true, false, false, false, true);
    }

    EvalTestScene s;
    VaModel model;
    VaAnimData anim;
};

}  // namespace

// In the final model: the points stand at the origin, the planar texture
// coordinates of the other points are those of the finite mesh, and one
// warning names the mesh and its count.
TEST_F(NonFiniteFixture, PointsGoToTheOriginWithOneWarningPerMesh)
{
    FbxNode* grid = s.node("grid");
    std::vector<FbxVector4> points = GridPoints();
    BuildMesh(s.scene, grid, points, GridTriangles());
    FbxFileTexture* texture = FbxFileTexture::Create(s.scene, "tex");
    texture->SetFileName("/maps/grid.png");
    FbxSurfaceLambert* material = FbxSurfaceLambert::Create(s.scene, "paint");
    material->FindProperty("DiffuseColor").ConnectSrcObject(texture);
    grid->AddMaterial(material);
    // A point finite as a double but not as a float counts too.
    FbxNode* far = s.node("far");
    BuildMesh(s.scene, far, {FbxVector4(1, 0, 1), FbxVector4(0, 1, 1), FbxVector4(1e300, 0, 1)}, {{0, 1, 2}});
    ASSERT_TRUE(Build());

    std::vector<FbxVector4> farPoints = {FbxVector4(1, 0, 1), FbxVector4(0, 1, 1), FbxVector4(kInf, 0, 1)};
    ExpectTriangles(model.findBodyByName("far"), farPoints, {{0, 1, 2}});
    const VaBody* body = model.findBodyByName("grid");
    ExpectTriangles(body, points, GridTriangles());
    ASSERT_EQ(body->numTexturedPolygons(), 8);
    // Planar coordinates over x in [0, 4] and y in [0, 1] (the finite points).
    for (size_t i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) {
            const FbxVector4& p = points[size_t(GridTriangles()[i][size_t(k)])];
            const VaTextureCoords& tc = body->texturedPolygons()[int(i)]->textureCoords[k];
            EXPECT_FLOAT_EQ(tc.s, IsNonFinitePoint(p) ? 0.0f : float(p[0] / 4)) << i << "," << k;
            EXPECT_FLOAT_EQ(tc.t, IsNonFinitePoint(p) ? 0.0f : float(p[1])) << i << "," << k;
        }

    std::vector<std::string> warnings;
    for (const VtMessage* m = vtMessages.top(); m; m = m->next()) warnings.push_back(m->text().c_str());
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Mesh \"far\" has 1 control point with NaN or infinite coordinates, placed at (0, 0, 0).",
                            "Mesh \"grid\" has 3 control points with NaN or infinite coordinates, placed at (0, 0, 0).",
                        }));
    EXPECT_FALSE(VtGlobalErrorPending());
}

// A skinned point that is NaN goes to the origin of its body as well, and
// is counted.
TEST_F(NonFiniteFixture, SkinnedPointsAreCountedToo)
{
    FbxNode* joint = s.node("joint", nullptr, EvalTestScene::kSkeleton);
    joint->LclTranslation.Set(FbxDouble3(0, 5, 0));
    FbxNode* skinned = s.node("skinned");
    skinned->LclTranslation.Set(FbxDouble3(0, 0, 3));  // the world origin is not the body's
    FbxMesh* mesh =
        BuildMesh(s.scene, skinned, {FbxVector4(1, 0, 1), FbxVector4(0, 1, 1), FbxVector4(kNaN, 0, 1)}, {{0, 1, 2}});
    AddCluster(s.scene, AddSkin(s.scene, mesh), joint, {{0, 1.0}, {2, 1.0}}, FbxCluster::eNormalize,
               TranslationMatrix(0, 5, 0));
    ASSERT_TRUE(Build());
    const VaBody* body = model.findBodyByName("skinned");
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->numPolygons(), 1);
    const VtPoint& nanCorner = body->polygons()[0]->vertices()[2];
    EXPECT_EQ(nanCorner.x, 0.0f);
    EXPECT_EQ(nanCorner.y, 0.0f);
    EXPECT_EQ(nanCorner.z, 0.0f);
    EXPECT_EQ(body->polygons()[0]->vertices()[1].y, 1.0f);
    ASSERT_NE(vtMessages.top(), nullptr);
    EXPECT_STREQ(vtMessages.top()->text().c_str(),
                 "Mesh \"skinned\" has 1 control point with NaN or infinite coordinates, placed at (0, 0, 0).");
}

// The whole program on a written FBX file: exit 0, one warning per mesh
// with non-finite points, and a model that loads back with every triangle.
TEST(NonFiniteProgram, MeshesKeepTheirOtherVerticesAndPolygons)
{
    ScratchDir dir;
    const std::string fbx = dir / "nonfinite.fbx";
    const std::vector<FbxVector4> grid = GridPoints();
    const std::vector<FbxVector4> small = {FbxVector4(1, 0, 1), FbxVector4(0, 1, 1), FbxVector4(kNaN, kNaN, kNaN),
                                           FbxVector4(1, 1, 1)};
    const std::vector<std::vector<int>> smallTriangles = {{2, 0, 1}, {0, 3, 1}};
    const std::vector<FbxVector4> clean = {FbxVector4(1, 0, 1), FbxVector4(0, 1, 1), FbxVector4(1, 1, 1)};
    {
        EvalTestScene s;
        BuildMesh(s.scene, s.node("grid"), grid, GridTriangles());
        BuildMesh(s.scene, s.node("small"), small, smallTriangles);
        BuildMesh(s.scene, s.node("clean"), clean, {{0, 1, 2}});
        ASSERT_TRUE(WriteSceneFile(s.scene, fbx));
    }

    ScratchDir out;
    ProgramRun run = runProgram({fenwixPath(), "-single_anim", "-scale_factor", "1", "-anim_dir", out / "anim",
                                 "-mdl_dir", out / "mdl", "-dof_dir", out / "dof", "-vmo_dir", out / "vmo", fbx},
                                out.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    const std::string err = Unwrapped(run.err);
    EXPECT_EQ(Occurrences(err, "NaN or infinite"), 2u) << run.err;
    EXPECT_NE(err.find("Mesh \"grid\" has 3 control points with NaN or infinite coordinates, placed at (0, 0, 0)."),
              std::string::npos)
        << run.err;
    EXPECT_NE(err.find("Mesh \"small\" has 1 control point with NaN or infinite coordinates, placed at (0, 0, 0)."),
              std::string::npos)
        << run.err;

    VaAnimData anim;
    anim.load((out / "anim/nonfinite.anm").c_str());
    ASSERT_FALSE(VtGlobalErrorPending());
    const VaAnimData* withModel = &anim;
    if (withModel->modelFile().path.isNull() && anim.subAnimations().count() > 0) withModel = *anim.subAnimations()[0];
    ASSERT_FALSE(withModel->modelFile().path.isNull());
    const std::string modelPath = VtStrWithPathEnvVarsExpanded(withModel->modelFile().path).c_str();
    const std::string text = fileBytes(modelPath);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    VaModel model;
    model.load(modelPath.c_str());
    ASSERT_FALSE(VtGlobalErrorPending()) << modelPath;
    ExpectTriangles(model.findBodyByName("grid"), grid, GridTriangles());
    ExpectTriangles(model.findBodyByName("small"), small, smallTriangles);
    ExpectTriangles(model.findBodyByName("clean"), clean, {{0, 1, 2}});
    vtMessages.clear();
}
