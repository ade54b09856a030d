// The expected world points of a skinned scene, straight from the FBX layer:
// every control point of every mesh blended linearly by its skin clusters,
// each cluster taking the point from where the mesh stood at bind time to
// where its link stands now (link global at the time x inverse link bind x
// mesh bind x geometric offset). Points no cluster weighs follow the mesh
// node's own global transform. The skin's mode is its first cluster's: total
// one leaves the missing weight to the rigid placement, any other mode
// divides by the weights' sum. Dual-quaternion skins are blended linearly
// too. Header only, for the tests.
#ifndef FENWIX_CONVERTER_TESTS_SUPPORT_LINEARSKIN_H
#define FENWIX_CONVERTER_TESTS_SUPPORT_LINEARSKIN_H

#include "fbx/fbxsdk.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace converter_test {

struct SkinnedPoints {
    std::string meshName;
    bool skinned = false;
    std::vector<std::array<double, 3>> points;
    std::vector<int> influences;  // per point: the clusters with a weight on it
};

inline std::vector<SkinnedPoints> LinearSkinPoints(FbxNode* node, FbxTime time)
{
    std::vector<SkinnedPoints> out;
    if (!node) return out;
    FbxMesh* mesh = node->GetMesh();
    if (mesh && mesh->GetControlPointsCount() > 0) {
        SkinnedPoints set;
        set.meshName = node->GetName();
        const std::vector<FbxVector4>& cps = mesh->ControlPointStorage();
        const size_t n = cps.size();
        const FbxAMatrix geometric = node->GetGeometricMatrix();
        std::vector<std::array<double, 3>> sum(n, std::array<double, 3>{0, 0, 0});
        std::vector<double> total(n, 0.0);
        set.influences.assign(n, 0);
        int mode = FbxCluster::eNormalize;
        for (int s = 0; s < mesh->GetDeformerCount(FbxDeformer::eSkin); ++s) {
            FbxSkin* skin = static_cast<FbxSkin*>(mesh->GetDeformer(s, FbxDeformer::eSkin));
            for (int c = 0; skin && c < skin->GetClusterCount(); ++c) {
                FbxCluster* cluster = skin->GetCluster(c);
                if (!cluster || !cluster->GetLink()) continue;
                if (s == 0 && c == 0) mode = cluster->GetLinkMode();
                FbxAMatrix meshBind, linkBind;
                cluster->GetTransformMatrix(meshBind);
                cluster->GetTransformLinkMatrix(linkBind);
                const FbxAMatrix t =
                    cluster->GetLink()->EvaluateGlobalTransform(time) * linkBind.Inverse() * meshBind * geometric;
                // A file may list an index twice; its last weight counts.
                std::map<int, double> pairs;
                const std::vector<int>& indices = cluster->IndexStorage();
                const std::vector<double>& weights = cluster->WeightStorage();
                for (size_t k = 0; k < indices.size() && k < weights.size(); ++k) pairs[indices[k]] = weights[k];
                for (const auto& pair : pairs) {
                    if (pair.first < 0 || size_t(pair.first) >= n || pair.second == 0.0) continue;
                    const FbxVector4 p = cps[size_t(pair.first)];
                    const FbxVector4 q = t.MultT(FbxVector4(p[0], p[1], p[2], 1.0));
                    for (int i = 0; i < 3; ++i) sum[size_t(pair.first)][size_t(i)] += pair.second * q[i];
                    total[size_t(pair.first)] += pair.second;
                    ++set.influences[size_t(pair.first)];
                }
            }
        }
        const FbxAMatrix rigid = node->EvaluateGlobalTransform(time) * geometric;
        for (size_t k = 0; k < n; ++k) {
            const FbxVector4 p = cps[k];
            const FbxVector4 r = rigid.MultT(FbxVector4(p[0], p[1], p[2], 1.0));
            std::array<double, 3> q{r[0], r[1], r[2]};
            if (total[k] != 0.0) {
                set.skinned = true;
                for (int i = 0; i < 3; ++i) {
                    const size_t a = size_t(i);
                    q[a] = mode == FbxCluster::eTotalOne ? sum[k][a] + r[i] * (1.0 - total[k]) : sum[k][a] / total[k];
                }
            }
            set.points.push_back(q);
        }
        out.push_back(set);
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        std::vector<SkinnedPoints> sub = LinearSkinPoints(node->GetChild(i), time);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

// Every mesh of the scene at the time.
inline std::vector<SkinnedPoints> LinearSkinPoints(FbxScene* scene, FbxTime time)
{
    return scene ? LinearSkinPoints(scene->GetRootNode(), time) : std::vector<SkinnedPoints>();
}

}  // namespace converter_test

#endif
