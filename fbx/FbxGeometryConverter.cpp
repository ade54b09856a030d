#include "fbx/FbxGeometryConverter.h"

#include "fbx/FbxMaterial.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"
#include "fbx/FbxSkin.h"

#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <stdexcept>
#include <vector>

namespace {

// What became of the polygons: one entry per triangle.
struct Triangle {
    int polygon;      // source polygon
    int corner[3];    // source polygon-vertex indices (global)
};

struct Plan {
    std::vector<Triangle> triangles;
    int oldPolygonCount = 0;
    int oldPolygonVertexCount = 0;
    // Edges: source edge index by unordered control-point pair, and the new
    // edges' control-point pairs.
    std::map<std::pair<int, int>, int> oldEdges;
    std::vector<std::pair<int, int>> newEdges;
    bool remapEdges = false;
};

std::pair<int, int> edgeKey(int a, int b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); }

double signedArea2(const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<int>& ring)
{
    double a = 0.0;
    for (size_t i = 0; i < ring.size(); ++i) {
        size_t j = (i + 1) % ring.size();
        a += xs[ring[i]] * ys[ring[j]] - xs[ring[j]] * ys[ring[i]];
    }
    return a;
}

double cross(double ax, double ay, double bx, double by, double cx, double cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

bool insideTriangle(double px, double py, double ax, double ay, double bx, double by, double cx, double cy,
                    double sign)
{
    return sign * cross(ax, ay, bx, by, px, py) >= 0 && sign * cross(bx, by, cx, cy, px, py) >= 0 &&
           sign * cross(cx, cy, ax, ay, px, py) >= 0;
}

// Copies the element's value for a source position into a new array.
template <class T>
void remapArray(FbxLayerElementTemplate<T>* e, const std::vector<int>& source)
{
    if (e->UsesIndexArray()) {
        std::vector<int>& index = e->GetIndexArray().Storage();
        std::vector<int> out(source.size(), -1);
        for (size_t i = 0; i < source.size(); ++i)
            if (source[i] >= 0 && source[i] < int(index.size())) out[i] = index[size_t(source[i])];
        index.swap(out);
    } else {
        std::vector<T>& direct = e->GetDirectArray().Storage();
        std::vector<T> out(source.size(), T());
        for (size_t i = 0; i < source.size(); ++i)
            if (source[i] >= 0 && source[i] < int(direct.size())) out[i] = direct[size_t(source[i])];
        direct.swap(out);
    }
}

template <class T>
void remapElement(FbxLayerElementTemplate<T>* e, const Plan& plan, const std::vector<int>& byPolygon,
                  const std::vector<int>& byCorner, const std::vector<int>& byEdge)
{
    switch (e->GetMappingMode()) {
    case FbxLayerElement::eByPolygon: remapArray(e, byPolygon); break;
    case FbxLayerElement::eByPolygonVertex: remapArray(e, byCorner); break;
    case FbxLayerElement::eByEdge:
        if (plan.remapEdges) remapArray(e, byEdge);
        break;
    default: break;  // by control point, all same, none: unchanged
    }
}

class MeshTriangulator
{
public:
    explicit MeshTriangulator(FbxMesh* mesh) : mMesh(mesh) {}

    void run()
    {
        plan();
        remapLayers();
        rebuildPolygons();
    }

private:
    void plan()
    {
        const std::vector<int>& starts = mMesh->PolygonStarts();
        const std::vector<int>& pv = mMesh->PolygonVertexStorage();
        const std::vector<FbxVector4>& cps = mMesh->ControlPointStorage();
        mPlan.oldPolygonCount = mMesh->GetPolygonCount();
        mPlan.oldPolygonVertexCount = int(pv.size());
        std::vector<double> pts;
        std::vector<int> tris;
        for (int p = 0; p < mPlan.oldPolygonCount; ++p) {
            int begin = starts[size_t(p)], end = starts[size_t(p) + 1];
            int n = end - begin;
            if (n < 3) continue;
            pts.assign(size_t(n) * 3, 0.0);
            for (int k = 0; k < n; ++k) {
                int cp = pv[size_t(begin + k)];
                if (cp >= 0 && cp < int(cps.size()))
                    for (int c = 0; c < 3; ++c) pts[size_t(k) * 3 + c] = cps[size_t(cp)][c];
            }
            tris.assign(size_t(n - 2) * 3, 0);
            int count = FbxGeometryConverter::TriangulatePolygon(
                reinterpret_cast<const double(*)[3]>(pts.data()), n, reinterpret_cast<int(*)[3]>(tris.data()));
            for (int t = 0; t < count; ++t) {
                Triangle tri;
                tri.polygon = p;
                for (int c = 0; c < 3; ++c) tri.corner[c] = begin + tris[size_t(t) * 3 + c];
                mPlan.triangles.push_back(tri);
            }
        }
        planEdges();
    }

    // Control-point pair of polygon-vertex pv and the next corner of its polygon.
    std::pair<int, int> oldEdgePair(int pvIndex, const std::vector<int>& polygonOf) const
    {
        const std::vector<int>& starts = mMesh->PolygonStarts();
        const std::vector<int>& pv = mMesh->PolygonVertexStorage();
        int p = polygonOf[size_t(pvIndex)];
        int begin = starts[size_t(p)], end = starts[size_t(p) + 1];
        int next = pvIndex + 1 < end ? pvIndex + 1 : begin;
        return edgeKey(pv[size_t(pvIndex)], pv[size_t(next)]);
    }

    void planEdges()
    {
        std::vector<int>& edges = mMesh->EdgeStorage();
        mPlan.remapEdges = !edges.empty();
        if (!mPlan.remapEdges) return;
        const std::vector<int>& starts = mMesh->PolygonStarts();
        const std::vector<int>& pv = mMesh->PolygonVertexStorage();
        std::vector<int> polygonOf(pv.size(), 0);
        for (int p = 0; p < mPlan.oldPolygonCount; ++p)
            for (int k = starts[size_t(p)]; k < starts[size_t(p) + 1]; ++k) polygonOf[size_t(k)] = p;
        for (size_t e = 0; e < edges.size(); ++e) {
            if (edges[e] < 0 || edges[e] >= int(pv.size())) continue;
            mPlan.oldEdges.emplace(oldEdgePair(edges[e], polygonOf), int(e));
        }
    }

    void remapLayers()
    {
        std::vector<int> byPolygon, byCorner, byEdge;
        for (const Triangle& t : mPlan.triangles) {
            byPolygon.push_back(t.polygon);
            for (int c = 0; c < 3; ++c) byCorner.push_back(t.corner[c]);
        }
        if (mPlan.remapEdges) {
            const std::vector<int>& pv = mMesh->PolygonVertexStorage();
            std::set<std::pair<int, int>> seen;
            for (const Triangle& t : mPlan.triangles)
                for (int c = 0; c < 3; ++c) {
                    auto key = edgeKey(pv[size_t(t.corner[c])], pv[size_t(t.corner[(c + 1) % 3])]);
                    if (!seen.insert(key).second) continue;
                    mPlan.newEdges.push_back(key);
                    auto old = mPlan.oldEdges.find(key);
                    byEdge.push_back(old == mPlan.oldEdges.end() ? -1 : old->second);
                }
        }
        std::set<const void*> done;
        for (int l = 0; l < mMesh->GetLayerCount(); ++l) {
            FbxLayer* layer = mMesh->GetLayer(l);
            if (!layer) continue;
            auto each = [&](auto* e) {
                if (e && done.insert(e).second) remapElement(e, mPlan, byPolygon, byCorner, byEdge);
            };
            each(layer->GetNormals());
            each(layer->GetBinormals());
            each(layer->GetTangents());
            each(layer->GetMaterials());
            each(layer->GetPolygonGroups());
            each(layer->GetVertexColors());
            each(layer->GetSmoothing());
            each(layer->GetVisibility());
            each(layer->GetEdgeCrease());
            each(layer->GetVertexCrease());
            each(layer->GetHole());
            for (int type = FbxLayerElement::sTypeTextureStartIndex; type <= FbxLayerElement::sTypeTextureEndIndex;
                 ++type) {
                each(layer->GetUVs(FbxLayerElement::EType(type)));
                each(layer->GetTextures(FbxLayerElement::EType(type)));
            }
        }
    }

    void rebuildPolygons()
    {
        std::vector<int>& pv = mMesh->PolygonVertexStorage();
        std::vector<int>& starts = mMesh->PolygonStartStorage();
        std::vector<int> newPv;
        newPv.reserve(mPlan.triangles.size() * 3);
        std::vector<int> newStarts;
        newStarts.reserve(mPlan.triangles.size() + 1);
        for (const Triangle& t : mPlan.triangles) {
            newStarts.push_back(int(newPv.size()));
            for (int c = 0; c < 3; ++c) newPv.push_back(pv[size_t(t.corner[c])]);
        }
        newStarts.push_back(int(newPv.size()));
        if (mPlan.remapEdges) {
            // Each new edge starts at the first corner that runs along it.
            std::map<std::pair<int, int>, int> firstCorner;
            for (size_t k = 0; k < newPv.size(); ++k) {
                size_t triStart = k - k % 3;
                int next = newPv[triStart + (k % 3 + 1) % 3];
                firstCorner.emplace(edgeKey(newPv[k], next), int(k));
            }
            std::vector<int>& edges = mMesh->EdgeStorage();
            edges.clear();
            for (const auto& e : mPlan.newEdges) edges.push_back(firstCorner[e]);
        }
        pv.swap(newPv);
        starts.swap(newStarts);
    }

    FbxMesh* mMesh;
    Plan mPlan;
};

// A triangle mesh over a grid of control points (index u + v * uCount).
FbxMesh* gridMesh(FbxManager* manager, const FbxGeometry* source, int uCount, int vCount, bool wrapU,
                  bool wrapV)
{
    FbxScene* scene = source->GetScene();
    FbxMesh* mesh = scene ? FbxMesh::Create(scene, source->GetName()) : FbxMesh::Create(manager, source->GetName());
    if (!mesh) return nullptr;
    mesh->ControlPointStorage() = source->ControlPointStorage();
    int count = mesh->GetControlPointsCount();
    if (uCount <= 0 || vCount <= 0 || (long long)uCount * vCount > count) return mesh;
    int uCells = wrapU ? uCount : uCount - 1;
    int vCells = wrapV ? vCount : vCount - 1;
    std::vector<int>& pv = mesh->PolygonVertexStorage();
    std::vector<int>& starts = mesh->PolygonStartStorage();
    pv.clear();
    starts.assign(1, 0);
    auto at = [&](int u, int v) { return (u % uCount) + (v % vCount) * uCount; };
    for (int v = 0; v < vCells; ++v)
        for (int u = 0; u < uCells; ++u) {
            int a = at(u, v), b = at(u + 1, v), c = at(u + 1, v + 1), d = at(u, v + 1);
            for (int x : {a, b, c}) pv.push_back(x);
            starts.push_back(int(pv.size()));
            for (int x : {a, c, d}) pv.push_back(x);
            starts.push_back(int(pv.size()));
        }
    return mesh;
}

// B-spline basis: the span of t and the p + 1 non-zero basis values there
// (the standard triangular scheme). Knots must be non-decreasing, with
// count + p + 1 of them.
int basisAt(const std::vector<double>& knots, int count, int p, double t, double* values)
{
    int span = p;
    while (span < count - 1 && t >= knots[size_t(span) + 1]) ++span;
    std::vector<double> left(static_cast<size_t>(p) + 1), right(static_cast<size_t>(p) + 1);
    values[0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[size_t(j)] = t - knots[size_t(span + 1 - j)];
        right[size_t(j)] = knots[size_t(span + j)] - t;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            double denom = right[size_t(r) + 1] + left[size_t(j - r)];
            double temp = denom != 0.0 ? values[r] / denom : 0.0;
            values[r] = saved + right[size_t(r) + 1] * temp;
            saved = left[size_t(j - r)] * temp;
        }
        values[j] = saved;
    }
    return span;
}

// The Greville abscissa of control point i: where it pulls the curve most.
double greville(const std::vector<double>& knots, int i, int p)
{
    double sum = 0.0;
    for (int k = 1; k <= p; ++k) sum += knots[size_t(i + k)];
    return sum / p;
}

bool usableKnots(const std::vector<double>& knots, int count, int order)
{
    if (order < 2 || count < order || knots.size() != size_t(count + order)) return false;
    for (size_t i = 1; i < knots.size(); ++i)
        if (!(knots[i] >= knots[i - 1])) return false;
    return knots.back() > knots.front();
}

// Moves each vertex of an open NURBS surface's mesh from its control point
// onto the surface, at the control point's Greville parameters. Closed and
// periodic surfaces (whose knots wrap) keep the control net.
void placeOnSurface(FbxMesh* mesh, const FbxNurbs* nurbs)
{
    int nu = nurbs->GetUCount(), nv = nurbs->GetVCount();
    int ou = nurbs->GetUOrder(), ov = nurbs->GetVOrder();
    const std::vector<double>& ku = nurbs->UKnots();
    const std::vector<double>& kv = nurbs->VKnots();
    const std::vector<FbxVector4>& cps = nurbs->ControlPointStorage();
    if (nurbs->mFormU != "Open" || nurbs->mFormV != "Open" || !usableKnots(ku, nu, ou) || !usableKnots(kv, nv, ov) ||
        (long long)nu * nv > (long long)cps.size())
        return;
    int pu = ou - 1, pv = ov - 1;
    std::vector<double> bu(static_cast<size_t>(ou)), bv(static_cast<size_t>(ov));
    std::vector<FbxVector4>& out = mesh->ControlPointStorage();
    for (int j = 0; j < nv; ++j) {
        int sv = basisAt(kv, nv, pv, greville(kv, j, pv), bv.data());
        for (int i = 0; i < nu; ++i) {
            int su = basisAt(ku, nu, pu, greville(ku, i, pu), bu.data());
            double x = 0, y = 0, z = 0, w = 0;
            for (int b = 0; b <= pv; ++b)
                for (int a = 0; a <= pu; ++a) {
                    const FbxVector4& c = cps[size_t((su - pu + a) + (sv - pv + b) * nu)];
                    double weight = c[3] != 0.0 ? c[3] : 1.0;
                    double f = bu[size_t(a)] * bv[size_t(b)] * weight;
                    x += f * c[0];
                    y += f * c[1];
                    z += f * c[2];
                    w += f;
                }
            if (w != 0.0) out[size_t(i + j * nu)] = FbxVector4(x / w, y / w, z / w, 1.0);
        }
    }
}

// Puts the mesh in the place of the old geometry on its nodes and moves the
// deformers over.
void replaceGeometry(FbxGeometry* old, FbxMesh* mesh)
{
    while (old->GetDeformerCount() > 0) {
        FbxDeformer* d = old->RemoveDeformer(0);
        if (!d) break;
        mesh->AddDeformer(d);
    }
    std::vector<FbxNode*> nodes;
    for (int i = 0; i < old->GetNodeCount(); ++i) nodes.push_back(old->GetNode(i));
    for (FbxNode* node : nodes) {
        if (!node) continue;
        if (node->GetNodeAttributeCount() <= 1) {
            node->SetNodeAttribute(mesh);
        } else {
            node->AddNodeAttribute(mesh);
            node->RemoveNodeAttribute(old);
        }
    }
}

} // namespace

FbxGeometryConverter::FbxGeometryConverter(FbxManager* manager) : mManager(manager) {}

int FbxGeometryConverter::TriangulatePolygon(const double (*p)[3], int n, int (*out)[3])
{
    if (n < 3) return 0;
    // Newell normal: its largest component tells which plane to project to.
    double nx = 0, ny = 0, nz = 0;
    for (int i = 0; i < n; ++i) {
        const double* a = p[i];
        const double* b = p[(i + 1) % n];
        nx += (a[1] - b[1]) * (a[2] + b[2]);
        ny += (a[2] - b[2]) * (a[0] + b[0]);
        nz += (a[0] - b[0]) * (a[1] + b[1]);
    }
    int drop = std::fabs(nx) > std::fabs(ny) ? (std::fabs(nx) > std::fabs(nz) ? 0 : 2)
                                             : (std::fabs(ny) > std::fabs(nz) ? 1 : 2);
    int ax = (drop + 1) % 3, ay = (drop + 2) % 3;
    std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        xs[size_t(i)] = p[i][ax];
        ys[size_t(i)] = p[i][ay];
    }
    std::vector<int> ring(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ring[size_t(i)] = i;
    double area = signedArea2(xs, ys, ring);
    double sign = area < 0 ? -1.0 : 1.0;

    // Convex polygons (and degenerate ones) are fanned from the first corner.
    bool convex = true;
    for (int i = 0; i < n && convex; ++i) {
        int a = i, b = (i + 1) % n, c = (i + 2) % n;
        if (sign * cross(xs[a], ys[a], xs[b], ys[b], xs[c], ys[c]) < 0) convex = false;
    }
    int produced = 0;
    if (n == 4 && area != 0.0) {
        // Quads: the shorter diagonal (as the authoring tools split them),
        // unless only the other one lies inside.
        auto dist2 = [&](int a, int b) {
            double d = 0;
            for (int c = 0; c < 3; ++c) d += (p[a][c] - p[b][c]) * (p[a][c] - p[b][c]);
            return d;
        };
        auto keeps = [&](int a, int b, int c) { return sign * cross(xs[a], ys[a], xs[b], ys[b], xs[c], ys[c]) > 0; };
        bool ok02 = keeps(0, 1, 2) && keeps(0, 2, 3);
        bool ok13 = keeps(1, 2, 3) && keeps(1, 3, 0);
        bool use13 = ok13 && (!ok02 || dist2(1, 3) < dist2(0, 2));
        const int split[2][2][3] = {{{0, 1, 2}, {0, 2, 3}}, {{1, 2, 3}, {1, 3, 0}}};
        for (int t = 0; t < 2; ++t)
            for (int c = 0; c < 3; ++c) out[t][c] = split[use13 ? 1 : 0][t][c];
        return 2;
    }
    // Ear clipping costs up to n^3 steps: huge concave outlines (malformed or
    // generated files) are fanned instead so that nothing takes unbounded time.
    const int kMaxEarClipCorners = 512;
    if (convex || area == 0.0 || n > kMaxEarClipCorners) {
        for (int i = 1; i + 1 < n; ++i) {
            out[produced][0] = 0;
            out[produced][1] = i;
            out[produced][2] = i + 1;
            ++produced;
        }
        return produced;
    }
    // Ear clipping, starting from corner 1 so that a quad whose 0-2 diagonal
    // lies inside is split along it.
    size_t start = 1;
    while (ring.size() > 3) {
        size_t m = ring.size();
        bool clipped = false;
        for (size_t step = 0; step < m; ++step) {
            size_t i = (start + step) % m;
            int a = ring[(i + m - 1) % m], b = ring[i], c = ring[(i + 1) % m];
            if (sign * cross(xs[a], ys[a], xs[b], ys[b], xs[c], ys[c]) <= 0) continue;
            bool empty = true;
            for (size_t k = 0; k < m && empty; ++k) {
                int q = ring[k];
                if (q == a || q == b || q == c) continue;
                if (insideTriangle(xs[q], ys[q], xs[a], ys[a], xs[b], ys[b], xs[c], ys[c], sign)) empty = false;
            }
            if (!empty) continue;
            out[produced][0] = a;
            out[produced][1] = b;
            out[produced][2] = c;
            ++produced;
            ring.erase(ring.begin() + long(i));
            start = i < ring.size() ? i : 0;
            clipped = true;
            break;
        }
        if (!clipped) {
            // Self-intersecting outline: no ear exists. Cut the next corner
            // anyway so that every corner still ends up in a triangle.
            size_t i = start % m;
            out[produced][0] = ring[(i + m - 1) % m];
            out[produced][1] = ring[i];
            out[produced][2] = ring[(i + 1) % m];
            ++produced;
            ring.erase(ring.begin() + long(i));
            start = i < ring.size() ? i : 0;
        }
    }
    out[produced][0] = ring[0];
    out[produced][1] = ring[1];
    out[produced][2] = ring[2];
    return produced + 1;
}

bool FbxGeometryConverter::TriangulateInPlace(FbxMesh* mesh)
{
    if (!mesh) return false;
    bool allTriangles = true;
    for (int p = 0; p < mesh->GetPolygonCount() && allTriangles; ++p) allTriangles = mesh->GetPolygonSize(p) == 3;
    if (allTriangles) return true;
    // Out of memory: false, the mesh as far as it was rebuilt.
    try {
        MeshTriangulator(mesh).run();
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

FbxMesh* FbxGeometryConverter::MeshFromNurbs(const FbxNurbs* nurbs)
{
    if (!nurbs) return nullptr;
    try {
        FbxMesh* mesh = gridMesh(mManager, nurbs, nurbs->GetUCount(), nurbs->GetVCount(), nurbs->mFormU != "Open",
                                 nurbs->mFormV != "Open");
        if (mesh) placeOnSurface(mesh, nurbs);
        return mesh;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return nullptr;  // out of memory
}

FbxMesh* FbxGeometryConverter::MeshFromPatch(const FbxPatch* patch)
{
    if (!patch) return nullptr;
    try {
        return gridMesh(mManager, patch, patch->GetUCount(), patch->GetVCount(), false, false);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return nullptr;  // out of memory
}

FbxNodeAttribute* FbxGeometryConverter::Triangulate(FbxNodeAttribute* attribute, bool replace, bool)
{
    if (!attribute) return nullptr;
    if (FbxMesh* mesh = FbxCast<FbxMesh>(attribute)) {
        if (!replace) return mesh;
        TriangulateInPlace(mesh);
        return mesh;
    }
    FbxMesh* made = nullptr;
    if (FbxNurbs* nurbs = FbxCast<FbxNurbs>(attribute)) made = MeshFromNurbs(nurbs);
    else if (FbxPatch* patch = FbxCast<FbxPatch>(attribute)) made = MeshFromPatch(patch);
    else return nullptr;
    if (made && replace) replaceGeometry(static_cast<FbxGeometry*>(attribute), made);
    return made;
}

bool FbxGeometryConverter::Triangulate(FbxScene* scene, bool replace, bool legacy)
{
    if (!scene || !scene->GetRootNode()) return false;
    try {
        return triangulateScene(scene, replace, legacy);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return false;  // out of memory
}

bool FbxGeometryConverter::triangulateScene(FbxScene* scene, bool replace, bool legacy)
{
    // Collect first: replacing attributes changes the node lists.
    std::vector<FbxNodeAttribute*> attributes;
    std::set<FbxNodeAttribute*> seen;
    std::vector<FbxNode*> stack{scene->GetRootNode()};
    std::set<FbxNode*> visited;
    while (!stack.empty()) {
        FbxNode* node = stack.back();
        stack.pop_back();
        if (!node || !visited.insert(node).second) continue;
        for (int i = 0; i < node->GetNodeAttributeCount(); ++i) {
            FbxNodeAttribute* a = node->GetNodeAttributeByIndex(i);
            if ((FbxCast<FbxMesh>(a) || FbxCast<FbxNurbs>(a) || FbxCast<FbxPatch>(a)) && seen.insert(a).second)
                attributes.push_back(a);
        }
        for (int c = node->GetChildCount() - 1; c >= 0; --c) stack.push_back(node->GetChild(c));
    }
    bool ok = true;
    for (FbxNodeAttribute* a : attributes) {
        FbxNodeAttribute* result = Triangulate(a, replace, legacy);
        ok = ok && result != nullptr;
        if (!replace && result && result != a) result->Destroy();
    }
    return ok;
}
