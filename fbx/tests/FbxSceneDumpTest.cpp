// fbxdump: one item a line, stable, for a real file.
#include "fbx/tests/support/FbxTestFiles.h"
#include "testing/FenwixTest.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using fbx_test::run;

} // namespace

TEST(FbxSceneDump, PrintsTheSceneOneItemALine)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_parented_cubes_7500_ascii.fbx");
    std::string tool = std::string(FENWIX_BINARY_DIR) + "/fbx/fbxdump";
    // The dump is a separate program run through the shell, so a build without it skips this test
    // instead of failing it.
    if (!fenwix_test::pathExists(tool)) GTEST_SKIP() << "fbxdump not built";
    std::string file = fenwix_test::sharedPath("fbx-samples/maya_parented_cubes_7500_ascii.fbx");
    // Single quotes keep a path with spaces one shell word.
    std::string out = run("'" + tool + "' '" + file + "'");
    const char* lines[] = {
        "fbx 7.5.0 ascii\n", "take \"Take 001\"\n", "axes up +Y front +Z coord +X\n", "unit 1\n",
        "time-mode 11 rate 24\n", "node \"RootNode\" none\n", "  node \"Parent\" mesh\n", "    T 0.1 0.2 0.3\n",
        "    R 10 20 30\n", "    S 1.1 1.2 1.3\n", "    order 5 active 1 inherit 1\n", "    material 0 \"lambert1\"\n",
        "    node \"Child\" mesh\n", "      T 0 -1 0\n",
        "mesh \"\" points 8 polygons 6 vertices 24 edges 12 layers 1 deformers 0\n",
        "    normals \"\" ByPolygonVertex Direct direct 24 index 0\n",
        "    materials \"\" AllSame IndexToDirect direct 0 index 1\n",
        "stack \"Take 001\" layers 1"};
    // Each line is searched for on its own, so their order is not checked; a trailing newline in
    // the text pins the line's end.
    for (const char* l : lines) EXPECT_NE(out.find(l), std::string::npos) << l << "\n---\n" << out;
    // The same output every time.
    EXPECT_EQ(run("'" + tool + "' '" + file + "'"), out);
    // Errors go to standard error only, with status 1; so does a dump that
    // cannot be written.
    EXPECT_EQ(run("'" + tool + "' /nonexistent.fbx 2>/dev/null"), "");
    // compare gives 0 only if the output starts with these six characters; empty output gives
    // nonzero and fails.
    EXPECT_EQ(run("'" + tool + "' /nonexistent.fbx 2>&1").compare(0, 6, "error "), 0);
    // system returns a wait status with the exit code in the second byte: 256 >> 8 is 1.
    EXPECT_EQ(std::system(("'" + tool + "' /nonexistent.fbx >/dev/null 2>&1").c_str()) >> 8, 1);
    // Writes to /dev/full fail as on a full disk; systems without that device skip these checks.
    if (fenwix_test::pathExists("/dev/full")) {
        EXPECT_EQ(std::system(("'" + tool + "' '" + file + "' >/dev/full 2>/dev/null").c_str()) >> 8, 1);
        EXPECT_EQ(std::system(("'" + tool + "' --obj '" + file + "' >/dev/full 2>/dev/null").c_str()) >> 8, 1);
        // The same dump to a working sink exits 0, which ties the 1 above to the failed write.
        EXPECT_EQ(std::system(("'" + tool + "' '" + file + "' >/dev/null").c_str()) >> 8, 0);
    }
}
