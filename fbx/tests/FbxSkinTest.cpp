// Skins, clusters and poses.
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestFiles.h"
#include "fbx/tests/support/FbxTestImport.h"

#include "testing/FenwixTest.h"

#include <string>

namespace {

using Import = FbxTestImport;

using fbx_test::sample;

// Takes two matrix types because clusters return FbxAMatrix while poses return FbxMatrix. The
// tolerance is absolute per element, and since EXPECT does not stop the loops, every differing
// element is reported with its row and column.
void expectNear(const FbxAMatrix& a, const FbxMatrix& b, double tol)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[r][c], b[r][c], tol) << r << "," << c;
}

} // namespace

TEST(FbxSkinFile, ClustersWeightsLinksAndBindMatrices)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/blender_279_sausage_6100_ascii.fbx");
    // Both files must satisfy the same expectations, so a difference between the ASCII 6100 and
    // binary 7400 readings shows up under the file's name.
    for (const char* file : {"blender_279_sausage_6100_ascii.fbx", "blender_279_sausage_7400_binary.fbx"}) {
        Import in;
        // Fatal, because the lines below dereference in.scene and have nothing to work on after a
        // failed load.
        ASSERT_TRUE(in.load(sample(file))) << file << ": " << in.error;
        FbxNode* meshNode = in.scene->GetRootNode()->FindChild("Skin");
        ASSERT_NE(meshNode, nullptr) << file;
        FbxMesh* mesh = meshNode->GetMesh();
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eSkin), 1) << file;
        // One past the last skin: the count is 1, so index 1 must give null rather than some other
        // deformer.
        EXPECT_EQ(mesh->GetDeformer(1, FbxDeformer::eSkin), nullptr);
        FbxSkin* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin));
        ASSERT_EQ(skin->GetClusterCount(), 3);
        const char* links[3] = {"Bottom", "Middle", "Top"};
        const int counts[3] = {201, 240, 201};
        FbxPose* pose = in.scene->GetPose(0);
        ASSERT_NE(pose, nullptr);
        EXPECT_TRUE(pose->IsBindPose());
        EXPECT_EQ(pose->GetCount(), 5);
        for (int i = 0; i < 3; ++i) {
            FbxCluster* c = skin->GetCluster(i);
            ASSERT_NE(c->GetLink(), nullptr);
            EXPECT_STREQ(c->GetLink()->GetName(), links[i]) << file;
            EXPECT_EQ(c->GetControlPointIndicesCount(), counts[i]) << file;
            EXPECT_EQ(c->GetLinkMode(), FbxCluster::eNormalize);
            // Indices are used to address the mesh's control points, so each must lie in [0,
            // count). The upper weight bound leaves 1e-6 for rounding in the stored decimals.
            for (int k = 0; k < c->GetControlPointIndicesCount(); ++k) {
                EXPECT_GE(c->GetControlPointIndices()[k], 0);
                EXPECT_LT(c->GetControlPointIndices()[k], mesh->GetControlPointsCount());
                EXPECT_GE(c->GetControlPointWeights()[k], 0.0);
                EXPECT_LE(c->GetControlPointWeights()[k], 1.0 + 1e-6);
            }
            // TransformLink is the bone's bind-pose world matrix, and
            // GetTransformMatrix the mesh's.
            FbxAMatrix link, transform;
            c->GetTransformLinkMatrix(link);
            c->GetTransformMatrix(transform);
            // Find gives the index that GetMatrix takes below, so a negative result has to end the
            // test before it is used.
            int bone = pose->Find(c->GetLink());
            int meshEntry = pose->Find(meshNode);
            ASSERT_GE(bone, 0);
            ASSERT_GE(meshEntry, 0);
            expectNear(link, pose->GetMatrix(bone), 1e-5);
            // Blender 2.79's 6.1 writer stores another Transform; the SDK
            // and Blender's 7.4 writer store the one checked here.
            if (std::string(file).find("7400") != std::string::npos) expectNear(transform, pose->GetMatrix(meshEntry), 1e-5);
        }
        // The 6.1 file's first cluster: Indexes 36,37,... with weight 1.
        FbxCluster* bottom = skin->GetCluster(0);
        if (std::string(file).find("6100") != std::string::npos) {
            EXPECT_EQ(bottom->GetControlPointIndices()[0], 36);
            EXPECT_DOUBLE_EQ(bottom->GetControlPointWeights()[0], 1.0);
            EXPECT_NEAR(bottom->GetControlPointWeights()[9], 0.95893457, 1e-8);
        }
    }
}

TEST(FbxSkinFile, ClustersWithoutMatricesTakeTheBindPose)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/synthetic_sausage_wiggle_no_link_7500_ascii.fbx");
    for (const char* file : {"synthetic_sausage_wiggle_no_link_7500_ascii.fbx", "synthetic_sausage_wiggle_no_link_6100_ascii.fbx"}) {
        Import in;
        ASSERT_TRUE(in.load(sample(file))) << file << ": " << in.error;
        // Without at least one cluster the loop below would check nothing and still pass.
        ASSERT_GE(in.scene->GetSrcObjectCount<FbxCluster>(), 1) << file;
        for (int i = 0; i < in.scene->GetSrcObjectCount<FbxCluster>(); ++i) {
            FbxCluster* c = in.scene->GetSrcObject<FbxCluster>(i);
            // A cluster with no link has no bone to look up in the bind pose, so no link matrix is
            // expected of it.
            if (!c->GetLink()) continue;
            EXPECT_TRUE(c->HasTransformLinkMatrix()) << file << " " << c->GetName();
        }
    }
}

// Builds a cluster by hand, with no file or scene, to pin down how the file's matrix is derived
// from the two world matrices.
TEST(FbxSkinBuild, FileTransformIsRelativeToTheLink)
{
    FbxManager* manager = FbxManager::Create();
    FbxCluster* c = FbxCluster::Create(manager, "c");
    FbxAMatrix link, mesh;
    link.SetT(FbxVector4(0, 2, 0));
    mesh.SetT(FbxVector4(1, 0, 0));
    c->SetTransformLinkMatrix(link);
    c->SetTransformMatrix(mesh);
    // The result is the inverse of the link matrix times the mesh matrix. With pure translations
    // that is a subtraction: (1, 0, 0) - (0, 2, 0) = (1, -2, 0).
    FbxAMatrix file = c->GetFileTransformMatrix();
    FbxVector4 t = file.GetT();
    EXPECT_NEAR(t[0], 1.0, 1e-12);
    EXPECT_NEAR(t[1], -2.0, 1e-12);
    // Influences can be added before any link is set: the count rises to 1 and the link stays
    // null.
    c->AddControlPointIndex(3, 0.5);
    EXPECT_EQ(c->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(c->GetLink(), nullptr);
    manager->Destroy();
}
