/*
 * Reads a node's translation, rotation and scaling in the current take and composes them, with
 * pivots, offsets and pre- and post-rotation, into a frame under given parent values. Control runs
 * from NodeCurveAccess, which finds the layer and curves, through GatherNodeChannels and
 * EvaluateNodeChannel to ComposeNodeTransform, whose arithmetic sits in ComposeFromInputs. The
 * shared takeState holds the take name and flags for messages already given, so SetTakeName has to
 * run before the short constructor is used. Vt matrices act on row vectors and multiply from the
 * node outward; the FbxAMatrix functions put the parent on the left.
 */
#include "converter/NodeTransform.h"

#include "converter/ConverterMath.h"
#include "converter/FbxAccess.h"
#include "geometry/VtEuler.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <cmath>
#include <iostream>

TakeState takeState;

const char* const NodeCurveAccess::kCameraCurveNames[NodeCurveAccess::kCameraCurveCount] = {
    "FieldOfView", "FieldOfViewX", "FieldOfViewY", "FocalLength",
    "OpticalCenterX", "OpticalCenterY", "Roll", "TurnTable"};

static const char* const kChannelNames[9] = {"tx", "ty", "tz", "rx", "ry", "rz", "sx", "sy", "sz"};
static const char* const kAxisNames[3] = {"X", "Y", "Z"};

void SetTakeName(const VtStr& name)
{
    // Accesses built earlier keep the layer they found; the new name counts for those built
    // afterwards. invalidValueReported is left as it is, so once a bad value was reported the next
    // take does not bring a new notice by itself.
    takeState.takeName = name;
    // The stand-in stack is reported once per take.
    takeState.standInStackReported = false;
}

// ---- curve access ----------------------------------------------------------

// Writers often name a take that has no stack of its own ("Take 001" beside
// a single stack "wiggle", or an empty name): reading no curves at all would
// turn the whole animation static without a word, so the scene's current
// stack (the file's active one, else the first) stands in, with one warning
// in the run naming it.
static FbxAnimStack* StandInStack(FbxScene* scene, const VtStr& takeName)
{
    FbxAnimStack* stack = scene->GetCurrentAnimationStack();
    if (!stack) stack = scene->GetSrcObject<FbxAnimStack>(0);
    if (!stack || takeState.standInStackReported) return stack;
    takeState.standInStackReported = true;
    VtGlobalWarningF("The take \"%s\" names no animation stack; using the stack \"%s\".", takeName.c_str(),
                     stack->GetName());
    return stack;
}

FbxAnimLayer* NodeCurveAccess::FindTakeLayer(FbxScene* scene, const VtStr& takeName)
{
    if (!scene || takeName.isNull()) return nullptr;
    FbxAnimStack* stack = scene->FindAnimStack(takeName.c_str());
    if (!stack) stack = StandInStack(scene, takeName);
    // Member 0 is the first layer of the stack; keys on further layers are not read. Without a
    // layer the curve getters answer null, and the gathered channels fall back on the node's
    // static values.
    return stack ? stack->GetMember<FbxAnimLayer>(0) : nullptr;
}

FbxAnimLayer* NodeCurveAccess::CreateTakeLayer(FbxScene* scene, const VtStr& takeName)
{
    if (!scene || takeName.isNull()) return nullptr;
    FbxAnimStack* stack = FbxAnimStack::Create(scene, takeName.c_str());
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
    if (!stack || !layer) return nullptr;
    // The link makes the layer member 0 of the new stack, which is where a later FindTakeLayer
    // with the same name looks for it.
    stack->AddMember(layer);
    return layer;
}

NodeCurveAccess::NodeCurveAccess(const VtStr& takeName, FbxNode* node, bool create) : fbxNode(node)
{
    if (!node) return;
    FbxScene* scene = node->GetScene();
    // A stack is created just when the name finds none, so a second access for the same take gets
    // the same layer. Asking for creation also passes by StandInStack, whose stack belongs to
    // another take and would otherwise be handed out for writing.
    const bool named = scene && !takeName.isNull() && scene->FindAnimStack(takeName.c_str());
    animLayer = create && !named ? CreateTakeLayer(scene, takeName) : FindTakeLayer(scene, takeName);
}

NodeCurveAccess::NodeCurveAccess(FbxNode* node) : NodeCurveAccess(takeState.takeName, node) {}

FbxAnimCurve* NodeCurveAccess::channelCurve(FbxProperty property, int axis) const
{
    if (!animLayer || axis < 0 || axis > 2) return nullptr;
    // In the FBX SDK the last argument asks for a missing curve to be created, so callers have to
    // expect curves without keys as well as null.
    return property.GetCurve(animLayer, kAxisNames[axis], true);
}

FbxAnimCurve* NodeCurveAccess::translationCurve(int axis) const
{
    return fbxNode ? channelCurve(fbxNode->LclTranslation, axis) : nullptr;
}

FbxAnimCurve* NodeCurveAccess::rotationCurve(int axis) const
{
    return fbxNode ? channelCurve(fbxNode->LclRotation, axis) : nullptr;
}

FbxAnimCurve* NodeCurveAccess::scalingCurve(int axis) const
{
    return fbxNode ? channelCurve(fbxNode->LclScaling, axis) : nullptr;
}

FbxAnimCurve* NodeCurveAccess::propertyCurve(FbxProperty property) const
{
    if (!animLayer || !property.IsValid()) return nullptr;
    return property.GetCurve(animLayer, true);
}

FbxAnimCurve* NodeCurveAccess::cameraCurve(int index) const
{
    // The attribute test has to come before the cast, which is unchecked. A camera lacking the
    // named property gives an invalid property, which propertyCurve turns into null.
    if (!fbxNode || index < 0 || index >= kCameraCurveCount || !HasCameraAttribute(fbxNode)) return nullptr;
    FbxCamera* camera = static_cast<FbxCamera*>(fbxNode->GetNodeAttribute());
    return propertyCurve(camera->FindProperty(kCameraCurveNames[index]));
}

// ---- channel evaluation ----------------------------------------------------

static float CheckedChannelValue(double value, FbxNode* node, const FbxTime& time,
                                 const char* channelName, float defaultValue)
{
    // The test is made on the float, since a finite double such as 1e300 becomes infinite in the
    // conversion.
    float v = float(value);
    if (!IsNonFinite(v)) return v;
    // The flag is raised at the first bad value; while it is set, later ones are replaced by the
    // default without a word.
    if (!takeState.invalidValueReported) {
        takeState.invalidValueReported = true;
        // A converter notice: printed on stderr, not stacked.
        std::cerr << "invalid value for " << (node ? node->GetName() : "") << " "
                  << (channelName ? channelName : "") << " at time " << time.GetSecondDouble() << "\n";
    }
    return defaultValue;
}

float EvaluateChannel(FbxAnimCurve* curve, FbxNode* node, const FbxTime& time, const char* channelName,
                      float defaultValue)
{
    if (!curve) return defaultValue;
    return CheckedChannelValue(curve->Evaluate(time), node, time, channelName, defaultValue);
}

float EvaluateChannel(FbxAnimCurve* curve, FbxNode* node, const FbxTime& time, const char* channelName,
                      float defaultValue, double staticValue)
{
    double v = curve ? double(curve->Evaluate(time)) : staticValue;
    return CheckedChannelValue(v, node, time, channelName, defaultValue);
}

void GatherNodeChannels(const NodeCurveAccess& access, NodeChannelCurves& channels)
{
    FbxNode* node = access.node();
    channels.node = node;
    if (!node) return;
    FbxDouble3 t = node->LclTranslation.Get();
    FbxDouble3 r = node->LclRotation.Get();
    FbxDouble3 s = node->LclScaling.Get();
    // Slots 0 to 2 hold translation, 3 to 5 rotation and 6 to 8 scaling; EvaluateNodeChannel and
    // its callers rely on this order. No time enters, so one gathering serves any number of
    // frames.
    for (int axis = 0; axis < 3; ++axis) {
        channels.curve[axis] = access.translationCurve(axis);
        channels.curve[3 + axis] = access.rotationCurve(axis);
        channels.curve[6 + axis] = access.scalingCurve(axis);
        channels.staticValue[axis] = t[axis];
        channels.staticValue[3 + axis] = r[axis];
        channels.staticValue[6 + axis] = s[axis];
    }
}

float EvaluateNodeChannel(const NodeChannelCurves& channels, int i, const FbxTime& time)
{
    // A bad scaling falls back on 1 and not 0, which would flatten the node; the other channels
    // fall back on 0.
    return EvaluateChannel(channels.curve[i], channels.node, time, kChannelNames[i], i >= 6 ? 1.0f : 0.0f,
                           channels.staticValue[i]);
}

bool EvaluateNodeChannelSilently(const NodeChannelCurves& channels, int i, const FbxTime& time, FbxCurveCursor& cursor,
                                 float& value)
{
    const FbxAnimCurve* curve = channels.curve[i];
    double v = channels.staticValue[i];
    if (curve) {
        // The curve's own evaluation, through the caller's cursor in place
        // of the curve's shared key hint.
        const FbxCurveKeyList& keys = curve->Keys();
        v = keys.empty() ? double(curve->Evaluate(time))
                         : double(float(cursor.evaluate(keys, time.Get(), 0.0, curve->Extrapolation())));
    }
    // The value is written even when the answer is false, so the caller has to test the answer
    // before using it.
    value = float(v);
    return !IsNonFinite(value);
}

static VtPoint EvaluateGroup(FbxNode* node, const FbxTime& time, int group)
{
    NodeChannelCurves channels;
    GatherNodeChannels(NodeCurveAccess(node), channels);
    int b = 3 * group;
    return VtPoint(EvaluateNodeChannel(channels, b, time), EvaluateNodeChannel(channels, b + 1, time),
                   EvaluateNodeChannel(channels, b + 2, time));
}

VtPoint EvaluateTranslation(FbxNode* node, const FbxTime& time)
{
    return EvaluateGroup(node, time, 0);
}

// The angles are in degrees, as the FBX channels hold them; the Euler matrix builders need them
// multiplied by kDegreesToRadians.
VtPoint EvaluateRotation(FbxNode* node, const FbxTime& time)
{
    return EvaluateGroup(node, time, 1);
}

VtPoint EvaluateScaling(FbxNode* node, const FbxTime& time)
{
    return EvaluateGroup(node, time, 2);
}

void EvaluateTRS(FbxNode* node, const FbxTime& time, VtPoint& translation, VtPoint& rotation, VtPoint& scaling)
{
    NodeChannelCurves channels;
    GatherNodeChannels(NodeCurveAccess(node), channels);
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = EvaluateNodeChannel(channels, i, time);
    translation.set(v[0], v[1], v[2]);
    rotation.set(v[3], v[4], v[5]);
    scaling.set(v[6], v[7], v[8]);
}

float StepValue(FbxAnimCurve* curve, const FbxTime& time)
{
    if (!curve) return 0.0f;
    const FbxCurveKeyList& keys = curve->Keys();
    if (keys.empty()) return curve->Evaluate(time);
    // The tolerance lets a time that rounding put just before a key count as being on it.
    FbxTime tolerance;
    tolerance.SetSecondDouble(kKeyTimeTolerance);
    FbxLongLong limit = time.Get() + tolerance.Get();
    const int64_t* first = keys.times();
    const int64_t* after = std::upper_bound(first, first + keys.size(), limit);
    // upper_bound gives the first key after the limit, so the one before it holds: with keys at 1,
    // 2 and 3 s, a time of 2.5 s finds index 2 and takes index 1, the key at 2 s. A time before
    // the first key takes the first key.
    size_t index = after == first ? 0 : size_t(after - first) - 1;
    return curve->Evaluate(FbxTime(keys.time(index)));
}

bool IsShown(FbxNode* node, const FbxTime& time)
{
    if (!node) return false;
    FbxProperty show = FindPropertyByName(node, "Show", false);
    if (!show.IsValid()) return false;
    bool shown = show.Get<bool>();
    FbxAnimCurve* curve = NodeCurveAccess(node).propertyCurve(show);
    // Stepping matters because any nonzero value means shown: with 0 at 1 s and 1 at 2 s, a linear
    // curve would give 0.5 at 1.5 s and show the node early, while StepValue still gives 0. A
    // curve without keys leaves the static value.
    if (curve && curve->KeyGetCount() > 0) shown = StepValue(curve, time) != 0.0f;
    return shown;
}

// ---- rotation operations ---------------------------------------------------

bool RotationOrderAxes(EFbxRotationOrder fbxOrder, int axes[3])
{
    // The enum value is the index, and each row names the axes in reverse of the enum's name:
    // eEulerYZX, value 2, gives 1, 3, 2. The spherical order lies past the table and gives false,
    // with axes untouched.
    static const int table[6][3] = {{3, 2, 1}, {2, 3, 1}, {1, 3, 2}, {3, 1, 2}, {2, 1, 3}, {1, 2, 3}};
    int i = int(fbxOrder);
    if (i < 0 || i > 5) return false;
    std::copy(table[i], table[i] + 3, axes);
    return true;
}

bool NodeRotationActive(FbxNode* node)
{
    return node && node->GetRotationActive() && !node->RotationSpaceForLimitOnly.Get();
}

// The order's axes, or (on the spherical order) the report: a line on
// standard error and an error on the stack, so that the walk in progress
// stops and the run ends cleanly. A node whose rotation is not active turns
// in XYZ whatever order it names, as the FBX layer and the authoring tools
// evaluate it.
static bool NodeOrderAxes(FbxNode* node, int axes[3])
{
    EFbxRotationOrder order = eEulerXYZ;
    if (NodeRotationActive(node)) node->GetRotationOrder(FbxNode::eSourcePivot, order);
    if (RotationOrderAxes(order, axes)) return true;
    // A converter notice: printed on stderr, not stacked.
    std::cerr << "Node \"" << node->GetName() << "\" is using a spherical rotation "
              << "order which is not supported.\n";
    VtGlobalErrorF("Node \"%s\" is using a spherical rotation order which is not supported.", node->GetName());
    return false;
}

bool NodeRotationOrder(FbxNode* node, VtArray<int>& order)
{
    int axes[3];
    if (!node || !NodeOrderAxes(node, axes)) return false;
    order.setCount(3);
    for (int i = 0; i < 3; ++i) order[i] = axes[i];
    return true;
}

static VtPoint DegreesToRadians(const FbxVector4& v, float sign)
{
    return VtPoint(sign * float(v[0]) * kDegreesToRadians, sign * float(v[1]) * kDegreesToRadians,
                   sign * float(v[2]) * kDegreesToRadians);
}

VtMatrix3 PreRotationMatrix(FbxNode* node)
{
    VtMatrix3 m(1.0f);
    if (!NodeRotationActive(node)) return m;
    static const int order[3] = {3, 2, 1};
    VtMatrix3FromEulerPoint(m, DegreesToRadians(node->GetPreRotation(FbxNode::eSourcePivot), 1.0f), order);
    return m;
}

VtMatrix3 PostRotationInverseMatrix(FbxNode* node)
{
    VtMatrix3 m(1.0f);
    if (!NodeRotationActive(node)) return m;
    // The inverse of a product is the product of the inverses in reverse, so the angles are
    // negated and the axes run 1, 2, 3 against the 3, 2, 1 of the XYZ order. Changing one without
    // the other gives no inverse.
    static const int order[3] = {1, 2, 3};
    VtMatrix3FromEulerPoint(m, DegreesToRadians(node->GetPostRotation(FbxNode::eSourcePivot), -1.0f), order);
    return m;
}

bool HasPostRotation(FbxNode* node)
{
    if (!NodeRotationActive(node)) return false;
    FbxVector4 post = node->GetPostRotation(FbxNode::eSourcePivot);
    for (int i = 0; i < 3; ++i)
        if (std::fabs(post[i]) > kPostRotationTolerance) return true;
    return false;
}

bool NodeRotationTranslationSystem(FbxNode* node, const FbxTime& time, VtCoordSystem& out,
                                   const VtPoint* preScale)
{
    int axes[3];
    if (!node || !NodeOrderAxes(node, axes)) return false;
    VtPoint t, angles, s;
    EvaluateTRS(node, time, t, angles, s);
    VtMatrix3 r, pre;
    VtMatrix3FromEulerPoint(r, angles * kDegreesToRadians, axes);
    static const int xyz[3] = {3, 2, 1};
    VtMatrix3FromEulerPoint(pre, DegreesToRadians(node->GetPreRotation(FbxNode::eSourcePivot), 1.0f), xyz);
    // With row vectors the channel rotation acts first and the pre-rotation after it. The node's
    // scaling is evaluated along with the rest but does not enter the frame, nor do pivots,
    // offsets and post-rotation.
    VtCoordSystemFromRotationTranslation(out, Matrix3Product(r, pre), t);
    if (preScale) VtCoordSystemPreScalePoint(out, *preScale);
    return true;
}

FbxAMatrix NodeLocalTRSMatrix(FbxNode* node, const FbxTime& time)
{
    VtPoint t, r, s;
    EvaluateTRS(node, time, t, r, s);
    FbxAMatrix m;
    // SetTRS takes degrees and turns in XYZ, so the node's own order, its pivots and its pre- and
    // post-rotation play no part here.
    m.SetTRS(FbxVector4(t.x, t.y, t.z, 1.0), FbxVector4(r.x, r.y, r.z, 1.0), FbxVector4(s.x, s.y, s.z, 1.0));
    return m;
}

FbxAMatrix NodeGlobalTRSMatrix(FbxNode* node, const FbxTime& time)
{
    if (!node) return FbxAMatrix();
    FbxNode* parent = node->GetParent();
    if (!parent || !CompensatesParentScaling(node)) {
        FbxAMatrix local = NodeLocalTRSMatrix(node, time);
        // The recursion ends at the node without a parent, whose own channels count too. The
        // parent stands on the left because FbxAMatrix applies the right-hand factor first.
        return parent ? NodeGlobalTRSMatrix(parent, time) * local : local;
    }
    // The FBX layer's own composition for the type, on the plain channels.
    FbxTransformInputs in;
    VtPoint t, r, s;
    EvaluateTRS(node, time, t, r, s);
    in.translation = FbxVector4(t.x, t.y, t.z);
    in.rotation = FbxVector4(r.x, r.y, r.z);
    in.scaling = FbxVector4(s.x, s.y, s.z);
    in.inheritType = FbxTransform::eInheritRrs;
    VtPoint ps = ParentScalingOf(node, time);
    return FbxComposeGlobalMatrix(in, NodeGlobalTRSMatrix(parent, time), FbxVector4(ps.x, ps.y, ps.z));
}

FbxAMatrix NodeLocalFromGlobal(FbxNode* node, const FbxAMatrix& parentGlobal, const FbxAMatrix& global)
{
    FbxAMatrix parentInverse = parentGlobal.Inverse();
    if (!node || !CompensatesParentScaling(node)) return parentInverse * global;
    FbxAMatrix parentRotation, rotation;
    parentRotation.SetR(parentGlobal.GetR());
    rotation.SetR(global.GetR());
    // The rotation comes from the pure rotations, so the parent's scale does not skew it, while
    // the position goes through the full inverse, scale included. The result carries no scale of
    // its own.
    FbxAMatrix local = parentRotation.Inverse() * rotation;
    local.SetT(parentInverse.MultT(global.GetT()));
    return local;
}

// ---- inherited scale -------------------------------------------------------

bool CompensatesParentScaling(FbxNode* node)
{
    FbxTransform::EInheritType type = FbxTransform::eInheritRrSs;
    if (node) node->GetTransformationInheritType(type);
    return type == FbxTransform::eInheritRrs;
}

VtPoint KeptParentScale(bool compensates, const VtPoint& parentScale, const VtPoint& parentScaling)
{
    if (!compensates) return parentScale;
    VtPoint kept;
    for (int i = 0; i < 3; ++i) {
        // Dividing takes the parent's own scaling back out: a parent scale of 6 with own scaling 3
        // keeps 2, the part from above the parent. A zero scaling cannot be divided out and keeps
        // 0. The indexing needs x, y and z to lie side by side in VtPoint.
        float s = (&parentScaling.x)[i];
        (&kept.x)[i] = s != 0.0f ? (&parentScale.x)[i] / s : 0.0f;
    }
    return kept;
}

VtPoint ParentScalingOf(FbxNode* node, const FbxTime& time)
{
    FbxNode* parent = node ? node->GetParent() : nullptr;
    // A parent that is the scene root counts as 1, matching NodeParentScale, whose loop stops
    // before the root.
    if (!parent || !parent->GetParent()) return VtPoint(1.0f, 1.0f, 1.0f);
    return EvaluateScaling(parent, time);
}

VtPoint NodeGlobalScale(FbxNode* node, const FbxTime& time, const VtPoint& parentScale)
{
    bool compensates = CompensatesParentScaling(node);
    VtPoint kept = compensates ? KeptParentScale(true, parentScale, ParentScalingOf(node, time)) : parentScale;
    VtPoint s = EvaluateScaling(node, time);
    return VtPoint(kept.x * s.x, kept.y * s.y, kept.z * s.z);
}

bool CompensationCarried(const VtPoint& parentScale)
{
    // The strict comparisons turn down a zero component as well as mixed signs: (2, 1, 3) and (-1,
    // -1, -1) pass, (1, -1, 1) and (1, 0, 1) do not.
    bool positive = parentScale.x > 0.0f && parentScale.y > 0.0f && parentScale.z > 0.0f;
    bool negative = parentScale.x < 0.0f && parentScale.y < 0.0f && parentScale.z < 0.0f;
    return positive || negative;
}

VtPoint NodeParentScale(FbxNode* node, const FbxTime& time)
{
    // An ancestor's scaling counts unless the ancestor below it on the way
    // up compensates it (the node itself takes its parent's scale whole); a
    // compensated zero component stays zero.
    VtPoint scale(1, 1, 1);
    bool compensated = false;
    for (FbxNode* p = node->GetParent(); p && p->GetParent(); p = p->GetParent()) {
        VtPoint s = EvaluateScaling(p, time);
        if (compensated) s = VtPoint(s.x != 0.0f ? 1.0f : 0.0f, s.y != 0.0f ? 1.0f : 0.0f, s.z != 0.0f ? 1.0f : 0.0f);
        scale = VtPoint(scale.x * s.x, scale.y * s.y, scale.z * s.z);
        // Set after use, for the next ancestor up: with A scaled by 2 above B scaled by 3, a node
        // below B gets 6, or 3 when B compensates, since A's 2 then becomes 1.
        compensated = CompensatesParentScaling(p);
    }
    return scale;
}

// ---- composition -----------------------------------------------------------

static bool Fail(const char* message)
{
    VtGlobalError(message);
    return false;
}

// Fail when the composition reports, else false without a word.
static bool Fail(bool report, const char* message)
{
    return report ? Fail(message) : false;
}

// Fills the inputs that do not depend on time; translation, rotation, scaling and parentScaling
// are left to the caller. Values are tested as they are read, so the error names the first bad
// one, and on false the struct is partly filled. The node must not be null.
bool ReadNodeStaticInputs(FbxNode* node, bool nodeOrder, NodeTransformInputs& in)
{
    const FbxNode::EPivotSet set = FbxNode::eSourcePivot;
    in.rotationOffset = FbxVectorToPoint(node->GetRotationOffset(set));
    if (in.rotationOffset.hasNonFinite()) return Fail("Unable to retrieve valid rotation offset.");
    in.scalingOffset = FbxVectorToPoint(node->GetScalingOffset(set));
    if (in.scalingOffset.hasNonFinite()) return Fail("Unable to retrieve valid scaling offset.");
    in.rotationPivot = FbxVectorToPoint(node->GetRotationPivot(set));
    if (in.rotationPivot.hasNonFinite()) return Fail("Unable to retrieve valid rotation pivot.");
    in.scalingPivot = FbxVectorToPoint(node->GetScalingPivot(set));
    if (in.scalingPivot.hasNonFinite()) return Fail("Unable to retrieve valid scaling pivot.");
    // Both start as identity so that a reused struct keeps nothing from the node before when
    // rotation is not active.
    in.preRotation = VtMatrix3(1.0f);
    in.postRotationInverse = VtMatrix3(1.0f);
    if (NodeRotationActive(node)) {
        in.preRotation = PreRotationMatrix(node);
        if (HasNonFiniteElement(in.preRotation)) return Fail("Unable to retrieve valid pre rotation matrix.");
        in.postRotationInverse = PostRotationInverseMatrix(node);
        if (HasNonFiniteElement(in.postRotationInverse))
            return Fail("Unable to retrieve valid post rotation matrix.");
    }
    in.order[0] = 3;
    in.order[1] = 2;
    in.order[2] = 1;
    if (nodeOrder && !NodeOrderAxes(node, in.order)) return false;
    in.compensatesParentScaling = CompensatesParentScaling(node);
    return true;
}

// Row vector times a 3x3.
static VtPoint Times(const VtPoint& p, const VtMatrix3& m)
{
    VtPoint out;
    VtMatrix3TransformVector(out, p, m);
    return out;
}

static VtPoint Hadamard(const VtPoint& a, const VtPoint& b)
{
    return VtPoint(a.x * b.x, a.y * b.y, a.z * b.z);
}

static VtPoint Sum(const VtPoint& a, const VtPoint& b)
{
    return VtPoint(a.x + b.x, a.y + b.y, a.z + b.z);
}

// S(v) * m: row i scaled by v[i].
static VtMatrix3 ScaleRows(const VtPoint& v, const VtMatrix3& m)
{
    VtMatrix3 out = m;
    for (int j = 0; j < 3; ++j) {
        out.m[0][j] *= v.x;
        out.m[1][j] *= v.y;
        out.m[2][j] *= v.z;
    }
    return out;
}

static VtCoordSystem Affine(const VtMatrix3& r, const VtPoint& t)
{
    VtCoordSystem m;
    VtCoordSystemFromRotationTranslation(m, r, t);
    return m;
}

// What a composition hands down and receives.
struct ParentValues {
    // These are references, so the objects behind them have to outlive the struct, and writing to
    // those objects changes what later steps read.
    const VtPoint& translation;
    const VtMatrix3& rotation;
    const VtPoint& scale;
};

// B = R Pr T(Rp) T(Ro) T(L) S(pS) pR T(pT): the translations pass through the
// parent scale and rotation; the 3x3 part is R Pr S(pS) pR. Then the
// rotation G = R Pr pR and the scales.
static bool ComposeBodyFrame(const NodeTransformInputs& in, const VtMatrix3& rpr, const ParentValues& parent,
                             NodeTransformResult& out, bool report)
{
    // Traced without parent rotation: an offset sum of (1, 0, 0) under parent scale 2 and a parent
    // at (5, 0, 0) lands at (7, 0, 0).
    VtPoint offset = Sum(Sum(in.rotationPivot, in.rotationOffset), in.translation);
    VtPoint position = Sum(Times(Hadamard(offset, parent.scale), parent.rotation), parent.translation);
    // The scaled 3x3 part serves the finiteness test alone; out.rotation gets the product without
    // scale, and the scale goes out separately.
    VtMatrix3 bodyRotation = Matrix3Product(rpr, ScaleRows(parent.scale, parent.rotation));
    if (HasNonFiniteElement(Affine(bodyRotation, position)))
        return Fail(report, "Unable to compose local coordinate system.");
    out.position = position;

    VtMatrix3 g = Matrix3Product(rpr, parent.rotation);
    if (HasNonFiniteElement(Affine(g, VtPoint())))
        return Fail(report, "Unable to compose local coordinate system (2).");
    out.rotation = g;

    VtPoint kept = KeptParentScale(in.compensatesParentScaling, parent.scale, in.parentScaling);
    VtPoint globalScale = Hadamard(kept, in.scaling);
    if (globalScale.hasNonFinite()) return Fail(report, "Unable to create local scale vector.");
    out.globalScale = globalScale;
    out.localScale = in.scaling;
    return true;
}

// X = T(-Sp) S(s) T(Sp) T(So) T(-Rp) Pq S(pS): what maps the node's own
// geometry into its body frame.
static bool ComposeResidual(const NodeTransformInputs& in, const ParentValues& parent, NodeTransformResult& out,
                            bool report)
{
    // p follows the origin through the chain, one factor after another. With scaling pivot (1, 0,
    // 0), scaling 2 and the rest neutral, its x is -2 + 1 = -1, so a point at the pivot goes to 2
    // - 1 = 1 and stays in place.
    VtPoint p = Hadamard(-in.scalingPivot, in.scaling);
    p = Sum(Sum(p, in.scalingPivot), in.scalingOffset);
    p = Sum(p, -in.rotationPivot);
    p = Hadamard(Times(p, in.postRotationInverse), parent.scale);
    VtMatrix3 x = ScaleRows(in.scaling, in.postRotationInverse);
    // The parent scale stands on the right of the product and so scales columns, where ScaleRows
    // scaled rows. x is built for the test below and not stored.
    for (int i = 0; i < 3; ++i) {
        x.m[i][0] *= parent.scale.x;
        x.m[i][1] *= parent.scale.y;
        x.m[i][2] *= parent.scale.z;
    }
    if (HasNonFiniteElement(Affine(x, p))) return Fail(report, "Unable to compose residual coordinate system.");
    out.residualTranslation = p;
    out.residualRotation = in.postRotationInverse;
    return true;
}

// The body frame without pivots and pre-rotation (a scene whose mesh links
// were applied): Q^-1 M with M = rigid(R, L) and Q = rigid(Pq, residual
// translation), then the parent values.
static void ComposeRigidBodyFrame(const NodeTransformInputs& in, const VtMatrix3& r, const ParentValues& parent,
                                  NodeTransformResult& out)
{
    VtCoordSystem qInverse, qm;
    // Needs the residual that ComposeResidual stores in out, so it has to run after it. Because
    // the frame starts with the inverse of Q, Q times this frame gives back plain M before the
    // parent values come in.
    VtCoordSystemInvertRigid(qInverse, Affine(out.residualRotation, out.residualTranslation));
    VtCoordSystemMultiply(qm, qInverse, Affine(r, in.translation));
    VtPoint t = CoordSystemRow(qm, 3);
    out.position = Sum(Times(Hadamard(t, parent.scale), parent.rotation), parent.translation);
    out.rotation = Matrix3Product(VtMatrix3(qm), parent.rotation);
}

bool ComposeFromInputs(const NodeTransformInputs& in, bool bodyFrame, bool nodeOrder, const VtPoint& parentTranslation,
                       const VtMatrix3& parentRotation, const VtPoint& parentScale, NodeTransformResult& out,
                       bool report)
{
    static const int xyz[3] = {3, 2, 1};
    ParentValues parent{parentTranslation, parentRotation, parentScale};
    VtMatrix3 r;
    VtMatrix3FromEulerPoint(r, in.rotation * kDegreesToRadians, nodeOrder ? in.order : xyz);
    if (HasNonFiniteElement(r)) return Fail(report, "Unable to compose rotation matrix.");
    VtMatrix3 rpr = Matrix3Product(r, in.preRotation);
    // out is written while the parent values are still being read, so it must not be the object
    // those references point into. On false it may hold part of the result.
    if (!ComposeBodyFrame(in, rpr, parent, out, report) || !ComposeResidual(in, parent, out, report)) return false;
    // This replaces the position and rotation just composed and leaves the scales; with nodeOrder
    // set, bodyFrame changes nothing.
    if (bodyFrame && !nodeOrder) ComposeRigidBodyFrame(in, r, parent, out);
    return true;
}

bool ComposeNodeTransform(FbxNode* node, const FbxTime& time, bool bodyFrame, bool nodeOrder,
                          const VtPoint& parentTranslation, const VtMatrix3& parentRotation,
                          const VtPoint& parentScale, NodeTransformResult& out)
{
    if (!node) return Fail("No node to compose.");
    NodeChannelCurves channels;
    GatherNodeChannels(NodeCurveAccess(node), channels);
    NodeTransformInputs in;
    in.translation.set(EvaluateNodeChannel(channels, 0, time), EvaluateNodeChannel(channels, 1, time),
                       EvaluateNodeChannel(channels, 2, time));
    in.scaling.set(EvaluateNodeChannel(channels, 6, time), EvaluateNodeChannel(channels, 7, time),
                   EvaluateNodeChannel(channels, 8, time));
    if (!ReadNodeStaticInputs(node, nodeOrder, in)) return false;
    // KeptParentScale reads parentScaling just for a compensating node, so the parent's channels
    // need no evaluation otherwise.
    if (in.compensatesParentScaling) in.parentScaling = ParentScalingOf(node, time);
    in.rotation.set(EvaluateNodeChannel(channels, 3, time), EvaluateNodeChannel(channels, 4, time),
                    EvaluateNodeChannel(channels, 5, time));
    return ComposeFromInputs(in, bodyFrame, nodeOrder, parentTranslation, parentRotation, parentScale, out);
}

bool ComposeNodeTransform(FbxNode* node, const FbxTime& time, bool bodyFrame, bool nodeOrder,
                          const VtPoint& parentTranslation, const VtMatrix3& parentRotation,
                          const VtPoint& parentScale, VtPoint& position, VtMatrix3& rotation,
                          VtPoint& globalScale, VtPoint& localScale, VtPoint& residualTranslation,
                          VtMatrix3& residualRotation)
{
    NodeTransformResult r;
    // The outputs are copied in first because a failed composition may leave fields unset, and
    // copying back would then overwrite the caller's values with defaults. Working on a local
    // result also lets the caller pass the same variables as parent values and as outputs.
    r.position = position;
    r.rotation = rotation;
    r.globalScale = globalScale;
    r.localScale = localScale;
    r.residualTranslation = residualTranslation;
    r.residualRotation = residualRotation;
    bool ok = ComposeNodeTransform(node, time, bodyFrame, nodeOrder, parentTranslation, parentRotation,
                                   parentScale, r);
    position = r.position;
    rotation = r.rotation;
    globalScale = r.globalScale;
    localScale = r.localScale;
    residualTranslation = r.residualTranslation;
    residualRotation = r.residualRotation;
    return ok;
}
