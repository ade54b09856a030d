/*
 * Implements layered geometry: elements hold per-mesh values, layers point to them by kind, and a
 * container owns both. Create hands an element to its container, but queries see it only once a
 * setter has put it in a layer. Meshes keep their corners in one flat array plus a table of
 * polygon starts, filled corner by corner through BeginPolygon, AddPolygon and EndPolygon or in
 * bulk from a file's index list. Normal and UV lookups turn a polygon and position into a corner
 * number, then into a mapping index, then into a value. Deformers are not stored here but read
 * from the object's source connections.
 */
#include "fbx/FbxMesh.h"

#include "fbx/detail/FbxObjectImpl.h"
#include "fbx/FbxSkin.h"

// ---------------------------------------------------------------------------
// Layer elements

const char* FbxLayerElement::TextureChannelPropertyName(EType type)
{
    // Types that are not texture channels, such as eNormal or eUV, give null, so callers need to
    // test the result before using it as a string.
    switch (type) {
    case eTextureDiffuse: return "DiffuseColor";
    case eTextureDiffuseFactor: return "DiffuseFactor";
    case eTextureEmissive: return "EmissiveColor";
    case eTextureEmissiveFactor: return "EmissiveFactor";
    case eTextureAmbient: return "AmbientColor";
    case eTextureAmbientFactor: return "AmbientFactor";
    case eTextureSpecular: return "SpecularColor";
    case eTextureSpecularFactor: return "SpecularFactor";
    case eTextureShininess: return "ShininessExponent";
    case eTextureNormalMap: return "NormalMap";
    case eTextureBump: return "Bump";
    case eTextureTransparency: return "TransparentColor";
    case eTextureTransparencyFactor: return "TransparencyFactor";
    case eTextureReflection: return "ReflectionColor";
    case eTextureReflectionFactor: return "ReflectionFactor";
    case eTextureDisplacement: return "DisplacementColor";
    case eTextureDisplacementVector: return "VectorDisplacementColor";
    default: return nullptr;
    }
}

// With a null owner the element is adopted by nobody and the caller has to delete it. Adoption
// settles ownership only and puts the element in no layer.
template <class T> static T* createElement(FbxLayerContainer* owner, const char* name, T* e)
{
    e->SetName(name);
    if (owner) owner->AdoptElement(e);
    return e;
}

// Each element is built with its class's default type, so a crease element reports eEdgeCrease and
// a texture element eTextureDiffuse, whichever slot it is later put in.
#define FBXSDK_LAYER_ELEMENT_CREATE(Class)                                        \
    Class* Class::Create(FbxLayerContainer* owner, const char* name)             \
    {                                                                             \
        return createElement(owner, name, new Class());                          \
    }
FBXSDK_LAYER_ELEMENT_CREATE(FbxLayerElementNormal)
FBXSDK_LAYER_ELEMENT_CREATE(FbxLayerElementBinormal)
FBXSDK_LAYER_ELEMENT_CREATE(FbxLayerElementTangent)
FBXSDK_LAYER_ELEMENT_CREATE(FbxLayerElementUV)
FBXSDK_LAYER_ELEMENT_CREATE(FbxLayerElementVertexColor)
FBXSDK_LAYER_ELEMENT_CREATE(FbxLayerElementPolygonGroup)
FBXSDK_LAYER_ELEMENT_CREATE(FbxLayerElementSmoothing)
FBXSDK_LAYER_ELEMENT_CREATE(FbxLayerElementVisibility)
FBXSDK_LAYER_ELEMENT_CREATE(FbxLayerElementCrease)
FBXSDK_LAYER_ELEMENT_CREATE(FbxLayerElementHole)
FBXSDK_LAYER_ELEMENT_CREATE(FbxLayerElementMaterial)
FBXSDK_LAYER_ELEMENT_CREATE(FbxLayerElementTexture)
#undef FBXSDK_LAYER_ELEMENT_CREATE

// ---------------------------------------------------------------------------
// FbxLayer

int FbxLayer::channel(FbxLayerElement::EType type)
{
    // Turns a texture type into a slot of mUVs and mTextures: eTextureDiffuse gives 0 and
    // eTextureNormalMap 9. The eUV type lies before the texture range and gives -1, as do the
    // other non-texture types.
    int i = int(type) - FbxLayerElement::sTypeTextureStartIndex;
    return i >= 0 && i < FbxLayerElement::sTypeTextureCount ? i : -1;
}

FbxLayerElementUV* FbxLayer::GetUVs(FbxLayerElement::EType type) const
{
    int c = channel(type);
    return c < 0 ? nullptr : mUVs[c];
}

void FbxLayer::SetUVs(FbxLayerElementUV* e, FbxLayerElement::EType type)
{
    int c = channel(type);
    // A type outside the texture channels is ignored without notice. Replacing an element only
    // changes the pointer; the old one lives on in its container.
    if (c >= 0) mUVs[c] = e;
}

int FbxLayer::GetUVSetCount() const
{
    int n = 0;
    for (FbxLayerElementUV* e : mUVs) n += e != nullptr;
    return n;
}

// Sets come out in channel order, not in the order they were set, with empty channels left out.
std::vector<FbxLayerElementUV*> FbxLayer::GetUVSets() const
{
    std::vector<FbxLayerElementUV*> sets;
    for (FbxLayerElementUV* e : mUVs)
        if (e) sets.push_back(e);
    return sets;
}

FbxLayerElementTexture* FbxLayer::GetTextures(FbxLayerElement::EType type) const
{
    int c = channel(type);
    return c < 0 ? nullptr : mTextures[c];
}

void FbxLayer::SetTextures(FbxLayerElement::EType type, FbxLayerElementTexture* e)
{
    int c = channel(type);
    if (c >= 0) mTextures[c] = e;
}

FbxLayerElement* FbxLayer::GetLayerElementOfType(FbxLayerElement::EType type, bool isUV) const
{
    switch (type) {
    case FbxLayerElement::eNormal: return mNormals;
    case FbxLayerElement::eBiNormal: return mBinormals;
    case FbxLayerElement::eTangent: return mTangents;
    case FbxLayerElement::eMaterial: return mMaterials;
    case FbxLayerElement::ePolygonGroup: return mPolygonGroups;
    // A plain eUV query means the diffuse channel, the same slot that GetUVs and SetUVs use by
    // default.
    case FbxLayerElement::eUV: return mUVs[0];
    case FbxLayerElement::eVertexColor: return mVertexColors;
    case FbxLayerElement::eSmoothing: return mSmoothing;
    case FbxLayerElement::eVertexCrease: return mVertexCrease;
    case FbxLayerElement::eEdgeCrease: return mEdgeCrease;
    case FbxLayerElement::eHole: return mHole;
    case FbxLayerElement::eVisibility: return mVisibility;
    default: break;
    }
    // What is left is either a texture type, where isUV chooses between the channel's UVs and its
    // textures, or a type without a slot, which gives null both ways.
    if (isUV) return GetUVs(type);
    return GetTextures(type);
}

// ---------------------------------------------------------------------------
// Containers

FBXSDK_OBJECT_IMPLEMENT(FbxLayerContainer)
FbxLayerContainer::FbxLayerContainer(FbxManager* m, const char* n) : FbxNodeAttribute(m, n) {}
FbxLayerContainer::~FbxLayerContainer() {}

int FbxLayerContainer::GetLayerCount(FbxLayerElement::EType type, bool isUV) const
{
    int n = 0;
    for (const auto& l : mLayers) n += l->GetLayerElementOfType(type, isUV) != nullptr;
    return n;
}

FbxLayer* FbxLayerContainer::GetLayer(int index) const
{
    return index >= 0 && index < int(mLayers.size()) ? mLayers[size_t(index)].get() : nullptr;
}

// The index counts only layers that hold the element. If layers 0 and 2 have normals, index 1 for
// eNormal gives layer 2. A negative index never reaches zero and ends in null.
FbxLayer* FbxLayerContainer::GetLayer(int index, FbxLayerElement::EType type, bool isUV) const
{
    for (const auto& l : mLayers) {
        if (!l->GetLayerElementOfType(type, isUV)) continue;
        if (index-- == 0) return l.get();
    }
    return nullptr;
}

int FbxLayerContainer::CreateLayer()
{
    mLayers.emplace_back(new FbxLayer());
    return int(mLayers.size()) - 1;
}

void FbxLayerContainer::ClearLayers()
{
    // Layers hold plain pointers to the elements, so both lists are emptied together. Layer and
    // element pointers obtained earlier dangle after this call.
    mLayers.clear();
    mElements.clear();
}

void FbxLayerContainer::AdoptElement(FbxLayerElement* element)
{
    // An element may be adopted once only, since each entry deletes its pointer when the list is
    // cleared or destroyed.
    if (element) mElements.emplace_back(element);
}

FBXSDK_OBJECT_IMPLEMENT(FbxGeometryBase)
FbxGeometryBase::FbxGeometryBase(FbxManager* m, const char* n) : FbxLayerContainer(m, n) {}
FbxGeometryBase::~FbxGeometryBase() {}

void FbxGeometryBase::InitControlPoints(int count)
{
    // Existing points are overwritten as well, not just the added ones: each becomes the origin
    // with w = 1. A negative count leaves no points.
    mControlPoints.assign(count > 0 ? size_t(count) : 0, FbxVector4(0, 0, 0, 1));
}

FbxVector4 FbxGeometryBase::GetControlPointAt(int index) const
{
    if (index < 0 || index >= int(mControlPoints.size())) return FbxVector4(0, 0, 0, 1);
    return mControlPoints[size_t(index)];
}

void FbxGeometryBase::SetControlPointAt(const FbxVector4& point, int index)
{
    if (index < 0) return;
    // Writing past the end grows the array. With 3 points, setting index 5 makes 6, and points 3
    // and 4 become the origin with w = 1. Growth can move the storage, so pointers from
    // GetControlPoints may no longer hold.
    if (index >= int(mControlPoints.size())) mControlPoints.resize(size_t(index) + 1, FbxVector4(0, 0, 0, 1));
    mControlPoints[size_t(index)] = point;
}

// The index counts layers that have normals, so index 0 gives the first such layer, which need not
// be layer 0.
FbxLayerElementNormal* FbxGeometryBase::GetElementNormal(int index) const
{
    FbxLayer* l = GetLayer(index, FbxLayerElement::eNormal);
    return l ? l->GetNormals() : nullptr;
}

// Numbers the UV sets across all layers, going through one layer's channels before the next layer.
// With two sets in layer 0 and one in layer 1, index 2 is the set of layer 1.
FbxLayerElementUV* FbxGeometryBase::GetElementUV(int index) const
{
    int seen = 0;
    for (int i = 0; i < GetLayerCount(); ++i)
        for (FbxLayerElementUV* uv : GetLayer(i)->GetUVSets())
            if (seen++ == index) return uv;
    return nullptr;
}

int FbxGeometryBase::GetElementUVCount() const
{
    int n = 0;
    for (int i = 0; i < GetLayerCount(); ++i) n += GetLayer(i)->GetUVSetCount();
    return n;
}

// ---------------------------------------------------------------------------
// FbxGeometry

FBXSDK_OBJECT_IMPLEMENT(FbxGeometry)
FbxGeometry::FbxGeometry(FbxManager* m, const char* n) : FbxGeometryBase(m, n) {}
FbxGeometry::~FbxGeometry() {}

int FbxGeometry::GetDeformerCount() const { return GetSrcObjectCount<FbxDeformer>(); }

int FbxGeometry::GetDeformerCount(int type) const
{
    int n = 0;
    int count = GetDeformerCount();
    // The comparison adds 1 for a match and 0 otherwise.
    for (int i = 0; i < count; ++i) n += GetSrcObject<FbxDeformer>(i)->GetDeformerType() == type;
    return n;
}

FbxDeformer* FbxGeometry::GetDeformer(int index) const { return GetSrcObject<FbxDeformer>(index); }

FbxDeformer* FbxGeometry::GetDeformer(int index, int type) const
{
    int count = GetDeformerCount();
    for (int i = 0; i < count; ++i) {
        FbxDeformer* d = GetSrcObject<FbxDeformer>(i);
        if (d->GetDeformerType() != type) continue;
        // The index is counted down on matching deformers only, so it is a position among those of
        // the type, not one that GetDeformer(index) would accept.
        if (index-- == 0) return d;
    }
    return nullptr;
}

int FbxGeometry::AddDeformer(FbxDeformer* deformer)
{
    if (!deformer || !ConnectSrcObject(deformer)) return -1;
    // The count less one names the new deformer on the understanding that a new connection goes to
    // the end of the list.
    return GetDeformerCount() - 1;
}

FbxDeformer* FbxGeometry::RemoveDeformer(int index)
{
    FbxDeformer* d = GetDeformer(index);
    // The deformer is only disconnected, not deleted here, and is handed back to the caller. Null
    // means a bad index or a failed disconnection.
    return d && DisconnectSrcObject(d) ? d : nullptr;
}

// ---------------------------------------------------------------------------
// FbxMesh

FBXSDK_OBJECT_IMPLEMENT(FbxMesh)
FbxMesh::FbxMesh(FbxManager* m, const char* n) : FbxGeometry(m, n) {}
FbxMesh::~FbxMesh() {}

// The table of starts has one entry more than there are polygons, so the entry after the last
// polygon exists. Starts {0, 3, 7} mean two polygons of 3 and 4 corners. Code that fills the table
// directly must keep the leading 0, which the polygon count relies on.
int FbxMesh::GetPolygonSize(int polygon) const
{
    if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
    return mPolygonStarts[size_t(polygon) + 1] - mPolygonStarts[size_t(polygon)];
}

int FbxMesh::GetPolygonVertexIndex(int polygon) const
{
    if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
    return mPolygonStarts[size_t(polygon)];
}

int FbxMesh::GetPolygonVertex(int polygon, int position) const
{
    int size = GetPolygonSize(polygon);
    // A bad polygon has size -1, so every position fails this test and the table of starts is not
    // read with a bad index.
    if (position < 0 || position >= size) return -1;
    return mPolygonVertices[size_t(mPolygonStarts[size_t(polygon)] + position)];
}

int FbxMesh::GetTextureUVIndex(int polygon, int position, FbxLayerElement::EType type) const
{
    int size = GetPolygonSize(polygon);
    if (position < 0 || position >= size) return -1;
    int corner = mPolygonStarts[size_t(polygon)] + position;
    FbxLayer* layer = GetLayer(0);
    FbxLayerElementUV* uv = layer ? layer->GetUVs(type) : nullptr;
    if (!uv) return -1;
    if (uv->GetReferenceMode() == FbxLayerElement::eIndexToDirect ||
        uv->GetReferenceMode() == FbxLayerElement::eIndex) {
        // The index array may be shorter than the corner list, so the corner is checked first. The
        // value returned is not checked against the direct array; that is left to the caller.
        if (!uv->GetIndexArray().IsValidIndex(corner)) return -1;
        return uv->GetIndexArray().GetAt(corner);
    }
    // Direct references have no index array, so the corner number itself is the answer, whatever
    // the mapping mode.
    return corner;
}

// Mapping index of a corner for an element's mapping mode; -1 when the mode
// does not map to corners.
static int cornerMappingIndex(const FbxLayerElement* e, int polygon, int corner, int controlPoint)
{
    // Edge mapping and eNone fall to the default, as a corner alone does not name an edge.
    switch (e->GetMappingMode()) {
    case FbxLayerElement::eByControlPoint: return controlPoint;
    case FbxLayerElement::eByPolygonVertex: return corner;
    case FbxLayerElement::eByPolygon: return polygon;
    case FbxLayerElement::eAllSame: return 0;
    default: return -1;
    }
}

bool FbxMesh::GetPolygonVertexNormal(int polygon, int position, FbxVector4& normal) const
{
    int cp = GetPolygonVertex(polygon, position);
    FbxLayer* layer = GetLayer(0);
    FbxLayerElementNormal* e = layer ? layer->GetNormals() : nullptr;
    // A negative control point also tells of a bad polygon or position, so this test has to come
    // before mPolygonStarts is read below.
    if (cp < 0 || !e) return false;
    int i = cornerMappingIndex(e, polygon, mPolygonStarts[size_t(polygon)] + position, cp);
    return i >= 0 && e->GetMappedValue(i, normal);
}

bool FbxMesh::GetPolygonVertexUV(int polygon, int position, const char* uvSetName, FbxVector2& uv,
                                 bool& unmapped) const
{
    // Set first so that each early return reports the corner as unmapped; uv is left untouched in
    // those cases.
    unmapped = true;
    int cp = GetPolygonVertex(polygon, position);
    if (cp < 0) return false;
    const FbxLayerElementUV* e = nullptr;
    // The first set with the name wins, and a null or empty name takes the first set of any layer.
    // The break leaves only the inner loop; the test of e ends the outer one.
    for (int l = 0; l < GetLayerCount() && !e; ++l)
        for (FbxLayerElementUV* s : GetLayer(l)->GetUVSets())
            if (!uvSetName || !*uvSetName || std::string(s->GetName()) == uvSetName) {
                e = s;
                break;
            }
    if (!e) return false;
    int i = cornerMappingIndex(e, polygon, mPolygonStarts[size_t(polygon)] + position, cp);
    if (i < 0 || !e->GetMappedValue(i, uv)) return false;
    unmapped = false;
    return true;
}

// A mesh without polygons counts as a triangle mesh.
bool FbxMesh::IsTriangleMesh() const
{
    for (int i = 0; i < GetPolygonCount(); ++i)
        if (GetPolygonSize(i) != 3) return false;
    return true;
}

void FbxMesh::BeginPolygon(int material, int, int group, bool)
{
    // A polygon still open is closed first, so its corners do not run into the new one.
    if (mInPolygon) EndPolygon();
    mInPolygon = true;
    FbxLayer* layer = GetLayer(0);
    if (!layer) return;
    FbxLayerElementMaterial* m = layer->GetMaterials();
    // Indices are appended in call order, not stored by polygon number. They line up with the
    // polygons only when each one is begun with a material; a negative value adds no entry.
    if (material >= 0 && m && m->GetMappingMode() == FbxLayerElement::eByPolygon)
        m->GetIndexArray().Add(material);
    FbxLayerElementPolygonGroup* g = layer->GetPolygonGroups();
    if (group >= 0 && g && g->GetMappingMode() == FbxLayerElement::eByPolygon)
        g->GetIndexArray().Add(group);
}

// Adds one corner, not a whole polygon, and opens a polygon without material or group when none is
// open.
void FbxMesh::AddPolygon(int index, int textureUVIndex)
{
    if (!mInPolygon) BeginPolygon();
    mPolygonVertices.push_back(index);
    if (textureUVIndex < 0) return;
    FbxLayer* layer = GetLayer(0);
    FbxLayerElementUV* uv = layer ? layer->GetUVs() : nullptr;
    // The UV index is kept only where the element has one index per corner. For other mappings or
    // direct references it is dropped, while the corner itself stays.
    if (uv && uv->GetMappingMode() == FbxLayerElement::eByPolygonVertex &&
        uv->GetReferenceMode() != FbxLayerElement::eDirect)
        uv->GetIndexArray().Add(textureUVIndex);
}

void FbxMesh::EndPolygon()
{
    if (!mInPolygon) return;
    mInPolygon = false;
    // The last start is where the open polygon began. With starts {0, 3} and 7 corners stored, 7
    // is added and the polygon has 4 corners. If no corner was added, no polygon is made.
    if (int(mPolygonVertices.size()) > mPolygonStarts.back())
        mPolygonStarts.push_back(int(mPolygonVertices.size()));
}

void FbxMesh::ReservePolygonCount(int count)
{
    // One more than the count, for the leading 0.
    if (count > 0) mPolygonStarts.reserve(size_t(count) + 1);
}

void FbxMesh::ReservePolygonVertexCount(int count)
{
    if (count > 0) mPolygonVertices.reserve(size_t(count));
}

// For example, {0, 1, -3, 2, 1, -4} with 4 control points gives corners 0 1 2 2 1 3, starts {0, 3,
// 6} and returns 0. Edges and layer elements are left as they were.
int FbxMesh::SetPolygonsFromFileIndices(const int* indices, size_t count)
{
    mPolygonVertices.clear();
    mPolygonStarts.assign(1, 0);
    mInPolygon = false;
    const int points = GetControlPointsCount();
    // Starts are stored as int, so a longer list could not be addressed. The mesh has already been
    // emptied by now and stays so.
    if (!indices || count == 0 || count > size_t(0x7fffffff)) return 0;
    // With no control points even index 0 would be invalid, so the mesh stays empty and the whole
    // list counts as replaced.
    if (points == 0) return int(count);
    mPolygonVertices.resize(count);
    int replaced = 0;
    for (size_t i = 0; i < count; ++i) {
        int v = indices[i];
        bool last = v < 0;
        // The complement undoes -(index + 1), so -4 becomes 3, and it cannot overflow even for the
        // smallest int.
        if (last) v = ~v;
        if (v >= points) {
            // The corner is kept and only redirected, so the corner count and the per-corner layer
            // data still line up. The end marker was read before and still closes the polygon.
            v = 0;
            ++replaced;
        }
        mPolygonVertices[i] = v;
        if (last) mPolygonStarts.push_back(int(i) + 1);
    }
    // Corners after the last marker form a final polygon. When the list ended with a marker the
    // last start already equals the count, and adding it again would make an empty polygon.
    if (mPolygonStarts.back() != int(count)) mPolygonStarts.push_back(int(count));
    return replaced;
}

// ---------------------------------------------------------------------------
// Other geometry

FBXSDK_OBJECT_IMPLEMENT(FbxShape)
FbxShape::FbxShape(FbxManager* m, const char* n) : FbxGeometryBase(m, n) {}
// Shapes derive from FbxGeometryBase, not FbxGeometry, so they have control points and layers but
// no deformer functions.
FbxShape::~FbxShape() {}
// From here on the classes take control points, layers and deformers from FbxGeometry. Their own
// members have default values in the class, so the constructors only pass on the manager and name.
FBXSDK_OBJECT_IMPLEMENT(FbxNurbs)
FbxNurbs::FbxNurbs(FbxManager* m, const char* n) : FbxGeometry(m, n) {}
FbxNurbs::~FbxNurbs() {}
FBXSDK_OBJECT_IMPLEMENT(FbxNurbsCurve)
FbxNurbsCurve::FbxNurbsCurve(FbxManager* m, const char* n) : FbxGeometry(m, n) {}
FbxNurbsCurve::~FbxNurbsCurve() {}
FBXSDK_OBJECT_IMPLEMENT(FbxPatch)
FbxPatch::FbxPatch(FbxManager* m, const char* n) : FbxGeometry(m, n) {}
FbxPatch::~FbxPatch() {}
FBXSDK_OBJECT_IMPLEMENT(FbxLine)
FbxLine::FbxLine(FbxManager* m, const char* n) : FbxGeometry(m, n) {}
FbxLine::~FbxLine() {}
FBXSDK_OBJECT_IMPLEMENT(FbxTrimNurbsSurface)
FbxTrimNurbsSurface::FbxTrimNurbsSurface(FbxManager* m, const char* n) : FbxGeometry(m, n) {}
FbxTrimNurbsSurface::~FbxTrimNurbsSurface() {}
FBXSDK_OBJECT_IMPLEMENT(FbxBoundary)
FbxBoundary::FbxBoundary(FbxManager* m, const char* n) : FbxGeometry(m, n) {}
FbxBoundary::~FbxBoundary() {}
