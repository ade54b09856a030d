// Meshes: control points, polygons, layer elements in their mapping and
// reference modes, and bad indices from files.
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestFiles.h"
#include "fbx/tests/support/FbxTestImport.h"

#include "testing/FenwixTest.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using Import = FbxTestImport;

using fbx_test::sample;

using fbx_test::writeTemp;

} // namespace

// One cube, saved as 6.1 and 7.5 and in both encodings, must come out of the reader with identical
// counts, modes and index values, so a difference between the two layouts shows up under the
// file's name.
TEST(FbxMeshFile, CountsPolygonsAndLayerModes)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_textured_cube_7500_ascii.fbx");
    for (const char* file : {"maya_textured_cube_7500_ascii.fbx", "maya_textured_cube_7500_binary.fbx",
                             "maya_textured_cube_6100_ascii.fbx", "maya_textured_cube_6100_binary.fbx"}) {
        Import in;
        ASSERT_TRUE(in.load(sample(file))) << file << ": " << in.error;
        FbxMesh* m = in.mesh("pCube1");
        ASSERT_NE(m, nullptr) << file;
        EXPECT_EQ(m->GetControlPointsCount(), 8);
        EXPECT_EQ(m->GetPolygonCount(), 6);
        // Six quads of four corners make 24 polygon vertices, although the cube has only eight
        // control points.
        EXPECT_EQ(m->GetPolygonVertexCount(), 24);
        // PolygonVertexIndex: 0,1,3,-3, 2,3,5,-5, ...
        EXPECT_EQ(m->GetPolygonSize(0), 4);
        // A negative entry closes its polygon and holds -i - 1, so -3 reads back as control point
        // 2 and -5 as 4.
        EXPECT_EQ(m->GetPolygonVertex(0, 0), 0);
        EXPECT_EQ(m->GetPolygonVertex(0, 3), 2);
        EXPECT_EQ(m->GetPolygonVertex(1, 3), 4);
        // Corner 4 is one past the end of a quad and polygon 6 one past the last, and both must
        // give -1 rather than a neighbour's index.
        EXPECT_EQ(m->GetPolygonVertex(0, 4), -1);
        EXPECT_EQ(m->GetPolygonVertex(6, 0), -1);
        EXPECT_EQ(m->GetPolygonSize(-1), -1);
        FbxLayer* l = m->GetLayer(0);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(m->GetLayer(99), nullptr);
        ASSERT_NE(l->GetNormals(), nullptr);
        EXPECT_EQ(l->GetNormals()->GetMappingMode(), FbxLayerElement::eByPolygonVertex);
        EXPECT_EQ(l->GetNormals()->GetReferenceMode(), FbxLayerElement::eDirect);
        // Direct by polygon vertex means no index array stands in between, so there is one normal
        // for each of the 24 corners.
        EXPECT_EQ(l->GetNormals()->GetDirectArray().GetCount(), 24);
        FbxLayerElementUV* uv = l->GetUVs(FbxLayerElement::eTextureDiffuse);
        ASSERT_NE(uv, nullptr) << file;
        EXPECT_STREQ(uv->GetName(), "map1");
        EXPECT_EQ(uv->GetMappingMode(), FbxLayerElement::eByPolygonVertex);
        EXPECT_EQ(uv->GetReferenceMode(), FbxLayerElement::eIndexToDirect);
        // The 24 corners share 14 stored UVs through the index array, so here the index count
        // follows the corners and the direct count does not.
        EXPECT_EQ(uv->GetDirectArray().GetCount(), 14);
        EXPECT_EQ(uv->GetIndexArray().GetCount(), 24);
        // UVIndex: 0,1,3,2, 2,3,5,4, ...
        EXPECT_EQ(m->GetTextureUVIndex(0, 2), 3);
        // Polygon 1 starts after the four corners of polygon 0, so its corner 3 is entry 4 + 3 = 7
        // of UVIndex, which is 4.
        EXPECT_EQ(m->GetTextureUVIndex(1, 3), 4);
        EXPECT_EQ(m->GetTextureUVIndex(9, 0), -1);
        FbxLayerElementMaterial* mat = l->GetMaterials();
        ASSERT_NE(mat, nullptr);
        EXPECT_EQ(mat->GetMappingMode(), FbxLayerElement::eAllSame);
        EXPECT_EQ(mat->GetReferenceMode(), FbxLayerElement::eIndexToDirect);
        // With eAllSame a single index serves the whole mesh. The count is asserted because the
        // next check reads entry 0.
        ASSERT_EQ(mat->GetIndexArray().GetCount(), 1);
        EXPECT_EQ(mat->GetIndexArray().GetAt(0), 0);
        FbxVector4 normal;
        // The normal comes back through the reference argument, and the return value tells whether
        // one was found.
        EXPECT_TRUE(m->GetPolygonVertexNormal(0, 0, normal));
        EXPECT_NEAR(normal.Length(), 1.0, 1e-6);
        // Out of range reads give zero values instead of reading past the data.
        EXPECT_EQ(uv->GetDirectArray().GetAt(14), FbxVector2(0, 0));
        EXPECT_EQ(uv->GetDirectArray().GetAt(-1), FbxVector2(0, 0));
    }
}

// The inner block ends the first import before the second begins, so the two files share no scene.
// Both meshes are fetched by type, which needs no node name.
TEST(FbxMeshFile, OtherModesAndSeveralUVSets)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_edge_smoothing_7500_ascii.fbx");
    {
        Import in;
        ASSERT_TRUE(in.load(sample("maya_edge_smoothing_7500_ascii.fbx"))) << in.error;
        FbxMesh* m = in.scene->GetSrcObject<FbxMesh>(0);
        ASSERT_NE(m, nullptr);
        FbxLayerElementSmoothing* s = m->GetLayer(0)->GetSmoothing();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetMappingMode(), FbxLayerElement::eByEdge);
        // By-edge mapping takes its length from the mesh's edges and not from its polygon
        // vertices, so the two counts must agree.
        EXPECT_EQ(s->GetDirectArray().GetCount(), m->GetMeshEdgeCount());
    }
    Import in;
    ASSERT_TRUE(in.load(sample("maya_uv_sets_7500_ascii.fbx"))) << in.error;
    FbxMesh* m = in.scene->GetSrcObject<FbxMesh>(0);
    ASSERT_NE(m, nullptr);
    // The count is taken over the whole mesh, while the next check asks layer 0 alone.
    EXPECT_GE(m->GetElementUVCount(), 2);
    EXPECT_NE(m->GetLayer(0)->GetUVs(), nullptr);
}

// A file with bad indices still loads: the reader leaves a warning in the scene and a mesh whose
// polygon vertices can all be used to index the control points.
TEST(FbxMeshFile, BadIndicesAreReportedNotFollowed)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/synthetic_by_vertex_bad_index_7500_ascii.fbx");
    for (const char* file : {"synthetic_by_vertex_bad_index_7500_ascii.fbx", "synthetic_by_vertex_overflow_7500_ascii.fbx",
                             "synthetic_missing_mapping_7500_ascii.fbx"}) {
        Import in;
        ASSERT_TRUE(in.load(sample(file))) << file << ": " << in.error;
        EXPECT_FALSE(in.scene->GetImportWarnings().empty()) << file;
        FbxMesh* m = in.scene->GetSrcObject<FbxMesh>(0);
        ASSERT_NE(m, nullptr);
        // Every polygon vertex names a control point.
        for (int i = 0; i < m->GetPolygonVertexCount(); ++i) {
            // The array holds decoded indices, so the negative end marks of the file must not
            // appear in it.
            EXPECT_GE(m->GetPolygonVertices()[i], 0);
            EXPECT_LT(m->GetPolygonVertices()[i], m->GetControlPointsCount());
        }
    }
}

// A hand-written file puts several kinds of damage into one mesh, to show which values are
// replaced, which are kept as they stand and which elements are left out.
TEST(FbxMeshFixture, DamagedPolygonsAndElements)
{
    // Three control points meet the indices 0,1,-3,7,2, so the first polygon is 0,1,2 and the tail
    // 7,2 has no end mark. The UV element holds two pairs but is indexed by 0,1,5,-2,1.
    const char* text =
        "; FBX 7.4.0 project file\n"
        "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
        "Objects:  {\n"
        "\tGeometry: 1, \"Geometry::g\", \"Mesh\" {\n"
        "\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,1,0\n\t\t}\n"
        "\t\tPolygonVertexIndex: *5 {\n\t\t\ta: 0,1,-3,7,2\n\t\t}\n"
        "\t\tLayerElementUV: 0 {\n\t\t\tName: \"uv\"\n"
        "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
        "\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
        "\t\t\tUV: *4 {\n\t\t\t\ta: 0,0,1,1\n\t\t\t}\n"
        "\t\t\tUVIndex: *5 {\n\t\t\t\ta: 0,1,5,-2,1\n\t\t\t}\n\t\t}\n"
        "\t\tLayerElementNormal: 0 {\n\t\t\tMappingInformationType: \"Sideways\"\n\t\t}\n"
        "\t\tLayer: 7 {\n\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementUV\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n\t\t}\n"
        "\t}\n"
        "\tModel: 2, \"Model::m\", \"Mesh\" {\n\t}\n"
        "}\n"
        "Connections:  {\n\tC: \"OO\",1,2\n\tC: \"OO\",2,0\n}\n";
    Import in;
    ASSERT_TRUE(in.load(writeTemp("badmesh.fbx", text))) << in.error;
    // The lookup goes by the Model's name "m"; the Geometry joined to it is called "g".
    FbxMesh* m = in.mesh("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetControlPointsCount(), 3);
    ASSERT_EQ(m->GetPolygonCount(), 2);  // the unterminated tail is a polygon of its own
    EXPECT_EQ(m->GetPolygonSize(1), 2);
    EXPECT_EQ(m->GetPolygonVertex(1, 0), 0);  // 7 is not a control point: replaced by 0
    EXPECT_EQ(m->GetPolygonVertex(1, 1), 2);
    // The UV element sits in layer 7 as the file says; the normals without a
    // known mapping were skipped.
    ASSERT_EQ(m->GetLayerCount(), 8);
    // Layers 0 to 6 exist only to make number 7 reachable, so they carry no UVs.
    EXPECT_EQ(m->GetLayer(0)->GetUVs(), nullptr);
    FbxLayerElementUV* uv = m->GetLayer(7)->GetUVs();
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(m->GetLayer(7)->GetNormals(), nullptr);
    // Unlike the polygon's 7, the UV index 5 is kept as the file states it, so code that reads the
    // index array itself must check it against the direct array.
    EXPECT_FALSE(uv->GetDirectArray().IsValidIndex(uv->GetIndexArray().GetAt(2)));
    FbxVector2 value(9, 9);
    // Entries 2 and 3 hold 5 and -2, and neither names one of the two UVs, so the lookup fails.
    // Entry 1 holds 1 and gives the second pair, (1, 1), which cannot be confused with the
    // starting 9,9.
    EXPECT_FALSE(uv->GetMappedValue(2, value));
    EXPECT_FALSE(uv->GetMappedValue(3, value));
    EXPECT_TRUE(uv->GetMappedValue(1, value));
    EXPECT_EQ(value, FbxVector2(1, 1));
    EXPECT_GE(in.scene->GetImportWarnings().size(), 3u);
}

// Polygons are built by BeginPolygon, one AddPolygon for each corner, then EndPolygon, with no
// file involved.
TEST(FbxMeshBuild, PolygonsFromCode)
{
    FbxManager* manager = FbxManager::Create();
    FbxMesh* m = FbxMesh::Create(manager, "built");
    m->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) m->SetControlPointAt(FbxVector4(i, 0, 0), i);
    // The layer has to exist before GetLayer(0) can take the material element below.
    m->CreateLayer();
    FbxLayerElementMaterial* mat = FbxLayerElementMaterial::Create(m, "");
    // The element is in place and mapped by polygon before the first BeginPolygon, whose argument
    // is recorded as that polygon's material index.
    mat->SetMappingMode(FbxLayerElement::eByPolygon);
    mat->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    m->GetLayer(0)->SetMaterials(mat);
    m->BeginPolygon(1);
    for (int i : {0, 1, 2}) m->AddPolygon(i);
    m->EndPolygon();
    m->BeginPolygon(0);
    for (int i : {0, 2, 3}) m->AddPolygon(i);
    m->EndPolygon();
    EXPECT_EQ(m->GetPolygonCount(), 2);
    EXPECT_TRUE(m->IsTriangleMesh());
    EXPECT_EQ(m->GetPolygonVertex(1, 2), 3);
    // Two polygons leave two indices, 1 and then 0, in the order they were begun.
    EXPECT_EQ(mat->GetIndexArray().GetCount(), 2);
    EXPECT_EQ(mat->GetIndexArray().GetAt(0), 1);
    manager->Destroy();
}

// An element shorter than its mapping needs is noted once, for the kinds
// whose length is checked (normals, binormals, tangents, UVs, colours: their
// index array when indexed, else their data), and for no other kind.
TEST(FbxMeshFixture, ShortElementsAreNoted)
{
    // Builds one layer element mapped by polygon vertex. A null index leaves the index record out,
    // as a direct element needs none.
    auto element = [](const char* record, const char* ref, const char* data, const std::string& values,
                      const char* index, const std::string& indices) {
        std::string s = std::string("\t\t") + record +
                        ": 0 {\n\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
                        "\t\t\tReferenceInformationType: \"" +
                        ref + "\"\n\t\t\t" + data + ": " + values + "\n";
        if (index) s += std::string("\t\t\t") + index + ": " + indices + "\n";
        return s + "\t\t}\n";
    };
    std::string text = "; FBX 7.4.0 project file\n"
                       "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
                       "Objects:  {\n"
                       "\tGeometry: 1, \"Geometry::g\", \"Mesh\" {\n"
                       "\t\tVertices: 0,0,0,1,0,0,0,1,0\n\t\tPolygonVertexIndex: 0,1,-3\n";
    // A triangle: every element below needs three values.
    text += element("LayerElementNormal", "Direct", "Normals", "0,0,1,0,0,1", nullptr, "");
    // Three binormals are present but only two indices, so the index array decides and this one is
    // noted.
    text += element("LayerElementBinormal", "IndexToDirect", "Binormals", "0,1,0,0,1,0,0,1,0", "BinormalsIndex", "0,1");
    // One tangent is enough here because all three indices point to it, so no note is expected.
    text += element("LayerElementTangent", "IndexToDirect", "Tangents", "1,0,0", "TangentsIndex", "0,0,0");
    // Four numbers make two UV pairs, one short of the three corners.
    text += element("LayerElementUV", "Direct", "UV", "0,0,1,1", nullptr, "");
    text += element("LayerElementColor", "IndexToDirect", "Colors", "1,1,1,1", "ColorIndex", "0");
    // Smoothing is short as well, with one value for three corners, but its length is not checked.
    text += element("LayerElementSmoothing", "Direct", "Smoothing", "1", nullptr, "");
    text += "\t}\n\tModel: 2, \"Model::m\", \"Mesh\" {\n\t}\n}\n"
            "Connections:  {\n\tC: \"OO\",1,2\n\tC: \"OO\",2,0\n}\n";
    Import in;
    ASSERT_TRUE(in.load(writeTemp("short_elements_7400_ascii.fbx", text))) << in.error;
    std::vector<std::string> expected;
    for (const char* noted :
         {"LayerElementNormal has 2", "LayerElementBinormal has 2", "LayerElementUV has 2", "LayerElementColor has 1"})
        expected.push_back(std::string("geometry \"g\": ") + noted + " values where its mapping needs 3");
    std::vector<std::string> lengths;
    // Only the length notes are gathered, so other warnings cannot disturb the comparison.
    for (const std::string& w : in.scene->GetImportWarnings())
        if (w.find("where its mapping needs") != std::string::npos) lengths.push_back(w);
    // Comparing whole vectors fixes the order and also catches a repeated note or one for the
    // tangents or smoothing.
    EXPECT_EQ(lengths, expected);
}
