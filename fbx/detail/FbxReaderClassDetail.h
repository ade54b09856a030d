// Which of its class's own records the scene reader reads for an object,
// by the object's class: a table of the reader's own classes, and the chain
// of casts it stands for (used for any other class). Internal to fbx/.
#ifndef FENWIX_FBX_DETAIL_FBXREADERCLASSDETAIL_H
#define FENWIX_FBX_DETAIL_FBXREADERCLASSDETAIL_H

class FbxObject;

namespace fbx_scene_detail {

// The first class of the chain (skeleton, material, geometry, shape, skin,
// cluster, blend shape channel, video, file texture, layered texture,
// curve, curve node, pose) that an object is of; none: of none of them.
enum class ClassRecords {
    none,
    skeleton,
    material,
    geometry,
    shape,
    skin,
    cluster,
    blendChannel,
    video,
    fileTexture,
    layeredTexture,
    curve,
    curveNode,
    pose
};

// A class the reader makes: what the chain gives for it, and whether it is
// a node.
struct ReaderClass {
    ClassRecords records;
    bool node;
};

// The entry of the object's class (exact class only) in the table of the
// classes the reader makes; null for any other class, which takes the
// casts.
const ReaderClass* ReaderClassOf(const FbxObject* object);
// The chain of down-casts itself.
ClassRecords ClassRecordsByCast(FbxObject* object);

}  // namespace fbx_scene_detail

#endif
