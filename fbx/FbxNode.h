// Scene nodes and their attributes.
//
// FbxNode is one "Model" of the file: a place in the hierarchy with its
// transform properties and at most one attribute in use (null, skeleton,
// mesh, camera, light, NURBS, patch...). The transform properties exist on
// every node with the FbxNode defaults, whatever the file states.
//
// Pivots: a file holds one pivot set (the SDK's source set). Both
// EPivotSet values read and write that same set.
#ifndef FENWIX_FBX_FBXNODE_H
#define FENWIX_FBX_FBXNODE_H

#include "fbx/FbxMath.h"
#include "fbx/FbxObject.h"
#include "fbx/FbxTime.h"
#include "fbx/FbxTransformEval.h"

class FbxAnimLayer;
class FbxAnimStack;
class FbxCamera;
class FbxGeometry;
class FbxLight;
class FbxMesh;
class FbxNode;
class FbxNull;
class FbxNurbs;
class FbxPatch;
class FbxSkeleton;
class FbxSurfaceMaterial;

// The base of everything a node can carry.
class FbxNodeAttribute : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxNodeAttribute, FbxObject)
public:
    enum EType {
        eUnknown = 0,
        eNull = 1,
        eMarker = 2,
        eSkeleton = 3,
        eMesh = 4,
        eNurbs = 5,
        ePatch = 6,
        eCamera = 7,
        eCameraStereo = 8,
        eCameraSwitcher = 9,
        eLight = 10,
        eOpticalReference = 11,
        eOpticalMarker = 12,
        eNurbsCurve = 13,
        eTrimNurbsSurface = 14,
        eBoundary = 15,
        eNurbsSurface = 16,
        eShape = 17,
        eLODGroup = 18,
        eSubDiv = 19,
        eCachedEffect = 20,
        eLine = 21
    };
    virtual EType GetAttributeType() const { return mAttributeType; }
    // Attributes of unknown kinds keep the type given here.
    void SetAttributeType(EType type) { mAttributeType = type; }

    // The nodes that use this attribute (a geometry can be instanced).
    int GetNodeCount() const;
    FbxNode* GetNode(int index = 0) const;

private:
    EType mAttributeType = eUnknown;
};

// "Null": a plain transform.
class FbxNull : public FbxNodeAttribute
{
    FBXSDK_OBJECT_DECLARE(FbxNull, FbxNodeAttribute)
public:
    enum ELook { eNone = 0, eCross = 1 };
    EType GetAttributeType() const override { return eNull; }
    FbxPropertyT<FbxDouble3> Color;
    FbxPropertyT<FbxDouble> Size;
    FbxPropertyT<ELook> Look;
};

// "Marker", "IKEffector", "FKEffector" and optical markers.
class FbxMarker : public FbxNodeAttribute
{
    FBXSDK_OBJECT_DECLARE(FbxMarker, FbxNodeAttribute)
public:
    EType GetAttributeType() const override { return eMarker; }
};

// A skeleton joint: "Root", "Limb", "LimbNode" or "Effector".
class FbxSkeleton : public FbxNodeAttribute
{
    FBXSDK_OBJECT_DECLARE(FbxSkeleton, FbxNodeAttribute)
public:
    enum EType { eRoot = 0, eLimb = 1, eLimbNode = 2, eEffector = 3 };
    FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eSkeleton; }

    EType GetSkeletonType() const { return mSkeletonType; }
    void SetSkeletonType(EType type) { mSkeletonType = type; mTypeIsSet = true; }
    // True when the file (or a SetSkeletonType call) stated the type.
    bool GetSkeletonTypeIsSet() const { return mTypeIsSet; }
    void ResetSkeletonType() { mSkeletonType = eRoot; mTypeIsSet = false; }
    bool IsSkeletonRoot() const { return mSkeletonType == eRoot; }

    FbxPropertyT<FbxDouble> Size;
    FbxPropertyT<FbxDouble> LimbLength;

private:
    EType mSkeletonType = eRoot;
    bool mTypeIsSet = false;
};

// "CameraSwitcher".
class FbxCameraSwitcher : public FbxNodeAttribute
{
    FBXSDK_OBJECT_DECLARE(FbxCameraSwitcher, FbxNodeAttribute)
public:
    EType GetAttributeType() const override { return eCameraSwitcher; }
};

// "LodGroup".
class FbxLODGroup : public FbxNodeAttribute
{
    FBXSDK_OBJECT_DECLARE(FbxLODGroup, FbxNodeAttribute)
public:
    EType GetAttributeType() const override { return eLODGroup; }
};

class FbxNode : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxNode, FbxObject)
public:
    enum EPivotSet { eSourcePivot = 0, eDestinationPivot = 1 };
    enum EPivotState { ePivotActive, ePivotReference };

    // Hierarchy. Children keep the order of their connections.
    FbxNode* GetParent() const;
    int GetChildCount(bool recursive = false) const;
    FbxNode* GetChild(int index) const;
    // False when the child is null, this node, one of its ancestors, or
    // already has a parent.
    bool AddChild(FbxNode* child);
    FbxNode* RemoveChild(FbxNode* child);
    FbxNode* FindChild(const char* name, bool recursive = true) const;

    // The attribute: the first attribute connected, or the one chosen with
    // SetDefaultNodeAttributeIndex. SetNodeAttribute replaces every attribute
    // and returns the one it replaced (null when none).
    FbxNodeAttribute* GetNodeAttribute() const;
    FbxNodeAttribute* SetNodeAttribute(FbxNodeAttribute* attribute);
    int GetNodeAttributeCount() const;
    FbxNodeAttribute* GetNodeAttributeByIndex(int index) const;
    bool AddNodeAttribute(FbxNodeAttribute* attribute);
    FbxNodeAttribute* RemoveNodeAttribute(FbxNodeAttribute* attribute);
    int GetDefaultNodeAttributeIndex() const;
    bool SetDefaultNodeAttributeIndex(int index);
    // The attribute cast to a kind (null when the attribute is of another kind).
    FbxSkeleton* GetSkeleton() const;
    FbxMesh* GetMesh() const;
    FbxNurbs* GetNurbs() const;
    FbxPatch* GetPatch() const;
    FbxCamera* GetCamera() const;
    FbxLight* GetLight() const;
    FbxNull* GetNull() const;
    FbxGeometry* GetGeometry() const;

    // Materials in connection order; mesh material indices refer to it.
    int GetMaterialCount() const;
    FbxSurfaceMaterial* GetMaterial(int index) const;  // null when out of range
    int AddMaterial(FbxSurfaceMaterial* material);     // its index, -1 on failure
    bool RemoveMaterial(FbxSurfaceMaterial* material);
    int GetMaterialIndex(const char* name) const;      // -1 when absent

    // Static transform values (degrees for rotations; w is 1).
    FbxVector4 GetRotationOffset(EPivotSet set) const;
    FbxVector4 GetRotationPivot(EPivotSet set) const;
    FbxVector4 GetScalingOffset(EPivotSet set) const;
    FbxVector4 GetScalingPivot(EPivotSet set) const;
    FbxVector4 GetPreRotation(EPivotSet set) const;
    FbxVector4 GetPostRotation(EPivotSet set) const;
    FbxVector4 GetGeometricTranslation(EPivotSet set) const;
    FbxVector4 GetGeometricRotation(EPivotSet set) const;
    FbxVector4 GetGeometricScaling(EPivotSet set) const;
    void SetRotationOffset(EPivotSet set, const FbxVector4& v);
    void SetRotationPivot(EPivotSet set, const FbxVector4& v);
    void SetScalingOffset(EPivotSet set, const FbxVector4& v);
    void SetScalingPivot(EPivotSet set, const FbxVector4& v);
    void SetPreRotation(EPivotSet set, const FbxVector4& v);
    void SetPostRotation(EPivotSet set, const FbxVector4& v);
    void SetGeometricTranslation(EPivotSet set, const FbxVector4& v);
    void SetGeometricRotation(EPivotSet set, const FbxVector4& v);
    void SetGeometricScaling(EPivotSet set, const FbxVector4& v);
    void GetRotationOrder(EPivotSet set, EFbxRotationOrder& order) const;
    void SetRotationOrder(EPivotSet set, EFbxRotationOrder order);
    bool GetRotationActive() const;
    void SetRotationActive(bool active);
    void GetTransformationInheritType(FbxTransform::EInheritType& type) const;
    void SetTransformationInheritType(FbxTransform::EInheritType type);
    void SetPivotState(EPivotSet, EPivotState) {}
    void GetPivotState(EPivotSet, EPivotState& state) const { state = ePivotActive; }

    // "Visibility" as a bool (value above 0.5... any non-zero value is visible).
    bool GetVisibility() const;
    void SetVisibility(bool visible);

    // Evaluation. The time FBXSDK_TIME_INFINITE gives the static values;
    // any other time evaluates the curves of the scene's current animation
    // stack (blending its layers) and takes static values where no curve
    // exists. Edits of keys are seen at once (nothing is cached). The
    // global matrix follows the inherit types and does not include the
    // geometric transform.
    FbxAMatrix EvaluateGlobalTransform(FbxTime time = FBXSDK_TIME_INFINITE,
                                       EPivotSet set = eSourcePivot, bool applyTarget = false,
                                       bool forceEval = false);
    FbxAMatrix EvaluateLocalTransform(FbxTime time = FBXSDK_TIME_INFINITE,
                                      EPivotSet set = eSourcePivot, bool applyTarget = false,
                                      bool forceEval = false);
    FbxVector4 EvaluateLocalTranslation(FbxTime time = FBXSDK_TIME_INFINITE,
                                        EPivotSet set = eSourcePivot, bool applyTarget = false,
                                        bool forceEval = false);
    FbxVector4 EvaluateLocalRotation(FbxTime time = FBXSDK_TIME_INFINITE,
                                     EPivotSet set = eSourcePivot, bool applyTarget = false,
                                     bool forceEval = false);
    FbxVector4 EvaluateLocalScaling(FbxTime time = FBXSDK_TIME_INFINITE,
                                    EPivotSet set = eSourcePivot, bool applyTarget = false,
                                    bool forceEval = false);
    // Every input of the transform composition at a time (see above), with
    // the curves of the given stack (null: the scene's current stack).
    FbxTransformInputs GetTransformInputs(FbxTime time, FbxAnimStack* stack = nullptr) const;
    // The geometric transform of the attribute (OT * OR * OS).
    FbxAMatrix GetGeometricMatrix() const;

    // Transform properties (names as in files).
    FbxPropertyT<FbxDouble3> LclTranslation;        // "Lcl Translation"
    FbxPropertyT<FbxDouble3> LclRotation;           // "Lcl Rotation", degrees
    FbxPropertyT<FbxDouble3> LclScaling;            // "Lcl Scaling"
    FbxPropertyT<FbxDouble> Visibility;             // "Visibility", default 1
    FbxPropertyT<FbxBool> VisibilityInheritance;    // "Visibility Inheritance"
    FbxPropertyT<FbxBool> Show;                     // "Show", default true
    FbxPropertyT<EFbxRotationOrder> RotationOrder;
    FbxPropertyT<FbxBool> RotationActive;
    FbxPropertyT<FbxBool> RotationSpaceForLimitOnly;
    FbxPropertyT<FbxTransform::EInheritType> InheritType;
    FbxPropertyT<FbxDouble3> RotationOffset;
    FbxPropertyT<FbxDouble3> RotationPivot;
    FbxPropertyT<FbxDouble3> ScalingOffset;
    FbxPropertyT<FbxDouble3> ScalingPivot;
    FbxPropertyT<FbxDouble3> PreRotation;
    FbxPropertyT<FbxDouble3> PostRotation;
    FbxPropertyT<FbxDouble3> GeometricTranslation;
    FbxPropertyT<FbxDouble3> GeometricRotation;
    FbxPropertyT<FbxDouble3> GeometricScaling;
    FbxPropertyT<FbxInt> DefaultAttributeIndex;     // -1 by default
    FbxPropertyT<FbxDouble3> ScalingMax;
    FbxPropertyT<FbxBool> Freeze;
    FbxPropertyT<FbxBool> LODBox;
    FbxPropertyT<FbxBool> QuaternionInterpolate;
    FbxPropertyT<FbxBool> TranslationActive;
    FbxPropertyT<FbxBool> ScalingActive;
    FbxPropertyT<FbxBool> Casts;
    FbxPropertyT<FbxBool> ReceiveShadows;
    FbxPropertyT<FbxBool> Primary;
    FbxPropertyT<FbxBool> NegativePercentShapeSupport;

private:
    FbxVector4 vec(const FbxPropertyT<FbxDouble3>& p) const;
    void setVec(FbxPropertyT<FbxDouble3>& p, const FbxVector4& v);
};

#endif
