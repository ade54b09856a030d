/*
 * Answers questions about a node's keys, the time they span and the node's kind, and searches the
 * node tree with those answers. The key queries fetch curves through a NodeCurveAccess on the
 * current take, so the take has to be set before they are asked. What GroupKeyed counts as moving
 * feeds TranslationOrRotationKeyed, then IsAnimatedNode, and from there the searches for the top
 * animated nodes. The range queries widen a start and stop that the caller owns and EmptyKeyRange
 * prepares.
 */
#include "converter/NodeKeys.h"

#include "converter/NodeTransform.h"
#include "converter/OutputLocations.h"
#include "converter/TimecodeProperties.h"

#include <algorithm>
#include <ostream>

// ---- key queries -----------------------------------------------------------

// The curves are looked at in the order X, Y, Z: the first single-key curve
// sets the reference time and every later one is compared with it.
static bool GroupKeyed(FbxAnimCurve* const curves[3], FbxTime* singleKeyTime)
{
    bool keyed = false;
    bool haveSingle = false;
    FbxTime single(0);
    for (int i = 0; i < 3; ++i) {
        FbxAnimCurve* c = curves[i];
        if (!c) continue;
        int n = c->KeyGetCount();
        if (n >= 2) {
            keyed = true;
        } else if (n == 1) {
            // One key on a curve is a constant, so single keys mean motion just when two of them
            // lie at different times: X with one key at 0 s and Y with one at 1 s makes the group
            // keyed, while both at 1 s does not.
            FbxTime t = c->KeyGetTime(0);
            if (!haveSingle) {
                haveSingle = true;
                single = t;
            } else if (t != single) {
                keyed = true;
            }
        }
    }
    // Curves with more keys do not hide a single one: X with two keys and Y with one at 5 s gives
    // true and 5 s.
    if (singleKeyTime) *singleKeyTime = haveSingle ? single : FbxTime(0);
    return keyed;
}

enum ChannelGroup { kTranslationGroup, kRotationGroup, kScalingGroup };

static void GroupCurves(const NodeCurveAccess& access, ChannelGroup group, FbxAnimCurve* curves[3])
{
    for (int axis = 0; axis < 3; ++axis) {
        curves[axis] = group == kTranslationGroup ? access.translationCurve(axis)
                       : group == kRotationGroup  ? access.rotationCurve(axis)
                                                  : access.scalingCurve(axis);
    }
}

static bool GroupKeyed(FbxNode* node, ChannelGroup group, FbxTime* singleKeyTime)
{
    FbxAnimCurve* curves[3];
    GroupCurves(NodeCurveAccess(node), group, curves);
    return GroupKeyed(curves, singleKeyTime);
}

static bool GroupHasKeys(FbxNode* node, ChannelGroup group)
{
    FbxAnimCurve* curves[3];
    GroupCurves(NodeCurveAccess(node), group, curves);
    for (FbxAnimCurve* c : curves)
        if (c && c->KeyGetCount() > 0) return true;
    return false;
}

bool TranslationKeyed(FbxNode* node, FbxTime* singleKeyTime)
{
    return GroupKeyed(node, kTranslationGroup, singleKeyTime);
}

bool RotationKeyed(FbxNode* node, FbxTime* singleKeyTime)
{
    return GroupKeyed(node, kRotationGroup, singleKeyTime);
}

bool ScalingKeyed(FbxNode* node, FbxTime* singleKeyTime)
{
    return GroupKeyed(node, kScalingGroup, singleKeyTime);
}

bool TranslationOrRotationKeyed(FbxNode* node)
{
    FbxTime translationTime, rotationTime;
    // Both calls are made before the test, since a short-circuit would leave rotationTime unread.
    // A lone key at 0 s equals the 0 that means none, so it does not count as keyed.
    bool translation = TranslationKeyed(node, &translationTime);
    bool rotation = RotationKeyed(node, &rotationTime);
    return translation || rotation || translationTime != rotationTime;
}

bool TranslationHasKeys(FbxNode* node)
{
    return GroupHasKeys(node, kTranslationGroup);
}

bool RotationHasKeys(FbxNode* node)
{
    return GroupHasKeys(node, kRotationGroup);
}

bool ExtendKeyRange(FbxAnimCurve* curve, FbxTime& start, FbxTime& stop)
{
    if (!curve || curve->KeyGetCount() < 2) return false;
    // Keys are held in time order, so the first and last bound the curve. After EmptyKeyRange,
    // keys from 1 s to 3 s give 1 to 3, and a second curve from 2 s to 5 s then gives 1 to 5.
    FbxTime first = curve->KeyGetTime(0);
    FbxTime last = curve->KeyGetTime(curve->KeyGetCount() - 1);
    if (first < start) start = first;
    if (last > stop) stop = last;
    return true;
}

bool NodeKeyRange(FbxNode* node, FbxTime& start, FbxTime& stop)
{
    NodeCurveAccess access(node);
    // The calls are made one by one rather than joined with ||, which would stop at the first
    // curve that takes part and leave the rest out of the range.
    bool tookPart = false;
    for (int axis = 0; axis < 3; ++axis) {
        if (ExtendKeyRange(access.translationCurve(axis), start, stop)) tookPart = true;
        if (ExtendKeyRange(access.rotationCurve(axis), start, stop)) tookPart = true;
        // A keyed scale moves what hangs below the node: its keys span the
        // take as much as those of the other channels.
        if (ExtendKeyRange(access.scalingCurve(axis), start, stop)) tookPart = true;
    }
    if (IsCameraNode(node))
        for (int i = 0; i < NodeCurveAccess::kCameraCurveCount; ++i)
            if (ExtendKeyRange(access.cameraCurve(i), start, stop)) tookPart = true;
    return tookPart;
}

bool TimecodeKeyRange(FbxNode* node, FbxTime& start, FbxTime& stop)
{
    FbxAnimCurve* curves[4];
    if (!TimecodeCurves(node, curves)) return false;
    // A timecode curve with a single key does not widen the range, so the true below does not
    // prove that start and stop moved.
    for (FbxAnimCurve* c : curves) ExtendKeyRange(c, start, stop);
    return true;
}

void EmptyKeyRange(FbxTime& start, FbxTime& stop)
{
    // The limits are inverted so that the first curve that takes part replaces both; a start still
    // later than stop means that none did.
    start.SetSecondDouble(99999999.0);
    stop.SetSecondDouble(-99999999.0);
}

// ---- names -----------------------------------------------------------------

VtStr ObjectNameStr(const FbxObject* object)
{
    return VtStr(object ? object->GetName() : "");
}

VtStr NodeBodyName(FbxNode* node)
{
    return MakeBodyName(ObjectNameStr(node));
}

// ---- node kinds ------------------------------------------------------------

int NodeAttributeType(FbxNode* node)
{
    FbxNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    return attribute ? int(attribute->GetAttributeType()) : kNoAttributeType;
}

bool IsNullNode(FbxNode* node) { return NodeAttributeType(node) == kNullNodeType; }
bool IsSkeletonNode(FbxNode* node) { return NodeAttributeType(node) == kSkeletonNodeType; }
bool IsMeshNode(FbxNode* node) { return NodeAttributeType(node) == kMeshNodeType; }
bool IsCameraNode(FbxNode* node) { return NodeAttributeType(node) == kCameraNodeType; }
bool IsLightNode(FbxNode* node) { return NodeAttributeType(node) == kLightNodeType; }

bool IsTopNode(FbxNode* node)
{
    return node && !node->GetParent();
}

bool IsLinkableNode(FbxNode* node, const LimitedDofsList* limitedDofs)
{
    if (IsSkeletonNode(node)) return true;
    return limitedDofs && node && FindLimitedDofs(limitedDofs, ObjectNameStr(node)) != nullptr;
}

bool IsAnimatedNode(FbxNode* node)
{
    // The attribute test comes first, so a node without one is left out even when its translation
    // is keyed. Keys on scaling alone do not make a node animated, though NodeKeyRange counts
    // them.
    if (!node || !node->GetNodeAttribute()) return false;
    return TranslationOrRotationKeyed(node) || IsSkeletonNode(node) || IsCameraNode(node);
}

FbxNode* TopAnimatedAncestor(FbxNode* node)
{
    if (!node) return nullptr;
    // The recursion climbs to the root before it tests this node, so a hit higher up wins. With a
    // static mesh above skeleton B above skeleton C, asking for C gives B.
    if (FbxNode* above = TopAnimatedAncestor(node->GetParent())) return above;
    return IsAnimatedNode(node) ? node : nullptr;
}

bool IsAnimRoot(FbxNode* node)
{
    return node && TopAnimatedAncestor(node) == node;
}

bool NeedsEndBone(FbxNode* node)
{
    if (!IsSkeletonNode(node)) return false;
    const FbxSkeleton* skeleton = FbxCast<FbxSkeleton>(node->GetNodeAttribute());
    if (!skeleton) return false;
    if (!skeleton->GetSkeletonTypeIsSet()) return true;
    FbxSkeleton::EType type = skeleton->GetSkeletonType();
    return type == FbxSkeleton::eRoot || type == FbxSkeleton::eEffector;
}

const char* NodeAttributeTypeName(int type)
{
    // The type number is the index, so the names must keep the order of the FBX attribute types: 3
    // gives SKELETON, 10 gives LIGHT.
    static const char* const names[22] = {
        "UNKNOWN", "NULL", "MARKER", "SKELETON", "MESH", "NURBS", "PATCH", "CAMERA",
        "CAMERA STEREO", "CAMERA SWITCHER", "LIGHT", "OPTICAL REFERENCE", "OPTICAL MARKER",
        "NURBS CURVE", "TRIM NURBS SURFACE", "BOUNDARY", "NURBS SURFACE", "SHAPE", "LOD GROUP",
        "SUB DIV", "CACHED EFFECT", "LINE"};
    return type >= 0 && type < 22 ? names[type] : "INVALID TYPE";
}

const char* NodeAttributeTypeName(FbxNode* node)
{
    if (!node || !node->GetNodeAttribute()) return "NODE HAS NO ATTRIBUTE";
    return NodeAttributeTypeName(NodeAttributeType(node));
}

void PrintNodeAttributeType(std::ostream& os, FbxNode* node)
{
    os << (node ? node->GetName() : "") << ": ";
    if (!node || !node->GetNodeAttribute())
        os << "No Attribute\n";
    else
        os << NodeAttributeTypeName(NodeAttributeType(node)) << "\n";
}

// ---- queries for diagnostics ----------------------------------------------

static int KeyCount(FbxAnimCurve* curve)
{
    return curve ? curve->KeyGetCount() : 0;
}

int TranslationAndRotationKeyCount(FbxNode* node)
{
    NodeCurveAccess access(node);
    int count = 0;
    for (int axis = 0; axis < 3; ++axis)
        count += KeyCount(access.translationCurve(axis)) + KeyCount(access.rotationCurve(axis));
    return count;
}

int LargestTranslationKeyCount(FbxNode* node)
{
    NodeCurveAccess access(node);
    int largest = 0;
    for (int axis = 0; axis < 3; ++axis) largest = std::max(largest, KeyCount(access.translationCurve(axis)));
    return largest;
}

bool HasTranslationOrRotationKeys(FbxNode* node)
{
    // One key is enough here: a lone translation key at 0 s gives true, while
    // TranslationOrRotationKeyed gives false for it.
    return TranslationHasKeys(node) || RotationHasKeys(node);
}

bool SubtreeHasSkeleton(FbxNode* node)
{
    if (!node) return false;
    if (IsSkeletonNode(node)) return true;
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (SubtreeHasSkeleton(node->GetChild(i))) return true;
    return false;
}

void TopAnimatedNodesBelow(FbxNode* node, VtList<FbxNode*>& out)
{
    if (!node) return;
    // The node itself is not tested and out is not cleared. The search stops at an animated child,
    // so no node taken in one call lies below another.
    for (int i = 0; i < node->GetChildCount(); ++i) {
        FbxNode* child = node->GetChild(i);
        if (IsAnimatedNode(child)) out.append(child);
        else TopAnimatedNodesBelow(child, out);
    }
}
