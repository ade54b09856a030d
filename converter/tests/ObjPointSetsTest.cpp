// OBJ point sets as the reference checks read them: exporters' group lines
// and face-owned points, non-finite points, distances both ways, names
// matched across spellings, and the objdistance tool over two files.
#include "converter/tests/support/ConverterRun.h"

#include "testing/FenwixTest.h"

#include <cmath>
#include <fstream>
#include <string>

using namespace converter_test;
using obj_points::comparableName;
using obj_points::matchingObject;
using obj_points::Point;

namespace {

// A unit square's corners at height z, as OBJ "v" lines.
std::string square(double z)
{
    std::string text;
    for (const char* xy : {"0 0", "1 0", "1 1", "0 1"}) text += std::string("v ") + xy + " " + std::to_string(z) + "\n";
    return text;
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// Maya declares the points under "g default" and names the mesh on the
// line before its faces, with the whole group path: the points go to the
// faces' object, named by its leaf, whichever order the path is in.
TEST(ObjPointSets, PointsBelongToTheObjectOfTheirFaces)
{
    const struct {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, size_t>> objects;
    } cases[] = {
        {"root first, relative indices",
         "g default\r\n" + square(0) + "g pCube1\r\nf 1 2 3 4\r\ng default\r\n" + square(1) +
             "g pCube1 pCube2\r\nf -4/1/1 -3/2/2 -2/3/3 -1/4/4\r\n",
         {{"pCube1", 4}, {"pCube2", 4}}},
        {"leaf first, one line", "g default\n" + square(0) + "g Cube Mid Top\nf 1 2 3\nf 1 3 4\n", {{"Cube", 4}}},
        {"an unused point stays where it was declared",
         "o Plane\n" + square(0) + "v 5 5 5\nf 1 2 3 4\n",
         {{"Plane", 5}}},
        {"posed points without faces",
         "o a\n" + square(0) + "o b\n" + square(2) + "o empty\n",
         {{"a", 4}, {"b", 4}, {"empty", 0}}},
        {"a line element uses its points", "v 0 0 0\nv 1 0 0\ng edge\nl 1 2\n", {{"edge", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PointSets sets = readObjPoints(c.text);
        ASSERT_EQ(sets.size(), c.objects.size());
        for (const auto& o : c.objects) {
            ASSERT_EQ(sets.count(o.first), 1u) << o.first;
            EXPECT_EQ(sets.at(o.first).size(), o.second) << o.first;
        }
    }
    const PointSets upper = readObjPoints("g default\n" + square(0) + "g default\n" + square(1) +
                                          "g pCube1\nf 1 2 3 4\ng pCube1 pCube2\nf 5 6 7 8\n");
    for (const Point& p : upper.at("pCube2")) EXPECT_EQ(p[2], 1.0);
}

// A point that is not a number is infinitely far from every other point,
// and the size of a set leaves it out.
TEST(ObjPointSets, NonFinitePointsCountAsInfinitelyFar)
{
    const PointSets sets = readObjPoints("o a\nv nan 0 0\nv 0 0 0\nv 3 4 0\no b\nv 0 0 0\nv 3 4 0\n");
    const auto& a = sets.at("a");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_TRUE(std::isnan(a[0][0]));
    EXPECT_TRUE(std::isinf(pointSetDistance(a, sets.at("b"))));
    EXPECT_TRUE(std::isinf(pointSetDistance(sets.at("b"), a)));
    EXPECT_DOUBLE_EQ(extent(a), 5.0);
    EXPECT_EQ(readObjPoints("o c\nv inf 1 2\n").at("c")[0][0], HUGE_VAL);
}

TEST(ObjPointSets, DistancesGoBothWays)
{
    const std::vector<Point> one = {{0, 0, 0}}, two = {{0, 0, 0}, {3, 4, 0}};
    EXPECT_DOUBLE_EQ(obj_points::directedDistance(one, two), 0.0);
    EXPECT_DOUBLE_EQ(obj_points::directedDistance(two, one), 5.0);
    EXPECT_DOUBLE_EQ(pointSetDistance(one, two), 5.0);
    EXPECT_DOUBLE_EQ(pointSetDistance(two, one), 5.0);
    EXPECT_EQ(pointSetDistance({}, {}), 0.0);
    EXPECT_TRUE(std::isinf(pointSetDistance(one, {})));
    EXPECT_TRUE(std::isinf(pointSetDistance({}, one)));
    EXPECT_EQ(extent({}), 0.0);
}

TEST(ObjPointSets, NamesMeetAcrossSpellings)
{
    EXPECT_EQ(comparableName("BasicFBXASC032WallFBXASC045Ext [1]"), "Basic_Wall_Ext__1_");
    EXPECT_EQ(comparableName("Basic Wall-Ext [1]"), "Basic_Wall_Ext__1_");
    EXPECT_EQ(comparableName("FBXASC04"), "FBXASC04");  // not an escape: two digits
    EXPECT_EQ(comparableName("Suzanne.001"), "Suzanne.001");

    PointSets posed;
    for (const char* n : {"T", "Transformed", "Suzanne", "Basic Wall"}) posed[n];
    const struct {
        const char* reference;
        const char* expected;  // null: no match
    } cases[] = {
        {"Suzanne", "Suzanne"},
        {"Transformed_Suzanne.001", "Transformed"},  // the longest "<object>_" prefix
        {"BasicFBXASC032Wall", "Basic Wall"},
        {"Transformer", nullptr},
        {"Other", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const PointSets::value_type* found = matchingObject(c.reference, posed);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->first, c.expected);
        }
    }
}

// The number after `key` on the tool's last line ("worst W relative R
// missing M nonfinite N").
double lastLineValue(const std::string& out, const std::string& key)
{
    const size_t line = out.rfind("worst ");
    const size_t at = line == std::string::npos ? line : out.find(key + " ", line);
    return at == std::string::npos ? -1.0 : std::strtod(out.c_str() + at + key.size() + 1, nullptr);
}

// The tool turns and scales the reference first, measures overall and per
// object, and says which named objects the posed points lack.
TEST(ObjPointSets, ObjdistanceMeasuresAReferenceInAnotherFrame)
{
    ScratchDir dir;
    // The reference is Z-up in half units: 2 (x, z, -y) of it gives the
    // posed box, but for one corner 0.5 off; its lid has no posed body and
    // the posed spare no reference object.
    writeFile(dir / "posed.obj", "o box\nv 0 0 0\nv 2 0 0\nv 2 2 0.5\no spare\nv 5 0 0\n");
    writeFile(dir / "reference.obj", "g default\nv 0 0 0\nv 1 0 0\nv 1 0 1\nv 9 9 9\ng box\nf 1 2 3\ng lid\nf 4 4 4\n");
    const std::string tool = binaryPath("converter/objdistance");
    ProgramRun run = runProgram({tool, "--axes", "x,z,-y", "--scale", "2", dir / "posed.obj", dir / "reference.obj"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("reference size 31.1769 points 4 objects 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("object \"box\" as \"box\": 0.5 (3 and 3 points)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("object \"lid\" unmatched"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("posed object \"spare\" not in the reference (1 points)\n"), std::string::npos) << run.out;
    // The lid, at (18, 18, -18), is the farthest point: its nearest posed
    // point is the spare at (5, 0, 0).
    const double lid = std::sqrt(13.0 * 13.0 + 18.0 * 18.0 + 18.0 * 18.0);
    EXPECT_NEAR(lastLineValue(run.out, "worst"), lid, 1e-4);
    EXPECT_NEAR(lastLineValue(run.out, "relative"), lid / std::sqrt(3.0 * 18.0 * 18.0), 1e-5);
    EXPECT_EQ(lastLineValue(run.out, "missing"), 1.0);
    EXPECT_EQ(lastLineValue(run.out, "nonfinite"), 0.0);

    // Against the box alone: the spare, 3 from it, counts unless left out.
    writeFile(dir / "box.obj", "g box\nv 0 0 0\nv 2 0 0\nv 2 2 0.5\nf 1 2 3\n");
    run = runProgram({tool, "--only-named", dir / "posed.obj", dir / "box.obj"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lastLineValue(run.out, "worst"), 0.0) << run.out;
    run = runProgram({tool, dir / "posed.obj", dir / "box.obj"});
    EXPECT_EQ(lastLineValue(run.out, "worst"), 3.0) << run.out;

    const std::vector<std::vector<std::string>> bad = {{"--axes", "x,x,y", "a", "b"}, {"--axes", "x,y", "a", "b"},
                                                       {"--scale", "0", "a", "b"},    {"one"},
                                                       {"--what", "a", "b"},          {"a", "b", "c"}};
    for (const auto& args : bad) {
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(runProgram(argv).status, 2) << args[0];
    }
    EXPECT_EQ(runProgram({tool, dir / "none.obj", dir / "posed.obj"}).status, 1);
}
