/*
 * Reads, writes, copies and compares one flexible polygon and computes its normal. read() and
 * write() keep the same field order: body id, material id, vertex count, other body id, then the
 * vertices. Failures are pushed onto vtMessages and not returned, so a caller looks at the top of
 * that stack after each call.
 */
#include "model/VaFlexiblePolygon.h"

#include "model/VaLegacyText.h"
#include "toolkit/VtMessage.h"

#include <cmath>

VaFlexiblePolygon& VaFlexiblePolygon::operator=(const VaFlexiblePolygon& other)
{
    if (this == &other) return *this;
    bodyId = other.bodyId;
    otherBodyId = other.otherBodyId;
    materialId = other.materialId;
    vertexArray.setLength(other.vertexArray.count());
    for (int i = 0; i < other.vertexArray.count(); ++i) vertexArray[i] = other.vertexArray[i];
    return *this;
}

VtPoint VaFlexiblePolygon::normal() const
{
    float nx = 0, ny = 0, nz = 0;
    // The triples do not wrap round to the first vertex. For P (1,0,0), M (0,0,0), Q (0,1,0) the
    // sum is (0,0,-1); fewer than three vertices leave it at zero.
    for (int i = 0; i + 2 < vertexArray.count(); ++i) {
        const VtPoint& p = vertexArray[i];
        const VtPoint& m = vertexArray[i + 1];
        const VtPoint& q = vertexArray[i + 2];
        float ax = p.x - m.x, ay = p.y - m.y, az = p.z - m.z;
        float bx = q.x - m.x, by = q.y - m.y, bz = q.z - m.z;
        nx += by * az - bz * ay;
        ny += bz * ax - bx * az;
        nz += bx * ay - by * ax;
    }
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Written as a negated test so that a NaN length also gives the zero vector.
    if (!(len > 0)) return VtPoint(0, 0, 0);
    return VtPoint(nx / len, ny / len, nz / len);
}

void VaFlexiblePolygon::read(std::istream& is)
{
    if (!VaReadRecordIds(is, bodyId, materialId)) return;
    int n;
    if (!(is >> n) || n < 0 || n > VaMaxRecordVertices) {
        VtGlobalError("Unable to read number of vertices.");
        return;
    }
    if (!(is >> otherBodyId)) {
        VtGlobalError("Unable to read other body id.");
        return;
    }
    // Grown as the vertices are read: a count larger than the text gives a
    // read error, not a huge allocation.
    vertexArray.clear();
    for (int i = 0; i < n; ++i) {
        vertexArray.setLength(VaReadGrowth(i, vertexArray.count(), n));
        vertexArray[i].read(is);
        if (is.fail()) {
            VtGlobalError("Unable to read flexible vertex.");
            return;
        }
        // Reached when the stream is still good but the vertex pushed an error of its own; no
        // second message is added. The vertices read so far stay in the array.
        if (vtMessages.topIsError()) return;
    }
}

void VaFlexiblePolygon::write(std::ostream& os) const
{
    os.setf(std::ios::fixed, std::ios::floatfield);
    os << "f   " << bodyId << "   " << materialId << "   " << vertexArray.count() << "   " << otherBodyId << "\n";
    if (os.fail()) {
        VtGlobalError("Unable to write body id, material id, numberof vertices, and other body id.");
        return;
    }
    for (int i = 0; i < vertexArray.count(); ++i) {
        vertexArray[i].write(os);
        if (vtMessages.topIsError()) {
            VtGlobalError("Unable to write flexible vertex.");
            return;
        }
    }
}

bool VaFlexiblePolygonEqual(const VaFlexiblePolygon& a, const VaFlexiblePolygon& b)
{
    if (a.bodyId != b.bodyId || a.materialId != b.materialId || a.otherBodyId != b.otherBodyId ||
        a.vertexArray.count() != b.vertexArray.count())
        return false;
    // The mode is compared here, next to the vertex comparison, and the first difference ends the
    // loop.
    for (int i = 0; i < a.vertexArray.count(); ++i)
        if (a.vertexArray[i].mode != b.vertexArray[i].mode || !VaVertexEqual(a.vertexArray[i], b.vertexArray[i]))
            return false;
    return true;
}
