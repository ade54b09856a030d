/*
 * Implements the deformer side of the scene graph on top of object connections: a skin finds its
 * clusters, a blend shape its channels, and a cluster its bone by asking for connected source
 * objects, so connection order gives the indices. Influence lists, bind matrices and pose entries
 * are instead held as plain data in the objects. A cluster keeps the mesh's world matrix and
 * derives the file's relative form on request. A pose is a list of nodes with matrices, searched
 * linearly.
 */
#include "fbx/FbxSkin.h"

#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/detail/FbxObjectImpl.h"

#include <cstring>

FBXSDK_OBJECT_IMPLEMENT(FbxDeformer)
FbxDeformer::FbxDeformer(FbxManager* m, const char* n) : FbxObject(m, n) {}
FbxDeformer::~FbxDeformer() {}
FbxGeometry* FbxDeformer::GetGeometry() const { return GetDstObject<FbxGeometry>(0); }

FBXSDK_OBJECT_IMPLEMENT(FbxSubDeformer)
FbxSubDeformer::FbxSubDeformer(FbxManager* m, const char* n) : FbxObject(m, n) {}
FbxSubDeformer::~FbxSubDeformer() {}

// ---------------------------------------------------------------------------
// FbxCluster

FBXSDK_OBJECT_IMPLEMENT(FbxCluster)
FbxCluster::FbxCluster(FbxManager* m, const char* n) : FbxSubDeformer(m, n) {}
FbxCluster::~FbxCluster() {}

FbxNode* FbxCluster::GetLink() const { return GetSrcObject<FbxNode>(0); }

// Disconnects the nodes already linked before connecting the new one, because GetLink reads source
// node 0 and would otherwise still return the old bone. Null leaves the cluster unlinked.
void FbxCluster::SetLink(FbxNode* node)
{
    while (FbxNode* old = GetSrcObject<FbxNode>(0)) DisconnectSrcObject(old);
    if (node) ConnectSrcObject(node);
}

void FbxCluster::AddControlPointIndex(int index, double weight)
{
    // Both arrays grow together, since entry i of one belongs to entry i of the other. Repeated
    // indices are kept as separate influences.
    mIndices.push_back(index);
    mWeights.push_back(weight);
}

void FbxCluster::SetControlPointIWCount(int count)
{
    // A negative count becomes zero before the cast, which would otherwise turn it into a huge
    // size. Existing pairs survive up to the new count, and added ones start as index 0 with
    // weight 0. Resizing can move the storage, so fetch the array pointers again afterwards.
    size_t n = count > 0 ? size_t(count) : 0;
    mIndices.resize(n, 0);
    mWeights.resize(n, 0.0);
}

FbxAMatrix& FbxCluster::GetTransformMatrix(FbxAMatrix& matrix) const
{
    matrix = mTransform;
    return matrix;
}

FbxAMatrix& FbxCluster::GetTransformLinkMatrix(FbxAMatrix& matrix) const
{
    matrix = mTransformLink;
    return matrix;
}

FbxAMatrix& FbxCluster::GetTransformAssociateModelMatrix(FbxAMatrix& matrix) const
{
    matrix = mTransformAssociate;
    return matrix;
}

FbxAMatrix& FbxCluster::GetTransformParentMatrix(FbxAMatrix& matrix) const
{
    matrix = mTransformParent;
    return matrix;
}

void FbxCluster::SetTransformMatrix(const FbxAMatrix& m)
{
    mTransform = m;
    // Marks the matrix as given, so that HasTransformMatrix can tell it from the default member
    // value.
    mHasTransform = true;
}

void FbxCluster::SetTransformLinkMatrix(const FbxAMatrix& m)
{
    mTransformLink = m;
    mHasTransformLink = true;
}

void FbxCluster::SetTransformAssociateModelMatrix(const FbxAMatrix& m)
{
    mTransformAssociate = m;
    mHasAssociate = true;
}

void FbxCluster::SetTransformParentMatrix(const FbxAMatrix& m) { mTransformParent = m; }

FbxAMatrix FbxCluster::GetFileTransformMatrix() const
{
    // Undoes the bone's bind placement. With pure translations, a bone at x = 10 and a mesh at x =
    // 4 give x = -6. The factor order matters once rotations are involved.
    return mTransformLink.Inverse() * mTransform;
}

// ---------------------------------------------------------------------------
// FbxSkin

FBXSDK_OBJECT_IMPLEMENT(FbxSkin)
FbxSkin::FbxSkin(FbxManager* m, const char* n) : FbxDeformer(m, n) {}
FbxSkin::~FbxSkin() {}

int FbxSkin::GetClusterCount() const { return GetSrcObjectCount<FbxCluster>(); }
FbxCluster* FbxSkin::GetCluster(int index) const { return GetSrcObject<FbxCluster>(index); }
bool FbxSkin::AddCluster(FbxCluster* cluster) { return ConnectSrcObject(cluster); }

FbxCluster* FbxSkin::RemoveCluster(FbxCluster* cluster)
{
    // Null comes back both for a null argument and when the disconnect reports failure.
    return cluster && DisconnectSrcObject(cluster) ? cluster : nullptr;
}

// ---------------------------------------------------------------------------
// Blend shapes

FBXSDK_OBJECT_IMPLEMENT(FbxBlendShapeChannel)
FbxBlendShapeChannel::FbxBlendShapeChannel(FbxManager* m, const char* n) : FbxSubDeformer(m, n)
{
    DeformPercent = fbximpl::Prop(this, fbximpl::AddProp(this, "DeformPercent", FbxDoubleDT, 0, 0, 0,
                                                         FbxPropertyFlags::eAnimatable));
}
FbxBlendShapeChannel::~FbxBlendShapeChannel() {}

int FbxBlendShapeChannel::GetTargetShapeCount() const { return GetSrcObjectCount<FbxShape>(); }
FbxShape* FbxBlendShapeChannel::GetTargetShape(int index) const { return GetSrcObject<FbxShape>(index); }

FBXSDK_OBJECT_IMPLEMENT(FbxBlendShape)
FbxBlendShape::FbxBlendShape(FbxManager* m, const char* n) : FbxDeformer(m, n) {}
FbxBlendShape::~FbxBlendShape() {}

int FbxBlendShape::GetBlendShapeChannelCount() const { return GetSrcObjectCount<FbxBlendShapeChannel>(); }

FbxBlendShapeChannel* FbxBlendShape::GetBlendShapeChannel(int index) const
{
    return GetSrcObject<FbxBlendShapeChannel>(index);
}

// ---------------------------------------------------------------------------
// FbxPose

FBXSDK_OBJECT_IMPLEMENT(FbxPose)
FbxPose::FbxPose(FbxManager* m, const char* n) : FbxObject(m, n) {}
FbxPose::~FbxPose() {}

FbxNode* FbxPose::GetNode(int index) const
{
    return index >= 0 && index < GetCount() ? mEntries[size_t(index)].node : nullptr;
}

FbxMatrix FbxPose::GetMatrix(int index) const
{
    // A bad index yields a default-constructed matrix, which the caller can't tell from a stored
    // one, so check against GetCount first.
    return index >= 0 && index < GetCount() ? mEntries[size_t(index)].matrix : FbxMatrix();
}

bool FbxPose::IsLocalMatrix(int index) const
{
    return index >= 0 && index < GetCount() && mEntries[size_t(index)].local;
}

int FbxPose::Find(const FbxNode* node) const
{
    for (size_t i = 0; node && i < mEntries.size(); ++i)
        if (mEntries[i].node == node) return int(i);
    return -1;
}

int FbxPose::Find(const char* nodeName) const
{
    // The node is dereferenced without a test because Add refuses null nodes. Among nodes sharing
    // a name, the earliest entry wins.
    for (size_t i = 0; nodeName && i < mEntries.size(); ++i)
        if (std::strcmp(mEntries[i].node->GetName(), nodeName) == 0) return int(i);
    return -1;
}

// Keeps at most one entry per node. An existing entry is overwritten in place, keeping its index,
// or left alone with -1 returned when replace is false.
int FbxPose::Add(FbxNode* node, const FbxMatrix& matrix, bool localMatrix, bool replace)
{
    if (!node) return -1;
    int at = Find(node);
    if (at >= 0) {
        if (!replace) return -1;
        mEntries[size_t(at)].matrix = matrix;
        mEntries[size_t(at)].local = localMatrix;
        return at;
    }
    mEntries.push_back({node, matrix, localMatrix});
    return int(mEntries.size()) - 1;
}

void FbxPose::Remove(int index)
{
    // Later entries move down by one, so indices found earlier past this point go stale.
    if (index >= 0 && index < GetCount()) mEntries.erase(mEntries.begin() + index);
}
