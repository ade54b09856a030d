/*
 * Turns the skins of an FBX mesh into two things: a table of weighted body links per control
 * point, and control points moved to where the joints put them at a given time. The table is
 * filled skin by skin: add() queues links and settle() merges them into one flat array. The
 * readers run settle() before they look, so a pointer or list handed out goes stale once links are
 * added and read again. The deformation does not use that table. It builds one matrix per linked
 * cluster and blends these for each point by the mesh's link mode.
 */
#include "converter/SkinWeights.h"

#include "converter/ConverterMath.h"
#include "converter/ConverterUtils.h"
#include "converter/NodeTransform.h"
#include "model/VaVertex.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

namespace {

int SkinCount(FbxMesh* mesh) { return mesh ? mesh->GetDeformerCount(FbxDeformer::eSkin) : 0; }

FbxSkin* SkinAt(FbxMesh* mesh, int i)
{
    return static_cast<FbxSkin*>(mesh->GetDeformer(i, FbxDeformer::eSkin));
}

// The cluster's (index, weight) pairs in index order; a file may list an
// index twice, and the last weight given for it is the one that counts.
std::vector<std::pair<int, double>> ClusterPairs(FbxCluster* cluster)
{
    const std::vector<int>& indices = cluster->IndexStorage();
    const std::vector<double>& weights = cluster->WeightStorage();
    size_t n = std::min(indices.size(), weights.size());
    std::vector<std::pair<int, double>> pairs;
    pairs.reserve(n);
    bool ascending = true;
    for (size_t k = 0; k < n; ++k) {
        ascending = ascending && (k == 0 || indices[k] > indices[k - 1]);
        pairs.emplace_back(indices[k], weights[k]);
    }
    if (ascending) return pairs;
    // Stable, so pairs of one index keep the order they were given in: (5, 0.2), (3, 0.4), (5,
    // 0.7) sorts to (3, 0.4), (5, 0.2), (5, 0.7) and ends as (3, 0.4), (5, 0.7).
    std::stable_sort(pairs.begin(), pairs.end(), [](const std::pair<int, double>& a, const std::pair<int, double>& b) {
        return a.first < b.first;
    });
    // Of each run of one index, the last pair (the last given) stays.
    size_t kept = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (k + 1 < pairs.size() && pairs[k + 1].first == pairs[k].first) continue;
        pairs[kept++] = pairs[k];
    }
    pairs.resize(kept);
    return pairs;
}

// A link mode of the mesh: its first skin's first cluster, else additive.
int MeshLinkMode(FbxMesh* mesh)
{
    if (SkinCount(mesh) == 0) return FbxCluster::eAdditive;
    FbxSkin* skin = SkinAt(mesh, 0);
    if (!skin || skin->GetClusterCount() == 0 || !skin->GetCluster(0)) return FbxCluster::eAdditive;
    return skin->GetCluster(0)->GetLinkMode();
}

FbxAMatrix ScaledElements(const FbxAMatrix& m, double w)
{
    // Every element, translation and fourth column included: the FBX
    // matrix product by a scalar would touch the 3x3 part only.
    FbxAMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.Set(r, c, m.Get(r, c) * w);
    return out;
}

void AddElements(FbxAMatrix& sum, const FbxAMatrix& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) sum.Set(r, c, sum.Get(r, c) + m.Get(r, c));
}

// F^-1 * H * H0^-1 * E of one cluster.
FbxAMatrix ClusterVertexMatrix(const FbxAMatrix& meshGlobal, FbxCluster* cluster, FbxNode* meshNode,
                               int mode, FbxTime time, bool bindZero)
{
    const FbxAMatrix e = ClusterMeshBind(cluster, meshNode, mode);
    FbxAMatrix f = meshGlobal;
    // An associate model takes the mesh's place in both matrices: ClusterMeshBind tests the same
    // condition for the bind side, so the two must change together.
    FbxNode* associate = cluster->GetAssociateModel();
    if (mode == FbxCluster::eAdditive && associate)
        f = NodeGlobalTRSMatrix(associate, time) * GeometricOffsetMatrix(associate);
    FbxAMatrix h0;
    cluster->GetTransformLinkMatrix(h0);
    FbxNode* link = cluster->GetLink();
    FbxAMatrix h = bindZero ? link->EvaluateGlobalTransform(time) : NodeGlobalTRSMatrix(link, time);
    // Read from the right: E carries a point to its place at binding, H0^-1 into the link's space,
    // H out to where the link stands now, F^-1 back into the mesh's space. With H equal to H0 and
    // F equal to E the product is the identity and the point does not move.
    return f.Inverse() * h * h0.Inverse() * e;
}

bool IsFiniteValue(double v) { return std::isfinite(v); }

}  // namespace

// The offset stands on the right of the product, so it acts on the points before the bind matrix
// does. The associate branch returns without it, even when a node is given.
FbxAMatrix ClusterMeshBind(FbxCluster* cluster, FbxNode* meshNode, int mode)
{
    FbxAMatrix e;
    if (mode == FbxCluster::eAdditive && cluster->GetAssociateModel()) {
        cluster->GetTransformAssociateModelMatrix(e);
        return e;
    }
    cluster->GetTransformMatrix(e);
    return meshNode ? e * GeometricOffsetMatrix(meshNode) : e;
}

MeshSkinWeights::MeshSkinWeights(FbxMesh* mesh) : meshGeometry(mesh), first(1, 0)
{
    collect();
}

MeshSkinWeights::~MeshSkinWeights()
{
    for (auto& list : lists) list.second.deleteAllWithObjects();
}

// With first = {0, 2, 2, 5}, point 0 has 2 links, point 1 none and point 2 has 3. settle() comes
// ahead of the subtraction because queued links are not yet counted in first.
int MeshSkinWeights::count(int controlPoint) const
{
    settle();
    if (controlPoint < 0 || controlPoint >= numPoints()) return 0;
    return first[size_t(controlPoint) + 1] - first[size_t(controlPoint)];
}

// Points into entries, which settle() replaces: fetch it anew after add(). For a point without
// links the pointer marks no element, so read no further than count() allows.
const SkinWeight* MeshSkinWeights::links(int controlPoint) const
{
    settle();
    if (controlPoint < 0 || controlPoint >= numPoints()) return nullptr;
    return entries.data() + first[size_t(controlPoint)];
}

const SkinEffectList& MeshSkinWeights::weights(int controlPoint) const
{
    if (controlPoint < 0 || controlPoint >= numPoints()) return noWeights;
    // Must run before the list is taken: settle() clears the whole map when links are queued,
    // which would leave the reference dangling.
    settle();
    SkinEffectList& list = lists[controlPoint];
    if (list.count() == 0) {
        const SkinWeight* w = links(controlPoint);
        for (int i = 0; i < count(controlPoint); ++i) list.append(new VaVertexFlex2Effect(w[i].weight, w[i].bodyId));
    }
    return list;
}

void MeshSkinWeights::appendWeights(SkinEffectList& list, int controlPoint) const
{
    const SkinWeight* w = links(controlPoint);
    for (int i = 0; i < count(controlPoint); ++i) list.append(new VaVertexFlex2Effect(w[i].weight, w[i].bodyId));
}

void MeshSkinWeights::add(int controlPoint, float weight, int bodyId)
{
    // Dropping points out of range here lets settle() index its counts by the queued point without
    // a check.
    if (controlPoint < 0 || controlPoint >= numPoints()) return;
    added.push_back({controlPoint, SkinWeight{weight, bodyId}});
}

// A counting sort by point: count old and queued links, turn the counts into start offsets, then
// copy. With first = {0, 1, 2}, entries A, B and a queued link C for point 0, the counts are {2,
// 1}, the new offsets {0, 2, 3} and the result A, C, B.
void MeshSkinWeights::settle() const
{
    if (added.empty()) return;
    for (auto& list : lists) list.second.deleteAllWithObjects();
    lists.clear();
    const size_t n = first.size() - 1;
    std::vector<int> counts(n, 0);
    for (size_t p = 0; p < n; ++p) counts[p] = first[p + 1] - first[p];
    for (const auto& a : added) ++counts[size_t(a.first)];
    std::vector<int> next(n + 1, 0);
    for (size_t p = 0; p < n; ++p) next[p + 1] = next[p] + counts[p];
    std::vector<SkinWeight> sorted(static_cast<size_t>(next[n]));
    std::vector<int> at(next.begin(), next.end() - 1);
    for (size_t p = 0; p < n; ++p)
        for (int i = first[p]; i < first[p + 1]; ++i) sorted[size_t(at[p]++)] = entries[size_t(i)];
    for (const auto& a : added) sorted[size_t(at[size_t(a.first)]++)] = a.second;
    entries.swap(sorted);
    first.swap(next);
    added.clear();
}

void MeshSkinWeights::normalize()
{
    settle();
    for (auto& list : lists) list.second.deleteAllWithObjects();
    lists.clear();
    for (int p = 0; p < numPoints(); ++p) {
        SkinWeight* w = entries.data() + first[size_t(p)];
        const int n = first[size_t(p) + 1] - first[size_t(p)];
        float sum = 0.0f;
        for (int i = 0; i < n; ++i) sum += w[i].weight;
        // Written as a negated test so that a NaN sum is passed over too. Weights 0.5 and 1.5 sum
        // to 2 and become 0.25 and 0.75.
        if (!(sum > 0.0f) || sum == 1.0f) continue;
        float inverse = 1.0f / sum;
        for (int i = 0; i < n; ++i) w[i].weight = w[i].weight * inverse;
    }
}

void MeshSkinWeights::collect()
{
    if (!meshGeometry) return;
    first.assign(size_t(std::max(0, meshGeometry->GetControlPointsCount())) + 1, 0);
    for (int s = 0; s < SkinCount(meshGeometry); ++s) {
        FbxSkin* skin = SkinAt(meshGeometry, s);
        if (!skin) continue;
        // Room for every link of the skin at once.
        size_t links = 0;
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            FbxCluster* cluster = skin->GetCluster(c);
            if (cluster) links += std::min(cluster->IndexStorage().size(), cluster->WeightStorage().size());
        }
        added.reserve(added.size() + links);
        AddSkinWeights(*this, skin);
        // Normalisation spans every list, weights of earlier skins included.
        if (skin->GetClusterCount() > 0 && skin->GetCluster(0) &&
            skin->GetCluster(0)->GetLinkMode() == FbxCluster::eNormalize)
            NormalizeWeights(*this);
    }
    settle();
}

void AddSkinWeights(MeshSkinWeights& weights, FbxSkin* skin)
{
    for (int c = 0; c < skin->GetClusterCount(); ++c) {
        FbxCluster* cluster = skin->GetCluster(c);
        if (!cluster) continue;
        if (cluster->GetLink())
            AddClusterWeights(weights, cluster->GetLink(), cluster);
        else
            // A converter notice: printed on stderr, not stacked.
            std::cerr << "Skipping cluster with no link: " << cluster->GetName() << "\n";
    }
}

void AddClusterWeights(MeshSkinWeights& weights, FbxNode* link, FbxCluster* cluster)
{
    int bodyId = 0;
    // A link without an entry in the table adds nothing, so the table must be filled before a
    // MeshSkinWeights is constructed.
    if (!LookupNodeBodyId(nodeBodyIds(), link, bodyId)) return;
    const std::vector<int>& indices = cluster->IndexStorage();
    const std::vector<double>& w = cluster->WeightStorage();
    size_t n = std::min(indices.size(), w.size());
    for (size_t k = 0; k < n; ++k) weights.add(indices[k], float(w[k]), bodyId);
}

void NormalizeWeights(MeshSkinWeights& weights)
{
    weights.normalize();
}

namespace {

// A cluster's matrix and its (index, weight) pairs in index order (see
// ClusterPairs): its own arrays when they are in that order already (most
// often), else a sorted copy; next is where the points not yet deformed
// begin.
struct ClusterInfluence {
    FbxAMatrix matrix;
    // The two pointers reach into the cluster's own storage, not into this struct, so the vector
    // holding the influences may grow. Null pointers mean that sorted is in use, or that there are
    // no pairs at all.
    const int* indices = nullptr;
    const double* weights = nullptr;
    size_t count = 0;
    std::vector<std::pair<int, double>> sorted;
    size_t next = 0;
    int index(size_t k) const { return indices ? indices[k] : sorted[k].first; }
    double weight(size_t k) const { return indices ? weights[k] : sorted[k].second; }
};

void TakePairs(ClusterInfluence& influence, FbxCluster* cluster)
{
    const std::vector<int>& indices = cluster->IndexStorage();
    const std::vector<double>& weights = cluster->WeightStorage();
    const size_t n = std::min(indices.size(), weights.size());
    bool ascending = true;
    for (size_t k = 1; k < n && ascending; ++k) ascending = indices[k] > indices[k - 1];
    if (ascending) {
        influence.indices = indices.data();
        influence.weights = weights.data();
        influence.count = n;
    } else {
        influence.sorted = ClusterPairs(cluster);
        influence.count = influence.sorted.size();
    }
}

}  // namespace

void SkinDeform(const FbxAMatrix& meshGlobal, FbxMesh* mesh, FbxTime time, std::vector<FbxVector4>& points,
                bool bindZero, FbxNode* meshNode)
{
    if (!mesh) return;
    const int mode = MeshLinkMode(mesh);
    const size_t n = points.size();
    if (!meshNode) meshNode = mesh->GetNode(0);
    std::vector<ClusterInfluence> clusters;
    for (int s = 0; s < SkinCount(mesh); ++s) {
        FbxSkin* skin = SkinAt(mesh, s);
        for (int c = 0; skin && c < skin->GetClusterCount(); ++c) {
            FbxCluster* cluster = skin->GetCluster(c);
            if (!cluster || !cluster->GetLink()) continue;
            clusters.emplace_back();
            clusters.back().matrix = ClusterVertexMatrix(meshGlobal, cluster, meshNode, mode, time, bindZero);
            TakePairs(clusters.back(), cluster);
        }
    }
    // The points are deformed a piece at a time, each point's influences
    // summed in cluster order as over the whole mesh at once: the sums of
    // a piece stay in the cache instead of a matrix per point of the mesh.
    FbxAMatrix start;
    // Additive influences are multiplied together and start from the identity that a new
    // FbxAMatrix holds; the other modes sum theirs and start from zero.
    if (mode != FbxCluster::eAdditive) start.SetZero();
    const size_t piece = 2048;
    std::vector<FbxAMatrix> deform(std::min(n, piece));
    std::vector<double> total(deform.size());
    for (size_t from = 0; from < n; from += piece) {
        const size_t to = std::min(n, from + piece);
        std::fill(deform.begin(), deform.begin() + std::ptrdiff_t(to - from), start);
        std::fill(total.begin(), total.begin() + std::ptrdiff_t(to - from), 0.0);
        for (ClusterInfluence& cluster : clusters) {
            const FbxAMatrix& t = cluster.matrix;
            // next carries over from piece to piece, which needs the pairs in index order. As to
            // never exceeds n, indices past the last point are never taken; negative ones are
            // stepped over in the first piece.
            for (; cluster.next < cluster.count && cluster.index(cluster.next) < int(to); ++cluster.next) {
                const int index = cluster.index(cluster.next);
                const double w = cluster.weight(cluster.next);
                if (index < 0 || w == 0.0) continue;
                const size_t at = size_t(index) - from;
                FbxAMatrix influence = ScaledElements(t, w);
                if (mode == FbxCluster::eAdditive) {
                    // Blends the matrix with the identity, w parts to 1 - w: at w = 0.25 a
                    // translation of 8 becomes one of 2. The product then puts each cluster's
                    // effect after those of the clusters before it.
                    for (int i = 0; i < 4; ++i) influence.Set(i, i, influence.Get(i, i) + 1.0 - w);
                    deform[at] = influence * deform[at];
                    total[at] = 1.0;
                } else {
                    AddElements(deform[at], influence);
                    total[at] += w;
                }
            }
        }
        for (size_t i = from; i < to; ++i) {
            const double sum = total[i - from];
            // No cluster took hold of the point, or its weights cancel out: it stays where it is,
            // and the division below never sees a zero.
            if (sum == 0.0) continue;
            const FbxVector4 p = points[i];
            FbxVector4 q = deform[i - from].MultT(FbxVector4(p[0], p[1], p[2], 1.0));
            // When normalising, weights that sum to 0.5 have their blend doubled. In eTotalOne
            // mode the share left over keeps the original place, so a sum of 0.75 adds a quarter
            // of p.
            for (int k = 0; k < 3; ++k) {
                if (mode == FbxCluster::eNormalize) q[k] /= sum;
                else if (mode == FbxCluster::eTotalOne) q[k] += p[k] * (1.0 - sum);
            }
            // An infinity or NaN in one coordinate sends the whole point to the origin.
            if (!IsFiniteValue(q[0]) || !IsFiniteValue(q[1]) || !IsFiniteValue(q[2])) q.Set(0, 0, 0);
            points[i] = FbxVector4(q[0], q[1], q[2], p[3]);
        }
    }
}

void MarkSkinnedPoints(std::vector<bool>& flags, FbxMesh* mesh)
{
    // Weights are not looked at, so a point named with weight 0 is flagged too. Flags are set and
    // never cleared: the caller passes them in as false.
    for (int s = 0; s < SkinCount(mesh); ++s) {
        FbxSkin* skin = SkinAt(mesh, s);
        for (int c = 0; skin && c < skin->GetClusterCount(); ++c) {
            FbxCluster* cluster = skin->GetCluster(c);
            if (!cluster || !cluster->GetLink()) continue;
            for (int index : cluster->IndexStorage())
                if (index >= 0 && size_t(index) < flags.size()) flags[size_t(index)] = true;
        }
    }
}
