#include "converter/BindPlacement.h"

#include "converter/ConverterMath.h"
#include "converter/NodeKeys.h"
#include "converter/SkinWeights.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double Distance(const FbxVector4& a, const FbxVector4& b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

bool IsFinitePoint(const FbxVector4& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The diagonal of the bounding box of the mesh's finite points where the
// mesh stands at the time.
double MeshSize(FbxNode* meshNode, FbxTime time)
{
    const FbxAMatrix placement = meshNode->EvaluateGlobalTransform(time) * GeometricOffsetMatrix(meshNode);
    double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    bool any = false;
    for (const FbxVector4& p : meshNode->GetMesh()->ControlPointStorage()) {
        if (!IsFinitePoint(p)) continue;
        const FbxVector4 q = placement.MultT(p);
        for (int k = 0; k < 3; ++k) {
            low[k] = any ? std::min(low[k], q[k]) : q[k];
            high[k] = any ? std::max(high[k], q[k]) : q[k];
        }
        any = true;
    }
    return Distance(FbxVector4(low[0], low[1], low[2]), FbxVector4(high[0], high[1], high[2]));
}

// The largest move of a weighed point (in scene units), or -1 when the
// cluster weighs no point of the mesh.
double LargestMove(FbxCluster* cluster, FbxNode* meshNode, int linkMode, FbxTime time)
{
    const FbxAMatrix bind = ClusterMeshBind(cluster, meshNode, linkMode);
    FbxAMatrix linkBind;
    cluster->GetTransformLinkMatrix(linkBind);
    // A point p of the mesh stood at bind * p when the skin was bound; the
    // link standing where it stands now carries it to
    // link * linkBind^-1 * bind * p.
    const FbxAMatrix carry = cluster->GetLink()->EvaluateGlobalTransform(time) * linkBind.Inverse();
    const std::vector<FbxVector4>& points = meshNode->GetMesh()->ControlPointStorage();
    const std::vector<int>& indices = cluster->IndexStorage();
    const std::vector<double>& weights = cluster->WeightStorage();
    double largest = -1.0;
    for (size_t k = 0; k < std::min(indices.size(), weights.size()); ++k) {
        const int index = indices[k];
        if (weights[k] == 0.0 || index < 0 || size_t(index) >= points.size()) continue;
        const FbxVector4& p = points[size_t(index)];
        if (!IsFinitePoint(p)) continue;
        const FbxVector4 bound = bind.MultT(p);
        largest = std::max(largest, Distance(carry.MultT(bound), bound));
    }
    return largest;
}

// A move over the mesh's size; a mesh of one point counts any move.
double RelativeMove(double move, double size)
{
    if (move <= 0.0) return 0.0;
    return size > 0.0 ? move / size : HUGE_VAL;
}

// The links the conversion puts in the bind pose (MeshLinks takes the same
// ones): a link with some point of non-zero weight (NaN counts), a joint
// unless nulls are linked too.
bool LinkIsBound(FbxCluster* cluster, bool linkNulls)
{
    FbxNode* link = cluster->GetLink();
    if (!link || cluster->IndexStorage().empty()) return false;
    if (!linkNulls && !IsSkeletonNode(link)) return false;
    for (double w : cluster->WeightStorage())
        if (w != 0.0) return true;
    return false;
}

bool FindInNode(FbxNode* node, const std::set<const FbxNode*>& nodes, FbxTime time, bool linkNulls,
                LinkAwayFromBind& found)
{
    FbxMesh* mesh = node->GetMesh();
    double size = -1.0;  // found once a cluster needs it
    for (int s = 0; mesh && s < mesh->GetDeformerCount(FbxDeformer::eSkin); ++s) {
        FbxSkin* skin = static_cast<FbxSkin*>(mesh->GetDeformer(s, FbxDeformer::eSkin));
        if (!skin || skin->GetClusterCount() == 0 || !skin->GetCluster(0)) continue;
        // A skin's mode is that of its first cluster.
        const int mode = skin->GetCluster(0)->GetLinkMode();
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            FbxCluster* cluster = skin->GetCluster(c);
            if (!cluster || !LinkIsBound(cluster, linkNulls) || !nodes.count(cluster->GetLink())) continue;
            if (size < 0.0) size = MeshSize(node, time);
            const double distance = RelativeMove(LargestMove(cluster, node, mode, time), size);
            if (distance > kBindPlacementTolerance) {
                found.link = cluster->GetLink();
                found.mesh = node;
                found.distance = distance;
                return true;
            }
        }
    }
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (FindInNode(node->GetChild(i), nodes, time, linkNulls, found)) return true;
    return false;
}

}  // namespace

double LinkDistanceFromBind(FbxCluster* cluster, FbxNode* meshNode, int linkMode, FbxTime time)
{
    if (!cluster || !cluster->GetLink() || !meshNode || !meshNode->GetMesh()) return 0.0;
    return RelativeMove(LargestMove(cluster, meshNode, linkMode, time), MeshSize(meshNode, time));
}

bool FindLinkAwayFromBind(FbxScene* scene, const std::set<const FbxNode*>& nodes, FbxTime time, bool linkNulls,
                          LinkAwayFromBind& found)
{
    found = LinkAwayFromBind();
    FbxNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root || nodes.empty()) return false;
    return FindInNode(root, nodes, time, linkNulls, found);
}
