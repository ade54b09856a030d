// Deformers (skins and their clusters, blend shapes) and poses.
//
// Cluster matrices: the file stores "Transform" relative to the link bone
// (inverse(TransformLink) x mesh world at bind time). GetTransformMatrix
// gives the mesh's world matrix at bind time (TransformLink x the file's
// Transform), as the SDK interface does; SetTransformMatrix takes that
// world matrix, and GetFileTransformMatrix gives the form a writer stores.
#ifndef FENWIX_FBX_FBXSKIN_H
#define FENWIX_FBX_FBXSKIN_H

#include "fbx/FbxMath.h"
#include "fbx/FbxObject.h"

#include <string>
#include <vector>

class FbxGeometry;
class FbxNode;
class FbxShape;

class FbxDeformer : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxDeformer, FbxObject)
public:
    enum EDeformerType { eUnknown = 0, eSkin = 1, eBlendShape = 2, eVertexCache = 3 };
    virtual EDeformerType GetDeformerType() const { return eUnknown; }
    // The geometry it deforms (first destination geometry).
    FbxGeometry* GetGeometry() const;
};

class FbxSubDeformer : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxSubDeformer, FbxObject)
public:
    enum EType { eUnknown = 0, eCluster = 1, eBlendShapeChannel = 2 };
    virtual EType GetSubDeformerType() const { return eUnknown; }
};

class FbxCluster : public FbxSubDeformer
{
    FBXSDK_OBJECT_DECLARE(FbxCluster, FbxSubDeformer)
public:
    enum ELinkMode { eNormalize = 0, eAdditive = 1, eTotalOne = 2 };
    EType GetSubDeformerType() const override { return eCluster; }

    // The bone (null when unlinked).
    FbxNode* GetLink() const;
    void SetLink(FbxNode* node);
    ELinkMode GetLinkMode() const { return mLinkMode; }
    void SetLinkMode(ELinkMode mode) { mLinkMode = mode; }
    FbxNode* GetAssociateModel() const { return mAssociateModel; }
    void SetAssociateModel(FbxNode* node) { mAssociateModel = node; }

    // Influences as the file gives them: indices may repeat or lie outside
    // the control points; the weights array has the same length.
    int GetControlPointIndicesCount() const { return int(mIndices.size()); }
    int* GetControlPointIndices() { return mIndices.empty() ? nullptr : mIndices.data(); }
    const int* GetControlPointIndices() const { return mIndices.empty() ? nullptr : mIndices.data(); }
    double* GetControlPointWeights() { return mWeights.empty() ? nullptr : mWeights.data(); }
    const double* GetControlPointWeights() const { return mWeights.empty() ? nullptr : mWeights.data(); }
    void AddControlPointIndex(int index, double weight);
    void SetControlPointIWCount(int count);
    std::vector<int>& IndexStorage() { return mIndices; }
    std::vector<double>& WeightStorage() { return mWeights; }

    FbxAMatrix& GetTransformMatrix(FbxAMatrix& matrix) const;
    FbxAMatrix& GetTransformLinkMatrix(FbxAMatrix& matrix) const;
    FbxAMatrix& GetTransformAssociateModelMatrix(FbxAMatrix& matrix) const;
    FbxAMatrix& GetTransformParentMatrix(FbxAMatrix& matrix) const;
    void SetTransformMatrix(const FbxAMatrix& meshWorldAtBind);
    void SetTransformLinkMatrix(const FbxAMatrix& linkWorldAtBind);
    void SetTransformAssociateModelMatrix(const FbxAMatrix& matrix);
    void SetTransformParentMatrix(const FbxAMatrix& matrix);
    // inverse(TransformLink) x Transform: the file's "Transform".
    FbxAMatrix GetFileTransformMatrix() const;
    // Whether the file gave the matrices (clusters without them take them
    // from the bind pose when it has both nodes).
    bool HasTransformMatrix() const { return mHasTransform; }
    bool HasTransformLinkMatrix() const { return mHasTransformLink; }
    bool HasTransformAssociateModelMatrix() const { return mHasAssociate; }

    // The file's "UserData" pair.
    std::string mUserDataId, mUserData;

private:
    ELinkMode mLinkMode = eNormalize;
    FbxNode* mAssociateModel = nullptr;
    std::vector<int> mIndices;
    std::vector<double> mWeights;
    FbxAMatrix mTransform;
    FbxAMatrix mTransformLink;
    FbxAMatrix mTransformAssociate;
    FbxAMatrix mTransformParent;
    bool mHasTransform = false;
    bool mHasTransformLink = false;
    bool mHasAssociate = false;
};

class FbxSkin : public FbxDeformer
{
    FBXSDK_OBJECT_DECLARE(FbxSkin, FbxDeformer)
public:
    enum EType { eRigid = 0, eLinear = 1, eDualQuaternion = 2, eBlend = 3 };
    EDeformerType GetDeformerType() const override { return eSkin; }

    int GetClusterCount() const;
    FbxCluster* GetCluster(int index) const;
    bool AddCluster(FbxCluster* cluster);
    FbxCluster* RemoveCluster(FbxCluster* cluster);

    EType GetSkinningType() const { return mSkinningType; }
    void SetSkinningType(EType type) { mSkinningType = type; }
    double GetDeformAccuracy() const { return mAccuracy; }
    void SetDeformAccuracy(double accuracy) { mAccuracy = accuracy; }
    // Per-control-point blend weights of "Blend" skins ("Indexes",
    // "BlendWeights" in the Skin record).
    std::vector<int>& BlendIndexStorage() { return mBlendIndices; }
    std::vector<double>& BlendWeightStorage() { return mBlendWeights; }
    int GetControlPointIndicesCount() const { return int(mBlendIndices.size()); }

private:
    EType mSkinningType = eLinear;
    double mAccuracy = 50.0;
    std::vector<int> mBlendIndices;
    std::vector<double> mBlendWeights;
};

class FbxBlendShapeChannel : public FbxSubDeformer
{
    FBXSDK_OBJECT_DECLARE(FbxBlendShapeChannel, FbxSubDeformer)
public:
    EType GetSubDeformerType() const override { return eBlendShapeChannel; }
    int GetTargetShapeCount() const;
    FbxShape* GetTargetShape(int index) const;
    // "FullWeights": the weight at which each target applies fully.
    std::vector<double>& FullWeightStorage() { return mFullWeights; }
    const std::vector<double>& FullWeightStorage() const { return mFullWeights; }

    FbxPropertyT<FbxDouble> DeformPercent;

private:
    std::vector<double> mFullWeights;
};

class FbxBlendShape : public FbxDeformer
{
    FBXSDK_OBJECT_DECLARE(FbxBlendShape, FbxDeformer)
public:
    EDeformerType GetDeformerType() const override { return eBlendShape; }
    int GetBlendShapeChannelCount() const;
    FbxBlendShapeChannel* GetBlendShapeChannel(int index) const;
};

// A bind pose or rest pose: node matrices ("PoseNode" records).
class FbxPose : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxPose, FbxObject)
public:
    bool IsBindPose() const { return mBindPose; }
    bool IsRestPose() const { return !mBindPose; }
    void SetIsBindPose(bool bind) { mBindPose = bind; }
    int GetCount() const { return int(mEntries.size()); }
    FbxNode* GetNode(int index) const;
    // The stored matrix (world for bind poses; local when IsLocalMatrix).
    FbxMatrix GetMatrix(int index) const;
    bool IsLocalMatrix(int index) const;
    // The entry of a node, or -1.
    int Find(const FbxNode* node) const;
    int Find(const char* nodeName) const;
    // Adds or (with replace) updates an entry; its index, -1 on failure.
    int Add(FbxNode* node, const FbxMatrix& matrix, bool localMatrix = false, bool replace = true);
    void Remove(int index);

private:
    struct Entry { FbxNode* node; FbxMatrix matrix; bool local; };
    bool mBindPose = true;
    std::vector<Entry> mEntries;
};

#endif
