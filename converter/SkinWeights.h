// Skin weights and skin deformation of a mesh: per control point the bodies
// it follows with their weights (two-body flex effects on the model's
// vertices), the control points deformed by the skin clusters as the joints
// stand at a time, and which control points a skin names at all.
#ifndef FENWIX_CONVERTER_SKINWEIGHTS_H
#define FENWIX_CONVERTER_SKINWEIGHTS_H

#include "fbx/fbxsdk.h"
#include "toolkit/VtList.h"

#include <map>
#include <utility>
#include <vector>

class VaVertexFlex2Effect;

typedef VtList<VaVertexFlex2Effect*> SkinEffectList;

// One weighted link of a control point: the weight toward a body.
struct SkinWeight {
    float weight;
    int bodyId;
};

// The weighted links of every control point of a mesh, found through the
// run's node-to-body table, in the order of the skins, their clusters and
// the clusters' indices.
class MeshSkinWeights {
public:
    explicit MeshSkinWeights(FbxMesh* mesh);
    ~MeshSkinWeights();
    MeshSkinWeights(const MeshSkinWeights&) = delete;
    MeshSkinWeights& operator=(const MeshSkinWeights&) = delete;

    FbxMesh* mesh() const { return meshGeometry; }
    int numPoints() const { return int(first.size()) - 1; }
    // The links of one control point (none outside the points): count and
    // the first of them.
    int count(int controlPoint) const;
    const SkinWeight* links(int controlPoint) const;
    // The links of one control point as effects (an empty list outside the
    // points); the list stays valid while the weights do not change.
    const SkinEffectList& weights(int controlPoint) const;
    // Appends heap copies of the control point's effects; the caller owns
    // them.
    void appendWeights(SkinEffectList& list, int controlPoint) const;

    // A link added after the ones the point has.
    void add(int controlPoint, float weight, int bodyId);
    // Every point's weights scaled to sum 1 (points whose weights sum to 1,
    // to 0 or less, stay as they are).
    void normalize();

private:
    void collect();
    // Sorts the links added since into each point's list.
    void settle() const;

    FbxMesh* meshGeometry;
    // Each point's links: entries[first[p]] up to entries[first[p + 1]].
    mutable std::vector<int> first;
    mutable std::vector<SkinWeight> entries;
    // Links added and not yet sorted in: (point, link).
    mutable std::vector<std::pair<int, SkinWeight>> added;
    // The effect lists handed out by weights().
    mutable std::map<int, SkinEffectList> lists;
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
