// Animation: stacks (takes), layers, curve nodes and curves, and the
// evaluator of node transforms.
//
//   FbxAnimStack  <- FbxAnimLayer (members, in order; the first is the base)
//   FbxAnimLayer  <- FbxAnimCurveNode (one per animated property)
//   FbxAnimCurveNode: channels ("X", "Y", "Z" or one channel), each with a
//                     static value (the file's "d|X") and its curves
//   FbxAnimCurve: keys
//
// A curve node is joined to the property it animates (FbxProperty::
// GetCurveNode); a curve with no keys evaluates to its channel's static
// value, which is the property's value for curve nodes created on demand.
// Nothing is cached: key edits are seen by the next evaluation.
#ifndef FENWIX_FBX_FBXANIMATION_H
#define FENWIX_FBX_FBXANIMATION_H

#include "fbx/FbxCurveEval.h"
#include "fbx/FbxMath.h"
#include "fbx/FbxObject.h"
#include "fbx/FbxTime.h"

#include <atomic>
#include <string>
#include <vector>

class FbxAnimCurveNode;
class FbxAnimLayer;
class FbxNode;
class FbxScene;

class FbxAnimStack : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxAnimStack, FbxObject)
public:
    template <class T> int GetMemberCount() const { return GetSrcObjectCount<T>(); }
    template <class T> T* GetMember(int index = 0) const { return GetSrcObject<T>(index); }
    int GetMemberCount() const { return GetSrcObjectCount<FbxAnimLayer>(); }
    bool AddMember(FbxAnimLayer* layer);

    FbxTimeSpan GetLocalTimeSpan() const;
    void SetLocalTimeSpan(const FbxTimeSpan& span);
    FbxTimeSpan GetReferenceTimeSpan() const;
    void SetReferenceTimeSpan(const FbxTimeSpan& span);

    FbxPropertyT<FbxString> Description;
    FbxPropertyT<FbxTime> LocalStart;
    FbxPropertyT<FbxTime> LocalStop;
    FbxPropertyT<FbxTime> ReferenceStart;
    FbxPropertyT<FbxTime> ReferenceStop;
};

class FbxAnimLayer : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxAnimLayer, FbxObject)
public:
    enum EBlendMode { eBlendAdditive = 0, eBlendOverride = 1, eBlendOverridePassthrough = 2 };
    enum ERotationAccumulationMode { eRotationByLayer = 0, eRotationByChannel = 1 };
    enum EScaleAccumulationMode { eScaleMultiply = 0, eScaleAdditive = 1 };

    // Curve nodes of the layer.
    int GetMemberCount() const { return GetSrcObjectCount<FbxAnimCurveNode>(); }
    FbxAnimCurveNode* GetMember(int index) const { return GetSrcObject<FbxAnimCurveNode>(index); }
    FbxAnimStack* GetStack() const { return GetDstObject<FbxAnimStack>(0); }

    FbxPropertyT<FbxDouble> Weight;  // percent
    FbxPropertyT<FbxBool> Mute;
    FbxPropertyT<FbxBool> Solo;
    FbxPropertyT<FbxBool> Lock;
    FbxPropertyT<FbxDouble3> Color;
    FbxPropertyT<EBlendMode> BlendMode;
    FbxPropertyT<ERotationAccumulationMode> RotationAccumulationMode;
    FbxPropertyT<EScaleAccumulationMode> ScaleAccumulationMode;
};

class FbxAnimCurve : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxAnimCurve, FbxObject)
public:
    int KeyGetCount() const { return int(mKeys.size()); }
    // Times and values of key i (0 for an index out of range).
    FbxTime KeyGetTime(int index) const;
    float KeyGetValue(int index) const;
    double KeyGetValueDouble(int index) const;
    bool KeySetValue(int index, float value);
    bool KeySetTime(int index, FbxTime time);
    // The key record (flags and data words as in the file); a default key
    // for an index out of range.
    FbxCurveKey KeyGet(int index) const;
    // Takes key i out and adds the key at its own time (replacing a key
    // already there).
    bool KeySet(int index, const FbxCurveKey& key);
    FbxAnimCurveDef::EInterpolationType KeyGetInterpolation(int index) const;
    void KeySetInterpolation(int index, FbxAnimCurveDef::EInterpolationType type);
    FbxAnimCurveDef::ETangentMode KeyGetTangentMode(int index, bool includeOverrides = false) const;
    void KeySetTangentMode(int index, FbxAnimCurveDef::ETangentMode mode);

    void KeyModifyBegin() {}
    void KeyModifyEnd() {}
    void KeyClear() { mKeys.clear(); }
    // Inserts a key at the time (keeping the keys sorted) and gives its
    // index; a key already at that time is reused. The new key takes the
    // curve's value at that time until KeySetValue.
    int KeyAdd(FbxTime time, int* lastIndex = nullptr);
    int KeyAdd(FbxTime time, const FbxCurveKey& key, int* lastIndex = nullptr);
    bool KeyRemove(int index);
    // The index of a key at exactly that time, or -1.
    int KeyFind(FbxTime time) const;

    // The value at a time (the keys' interpolation, the extrapolation
    // outside them; with no keys the static value). May be NaN or infinite
    // when the file's values are.
    float Evaluate(FbxTime time, int* lastIndex = nullptr) const;
    double EvaluateDouble(FbxTime time) const;
    bool GetTimeInterval(FbxTimeSpan& span) const;

    // The value of a keyless curve: its channel's static value when the
    // curve belongs to a curve node, else the file's "Default".
    double GetStaticValue() const;
    double GetDefaultValue() const { return mDefault; }
    void SetDefaultValue(double v) { mDefault = v; }
    FbxCurveExtrapolation& Extrapolation() { return mExtrapolation; }
    const FbxCurveExtrapolation& Extrapolation() const { return mExtrapolation; }
    // Pre-/post-extrapolation in the SDK's terms.
    FbxAnimCurveDef::EExtrapolationType GetPreExtrapolation() const;
    FbxAnimCurveDef::EExtrapolationType GetPostExtrapolation() const;
    void SetPreExtrapolation(FbxAnimCurveDef::EExtrapolationType type);
    void SetPostExtrapolation(FbxAnimCurveDef::EExtrapolationType type);
    long GetPreExtrapolationCount() const { return mExtrapolation.preRepetition; }
    long GetPostExtrapolationCount() const { return mExtrapolation.postRepetition; }

    // The keys, for readers, writers and evaluation. Keys must stay sorted
    // by time.
    FbxCurveKeyList& Keys() { return mKeys; }
    const FbxCurveKeyList& Keys() const { return mKeys; }
    // The channel this curve animates (set by FbxAnimCurveNode).
    FbxAnimCurveNode* GetCurveNode() const { return mCurveNode; }
    int GetChannel() const { return mChannel; }
    void SetOwner(FbxAnimCurveNode* node, int channel) { mCurveNode = node; mChannel = channel; }

private:
    FbxCurveKeyList mKeys;
    FbxCurveExtrapolation mExtrapolation;
    // Where the last evaluation found its keys (atomic: evaluation is const
    // and may run on several threads).
    mutable std::atomic<size_t> mSearchHint{0};
    double mDefault = 0.0;
    FbxAnimCurveNode* mCurveNode = nullptr;
    int mChannel = -1;
};

class FbxAnimCurveNode : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxAnimCurveNode, FbxObject)
public:
    // Channels. A channel's static value is the curve node's "d|<name>"
    // property.
    unsigned int GetChannelsCount() const { return unsigned(mChannels.size()); }
    int GetChannelIndex(const char* name) const;  // -1 when absent
    FbxString GetChannelName(int channel) const;
    double GetChannelValue(int channel, double fallback = 0.0) const;
    bool SetChannelValue(int channel, double value);
    // Adds a channel (or finds it) and gives its index.
    int AddChannel(const char* name, double value);
    // The same for a "d|<name>" property the curve node holds already (a
    // reader's: the channel takes that record instead of looking it up).
    int AddChannel(const FbxProperty& property, double value);

    int GetCurveCount(unsigned int channel) const;
    FbxAnimCurve* GetCurve(unsigned int channel, unsigned int index = 0) const;
    bool ConnectToChannel(FbxAnimCurve* curve, unsigned int channel);
    // Takes a curve off its channel (and off this curve node).
    bool DisconnectCurve(FbxAnimCurve* curve);
    FbxAnimCurve* CreateCurve(const char* nodeName, unsigned int channel);

    // The animated property (invalid when the curve node is not connected).
    FbxProperty GetDstAnimatedProperty() const;
    FbxAnimLayer* GetLayer() const { return GetDstObject<FbxAnimLayer>(0); }
    bool IsAnimated(bool recurse = false) const;

    // A curve node for a property: one channel per component ("X", "Y",
    // "Z" for triples, else the property name), with the property's values,
    // joined to the property and to the layer.
    static FbxAnimCurveNode* CreateForProperty(FbxProperty& property, FbxAnimLayer* layer);

private:
    int addChannel(const char* name, FbxPropertyData* d, double value);
    // A channel's curves, in connection order: nearly always one, which is
    // held in place (no allocation per channel).
    struct Channel {
        std::string name;
        FbxPropertyData* value;
        FbxAnimCurve* first = nullptr;      // null only when the channel has no curve
        std::vector<FbxAnimCurve*> rest;    // the second and later ones
        size_t curveCount() const { return first ? 1 + rest.size() : 0; }
        FbxAnimCurve* curve(size_t i) const { return i == 0 ? first : rest[i - 1]; }
        void add(FbxAnimCurve* curve);
        void remove(const FbxAnimCurve* curve);
    };
    std::vector<Channel> mChannels;
};

// Transform evaluation of nodes, with the scene's current stack.
class FbxAnimEvaluator
{
public:
    explicit FbxAnimEvaluator(FbxScene* scene) : mScene(scene) {}
    FbxAMatrix GetNodeGlobalTransform(FbxNode* node, FbxTime time = FBXSDK_TIME_INFINITE);
    FbxAMatrix GetNodeLocalTransform(FbxNode* node, FbxTime time = FBXSDK_TIME_INFINITE);
    FbxVector4 GetNodeLocalTranslation(FbxNode* node, FbxTime time = FBXSDK_TIME_INFINITE);
    FbxVector4 GetNodeLocalRotation(FbxNode* node, FbxTime time = FBXSDK_TIME_INFINITE);
    FbxVector4 GetNodeLocalScaling(FbxNode* node, FbxTime time = FBXSDK_TIME_INFINITE);
    // The value of one component of a property at a time, from the stack's
    // layers (blended by weight and blend mode) or the static value.
    static double EvaluatePropertyComponent(const FbxProperty& property, int component,
                                            FbxTime time, FbxAnimStack* stack);
    static FbxVector4 EvaluateProperty3(const FbxProperty& property, FbxTime time,
                                        FbxAnimStack* stack, bool multiplicative = false);

    // Every node's global transform at one time, in one pass over the
    // hierarchy that reuses each parent's result: globals[i] belongs to
    // FbxScene::GetNode(i) and equals GetNodeGlobalTransform(GetNode(i),
    // time) exactly. Curves and property records are found once per node
    // and call; their keys and values are read as they are at the call. The
    // table of parents is kept between calls of a thread while the scene's
    // nodes and their parents stay the same.
    void GetSceneGlobalTransforms(FbxTime time, std::vector<FbxAMatrix>& globals);

private:
    FbxScene* mScene;
};

#endif
