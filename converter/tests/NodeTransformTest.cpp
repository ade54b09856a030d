/*
 * Checks how a node's transform is split into a rigid body frame (rotation and position) and a
 * residual that holds the rest, and how rotation orders, takes and stepped or invalid channel
 * values feed into it. Small scenes with hand-computed results come first; the last test composes
 * whole trees from files and compares them with the global transforms of the FBX SDK. A child is
 * composed from its parent's residual translation, residual rotation and global scale, so parents
 * have to come first. The take name, the messages and the flag for invalid values outlive a scene,
 * so several tests reset them.
 */
#include "converter/ConverterMath.h"
#include "converter/NodeTransform.h"
#include "converter/tests/EvalTestScene.h"
#include "geometry/VtEuler.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// A neutral parent: with these three, a result shows the node's own values alone.
const VtMatrix3 kIdentity(1.0f);
const VtPoint kZero(0, 0, 0);
const VtPoint kOne(1, 1, 1);

// Compares each component with an absolute tolerance; the checks do not stop the test, so a wrong
// point reports all its wrong components at once.
void expectPoint(const VtPoint& p, float x, float y, float z, const char* what, float tol = 1e-5f)
{
    EXPECT_NEAR(p.x, x, tol) << what;
    EXPECT_NEAR(p.y, y, tol) << what;
    EXPECT_NEAR(p.z, z, tol) << what;
}

// Vectors are rows here, so row r of a rotation is the image of axis r: a turn of 90 about z has
// (0, 1, 0) in row 0.
VtPoint row(const VtMatrix3& m, int r)
{
    return VtPoint(m.m[r][0], m.m[r][1], m.m[r][2]);
}

VtMatrix3 rotationZ(float degrees)
{
    VtMatrix3 m(1.0f);
    VtMatrix3PreRotateZ(m, degrees * kDegreesToRadians);
    return m;
}

// Single nodes with hand-computed results.
TEST(ComposeNodeTransform, SingleNodeTable)
{
    struct Case {
        const char* name;
        std::function<void(FbxNode*)> setUp;
        VtPoint parentTranslation, parentScale;
        VtMatrix3 parentRotation;
        std::function<void(const NodeTransformResult&)> check;
    };
    const Case cases[] = {
        {"rotation pivot", [](FbxNode* n) { n->SetRotationPivot(FbxNode::eSourcePivot, FbxVector4(1, 0, 0)); },
         kZero, kOne, kIdentity,
         [](const NodeTransformResult& r) {
             // The body frame sits at the rotation pivot and the residual leads back from it: 1 -
             // 1 puts the unrotated node at its origin again.
             expectPoint(r.position, 1, 0, 0, "position");
             expectPoint(r.residualTranslation, -1, 0, 0, "residual");
         }},
        {"ZYX order",
         [](FbxNode* n) {
             n->SetRotationOrder(FbxNode::eSourcePivot, eEulerZYX);
             n->LclRotation.Set(FbxDouble3(0, 0, 90));
         },
         kZero, kOne, kIdentity,
         [](const NodeTransformResult& r) { expectPoint(row(r.rotation, 0), 0, 1, 0, "x axis image"); }},
        {"inactive pre/post rotation",
         [](FbxNode* n) {
             n->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(90, 0, 0));
             n->SetPostRotation(FbxNode::eSourcePivot, FbxVector4(0, 45, 0));
             n->SetRotationActive(false);
         },
         kZero, kOne, kIdentity,
         [](const NodeTransformResult& r) {
             EXPECT_TRUE(VtMatrix3ApproxEqual(r.rotation, kIdentity));
             EXPECT_TRUE(VtMatrix3ApproxEqual(r.residualRotation, kIdentity));
         }},
        {"parent scale", [](FbxNode* n) { n->LclScaling.Set(FbxDouble3(2, 2, 2)); }, kZero, VtPoint(1, 3, 1),
         kIdentity,
         [](const NodeTransformResult& r) {
             // The global scale is the product with the parent's, (2, 2, 2) times (1, 3, 1); the
             // local scale stays the node's own.
             expectPoint(r.globalScale, 2, 6, 2, "global scale");
             expectPoint(r.localScale, 2, 2, 2, "local scale");
         }},
        {"active pre-rotation 90 about x",
         [](FbxNode* n) {
             n->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(90, 0, 0));
             n->SetRotationActive(true);
         },
         kZero, kOne, kIdentity,
         [](const NodeTransformResult& r) {
             expectPoint(row(r.rotation, 1), 0, 0, 1, "y axis image");
             EXPECT_TRUE(VtMatrix3ApproxEqual(r.residualRotation, kIdentity));
         }},
        {"active post-rotation goes to the residual",
         [](FbxNode* n) {
             n->SetPostRotation(FbxNode::eSourcePivot, FbxVector4(0, 0, 90));
             n->SetRotationActive(true);
         },
         kZero, kOne, kIdentity,
         [](const NodeTransformResult& r) {
             EXPECT_TRUE(VtMatrix3ApproxEqual(r.rotation, kIdentity));
             // The residual holds the inverse, minus 90 about z, so x goes to -y; the body
             // rotation is untouched.
             expectPoint(row(r.residualRotation, 0), 0, -1, 0, "x axis under the inverse");
         }},
        {"scaling pivot and offset",
         [](FbxNode* n) {
             n->SetScalingPivot(FbxNode::eSourcePivot, FbxVector4(1, 0, 0));
             n->SetScalingOffset(FbxNode::eSourcePivot, FbxVector4(0, 2, 0));
             n->LclScaling.Set(FbxDouble3(2, 2, 2));
         },
         kZero, kOne, kIdentity,
         [](const NodeTransformResult& r) {
             // The residual is offset plus pivot minus scaled pivot: (0, 2, 0) + (1, 0, 0) - (2,
             // 0, 0) = (-1, 2, 0). The body position takes neither.
             expectPoint(r.position, 0, 0, 0, "position");
             expectPoint(r.residualTranslation, -1, 2, 0, "residual");
         }},
        {"parent values",
         [](FbxNode* n) {
             // Scaled this gives (2, 2, 3), turned (-2, 2, 3), moved (8, 2, 3).
             n->LclTranslation.Set(FbxDouble3(1, 2, 3));
             n->SetRotationOffset(FbxNode::eSourcePivot, FbxVector4(0, 0, 0));
         },
         VtPoint(10, 0, 0), VtPoint(2, 1, 1), rotationZ(90),
         [](const NodeTransformResult& r) {
             // ((1, 2, 3) * (2, 1, 1)) turned by 90 about z, then moved by 10 in x.
             expectPoint(r.position, 8, 2, 3, "position");
             expectPoint(row(r.rotation, 0), 0, 1, 0, "rotation is the parent's");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EvalTestScene s;
        FbxNode* n = s.node("n");
        c.setUp(n);
        NodeTransformResult r;
        // The first flag applies the node's rotation order, the second keeps the pivots. A failure
        // ends the test here, since r would then hold no result to check.
        ASSERT_TRUE(ComposeNodeTransform(n, FbxTime(0), true, true, c.parentTranslation, c.parentRotation,
                                         c.parentScale, r));
        c.check(r);
        EXPECT_FALSE(vtMessages.hasMessages());
    }
}

// The final bodies of a scene with applied mesh links recompute the frame
// without pivots; for a pivot-free node both paths agree.
TEST(ComposeNodeTransform, RigidPathAgreesForPivotFreeNode)
{
    EvalTestScene s;
    FbxNode* n = s.node("n");
    n->LclTranslation.Set(FbxDouble3(1, -2, 0.5));
    n->LclRotation.Set(FbxDouble3(30, 40, 50));
    n->LclScaling.Set(FbxDouble3(1.5, 1.5, 1.5));
    VtPoint pT(0.5f, 1, 2), pS(2, 2, 2);
    VtMatrix3 pR = rotationZ(30);
    NodeTransformResult full, rigid;
    ASSERT_TRUE(ComposeNodeTransform(n, FbxTime(0), true, true, pT, pR, pS, full));
    ASSERT_TRUE(ComposeNodeTransform(n, FbxTime(0), true, false, pT, pR, pS, rigid));
    expectPoint(rigid.position, full.position.x, full.position.y, full.position.z, "position", 1e-4f);
    EXPECT_TRUE(VtMatrix3ApproxEqual(rigid.rotation, full.rotation));

    // With a post-rotation the rigid path takes it out of the frame again.
    n->SetRotationActive(true);
    n->SetPostRotation(FbxNode::eSourcePivot, FbxVector4(0, 0, 90));
    ASSERT_TRUE(ComposeNodeTransform(n, FbxTime(0), true, false, kZero, kIdentity, kOne, rigid));
    VtMatrix3 r;
    // The axes of the default XYZ order, 1 to 3 for x to z with the last turn first.
    static const int xyz[3] = {3, 2, 1};
    VtMatrix3FromEulerPoint(r, VtPoint(30, 40, 50) * kDegreesToRadians, xyz);
    VtMatrix3 qInverse = rotationZ(90);  // the inverse of the post-rotation's inverse
    // The left factor acts first on row vectors, so the post-rotation turns before the node's own
    // angles.
    VtMatrix3 expected = Matrix3Product(qInverse, r);
    EXPECT_TRUE(VtMatrix3ApproxEqual(rigid.rotation, expected));
}

TEST(ComposeNodeTransform, NonFiniteInputsStopWithTheirMessage)
{
    // The NaN moves through x, y and z from row to row, and each row spoils one input, so the
    // message tells which check stopped the composition.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::function<void(FbxNode*)> setUp;
        const char* message;
    } cases[] = {
        {[=](FbxNode* n) { n->SetRotationOffset(FbxNode::eSourcePivot, FbxVector4(nan, 0, 0)); },
         "Unable to retrieve valid rotation offset."},
        {[=](FbxNode* n) { n->SetScalingOffset(FbxNode::eSourcePivot, FbxVector4(0, nan, 0)); },
         "Unable to retrieve valid scaling offset."},
        {[=](FbxNode* n) { n->SetRotationPivot(FbxNode::eSourcePivot, FbxVector4(0, 0, nan)); },
         "Unable to retrieve valid rotation pivot."},
        {[=](FbxNode* n) { n->SetScalingPivot(FbxNode::eSourcePivot, FbxVector4(nan, 0, 0)); },
         "Unable to retrieve valid scaling pivot."},
        {[=](FbxNode* n) {
             // Pre- and post-rotation take part only while rotation is active, so these last two
             // rows switch it on first.
             n->SetRotationActive(true);
             n->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(nan, 0, 0));
         },
         "Unable to retrieve valid pre rotation matrix."},
        {[=](FbxNode* n) {
             n->SetRotationActive(true);
             n->SetPostRotation(FbxNode::eSourcePivot, FbxVector4(0, nan, 0));
         },
         "Unable to retrieve valid post rotation matrix."},
    };
    for (const Case& c : cases) {
        EvalTestScene s;
        FbxNode* n = s.node("n");
        c.setUp(n);
        NodeTransformResult r;
        EXPECT_FALSE(ComposeNodeTransform(n, FbxTime(0), true, true, kZero, kIdentity, kOne, r));
        ASSERT_TRUE(vtMessages.topIsError());
        EXPECT_STREQ(vtMessages.top()->text().c_str(), c.message);
    }
}

// Decided: the spherical order does not end the program; it reports and
// lets the walk stop through the pending error.
TEST(NodeTransform, SphericalOrderIsAnError)
{
    EvalTestScene s;
    FbxNode* n = s.node("ball");
    n->SetRotationOrder(FbxNode::eSourcePivot, eSphericXYZ);
    VtArray<int> order;
    // While rotation is not active the named order is not applied at all.
    EXPECT_TRUE(NodeRotationOrder(n, order));
    EXPECT_FALSE(vtMessages.hasMessages());
    n->SetRotationActive(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(NodeRotationOrder(n, order));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Node \"ball\" is using a spherical rotation order which is not supported.\n");
    EXPECT_TRUE(VtGlobalErrorPending());
    // Cleared so that the error found after the next call is that call's own and not the one from
    // above.
    vtMessages.clear();
    NodeTransformResult r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ComposeNodeTransform(n, FbxTime(0), true, true, kZero, kIdentity, kOne, r));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(VtGlobalErrorPending());
    vtMessages.clear();
    // Without the node's order (the mesh-link path) the spherical order is
    // never asked for.
    EXPECT_TRUE(ComposeNodeTransform(n, FbxTime(0), false, false, kZero, kIdentity, kOne, r));
}

TEST(NodeTransform, RotationOrderTable)
{
    struct Case {
        EFbxRotationOrder order;
        // Axis numbers, 1 to 3 for x, y and z, with the turn applied last coming first: XYZ turns
        // about x first and so reads 3, 2, 1.
        int axes[3];
    } cases[] = {{eEulerXYZ, {3, 2, 1}}, {eEulerXZY, {2, 3, 1}}, {eEulerYZX, {1, 3, 2}},
                 {eEulerYXZ, {3, 1, 2}}, {eEulerZXY, {2, 1, 3}}, {eEulerZYX, {1, 2, 3}}};
    EvalTestScene s;
    FbxNode* n = s.node("n");
    // The named order counts only while rotation is active; without this each row would come back
    // as 3, 2, 1.
    n->SetRotationActive(true);
    for (const Case& c : cases) {
        n->SetRotationOrder(FbxNode::eSourcePivot, c.order);
        VtArray<int> order;
        ASSERT_TRUE(NodeRotationOrder(n, order));
        ASSERT_EQ(order.count(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(order[i], c.axes[i]) << "order " << c.order;
        // The array reproduces the FBX order's own rotation.
        FbxAMatrix fbx = FbxRotationMatrix(FbxVector4(10, 20, 30), c.order);
        // Three different angles make each order give its own matrix, so a swapped axis shows up
        // here.
        VtMatrix3 ours;
        VtMatrix3FromEulerPoint(ours, VtPoint(10, 20, 30) * kDegreesToRadians, order);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(ours.m[r][col], fbx.Get(r, col), 1e-5) << "order " << c.order;
    }
}

// The order and the pre-/post-rotation apply only while "RotationActive" is
// set and "RotationSpaceForLimitOnly" clear; otherwise the node turns in XYZ
// alone, as the fbx layer (and the authoring tools) evaluate it.
TEST(NodeTransform, RotationActiveDecidesOrderAndPrePostRotation)
{
    struct Case {
        bool active, limitOnly, applied;
    } cases[] = {{false, false, false}, {false, true, false}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " limit only " << c.limitOnly);
        EvalTestScene s;
        FbxNode* n = s.node("n");
        n->SetRotationOrder(FbxNode::eSourcePivot, eEulerZYX);
        n->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(10, 0, 0));
        n->SetPostRotation(FbxNode::eSourcePivot, FbxVector4(0, 20, 0));
        n->LclRotation.Set(FbxDouble3(30, 40, 50));
        n->SetRotationActive(c.active);
        n->RotationSpaceForLimitOnly.Set(c.limitOnly);
        EXPECT_EQ(NodeRotationActive(n), c.applied);
        VtArray<int> order;
        ASSERT_TRUE(NodeRotationOrder(n, order));
        // The first entry is enough to tell the orders apart: ZYX is 1, 2, 3 and the fallback XYZ
        // is 3, 2, 1.
        EXPECT_EQ(order[0], c.applied ? 1 : 3);
        EXPECT_EQ(HasPostRotation(n), c.applied);
        NodeTransformResult r;
        ASSERT_TRUE(ComposeNodeTransform(n, FbxTime(0), true, true, kZero, kIdentity, kOne, r));
        // Residual rotation then body rotation: the node's whole rotation.
        VtMatrix3 ours = Matrix3Product(r.residualRotation, r.rotation);
        // The node is unscaled and has no parent of its own, so the upper 3 by 3 part is its
        // rotation alone and can be compared entry by entry.
        VtCoordSystem fbx = FbxMatrixToCoordSystem(n->EvaluateGlobalTransform(FbxTime(0)));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(ours.m[i][j], fbx.m[i][j], 1e-5) << i << "," << j;
    }
}

// A step lookup gives the latest key at or before the time, where a key slightly later still
// counts as reached. The first two rows bound that tolerance between 0.00005 s and 0.0002 s. The
// keys hold 1.0 and 2.0 in turn, so the expected value names the key.
TEST(NodeTransform, StepValueEdges)
{
    struct Case {
        double keyTimes[2];
        int count;
        double at;
        double expected;
    } cases[] = {
        {{0.5, 1.00005}, 2, 1.0, 2.0},  // within the tolerance: the later key
        {{0.5, 1.0002}, 2, 1.0, 1.0},   // beyond it: the earlier key
        {{2.0, 0}, 1, 1.0, 1.0},        // before a single key: that key
        {{0.5, 1.0}, 2, 0.1, 1.0},      // before the first key
        {{0.5, 1.0}, 2, 9.0, 2.0},      // after the last
    };
    for (const Case& c : cases) {
        EvalTestScene s;
        FbxNode* n = s.node("n");
        FbxProperty p = FbxProperty::Create(n, FbxDoubleDT, "TCFRAME");
        // A property made by hand has to be marked animatable before it can carry a curve.
        p.ModifyFlag(FbxPropertyFlags::eAnimatable, true);
        FbxAnimCurve* curve = nullptr;
        for (int i = 0; i < c.count; ++i) curve = s.key(p, nullptr, c.keyTimes[i], i + 1.0);
        EXPECT_FLOAT_EQ(StepValue(curve, EvalTestScene::seconds(c.at)), float(c.expected)) << c.at;
    }
}

// Two channels are invalid, but the report comes once: the NaN on tx is evaluated first and named,
// the infinity on the y scale is silent. Both still fall back to their channel's default, 0 for
// translation and 1 for scaling.
TEST(NodeTransform, InvalidChannelValueReportedOnce)
{
    EvalTestScene s;
    FbxNode* n = s.node("n");
    s.key(n->LclTranslation, "X", 0.0, std::numeric_limits<double>::quiet_NaN());
    s.key(n->LclScaling, "Y", 0.0, std::numeric_limits<double>::infinity());
    // The flag outlives a scene, so an earlier report would silence this one.
    takeState.invalidValueReported = false;
    testing::internal::CaptureStderr();
    VtPoint t = EvaluateTranslation(n, EvalTestScene::seconds(1.0));
    VtPoint sc = EvaluateScaling(n, EvalTestScene::seconds(2.0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "invalid value for n tx at time 1\n");
    expectPoint(t, 0, 0, 0, "translation default");
    expectPoint(sc, 1, 1, 1, "scaling default");
}

TEST(NodeTransform, ChannelsWithoutStacksUseStaticValues)
{
    // Built by hand because the scene must have no animation stack at all.
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxNode* n = FbxNode::Create(scene, "n");
    scene->GetRootNode()->AddChild(n);
    n->LclTranslation.Set(FbxDouble3(1, 2, 3));
    SetTakeName("Take 001");
    vtMessages.clear();
    expectPoint(EvaluateTranslation(n, EvalTestScene::seconds(0.5)), 1, 2, 3, "no layer");
    EXPECT_EQ(NodeCurveAccess(n).translationCurve(0), nullptr);
    EXPECT_FALSE(vtMessages.hasMessages());

    // Asked to create, the access makes the take's stack with one layer;
    // later accesses find it.
    NodeCurveAccess created(VtStr("Take 001"), n, true);
    ASSERT_NE(created.layer(), nullptr);
    EXPECT_STREQ(created.layer()->GetName(), "Base Layer");
    FbxAnimStack* stack = scene->FindAnimStack("Take 001");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->GetMemberCount(), 1);
    EXPECT_EQ(NodeCurveAccess(VtStr("Take 001"), n, true).layer(), created.layer());
    EXPECT_EQ(NodeCurveAccess(n).layer(), created.layer());
    EXPECT_NE(created.translationCurve(0), nullptr);
    manager->Destroy();
}

// Writers name takes that have no stack ("Take 001" beside a single stack
// "wiggle"): the current stack stands in, or the whole animation would turn
// static without a word.
TEST(NodeTransform, TakeWithoutStackUsesTheCurrentStack)
{
    EvalTestScene s("wiggle");
    FbxAnimStack* other = FbxAnimStack::Create(s.scene, "other");
    other->AddMember(FbxAnimLayer::Create(s.scene, "other layer"));
    FbxNode* n = s.node("n");
    n->LclTranslation.Set(FbxDouble3(1, 2, 3));
    // X runs from 5 at 0 s to 7 at 1 s, so 6 halfway proves that the curve was read; the static
    // value would give 1. Y and Z have no keys and stay at 2 and 3.
    s.key(n->LclTranslation, "X", 0.0, 5.0);
    s.key(n->LclTranslation, "X", 1.0, 7.0);
    for (const char* take : {"Take 001", ""}) {
        SCOPED_TRACE(take);
        SetTakeName(take);
        vtMessages.clear();
        expectPoint(EvaluateTranslation(n, EvalTestScene::seconds(0.5)), 6, 2, 3, "keyed X from the stand-in");
        EXPECT_EQ(NodeCurveAccess(n).layer(), s.layer);
        // One warning in the run, naming the stack used.
        ASSERT_TRUE(vtMessages.topIsWarning());
        EXPECT_FALSE(vtMessages.top()->hasNext());
        EXPECT_EQ(std::string(vtMessages.top()->text().c_str()),
                  std::string("The take \"") + take + "\" names no animation stack; using the stack \"wiggle\".");
    }
    // A take that names a stack reads that stack, whichever is current.
    SetTakeName("other");
    vtMessages.clear();
    // This stack has no curves, so X returns to its static 1 although the current stack still keys
    // it.
    expectPoint(EvaluateTranslation(n, EvalTestScene::seconds(0.5)), 1, 2, 3, "the named stack, unkeyed");
    EXPECT_FALSE(vtMessages.hasMessages());
}

TEST(NodeTransform, IsShownFollowsStepsOfItsCurve)
{
    EvalTestScene s;
    FbxNode* n = s.node("n");
    EXPECT_TRUE(IsShown(n, FbxTime(0)));
    n->Show.Set(false);
    EXPECT_FALSE(IsShown(n, FbxTime(0)));
    // Once keyed, the curve decides and the static false set above no longer counts.
    s.key(n->Show, nullptr, 0.0, 1.0);
    s.key(n->Show, nullptr, 1.0, 0.0);
    EXPECT_TRUE(IsShown(n, EvalTestScene::seconds(0.9)));  // a step, not an interpolation to 0.1
    EXPECT_FALSE(IsShown(n, EvalTestScene::seconds(1.0)));
}

TEST(NodeTransform, TRSMatricesChainFromTheRoot)
{
    EvalTestScene s;
    FbxNode* a = s.node("a");
    FbxNode* b = s.node("b", a);
    a->LclTranslation.Set(FbxDouble3(1, 0, 0));
    a->LclRotation.Set(FbxDouble3(0, 0, 90));
    b->LclTranslation.Set(FbxDouble3(2, 0, 0));
    b->SetRotationPivot(FbxNode::eSourcePivot, FbxVector4(5, 5, 5));  // not part of these matrices
    // The child's (2, 0, 0) is turned by the parent's 90 about z to (0, 2, 0), then moved by (1,
    // 0, 0), which puts its origin at (1, 2, 0).
    FbxAMatrix g = NodeGlobalTRSMatrix(b, FbxTime(0));
    FbxVector4 origin = g.MultT(FbxVector4(0, 0, 0));
    EXPECT_NEAR(origin[0], 1.0, 1e-6);
    EXPECT_NEAR(origin[1], 2.0, 1e-6);
    EXPECT_TRUE(NodeLocalTRSMatrix(a, FbxTime(0)).IsNear(a->EvaluateLocalTransform(FbxTime(0)), 1e-6));
}

TEST(NodeTransform, RotationTranslationSystemAppliesPreRotationAlways)
{
    EvalTestScene s;
    FbxNode* n = s.node("n");
    n->LclTranslation.Set(FbxDouble3(1, 2, 3));
    n->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(90, 0, 0));
    // Rotation is inactive, yet this function applies the pre-rotation all the same, unlike
    // ComposeNodeTransform.
    n->SetRotationActive(false);
    VtCoordSystem m;
    ASSERT_TRUE(NodeRotationTranslationSystem(n, FbxTime(0), m));
    expectPoint(CoordSystemRow(m, 1), 0, 0, 1, "y axis under the pre-rotation");
    expectPoint(CoordSystemRow(m, 3), 1, 2, 3, "translation");
    VtPoint scale(2, 2, 2);
    // The optional scale is applied before the rotation, so the y axis becomes (0, 2, 0) and then
    // turns to (0, 0, 2).
    ASSERT_TRUE(NodeRotationTranslationSystem(n, FbxTime(0), m, &scale));
    expectPoint(CoordSystemRow(m, 1), 0, 0, 2, "scaled first");
}

// ---- against the fbx layer on real files -----------------------------------

// The node's full global matrix rebuilt from the composition: the residual
// (scale, post-rotation inverse, residual translation) in the body frame,
// and the body frames chained down from the root.
struct Chain {
    // The frame carries rotation and translation only; scale stays out of it and travels down in
    // globalScale.
    VtCoordSystem bodyGlobal;
    // Together with globalScale, the two residual fields are handed to the children as the parent
    // values of their composition.
    VtPoint residualTranslation;
    VtMatrix3 residualRotation;
    VtPoint globalScale;
};

// Composes the node, compares its rebuilt global matrix with the SDK's, then visits the children
// with this node's Chain as their parent. Returns how many nodes were compared and adds each
// failed one to mismatches. Nodes left out of the comparison are still composed and their children
// still visited.
int CompareSubtree(FbxNode* n, const FbxTime& t, const Chain& parent, bool comparable, int& mismatches)
{
    NodeTransformResult r;
    EXPECT_TRUE(ComposeNodeTransform(n, t, true, true, parent.residualTranslation, parent.residualRotation,
                                     parent.globalScale, r))
        << n->GetName();
    VtCoordSystem local, body;
    VtCoordSystemFromRotationTranslation(local, r.rotation, r.position);
    VtCoordSystemMultiply(body, local, parent.bodyGlobal);
    Chain here{body, r.residualTranslation, r.residualRotation, r.globalScale};
    // Once a global scale in the chain is non-uniform, a later rotation can shear, which rotation
    // plus one scale per axis cannot express. The node and everything below it are therefore left
    // out of the comparison.
    comparable = comparable && !r.globalScale.isNonUniform();
    int compared = 0;
    if (comparable) {
        VtCoordSystem residual;
        VtCoordSystemFromRotationTranslation(residual, r.residualRotation, r.residualTranslation);
        // The scale comes first in the residual, then the residual rotation and translation, and
        // the body frame last.
        VtCoordSystemPreScalePoint(residual, r.globalScale);
        VtCoordSystem ours;
        VtCoordSystemMultiply(ours, residual, body);
        VtCoordSystem fbx = FbxMatrixToCoordSystem(n->EvaluateGlobalTransform(t));
        // Translations are compared relative to their size, at least 1: a largest component of 500
        // allows 0.01, while the axis rows keep the fixed 2e-5.
        float size = 1.0f;
        for (int i = 0; i < 3; ++i) size = std::max(size, std::fabs(fbx.m[3][i]));
        bool same = true;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j)
                if (std::fabs(ours.m[i][j] - fbx.m[i][j]) > 2e-5f * (i == 3 ? size : 1.0f)) same = false;
        EXPECT_TRUE(same) << n->GetName() << " at " << t.GetSecondDouble();
        mismatches += !same;
        ++compared;
    }
    for (int i = 0; i < n->GetChildCount(); ++i) compared += CompareSubtree(n->GetChild(i), t, here, comparable, mismatches);
    return compared;
}

TEST(NodeTransform, ComposedChainsMatchTheLayersGlobalTransforms)
{
    const char* files[] = {
        "fbx-samples/maya_transform_animation_7500_ascii.fbx", "fbx-samples/maya_parented_cubes_7500_ascii.fbx",
        "fbx-samples/maya_rotation_order_7500_ascii.fbx",      "fbx-samples/maya_pivots_7500_ascii.fbx",
        "fbx-samples/maya_post_rotate_order_7500_ascii.fbx",   "fbx-samples/maya_pivot_offset_7700_ascii.fbx",
        "fbx-samples/maya_null_pivots_7700_ascii.fbx",         "fbx-samples/maya_child_pivots_7700_ascii.fbx",
        "fbx-samples/motionbuilder_pivot_7700_ascii.fbx",      "fbx-samples/maya_anim_pivot_rotate_7700_ascii.fbx",
        "fbx-samples/maya_mixed_inherit_mode_7700_ascii.fbx",  "fbx-samples/casegen_rotation_order_7500_ascii.fbx",
        "fbx-samples/casegen_rotation_space_7500_ascii.fbx",   "fbx-samples/maya_split_pivot_7700_ascii.fbx",
    };
    FENWIX_REQUIRE_SHARED("fbx-samples");
    int compared = 0;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        // A missing file is skipped, which is why the total has a lower bound at the end: the test
        // fails if too little was compared.
        if (!fenwix_test::pathExists(fenwix_test::sharedPath(file))) continue;
        ImportedScene s(fenwix_test::sharedPath(file));
        ASSERT_TRUE(s.ok);
        for (double seconds : {0.0, 0.25, 0.5, 1.0}) {
            FbxTime t = EvalTestScene::seconds(seconds);
            // The root itself is not composed; its children start from an identity frame and a
            // scale of 1.
            Chain top{VtCoordSystem(1.0f), VtPoint(), VtMatrix3(1.0f), VtPoint(1, 1, 1)};
            FbxNode* root = s.scene->GetRootNode();
            int mismatches = 0;
            for (int i = 0; i < root->GetChildCount(); ++i)
                compared += CompareSubtree(root->GetChild(i), t, top, true, mismatches);
        }
    }
    // The count grows by one per node and time, so a node compared at all four times adds 4.
    EXPECT_GT(compared, 40);
}

}  // namespace
