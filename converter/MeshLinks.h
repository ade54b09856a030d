// Mesh links: the bind placements of the joints that skin clusters link to,
// the re-keying of the scene into that bind pose, and the mapping of the
// final model that decides which degrees of freedom each body gets.
//
// All matrices here are FbxAMatrix with the FBX product (A * B applies B
// first).
#ifndef FENWIX_CONVERTER_MESHLINKS_H
#define FENWIX_CONVERTER_MESHLINKS_H

#include "converter/LimitedDofs.h"
#include "fbx/fbxsdk.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

class VaMapping;

// Where a link and its mesh stood when the skin was bound; the two flags are
// set when the scene is re-keyed.
struct MeshLinkRecord {
    FbxAMatrix linkBind;
    FbxAMatrix meshBind;
    bool translationDiffers = false;
    bool rotationDiffers = false;
};

// A map from FBX nodes that iterates in insertion order (the scene order the
// walk met them in), so that every run visits and prints alike.
template <class V>
class NodeOrderedMap {
public:
    V* find(const FbxNode* node)
    {
        auto it = index.find(node);
        return it == index.end() ? nullptr : &entries[it->second].second;
    }
    const V* find(const FbxNode* node) const
    {
        auto it = index.find(node);
        return it == index.end() ? nullptr : &entries[it->second].second;
    }
    // The value of the node, inserted (value-initialised) when absent.
    V& operator[](FbxNode* node)
    {
        auto it = index.find(node);
        if (it != index.end()) return entries[it->second].second;
        index[node] = entries.size();
        entries.emplace_back(node, V());
        return entries.back().second;
    }
    bool contains(const FbxNode* node) const { return index.count(node) != 0; }
    size_t size() const { return entries.size(); }
    const std::vector<std::pair<FbxNode*, V>>& items() const { return entries; }

private:
    std::map<const FbxNode*, size_t> index;
    std::vector<std::pair<FbxNode*, V>> entries;
};

// The run's mesh links (one per run, made and dropped by the driver).
struct MeshLinkTransforms {
    // link node -> record (the first cluster seen for that link owns it)
    NodeOrderedMap<std::unique_ptr<MeshLinkRecord>> linkRecords;
    // link node -> the meshes skinned to it, in the order first seen
    NodeOrderedMap<std::vector<FbxNode*>> linkMeshes;
    // link node -> (mesh node -> meshBind^-1 * linkBind)
    NodeOrderedMap<NodeOrderedMap<FbxAMatrix>> linkOffsets;
    // mesh node -> mesh node: a union tree of meshes sharing links
    NodeOrderedMap<FbxNode*> groupParent;
    // mesh node -> its matrix relative to its group parent (for a root, its
    // global placement at time 0)
    NodeOrderedMap<FbxAMatrix> groupMatrix;
    // mesh node -> where it stood when bound (the mesh-bind matrix of its
    // first accepted cluster, geometric offset included)
    NodeOrderedMap<FbxAMatrix> meshBinds;
};

// Per node: [0] translation keyed, [1] rotation keyed, [2] scaling keyed,
// [3] rotation pivot kept. The first insertion of a node wins.
typedef std::array<bool, 4> NodeKeyFlagSet;
typedef NodeOrderedMap<NodeKeyFlagSet> NodeKeyFlags;

void CollectMeshLinks(MeshLinkTransforms& links, NodeKeyFlags& flags, FbxScene* scene,
                      bool linkNulls);
void CollectNodeLinks(MeshLinkTransforms& links, NodeKeyFlags& flags, FbxScene* scene,
                      FbxNode* node, bool linkNulls);
bool ClusterUsable(FbxCluster* cluster);
void AddClusterLink(FbxScene* scene, int linkMode, FbxCluster* cluster, FbxMesh* mesh,
                    FbxNode* linkNode, bool linkNulls, FbxNode* meshNode,
                    MeshLinkTransforms& links);
// Takes the record; false when the link already had one (the new record is
// dropped).
bool AddLink(MeshLinkTransforms& links, FbxNode* meshNode, FbxNode* linkNode,
             const FbxAMatrix& rel, const FbxAMatrix& meshGlobal,
             std::unique_ptr<MeshLinkRecord> record);
MeshLinkRecord* LinkRecordOf(const MeshLinkTransforms& links, const FbxNode* node);
// The root mesh of a mesh's group and the mesh's matrix relative to it.
FbxNode* GroupChain(const MeshLinkTransforms& links, FbxNode* mesh, FbxAMatrix& chain);
void UniteMeshes(MeshLinkTransforms& links, FbxNode* m, FbxNode* x, const FbxAMatrix& M);
FbxAMatrix LinkGlobal(const MeshLinkTransforms& links, FbxNode* linkNode);

// Re-keys every node but the cameras with one key at time 0 (the linked
// joints at their bind placement); false on a pending error.
bool ApplyMeshLinks(FbxScene* scene, MeshLinkTransforms& links, NodeKeyFlags& flags);
bool ApplyNodeLink(FbxNode* node, FbxTime time, const FbxAMatrix& parentGlobal,
                   MeshLinkTransforms& links, NodeKeyFlags& flags);

// Fills the final mapping from the run's node-to-body table; limitedDofs is
// null without a limited-DOFs file.
void LinkTransformedMapping(VaMapping& mapping, const MeshLinkTransforms& links,
                            const NodeKeyFlags& flags,
                            const LimitedDofsList* limitedDofs);

#endif
