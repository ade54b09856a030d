/*
 * Answers geometric questions about polygons, point lists, segments and rays, keeping no state
 * between calls. Two functions combine the smaller ones: the closest-point search walks a fan of
 * triangles, projects the point into each plane and falls back to the edges, while the
 * triangulation cuts one corner after another from a linked ring of vertex indices. Both rest on
 * normals whose direction follows the vertex order, so that order also decides the sign of the
 * signed distance. Degenerate shapes are recognised by exact comparison with zero, without a
 * tolerance.
 */
#include "geometry/VtPointArray.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

inline VtPoint sub(const VtPoint& a, const VtPoint& b)
{
    return VtPoint(a.x - b.x, a.y - b.y, a.z - b.z);
}

inline VtPoint add(const VtPoint& a, const VtPoint& b)
{
    return VtPoint(a.x + b.x, a.y + b.y, a.z + b.z);
}

inline float dot(const VtPoint& a, const VtPoint& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline VtPoint cross(const VtPoint& a, const VtPoint& b)
{
    VtPoint r;
    VtPointCross(r.xPtr(), a.xPtr(), b);
    return r;
}

inline float squaredDistance(const VtPoint& a, const VtPoint& b)
{
    const VtPoint d = sub(a, b);
    return dot(d, d);
}

const float kFloatMax = 3.4028235e38f;

} // namespace

// Before the division each component is twice the signed area of the polygon's projection along
// that axis. For the unit square (0,0), (1,0), (1,1), (0,1) in the xy plane only the third edge
// adds to z, (1 - 0) * (1 + 1) = 2, so a counterclockwise ring faces +z. Summing over all edges
// means that collinear leading vertices do no harm.
VtPoint VtPolygonNormal(const VtArray<VtPoint>& poly)
{
    const int n = poly.count();
    VtPoint normal;
    for (int i = 0; i < n; ++i) {
        const VtPoint& a = poly[i];
        const VtPoint& b = poly[(i + 1) % n];
        normal.x += (a.y - b.y) * (a.z + b.z);
        normal.y += (a.z - b.z) * (a.x + b.x);
        normal.z += (a.x - b.x) * (a.y + b.y);
    }
    const float len = normal.length();
    if (len == 0.0f) return VtPoint();
    return normal /= len;
}

bool VtPointInPolygon2D(const VtArray<VtPoint2D>& poly, const VtPoint2D& p)
{
    const int n = poly.count();
    bool inside = false;
    for (int i = 0, prev = n - 1; i < n; prev = i++) {
        const VtPoint2D& u = poly[prev];
        const VtPoint2D& v = poly[i];
        // Counts the edges that a ray from p towards +x crosses. One end must lie strictly above
        // p.y and the other not, so a vertex exactly at that height is not counted twice, and a
        // horizontal edge drops out before the division by v.y - u.y.
        if ((u.y > p.y) != (v.y > p.y) && p.x < (v.x - u.x) * (p.y - u.y) / (v.y - u.y) + u.x)
            inside = !inside;
    }
    return inside;
}

void VtPointArraySetBoxCorners(VtArray<VtPoint>& corners, float xmin, float ymin, float zmin,
                               float xmax, float ymax, float zmax)
{
    const int n = std::min(corners.count(), 8);
    // The bits of k select the maxima: k = 5 is binary 101 and gives (xmax, ymin, zmax).
    for (int k = 0; k < n; ++k)
        corners[k].set((k & 1) ? xmax : xmin, (k & 2) ? ymax : ymin, (k & 4) ? zmax : zmin);
}

namespace {

void widenBounds(float* xmin, float* xmax, float* ymin, float* ymax, float* zmin, float* zmax,
                 const VtArray<VtPoint>& points, int from)
{
    // Minimum and maximum are tested independently, not with else: when the limits start out
    // reversed, the first point has to set both.
    for (int i = from; i < points.count(); ++i) {
        const VtPoint& p = points[i];
        if (p.x < *xmin) *xmin = p.x;
        if (p.x > *xmax) *xmax = p.x;
        if (p.y < *ymin) *ymin = p.y;
        if (p.y > *ymax) *ymax = p.y;
        if (p.z < *zmin) *zmin = p.z;
        if (p.z > *zmax) *zmax = p.z;
    }
}

} // namespace

void VtPointArrayBounds(float* xmin, float* xmax, float* ymin, float* ymax, float* zmin,
                        float* zmax, const VtArray<VtPoint>& points)
{
    if (points.count() == 0) return;
    const VtPoint& p = points[0];
    *xmin = *xmax = p.x;
    *ymin = *ymax = p.y;
    *zmin = *zmax = p.z;
    widenBounds(xmin, xmax, ymin, ymax, zmin, zmax, points, 1);
}

// An empty array leaves each minimum above its maximum, which tells it apart from a box around
// real points.
void VtPointArrayBoundsOrEmpty(float* xmin, float* xmax, float* ymin, float* ymax, float* zmin,
                               float* zmax, const VtArray<VtPoint>& points)
{
    *xmin = *ymin = *zmin = kFloatMax;
    *xmax = *ymax = *zmax = -kFloatMax;
    widenBounds(xmin, xmax, ymin, ymax, zmin, zmax, points, 0);
}

void VtPointArrayWeightedCentroid(VtPoint& out, const VtArray<VtPoint>& points,
                                  const VtArray<float>& weights)
{
    const int n = std::min(points.count(), weights.count());
    float sx = 0, sy = 0, sz = 0, sw = 0;
    for (int i = 0; i < n; ++i) {
        const float w = weights[i];
        sx += w * points[i].x;
        sy += w * points[i].y;
        sz += w * points[i].z;
        sw += w;
    }
    // The used weights must not sum to 0. With x values 0 and 4 and weights 1 and 3 the result is
    // 12 / 4 = 3.
    out.set(sx / sw, sy / sw, sz / sw);
}

bool VtPointArrayFirstTriangleHasArea(const VtArray<VtPoint>& points)
{
    if (points.count() < 3) return false;
    return cross(sub(points[1], points[0]), sub(points[2], points[0])).length() > 0.0f;
}

VtPoint VtClosestPointOnSegment(const VtPoint& a, const VtPoint& b, const VtPoint& p)
{
    const VtPoint d = sub(b, a);
    const float len = dot(d, d);
    if (len == 0.0f) return a;
    const float t = dot(sub(p, a), d) / len;
    if (t < 0.0f) return a;
    if (t > 1.0f) return b;
    return add(a, d * t);
}

VtPoint2D VtClosestPointOnSegment2D(const VtPoint2D& a, const VtPoint2D& b, const VtPoint2D& p)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = dx * dx + dy * dy;
    if (len == 0.0f) return a;
    const float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len;
    if (t < 0.0f) return a;
    if (t > 1.0f) return b;
    return VtPoint2D(a.x + t * dx, a.y + t * dy);
}

void VtTriangleBarycentric(VtPoint& out, const float p[3], const float tri[9])
{
    const VtPoint t0(tri[0], tri[1], tri[2]), t1(tri[3], tri[4], tri[5]), t2(tri[6], tri[7], tri[8]);
    const VtPoint n = VtTriangleNormal(t0, t1, t2);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    int u, v;
    // Dropping the coordinate with the largest normal component keeps the projected triangle from
    // collapsing to a line. The projection scales all areas alike, so the weights stay those of
    // the 3D triangle.
    if (az > ax && az > ay) {
        u = 0;
        v = 1;
    } else if (ay > ax) {
        u = 2;
        v = 0;
    } else {
        u = 1;
        v = 2;
    }
    const float* T0 = tri;
    const float* T1 = tri + 3;
    const float* T2 = tri + 6;
    // Twice the signed area of the projected triangle, so the triangle must have area. Its sign
    // cancels in the quotients, and either winding works. For (0,0), (1,0), (0,1) and p =
    // (0.25,0.25), h is 1 and the weights are 0.5, 0.25 and 0.25; a p outside gets a negative
    // weight.
    const float h = (T1[u] - T2[u]) * (T2[v] - T0[v]) - (T2[u] - T0[u]) * (T1[v] - T2[v]);
    out.x = ((T1[v] - T2[v]) * (p[u] - T2[u]) - (T1[u] - T2[u]) * (p[v] - T2[v])) / h;
    out.y = ((T2[v] - T0[v]) * (p[u] - T2[u]) - (T2[u] - T0[u]) * (p[v] - T2[v])) / h;
    out.z = 1.0f - (out.x + out.y);
}

// The normal need not be unit length, because its scale cancels, and t may be negative for a plane
// behind the origin. From (0,0,5) along (0,0,-1) to the plane z = 1, t is -(5 - 1) / -1 = 4. On
// false t is not written.
bool VtLinePlaneParameter(float* t, const VtPoint& origin, const VtPoint& dir,
                          const VtPoint& planePoint, const VtPoint& planeNormal)
{
    const float d = dot(dir, planeNormal);
    if (d == 0.0f) return false;
    *t = -(dot(origin, planeNormal) - dot(planeNormal, planePoint)) / d;
    return true;
}

bool VtRayCylinderIntersect(float* t, const VtPoint& origin, const VtPoint& dir, const VtPoint& a,
                            const VtPoint& b, float radius)
{
    const VtPoint axis = sub(b, a);
    const float height = axis.length();
    if (!(height > 0.0f)) return false;
    const VtPoint u = axis * (1.0f / height);
    VtPoint e1;
    VtPointPerpendicular(e1, u);
    // The perpendicular is not unit length for oblique axes; the frame must
    // be orthonormal for the radius test.
    e1.normalize();
    const VtPoint e2 = cross(u, e1);
    const VtPoint o = sub(origin, a);
    const float du = dot(dir, u), dp = dot(dir, e1), dq = dot(dir, e2);
    const float ou = dot(o, u), op = dot(o, e1), oq = dot(o, e2);
    const float J = dp * dp + dq * dq;
    const float I = 2.0f * (dp * op + dq * oq);
    const float disc = I * I - 4.0f * J * (op * op + oq * oq - radius * radius);
    // A ray parallel to the axis has J = 0 and I = 0, hence disc = 0, and leaves here before the
    // divisions by 2 J. A ray that merely touches the surface is rejected too.
    if (!(disc > 0.0f)) return false;
    const float root = std::sqrt(disc);
    float hit = (-I - root) / (2.0f * J);
    // The smaller root lies behind an origin that is inside the cylinder, so the larger one is
    // tried next.
    if (!(hit > 0.0f)) {
        hit = (root - I) / (2.0f * J);
        if (!(hit > 0.0f)) return false;
    }
    // Height of the hit above a, measured along the axis; hits exactly on either rim do not count.
    const float along = du * hit + ou;
    if (!(along > 0.0f && along < height)) return false;
    *t = hit;
    return true;
}

VtPoint VtPolygonClosestPoint(const VtArray<VtPoint>& poly, const VtPoint& p, float* signedDistance,
                              int triangle[3])
{
    float best = kFloatMax;
    VtPoint result;
    int recorded = -1;
    float recordedDistance = 0.0f;
    VtArray<VtPoint> tri(3);
    VtArray<VtPoint2D> tri2(3);
    for (int i = 2; i < poly.count(); ++i) {
        tri[0] = poly[0];
        tri[1] = poly[i - 1];
        tri[2] = poly[i];
        // Without area there is no normal to project along.
        if (!VtPointArrayFirstTriangleHasArea(tri)) continue;
        const VtPoint n = VtPolygonNormal(tri);
        const VtPoint q = sub(p, n * dot(sub(p, tri[0]), n));

        // Into 2D by dropping the coordinate the normal is largest in.
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        // The largest normal component marks the projection in which the triangle is widest. It
        // may reverse the winding, which the even-odd test ignores.
        auto flat = [&](const VtPoint& v) {
            if (ax > ay && ax > az) return VtPoint2D(v.y, v.z);
            if (ay > az) return VtPoint2D(v.x, v.z);
            return VtPoint2D(v.x, v.y);
        };
        for (int k = 0; k < 3; ++k) tri2[k] = flat(tri[k]);

        VtPoint candidate;
        if (VtPointInPolygon2D(tri2, flat(q))) {
            candidate = q;
        } else {
            // The projection falls outside, so the nearest point lies on the border. Distances are
            // taken from p itself, not from q.
            candidate = tri[2];
            float nearest = squaredDistance(candidate, p);
            const int edges[3][2] = {{2, 0}, {0, 1}, {1, 2}};
            for (const auto& e : edges) {
                const VtPoint c = VtClosestPointOnSegment(tri[e[0]], tri[e[1]], p);
                const float d = squaredDistance(c, p);
                if (d < nearest) {
                    nearest = d;
                    candidate = c;
                }
            }
        }
        const float dist = std::sqrt(squaredDistance(candidate, p));
        if (dist < best) {
            best = dist;
            result = candidate;
            recorded = i;
            // Only the part of the offset along the normal: for a p beside the polygon but level
            // with its plane this is 0, although best is not.
            recordedDistance = dot(sub(p, candidate), n);
        }
    }
    if (triangle) {
        triangle[0] = 0;
        triangle[1] = recorded - 1;
        triangle[2] = recorded;
    }
    if (signedDistance) *signedDistance = recordedDistance;
    return result;
}

namespace {

// The normal of the ring's remaining vertices, in ring order from start.
VtPoint ringNormal(const VtArray<VtPoint>& poly, const std::vector<int>& next, int start, int count)
{
    VtArray<VtPoint> ring(count);
    for (int i = 0, v = start; i < count; ++i, v = next[v]) ring[i] = poly[v];
    return VtPolygonNormal(ring);
}

// The convex corner with the shortest diagonal in one walk round the ring;
// -1 when no corner is convex.
int chooseCorner(const VtArray<VtPoint>& poly, const std::vector<int>& next, int start, int count,
                 const VtPoint& normal)
{
    // The value returned is the vertex before the corner to be cut, so the corner itself is
    // next[i]. On equal diagonals the first one met stays.
    int chosen = -1;
    float shortest = 0.0f;
    for (int n = 0, i = start; n < count; ++n, i = next[i]) {
        const int j = next[i], k = next[j];
        if (!(dot(normal, VtTriangleNormal(poly[i], poly[j], poly[k])) > 0.0f)) continue;
        const float diagonal = sub(poly[i], poly[k]).length();
        if (chosen < 0 || diagonal < shortest) {
            chosen = i;
            shortest = diagonal;
        }
    }
    return chosen;
}

} // namespace

// Each pass cuts one corner and emits one triangle in the polygon's vertex order. In a unit square
// all diagonals tie, so (0,1,2) goes first, and the ring 0, 2, 3 that is left gives (0,2,3).
void VtPointArrayTriangulate(const VtArray<VtPoint>& poly, VtArray<VtArray<int> >& triangles)
{
    const int n = poly.count();
    if (n < 3) {
        triangles.setLength(0);
        return;
    }
    // Room for the largest possible result, since a pass removes one vertex and stops at two; the
    // reference t below stays valid because the outer array is not resized within the loop.
    triangles.setLength(n - 2);
    std::vector<int> next(n);
    for (int i = 0; i < n; ++i) next[i] = (i + 1) % n;
    VtPoint normal = VtPolygonNormal(poly);
    int start = 0, remaining = n, produced = 0;
    while (remaining > 2) {
        int i = chooseCorner(poly, next, start, remaining, normal);
        if (i < 0) {
            // The rest of the ring may face another way than the whole polygon did. The new normal
            // stays in use for the following passes.
            normal = ringNormal(poly, next, start, remaining);
            i = chooseCorner(poly, next, start, remaining, normal);
            // Still no convex corner: the rest is collinear (or degenerate)
            // and gives no further triangle.
            if (i < 0) break;
        }
        const int j = next[i], k = next[j];
        VtArray<int>& t = triangles[produced++];
        t.setLength(3);
        t[0] = i;
        t[1] = j;
        t[2] = k;
        next[i] = k;
        --remaining;
        // The walks begin at start, which must still belong to the ring.
        if (j == start) start = k;
    }
    triangles.setLength(produced);
}

void VtPointArraySmooth(VtArray<VtPoint>& points)
{
    const int n = points.count();
    if (n < 5) return;
    // Results go to a copy, so that each point is computed from neighbours not yet smoothed.
    VtArray<VtPoint> smoothed(points);
    for (int i = 2; i <= n - 3; ++i) {
        const VtPoint& a = points[i - 2];
        const VtPoint& b = points[i - 1];
        const VtPoint& c = points[i];
        const VtPoint& d = points[i + 1];
        const VtPoint& e = points[i + 2];
        // Twice the estimate of c obtained by extending the line through e and d and the line
        // through a and b. Altogether the weights of a to e are -1/8, 1/2, 1/4, 1/2, -1/8, which
        // sum to 1: evenly spaced points on a line stay put, and a lone spike 0, 0, 8, 0, 0 drops
        // to 2.
        const VtPoint outer = add(sub(d * 2.0f, e), sub(b * 2.0f, a));
        const VtPoint inner = add(outer * 0.5f, c) * 0.5f;
        smoothed[i] = add(inner, add(d, b) * 0.5f) * 0.5f;
    }
    points = smoothed;
}
