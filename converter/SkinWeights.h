// Skin weights and skin deformation of a mesh: per control point the bodies
// it follows with their weights (two-body flex effects on the model's
// vertices), the control points deformed by the skin clusters as the joints
// stand at a time, and which control points a skin names at all.
#ifndef FENWIX_CONVERTER_SKINWEIGHTS_H
#define FENWIX_CONVERTER_SKINWEIGHTS_H

#include "fbx/fbxsdk.h"
#include "toolkit/VtList.h"

#include <vector>

class VaVertexFlex2Effect;

typedef VtList<VaVertexFlex2Effect*> SkinEffectList;

// The weighted links of every control point of a mesh, found through the
// run's node-to-body table. Owns its effects.
class MeshSkinWeights {
public:
    explicit MeshSkinWeights(FbxMesh* mesh);
    ~MeshSkinWeights();
    MeshSkinWeights(const MeshSkinWeights&) = delete;
    MeshSkinWeights& operator=(const MeshSkinWeights&) = delete;

    FbxMesh* mesh() const { return meshGeometry; }
    int numPoints() const { return int(pointWeights.size()); }
    // The effects of one control point (an empty list outside the points).
    const SkinEffectList& weights(int controlPoint) const;
    SkinEffectList* mutableWeights(int controlPoint);
    // Appends heap copies of the control point's effects; the caller owns
    // them.
    void appendWeights(SkinEffectList& list, int controlPoint) const;

private:
    void collect();

    FbxMesh* meshGeometry;
    std::vector<SkinEffectList> pointWeights;
    SkinEffectList noWeights;
};

void AddSkinWeights(MeshSkinWeights& weights, FbxSkin* skin);
void AddClusterWeights(MeshSkinWeights& weights, FbxNode* link, FbxCluster* cluster);
void NormalizeWeights(MeshSkinWeights& weights);

// Where the mesh stood when the skin was bound, as the skin takes its points
// (with the mesh node's geometric offset, when a node is given); in additive
// mode an associate model, when the cluster has one, stands for the mesh.
FbxAMatrix ClusterMeshBind(FbxCluster* cluster, FbxNode* meshNode, int mode);

// Deforms the points (a copy of the mesh's control points, one per control
// point) in place by the mesh's skins at the time; meshGlobal is the mesh's
// global placement. bindZero evaluates the links through the FBX layer's
// own global transforms. meshNode is the node of the mesh being converted,
// whose geometric offset the skin applies (an instanced mesh has one node per
// instance); null stands for the mesh's first node.
void SkinDeform(const FbxAMatrix& meshGlobal, FbxMesh* mesh, FbxTime time, std::vector<FbxVector4>& points,
                bool bindZero, FbxNode* meshNode = nullptr);

// Sets the flag of every control point that a linked cluster names
// (flags holds one per control point).
void MarkSkinnedPoints(std::vector<bool>& flags, FbxMesh* mesh);

#endif
