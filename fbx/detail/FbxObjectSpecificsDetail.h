// Which of its kind-specific records the scene reader reads for an object,
// by the object's class: a table of the reader's own classes, and the chain
// of casts it stands for (used for any other class). Internal to fbx/.
#ifndef FENWIX_FBX_DETAIL_FBXOBJECTSPECIFICSDETAIL_H
#define FENWIX_FBX_DETAIL_FBXOBJECTSPECIFICSDETAIL_H

class FbxObject;

namespace fbx_scene_detail {

// The first class of the chain (skeleton, material, geometry, shape, skin,
// cluster, blend shape channel, video, file texture, layered texture,
// curve, curve node, pose) that an object is of; none: of none of them.
enum class Specifics {
    none, skeleton, material, geometry, shape, skin, cluster, blendChannel, video, fileTexture,
    layeredTexture, curve, curveNode, pose, unknown
};

// From the table of the classes the reader makes (exact class only):
// unknown for a class not in it, which takes SpecificsByCast.
Specifics SpecificsOfClass(const FbxObject* object);
// The chain of down-casts itself: never unknown.
Specifics SpecificsByCast(FbxObject* object);

} // namespace fbx_scene_detail

#endif
