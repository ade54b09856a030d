/*
 * Builds small FBX scenes in memory, runs BuildFinalModel on them and checks the bodies, bones,
 * polygons, materials and light records that come out. The helpers at the top attach UVs and
 * materials to a mesh, which has to happen before the build reads the scene. The node tables, the
 * record of material warnings and the message list are global, so whoever builds more than one
 * model must clear the tables between builds. Later tests load sample files, or compare a plain
 * build with one made after the scene was re-keyed. The last one runs the converter program and
 * compares its output with the scene's own points, frame by frame.
 */
#include "ModelTestScene.h"
#include "converter/FinalModel.h"
#include "converter/MaterialsLights.h"
#include "converter/MeshLinks.h"
#include "converter/NodeTransform.h"
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/SceneFile.h"
#include "model/VaBody.h"
#include "model/VaBone.h"
#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "model/VaVertex.h"
#include "motion/VaAnimData.h"
#include "motion/VaFrameInterp.h"
#include "testing/FenwixTest.h"

#include <cmath>

namespace {

// The switches of BuildFinalModel that the fixture's tests vary. A test changes just the one it is
// about and leaves the others at these defaults.
struct Options {
    bool addMeshes = true;
    bool ignoreHidden = false;
    bool ignoreLights = false;
    bool bindZero = true;
};

// Each test fills the scene s, calls Build and then reads model and anim. The tables hold pointers
// to the nodes of s, so they are cleared at the end as well, before s goes away with the fixture.
struct FinalFixture : public ::testing::Test {
    void SetUp() override
    {
        ClearNodeTables();
        // Some material warnings are given once and then held back, so without this a test's
        // result could depend on the tests run before it.
        ResetPolygonMaterialWarnings();
    }
    void TearDown() override { ClearNodeTables(); }

    // The links are left empty because these scenes are built as they are, without re-keying. The
    // false before bindZero is the same in every build of this file.
    bool Build(Options o = Options())
    {
        MeshLinkTransforms links;
        return BuildFinalModel(model, anim, s.scene, links, o.addMeshes, o.ignoreHidden, o.ignoreLights,
                               false, o.bindZero);
    }
    VaBody* Body(const char* name) { return model.findBodyByName(name); }

    EvalTestScene s;
    VaModel model;
    VaAnimData anim;
};

// Without indices the UVs are direct, one for each corner in polygon order; with indices, each
// corner's entry picks a UV. Layer 0 is used without a check, so the mesh must already have it:
// call this after BuildMesh.
FbxLayerElementUV* AddUVs(FbxMesh* mesh, std::vector<FbxVector2> uvs, std::vector<int> indices = {})
{
    FbxLayerElementUV* e = FbxLayerElementUV::Create(mesh, "uv");
    e->SetMappingMode(FbxLayerElement::eByPolygonVertex);
    e->SetReferenceMode(indices.empty() ? FbxLayerElement::eDirect : FbxLayerElement::eIndexToDirect);
    // Assigning the storage replaces the whole array and does not check the indices against it,
    // which lets a test set up entries that point nowhere.
    e->GetDirectArray().Storage() = uvs;
    e->GetIndexArray().Storage() = indices;
    mesh->GetLayer(0)->SetUVs(e);
    return e;
}

// The order of the calls matters: the first material added to a node has index 0, the next 1, and
// a mesh's material element refers to these numbers. A texture is connected to DiffuseColor, where
// the build finds it.
FbxSurfaceLambert* AddMaterial(EvalTestScene& s, FbxNode* node, const char* name, FbxTexture* texture = nullptr)
{
    FbxSurfaceLambert* m = FbxSurfaceLambert::Create(s.scene, name);
    m->ShadingModel.Set(FbxString("Lambert"));
    if (texture) m->FindProperty("DiffuseColor").ConnectSrcObject(texture);
    node->AddMaterial(m);
    return m;
}

// Entry i of indices names the node material of polygon i. The entries are stored unchecked, so a
// test can pass numbers that match no material.
void ByPolygonMaterials(FbxMesh* mesh, std::vector<int> indices)
{
    FbxLayerElementMaterial* e = FbxLayerElementMaterial::Create(mesh, "");
    e->SetMappingMode(FbxLayerElement::eByPolygon);
    e->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    e->GetIndexArray().Storage() = indices;
    mesh->GetLayer(0)->SetMaterials(e);
}

// Four polygons go in and three come out. {0, 1, 1} has two different corners left and is dropped,
// so the later polygons move up: result 1 comes from {0, 0, 1, 1, 2, 2} and result 2 from the
// plain quad.
TEST_F(FinalFixture, DuplicateCornersAndDegeneratePolygons)
{
    FbxNode* node = s.node("mesh");
    BuildMesh(s.scene, node, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(1, 1, 0), FbxVector4(0, 1, 0)},
              {{0, 1, 2, 0}, {0, 1, 1}, {0, 0, 1, 1, 2, 2}, {0, 1, 2, 3}});
    ASSERT_TRUE(Build());
    VaBody* body = Body("mesh");
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->numPolygons(), 3);
    EXPECT_EQ(body->polygons()[0]->vertices().count(), 3);  // quad closing on its first corner
    EXPECT_EQ(body->polygons()[1]->vertices().count(), 3);  // repeated corners dropped
    EXPECT_EQ(body->polygons()[2]->vertices().count(), 4);
    // Id 1 is the material of polygons whose node has none. Material 2, for bones, is in the model
    // too, although this scene has no skeleton.
    EXPECT_EQ(body->polygons()[2]->materialId, 1);
    EXPECT_EQ(body->numTexturedPolygons(), 0);
    // Materials 1 and 2 only.
    EXPECT_EQ(model.materials().count(), 2);
    EXPECT_STREQ(model.findMaterialById(2)->name().c_str(), "bone_material");
}

TEST_F(FinalFixture, TexturePlacementAndClamp)
{
    FbxNode* node = s.node("mesh");
    FbxMesh* mesh = BuildMesh(s.scene, node, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)},
                              {{0, 1, 2}});
    AddUVs(mesh, {FbxVector2(0.5, 0.5), FbxVector2(0.5, 0.5), FbxVector2(0.5, 0.5)});
    FbxFileTexture* texture = FbxFileTexture::Create(s.scene, "tex");
    texture->SetFileName("/maps/skin.png");
    // All UVs are (0.5, 0.5). In u, the scale by 4 and the shift by 0.25 lead past 1 in either
    // order (2.25 or 3), so clamping gives exactly 1. In v, scale 1 and shift 0 leave 0.5, which
    // repeating does not change.
    texture->SetTranslation(0.25, 0);
    texture->SetScale(4, 1);
    texture->SetWrapMode(FbxTexture::eClamp, FbxTexture::eRepeat);
    AddMaterial(s, node, "skin", texture);
    ASSERT_TRUE(Build());
    VaBody* body = Body("mesh");
    ASSERT_EQ(body->numTexturedPolygons(), 1);
    const VaTexturedPolygon* p = body->texturedPolygons()[0];
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(p->textureCoords[k].s, 1.0f);
        EXPECT_FLOAT_EQ(p->textureCoords[k].t, 0.5f);
    }
    VaMaterial* m = model.findMaterialById(p->materialId);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name().c_str(), "skin");
    ASSERT_EQ(m->textures().count(), 1);
    // The texture's path is kept as it was set, folder included.
    EXPECT_STREQ(m->textures()[0].fileName().c_str(), "/maps/skin.png");
}

// The material and texture of a polygon are looked up once per entry of the
// material element's index array: every polygon still gets what its own
// entry (or its having none) gives, with the warnings said once.
TEST_F(FinalFixture, PolygonsOfOneMaterialEntryShareItsLookUp)
{
    // One way of giving materials to eight polygons on a node with m0, m1 and m2, and what must
    // come of it. The warnings are listed oldest first and compared as a whole, so an extra or
    // repeated message fails too.
    struct Case {
        const char* name;
        FbxLayerElement::EMappingMode mapping;
        FbxLayerElement::EReferenceMode reference;
        std::vector<int> indices;
        // In "bad entries", 5, -3 and -1 match none of the three materials and all give m0. The
        // second 5 and the -1 add no message of their own. In "by polygon direct" the polygon's
        // number is the index: 0, 1 and 2 find a material, and 3 to 7 fall back to m0.
        const char* materials;  // of polygons 0..7
        std::vector<std::string> warnings;
    } cases[] = {
        {"by polygon index",
         FbxLayerElement::eByPolygon,
         FbxLayerElement::eIndexToDirect,
         {2, 0, 1, 1, 0, 2, 1, 0},
         "m2 m0 m1 m1 m0 m2 m1 m0",
         {}},
        // Past the materials, negative, and no entry at all (the last).
        {"bad entries",
         FbxLayerElement::eByPolygon,
         FbxLayerElement::eIndexToDirect,
         {1, 5, -3, 1, -1, 5, 2},
         "m1 m0 m0 m1 m0 m0 m2 m0",
         {"INDEX_TO_DIRECT/BY_POLYGON: The mesh's materials direct array is empty.",
          "INDEX_TO_DIRECT/BY_POLYGON: The mesh's material's index is invalid (-3).",
          "Mesh \"mesh\" has material, texture-coordinate or control-point indices out of range; they were read "
          "as no material and (0, 0)."}},
        // Polygons past the index array take the first material as entry 0
        // does, but theirs is a bad index.
        {"short index array",
         FbxLayerElement::eByPolygon,
         FbxLayerElement::eIndexToDirect,
         {0, 1},
         "m0 m1 m0 m0 m0 m0 m0 m0",
         {"Mesh \"mesh\" has material, texture-coordinate or control-point indices out of range; they were read "
          "as no material and (0, 0)."}},
        {"by polygon direct",
         FbxLayerElement::eByPolygon,
         FbxLayerElement::eDirect,
         {},
         "m0 m1 m2 m0 m0 m0 m0 m0",
         {"Mesh \"mesh\" has material, texture-coordinate or control-point indices out of range; they were read "
          "as no material and (0, 0)."}},
        {"all same, by index",
         FbxLayerElement::eAllSame,
         FbxLayerElement::eIndexToDirect,
         {1},
         "m2 m2 m2 m2 m2 m2 m2 m2",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same once-only text, so the record of warnings and the messages
        // are reset for each case. The tables must go too, since they point to nodes of the
        // previous case's scene.
        ClearNodeTables();
        ResetPolygonMaterialWarnings();
        vtMessages.clear();
        EvalTestScene scene;
        FbxNode* node = scene.node("mesh");
        std::vector<FbxVector4> points;
        std::vector<std::vector<int>> polygons;
        for (int i = 0; i < 8; ++i) {
            // Polygon i has its first corner at x = i: for i = 3 the corners are (3, 0, 0), (4, 0,
            // 0) and (3, 1, 0). The position thus tells later which polygon a result came from.
            for (int k = 0; k < 3; ++k) points.push_back(FbxVector4(i + (k == 1), k == 2, 0));
            polygons.push_back({3 * i, 3 * i + 1, 3 * i + 2});
        }
        FbxMesh* mesh = BuildMesh(scene.scene, node, points, polygons);
        FbxFileTexture* t0 = FbxFileTexture::Create(scene.scene, "t0");
        t0->SetFileName("/maps/t0.png");
        FbxFileTexture* t2 = FbxFileTexture::Create(scene.scene, "t2");
        t2->SetFileName("/maps/t2.png");
        AddMaterial(scene, node, "m0", t0);
        AddMaterial(scene, node, "m1");
        AddMaterial(scene, node, "m2", t2);
        // Written out here and not through ByPolygonMaterials, because the mapping and reference
        // modes differ between the cases.
        FbxLayerElementMaterial* e = FbxLayerElementMaterial::Create(mesh, "");
        e->SetMappingMode(c.mapping);
        e->SetReferenceMode(c.reference);
        e->GetIndexArray().Storage() = c.indices;
        mesh->GetLayer(0)->SetMaterials(e);
        VaModel built;
        VaAnimData data;
        MeshLinkTransforms links;
        ASSERT_TRUE(BuildFinalModel(built, data, scene.scene, links, true, false, false, false, true));
        std::vector<std::string> names(8);
        const VaBody* body = built.findBodyByName("mesh");
        ASSERT_NE(body, nullptr);
        // Plain and textured polygons end up in separate lists, which loses their common order.
        // The x of the first vertex gives the polygon's number back, as the node is not moved. A
        // failed ASSERT leaves just the lambda; the name then stays empty and the comparison of
        // the joined names fails as well.
        auto note = [&](const VaPolygon* p, bool textured) {
            const int i = int(p->vertices()[0].x);
            ASSERT_TRUE(i >= 0 && i < 8);
            const VaMaterial* m = built.findMaterialById(p->materialId);
            ASSERT_NE(m, nullptr);
            names[size_t(i)] = m->name().c_str();
            // m0 and m2 carry textures: their polygons are textured.
            EXPECT_EQ(textured, names[size_t(i)] != "m1") << i;
        };
        for (const VaPolygon* p : body->polygons()) note(p, false);
        for (const VaTexturedPolygon* p : body->texturedPolygons()) note(p, true);
        std::string all;
        for (const std::string& n : names) all += (all.empty() ? "" : " ") + n;
        EXPECT_EQ(all, c.materials);
        std::vector<std::string> warnings;
        // The list runs from the newest message to the oldest, so inserting at the front restores
        // the order in which they were given.
        for (const VtMessage* m = vtMessages.top(); m; m = m->next())
            warnings.insert(warnings.begin(), m->text().c_str());
        EXPECT_EQ(warnings, c.warnings);
    }
    vtMessages.clear();
}

TEST_F(FinalFixture, FlatMeshPlanarCoordinatesAreFinite)
{
    // A texture but no UVs: planar coordinates from x and y; the quad lies
    // in the xz plane, so y has no extent.
    FbxNode* node = s.node("floor");
    BuildMesh(s.scene, node, {FbxVector4(0, 0, 0), FbxVector4(2, 0, 0), FbxVector4(2, 0, 2), FbxVector4(0, 0, 2)},
              {{0, 1, 2, 3}});
    FbxFileTexture* texture = FbxFileTexture::Create(s.scene, "tex");
    texture->SetFileName("/maps/floor.png");
    AddMaterial(s, node, "floor", texture);
    ASSERT_TRUE(Build());
    const VaTexturedPolygon* p = Body("floor")->texturedPolygons()[0];
    // The x values run from 0 to 2, so s is x / 2: 0, 1, 1, 0. For t the extent is 0, and a plain
    // division would be 0 / 0; the result must be exactly 0.
    const float expectedS[4] = {0, 1, 1, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(p->textureCoords[k].s, expectedS[k]);
        EXPECT_EQ(p->textureCoords[k].t, 0.0f);
    }
}

TEST_F(FinalFixture, UVsWithoutMaterialAndTextureOnlyPolygons)
{
    FbxNode* node = s.node("mesh");
    FbxMesh* mesh = BuildMesh(s.scene, node, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)},
                              {{0, 1, 2}});
    // The mesh has UVs but its node has no material. The polygon is still made as a textured one,
    // with the default material 1.
    AddUVs(mesh, {FbxVector2(0, 0), FbxVector2(1, 0), FbxVector2(std::nan(""), 1)});
    ASSERT_TRUE(Build());
    const VaTexturedPolygon* p = Body("mesh")->texturedPolygons()[0];
    EXPECT_EQ(p->materialId, 1);
    EXPECT_EQ(p->textureCoords[2].s, 0.0f);  // NaN read as 0
    EXPECT_EQ(p->textureCoords[1].s, 1.0f);
}

TEST_F(FinalFixture, SameNamedMaterialsShareOneModelMaterial)
{
    FbxNode* a = s.node("a");
    FbxNode* b = s.node("b");
    // Two separate FBX materials with the same name, one on each node. The build has to merge them
    // by name, since the objects differ.
    for (FbxNode* n : {a, b}) {
        BuildMesh(s.scene, n, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)}, {{0, 1, 2}});
        AddMaterial(s, n, "paint red");
    }
    ASSERT_TRUE(Build());
    int idA = Body("a")->polygons()[0]->materialId;
    EXPECT_EQ(idA, Body("b")->polygons()[0]->materialId);
    // Ids 1 and 2 are taken by the materials every model here gets, so the first one from the
    // scene is 3. The space in its name becomes an underscore.
    EXPECT_EQ(idA, 3);
    EXPECT_STREQ(model.findMaterialById(3)->name().c_str(), "paint_red");
    EXPECT_EQ(model.materials().count(), 3);
}

TEST_F(FinalFixture, LimbNodeChainBones)
{
    FbxNode* a = s.node("a", nullptr, EvalTestScene::kSkeleton);
    FbxNode* b = s.node("b", a, EvalTestScene::kSkeleton);
    FbxNode* c = s.node("c", b, EvalTestScene::kSkeleton);
    // The skeleton type is set explicitly, because the chain is to be made of limb nodes
    // throughout.
    for (FbxNode* n : {a, b, c}) n->GetSkeleton()->SetSkeletonType(FbxSkeleton::eLimbNode);
    b->LclTranslation.Set(FbxDouble3(0, 2, 0));
    c->LclTranslation.Set(FbxDouble3(0, 3, 0));
    ASSERT_TRUE(Build());
    ASSERT_EQ(Body("a")->numBones(), 1);
    // The bone of a ends at its child's joint, given in a's own frame, so it is b's local
    // translation (0, 2, 0) and not a world position.
    EXPECT_FLOAT_EQ(Body("a")->bones()[0]->secondPoint().y, 2.0f);
    EXPECT_EQ(Body("a")->bones()[0]->materialId, 2);
    ASSERT_EQ(Body("b")->numBones(), 1);
    EXPECT_FLOAT_EQ(Body("b")->bones()[0]->secondPoint().y, 3.0f);
    // A limb without children still gets a bone, but with no child joint to reach, its end stays
    // at y = 0.
    ASSERT_EQ(Body("c")->numBones(), 1);  // end bone
    EXPECT_FLOAT_EQ(Body("c")->bones()[0]->secondPoint().y, 0.0f);
    // The tables link nodes and bodies.
    int id = 0;
    // The two tables are inverses of each other: the node leads to the body's id, and that id
    // leads back to the node.
    ASSERT_TRUE(LookupNodeBodyId(nodeBodyIds(), b, id));
    EXPECT_EQ(id, Body("b")->id());
    EXPECT_EQ(bodyNodes()[id], b);
    // A body's global rest placement.
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystem(g, Body("c"));
    // Row 3 of the matrix holds the translation. The offsets down the chain add up: 0 + 2 + 3 = 5.
    EXPECT_FLOAT_EQ(g.m[3][1], 5.0f);
}

TEST_F(FinalFixture, NoGeometryKeepsBodiesBonesAndLights)
{
    FbxNode* root = s.node("root", nullptr, EvalTestScene::kSkeleton);
    FbxNode* mesh = s.node("mesh", root);
    BuildMesh(s.scene, mesh, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)}, {{0, 1, 2}});
    AddMaterial(s, mesh, "paint");
    FbxNode* lamp = s.node("lamp", nullptr, EvalTestScene::kLight);
    lamp->LclTranslation.Set(FbxDouble3(0, 4, 0));
    Options o;
    // Leaving out geometry is no reason to leave out nodes: the body "mesh" must exist, just
    // without polygons.
    o.addMeshes = false;
    ASSERT_TRUE(Build(o));
    EXPECT_NE(Body("mesh"), nullptr);
    EXPECT_EQ(Body("mesh")->numPolygons(), 0);
    // The count stays at the two built-in materials. "paint" is not brought over, since no polygon
    // uses it.
    EXPECT_EQ(model.materials().count(), 2);
    EXPECT_EQ(Body("root")->numBones(), 1);
    ASSERT_EQ(anim.subAnimations().count(), 1);
    // The lamp has no parent node, so its record's translation equals its local one, (0, 4, 0).
    VtPoint t;
    (*anim.subAnimations()[0])->translation(t);
    EXPECT_FLOAT_EQ(t.y, 4.0f);

    // -ignore_lights drops the light's body and record.
    VaModel other;
    VaAnimData otherAnim;
    // The same nodes are built a second time, into another model. Entries from the first build
    // would link them to the body ids of that model.
    ClearNodeTables();
    MeshLinkTransforms links;
    // After the links come addMeshes (off), ignoreHidden, ignoreLights (on), the fixed false and
    // bindZero. Two models are needed because the first still has to show the lamp.
    ASSERT_TRUE(BuildFinalModel(other, otherAnim, s.scene, links, false, false, true, false, true));
    EXPECT_EQ(other.findBodyByName("lamp"), nullptr);
    EXPECT_EQ(otherAnim.subAnimations().count(), 0);
}

// -ignore_lights: a light that carries a mesh keeps a plain body (no light
// record), and the mesh is a body below it with its polygons; a light with
// nothing but a null below is left out with the null.
TEST_F(FinalFixture, IgnoredLightsKeepTheMeshesBelowThem)
{
    FbxNode* lamp = s.node("lamp", nullptr, EvalTestScene::kLight);
    lamp->LclTranslation.Set(FbxDouble3(0, 4, 0));
    FbxNode* bulb = s.node("bulb", lamp, EvalTestScene::kMesh);
    bulb->LclTranslation.Set(FbxDouble3(1, 0, 0));
    BuildMesh(s.scene, bulb, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)}, {{0, 1, 2}});
    FbxNode* spot = s.node("spot", nullptr, EvalTestScene::kLight);
    // The null below the spot has no geometry and so gives no reason to keep either body, unlike
    // the bulb below the lamp.
    s.node("target", spot, EvalTestScene::kNull);
    Options o;
    o.ignoreLights = true;
    ASSERT_TRUE(Build(o));
    EXPECT_EQ(anim.subAnimations().count(), 0);
    EXPECT_EQ(Body("spot"), nullptr);
    EXPECT_EQ(Body("target"), nullptr);
    ASSERT_NE(Body("lamp"), nullptr);
    ASSERT_NE(Body("bulb"), nullptr);
    EXPECT_EQ(Body("bulb")->parent(), Body("lamp"));
    ASSERT_EQ(Body("bulb")->numPolygons(), 1);
    // The triangle stands where the scene has it: lamp (0, 4, 0) + bulb (1, 0, 0).
    VtCoordSystem global;
    VaGetBodyGlobalCoordSystem(global, Body("bulb"));
    // Corner 1 is (1, 0, 0) in the bulb's frame. With the bulb's offset of 1 its world x is 2, and
    // y = 4 comes from the lamp. Losing the lamp's body without passing on its placement would
    // give y = 0.
    const VaPolygon* p = Body("bulb")->polygons()[0];
    VtPoint corner;
    VtCoordSystemTransformPoint(corner, p->vertexArray[1], global);
    EXPECT_NEAR(corner.x, 2.0f, 1e-5);
    EXPECT_NEAR(corner.y, 4.0f, 1e-5);
    EXPECT_NEAR(corner.z, 0.0f, 1e-5);
}

TEST_F(FinalFixture, HiddenMeshesAreLeftOut)
{
    FbxNode* shown = s.node("shown");
    FbxNode* keyedOff = s.node("keyedOff");
    FbxNode* invisible = s.node("invisible");
    for (FbxNode* n : {shown, keyedOff, invisible})
        BuildMesh(s.scene, n, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)}, {{0, 1, 2}});
    // The keys hide this mesh at 0 s and show it at 1 s. It is left out all the same: being
    // visible later does not bring its polygons back.
    s.key(keyedOff->Show, nullptr, 0.0, 0.0);
    s.key(keyedOff->Show, nullptr, 1.0, 1.0);
    invisible->SetVisibility(false);
    Options o;
    o.ignoreHidden = true;
    ASSERT_TRUE(Build(o));
    EXPECT_EQ(Body("shown")->numPolygons(), 1);
    // Hiding removes the polygons alone. The bodies must still be found, or these lines would read
    // through a null pointer.
    EXPECT_EQ(Body("keyedOff")->numPolygons(), 0);
    EXPECT_EQ(Body("invisible")->numPolygons(), 0);
}

TEST_F(FinalFixture, DuplicateNamesAndBadPlacementsStopTheBuild)
{
    // Bodies are looked up by name, so two nodes of one name cannot both be represented. The build
    // returns false and leaves a pending error that names the node.
    s.node("twin");
    s.node("twin");
    EXPECT_FALSE(Build());
    ASSERT_TRUE(VtGlobalErrorPending());
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "Duplicate node name \"twin\".");
}

TEST_F(FinalFixture, MalformedIndicesWarnAndReadAsZero)
{
    // Each coordinate of the three points is 1 or 2. A 0 in the result can therefore come only
    // from the replacement of a bad index.
    FbxNode* node = s.node("broken");
    FbxMesh* mesh = BuildMesh(s.scene, node, {FbxVector4(1, 1, 1), FbxVector4(2, 1, 1), FbxVector4(1, 2, 1)},
                              {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}});
    AddMaterial(s, node, "only");
    // The node has a single material, index 0, so 5 lies past the end and -3 before the start.
    ByPolygonMaterials(mesh, {0, 5, -3});
    // There is one UV, so 0 is the only good index. The first polygon's corners have 0, 9 and -1:
    // one good entry, one too large and one negative.
    AddUVs(mesh, {FbxVector2(0.5, 0.5)}, {0, 9, -1, 0, 0, 0, 0, 0, 0});
    // The polygon-vertex array names a control point that does not exist.
    mesh->PolygonVertexStorage()[3] = 40;
    ASSERT_TRUE(Build());
    VaBody* body = Body("broken");
    ASSERT_EQ(body->numTexturedPolygons(), 3);
    const VaTexturedPolygon* first = body->texturedPolygons()[0];
    // Entry 3 of the polygon-vertex array is the first corner of the second polygon, since the
    // first triangle takes entries 0 to 2. The corner is kept and moved to the origin, so the
    // triangle count does not change.
    EXPECT_EQ(body->texturedPolygons()[1]->vertices()[0].x, 0.0f);  // the missing point: the origin
    // The good entry keeps its UV (0.5, 0.5), while its two bad neighbours read as 0. One bad
    // corner does not spoil the rest of its polygon.
    EXPECT_FLOAT_EQ(first->textureCoords[0].s, 0.5f);
    EXPECT_EQ(first->textureCoords[1].s, 0.0f);
    EXPECT_EQ(first->textureCoords[2].s, 0.0f);
    // No material for the bad indices: the node's first material applies.
    EXPECT_EQ(body->texturedPolygons()[1]->materialId, body->texturedPolygons()[0]->materialId);
    EXPECT_EQ(body->texturedPolygons()[2]->materialId, body->texturedPolygons()[0]->materialId);
    bool meshWarning = false;
    // A position of 0 means the text starts with these words. Other messages may stand in the list
    // too, so the whole of it is searched.
    for (const VtMessage* m = vtMessages.top(); m; m = m->next())
        if (std::string(m->text().c_str()).find("Mesh \"broken\" has") == 0) meshWarning = true;
    EXPECT_TRUE(meshWarning);
    // Bad indices give a warning, not an error: the build succeeds and nothing is left pending.
    EXPECT_FALSE(VtGlobalErrorPending());
}

// Each corner of a textured polygon takes the UV the mesh gives that corner
// (CornerUV), through whichever mapping and reference the UVs have, with
// direct and index arrays shorter than the corners and bad index entries
// (the warning then said once).
TEST_F(FinalFixture, CornersTakeTheirUVsInEveryMapping)
{
    // One layout of the UVs for twelve corners over six control points. directCount is how many
    // UVs exist, and the indices are stored as given. With 7 direct UVs, corners 7 to 11 have
    // none; with five entries by control point, point 5 has none; both must warn.
    struct Case {
        const char* name;
        FbxLayerElement::EMappingMode mapping;
        FbxLayerElement::EReferenceMode reference;
        int directCount;
        std::vector<int> indices;
        bool warns;
    } cases[] = {
        {"by polygon vertex, direct", FbxLayerElement::eByPolygonVertex, FbxLayerElement::eDirect, 12, {}, false},
        {"by polygon vertex, direct, short", FbxLayerElement::eByPolygonVertex, FbxLayerElement::eDirect, 7, {}, true},
        {"by polygon vertex, by index",
         FbxLayerElement::eByPolygonVertex,
         FbxLayerElement::eIndexToDirect,
         5,
         {4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 2, 2},
         false},
        {"by polygon vertex, bad and missing entries",
         FbxLayerElement::eByPolygonVertex,
         FbxLayerElement::eIndexToDirect,
         5,
         {4, 3, 9, 1, -1, 0, 1, 2},
         true},
        {"by control point, direct", FbxLayerElement::eByControlPoint, FbxLayerElement::eDirect, 6, {}, false},
        {"by control point, by index",
         FbxLayerElement::eByControlPoint,
         FbxLayerElement::eIndexToDirect,
         3,
         {2, 1, 0, 2, 1},
         true},
        {"by polygon vertex, index only",
         FbxLayerElement::eByPolygonVertex,
         FbxLayerElement::eIndex,
         12,
         {1, 2, 3},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearNodeTables();
        vtMessages.clear();
        EvalTestScene scene;
        VaModel built;
        VaAnimData builtAnim;
        FbxNode* node = scene.node("mesh");
        // Four triangles over six points: each corner its own number.
        FbxMesh* mesh = BuildMesh(scene.scene, node,
                                  {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(1, 1, 0), FbxVector4(0, 1, 0),
                                   FbxVector4(2, 0, 0), FbxVector4(2, 1, 0)},
                                  {{0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {1, 5, 2}});
        FbxLayerElementUV* e = FbxLayerElementUV::Create(mesh, "uv");
        e->SetMappingMode(c.mapping);
        e->SetReferenceMode(c.reference);
        // UV i is (0.125 * i, 1 - 0.0625 * i). The values differ for each i, are exact in binary,
        // and for the at most 12 entries used here are never (0, 0), which is what a bad index
        // reads as.
        for (int i = 0; i < c.directCount; ++i) e->GetDirectArray().Add(FbxVector2(0.125 * i, 1.0 - 0.0625 * i));
        e->GetIndexArray().Storage() = c.indices;
        mesh->GetLayer(0)->SetUVs(e);
        MeshLinkTransforms links;
        ASSERT_TRUE(BuildFinalModel(built, builtAnim, scene.scene, links, true, false, false, false, true));
        VaBody* body = built.findBodyByName("mesh");
        ASSERT_TRUE(body);
        ASSERT_EQ(body->numTexturedPolygons(), 4);
        for (int p = 0; p < 4; ++p)
            for (int k = 0; k < 3; ++k) {
                // CornerUV gives the expected value, so the test holds the build to the same rules
                // as that function. The only difference allowed is the narrowing to float, hence
                // the exact comparison.
                const FbxVector2 uv = CornerUV(mesh, p, k);
                // All four triangles are textured and none is degenerate, so polygon p of the mesh
                // is still entry p of the body's list.
                const VaTextureCoords& coords = body->texturedPolygons()[size_t(p)]->textureCoords[k];
                EXPECT_EQ(coords.s, float(uv[0])) << p << " " << k;
                EXPECT_EQ(coords.t, float(uv[1])) << p << " " << k;
            }
        // Counts the warnings instead of just looking for one, so a message repeated for each bad
        // corner fails as well.
        int warnings = 0;
        for (const VtMessage* m = vtMessages.top(); m; m = m->next())
            if (std::string(m->text().c_str()).find("Mesh \"mesh\" has") == 0) ++warnings;
        EXPECT_EQ(warnings, c.warns ? 1 : 0);
    }
}

// The vertex matrices of the final model: a mesh below a moved body with a
// geometric offset.
TEST_F(FinalFixture, MeshVerticesGoIntoTheBodyFrame)
{
    FbxNode* parent = s.node("parent", nullptr, EvalTestScene::kNull);
    parent->LclTranslation.Set(FbxDouble3(10, 0, 0));
    FbxNode* node = s.node("mesh", parent);
    node->LclScaling.Set(FbxDouble3(2, 2, 2));
    // A geometric translation moves the mesh of this node but is not inherited by child nodes. It
    // therefore has to go into the vertices, not into the body's placement.
    node->SetGeometricTranslation(FbxNode::eSourcePivot, FbxVector4(0, 0, 1));
    BuildMesh(s.scene, node, {FbxVector4(1, 0, 0), FbxVector4(0, 1, 0), FbxVector4(0, 0, 0)}, {{0, 1, 2}});
    ASSERT_TRUE(Build());
    // Vertex 0 goes from (1, 0, 0) to (1, 0, 1) by the offset and to (2, 0, 2) by the scale;
    // scaling first would leave z at 1. The parent's 10 is in the body's placement, so it must not
    // appear in x.
    const VaPolygon* p = Body("mesh")->polygons()[0];
    // Offset first, then the node's scale: (1, 0, 1) * 2.
    EXPECT_FLOAT_EQ(p->vertices()[0].x, 2.0f);
    EXPECT_FLOAT_EQ(p->vertices()[0].z, 2.0f);
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystem(g, Body("mesh"));
    EXPECT_FLOAT_EQ(g.m[3][0], 10.0f);
}

// Final bodies of a real scene stand where the FBX layer puts the nodes.
TEST(FinalModelSample, BodiesStandAtTheNodeGlobals)
{
    const char* file = "fbx-samples/blender_279_sausage_7400_binary.fbx";
    FENWIX_REQUIRE_SHARED(file);
    SampleFinalModel sample(file, true);
    ASSERT_TRUE(sample.in.ok);
    ASSERT_TRUE(sample.built);
    VaModel& model = sample.model;
    int checked = 0;
    // The build inside SampleFinalModel filled this table. Its nodes belong to the scene that
    // sample holds, so the loop relies on sample being alive.
    for (const auto& entry : nodeBodyIds().entries()) {
        VtCoordSystem g;
        VaGetBodyGlobalCoordSystem(g, model.body(entry.second));
        FbxAMatrix fbx = entry.first->EvaluateGlobalTransform(FbxTime(0));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) {
                double expected = fbx.Get(r, c);
                // Rows 0 to 2 are the axes, and the length of each is the scale: (0, 2, 0) becomes
                // (0, 1, 0). Row 3 is the position and is compared as it is.
                if (r < 3) expected /= fbx.GetRow(r).Length();  // bodies carry no scale
                EXPECT_NEAR(g.m[r][c], expected, 1e-4) << entry.first->GetName() << " " << r << c;
            }
        ++checked;
    }
    // The fixed number keeps an empty or partly filled table from passing with too few
    // comparisons.
    EXPECT_EQ(checked, 6);
    // The skinned vertices, taken back to world space, are the SDK-style
    // linear blend of the control points at frame 0.
    FbxNode* skinNode = sample.in.scene->GetRootNode()->FindChild("Skin");
    ASSERT_NE(skinNode, nullptr);
    FbxMesh* mesh = skinNode->GetMesh();
    FbxSkin* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin));
    // Sums that start at zero, one for each control point, with the weights added up beside them.
    // A point may get a share from several clusters.
    std::vector<FbxVector4> blend(size_t(mesh->GetControlPointsCount()), FbxVector4(0, 0, 0, 0));
    std::vector<double> total(blend.size(), 0.0);
    for (int c = 0; c < skin->GetClusterCount(); ++c) {
        FbxCluster* cl = skin->GetCluster(c);
        FbxAMatrix meshBind, linkBind;
        cl->GetTransformMatrix(meshBind);
        cl->GetTransformLinkMatrix(linkBind);
        // Read from right to left: meshBind takes a control point to its world place at bind time,
        // the inverse of linkBind takes that into the bone's bind frame, and the bone's transform
        // at time 0 brings it to where the bone stands now.
        FbxAMatrix m = cl->GetLink()->EvaluateGlobalTransform(FbxTime(0)) * linkBind.Inverse() * meshBind;
        // The two arrays run in parallel: entry k of one is a control point's index, entry k of
        // the other its weight in this cluster.
        for (size_t k = 0; k < cl->IndexStorage().size(); ++k) {
            size_t i = size_t(cl->IndexStorage()[k]);
            double w = cl->WeightStorage()[k];
            FbxVector4 q = m.MultT(mesh->ControlPointStorage()[i]);
            for (int a = 0; a < 3; ++a) blend[i][a] += w * q[a];
            total[i] += w;
        }
    }
    // Dividing by the sum makes weights that do not add up to 1 count in proportion: 0.5 and 0.25
    // act as 2/3 and 1/3. A point without any weight becomes 0 / 0, and std::min below then never
    // picks it.
    for (size_t i = 0; i < blend.size(); ++i)
        for (int a = 0; a < 3; ++a) blend[i][a] /= total[i];
    VaBody* body = model.findBodyByName("Skin");
    ASSERT_NE(body, nullptr);
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystem(g, body);
    int vertices = 0;
    for (int p = 0; p < body->numPolygons(); ++p) {
        const VtDArray<VaVertex>& vs = body->polygons()[size_t(p)]->vertices();
        for (int k = 0; k < vs.count(); ++k) {
            VtPoint world;
            VtCoordSystemTransformPoint(world, vs[k], g);
            // A model vertex does not say which control point it came from, so the nearest blended
            // point is taken. The distance is the sum of the three axis differences, which is at
            // least as large as the straight distance and so makes the limit stricter.
            double best = 1e30;
            for (const FbxVector4& b : blend)
                best = std::min(best, std::fabs(b[0] - world.x) + std::fabs(b[1] - world.y) + std::fabs(b[2] - world.z));
            ASSERT_LT(best, 3e-4) << p << " " << k;
            // Each vertex must carry at least one effect, so that the skinning is kept and not
            // just baked into the position.
            EXPECT_GE(vs[k].effects.count(), 1);
            ++vertices;
        }
    }
    // A body without polygons would skip the loops and check nothing.
    EXPECT_GT(vertices, 0);
    // This test has no fixture to clear the tables, and its nodes go away with sample.
    ClearNodeTables();
}

}  // namespace

namespace {

// World-space vertices of every polygon of the model, body by body.
std::vector<VtPoint> WorldVertices(const VaModel& model)
{
    std::vector<VtPoint> out;
    // Starts at 1 because body 0 is the reference body. Ids without a body are passed over.
    for (int id = 1; id <= model.maxBodyId(); ++id) {
        VaBody* body = model.body(id);
        if (!body) continue;
        VtCoordSystem g;
        VaGetBodyGlobalCoordSystem(g, body);
        // Plain polygons come first and textured ones after them, for each body. Models with the
        // same bodies and polygons thus give lists that can be compared entry by entry.
        for (int p = 0; p < body->numPolygons(); ++p)
            for (int k = 0; k < body->polygons()[size_t(p)]->vertices().count(); ++k) {
                VtPoint w;
                VtCoordSystemTransformPoint(w, body->polygons()[size_t(p)]->vertices()[k], g);
                out.push_back(w);
            }
        for (int p = 0; p < body->numTexturedPolygons(); ++p)
            for (int k = 0; k < body->texturedPolygons()[size_t(p)]->vertices().count(); ++k) {
                VtPoint w;
                VtCoordSystemTransformPoint(w, body->texturedPolygons()[size_t(p)]->vertices()[k], g);
                out.push_back(w);
            }
    }
    return out;
}

// A chain of scaled nodes with rotation and scaling pivots, each with a
// cube-like mesh.
void BuildPivotChain(EvalTestScene& s)
{
    // Null puts p1 at the top of the scene; each node then becomes the parent of the next.
    FbxNode* parent = nullptr;
    for (const char* name : {"p1", "p2", "p3"}) {
        FbxNode* n = s.node(name, parent);
        BuildMesh(s.scene, n, {FbxVector4(-1, -1, 0), FbxVector4(1, -1, 0), FbxVector4(1, 1, 1), FbxVector4(-1, 1, 2)},
                  {{0, 1, 2, 3}});
        n->LclTranslation.Set(FbxDouble3(0, 4, 0));
        n->LclRotation.Set(FbxDouble3(45, 0, 10));
        // Scales multiply down the chain: p3's mesh is scaled by 1.5 * 1.5 * 1.5 = 3.375 in all.
        // An offset that ends up on the wrong side of a parent's scale therefore shows clearly.
        n->LclScaling.Set(FbxDouble3(1.5, 1.5, 1.5));
        // In the FBX SDK the pre-rotation set below takes effect only while RotationActive is on.
        n->SetRotationActive(true);
        n->SetRotationPivot(FbxNode::eSourcePivot, FbxVector4(0, -4, 1));
        n->SetScalingPivot(FbxNode::eSourcePivot, FbxVector4(0, 4, 0));
        n->SetRotationOffset(FbxNode::eSourcePivot, FbxVector4(0.5, 0, 0));
        n->SetPreRotation(FbxNode::eSourcePivot, FbxVector4(0, 30, 0));
        parent = n;
    }
}

// Compares the placement of each body and then all vertices in world space. Both models must have
// a body for each id from 1 to the highest, as the bodies are used without a null check. A failed
// ASSERT returns from this helper only; the caller goes on and still clears the tables.
void ExpectSameBodiesAndVertices(const VaModel& plain, const VaModel& rekeyed)
{
    ASSERT_EQ(plain.maxBodyId(), rekeyed.maxBodyId());
    for (int id = 1; id <= plain.maxBodyId(); ++id) {
        VtCoordSystem a, b;
        VaGetBodyGlobalCoordSystem(a, plain.body(id));
        VaGetBodyGlobalCoordSystem(b, rekeyed.body(id));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-3) << plain.body(id)->name().c_str() << " " << r << c;
    }
    std::vector<VtPoint> va = WorldVertices(plain), vb = WorldVertices(rekeyed);
    // The loop below indexes both lists by the same i, so unequal lengths have to stop it here.
    ASSERT_EQ(va.size(), vb.size());
    for (size_t i = 0; i < va.size(); ++i) {
        EXPECT_NEAR(va[i].x, vb[i].x, 1e-3) << i;
        EXPECT_NEAR(va[i].y, vb[i].y, 1e-3) << i;
        EXPECT_NEAR(va[i].z, vb[i].z, 1e-3) << i;
    }
}

// Re-keying moves the rotation pivot into the offsets: the final model of
// the re-keyed scene keeps the joints and the geometry of the scene as it
// was (dropping the pivot alone shifted every body below a pivot).
TEST(FinalModelRekey, PivotsUnderScaledParentsKeepTheirPlace)
{
    ClearNodeTables();
    // Both models are declared outside the blocks, because they are compared after the two scenes
    // are gone.
    VaModel plain, rekeyed;
    {
        EvalTestScene s;
        BuildPivotChain(s);
        VaAnimData anim;
        MeshLinkTransforms links;
        ASSERT_TRUE(BuildFinalModel(plain, anim, s.scene, links, true, false, false, false, true));
    }
    // The first scene has been destroyed, so the tables point to dead nodes, and a node of the
    // next scene could even be given the same address as one of them.
    ClearNodeTables();
    {
        EvalTestScene s;
        BuildPivotChain(s);
        VaAnimData anim;
        MeshLinkTransforms links;
        NodeKeyFlags flags;
        // The order is fixed: collecting fills links and flags from the untouched scene, applying
        // changes the scene by them, and the build then needs the same links together with the
        // changed scene.
        CollectMeshLinks(links, flags, s.scene, false);
        ASSERT_TRUE(ApplyMeshLinks(s.scene, links, flags));
        FbxNode* p2 = s.scene->GetRootNode()->FindChild("p2");
        // With the rotation pivot's y of -4 gone, the rotation offset takes it on, 0 + (-4) = -4,
        // and the scaling offset takes its opposite, 0 - (-4) = 4. Together they keep the rotation
        // about the same point.
        EXPECT_EQ(p2->GetRotationPivot(FbxNode::eSourcePivot)[1], 0.0);
        EXPECT_NEAR(p2->GetRotationOffset(FbxNode::eSourcePivot)[1], -4.0, 1e-12);
        EXPECT_NEAR(p2->GetScalingOffset(FbxNode::eSourcePivot)[1], 4.0, 1e-12);
        // The last argument, bindZero, is false for the re-keyed scene and true for the plain one.
        ASSERT_TRUE(BuildFinalModel(rekeyed, anim, s.scene, links, true, false, false, false, false));
    }
    ExpectSameBodiesAndVertices(plain, rekeyed);
    ClearNodeTables();
}

// Re-keying a scene with pivots into single keys and building the final
// model from it gives the bodies and vertices of the scene as it was.
TEST(FinalModelSample, RekeyedSceneKeepsBodiesAndVertices)
{
    for (const char* file : {"fbx-samples/maya_child_pivots_7700_ascii.fbx",
                             "fbx-samples/casegen_rotation_order_7500_ascii.fbx"}) {
        SCOPED_TRACE(file);
        if (!fenwix_test::pathExists(fenwix_test::sharedPath(file))) GTEST_SKIP();
        ClearNodeTables();
        VaModel plain, rekeyed;
        {
            ImportedScene in(fenwix_test::sharedPath(file));
            ASSERT_TRUE(in.ok);
            VaAnimData anim;
            MeshLinkTransforms links;
            ASSERT_TRUE(BuildFinalModel(plain, anim, in.scene, links, true, false, false, false, true));
        }
        ClearNodeTables();
        {
            // The file is imported a second time, because ApplyMeshLinks changes the scene in
            // place and the plain model needs it as it was.
            ImportedScene in(fenwix_test::sharedPath(file));
            VaAnimData anim;
            MeshLinkTransforms links;
            NodeKeyFlags flags;
            CollectMeshLinks(links, flags, in.scene, false);
            ASSERT_TRUE(ApplyMeshLinks(in.scene, links, flags));
            ASSERT_TRUE(BuildFinalModel(rekeyed, anim, in.scene, links, true, false, false, false, false));
        }
        ExpectSameBodiesAndVertices(plain, rekeyed);
        ClearNodeTables();
    }
}

// The whole conversion with -ignore_lights of a lamp (a light, keyed) that
// carries an unkeyed bulb and a keyed shade (an animation of its own): both
// meshes are saved and stand, frame by frame, where the scene has them; no
// light is transferred, and a light with only a null below is left out.
TEST(IgnoreLights, MeshesBelowALightAreConvertedWhereTheSceneHasThem)
{
    using namespace converter_test;
    // Holds the scene file and everything the converter writes, so it has to outlive the program
    // runs below.
    ScratchDir out;
    const std::string fbx = out / "lamp.fbx";
    {
        EvalTestScene s;
        FbxNode* base = s.node("Base", nullptr, EvalTestScene::kNull);
        base->LclTranslation.Set(FbxDouble3(2, 0, 0));
        FbxNode* lamp = s.node("Lamp", base, EvalTestScene::kLight);
        lamp->LclTranslation.Set(FbxDouble3(0, 3, 0));
        // The quarter turn about z carries the bulb's offset (1, 0, 0) to (0, 1, 0). At the start
        // the bulb is thus at (2, 4, 0), from Base's x of 2 and the lamp's y of 3. Ignoring the
        // light's rotation would put it at (3, 3, 0).
        lamp->LclRotation.Set(FbxDouble3(0, 0, 90));
        s.key(lamp->LclTranslation, "X", 0, 0);
        s.key(lamp->LclTranslation, "X", 1, 4);
        FbxNode* bulb = s.node("Bulb", lamp);
        bulb->LclTranslation.Set(FbxDouble3(1, 0, 0));
        BuildMesh(s.scene, bulb, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)}, {{0, 1, 2}});
        FbxNode* shade = s.node("Shade", lamp);
        BuildMesh(s.scene, shade, {FbxVector4(0, 0, 0), FbxVector4(0, 0, 1), FbxVector4(0, 2, 0)}, {{0, 1, 2}});
        // Keys of its own make the shade a separate animation, while the bulb moves only because
        // the lamp does.
        s.key(shade->LclRotation, "Y", 0, 0);
        s.key(shade->LclRotation, "Y", 1, 45);
        FbxNode* spot = s.node("Spot", nullptr, EvalTestScene::kLight);
        s.node("Target", spot, EvalTestScene::kNull);
        ASSERT_TRUE(WriteSceneFile(s.scene, fbx));
    }
    // A scale factor of 1 keeps the output in the scene's units, so the points can be compared
    // below without converting them.
    ProgramRun run = runProgram({fenwixPath(), "-ignore_lights", "-scale_factor", "1", "-anim_dir", out / "anim",
                                 "-mdl_dir", out / "mdl", "-dof_dir", out / "dof", "-vmo_dir", out / "vmo", fbx},
                                out.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    const std::string anm = out / "anim/lamp.anm";
    const std::string text = fileBytes(anm);
    EXPECT_EQ(text.find("LIGHT"), std::string::npos) << text;
    // The shade's animation must still name Lamp as the body it hangs from, which is why the
    // ignored light keeps a body.
    EXPECT_NE(text.find("PARENT_BODY: Lamp"), std::string::npos) << text;

    // The start, middle and end of the keyed second, as motion frames counted from 1.
    for (int frame : {1, 16, 31}) {
        SCOPED_TRACE("motion frame " + std::to_string(frame));
        ProgramRun converted = runProgram({animdumpPath(), anm, "--frame", std::to_string(frame), "--obj"});
        // Scene frames count from 0, so motion frame 16 belongs to scene frame 15.
        ProgramRun scene = runProgram({fbxdumpPath(), "--obj", fbx, "--frame", std::to_string(frame - 1)});
        ASSERT_EQ(converted.status, 0) << converted.err;
        ASSERT_EQ(scene.status, 0) << scene.err;
        const PointSets got = readObjPoints(converted.out), want = readObjPoints(scene.out);
        EXPECT_EQ(got.count("Spot") + got.count("Target"), 0u);
        for (const char* mesh : {"Bulb", "Shade"}) {
            // Both sets must hold the mesh before at() reads it. The program's output is printed
            // on failure, since it shows which names were written instead.
            ASSERT_EQ(want.count(mesh), 1u) << scene.out;
            ASSERT_EQ(got.count(mesh), 1u) << mesh << "\n" << converted.out;
            EXPECT_LE(pointSetDistance(got.at(mesh), want.at(mesh)), 1e-4) << mesh;
        }
    }
}

}  // namespace
