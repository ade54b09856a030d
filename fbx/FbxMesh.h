// Geometry: layer elements and layers, meshes, shapes, NURBS, patches and
// lines.
//
// Layer elements hold per-mesh data (normals, UVs, colours, materials,
// smoothing...) with a mapping mode (what one value belongs to) and a
// reference mode (direct, or through an index array). Arrays are plain
// contiguous storage; GetAt is bounds-checked and gives a zero value for an
// index outside the array, so a bad index in a file never reads out of
// bounds. The importer keeps index values as the file states them; readers
// still have to check them against the direct array (IsValidIndex).
#ifndef FENWIX_FBX_FBXMESH_H
#define FENWIX_FBX_FBXMESH_H

#include "fbx/FbxMath.h"
#include "fbx/FbxNode.h"

#include <memory>
#include <string>
#include <vector>

class FbxDeformer;
class FbxSurfaceMaterial;
class FbxTexture;
class FbxLayerContainer;

// An RGBA colour of vertex-colour layers.
struct FbxColor
{
    double mRed = 0, mGreen = 0, mBlue = 0, mAlpha = 1;
    FbxColor() {}
    FbxColor(double r, double g, double b, double a = 1.0) : mRed(r), mGreen(g), mBlue(b), mAlpha(a) {}
    void Set(double r, double g, double b, double a = 1.0) { mRed = r; mGreen = g; mBlue = b; mAlpha = a; }
    bool operator==(const FbxColor& c) const
    {
        return mRed == c.mRed && mGreen == c.mGreen && mBlue == c.mBlue && mAlpha == c.mAlpha;
    }
    bool operator!=(const FbxColor& c) const { return !(*this == c); }
};

// The storage of a layer element: a contiguous array.
template <class T>
class FbxLayerElementArrayTemplate
{
public:
    int GetCount() const { return int(mData.size()); }
    bool IsValidIndex(int index) const { return index >= 0 && index < int(mData.size()); }
    // The element, or a value-initialised T when the index is outside.
    T GetAt(int index) const { return IsValidIndex(index) ? mData[size_t(index)] : T(); }
    T operator[](int index) const { return GetAt(index); }
    bool SetAt(int index, const T& value)
    {
        if (!IsValidIndex(index)) return false;
        mData[size_t(index)] = value;
        return true;
    }
    int Add(const T& value) { mData.push_back(value); return int(mData.size()) - 1; }
    void SetCount(int count) { mData.resize(count > 0 ? size_t(count) : 0); }
    void Resize(int count) { SetCount(count); }
    void Reserve(int count) { if (count > 0) mData.reserve(size_t(count)); }
    void Clear() { mData.clear(); }
    int Find(const T& value) const
    {
        for (size_t i = 0; i < mData.size(); ++i)
            if (mData[i] == value) return int(i);
        return -1;
    }
    const T* GetData() const { return mData.data(); }
    // Direct access for bulk fills (readers, triangulation).
    std::vector<T>& Storage() { return mData; }
    const std::vector<T>& Storage() const { return mData; }

private:
    std::vector<T> mData;
};

class FbxLayerElement
{
public:
    enum EType {
        eUnknown = 0, eNormal, eBiNormal, eTangent, eMaterial, ePolygonGroup, eUV,
        eVertexColor, eSmoothing, eVertexCrease, eEdgeCrease, eHole, eUserData, eVisibility,
        eTextureDiffuse, eTextureDiffuseFactor, eTextureEmissive, eTextureEmissiveFactor,
        eTextureAmbient, eTextureAmbientFactor, eTextureSpecular, eTextureSpecularFactor,
        eTextureShininess, eTextureNormalMap, eTextureBump, eTextureTransparency,
        eTextureTransparencyFactor, eTextureReflection, eTextureReflectionFactor,
        eTextureDisplacement, eTextureDisplacementVector, eTypeCount
    };
    static const int sTypeTextureStartIndex = eTextureDiffuse;
    static const int sTypeTextureEndIndex = eTextureDisplacementVector;
    static const int sTypeTextureCount = sTypeTextureEndIndex - sTypeTextureStartIndex + 1;
    // The material property name of a texture channel ("DiffuseColor"...).
    static const char* TextureChannelPropertyName(EType type);

    enum EMappingMode {
        eNone = 0, eByControlPoint = 1, eByPolygonVertex = 2, eByPolygon = 3, eByEdge = 4,
        eAllSame = 5
    };
    enum EReferenceMode { eDirect = 0, eIndex = 1, eIndexToDirect = 2 };

    virtual ~FbxLayerElement() {}
    EType GetType() const { return mType; }
    EMappingMode GetMappingMode() const { return mMappingMode; }
    void SetMappingMode(EMappingMode mode) { mMappingMode = mode; }
    EReferenceMode GetReferenceMode() const { return mReferenceMode; }
    void SetReferenceMode(EReferenceMode mode) { mReferenceMode = mode; }
    const char* GetName() const { return mName.c_str(); }
    void SetName(const char* name) { mName = name ? name : ""; }
    // True when values are read through the index array.
    bool UsesIndexArray() const { return mReferenceMode != eDirect; }

protected:
    explicit FbxLayerElement(EType type) : mType(type) {}

private:
    EType mType;
    EMappingMode mMappingMode = eNone;
    EReferenceMode mReferenceMode = eDirect;
    std::string mName;
};

template <class T>
class FbxLayerElementTemplate : public FbxLayerElement
{
public:
    FbxLayerElementArrayTemplate<T>& GetDirectArray() { return mDirect; }
    const FbxLayerElementArrayTemplate<T>& GetDirectArray() const { return mDirect; }
    FbxLayerElementArrayTemplate<int>& GetIndexArray() { return mIndex; }
    const FbxLayerElementArrayTemplate<int>& GetIndexArray() const { return mIndex; }
    // The value for mapping index i (a control point, polygon vertex,
    // polygon or edge number by the mapping mode), through the index array
    // when the reference mode asks for it; false (value untouched) when an
    // index is out of range.
    bool GetMappedValue(int i, T& value) const
    {
        if (GetMappingMode() == eAllSame) i = 0;
        if (UsesIndexArray()) {
            if (!mIndex.IsValidIndex(i)) return false;
            i = mIndex.GetAt(i);
        }
        if (!mDirect.IsValidIndex(i)) return false;
        value = mDirect.GetAt(i);
        return true;
    }
    void Clear() { mDirect.Clear(); mIndex.Clear(); }

protected:
    explicit FbxLayerElementTemplate(EType type) : FbxLayerElement(type) {}

private:
    FbxLayerElementArrayTemplate<T> mDirect;
    FbxLayerElementArrayTemplate<int> mIndex;
};

// Element classes. Create(owner, name) makes an element owned by the
// geometry (it is freed with it); it joins a layer through FbxLayer::Set....
#define FBXSDK_LAYER_ELEMENT(Class, ValueType, TypeCode)                          \
    class Class : public FbxLayerElementTemplate<ValueType>                       \
    {                                                                             \
    public:                                                                       \
        static Class* Create(FbxLayerContainer* owner, const char* name);         \
        explicit Class(EType type = TypeCode) : FbxLayerElementTemplate<ValueType>(type) {} \
    };

FBXSDK_LAYER_ELEMENT(FbxLayerElementNormal, FbxVector4, eNormal)
FBXSDK_LAYER_ELEMENT(FbxLayerElementBinormal, FbxVector4, eBiNormal)
FBXSDK_LAYER_ELEMENT(FbxLayerElementTangent, FbxVector4, eTangent)
FBXSDK_LAYER_ELEMENT(FbxLayerElementUV, FbxVector2, eUV)
FBXSDK_LAYER_ELEMENT(FbxLayerElementVertexColor, FbxColor, eVertexColor)
FBXSDK_LAYER_ELEMENT(FbxLayerElementPolygonGroup, int, ePolygonGroup)
FBXSDK_LAYER_ELEMENT(FbxLayerElementSmoothing, int, eSmoothing)
FBXSDK_LAYER_ELEMENT(FbxLayerElementVisibility, bool, eVisibility)
FBXSDK_LAYER_ELEMENT(FbxLayerElementCrease, double, eEdgeCrease)
FBXSDK_LAYER_ELEMENT(FbxLayerElementHole, bool, eHole)
#undef FBXSDK_LAYER_ELEMENT

// Materials: the index array holds indices into the node's materials (the
// file's "Materials"); the direct array is not used.
class FbxLayerElementMaterial : public FbxLayerElementTemplate<FbxSurfaceMaterial*>
{
public:
    static FbxLayerElementMaterial* Create(FbxLayerContainer* owner, const char* name);
    FbxLayerElementMaterial() : FbxLayerElementTemplate<FbxSurfaceMaterial*>(eMaterial) {}
};

// 6.x texture layers ("LayerElementTexture", "LayerElement<Channel>_Textures"):
// the index array holds indices into the textures connected to the node.
class FbxLayerElementTexture : public FbxLayerElementTemplate<FbxTexture*>
{
public:
    enum EBlendMode { eTranslucent, eAdd, eModulate, eModulate2, eOver, eNormal };
    static FbxLayerElementTexture* Create(FbxLayerContainer* owner, const char* name);
    explicit FbxLayerElementTexture(EType type = eTextureDiffuse) : FbxLayerElementTemplate<FbxTexture*>(type) {}
    int mBlendMode = eTranslucent;
    double mAlpha = 1.0;
};

// One layer: at most one element of each kind (UVs and textures: one per
// texture channel).
class FbxLayer
{
public:
    FbxLayerElementNormal* GetNormals() const { return mNormals; }
    FbxLayerElementBinormal* GetBinormals() const { return mBinormals; }
    FbxLayerElementTangent* GetTangents() const { return mTangents; }
    FbxLayerElementMaterial* GetMaterials() const { return mMaterials; }
    FbxLayerElementPolygonGroup* GetPolygonGroups() const { return mPolygonGroups; }
    FbxLayerElementVertexColor* GetVertexColors() const { return mVertexColors; }
    FbxLayerElementSmoothing* GetSmoothing() const { return mSmoothing; }
    FbxLayerElementVisibility* GetVisibility() const { return mVisibility; }
    FbxLayerElementCrease* GetEdgeCrease() const { return mEdgeCrease; }
    FbxLayerElementCrease* GetVertexCrease() const { return mVertexCrease; }
    FbxLayerElementHole* GetHole() const { return mHole; }
    // UVs of a texture channel (eTextureDiffuse for the plain UV set of 7.x).
    FbxLayerElementUV* GetUVs(FbxLayerElement::EType type = FbxLayerElement::eTextureDiffuse) const;
    int GetUVSetCount() const;
    std::vector<FbxLayerElementUV*> GetUVSets() const;
    FbxLayerElementTexture* GetTextures(FbxLayerElement::EType type) const;
    // Any element by kind (texture channels give the UVs for eUV queries
    // on eTextureDiffuse).
    FbxLayerElement* GetLayerElementOfType(FbxLayerElement::EType type, bool isUV = false) const;

    void SetNormals(FbxLayerElementNormal* e) { mNormals = e; }
    void SetBinormals(FbxLayerElementBinormal* e) { mBinormals = e; }
    void SetTangents(FbxLayerElementTangent* e) { mTangents = e; }
    void SetMaterials(FbxLayerElementMaterial* e) { mMaterials = e; }
    void SetPolygonGroups(FbxLayerElementPolygonGroup* e) { mPolygonGroups = e; }
    void SetVertexColors(FbxLayerElementVertexColor* e) { mVertexColors = e; }
    void SetSmoothing(FbxLayerElementSmoothing* e) { mSmoothing = e; }
    void SetVisibility(FbxLayerElementVisibility* e) { mVisibility = e; }
    void SetEdgeCrease(FbxLayerElementCrease* e) { mEdgeCrease = e; }
    void SetVertexCrease(FbxLayerElementCrease* e) { mVertexCrease = e; }
    void SetHole(FbxLayerElementHole* e) { mHole = e; }
    void SetUVs(FbxLayerElementUV* e, FbxLayerElement::EType type = FbxLayerElement::eTextureDiffuse);
    void SetTextures(FbxLayerElement::EType type, FbxLayerElementTexture* e);

private:
    static int channel(FbxLayerElement::EType type);
    FbxLayerElementNormal* mNormals = nullptr;
    FbxLayerElementBinormal* mBinormals = nullptr;
    FbxLayerElementTangent* mTangents = nullptr;
    FbxLayerElementMaterial* mMaterials = nullptr;
    FbxLayerElementPolygonGroup* mPolygonGroups = nullptr;
    FbxLayerElementVertexColor* mVertexColors = nullptr;
    FbxLayerElementSmoothing* mSmoothing = nullptr;
    FbxLayerElementVisibility* mVisibility = nullptr;
    FbxLayerElementCrease* mEdgeCrease = nullptr;
    FbxLayerElementCrease* mVertexCrease = nullptr;
    FbxLayerElementHole* mHole = nullptr;
    FbxLayerElementUV* mUVs[FbxLayerElement::sTypeTextureCount] = {};
    FbxLayerElementTexture* mTextures[FbxLayerElement::sTypeTextureCount] = {};
};

// An attribute with layers. It owns its layers and every layer element
// created on it.
class FbxLayerContainer : public FbxNodeAttribute
{
    FBXSDK_OBJECT_DECLARE(FbxLayerContainer, FbxNodeAttribute)
public:
    int GetLayerCount() const { return int(mLayers.size()); }
    // Layers that hold an element of the kind.
    int GetLayerCount(FbxLayerElement::EType type, bool isUV = false) const;
    FbxLayer* GetLayer(int index) const;  // null when out of range
    FbxLayer* GetLayer(int index, FbxLayerElement::EType type, bool isUV = false) const;
    int CreateLayer();                    // the new layer's index
    void ClearLayers();
    // Takes ownership of an element (Create functions call it).
    void AdoptElement(FbxLayerElement* element);

private:
    std::vector<std::unique_ptr<FbxLayer>> mLayers;
    std::vector<std::unique_ptr<FbxLayerElement>> mElements;
};

// Control points.
class FbxGeometryBase : public FbxLayerContainer
{
    FBXSDK_OBJECT_DECLARE(FbxGeometryBase, FbxLayerContainer)
public:
    void InitControlPoints(int count);
    int GetControlPointsCount() const { return int(mControlPoints.size()); }
    FbxVector4* GetControlPoints() { return mControlPoints.empty() ? nullptr : mControlPoints.data(); }
    const FbxVector4* GetControlPoints() const { return mControlPoints.empty() ? nullptr : mControlPoints.data(); }
    FbxVector4 GetControlPointAt(int index) const;
    void SetControlPointAt(const FbxVector4& point, int index);
    std::vector<FbxVector4>& ControlPointStorage() { return mControlPoints; }
    const std::vector<FbxVector4>& ControlPointStorage() const { return mControlPoints; }
    // Layer 0's elements (null when absent).
    FbxLayerElementNormal* GetElementNormal(int index = 0) const;
    FbxLayerElementUV* GetElementUV(int index = 0) const;
    int GetElementUVCount() const;

private:
    std::vector<FbxVector4> mControlPoints;
};

// Geometry that can carry deformers (skins, blend shapes).
class FbxGeometry : public FbxGeometryBase
{
    FBXSDK_OBJECT_DECLARE(FbxGeometry, FbxGeometryBase)
public:
    // Deformer kinds (FbxDeformer::EDeformerType values).
    int GetDeformerCount() const;
    int GetDeformerCount(int type) const;
    FbxDeformer* GetDeformer(int index, int type) const;
    FbxDeformer* GetDeformer(int index) const;
    int AddDeformer(FbxDeformer* deformer);  // its index, -1 on failure
    FbxDeformer* RemoveDeformer(int index);
};

class FbxMesh : public FbxGeometry
{
    FBXSDK_OBJECT_DECLARE(FbxMesh, FbxGeometry)
public:
    EType GetAttributeType() const override { return eMesh; }

    // Polygons. Out-of-range arguments give -1.
    int GetPolygonCount() const { return int(mPolygonStarts.size()) - 1; }
    int GetPolygonSize(int polygon) const;
    int GetPolygonVertex(int polygon, int position) const;
    // Start of a polygon in the polygon-vertex array.
    int GetPolygonVertexIndex(int polygon) const;
    int GetPolygonVertexCount() const { return int(mPolygonVertices.size()); }
    // All polygon vertices (control-point indices, no end markers).
    int* GetPolygonVertices() { return mPolygonVertices.empty() ? nullptr : mPolygonVertices.data(); }
    const int* GetPolygonVertices() const { return mPolygonVertices.empty() ? nullptr : mPolygonVertices.data(); }
    // The UV index of a polygon corner: the UV index-array value for
    // index-to-direct references, else the running polygon-vertex index;
    // -1 when out of range or when the layer has no UVs of that channel.
    int GetTextureUVIndex(int polygon, int position,
                          FbxLayerElement::EType type = FbxLayerElement::eTextureDiffuse) const;
    // The layer-0 normal / UV of a polygon corner; false when unavailable.
    bool GetPolygonVertexNormal(int polygon, int position, FbxVector4& normal) const;
    bool GetPolygonVertexUV(int polygon, int position, const char* uvSetName, FbxVector2& uv,
                            bool& unmapped) const;
    bool IsTriangleMesh() const;

    // Building. BeginPolygon's material index goes into layer 0's material
    // element when it maps by polygon.
    void BeginPolygon(int material = -1, int texture = -1, int group = -1, bool legacy = true);
    void AddPolygon(int index, int textureUVIndex = -1);
    void EndPolygon();
    void ReservePolygonCount(int count);
    void ReservePolygonVertexCount(int count);
    // Replaces all polygons from a file-style index list, where the last
    // index of each polygon is stored as -(index + 1). A list that does not
    // end with a marker gets one. Control-point indices outside the control
    // points are replaced by 0 (or the polygons dropped when there are no
    // control points); the return value is the number of indices replaced.
    int SetPolygonsFromFileIndices(const int* indices, size_t count);
    // Polygon starts (one per polygon plus the end) for bulk readers.
    const std::vector<int>& PolygonStarts() const { return mPolygonStarts; }
    std::vector<int>& PolygonVertexStorage() { return mPolygonVertices; }
    std::vector<int>& PolygonStartStorage() { return mPolygonStarts; }

    // "Edges": polygon-vertex indices, each the start of an edge.
    int GetMeshEdgeCount() const { return int(mEdges.size()); }
    std::vector<int>& EdgeStorage() { return mEdges; }
    const std::vector<int>& EdgeStorage() const { return mEdges; }

private:
    std::vector<int> mPolygonVertices;
    std::vector<int> mPolygonStarts{0};
    std::vector<int> mEdges;
    bool mInPolygon = false;
};

// A blend-shape target ("Geometry" of sub-type "Shape"): the moved control
// points ("Indexes" into the base mesh, absolute positions).
class FbxShape : public FbxGeometryBase
{
    FBXSDK_OBJECT_DECLARE(FbxShape, FbxGeometryBase)
public:
    EType GetAttributeType() const override { return eShape; }
    int GetControlPointIndicesCount() const { return int(mIndices.size()); }
    int* GetControlPointIndices() { return mIndices.empty() ? nullptr : mIndices.data(); }
    std::vector<int>& IndexStorage() { return mIndices; }
    std::vector<FbxVector4>& OffsetStorage() { return mOffsets; }  // the file's relative "Vertices"

private:
    std::vector<int> mIndices;
    std::vector<FbxVector4> mOffsets;
};

// NURBS surfaces (7.x "NurbsSurface", 6.x "Nurb"): control points with w,
// orders, counts and knot vectors as the file holds them.
class FbxNurbs : public FbxGeometry
{
    FBXSDK_OBJECT_DECLARE(FbxNurbs, FbxGeometry)
public:
    EType GetAttributeType() const override { return mSurface ? eNurbsSurface : eNurbs; }
    void SetSurfaceKind(bool surface) { mSurface = surface; }
    int GetUOrder() const { return mOrder[0]; }
    int GetVOrder() const { return mOrder[1]; }
    int GetUCount() const { return mCount[0]; }
    int GetVCount() const { return mCount[1]; }
    int GetUStep() const { return mStep[0]; }
    int GetVStep() const { return mStep[1]; }
    void SetOrder(int u, int v) { mOrder[0] = u; mOrder[1] = v; }
    void SetCounts(int u, int v) { mCount[0] = u; mCount[1] = v; }
    void SetStep(int u, int v) { mStep[0] = u; mStep[1] = v; }
    std::vector<double>& UKnots() { return mKnots[0]; }
    std::vector<double>& VKnots() { return mKnots[1]; }
    const std::vector<double>& UKnots() const { return mKnots[0]; }
    const std::vector<double>& VKnots() const { return mKnots[1]; }
    // "Form" per direction: "Open", "Closed" or "Periodic".
    std::string mFormU = "Open", mFormV = "Open";

private:
    bool mSurface = true;
    int mOrder[2] = {4, 4};
    int mCount[2] = {0, 0};
    int mStep[2] = {4, 4};
    std::vector<double> mKnots[2];
};
typedef FbxNurbs FbxNurbsSurface;

// NURBS curves ("NurbsCurve").
class FbxNurbsCurve : public FbxGeometry
{
    FBXSDK_OBJECT_DECLARE(FbxNurbsCurve, FbxGeometry)
public:
    EType GetAttributeType() const override { return eNurbsCurve; }
    int GetOrder() const { return mOrder; }
    void SetOrder(int order) { mOrder = order; }
    std::vector<double>& Knots() { return mKnots; }
    const std::vector<double>& Knots() const { return mKnots; }
    std::string mForm = "Open";
    int mDimension = 3;

private:
    int mOrder = 4;
    std::vector<double> mKnots;
};

// Patches (6.x "Patch" geometry): control points and their grid.
class FbxPatch : public FbxGeometry
{
    FBXSDK_OBJECT_DECLARE(FbxPatch, FbxGeometry)
public:
    EType GetAttributeType() const override { return ePatch; }
    int GetUCount() const { return mCount[0]; }
    int GetVCount() const { return mCount[1]; }
    void SetCounts(int u, int v) { mCount[0] = u; mCount[1] = v; }

private:
    int mCount[2] = {0, 0};
};

// Poly-lines ("Line"): control points, "PointsIndex" and "EndPointsIndex".
class FbxLine : public FbxGeometry
{
    FBXSDK_OBJECT_DECLARE(FbxLine, FbxGeometry)
public:
    EType GetAttributeType() const override { return eLine; }
    std::vector<int>& PointIndices() { return mIndices; }
    std::vector<int>& EndPointIndices() { return mEnds; }
    int GetIndexArraySize() const { return int(mIndices.size()); }
    int GetEndPointCount() const { return int(mEnds.size()); }

private:
    std::vector<int> mIndices;
    std::vector<int> mEnds;
};

// Trimmed NURBS surfaces and boundaries are kept as plain geometry.
class FbxTrimNurbsSurface : public FbxGeometry
{
    FBXSDK_OBJECT_DECLARE(FbxTrimNurbsSurface, FbxGeometry)
public:
    EType GetAttributeType() const override { return eTrimNurbsSurface; }
};

class FbxBoundary : public FbxGeometry
{
    FBXSDK_OBJECT_DECLARE(FbxBoundary, FbxGeometry)
public:
    EType GetAttributeType() const override { return eBoundary; }
};

#endif
