#include "converter/FinalModel.h"

#include "converter/ConverterMath.h"
#include "converter/ConverterUtils.h"
#include "converter/IdentityBodies.h"
#include "converter/MaterialsLights.h"
#include "converter/NodeKeys.h"
#include "converter/NodeTransform.h"
#include "converter/OutputLocations.h"
#include "converter/SkinWeights.h"
#include "model/VaBody.h"
#include "model/VaBone.h"
#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "model/VaVertex.h"
#include "motion/VaAnimData.h"
#include "motion/VaFrameInterp.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <utility>

namespace {

const int kDefaultMaterialId = 1;
const int kBoneMaterialId = 2;

void Verbose(bool verbose, const char* text)
{
    if (verbose) std::cout << text;
}

void VerboseName(bool verbose, const char* text, const VtStr& name)
{
    if (verbose) std::cout << text << name.c_str() << "\n";
}

void AddBodyBone(VaModel& model, VaBody* body, const VtPoint& to)
{
    VaBone bone;
    bone.setBodyId(body->id());
    bone.setMaterialId(kBoneMaterialId);
    bone.setFirstPoint(VtPoint(0, 0, 0));
    bone.setSecondPoint(to);
    model.addBone(bone);
}

// A bone on the parent body toward a node: the parent is a skeleton, and the
// node a null, a limb node, or a limb whose type the file stated.
bool NeedsBoneFromParent(FbxNode* node)
{
    FbxNode* parent = node->GetParent();
    if (!parent || !IsSkeletonNode(parent)) return false;
    if (IsNullNode(node)) return true;
    FbxSkeleton* skeleton = node->GetSkeleton();
    if (!skeleton) return false;
    return skeleton->GetSkeletonType() == FbxSkeleton::eLimbNode ||
           (skeleton->GetSkeletonType() == FbxSkeleton::eLimb && skeleton->GetSkeletonTypeIsSet());
}

VtCoordSystem BodyTransformation(const VtMatrix3& rotation, const VtPoint& position)
{
    VtCoordSystem m(1.0f);
    VtCoordSystemSetRotation(m, rotation);
    VtCoordSystemSetTranslation(m, position);
    return m;
}

// S(globalScale) · residualRotation · T(residualTranslation), row vectors.
VtCoordSystem MeshToBody(const BodyMeshFrame& frame)
{
    VtCoordSystem m(1.0f);
    const float s[3] = {frame.globalScale.x, frame.globalScale.y, frame.globalScale.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = s[r] * frame.residualRotation.m[r][c];
    VtCoordSystemSetTranslation(m, frame.residualTranslation);
    return m;
}

bool SkipLight(FbxNode* node, bool ignoreLights)
{
    return IsIgnoredLight(node, ignoreLights);
}

struct TexturePlacement {
    float tu = 0, tv = 0, su = 1, sv = 1;
    bool swap = false, clampU = false, clampV = false;
};

// The material of the polygons of one FBX material and texture: the model
// material's id, whether they are textured, and the texture's placement.
struct MaterialChoice {
    int id = 0;
    bool textured = false;
    TexturePlacement place;
};

// A corner of a polygon being converted: its control point (-1 when the
// index was out of range), its place in the body and its texture
// coordinates.
struct PolygonCorner {
    int controlPoint;
    VtPoint point;
    VaTextureCoords coords;
};

// What one mesh conversion keeps across its polygons.
struct MeshContext {
    MeshContext(VaModel& m, VaBody* b, FbxNode* n, FbxMesh* me, FbxSurfaceMaterial* first, const MeshSkinWeights& w)
        : model(m), body(b), node(n), mesh(me), firstMaterial(first), weights(w),
          controlPoints(me->ControlPointStorage()), worldToBody(1.0f), meshToBody(1.0f)
    {
    }
    MeshContext(const MeshContext&) = delete;
    MeshContext& operator=(const MeshContext&) = delete;
    ~MeshContext()
    {
        for (VaVertexEffects& e : pointEffects) e.deleteAll();
    }
    VaModel& model;
    VaBody* body;
    FbxNode* node;
    FbxMesh* mesh;
    FbxSurfaceMaterial* firstMaterial;
    const MeshSkinWeights& weights;
    const std::vector<FbxVector4>& controlPoints;  // as read
    VtCoordSystem worldToBody;        // W
    VtCoordSystem meshToBody;         // A · B2
    float minX = 0, minY = 0, ix = 0, iy = 0;
    bool hasUVs = false;
    bool badIndex = false;
    // Each control point's place in the body, found once for all its
    // corners: the deformed point through W for skinned points, the point
    // through A · B2 for the others; the origin for a point that is NaN or
    // infinite (as read, or as placed).
    std::vector<VtPoint> placed;
    // Per control point: kNonFinite, and kCounted once a corner used it.
    std::vector<unsigned char> pointFlags;
    int nonFiniteCount = 0;
    // The diffuse UVs of layer 0, looked up once.
    FbxLayerElementUV* uvs = nullptr;
    // For UVs by polygon vertex (direct or through an index array), what
    // names a corner's UV: a corner is its polygon-vertex number then, found
    // without asking the mesh per corner.
    bool uvsByPolygonVertex = false;
    const FbxLayerElementArrayTemplate<int>* uvIndices = nullptr;  // null: direct
    // What polygons of each (FBX material, texture) met in this mesh take.
    std::map<std::pair<FbxSurfaceMaterial*, FbxTexture*>, MaterialChoice> materials;
    // The choice of each material index of layer 0 (see PolygonChoice).
    FbxLayerElementMaterial* materialElement = nullptr;
    bool choicePerPolygon = false;
    const MaterialChoice* choiceOfNoEntry = nullptr;
    std::vector<const MaterialChoice*> choiceOfEntry;  // of the node's materials
    std::map<int, const MaterialChoice*> choiceOfOtherEntry;
    // The skin effects of each control point's vertices (see MergeWeights),
    // shared by its corners; none for a mesh without skin weights.
    std::vector<VaVertexEffects> pointEffects;
    // The corners of the polygon being converted, reused from one to the next.
    std::vector<PolygonCorner> corners;
};

const unsigned char kNonFinite = 1;
const unsigned char kCounted = 2;

// 1 / extent, or 0 for a flat axis (no NaN coordinates for flat meshes).
float InverseExtent(float minimum, float maximum)
{
    float inverse = 1.0f / (maximum - minimum);
    return std::isfinite(inverse) ? inverse : 0.0f;
}

// A control point that is NaN or infinite once it is a float: it cannot
// stand in a model.
bool IsNonFinitePoint(const FbxVector4& p)
{
    return VtPoint{float(p[0]), float(p[1]), float(p[2])}.hasNonFinite();
}

// Over the finite control points: one NaN or infinity would make every
// planar coordinate of the mesh NaN or 0.
void MeshBounds(MeshContext& ctx)
{
    const std::vector<FbxVector4>& cps = ctx.mesh->ControlPointStorage();
    auto first = std::find_if_not(cps.begin(), cps.end(), IsNonFinitePoint);
    if (first == cps.end()) return;
    float minX = float((*first)[0]), maxX = minX, minY = float((*first)[1]), maxY = minY;
    for (const FbxVector4& p : cps) {
        if (IsNonFinitePoint(p)) continue;
        minX = std::min(minX, float(p[0]));
        maxX = std::max(maxX, float(p[0]));
        minY = std::min(minY, float(p[1]));
        maxY = std::max(maxY, float(p[1]));
    }
    ctx.minX = minX;
    ctx.minY = minY;
    ctx.ix = InverseExtent(minX, maxX);
    ctx.iy = InverseExtent(minY, maxY);
}

// Entry j of the UVs' direct array; (0, 0) and bad set when there is none.
FbxVector2 DirectUV(FbxLayerElementUV* uvs, int j, bool& bad)
{
    const FbxLayerElementArrayTemplate<FbxVector2>& direct = uvs->GetDirectArray();
    if (!direct.IsValidIndex(j)) {
        bad = true;
        return FbxVector2(0, 0);
    }
    return direct.GetAt(j);
}

FbxVector2 LayerUV(FbxMesh* mesh, FbxLayerElementUV* uvs, int polygon, int corner, bool& bad)
{
    if (!uvs) return FbxVector2(0, 0);
    FbxLayerElement::EReferenceMode reference = uvs->GetReferenceMode();
    int j = -1;
    if (uvs->GetMappingMode() == FbxLayerElement::eByControlPoint) {
        int c = mesh->GetPolygonVertex(polygon, corner);
        if (reference == FbxLayerElement::eDirect) {
            j = c;
        } else if (reference == FbxLayerElement::eIndexToDirect) {
            if (!uvs->GetIndexArray().IsValidIndex(c)) {
                bad = true;
                return FbxVector2(0, 0);
            }
            j = uvs->GetIndexArray().GetAt(c);
        } else {
            return FbxVector2(0, 0);
        }
    } else if (uvs->GetMappingMode() == FbxLayerElement::eByPolygonVertex &&
               (reference == FbxLayerElement::eDirect ||
                reference == FbxLayerElement::eIndexToDirect)) {
        j = mesh->GetTextureUVIndex(polygon, corner);
    } else {
        return FbxVector2(0, 0);
    }
    return DirectUV(uvs, j, bad);
}

FbxLayerElementUV* DiffuseUVs(FbxMesh* mesh)
{
    FbxLayer* layer = mesh ? mesh->GetLayer(0) : nullptr;
    return layer ? layer->GetUVs(FbxLayerElement::eTextureDiffuse) : nullptr;
}

FbxVector2 CornerUVChecked(FbxMesh* mesh, int polygon, int corner, bool& bad)
{
    return LayerUV(mesh, DiffuseUVs(mesh), polygon, corner, bad);
}

TexturePlacement PlacementOf(FbxTexture* texture)
{
    TexturePlacement p;
    if (!texture) return p;
    p.tu = float(texture->GetTranslationU());
    p.tv = float(texture->GetTranslationV());
    p.su = float(texture->GetScaleU());
    p.sv = float(texture->GetScaleV());
    p.swap = texture->GetSwapUV();
    p.clampU = texture->GetWrapModeU() == FbxTexture::eClamp;
    p.clampV = texture->GetWrapModeV() == FbxTexture::eClamp;
    return p;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

float FiniteOrZero(double v) { return std::isfinite(v) ? float(v) : 0.0f; }

// "default_material2", "default_material3"...: the first free name.
VtStr TextureMaterialName(const VaModel& model, const VtStr& base)
{
    VtStr name;
    for (int n = 2;; ++n) {
        name.format("%s%d", base.c_str(), n);
        if (!model.findMaterialByName(name.c_str())) return name;
    }
}

int MaterialIdOf(VaModel& model, FbxSurfaceMaterial* material, FbxTexture* texture)
{
    if (material) {
        VaMaterial converted;
        ConvertMaterial(converted, material, texture, false);
        VaMaterial* existing = model.findMaterialByName(converted.name().c_str());
        if (existing) return existing->id();
        converted.setId(model.maxMaterialId() + 1);
        VaMaterial* added = model.addMaterial(converted);
        return added ? added->id() : kDefaultMaterialId;
    }
    if (!texture) return kDefaultMaterialId;
    VaMaterial* defaultMaterial = model.findMaterialById(kDefaultMaterialId);
    VaTexture convertedTexture;
    if (!defaultMaterial || !ConvertTexture(convertedTexture, texture)) {
        VtGlobalWarning(VtStr("Unable to convert texture."));
        return kDefaultMaterialId;
    }
    VaMaterial copy(*defaultMaterial);
    copy.addTexture(convertedTexture);
    int equal = model.findEqualMaterialId(copy, 1);
    if (equal) return equal;
    copy.setName(TextureMaterialName(model, defaultMaterial->name()).c_str());
    copy.setId(model.maxMaterialId() + 1);
    VaMaterial* added = model.addMaterial(copy);
    return added ? added->id() : kDefaultMaterialId;
}

const MaterialChoice& CachedMaterial(MeshContext& ctx, FbxSurfaceMaterial* material, FbxTexture* texture)
{
    // One conversion per material and texture of the mesh: the result
    // would be the same for every polygon, and so would its warnings. The
    // conversion adds materials but changes none, so whether the chosen one
    // has textures stays as first found.
    auto key = std::make_pair(material, texture);
    auto it = ctx.materials.find(key);
    if (it != ctx.materials.end()) return it->second;
    MaterialChoice choice;
    choice.place = PlacementOf(texture);
    choice.id = MaterialIdOf(ctx.model, material, texture);
    VaMaterial* chosen = ctx.model.findMaterialById(choice.id);
    choice.textured = ctx.hasUVs || (chosen && chosen->textures().count() > 0);
    return ctx.materials[key] = choice;
}

bool SamePoint(const VtPoint& a, const VtPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The effects a vertex of each control point carries: the point's skin
// weights in their order, those toward one body merged into the first of
// them (as VaVertex::addFlex2Effect merges). Every vertex of the point
// shares this list (until one changes it).
void MergeWeights(MeshContext& ctx)
{
    const int n = int(ctx.controlPoints.size());
    for (VaVertexEffects& e : ctx.pointEffects) e.deleteAll();
    ctx.pointEffects.clear();
    std::vector<VaVertexFlex2Effect> merged;
    std::vector<const Va_VertexEffect*> pointers;
    for (int c = 0; c < n; ++c) {
        merged.clear();
        const SkinWeight* links = ctx.weights.links(c);
        for (int i = 0; i < ctx.weights.count(c); ++i) {
            auto same = std::find_if(merged.begin(), merged.end(),
                                     [&](const VaVertexFlex2Effect& e) { return e.bodyId == links[i].bodyId; });
            if (same != merged.end()) same->weightValue += links[i].weight;
            else merged.push_back(VaVertexFlex2Effect(links[i].weight, links[i].bodyId));
        }
        if (merged.empty()) continue;
        // A mesh without skin weights needs no list per point.
        if (ctx.pointEffects.empty()) ctx.pointEffects.resize(size_t(n));
        pointers.clear();
        for (const VaVertexFlex2Effect& e : merged) pointers.push_back(&e);
        ctx.pointEffects[size_t(c)] = VaVertexEffects::clonesOf(pointers.data(), int(pointers.size()));
    }
}

// Places every control point in the body (see MeshContext::placed);
// points holds the control points as the skin deformed them.
void PlacePoints(MeshContext& ctx, const std::vector<FbxVector4>& points, const std::vector<bool>& skinned)
{
    const size_t n = points.size();
    ctx.placed.resize(n);
    ctx.pointFlags.assign(n, 0);
    for (size_t c = 0; c < n; ++c) {
        const FbxVector4& p = points[c];
        VtPoint point{float(p[0]), float(p[1]), float(p[2])};
        VtCoordSystemTransformPointInPlace(point, skinned[c] ? ctx.worldToBody : ctx.meshToBody);
        // A NaN or infinity in a model breaks every reader of it: such a
        // point stands at the origin instead.
        if (IsNonFinitePoint(ctx.controlPoints[c]) || point.hasNonFinite()) {
            point = VtPoint(0, 0, 0);
            ctx.pointFlags[c] = kNonFinite;
        }
        ctx.placed[c] = point;
    }
}

// The corner's place in the body; false (the origin) for a control point
// index out of range.
bool CornerPoint(MeshContext& ctx, int c, VtPoint& point)
{
    if (c < 0 || c >= int(ctx.placed.size())) {
        point = VtPoint(0, 0, 0);
        ctx.badIndex = true;
        return false;
    }
    point = ctx.placed[size_t(c)];
    unsigned char& flags = ctx.pointFlags[size_t(c)];
    if (flags == kNonFinite) {
        ++ctx.nonFiniteCount;
        flags |= kCounted;
    }
    return true;
}

// Fills the vertex of a corner: its point and its control point's effects.
void FillVertex(const MeshContext& ctx, const PolygonCorner& corner, VaVertex& vertex)
{
    vertex.setPoint(corner.point);
    if (corner.controlPoint < 0) return;
    if (size_t(corner.controlPoint) < ctx.pointEffects.size())
        vertex.effects = ctx.pointEffects[size_t(corner.controlPoint)];
}

void PrepareUVs(MeshContext& ctx)
{
    ctx.uvs = DiffuseUVs(ctx.mesh);
    ctx.hasUVs = ctx.uvs != nullptr;
    if (!ctx.uvs || ctx.uvs->GetMappingMode() != FbxLayerElement::eByPolygonVertex) return;
    const FbxLayerElement::EReferenceMode reference = ctx.uvs->GetReferenceMode();
    if (reference != FbxLayerElement::eDirect && reference != FbxLayerElement::eIndexToDirect) return;
    ctx.uvsByPolygonVertex = true;
    if (reference == FbxLayerElement::eIndexToDirect) ctx.uvIndices = &ctx.uvs->GetIndexArray();
}

// The UV of a corner (see LayerUV); polygonVertex is its number among the
// mesh's polygon vertices.
FbxVector2 CornerUVOf(MeshContext& ctx, int polygon, int corner, int polygonVertex)
{
    if (!ctx.uvsByPolygonVertex) return LayerUV(ctx.mesh, ctx.uvs, polygon, corner, ctx.badIndex);
    int j = polygonVertex;
    if (ctx.uvIndices) j = ctx.uvIndices->IsValidIndex(polygonVertex) ? ctx.uvIndices->GetAt(polygonVertex) : -1;
    return DirectUV(ctx.uvs, j, ctx.badIndex);
}

VaTextureCoords CornerCoords(MeshContext& ctx, int polygon, int corner, int polygonVertex, int c,
                             const TexturePlacement& place)
{
    float u = 0, v = 0;
    if (ctx.hasUVs) {
        FbxVector2 uv = CornerUVOf(ctx, polygon, corner, polygonVertex);
        u = FiniteOrZero(uv[0]);
        v = FiniteOrZero(uv[1]);
    } else if (c >= 0 && c < int(ctx.controlPoints.size()) && !IsNonFinitePoint(ctx.controlPoints[size_t(c)])) {
        const FbxVector4& p = ctx.controlPoints[size_t(c)];
        u = (float(p[0]) - ctx.minX) * ctx.ix;
        v = (float(p[1]) - ctx.minY) * ctx.iy;
    }
    if (place.swap) std::swap(u, v);
    u = (u + place.tu) * place.su;
    v = (v + place.tv) * place.sv;
    if (place.clampU) u = Clamp01(u);
    if (place.clampV) v = Clamp01(v);
    return VaTextureCoords(u, v);
}

bool HasPolygonGroupsNotByPolygon(FbxMesh* mesh)
{
    FbxLayer* layer = mesh->GetLayer(0);
    FbxLayerElementPolygonGroup* groups = layer ? layer->GetPolygonGroups() : nullptr;
    return groups && groups->GetMappingMode() != FbxLayerElement::eByPolygon;
}

const MaterialChoice& FindPolygonChoice(MeshContext& ctx, int i)
{
    FbxSurfaceMaterial* material = PolygonMaterial(ctx.mesh, i, &ctx.badIndex);
    FbxTexture* texture = PolygonTexture(ctx.mesh, i, &ctx.badIndex);
    if (!material) material = ctx.firstMaterial;
    if (material && !texture) texture = MaterialDiffuseTexture(material);
    return CachedMaterial(ctx, material, texture);
}

// The material choice of polygon i. Outside a layer-0 material element that
// maps by polygon directly, the material and texture of a polygon follow
// from its entry in the element's index array alone, or from its having no
// entry (and what they note on the way, a warning said once and the
// bad-index flag, is the same for every polygon of an entry): they are
// found for the first polygon of each entry.
const MaterialChoice& PolygonChoice(MeshContext& ctx, int i)
{
    if (ctx.choicePerPolygon) return FindPolygonChoice(ctx, i);
    const FbxLayerElementArrayTemplate<int>* indices =
        ctx.materialElement ? &ctx.materialElement->GetIndexArray() : nullptr;
    if (!indices || !indices->IsValidIndex(i)) {
        if (!ctx.choiceOfNoEntry) ctx.choiceOfNoEntry = &FindPolygonChoice(ctx, i);
        return *ctx.choiceOfNoEntry;
    }
    const int entry = indices->GetAt(i);
    if (entry >= 0 && entry < int(ctx.choiceOfEntry.size())) {
        const MaterialChoice*& slot = ctx.choiceOfEntry[size_t(entry)];
        if (!slot) slot = &FindPolygonChoice(ctx, i);
        return *slot;
    }
    auto it = ctx.choiceOfOtherEntry.find(entry);
    if (it != ctx.choiceOfOtherEntry.end()) return *it->second;
    const MaterialChoice& choice = FindPolygonChoice(ctx, i);
    ctx.choiceOfOtherEntry[entry] = &choice;
    return choice;
}

void PreparePolygonChoices(MeshContext& ctx)
{
    FbxLayer* layer = ctx.mesh->GetLayer(0);
    FbxLayerElementMaterial* element = layer ? layer->GetMaterials() : nullptr;
    FbxNode* node = ctx.mesh->GetNode(0);
    // Without an element or a node the polygons have no material of their
    // own: every one has the choice of no entry.
    ctx.materialElement = node ? element : nullptr;
    ctx.choicePerPolygon = ctx.materialElement &&
                           ctx.materialElement->GetMappingMode() == FbxLayerElement::eByPolygon &&
                           ctx.materialElement->GetReferenceMode() == FbxLayerElement::eDirect;
    ctx.choiceOfEntry.assign(size_t(node ? std::max(0, node->GetMaterialCount()) : 0), nullptr);
}

// Converts one polygon; null when fewer than three distinct corners remain.
// A corner at the place of the one before it is left out, and so is a last
// corner at the place of the first.
VaPolygon* ConvertPolygon(MeshContext& ctx, int i, bool& isTextured)
{
    const MaterialChoice& choice = PolygonChoice(ctx, i);
    const TexturePlacement& place = choice.place;
    const int materialId = choice.id;
    const bool textured = choice.textured;
    isTextured = textured;

    std::vector<PolygonCorner>& corners = ctx.corners;
    corners.clear();
    const int start = ctx.mesh->PolygonStarts()[size_t(i)];
    const int size = ctx.mesh->PolygonStarts()[size_t(i) + 1] - start;
    const int* indices = ctx.mesh->GetPolygonVertices() + start;
    for (int k = 0; k < size; ++k) {
        int c = indices[k];
        PolygonCorner corner;
        corner.controlPoint = CornerPoint(ctx, c, corner.point) ? c : -1;
        corner.coords = textured ? CornerCoords(ctx, i, k, start + k, c, place) : VaTextureCoords();
        if (!corners.empty() && SamePoint(corners.back().point, corner.point)) continue;
        corners.push_back(corner);
    }
    if (corners.size() > 1 && SamePoint(corners.back().point, corners.front().point)) corners.pop_back();
    if (corners.size() < 3) return nullptr;
    const int n = int(corners.size());
    VaPolygon* polygon;
    if (textured) {
        VaTexturedPolygon* tp = new VaTexturedPolygon;
        tp->textureCoords.setLength(n);
        for (int k = 0; k < n; ++k) tp->textureCoords[k] = corners[size_t(k)].coords;
        polygon = tp;
    } else {
        polygon = new VaPolygon;
    }
    polygon->vertexArray.setLength(n);
    for (int k = 0; k < n; ++k) FillVertex(ctx, corners[size_t(k)], polygon->vertexArray[k]);
    polygon->numVertices = n;
    polygon->setBodyId(ctx.body->id());
    polygon->setMaterialId(materialId);
    return polygon;
}

}  // namespace

bool BuildFinalModel(VaModel& model, VaAnimData& anim, FbxScene* scene, MeshLinkTransforms&,
                     bool addMeshes, bool ignoreHiddenGeo, bool ignoreLights, bool verbose,
                     bool bindZero)
{
    const FbxTime time(0);
    BodyMeshFrames records;
    Verbose(verbose, "  materials\n");
    model.addDefaultMaterialWithId(kDefaultMaterialId);
    if (VtGlobalErrorPending()) return false;
    model.addBoneMaterial(kBoneMaterialId);
    if (VtGlobalErrorPending()) return false;
    Verbose(verbose, "  bodies\n");
    if (!AddFinalBodies(model, scene, time, ignoreLights, anim, records, bindZero)) return false;
    if (addMeshes) {
        Verbose(verbose, "  meshes\n");
        if (!AddMeshes(model, scene, time, ignoreHiddenGeo, records, verbose, bindZero)) return false;
    } else {
        Verbose(verbose, "  adding meshes is DISABLED\n");
    }
    Verbose(verbose, "  done\n");
    return true;
}

bool AddFinalBodies(VaModel& model, FbxScene* scene, FbxTime time, bool ignoreLights,
                    VaAnimData& anim, BodyMeshFrames& records, bool bindZero)
{
    VaBody* reference = model.addReferenceBody();
    FbxNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root || !reference) return !VtGlobalErrorPending();
    const VtPoint zero(0, 0, 0), one(1, 1, 1);
    const VtMatrix3 identity(1.0f);
    for (int i = 0; i < root->GetChildCount(); ++i) {
        FbxNode* child = root->GetChild(i);
        if (SkipLight(child, ignoreLights)) continue;
        if (!AddFinalBody(model, reference, child, zero, identity, one, time, ignoreLights, anim,
                          records, bindZero))
            return false;
        if (VtGlobalErrorPending()) return false;
    }
    return true;
}

bool AddFinalBody(VaModel& model, VaBody* parentBody, FbxNode* node,
                  const VtPoint& parentTranslation, const VtMatrix3& parentRotation,
                  const VtPoint& parentScale, FbxTime time, bool ignoreLights, VaAnimData& anim,
                  BodyMeshFrames& records, bool bindZero)
{
    NodeTransformResult r;
    if (!ComposeNodeTransform(node, time, true, bindZero, parentTranslation, parentRotation,
                              parentScale, r)) {
        VtGlobalErrorF("Unable to calculate position for node \"%s\".", node->GetName());
        return false;
    }
    VtStr name = MakeBodyName(VtStr(node->GetName()));
    if (model.findBodyByName(name.c_str())) {
        VtGlobalErrorF("Duplicate node name \"%s\".", node->GetName());
        return false;
    }
    if (r.position.hasNonFinite()) {
        VtGlobalErrorF("Unable to calculate position for node \"%s\".", node->GetName());
        return false;
    }
    VaBody* body = model.addBody(model.maxBodyId() + 1, parentBody->id(), name.c_str(),
                                 BodyTransformation(r.rotation, r.position));
    if (!body) return false;
    BodyMeshFrame& record = records[body];
    record.residualTranslation = r.residualTranslation;
    record.residualRotation = r.residualRotation;
    record.globalScale = r.globalScale;
    nodeBodyIds().insert(node, body->id());
    if (bodyNodes().find(body->id()) == bodyNodes().end()) bodyNodes()[body->id()] = node;

    if (NeedsBoneFromParent(node)) AddBodyBone(model, parentBody, r.position);
    // A light kept with -ignore_lights only holds the nodes below it.
    if (IsLightNode(node) && !ignoreLights) {
        VaAnimData* sub = anim.addSubAnimation();
        if (sub) LightToAnimData(*sub, node, body, time, r.globalScale);
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        FbxNode* child = node->GetChild(i);
        if (SkipLight(child, ignoreLights)) continue;
        if (!AddFinalBody(model, body, child, r.residualTranslation, r.residualRotation,
                          r.globalScale, time, ignoreLights, anim, records, bindZero))
            return false;
        if (VtGlobalErrorPending()) return false;
    }
    if (NeedsEndBone(node) || (IsSkeletonNode(node) && body->numBones() == 0))
        AddBodyBone(model, body, VtPoint(0, 0, 0));
    return true;
}

bool AddMeshes(VaModel& model, FbxScene* scene, FbxTime time, bool ignoreHiddenGeo,
               BodyMeshFrames& records, bool verbose, bool bindZero)
{
    FbxNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root) return true;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        if (!AddMeshNode(model, root->GetChild(i), time, ignoreHiddenGeo, records, verbose, bindZero))
            return false;
        if (VtGlobalErrorPending()) return false;
    }
    return true;
}

bool AddMeshNode(VaModel& model, FbxNode* node, FbxTime time, bool ignoreHiddenGeo,
                 BodyMeshFrames& records, bool verbose, bool bindZero)
{
    if (NodeAttributeType(node) == kMeshNodeType && node->GetMesh()) {
        VtStr name = MakeBodyName(VtStr(node->GetName()));
        bool hidden = ignoreHiddenGeo && (!node->GetVisibility() || !IsShown(node, time));
        if (hidden) {
            VerboseName(verbose, "    ignoring hidden mesh: ", name);
        } else {
            FbxSurfaceMaterial* first = node->GetMaterialCount() > 0 ? node->GetMaterial(0) : nullptr;
            VaBody* body = model.findBodyByName(name.c_str());
            if (body) {
                VerboseName(verbose, "    mesh body is ", name);
            } else {
                body = model.addBody(model.maxBodyId() + 1, 0, name.c_str(), VtCoordSystem(1.0f));
                VerboseName(verbose, "    created mesh body ", name);
            }
            if (body) AddMesh(model, body, node, time, records, verbose, first, bindZero);
        }
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        if (!AddMeshNode(model, node->GetChild(i), time, ignoreHiddenGeo, records, verbose, bindZero))
            return false;
        if (VtGlobalErrorPending()) return false;
    }
    return true;
}

void AddMesh(VaModel& model, VaBody* body, FbxNode* meshNode, FbxTime time,
             const BodyMeshFrames& records, bool verbose, FbxSurfaceMaterial* firstMaterial,
             bool bindZero)
{
    FbxMesh* mesh = meshNode->GetMesh();
    if (!mesh || mesh->GetControlPointsCount() <= 0) return;
    auto record = records.find(body);
    const BodyMeshFrame frame = record != records.end() ? record->second : BodyMeshFrame();
    MeshSkinWeights weights(mesh);
    MeshContext ctx(model, body, meshNode, mesh, firstMaterial, weights);
    MeshBounds(ctx);
    VtCoordSystem bodyGlobal;
    VaGetBodyGlobalCoordSystem(bodyGlobal, body);
    VtCoordSystemInvertRigid(ctx.worldToBody, bodyGlobal);
    VtCoordSystemMultiply(ctx.meshToBody, GeometricOffset(meshNode), MeshToBody(frame));
    {
        std::vector<bool> skinned(ctx.controlPoints.size(), false);
        MarkSkinnedPoints(skinned, mesh);
        if (mesh->GetDeformerCount(FbxDeformer::eSkin) > 0) {
            // The skin moves a copy; the mesh's own points stay as read.
            std::vector<FbxVector4> deformed = ctx.controlPoints;
            SkinDeform(FbxAMatrix(), mesh, time, deformed, bindZero, meshNode);
            PlacePoints(ctx, deformed, skinned);
        } else {
            PlacePoints(ctx, ctx.controlPoints, skinned);
        }
    }
    MergeWeights(ctx);
    PrepareUVs(ctx);
    PreparePolygonChoices(ctx);

    // The polygons go to the body a batch at a time, so that no list of a
    // whole mesh stands beside the model's. The model's lists and the body's
    // are sized for the rest of the mesh when its first polygon is made (its
    // kind is most often that of every polygon of the mesh), the body's with
    // room for the block it grows by.
    const size_t batch = 4096;
    const size_t bodyListBlock = 100;
    std::vector<VaPolygon*> plain;
    std::vector<VaTexturedPolygon*> textured;
    size_t plainCount = 0, texturedCount = 0;
    const bool groupsNotByPolygon = HasPolygonGroupsNotByPolygon(mesh);
    const int polygonCount = mesh->GetPolygonCount();
    for (int i = 0; i < polygonCount; ++i) {
        if (groupsNotByPolygon) std::cout << "  unsupported group assignment\n";
        bool isTextured = false;
        VaPolygon* polygon = ConvertPolygon(ctx, i, isTextured);
        if (!polygon) continue;
        const size_t rest = size_t(polygonCount - i);
        if (isTextured) {
            if (texturedCount++ == 0) {
                model.texturedPolygonList.reserve(model.texturedPolygonList.size() + rest);
                body->texturedPolygons().reserve(body->texturedPolygons().size() + rest + bodyListBlock);
            }
            textured.push_back(static_cast<VaTexturedPolygon*>(polygon));
            if (textured.size() == batch) model.adoptTexturedPolygonsIntoBody(body->id(), textured);
        } else {
            if (plainCount++ == 0) {
                model.polygonList.reserve(model.polygonList.size() + rest);
                body->polygons().reserve(body->polygons().size() + rest + bodyListBlock);
            }
            plain.push_back(polygon);
            if (plain.size() == batch) model.adoptPolygonsIntoBody(body->id(), plain);
        }
    }
    if (ctx.nonFiniteCount > 0)
        VtGlobalWarningF("Mesh \"%s\" has %d control point%s with NaN or infinite coordinates, placed "
                         "at (0, 0, 0).",
                         meshNode->GetName(), ctx.nonFiniteCount, ctx.nonFiniteCount == 1 ? "" : "s");
    if (ctx.badIndex)
        VtGlobalWarningF("Mesh \"%s\" has material, texture-coordinate or control-point indices "
                         "out of range; they were read as no material and (0, 0).",
                         meshNode->GetName());
    if (plainCount > 0) {
        if (verbose) std::cout << "      adding " << plainCount << " polys to " << body->name().c_str() << "\n";
        model.adoptPolygonsIntoBody(body->id(), plain);
    }
    if (texturedCount > 0) {
        if (verbose) std::cout << "      adding " << texturedCount << " tpolys to " << body->name().c_str() << "\n";
        model.adoptTexturedPolygonsIntoBody(body->id(), textured);
    }
}

void AddPolygonsToBody(std::vector<VaPolygon*>& list, VaModel& model, VaBody* body, bool verbose)
{
    if (verbose)
        std::cout << "      adding " << list.size() << " polys to " << body->name().c_str() << "\n";
    model.adoptPolygonsIntoBody(body->id(), list);
}

void AddTexturedPolygonsToBody(std::vector<VaTexturedPolygon*>& list, VaModel& model, VaBody* body,
                               bool verbose)
{
    if (verbose)
        std::cout << "      adding " << list.size() << " tpolys to " << body->name().c_str() << "\n";
    model.adoptTexturedPolygonsIntoBody(body->id(), list);
}

FbxVector2 CornerUV(FbxMesh* mesh, int polygon, int corner)
{
    bool bad = false;
    return CornerUVChecked(mesh, polygon, corner, bad);
}
