// The one list of layer element kinds and texture channel names that the
// scene reader and the scene writer share.
#include "fbx/detail/FbxLayerKinds.h"

#include <array>
#include <cstring>

namespace fbx_layer_detail {

namespace {

// The member function is a template argument, so each getter becomes a plain function of one
// common signature that fits a table column. The typed pointer converts to the base class by
// itself.
template <class T, T* (FbxLayer::*Get)() const> FbxLayerElement* getSlot(const FbxLayer& layer)
{
    return (layer.*Get)();
}

// The cast down is unchecked: the element must really be a T, so callers have to pair an element
// with the row of its own kind. A null element stays null and reaches the setter as such.
template <class T, void (FbxLayer::*Set)(T*)> void setSlot(FbxLayer& layer, FbxLayerElement* element)
{
    (layer.*Set)(static_cast<T*>(element));
}

// Expands to two initializers, getter then setter, which fill the last two fields of a row in that
// order.
#define FBX_LAYER_SLOT(Type, Getter, Setter) \
    &getSlot<Type, &FbxLayer::Getter>, &setSlot<Type, &FbxLayer::Setter>

// A texture channel's names; after the first, the other names files use.
struct ChannelName {
    // Points at a string literal, so it needs no freeing and stays valid for the whole run.
    const char* name;
    FbxLayerElement::EType type;
};

// Order matters where a type has several names: TextureChannelName returns the first match.
// "TransparentColor" is read as eTextureTransparency, but that type is named "Transparent" again,
// so a preferred name must stay above its alternatives.
const ChannelName kChannels[] = {
    {"Diffuse", FbxLayerElement::eTextureDiffuse},
    {"DiffuseFactor", FbxLayerElement::eTextureDiffuseFactor},
    {"Emissive", FbxLayerElement::eTextureEmissive},
    {"EmissiveFactor", FbxLayerElement::eTextureEmissiveFactor},
    {"Ambient", FbxLayerElement::eTextureAmbient},
    {"AmbientFactor", FbxLayerElement::eTextureAmbientFactor},
    {"Specular", FbxLayerElement::eTextureSpecular},
    {"SpecularFactor", FbxLayerElement::eTextureSpecularFactor},
    {"Shininess", FbxLayerElement::eTextureShininess},
    {"ShininessExponent", FbxLayerElement::eTextureShininess},
    {"NormalMap", FbxLayerElement::eTextureNormalMap},
    {"Bump", FbxLayerElement::eTextureBump},
    {"Transparent", FbxLayerElement::eTextureTransparency},
    {"TransparentColor", FbxLayerElement::eTextureTransparency},
    {"TransparencyFactor", FbxLayerElement::eTextureTransparencyFactor},
    {"Reflection", FbxLayerElement::eTextureReflection},
    {"ReflectionFactor", FbxLayerElement::eTextureReflectionFactor},
    {"Displacement", FbxLayerElement::eTextureDisplacement},
    {"VectorDisplacement", FbxLayerElement::eTextureDisplacementVector},
};

} // namespace

// Each row gives the kind, its record name, the name of its data array, the name of its index
// array or null, and the two slot functions. The eUVsAndTextures row has null in all of those
// fields, so code walking the table must test them before using a name or calling a slot. Both
// crease kinds share one element class and differ only in the slots they use.
const LayerKindInfo kLayerKinds[] = {
    {LayerKind::eNormal, "LayerElementNormal", "Normals", "NormalsIndex",
     FBX_LAYER_SLOT(FbxLayerElementNormal, GetNormals, SetNormals)},
    {LayerKind::eBinormal, "LayerElementBinormal", "Binormals", "BinormalsIndex",
     FBX_LAYER_SLOT(FbxLayerElementBinormal, GetBinormals, SetBinormals)},
    {LayerKind::eTangent, "LayerElementTangent", "Tangents", "TangentsIndex",
     FBX_LAYER_SLOT(FbxLayerElementTangent, GetTangents, SetTangents)},
    {LayerKind::eColor, "LayerElementColor", "Colors", "ColorIndex",
     FBX_LAYER_SLOT(FbxLayerElementVertexColor, GetVertexColors, SetVertexColors)},
    {LayerKind::eUVsAndTextures, nullptr, nullptr, nullptr, nullptr, nullptr},
    {LayerKind::eSmoothing, "LayerElementSmoothing", "Smoothing", nullptr,
     FBX_LAYER_SLOT(FbxLayerElementSmoothing, GetSmoothing, SetSmoothing)},
    {LayerKind::eEdgeCrease, "LayerElementEdgeCrease", "EdgeCrease", nullptr,
     FBX_LAYER_SLOT(FbxLayerElementCrease, GetEdgeCrease, SetEdgeCrease)},
    {LayerKind::eVertexCrease, "LayerElementVertexCrease", "VertexCrease", nullptr,
     FBX_LAYER_SLOT(FbxLayerElementCrease, GetVertexCrease, SetVertexCrease)},
    {LayerKind::eVisibility, "LayerElementVisibility", "Visibility", nullptr,
     FBX_LAYER_SLOT(FbxLayerElementVisibility, GetVisibility, SetVisibility)},
    {LayerKind::eHole, "LayerElementHole", "Hole", nullptr, FBX_LAYER_SLOT(FbxLayerElementHole, GetHole, SetHole)},
    {LayerKind::eMaterial, "LayerElementMaterial", "Materials", nullptr,
     FBX_LAYER_SLOT(FbxLayerElementMaterial, GetMaterials, SetMaterials)},
    {LayerKind::ePolygonGroup, "LayerElementPolygonGroup", "PolygonGroup", nullptr,
     FBX_LAYER_SLOT(FbxLayerElementPolygonGroup, GetPolygonGroups, SetPolygonGroups)},
};

#undef FBX_LAYER_SLOT

// Derived from the table, so a new row is counted without a second edit.
const size_t kLayerKindCount = sizeof(kLayerKinds) / sizeof(kLayerKinds[0]);

// Matches the whole name, case included. The result points into the static table, so the caller
// must not free it; an unlisted name such as "LayerElementUV" gives null.
const LayerKindInfo* LayerKindOfRecord(const std::string& record)
{
    // The lengths of the names once: most names differ in length.
    static const auto sizes = [] {
        // Filled on the first call only. A row without a record name gets length 0.
        std::array<size_t, sizeof(kLayerKinds) / sizeof(kLayerKinds[0])> out{};
        for (size_t i = 0; i < out.size(); ++i) out[i] = kLayerKinds[i].record ? std::strlen(kLayerKinds[i].record) : 0;
        return out;
    }();
    for (size_t i = 0; i < sizes.size(); ++i) {
        const LayerKindInfo& k = kLayerKinds[i];
        // The null test comes first because an empty record would equal the length 0 of the
        // nameless row. The length test then spares most byte comparisons: a name of 20 characters
        // is compared only with the binormal and material rows.
        if (k.record && record.size() == sizes[i] && std::memcmp(record.data(), k.record, sizes[i]) == 0) return &k;
    }
    return nullptr;
}

// An exact, case-sensitive search; a name outside the table gives eUnknown, which callers must
// expect.
FbxLayerElement::EType TextureChannelOf(const std::string& name)
{
    for (const ChannelName& c : kChannels)
        if (name == c.name) return c.type;
    return FbxLayerElement::eUnknown;
}

// A type without a row, eUnknown included, falls back to "Diffuse", so the result is never null
// but does not prove that the type was listed.
const char* TextureChannelName(FbxLayerElement::EType type)
{
    for (const ChannelName& c : kChannels)
        if (c.type == type) return c.name;
    return "Diffuse";
}

} // namespace fbx_layer_detail
