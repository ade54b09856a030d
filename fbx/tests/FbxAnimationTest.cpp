// Animation stacks, layers, curve nodes and curves from files, and the
// camera and light attributes they often drive.
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestFiles.h"
#include "fbx/tests/support/FbxTestImport.h"

#include "testing/FenwixTest.h"

#include <string>

namespace {

struct Import : FbxTestImport {
    // Gives null when the file has no current stack, so a test can report a missing layer instead
    // of crashing on it.
    FbxAnimLayer* baseLayer() const
    {
        FbxAnimStack* s = scene->GetCurrentAnimationStack();
        return s ? s->GetMember<FbxAnimLayer>(0) : nullptr;
    }
};

using fbx_test::sample;

} // namespace

TEST(FbxAnimationFile, SteppedVisibilityInBothVersions)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_cube_blinky_7500_ascii.fbx");
    // Both files must meet the same expectations, so a difference between the two record layouts
    // shows up under the file's name.
    for (const char* file : {"maya_cube_blinky_7500_ascii.fbx", "maya_cube_blinky_6100_ascii.fbx"}) {
        Import in;
        ASSERT_TRUE(in.load(sample(file))) << file << ": " << in.error;
        FbxAnimLayer* layer = in.baseLayer();
        ASSERT_NE(layer, nullptr) << file;
        FbxNode* cube = in.node("pCube1");
        ASSERT_NE(cube, nullptr);
        FbxAnimCurve* vis = cube->Visibility.GetCurve(layer, false);
        ASSERT_NE(vis, nullptr) << file;
        EXPECT_EQ(vis->KeyGetCount(), 5) << file;
        // The bound k + 1 keeps the second index inside the list: five keys give four pairs. The
        // comparison is strict, so two keys at one time fail too.
        for (int k = 0; k + 1 < vis->KeyGetCount(); ++k) EXPECT_LT(vis->KeyGetTime(k), vis->KeyGetTime(k + 1));
        // Stepped keys: the value between two keys is the earlier key's.
        FbxTime mid((vis->KeyGetTime(0).Get() + vis->KeyGetTime(1).Get()) / 2);
        EXPECT_FLOAT_EQ(vis->Evaluate(mid), vis->KeyGetValue(0)) << file;
        // Without a layer there is nothing to search, and the false argument asks for a lookup
        // only, so the answer is null rather than a new curve.
        EXPECT_EQ(cube->Visibility.GetCurve(nullptr, false), nullptr);
        EXPECT_EQ(cube->LclTranslation.GetCurve(layer, "X", false), nullptr);  // unkeyed channel
    }
}

TEST(FbxAnimationFile, InterpolationFlagsOfKeys)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_anim_interpolation_7700_ascii.fbx");
    for (const char* file : {"maya_anim_interpolation_7700_ascii.fbx", "maya_anim_interpolation_6100_ascii.fbx"}) {
        Import in;
        ASSERT_TRUE(in.load(sample(file))) << file << ": " << in.error;
        FbxAnimCurve* tx = in.node("pCube1")->LclTranslation.GetCurve(in.baseLayer(), "X", false);
        ASSERT_NE(tx, nullptr) << file;
        // Stops the test here when the count is wrong, since the checks below read keys by fixed
        // index.
        ASSERT_EQ(tx->KeyGetCount(), 10);
        // Key list: U (cubic), L, C s, C n, ...
        EXPECT_EQ(tx->KeyGetInterpolation(0), FbxAnimCurveDef::eInterpolationCubic) << file;
        EXPECT_EQ(tx->KeyGetInterpolation(1), FbxAnimCurveDef::eInterpolationLinear) << file;
        EXPECT_EQ(tx->KeyGetInterpolation(2), FbxAnimCurveDef::eInterpolationConstant) << file;
        // Keys 2 and 3 are both constant and differ only in mode: standard holds the key's own
        // value until the next key, while next jumps to the following key's value at once.
        EXPECT_EQ(tx->KeyGet(2).GetConstantMode(), FbxAnimCurveDef::eConstantStandard) << file;
        EXPECT_EQ(tx->KeyGet(3).GetConstantMode(), FbxAnimCurveDef::eConstantNext) << file;
        // Compared as a whole number of ticks, without tolerance, so a conversion through seconds
        // that rounds would be noticed in either version.
        EXPECT_EQ(tx->KeyGetTime(1).Get(), 15395386000LL);
        EXPECT_FLOAT_EQ(tx->KeyGetValue(1), -2.0f);
    }
}

TEST(FbxAnimationFile, LayersStacksAndExtrapolation)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_anim_layers_acc_7500_ascii.fbx");
    {
        Import in;
        ASSERT_TRUE(in.load(sample("maya_anim_layers_acc_7500_ascii.fbx"))) << in.error;
        FbxAnimStack* stack = in.scene->GetCurrentAnimationStack();
        // The order of layers matters as well as their number: index 0 is the base layer that
        // baseLayer() relies on, and the others are stacked on it.
        ASSERT_EQ(stack->GetMemberCount<FbxAnimLayer>(), 3);
        EXPECT_STREQ(stack->GetMember<FbxAnimLayer>(0)->GetName(), "BaseLayer");
        EXPECT_STREQ(stack->GetMember<FbxAnimLayer>(1)->GetName(), "X");
        EXPECT_EQ(stack->GetMember<FbxAnimLayer>(2)->GetStack(), stack);
    }
    {
        // A stack without properties takes its times from the take summary.
        Import in;
        ASSERT_TRUE(in.load(sample("synthetic_anim_stack_no_props_7100_ascii.fbx"))) << in.error;
        // Looked up by name, because this stack need not be the file's current one.
        FbxAnimStack* y = in.scene->FindAnimStack("Y");
        ASSERT_NE(y, nullptr);
        EXPECT_GT(y->GetLocalTimeSpan().GetStop(), y->GetLocalTimeSpan().GetStart());
        EXPECT_NEAR(y->GetLocalTimeSpan().GetStop().GetSecondDouble(), 1.0, 1e-9);
    }
    Import in;
    ASSERT_TRUE(in.load(sample("motionbuilder_extrapolation_mirror_count_7700_ascii.fbx"))) << in.error;
    FbxAnimCurve* c = in.scene->GetSrcObject<FbxAnimCurve>(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetPreExtrapolation(), FbxAnimCurveDef::eMirrorRepetition);
    // The two counts differ, 2 before the first key and 3 after the last, so swapping the sides in
    // the reader would fail.
    EXPECT_EQ(c->GetPreExtrapolationCount(), 2);
    EXPECT_EQ(c->GetPostExtrapolationCount(), 3);
    // Follows the links upwards, from the curve to its curve node and from there to the property
    // it drives. A curve that was read but left unconnected would stop at the first step.
    ASSERT_NE(c->GetCurveNode(), nullptr);
    EXPECT_TRUE(c->GetCurveNode()->GetDstAnimatedProperty().IsValid());
}

TEST(FbxAnimationFile, CamerasAndLights)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_node_attribute_zoo_7500_ascii.fbx");
    for (const char* file : {"maya_node_attribute_zoo_7500_ascii.fbx", "maya_node_attribute_zoo_6100_ascii.fbx"}) {
        Import in;
        ASSERT_TRUE(in.load(sample(file))) << file << ": " << in.error;
        FbxCamera* camera = in.node("Camera")->GetCamera();
        ASSERT_NE(camera, nullptr) << file;
        EXPECT_EQ(camera->GetAttributeType(), FbxNodeAttribute::eCamera);
        EXPECT_EQ(camera->GetApertureMode(), FbxCamera::eFocalLength);
        // Film apertures are in inches while the focal length is in millimetres: 1.41732 * 25.4 is
        // about 36 mm and 0.94488 * 25.4 about 24 mm. The tolerance covers the five decimals
        // written here.
        EXPECT_NEAR(camera->GetApertureWidth(), 1.41732, 1e-5);
        EXPECT_NEAR(camera->GetApertureHeight(), 0.94488, 1e-5);
        EXPECT_NEAR(camera->FocalLength.Get(), 35.0, 1e-9);
        // Found by name at run time, so only their presence is checked, not a value.
        EXPECT_TRUE(camera->FindProperty("FieldOfView").IsValid());
        EXPECT_TRUE(camera->FindProperty("OpticalCenterX").IsValid());
        // A stereo camera reports a type of its own, so code that looks for eCamera alone passes
        // over it, although it can still be cast to FbxCamera.
        EXPECT_EQ(in.node("StereoCamera")->GetNodeAttribute()->GetAttributeType(), FbxNodeAttribute::eCameraStereo);
        FbxLight* light = in.node("Light")->GetLight();
        ASSERT_NE(light, nullptr) << file;
        EXPECT_EQ(light->LightType.Get(), FbxLight::ePoint);
        FbxDouble3 color = light->Color.Get();
        EXPECT_EQ(color[0], 1.0);
        EXPECT_EQ(light->OuterAngle.Get(), 45.0);
        EXPECT_EQ(in.node("NurbsCurve")->GetNodeAttribute()->GetAttributeType(), FbxNodeAttribute::eNurbsCurve);
        EXPECT_EQ(in.node("LodGroup")->GetNodeAttribute()->GetAttributeType(), FbxNodeAttribute::eLODGroup);
    }
    Import in;
    ASSERT_TRUE(in.load(sample("maya_camera_light_axes_y_up_7700_ascii.fbx"))) << in.error;
    EXPECT_EQ(in.node("forwardLight")->GetLight()->LightType.Get(), FbxLight::eDirectional);
    Import ortho;
    ASSERT_TRUE(ortho.load(sample("blender_402_ortho_scale_unit_7400_binary.fbx"))) << ortho.error;
    EXPECT_EQ(ortho.node("Ortho_1")->GetCamera()->GetProjectionType(), FbxCamera::eOrthogonal);
}

TEST(FbxAnimationFile, AnimatedCameraProperty)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_node_attribute_zoo_7500_ascii.fbx");
    Import in;
    ASSERT_TRUE(in.load(sample("maya_node_attribute_zoo_7500_ascii.fbx"))) << in.error;
    // The node hands out its attribute as the base class, and the cast gives null for anything
    // that is not a camera.
    FbxCamera* stereo = FbxCast<FbxCamera>(in.node("StereoCamera")->GetNodeAttribute());
    ASSERT_NE(stereo, nullptr);
    FbxAnimCurve* focal = stereo->FocalLength.GetCurve(in.baseLayer(), false);
    ASSERT_NE(focal, nullptr);
    EXPECT_EQ(focal->KeyGetCount(), 2);
    // An unkeyed camera property gets a keyless curve that evaluates to its value.
    FbxAnimCurve* roll = stereo->Roll.GetCurve(in.baseLayer(), true);
    ASSERT_NE(roll, nullptr);
    EXPECT_EQ(roll->KeyGetCount(), 0);
    // Narrowed to float because the property holds a double while the comparison is made in single
    // precision.
    EXPECT_FLOAT_EQ(roll->Evaluate(FbxTime(0)), float(stereo->Roll.Get()));
}

// A channel holds its first curve in place and the others beside it: the
// order of connection survives taking curves off anywhere, moving one to
// another channel and destroying one.
TEST(FbxAnimationCurveNode, ChannelCurvesKeepTheirOrder)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxAnimCurveNode* node = FbxAnimCurveNode::Create(scene, "T");
    ASSERT_EQ(node->AddChannel("X", 1.0), 0);
    ASSERT_EQ(node->AddChannel("Y", 2.0), 1);
    // Channel names are unique within a node: a repeated "X" returns the existing index 0, so "Y"
    // keeps index 1.
    ASSERT_EQ(node->AddChannel("X", 9.0), 0);  // found, not added
    // Joins the names of a channel's curves in order, so one string comparison checks both
    // membership and sequence. It also asks for the index just past the end, which must give null
    // after every step.
    auto names = [&](unsigned channel) {
        std::string s;
        for (int i = 0; i < node->GetCurveCount(channel); ++i) s += node->GetCurve(channel, unsigned(i))->GetName();
        EXPECT_EQ(node->GetCurve(channel, unsigned(node->GetCurveCount(channel))), nullptr);
        return s;
    };
    FbxAnimCurve* c[5];
    for (int i = 0; i < 5; ++i) {
        // The names run from "a" to "e" by index, so c[2] is the curve called "c" in the expected
        // strings.
        c[i] = FbxAnimCurve::Create(scene, std::string(1, char('a' + i)).c_str());
        ASSERT_TRUE(node->ConnectToChannel(c[i], 0));
    }
    EXPECT_EQ(names(0), "abcde");
    EXPECT_EQ(names(1), "");
    // One operation on the curve c[curve], followed by the contents expected in channels X and Y
    // afterwards.
    struct Step {
        int curve;
        enum { off, toY, destroy } what;
        const char* x;
        const char* y;
    } steps[] = {{0, Step::off, "bcde", ""},     {2, Step::toY, "bde", "c"}, {4, Step::off, "bd", "c"},
                 {1, Step::destroy, "d", "c"},   {3, Step::toY, "", "cd"},   {2, Step::off, "", "d"},
                 {3, Step::off, "", ""}};
    // Starting from "abcde", taking off a, the first, leaves "bcde"; moving c gives "bde" and "c";
    // taking off e, the last, leaves "bd"; destroying b leaves "d". Moving d then appends it after
    // c, giving "cd", and the last two steps empty Y from the front.
    for (const Step& s : steps) {
        FbxAnimCurve* curve = c[s.curve];
        if (s.what == Step::off) EXPECT_TRUE(node->DisconnectCurve(curve));
        else if (s.what == Step::toY) EXPECT_TRUE(node->ConnectToChannel(curve, 1));
        else curve->Destroy();
        EXPECT_EQ(names(0), s.x) << s.curve;
        EXPECT_EQ(names(1), s.y) << s.curve;
        // A destroyed curve gets neither check, because its pointer is no longer valid.
        if (s.what == Step::off) {
            EXPECT_EQ(curve->GetCurveNode(), nullptr);
        } else if (s.what == Step::toY) {
            EXPECT_EQ(curve->GetChannel(), 1);
        }
    }
    EXPECT_FALSE(node->IsAnimated());
    // Curve a was only disconnected, so it can be used again, unlike b, which was destroyed in the
    // steps above.
    EXPECT_TRUE(node->ConnectToChannel(c[0], 1));
    c[0]->KeyAdd(FbxTime(0));
    EXPECT_TRUE(node->IsAnimated());
    // The channel's own value stays at the 2.0 given to AddChannel, although a keyed curve is now
    // connected to it.
    EXPECT_EQ(node->GetChannelValue(1), 2.0);
    manager->Destroy();
}
