// The whole-scene evaluation against the per-node call, the property index
// of objects with many properties, and templates shared by many objects.
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestFiles.h"
#include "fbx/tests/support/FbxTestImport.h"
#include "fbx/tests/support/FbxTestSamples.h"
#include "testing/FenwixTest.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Bit equality: NaN results of damaged files must match as well.
bool sameBits(const FbxAMatrix& a, const FbxAMatrix& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double x = a[r][c], y = b[r][c];
            if (std::memcmp(&x, &y, sizeof x) != 0) return false;
        }
    return true;
}

FbxTime frame(int f)
{
    FbxTime t;
    t.SetFrame(f, FbxTime::eFrames30);
    return t;
}

// Every node of the scene at the time: the one-pass result equals the
// per-node call bit for bit. Returns the count of nodes compared.
int expectSameAsPerNode(FbxScene* scene, FbxTime time, const std::string& where)
{
    std::vector<FbxAMatrix> globals;
    scene->EvaluateGlobalTransforms(time, globals);
    EXPECT_EQ(int(globals.size()), scene->GetNodeCount()) << where;
    int n = std::min(int(globals.size()), scene->GetNodeCount());
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(sameBits(globals[size_t(i)], scene->GetNode(i)->EvaluateGlobalTransform(time)))
            << where << " node " << scene->GetNode(i)->GetName();
    return n;
}

} // namespace

TEST(FbxSceneEval, EqualsPerNodeCallOnSamples)
{
    FENWIX_REQUIRE_SHARED("fbx-samples");
    std::string dir = fenwix_test::sharedPath("fbx-samples");
    // Scenes with animation, pivots, inherit types, scaling and deep rigs.
    const char* const wanted[] = {"anim",     "inherit", "pivot",     "scale",  "character",
                                  "skin",     "rotation", "transform", "nested", "hierarchy"};
    auto isWanted = [&](const std::string& name) {
        for (const char* w : wanted)
            if (name.find(w) != std::string::npos) return true;
        return false;
    };
    int files = 0, compared = 0;
    for (const std::string& name : FbxTestFilesIn(dir)) {
        if (!isWanted(name)) continue;
        FbxTestImport in;
        if (!in.load(dir + "/" + name)) continue;
        ++files;
        for (FbxTime t : {FbxTime(FBXSDK_TIME_INFINITE), frame(0), frame(7), frame(23), frame(-5)})
            compared += expectSameAsPerNode(in.scene, t, name);
    }
    EXPECT_GT(files, 20);
    EXPECT_GT(compared, 1000);
}

TEST(FbxSceneEval, SeesKeyEditsStaticEditsAndNewCurves)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    scene->SetCurrentAnimationStack(stack);
    FbxNode* parent = scene->GetRootNode();
    std::vector<FbxNode*> chain;
    for (int d = 0; d < 5; ++d) {
        FbxNode* n = FbxNode::Create(scene, ("joint" + std::to_string(d)).c_str());
        n->LclTranslation.Set(FbxDouble3(0, 1, 0));
        n->LclScaling.Set(FbxDouble3(1, 2, 1));
        n->InheritType.Set(FbxTransform::EInheritType(d % 3));
        parent->AddChild(n);
        chain.push_back(n);
        parent = n;
    }
    FbxAnimCurve* curve = chain[1]->LclRotation.GetCurve(layer, "Z", true);
    curve->KeySetValue(curve->KeyAdd(frame(0)), 10.0f);
    curve->KeySetValue(curve->KeyAdd(frame(10)), 50.0f);
    std::vector<FbxAMatrix> before;
    scene->EvaluateGlobalTransforms(frame(5), before);
    expectSameAsPerNode(scene, frame(5), "initial");

    // A key edit, a static edit and a curve created after the first call.
    curve->KeySetValue(1, 90.0f);
    chain[3]->LclTranslation.Set(FbxDouble3(2, 0, 0));
    FbxAnimCurve* added = chain[0]->LclTranslation.GetCurve(layer, "X", true);
    added->KeySetValue(added->KeyAdd(frame(0)), 3.0f);
    std::vector<FbxAMatrix> after;
    scene->EvaluateGlobalTransforms(frame(5), after);
    ASSERT_EQ(after.size(), before.size());
    int leaf = scene->GetNodeCount() - 1;
    EXPECT_FALSE(sameBits(after[size_t(leaf)], before[size_t(leaf)]));
    expectSameAsPerNode(scene, frame(5), "after edits");
    EXPECT_DOUBLE_EQ(after[1][3][0], 3.0);  // joint0 follows its new curve

    // A node moved under another parent, and a node outside any scene's tree.
    chain[4]->GetParent()->RemoveChild(chain[4]);
    chain[0]->AddChild(chain[4]);
    FbxNode* orphan = FbxNode::Create(scene, "orphan");
    orphan->LclTranslation.Set(FbxDouble3(5, 5, 5));
    expectSameAsPerNode(scene, frame(5), "after reparenting");
    manager->Destroy();
}

// Keys on a channel of a property's curve node on the layer.
void animate(FbxProperty& property, FbxAnimLayer* layer, const char* channel, double a, double b)
{
    FbxAnimCurve* curve = property.GetCurve(layer, channel, true);
    curve->KeySetValue(curve->KeyAdd(frame(0)), float(a));
    curve->KeySetValue(curve->KeyAdd(frame(20)), float(b));
}

// Layers blend as the per-node call blends them: weights, additive and
// override layers, muted ones, scaling multiplied or added, curve nodes on
// layers outside the stack; and changes to the layers between calls count.
TEST(FbxSceneEval, LayersBlendAsInThePerNodeCall)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "Take");
    FbxAnimStack* other = FbxAnimStack::Create(scene, "Other");
    std::vector<FbxAnimLayer*> layers;
    for (int i = 0; i < 4; ++i) {
        layers.push_back(FbxAnimLayer::Create(scene, ("layer" + std::to_string(i)).c_str()));
        stack->AddMember(layers.back());
    }
    FbxAnimLayer* outside = FbxAnimLayer::Create(scene, "outside");
    other->AddMember(outside);
    layers[1]->Weight.Set(50.0);
    layers[2]->BlendMode.Set(FbxAnimLayer::eBlendOverride);
    layers[2]->Weight.Set(30.0);
    layers[2]->ScaleAccumulationMode.Set(FbxAnimLayer::eScaleAdditive);
    layers[3]->Mute.Set(true);
    scene->SetCurrentAnimationStack(stack);

    FbxNode* parent = scene->GetRootNode();
    for (int d = 0; d < 6; ++d) {
        FbxNode* n = FbxNode::Create(scene, ("joint" + std::to_string(d)).c_str());
        n->LclTranslation.Set(FbxDouble3(d, 1, -0.0));
        n->LclScaling.Set(FbxDouble3(1.5, 1, 0.5));
        n->InheritType.Set(FbxTransform::EInheritType(d % 3));
        n->RotationActive.Set(d % 2 == 0);
        n->PreRotation.Set(FbxDouble3(10, 20, 30));
        n->RotationPivot.Set(FbxDouble3(0, 0.5, 0));
        parent->AddChild(n);
        parent = n;
        for (int l = 0; l < 4; ++l) {
            if ((d + l) % 3 == 2) continue;  // not every layer animates every node
            animate(n->LclRotation, layers[size_t(l)], "Z", 10.0 * l + d, 90.0 - l);
            animate(n->LclTranslation, layers[size_t(l)], "X", l, d);
            animate(n->LclScaling, layers[size_t(l)], "Y", 1.0 + 0.1 * l, 2.0);
        }
        animate(n->LclRotation, outside, "X", 45, 45);
    }
    // A second curve node of a property on the same layer: the first counts.
    FbxNode* twice = scene->GetNode(1);
    FbxAnimCurveNode* again = FbxAnimCurveNode::CreateForProperty(twice->LclTranslation, layers[0]);
    FbxAnimCurve* ignored = again->CreateCurve("again", 0);
    ignored->KeySetValue(ignored->KeyAdd(frame(0)), 1000.0f);
    for (int f : {0, 5, 13, 20, 31})
        expectSameAsPerNode(scene, frame(f), "frame " + std::to_string(f));

    // Layer settings, the layer list and the current stack changed between calls.
    layers[3]->Mute.Set(false);
    layers[1]->Weight.Set(75.0);
    layers[2]->BlendMode.Set(FbxAnimLayer::eBlendAdditive);
    expectSameAsPerNode(scene, frame(7), "after layer edits");
    FbxAnimLayer* late = FbxAnimLayer::Create(scene, "late");
    stack->AddMember(late);
    animate(scene->GetNode(2)->LclRotation, late, "Y", 30, 60);
    expectSameAsPerNode(scene, frame(7), "after a new layer");
    scene->SetCurrentAnimationStack(other);
    expectSameAsPerNode(scene, frame(7), "another stack");

    // More layers than the one-pass evaluation reads ahead.
    scene->SetCurrentAnimationStack(stack);
    for (int i = 0; i < 20; ++i) {
        FbxAnimLayer* extra = FbxAnimLayer::Create(scene, ("extra" + std::to_string(i)).c_str());
        stack->AddMember(extra);
        animate(scene->GetNode(3)->LclTranslation, extra, "Y", i, -i);
    }
    expectSameAsPerNode(scene, frame(9), "many layers");
    manager->Destroy();
}

// The parent table the one-pass evaluation keeps between calls follows
// every change of the tree: nodes destroyed or added, parents swapped, and
// another scene evaluated in between.
TEST(FbxSceneEval, TreeChangesBetweenCallsCount)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxScene* second = FbxScene::Create(manager, "second");
    std::vector<FbxNode*> nodes;
    for (int d = 0; d < 8; ++d) {
        FbxNode* n = FbxNode::Create(scene, ("n" + std::to_string(d)).c_str());
        n->LclTranslation.Set(FbxDouble3(1, d, 0));
        n->LclRotation.Set(FbxDouble3(0, 0, 10.0 * d));
        n->LclScaling.Set(FbxDouble3(1, 1 + d, 1));
        (d < 2 ? scene->GetRootNode() : nodes[size_t(d / 2)])->AddChild(n);
        nodes.push_back(n);
    }
    FbxNode* elsewhere = FbxNode::Create(second, "elsewhere");
    second->GetRootNode()->AddChild(elsewhere);
    expectSameAsPerNode(scene, FBXSDK_TIME_INFINITE, "initial");

    nodes[7]->Destroy();
    expectSameAsPerNode(scene, FBXSDK_TIME_INFINITE, "after a destroyed node");
    expectSameAsPerNode(second, FBXSDK_TIME_INFINITE, "the other scene");
    // Two nodes trade parents: the node list stays as it was.
    FbxNode* p5 = nodes[5]->GetParent();
    FbxNode* p6 = nodes[6]->GetParent();
    p5->RemoveChild(nodes[5]);
    p6->RemoveChild(nodes[6]);
    p6->AddChild(nodes[5]);
    p5->AddChild(nodes[6]);
    expectSameAsPerNode(scene, FBXSDK_TIME_INFINITE, "after a parent swap");
    FbxNode* added = FbxNode::Create(scene, "added");
    added->LclTranslation.Set(FbxDouble3(0, 0, 3));
    nodes[6]->AddChild(added);
    expectSameAsPerNode(scene, FBXSDK_TIME_INFINITE, "after an added node");
    // A node under a parent of another scene's tree.
    nodes[4]->GetParent()->RemoveChild(nodes[4]);
    elsewhere->AddChild(nodes[4]);
    expectSameAsPerNode(scene, FBXSDK_TIME_INFINITE, "under another scene's node");
    manager->Destroy();
}

TEST(FbxSceneEval, DeepChainWithoutRecursion)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxNode* parent = scene->GetRootNode();
    for (int d = 0; d < 3000; ++d) {
        FbxNode* n = FbxNode::Create(scene, "");
        n->LclTranslation.Set(FbxDouble3(0, 1, 0));
        parent->AddChild(n);
        parent = n;
    }
    std::vector<FbxAMatrix> globals;
    scene->EvaluateGlobalTransforms(FBXSDK_TIME_INFINITE, globals);
    ASSERT_EQ(int(globals.size()), scene->GetNodeCount());
    EXPECT_EQ(globals.back()[3][1], 3000.0);
    EXPECT_TRUE(sameBits(globals.back(), parent->EvaluateGlobalTransform()));
    manager->Destroy();
}

TEST(FbxPropertyIndex, ManyPropertiesFoundInOrderAndByName)
{
    FbxManager* manager = FbxManager::Create();
    FbxNode* node = FbxNode::Create(manager, "many");
    int standard = node->GetPropertyCount();
    const int extra = 5000;
    for (int i = 0; i < extra; ++i) {
        FbxProperty p = FbxProperty::Create(node, FbxDoubleDT, ("user_" + std::to_string(i)).c_str());
        p.Set(double(i));
    }
    ASSERT_EQ(node->GetPropertyCount(), standard + extra);
    // Adding a name again gives the existing property.
    EXPECT_EQ(FbxProperty::Create(node, FbxIntDT, "user_17"), node->FindProperty("user_17"));
    EXPECT_EQ(node->GetPropertyCount(), standard + extra);
    for (int i = 0; i < extra; i += 97) {
        std::string name = "user_" + std::to_string(i);
        FbxProperty p = node->FindProperty(name.c_str());
        ASSERT_TRUE(p.IsValid()) << name;
        EXPECT_STREQ(p.GetName(), name.c_str());
        EXPECT_EQ(p.Get<double>(), double(i));
        EXPECT_TRUE(node->FindProperty(("USER_" + std::to_string(i)).c_str(), false).IsValid());
        EXPECT_FALSE(node->FindProperty(("USER_" + std::to_string(i)).c_str()).IsValid());
    }
    EXPECT_TRUE(node->FindProperty("Lcl Translation").IsValid());
    EXPECT_FALSE(node->FindProperty("user_5000").IsValid());
    // The walk keeps creation order and reaches every property once.
    int walked = 0;
    for (FbxProperty p = node->GetFirstProperty(); p.IsValid(); p = node->GetNextProperty(p)) {
        if (walked >= standard) {
            EXPECT_EQ(std::string(p.GetName()), "user_" + std::to_string(walked - standard));
        }
        ++walked;
    }
    EXPECT_EQ(walked, standard + extra);
    // Handles taken early stay valid while the list grows.
    FbxProperty early = node->FindProperty("user_0");
    for (int i = 0; i < 1000; ++i) FbxProperty::Create(node, FbxDoubleDT, ("more_" + std::to_string(i)).c_str());
    EXPECT_EQ(early.Get<double>(), 0.0);
    EXPECT_EQ(early, node->FindProperty("user_0"));
    manager->Destroy();
}

// Every object of a kind takes its template's values, also when the reader
// reuses the first object's result for the others; a template value that
// warns warns for every object, under its own name.
TEST(FbxTemplateDefaults, EveryObjectOfAKindGetsTheTemplate)
{
    const char* file =
        "; FBX 7.5.0 project file\n"
        "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n"
        "Definitions:  {\n\tVersion: 100\n"
        "\tObjectType: \"Model\" {\n\t\tPropertyTemplate: \"FbxNode\" {\n\t\t\tProperties70:  {\n"
        "\t\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",2,3,4\n"
        "\t\t\t\tP: \"Visibility\", \"Visibility\", \"\", \"A\",0.5\n"
        "\t\t\t\tP: \"Extra\", \"KString\", \"\", \"\", \"shared\"\n"
        "\t\t\t}\n\t\t}\n\t}\n"
        "\tObjectType: \"AnimationStack\" {\n\t\tPropertyTemplate: \"FbxAnimStack\" {\n"
        "\t\t\tProperties70:  {\n\t\t\t\tP: \"LocalStart\", \"double\", \"Number\", \"\",1e300\n"
        "\t\t\t}\n\t\t}\n\t}\n}\n"
        "Objects:  {\n"
        "\tModel: 10, \"Model::a\", \"Null\" {\n\t}\n"
        "\tModel: 11, \"Model::b\", \"Null\" {\n\t\tProperties70:  {\n"
        "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",5,6,7\n\t\t}\n\t}\n"
        "\tModel: 12, \"Model::c\", \"Null\" {\n\t}\n"
        "\tAnimationStack: 30, \"AnimStack::one\", \"\" {\n\t}\n"
        "\tAnimationStack: 31, \"AnimStack::two\", \"\" {\n\t}\n"
        "}\n"
        "Connections:  {\n\tC: \"OO\",10,0\n\tC: \"OO\",11,0\n\tC: \"OO\",12,11\n}\n";
    FbxTestImport in;
    ASSERT_TRUE(in.load(fbx_test::writeTemp("templates_7500_ascii.fbx", file))) << in.error;
    struct Case { const char* node; double sx, sy, sz; };
    for (const Case& c : {Case{"a", 2, 3, 4}, Case{"b", 5, 6, 7}, Case{"c", 2, 3, 4}}) {
        FbxNode* n = in.node(c.node);
        ASSERT_NE(n, nullptr) << c.node;
        FbxDouble3 s = n->LclScaling.Get();
        EXPECT_EQ(s[0], c.sx) << c.node;
        EXPECT_EQ(s[1], c.sy) << c.node;
        EXPECT_EQ(s[2], c.sz) << c.node;
        EXPECT_EQ(n->Visibility.Get(), 0.5) << c.node;
        EXPECT_STREQ(n->FindProperty("Extra").Get<FbxString>().Buffer(), "shared") << c.node;
        EXPECT_FALSE(n->Visibility.GetData()->mFromFile) << c.node;
    }
    EXPECT_TRUE(in.node("b")->LclScaling.GetData()->mFromFile);
    int warned = 0;
    for (const std::string& w : in.scene->GetImportWarnings())
        if (w.find("LocalStart") != std::string::npos)
            warned |= (w.find("\"one\"") != std::string::npos ? 1 : 0) | (w.find("\"two\"") != std::string::npos ? 2 : 0);
    EXPECT_EQ(warned, 3);
}
