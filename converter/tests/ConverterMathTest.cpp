/*
 * Tests the converter's numeric helpers: comparison within a tolerance, rounding, time order,
 * detection of values that are not finite, uniformity of scales, matrix conversion and the bind
 * matrix of a node in a pose. Most tests run a table of inputs against wanted results. The pose
 * test builds a small scene, checks it, writes it to a file, reads it back and applies the same
 * checks again, so node names, pose names and local flags all have to survive the round trip.
 */
#include "converter/ConverterMath.h"
#include "converter/tests/EvalTestScene.h"
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/SceneFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(ConverterMath, ToleranceTable)
{
    // The last row shows that the limit is inclusive: a difference of 0 passes at a tolerance of
    // 0. The NaN row fits the same rule, since a comparison "greater than the tolerance" is false
    // for NaN.
    struct Case {
        double actual, expected, tolerance;
        bool match;
    } cases[] = {
        {1.0, 1.00005, 0.0001, true},
        {1.0, 1.1, 0.0001, false},
        {kNaN, 1.0, 0.0001, true},  // a NaN difference is no mismatch
        {-3.0, -3.0, 0.0, true},
    };
    for (const Case& c : cases) {
        std::ostringstream report;
        EXPECT_EQ(FloatsMatch(&report, c.actual, c.expected, c.tolerance), c.match) << c.actual << " " << c.expected;
        // The report is written on a mismatch only; a match has to leave the stream untouched.
        EXPECT_EQ(report.str().empty(), c.match);
    }
    // Without a tolerance argument the limit is 0.01, itself included: 0.01 passes and 0.0101 does
    // not.
    EXPECT_TRUE(NearlyEqual(0.0, 0.01));
    EXPECT_FALSE(NearlyEqual(0.0, 0.0101));
    EXPECT_TRUE(NearlyEqual(FbxVector4(1, 2, 3, 1), FbxVector4(1.005, 2, 3, 1)));
    EXPECT_FALSE(NearlyEqual(FbxVector4(1, 2, 3, 1), FbxVector4(1, 2, 3, 0)));  // w counts here
}

TEST(ConverterMath, MismatchReportHasFourLines)
{
    std::ostringstream report;
    EXPECT_FALSE(FloatsMatch(&report, 1.0, 1.1, 0.0001));
    std::string text = report.str();
    EXPECT_EQ(text.find("actual:    1\n"), 0u) << text;
    EXPECT_NE(text.find("\nexpected:  1.1\n"), std::string::npos) << text;
    // The delta is actual minus expected, hence negative here. Only the start of the number is
    // matched, because 1.0 - 1.1 is not exactly -0.1 in binary.
    EXPECT_NE(text.find("\ndelta:     -0.1"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntolerance: 0.0001\n"), std::string::npos) << text;
    EXPECT_FALSE(FloatsMatch(nullptr, 1.0, 1.1, 0.0001));  // no stream: nothing written, still false
}

TEST(ConverterMath, RoundingAndTimes)
{
    // Halves round upwards, not away from zero, as floor(x + 0.5) does: -2.5 gives -2, where
    // std::round would give -3, and -0.51 becomes floor(-0.01) = -1.
    struct Case {
        double x;
        int rounded;
    } cases[] = {{2.5, 3}, {-2.5, -2}, {2.49, 2}, {-0.51, -1}, {12.5, 13}, {59.6, 60}};
    for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.x), c.rounded) << c.x;
    // The two times are one internal FBX time unit apart, so the comparisons must be exact and
    // allow no tolerance.
    FbxTime a(10), b(11);
    EXPECT_TRUE(TimesDiffer(a, b));
    EXPECT_FALSE(TimesDiffer(a, FbxTime(10)));
    EXPECT_TRUE(TimeEarlier(a, b));
    EXPECT_FALSE(TimeEarlier(b, a));
    EXPECT_TRUE(TimeLater(b, a));
}

TEST(ConverterMath, NonFiniteTests)
{
    EXPECT_TRUE(IsNonFinite(kNaN));
    EXPECT_TRUE(IsNonFinite(-kInf));
    EXPECT_FALSE(IsNonFinite(1e30));
    EXPECT_FALSE(HasNonFiniteComponent(FbxVector4(1, 2, 3, kNaN)));  // w is ignored
    EXPECT_TRUE(HasNonFiniteComponent(FbxVector4(1, kInf, 3, 1)));
    EXPECT_TRUE(VtPoint(0, 0, float(kNaN)).hasNonFinite());
    EXPECT_FALSE(VtPoint(1, 2, 3).hasNonFinite());
    VtMatrix3 m(1.0f);
    EXPECT_FALSE(HasNonFiniteElement(m));
    // Only the last element is changed, so a scan that stopped early would miss it.
    m.m[2][2] = float(kInf);
    EXPECT_TRUE(HasNonFiniteElement(m));
    VtCoordSystem c(1.0f);
    EXPECT_FALSE(HasNonFiniteElement(c));
    c.m[3][3] = float(kNaN);
    EXPECT_TRUE(HasNonFiniteElement(c));
}

// Every position of both matrix kinds, with each kind of value that is not
// finite and the finite values nearest to them in bits.
TEST(ConverterMath, NonFiniteElementAtEveryPosition)
{
    // The largest float is one step below infinity in its bit pattern, and the zeros and the
    // denormal have an exponent field of zero. A check that works on bits has to accept them all.
    const float kFinite[] = {0.0f,
                             -0.0f,
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::min(),
                             -1.5f};
    // Both signs of infinity and NaN are here, and a signaling NaN beside the quiet ones, so
    // neither the sign bit nor the quiet bit may decide the answer.
    const float kNot[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::signaling_NaN()};
    // The arrays differ in length, seven values against five, so each row carries its own count.
    struct Case {
        const float* values;
        std::size_t count;
        bool nonFinite;
    };
    const Case cases[] = {{kFinite, std::size(kFinite), false}, {kNot, std::size(kNot), true}};
    for (int at = 0; at < 16; ++at)
        for (const Case& k : cases)
            for (std::size_t i = 0; i < k.count; ++i) {
                const float v = k.values[i];
                // A new matrix for each value keeps the element under test the only one that can
                // be non-finite.
                VtCoordSystem c(1.0f);
                // The running index counts row by row: 6 is m[1][2] here.
                c.m[at / 4][at % 4] = v;
                EXPECT_EQ(HasNonFiniteElement(c), k.nonFinite) << at << " " << v;
                // The 3x3 matrix has only nine elements, so later positions apply to the 4x4 one
                // alone. Index 5 is m[1][2] in this case.
                if (at < 9) {
                    VtMatrix3 m(1.0f);
                    m.m[at / 3][at % 3] = v;
                    EXPECT_EQ(HasNonFiniteElement(m), k.nonFinite) << at << " " << v;
                }
            }
}

TEST(ConverterMath, ScaleUniformity)
{
    EXPECT_FALSE(VtPoint(1, 1, 1).isNonUniform());
    EXPECT_FALSE(VtPoint(2, 2.00005f, 2).isNonUniform());
    // The three true cases put the odd value on y, z and x in turn, so leaving one axis out of the
    // comparison would show.
    EXPECT_TRUE(VtPoint(1, 2, 1).isNonUniform());
    EXPECT_TRUE(VtPoint(1, 1, 1.001f).isNonUniform());
    EXPECT_TRUE(VtPoint(2, 1, 1).isNonUniform());
}

// The tolerance is 0.0001 of the scale's size: float noise below a parent
// scaled 100 passes, a real difference at any size does not.
TEST(ConverterMath, ScaleUniformityIsRelativeToTheScalesSize)
{
    // At 100 the limit is 0.01, so 100.05 is too far off and 100.0002 is not. At 10000 it is 1,
    // which lets 0.5 pass; at 0.01 it is 0.000001, which 0.0101 exceeds. Signs count: 100 and -100
    // differ. An all-zero scale has limit 0 and difference 0, and passes as uniform.
    struct Case {
        VtPoint scale;
        bool nonUniform;
    } cases[] = {
        {VtPoint(100, 100.0002f, 99.9998f), false},
        {VtPoint(10000, 10000.5f, 10000), false},
        {VtPoint(-100, -100.0002f, -100), false},
        {VtPoint(100, 100.05f, 100), true},
        {VtPoint(100, 100, -100), true},
        {VtPoint(0.01f, 0.0101f, 0.01f), true},
        {VtPoint(0.01f, 0.01f, 0.0100001f), false},
        {VtPoint(0, 0, 0), false},
        {VtPoint(0, 0, 0.001f), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.scale.isNonUniform(), c.nonUniform) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
}

TEST(ConverterMath, MatrixConversionsKeepTranslationInRowThree)
{
    FbxAMatrix m;
    // With no rotation and unit scale, the translation is all that sets this matrix apart from the
    // identity, so a transposed conversion would put it in the last column.
    m.SetTRS(FbxVector4(1, 2, 3), FbxVector4(0, 0, 0), FbxVector4(1, 1, 1));
    VtCoordSystem c = FbxMatrixToCoordSystem(m);
    EXPECT_FLOAT_EQ(c.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(c.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(c.m[3][2], 3.0f);
    EXPECT_FLOAT_EQ(c.m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(c.m[0][3], 0.0f);
    // A rotation converts element by element too: FBX rows are the images
    // of the axes, as in the row-vector convention.
    m.SetTRS(FbxVector4(0, 0, 0), FbxVector4(0, 0, 90), FbxVector4(1, 1, 1));
    c = FbxMatrixToCoordSystem(m);
    // A turn of 90 degrees about z takes x to +y and y to -x, so row 0 is (0, 1, 0) and row 1 is
    // (-1, 0, 0). Transposing would swap the two signs.
    EXPECT_NEAR(c.m[0][1], 1.0f, 1e-6);
    EXPECT_NEAR(c.m[1][0], -1.0f, 1e-6);

    // The angle is in radians, here minus a quarter turn.
    VtMatrix3 r = RotationAboutX(-1.5707964f);
    VtPoint up;
    // The result is the first parameter, the vector and the matrix follow.
    VtMatrix3TransformVector(up, VtPoint(0, 0, 1), r);  // +Z up becomes +Y up
    EXPECT_NEAR(up.x, 0.0f, 1e-6);
    EXPECT_NEAR(up.y, 1.0f, 1e-6);
    EXPECT_NEAR(up.z, 0.0f, 1e-6);
}

TEST(ConverterMath, GeometricOffset)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxNode* node = FbxNode::Create(scene, "n");
    EXPECT_TRUE(HasNoGeometricOffset(node));
    node->SetGeometricTranslation(FbxNode::eSourcePivot, FbxVector4(1, 0, 0));
    node->SetGeometricScaling(FbxNode::eSourcePivot, FbxVector4(2, 2, 2));
    EXPECT_FALSE(HasNoGeometricOffset(node));
    VtCoordSystem g = GeometricOffset(node);
    VtPoint p(1, 1, 1);
    // The offset scales first and then translates: x becomes 1 * 2 + 1 = 3. The other order would
    // give (1 + 1) * 2 = 4.
    p *= g;
    EXPECT_NEAR(p.x, 3.0f, 1e-6);
    EXPECT_NEAR(p.y, 2.0f, 1e-6);
    EXPECT_NEAR(p.z, 2.0f, 1e-6);
    // Destroying the manager also frees the scene and the node created through it.
    manager->Destroy();
}

// The tolerance suits doubles; a detour through float would generally lose more than 1e-9 on
// rotated matrices. The text names the case and the loop adds the element.
void ExpectSameMatrix(const FbxMatrix& got, const FbxMatrix& want, const std::string& what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.Get(r, c), want.Get(r, c), 1e-9) << what << " (" << r << ", " << c << ")";
}

// Hips (rotated) > Spine > Arm, and Loose, which no pose names. The bind
// pose holds Hips and Spine, Spine's matrix flagged local (a bind pose's
// matrices are global whatever the flag says); the rest pose holds Hips
// global and Spine and Arm local; the second rest pose holds only Arm,
// local under a parent it lacks.
void BuildPoseScene(FbxScene* scene)
{
    FbxNode* hips = FbxNode::Create(scene, "Hips");
    scene->GetRootNode()->AddChild(hips);
    // The local transforms are deliberately unlike the matrices stored in the poses, so a result
    // taken from the wrong source cannot match by chance.
    hips->LclTranslation.Set(FbxDouble3(1, 2, 3));
    hips->LclRotation.Set(FbxDouble3(0, 0, 30));
    FbxNode* spine = FbxNode::Create(scene, "Spine");
    hips->AddChild(spine);
    spine->LclTranslation.Set(FbxDouble3(0, 2, 0));
    FbxNode* arm = FbxNode::Create(scene, "Arm");
    spine->AddChild(arm);
    arm->LclTranslation.Set(FbxDouble3(0, 1, 0));
    FbxNode* loose = FbxNode::Create(scene, "Loose");
    scene->GetRootNode()->AddChild(loose);
    loose->LclTranslation.Set(FbxDouble3(5, 0, 0));
    loose->LclRotation.Set(FbxDouble3(90, 0, 0));

    FbxPose* bind = FbxPose::Create(scene, "bind");
    bind->SetIsBindPose(true);
    bind->Add(hips, FbxMatrix(FbxVector4(10, 0, 0), FbxVector4(0, 90, 0), FbxVector4(1, 1, 1)));
    // The trailing true is the local flag; where it is left out, as for Hips, the matrix is stored
    // as global.
    bind->Add(spine, FbxMatrix(FbxVector4(0, 7, 0), FbxVector4(0, 0, 0), FbxVector4(1, 1, 1)), true);
    FbxPose* rest = FbxPose::Create(scene, "rest");
    rest->SetIsBindPose(false);
    rest->Add(hips, FbxMatrix(FbxVector4(0, 0, 4), FbxVector4(0, 0, 90), FbxVector4(1, 1, 1)));
    rest->Add(spine, FbxMatrix(FbxVector4(3, 0, 0), FbxVector4(45, 0, 0), FbxVector4(1, 1, 1)), true);
    rest->Add(arm, FbxMatrix(FbxVector4(0, 0, 2), FbxVector4(0, 0, 0), FbxVector4(2, 2, 2)), true);
    FbxPose* armOnly = FbxPose::Create(scene, "armOnly");
    armOnly->SetIsBindPose(false);
    armOnly->Add(arm, FbxMatrix(FbxVector4(0, 0, 2), FbxVector4(0, 0, 0), FbxVector4(1, 1, 1)), true);
}

// Finds a pose by its exact name, the first one if several share it, or answers null. Names are
// needed because a scene read back holds new objects, so pointers from the built scene are of no
// use.
FbxPose* PoseNamed(FbxScene* scene, const char* name)
{
    for (int i = 0; i < scene->GetPoseCount(); ++i)
        if (std::string(scene->GetPose(i)->GetName()) == name) return scene->GetPose(i);
    return nullptr;
}

// Every way to a bind matrix, on the scene as built and as read back from
// the file the FBX layer writes of it.
void ExpectPoseBindMatrices(FbxScene* scene, const std::string& form)
{
    FbxNode* root = scene->GetRootNode();
    FbxNode* hips = root->FindChild("Hips");
    FbxNode* spine = root->FindChild("Spine");
    FbxNode* arm = root->FindChild("Arm");
    FbxNode* loose = root->FindChild("Loose");
    FbxPose* bind = PoseNamed(scene, "bind");
    FbxPose* rest = PoseNamed(scene, "rest");
    FbxPose* armOnly = PoseNamed(scene, "armOnly");
    // The lines below dereference all of these. A failed ASSERT leaves only this function; the
    // calling test carries on.
    ASSERT_TRUE(hips && spine && arm && loose && bind && rest && armOnly) << form;
    ASSERT_TRUE(bind->IsBindPose());
    ASSERT_FALSE(rest->IsBindPose());
    // If the file lost this flag, the local cases below would no longer test a local matrix.
    ASSERT_TRUE(rest->IsLocalMatrix(rest->Find(spine))) << form;

    const FbxMatrix restHips = rest->GetMatrix(rest->Find(hips));
    const FbxMatrix restSpine = rest->GetMatrix(rest->Find(spine));
    const FbxMatrix restArm = rest->GetMatrix(rest->Find(arm));
    // This parent differs from the pose's own Hips matrix, so the result shows which of the two
    // was used.
    const FbxMatrix given(FbxVector4(0, -1, 0), FbxVector4(0, 30, 0), FbxVector4(1, 1, 1));
    // A null parent leaves the function to work the parent out itself. For Arm in the rest pose
    // that means climbing through Spine, which is local, to Hips, which is global. Where the pose
    // lacks the parent, as in armOnly, Spine's evaluated scene transform takes its place. With no
    // node the result is the identity.
    struct Case {
        const char* what;
        FbxPose* pose;
        FbxNode* node;
        const FbxMatrix* parent;
        FbxMatrix want;
    } cases[] = {
        {"bind pose, global", bind, hips, nullptr, bind->GetMatrix(bind->Find(hips))},
        {"bind pose, flagged local", bind, spine, nullptr, bind->GetMatrix(bind->Find(spine))},
        {"bind pose, parent given and unused", bind, spine, &given, bind->GetMatrix(bind->Find(spine))},
        {"rest pose, global", rest, hips, nullptr, restHips},
        {"rest pose, local under a given parent", rest, spine, &given, given * restSpine},
        {"rest pose, local under a computed parent", rest, spine, nullptr, restHips * restSpine},
        {"rest pose, local under two computed parents", rest, arm, nullptr, restHips * restSpine * restArm},
        {"rest pose, local under a parent the pose lacks", armOnly, arm, nullptr,
         FbxMatrix(spine->EvaluateGlobalTransform()) * armOnly->GetMatrix(armOnly->Find(arm))},
        {"node the pose lacks", rest, loose, nullptr, FbxMatrix(loose->EvaluateGlobalTransform())},
        {"node the bind pose lacks", bind, arm, &given, FbxMatrix(arm->EvaluateGlobalTransform())},
        {"no pose", nullptr, hips, nullptr, FbxMatrix(hips->EvaluateGlobalTransform())},
        {"no node", rest, nullptr, nullptr, FbxMatrix()},
    };
    for (const Case& c : cases)
        ExpectSameMatrix(PoseBindMatrix(c.pose, c.node, c.parent), c.want, form + ": " + c.what);
    // The order matters: the parent's placement applies after the local one.
    EXPECT_GT(std::fabs((restHips * restSpine).Get(3, 0) - (restSpine * restHips).Get(3, 0)), 1.0);
}

TEST(ConverterMath, PoseBindMatrixFollowsThePoseTheParentsAndTheScene)
{
    converter_test::ScratchDir dir;
    const std::string file = dir / "poses.fbx";
    {
        // The built scene leaves scope before the file is opened, so the second round works from
        // what the file holds.
        EvalTestScene built;
        BuildPoseScene(built.scene);
        ExpectPoseBindMatrices(built.scene, "built");
        ASSERT_TRUE(converter_test::WriteSceneFile(built.scene, file));
    }
    ImportedScene read(file);
    // The scene is used only once the import is known to have worked.
    ASSERT_TRUE(read.ok);
    ExpectPoseBindMatrices(read.scene, "read back");
}

}  // namespace
