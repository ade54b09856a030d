// View-volume culling; see VagViewVolume.h.
#include "drawable/VagViewVolume.h"

#include "drawable/VagBody.h"
#include "drawable/VagBone.h"
#include "drawable/VagVertex.h"
#include "geometry/VtPointArray.h"

#include <cmath>

namespace {

// Works out what a view shows of a polygon, an element, a body's box or a bone. VagNearPlane
// derives the object-space near plane from the matrix, and setMatrix stores it in the view, so
// setMatrix has to run before the clipping that relies on that plane. Outlines are projected, cut
// by the near plane in object space and projected again if they cross it, and then clipped to the
// screen rectangle in device space. The body and bone tests send their faces down this path one by
// one and stop at the first that shows, unless a collector wants them all.
bool finite(const VtPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Positive on the side the normal points to. The clipping uses only the sign and the ratio of two
// results, so there the length of the normal does not matter.
float signedDistance(const VtPoint& p, const VtPoint& point, const VtPoint& normal)
{
    return (p.x - point.x) * normal.x + (p.y - point.y) * normal.y + (p.z - point.z) * normal.z;
}

VtPoint lerp(const VtPoint& a, const VtPoint& b, float t)
{
    return VtPoint(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

// One Sutherland-Hodgman pass: keep where inside(p) >= 0.
template <class F>
std::vector<VtPoint> clipPass(const std::vector<VtPoint>& in, F inside)
{
    std::vector<VtPoint> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const VtPoint& a = in[i];
        const VtPoint& b = in[(i + 1) % in.size()];
        const float da = inside(a), db = inside(b);
        if (da >= 0) out.push_back(a);
        // The edge crosses the border. One distance is at least 0 and the other below it, so da -
        // db cannot be 0; with da 3 and db -1 the new point lies at 0.75 of the way from a to b. A
        // corner exactly on the border can come out twice.
        if ((da >= 0) != (db >= 0)) out.push_back(lerp(a, b, da / (da - db)));
    }
    return out;
}

// Each row gives the positions in the body's box array of a corner's x, y and z: entries 0 and 1
// are the x limits, 2 and 3 the y limits, 4 and 5 the z limits. kBoxFaces lists corner rows, and
// kBoxNormals runs parallel to it, so the three tables must change together.
const int kBoxCorners[8][3] = {{0, 2, 4}, {0, 3, 4}, {1, 3, 4}, {1, 2, 4}, {1, 3, 5}, {0, 3, 5}, {0, 2, 5}, {1, 2, 5}};
const int kBoxFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 6, 5, 1}, {2, 4, 7, 3}, {5, 4, 2, 1}, {6, 0, 3, 7}};
const float kBoxNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};

}  // namespace

void VagViewVolume::setMatrix(const VtCoordSystem& m)
{
    matrix = m;
    valid = VagNearPlane(m, nearPoint, nearNormal);
}

void VagVisibleFace::append(std::vector<VagVisibleFace>& collector, const std::vector<VtPoint>& outline,
                            const VtPoint& normal)
{
    collector.push_back(VagVisibleFace{outline, normal});
}

VtPoint VagProjectPoint(const VtPoint& p, const VtCoordSystem& m)
{
    const float v[4] = {p.x, p.y, p.z, 1.0f};
    float r[4];
    VtCoordSystemTransformHomogeneous(r, v, m);
    // The z of -2 lies before the near plane at -1, so a caller's z > -1 test counts the point as
    // behind. Its x and y carry no position. A NaN w ends here too.
    if (!(r[3] > 0)) return VtPoint(0, 0, -2);
    return VtPoint(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
}

bool VagNearPlane(const VtCoordSystem& m, VtPoint& point, VtPoint& normal)
{
    // Cleared first so that each early return of false leaves both outputs at 0.
    point = normal = VtPoint(0, 0, 0);
    VtCoordSystem inverse;
    VtCoordSystemInvert(inverse, m);
    // The inverse of the inverse must give m back: a singular matrix does not.
    VtCoordSystem check;
    VtCoordSystemMultiply(check, m, inverse);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(check.m[i][j]) || std::fabs(check.m[i][j] - (i == j ? 1.0f : 0.0f)) > 1e-3f)
                return false;
    // The near face's corners in device space, taken back through the inverse. Their order around
    // the ring decides which way the normal points, and the last one becomes the plane's point.
    const VtPoint corners[4] = {VtPoint(-1, 1, -1), VtPoint(1, 1, -1), VtPoint(1, -1, -1), VtPoint(-1, -1, -1)};
    VtArray<VtPoint> ring;
    for (const VtPoint& c : corners) {
        const float v[4] = {c.x, c.y, c.z, 1.0f};
        float r[4];
        VtCoordSystemTransformHomogeneous(r, v, inverse);
        if (r[3] == 0) return false;
        ring.append(VtPoint(r[0] / r[3], r[1] / r[3], r[2] / r[3]));
    }
    const VtPoint p = ring[3];
    const VtPoint n = VtPolygonNormal(ring);
    if (!finite(p) || !finite(n) || (n.x == 0 && n.y == 0 && n.z == 0)) return false;
    point = p;
    normal = n;
    return true;
}

bool VagClipPolygonByPlane(std::vector<VtPoint>& out, const std::vector<VtPoint>& polygon, const VtPoint& point,
                           const VtPoint& normal)
{
    if (polygon.empty()) return false;
    std::vector<VtPoint> cut =
        clipPass(polygon, [&](const VtPoint& p) { return signedDistance(p, point, normal); });
    // The pass keeps corners at distance 0, so a polygon that merely touches the plane or lies in
    // it would survive; at least one corner must be strictly on the normal's side.
    bool any = false;
    for (const VtPoint& p : polygon) any = any || signedDistance(p, point, normal) > 0;
    if (!any || cut.empty()) return false;
    out.swap(cut);
    return true;
}

// Each pass clips the result of the one before, z being interpolated along with x and y. A convex
// polygon gains at most one corner per pass, so a triangle can end with seven; an empty one stays
// empty.
void VagClipToRectangle(std::vector<VtPoint>& polygon, float xmin, float xmax, float ymin, float ymax)
{
    polygon = clipPass(polygon, [&](const VtPoint& p) { return p.x - xmin; });
    polygon = clipPass(polygon, [&](const VtPoint& p) { return xmax - p.x; });
    polygon = clipPass(polygon, [&](const VtPoint& p) { return p.y - ymin; });
    polygon = clipPass(polygon, [&](const VtPoint& p) { return ymax - p.y; });
}

void VagClipPolygonToView(std::vector<VtPoint>& out, const std::vector<VtPoint>& polygon, const VagViewVolume& v)
{
    out.clear();
    if (polygon.empty()) return;
    std::vector<VtPoint> projected;
    bool inFront = false, allInFront = true;
    for (const VtPoint& p : polygon) {
        projected.push_back(VagProjectPoint(p, v.matrix));
        const bool front = projected.back().z > -1;
        inFront = inFront || front;
        allInFront = allInFront && front;
    }
    if (!inFront) return;
    // Some corners are behind and may hold the fixed point from VagProjectPoint, so the cut starts
    // again from the object-space polygon. There is no far-plane cut: a face with z above 1 can
    // still show.
    if (!allInFront) {
        std::vector<VtPoint> cut;
        if (!VagClipPolygonByPlane(cut, polygon, v.nearPoint, v.nearNormal)) return;
        projected.clear();
        for (const VtPoint& p : cut) {
            projected.push_back(VagProjectPoint(p, v.matrix));
        }
    }
    VagClipToRectangle(projected, v.xmin, v.xmax, v.ymin, v.ymax);
    out.swap(projected);
}

bool VagClipElementToView(std::vector<VtPoint>& out, VagVertex* const* vertices, int count, const VagViewVolume& v,
                          bool cullBackFaces)
{
    out.clear();
    std::vector<VtPoint> positions, outline;
    bool inFront = false, behind = false;
    for (int i = 0; i < count; ++i) {
        if (!vertices[i]) return false;
        positions.push_back(vertices[i]->position());
        const VtPoint q = VagProjectPoint(positions.back(), v.matrix);
        if (!(q.z < 1)) return false;  // reaches the far plane, or not a number
        (q.z > -1 ? inFront : behind) = true;
        outline.push_back(q);
    }
    if (!inFront) return false;
    if (behind) {
        std::vector<VtPoint> cut;
        outline.clear();
        if (VagClipPolygonByPlane(cut, positions, v.nearPoint, v.nearNormal))
            for (const VtPoint& p : cut) outline.push_back(VagProjectPoint(p, v.matrix));
    }
    // Done after the near cut, when the outline has only real projections. The sum of the corner
    // turns is negative for a counter-clockwise outline with y up: (0, 0), (1, 0), (1, 1) gives -1
    // and is kept. Clockwise gives a positive sum and is culled; an edge-on outline gives 0 and
    // stays.
    if (cullBackFaces) {
        if (outline.size() < 3) return false;
        float s = 0;
        for (size_t i = 1; i + 1 < outline.size(); ++i) {
            const VtPoint& a = outline[i - 1];
            const VtPoint& b = outline[i];
            const VtPoint& c = outline[i + 1];
            s += (a.x - b.x) * (c.y - b.y) - (a.y - b.y) * (c.x - b.x);
        }
        if (s > 0) return false;
    }
    VagClipToRectangle(outline, v.xmin, v.xmax, v.ymin, v.ymax);
    out.swap(outline);
    return !out.empty();
}

namespace {

// One face against the view: true when the test may answer "visible" at
// once (no collector and something shows); with a collector a visible
// outline is kept with the face's normal.
bool faceShows(const std::vector<VtPoint>& face, const VtPoint& normal, const VagViewVolume& v,
               std::vector<VagVisibleFace>* collector)
{
    std::vector<VtPoint> out;
    VagClipPolygonToView(out, face, v);
    if (out.empty()) return false;
    if (!collector) return true;
    VagVisibleFace::append(*collector, out, normal);
    return false;
}

} // namespace

bool VagBody::isInViewVolume(const VagViewVolume& v, std::vector<VagVisibleFace>* collector)
{
    // A view without a usable near plane culls nothing.
    if (!v.valid) return true;
    if (!boxValid) updateBoundingBox();
    VtPoint corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = VtPoint(box[kBoxCorners[i][0]], box[kBoxCorners[i][1]], box[kBoxCorners[i][2]]);
    for (int f = 0; f < 6; ++f) {
        std::vector<VtPoint> face;
        for (int k = 0; k < 4; ++k) face.push_back(corners[kBoxFaces[f][k]]);
        if (faceShows(face, VtPoint(kBoxNormals[f][0], kBoxNormals[f][1], kBoxNormals[f][2]), v, collector)) return true;
    }
    // Faces are appended and the collector is not cleared here, so entries from before the call
    // also make this true.
    return collector && !collector->empty();
}

bool VagBone::isInViewVolume(const VagViewVolume& v, std::vector<VagVisibleFace>* collector) const
{
    if (!v.valid) return true;
    // Unlike the body's box test, this one goes through the bone's own polygons and passes on
    // their stored face normals.
    for (const VagPolygon* p : polygons) {
        std::vector<VtPoint> face;
        for (const VagVertex* corner : p->verts) face.push_back(corner->position());
        if (faceShows(face, p->faceNormal, v, collector)) return true;
    }
    return collector && !collector->empty();
}
