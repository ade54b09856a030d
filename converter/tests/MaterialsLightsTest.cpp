/*
 * Checks how FBX lights, materials, textures and per-polygon material layers turn into animation
 * records and model materials. Most tests build a small scene in memory, convert a part of it and
 * compare the result with literals; the last two take sample scenes through to a final model.
 * Unsupported input is judged by its message in vtMessages, apart from an unknown shading model,
 * whose message is read from stderr. Messages and once-per-run polygon warnings outlive a single
 * case, so the table loops clear or reset them.
 */
#include "ModelTestScene.h"
#include "converter/AnimDescription.h"
#include "converter/FinalModel.h"
#include "converter/MaterialsLights.h"
#include "converter/MeshLinks.h"
#include "geometry/VtEuler.h"
#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "motion/VaAnimData.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtTagTree.h"

#include <string>

namespace {

std::string Value(const VaAnimData& anim, const char* key)
{
    const VtTagTree* entry = anim.findEntry(VtStr(key));
    if (!entry || entry->value.isNull()) return "<none>";
    return entry->value.c_str();
}

struct LightCase {
    const char* name;
    FbxLight::EType type;
    FbxDouble3 color;
    double outerAngle;
    VtPoint position;
    const char* typeText;
    const char* colorText;
    const char* spread;
    bool hasTranslation;
};

TEST(LightToAnimData, LightTable)
{
    // Colour parts are clamped to 0..1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5,
    // hence 7f, and 2.0, -0.5, 1.0 give ff, 00, ff. The spread is half the outer angle, 45 to
    // 22.5, and is written for the spot only. A directional light has no translation, and an area
    // light gets a name but no LIGHT values.
    const LightCase cases[] = {
        {"spot", FbxLight::eSpot, FbxDouble3(1, 0.5, 0), 45, VtPoint(1, 2, 3), "SPOT", "#ff7f00", "22.500000", true},
        {"point", FbxLight::ePoint, FbxDouble3(0, 0, 1), 45, VtPoint(1, 2, 3), "POINT", "#0000ff", "<none>", true},
        {"hdr", FbxLight::ePoint, FbxDouble3(2.0, -0.5, 1.0), 45, VtPoint(1, 1, 1), "POINT", "#ff00ff", "<none>", true},
        {"sun", FbxLight::eDirectional, FbxDouble3(1, 1, 1), 45, VtPoint(0, 10, 0), "DIRECTIONAL", "#ffffff", "<none>", false},
        {"area", FbxLight::eArea, FbxDouble3(1, 1, 1), 45, VtPoint(0, 1, 0), "<none>", "<none>", "<none>", false},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.name);
        EvalTestScene s;
        FbxNode* node = s.node(c.name, nullptr, EvalTestScene::kLight);
        FbxLight* light = node->GetLight();
        light->LightType.Set(c.type);
        light->Color.Set(c.color);
        light->OuterAngle.Set(c.outerAngle);
        VaModel model;
        model.addReferenceBody();
        VtCoordSystem m(1.0f);
        // The position is split over two bodies, x on the parent and y and z on the child, so the
        // expected point comes out only if the parent's transform is combined with the child's.
        VtCoordSystemSetTranslation(m, VtPoint(c.position.x, 0, 0));
        VaBody* top = model.addBody(1, 0, "top", m);
        VtCoordSystem local(1.0f);
        VtCoordSystemSetTranslation(local, VtPoint(0, c.position.y, c.position.z));
        VaBody* body = model.addBody(2, 1, "light", local);
        ASSERT_NE(top, nullptr);
        VaAnimData anim;
        // The record is not empty on entry: old entries must be gone after the conversion.
        anim.setValue(VtStr("STALE"), VtStr("x"));
        LightToAnimData(anim, node, body, FbxTime(0), VtPoint(1, 1, 1));
        // The name is taken from the FBX node; the body is called "light" in each case.
        EXPECT_EQ(Value(anim, "NAME"), c.name);
        EXPECT_EQ(Value(anim, "STALE"), "<none>");
        EXPECT_EQ(Value(anim, "LIGHT.TYPE"), c.typeText);
        EXPECT_EQ(Value(anim, "LIGHT.COLOR"), c.colorText);
        EXPECT_EQ(Value(anim, "LIGHT.SPREAD_ANGLE"), c.spread);
        EXPECT_EQ(anim.hasEntry(VtStr("TRANSLATION")), c.hasTranslation);
        if (c.hasTranslation) {
            VtPoint t;
            anim.translation(t);
            EXPECT_FLOAT_EQ(t.x, c.position.x);
            EXPECT_FLOAT_EQ(t.y, c.position.y);
            EXPECT_FLOAT_EQ(t.z, c.position.z);
        }
    }
}

TEST(LightToAnimData, DirectionalLightLooksAtTheOrigin)
{
    EvalTestScene s;
    FbxNode* node = s.node("sun", nullptr, EvalTestScene::kLight);
    node->GetLight()->LightType.Set(FbxLight::eDirectional);
    VaModel model;
    model.addReferenceBody();
    VtCoordSystem m(1.0f);
    // From (0, 10, 0) the origin lies straight down, so the unit direction is (0, -1, 0).
    VtCoordSystemSetTranslation(m, VtPoint(0, 10, 0));
    VaBody* body = model.addBody(1, 0, "sun", m);
    VaAnimData anim;
    LightToAnimData(anim, node, body, FbxTime(0), VtPoint(1, 1, 1));
    // The angles themselves are not compared, since many angle triples share one direction: a turn
    // about the light's own axis leaves it unchanged.
    VtPoint angles;
    anim.rotation(angles);
    // Rebuild the rows from the angles (XYZ, degrees): the third row is the
    // direction (0, -1, 0).
    VtMatrix3 r;
    const int order[3] = {3, 2, 1};
    VtMatrix3FromEulerPoint(r, angles * 0.017453292f, order);
    EXPECT_NEAR(r.m[2][0], 0.0f, 1e-5);
    EXPECT_NEAR(r.m[2][1], -1.0f, 1e-5);
    EXPECT_NEAR(r.m[2][2], 0.0f, 1e-5);
}

// Gives the first attribute of the kind. Null means that the material has none or that the one
// found is not an RGB attribute, since the dynamic_cast then fails.
const Va_MatRGBAttr* Color(const VaMaterial& m, int kind)
{
    for (int i = 0; i < m.attributes.count(); ++i) {
        Va_MatAttr* a = *m.attributes[i];
        if (a->kind == kind) return dynamic_cast<const Va_MatRGBAttr*>(a);
    }
    return nullptr;
}

const Va_MatFAttr* Shininess(const VaMaterial& m)
{
    for (int i = 0; i < m.attributes.count(); ++i) {
        Va_MatAttr* a = *m.attributes[i];
        if (a->kind == VaMatShininessKind) return dynamic_cast<const Va_MatFAttr*>(a);
    }
    return nullptr;
}

TEST(ConvertMaterial, ShadingModels)
{
    EvalTestScene s;
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(s.scene, "skin shader");
    phong->ShadingModel.Set(FbxString("phong"));
    phong->Diffuse.Set(FbxDouble3(0.25, 0.5, 0.75));
    phong->Specular.Set(FbxDouble3(1, 1, 1));
    phong->Shininess.Set(50.0);
    VaMaterial m1;
    ConvertMaterial(m1, phong, nullptr);
    EXPECT_STREQ(m1.name().c_str(), "skin_shader");
    ASSERT_NE(Color(m1, VaMatDiffuseKind), nullptr);
    EXPECT_FLOAT_EQ(Color(m1, VaMatDiffuseKind)->g, 0.5f);
    ASSERT_NE(Color(m1, VaMatSpecularKind), nullptr);
    ASSERT_NE(Shininess(m1), nullptr);
    // Shininess is scaled from 0..100 to 0..128: 50 / 100 * 128 = 64.
    EXPECT_FLOAT_EQ(Shininess(m1)->value, 64.0f);
    EXPECT_EQ(m1.attributes.count(), 5);

    FbxSurfaceLambert* lambert = FbxSurfaceLambert::Create(s.scene, "matte");
    lambert->ShadingModel.Set(FbxString("LAMBERT"));
    VaMaterial m2;
    ConvertMaterial(m2, lambert, nullptr);
    EXPECT_EQ(m2.attributes.count(), 3);  // ambient, diffuse, emission
    EXPECT_EQ(Color(m2, VaMatSpecularKind), nullptr);

    FbxSurfaceLambert* other = FbxSurfaceLambert::Create(s.scene, "toon");
    other->ShadingModel.Set(FbxString("toonShader"));
    other->Diffuse.Set(FbxDouble3(0.1, 0.2, 0.3));
    VaMaterial m3;
    // Capture has to start before the call, and reading the captured text ends it. An unknown
    // shading model is reported but does not stop the conversion: the diffuse colour below is
    // still copied.
    testing::internal::CaptureStderr();
    ConvertMaterial(m3, other, nullptr, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to process a material that's using a shading model named \"toonShader\".\n");
    ASSERT_NE(Color(m3, VaMatDiffuseKind), nullptr);
    EXPECT_FLOAT_EQ(Color(m3, VaMatDiffuseKind)->b, 0.3f);
    EXPECT_EQ(Color(m3, VaMatSpecularKind), nullptr);  // a Lambert has no SpecularColor
}

struct TextureCase {
    FbxTexture::ETextureUse use;
    bool converts;
    int usage;
    const char* warning;
};

TEST(ConvertTexture, TextureUses)
{
    const TextureCase cases[] = {
        {FbxTexture::eStandard, true, 0, nullptr},
        {FbxTexture::eSphericalReflectionMap, true, 1, nullptr},
        {FbxTexture::eShadowMap, false, 0, "Texture using image C:\\maps\\skin.png is an unsupported SHADOW_MAP."},
        {FbxTexture::eLightMap, false, 0, "Texture using image C:\\maps\\skin.png is an unsupported LIGHT_MAP."},
        {FbxTexture::eSphereReflectionMap, false, 0,
         "Texture using image C:\\maps\\skin.png is an unsupported SPHERE_REFLEXION_MAP."},
        {FbxTexture::eBumpNormalMap, false, 0,
         "Texture using image C:\\maps\\skin.png is an unsupported BUMP_NORMAL_MAP."},
    };
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(int(c.use));
        EvalTestScene s;
        FbxFileTexture* texture = FbxFileTexture::Create(s.scene, "tex");
        texture->SetFileName("C:\\maps\\skin.png");
        texture->SetTextureUse(c.use);
        VaTexture t;
        // 7 is the usage of no case, so reading back 0 for eStandard proves that ConvertTexture
        // sets the field rather than leaving it.
        t.setUsage(7);
        EXPECT_EQ(ConvertTexture(t, texture), c.converts);
        if (c.converts) {
            EXPECT_EQ(t.usage, c.usage);
            EXPECT_EQ(vtMessages.top(), nullptr);
        } else {
            ASSERT_NE(vtMessages.top(), nullptr);
            EXPECT_TRUE(vtMessages.topIsWarning());
            EXPECT_STREQ(vtMessages.top()->text().c_str(), c.warning);
        }
        // The copy table holds the name after substitution (backslashes
        // turned to '/').
        EXPECT_NE(textureCopyTable().find(t.fileName()), textureCopyTable().end());
        vtMessages.clear();
    }
    EvalTestScene s;
    FbxFileTexture* unnamed = FbxFileTexture::Create(s.scene, "unnamed");
    VaTexture t;
    // A file texture with no file name and a texture that is not file-based are both refused
    // without a message, unlike the unsupported uses above.
    EXPECT_FALSE(ConvertTexture(t, unnamed));
    EXPECT_FALSE(ConvertTexture(t, FbxProceduralTexture::Create(s.scene, "proc")));
    EXPECT_EQ(vtMessages.top(), nullptr);
}

TEST(ConvertMaterial, DiffuseTextureIsAdded)
{
    EvalTestScene s;
    FbxSurfaceLambert* lambert = FbxSurfaceLambert::Create(s.scene, "wood");
    FbxFileTexture* texture = FbxFileTexture::Create(s.scene, "woodTex");
    texture->SetFileName("/maps/wood.png");
    // The texture hangs on the DiffuseColor property, which is where MaterialDiffuseTexture finds
    // it. The caller looks it up and hands it to ConvertMaterial, with null standing for no
    // texture.
    lambert->FindProperty("DiffuseColor").ConnectSrcObject(texture);
    EXPECT_EQ(MaterialDiffuseTexture(lambert), texture);
    EXPECT_EQ(MaterialDiffuseTexture(nullptr), nullptr);
    VaMaterial m;
    ConvertMaterial(m, lambert, MaterialDiffuseTexture(lambert));
    ASSERT_EQ(m.textures().count(), 1);
    EXPECT_STREQ(m.textures()[0].fileName().c_str(), "/maps/wood.png");
}

// Mesh of four polygons on a node with three materials.
struct MaterialMesh {
    MaterialMesh(FbxLayerElement::EMappingMode mapping, FbxLayerElement::EReferenceMode reference,
                 std::vector<int> indices)
    {
        node = s.node("mesh");
        mesh = BuildMesh(s.scene, node, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)},
                         {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}});
        for (const char* name : {"m0", "m1", "m2"}) {
            FbxSurfaceLambert* m = FbxSurfaceLambert::Create(s.scene, name);
            // Material and texture share a name, so a test can tell from the texture which
            // material it came through.
            FbxFileTexture* t = FbxFileTexture::Create(s.scene, name);
            t->SetFileName(name);
            m->FindProperty("DiffuseColor").ConnectSrcObject(t);
            node->AddMaterial(m);
        }
        FbxLayerElementMaterial* element = FbxLayerElementMaterial::Create(mesh, "");
        element->SetMappingMode(mapping);
        element->SetReferenceMode(reference);
        // The index list is copied as given and may be shorter than the four polygons, which is
        // how a missing index is tested.
        element->GetIndexArray().Storage() = indices;
        mesh->GetLayer(0)->SetMaterials(element);
    }
    // One name per polygon, with "-" for a polygon without a material: indices {2, 0, 1, 1} read
    // as "m2 m0 m1 m1".
    std::string Materials()
    {
        std::string out;
        for (int i = 0; i < 4; ++i) {
            FbxSurfaceMaterial* m = PolygonMaterial(mesh, i);
            out += (i ? " " : "") + std::string(m ? m->GetName() : "-");
        }
        return out;
    }
    EvalTestScene s;
    FbxNode* node;
    FbxMesh* mesh;
};

struct MappingCase {
    const char* name;
    FbxLayerElement::EMappingMode mapping;
    FbxLayerElement::EReferenceMode reference;
    std::vector<int> indices;
    const char* expected;
    const char* warning;
};

TEST(PolygonMaterial, MappingAndReferenceModes)
{
    // With direct reference polygon i takes material i, so the fourth polygon has none. With an
    // index list, {0, 3, 1} fails twice: 3 is past the three materials, and the fourth polygon has
    // no index at all. All-same takes the first material when direct but the last one when
    // indexed, and the index 0 is not followed. By control point gives no material and no warning.
    const MappingCase cases[] = {
        {"by polygon direct", FbxLayerElement::eByPolygon, FbxLayerElement::eDirect, {}, "m0 m1 m2 -", nullptr},
        {"by polygon index", FbxLayerElement::eByPolygon, FbxLayerElement::eIndexToDirect, {2, 0, 1, 1},
         "m2 m0 m1 m1", nullptr},
        {"index past the materials", FbxLayerElement::eByPolygon, FbxLayerElement::eIndexToDirect, {0, 3, 1},
         "m0 - m1 -", "INDEX_TO_DIRECT/BY_POLYGON: The mesh's materials direct array is empty."},
        {"negative index", FbxLayerElement::eByPolygon, FbxLayerElement::eIndexToDirect, {0, -2, 1, 1},
         "m0 - m1 m1", "INDEX_TO_DIRECT/BY_POLYGON: The mesh's material's index is invalid (-2)."},
        {"all same direct", FbxLayerElement::eAllSame, FbxLayerElement::eDirect, {}, "m0 m0 m0 m0", nullptr},
        {"all same index: the last", FbxLayerElement::eAllSame, FbxLayerElement::eIndexToDirect, {0},
         "m2 m2 m2 m2", nullptr},
        {"by control point", FbxLayerElement::eByControlPoint, FbxLayerElement::eDirect, {}, "- - - -", nullptr},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A polygon warning is given once until this reset, so without it an earlier case could
        // have used up the one expected here.
        ResetPolygonMaterialWarnings();
        MaterialMesh m(c.mapping, c.reference, c.indices);
        EXPECT_EQ(m.Materials(), c.expected);
        if (c.warning) {
            ASSERT_NE(vtMessages.top(), nullptr);
            EXPECT_STREQ(vtMessages.top()->text().c_str(), c.warning);
            // Once per run.
            vtMessages.clear();
            m.Materials();
            EXPECT_EQ(vtMessages.top(), nullptr);
        } else {
            EXPECT_EQ(vtMessages.top(), nullptr);
        }
    }
}

TEST(PolygonTexture, IndexIsCheckedAgainstTheMaterials)
{
    MaterialMesh m(FbxLayerElement::eByPolygon, FbxLayerElement::eIndexToDirect, {1, 7, -1});
    bool bad = false;
    FbxTexture* t = PolygonTexture(m.mesh, 0, &bad);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->GetName(), "m1");
    EXPECT_FALSE(bad);
    // Index 7 with three materials gives null and sets the flag. The flag pointer may be left out,
    // as in the two calls after it.
    EXPECT_EQ(PolygonTexture(m.mesh, 1, &bad), nullptr);
    EXPECT_TRUE(bad);
    EXPECT_EQ(PolygonTexture(m.mesh, 2), nullptr);
    EXPECT_EQ(PolygonTexture(m.mesh, 3), nullptr);  // past the index array

    // The loop below removes the first material until none is left, while the index list keeps its
    // entry. The lookup then has an index but nothing to apply it to, which has a warning text of
    // its own for the all-same mapping.
    MaterialMesh empty(FbxLayerElement::eAllSame, FbxLayerElement::eIndexToDirect, {0});
    while (empty.node->GetMaterialCount() > 0) empty.node->RemoveMaterial(empty.node->GetMaterial(0));
    ResetPolygonMaterialWarnings();
    EXPECT_EQ(PolygonMaterial(empty.mesh, 0), nullptr);
    ASSERT_NE(vtMessages.top(), nullptr);
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "INDEX_TO_DIRECT/ALL_SAME: The mesh's materials direct array is empty.");
    EXPECT_EQ(PolygonTexture(empty.mesh, 0), nullptr);
}

TEST(NameHelpers, Underscores)
{
    EXPECT_STREQ(SpaceToUnderscore(VtStr("skin shader a")).c_str(), "skin_shader_a");
    // SanitizeName replaces colons and apostrophes as well as spaces, and a null string stays
    // null.
    EXPECT_STREQ(SanitizeName(VtStr("ns:cam 1's")).c_str(), "ns_cam_1_s");
    EXPECT_TRUE(SanitizeName(VtStr()).isNull());
    EXPECT_STREQ(LightColorText(1.0, 0.5, 0.0).c_str(), "#ff7f00");
    // Out-of-range parts are clamped, 100 to ff and -3 to 00, and NaN counts as 0. It has to be
    // caught before the conversion to an integer, which C++ leaves undefined for NaN.
    EXPECT_STREQ(LightColorText(100.0, -3.0, std::nan("")).c_str(), "#ff0000");
}

// A real textured scene: the Phong material's colours and its diffuse
// texture's file name reach the final model.
TEST(MaterialsSample, TexturedSceneGivesColoursAndTextureNames)
{
    const char* file = "fbx-samples/blender_293_textures_7400_binary.fbx";
    FENWIX_REQUIRE_SHARED(file);
    SampleFinalModel sample(file, true);
    ASSERT_TRUE(sample.in.ok);
    ASSERT_TRUE(sample.built);
    VaModel& model = sample.model;
    VaMaterial* m = model.findMaterialByName("Material.001");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(Color(*m, VaMatDiffuseKind), nullptr);
    EXPECT_NEAR(Color(*m, VaMatDiffuseKind)->r, 0.8f, 1e-6);
    ASSERT_NE(Color(*m, VaMatSpecularKind), nullptr);
    EXPECT_NEAR(Color(*m, VaMatSpecularKind)->g, 0.8f, 1e-6);
    ASSERT_NE(Shininess(*m), nullptr);
    // A shininess of 25 becomes 32, by the same scaling as in ShadingModels.
    EXPECT_NEAR(Shininess(*m)->value, 25.0f / 100.0f * 128.0f, 1e-4);
    ASSERT_EQ(m->textures().count(), 1);
    std::string name = m->textures()[0].fileName().c_str();
    EXPECT_NE(name.find("checkerboard_diffuse.png"), std::string::npos) << name;
    EXPECT_NE(textureCopyTable().find(m->textures()[0].fileName()), textureCopyTable().end());
    // Its polygons are textured with that material.
    int textured = 0;
    // An id up to the maximum may have no body, so each one is tested for null; the reference body
    // 0 is left out.
    for (int id = 1; id <= model.maxBodyId(); ++id)
        if (model.body(id))
            for (int p = 0; p < model.body(id)->numTexturedPolygons(); ++p)
                if (model.body(id)->texturedPolygons()[size_t(p)]->materialId == m->id()) ++textured;
    EXPECT_GT(textured, 0);
    ClearNodeTables();
}

TEST(LightsSample, SceneLightGivesItsRecord)
{
    const char* file = "fbx-samples/maya_camera_light_axes_y_up_7700_ascii.fbx";
    FENWIX_REQUIRE_SHARED(file);
    SampleFinalModel sample(file, false);
    ASSERT_TRUE(sample.in.ok);
    ASSERT_TRUE(sample.built);
    const VaAnimData& anim = sample.anim;
    ASSERT_EQ(anim.subAnimations().count(), 1);
    const VaAnimData& light = **anim.subAnimations()[0];
    EXPECT_EQ(Value(light, "NAME"), "forwardLight");
    EXPECT_EQ(Value(light, "LIGHT.TYPE"), "DIRECTIONAL");
    EXPECT_EQ(Value(light, "LIGHT.COLOR"), "#ffffff");
    // A directional light is given by its direction alone, as in the "sun" case of the table.
    EXPECT_FALSE(light.hasEntry(VtStr("TRANSLATION")));
    ClearNodeTables();
}

}  // namespace
