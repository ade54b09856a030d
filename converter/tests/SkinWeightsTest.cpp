/*
 * Tests two readings of a mesh's skin clusters: MeshSkinWeights gathers them into per-point
 * weights by body id, and SkinDeform moves control points by how the links stand against their
 * bind. The fixture gives a three-point mesh and two joints, registered as bodies 1 and 2 in node
 * tables that live outside the scene and so are cleared around each test. Weights need these body
 * ids, while SkinDeform also works on links that have none. After the small built cases, a sample
 * scene checks both against its own bind data, and a 7003-point mesh is compared with a 7-point
 * one.
 */
#include "ModelTestScene.h"
#include "converter/ConverterMath.h"
#include "converter/MeshLinks.h"
#include "converter/SkinWeights.h"
#include "model/VaVertex.h"
#include "testing/FenwixTest.h"

#include <cmath>
#include <map>

namespace {

struct SkinFixture : public ::testing::Test {
    void SetUp() override
    {
        // The tables are keyed by node pointer, so an entry left by an earlier test could match a
        // new node that got the same address.
        ClearNodeTables();
        meshNode = s.node("mesh");
        mesh = BuildMesh(s.scene, meshNode, {FbxVector4(1, 0, 0), FbxVector4(0, 2, 0), FbxVector4(0, 0, 3)},
                         {{0, 1, 2}});
        a = s.node("a", nullptr, EvalTestScene::kSkeleton);
        b = s.node("b", nullptr, EvalTestScene::kSkeleton);
        // MeshSkinWeights finds a link's body through this table, so the entries must exist before
        // it is built.
        nodeBodyIds().insert(a, 1);
        nodeBodyIds().insert(b, 2);
    }
    // Runs while s still exists, so the entries are dropped before their nodes can go.
    void TearDown() override { ClearNodeTables(); }

    // body id -> weight of one control point
    std::map<int, float> Weights(const MeshSkinWeights& w, int point)
    {
        // Effects toward one body are added up, since the list keeps one per cluster: 0.6 and 0.4
        // for body 1 give 1.0. A body without an effect has no entry, and reading it with [] gives
        // 0.
        std::map<int, float> out;
        const SkinEffectList& list = w.weights(point);
        for (int i = 0; i < list.count(); ++i) out[(*list[i])->bodyId] += (*list[i])->weight();
        return out;
    }

    std::vector<FbxVector4> Deformed(bool bindZero = false)
    {
        // SkinDeform writes into the vector it is given, so it gets a copy and the mesh keeps its
        // points for a second call.
        std::vector<FbxVector4> points = mesh->ControlPointStorage();
        SkinDeform(FbxAMatrix(), mesh, FbxTime(0), points, bindZero);
        return points;
    }

    EvalTestScene s;
    // These pointers lead into the scene of s and are valid as long as it is.
    FbxNode* meshNode = nullptr;
    FbxMesh* mesh = nullptr;
    FbxNode* a = nullptr;
    FbxNode* b = nullptr;
};

TEST_F(SkinFixture, WeightEdgeCases)
{
    // Two clusters toward one body (0.3 and 0.2) in normalize mode: scaled
    // to sum 1; the vertex later merges them into one effect.
    FbxSkin* skin = AddSkin(s.scene, mesh);
    FbxNode* a2 = s.node("a2", nullptr, EvalTestScene::kSkeleton);
    // a2 shares body id 1 with a, so point 0 gets two effects for one body: 0.3 / (0.3 + 0.2) =
    // 0.6 and 0.2 / 0.5 = 0.4.
    nodeBodyIds().insert(a2, 1);
    // Indices 7 and -1 lie outside the mesh's points 0 to 2 and must not be stored. Point 1 has
    // 0.25 here and 0.25 from b, so both become 0.5.
    AddCluster(s.scene, skin, a, {{0, 0.3}, {1, 0.25}, {7, 0.5}, {-1, 0.5}});
    AddCluster(s.scene, skin, a2, {{0, 0.2}});
    AddCluster(s.scene, skin, b, {{1, 0.25}});
    MeshSkinWeights w(mesh);
    ASSERT_EQ(w.numPoints(), 3);
    EXPECT_EQ(w.weights(0).count(), 2);
    EXPECT_FLOAT_EQ(Weights(w, 0)[1], 1.0f);
    EXPECT_FLOAT_EQ((*w.weights(0)[0])->weight(), 0.6f);
    EXPECT_FLOAT_EQ(Weights(w, 1)[1], 0.5f);
    EXPECT_FLOAT_EQ(Weights(w, 1)[2], 0.5f);
    EXPECT_EQ(w.weights(2).count(), 0);  // out-of-range indices skipped
    // A point number past the end reads as a point without weights instead of failing.
    EXPECT_EQ(w.weights(99).count(), 0);

    VaVertex vertex;
    SkinEffectList copies;
    w.appendWeights(copies, 0);
    int kept = 0;
    for (int i = 0; i < copies.count(); ++i) {
        // True means the vertex has kept the effect. On false it has merged the weight into the
        // effect it holds for that body, and the copy is still the caller's to delete. Of 0.6 and
        // 0.4 one is kept and the other merged.
        if (vertex.addFlex2Effect(*copies[i]))
            ++kept;
        else
            delete *copies[i];
    }
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(vertex.effects.count(), 1);
}

TEST_F(SkinFixture, NormalizationSpansSkinsAndSkipsOtherModes)
{
    // First skin total-one (not normalised on its own), second normalize:
    // the first skin's weights are normalised with the second's.
    FbxSkin* first = AddSkin(s.scene, mesh);
    AddCluster(s.scene, first, a, {{0, 0.5}, {1, 0.5}}, FbxCluster::eTotalOne);
    FbxSkin* second = AddSkin(s.scene, mesh);
    AddCluster(s.scene, second, b, {{0, 1.5}});
    MeshSkinWeights w(mesh);
    // Point 0 sums over both skins: 0.5 / (0.5 + 1.5) = 0.25 and 1.5 / 2 = 0.75.
    EXPECT_FLOAT_EQ(Weights(w, 0)[1], 0.25f);
    EXPECT_FLOAT_EQ(Weights(w, 0)[2], 0.75f);
    // No normalize cluster lists point 1, yet its lone 0.5 is scaled to 1: one such cluster
    // elsewhere in the mesh is enough.
    EXPECT_FLOAT_EQ(Weights(w, 1)[1], 1.0f);
}

TEST_F(SkinFixture, ClusterWithoutLinkIsSkippedWithALine)
{
    FbxSkin* skin = AddSkin(s.scene, mesh);
    AddCluster(s.scene, skin, nullptr, {{0, 1.0}});
    AddCluster(s.scene, skin, a, {{1, 1.0}});
    // The line is printed while the constructor gathers the weights, so the capture must start
    // before it.
    testing::internal::CaptureStderr();
    MeshSkinWeights w(mesh);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Skipping cluster with no link: unlinked\n");
    EXPECT_EQ(w.weights(0).count(), 0);
    EXPECT_EQ(w.weights(1).count(), 1);
    // MarkSkinnedPoints passes over the linkless cluster as well: point 0, listed nowhere else,
    // stays false.
    std::vector<bool> flags(3, false);
    MarkSkinnedPoints(flags, mesh);
    EXPECT_EQ(flags, (std::vector<bool>{false, true, false}));
}

TEST_F(SkinFixture, LinksWithoutBodyAddNoWeights)
{
    FbxSkin* skin = AddSkin(s.scene, mesh);
    // A skeleton node that is not entered in nodeBodyIds: its cluster has a link but no body to
    // weigh toward.
    FbxNode* loose = s.node("loose", nullptr, EvalTestScene::kSkeleton);
    AddCluster(s.scene, skin, loose, {{0, 1.0}});
    MeshSkinWeights w(mesh);
    EXPECT_EQ(w.weights(0).count(), 0);
}

// Deformation by the link standing at (1, 0, 0) after being bound at the
// origin (vertex matrix: a translation by (1, 0, 0)).
struct DeformCase {
    const char* name;
    // Given to both clusters, so a case does not mix modes.
    FbxCluster::ELinkMode mode;
    std::vector<std::pair<int, double>> moving;  // on link a (moved)
    std::vector<std::pair<int, double>> resting; // on link b (at its bind)
    FbxVector4 expected0;                        // control point 0 (1, 0, 0)
};

TEST_F(SkinFixture, DeformationTable)
{
    // Full weight takes point 0 from x = 1 to 2, so the expected x is 1 plus the effective weight
    // of the moved link. Normalize divides by the sum: 0.2 / 0.4 gives 1.5. Total one leaves the
    // remainder at rest: 0.25 * 2 + 0.75 * 1 = 1.25. An index listed twice in a cluster takes its
    // last weight, 0.5, not the sum 1.5, also with another index in between. Index 5 is outside
    // this two-point mesh.
    const DeformCase cases[] = {
        {"additive weight 1 moves fully", FbxCluster::eAdditive, {{0, 1.0}}, {}, FbxVector4(2, 0, 0)},
        {"additive half", FbxCluster::eAdditive, {{0, 0.5}}, {}, FbxVector4(1.5, 0, 0)},
        {"normalize 0.2 + 0.2 at rest stays", FbxCluster::eNormalize, {}, {{0, 0.2}}, FbxVector4(1, 0, 0)},
        {"normalize halves", FbxCluster::eNormalize, {{0, 0.2}}, {{0, 0.2}}, FbxVector4(1.5, 0, 0)},
        {"total one fills with rest", FbxCluster::eTotalOne, {{0, 0.25}}, {}, FbxVector4(1.25, 0, 0)},
        {"repeated index keeps the last", FbxCluster::eTotalOne, {{0, 1.0}, {0, 0.5}}, {}, FbxVector4(1.5, 0, 0)},
        {"unordered: the last counts", FbxCluster::eTotalOne, {{0, 1}, {5, 0.3}, {0, 0.5}}, {}, FbxVector4(1.5, 0, 0)},
        {"weight 0 does not move", FbxCluster::eNormalize, {{0, 0.0}}, {}, FbxVector4(1, 0, 0)},
    };
    for (const DeformCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A scene per case keeps the clusters of earlier cases out of the mesh.
        EvalTestScene local;
        FbxNode* mn = local.node("mesh");
        FbxMesh* m = BuildMesh(local.scene, mn, {FbxVector4(1, 0, 0), FbxVector4(0, 2, 0)}, {});
        FbxNode* la = local.node("a", nullptr, EvalTestScene::kSkeleton);
        FbxNode* lb = local.node("b", nullptr, EvalTestScene::kSkeleton);
        // The clusters set no bind matrices, so the shift of la is the whole deformation, and lb,
        // left at the origin, holds its points in place.
        la->LclTranslation.Set(FbxDouble3(1, 0, 0));
        FbxSkin* skin = AddSkin(local.scene, m);
        FbxCluster* ca = FbxCluster::Create(local.scene, "ca");
        ca->SetLink(la);
        ca->SetLinkMode(c.mode);
        // Pairs are appended as they come, repeats included; the cases with a repeated index rely
        // on this order.
        for (const auto& w : c.moving) ca->AddControlPointIndex(w.first, w.second);
        skin->AddCluster(ca);
        if (!c.resting.empty()) {
            FbxCluster* cb = FbxCluster::Create(local.scene, "cb");
            cb->SetLink(lb);
            cb->SetLinkMode(c.mode);
            for (const auto& w : c.resting) cb->AddControlPointIndex(w.first, w.second);
            skin->AddCluster(cb);
        }
        std::vector<FbxVector4> points = m->ControlPointStorage();
        SkinDeform(FbxAMatrix(), m, FbxTime(0), points, false);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(points[0][k], c.expected0[k], 1e-9) << k;
        // Control point 1 is named by no cluster: unchanged.
        EXPECT_EQ(points[1][1], 2.0);
        std::vector<bool> flags(2, false);
        MarkSkinnedPoints(flags, m);
        EXPECT_EQ(flags[0], true);  // marked whatever its weight
        EXPECT_EQ(flags[1], false);
    }
}

TEST_F(SkinFixture, NonFiniteResultBecomesOrigin)
{
    a->LclTranslation.Set(FbxDouble3(1, 0, 0));
    FbxSkin* skin = AddSkin(s.scene, mesh);
    // A NaN weight spoils the normalising sum and the point with it. The result is then the
    // origin, not the undeformed (1, 0, 0). A NaN left in the point would fail the comparisons,
    // since it equals nothing.
    AddCluster(s.scene, skin, a, {{0, std::nan("")}}, FbxCluster::eNormalize);
    std::vector<FbxVector4> points = Deformed();
    EXPECT_EQ(points[0][0], 0.0);
    EXPECT_EQ(points[0][1], 0.0);
    EXPECT_EQ(points[0][2], 0.0);
}

TEST_F(SkinFixture, BindZeroEvaluatesLinksThroughTheFbxLayer)
{
    // A rotation pivot moves the joint only through the layer's full
    // evaluation; the TRS product ignores it.
    a->LclRotation.Set(FbxDouble3(0, 0, 90));
    a->SetRotationPivot(FbxNode::eSourcePivot, FbxVector4(1, 0, 0));
    FbxSkin* skin = AddSkin(s.scene, mesh);
    AddCluster(s.scene, skin, a, {{0, 1.0}}, FbxCluster::eNormalize);
    // Both runs start from the mesh's own points. The TRS product sends (1, 0, 0) to (0, 1, 0),
    // while the full evaluation turns about the pivot, where the point itself lies.
    std::vector<FbxVector4> trs = Deformed(false);
    std::vector<FbxVector4> full = Deformed(true);
    EXPECT_NEAR(trs[0][1], 1.0, 1e-9);  // (1,0,0) turned about the origin
    EXPECT_NEAR(full[0][0], 1.0, 1e-9);  // turned about the pivot: stays
    EXPECT_NEAR(full[0][1], 0.0, 1e-9);
}

// A real skinned scene put into its bind pose deforms to its own points where
// the mesh was bound (the sausage was bound turned by -90 degrees about x).
TEST(SkinWeightsSample, SausageAtBindPoseDeformsToItsPoints)
{
    const char* file = "fbx-samples/blender_279_sausage_7400_binary.fbx";
    FENWIX_REQUIRE_SHARED(file);
    ClearNodeTables();
    ImportedScene in(fenwix_test::sharedPath(file));
    ASSERT_TRUE(in.ok);
    MeshLinkTransforms links;
    NodeKeyFlags flags;
    // Links are collected first and then applied, which puts the nodes into the bind pose.
    // SkinDeform evaluates the links where they stand, so without this step the points could leave
    // their bound places.
    CollectMeshLinks(links, flags, in.scene, false);
    ASSERT_TRUE(ApplyMeshLinks(in.scene, links, flags));
    int meshes = 0, body = 1;
    for (int i = 0; i < in.scene->GetNodeCount(); ++i) {
        FbxNode* node = in.scene->GetNode(i);
        // Skeleton nodes get ids from 1 in node order. This comes before the weights are built,
        // because links without a body add none.
        if (node->GetSkeleton()) nodeBodyIds().insert(node, body++);
    }
    for (int i = 0; i < in.scene->GetNodeCount(); ++i) {
        FbxMesh* mesh = in.scene->GetNode(i)->GetMesh();
        if (!mesh || mesh->GetDeformerCount(FbxDeformer::eSkin) == 0) continue;
        ++meshes;
        std::vector<FbxVector4> points = mesh->ControlPointStorage();
        SkinDeform(FbxAMatrix(), mesh, FbxTime(0), points, false);
        // The expected place comes from the bind data: the point first takes the node's geometric
        // offset and then the mesh matrix stored at bind. That matrix is read from the first
        // cluster and used for the whole mesh.
        FbxAMatrix meshBind;
        static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin))->GetCluster(0)->GetTransformMatrix(meshBind);
        meshBind = meshBind * GeometricOffsetMatrix(in.scene->GetNode(i));
        for (size_t p = 0; p < points.size(); ++p) {
            const FbxVector4 bound = meshBind.MultT(mesh->ControlPointStorage()[p]);
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(points[p][k], bound[k], 1e-4) << p;
        }
        // The weights are the clusters', normalised.
        MeshSkinWeights w(mesh);
        // Raw weights per point, summed over the first skin's clusters, as the divisor to check
        // against.
        std::vector<double> sums(points.size(), 0.0);
        FbxSkin* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin));
        for (int c = 0; c < skin->GetClusterCount(); ++c)
            for (size_t k = 0; k < skin->GetCluster(c)->IndexStorage().size(); ++k)
                sums[size_t(skin->GetCluster(c)->IndexStorage()[k])] += skin->GetCluster(c)->WeightStorage()[k];
        for (int p = 0; p < w.numPoints(); ++p) {
            float total = 0;
            for (int e = 0; e < w.weights(p).count(); ++e) total += (*w.weights(p)[e])->weight();
            // A point without cluster weight has nothing to scale to 1, so it is left out.
            if (sums[size_t(p)] > 0) {
                EXPECT_NEAR(total, 1.0f, 1e-5) << p;
            }
        }
        // One share is checked by value: the first point of cluster 0 must give that cluster's
        // body its raw weight divided by the point's sum. A raw 0.3 in a sum of 0.5, say, has to
        // come out as 0.6.
        FbxCluster* c0 = skin->GetCluster(0);
        int p0 = c0->IndexStorage()[0];
        int id = 0;
        ASSERT_TRUE(LookupNodeBodyId(nodeBodyIds(), c0->GetLink(), id));
        float mine = 0;
        for (int e = 0; e < w.weights(p0).count(); ++e)
            if ((*w.weights(p0)[e])->bodyId == id) mine += (*w.weights(p0)[e])->weight();
        EXPECT_NEAR(mine, c0->WeightStorage()[0] / sums[size_t(p0)], 1e-5);
    }
    // Without a skinned mesh the loop checks nothing, so that case has to fail here.
    EXPECT_GE(meshes, 1);
    ClearNodeTables();
}

}  // namespace

// A point's deformation depends on its own position and weights alone: in a
// mesh of many points (deformed a piece at a time) every point ends where
// the point of a small mesh with the same position and weights ends, in
// every link mode, with clusters listing their points in order and out of
// order, with repeated, negative and out-of-range indices.
TEST(SkinDeformPieces, EachPointOfALargeMeshEndsAsInASmallOne)
{
    const std::vector<FbxVector4> pattern = {FbxVector4(1, 0, 0),       FbxVector4(0, 2, 0),  FbxVector4(0, 0, 3),
                                             FbxVector4(1.5, -2, 0.25), FbxVector4(-4, 1, 1), FbxVector4(0.1, 0.2, 0.3),
                                             FbxVector4(7, 7, -7)};
    const size_t kinds = pattern.size();
    // weight of cluster c at a point of kind k (0: not listed)
    auto weight = [](int c, size_t k) { return (c + int(k)) % 3 == 0 ? 0.0 : 0.1 * double(1 + (c * 5 + int(k)) % 7); };
    // The weights are the same in the three modes. Kind 0, for example, gets nothing from cluster
    // 0, 0.6 from cluster 1 and 0.4 from cluster 2.
    for (FbxCluster::ELinkMode mode : {FbxCluster::eAdditive, FbxCluster::eNormalize, FbxCluster::eTotalOne}) {
        SCOPED_TRACE(int(mode));
        std::vector<std::vector<FbxVector4>> results;
        // The small mesh comes first, because results[0] and results[1] are told apart by this
        // order. The large one has 7003 points, so the pattern breaks off after kinds 0 to 2 at
        // its end.
        for (size_t count : {kinds, kinds * 1000 + 3}) {
            ClearNodeTables();
            EvalTestScene local;
            FbxNode* mn = local.node("mesh");
            std::vector<FbxVector4> points(count);
            for (size_t i = 0; i < count; ++i) points[i] = pattern[i % kinds];
            FbxMesh* m = BuildMesh(local.scene, mn, points, {});
            FbxSkin* skin = AddSkin(local.scene, m);
            for (int c = 0; c < 3; ++c) {
                FbxNode* link = local.node(c == 0 ? "a" : c == 1 ? "b" : "c", nullptr, EvalTestScene::kSkeleton);
                link->LclTranslation.Set(FbxDouble3(1.0 + c, -0.5 * c, 0.25));
                link->LclRotation.Set(FbxDouble3(10.0 * c, 20, -15.0 * c));
                FbxCluster* cluster = FbxCluster::Create(local.scene, link->GetName());
                cluster->SetLink(link);
                cluster->SetLinkMode(mode);
                // The bind differs from the link's present place, so each of the three links
                // deforms its points.
                cluster->SetTransformLinkMatrix(TranslationMatrix(0.5 * c, 0, 1));
                // Cluster 1 lists its points last first, each twice (the
                // last weight given counts), with indices out of range.
                if (c == 1) {
                    cluster->AddControlPointIndex(int(count) + 4, 0.5);
                    // The test i-- > 0 walks an unsigned index from count - 1 down to 0 without
                    // wrapping below it. This pass lists every point at 0.9, and the next lists
                    // again those with a nonzero weight. For kinds 2 and 5 weight(1, k) is 0, so
                    // their 0.9 stands.
                    for (size_t i = count; i-- > 0;) cluster->AddControlPointIndex(int(i), 0.9);
                    for (size_t i = count; i-- > 0;)
                        if (weight(c, i % kinds) != 0.0) cluster->AddControlPointIndex(int(i), weight(c, i % kinds));
                    cluster->AddControlPointIndex(-3, 0.5);
                } else {
                    // Cluster 0 lists valid indices in ascending order; cluster 2 does the same
                    // after a negative one.
                    if (c == 2) cluster->AddControlPointIndex(-1, 0.5);
                    for (size_t i = 0; i < count; ++i)
                        if (weight(c, i % kinds) != 0.0) cluster->AddControlPointIndex(int(i), weight(c, i % kinds));
                }
                skin->AddCluster(cluster);
            }
            std::vector<FbxVector4> deformed = m->ControlPointStorage();
            SkinDeform(FbxAMatrix(), m, FbxTime(0), deformed, false);
            results.push_back(deformed);
        }
        ClearNodeTables();
        const std::vector<FbxVector4>& small = results[0];
        const std::vector<FbxVector4>& large = results[1];
        // Guards the comparison below, which would also hold if SkinDeform left both meshes alone.
        for (size_t k = 0; k < kinds; ++k) EXPECT_NE(small[k][0], pattern[k][0]) << k;  // every kind moves
        // Equality is exact and covers all four components: where a point lies in a large mesh
        // must not change even its rounding.
        for (size_t i = 0; i < large.size(); ++i)
            for (int axis = 0; axis < 4; ++axis) ASSERT_EQ(large[i][axis], small[i % kinds][axis]) << i << " " << axis;
    }
}
