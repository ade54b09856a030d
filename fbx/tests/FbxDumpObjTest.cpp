// fbxdump --obj: world points of every mesh at a frame, against the geometry
// the authoring tool exported at that frame.
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestFiles.h"
#include "fbx/tests/support/FbxTestSamples.h"
#include "testing/FenwixTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Points = std::vector<FbxVector4>;

// Every "v x y z" of an OBJ text. The exporters' own OBJ files list all
// points before their groups, so the points are compared as one set.
Points readObjPoints(std::istream& in, std::vector<std::string>* objects = nullptr)
{
    Points out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "o ") == 0 && objects) objects->push_back(line.substr(2));
        if (line.compare(0, 2, "v ") != 0) continue;
        std::istringstream fields(line.substr(2));
        double x, y, z;
        if (fields >> x >> y >> z) out.push_back(FbxVector4(x, y, z));
    }
    return out;
}

// Largest distance from a point of one set to the nearest of the other.
double oneWay(const Points& from, const Points& to)
{
    double worst = 0;
    for (const FbxVector4& p : from) {
        double best = INFINITY;
        for (const FbxVector4& q : to) best = std::min(best, (p - q).SquareLength());
        worst = std::max(worst, std::sqrt(best));
    }
    return worst;
}

using fbx_test::run;


struct Case {
    const char* fbx;
    int frame;  // -1: no --frame (frame 0)
    const char* obj;
    size_t meshes;
};

// Animated pivots and offsets: the frame changes every point. Both samples
// keep their rest pose at frame 0.
const Case kCases[] = {
    {"maya_pivot_offset_7700_binary.fbx", 8, "maya_pivot_offset_8.obj", 4},
    {"maya_pivot_offset_6100_ascii.fbx", 12, "maya_pivot_offset_12.obj", 4},
    {"maya_child_pivots_7700_ascii.fbx", 6, "maya_child_pivots_6.obj", 3},
    {"maya_child_pivots_7700_ascii.fbx", -1, "maya_child_pivots.obj", 3},
};

TEST(FbxDumpObj, WorldPointsAtAFrameMatchTheExportedGeometry)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_pivot_offset_8.obj");
    for (const Case& c : kCases) {
        std::string what = std::string(c.fbx) + " frame " + std::to_string(c.frame);
        std::ifstream ref(fenwix_test::sharedPath(std::string("fbx-samples/") + c.obj));
        Points expected = readObjPoints(ref);
        ASSERT_FALSE(expected.empty()) << c.obj;
        std::ostringstream out;
        std::string error;
        std::string file = fenwix_test::sharedPath(std::string("fbx-samples/") + c.fbx);
        ASSERT_TRUE(FbxDumpWorldPointsObj(file.c_str(), c.frame >= 0, c.frame, ::testing::TempDir().c_str(), out,
                                          &error))
            << what << ": " << error;
        std::istringstream in(out.str());
        std::vector<std::string> objects;
        Points actual = readObjPoints(in, &objects);
        EXPECT_EQ(actual.size(), expected.size()) << what;
        double tol = 1e-4 * FbxTestPointSetSize(expected);
        EXPECT_LE(oneWay(expected, actual), tol) << what;
        EXPECT_LE(oneWay(actual, expected), tol) << what << " (extra points)";
        EXPECT_EQ(objects.size(), c.meshes) << what;
    }
}

TEST(FbxDumpObj, AnUnreadableFileWritesNothingAndSaysWhy)
{
    std::ostringstream out;
    std::string error;
    EXPECT_FALSE(FbxDumpWorldPointsObj("/nonexistent/x.fbx", false, 0, ::testing::TempDir().c_str(), out, &error));
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(error.compare(0, 6, "error "), 0) << error;
}

// The command line: --frame picks the frame, options in any order, bad
// arguments give the usage and exit status 2.
TEST(FbxDumpObj, TheToolWritesTheSameText)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_pivot_offset_8.obj");
    std::string tool = std::string(FENWIX_BINARY_DIR) + "/fbx/fbxdump";
    if (!fenwix_test::pathExists(tool)) GTEST_SKIP() << "fbxdump not built";
    std::string file = fenwix_test::sharedPath("fbx-samples/maya_pivot_offset_7700_binary.fbx");
    std::string env = "TMPDIR='" + ::testing::TempDir() + "' ";
    std::ostringstream direct;
    ASSERT_TRUE(FbxDumpWorldPointsObj(file.c_str(), true, 8, ::testing::TempDir().c_str(), direct, nullptr));
    EXPECT_EQ(run(env + "'" + tool + "' --obj '" + file + "' --frame 8"), direct.str());
    EXPECT_EQ(run(env + "'" + tool + "' --frame 8 --obj '" + file + "'"), direct.str());
    std::ostringstream at0;
    ASSERT_TRUE(FbxDumpWorldPointsObj(file.c_str(), false, 0, ::testing::TempDir().c_str(), at0, nullptr));
    EXPECT_NE(at0.str(), direct.str());
    EXPECT_EQ(run(env + "'" + tool + "' --obj '" + file + "'"), at0.str());
    for (const char* bad : {" --obj", " --obj F --frame", " --obj F --frame 1x", " --obj F G"}) {
        std::string args = bad;
        size_t f = args.find(" F");
        if (f != std::string::npos) args.replace(f, 2, " '" + file + "'");
        EXPECT_EQ(std::system((env + "'" + tool + "'" + args + " >/dev/null 2>&1").c_str()) >> 8, 2) << bad;
    }
    EXPECT_EQ(std::system((env + "'" + tool + "' --obj /nonexistent.fbx >/dev/null 2>&1").c_str()) >> 8, 1);
}

} // namespace
