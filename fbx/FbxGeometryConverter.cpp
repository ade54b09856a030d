#include "fbx/FbxGeometryConverter.h"

#include "fbx/FbxMaterial.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"
#include "fbx/FbxSkin.h"
#include "fbx/detail/FbxInflateDetail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// An unordered pair of control points, as one key.
uint64_t edgeKey(int a, int b)
{
    if (b < a) std::swap(a, b);
    return uint64_t(uint32_t(a)) << 32 | uint32_t(b);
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

// Projects an outline onto the coordinate plane its Newell normal stands
// most upright on: xs and ys get the corners there. Answers twice the
// outline's signed area in that plane.
double projectOutline(const double (*p)[3], int n, double* xs, double* ys)
{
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
    for (int i = 0; i < n; ++i) {
        xs[i] = p[i][ax];
        ys[i] = p[i][ay];
    }
    double area = 0.0;
    for (int i = 0; i < n; ++i) {
        int j = (i + 1) % n;
        area += xs[i] * ys[j] - xs[j] * ys[i];
    }
    return area;
}

// A quad of non-zero area: along the shorter diagonal (as the authoring
// tools split them), unless only the other one lies inside.
void splitQuad(const double (*p)[3], const double* xs, const double* ys, double sign, int (*out)[3])
{
    auto dist2 = [&](int a, int b) {
        double d = 0;
        for (int c = 0; c < 3; ++c) d += (p[a][c] - p[b][c]) * (p[a][c] - p[b][c]);
        return d;
    };
    auto keeps = [&](int a, int b, int c) { return sign * cross(xs[a], ys[a], xs[b], ys[b], xs[c], ys[c]) > 0; };
    bool ok02 = keeps(0, 1, 2) && keeps(0, 2, 3);
    bool ok13 = keeps(1, 2, 3) && keeps(1, 3, 0);
    bool use13 = ok13 && (!ok02 || dist2(1, 3) < dist2(0, 2));
    static const int split[2][2][3] = {{{0, 1, 2}, {0, 2, 3}}, {{1, 2, 3}, {1, 3, 0}}};
    for (int t = 0; t < 2; ++t)
        for (int c = 0; c < 3; ++c) out[t][c] = split[use13 ? 1 : 0][t][c];
}

int fan(int n, int (*out)[3])
{
    for (int i = 1; i + 1 < n; ++i) {
        out[i - 1][0] = 0;
        out[i - 1][1] = i;
        out[i - 1][2] = i + 1;
    }
    return n - 2;
}

// What the triangulation of one outline of more than four corners works in,
// kept from outline to outline so that a mesh's polygons allocate nothing.
struct OutlineScratch {
    std::vector<double> xs, ys;
    std::vector<int> ring;
};

// The triangulation of one outline (see TriangulatePolygon). Triangles and
// quads, nearly all of a mesh, take a short way with the same results.
int triangulateOutline(const double (*p)[3], int n, int (*out)[3], OutlineScratch& scratch)
{
    if (n < 3) return 0;
    if (n == 3) {
        // Whatever its shape, a triangle stays as it is.
        out[0][0] = 0;
        out[0][1] = 1;
        out[0][2] = 2;
        return 1;
    }
    if (n == 4) {
        double xs[4], ys[4];
        double area = projectOutline(p, 4, xs, ys);
        if (area == 0.0) return fan(4, out);
        splitQuad(p, xs, ys, area < 0 ? -1.0 : 1.0, out);
        return 2;
    }
    std::vector<double>& xs = scratch.xs;
    std::vector<double>& ys = scratch.ys;
    std::vector<int>& ring = scratch.ring;
    xs.resize(size_t(n));
    ys.resize(size_t(n));
    double area = projectOutline(p, n, xs.data(), ys.data());
    double sign = area < 0 ? -1.0 : 1.0;

    // Convex polygons (and degenerate ones) are fanned from the first corner.
    bool convex = true;
    for (int i = 0; i < n && convex; ++i) {
        int a = i, b = (i + 1) % n, c = (i + 2) % n;
        if (sign * cross(xs[a], ys[a], xs[b], ys[b], xs[c], ys[c]) < 0) convex = false;
    }
    // Ear clipping costs up to n^3 steps: huge concave outlines (malformed or
    // generated files) are fanned instead so that nothing takes unbounded time.
    const int kMaxEarClipCorners = 512;
    if (convex || area == 0.0 || n > kMaxEarClipCorners) return fan(n, out);
    ring.resize(size_t(n));
    for (int i = 0; i < n; ++i) ring[size_t(i)] = i;
    // Ear clipping, starting from corner 1.
    int produced = 0;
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

// Copies the element's value for a source position into a new array
// (negative positions, and those past the old array, take the zero value).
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

// Calls visit once with every element of the mesh's layers (an element two
// layers share, once).
template <class Visit>
void forEachElement(FbxMesh* mesh, Visit&& visit)
{
    std::vector<const FbxLayerElement*> done;
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
        FbxLayer* layer = mesh->GetLayer(l);
        if (!layer) continue;
        auto each = [&](auto* e) {
            if (!e || std::find(done.begin(), done.end(), e) != done.end()) return;
            done.push_back(e);
            visit(e);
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

// Polygons per piece of a mesh's triangulation, and the threads that take
// the pieces of a large mesh.
const size_t kPiecePolygons = 16384;
const unsigned kPlanThreads = 4;

// Rebuilds a mesh's polygons as triangles, its layer elements and edges
// with them. The triangles are listed by their corners' old polygon-vertex
// indices (which per-polygon-vertex values follow), and those become the
// control-point indices in place at the end: no array beyond the new
// polygons, their starts and what the mesh's elements need is made.
class MeshTriangulator
{
public:
    explicit MeshTriangulator(FbxMesh* mesh) : mMesh(mesh) {}

    void run()
    {
        forEachElement(mMesh, [&](const FbxLayerElement* e) {
            if (e->GetMappingMode() == FbxLayerElement::eByPolygon) mNeedPolygons = true;
        });
        mRemapEdges = !mMesh->EdgeStorage().empty();
        plan();
        if (mRemapEdges) planEdges();
        forEachElement(mMesh, [&](auto* e) { remapElement(e); });
        rebuildPolygons();
    }

private:
    void plan()
    {
        const std::vector<int>& starts = mMesh->PolygonStarts();
        const size_t polygons = size_t(mMesh->GetPolygonCount());
        // The polygons in pieces, planned side by side on a few threads in
        // a large mesh, each piece's triangles where the ones before end.
        const size_t pieces = (polygons + kPiecePolygons - 1) / kPiecePolygons;
        std::vector<size_t> first(pieces + 1, 0);
        for (size_t k = 0; k < pieces; ++k) {
            size_t triangles = 0;
            for (size_t p = k * kPiecePolygons; p < std::min(polygons, (k + 1) * kPiecePolygons); ++p) {
                int n = starts[p + 1] - starts[p];
                if (n >= 3) triangles += size_t(n - 2);
            }
            first[k + 1] = first[k] + triangles;
        }
        mCorners.resize(first.back() * 3);
        if (mNeedPolygons) mPolygonOf.resize(first.back());
        std::vector<size_t> made(pieces, 0);
        inPieces(pieces, [&](size_t k) {
            made[k] = planPolygons(k * kPiecePolygons, std::min(polygons, (k + 1) * kPiecePolygons), first[k]);
        });
        // A piece that made fewer triangles than it could closes up on the
        // ones before.
        size_t written = 0;
        for (size_t k = 0; k < pieces; ++k) {
            if (written != first[k]) {
                std::copy(mCorners.begin() + std::ptrdiff_t(first[k] * 3),
                          mCorners.begin() + std::ptrdiff_t((first[k] + made[k]) * 3),
                          mCorners.begin() + std::ptrdiff_t(written * 3));
                if (mNeedPolygons)
                    std::copy(mPolygonOf.begin() + std::ptrdiff_t(first[k]),
                              mPolygonOf.begin() + std::ptrdiff_t(first[k] + made[k]),
                              mPolygonOf.begin() + std::ptrdiff_t(written));
            }
            written += made[k];
        }
        mCorners.resize(written * 3);
        if (mNeedPolygons) mPolygonOf.resize(written);
    }

    // Triangulates polygons [from, end), their triangles from triangle
    // `written` on; answers how many it made.
    size_t planPolygons(size_t from, size_t end, size_t written)
    {
        const std::vector<int>& starts = mMesh->PolygonStarts();
        const std::vector<int>& pv = mMesh->PolygonVertexStorage();
        const std::vector<FbxVector4>& cps = mMesh->ControlPointStorage();
        std::vector<double> points;
        std::vector<int> made;
        OutlineScratch scratch;
        const size_t start = written;
        for (size_t p = from; p < end; ++p) {
            const int begin = starts[p], n = starts[p + 1] - begin;
            if (n < 3) continue;
            int count = 1;
            int triangle[2][3] = {{0, 1, 2}, {0, 0, 0}};
            const int* local = triangle[0];
            if (n > 3) {
                // An outside control point stands at the origin.
                if (points.size() < size_t(n) * 3) points.resize(size_t(n) * 3);
                for (int k = 0; k < n; ++k) {
                    int cp = pv[size_t(begin + k)];
                    double* at = &points[size_t(k) * 3];
                    if (cp >= 0 && cp < int(cps.size()))
                        for (int c = 0; c < 3; ++c) at[c] = cps[size_t(cp)][c];
                    else at[0] = at[1] = at[2] = 0.0;
                }
                int(*out)[3] = triangle;
                if (n > 4) {
                    if (made.size() < size_t(n - 2) * 3) made.resize(size_t(n - 2) * 3);
                    out = reinterpret_cast<int(*)[3]>(made.data());
                    local = made.data();
                }
                count = triangulateOutline(reinterpret_cast<const double(*)[3]>(points.data()), n, out, scratch);
            }
            for (int t = 0; t < count; ++t) {
                if (mNeedPolygons) mPolygonOf[written] = int(p);
                for (int c = 0; c < 3; ++c) mCorners[written * 3 + size_t(c)] = begin + local[t * 3 + c];
                ++written;
            }
        }
        return written - start;
    }

    // The old edges by their control-point pairs (the first edge of a pair
    // kept), and the new edges in the order the triangles first run along
    // them, each with the old edge it continues (-1 for a new inner edge).
    void planEdges()
    {
        const std::vector<int>& starts = mMesh->PolygonStarts();
        const std::vector<int>& pv = mMesh->PolygonVertexStorage();
        const std::vector<int>& edges = mMesh->EdgeStorage();
        const int polygons = mMesh->GetPolygonCount();
        std::vector<int> polygonOf(pv.size(), 0);
        for (int p = 0; p < polygons; ++p)
            for (int k = starts[size_t(p)]; k < starts[size_t(p) + 1]; ++k) polygonOf[size_t(k)] = p;
        std::unordered_map<uint64_t, int> oldEdges;
        oldEdges.reserve(edges.size());
        for (size_t e = 0; e < edges.size(); ++e) {
            int corner = edges[e];
            if (corner < 0 || corner >= int(pv.size())) continue;
            int p = polygonOf[size_t(corner)];
            int next = corner + 1 < starts[size_t(p) + 1] ? corner + 1 : starts[size_t(p)];
            oldEdges.emplace(edgeKey(pv[size_t(corner)], pv[size_t(next)]), int(e));
        }
        std::unordered_set<uint64_t> seen;
        seen.reserve(mCorners.size());
        for (size_t t = 0; t < mCorners.size(); t += 3)
            for (size_t c = 0; c < 3; ++c) {
                uint64_t key = edgeKey(pv[size_t(mCorners[t + c])], pv[size_t(mCorners[t + (c + 1) % 3])]);
                if (!seen.insert(key).second) continue;
                mNewEdges.push_back(key);
                auto old = oldEdges.find(key);
                mByEdge.push_back(old == oldEdges.end() ? -1 : old->second);
            }
    }

    template <class T>
    void remapElement(FbxLayerElementTemplate<T>* e)
    {
        switch (e->GetMappingMode()) {
        case FbxLayerElement::eByPolygon: remapArray(e, mPolygonOf); break;
        case FbxLayerElement::eByPolygonVertex: remapArray(e, mCorners); break;
        case FbxLayerElement::eByEdge:
            if (mRemapEdges) remapArray(e, mByEdge);
            break;
        default: break;  // by control point, all same, none: unchanged
        }
    }

    void rebuildPolygons()
    {
        std::vector<int>& pv = mMesh->PolygonVertexStorage();
        std::vector<int>& starts = mMesh->PolygonStartStorage();
        std::vector<int>& corners = mCorners;
        const size_t triangles = corners.size() / 3;
        std::vector<int> newStarts(triangles + 1);
        const size_t piece = kPiecePolygons * 3;
        inPieces((triangles + piece - 1) / piece, [&](size_t k) {
            for (size_t t = k * piece; t < std::min(triangles, (k + 1) * piece); ++t) {
                for (size_t c = t * 3; c < t * 3 + 3; ++c) corners[c] = pv[size_t(corners[c])];
                newStarts[t] = int(t * 3);
            }
        });
        newStarts[triangles] = int(triangles * 3);
        if (mRemapEdges) {
            // Each new edge starts at the first corner that runs along it.
            std::unordered_map<uint64_t, int> firstCorner;
            firstCorner.reserve(mNewEdges.size());
            for (size_t k = 0; k < corners.size(); ++k) {
                size_t triStart = k - k % 3;
                int next = corners[triStart + (k % 3 + 1) % 3];
                firstCorner.emplace(edgeKey(corners[k], next), int(k));
            }
            std::vector<int>& edges = mMesh->EdgeStorage();
            edges.clear();
            edges.reserve(mNewEdges.size());
            for (uint64_t e : mNewEdges) edges.push_back(firstCorner[e]);
        }
        pv.swap(corners);
        starts.swap(newStarts);
        std::vector<int>().swap(corners);
    }

    // Runs task(0) to task(pieces - 1), on a few threads when there are
    // many; out of memory in any of them comes out as std::bad_alloc.
    template <class Task>
    void inPieces(size_t pieces, Task task)
    {
        const unsigned threads = pieces < 4 ? 1u : std::min(kPlanThreads, fbx_doc_detail::coreCount());
        if (threads == 1) {
            for (size_t k = 0; k < pieces; ++k) task(k);
            return;
        }
        std::vector<uint64_t> weights(pieces, 1);
        size_t failed = fbx_doc_detail::runTasks(weights, threads, [&](size_t k, unsigned) {
            try {
                task(k);
                return true;
            } catch (const std::bad_alloc&) {
                return false;
            } catch (const std::length_error&) {
                return false;
            }
        });
        if (failed < pieces) throw std::bad_alloc();
    }

    FbxMesh* mMesh;
    bool mNeedPolygons = false;
    bool mRemapEdges = false;
    // Per new triangle corner: its old polygon-vertex index (its
    // control point once the polygons are rebuilt).
    std::vector<int> mCorners;
    // Per new triangle: its old polygon (only when an element maps by
    // polygon).
    std::vector<int> mPolygonOf;
    std::vector<uint64_t> mNewEdges;
    std::vector<int> mByEdge;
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
    OutlineScratch scratch;
    return triangulateOutline(p, n, out, scratch);
}

bool FbxGeometryConverter::TriangulateInPlace(FbxMesh* mesh)
{
    if (!mesh) return false;
    const std::vector<int>& starts = mesh->PolygonStarts();
    bool allTriangles = true;
    for (size_t p = 0; p + 1 < starts.size() && allTriangles; ++p) allTriangles = starts[p + 1] - starts[p] == 3;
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
