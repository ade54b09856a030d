// Which channels of a node are keyed in the take and over which time range,
// and what kind of node it is (null, skeleton, mesh, camera, light, and
// whether it heads an animated hierarchy). Curves come through
// NodeCurveAccess on the take's layer.
#ifndef FENWIX_CONVERTER_NODEKEYS_H
#define FENWIX_CONVERTER_NODEKEYS_H

#include "converter/LimitedDofs.h"
#include "fbx/fbxsdk.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <iosfwd>

// Node attribute types the converter tests (FbxNodeAttribute::EType).
enum {
    kNoAttributeType = 0,
    kNullNodeType = 1,
    kSkeletonNodeType = 3,
    kMeshNodeType = 4,
    kCameraNodeType = 7,
    kLightNodeType = 10
};

// ---- key queries -----------------------------------------------------------

// A channel group is keyed when one of its X, Y, Z curves has two or more
// keys, or when the curves with exactly one key do not all share its time.
// singleKeyTime (optional) receives the single-key time seen, 0 when none.
bool TranslationKeyed(FbxNode* node, FbxTime* singleKeyTime = nullptr);
bool RotationKeyed(FbxNode* node, FbxTime* singleKeyTime = nullptr);
bool ScalingKeyed(FbxNode* node, FbxTime* singleKeyTime = nullptr);
// Either group keyed, or their single-key times differ (0 standing for
// "none", so a lone rotation key at 5 s counts as keyed).
bool TranslationOrRotationKeyed(FbxNode* node);
// Some curve of the group has at least one key.
bool TranslationHasKeys(FbxNode* node);
bool RotationHasKeys(FbxNode* node);

// A curve with two or more keys widens [start, stop] to hold its keys;
// answers whether the curve took part (fewer keys: left out, false).
bool ExtendKeyRange(FbxAnimCurve* curve, FbxTime& start, FbxTime& stop);
// The nine translation, rotation and scaling curves (and a camera's eight
// property curves); true when any curve took part.
bool NodeKeyRange(FbxNode* node, FbxTime& start, FbxTime& stop);
// The four timecode curves; false and nothing changed unless all four
// properties exist with at least one key each.
bool TimecodeKeyRange(FbxNode* node, FbxTime& start, FbxTime& stop);
// start 99999999 s, stop -99999999 s.
void EmptyKeyRange(FbxTime& start, FbxTime& stop);

// ---- names -----------------------------------------------------------------

VtStr ObjectNameStr(const FbxObject* object);
// MakeBodyName of the node's FBX name.
VtStr NodeBodyName(FbxNode* node);

// ---- node kinds ------------------------------------------------------------

int NodeAttributeType(FbxNode* node);  // 0 without attribute
bool IsNullNode(FbxNode* node);
bool IsSkeletonNode(FbxNode* node);
bool IsMeshNode(FbxNode* node);
bool IsCameraNode(FbxNode* node);
bool IsLightNode(FbxNode* node);
bool IsTopNode(FbxNode* node);  // no parent
// A skeleton, or (with a limited-DOFs list) a node whose name has an entry.
bool IsLinkableNode(FbxNode* node, const LimitedDofsList* limitedDofs);
// Has an attribute and (translation or rotation keyed, or a skeleton or a
// camera).
bool IsAnimatedNode(FbxNode* node);
// The animated node nearest the root on the path down to the node (the node
// included), or null.
FbxNode* TopAnimatedAncestor(FbxNode* node);
bool IsAnimRoot(FbxNode* node);
// A skeleton of type root or effector, or whose type was never set.
bool NeedsEndBone(FbxNode* node);

// Diagnostics: "UNKNOWN" ... "LINE" for types 0-21, "INVALID TYPE" else;
// the printer writes the name, ": " and the type name.
const char* NodeAttributeTypeName(int type);
// The type name of the node's attribute; "NODE HAS NO ATTRIBUTE" without one.
const char* NodeAttributeTypeName(FbxNode* node);
void PrintNodeAttributeType(std::ostream& os, FbxNode* node);

// Key queries for diagnostics and tools. The keys of the six translation and
// rotation curves together; the most keys of one translation curve.
int TranslationAndRotationKeyCount(FbxNode* node);
int LargestTranslationKeyCount(FbxNode* node);
// Some translation or rotation curve holds a key.
bool HasTranslationOrRotationKeys(FbxNode* node);
// The node or a descendant is a skeleton.
bool SubtreeHasSkeleton(FbxNode* node);
// Below the node, the animated nodes nearest the top: an animated child is
// taken, the children of any other child are searched.
void TopAnimatedNodesBelow(FbxNode* node, VtList<FbxNode*>& out);

#endif
