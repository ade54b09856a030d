// How the converter evaluates an FBX node over the take: the run's take
// state, access to a node's curves on the take's layer, channel evaluation
// with the invalid-value report, step values, visibility, rotation orders,
// and ComposeNodeTransform, which splits a node's transform into a body
// frame (the place of the joint) and a residual (what maps the node's own
// geometry into that body frame).
//
// Matrices are in the row-vector convention of VtCoordSystem: a product
// A * B applies A first.
#ifndef FENWIX_CONVERTER_NODETRANSFORM_H
#define FENWIX_CONVERTER_NODETRANSFORM_H

#include "fbx/fbxsdk.h"
#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

// ---- take state ------------------------------------------------------------

// Run-wide: the take whose curves are read, and the once-only report flags
// (never reset during a run; a new run starts from a fresh record).
struct TakeState {
    VtStr takeName;
    bool invalidValueReported = false;
    bool invalidTimecodeReported = false;
    bool standInStackReported = false;
};
extern TakeState takeState;

// Set once after the import with the take name the import produced (a new
// take is reported afresh when its stack is a stand-in).
void SetTakeName(const VtStr& name);

// ---- curve access ----------------------------------------------------------

// The curves of one node on the take's layer: the first layer of the scene's
// animation stack named after the take. When the take names no stack, the
// scene's current stack (else its first) stands in, with one warning in the
// run naming it. A scene without stacks (or a null take name) gives a null
// layer and no curve; callers then take the properties' static values. Curves are asked for with creation allowed, so an unkeyed channel
// gets an empty curve that evaluates to the property's own value.
class NodeCurveAccess {
public:
    static const int kCameraCurveCount = 8;
    // "FieldOfView", "FieldOfViewX", "FieldOfViewY", "FocalLength",
    // "OpticalCenterX", "OpticalCenterY", "Roll", "TurnTable".
    static const char* const kCameraCurveNames[kCameraCurveCount];

    // With create, a take that names no stack gets one, holding one layer
    // named "Base Layer" (the conversion never asks for that).
    NodeCurveAccess(const VtStr& takeName, FbxNode* node, bool create = false);
    // With the run's take name.
    explicit NodeCurveAccess(FbxNode* node);

    FbxAnimLayer* layer() const { return animLayer; }
    FbxNode* node() const { return fbxNode; }

    // axis 0 x, 1 y, 2 z of "Lcl Translation", "Lcl Rotation", "Lcl Scaling".
    FbxAnimCurve* translationCurve(int axis) const;
    FbxAnimCurve* rotationCurve(int axis) const;
    FbxAnimCurve* scalingCurve(int axis) const;
    // The curve of any other property on the layer.
    FbxAnimCurve* propertyCurve(FbxProperty property) const;
    // Camera curve i of kCameraCurveNames; null unless the node's attribute
    // is a camera.
    FbxAnimCurve* cameraCurve(int index) const;

    // The animation layer of the take in a scene (null when the scene has no
    // stack at all).
    static FbxAnimLayer* FindTakeLayer(FbxScene* scene, const VtStr& takeName);
    // The take's stack made, with its one layer.
    static FbxAnimLayer* CreateTakeLayer(FbxScene* scene, const VtStr& takeName);

private:
    FbxAnimCurve* channelCurve(FbxProperty property, int axis) const;

    FbxAnimLayer* animLayer = nullptr;
    FbxNode* fbxNode = nullptr;
};

// ---- channel evaluation ----------------------------------------------------

// The nine channel curves of a node (tx ty tz rx ry rz sx sy sz) with the
// static values that stand for a missing curve, gathered once so that a walk
// over many frames only evaluates curves.
struct NodeChannelCurves {
    FbxNode* node = nullptr;
    FbxAnimCurve* curve[9] = {};
    double staticValue[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
};
void GatherNodeChannels(const NodeCurveAccess& access, NodeChannelCurves& channels);
// Channel i at the time with its name and default (0, or 1 for scaling).
float EvaluateNodeChannel(const NodeChannelCurves& channels, int i, const FbxTime& time);
// The same value without a word, through the caller's cursor on the
// channel's curve (kept between calls: frames in order find their keys and
// segments at once, and threads do not share it): false, value not to be
// used, where EvaluateNodeChannel takes the default for a NaN or infinite
// value.
bool EvaluateNodeChannelSilently(const NodeChannelCurves& channels, int i, const FbxTime& time, FbxCurveCursor& cursor,
                                 float& value);

// The curve's value at the time. A NaN or infinite value gives the default
// and, the first time in the run, "invalid value for <node> <channel> at
// time <seconds>" on standard error. A null curve gives the default.
float EvaluateChannel(FbxAnimCurve* curve, FbxNode* node, const FbxTime& time,
                      const char* channelName, float defaultValue);
// The same with the value a null curve stands for (a property's static
// value; also checked).
float EvaluateChannel(FbxAnimCurve* curve, FbxNode* node, const FbxTime& time,
                      const char* channelName, float defaultValue, double staticValue);

// "tx".."tz" (default 0), "rx".."rz" in degrees (default 0), "sx".."sz"
// (default 1).
VtPoint EvaluateTranslation(FbxNode* node, const FbxTime& time);
VtPoint EvaluateRotation(FbxNode* node, const FbxTime& time);
VtPoint EvaluateScaling(FbxNode* node, const FbxTime& time);
void EvaluateTRS(FbxNode* node, const FbxTime& time, VtPoint& translation, VtPoint& rotation,
                 VtPoint& scaling);

// The curve read as steps: the value at the last key whose time is not
// later than time + 0.0001 s (the first key when all are later). A curve
// without keys gives its static value; callers test for keys first.
float StepValue(FbxAnimCurve* curve, const FbxTime& time);

// The node's "Show" property (exact case); without it the node is not
// shown. A keyed curve of it on the take's layer decides through its step
// value (non-zero: shown).
bool IsShown(FbxNode* node, const FbxTime& time);

// ---- rotation operations ---------------------------------------------------

// Whether the node's rotation order and pre-/post-rotation apply:
// "RotationActive" set and "RotationSpaceForLimitOnly" clear. Otherwise the
// node turns in XYZ without pre- or post-rotation.
bool NodeRotationActive(FbxNode* node);

// Axis numbers (1 x, 2 y, 3 z), last applied first, of the order the node's
// rotation is applied in: XYZ gives 3, 2, 1; a node whose rotation is not
// active turns in XYZ whatever order it names. The spherical order is not
// supported: a line on standard error, an error on the message stack, and
// false.
bool NodeRotationOrder(FbxNode* node, VtArray<int>& order);
bool RotationOrderAxes(EFbxRotationOrder fbxOrder, int axes[3]);

// Identity unless the node's rotation is active; else the pre-rotation in
// order 3, 2, 1 / the inverse of the post-rotation (negated, order 1, 2, 3).
VtMatrix3 PreRotationMatrix(FbxNode* node);
VtMatrix3 PostRotationInverseMatrix(FbxNode* node);
// Rotation active and a post-rotation component above 0.0001.
bool HasPostRotation(FbxNode* node);

// The node's rotation R * Pr (R in its own order, Pr applied whether or not
// rotation is active) with translation L; with preScale, S(preScale) first.
// False with an error pending (an unsupported order).
bool NodeRotationTranslationSystem(FbxNode* node, const FbxTime& time, VtCoordSystem& out,
                                   const VtPoint* preScale = nullptr);

// FBX-form matrices without pivots or pre-rotation: SetTRS of the evaluated
// channels, and the product of those from the root down (parent first). A
// node with "Rrs" inheritance takes its parent's matrix as the FBX layer does
// for that type, without the parent's own scaling.
FbxAMatrix NodeLocalTRSMatrix(FbxNode* node, const FbxTime& time);
FbxAMatrix NodeGlobalTRSMatrix(FbxNode* node, const FbxTime& time);
// The local matrix that places a node at the global matrix under its
// parent's: parentGlobal^-1 * global, except that an "Rrs" node's rotation is
// taken between the two rotations alone (its global carries no scaling of
// the parent's to divide out), so that NodeGlobalTRSMatrix with the node's
// own scaling gives the global back.
FbxAMatrix NodeLocalFromGlobal(FbxNode* node, const FbxAMatrix& parentGlobal, const FbxAMatrix& global);

// ---- inherited scale -------------------------------------------------------

// Whether the node has "Rrs" inheritance (Maya's segment scale compensation):
// it does not take its parent's own "Lcl Scaling", only what the parent took
// from above.
bool CompensatesParentScaling(FbxNode* node);
// The parent scale a node keeps of the one its walk hands down: all of it,
// or for an "Rrs" node that scale with the parent's own scaling divided out
// (a zero component stays zero, as the FBX layer takes it).
VtPoint KeptParentScale(bool compensates, const VtPoint& parentScale, const VtPoint& parentScaling);
// The parent's own scaling an "Rrs" node divides out at the time: (1, 1, 1)
// for a child of the scene root, whose walks start from the unit scale.
VtPoint ParentScalingOf(FbxNode* node, const FbxTime& time);
// The global scale a node hands its children, from the one its parent handed
// it (the walks' product of local scalings, with "Rrs" nodes keeping only
// what their parent took from above).
VtPoint NodeGlobalScale(FbxNode* node, const FbxTime& time, const VtPoint& parentScale);
// The scale the walks hand a node from its ancestors ((1, 1, 1) under the
// scene root), multiplied from the node's parent upward.
VtPoint NodeParentScale(FbxNode* node, const FbxTime& time);
// Whether a body can carry an "Rrs" child under the parent scale handed
// down: every component of one sign and none zero. The FBX layer splits a
// mirrored (mixed signs) or collapsed parent into a rotation that is not
// the parent's own, which turns the child in a way no body rotation with a
// per-axis scale follows.
bool CompensationCarried(const VtPoint& parentScale);

// ---- composition -----------------------------------------------------------

// Everything ComposeNodeTransform reads of a node at one time, so that a walk
// over many frames can gather the static part once.
struct NodeTransformInputs {
    VtPoint translation;                    // L
    VtPoint rotation;                       // A, degrees
    VtPoint scaling{1.0f, 1.0f, 1.0f};      // s
    VtPoint rotationOffset;                 // Ro
    VtPoint scalingOffset;                  // So
    VtPoint rotationPivot;                  // Rp
    VtPoint scalingPivot;                   // Sp
    VtMatrix3 preRotation{1.0f};            // Pr
    VtMatrix3 postRotationInverse{1.0f};    // Pq
    int order[3] = {3, 2, 1};               // the node's own order
    // "Rrs" inheritance: the global scale leaves out the parent's own
    // scaling at the time (positions still take the whole parent scale).
    bool compensatesParentScaling = false;
    VtPoint parentScaling{1.0f, 1.0f, 1.0f};
};

// Reads the static part (offsets, pivots, pre/post rotation, order, the
// inheritance type) with the tests of the composition; false with an error
// pushed. The parent's scaling of an "Rrs" node is the caller's to set.
bool ReadNodeStaticInputs(FbxNode* node, bool nodeOrder, NodeTransformInputs& in);

struct NodeTransformResult {
    VtPoint position;
    VtMatrix3 rotation{1.0f};
    VtPoint globalScale{1.0f, 1.0f, 1.0f};
    VtPoint localScale{1.0f, 1.0f, 1.0f};
    VtPoint residualTranslation;
    VtMatrix3 residualRotation{1.0f};
};

// The composition proper from gathered inputs; false with an error pushed
// (the outputs written before the failing step keep their values). Without
// report the same, but nothing is pushed (for threads).
bool ComposeFromInputs(const NodeTransformInputs& in, bool bodyFrame, bool nodeOrder, const VtPoint& parentTranslation,
                       const VtMatrix3& parentRotation, const VtPoint& parentScale, NodeTransformResult& out,
                       bool report = true);

// The node at a time: position and rotation of its body frame, its global
// and local scale, and the residual translation and rotation. The parent
// values are what the caller's walk hands down (at the top: (0, 0, 0), the
// identity and (1, 1, 1)). False with an error pushed; callers add
// "Unable to calculate position for node \"%s\".".
bool ComposeNodeTransform(FbxNode* node, const FbxTime& time, bool bodyFrame, bool nodeOrder,
                          const VtPoint& parentTranslation, const VtMatrix3& parentRotation,
                          const VtPoint& parentScale, VtPoint& position, VtMatrix3& rotation,
                          VtPoint& globalScale, VtPoint& localScale, VtPoint& residualTranslation,
                          VtMatrix3& residualRotation);
bool ComposeNodeTransform(FbxNode* node, const FbxTime& time, bool bodyFrame, bool nodeOrder,
                          const VtPoint& parentTranslation, const VtMatrix3& parentRotation,
                          const VtPoint& parentScale, NodeTransformResult& out);

#endif
