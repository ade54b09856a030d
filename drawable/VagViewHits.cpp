// The region query of a body; see VagViewVolume.h.
#include "drawable/VagViewVolume.h"

#include "drawable/VagBody.h"
#include "drawable/VagElement.h"
#include "drawable/VagVertex.h"
#include "geometry/VtPlaneSplitter.h"

#include <algorithm>
#include <cmath>

namespace {

// Finds which elements and vertices of a body fall in a view's rectangle. The element pass, run
// when a callback is given, clips polygons and strip triangles through VagClipElementToView and
// line segments through clipSegment, then hands what is left to Reporter, which turns a
// device-space outline into a hit. The vertex pass follows and fills the output list; a caller may
// ask for either pass or both.
struct Reporter {
    const VagViewHitCallback& callback;
    VtCoordSystem inverse;
    bool invertible = false;

    explicit Reporter(const VagViewHitCallback& c) : callback(c)
    {
        if (!c.matrix) return;
        VtCoordSystemInvert(inverse, *c.matrix);
        VtCoordSystem check;
        // The inverse is tested by multiplying it back: an entry more than 1e-3 off the identity,
        // or not finite, clears invertible, and centroids then stay in device space.
        VtCoordSystemMultiply(check, *c.matrix, inverse);
        invertible = true;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (!std::isfinite(check.m[i][j]) || std::fabs(check.m[i][j] - (i == j ? 1.0f : 0.0f)) > 1e-3f)
                    invertible = false;
    }

    void report(Vag_BodyElement* e, int index, const VtPoint& normal, const std::vector<VtPoint>& outline) const
    {
        if (!callback.callback || outline.empty()) return;
        VtPoint mean(0, 0, 0);
        for (const VtPoint& p : outline) {
            mean.x += p.x;
            mean.y += p.y;
            mean.z += p.z;
        }
        const float n = float(outline.size());
        mean = VtPoint(mean.x / n, mean.y / n, mean.z / n);
        VagViewHit hit;
        hit.word1 = callback.word1;
        hit.word2 = callback.word2;
        hit.element = e;
        hit.elementIndex = index;
        hit.normal = normal;
        hit.centroid = mean;
        if (invertible) {
            const float v[4] = {mean.x, mean.y, mean.z, 1.0f};
            float r[4];
            VtCoordSystemTransformHomogeneous(r, v, inverse);
            // Undoing a perspective matrix can give a w other than 1, hence the division; at w 0
            // the device-space mean set above stays.
            if (r[3] != 0) hit.centroid = VtPoint(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
        }
        hit.depth = mean.z;
        hit.outline = &outline;
        callback.callback(hit, callback.user);
    }
};

// Liang-Barsky against the rectangle; false when nothing is left.
bool clipSegment(VtPoint& a, VtPoint& b, const VagViewVolume& v)
{
    // The kept part runs from t0 to t1 on the way from a to b. A negative p means the segment
    // enters across that side and can only raise t0; a positive p means it leaves and can only
    // lower t1. From x -3 to 1 with xmin -1, p is -4 and q is -2, so t0 becomes 0.5, where x is
    // -1.
    float t0 = 0, t1 = 1;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {a.x - v.xmin, v.xmax - a.x, a.y - v.ymin, v.ymax - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            // Parallel to this side, so there is no crossing; a negative q puts the whole segment
            // outside.
            if (q[i] < 0) return false;
            continue;
        }
        const float t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    const VtPoint a0 = a;
    a = VtPoint(a0.x + t0 * dx, a0.y + t0 * dy, a0.z + t0 * (b.z - a0.z));
    b = VtPoint(a0.x + t1 * dx, a0.y + t1 * dy, a0.z + t1 * (b.z - a0.z));
    return true;
}

void lineHits(const Reporter& r, VagLine* line, int index, const VagViewVolume& v)
{
    for (size_t j = 0; j + 1 < line->verts.size(); ++j) {
        if (!line->verts[j] || !line->verts[j + 1]) continue;
        VtPoint a = line->verts[j]->position(), b = line->verts[j + 1]->position();
        VtPoint pa = VagProjectPoint(a, v.matrix), pb = VagProjectPoint(b, v.matrix);
        // A segment with an end at or beyond the far plane is dropped whole, not cut. The negated
        // test drops NaN as well.
        if (!(pa.z < 1) || !(pb.z < 1)) continue;
        if (!(pa.z > -1) && !(pb.z > -1)) continue;
        if (!(pa.z > -1) || !(pb.z > -1)) {
            // The cut is made in object space because an end behind the eye projects to the fixed
            // point (0, 0, -2), which cannot be interpolated.
            VtPoint ca, cb;
            if (!VtClipSegmentByPlane(ca, cb, a, b, v.nearPoint, v.nearNormal)) continue;
            pa = VagProjectPoint(ca, v.matrix);
            pb = VagProjectPoint(cb, v.matrix);
        }
        if (!clipSegment(pa, pb, v)) continue;
        r.report(line, index, VtPoint(0, 0, 0), std::vector<VtPoint>{pa, pb});
    }
}

void stripHits(const Reporter& r, VagTMesh* mesh, int index, const VagViewVolume& v, bool cull)
{
    std::vector<VtPoint> outline;
    const std::vector<std::array<int, 3>> triangles = VagStripTriangles(mesh->swapFlags, mesh->numVertices());
    for (const std::array<int, 3>& t : triangles) {
        VagVertex* tri[3] = {mesh->verts[size_t(t[0])], mesh->verts[size_t(t[1])], mesh->verts[size_t(t[2])]};
        if (!VagClipElementToView(outline, tri, 3, v, cull)) continue;
        const size_t k = size_t(t[2]);
        // Stored normals are indexed by the triangle's third vertex; past the end of the array the
        // normal is computed from the corners.
        const VtPoint normal = k < mesh->faceNormals.size() ? mesh->faceNormals[k] : VagNewellNormal(tri, 3);
        r.report(mesh, index, normal, outline);
    }
}

}  // namespace

void VagCollectInViewVolume(std::vector<VagVertexHit>* vertexHits, VagBody& body, const VagViewVolume& v,
                            bool cullBackFaces, const VagViewHitCallback* callback)
{
    if (callback) {
        const Reporter r(*callback);
        std::vector<VtPoint> outline;
        const int count = std::min(body.elementCount, int(body.elements.size()));
        for (int e = 0; e < count; ++e) {
            Vag_BodyElement* element = body.elements[size_t(e)];
            if (!element) continue;
            switch (element->type) {
            case VagPolygonType:
            case VagTexturedPolygonType: {
                VagPolygon* p = static_cast<VagPolygon*>(element);
                if (VagClipElementToView(outline, p->verts.data(), p->numVertices(), v, cullBackFaces))
                    r.report(p, e, p->faceNormal, outline);
                break;
            }
            case VagTMeshType:
            case VagTexturedTMeshType:
                stripHits(r, static_cast<VagTMesh*>(element), e, v, cullBackFaces);
                break;
            case VagLineType:
                lineHits(r, static_cast<VagLine*>(element), e, v);
                break;
            default:
                break;
            }
        }
    }
    if (!vertexHits) return;
    vertexHits->clear();
    for (VagVertex* x : body.vertices) {
        if (!x) continue;
        const float h[4] = {x->x, x->y, x->z, 1.0f};
        float c[4];
        // VagProjectPoint would not do here: its (0, 0, -2) for a point behind the eye passes the
        // x and y test of a rectangle around the origin.
        VtCoordSystemTransformHomogeneous(c, h, v.matrix);
        if (!(c[3] > 0)) continue;  // behind the eye
        const VtPoint p(c[0] / c[3], c[1] / c[3], c[2] / c[3]);
        if (p.x >= v.xmin && p.x <= v.xmax && p.y >= v.ymin && p.y <= v.ymax) vertexHits->push_back({x, p.z});
    }
}
