/*
 * Exercises the split of an FBX scene into animation components and the identity bodies, variable
 * mappings and dump files made from them. A test builds a small scene, passes it to
 * BuildIdentityBodies, which fills a component list, and compares the list, the text on stderr and
 * the messages with fixed expectations. Mappings and dumps work on that same list, so the bodies
 * must be built first. The message stack and the namespace-stripping switch live outside the
 * tests, so whatever a test leaves in them carries over to the next one.
 */
#include "converter/IdentityBodies.h"
#include "converter/OutputLocations.h"
#include "converter/tests/EvalTestScene.h"
#include "model/VaBody.h"
#include "model/VaModel.h"
#include "motion/VaBodyMap.h"
#include "motion/VaMapping.h"

#include "testing/FenwixTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// rig (null) > hips (skeleton) > spine (skeleton) > prop (mesh);
// box (keyed mesh); still (unkeyed mesh); lamp (light) > bulb (null).
struct Fixture {
    EvalTestScene s;
    FbxNode *rig, *hips, *spine, *prop, *box, *still, *lamp, *bulb;
    Fixture()
    {
        rig = s.node("rig", nullptr, EvalTestScene::kNull);
        hips = s.node("hips", rig, EvalTestScene::kSkeleton);
        spine = s.node("spine", hips, EvalTestScene::kSkeleton);
        prop = s.node("prop", spine, EvalTestScene::kMesh);
        box = s.node("box", nullptr, EvalTestScene::kMesh);
        // Animation on X is what makes box start a component of its own; still has the same place
        // and type but no keys, so it stays with the scene component.
        s.key(box->LclTranslation, "X", 0, 0);
        s.key(box->LclTranslation, "X", 1, 1);
        still = s.node("still", nullptr, EvalTestScene::kMesh);
        lamp = s.node("lamp", nullptr, EvalTestScene::kLight);
        bulb = s.node("bulb", lamp, EvalTestScene::kNull);
    }
};

// Owns the components of one test. A failed ASSERT returns from the test early, so the release
// sits in the destructor, whose body runs while the list still exists. at() does no range check of
// its own, which is why tests assert the count before using it.
class Components {
public:
    ~Components() { ReleaseIdentityObjects(list); }
    VtList<AnimComponent> list;
    AnimComponent& at(int i) { return *list[i]; }
};

std::vector<std::string> Names(const VtList<FbxNode*>& nodes)
{
    std::vector<std::string> names;
    for (VtListReadIterator<FbxNode*> it(nodes); !it.atEnd();) names.push_back((*it.next())->GetName());
    return names;
}

// Keeps the order of the node map, so comparisons check the walk order, parents before children,
// as well as which nodes are present.
std::vector<std::string> MapNodes(const AnimComponent& c)
{
    std::vector<std::string> names;
    for (const IdentityNodeMap::Entry& e : c.nodeMap()) names.push_back(e.info.node->GetName());
    return names;
}

// Expected lists written with this type stand in an extra pair of parentheses, because the
// preprocessor would otherwise split the macro arguments at the commas inside the braces.
typedef std::vector<std::string> Names_t;

TEST(IdentityBodies, ComponentsOfTheFixtureScene)
{
    Fixture f;
    Components c;
    testing::internal::CaptureStderr();
    // The three flags are, in order: ignore lights, carry on despite unsupported scaling
    // inheritance, and put everything into a single animation.
    ASSERT_TRUE(BuildIdentityBodies(c.list, f.s.scene, true, false, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Will create anim for hips\nWill create anim for box\n");
    ASSERT_EQ(c.list.count(), 3);
    // Started components in walk order, the whole scene last.
    EXPECT_FALSE(c.at(0).isScene());
    EXPECT_FALSE(c.at(1).isScene());
    EXPECT_TRUE(c.at(2).isScene());
    EXPECT_EQ(Names(ModelRootNodes(c.at(0))), (Names_t{"hips"}));
    EXPECT_EQ(Names(ModelRootNodes(c.at(1))), (Names_t{"box"}));
    // hips is missing below rig because it heads component 0, and box because it heads component
    // 1. bulb goes with its light, since no mesh hangs there.
    EXPECT_EQ(Names(ModelRootNodes(c.at(2))), (Names_t{"rig", "still"}));  // the light is skipped
    EXPECT_EQ(MapNodes(c.at(0)), (Names_t{"hips", "spine", "prop"}));
    EXPECT_TRUE(IsModelRootNode(c.at(0), f.hips));
    EXPECT_FALSE(IsModelRootNode(c.at(0), f.spine));
    ASSERT_NE(FindIdentityBody(c.at(0), f.spine), nullptr);
    EXPECT_STREQ(FindIdentityBody(c.at(0), f.spine)->name().c_str(), "spine");
    EXPECT_EQ(FindIdentityBody(c.at(1), f.spine), nullptr);  // another component's node
    EXPECT_EQ(FindIdentityBody(c.at(0), nullptr), nullptr);

    // The anim-root flag: the starting node of a component, none in the scene one.
    int roots[3] = {0, 0, 0};
    // Each flag adds 0 or 1, so a sum of 1 means exactly one root in that component.
    for (int i = 0; i < 3; ++i)
        for (const IdentityNodeMap::Entry& e : c.at(i).nodeMap()) roots[i] += e.info.isAnimRoot;
    EXPECT_EQ(roots[0], 1);
    EXPECT_EQ(roots[1], 1);
    EXPECT_EQ(roots[2], 0);
    EXPECT_TRUE(c.at(0).nodeMap().begin()->info.isAnimRoot);

    // Identity bodies: the reference body, unit boxes under it, material 1.
    const VaModel* m = c.at(0).identityModel();
    ASSERT_NE(m, nullptr);
    // Body ids start at 1 and follow the node map: hips is 1, spine 2 and prop 3, hence the parent
    // ids 1 and 2 below.
    EXPECT_STREQ(m->body(1)->name().c_str(), "hips");
    EXPECT_EQ(m->body(2)->parentId(), 1);
    EXPECT_EQ(m->body(3)->parentId(), 2);
    EXPECT_FALSE(m->body(1)->triangleMeshes().empty());
    EXPECT_NE(m->findMaterialById(1), nullptr);
}

TEST(IdentityBodies, LightsKeptWithoutTheOption)
{
    Fixture f;
    Components c;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(BuildIdentityBodies(c.list, f.s.scene, false, false, false));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(c.list.count(), 3);
    // Only the scene component differs from the run with lights ignored: lamp and bulb are
    // appended after still.
    EXPECT_EQ(MapNodes(c.at(2)), (Names_t{"rig", "still", "lamp", "bulb"}));
}

// -ignore_lights leaves out a light with everything below it, unless a mesh
// hangs below: then the light keeps a plain body so that the mesh keeps its
// place, and a keyed mesh there still starts its own animation.
TEST(IdentityBodies, IgnoredLightsKeepTheMeshesBelowThem)
{
    EvalTestScene s;
    FbxNode* lamp = s.node("lamp", nullptr, EvalTestScene::kLight);
    FbxNode* shade = s.node("shade", lamp, EvalTestScene::kMesh);
    s.key(shade->LclRotation, "Z", 0, 0);
    s.key(shade->LclRotation, "Z", 1, 90);
    s.node("wire", lamp, EvalTestScene::kNull);
    FbxNode* spot = s.node("spot", nullptr, EvalTestScene::kLight);
    FbxNode* inner = s.node("inner", spot, EvalTestScene::kLight);
    s.node("target", inner, EvalTestScene::kNull);
    FbxNode* fill = s.node("fill", nullptr, EvalTestScene::kLight);
    // The only mesh under fill is three levels down, behind another light and a null, so the
    // search for meshes has to cover the whole subtree and not just the direct children.
    FbxNode* bounce = s.node("bounce", fill, EvalTestScene::kLight);
    FbxNode* glass = s.node("glass", bounce, EvalTestScene::kNull);
    s.node("pane", glass, EvalTestScene::kMesh);

    EXPECT_FALSE(IsIgnoredLight(lamp, true));
    EXPECT_TRUE(IsIgnoredLight(spot, true));
    EXPECT_TRUE(IsIgnoredLight(inner, true));
    EXPECT_FALSE(IsIgnoredLight(fill, true));
    EXPECT_FALSE(IsIgnoredLight(bounce, true));
    EXPECT_FALSE(IsIgnoredLight(spot, false));
    EXPECT_FALSE(IsIgnoredLight(glass, true));  // not a light

    Components c;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(BuildIdentityBodies(c.list, s.scene, true, false, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Will create anim for shade\n");
    ASSERT_EQ(c.list.count(), 2);
    EXPECT_EQ(MapNodes(c.at(0)), (Names_t{"shade"}));
    // wire has no mesh below it but stays because its light stays. shade is absent since it heads
    // component 0, and the whole spot branch is gone.
    EXPECT_EQ(MapNodes(c.at(1)), (Names_t{"lamp", "wire", "fill", "bounce", "glass", "pane"}));
    const VaModel* m = c.at(1).identityModel();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->findBodyByName("pane")->parent(), m->findBodyByName("glass"));
    EXPECT_EQ(m->findBodyByName("spot"), nullptr);
}

TEST(IdentityBodies, SingleAnimGivesOneComponent)
{
    Fixture f;
    Components c;
    testing::internal::CaptureStderr();
    // With the last flag set, neither the skeleton nor the keyed mesh starts a component, so
    // nothing is announced on stderr and the scene component holds every node but the light
    // branch.
    ASSERT_TRUE(BuildIdentityBodies(c.list, f.s.scene, true, false, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(c.list.count(), 1);
    EXPECT_TRUE(c.at(0).isScene());
    EXPECT_EQ(MapNodes(c.at(0)), (Names_t{"rig", "hips", "spine", "prop", "box", "still"}));
}

TEST(IdentityBodies, ParentScalingInheritance)
{
    for (bool ignore : {false, true}) {
        for (double sy : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(ignore ? "ignored " : "") + (sy == 1.0 ? "uniform" : "non-uniform"));
            EvalTestScene s;
            FbxNode* parent = s.node("parent", nullptr, EvalTestScene::kNull);
            // With sy 1 the scale is (1, 1, 1) and the inheritance type does no harm; with sy 2 it
            // is (1, 2, 1), which is non-uniform and gets reported for the child.
            parent->LclScaling.Set(FbxDouble3(1, sy, 1));
            FbxNode* child = s.node("child", parent, EvalTestScene::kNull);
            child->SetTransformationInheritType(FbxTransform::eInheritRSrs);
            FbxNode* other = s.node("other", nullptr, EvalTestScene::kNull);  // RSrs at the top: scale (1, 1, 1)
            other->SetTransformationInheritType(FbxTransform::eInheritRSrs);
            Components c;
            bool ok = BuildIdentityBodies(c.list, s.scene, false, ignore, false);
            if (sy == 1.0) {
                EXPECT_TRUE(ok);
                EXPECT_FALSE(vtMessages.hasMessages());
                EXPECT_EQ(c.list.count(), 1);
                continue;
            }
            ASSERT_TRUE(vtMessages.hasMessages());
            // other has the same inheritance type but is not listed, as it has no scaled parent.
            // The ignore flag leaves the text alone and only turns the error into a warning.
            EXPECT_STREQ(vtMessages.top()->text().c_str(),
                         "The following nodes are using parent (RSrs) scaling inheritance, which is not "
                         "supported.\n  child (non-uniform parent scaling)\n");
            EXPECT_EQ(vtMessages.topIsWarning(), ignore);
            EXPECT_EQ(ok, ignore);
            // A refused scene leaves the list empty, with no half-built components in it.
            EXPECT_EQ(c.list.count(), ignore ? 1 : 0);
            // Without this the message from (error, sy 2) would still be there in the next pass,
            // (ignored, sy 1), which expects none.
            vtMessages.clear();
        }
    }
}

TEST(IdentityBodies, DuplicateNames)
{
    struct Case {
        const char* first;
        const char* second;
        bool sameComponent;
        bool refused;
    } cases[] = {
        {"dup", "dup", true, true},
        {"dup", "dup", false, false},             // in different components
        {"left arm", "left_arm", true, true},     // one body name
        {"a:Hand", "b:Hand", true, false},        // different without stripping
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.first) + " / " + k.second);
        EvalTestScene s;
        FbxNode* top = s.node("top", nullptr, EvalTestScene::kNull);
        s.node(k.first, top, EvalTestScene::kNull);
        // A skeleton at the top starts its own component, so the second node lands in a different
        // one from the first.
        FbxNode* holder = k.sameComponent ? top : s.node("skel", nullptr, EvalTestScene::kSkeleton);
        s.node(k.second, holder, EvalTestScene::kNull);
        Components c;
        testing::internal::CaptureStderr();
        bool ok = BuildIdentityBodies(c.list, s.scene, false, false, false);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, !k.refused);
        if (k.refused) {
            ASSERT_TRUE(vtMessages.topIsError());
            // The message gives the node name as it is in the scene, not the body name: the third
            // case reports "left_arm", the later of the two.
            EXPECT_EQ(std::string(vtMessages.top()->text().c_str()),
                      std::string("Duplicate node name \"") + k.second + "\".");
            EXPECT_EQ(c.list.count(), 0);
        }
        vtMessages.clear();
    }
    // With stripping, namespaces that meet in one body name are refused too.
    SetStripNamespaces(true);
    EvalTestScene s;
    FbxNode* top = s.node("top", nullptr, EvalTestScene::kNull);
    s.node("a:Hand", top, EvalTestScene::kNull);
    s.node("b:Hand", top, EvalTestScene::kNull);
    Components c;
    // EXPECT and not ASSERT, so that a failure still reaches the line that turns stripping off
    // again.
    EXPECT_FALSE(BuildIdentityBodies(c.list, s.scene, false, false, false));
    SetStripNamespaces(false);
}

TEST(IdentityBodies, MappingVariables)
{
    Fixture f;
    Components c;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(BuildIdentityBodies(c.list, f.s.scene, true, false, false));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(BuildIdentityMappings(c.list, true, true));
    const VaMapping* mapping = c.at(0).identityMapping();
    ASSERT_NE(mapping, nullptr);
    // Three bodies with three translations and three rotations each: 3 * 6 = 18. Body n takes
    // variables 6(n - 1) + 1 to 6n, so the last rotation of body 3 is 18.
    EXPECT_EQ(mapping->numVariables(), 18);
    const VaUnlockedBodyMap* first = mapping->bodyMap(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->txVariableId(), 1);
    EXPECT_EQ(first->tyVariableId(), 2);
    EXPECT_EQ(first->tzVariableId(), 3);
    EXPECT_EQ(first->rxVariableId(), 4);
    EXPECT_EQ(first->ryVariableId(), 5);
    EXPECT_EQ(first->rzVariableId(), 6);
    EXPECT_EQ(mapping->bodyMap(3)->rzVariableId(), 18);

    // Without allTranslations only anim roots and translation-keyed nodes
    // keep their translations.
    VaMapping partial;
    IdentityMapping(partial, *c.at(0).identityModel(), c.at(0).nodeMap(), false);
    EXPECT_EQ(partial.bodyMap(1)->txVariableId(), 1);  // hips heads the component
    EXPECT_FALSE(partial.bodyMap(2)->hasUnlockedTx());
    // hips uses variables 1 to 6, and spine, having no translations, goes straight on with its
    // rotation at 7. The total is 6 + 3 + 3 = 12.
    EXPECT_EQ(partial.bodyMap(2)->rxVariableId(), 7);
    EXPECT_EQ(partial.numVariables(), 12);
}

TEST(IdentityBodies, DumpWritesEachComponent)
{
    Fixture f;
    Components c;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(BuildIdentityBodies(c.list, f.s.scene, true, false, true));
    ASSERT_TRUE(BuildIdentityMappings(c.list, true, true));
    testing::internal::GetCapturedStderr();
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/identity-dump-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The dump writes its files under relative names, so the working directory decides where they
    // land. The old one is saved first because it is restored below.
    ASSERT_EQ(chdir(dir), 0);
    testing::internal::CaptureStderr();
    DumpIdentityComponents(c.list);
    std::string err = testing::internal::GetCapturedStderr();
    // The heading counts components from 1 while the file names count from 0. No motion was built
    // here, only bodies and a mapping.
    EXPECT_EQ(err, "IBM Anim 1:\n  Saving ibm_0.mdl\n  Saving ibm_0.dof\n  No motion\n");
    EXPECT_TRUE(fenwix_test::pathExists(std::string(dir) + "/ibm_0.mdl"));
    EXPECT_TRUE(fenwix_test::pathExists(std::string(dir) + "/ibm_0.dof"));
    EXPECT_FALSE(vtMessages.hasMessages());
    // Leave the directory before deleting it, so later tests do not run in one that no longer
    // exists. rmdir takes only an empty directory, hence the two removals before it.
    ASSERT_EQ(chdir(previous), 0);
    std::remove((std::string(dir) + "/ibm_0.mdl").c_str());
    std::remove((std::string(dir) + "/ibm_0.dof").c_str());
    rmdir(dir);
}

}  // namespace
