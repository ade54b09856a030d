// Where the joints that skins link to stand against their bind placement.
//
// The final model is built in the skins' bind pose: every joint a skin
// cluster links to is put where it stood in the world when the skin was
// bound, and the skinned meshes with it. A scene whose joints stand
// elsewhere shows its meshes deformed by that pose; when nothing is keyed no
// motion carries the pose, and the converted model would show the bind pose
// instead of the scene's own geometry. These tests find such links, so that
// the conversion can write the pose as a one-frame motion.
#ifndef FENWIX_CONVERTER_BINDPLACEMENT_H
#define FENWIX_CONVERTER_BINDPLACEMENT_H

#include "fbx/fbxsdk.h"

#include <set>

// A link counts as standing at its bind placement while it moves no point
// of its cluster by more than this part of the mesh's size (the diagonal of
// its bounding box): exporters' rounding stays far below it, a pose that
// shows lies far above.
constexpr double kBindPlacementTolerance = 1e-4;

// How far the link, standing where it stands at the time instead of at its
// bind placement (the cluster's TransformLink, which the FBX layer takes
// from a bind pose where a file leaves it out), moves the points the
// cluster weighs (weight not 0) from where they stood when the skin was
// bound: the largest distance, over the mesh's size where it stands at the
// time; 0 when the cluster weighs no point of the mesh. In additive mode an
// associate model, when the cluster has one, gives the bind of the points,
// as it does when the skin deforms. Placements are the FBX layer's
// evaluated global transforms.
double LinkDistanceFromBind(FbxCluster* cluster, FbxNode* meshNode, int linkMode, FbxTime time);

// A link found away from its bind placement: the link node, the mesh of its
// cluster and the distance (as LinkDistanceFromBind gives it).
struct LinkAwayFromBind {
    FbxNode* link = nullptr;
    FbxNode* mesh = nullptr;
    double distance = 0.0;
};

// The first link (meshes in scene order, their skins and clusters in order)
// that is one of the nodes and stands, at the time, more than
// kBindPlacementTolerance away from its bind placement. Only the links the
// conversion puts in the bind pose count: a cluster with a link and a point
// of non-zero weight, linked to a joint, or to any node with linkNulls.
bool FindLinkAwayFromBind(FbxScene* scene, const std::set<const FbxNode*>& nodes, FbxTime time, bool linkNulls,
                          LinkAwayFromBind& found);

#endif
