// The kinds of layer element an FBX file holds and the names of their
// records: one list for the scene reader (reading elements and placing them
// into layers) and the scene writer (writing a layer's elements). Internal
// to fbx/.
#ifndef FENWIX_FBX_DETAIL_FBXLAYERKINDS_H
#define FENWIX_FBX_DETAIL_FBXLAYERKINDS_H

#include "fbx/FbxMesh.h"

#include <cstddef>
#include <string>

namespace fbx_layer_detail {

enum class LayerKind {
    eNormal,
    eBinormal,
    eTangent,
    eColor,
    eUVsAndTextures,  // the per-channel UV sets and textures (no fixed record name)
    eSmoothing,
    eEdgeCrease,
    eVertexCrease,
    eVisibility,
    eHole,
    eMaterial,
    ePolygonGroup
};

// One kind with its layer slot. kLayerKinds lists them in the order the
// writer writes a layer's elements.
struct LayerKindInfo {
    LayerKind kind;
    const char* record;  // "LayerElementNormal" (null for eUVsAndTextures)
    const char* data;    // the record of its values or indices ("Normals")
    const char* index;   // the record of its index array, null when none
    FbxLayerElement* (*get)(const FbxLayer& layer);
    void (*set)(FbxLayer& layer, FbxLayerElement* element);
};

extern const LayerKindInfo kLayerKinds[];
extern const size_t kLayerKindCount;

// The kind of a record name with a fixed slot; null for UV sets, textures
// and names of no kind.
const LayerKindInfo* LayerKindOfRecord(const std::string& record);

// Texture channels by their name in 6.x record names ("Emissive" of
// "LayerElementEmissive_Textures" and "LayerElementEmissiveUV"); eUnknown
// for other names.
FbxLayerElement::EType TextureChannelOf(const std::string& name);
// The name written for a texture channel ("Diffuse" outside the texture
// types).
const char* TextureChannelName(FbxLayerElement::EType type);

} // namespace fbx_layer_detail

#endif
