// Writing a scene back to FBX: the writer lookups, the export in both
// encodings with and without embedded media, and its failures.
#include "converter/FbxExport.h"

#include "converter/FbxAccess.h"
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/ConverterTestSupport.h"
#include "fbx/FbxWorldPoints.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The manager and scene are made anew for each test. The message list is global, so it is emptied
// on both sides; a message left by one test would otherwise be counted by the next.
class FbxExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vtMessages.clear();
        CreateFbxSession(manager, scene);
    }
    void TearDown() override
    {
        // Just the manager is handed over: in the FBX SDK, objects created with a manager are
        // destroyed with it, so the scene pointer must not be used after this.
        DestroyFbxSession(manager);
        vtMessages.clear();
    }
    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
};

TEST_F(FbxExportTest, WriterLookups)
{
    EXPECT_STREQ(FbxWriterKind(true), "ascii");
    EXPECT_STREQ(FbxWriterKind(false), "binary");
    const FbxIOPluginRegistry* registry = manager->GetIOPluginRegistry();
    EXPECT_TRUE(IsFbxWriterOfKind(registry, "binary", 0));
    EXPECT_FALSE(IsFbxWriterOfKind(registry, "binary", 1));
    EXPECT_FALSE(IsFbxWriterOfKind(registry, "ascii", 5));
    // The three lookups have the same signature, so one table can drive them through a function
    // pointer. In these rows a binary writer has index 0 and an ascii writer index 1.
    struct Case {
        const char* text;
        bool ascii;
        bool (*find)(FbxManager*, const VtStr&, bool, int&, VtStr&);
        int index;  // -1: not found
        const char* name;
    } cases[] = {
        {"2014", false, FindFbxWriter, 0, "FBX201400"},
        {"2016", true, FindFbxWriter, 1, "FBX201600"},
        {"1999", false, FindFbxWriter, -1, nullptr},
        {"FBX201800", false, FindFbxWriterForFormatName, 0, "FBX201800"},
        {"FBX2019", true, FindFbxWriterForFormatName, 1, "FBX201900"},
        {"FBX20", false, FindFbxWriterForFormatName, -1, nullptr},   // no year
        {"ABC201400", false, FindFbxWriterForFormatName, -1, nullptr},  // not FBX
        {"2012", false, FindFbxWriterForVersion, 0, "FBX201200"},
        {"7.5", false, FindFbxWriterForVersion, -1, nullptr},  // read as 2006, which no writer writes
    };
    for (const Case& c : cases) {
        // Neither 7 nor "stale" is an expected result, so a failed lookup passes only if it
        // overwrites both outputs, the index with -1 and the name with null or empty text.
        int index = 7;
        VtStr name("stale");
        EXPECT_EQ(c.find(manager, VtStr(c.text), c.ascii, index, name), c.index >= 0) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
        EXPECT_EQ(name.isNull() ? std::string() : std::string(name.c_str()), c.name ? c.name : "") << c.text;
    }
    int index = 0;
    VtStr name;
    EXPECT_FALSE(FindFbxWriter(nullptr, VtStr("2014"), false, index, name));
    EXPECT_STREQ(FbxBinaryWriterName(manager, VtStr("2016")).c_str(), "FBX201600");
    const VtDArray<VtStr> versions = FbxBinaryWriterVersions(manager);
    ASSERT_GT(versions.count(), 0);
    // The version is the writer's name without its "FBX" prefix: "FBX201900" gives "201900", six
    // characters.
    EXPECT_STREQ(versions[0].c_str(), "201900");
    for (int i = 0; i < versions.count(); ++i) EXPECT_EQ(std::strlen(versions[i].c_str()), 6u);
}

// The scene's nodes and world points, for comparing two loads.
struct SceneShape {
    std::vector<std::string> nodes;
    std::vector<FbxWorldPointSet> rest, animated;
};

// Takes the node names in scene order and the points twice: at FBXSDK_TIME_INFINITE, which in the
// SDK asks for the values without animation, and at frame 10.
SceneShape shapeOf(FbxScene* scene)
{
    SceneShape s;
    for (int i = 0; i < scene->GetNodeCount(); ++i) s.nodes.push_back(scene->GetNode(i)->GetName());
    s.rest = FbxWorldControlPoints(scene, FBXSDK_TIME_INFINITE);
    s.animated = FbxWorldControlPoints(scene, FbxSceneFrameTime(scene, 10));
    return s;
}

// Gives the largest difference along a single axis, not a distance in space: a point off by (0.1,
// 0.2, 0) counts as 0.2. Differing counts are reported as failures, while the loops stop at the
// shorter list and so stay in range.
double largestDistance(const std::vector<FbxWorldPointSet>& a, const std::vector<FbxWorldPointSet>& b)
{
    EXPECT_EQ(a.size(), b.size());
    double worst = 0;
    for (size_t m = 0; m < a.size() && m < b.size(); ++m) {
        EXPECT_EQ(a[m].nodeName, b[m].nodeName);
        EXPECT_EQ(a[m].points.size(), b[m].points.size()) << a[m].nodeName;
        for (size_t i = 0; i < a[m].points.size() && i < b[m].points.size(); ++i)
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(a[m].points[i][k] - b[m].points[i][k]));
    }
    return worst;
}

TEST_F(FbxExportTest, ASampleSceneReadsBackFromEveryExport)
{
    const char* const file = "fbx-samples/maya_textured_cube_7500_binary.fbx";
    FENWIX_REQUIRE_SHARED(file);
    VtStr take;
    ASSERT_TRUE(ImportFbxScene(manager, scene, VtStr(fenwix_test::sharedPath(file).c_str()), take));
    const SceneShape original = shapeOf(scene);
    // With no points at all, every comparison below would give a distance of 0 and prove nothing.
    ASSERT_FALSE(original.rest.empty());
    converter_test::ScratchDir out;
    for (bool ascii : {false, true})
        for (bool embed : {false, true}) {
            SCOPED_TRACE(std::string(ascii ? "ascii" : "binary") + (embed ? " embedded" : ""));
            // Four distinct names, b, be, a and ae, so that no round can read back the file of an
            // earlier one.
            const std::string path = out / (std::string(ascii ? "a" : "b") + (embed ? "e" : "") + ".fbx");
            ASSERT_TRUE(ExportFbxScene(manager, scene, VtStr(path.c_str()), ascii, embed, VtStr("FBX201400")))
                << takeMessages().size();
            // A second session takes the file that was read back, which leaves the first scene as
            // it was for the exports still to come.
            FbxManager* again = nullptr;
            FbxScene* read = nullptr;
            CreateFbxSession(again, read);
            VtStr readTake;
            ASSERT_TRUE(ImportFbxScene(again, read, VtStr(path.c_str()), readTake));
            const SceneShape back = shapeOf(read);
            EXPECT_EQ(back.nodes, original.nodes);
            EXPECT_LT(largestDistance(back.rest, original.rest), 1e-6);
            EXPECT_LT(largestDistance(back.animated, original.animated), 1e-6);
            DestroyFbxSession(again);
        }
}

TEST_F(FbxExportTest, FailuresSayWhy)
{
    converter_test::ScratchDir out;
    // No writer goes by "OBJ", so the export stops at the writer lookup with this one message.
    EXPECT_FALSE(ExportFbxScene(manager, scene, VtStr((out / "x.fbx").c_str()), false, false, VtStr("OBJ")));
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Unable to determine write format for fbx."});
    EXPECT_FALSE(ExportFbxScene(manager, scene, VtStr(""), false, false, VtStr("FBX201400")));
    const std::vector<std::string> messages = takeMessages();
    // Exactly two messages also shows that takeMessages emptied the list after the previous
    // failure; the indexing below needs both.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Call to KFbxExporter::Initialize() failed.");  // newest first
    // Searching backwards from position 0 is a test for a prefix. What follows it is left open.
    EXPECT_EQ(messages[1].rfind("Error returned: ", 0), 0u);
    // A folder that does not exist: the write itself fails.
    EXPECT_FALSE(ExportFbxScene(manager, scene, VtStr((out / "missing/x.fbx").c_str()), true, false,
                                VtStr("FBX201600")));
}

TEST_F(FbxExportTest, CameraNodesDepthFirst)
{
    const char* const file = "fbx-samples/maya_camera_light_axes_y_up_7700_ascii.fbx";
    FENWIX_REQUIRE_SHARED(file);
    VtStr take;
    ASSERT_TRUE(ImportFbxScene(manager, scene, VtStr(fenwix_test::sharedPath(file).c_str()), take));
    VtList<FbxNode*> cameras;
    CollectCameraNodes(scene->GetRootNode(), cameras);
    // Counts the cameras by a flat pass over the scene's nodes, independent of the walk from the
    // root that filled the list.
    int expected = 0;
    for (int i = 0; i < scene->GetNodeCount(); ++i) expected += HasCameraAttribute(scene->GetNode(i)) ? 1 : 0;
    // A sample without cameras would let an empty list pass.
    EXPECT_GT(expected, 0);
    EXPECT_EQ(cameras.count(), expected);
    for (int i = 0; i < cameras.count(); ++i) EXPECT_TRUE(HasCameraAttribute(*cameras[i]));
    // A null node is accepted and adds nothing, and the list keeps what it held: the function
    // appends and does not clear.
    CollectCameraNodes(nullptr, cameras);
    EXPECT_EQ(cameras.count(), expected);
}

} // namespace
