/*
 * Builds the node attribute classes (null, marker, skeleton, camera, light and others) and
 * FbxNode, and turns a node's properties into local and global transforms. Constructors register
 * named properties with defaults, which the accessors below then read and write. Relations are
 * object connections: a node's children, attributes and materials are its source objects, and its
 * parent is its first destination node. For evaluation, GetTransformInputs gathers property values
 * for one time into an FbxTransformInputs, and the FbxCompose functions turn that into a matrix.
 * EvaluateGlobalTransform repeats this from the root down, so it depends on AddChild keeping the
 * hierarchy free of cycles.
 */
#include "fbx/FbxNode.h"

#include "fbx/FbxAnimation.h"
#include "fbx/FbxCamera.h"
#include "fbx/FbxLight.h"
#include "fbx/FbxMaterial.h"
#include "fbx/FbxMesh.h"
#include "fbx/detail/FbxAnimEvalDetail.h"
#include "fbx/detail/FbxObjectImpl.h"
#include "fbx/FbxScene.h"

#include <cmath>

using fbximpl::AddProp;
using fbximpl::Prop;

// Passed as the last argument of AddProp. The flags follow three value slots, so an animatable
// scalar fills the unused slots with 0, as in (25.11, 0, 0, A).
static const int A = FbxPropertyFlags::eAnimatable;

// ---------------------------------------------------------------------------
// Attributes

FBXSDK_OBJECT_IMPLEMENT(FbxNodeAttribute)
FbxNodeAttribute::FbxNodeAttribute(FbxManager* m, const char* n) : FbxObject(m, n) {}
FbxNodeAttribute::~FbxNodeAttribute() {}

// Attributes are sources of their nodes, so the owners are found among the destinations. There can
// be more than one, since attaching an attribute to a node does not detach it from others.
int FbxNodeAttribute::GetNodeCount() const { return GetDstObjectCount<FbxNode>(); }
FbxNode* FbxNodeAttribute::GetNode(int index) const { return GetDstObject<FbxNode>(index); }

FBXSDK_OBJECT_IMPLEMENT(FbxNull)
FbxNull::FbxNull(FbxManager* m, const char* n) : FbxNodeAttribute(m, n)
{
    // The string is the property's name and the member is the handle C++ code uses. Defaults are
    // passed as numbers even for enum types, as with Look.
    Color = Prop(this, AddProp(this, "Color", FbxColor3DT, 0.8, 0.8, 0.8));
    Size = Prop(this, AddProp(this, "Size", FbxDoubleDT, 100.0));
    Look = Prop(this, AddProp(this, "Look", FbxEnumDT, 1.0));
}
FbxNull::~FbxNull() {}

FBXSDK_OBJECT_IMPLEMENT(FbxMarker)
FbxMarker::FbxMarker(FbxManager* m, const char* n) : FbxNodeAttribute(m, n) {}
FbxMarker::~FbxMarker() {}

FBXSDK_OBJECT_IMPLEMENT(FbxSkeleton)
FbxSkeleton::FbxSkeleton(FbxManager* m, const char* n) : FbxNodeAttribute(m, n)
{
    Size = Prop(this, AddProp(this, "Size", FbxDoubleDT, 100.0));
    // The unused value slots are filled with 0 so that the hidden flag lands in the flags
    // argument.
    LimbLength = Prop(this, AddProp(this, "LimbLength", FbxDoubleDT, 1.0, 0, 0, FbxPropertyFlags::eHidden));
}
FbxSkeleton::~FbxSkeleton() {}

FBXSDK_OBJECT_IMPLEMENT(FbxCameraSwitcher)
FbxCameraSwitcher::FbxCameraSwitcher(FbxManager* m, const char* n) : FbxNodeAttribute(m, n) {}
FbxCameraSwitcher::~FbxCameraSwitcher() {}

FBXSDK_OBJECT_IMPLEMENT(FbxLODGroup)
FbxLODGroup::FbxLODGroup(FbxManager* m, const char* n) : FbxNodeAttribute(m, n) {}
FbxLODGroup::~FbxLODGroup() {}

FBXSDK_OBJECT_IMPLEMENT(FbxCamera)
FbxCamera::FbxCamera(FbxManager* m, const char* n) : FbxNodeAttribute(m, n)
{
    // Properties marked A can carry animation curves; the film, aspect and clipping settings
    // further down mostly are not marked.
    Position = Prop(this, AddProp(this, "Position", FbxDouble3DT, 0, 0, 0, A));
    UpVector = Prop(this, AddProp(this, "UpVector", FbxDouble3DT, 0, 1, 0, A));
    InterestPosition = Prop(this, AddProp(this, "InterestPosition", FbxDouble3DT, 0, 0, 0, A));
    Roll = Prop(this, AddProp(this, "Roll", FbxRollDT, 0, 0, 0, A));
    OpticalCenterX = Prop(this, AddProp(this, "OpticalCenterX", FbxDoubleDT, 0, 0, 0, A));
    OpticalCenterY = Prop(this, AddProp(this, "OpticalCenterY", FbxDoubleDT, 0, 0, 0, A));
    BackgroundColor = Prop(this, AddProp(this, "BackgroundColor", FbxColor3DT, 0.63, 0.63, 0.63, A));
    TurnTable = Prop(this, AddProp(this, "TurnTable", FbxDoubleDT, 0, 0, 0, A));
    AspectRatioMode = Prop(this, AddProp(this, "AspectRatioMode", FbxEnumDT, 0));
    AspectWidth = Prop(this, AddProp(this, "AspectWidth", FbxDoubleDT, 320));
    AspectHeight = Prop(this, AddProp(this, "AspectHeight", FbxDoubleDT, 200));
    PixelAspectRatio = Prop(this, AddProp(this, "PixelAspectRatio", FbxDoubleDT, 1));
    FilmOffsetX = Prop(this, AddProp(this, "FilmOffsetX", FbxDoubleDT, 0, 0, 0, A));
    FilmOffsetY = Prop(this, AddProp(this, "FilmOffsetY", FbxDoubleDT, 0, 0, 0, A));
    FilmWidth = Prop(this, AddProp(this, "FilmWidth", FbxDoubleDT, 0.816));
    FilmHeight = Prop(this, AddProp(this, "FilmHeight", FbxDoubleDT, 0.612));
    // Matches the film size defaults above: 0.816 / 0.612 = 1.3333. Changing one of the three
    // defaults calls for changing the others.
    FilmAspectRatio = Prop(this, AddProp(this, "FilmAspectRatio", FbxDoubleDT, 1.3333333333333333));
    FilmSqueezeRatio = Prop(this, AddProp(this, "FilmSqueezeRatio", FbxDoubleDT, 1));
    ApertureMode = Prop(this, AddProp(this, "ApertureMode", FbxEnumDT, 2));
    GateFit = Prop(this, AddProp(this, "GateFit", FbxEnumDT, 0));
    // Agrees with ComputeFieldOfView for the default FilmHeight and FocalLength, so these defaults
    // should be changed together.
    FieldOfView = Prop(this, AddProp(this, "FieldOfView", FbxFieldOfViewDT, 25.114999771118164, 0, 0, A));
    FieldOfViewX = Prop(this, AddProp(this, "FieldOfViewX", FbxFieldOfViewXDT, 40, 0, 0, A));
    FieldOfViewY = Prop(this, AddProp(this, "FieldOfViewY", FbxFieldOfViewYDT, 40, 0, 0, A));
    FocalLength = Prop(this, AddProp(this, "FocalLength", FbxDoubleDT, 34.89327621672628, 0, 0, A));
    NearPlane = Prop(this, AddProp(this, "NearPlane", FbxDoubleDT, 10));
    FarPlane = Prop(this, AddProp(this, "FarPlane", FbxDoubleDT, 4000));
    // The registered name differs from the member name, so a lookup by string must use
    // "CameraProjectionType".
    ProjectionType = Prop(this, AddProp(this, "CameraProjectionType", FbxEnumDT, 0));
    OrthoZoom = Prop(this, AddProp(this, "OrthoZoom", FbxDoubleDT, 1));
    FocusDistance = Prop(this, AddProp(this, "FocusDistance", FbxDoubleDT, 200, 0, 0, A));
}
FbxCamera::~FbxCamera() {}

// Uses the pinhole relation, angle = 2 * atan(film / (2 * focal length)), and returns degrees.
// With the film height 0.612 and focal length 34.893, film is 15.545 mm, the ratio is 0.2227 and
// the result is about 25.115.
double FbxCamera::ComputeFieldOfView(double focalLength) const
{
    // Only a horizontal aperture measures across the width; the other modes all use the height.
    double film = GetApertureMode() == eHorizontal ? FilmWidth.Get() : FilmHeight.Get();
    // Written as a negated comparison so that NaN is caught along with zero and negative lengths,
    // which keeps the division below well defined.
    if (!(focalLength > 0)) return 0.0;
    // 25.4 converts the film size from inches to millimetres, the unit the focal length must be
    // in.
    return 2.0 * std::atan(25.4 * film / (2.0 * focalLength)) * 180.0 / M_PI;
}

FBXSDK_OBJECT_IMPLEMENT(FbxLight)
FbxLight::FbxLight(FbxManager* m, const char* n) : FbxNodeAttribute(m, n)
{
    LightType = Prop(this, AddProp(this, "LightType", FbxEnumDT, 0));
    // Registered as "CastLightOnObject", not under the member's name.
    CastLight = Prop(this, AddProp(this, "CastLightOnObject", FbxBoolDT, 1));
    Color = Prop(this, AddProp(this, "Color", FbxColor3DT, 1, 1, 1, A));
    Intensity = Prop(this, AddProp(this, "Intensity", FbxDoubleDT, 100, 0, 0, A));
    InnerAngle = Prop(this, AddProp(this, "InnerAngle", FbxDoubleDT, 0, 0, 0, A));
    OuterAngle = Prop(this, AddProp(this, "OuterAngle", FbxDoubleDT, 45, 0, 0, A));
    Fog = Prop(this, AddProp(this, "Fog", FbxDoubleDT, 50, 0, 0, A));
    DecayType = Prop(this, AddProp(this, "DecayType", FbxEnumDT, 0));
    DecayStart = Prop(this, AddProp(this, "DecayStart", FbxDoubleDT, 0, 0, 0, A));
    CastShadows = Prop(this, AddProp(this, "CastShadows", FbxBoolDT, 0));
    ShadowColor = Prop(this, AddProp(this, "ShadowColor", FbxColor3DT, 0, 0, 0, A));
    AreaLightShape = Prop(this, AddProp(this, "AreaLightShape", FbxEnumDT, 0));
    EnableNearAttenuation = Prop(this, AddProp(this, "EnableNearAttenuation", FbxBoolDT, 0));
    NearAttenuationStart = Prop(this, AddProp(this, "NearAttenuationStart", FbxDoubleDT, 0, 0, 0, A));
    NearAttenuationEnd = Prop(this, AddProp(this, "NearAttenuationEnd", FbxDoubleDT, 0, 0, 0, A));
    EnableFarAttenuation = Prop(this, AddProp(this, "EnableFarAttenuation", FbxBoolDT, 0));
    FarAttenuationStart = Prop(this, AddProp(this, "FarAttenuationStart", FbxDoubleDT, 0, 0, 0, A));
    FarAttenuationEnd = Prop(this, AddProp(this, "FarAttenuationEnd", FbxDoubleDT, 0, 0, 0, A));
}
FbxLight::~FbxLight() {}

// ---------------------------------------------------------------------------
// FbxNode

FBXSDK_OBJECT_IMPLEMENT(FbxNode)

FbxNode::FbxNode(FbxManager* m, const char* n) : FbxObject(m, n)
{
    QuaternionInterpolate = Prop(this, AddProp(this, "QuaternionInterpolate", FbxEnumDT, 0));
    RotationOffset = Prop(this, AddProp(this, "RotationOffset", FbxDouble3DT));
    RotationPivot = Prop(this, AddProp(this, "RotationPivot", FbxDouble3DT));
    ScalingOffset = Prop(this, AddProp(this, "ScalingOffset", FbxDouble3DT));
    ScalingPivot = Prop(this, AddProp(this, "ScalingPivot", FbxDouble3DT));
    // The three Active switches start off. The rotation one is read into the transform inputs,
    // where it helps decide how the rotation settings count.
    TranslationActive = Prop(this, AddProp(this, "TranslationActive", FbxBoolDT, 0));
    RotationOrder = Prop(this, AddProp(this, "RotationOrder", FbxEnumDT, 0));
    RotationSpaceForLimitOnly = Prop(this, AddProp(this, "RotationSpaceForLimitOnly", FbxBoolDT, 0));
    PreRotation = Prop(this, AddProp(this, "PreRotation", FbxDouble3DT));
    PostRotation = Prop(this, AddProp(this, "PostRotation", FbxDouble3DT));
    RotationActive = Prop(this, AddProp(this, "RotationActive", FbxBoolDT, 0));
    ScalingActive = Prop(this, AddProp(this, "ScalingActive", FbxBoolDT, 0));
    // Scaling properties get explicit ones, since a factor of 0 would flatten the geometry.
    ScalingMax = Prop(this, AddProp(this, "ScalingMax", FbxDouble3DT, 1, 1, 1));
    InheritType = Prop(this, AddProp(this, "InheritType", FbxEnumDT, 0));
    GeometricTranslation = Prop(this, AddProp(this, "GeometricTranslation", FbxDouble3DT));
    GeometricRotation = Prop(this, AddProp(this, "GeometricRotation", FbxDouble3DT));
    GeometricScaling = Prop(this, AddProp(this, "GeometricScaling", FbxDouble3DT, 1, 1, 1));
    // These three local transform properties have a space in their registered names. They are
    // animatable, and GetTransformInputs evaluates them at a time, unlike the pivots and offsets,
    // which it reads as plain values.
    LclTranslation = Prop(this, AddProp(this, "Lcl Translation", FbxLocalTranslationDT, 0, 0, 0, A));
    LclRotation = Prop(this, AddProp(this, "Lcl Rotation", FbxLocalRotationDT, 0, 0, 0, A));
    LclScaling = Prop(this, AddProp(this, "Lcl Scaling", FbxLocalScalingDT, 1, 1, 1, A));
    Visibility = Prop(this, AddProp(this, "Visibility", FbxVisibilityDT, 1, 0, 0, A));
    VisibilityInheritance = Prop(this, AddProp(this, "Visibility Inheritance", FbxVisibilityInheritanceDT, 1));
    Casts = Prop(this, AddProp(this, "Casts Shadows", FbxBoolDT, 1));
    ReceiveShadows = Prop(this, AddProp(this, "Receive Shadows", FbxBoolDT, 1));
    Primary = Prop(this, AddProp(this, "Primary Visibility", FbxBoolDT, 1));
    // -1 means that no default has been chosen. GetDefaultNodeAttributeIndex still falls back to
    // the first attribute when there is one.
    DefaultAttributeIndex = Prop(this, AddProp(this, "DefaultAttributeIndex", FbxIntDT, -1));
    Freeze = Prop(this, AddProp(this, "Freeze", FbxBoolDT, 0));
    LODBox = Prop(this, AddProp(this, "LODBox", FbxBoolDT, 0));
    NegativePercentShapeSupport = Prop(this, AddProp(this, "NegativePercentShapeSupport", FbxBoolDT, 1));
    Show = Prop(this, AddProp(this, "Show", FbxBoolDT, 1, 0, 0, A));
}
FbxNode::~FbxNode() {}

// A node is connected as a source of its parent, so the first destination node is the parent. A
// root gives null, which ends the upward walks in AddChild and EvaluateGlobalTransform.
FbxNode* FbxNode::GetParent() const { return GetDstObject<FbxNode>(0); }

// Without recursion this counts direct children; with it, all descendants but not the node itself.
// A node with two children, one of which has three of its own, gives 2 or 2 + 3 = 5.
int FbxNode::GetChildCount(bool recursive) const
{
    int n = GetSrcObjectCount<FbxNode>();
    if (!recursive) return n;
    // Iterative walk: hierarchies can be thousands of levels deep.
    int total = 0;
    std::vector<const FbxNode*> stack{this};
    while (!stack.empty()) {
        const FbxNode* node = stack.back();
        stack.pop_back();
        int c = node->GetSrcObjectCount<FbxNode>();
        total += c;
        // The order of visits does not matter for a sum, so children are pushed as they come,
        // unlike in FindChild.
        for (int i = 0; i < c; ++i) stack.push_back(node->GetSrcObject<FbxNode>(i));
    }
    return total;
}

FbxNode* FbxNode::GetChild(int index) const { return GetSrcObject<FbxNode>(index); }

// Accepts only a child without a parent, so moving a node means calling RemoveChild on the old
// parent first. Returns false, leaving the hierarchy unchanged, for null, for the node itself and
// for an ancestor.
bool FbxNode::AddChild(FbxNode* child)
{
    if (!child || child == this || child->GetParent()) return false;
    // Refuses cycles. With A above B above C, C.AddChild(A) passes the parent test because A is a
    // root, but the walk C, B, A finds it. A cycle would keep the recursive count and the walk to
    // the root from ever ending.
    for (const FbxNode* p = this; p; p = p->GetParent())
        if (p == child) return false;
    return ConnectSrcObject(child);
}

FbxNode* FbxNode::RemoveChild(FbxNode* child)
{
    // Hands the pointer back on success, and null if the child was null or could not be
    // disconnected.
    return child && DisconnectSrcObject(child) ? child : nullptr;
}

// Compares names exactly and returns the first match, or null for a null name or no match. The
// starting node's own name is not tested.
FbxNode* FbxNode::FindChild(const char* name, bool recursive) const
{
    if (!name) return nullptr;
    std::vector<const FbxNode*> stack{this};
    while (!stack.empty()) {
        const FbxNode* node = stack.back();
        stack.pop_back();
        int c = node->GetChildCount();
        for (int i = 0; i < c; ++i) {
            FbxNode* child = node->GetChild(i);
            // Siblings are all tested before any of their subtrees is entered, so a direct child
            // wins over a deeper node with the same name.
            if (std::string(child->GetName()) == name) return child;
        }
        // Only the starting node has been expanded at this point, so stopping here limits the
        // search to direct children.
        if (!recursive) break;
        // Pushed in reverse so that the first child is popped first. With children B and C, the
        // whole subtree of B is searched before the children of C.
        for (int i = c; i-- > 0;) stack.push_back(node->GetChild(i));
    }
    return nullptr;
}

int FbxNode::GetNodeAttributeCount() const { return GetSrcObjectCount<FbxNodeAttribute>(); }

FbxNodeAttribute* FbxNode::GetNodeAttributeByIndex(int index) const
{
    return GetSrcObject<FbxNodeAttribute>(index);
}

// Brings the stored index into range on reading, because attributes can be disconnected without
// the property being updated. With two attributes, a stored 1 gives 1, while -1 or 5 gives 0; with
// none, the result is -1.
int FbxNode::GetDefaultNodeAttributeIndex() const
{
    int n = GetNodeAttributeCount();
    if (n == 0) return -1;
    int i = DefaultAttributeIndex.Get();
    return i >= 0 && i < n ? i : 0;
}

// An index out of range is refused and the stored value kept, so a node without attributes refuses
// them all.
bool FbxNode::SetDefaultNodeAttributeIndex(int index)
{
    if (index < 0 || index >= GetNodeAttributeCount()) return false;
    DefaultAttributeIndex.Set(index);
    return true;
}

FbxNodeAttribute* FbxNode::GetNodeAttribute() const
{
    int i = GetDefaultNodeAttributeIndex();
    return i < 0 ? nullptr : GetNodeAttributeByIndex(i);
}

// Replaces all attributes of the node, not just the default one; passing null clears them. Returns
// the former default so the caller can still reach it, or null if there was none or it is the one
// being set.
FbxNodeAttribute* FbxNode::SetNodeAttribute(FbxNodeAttribute* attribute)
{
    // Must be read before the loop below, which disconnects the attributes it is looked up from.
    FbxNodeAttribute* previous = GetNodeAttribute();
    while (FbxNodeAttribute* a = GetNodeAttributeByIndex(0)) DisconnectSrcObject(a);
    if (attribute) ConnectSrcObject(attribute);
    DefaultAttributeIndex.Set(attribute ? 0 : -1);
    return previous == attribute ? nullptr : previous;
}

bool FbxNode::AddNodeAttribute(FbxNodeAttribute* attribute)
{
    if (!attribute || !ConnectSrcObject(attribute)) return false;
    // An earlier choice is kept. If none was made, the first attribute becomes the default, which
    // need not be the one just added.
    if (DefaultAttributeIndex.Get() < 0) DefaultAttributeIndex.Set(0);
    return true;
}

// Leaves DefaultAttributeIndex as it is; a value that no longer fits is corrected when it is read.
FbxNodeAttribute* FbxNode::RemoveNodeAttribute(FbxNodeAttribute* attribute)
{
    return attribute && DisconnectSrcObject(attribute) ? attribute : nullptr;
}

// Looks only at the default attribute, so a mesh attached as a second, non-default attribute is
// not found by GetMesh. The cast turns both a missing attribute and one of another type into null.
// Base classes match too, so GetGeometry accepts any attribute derived from FbxGeometry.
template <class T> static T* attributeAs(const FbxNode* node)
{
    return dynamic_cast<T*>(node->GetNodeAttribute());
}

FbxSkeleton* FbxNode::GetSkeleton() const { return attributeAs<FbxSkeleton>(this); }
FbxMesh* FbxNode::GetMesh() const { return attributeAs<FbxMesh>(this); }
FbxNurbs* FbxNode::GetNurbs() const { return attributeAs<FbxNurbs>(this); }
FbxPatch* FbxNode::GetPatch() const { return attributeAs<FbxPatch>(this); }
FbxCamera* FbxNode::GetCamera() const { return attributeAs<FbxCamera>(this); }
FbxLight* FbxNode::GetLight() const { return attributeAs<FbxLight>(this); }
FbxNull* FbxNode::GetNull() const { return attributeAs<FbxNull>(this); }
FbxGeometry* FbxNode::GetGeometry() const { return attributeAs<FbxGeometry>(this); }

int FbxNode::GetMaterialCount() const { return GetSrcObjectCount<FbxSurfaceMaterial>(); }

FbxSurfaceMaterial* FbxNode::GetMaterial(int index) const
{
    return GetSrcObject<FbxSurfaceMaterial>(index);
}

// Returns the last material index after connecting, relying on new connections being appended, or
// -1 for null or a failed connection.
int FbxNode::AddMaterial(FbxSurfaceMaterial* material)
{
    if (!material || !ConnectSrcObject(material)) return -1;
    return GetMaterialCount() - 1;
}

bool FbxNode::RemoveMaterial(FbxSurfaceMaterial* material) { return DisconnectSrcObject(material); }

// Returns the first exact match, so later materials with the same name are not reachable this way.
// A null name skips the loop and gives -1.
int FbxNode::GetMaterialIndex(const char* name) const
{
    int n = GetMaterialCount();
    for (int i = 0; name && i < n; ++i)
        if (std::string(GetMaterial(i)->GetName()) == name) return i;
    return -1;
}

// Widens a three-component property to a vector with w set to 1; setVec drops w again on the way
// back.
FbxVector4 FbxNode::vec(const FbxPropertyT<FbxDouble3>& p) const
{
    FbxDouble3 d = p.Get();
    return FbxVector4(d[0], d[1], d[2], 1.0);
}

void FbxNode::setVec(FbxPropertyT<FbxDouble3>& p, const FbxVector4& v)
{
    p.Set(FbxDouble3(v[0], v[1], v[2]));
}

// The pivot set argument is ignored here and in the accessors below. There is one stored value per
// property, so a value set for one pivot set is read back for the others too.
FbxVector4 FbxNode::GetRotationOffset(EPivotSet) const { return vec(RotationOffset); }
FbxVector4 FbxNode::GetRotationPivot(EPivotSet) const { return vec(RotationPivot); }
FbxVector4 FbxNode::GetScalingOffset(EPivotSet) const { return vec(ScalingOffset); }
FbxVector4 FbxNode::GetScalingPivot(EPivotSet) const { return vec(ScalingPivot); }
FbxVector4 FbxNode::GetPreRotation(EPivotSet) const { return vec(PreRotation); }
FbxVector4 FbxNode::GetPostRotation(EPivotSet) const { return vec(PostRotation); }
FbxVector4 FbxNode::GetGeometricTranslation(EPivotSet) const { return vec(GeometricTranslation); }
FbxVector4 FbxNode::GetGeometricRotation(EPivotSet) const { return vec(GeometricRotation); }
FbxVector4 FbxNode::GetGeometricScaling(EPivotSet) const { return vec(GeometricScaling); }
void FbxNode::SetRotationOffset(EPivotSet, const FbxVector4& v) { setVec(RotationOffset, v); }
void FbxNode::SetRotationPivot(EPivotSet, const FbxVector4& v) { setVec(RotationPivot, v); }
void FbxNode::SetScalingOffset(EPivotSet, const FbxVector4& v) { setVec(ScalingOffset, v); }
void FbxNode::SetScalingPivot(EPivotSet, const FbxVector4& v) { setVec(ScalingPivot, v); }
void FbxNode::SetPreRotation(EPivotSet, const FbxVector4& v) { setVec(PreRotation, v); }
void FbxNode::SetPostRotation(EPivotSet, const FbxVector4& v) { setVec(PostRotation, v); }
void FbxNode::SetGeometricTranslation(EPivotSet, const FbxVector4& v) { setVec(GeometricTranslation, v); }
void FbxNode::SetGeometricRotation(EPivotSet, const FbxVector4& v) { setVec(GeometricRotation, v); }
void FbxNode::SetGeometricScaling(EPivotSet, const FbxVector4& v) { setVec(GeometricScaling, v); }

void FbxNode::GetRotationOrder(EPivotSet, EFbxRotationOrder& order) const
{
    int v = RotationOrder.GetEnumValue();
    // The property holds a plain integer, so it is checked before the cast. Values outside 0 to 6
    // are read as eEulerXYZ, which keeps the composing code from getting an unknown order.
    order = v >= 0 && v <= 6 ? EFbxRotationOrder(v) : eEulerXYZ;
}

void FbxNode::SetRotationOrder(EPivotSet, EFbxRotationOrder order) { RotationOrder.Set(order); }
bool FbxNode::GetRotationActive() const { return RotationActive.Get(); }
void FbxNode::SetRotationActive(bool active) { RotationActive.Set(active); }

void FbxNode::GetTransformationInheritType(FbxTransform::EInheritType& type) const
{
    int v = InheritType.GetEnumValue();
    // Same guard as for the rotation order: anything outside 0 to 2 is read as eInheritRrSs.
    type = v >= 0 && v <= 2 ? FbxTransform::EInheritType(v) : FbxTransform::eInheritRrSs;
}

void FbxNode::SetTransformationInheritType(FbxTransform::EInheritType type) { InheritType.Set(type); }

// The property is numeric, and any non-zero value counts as visible, 0.5 included. No time is
// passed and parents are not consulted.
bool FbxNode::GetVisibility() const { return Visibility.Get() != 0.0; }
void FbxNode::SetVisibility(bool visible) { Visibility.Set(visible ? 1.0 : 0.0); }

// ---------------------------------------------------------------------------
// Evaluation

FbxTransformInputs FbxNode::GetTransformInputs(FbxTime time, FbxAnimStack* stack) const
{
    FbxTransformInputs in;
    bool animated = time != FBXSDK_TIME_INFINITE;
    // A stack given by the caller wins; otherwise the scene's current one is used. A node outside
    // a scene keeps a null stack.
    if (animated && !stack && GetScene()) stack = GetScene()->GetCurrentAnimationStack();
    // For static values even a stack passed in is dropped, so animation cannot affect the result.
    if (!animated) stack = nullptr;
    in.translation = FbxAnimEvaluator::EvaluateProperty3(LclTranslation, time, stack);
    in.rotation = FbxAnimEvaluator::EvaluateProperty3(LclRotation, time, stack);
    in.scaling = FbxAnimEvaluator::EvaluateProperty3(LclScaling, time, stack, true);
    // Passing false has the pre- and post-rotation read even when rotation is inactive, so the
    // returned struct is complete.
    fbx_eval_detail::ReadStaticInputs(*this, in, false);
    in.geometricTranslation = vec(GeometricTranslation);
    in.geometricRotation = vec(GeometricRotation);
    in.geometricScaling = vec(GeometricScaling);
    return in;
}

// Fills the inputs that do not depend on time. With composingOnly set, the pre- and post-rotation
// are skipped when rotation is inactive, and those two fields keep what the caller had in them.
void fbx_eval_detail::ReadStaticInputs(const FbxNode& node, FbxTransformInputs& in, bool composingOnly)
{
    const FbxNode::EPivotSet set = FbxNode::eSourcePivot;
    in.rotationOffset = node.GetRotationOffset(set);
    in.rotationPivot = node.GetRotationPivot(set);
    in.scalingOffset = node.GetScalingOffset(set);
    in.scalingPivot = node.GetScalingPivot(set);
    node.GetRotationOrder(set, in.rotationOrder);
    in.rotationActive = node.GetRotationActive();
    in.rotationSpaceForLimitOnly = node.RotationSpaceForLimitOnly.Get();
    // The test looks at the struct itself, so the rotation fields above have to be filled in
    // first.
    if (!composingOnly || FbxRotationIsActive(in)) {
        in.preRotation = node.GetPreRotation(set);
        in.postRotation = node.GetPostRotation(set);
    }
    node.GetTransformationInheritType(in.inheritType);
}

// The geometric properties are read without a time, so the static inputs are enough here.
FbxAMatrix FbxNode::GetGeometricMatrix() const
{
    return FbxComposeGeometricMatrix(GetTransformInputs(FBXSDK_TIME_INFINITE));
}

// Relative to the parent, and computed afresh on each call. The pivot set and both flags are
// ignored, as in the other Evaluate methods.
FbxAMatrix FbxNode::EvaluateLocalTransform(FbxTime time, EPivotSet, bool, bool)
{
    return FbxComposeLocalMatrix(GetTransformInputs(time));
}

FbxAMatrix FbxNode::EvaluateGlobalTransform(FbxTime time, EPivotSet, bool, bool)
{
    // Root first, iteratively (chains can be thousands of nodes deep). Common
    // depths fit the buffer on the stack, so a call allocates nothing; the
    // animation stack is looked up once per scene, not once per node.
    FbxNode* local[64];
    std::vector<FbxNode*> deep;
    size_t depth = 0;
    for (FbxNode* n = this; n; n = n->GetParent()) {
        if (depth < 64) {
            local[depth] = n;
        } else {
            // Runs once, at the 65th node: the 64 entries so far are copied so that deep holds the
            // whole chain in one block. From then on, nodes go only to deep.
            if (deep.empty()) deep.assign(local, local + 64);
            deep.push_back(n);
        }
        ++depth;
    }
    // The chain starts at this node and ends at the root, so the loop below counts down to go from
    // root to node.
    FbxNode* const* chain = deep.empty() ? local : deep.data();
    bool animated = time != FBXSDK_TIME_INFINITE;
    FbxScene* scene = nullptr;
    FbxAnimStack* stack = nullptr;
    FbxAMatrix global;
    // The root has no parent, so it starts from a neutral scaling.
    FbxVector4 parentScaling(1, 1, 1);
    for (size_t i = depth; i-- > 0;) {
        // Looks up the stack for the root and again only if a node's scene differs from the
        // previous node's. For static evaluation the stack stays null.
        if (animated && (i + 1 == depth || chain[i]->GetScene() != scene)) {
            scene = chain[i]->GetScene();
            stack = scene ? scene->GetCurrentAnimationStack() : nullptr;
        }
        FbxTransformInputs in = chain[i]->GetTransformInputs(time, stack);
        global = FbxComposeGlobalMatrix(in, global, parentScaling);
        // Set after composing, so each child gets its parent's own local scaling, not the product
        // of all ancestors. It is passed separately from the matrix because the inherit type
        // decides how the parent's scaling is applied.
        parentScaling = in.scaling;
    }
    return global;
}

// Returns the evaluated property itself, not the translation part of the local matrix, so pivots
// and offsets are not included. The rotation and scaling versions below work the same way.
FbxVector4 FbxNode::EvaluateLocalTranslation(FbxTime time, EPivotSet, bool, bool)
{
    return GetTransformInputs(time).translation;
}

FbxVector4 FbxNode::EvaluateLocalRotation(FbxTime time, EPivotSet, bool, bool)
{
    return GetTransformInputs(time).rotation;
}

FbxVector4 FbxNode::EvaluateLocalScaling(FbxTime time, EPivotSet, bool, bool)
{
    return GetTransformInputs(time).scaling;
}
