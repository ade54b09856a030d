// The components' identity motions and final form: frame ranges, id
// compaction, locked maps, branch extraction and the motion conversion.
#include "converter/FinalComponents.h"

#include "EvalTestScene.h"
#include "converter/AnimComponent.h"
#include "converter/ConverterUtils.h"
#include "converter/IdentityBodies.h"
#include "converter/tests/support/ConverterTestSupport.h"
#include "model/VaModel.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "motion/VaPoseEval.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A body map with the transforms in the order of the type codes, each with
// the variable id at position code - 1 of ids.
VaUnlockedBodyMap MapOf(int bodyId, std::vector<int> order, std::vector<int> ids)
{
    VtList<int> o, t;
    for (int c : order) o.append(c);
    for (int v : ids) t.append(v);
    VaUnlockedBodyMap map(bodyId);
    map.setSimpleTransforms(o, t);
    return map;
}

const std::vector<int> kTxTyTzRzRyRx = {1, 2, 3, 6, 5, 4};

std::vector<int> VariableIds(const VaUnlockedBodyMap& map)
{
    VtArray<int> t, r;
    map.translationVariableIds(t);
    map.rotationVariableIds(r);
    std::vector<int> out;
    for (int i = 0; i < t.count(); ++i) out.push_back(t[i]);
    for (int i = 0; i < r.count(); ++i) out.push_back(r[i]);
    return out;
}

class FinalComponentsTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

TEST_F(FinalComponentsTest, KeyedRangesCountFramesFromOneRoundingOutward)
{
    struct Case {
        double start, stop, rate;
        int first, last;
    } cases[] = {
        {0.0, 1.0, 30.0, 1, 31},
        {0.0, 2.0, 24.0, 1, 49},
        {0.51, 1.01, 30.0, 16, 32},
        {-0.5, 0.0, 24.0, -11, 1},
    };
    for (const Case& c : cases) {
        int first = 0, last = 0;
        ASSERT_TRUE(KeyedFrameRange(c.start, c.stop, c.rate, first, last));
        EXPECT_EQ(first, c.first) << c.start;
        EXPECT_EQ(last, c.last) << c.stop;
    }
    // Key times are whole ticks: frame 31 of 30 fps read back through
    // seconds must not round up to a frame of its own.
    FbxTime t;
    t.SetFrame(31, FbxTime::eFrames30);
    int first = 0, last = 0;
    ASSERT_TRUE(KeyedFrameRange(t.GetSecondDouble(), t.GetSecondDouble(), 30.0, first, last));
    EXPECT_EQ(first, 32);
    EXPECT_EQ(last, 32);
    // A range no motion file can hold (and no int can number) is refused.
    EXPECT_FALSE(KeyedFrameRange(0.0, 1e12, 30.0, first, last));
    EXPECT_TRUE(vtMessages.topIsError());
    vtMessages.clear();
    EXPECT_FALSE(KeyedFrameRange(-1e12, -1e11, 30.0, first, last));
    vtMessages.clear();
    // Frames before 1 are dropped, so a long stretch of negative time is fine.
    EXPECT_TRUE(KeyedFrameRange(-1e6, 1.0, 30.0, first, last));
    EXPECT_EQ(last, 31);
}

// Bodies 1, 4, 7 become 1, 2, 3 with their maps, their elements' ids and
// their children's parent ids; variables are renumbered in tree order,
// translations before rotations of each body.
TEST_F(FinalComponentsTest, CompactingIdsFollowsTheBodyTree)
{
    VaModel model;
    model.addReferenceBody();
    model.addBody(4, 0, "A", At(0, 1, 0));
    model.addBody(1, 4, "B", At(0, 1, 0));
    model.addBody(7, 1, "C", At(0, 1, 0));
    VaPolygon polygon;
    polygon.setBodyId(7);
    model.addPolygon(7, polygon);
    VaMapping mapping;
    mapping.addBodyMapCopy(MapOf(1, kTxTyTzRzRyRx, {20, 21, 22, 23, 24, 25}));
    mapping.addBodyMapCopy(MapOf(4, kTxTyTzRzRyRx, {0, 0, 0, 9, 8, 7}));
    mapping.addBodyMapCopy(MapOf(7, kTxTyTzRzRyRx, {3, 2, 1, 0, 0, 0}));
    mapping.updateNumVariables();

    CompactBodyIds(model, mapping);
    CompactVariableIds(model, mapping);
    ASSERT_FALSE(vtMessages.topIsError());

    ASSERT_NE(model.body(1), nullptr);
    ASSERT_NE(model.body(2), nullptr);
    ASSERT_NE(model.body(3), nullptr);
    EXPECT_EQ(model.maxBodyId(), 3);
    EXPECT_EQ(VtStr(model.body(1)->name()), "B");  // old 1
    EXPECT_EQ(VtStr(model.body(2)->name()), "A");  // old 4
    EXPECT_EQ(VtStr(model.body(3)->name()), "C");  // old 7
    EXPECT_EQ(model.body(1)->parentId(), 2);
    EXPECT_EQ(model.body(3)->parentId(), 1);
    EXPECT_EQ(model.body(3)->polygons().size(), 1u);
    EXPECT_EQ(model.polygonList[0]->bodyId, 3);
    VtStr why;
    EXPECT_TRUE(VaModelIsConsistent(model, &why)) << why.c_str();

    // Tree order: A (rotations 7 8 9 in transform order rz ry rx), then B,
    // then C.
    ASSERT_NE(mapping.bodyMap(2), nullptr);
    EXPECT_EQ(VariableIds(*mapping.bodyMap(2)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(VariableIds(*mapping.bodyMap(1)), (std::vector<int>{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(VariableIds(*mapping.bodyMap(3)), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(mapping.numVariables(), 12);
}

// Leaves whose node is not in the component go, with their geometry; a body
// that keeps a child, or whose node is in the component, stays.
TEST_F(FinalComponentsTest, PruningUnkeyedLeavesKeepsWhatTheComponentHolds)
{
    EvalTestScene s;
    FbxNode* kept = s.node("kept", nullptr, EvalTestScene::kNull);
    FbxNode* loose = s.node("loose", nullptr, EvalTestScene::kNull);
    FbxNode* looseParent = s.node("looseParent", nullptr, EvalTestScene::kNull);
    VaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "top", At(0, 0, 0));
    model.addBody(2, 1, "keptLeaf", At(0, 1, 0));
    model.addBody(3, 1, "looseLeaf", At(0, 1, 0));
    model.addBody(4, 0, "looseParent", At(0, 0, 0));
    model.addBody(5, 4, "keptBelowLoose", At(0, 1, 0));
    VaPolygon polygon;
    polygon.setBodyId(3);
    model.addPolygon(3, polygon);
    bodyNodes().clear();
    bodyNodes()[2] = kept;
    bodyNodes()[3] = loose;
    bodyNodes()[4] = looseParent;
    bodyNodes()[5] = kept;
    IdentityNodeMap nodeMap;
    VaBody identity;
    IdentityBodyInfo info;
    info.node = kept;
    nodeMap.insert(&identity, info);

    EXPECT_FALSE(PruneUnkeyedLeaves(model, model.body(1), nodeMap));  // keeps keptLeaf
    EXPECT_FALSE(PruneUnkeyedLeaves(model, model.body(4), nodeMap));  // keeps keptBelowLoose
    EXPECT_EQ(model.body(3), nullptr);
    EXPECT_TRUE(model.polygonList.empty());
    EXPECT_NE(model.body(1), nullptr);  // "top" has no node of its own but keeps a child
    EXPECT_NE(model.body(2), nullptr);
    EXPECT_NE(model.body(5), nullptr);
    EXPECT_TRUE(PruneUnkeyedLeaves(model, model.body(2), IdentityNodeMap()));
    EXPECT_EQ(NodeOfBody(4), looseParent);
    EXPECT_EQ(NodeOfBody(42), nullptr);
    VtStr why;
    EXPECT_TRUE(VaModelIsConsistent(model, &why)) << why.c_str();
    bodyNodes().clear();
}

TEST_F(FinalComponentsTest, BodiesWithoutMapGetLockedOnes)
{
    VaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "A", At(0, 0, 0));
    model.addBody(2, 1, "B", At(0, 0, 0));
    VaMapping mapping;
    mapping.addBodyMapCopy(MapOf(1, kTxTyTzRzRyRx, {1, 2, 3, 4, 5, 6}));
    AddLockedBodyMaps(mapping, model.body(0));
    EXPECT_EQ(mapping.bodyMap(0), nullptr);
    ASSERT_NE(mapping.bodyMap(2), nullptr);
    const VaUnlockedBodyMap& locked = *mapping.bodyMap(2);
    ASSERT_EQ(locked.count(), 6);
    EXPECT_TRUE(VariableIds(locked).empty());
    EXPECT_FALSE(locked.hasUnlockedTx() || locked.hasUnlockedRz());
    // The transforms are tx ty tz rz ry rx.
    std::ostringstream text;
    VaMapping::writeBodyMap(text, locked);
    std::ostringstream expected;
    VaMapping::writeBodyMap(expected, MapOf(2, kTxTyTzRzRyRx, {0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(text.str(), expected.str());
    EXPECT_EQ(mapping.bodyMap(1)->rxVariableId(), 4);  // kept as it was
}

// A final model with two components' bodies (ids with gaps) and the
// link-transformed mapping; the identity rig of the component "Hips".
struct ConversionRig {
    VaModel finalModel;
    VaMapping linkMapping;
    std::unique_ptr<VaModel> identityModel;
    std::unique_ptr<VaMapping> identityMapping;
    VaMotion sampled;                    // what the identity motion holds
    VaMotion* identityMotion = nullptr;  // handed to the component, which drops it

    ConversionRig()
    {
        finalModel.addReferenceBody();
        finalModel.addBody(1, 0, "Hips", At(0, 1, 0));
        finalModel.addBody(2, 0, "Prop", At(2, 0, 0));
        finalModel.addBody(4, 1, "Spine", At(0, 0.5f, 0));
        finalModel.addBody(7, 4, "Head", At(0, 0.3f, 0));
        linkMapping.addBodyMapCopy(MapOf(1, kTxTyTzRzRyRx, {1, 2, 3, 4, 5, 6}));
        linkMapping.addBodyMapCopy(MapOf(2, kTxTyTzRzRyRx, {7, 8, 9, 0, 0, 0}));
        linkMapping.addBodyMapCopy(MapOf(4, kTxTyTzRzRyRx, {0, 0, 0, 12, 11, 10}));
        linkMapping.updateNumVariables();

        identityModel.reset(new VaModel());
        identityModel->addReferenceBody();
        identityModel->addBody(1, 0, "Hips", At(0, 0, 0));
        identityModel->addBody(2, 1, "Spine", At(0, 0, 0));
        identityModel->addBody(3, 2, "Head", At(0, 0, 0));
        identityMapping.reset(new VaMapping());
        for (int b = 1; b <= 3; ++b) {
            int v = (b - 1) * 6;
            identityMapping->addBodyMapCopy(MapOf(b, kTxTyTzRzRyRx, {v + 1, v + 2, v + 3, v + 4, v + 5, v + 6}));
        }
        identityMapping->updateNumVariables();

        // Poses the final bodies can reach: the spine only turns, the head
        // keeps its rest place.
        sampled.setNumVariables(18);
        for (int f = 1; f <= 3; ++f) {
            VaFrame frame(f, 18);
            float s = float(f);
            float values[18] = {0.2f * s, 1.0f, -0.1f * s, 0.1f * s, 0.05f * s, 0.3f * s,  // Hips
                                0.0f,     0.5f, 0.0f,      0.2f * s, -0.1f,     0.0f,      // Spine
                                0.0f,     0.3f, 0.0f,      0.0f,     0.0f,      0.0f};     // Head
            for (int v = 0; v < 18; ++v) frame.setValue(v + 1, values[v]);
            sampled.addFrame(frame);
        }
        identityMotion = new VaMotion(sampled);
    }
};

TEST_F(FinalComponentsTest, ConvertedMotionReproducesTheIdentityPosesOnTheBranch)
{
    ConversionRig rig;
    VtList<AnimComponent> components;
    AnimComponent c;
    c.setIdentityModel(rig.identityModel.get());
    c.setIdentityMapping(rig.identityMapping.get());
    c.setIdentityMotion(rig.identityMotion);
    components.append(c);

    ASSERT_TRUE(CreateFinalComponents(components, rig.finalModel, rig.linkMapping, false, false, 1.0f))
        << (vtMessages.top() ? vtMessages.top()->text().c_str() : "");
    AnimComponent& done = *components.first();
    std::unique_ptr<VaModel> model(done.finalModel());
    std::unique_ptr<VaMapping> mapping(done.finalMapping());
    std::unique_ptr<VaMotion> motion(done.finalMotion());
    ASSERT_TRUE(model && mapping && motion);
    EXPECT_EQ(done.identityMotion(), nullptr);

    // The branch left the final model; the other component's body stayed.
    EXPECT_EQ(rig.finalModel.findBodyByName("Hips"), nullptr);
    EXPECT_EQ(rig.finalModel.findBodyByName("Head"), nullptr);
    EXPECT_NE(rig.finalModel.findBodyByName("Prop"), nullptr);
    // Hips 1, Spine 2, Head 3 with its locked map; variables 1..9.
    ASSERT_NE(model->findBodyByName("Head"), nullptr);
    EXPECT_EQ(model->findBodyByName("Spine")->id(), 2);
    EXPECT_EQ(model->findBodyByName("Head")->id(), 3);
    EXPECT_EQ(model->body(3)->parentId(), 2);
    ASSERT_NE(mapping->bodyMap(3), nullptr);
    EXPECT_TRUE(VariableIds(*mapping->bodyMap(3)).empty());
    EXPECT_EQ(VariableIds(*mapping->bodyMap(2)), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(mapping->numVariables(), 9);

    ASSERT_EQ(motion->numFrames(), 3);
    for (int f = 1; f <= 3; ++f) {
        for (const char* name : {"Hips", "Spine", "Head"}) {
            VtCoordSystem expected = VaComputeFrameGlobalCoordSystem(rig.identityModel->findBodyByName(name),
                                                                     *rig.identityMapping, *rig.sampled.findFrame(f));
            VtCoordSystem actual =
                VaComputeFrameGlobalCoordSystem(model->findBodyByName(name), *mapping, *motion->findFrame(f));
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(actual[r][k], expected[r][k], 1e-3) << name << " frame " << f;
        }
    }
}

// Hips moves along x in the identity motion (0.2 per frame) but its link
// mapping has no tx, as when a limited-DOFs file removed it: the fit cannot
// follow. Without the mode that fails the conversion; in the mode it is one
// warning per body that misses, with its largest miss, and the motion is
// converted.
TEST_F(FinalComponentsTest, AMovingRemovedDofFailsUnlessInLimitedDofsMode)
{
    for (bool limitedDofs : {false, true}) {
        SCOPED_TRACE(limitedDofs ? "limited dofs" : "all dofs");
        ConversionRig rig;
        rig.linkMapping = VaMapping();
        rig.linkMapping.addBodyMapCopy(MapOf(1, kTxTyTzRzRyRx, {0, 2, 3, 4, 5, 6}));
        rig.linkMapping.addBodyMapCopy(MapOf(4, kTxTyTzRzRyRx, {0, 0, 0, 12, 11, 10}));
        rig.linkMapping.updateNumVariables();
        VtList<AnimComponent> components;
        AnimComponent c;
        c.setIdentityModel(rig.identityModel.get());
        c.setIdentityMapping(rig.identityMapping.get());
        c.setIdentityMotion(rig.identityMotion);
        components.append(c);

        bool ok = CreateFinalComponents(components, rig.finalModel, rig.linkMapping, false, false, 1.0f, limitedDofs);
        AnimComponent& done = *components.first();
        std::unique_ptr<VaModel> model(done.finalModel());
        std::unique_ptr<VaMapping> mapping(done.finalMapping());
        std::unique_ptr<VaMotion> motion(done.finalMotion());
        std::unique_ptr<VaMotion> unconverted(done.identityMotion());
        std::vector<std::string> messages;
        std::vector<bool> warnings;
        for (const VtMessage* m = vtMessages.top(); m; m = m->hasNext() ? m->next() : nullptr) {
            messages.push_back(m->text().c_str());
            warnings.push_back(m->isWarning());
        }
        vtMessages.clear();
        if (!limitedDofs) {
            EXPECT_FALSE(ok);
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages[0], "Unable to convert motion.");
            EXPECT_FALSE(warnings[0]);
            EXPECT_EQ(motion, nullptr);
            continue;
        }
        ASSERT_TRUE(ok) << (messages.empty() ? "" : messages[0]);
        ASSERT_TRUE(motion);
        EXPECT_EQ(motion->numFrames(), 3);
        // Newest first: the bodies in the order they first missed, reversed.
        // Spine and Head cannot make up for their parent's miss either.
        ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(messages);
        for (bool w : warnings) EXPECT_TRUE(w);
        EXPECT_EQ(messages[2], "With the limited dofs, body Hips cannot follow its motion: it is off by up to 0.6 "
                               "inches (frame 3).");
        EXPECT_NE(messages[1].find("body Spine "), std::string::npos) << messages[1];
        EXPECT_NE(messages[0].find("body Head "), std::string::npos) << messages[0];
        // The kept DOFs still follow: Hips' height and depth are those sampled.
        const VaUnlockedBodyMap* hips = mapping->bodyMap(model->findBodyByName("Hips")->id());
        ASSERT_NE(hips, nullptr);
        EXPECT_NEAR(motion->findFrame(3)->value(hips->tzVariableId()), -0.3f, 1e-5);
    }
}

TEST_F(FinalComponentsTest, ARootBodyMissingFromTheFinalModelSkipsOnlyItsBranch)
{
    ConversionRig rig;
    rig.identityModel->addBody(4, 0, "Ghost", At(0, 0, 0));
    VtList<AnimComponent> components;
    AnimComponent c;
    c.setIdentityModel(rig.identityModel.get());
    c.setIdentityMapping(rig.identityMapping.get());
    components.append(c);
    delete rig.identityMotion;

    testing::internal::CaptureStderr();
    EXPECT_TRUE(CreateFinalComponents(components, rig.finalModel, rig.linkMapping, false, true, 1.0f));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Extracting branch Hips\n"), std::string::npos);
    ASSERT_TRUE(vtMessages.topIsWarning());
    EXPECT_NE(std::string(vtMessages.top()->text().c_str()).find("\"Ghost\""), std::string::npos);
    std::unique_ptr<VaModel> model(components.first()->finalModel());
    std::unique_ptr<VaMapping> mapping(components.first()->finalMapping());
    ASSERT_TRUE(model && mapping);
    EXPECT_NE(model->findBodyByName("Hips"), nullptr);
    EXPECT_EQ(components.first()->finalMotion(), nullptr);  // there was no identity motion
}

TEST_F(FinalComponentsTest, DebugDumpsTheConversionInputsIntoTheWorkingFolder)
{
    char templ[] = "/tmp/finalcomp-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    std::string dir = templ;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    ConversionRig rig;
    VtList<AnimComponent> components;
    AnimComponent c;
    c.setIdentityModel(rig.identityModel.get());
    c.setIdentityMapping(rig.identityMapping.get());
    c.setIdentityMotion(rig.identityMotion);
    components.append(c);
    testing::internal::CaptureStderr();
    bool ok = CreateFinalComponents(components, rig.finalModel, rig.linkMapping, true, false, 1.0f);
    std::string err = testing::internal::GetCapturedStderr();
    std::vector<bool> present;
    for (const char* f : {"idbm_convmotion.mdl", "idbm_convmotion.dof", "idbm_convmotion.vmo",
                          "final_convmotion.mdl", "final_convmotion.dof", "final_convmotion.vmo"})
        present.push_back(::access(f, R_OK) == 0);
    ASSERT_EQ(::chdir(cwd), 0);
    (void)!std::system(("rm -rf '" + dir + "'").c_str());
    delete components.first()->finalModel();
    delete components.first()->finalMapping();
    delete components.first()->finalMotion();
    ASSERT_TRUE(ok) << (vtMessages.top() ? vtMessages.top()->text().c_str() : "");
    EXPECT_EQ(present, std::vector<bool>(6, true));
    EXPECT_NE(err.find("Saving ./idbm_convmotion.mdl\nmodel contains these bodies:\n  ReferenceSystemZero\n  Hips\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Saving ./final_convmotion.vmo\n"), std::string::npos);
}

// The identity motions of a scene: a skeleton keyed from 0 to 1 s at 30
// fps, and an unkeyed null in the whole-scene component.
class IdentityMotionsTest : public FinalComponentsTest {
protected:
    void build(bool keyed)
    {
        scene.scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
        FbxNode* hips = scene.node("Hips", nullptr, EvalTestScene::kSkeleton);
        if (keyed) {
            scene.key(hips->LclTranslation, "X", 0.0, 0.0);
            scene.key(hips->LclTranslation, "X", 1.0, 3.0);
        }
        scene.node("Prop", nullptr, EvalTestScene::kNull);
        ASSERT_TRUE(BuildIdentityBodies(components, scene.scene, false, false, false));
        ASSERT_TRUE(BuildIdentityMappings(components, false, true));
    }
    void TearDown() override
    {
        for (VtListIterator<AnimComponent> it(components); !it.atEnd();) delete it.next()->identityMotion();
        ReleaseIdentityObjects(components);
        FinalComponentsTest::TearDown();
    }
    // Frame ids of each component's identity motion, in list order (empty
    // for none).
    std::vector<std::vector<int>> frameIds()
    {
        std::vector<std::vector<int>> out;
        for (VtListReadIterator<AnimComponent> it(components); !it.atEnd();) {
            const VaMotion* m = it.next()->identityMotion();
            std::vector<int> ids;
            for (int i = 0; m && i < m->numFrames(); ++i) ids.push_back(m->frameAt(i)->id());
            out.push_back(ids);
        }
        return out;
    }
    bool run(bool noMotion, bool forceMotion, bool verbose, float rate)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok =
            CreateIdentityMotions(components, scene.scene, false, noMotion, forceMotion, verbose, rate, true, false);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return ok;
    }

    EvalTestScene scene;
    VtList<AnimComponent> components;
    std::string out, err;
};

TEST_F(IdentityMotionsTest, AKeyedSecondAtThirtyFpsGivesFramesOneToThirtyOne)
{
    build(true);
    ASSERT_EQ(components.count(), 2);
    ASSERT_TRUE(run(false, false, true, 30.0f));
    std::vector<std::vector<int>> ids = frameIds();
    ASSERT_EQ(ids[0].size(), 31u);
    EXPECT_EQ(ids[0].front(), 1);
    EXPECT_EQ(ids[0].back(), 31);
    EXPECT_TRUE(ids[1].empty());  // the unkeyed whole-scene component
    EXPECT_NE(out.find("keyed frame range is: 1 (Hips) - 31 (Hips) \nframe rate: 30\n"), std::string::npos) << out;
    EXPECT_NE(out.find("creating motion"), std::string::npos);
    // The given rate equals the scene's: no override text.
    EXPECT_EQ(err.find("overridden"), std::string::npos) << err;
}

TEST_F(IdentityMotionsTest, NoVmoSamplesOneFrameWithoutTheRangeLine)
{
    build(true);
    ASSERT_TRUE(run(true, false, false, -1.0f));
    std::vector<std::vector<int>> ids = frameIds();
    EXPECT_EQ(ids[0], (std::vector<int>{1}));
    EXPECT_EQ(out.find("keyed frame range"), std::string::npos);
}

TEST_F(IdentityMotionsTest, ForceVmoGivesAnUnkeyedComponentFrameOne)
{
    build(false);
    ASSERT_TRUE(run(false, true, false, -1.0f));
    std::vector<std::vector<int>> ids = frameIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[1], (std::vector<int>{1}));
}

TEST_F(IdentityMotionsTest, AnOverriddenRateResamplesAndWarnsOnlyWhenVerbose)
{
    build(true);
    ASSERT_TRUE(run(false, false, false, 60.0f));
    EXPECT_EQ(frameIds()[0].size(), 61u);
    EXPECT_EQ(err.find("overridden"), std::string::npos);
    for (VtListIterator<AnimComponent> it(components); !it.atEnd();) {
        AnimComponent* c = it.next();
        delete c->identityMotion();
        c->setIdentityMotion(nullptr);
    }
    ASSERT_TRUE(run(false, false, true, 60.0f));
    EXPECT_NE(err.find("WARNING: The frame rate of the exported motion is being overridden.\n"
                       "         The FBX specifies 30. Using a frame rate of 60 instead.\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(vtMessages.hasMessages() && vtMessages.topIsError());
}

}  // namespace
