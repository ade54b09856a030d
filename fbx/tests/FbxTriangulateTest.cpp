/*
 * Checks how FbxGeometryConverter turns polygons and NURBS surfaces into triangles, from raw
 * points up to whole scenes. TriangulatePolygon is tried on single outlines first, and its results
 * then serve as the reference for meshes converted with TriangulateInPlace. The fixture tests hang
 * geometry on one node of a fresh scene, convert it, and read back polygons, layer elements, edges
 * and skins. The last tests import sample files and compare triangle counts, areas and array
 * sizes. Layer values are numbered by source corner or polygon, so a result can be traced to where
 * it came from.
 */
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestSamples.h"
#include "testing/FenwixTest.h"

#include <dirent.h>

#include <cmath>
#include <string>
#include <set>
#include <vector>

namespace {

// The result is positive for counterclockwise corners, negative for clockwise ones and zero for
// collinear ones; z is ignored. Corners 0, 1, 2 of the unit square give 1 * 1 - 0 * 1 = 1, twice
// the area 0.5.
double area2(const double (*p)[3], const int* t)
{
    // Twice the signed area in the xy plane.
    return (p[t[1]][0] - p[t[0]][0]) * (p[t[2]][1] - p[t[0]][1]) -
           (p[t[1]][1] - p[t[0]][1]) * (p[t[2]][0] - p[t[0]][0]);
}

TEST(FbxTriangulate, PolygonsOfEveryShape)
{
    // TriangulatePolygon is passed no capacity, so the array must have room for n - 2 triangles.
    // The largest outline in this test has six corners and needs four.
    int tris[16][3];
    const double square[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    ASSERT_EQ(FbxGeometryConverter::TriangulatePolygon(square, 4, tris), 2);
    EXPECT_EQ(tris[0][0], 0);  // equal diagonals: split along 0-2
    EXPECT_EQ(tris[0][2], 2);
    // Diagonal 0-2 is 4 long and diagonal 1-3 is 1 long, so here the split must leave corner 0.
    const double kite[4][3] = {{0, 0, 0}, {2, -0.5, 0}, {4, 0, 0}, {2, 0.5, 0}};
    ASSERT_EQ(FbxGeometryConverter::TriangulatePolygon(kite, 4, tris), 2);
    EXPECT_EQ(tris[0][0], 1);  // the shorter 1-3 diagonal
    EXPECT_EQ(tris[0][2], 3);

    // A concave arrow: every triangle keeps the outline's orientation and
    // the areas add up to the polygon's.
    const double arrow[6][3] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {2, 1, 0}, {0, 3, 0}, {1, 1.5, 0}};
    int n = FbxGeometryConverter::TriangulatePolygon(arrow, 6, tris);
    ASSERT_EQ(n, 4);
    // Both sums leave out the factor one half, so they compare directly. For the arrow the
    // shoelace terms are 0 + 12 - 2 + 6 - 3 + 0 = 13, an area of 6.5.
    double total = 0;
    for (int i = 0; i < n; ++i) {
        // The sign is checked per triangle because a flipped triangle can cancel against one that
        // is too large and still leave the right total.
        EXPECT_GT(area2(arrow, tris[i]), 0.0) << i;
        total += area2(arrow, tris[i]);
    }
    double shoelace = 0;
    for (int i = 0; i < 6; ++i)
        shoelace += arrow[i][0] * arrow[(i + 1) % 6][1] - arrow[(i + 1) % 6][0] * arrow[i][1];
    EXPECT_NEAR(total, shoelace, 1e-12);

    // A concave quad whose 1-3 diagonal lies outside, and one whose 0-2
    // diagonal does.
    const double dart[4][3] = {{0, 0, 0}, {2, 1, 0}, {0, 0.5, 0}, {-2, 1, 0}};
    // The reflex corner is corner 2. Splitting along 1-3 would give doubled areas of 4 and -2,
    // which still add up to the right 2; only the sign check below tells that from the correct 1
    // and 1.
    ASSERT_EQ(FbxGeometryConverter::TriangulatePolygon(dart, 4, tris), 2);
    for (int i = 0; i < 2; ++i) EXPECT_GT(area2(dart, tris[i]), 0.0);
    // The same outline started two corners later, so the reflex corner (0, 0.5) is now corner 0.
    const double dart2[4][3] = {{0, 0.5, 0}, {-2, 1, 0}, {0, 0, 0}, {2, 1, 0}};
    ASSERT_EQ(FbxGeometryConverter::TriangulatePolygon(dart2, 4, tris), 2);
    for (int i = 0; i < 2; ++i) EXPECT_GT(area2(dart2, tris[i]), 0.0);

    // Collinear corners and short polygons.
    const double line[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    // Four collinear points still yield n - 2 = 2 triangles, both without area; only fewer than
    // three corners yield none.
    EXPECT_EQ(FbxGeometryConverter::TriangulatePolygon(line, 4, tris), 2);
    EXPECT_EQ(FbxGeometryConverter::TriangulatePolygon(line, 2, tris), 0);
}

// Each test gets its own manager, scene and node, so nothing one test attaches is seen by the
// next. Tests put their geometry on the node and convert the scene or the mesh itself.
class SceneFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = FbxManager::Create();
        // A fatal failure here skips the test body, but TearDown still runs, which is why it tests
        // the manager for null.
        ASSERT_NE(manager, nullptr);
        scene = FbxScene::Create(manager, "");
        node = FbxNode::Create(scene, "shape");
        scene->GetRootNode()->AddChild(node);
    }
    void TearDown() override
    {
        // Objects created under the manager go with it, so the tests built on this fixture destroy
        // nothing themselves.
        if (manager) manager->Destroy();
    }
    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
    FbxNode* node = nullptr;
};

TEST_F(SceneFixture, MeshLayersAndSkinsFollowTheTriangles)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "mesh");
    node->SetNodeAttribute(mesh);
    // Points 0-3 are the square, 4 and 5 complete the triangle beside it, and 6 is used only by
    // the two-corner line.
    const double pts[7][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {3, 3, 3}};
    mesh->InitControlPoints(7);
    for (int i = 0; i < 7; ++i) mesh->SetControlPointAt(FbxVector4(pts[i][0], pts[i][1], pts[i][2]), i);
    // A quad, a line (dropped), a triangle.
    const int file[] = {0, 1, 2, ~3, 3, ~6, 1, 4, ~5};
    // A complemented index closes a polygon, so the list reads as {0, 1, 2, 3}, {3, 6} and {1, 4,
    // 5}. The nine corners number 0-3, 4-5 and 6-8 across the mesh, and the per-corner elements
    // below follow that numbering.
    mesh->SetPolygonsFromFileIndices(file, sizeof(file) / sizeof(file[0]));
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    mesh->CreateLayer();
    FbxLayer* layer = mesh->GetLayer(0);

    FbxLayerElementMaterial* mat = FbxLayerElementMaterial::Create(mesh, "");
    mat->SetMappingMode(FbxLayerElement::eByPolygon);
    mat->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    // One entry per polygon: 2 for the quad, 1 for the line, 0 for the triangle. The 1 must vanish
    // together with the line.
    mat->GetIndexArray().Storage() = {2, 1, 0};
    layer->SetMaterials(mat);

    FbxLayerElementUV* uv = FbxLayerElementUV::Create(mesh, "map1");
    uv->SetMappingMode(FbxLayerElement::eByPolygonVertex);
    uv->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    for (int i = 0; i < 9; ++i) uv->GetDirectArray().Add(FbxVector2(i, 0));
    // The indices run backwards, so corner k has index 8 - k and an index mistaken for a corner
    // number shows up.
    uv->GetIndexArray().Storage() = {8, 7, 6, 5, 4, 3, 2, 1, 0};
    layer->SetUVs(uv);

    FbxLayerElementNormal* normals = FbxLayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(FbxLayerElement::eByPolygonVertex);
    normals->SetReferenceMode(FbxLayerElement::eDirect);
    // Direct mode has no index array, so the normals themselves must be rearranged; z = 10 + k
    // records the old corner.
    for (int i = 0; i < 9; ++i) normals->GetDirectArray().Add(FbxVector4(0, 0, 10 + i));
    layer->SetNormals(normals);

    FbxLayerElementSmoothing* smooth = FbxLayerElementSmoothing::Create(mesh, "");
    smooth->SetMappingMode(FbxLayerElement::eByPolygon);
    smooth->SetReferenceMode(FbxLayerElement::eDirect);
    smooth->GetDirectArray().Storage() = {5, 6, 7};
    layer->SetSmoothing(smooth);

    FbxSkin* skin = FbxSkin::Create(scene, "skin");
    FbxCluster* cluster = FbxCluster::Create(scene, "cluster");
    cluster->AddControlPointIndex(4, 0.5);
    // Point 6 belongs only to the dropped line. Clusters refer to control points by number, so
    // removing the unused point would leave this entry pointing past the end.
    cluster->AddControlPointIndex(6, 1.0);
    skin->AddCluster(cluster);
    mesh->AddDeformer(skin);

    FbxGeometryConverter converter(manager);
    EXPECT_TRUE(converter.Triangulate(scene, true, false));

    // The mesh is converted in place rather than replaced, so the element pointers taken above can
    // be read for the results.
    ASSERT_EQ(node->GetNodeAttribute(), mesh);
    ASSERT_EQ(mesh->GetPolygonCount(), 3);  // quad -> 2, line dropped, triangle
    for (int p = 0; p < 3; ++p) EXPECT_EQ(mesh->GetPolygonSize(p), 3);
    EXPECT_EQ(mesh->GetControlPointsCount(), 7);
    // Triangles 0 and 1 both inherit the quad's material 2, and the last keeps 0.
    EXPECT_EQ(mat->GetIndexArray().Storage(), (std::vector<int>{2, 2, 0}));
    EXPECT_EQ(smooth->GetDirectArray().Storage(), (std::vector<int>{5, 5, 7}));
    // Each corner keeps its own UV and normal: corner k of the quad had UV
    // index 8 - k and normal 10 + k; the triangle's corners were 6, 7, 8.
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 3; ++k) {
            int cp = mesh->GetPolygonVertex(p, k);
            // Finds the old corner behind a control point. The polygon must be considered too,
            // since point 1 is corner 1 in the quad but corner 6 in the triangle. For p = 2 and cp
            // = 1 the source is 6, so the UV index must be 2 and the normal's z 16.
            int source = p < 2 ? (cp == 0 ? 0 : cp == 1 ? 1 : cp == 2 ? 2 : 3) : (cp == 1 ? 6 : cp == 4 ? 7 : 8);
            EXPECT_EQ(mesh->GetTextureUVIndex(p, k), 8 - source) << p << " " << k;
            FbxVector4 n;
            ASSERT_TRUE(mesh->GetPolygonVertexNormal(p, k, n));
            EXPECT_EQ(n[2], 10 + source);
        }
    ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eSkin), 1);
    EXPECT_EQ(cluster->GetControlPointIndices()[0], 4);
    EXPECT_TRUE(converter.Triangulate(scene, true, false));  // a second pass changes nothing
    EXPECT_EQ(mesh->GetPolygonCount(), 3);
}

TEST_F(SceneFixture, EdgesAreRebuiltAndKeepTheirValues)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "mesh");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(4);
    const double pts[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) mesh->SetControlPointAt(FbxVector4(pts[i][0], pts[i][1], 0), i);
    const int file[] = {0, 1, 2, ~3};
    mesh->SetPolygonsFromFileIndices(file, 4);
    // An edge is stored as the number of the corner it starts from and runs to the polygon's next
    // corner, so these four are the quad's outline, the last going from 3 back to 0.
    mesh->EdgeStorage() = {0, 1, 2, 3};
    mesh->CreateLayer();
    FbxLayerElementCrease* crease = FbxLayerElementCrease::Create(mesh, "");
    crease->SetMappingMode(FbxLayerElement::eByEdge);
    crease->SetReferenceMode(FbxLayerElement::eDirect);
    crease->GetDirectArray().Storage() = {0.1, 0.2, 0.3, 0.4};
    mesh->GetLayer(0)->SetEdgeCrease(crease);

    FbxGeometryConverter(manager).Triangulate(scene, true, false);
    // Four outline edges and the one new diagonal.
    ASSERT_EQ(mesh->GetMeshEdgeCount(), 5);
    ASSERT_EQ(crease->GetDirectArray().GetCount(), 5);
    // A multiset leaves the order of the rebuilt edges open. The outline edges keep their creases
    // and the diagonal, which had none, gets 0.
    std::multiset<double> values(crease->GetDirectArray().Storage().begin(), crease->GetDirectArray().Storage().end());
    EXPECT_EQ(values, (std::multiset<double>{0.0, 0.1, 0.2, 0.3, 0.4}));
}

// A mesh of every kind of polygon (triangles, convex, degenerate and
// concave quads, a concave outline after a larger one, a corner outside the
// control points, which stands at the origin) comes out as its polygons do
// one at a time, each corner keeping its per-corner value; an element that
// maps by polygon follows when it is on a second layer only.
// Once as they are, and repeated into a mesh large enough to be
// triangulated in pieces on several threads.
TEST_F(SceneFixture, MeshPolygonsComeOutAsEachPolygonAlone)
{
    const std::vector<std::vector<double>> pts = {
        {0, 0, 0},    {1, 0, 0},    {1, 1, 0},   {0, 1, 0},    // 0-3 a square
        {2, -0.5, 0}, {4, 0, 0},    {2, 0.5, 0},               // 4-6 with 0: a kite
        {2, 1, 0},    {0, 0.5, 0},  {-2, 1, 0},                // 7-9 with 0: a dart
        {4, 3, 0},    {2, 1, 1e-9}, {0, 3, 0},   {1, 1.5, 0},  // 10-13 arrow corners
        {0, 0, 5},    {0, 0, 6},    {0, 0, 7},   {0, 0, 8},    // 14-17 a line as a quad
        {NAN, 0, 0}};                                          // 18 not a number
    const std::vector<std::vector<int>> polygons = {{0, 1, 2},
                                                    {0, 1, 2, 3},
                                                    {0, 4, 5, 6},
                                                    {0, 7, 8, 9},
                                                    {0, 5, 10, 11, 12, 13, 3, 8},
                                                    {14, 15, 16, 17},
                                                    {0, 5, 10, 11, 12, 13},
                                                    {0, 1, 18, 3},
                                                    {0, 1, 99, 3},
                                                    {18, 1, 2},
                                                    {2, 3, 0, 1, 4},
                                                    {0, 1}};
    // One round has 12 polygons with 51 corners and yields 27 triangles; 7000 rounds have 84000
    // polygons and yield 189000.
    for (size_t repeat : {size_t(1), size_t(7000)}) {
        FbxMesh* mesh = FbxMesh::Create(scene, "mesh");
        node->SetNodeAttribute(mesh);
        mesh->InitControlPoints(int(pts.size()));
        for (size_t i = 0; i < pts.size(); ++i)
            mesh->SetControlPointAt(FbxVector4(pts[i][0], pts[i][1], pts[i][2]), int(i));
        // Set directly: the file-index reader would replace the outside index 99.
        mesh->PolygonVertexStorage().clear();
        // The starts open with 0 and gain the running corner count after each polygon, as in 0, 3,
        // 7, 11. Polygon p spans start[p] up to start[p + 1], so there is one entry more than
        // there are polygons.
        mesh->PolygonStartStorage().assign(1, 0);
        for (size_t p = 0; p < polygons.size() * repeat; ++p) {
            for (int c : polygons[p % polygons.size()]) mesh->PolygonVertexStorage().push_back(c);
            mesh->PolygonStartStorage().push_back(int(mesh->PolygonVertexStorage().size()));
        }
        const std::vector<int> oldPv = mesh->PolygonVertexStorage();
        mesh->CreateLayer();
        mesh->CreateLayer();
        FbxLayerElementNormal* corner = FbxLayerElementNormal::Create(mesh, "");
        corner->SetMappingMode(FbxLayerElement::eByPolygonVertex);
        // The x of each normal is its old corner number, so a triangle corner tells which corner
        // it was copied from.
        for (size_t k = 0; k < oldPv.size(); ++k) corner->GetDirectArray().Add(FbxVector4(double(k), 0, 0));
        mesh->GetLayer(0)->SetNormals(corner);
        FbxLayerElementSmoothing* smooth = FbxLayerElementSmoothing::Create(mesh, "");
        smooth->SetMappingMode(FbxLayerElement::eByPolygon);
        // Ten times the polygon number, so each triangle names the polygon it came from.
        for (size_t p = 0; p < polygons.size() * repeat; ++p) smooth->GetDirectArray().Add(int(p) * 10);
        mesh->GetLayer(1)->SetSmoothing(smooth);

        ASSERT_TRUE(FbxGeometryConverter(manager).TriangulateInPlace(mesh));

        // The counter t runs over the mesh's triangles, and begin is the number of the current
        // polygon's first corner before the conversion.
        int t = 0, begin = 0;
        for (size_t p = 0; p < polygons.size() * repeat; ++p) {
            const std::vector<int>& polygon = polygons[p % polygons.size()];
            const int n = int(polygon.size());
            std::vector<double> points;
            // Gives the single-polygon call the same positions the mesh uses, with the origin for
            // index 99, which lies beyond the 19 control points.
            for (int c : polygon)
                for (int a = 0; a < 3; ++a) points.push_back(c < int(pts.size()) ? pts[size_t(c)][a] : 0.0);
            int alone[16][3];
            const int count =
                FbxGeometryConverter::TriangulatePolygon(reinterpret_cast<const double(*)[3]>(points.data()), n, alone);
            // The count depends on the number of corners alone: outlines with no area or with a
            // NaN corner also give n - 2.
            EXPECT_EQ(count, n >= 3 ? n - 2 : 0) << p;
            for (int k = 0; k < count; ++k, ++t) {
                // Stops before reading past the end if the mesh came out with too few triangles;
                // the comparison of t after the loop catches extra ones.
                ASSERT_LT(t, mesh->GetPolygonCount());
                ASSERT_EQ(smooth->GetDirectArray().GetAt(t), int(p) * 10) << p;
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(mesh->GetPolygonVertex(t, c), polygon[size_t(alone[k][c])]) << p << " " << k;
                    // The corners in alone count within the polygon, so begin turns them into old
                    // mesh corners. The kite begins at corner 7 and its first triangle, number 3
                    // in the mesh, runs from local corner 1 to 3, so entries 9 and 11 must hold 8
                    // and 10.
                    ASSERT_EQ(corner->GetDirectArray().GetAt(t * 3 + c)[0], double(begin + alone[k][c])) << p;
                }
            }
            // Advances for the dropped two-corner polygon as well, because its corners had normals
            // too.
            begin += n;
        }
        EXPECT_EQ(t, mesh->GetPolygonCount()) << repeat;
        EXPECT_EQ(mesh->GetPolygonVertexCount(), 3 * t) << repeat;
    }
    // A quad without area is fanned from its first corner.
    int line[2][3];
    // The points lie along z, and both diagonals are 2 long, so neither area nor length favours a
    // split.
    const double ln[4][3] = {{0, 0, 5}, {0, 0, 6}, {0, 0, 7}, {0, 0, 8}};
    ASSERT_EQ(FbxGeometryConverter::TriangulatePolygon(ln, 4, line), 2);
    EXPECT_EQ(std::vector<int>(&line[0][0], &line[0][0] + 6), (std::vector<int>{0, 1, 2, 0, 2, 3}));
}

TEST_F(SceneFixture, NurbsBecomeAMeshOverTheirControlNet)
{
    FbxNurbs* nurbs = FbxNurbs::Create(scene, "surface");
    node->SetNodeAttribute(nurbs);
    nurbs->InitControlPoints(12);
    for (int v = 0; v < 3; ++v)
        for (int u = 0; u < 4; ++u) nurbs->SetControlPointAt(FbxVector4(u, v, 0), u + 4 * v);
    // Four points in u and three in v, with u running fastest, which matches the u + 4 * v index
    // above.
    nurbs->SetCounts(4, 3);
    FbxSkin* skin = FbxSkin::Create(scene, "skin");
    nurbs->AddDeformer(skin);

    FbxGeometryConverter converter(manager);
    EXPECT_TRUE(converter.Triangulate(scene, true, false));
    FbxMesh* mesh = node->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 12);
    // The open net has 3 * 2 cells, each giving two triangles.
    EXPECT_EQ(mesh->GetPolygonCount(), 12);
    EXPECT_EQ(mesh->GetDeformerCount(FbxDeformer::eSkin), 1);
    // The skin has moved to the new mesh rather than being shared with the surface it replaces.
    EXPECT_EQ(nurbs->GetDeformerCount(), 0);

    // Closed in u: the seam is bridged too.
    FbxNode* other = FbxNode::Create(scene, "tube");
    scene->GetRootNode()->AddChild(other);
    FbxNurbs* tube = FbxNurbs::Create(scene, "tube");
    other->SetNodeAttribute(tube);
    tube->InitControlPoints(8);
    tube->SetCounts(4, 2);
    // A closed direction adds cells from the last column back to the first: 4 * 1 cells give 8
    // triangles, where an open net would give 6.
    tube->mFormU = "Periodic";
    EXPECT_TRUE(converter.Triangulate(scene, true, false));
    ASSERT_NE(other->GetMesh(), nullptr);
    EXPECT_EQ(other->GetMesh()->GetPolygonCount(), 8);
}


TEST_F(SceneFixture, OpenNurbsVerticesLieOnTheSurface)
{
    // A cubic Bezier patch in u (y rises to 1 in the middle), linear in v.
    FbxNurbs* nurbs = FbxNurbs::Create(scene, "patch");
    node->SetNodeAttribute(nurbs);
    nurbs->InitControlPoints(8);
    const double y[4] = {0, 1, 1, 0};
    for (int v = 0; v < 2; ++v)
        for (int u = 0; u < 4; ++u) nurbs->SetControlPointAt(FbxVector4(u, y[u], v, 1), u + 4 * v);
    nurbs->SetCounts(4, 2);
    // Order is degree plus one: cubic in u, linear in v. Each knot vector needs count plus order
    // entries, 4 + 4 = 8 and 2 + 2 = 4.
    nurbs->SetOrder(4, 2);
    // Repeating the end knots four times pins the curve to its first and last control points and
    // makes it a single Bezier segment over 0 to 1.
    nurbs->UKnots() = {0, 0, 0, 0, 1, 1, 1, 1};
    nurbs->VKnots() = {0, 0, 1, 1};
    FbxGeometryConverter(manager).Triangulate(scene, true, false);
    FbxMesh* mesh = node->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // Ends stay on their control points; the inner ones move onto the curve
    // at u = 1/3 and 2/3: x = 3u, y = 3u(1-u).
    FbxVector4 expected[4] = {FbxVector4(0, 0, 0), FbxVector4(1, 2.0 / 3.0, 0), FbxVector4(2, 2.0 / 3.0, 0),
                              FbxVector4(3, 0, 0)};
    for (int v = 0; v < 2; ++v)
        for (int u = 0; u < 4; ++u) {
            // Vertices keep the order of the control net. The second point of a row has control
            // height 1, but the curve at u = 1/3 has 3 * 1/3 * 2/3 = 2/3, so a mesh that merely
            // copied the net fails here.
            FbxVector4 p = mesh->GetControlPointAt(u + 4 * v);
            for (int c = 0; c < 2; ++c) EXPECT_NEAR(p[c], expected[u][c], 1e-12) << u << " " << v;
            EXPECT_NEAR(p[2], v, 1e-12);
        }
    EXPECT_EQ(mesh->GetPolygonCount(), 6);
}

// The sample scene that Maya also saved triangulated: the same number of
// triangles and the same area.
double meshArea(FbxMesh* mesh)
{
    double a = 0;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        FbxVector4 p0 = mesh->GetControlPointAt(mesh->GetPolygonVertex(p, 0));
        // Fans each polygon from its first corner; a triangle takes just one step. The cross
        // product's length has no sign, so the sum is exact for triangles but would overcount a
        // concave polygon, and callers must triangulate first. Node transforms are not applied.
        for (int k = 1; k + 1 < mesh->GetPolygonSize(p); ++k) {
            FbxVector4 e1 = mesh->GetControlPointAt(mesh->GetPolygonVertex(p, k)) - p0;
            FbxVector4 e2 = mesh->GetControlPointAt(mesh->GetPolygonVertex(p, k + 1)) - p0;
            a += 0.5 * e1.CrossProduct(e2).Length();
        }
    }
    return a;
}

// Returns the first mesh in the scene's node order, or null when no node has one.
FbxMesh* firstMesh(FbxScene* scene)
{
    for (int i = 0; i < scene->GetNodeCount(); ++i)
        if (FbxMesh* m = scene->GetNode(i)->GetMesh()) return m;
    return nullptr;
}

TEST(FbxTriangulateFiles, MatchesTheAuthoringToolsTriangulation)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_triangulate_down_7500_binary.fbx");
    FbxManager* manager = FbxManager::Create();
    double areas[2] = {0, 0};
    int counts[2] = {0, 0};
    const char* files[2] = {"fbx-samples/maya_triangulate_down_7500_binary.fbx",
                            "fbx-samples/maya_triangulate_down_triangulated_7500_binary.fbx"};
    for (int f = 0; f < 2; ++f) {
        FbxScene* scene = FbxScene::Create(manager, "");
        FbxImporter* importer = FbxImporter::Create(manager, "");
        ASSERT_TRUE(importer->Initialize(fenwix_test::sharedPath(files[f]).c_str(), -1, nullptr)) << files[f];
        ASSERT_TRUE(importer->Import(scene)) << files[f];
        importer->Destroy();
        // The copy that was saved triangulated goes through the same call, which must leave its
        // triangles as they are for the comparison to mean anything.
        FbxGeometryConverter(manager).Triangulate(scene, true, false);
        FbxMesh* mesh = firstMesh(scene);
        ASSERT_NE(mesh, nullptr);
        counts[f] = mesh->GetPolygonCount();
        areas[f] = meshArea(mesh);
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) ASSERT_EQ(mesh->GetPolygonSize(p), 3);
    }
    EXPECT_EQ(counts[0], counts[1]);
    // The count is the same whichever diagonal is chosen, but the area of a quad that is not flat
    // depends on it, so this is the check that notices a different split. The tolerance is
    // relative, one millionth of the reference area.
    EXPECT_NEAR(areas[0], areas[1], 1e-6 * areas[1]);
    manager->Destroy();
}


// Every sample scene: afterwards only triangles, and every per-polygon and
// per-polygon-vertex array has one entry per triangle or corner.
template <class T>
void expectElementSized(const FbxLayerElementTemplate<T>* e, FbxMesh* mesh, const std::string& where)
{
    // A layer need not carry every kind of element.
    if (!e) return;
    // With an index array, the indices are what must match the polygons or corners; the direct
    // array may then have any length. Elements mapped in other ways, such as by control point, are
    // not checked.
    int entries = e->UsesIndexArray() ? e->GetIndexArray().GetCount() : e->GetDirectArray().GetCount();
    if (e->GetMappingMode() == FbxLayerElement::eByPolygon) {
        EXPECT_EQ(entries, mesh->GetPolygonCount()) << where;
    }
    if (e->GetMappingMode() == FbxLayerElement::eByPolygonVertex) {
        EXPECT_EQ(entries, mesh->GetPolygonVertexCount()) << where;
    }
}

TEST(FbxTriangulateFiles, EverySampleSceneBecomesTriangles)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_triangulate_down_7500_binary.fbx");
    std::string dir = fenwix_test::sharedPath("fbx-samples");
    std::vector<std::string> files = FbxTestFilesIn(dir);
    ASSERT_FALSE(files.empty());
    int meshes = 0;
    for (const std::string& file : files) {
        FbxManager* manager = FbxManager::Create();
        FbxScene* scene = FbxScene::Create(manager, "");
        FbxImporter* importer = FbxImporter::Create(manager, "");
        // Import runs only if Initialize succeeded. A file that fails either step is passed over,
        // not counted as an error.
        bool ok = importer->Initialize((dir + "/" + file).c_str(), -1, nullptr) && importer->Import(scene);
        importer->Destroy();
        if (ok) {
            FbxGeometryConverter(manager).Triangulate(scene, true, false);
            for (int i = 0; i < scene->GetNodeCount(); ++i) {
                FbxNode* node = scene->GetNode(i);
                // A node can hold several attributes, so all are examined and not just the default
                // one.
                for (int a = 0; a < node->GetNodeAttributeCount(); ++a) {
                    FbxNodeAttribute* attr = node->GetNodeAttributeByIndex(a);
                    // The casts give null for another type, so this demands that no NURBS or patch
                    // is left in the scene.
                    EXPECT_FALSE(FbxCast<FbxNurbs>(attr) || FbxCast<FbxPatch>(attr)) << file;
                    FbxMesh* mesh = FbxCast<FbxMesh>(attr);
                    if (!mesh) continue;
                    ++meshes;
                    for (int p = 0; p < mesh->GetPolygonCount(); ++p) ASSERT_EQ(mesh->GetPolygonSize(p), 3) << file;
                    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
                        FbxLayer* layer = mesh->GetLayer(l);
                        std::string where = file + " " + node->GetName() + " layer " + std::to_string(l);
                        expectElementSized(layer->GetNormals(), mesh, where + " normals");
                        expectElementSized(layer->GetMaterials(), mesh, where + " materials");
                        expectElementSized(layer->GetUVs(), mesh, where + " uvs");
                        expectElementSized(layer->GetVertexColors(), mesh, where + " colors");
                        expectElementSized(layer->GetSmoothing(), mesh, where + " smoothing");
                    }
                }
            }
        }
        // Each file has its own manager, so its scene is released before the next file is loaded.
        manager->Destroy();
    }
    // Files that do not load are skipped silently, so without this minimum the test would pass
    // even if none loaded.
    EXPECT_GT(meshes, 300);
}

} // namespace
