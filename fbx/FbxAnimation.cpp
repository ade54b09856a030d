/*
 * Stores keyframe animation and evaluates it. A curve holds keys sorted by time; a curve node
 * groups curves into channels and is connected both to the property it animates and to a layer; a
 * stack holds the layers. Evaluation starts from a property's static value, looks among its source
 * objects for the curve node on each layer, and blends the layers in stack order. A curve and its
 * curve node point at each other, so both sides are changed together, through ConnectToChannel and
 * DisconnectCurve. Key edits need no further step before the next evaluation.
 */
#include "fbx/FbxAnimation.h"

#include "fbx/FbxNode.h"
#include "fbx/detail/FbxAnimEvalDetail.h"
#include "fbx/detail/FbxObjectImpl.h"
#include "fbx/FbxScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using fbximpl::AddProp;
using fbximpl::AddStringProp;
using fbximpl::Prop;

// ---------------------------------------------------------------------------
// FbxAnimStack

FBXSDK_OBJECT_IMPLEMENT(FbxAnimStack)
FbxAnimStack::FbxAnimStack(FbxManager* m, const char* n) : FbxObject(m, n)
{
    Description = Prop(this, AddStringProp(this, "Description", FbxStringDT, ""));
    LocalStart = Prop(this, AddProp(this, "LocalStart", FbxTimeDT));
    LocalStop = Prop(this, AddProp(this, "LocalStop", FbxTimeDT));
    ReferenceStart = Prop(this, AddProp(this, "ReferenceStart", FbxTimeDT));
    ReferenceStop = Prop(this, AddProp(this, "ReferenceStop", FbxTimeDT));
}
FbxAnimStack::~FbxAnimStack() {}

// Member order matters: evaluation takes the stack's first layer as the base and blends the later
// ones onto it.
bool FbxAnimStack::AddMember(FbxAnimLayer* layer) { return ConnectSrcObject(layer); }

FbxTimeSpan FbxAnimStack::GetLocalTimeSpan() const { return FbxTimeSpan(LocalStart.Get(), LocalStop.Get()); }

void FbxAnimStack::SetLocalTimeSpan(const FbxTimeSpan& span)
{
    LocalStart.Set(span.GetStart());
    LocalStop.Set(span.GetStop());
}

FbxTimeSpan FbxAnimStack::GetReferenceTimeSpan() const
{
    return FbxTimeSpan(ReferenceStart.Get(), ReferenceStop.Get());
}

void FbxAnimStack::SetReferenceTimeSpan(const FbxTimeSpan& span)
{
    ReferenceStart.Set(span.GetStart());
    ReferenceStop.Set(span.GetStop());
}

// ---------------------------------------------------------------------------
// FbxAnimLayer

FBXSDK_OBJECT_IMPLEMENT(FbxAnimLayer)
FbxAnimLayer::FbxAnimLayer(FbxManager* m, const char* n) : FbxObject(m, n)
{
    // Weight is a percentage: the evaluators divide it by 100, so the default 100 blends a layer
    // fully and 25 gives a factor of 0.25. The base layer's weight is not read.
    Weight = Prop(this, AddProp(this, "Weight", FbxDoubleDT, 100, 0, 0, FbxPropertyFlags::eAnimatable));
    Mute = Prop(this, AddProp(this, "Mute", FbxBoolDT, 0));
    Solo = Prop(this, AddProp(this, "Solo", FbxBoolDT, 0));
    Lock = Prop(this, AddProp(this, "Lock", FbxBoolDT, 0));
    Color = Prop(this, AddProp(this, "Color", FbxColor3DT, 0.8, 0.8, 0.8));
    BlendMode = Prop(this, AddProp(this, "BlendMode", FbxEnumDT, 0));
    RotationAccumulationMode = Prop(this, AddProp(this, "RotationAccumulationMode", FbxEnumDT, 0));
    ScaleAccumulationMode = Prop(this, AddProp(this, "ScaleAccumulationMode", FbxEnumDT, 0));
}
FbxAnimLayer::~FbxAnimLayer() {}

// ---------------------------------------------------------------------------
// FbxAnimCurve

FBXSDK_OBJECT_IMPLEMENT(FbxAnimCurve)
FbxAnimCurve::FbxAnimCurve(FbxManager* m, const char* n) : FbxObject(m, n) {}

FbxAnimCurve::~FbxAnimCurve()
{
    // While the manager is tearing everything down the curve node may already be gone, so its
    // pointer is followed only outside of that. Otherwise the node must drop this curve, or its
    // channel would keep a dangling pointer.
    if (!fbximpl::ManagerIsDestroying(GetFbxManager()) && mCurveNode)
        mCurveNode->DisconnectCurve(this);
}

// An index out of range gives time 0, which a real key can have too, so callers that need to tell
// them apart check KeyGetCount first.
FbxTime FbxAnimCurve::KeyGetTime(int index) const
{
    return index >= 0 && index < KeyGetCount() ? FbxTime(mKeys.time(size_t(index))) : FbxTime(0);
}

float FbxAnimCurve::KeyGetValue(int index) const { return float(KeyGetValueDouble(index)); }

double FbxAnimCurve::KeyGetValueDouble(int index) const
{
    return index >= 0 && index < KeyGetCount() ? mKeys.value(size_t(index)) : 0.0;
}

bool FbxAnimCurve::KeySetValue(int index, float value)
{
    if (index < 0 || index >= KeyGetCount()) return false;
    // Changing a value in place is fine because only times decide the order of the keys.
    mKeys.setValue(size_t(index), value);
    return true;
}

// Moves a key by taking it out and adding it again, since the key list must stay sorted. The key's
// index can change: with times 10, 20, 30, moving index 0 to 25 leaves 20, 25, 30 and the key at
// index 1. Moving it onto another key's time replaces that key, so the count drops by one.
bool FbxAnimCurve::KeySetTime(int index, FbxTime time)
{
    if (index < 0 || index >= KeyGetCount()) return false;
    FbxCurveKey key = mKeys.get(size_t(index));
    mKeys.erase(size_t(index));
    key.time = time.Get();
    KeyAdd(time, key);
    return true;
}

FbxCurveKey FbxAnimCurve::KeyGet(int index) const
{
    return index >= 0 && index < KeyGetCount() ? mKeys.get(size_t(index)) : FbxCurveKey();
}

// The index only names the key to drop; the new key goes where its own time belongs, and replaces
// a key already at that time. Indices held by the caller may be out of date afterwards.
bool FbxAnimCurve::KeySet(int index, const FbxCurveKey& key)
{
    if (index < 0 || index >= KeyGetCount()) return false;
    mKeys.erase(size_t(index));
    KeyAdd(FbxTime(key.time), key);
    return true;
}

FbxAnimCurveDef::EInterpolationType FbxAnimCurve::KeyGetInterpolation(int index) const
{
    return index >= 0 && index < KeyGetCount() ? mKeys.get(size_t(index)).GetInterpolation()
                                               : FbxAnimCurveDef::eInterpolationCubic;
}

void FbxAnimCurve::KeySetInterpolation(int index, FbxAnimCurveDef::EInterpolationType type)
{
    if (index < 0 || index >= KeyGetCount()) return;
    FbxCurveKey k = mKeys.get(size_t(index));
    k.SetInterpolation(type);
    // The edited copy has to be written back to take effect. Its time is unchanged, so it can keep
    // its index.
    mKeys.set(size_t(index), k);
}

FbxAnimCurveDef::ETangentMode FbxAnimCurve::KeyGetTangentMode(int index, bool includeOverrides) const
{
    return index >= 0 && index < KeyGetCount() ? mKeys.get(size_t(index)).GetTangentMode(includeOverrides)
                                               : FbxAnimCurveDef::eTangentAuto;
}

void FbxAnimCurve::KeySetTangentMode(int index, FbxAnimCurveDef::ETangentMode mode)
{
    if (index < 0 || index >= KeyGetCount()) return;
    FbxCurveKey k = mKeys.get(size_t(index));
    k.SetTangentMode(mode);
    mKeys.set(size_t(index), k);
}

// Index of the first key at or after t, or the key count if all are earlier. For times 10, 20, 30,
// t = 20 gives 1, 25 gives 2 and 40 gives 3. The binary search relies on sorted times, so the
// index is also where a new key must be inserted.
static size_t lowerBound(const FbxCurveKeyList& keys, FbxLongLong t)
{
    return size_t(std::lower_bound(keys.times(), keys.times() + keys.size(), t) - keys.times());
}

// Finds or creates a key at the time. An existing key is returned untouched; a new one takes the
// value the curve has there now. lastIndex is only written, never used as a search hint.
int FbxAnimCurve::KeyAdd(FbxTime time, int* lastIndex)
{
    size_t at = lowerBound(mKeys, time.Get());
    if (at < mKeys.size() && mKeys.time(at) == time.Get()) {
        if (lastIndex) *lastIndex = int(at);
        return int(at);
    }
    FbxCurveKey key;
    key.time = time.Get();
    // Must run before the insertion, so that the value comes from the old keys alone. On a curve
    // without keys this is the static value.
    key.value = EvaluateDouble(time);
    mKeys.insert(at, key);
    if (lastIndex) *lastIndex = int(at);
    return int(at);
}

// Adds the key or overwrites the one at the same time, so adding never leaves two keys with equal
// times. The time argument wins over the time stored in the key.
int FbxAnimCurve::KeyAdd(FbxTime time, const FbxCurveKey& key, int* lastIndex)
{
    size_t at = lowerBound(mKeys, time.Get());
    FbxCurveKey k = key;
    k.time = time.Get();
    if (at < mKeys.size() && mKeys.time(at) == time.Get())
        mKeys.set(at, k);
    else
        mKeys.insert(at, k);
    if (lastIndex) *lastIndex = int(at);
    return int(at);
}

bool FbxAnimCurve::KeyRemove(int index)
{
    if (index < 0 || index >= KeyGetCount()) return false;
    mKeys.erase(size_t(index));
    return true;
}

// Matches the exact time only; a time between two keys gives -1, not the nearest key.
int FbxAnimCurve::KeyFind(FbxTime time) const
{
    size_t at = lowerBound(mKeys, time.Get());
    return at < mKeys.size() && mKeys.time(at) == time.Get() ? int(at) : -1;
}

// A connected curve follows its channel's current value, so a later SetChannelValue shows through
// as long as the curve has no keys. A detached curve falls back to its own default.
double FbxAnimCurve::GetStaticValue() const
{
    if (mCurveNode && mChannel >= 0) return mCurveNode->GetChannelValue(mChannel, mDefault);
    return mDefault;
}

double FbxAnimCurve::EvaluateDouble(FbxTime time) const
{
    // The hint is only a starting point of the key search (checked against
    // the keys every time), so key edits never make a result stale.
    // The static value is looked up (in the curve node's channel) only for
    // a curve without keys: it is the only case that reads it.
    if (mKeys.empty()) return GetStaticValue();
    // Relaxed order is enough: evaluations running at the same time may overwrite each other's
    // hint, which changes where a search starts but not what it finds.
    size_t hint = mSearchHint.load(std::memory_order_relaxed);
    double v = FbxEvaluateCurve(mKeys, time.Get(), 0.0, mExtrapolation, &hint);
    mSearchHint.store(hint, std::memory_order_relaxed);
    return v;
}

float FbxAnimCurve::Evaluate(FbxTime time, int* lastIndex) const
{
    // The index comes from a search of its own and is output only; what the caller passed in does
    // not affect the value.
    if (lastIndex) *lastIndex = int(FbxCurveFindKey(mKeys, time.Get()));
    return float(EvaluateDouble(time));
}

// Since keys are sorted, the first and last give the range; a single key gives an equal start and
// stop. Without keys the span is left as it was.
bool FbxAnimCurve::GetTimeInterval(FbxTimeSpan& span) const
{
    if (mKeys.empty()) return false;
    span.Set(FbxTime(mKeys.time(0)), FbxTime(mKeys.time(mKeys.size() - 1)));
    return true;
}

FbxAnimCurveDef::EExtrapolationType FbxAnimCurve::GetPreExtrapolation() const
{
    return FbxAnimCurveDef::EExtrapolationType(mExtrapolation.preType);
}

FbxAnimCurveDef::EExtrapolationType FbxAnimCurve::GetPostExtrapolation() const
{
    return FbxAnimCurveDef::EExtrapolationType(mExtrapolation.postType);
}

void FbxAnimCurve::SetPreExtrapolation(FbxAnimCurveDef::EExtrapolationType type) { mExtrapolation.preType = type; }
void FbxAnimCurve::SetPostExtrapolation(FbxAnimCurveDef::EExtrapolationType type) { mExtrapolation.postType = type; }

// ---------------------------------------------------------------------------
// FbxAnimCurveNode

FBXSDK_OBJECT_IMPLEMENT(FbxAnimCurveNode)
FbxAnimCurveNode::FbxAnimCurveNode(FbxManager* m, const char* n) : FbxObject(m, n) {}

FbxAnimCurveNode::~FbxAnimCurveNode()
{
    if (fbximpl::ManagerIsDestroying(GetFbxManager())) return;
    // Clears the back pointers of the curves, which may outlive this node and would otherwise call
    // into it from GetStaticValue or their destructor. SetOwner is used directly because
    // DisconnectCurve would change the channel lists during the loop.
    for (Channel& c : mChannels)
        for (size_t i = 0; i < c.curveCount(); ++i) c.curve(i)->SetOwner(nullptr, -1);
    mChannels.clear();
}

int FbxAnimCurveNode::GetChannelIndex(const char* name) const
{
    if (!name) return -1;
    // The name's length once, then the lengths of the channels first.
    size_t n = std::strlen(name);
    for (size_t i = 0; i < mChannels.size(); ++i) {
        const std::string& c = mChannels[i].name;
        if (c.size() == n && std::memcmp(c.data(), name, n) == 0) return int(i);
    }
    return -1;
}

FbxString FbxAnimCurveNode::GetChannelName(int channel) const
{
    return channel >= 0 && channel < int(mChannels.size()) ? FbxString(mChannels[size_t(channel)].name)
                                                           : FbxString();
}

// A channel is a single number, held in the first slot of its property's values. The fallback is
// returned only for an index out of range.
double FbxAnimCurveNode::GetChannelValue(int channel, double fallback) const
{
    if (channel < 0 || channel >= int(mChannels.size())) return fallback;
    return mChannels[size_t(channel)].value->mValue[0];
}

bool FbxAnimCurveNode::SetChannelValue(int channel, double value)
{
    if (channel < 0 || channel >= int(mChannels.size())) return false;
    mChannels[size_t(channel)].value->mValue[0] = value;
    return true;
}

// Returns the existing channel if the name is taken, and then ignores the value passed. A new
// channel "X" is backed by a property of this node called "d|X".
int FbxAnimCurveNode::AddChannel(const char* name, double value)
{
    if (!name) return -1;
    int at = GetChannelIndex(name);
    if (at >= 0) return at;
    std::string propName = std::string("d|") + name;
    // Not AddProp: that one takes string literals only.
    return addChannel(name, AddProperty(propName.c_str(), FbxDoubleDT, FbxPropertyFlags::eAnimatable).GetData(), value);
}

int FbxAnimCurveNode::AddChannel(const FbxProperty& property, double value)
{
    // Only a property of this very node can back a channel, as the channel keeps a pointer to the
    // property's data.
    const FbxPropertyData* d = property.GetFbxObject() == this ? property.read() : nullptr;
    const char* name = d ? d->mName : nullptr;
    if (!name || std::strncmp(name, "d|", 2) != 0) return -1;
    // Skips the "d|" prefix, so property "d|X" is looked up and added as channel "X".
    int at = GetChannelIndex(name + 2);
    return at >= 0 ? at : addChannel(name + 2, property.GetData(), value);
}

// Shared end of both AddChannel forms, which have already ruled out a duplicate name. It sets the
// floating-point and integer forms of the value together, so that they start out in agreement.
int FbxAnimCurveNode::addChannel(const char* name, FbxPropertyData* d, double value)
{
    d->mValue[0] = value;
    d->mValue[1] = 0.0;
    d->mValue[2] = 0.0;
    d->mLong = fbximpl::SaturatedLong(value);
    // Most curve nodes animate a triple.
    if (mChannels.empty()) mChannels.reserve(3);
    mChannels.emplace_back();
    mChannels.back().name = name;
    // The channel refers to the property's data instead of copying it, so a change through either
    // is seen by the other.
    mChannels.back().value = d;
    return int(mChannels.size()) - 1;
}

void FbxAnimCurveNode::Channel::add(FbxAnimCurve* curve)
{
    // The first curve sits in its own field and further ones in the vector. An empty first
    // therefore means the channel has no curves, which remove() preserves.
    if (!first) first = curve;
    else rest.push_back(curve);
}

// Keeps the order of the remaining curves: with first A and rest B, C, removing A makes B the
// first and leaves C. This matters because evaluation reads only a channel's first curve. A curve
// that is not in the channel changes nothing.
void FbxAnimCurveNode::Channel::remove(const FbxAnimCurve* curve)
{
    rest.erase(std::remove(rest.begin(), rest.end(), curve), rest.end());
    if (first != curve) return;
    if (rest.empty()) {
        first = nullptr;
    } else {
        first = rest.front();
        rest.erase(rest.begin());
    }
}

int FbxAnimCurveNode::GetCurveCount(unsigned int channel) const
{
    return channel < mChannels.size() ? int(mChannels[channel].curveCount()) : 0;
}

FbxAnimCurve* FbxAnimCurveNode::GetCurve(unsigned int channel, unsigned int index) const
{
    if (channel >= mChannels.size() || index >= mChannels[channel].curveCount()) return nullptr;
    return mChannels[channel].curve(index);
}

bool FbxAnimCurveNode::ConnectToChannel(FbxAnimCurve* curve, unsigned int channel)
{
    if (!curve || channel >= mChannels.size()) return false;
    // A curve animates one channel: it leaves the one it had.
    if (FbxAnimCurveNode* old = curve->GetCurveNode()) old->DisconnectCurve(curve);
    Channel& c = mChannels[channel];
    c.add(curve);
    curve->SetOwner(this, int(channel));
    // Besides the channel list and the back pointer, the link is recorded as object and property
    // connections. DisconnectCurve undoes all four, so a new kind of link must be added to both
    // methods.
    ConnectSrcObject(curve);
    curve->ConnectDstProperty(FbxProperty(this, c.value));
    return true;
}

bool FbxAnimCurveNode::DisconnectCurve(FbxAnimCurve* curve)
{
    // Refuses a curve that belongs to another node or to none, so nothing is changed for it.
    if (!curve || curve->GetCurveNode() != this) return false;
    // Read before SetOwner resets it to -1, since it tells which channel's list and property to
    // unlink.
    int channel = curve->GetChannel();
    if (channel >= 0 && channel < int(mChannels.size())) {
        Channel& c = mChannels[size_t(channel)];
        c.remove(curve);
        curve->DisconnectDstProperty(FbxProperty(this, c.value));
    }
    curve->SetOwner(nullptr, -1);
    DisconnectSrcObject(curve);
    return true;
}

// Adds a further curve even if the channel already has one; evaluation goes on using the first.
// The curve is created in the node's scene, or directly in the manager if the node has no scene.
FbxAnimCurve* FbxAnimCurveNode::CreateCurve(const char* nodeName, unsigned int channel)
{
    if (channel >= mChannels.size()) return nullptr;
    FbxAnimCurve* curve = GetScene() ? FbxAnimCurve::Create(GetScene(), nodeName)
                                     : FbxAnimCurve::Create(GetFbxManager(), nodeName);
    if (!curve) return nullptr;
    // Copies the channel's value so that the curve, if detached later without keys, still
    // evaluates to it.
    curve->SetDefaultValue(GetChannelValue(int(channel)));
    ConnectToChannel(curve, channel);
    return curve;
}

// Gives the first valid destination property, or an invalid FbxProperty if there is none, so
// callers check IsValid.
FbxProperty FbxAnimCurveNode::GetDstAnimatedProperty() const
{
    for (int i = 0; i < GetDstPropertyCount(); ++i) {
        FbxProperty p = GetDstProperty(i);
        if (p.IsValid()) return p;
    }
    return FbxProperty();
}

// Curves without keys do not count, since they only repeat a static value. The flag parameter is
// ignored.
bool FbxAnimCurveNode::IsAnimated(bool) const
{
    for (const Channel& c : mChannels)
        for (size_t i = 0; i < c.curveCount(); ++i)
            if (c.curve(i)->KeyGetCount() > 0) return true;
    return false;
}

FbxAnimCurveNode* FbxAnimCurveNode::CreateForProperty(FbxProperty& property, FbxAnimLayer* layer)
{
    FbxObject* owner = property.GetFbxObject();
    FbxPropertyData* d = property.GetData();
    if (!owner || !d || !layer) return nullptr;
    FbxAnimCurveNode* node = owner->GetScene() ? Create(owner->GetScene(), d->mName)
                                               : Create(owner->GetFbxManager(), d->mName);
    if (!node) return nullptr;
    EFbxType kind = d->mType->GetType();
    // A triple gets channels X, Y and Z, started from the property's current components so that
    // creating the node does not change its value. The fourth component of an eFbxDouble4 gets no
    // channel.
    if (kind == eFbxDouble3 || kind == eFbxDouble4) {
        static const char* const axes[3] = {"X", "Y", "Z"};
        for (int i = 0; i < 3; ++i) node->AddChannel(axes[i], d->mValue[i]);
    } else {
        // Time and 64-bit integer properties keep their value in mLong, so mValue is not read for
        // them.
        double v = (kind == eFbxTime || kind == eFbxLongLong) ? double(d->mLong) : d->mValue[0];
        node->AddChannel(d->mName, v);
    }
    // Both connections are needed: the lookups below start from the property's sources and accept
    // a curve node only if it is on the layer asked for.
    node->ConnectDstProperty(property);
    layer->ConnectSrcObject(node);
    return node;
}

// ---------------------------------------------------------------------------
// Property curves

static FbxAnimCurveNode* curveNodeOn(const FbxPropertyData* d, const FbxAnimLayer* layer)
{
    for (FbxObject* o : d->mSrcObjects) {
        FbxAnimCurveNode* n = dynamic_cast<FbxAnimCurveNode*>(o);
        if (n && n->GetLayer() == layer) return n;
    }
    return nullptr;
}

// Whether the layer is the curve node's layer (its first destination that
// is a layer, as FbxAnimCurveNode::GetLayer finds it). The layer is nearly
// always the curve node's first or second destination, told by address.
static bool onLayer(const FbxAnimCurveNode* n, const FbxAnimLayer* layer)
{
    int dsts = n->GetDstObjectCount();
    for (int k = 0; k < dsts; ++k) {
        const FbxObject* o = n->GetDstObject(k);
        if (o == layer) return true;
        // Only the first layer among the destinations counts, so the search ends there even if the
        // wanted layer is connected later.
        if (fbx_eval_detail::IsA<FbxAnimLayer>(o)) return false;
    }
    return false;
}

// curveNodeOn without the per-type connection lists: a conversion asks for
// the curves of every channel of every node, and evaluates them.
static const FbxAnimCurveNode* curveNodeOnLayer(const FbxPropertyData* d, const FbxAnimLayer* layer)
{
    // A null layer asks for a curve node that is on no layer. onLayer cannot answer that, as it
    // compares destinations with the layer's address, so the slower lookup handles it.
    if (!layer) return curveNodeOn(d, layer);
    for (FbxObject* o : d->mSrcObjects)
        if (fbx_eval_detail::IsA<FbxAnimCurveNode>(o) && onLayer(static_cast<const FbxAnimCurveNode*>(o), layer))
            return static_cast<const FbxAnimCurveNode*>(o);
    return nullptr;
}

FbxAnimCurveNode* FbxProperty::GetCurveNode(FbxAnimLayer* layer, bool create)
{
    if (!mData || !layer) return nullptr;
    // Looking first keeps repeated calls with create from adding a second curve node for the same
    // property and layer.
    FbxAnimCurveNode* n = const_cast<FbxAnimCurveNode*>(curveNodeOnLayer(read(), layer));
    if (!n && create) n = FbxAnimCurveNode::CreateForProperty(*this, layer);
    return n;
}

FbxAnimCurve* FbxProperty::GetCurve(FbxAnimLayer* layer, bool create)
{
    return GetCurve(layer, nullptr, create);
}

FbxAnimCurve* FbxProperty::GetCurve(FbxAnimLayer* layer, const char* channel, bool create)
{
    FbxAnimCurveNode* n = GetCurveNode(layer, create);
    if (!n) return nullptr;
    // Without a channel name the first channel is meant; -1 stands for a node without channels or
    // a name not found.
    int c = channel ? n->GetChannelIndex(channel) : (n->GetChannelsCount() > 0 ? 0 : -1);
    if (c < 0) {
        if (!create) return nullptr;
        // The new channel starts from the property's own number, and takes the property's name if
        // the caller gave none.
        c = n->AddChannel(channel ? channel : GetName(), number());
    }
    FbxAnimCurve* curve = n->GetCurve(unsigned(c));
    if (!curve && create) curve = n->CreateCurve(n->GetName(), unsigned(c));
    return curve;
}

// A null layer means any layer. A curve node counts only if one of its curves has keys, so a
// property that merely has a curve node is not animated.
bool FbxProperty::IsAnimated(FbxAnimLayer* layer) const
{
    if (!mData) return false;
    for (FbxObject* o : read()->mSrcObjects) {
        FbxAnimCurveNode* n = dynamic_cast<FbxAnimCurveNode*>(o);
        if (n && (!layer || n->GetLayer() == layer) && n->IsAnimated()) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// FbxAnimEvaluator

static double staticComponent(const FbxPropertyData* d, int component)
{
    // Integer and time kinds hold one number in mLong, which is returned whatever the component.
    // Other kinds read mValue, with 0 for a component outside 0 to 3.
    EFbxType kind = d->mType->GetType();
    if (kind == eFbxTime || kind == eFbxLongLong || kind == eFbxULongLong) return double(d->mLong);
    return component >= 0 && component < 4 ? d->mValue[component] : 0.0;
}

// One layer's value blended into v: the base layer gives the value; the
// layers above blend into it by their weight: additive layers add (scaling
// multiplies), override layers interpolate towards their value.
static void blendLayer(double v[3], const FbxAnimCurveNode* n, FbxTime time, bool base, double w, bool additive,
                       bool multiply)
{
    // A component's value is its channel's first curve, or the channel's
    // value without one; a curve node with fewer channels gives its first
    // for the rest. The three curves are found first, so that their
    // objects load together.
    int channels = int(n->GetChannelsCount());
    const FbxAnimCurve* curves[3];
    // With X, Y and Z the three components use channels 0, 1 and 2; with a single channel all
    // three use channel 0. The prefetch is only a hint to the processor and does not affect
    // results.
    for (int c = 0; c < 3; ++c) {
        curves[c] = n->GetCurve(unsigned(channels > c ? c : 0));
        if (curves[c]) __builtin_prefetch(&curves[c]->Keys());
    }
    // With v = 10, a layer value of 20 and w = 0.25, an override layer gives 10 * 0.75 + 20 * 0.25
    // = 12.5 and an additive one 10 + 5 = 15. Multiplying raises the layer value to the weight: v
    // = 2, value 4, w = 0.5 gives 2 * 2 = 4. A weight of 0 leaves v alone in each case.
    for (int c = 0; c < 3; ++c) {
        double lv = curves[c] ? curves[c]->EvaluateDouble(time) : n->GetChannelValue(channels > c ? c : 0);
        if (base)
            v[c] = lv;
        else if (!additive)
            v[c] = v[c] * (1.0 - w) + lv * w;
        else if (multiply)
            v[c] *= std::pow(lv, w);
        else
            v[c] += lv * w;
    }
}

double FbxAnimEvaluator::EvaluatePropertyComponent(const FbxProperty& property, int component,
                                                   FbxTime time, FbxAnimStack* stack)
{
    // Evaluates all three components and picks one; 3 or more gives component 0.
    return EvaluateProperty3(property, time, stack)[component < 3 ? component : 0];
}

FbxVector4 FbxAnimEvaluator::EvaluateProperty3(const FbxProperty& property, FbxTime time,
                                               FbxAnimStack* stack, bool multiplicative)
{
    const FbxPropertyData* d = property.read();
    if (!d) return FbxVector4(0, 0, 0, 1);
    // The static value is what remains if no layer has a curve node for the property. If only the
    // base layer lacks one, the upper layers blend into this value.
    double v[3] = {staticComponent(d, 0), staticComponent(d, 1), staticComponent(d, 2)};
    // An infinite time asks for the static value, as does a missing stack. A property without
    // sources cannot have curves, so its layers need not be read.
    if (!stack || time == FBXSDK_TIME_INFINITE || d->mSrcObjects.empty())
        return FbxVector4(v[0], v[1], v[2], 1.0);
    int layers = stack->GetMemberCount<FbxAnimLayer>();
    for (int i = 0; i < layers; ++i) {
        FbxAnimLayer* layer = stack->GetMember<FbxAnimLayer>(i);
        // Mute is honoured only above the base layer; a muted first layer still supplies its
        // value.
        if (i > 0 && layer->Mute.Get()) continue;
        const FbxAnimCurveNode* n = curveNodeOnLayer(d, layer);
        if (!n) continue;
        // Turns the percentage into a factor: 50 becomes 0.5.
        double w = i == 0 ? 1.0 : layer->Weight.Get() / 100.0;
        bool additive = layer->BlendMode.Get() == FbxAnimLayer::eBlendAdditive;
        bool multiply = multiplicative &&
                        layer->ScaleAccumulationMode.Get() == FbxAnimLayer::eScaleMultiply;
        blendLayer(v, n, time, i == 0, w, additive, multiply);
    }
    return FbxVector4(v[0], v[1], v[2], 1.0);
}

// Collects once what EvaluateProperty3 reads from the layers for every property, with the same
// rules for base, mute and weight. The result is a snapshot: after a change to the stack or its
// layers it must be read again. A null stack gives an empty list, which evaluates to static
// values.
void fbx_eval_detail::ReadLayers(const FbxAnimStack* stack, std::vector<LayerBlend>& layers)
{
    layers.clear();
    if (!stack) return;
    int count = stack->GetMemberCount<FbxAnimLayer>();
    for (int i = 0; i < count; ++i) {
        FbxAnimLayer* layer = stack->GetMember<FbxAnimLayer>(i);
        if (i > 0 && layer->Mute.Get()) continue;
        layers.push_back({layer, i == 0, i == 0 ? 1.0 : layer->Weight.Get() / 100.0,
                          layer->BlendMode.Get() == FbxAnimLayer::eBlendAdditive,
                          layer->ScaleAccumulationMode.Get() == FbxAnimLayer::eScaleMultiply});
    }
}

// The entry of the curve node's layer (its first destination that is a
// layer, as FbxAnimCurveNode::GetLayer finds it) among the blended layers,
// or -1. Layers are told by address first: the layer is nearly always the
// curve node's only destination, so no type test is needed.
static int layerIndexOf(const FbxAnimCurveNode* n, const fbx_eval_detail::LayerBlend* layers, size_t count)
{
    int dsts = n->GetDstObjectCount();
    for (int k = 0; k < dsts; ++k) {
        const FbxObject* o = n->GetDstObject(k);
        // All blended layers are compared by address before the type test, so that test runs only
        // for a destination that matched none of them.
        for (size_t i = 0; i < count; ++i)
            if (layers[i].layer == o) return int(i);
        if (fbx_eval_detail::IsA<FbxAnimLayer>(o)) return -1;  // a layer not blended (muted)
    }
    return -1;
}

// Does the blending of EvaluateProperty3 with layers already read by ReadLayers. It walks the
// property's sources once instead of once per layer. The time is passed on as it is, without the
// special case for an infinite time; a count of 0 is the way to ask for the static value.
FbxVector4 fbx_eval_detail::EvaluateProperty3WithLayers(const FbxProperty& property, FbxTime time,
                                                        const LayerBlend* layers, size_t count,
                                                        bool multiplicative)
{
    const FbxPropertyData* d = property.read();
    if (!d) return FbxVector4(0, 0, 0, 1);
    double v[3] = {staticComponent(d, 0), staticComponent(d, 1), staticComponent(d, 2)};
    if (d->mSrcObjects.empty() || count == 0) return FbxVector4(v[0], v[1], v[2], 1.0);
    // Each layer's curve node is the first of the property's sources on it.
    const FbxAnimCurveNode* found[kMaxLayers] = {};
    for (FbxObject* o : d->mSrcObjects) {
        if (!fbx_eval_detail::IsA<FbxAnimCurveNode>(o)) continue;
        const FbxAnimCurveNode* n = static_cast<const FbxAnimCurveNode*>(o);
        int at = layerIndexOf(n, layers, count);
        // Keeps the first match, so several curve nodes on one layer resolve as in
        // curveNodeOnLayer.
        if (at >= 0 && !found[at]) found[at] = n;
    }
    // Blending is a separate pass because sources may be connected in any order, while an override
    // layer must act on the result of the layers below it.
    for (size_t i = 0; i < count; ++i) {
        if (!found[i]) continue;
        const LayerBlend& l = layers[i];
        blendLayer(v, found[i], time, l.base, l.weight, l.additive, multiplicative && l.scaleMultiply);
    }
    return FbxVector4(v[0], v[1], v[2], 1.0);
}

// A null node gives a default-constructed matrix; the local forms below likewise return a neutral
// value instead of failing.
FbxAMatrix FbxAnimEvaluator::GetNodeGlobalTransform(FbxNode* node, FbxTime time)
{
    return node ? node->EvaluateGlobalTransform(time) : FbxAMatrix();
}

FbxAMatrix FbxAnimEvaluator::GetNodeLocalTransform(FbxNode* node, FbxTime time)
{
    return node ? node->EvaluateLocalTransform(time) : FbxAMatrix();
}

FbxVector4 FbxAnimEvaluator::GetNodeLocalTranslation(FbxNode* node, FbxTime time)
{
    return node ? node->EvaluateLocalTranslation(time) : FbxVector4(0, 0, 0);
}

FbxVector4 FbxAnimEvaluator::GetNodeLocalRotation(FbxNode* node, FbxTime time)
{
    return node ? node->EvaluateLocalRotation(time) : FbxVector4(0, 0, 0);
}

FbxVector4 FbxAnimEvaluator::GetNodeLocalScaling(FbxNode* node, FbxTime time)
{
    // The neutral scaling is 1 on each axis, not 0, which would collapse whatever it is applied
    // to.
    return node ? node->EvaluateLocalScaling(time) : FbxVector4(1, 1, 1);
}
