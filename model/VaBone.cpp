/*
 * Reads, writes and compares bones, and builds the ring points that stand for a bone as a tube.
 * The bounds are taken from those same points, so they depend on the radius and n just as the tube
 * does. Stream errors end a read or write early, and a failed read leaves the fields already read
 * changed.
 */
#include "model/VaBone.h"

#include "geometry/VtPointArray.h"
#include "model/VaLegacyText.h"
#include "toolkit/VtMessage.h"

#include <cmath>

void VaBone::read(std::istream& is)
{
    if (!VaReadRecordIds(is, bodyId, materialId)) return;
    float p[3];
    if (!VaReadFloats(is, p, 3)) {
        VtGlobalError("Unable to read first bone coordinate.");
        return;
    }
    first.set(p[0], p[1], p[2]);
    if (!VaReadFloats(is, p, 3)) {
        VtGlobalError("Unable to read second bone coordinate.");
        return;
    }
    second.set(p[0], p[1], p[2]);
}

void VaBone::write(std::ostream& os) const
{
    os << "B  " << bodyId;
    if (os.fail()) {
        VtGlobalError("Unable to write body id.");
        return;
    }
    os << "  " << materialId << "\n";
    if (os.fail()) {
        VtGlobalError("Unable to write material id.");
        return;
    }
    os << first.x << "  " << first.y << "  " << first.z << "  ";
    if (os.fail()) {
        VtGlobalError("Unable to write first bone coordinate.");
        return;
    }
    os << second.x << "  " << second.y << "  " << second.z << "\n";
    if (os.fail()) VtGlobalError("Unable to write second bone coordinate.");
}

static VtPoint add(const VtPoint& a, const VtPoint& b) { return VtPoint(a.x + b.x, a.y + b.y, a.z + b.z); }

// A zero vector has no direction and comes back unchanged, which avoids a division by zero.
static VtPoint scaledTo(const VtPoint& v, float len)
{
    float l = v.length();
    return l > 0 ? v * (len / l) : v;
}

void VaBoneTubePoints(VtArray<VtPoint>& out, const VtPoint& first, const VtPoint& second, int n,
                      float radius)
{
    if (n < 0) n = 0;
    out.setLength(2 * n);
    VtPoint a = first, b = second;
    VtPoint d(second.x - first.x, second.y - first.y, second.z - first.z);
    VtPoint u, w;
    // Ends this close give no usable axis, so a short tube along z is made instead. With radius 2
    // the ends move 3 down and 3 up, and the rings have radius 3.
    if (d.length() < 1e-5f) {
        u.set(1.5f * radius, 0, 0);
        w.set(0, 1.5f * radius, 0);
        a.z -= 1.5f * radius;
        b.z += 1.5f * radius;
    } else {
        // u is perpendicular to the axis and w to both, so the two span the plane of the rings.
        VtPointPerpendicular(u, d);
        float c[3];
        VtPointCross(c, d.xPtr(), u);
        w.set(c[0], c[1], c[2]);
        u = scaledTo(u, radius);
        w = scaledTo(w, radius);
    }
    for (int i = 0; i < n; ++i) {
        // The half step puts points either side of the axis u: n = 4 gives 45, 135, 225 and 315
        // degrees.
        float angle = (i + 0.5f) * 6.2831855f / n;
        VtPoint ring = add(u * std::cos(angle), w * std::sin(angle));
        out[i] = add(a, ring);
        // Points i and n + i lie opposite each other along the tube.
        out[n + i] = add(b, ring);
    }
}

void VaBoneBounds(const VaBone& bone, float* xmin, float* xmax, float* ymin, float* ymax, float* zmin,
                  float* zmax, float radius, int n)
{
    VtArray<VtPoint> points;
    VaBoneTubePoints(points, bone.first, bone.second, n, radius);
    VtPointArrayBounds(xmin, xmax, ymin, ymax, zmin, zmax, points);
}

bool VaBoneEqual(const VaBone& a, const VaBone& b)
{
    return a.bodyId == b.bodyId && a.materialId == b.materialId && a.first == b.first &&
           a.second == b.second;
}
