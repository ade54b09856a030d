/*
 * Turns axis, unit, time and member bookkeeping into the state of one scene. An axis system is
 * kept as three axis indices (0 to 2) with signs; the global settings store the same six numbers
 * as properties and rebuild the axis system from them on each read. A scene creates its root node,
 * settings and document info on construction, and its members are the objects connected to it as
 * sources that also name it as their scene. Adding, removing and destroying members must therefore
 * keep both the scene pointer and the connection in step. Lookups of nodes, poses and animation
 * stacks go through those connections.
 */
#include "fbx/FbxScene.h"

#include "fbx/FbxAnimation.h"
#include "fbx/FbxNode.h"
#include "fbx/detail/FbxObjectImpl.h"
#include "fbx/FbxSkin.h"

#include <cstdlib>
#include <cstring>

using fbximpl::AddProp;
using fbximpl::AddStringProp;
using fbximpl::Prop;

// ---------------------------------------------------------------------------
// FbxAxisSystem

const FbxAxisSystem FbxAxisSystem::MayaYUp(eYAxis, eParityOdd, eRightHanded);
const FbxAxisSystem FbxAxisSystem::MayaZUp(eZAxis, eParityOdd, eRightHanded);
const FbxAxisSystem FbxAxisSystem::Max(eZAxis, eParityOdd, eRightHanded);

// The two axes other than the up axis, in X, Y, Z order: the even parity is
// the first of them.
static void otherAxes(int up, int& even, int& odd)
{
    // Up 0 leaves 1 and 2, up 1 leaves 0 and 2, up 2 leaves 0 and 1.
    even = up == 0 ? 1 : 0;
    odd = up == 2 ? 1 : 2;
}

static int crossSign(int a, int b, int c)
{
    // Sign of (e_a x e_b) . e_c for distinct axes.
    if (a == b || b == c || a == c) return 0;
    // For distinct axes c is already the remaining one, so the sign rests on whether b follows a
    // cyclically: (0, 1, 2) gives 1, while (0, 2, 1) gives (2 - 0 + 3) % 3 = 2 and so -1.
    return ((b - a + 3) % 3 == 1) == (c == 3 - a - b) ? 1 : -1;
}

// Up and front start positive and the coord sign alone carries the handedness. With up 2, odd
// parity and right-handed, front is 1, coord is 0 and crossSign(0, 2, 1) is -1, so the coord sign
// becomes -1: -X x Z = Y.
FbxAxisSystem::FbxAxisSystem(EUpVector up, EFrontVector front, ECoordSystem coord)
{
    mUp = int(up) - 1;
    mUpSign = 1;
    int even, odd;
    otherAxes(mUp, even, odd);
    mFront = front == eParityEven ? even : odd;
    mFrontSign = 1;
    // The three indices add up to 0 + 1 + 2 = 3, so the third follows from the other two.
    mCoord = 3 - mUp - mFront;
    // Right-handed: coord x up = front.
    int s = crossSign(mCoord, mUp, mFront);
    mCoordSign = coord == eRightHanded ? s : -s;
}

// Accepts any integers and still yields three distinct axes, because the coord axis is derived
// from the other two rather than taken from the argument. A sign of zero counts as positive.
FbxAxisSystem FbxAxisSystem::FromFileAxes(int upAxis, int upSign, int frontAxis, int frontSign,
                                          int coordAxis, int coordSign)
{
    FbxAxisSystem a;
    // An up axis out of range falls back to Y.
    a.mUp = upAxis >= 0 && upAxis <= 2 ? upAxis : 1;
    a.mUpSign = upSign < 0 ? -1 : 1;
    // A front axis that is out of range or equal to the up axis is replaced by the odd-parity one:
    // up 2 with front 2 gives front 1. Without the equality test the derived coord axis could
    // repeat another axis or leave the range.
    a.mFront = frontAxis >= 0 && frontAxis <= 2 && frontAxis != a.mUp ? frontAxis : (a.mUp == 2 ? 1 : 2);
    a.mFrontSign = frontSign < 0 ? -1 : 1;
    a.mCoord = 3 - a.mUp - a.mFront;
    (void)coordAxis;
    a.mCoordSign = coordSign < 0 ? -1 : 1;
    return a;
}

FbxAxisSystem::EUpVector FbxAxisSystem::GetUpVector(int& sign) const
{
    sign = mUpSign;
    return EUpVector(mUp + 1);
}

FbxAxisSystem::EFrontVector FbxAxisSystem::GetFrontVector(int& sign) const
{
    sign = mFrontSign;
    int even, odd;
    otherAxes(mUp, even, odd);
    // Parity is relative to the up axis, so the same front index can be even under one up axis and
    // odd under another: front 1 is even when up is 0 and odd when up is 2.
    return mFront == even ? eParityEven : eParityOdd;
}

FbxAxisSystem::ECoordSystem FbxAxisSystem::GetCoorSystem() const
{
    // Reverses the constructor: each negative sign mirrors one axis and flips the handedness, so
    // an even number of flips cancels out.
    int s = crossSign(mCoord, mUp, mFront) * mCoordSign * mUpSign * mFrontSign;
    return s >= 0 ? eRightHanded : eLeftHanded;
}

bool FbxAxisSystem::operator==(const FbxAxisSystem& o) const
{
    return mUp == o.mUp && mUpSign == o.mUpSign && mFront == o.mFront && mFrontSign == o.mFrontSign &&
           mCoord == o.mCoord && mCoordSign == o.mCoordSign;
}

// The factor is the number of centimetres in one unit.
const FbxSystemUnit FbxSystemUnit::mm(0.1);
const FbxSystemUnit FbxSystemUnit::cm(1.0);
const FbxSystemUnit FbxSystemUnit::dm(10.0);
const FbxSystemUnit FbxSystemUnit::m(100.0);
const FbxSystemUnit FbxSystemUnit::km(100000.0);
const FbxSystemUnit FbxSystemUnit::Inch(2.54);
const FbxSystemUnit FbxSystemUnit::Foot(30.48);
const FbxSystemUnit FbxSystemUnit::Mile(160934.4);
const FbxSystemUnit FbxSystemUnit::Yard(91.44);

// ---------------------------------------------------------------------------
// FbxGlobalSettings

FBXSDK_OBJECT_IMPLEMENT(FbxGlobalSettings)
FbxGlobalSettings::FbxGlobalSettings(FbxManager* m, const char* n) : FbxObject(m, n)
{
    // The six axis defaults (up 1, front 2, coord 0, all signs 1) describe the same system as
    // MayaYUp.
    UpAxis = Prop(this, AddProp(this, "UpAxis", FbxIntDT, 1));
    UpAxisSign = Prop(this, AddProp(this, "UpAxisSign", FbxIntDT, 1));
    FrontAxis = Prop(this, AddProp(this, "FrontAxis", FbxIntDT, 2));
    FrontAxisSign = Prop(this, AddProp(this, "FrontAxisSign", FbxIntDT, 1));
    CoordAxis = Prop(this, AddProp(this, "CoordAxis", FbxIntDT, 0));
    CoordAxisSign = Prop(this, AddProp(this, "CoordAxisSign", FbxIntDT, 1));
    // -1 lies outside the axis range and marks the original axis as unset; GetOriginalAxisSystem
    // tests for it.
    OriginalUpAxis = Prop(this, AddProp(this, "OriginalUpAxis", FbxIntDT, -1));
    OriginalUpAxisSign = Prop(this, AddProp(this, "OriginalUpAxisSign", FbxIntDT, 1));
    UnitScaleFactor = Prop(this, AddProp(this, "UnitScaleFactor", FbxDoubleDT, 1));
    OriginalUnitScaleFactor = Prop(this, AddProp(this, "OriginalUnitScaleFactor", FbxDoubleDT, 1));
    AmbientColor = Prop(this, AddProp(this, "AmbientColor", FbxColor3DT, 0, 0, 0));
    DefaultCamera = Prop(this, AddStringProp(this, "DefaultCamera", FbxStringDT, "Producer Perspective"));
    TimeMode = Prop(this, AddProp(this, "TimeMode", FbxEnumDT, 0));
    TimeProtocol = Prop(this, AddProp(this, "TimeProtocol", FbxEnumDT, 2));
    SnapOnFrameMode = Prop(this, AddProp(this, "SnapOnFrameMode", FbxEnumDT, 0));
    TimeSpanStart = Prop(this, AddProp(this, "TimeSpanStart", FbxTimeDT, 0));
    TimeSpanStop = Prop(this, AddProp(this, "TimeSpanStop", FbxTimeDT, 0));
    // The default time span runs from zero to one second.
    TimeSpanStop.Set(FbxTime(FBXSDK_TC_SECOND));
    CustomFrameRate = Prop(this, AddProp(this, "CustomFrameRate", FbxDoubleDT, -1));
}
FbxGlobalSettings::~FbxGlobalSettings() {}

FbxAxisSystem FbxGlobalSettings::GetAxisSystem() const
{
    return FbxAxisSystem::FromFileAxes(UpAxis.Get(), UpAxisSign.Get(), FrontAxis.Get(), FrontAxisSign.Get(),
                                       CoordAxis.Get(), CoordAxisSign.Get());
}

// Changes the six settings only; no object in the scene is converted, and the Original properties
// keep their values.
void FbxGlobalSettings::SetAxisSystem(const FbxAxisSystem& a)
{
    UpAxis.Set(a.UpAxis());
    UpAxisSign.Set(a.UpSign());
    FrontAxis.Set(a.FrontAxis());
    FrontAxisSign.Set(a.FrontSign());
    CoordAxis.Set(a.CoordAxis());
    CoordAxisSign.Set(a.CoordSign());
}

FbxAxisSystem FbxGlobalSettings::GetOriginalAxisSystem() const
{
    int up = OriginalUpAxis.Get();
    // With no usable original up axis, the current axis system stands in for it.
    if (up < 0 || up > 2) return GetAxisSystem();
    return FbxAxisSystem::FromFileAxes(up, OriginalUpAxisSign.Get(), up == 2 ? 1 : 2, 1, 0, 1);
}

FbxTime::EMode FbxGlobalSettings::GetTimeMode() const
{
    int m = TimeMode.Get();
    // The property holds a plain number that a file may set, so it is checked before the cast;
    // negative values and those from eModesCount up give the default mode.
    return m >= 0 && m < FbxTime::eModesCount ? FbxTime::EMode(m) : FbxTime::eDefaultMode;
}

double FbxGlobalSettings::GetFrameRate() const
{
    FbxTime::EMode mode = GetTimeMode();
    // A custom mode has no fixed rate of its own, so the rate comes from these settings.
    if (mode == FbxTime::eCustom) return GetCustomFrameRate();
    return FbxTime::GetFrameRate(mode);
}

void FbxGlobalSettings::GetTimelineDefaultTimeSpan(FbxTimeSpan& span) const
{
    span.Set(TimeSpanStart.Get(), TimeSpanStop.Get());
}

void FbxGlobalSettings::SetTimelineDefaultTimeSpan(const FbxTimeSpan& span)
{
    TimeSpanStart.Set(span.GetStart());
    TimeSpanStop.Set(span.GetStop());
}

FBXSDK_OBJECT_IMPLEMENT(FbxDocumentInfo)
FbxDocumentInfo::FbxDocumentInfo(FbxManager* m, const char* n) : FbxObject(m, n)
{
    Original_ApplicationVendor = Prop(this, AddStringProp(this, "Original|ApplicationVendor", FbxStringDT, ""));
    Original_ApplicationName = Prop(this, AddStringProp(this, "Original|ApplicationName", FbxStringDT, ""));
    Original_ApplicationVersion = Prop(this, AddStringProp(this, "Original|ApplicationVersion", FbxStringDT, ""));
    Original_FileName = Prop(this, AddStringProp(this, "Original|FileName", FbxStringDT, ""));
}
FbxDocumentInfo::~FbxDocumentInfo() {}

// ---------------------------------------------------------------------------
// FbxScene

FBXSDK_OBJECT_IMPLEMENT(FbxScene)

FbxScene::FbxScene(FbxManager* m, const char* n) : FbxObject(m, n), mEvaluator(this)
{
    SetScene(this);
    mRoot = FbxNode::Create(this, "RootNode");
    mGlobalSettings = FbxGlobalSettings::Create(this, "GlobalSettings");
    mSceneInfo = FbxDocumentInfo::Create(this, "GlobalInfo");
}

FbxScene::~FbxScene() {}

// Returns false for null, for the scene itself and for an object already in it. An object of
// another scene leaves that one first, so it belongs to one scene at a time.
bool FbxScene::AddMember(FbxObject* object)
{
    if (!object || object == this || object->GetScene() == this) return false;
    if (object->GetScene()) object->GetScene()->RemoveMember(object);
    object->SetScene(this);
    return FbxObject::ConnectSrcObject(object);
}

// Detaches the object without destroying it.
bool FbxScene::RemoveMember(FbxObject* object)
{
    if (!object || object->GetScene() != this) return false;
    object->SetScene(nullptr);
    return DisconnectSrcObject(object);
}

void FbxScene::Destroy()
{
    // A repeated or nested call ends here.
    if (mDestroying) return;
    mDestroying = true;
    // Members leave the scene in one pass, then go one by one.
    std::vector<FbxObject*> members(mSrc.begin(), mSrc.end());
    for (FbxObject* m : members) {
        m->SetScene(nullptr);
        auto& dst = m->mDst;
        for (size_t i = 0; i < dst.size(); ++i)
            if (dst[i] == this) {
                // Removes the member's link to the scene by hand; the scene's own side goes at
                // once with mSrc.clear(). When the members are then destroyed, the scene's list is
                // already empty.
                dst.erase(dst.begin() + long(i));
                break;
            }
        m->ConnectionsChanged();
    }
    mSrc.clear();
    ConnectionsChanged();
    for (FbxObject* m : members) m->Destroy();
    FbxObject::Destroy();
}

void FbxScene::Clear()
{
    // Walks a copy, since destroying a member can change mSrc during the loop. The root node,
    // global settings and document info survive as they are, including any changed property
    // values.
    std::vector<FbxObject*> members(mSrc.begin(), mSrc.end());
    for (FbxObject* m : members)
        if (m != mRoot && m != mGlobalSettings && m != mSceneInfo) m->Destroy();
    // The chosen stack was among the destroyed members, so the pointer must not outlive them.
    mCurrentStack = nullptr;
    mWarnings.clear();
}

FbxAnimStack* FbxScene::GetCurrentAnimationStack() const
{
    // A stack that now belongs elsewhere is passed over in favour of the first connected one.
    if (mCurrentStack && mCurrentStack->GetScene() == this) return mCurrentStack;
    return GetSrcObject<FbxAnimStack>(0);
}

// Rejects a stack of another scene and keeps the earlier choice. Null is accepted and returns the
// choice to the first stack.
bool FbxScene::SetCurrentAnimationStack(FbxAnimStack* stack)
{
    if (stack && stack->GetScene() != this) return false;
    mCurrentStack = stack;
    return true;
}

FbxAnimStack* FbxScene::FindAnimStack(const char* name) const
{
    int n = GetSrcObjectCount<FbxAnimStack>();
    // A null name skips the loop and finds nothing. The comparison is case-sensitive, and among
    // equal names the first one wins.
    for (int i = 0; name && i < n; ++i) {
        FbxAnimStack* s = GetSrcObject<FbxAnimStack>(i);
        if (std::strcmp(s->GetName(), name) == 0) return s;
    }
    return nullptr;
}

int FbxScene::GetNodeCount() const { return GetSrcObjectCount<FbxNode>(); }
FbxNode* FbxScene::GetNode(int index) const { return GetSrcObject<FbxNode>(index); }
int FbxScene::GetPoseCount() const { return GetSrcObjectCount<FbxPose>(); }
FbxPose* FbxScene::GetPose(int index) const { return GetSrcObject<FbxPose>(index); }

// Further warnings are dropped silently once the list holds 1000, so a full list may not be
// complete.
void FbxScene::AddImportWarning(const std::string& text)
{
    // A damaged file can repeat one problem endlessly; the list stays short.
    if (mWarnings.size() < 1000) mWarnings.push_back(text);
}
