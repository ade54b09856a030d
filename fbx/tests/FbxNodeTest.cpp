// Nodes: hierarchy, transform properties with their defaults, templates,
// user properties, attributes, and transform evaluation with curves.
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestFiles.h"
#include "fbx/tests/support/FbxTestImport.h"

#include "testing/FenwixTest.h"

#include <fstream>
#include <string>

namespace {

using Import = FbxTestImport;

using fbx_test::sample;

using fbx_test::writeTemp;

// Compares x, y and z to within 1e-9; the fourth component is not looked at.
void expectVec(const FbxVector4& v, double x, double y, double z)
{
    EXPECT_NEAR(v[0], x, 1e-9);
    EXPECT_NEAR(v[1], y, 1e-9);
    EXPECT_NEAR(v[2], z, 1e-9);
}

// The template for Model sets RotationActive, InheritType and TranslationMax. Node a overrides
// only InheritType, and "ns:b c/d" states no properties at all, so each source of a value can be
// told apart. Object 99 in the connections does not exist, and the two skeleton attributes differ
// in their sub-type.
const char* kTemplateFile =
    "; FBX 7.5.0 project file\n"
    "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n"
    "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Model\" {\n\t\tCount: 2\n"
    "\t\tPropertyTemplate: \"FbxNode\" {\n\t\t\tProperties70:  {\n"
    "\t\t\t\tP: \"RotationActive\", \"bool\", \"\", \"\",1\n"
    "\t\t\t\tP: \"InheritType\", \"enum\", \"\", \"\",1\n"
    "\t\t\t\tP: \"TranslationMax\", \"Vector3D\", \"Vector\", \"\",7,8,9\n"
    "\t\t\t}\n\t\t}\n\t}\n}\n"
    "Objects:  {\n"
    "\tModel: 10, \"Model::a\", \"Null\" {\n\t\tProperties70:  {\n"
    "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1,2,3\n"
    "\t\t\tP: \"InheritType\", \"enum\", \"\", \"\",2\n"
    "\t\t\tP: \"MyProp\", \"double\", \"Number\", \"AU\",4.5\n"
    "\t\t}\n\t}\n"
    "\tModel: 11, \"Model::ns:b c/d\", \"Null\" {\n\t}\n"
    "\tNodeAttribute: 20, \"NodeAttribute::\", \"Null\" {\n\t\tTypeFlags: \"Null\"\n\t}\n"
    "\tNodeAttribute: 21, \"NodeAttribute::\", \"LimbNode\" {\n\t\tTypeFlags: \"Skeleton\"\n\t}\n"
    "\tNodeAttribute: 22, \"NodeAttribute::\", \"Skeleton\" {\n\t}\n"
    "\tModel: 12, \"Model::j1\", \"LimbNode\" {\n\t}\n"
    "\tModel: 13, \"Model::j2\", \"Skeleton\" {\n\t}\n"
    "}\n"
    "Connections:  {\n"
    "\tC: \"OO\",10,0\n\tC: \"OO\",11,10\n\tC: \"OO\",20,10\n\tC: \"OO\",99,10\n"
    "\tC: \"OO\",12,0\n\tC: \"OO\",13,12\n\tC: \"OO\",21,12\n\tC: \"OO\",22,13\n"
    "}\n";

} // namespace

// No file or template takes part here, so the values checked are the ones a node has from its
// creation.
TEST(FbxNodeDefaults, FreshNodeHasEveryTransformProperty)
{
    FbxManager* m = FbxManager::Create();
    FbxNode* n = FbxNode::Create(m, "n");
    struct Case { const char* name; double x, y, z; };
    const Case cases[] = {{"Lcl Translation", 0, 0, 0}, {"Lcl Scaling", 1, 1, 1}, {"RotationPivot", 0, 0, 0},
                          {"ScalingPivot", 0, 0, 0}, {"GeometricScaling", 1, 1, 1}, {"ScalingMax", 1, 1, 1}};
    // Scalings start at 1 and pivots and translations at 0, so an untouched node leaves its
    // children where they are.
    for (const Case& c : cases) {
        FbxProperty p = n->FindProperty(c.name);
        ASSERT_TRUE(p.IsValid()) << c.name;
        FbxDouble3 v = p.Get<FbxDouble3>();
        EXPECT_EQ(v[0], c.x);
        EXPECT_EQ(v[1], c.y);
        EXPECT_EQ(v[2], c.z);
    }
    EXPECT_TRUE(n->FindProperty("Show").Get<FbxBool>());
    // Show is a boolean and Visibility a number, two separate properties that both start as
    // visible.
    EXPECT_EQ(n->FindProperty("Visibility").Get<double>(), 1.0);
    EXPECT_TRUE(n->GetVisibility());
    EXPECT_FALSE(n->GetRotationActive());
    // -1 stands for no attribute, since 0 would already be the first one.
    EXPECT_EQ(n->FindProperty("DefaultAttributeIndex").Get<int>(), -1);
    FbxTransform::EInheritType inherit;
    n->GetTransformationInheritType(inherit);
    EXPECT_EQ(inherit, FbxTransform::eInheritRrSs);
    // Names are exact unless asked otherwise; absent names are invalid.
    EXPECT_FALSE(n->FindProperty("show").IsValid());
    // The second argument turns off case matching, so "show" now finds "Show".
    EXPECT_TRUE(n->FindProperty("show", false).IsValid());
    EXPECT_FALSE(n->FindProperty("NoSuchProperty").IsValid());
    // Reading through an invalid property gives zero instead of failing, so a caller that must
    // tell absent from zero has to ask IsValid first.
    EXPECT_EQ(n->FindProperty("NoSuchProperty").Get<double>(), 0.0);
    EXPECT_EQ(n->FindProperty("Show").GetPropertyDataType(), FbxBoolDT);
    EXPECT_EQ(n->FindProperty("Lcl Translation").GetPropertyDataType().GetType(), eFbxDouble3);
    // Properties walk in order and can be made.
    int count = 0;
    // The walk ends when GetNextProperty returns an invalid property, and it must meet as many as
    // GetPropertyCount states.
    for (FbxProperty p = n->GetFirstProperty(); p.IsValid(); p = n->GetNextProperty(p)) ++count;
    EXPECT_EQ(count, n->GetPropertyCount());
    FbxProperty made = FbxProperty::Create(n, FbxDoubleDT, "Custom");
    // The flag is set by hand after Create, then read back through a fresh lookup to show that it
    // belongs to the node's property and not to this handle.
    made.ModifyFlag(FbxPropertyFlags::eUserDefined, true);
    EXPECT_TRUE(made.Set(2.5));
    EXPECT_EQ(n->FindProperty("Custom").Get<double>(), 2.5);
    EXPECT_TRUE(n->FindProperty("Custom").GetFlag(FbxPropertyFlags::eUserDefined));
    n->SetRotationPivot(FbxNode::eSourcePivot, FbxVector4(1, 2, 3));
    // Only the source pivot was set, yet the destination pivot reads back the same value.
    expectVec(n->GetRotationPivot(FbxNode::eSourcePivot), 1, 2, 3);
    expectVec(n->GetRotationPivot(FbxNode::eDestinationPivot), 1, 2, 3);
    m->Destroy();
}

// A value is taken from the object if it states one, else from the template of its type, else from
// the built-in default. Node a shows all three.
TEST(FbxNodeDefaults, TemplateFillsWhatTheObjectOmits)
{
    Import in;
    ASSERT_TRUE(in.load(writeTemp("template.fbx", kTemplateFile))) << in.error;
    FbxNode* a = in.node("a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->GetRotationActive());  // the template's value
    FbxTransform::EInheritType inherit;
    a->GetTransformationInheritType(inherit);
    // The template says 1 and the object 2, and 2 is eInheritRrs.
    EXPECT_EQ(inherit, FbxTransform::eInheritRrs);  // the object's own value
    expectVec(a->FindProperty("TranslationMax").Get<FbxVector4>(), 7, 8, 9);  // template-only property
    expectVec(a->EvaluateLocalTranslation(), 1, 2, 3);
    EXPECT_TRUE(a->FindProperty("Show").Get<FbxBool>());  // built-in default
    FbxProperty user = a->FindProperty("MyProp");
    ASSERT_TRUE(user.IsValid());
    // The record's flag string is "AU": A makes the property animatable and U marks it as the
    // user's.
    EXPECT_TRUE(user.GetFlag(FbxPropertyFlags::eUserDefined));
    EXPECT_TRUE(user.GetFlag(FbxPropertyFlags::eAnimatable));
    EXPECT_EQ(user.Get<double>(), 4.5);
    // Names keep namespaces, blanks and slashes.
    FbxNode* b = in.node("ns:b c/d");
    ASSERT_NE(b, nullptr);
    // Connection 11 to 10 puts this node under a, while a itself is joined to 0, the root.
    EXPECT_EQ(b->GetParent(), a);
    // This Model has no property block, so the value can only come from the template.
    EXPECT_TRUE(b->GetRotationActive());
    EXPECT_EQ(a->GetNodeAttribute()->GetAttributeType(), FbxNodeAttribute::eNull);
    // The sub-type "Null" on the Model does not make an attribute; only a joined NodeAttribute
    // does, as object 20 is for a.
    EXPECT_EQ(b->GetNodeAttribute(), nullptr);
    // The dangling connection to id 99 is dropped and noted.
    EXPECT_FALSE(in.scene->GetImportWarnings().empty());
    // Skeleton types: stated by the sub-type, or not stated at all.
    FbxSkeleton* j1 = in.node("j1")->GetSkeleton();
    // Both lookups must give a skeleton, even though the attribute of j2 has the sub-type
    // "Skeleton", which names no particular kind.
    FbxSkeleton* j2 = in.node("j2")->GetSkeleton();
    ASSERT_NE(j1, nullptr);
    ASSERT_NE(j2, nullptr);
    EXPECT_EQ(j1->GetSkeletonType(), FbxSkeleton::eLimbNode);
    EXPECT_TRUE(j1->GetSkeletonTypeIsSet());
    // Callers need this flag to tell a stated kind from one the file left open.
    EXPECT_FALSE(j2->GetSkeletonTypeIsSet());
}

// Follows one parent and child pair from the tree through their own transforms, meshes, materials
// and user properties to the evaluated global matrices.
TEST(FbxNodeFile, HierarchyAndStatedValues)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_parented_cubes_7500_ascii.fbx");
    Import in;
    ASSERT_TRUE(in.load(sample("maya_parented_cubes_7500_ascii.fbx"))) << in.error;
    FbxNode* root = in.scene->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 1);
    FbxNode* parent = root->GetChild(0);
    EXPECT_STREQ(parent->GetName(), "Parent");
    ASSERT_EQ(parent->GetChildCount(), 1);
    FbxNode* child = parent->GetChild(0);
    EXPECT_STREQ(child->GetName(), "Child");
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_EQ(parent->GetParent(), root);
    // These are the stored local values, read from the properties without any evaluation.
    expectVec(parent->LclTranslation.Get(), 0.1, 0.2, 0.3);
    expectVec(parent->LclRotation.Get(), 10, 20, 30);
    expectVec(parent->LclScaling.Get(), 1.1, 1.2, 1.3);
    EFbxRotationOrder order;
    parent->GetRotationOrder(FbxNode::eSourcePivot, order);
    // The parent states its own rotation order, so reading its angles 10, 20, 30 as XYZ would give
    // another orientation.
    EXPECT_EQ(order, eEulerZYX);
    child->GetRotationOrder(FbxNode::eSourcePivot, order);
    EXPECT_EQ(order, eEulerXYZ);  // omitted: the default
    expectVec(child->LclTranslation.Get(), 0, -1, 0);
    EXPECT_TRUE(child->Show.Get());
    EXPECT_EQ(child->Visibility.Get(), 1.0);
    // Each node has its mesh; both list "lambert1".
    ASSERT_NE(parent->GetMesh(), nullptr);
    ASSERT_NE(child->GetMesh(), nullptr);
    EXPECT_NE(parent->GetMesh(), child->GetMesh());
    // The link also runs back from the mesh to the node that carries it.
    EXPECT_EQ(parent->GetMesh()->GetNode(0), parent);
    ASSERT_EQ(child->GetMaterialCount(), 1);
    EXPECT_STREQ(child->GetMaterial(0)->GetName(), "lambert1");
    // The only valid index is 0, so one past the end and -1 both give null.
    EXPECT_EQ(child->GetMaterial(1), nullptr);
    EXPECT_EQ(child->GetMaterial(-1), nullptr);
    // User properties ("U") are findable.
    FbxProperty uv = parent->FindProperty("currentUVSet");
    ASSERT_TRUE(uv.IsValid());
    EXPECT_TRUE(uv.GetFlag(FbxPropertyFlags::eUserDefined));
    EXPECT_STREQ(uv.Get<FbxString>().Buffer(), "map1");
    // RSrs chaining: the child's origin is the parent's matrix applied to its translation.
    FbxAMatrix pg = parent->EvaluateGlobalTransform();
    FbxAMatrix cg = child->EvaluateGlobalTransform();
    // The child's translation (0, -1, 0) is taken as a point in the parent's space, so the
    // parent's scale, rotation and translation all act on it.
    FbxVector4 expected = pg.MultT(FbxVector4(0, -1, 0));
    expectVec(cg.GetT(), expected[0], expected[1], expected[2]);
    // The evaluator at time 0 must agree with the node's own call, which was given no time.
    FbxAMatrix viaEvaluator = in.scene->GetAnimationEvaluator()->GetNodeGlobalTransform(child, FbxTime(0));
    expectVec(viaEvaluator.GetT(), expected[0], expected[1], expected[2]);
}

// The pivots must read alike from 6.1 and 7.5 files in both encodings, although the two versions
// store properties in different records.
TEST(FbxNodeFile, PivotsAndGeometricTransformsInBothVersions)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_pivots_7500_ascii.fbx");
    for (const char* file : {"maya_pivots_7500_ascii.fbx", "maya_pivots_7500_binary.fbx", "maya_pivots_6100_ascii.fbx",
                             "maya_pivots_6100_binary.fbx"}) {
        Import in;
        ASSERT_TRUE(in.load(sample(file))) << file << ": " << in.error;
        FbxNode* cube = in.node("pCube1");
        ASSERT_NE(cube, nullptr) << file;
        expectVec(cube->GetRotationPivot(FbxNode::eSourcePivot), 1, 2, 3);
        expectVec(cube->GetScalingPivot(FbxNode::eSourcePivot), 4, 5, 6);
        // The offset is checked too, so that a pivot value cannot slip into a neighbouring
        // property unseen.
        expectVec(cube->GetRotationOffset(FbxNode::eSourcePivot), 0, 0, 0);
    }
    Import in;
    ASSERT_TRUE(in.load(sample("synthetic_geometric_squish_7500_ascii.fbx"))) << in.error;
    FbxNode* sphere = in.node("pSphere1");
    ASSERT_NE(sphere, nullptr);
    // The geometric scaling flattens only y, to 0.01, and the translation beside it stays at zero.
    expectVec(sphere->GetGeometricScaling(FbxNode::eSourcePivot), 1, 0.01, 1);
    expectVec(sphere->GetGeometricTranslation(FbxNode::eSourcePivot), 0, 0, 0);
}

// User properties of each common type must survive both versions and both encodings with value and
// flag intact.
TEST(FbxNodeFile, UserPropertiesOfBothVersions)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_user_props_7700_ascii.fbx");
    for (const char* file : {"maya_user_props_7700_ascii.fbx", "maya_user_props_7700_binary.fbx",
                             "maya_user_props_6100_ascii.fbx", "maya_user_props_6100_binary.fbx"}) {
        Import in;
        ASSERT_TRUE(in.load(sample(file))) << file << ": " << in.error;
        FbxNode* cube = in.node("pCube1");
        ASSERT_NE(cube, nullptr) << file;
        FbxProperty v = cube->FindProperty("User_Vector");
        ASSERT_TRUE(v.IsValid()) << file;
        expectVec(v.Get<FbxVector4>(), 0.1, 0.2, 0.3);
        EXPECT_TRUE(v.GetFlag(FbxPropertyFlags::eUserDefined)) << file;
        // This lookup ignores case, so it does not depend on how the file spells the name.
        EXPECT_EQ(cube->FindProperty("user_int_bounded", false).Get<int>(), 4) << file;
        EXPECT_STREQ(cube->FindProperty("User_String").Get<FbxString>().Buffer(), "Hello");
        EXPECT_TRUE(cube->FindProperty("User_Bool").Get<FbxBool>());
        // An enumeration is read as the number of its choice, not as the text.
        EXPECT_EQ(cube->FindProperty("User_Enum").Get<int>(), 1);
    }
}

// Joints must arrive as nodes with a skeleton attribute, a stated kind and their own inherit type.
TEST(FbxNodeFile, SkeletonsAndInheritTypes)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_static_no_inherit_scale_7700_ascii.fbx");
    Import in;
    ASSERT_TRUE(in.load(sample("maya_static_no_inherit_scale_7700_ascii.fbx"))) << in.error;
    FbxNode* j1 = in.node("joint1");
    FbxNode* j2 = in.node("joint2");
    ASSERT_NE(j1, nullptr);
    ASSERT_NE(j2, nullptr);
    EXPECT_EQ(j2->GetParent(), j1);
    ASSERT_NE(j2->GetSkeleton(), nullptr);
    EXPECT_EQ(j2->GetNodeAttribute()->GetAttributeType(), FbxNodeAttribute::eSkeleton);
    EXPECT_EQ(j2->GetSkeleton()->GetSkeletonType(), FbxSkeleton::eLimbNode);
    EXPECT_TRUE(j2->GetSkeleton()->GetSkeletonTypeIsSet());
    FbxTransform::EInheritType inherit;
    j2->GetTransformationInheritType(inherit);
    // With this type the parent's scale is not passed on to the child, so a default in its place
    // would change the child's global transform.
    EXPECT_EQ(inherit, FbxTransform::eInheritRrs);
}

// A curve without keys acts as if absent and lets the stored value through. Adding and clearing a
// key must each show in the next evaluation, although no current stack is set here.
TEST(FbxNodeCurves, KeylessCurvesGiveStaticValuesAndEditsAreSeen)
{
    FbxManager* m = FbxManager::Create();
    FbxScene* s = FbxScene::Create(m, "");
    FbxNode* n = FbxNode::Create(s, "n");
    s->GetRootNode()->AddChild(n);
    n->LclTranslation.Set(FbxDouble3(1, 2, 3));
    // A curve lives in a layer, so even with the create argument true there is nowhere to put one.
    EXPECT_EQ(n->LclTranslation.GetCurve(nullptr, "X", true), nullptr);  // no layer: no curve
    FbxAnimStack* stack = FbxAnimStack::Create(s, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(s, "Base");
    stack->AddMember(layer);
    EXPECT_EQ(s->GetSrcObjectCount<FbxAnimStack>(), 1);
    // With false the call only looks, so it must not leave a curve behind for the next check to
    // find.
    EXPECT_EQ(n->LclTranslation.GetCurve(layer, "X", false), nullptr);
    FbxAnimCurve* x = n->LclTranslation.GetCurve(layer, "X", true);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(n->LclTranslation.GetCurve(layer, "X", true), x);  // the same curve again
    EXPECT_EQ(x->KeyGetCount(), 0);
    // The new curve has no keys and answers with the X of the stored translation, 1, at whatever
    // time is asked.
    EXPECT_FLOAT_EQ(x->Evaluate(FbxTime(12345)), 1.0f);
    FbxTime t;
    t.SetSecondDouble(1.0);
    expectVec(n->EvaluateLocalTranslation(t), 1, 2, 3);
    // Key edits are placed between KeyModifyBegin and KeyModifyEnd, and the index from KeyAdd is
    // used at once, before another key could shift it.
    x->KeyModifyBegin();
    int k = x->KeyAdd(t);
    x->KeySetValue(k, 5.0f);
    x->KeyModifyEnd();
    EXPECT_EQ(x->KeyGetCount(), 1);
    EXPECT_EQ(x->KeyGetTime(0), t);
    // Only X has a key, so it becomes 5 while Y and Z still come from the stored 2 and 3.
    expectVec(n->EvaluateLocalTranslation(t), 5, 2, 3);
    EXPECT_NEAR(n->EvaluateGlobalTransform(t).GetT()[0], 5.0, 1e-9);
    // Clearing the keys leaves the curve attached but keyless, so X falls back to the stored 1.
    x->KeyClear();
    expectVec(n->EvaluateLocalTranslation(t), 1, 2, 3);
    // Single-channel properties.
    FbxAnimCurve* show = n->Show.GetCurve(layer, true);
    ASSERT_NE(show, nullptr);
    // A boolean property needs no channel name, and its stored true evaluates as 1.0.
    EXPECT_FLOAT_EQ(show->Evaluate(t), 1.0f);
    m->Destroy();
}

// The curves are sampled rather than compared key by key, so tangents and interpolation modes
// count as well as key values.
TEST(FbxNodeCurves, FileCurvesReachTheirProperties)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_anim_interpolation_7700_ascii.fbx");
    // The 6.x copy holds the same keys as the 7.x one: both evaluate alike.
    float values[2][12];
    int idx = 0;
    for (const char* file : {"maya_anim_interpolation_7700_ascii.fbx", "maya_anim_interpolation_6100_ascii.fbx"}) {
        Import in;
        ASSERT_TRUE(in.load(sample(file))) << file << ": " << in.error;
        FbxAnimStack* stack = in.scene->GetCurrentAnimationStack();
        ASSERT_NE(stack, nullptr) << file;
        FbxAnimLayer* layer = stack->GetMember<FbxAnimLayer>(0);
        ASSERT_NE(layer, nullptr);
        FbxNode* cube = in.node("pCube1");
        ASSERT_NE(cube, nullptr);
        // False keeps a missing curve missing; creating one here would hide that the file's curve
        // never reached the property.
        FbxAnimCurve* tx = cube->LclTranslation.GetCurve(layer, "X", false);
        ASSERT_NE(tx, nullptr) << file;
        EXPECT_EQ(tx->KeyGetCount(), 10) << file;
        for (int f = 0; f < 12; ++f) {
            FbxTime t;
            // The twelve samples are a third of a second apart, from 0 to 11/3 seconds, so some
            // fall on whole seconds and others between them.
            t.SetSecondDouble(f / 3.0);
            values[idx][f] = tx->Evaluate(t);
        }
        // A failed ASSERT above leaves the test at once, so both rows are full when the comparison
        // below runs.
        ++idx;
    }
    for (int f = 0; f < 12; ++f) EXPECT_NEAR(values[0][f], values[1][f], 1e-3) << "sample " << f;
}

// Chains of every depth around the evaluator's on-stack buffer give each
// level's translation, and a key edited on the root is seen by the very next
// evaluation of the leaf (nothing is kept between calls but key search hints).
TEST(FbxNodeEvaluation, ChainsOfAnyDepthSeeKeyEditsAtOnce)
{
    // 63, 64 and 65 lie just below, at and above 64 levels, and 130 goes past twice that, so
    // chains that fit the buffer and chains that outgrow it are both walked.
    for (int depth : {1, 63, 64, 65, 130}) {
        FbxManager* manager = FbxManager::Create();
        FbxScene* scene = FbxScene::Create(manager, "");
        FbxAnimStack* stack = FbxAnimStack::Create(scene, "Take 001");
        FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
        stack->AddMember(layer);
        // Evaluation follows the current stack, so it is set before any curve is read.
        scene->SetCurrentAnimationStack(stack);
        FbxNode* parent = scene->GetRootNode();
        FbxNode* top = nullptr;
        for (int d = 0; d < depth; ++d) {
            FbxNode* n = FbxNode::Create(scene, ("n" + std::to_string(d)).c_str());
            // Each level adds 1 in y, so the leaf's height equals the depth and a skipped or
            // doubled level shows in the sum.
            n->LclTranslation.Set(FbxDouble3(0, 1, 0));
            parent->AddChild(n);
            // Keeps the first node of the chain, which carries the only animated channel.
            if (!top) top = n;
            parent = n;
        }
        FbxAnimCurve* curve = top->LclTranslation.GetCurve(layer, "X", true);
        FbxTime t1, t2;
        t1.SetSecondDouble(1.0);
        t2.SetSecondDouble(2.0);
        for (FbxTime t : {t1, t2}) {
            int k = curve->KeyAdd(t);
            curve->KeySetValue(k, t == t1 ? 0.0f : 10.0f);
            // Linear keys make the value halfway between them the plain mean, which the checks
            // below rely on.
            curve->KeySetInterpolation(k, FbxAnimCurveDef::eInterpolationLinear);
        }
        FbxTime half;
        half.SetSecondDouble(1.5);
        // After the loop parent is the leaf. At 1.5 seconds the top node's X lies midway between 0
        // and 10, which gives 5.
        FbxVector4 at = parent->EvaluateGlobalTransform(half).GetT();
        EXPECT_NEAR(at[0], 5.0, 1e-9) << depth;
        EXPECT_NEAR(at[1], double(depth), 1e-9) << depth;
        // Key 1 is the one at 2 seconds; raising it to 20 moves the midpoint to 10, and a global
        // matrix kept from the last call would still say 5.
        curve->KeySetValue(1, 20.0f);
        EXPECT_NEAR(parent->EvaluateGlobalTransform(half).GetT()[0], 10.0, 1e-9) << depth;
        curve->KeyClear();
        // Without keys, X returns to the stored 0.
        EXPECT_NEAR(parent->EvaluateGlobalTransform(half).GetT()[0], 0.0, 1e-9) << depth;
        // As stored: no animation.
        top->LclTranslation.Set(FbxDouble3(3, 1, 0));
        // Called without a time, the evaluation uses the stored X of 3.
        EXPECT_NEAR(parent->EvaluateGlobalTransform().GetT()[0], 3.0, 1e-9) << depth;
        // Every depth builds its own manager, so it is destroyed inside the loop with the whole
        // scene.
        manager->Destroy();
    }
}
