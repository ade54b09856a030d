// Sampling a component's take into its identity motion: per frame, every
// identity body gets the position and Euler angles (order 3, 2, 1) of its
// node relative to the body frame of the node's parent, and the frame of
// the component's starting node carries the timecode read from that node.
#ifndef FENWIX_CONVERTER_MOTIONSAMPLING_H
#define FENWIX_CONVERTER_MOTIONSAMPLING_H

#include "converter/AnimComponent.h"
#include "fbx/fbxsdk.h"
#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "toolkit/VtArray.h"

#include <unordered_map>

// The body frame of a node expressed in the body frame of its parent node.
struct NodeGlobalPose {
    VtMatrix3 rotation{1.0f};
    VtPoint position;
};
typedef std::unordered_map<const FbxNode*, NodeGlobalPose> NodePoseMap;

// The keyed range of the component's animated nodes: start and stop, the
// nodes that set them, and true when any node had keys.
bool ComponentKeyRange(const IdentityNodeMap& nodeMap, FbxTime& start, FbxNode*& startNode,
                       FbxTime& stop, FbxNode*& stopNode);

// Builds the identity motion of frames first..last (from 1 when first is
// below 1, with the warning "Keys in negative time are being ignored.") at
// (i - 1) / rate seconds and stores it in the component. In a Z-up scene
// the poses of the scene root's children take the turn of the final
// model's top bodies (SceneUpTurn), so that the converted motions keep the
// model upright. ignoreLights is not used. False with an error pending.
bool SampleIdentityMotion(AnimComponent& component, FbxScene* scene, bool ignoreLights,
                          int firstFrame, int lastFrame, FbxTime::EMode timeMode, double frameRate);

// Child indices from the scene root down to the node (empty for the root).
VtArray<int> PathToNode(FbxScene* scene, FbxNode* node);

// Poses the nodes on the path one level at a time, then the whole subtree
// at its end, into the map (the first insertion of a node is kept). False
// with an error pending.
bool WalkNodePoses(NodePoseMap& poses, FbxScene* scene, const FbxTime& time, const VtArray<int>& path);

#endif
