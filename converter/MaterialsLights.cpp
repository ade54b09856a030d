/*
 * Turns FBX lights, surface materials and file textures into the model's own records, and picks
 * the material and texture of a mesh polygon. A light is placed by the body handed in with it, not
 * by its node's own transform. A material is converted along one of three colour paths, chosen by
 * shading model, and its texture then goes through ConvertTexture, which also enters the image in
 * the shared textureCopyTable. The polygon lookups start from the material element of layer 0 and
 * end in the material list of the mesh's node; file-scope flags hold back repeated warnings
 * between calls.
 */
#include "converter/MaterialsLights.h"

#include "converter/AnimDescription.h"
#include "converter/ConverterUtils.h"
#include "converter/ModelScaling.h"
#include "model/VaBody.h"
#include "model/VaMaterial.h"
#include "motion/VaAnimData.h"
#include "motion/VaFrameInterp.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtPathSubst.h"

#include <cmath>
#include <cstdio>
#include <iostream>

namespace {

// One flag per material-index warning, given once per run.
bool byPolygonEmptyWarned = false;
bool byPolygonInvalidWarned = false;
bool allSameEmptyWarned = false;

constexpr float kLightRadiansToDegrees = 57.295776f;

// NaN is the one value that differs from itself; it gives 0 before the cast, as converting it to
// int is undefined. The fraction is cut, not rounded: 0.5 gives 127.5 and then 127, or "7f".
int ColorByte(double c)
{
    // Scene colours may lie outside [0, 1] (HDR lights, negative values):
    // clamp so the text stays two hex digits per component.
    if (!(c == c)) return 0;
    double scaled = c * 255.0;
    if (scaled <= 0.0) return 0;
    if (scaled >= 255.0) return 255;
    return int(scaled);
}

// Splits the matrix into Euler angles in the axis order 3, 2, 1, which ComposedLocal in
// MeshLinks.cpp uses too, and stores them in degrees.
void SetLightRotation(VaAnimData& sub, const VtMatrix3& rotation)
{
    static const int order[3] = {3, 2, 1};
    VtPoint angles;
    EulerAnglesPoint(angles, order, rotation);
    sub.setRotation(angles * kLightRadiansToDegrees);
}

// Rows c, e, d of a light shining from P towards the origin.
VtMatrix3 DirectionalRotation(const VtPoint& position)
{
    VtPoint d = position;
    // The length test keeps a light at the origin from being normalized by a zero length.
    if (d.length() > 0.0f) d.normalize();
    d = -d;
    // The position fixes only the beam direction d; for (0, 10, 0) that is (0, -1, 0). The turn
    // about the beam is free, so a perpendicular of the helper's choosing serves as e.
    VtPoint e;
    VtPointPerpendicular(e, d);
    if (e.length() > 0.0f) e.normalize();
    VtPoint c;
    // With e and d of unit length and at right angles, their cross product already has unit length
    // and needs no normalizing.
    VtPointCross(&c.x, &e.x, d);
    VtMatrix3 r(1.0f);
    const VtPoint rows[3] = {c, e, d};
    for (int i = 0; i < 3; ++i) {
        r.m[i][0] = rows[i].x;
        r.m[i][1] = rows[i].y;
        r.m[i][2] = rows[i].z;
    }
    return r;
}

void AddColor(VaMaterial& material, VaColorAttrMaker maker, const FbxDouble3& c)
{
    (material.*maker)()->setColor(float(c[0]), float(c[1]), float(c[2]));
}

void ConvertLambert(VaMaterial& material, FbxSurfaceLambert* lambert)
{
    AddColor(material, &VaMaterial::addAmbient, lambert->Ambient.Get());
    AddColor(material, &VaMaterial::addDiffuse, lambert->Diffuse.Get());
    AddColor(material, &VaMaterial::addEmission, lambert->Emissive.Get());
}

void ConvertPhong(VaMaterial& material, FbxSurfacePhong* phong, bool report)
{
    AddColor(material, &VaMaterial::addAmbient, phong->Ambient.Get());
    AddColor(material, &VaMaterial::addDiffuse, phong->Diffuse.Get());
    AddColor(material, &VaMaterial::addSpecular, phong->Specular.Get());
    AddColor(material, &VaMaterial::addEmission, phong->Emissive.Get());
    // Rescales by 128/100, so 50 becomes 64 and 100 becomes 128.
    material.addShininess()->setValue(float(phong->Shininess.Get() / 100.0 * 128.0));
    if (report) {
        double reflection = phong->Reflection.Get()[0];
        if (reflection > 0.0)
            // A converter notice: printed on stderr, not stacked.
            std::cerr << material.name().c_str() << " has a reflectivity of " << reflection
                      << ".  Usage of this property is currently not implemented.\n";
    }
}

void ConvertOtherMaterial(VaMaterial& material, FbxSurfaceMaterial* fbxMaterial,
                          const FbxString& model, bool report)
{
    // A converter notice: printed on stderr, not stacked; the material is
    // still converted from its common colours.
    if (report)
        std::cerr << "Unable to process a material that's using a shading model named \""
                  << model.Buffer() << "\".\n";
    // Neither typed path matched, so the colours are looked up by property name instead of through
    // the Lambert or Phong members.
    CopyColorProperty(material, fbxMaterial, "AmbientColor", &VaMaterial::addAmbient);
    CopyColorProperty(material, fbxMaterial, "DiffuseColor", &VaMaterial::addDiffuse);
    CopyColorProperty(material, fbxMaterial, "EmissiveColor", &VaMaterial::addEmission);
    CopyColorProperty(material, fbxMaterial, "SpecularColor", &VaMaterial::addSpecular);
}

VtStr ReplaceChar(const VtStr& text, char from)
{
    if (text.isNull()) return text;
    // The copy is built from the characters, so that setChar changes this string and not the
    // caller's.
    VtStr out(text.c_str());
    for (int i = 0; i < out.length(); ++i)
        if (out.c_str()[i] == from) out.setChar(i, '_');
    return out;
}

FbxLayerElementMaterial* LayerMaterials(FbxMesh* mesh)
{
    if (!mesh) return nullptr;
    FbxLayer* layer = mesh->GetLayer(0);
    return layer ? layer->GetMaterials() : nullptr;
}

// A mesh can be shared by several nodes; the materials are taken from the first of them.
FbxNode* MeshNode(FbxMesh* mesh) { return mesh ? mesh->GetNode(0) : nullptr; }

// Notes an index that misses the node's materials. A node without any
// material is no fault of the index (the polygons simply have none).
void MarkBad(bool* badIndex, int materialCount)
{
    if (badIndex && materialCount > 0) *badIndex = true;
}

}  // namespace

void ResetPolygonMaterialWarnings()
{
    byPolygonEmptyWarned = byPolygonInvalidWarned = allSameEmptyWarned = false;
}

// For example, (2, -1, 0.5) gives "#ff007f".
VtStr LightColorText(double r, double g, double b)
{
    VtStr text;
    text.format("#%02x%02x%02x", ColorByte(r), ColorByte(g), ColorByte(b));
    return text;
}

void LightToAnimData(VaAnimData& sub, FbxNode* lightNode, VaBody* body, FbxTime, const VtPoint&)
{
    sub.reset();
    sub.setValue(VtStr("NAME"), VtStr(lightNode->GetName()));
    FbxLight* light = lightNode->GetLight();
    bool directional = false;
    if (light) {
        int type = int(light->LightType.Get());
        if (type == FbxLight::ePoint) {
            sub.setValue(VtStr("LIGHT.TYPE"), VtStr("POINT"));
        } else if (type == FbxLight::eDirectional) {
            sub.setValue(VtStr("LIGHT.TYPE"), VtStr("DIRECTIONAL"));
            directional = true;
        } else if (type == FbxLight::eSpot) {
            sub.setValue(VtStr("LIGHT.TYPE"), VtStr("SPOT"));
            // The record takes half of the outer angle: 45 is written as 22.500000.
            sub.setValueF(VtStr("LIGHT.SPREAD_ANGLE"), "%f", light->OuterAngle.Get() / 2.0);
        } else if (type == FbxLight::eArea || type == FbxLight::eVolume) {
            // Area and volume lights leave with their NAME only, without type, colour or
            // placement.
            return;
        }
        FbxDouble3 c = light->Color.Get();
        sub.setValue(VtStr("LIGHT.COLOR"), LightColorText(c[0], c[1], c[2]));
    }
    VtCoordSystem global(1.0f);
    if (body) VaGetBodyGlobalCoordSystem(global, body);
    // The body is placed before the final model of a Z-up scene is turned
    // upright: the light takes the same turn, so that it lights the
    // converted model from where the scene's light lights the scene.
    VtMatrix3 turn;
    // This must come before the position is read: both the translation and the rotation of a
    // directional light derive from the turned frame.
    if (SceneUpTurn(lightNode->GetScene(), turn)) VtCoordSystemPostMultiplyMatrix3(global, turn);
    VtPoint position;
    VtCoordSystemGetTranslation(global, position);
    // A directional light gets a rotation but no translation. Its position serves only to find the
    // direction, and the body's own rotation is not used.
    if (directional) {
        SetLightRotation(sub, DirectionalRotation(position));
        return;
    }
    sub.setTranslation(position);
    VtMatrix3 rotation;
    VtCoordSystemGetRotation(global, rotation);
    SetLightRotation(sub, rotation);
}

void ConvertMaterial(VaMaterial& material, FbxSurfaceMaterial* fbxMaterial, FbxTexture* texture,
                     bool report)
{
    if (!fbxMaterial) return;
    material.setName(SpaceToUnderscore(VtStr(fbxMaterial->GetName())).c_str());
    FbxString model = fbxMaterial->GetShadingModelName();
    VtStr modelName(model.Buffer());
    // In the FBX SDK the Phong class derives from the Lambert class, so a Phong material passes
    // both casts and the class alone cannot decide. The shading model name does, ignoring case; a
    // name that fits neither goes to ConvertOtherMaterial even when a cast succeeded.
    FbxSurfacePhong* phong = FbxCast<FbxSurfacePhong>(fbxMaterial);
    FbxSurfaceLambert* lambert = FbxCast<FbxSurfaceLambert>(fbxMaterial);
    if (lambert && modelName.compareNoCase("Lambert") == 0)
        ConvertLambert(material, lambert);
    else if (phong && modelName.compareNoCase("Phong") == 0)
        ConvertPhong(material, phong, report);
    else
        ConvertOtherMaterial(material, fbxMaterial, model, report);
    if (texture) {
        VaTexture converted;
        if (ConvertTexture(converted, texture)) material.addTexture(converted);
    }
}

VtStr TextureFileName(FbxTexture* texture)
{
    FbxFileTexture* file = FbxCast<FbxFileTexture>(texture);
    if (!file) return VtStr();
    const char* name = file->GetFileName();
    if (!name || !*name) return VtStr();
    return VtStr(name);
}

bool ConvertTexture(VaTexture& texture, FbxTexture* fbxTexture)
{
    VtStr name = TextureFileName(fbxTexture);
    if (name.isNull()) return false;
    texture.setSourceKind(0);
    VtStr substituted = VtApplyPathSubstitutions(name);
    texture.setFileName(substituted);
    std::map<VtStr, VtStr>& table = textureCopyTable();
    // Textures that share an image share one entry, and an entry already in the table is kept
    // rather than overwritten.
    if (table.find(substituted) == table.end()) table[substituted] = VtStr("");
    const char* unsupported = nullptr;
    switch (int(fbxTexture->GetTextureUse())) {
    case FbxTexture::eStandard: texture.setUsage(0); return true;
    case FbxTexture::eSphericalReflectionMap: texture.setUsage(1); return true;
    case FbxTexture::eShadowMap: unsupported = "SHADOW_MAP"; break;
    case FbxTexture::eLightMap: unsupported = "LIGHT_MAP"; break;
    case FbxTexture::eSphereReflectionMap: unsupported = "SPHERE_REFLEXION_MAP"; break;
    case FbxTexture::eBumpNormalMap: unsupported = "BUMP_NORMAL_MAP"; break;
    // Any other use is accepted, with the texture's usage left as it was.
    default: return true;
    }
    VtGlobalWarningF("Texture using image %s is an unsupported %s.", name.c_str(), unsupported);
    return false;
}

FbxTexture* MaterialDiffuseTexture(FbxSurfaceMaterial* material)
{
    if (!material) return nullptr;
    FbxProperty diffuse = material->FindProperty("DiffuseColor");
    if (!diffuse.IsValid()) return nullptr;
    return diffuse.GetSrcObject<FbxTexture>(0);
}

// Handles by-polygon and all-same mapping, each with direct or index-to-direct reference; other
// combinations give null without a warning. badIndex is only ever set to true, so the caller must
// clear it first.
FbxSurfaceMaterial* PolygonMaterial(FbxMesh* mesh, int polygon, bool* badIndex)
{
    FbxLayerElementMaterial* element = LayerMaterials(mesh);
    FbxNode* node = MeshNode(mesh);
    if (!element || !node) return nullptr;
    int count = node->GetMaterialCount();
    FbxLayerElement::EMappingMode mapping = element->GetMappingMode();
    FbxLayerElement::EReferenceMode reference = element->GetReferenceMode();
    if (mapping == FbxLayerElement::eByPolygon && reference == FbxLayerElement::eDirect) {
        // In direct mode the polygon number is itself the material index: polygon 3 needs at least
        // four materials on the node.
        if (polygon < 0 || polygon >= count) {
            MarkBad(badIndex, count);
            return nullptr;
        }
        return node->GetMaterial(polygon);
    }
    if (mapping == FbxLayerElement::eByPolygon && reference == FbxLayerElement::eIndexToDirect) {
        const FbxLayerElementArrayTemplate<int>& indices = element->GetIndexArray();
        if (!indices.IsValidIndex(polygon)) {
            MarkBad(badIndex, count);
            return nullptr;
        }
        int k = indices.GetAt(polygon);
        // Catches an empty material list as well as an index past the end of a filled one. With
        // two materials, k = 2 ends here and sets badIndex; with none, k = 0 ends here and MarkBad
        // leaves badIndex alone.
        if (k >= count) {
            if (!byPolygonEmptyWarned)
                VtGlobalWarning(VtStr(
                    "INDEX_TO_DIRECT/BY_POLYGON: The mesh's materials direct array is empty."));
            byPolygonEmptyWarned = true;
            // Marking stands outside the once-only test, so later polygons are still reported to
            // the caller after the warning has been given.
            MarkBad(badIndex, count);
            return nullptr;
        }
        if (k < 0) {
            if (!byPolygonInvalidWarned)
                VtGlobalWarningF(
                    "INDEX_TO_DIRECT/BY_POLYGON: The mesh's material's index is invalid (%d).", k);
            byPolygonInvalidWarned = true;
            MarkBad(badIndex, count);
            return nullptr;
        }
        return node->GetMaterial(k);
    }
    // One material covers the whole mesh, so here and in the next case the polygon number is not
    // looked at and badIndex is not touched.
    if (mapping == FbxLayerElement::eAllSame && reference == FbxLayerElement::eDirect)
        return count > 0 ? node->GetMaterial(0) : nullptr;
    if (mapping == FbxLayerElement::eAllSame && reference == FbxLayerElement::eIndexToDirect) {
        if (count > 0) return node->GetMaterial(count - 1);
        if (!allSameEmptyWarned)
            VtGlobalWarning(
                VtStr("INDEX_TO_DIRECT/ALL_SAME: The mesh's materials direct array is empty."));
        allSameEmptyWarned = true;
        return nullptr;
    }
    return nullptr;
}

// Unlike PolygonMaterial, this does not look at the mapping and reference modes and gives no
// warnings. A polygon outside the index array gives null without setting badIndex; only an index
// outside the node's materials sets it.
FbxTexture* PolygonTexture(FbxMesh* mesh, int polygon, bool* badIndex)
{
    FbxLayerElementMaterial* element = LayerMaterials(mesh);
    FbxNode* node = MeshNode(mesh);
    if (!element || !node) return nullptr;
    const FbxLayerElementArrayTemplate<int>& indices = element->GetIndexArray();
    if (!indices.IsValidIndex(polygon)) return nullptr;
    int k = indices.GetAt(polygon);
    // The file's index may lie outside the node's materials: no texture.
    const int count = node->GetMaterialCount();
    if (k < 0 || k >= count) {
        MarkBad(badIndex, count);
        return nullptr;
    }
    return MaterialDiffuseTexture(node->GetMaterial(k));
}

VtStr SpaceToUnderscore(const VtStr& text) { return ReplaceChar(text, ' '); }

// The three passes can run in any order, since none of them replaces '_'. Different names can
// become equal: "a b" and "a:b" both give "a_b".
VtStr SanitizeName(const VtStr& text)
{
    return ReplaceChar(ReplaceChar(ReplaceChar(text, ':'), ' '), '\'');
}
