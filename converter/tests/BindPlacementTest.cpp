// Skin links standing away from their bind placement: which links count,
// the one-frame motion an unkeyed component then gets, and whole
// conversions of a skinned bar on a two-joint chain whose rest pose is the
// scene's own deformed geometry.
#include "converter/BindPlacement.h"

#include "converter/AnimComponent.h"
#include "converter/FinalComponents.h"
#include "converter/IdentityBodies.h"
#include "converter/tests/EvalTestScene.h"
#include "converter/tests/ModelTestScene.h"
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/SceneFile.h"
#include "motion/VaMotion.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace converter_test;

namespace {

// Where the chain and the bar stand in the scene (bound with the bar and
// Root at the origin, Tip at x = 2, all raised by boundAbove), with the
// variants the cases need.
struct ChainPose {
    FbxDouble3 rootT{0, 0, 0}, rootR{0, 0, 0}, tipR{0, 0, 0};
    FbxDouble3 meshT{0, 0, 0}, meshR{0, 0, 0};
    double boundAbove = 0;       // the bar and the chain bound this far up y
    bool tipIsNull = false;      // Tip a null, not a joint
    bool tipWeighsNone = false;  // Tip's cluster names its points with weight 0
    bool keyed = false;          // a key on Root's rotation (two keys, one value)
};

// The bar "Skin" along x from 0 to 4 with a square section of side 1 (five
// rings of four points, quads between them and at both ends), skinned to
// Root (rings 0 and 1 fully, ring 2 half) and Tip, Root's child at x = 2
// (ring 2 half, rings 3 and 4 fully).
struct ChainScene {
    EvalTestScene s;
    FbxNode* mesh = nullptr;
    FbxNode* root = nullptr;
    FbxNode* tip = nullptr;

    explicit ChainScene(const ChainPose& pose)
    {
        s.scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
        mesh = s.node("Skin");
        std::vector<FbxVector4> points;
        for (int ring = 0; ring < 5; ++ring)
            for (const auto& c : {std::make_pair(-0.5, -0.5), std::make_pair(0.5, -0.5), std::make_pair(0.5, 0.5),
                                  std::make_pair(-0.5, 0.5)})
                points.push_back(FbxVector4(ring, c.first, c.second));
        std::vector<std::vector<int>> quads = {{0, 3, 2, 1}, {16, 17, 18, 19}};
        for (int ring = 0; ring < 4; ++ring)
            for (int k = 0; k < 4; ++k) {
                const int a = 4 * ring + k, b = 4 * ring + (k + 1) % 4;
                quads.push_back({a, b, b + 4, a + 4});
            }
        FbxMesh* geometry = BuildMesh(s.scene, mesh, points, quads);
        mesh->LclTranslation.Set(pose.meshT);
        mesh->LclRotation.Set(pose.meshR);

        root = s.node("Root", nullptr, EvalTestScene::kSkeleton);
        root->LclTranslation.Set(pose.rootT);
        root->LclRotation.Set(pose.rootR);
        tip = s.node("Tip", root, pose.tipIsNull ? EvalTestScene::kNull : EvalTestScene::kSkeleton);
        tip->LclTranslation.Set(FbxDouble3(2, 0, 0));
        tip->LclRotation.Set(pose.tipR);
        if (pose.keyed) {
            s.key(root->LclRotation, "Z", 0.0, pose.rootR[2]);
            s.key(root->LclRotation, "Z", 1.0, pose.rootR[2]);
        }

        FbxSkin* skin = AddSkin(s.scene, geometry);
        const double rootWeights[5] = {1, 1, 0.5, 0, 0};
        const double up = pose.boundAbove;
        FbxCluster* rootCluster = AddCluster(s.scene, skin, root, {}, FbxCluster::eNormalize,
                                             TranslationMatrix(0, up, 0), TranslationMatrix(0, up, 0));
        FbxCluster* tipCluster = AddCluster(s.scene, skin, tip, {}, FbxCluster::eNormalize, TranslationMatrix(2, up, 0),
                                            TranslationMatrix(0, up, 0));
        for (int p = 0; p < 20; ++p) {
            const double w = rootWeights[p / 4];
            if (w > 0) rootCluster->AddControlPointIndex(p, w);
            if (w < 1) tipCluster->AddControlPointIndex(p, pose.tipWeighsNone ? 0.0 : 1 - w);
        }
    }

    // The scene's own deformed bar at time 0: each point carried by its
    // links' placements now against their bind (linear blend).
    std::vector<obj_points::Point> linearSkin() const
    {
        FbxMesh* geometry = mesh->GetMesh();
        FbxSkin* skin = static_cast<FbxSkin*>(geometry->GetDeformer(0, FbxDeformer::eSkin));
        std::vector<FbxVector4> sum(size_t(geometry->GetControlPointsCount()), FbxVector4(0, 0, 0, 0));
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            FbxCluster* cluster = skin->GetCluster(c);
            FbxAMatrix linkBind, meshBind;
            cluster->GetTransformLinkMatrix(linkBind);
            cluster->GetTransformMatrix(meshBind);
            const FbxAMatrix carry =
                cluster->GetLink()->EvaluateGlobalTransform(FbxTime(0)) * linkBind.Inverse() * meshBind;
            for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k) {
                const int index = cluster->GetControlPointIndices()[k];
                const double w = cluster->GetControlPointWeights()[k];
                const FbxVector4 q = carry.MultT(geometry->GetControlPointAt(index));
                for (int a = 0; a < 3; ++a) sum[size_t(index)][a] += w * q[a];
            }
        }
        std::vector<obj_points::Point> out;
        for (const FbxVector4& p : sum) out.push_back({p[0], p[1], p[2]});
        return out;
    }
};

// ---- which links stand away -------------------------------------------------

TEST(BindPlacement, OnlyBoundLinksOfTheNodesThatStandAwayFromTheMeshCount)
{
    struct Case {
        const char* what;
        ChainPose pose;
        bool onlyRoot;  // the nodes hold Root alone
        bool linkNulls;
        const char* away;  // the link found, or null
    };
    ChainPose tipBent;
    tipBent.tipR = FbxDouble3(0, 0, 45);
    ChainPose asOne;
    asOne.rootT = asOne.meshT = FbxDouble3(5, -1, 2);
    asOne.rootR = asOne.meshR = FbxDouble3(10, 30, 0);
    ChainPose rootTurned;
    rootTurned.rootR = FbxDouble3(0, 0, 30);
    ChainPose meshMoved;
    meshMoved.meshT = FbxDouble3(0, 3, 0);
    ChainPose boundHigh;
    boundHigh.boundAbove = boundHigh.rootT[1] = 2;
    ChainPose hairTurned;
    hairTurned.rootR = FbxDouble3(0, 0, 1e-4);
    ChainPose slightlyTurned;
    slightlyTurned.rootR = FbxDouble3(0, 0, 0.1);
    ChainPose nullBent = tipBent;
    nullBent.tipIsNull = true;
    ChainPose weightless = tipBent;
    weightless.tipWeighsNone = true;
    const Case cases[] = {
        {"at the bind pose", ChainPose(), false, false, nullptr},
        {"the bar and the chain moved as one", asOne, false, false, "Root"},
        {"Tip bent", tipBent, false, false, "Tip"},
        {"Root turned (Tip with it)", rootTurned, false, false, "Root"},
        {"the bar moved, its joints at their bind", meshMoved, false, false, nullptr},
        {"bound higher up, at the bind pose", boundHigh, false, false, nullptr},
        {"Root turned by 1e-4 degrees", hairTurned, false, false, nullptr},
        {"Root turned by 0.1 degrees", slightlyTurned, false, false, "Root"},
        {"Tip bent, but not one of the nodes", tipBent, true, false, nullptr},
        {"a null Tip bent, nulls not linked", nullBent, false, false, nullptr},
        {"a null Tip bent, nulls linked", nullBent, false, true, "Tip"},
        {"Tip bent, weighing no point", weightless, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChainScene chain(c.pose);
        std::set<const FbxNode*> nodes = {chain.root};
        if (!c.onlyRoot) nodes.insert(chain.tip);
        LinkAwayFromBind found;
        const bool away = FindLinkAwayFromBind(chain.s.scene, nodes, FbxTime(0), c.linkNulls, found);
        ASSERT_EQ(away, c.away != nullptr) << (found.link ? found.link->GetName() : "");
        if (!away) continue;
        EXPECT_STREQ(found.link->GetName(), c.away);
        EXPECT_EQ(found.mesh, chain.mesh);
        EXPECT_GT(found.distance, kBindPlacementTolerance);
    }
}

// The distance is the largest move of a weighed point from where it was
// bound, over the bar's size where it stands.
TEST(BindPlacement, DistanceIsTheLargestMoveOfAWeighedPointFromItsBind)
{
    // Bound 1 up y; the bar moved 3 further since, and Tip turned by 90
    // degrees about its joint at (2, 1, 0): a point (x, y, z), bound at
    // (x, y + 1, z), goes to (2 - y, x - 1, z). The farthest, the corners
    // (4, +-0.5, z), move by sqrt(8.5).
    ChainPose pose;
    pose.boundAbove = pose.rootT[1] = 1;
    pose.meshT = FbxDouble3(0, 4, 0);
    pose.tipR = FbxDouble3(0, 0, 90);
    ChainScene chain(pose);
    FbxSkin* skin = static_cast<FbxSkin*>(chain.mesh->GetMesh()->GetDeformer(0, FbxDeformer::eSkin));
    const double size = std::sqrt(16.0 + 1.0 + 1.0);
    EXPECT_NEAR(LinkDistanceFromBind(skin->GetCluster(0), chain.mesh, FbxCluster::eNormalize, FbxTime(0)), 0.0, 1e-12);
    EXPECT_NEAR(LinkDistanceFromBind(skin->GetCluster(1), chain.mesh, FbxCluster::eNormalize, FbxTime(0)),
                std::sqrt(8.5) / size, 1e-9);
}

// ---- the identity motions ---------------------------------------------------

class BindPoseMotions : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (VtListIterator<AnimComponent> it(components); !it.atEnd();) delete it.next()->identityMotion();
        ReleaseIdentityObjects(components);
        components.deleteAll();
        vtMessages.clear();
    }
    // The frame ids of the motion of the component holding Tip (none: empty).
    std::vector<int> run(const ChainPose& pose, bool noMotion, bool bindPoseModel, bool verbose = false)
    {
        ChainScene chain(pose);
        EXPECT_TRUE(BuildIdentityBodies(components, chain.s.scene, false, false, false));
        EXPECT_TRUE(BuildIdentityMappings(components, false, true));
        testing::internal::CaptureStdout();
        EXPECT_TRUE(CreateIdentityMotions(components, chain.s.scene, false, noMotion, false, verbose, -1.0f,
                                          bindPoseModel, false));
        out = testing::internal::GetCapturedStdout();
        std::vector<int> ids;
        for (VtListReadIterator<AnimComponent> it(components); !it.atEnd();) {
            const AnimComponent* c = it.next();
            bool holdsTip = false;
            for (const IdentityNodeMap::Entry& e : c->nodeMap()) holdsTip = holdsTip || e.info.node == chain.tip;
            const VaMotion* m = c->identityMotion();
            if (holdsTip)
                for (int i = 0; m && i < m->numFrames(); ++i) ids.push_back(m->frameAt(i)->id());
        }
        return ids;
    }

    VtList<AnimComponent> components;
    std::string out;
};

TEST_F(BindPoseMotions, AnUnkeyedChainAwayFromItsBindGetsFrameOne)
{
    ChainPose bent;
    bent.tipR = FbxDouble3(0, 0, 45);
    EXPECT_EQ(run(bent, false, true, true), std::vector<int>{1});
    EXPECT_NE(out.find("\"Tip\" stands away from its bind pose on mesh \"Skin\""), std::string::npos) << out;
    EXPECT_EQ(out.find("keyed frame range"), std::string::npos) << out;
}

TEST_F(BindPoseMotions, NoMotionAtTheBindWithNoVmoOrWhenTheSceneKeepsItsPose)
{
    ChainPose bent;
    bent.tipR = FbxDouble3(0, 0, 45);
    EXPECT_TRUE(run(ChainPose(), false, true, true).empty());
    EXPECT_EQ(out.find("bind pose"), std::string::npos) << out;
    TearDown();
    EXPECT_TRUE(run(bent, true, true).empty());  // -no_vmo
    TearDown();
    EXPECT_TRUE(run(bent, false, false).empty());  // -bind_zero
}

// ---- whole conversions --------------------------------------------------------

// Converts the file with the options into dir; the animation description's
// path.
std::string Convert(const ScratchDir& dir, const std::string& fbx, std::vector<std::string> options)
{
    std::vector<std::string> argv = {fenwixPath()};
    argv.insert(argv.end(), options.begin(), options.end());
    const std::vector<std::string> rest = {"-scale_factor", "1",         "-anim_dir", dir / "anim",
                                           "-mdl_dir",      dir / "mdl", "-dof_dir",  dir / "dof",
                                           "-vmo_dir",      dir / "vmo", fbx};
    argv.insert(argv.end(), rest.begin(), rest.end());
    ProgramRun run = runProgram(argv, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return dir / ("anim/" + fbx.substr(fbx.rfind('/') + 1, fbx.rfind('.') - fbx.rfind('/') - 1) + ".anm");
}

// The conversion's points posed at rest (the first motion frame, or the
// model as it stands without a motion).
std::vector<obj_points::Point> RestPoints(const std::string& anm)
{
    ProgramRun dump = runProgram({animdumpPath(), anm, "--obj"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    return allPoints(readObjPoints(dump.out));
}

bool HasMotionFile(const ScratchDir& dir)
{
    ProgramRun found = runProgram({"/usr/bin/find", dir / "vmo", "-name", "*.vmo"});
    return found.out.find(".vmo") != std::string::npos;
}

class UnkeyedPose : public ::testing::Test {
protected:
    // Writes the chain in the pose; its linear skin is kept.
    std::string write(const ChainPose& pose, const std::string& name)
    {
        const std::string fbx = scene / (name + ".fbx");
        ChainScene chain(pose);
        skinned = chain.linearSkin();
        size = extent(skinned);
        EXPECT_TRUE(WriteSceneFile(chain.s.scene, fbx));
        return fbx;
    }
    double fromSkin(const std::vector<obj_points::Point>& posed) const { return pointSetDistance(posed, skinned); }

    ScratchDir scene;
    std::vector<obj_points::Point> skinned;
    double size = 0;
};

TEST_F(UnkeyedPose, AConvertedChainAwayFromItsBindRestsAsTheScenesLinearSkin)
{
    ChainPose pose;
    pose.rootT = FbxDouble3(0, 1, 0);
    pose.rootR = FbxDouble3(0, 0, 30);
    pose.tipR = FbxDouble3(0, 0, 45);
    const std::string fbx = write(pose, "bent");
    ScratchDir plain, forced, baked;
    const std::vector<obj_points::Point> posed = RestPoints(Convert(plain, fbx, {}));
    ASSERT_FALSE(posed.empty());
    EXPECT_LE(fromSkin(posed), 1e-5 * size);
    EXPECT_TRUE(HasMotionFile(plain));
    // What -force_vmo writes, to the point.
    EXPECT_EQ(RestPoints(Convert(forced, fbx, {"-force_vmo"})), posed);
    // A baked model takes the pose into its rest shape, as it does with
    // -force_vmo.
    EXPECT_LE(fromSkin(RestPoints(Convert(baked, fbx, {"-bake_mdl", "0"}))), 1e-5 * size);
    EXPECT_FALSE(HasMotionFile(baked));
}

// Moved as one since it was bound, the chain stands away from its bind
// placement in the world, where the model is built: the motion carries it.
TEST_F(UnkeyedPose, AChainMovedWithItsBarRestsWhereTheSceneHasIt)
{
    ChainPose pose;
    pose.rootT = pose.meshT = FbxDouble3(3, 0, -2);
    pose.rootR = pose.meshR = FbxDouble3(0, 40, 0);
    const std::string fbx = write(pose, "moved");
    ScratchDir out;
    EXPECT_LE(fromSkin(RestPoints(Convert(out, fbx, {}))), 1e-5 * size);
    EXPECT_TRUE(HasMotionFile(out));
}

TEST_F(UnkeyedPose, NoMotionAtTheBindWithNoVmoOrBindZero)
{
    // At its bind the chain rests as it stands, without a motion; so it does
    // when only the bar moved since (the skin takes the bar where it was
    // bound).
    ChainPose barMoved;
    barMoved.meshT = FbxDouble3(0, 3, 0);
    for (const ChainPose& still : {ChainPose(), barMoved}) {
        const std::string fbx = write(still, "straight");
        ScratchDir atBind;
        EXPECT_LE(fromSkin(RestPoints(Convert(atBind, fbx, {}))), 1e-5 * size);
        EXPECT_FALSE(HasMotionFile(atBind));
    }

    ChainPose pose;
    pose.tipR = FbxDouble3(0, 0, 60);
    const std::string fbx = write(pose, "bent");
    // -no_vmo writes no motion of an unkeyed component.
    ScratchDir noMotion;
    Convert(noMotion, fbx, {"-no_vmo"});
    EXPECT_FALSE(HasMotionFile(noMotion));
    // -bind_zero builds the model in the scene's own pose: it needs none.
    ScratchDir bindZero;
    EXPECT_LE(fromSkin(RestPoints(Convert(bindZero, fbx, {"-bind_zero"}))), 1e-5 * size);
    EXPECT_FALSE(HasMotionFile(bindZero));
}

// A keyed chain had its motion before; its rest stays the first keyed frame.
TEST_F(UnkeyedPose, AKeyedChainKeepsItsKeyedRange)
{
    ChainPose pose;
    pose.rootR = FbxDouble3(0, 0, 20);
    pose.keyed = true;
    const std::string fbx = write(pose, "keyed");
    ScratchDir out;
    const std::string anm = Convert(out, fbx, {});
    EXPECT_LE(fromSkin(RestPoints(anm)), 1e-5 * size);
    ProgramRun dump = runProgram({animdumpPath(), anm});
    EXPECT_NE(dump.out.find("frames 1 - 31"), std::string::npos) << dump.out;
}

}  // namespace
