/*
 * Checks world-space control points against vertices exported to OBJ. Each entry of the case table
 * becomes one parameterized test: the reference OBJ is read, every FBX copy of that scene is
 * imported in turn, and the two point sets are compared in both directions within a tolerance
 * scaled to the reference. Points are matched by nearest distance, so their order and number need
 * not agree. A separate test builds two nodes in memory and pins exact coordinates and the OBJ
 * text written for them.
 */
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestSamples.h"
#include "testing/FenwixTest.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, which checkScene reports as a failure.
std::vector<FbxVector4> readObjVertices(const std::string& path)
{
    std::vector<FbxVector4> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The size test comes first so that line[1] exists. Requiring the space drops other
        // records: "vn 0 1 0" has 'n' there.
        if (line.size() < 2 || line[0] != 'v' || line[1] != ' ') continue;
        std::istringstream fields(line.substr(2));
        double x, y, z;
        // Values after the third are ignored, and a line with fewer than three numbers adds
        // nothing.
        if (fields >> x >> y >> z) out.push_back(FbxVector4(x, y, z));
    }
    return out;
}

// Every FBX copy of a scene: <scene>_<version>_<ascii|binary>.fbx.
std::vector<std::string> copiesOf(const std::string& scene)
{
    std::vector<std::string> out;
    std::string dir = fenwix_test::sharedPath("fbx-samples");
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        std::string prefix = scene + "_";
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rest = name.substr(prefix.size());  // "7400_binary.fbx"
        // The prefix alone is not enough: for "maya_equal_pivot" the file
        // "maya_equal_pivot_scale_7400_binary.fbx" also matches, leaving "scale_7400_binary.fbx",
        // which fails the digit test. The size check must stay in front, as it guards rest[0] to
        // rest[4].
        bool digits = rest.size() > 5 && std::isdigit((unsigned char)rest[0]) && std::isdigit((unsigned char)rest[1]) &&
                      std::isdigit((unsigned char)rest[2]) && std::isdigit((unsigned char)rest[3]) && rest[4] == '_';
        if (digits && (rest.substr(5) == "ascii.fbx" || rest.substr(5) == "binary.fbx")) out.push_back(dir + "/" + name);
    }
    closedir(d);
    // readdir promises no order; sorting makes runs and their messages repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// Control points that some polygon uses (unused ones are not exported).
std::vector<FbxVector4> usedPoints(const FbxWorldPointSet& set)
{
    std::vector<FbxVector4> out;
    FbxMesh* mesh = set.node->GetMesh();
    // One flag per point, so a point shared by several polygons comes out once, in control point
    // order.
    std::vector<bool> used(set.points.size(), false);
    for (int i = 0; i < mesh->GetPolygonVertexCount(); ++i) {
        int cp = mesh->GetPolygonVertices()[i];
        if (cp >= 0 && cp < int(used.size())) used[size_t(cp)] = true;
    }
    for (size_t i = 0; i < used.size(); ++i)
        if (used[i]) out.push_back(set.points[i]);
    return out;
}

// The largest distance from a point of one set to the nearest of the other.
double oneWayDistance(const std::vector<FbxVector4>& from, const std::vector<FbxVector4>& to)
{
    double worst = 0.0;
    for (const FbxVector4& p : from) {
        // An empty "to" leaves this infinite and so fails any tolerance, while an empty "from"
        // yields 0. The measure is not symmetric: from {0, 3} to {0} it is 3, the other way 0,
        // hence the two calls in checkScene.
        double best = INFINITY;
        for (const FbxVector4& q : to) best = std::min(best, (p - q).SquareLength());
        worst = std::max(worst, std::sqrt(best));
    }
    return worst;
}


struct Case {
    const char* scene;
    int frame;  // -1: as stored
};

void checkScene(const Case& c)
{
    // {"maya_null_pivots", 6} reads maya_null_pivots_6.obj; a frame of -1 reads
    // maya_null_pivots.obj.
    std::string obj = c.frame < 0 ? std::string(c.scene) + ".obj"
                                  : std::string(c.scene) + "_" + std::to_string(c.frame) + ".obj";
    std::vector<FbxVector4> expected = readObjVertices(fenwix_test::sharedPath("fbx-samples/" + obj));
    ASSERT_FALSE(expected.empty()) << obj;
    // A bounding box diagonal of 200 allows 0.02; sizes below 1 count as 1, so the tolerance never
    // drops under 0.0001.
    double tol = 1e-4 * FbxTestPointSetSize(expected);
    std::vector<std::string> files = copiesOf(c.scene);
    ASSERT_FALSE(files.empty()) << c.scene;
    for (const std::string& file : files) {
        FbxManager* manager = FbxManager::Create();
        FbxScene* scene = FbxScene::Create(manager, "");
        FbxImporter* importer = FbxImporter::Create(manager, "");
        bool ok = importer->Initialize(file.c_str(), -1, nullptr) && importer->Import(scene);
        // EXPECT, not ASSERT: a failed import must still reach the Destroy calls and let the
        // remaining copies run. The message is read while the importer exists.
        EXPECT_TRUE(ok) << file << ": " << importer->GetStatus().GetErrorString();
        importer->Destroy();
        if (ok) {
            FbxTime time = c.frame < 0 ? FBXSDK_TIME_INFINITE : FbxSceneFrameTime(scene, c.frame);
            std::vector<FbxVector4> actual, used;
            for (const FbxWorldPointSet& set : FbxWorldControlPoints(scene, time)) {
                actual.insert(actual.end(), set.points.begin(), set.points.end());
                std::vector<FbxVector4> u = usedPoints(set);
                used.insert(used.end(), u.begin(), u.end());
            }
            // The first check finds missing or misplaced points, the second surplus ones. The
            // second takes used points only, because unused ones have no counterpart in the OBJ
            // and would fail it.
            EXPECT_LE(oneWayDistance(expected, actual), tol) << file << " against " << obj;
            EXPECT_LE(oneWayDistance(used, expected), tol) << file << " against " << obj << " (extra points)";
        }
        manager->Destroy();
    }
}

// Each pair of scene and frame must be unique, since the test's name is made from both.
const Case kCases[] = {
    {"maya_pivots", -1}, {"maya_rotation_order", -1}, {"maya_post_rotate_order", -1},
    {"synthetic_pre_post_rotate", -1}, {"maya_parented_cubes", -1}, {"casegen_rotation_order", -1},
    {"casegen_rotation_space", -1}, {"synthetic_geometry_transform_inherit_mode", -1},
    {"synthetic_geometric_squish", -1}, {"maya_equal_pivot", -1}, {"maya_instanced_pivots", -1},
    {"motionbuilder_pivot", -1}, {"synthetic_comment_cube", -1}, {"maya_axes", -1},
    {"blender_279_default", -1}, {"blender_282_suzanne_and_transform", -1},
    {"blender_340_mirrored_normals", -1}, {"zbrush_cut_sphere", -1}, {"zbrush_vertex_color", -1},
    {"zbrush_d20_selection_set", -1}, {"synthetic_color_suzanne", -1}, {"maya_null_pivots", -1},
    {"maya_child_pivots", -1}, {"maya_pivot_offset", -1}, {"maya_split_pivot", -1},
    {"maya_zero_scale_pivot", -1}, {"maya_equal_pivot_scale", -1},
    {"maya_equal_pivot_scale", 6}, {"maya_equal_pivot_scale", 12}, {"maya_null_pivots", 6},
    {"maya_null_pivots", 12}, {"maya_child_pivots", 6}, {"maya_child_pivots", 12},
    {"maya_pivot_offset", 8}, {"maya_pivot_offset", 12}, {"maya_zero_scale_pivot", 6},
    {"maya_zero_scale_pivot", 12}, {"maya_split_pivot", 6}, {"maya_split_pivot", 12},
};

class FbxWorldPointsReference : public ::testing::TestWithParam<Case>
{
};

TEST_P(FbxWorldPointsReference, MatchesTheExportedGeometry)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_pivots.obj");
    checkScene(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Samples, FbxWorldPointsReference, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // scene names must keep to those and the -1 is left out rather than
                             // printed.
                             std::string name = info.param.scene;
                             if (info.param.frame >= 0) name += "_at_" + std::to_string(info.param.frame);
                             return name;
                         });

TEST(FbxWorldPoints, GeometricTransformAppliesToTheNodesOwnPointsOnly)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    // The line break in the name must come out as an underscore, or the "o" record would split in
    // two.
    FbxNode* parent = FbxNode::Create(scene, "parent\nname");
    FbxNode* child = FbxNode::Create(scene, "child");
    scene->GetRootNode()->AddChild(parent);
    parent->AddChild(child);
    parent->LclTranslation.Set(FbxDouble3(10, 0, 0));
    parent->SetGeometricTranslation(FbxNode::eSourcePivot, FbxVector4(0, 5, 0));
    for (FbxNode* n : {parent, child}) {
        FbxMesh* mesh = FbxMesh::Create(scene, "m");
        mesh->InitControlPoints(1);
        mesh->SetControlPointAt(FbxVector4(1, 0, 0), 0);
        n->SetNodeAttribute(mesh);
    }
    std::vector<FbxWorldPointSet> sets = FbxWorldControlPoints(scene, FbxTime(0));
    ASSERT_EQ(sets.size(), 2u);
    // The parent's point is (1,0,0) plus its translation (10,0,0) plus its geometric offset
    // (0,5,0). The child inherits the translation but not the offset, giving (11,0,0).
    EXPECT_EQ(sets[0].points[0], FbxVector4(11, 5, 0));
    EXPECT_EQ(sets[1].points[0], FbxVector4(11, 0, 0));
    std::ostringstream obj;
    FbxWriteWorldPointsObj(sets, obj);
    EXPECT_EQ(obj.str(), "o parent_name\nv 11 5 0\no child\nv 11 0 0\n");
    manager->Destroy();
}

} // namespace
