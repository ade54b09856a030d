// The scene: the root node, global settings and every object read from a
// file.
#ifndef FENWIX_FBX_FBXSCENE_H
#define FENWIX_FBX_FBXSCENE_H

#include "fbx/FbxAnimation.h"
#include "fbx/FbxObject.h"
#include "fbx/FbxTime.h"

#include <memory>
#include <string>
#include <vector>

class FbxNode;
class FbxAnimStack;
class FbxPose;

// The axis system of the file's "UpAxis", "FrontAxis" and "CoordAxis"
// settings (axis 0/1/2 = X/Y/Z, each with a sign).
class FbxAxisSystem
{
public:
    enum EUpVector { eXAxis = 1, eYAxis = 2, eZAxis = 3 };
    enum EFrontVector { eParityEven = 1, eParityOdd = 2 };
    enum ECoordSystem { eRightHanded = 0, eLeftHanded = 1 };

    // Y up, front +Z, coord +X (the FBX default).
    FbxAxisSystem() {}
    FbxAxisSystem(EUpVector up, EFrontVector front, ECoordSystem coord);
    // From the file's axis numbers and signs.
    static FbxAxisSystem FromFileAxes(int upAxis, int upSign, int frontAxis, int frontSign,
                                      int coordAxis, int coordSign);

    EUpVector GetUpVector(int& sign) const;
    EFrontVector GetFrontVector(int& sign) const;
    ECoordSystem GetCoorSystem() const;
    // The file's form.
    int UpAxis() const { return mUp; }
    int UpSign() const { return mUpSign; }
    int FrontAxis() const { return mFront; }
    int FrontSign() const { return mFrontSign; }
    int CoordAxis() const { return mCoord; }
    int CoordSign() const { return mCoordSign; }
    bool operator==(const FbxAxisSystem& o) const;
    bool operator!=(const FbxAxisSystem& o) const { return !(*this == o); }

    static const FbxAxisSystem MayaYUp;
    static const FbxAxisSystem MayaZUp;
    static const FbxAxisSystem Max;

private:
    int mUp = 1, mUpSign = 1, mFront = 2, mFrontSign = 1, mCoord = 0, mCoordSign = 1;
};

// The unit of the file: centimetres per file unit ("UnitScaleFactor").
class FbxSystemUnit
{
public:
    explicit FbxSystemUnit(double scaleFactor = 1.0, double multiplier = 1.0)
        : mScale(scaleFactor), mMultiplier(multiplier) {}
    double GetScaleFactor() const { return mScale; }
    double GetMultiplier() const { return mMultiplier; }
    bool operator==(const FbxSystemUnit& o) const { return mScale == o.mScale && mMultiplier == o.mMultiplier; }
    bool operator!=(const FbxSystemUnit& o) const { return !(*this == o); }
    static const FbxSystemUnit mm, cm, dm, m, km, Inch, Foot, Mile, Yard;

private:
    double mScale;
    double mMultiplier;
};

class FbxGlobalSettings : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxGlobalSettings, FbxObject)
public:
    FbxAxisSystem GetAxisSystem() const;
    void SetAxisSystem(const FbxAxisSystem& axes);
    FbxAxisSystem GetOriginalAxisSystem() const;
    FbxSystemUnit GetSystemUnit() const { return FbxSystemUnit(UnitScaleFactor.Get()); }
    void SetSystemUnit(const FbxSystemUnit& unit) { UnitScaleFactor.Set(unit.GetScaleFactor()); }
    FbxSystemUnit GetOriginalSystemUnit() const { return FbxSystemUnit(OriginalUnitScaleFactor.Get()); }
    FbxTime::EMode GetTimeMode() const;
    void SetTimeMode(FbxTime::EMode mode) { TimeMode.Set(int(mode)); }
    double GetCustomFrameRate() const { return CustomFrameRate.Get(); }
    void SetCustomFrameRate(double rate) { CustomFrameRate.Set(rate); }
    // The frame rate of the time mode (the custom rate for eCustom).
    double GetFrameRate() const;
    void GetTimelineDefaultTimeSpan(FbxTimeSpan& span) const;
    void SetTimelineDefaultTimeSpan(const FbxTimeSpan& span);
    FbxString GetDefaultCamera() const { return DefaultCamera.Get(); }

    FbxPropertyT<FbxInt> UpAxis;
    FbxPropertyT<FbxInt> UpAxisSign;
    FbxPropertyT<FbxInt> FrontAxis;
    FbxPropertyT<FbxInt> FrontAxisSign;
    FbxPropertyT<FbxInt> CoordAxis;
    FbxPropertyT<FbxInt> CoordAxisSign;
    FbxPropertyT<FbxInt> OriginalUpAxis;
    FbxPropertyT<FbxInt> OriginalUpAxisSign;
    FbxPropertyT<FbxDouble> UnitScaleFactor;
    FbxPropertyT<FbxDouble> OriginalUnitScaleFactor;
    FbxPropertyT<FbxDouble3> AmbientColor;
    FbxPropertyT<FbxString> DefaultCamera;
    FbxPropertyT<FbxInt> TimeMode;
    FbxPropertyT<FbxInt> TimeProtocol;
    FbxPropertyT<FbxInt> SnapOnFrameMode;
    FbxPropertyT<FbxTime> TimeSpanStart;
    FbxPropertyT<FbxTime> TimeSpanStop;
    FbxPropertyT<FbxDouble> CustomFrameRate;
};

// The file's header facts (creator, application).
class FbxDocumentInfo : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxDocumentInfo, FbxObject)
public:
    FbxString mCreator;
    FbxString mCreationTime;
    FbxPropertyT<FbxString> Original_ApplicationVendor;
    FbxPropertyT<FbxString> Original_ApplicationName;
    FbxPropertyT<FbxString> Original_ApplicationVersion;
    FbxPropertyT<FbxString> Original_FileName;
};

// The scene. Its members are every object created on it (they are its
// source objects: GetSrcObjectCount<FbxAnimStack>() counts its stacks); the
// root node and the global settings exist from the start.
class FbxScene : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxScene, FbxObject)
public:
    void Destroy() override;
    FbxNode* GetRootNode() const { return mRoot; }
    FbxGlobalSettings& GetGlobalSettings() const { return *mGlobalSettings; }
    FbxDocumentInfo* GetSceneInfo() const { return mSceneInfo; }
    FbxAnimEvaluator* GetAnimationEvaluator() { return &mEvaluator; }
    // Every node's global transform at one time in one pass (globals[i]
    // belongs to GetNode(i)); see FbxAnimEvaluator::GetSceneGlobalTransforms.
    void EvaluateGlobalTransforms(FbxTime time, std::vector<FbxAMatrix>& globals)
    {
        mEvaluator.GetSceneGlobalTransforms(time, globals);
    }

    // The stack the evaluators use: the one named by the file's active
    // take, else the first (set by the importer).
    FbxAnimStack* GetCurrentAnimationStack() const;
    bool SetCurrentAnimationStack(FbxAnimStack* stack);
    FbxAnimStack* FindAnimStack(const char* name) const;

    // Members (all objects of the scene, root node included).
    int GetMemberCount() const { return GetSrcObjectCount(); }
    FbxObject* GetMember(int index) const { return GetSrcObject(index); }
    template <class T> int GetMemberCount() const { return GetSrcObjectCount<T>(); }
    template <class T> T* GetMember(int index = 0) const { return GetSrcObject<T>(index); }
    bool AddMember(FbxObject* object);
    bool RemoveMember(FbxObject* object);
    int GetNodeCount() const;
    FbxNode* GetNode(int index) const;
    int GetPoseCount() const;
    FbxPose* GetPose(int index) const;
    // Removes every object except the root node and the global settings.
    void Clear();

    // Notes of the import: problems that were repaired or skipped (bad
    // indices, dangling connections...), one line each.
    const std::vector<std::string>& GetImportWarnings() const { return mWarnings; }
    void AddImportWarning(const std::string& text);

private:
    FbxNode* mRoot = nullptr;
    FbxGlobalSettings* mGlobalSettings = nullptr;
    FbxDocumentInfo* mSceneInfo = nullptr;
    FbxAnimStack* mCurrentStack = nullptr;
    FbxAnimEvaluator mEvaluator;
    std::vector<std::string> mWarnings;
    bool mDestroying = false;
};

#endif
