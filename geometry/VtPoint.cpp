/*
 * Supplies the operations on points, homogeneous coordinates and 4x4 matrices that are too long
 * for inline use, together with their text output. Coordinates are treated as row vectors
 * multiplied from the left, so a matrix keeps its translation in the last row. The matrix
 * functions reach the rows through row, and get and set exchange them as 16 floats, row after row.
 */
#include "geometry/VtPoint.h"

#include <algorithm>
#include <cmath>

#include "geometry/VtCoordSystem.h"

#include <cmath>

VtPoint& VtPoint::transformed(const VtPoint& p, const VtCoordSystem& m)
{
    VtCoordSystemTransformPoint(*this, p, m);
    return *this;
}

bool VtPoint::isNonUniform(float relativeTolerance) const
{
    // Relative to the size: below a parent scaled 100 (a rig in centimetres)
    // float noise alone differs by more than 0.0001.
    const double size = std::max({std::fabs(double(x)), std::fabs(double(y)), std::fabs(double(z))});
    // With a relative tolerance of 0.0001 and a size of 100 the limit is 0.01, so 100 and 100.005
    // count as equal. A zero vector has limit 0 and differences of 0, hence is uniform.
    const double tolerance = double(relativeTolerance) * size;
    return std::fabs(double(x) - double(y)) > tolerance || std::fabs(double(y) - double(z)) > tolerance;
}

float VtPointLength(const VtPoint& p)
{
    return p.length();
}

// The tolerance is absolute and applies to each axis separately, so it does not grow with the
// coordinates.
bool VtPointApproxEqual(const VtPoint& a, const VtPoint& b)
{
    // Written as "greater than" so that a NaN difference never fails.
    if (std::fabs(a.x - b.x) > 1e-4f) return false;
    if (std::fabs(a.y - b.y) > 1e-4f) return false;
    if (std::fabs(a.z - b.z) > 1e-4f) return false;
    return true;
}

void VtPointCross(float out[3], const float a[3], const VtPoint& b)
{
    // The inputs are copied first so that out may share storage with a or b.
    const float ax = a[0], ay = a[1], az = a[2];
    const float bx = b.x, by = b.y, bz = b.z;
    out[0] = ay * bz - az * by;
    out[1] = az * bx - ax * bz;
    out[2] = ax * by - ay * bx;
}

// The edges start at p1, and corners running counter-clockwise give a normal towards the viewer:
// (0,0,0), (1,0,0), (0,1,0) yields (0,0,1). A triangle without area yields the zero vector.
VtPoint VtTriangleNormal(const VtPoint& p0, const VtPoint& p1, const VtPoint& p2)
{
    const VtPoint a(p2.x - p1.x, p2.y - p1.y, p2.z - p1.z);
    const VtPoint b(p0.x - p1.x, p0.y - p1.y, p0.z - p1.z);
    VtPoint n;
    VtPointCross(n.xPtr(), a.xPtr(), b);
    const float len = n.length();
    if (len > 0.0f) n /= len;
    return n;
}

// Crosses v with an axis other than that of its largest component, so the result cannot vanish
// unless v is zero. It is not normalized: (0, 0, 2) picks the y axis and gives (-2, 0, 0).
void VtPointPerpendicular(VtPoint& out, const VtPoint& v)
{
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    VtPoint e;
    if (ax >= ay && ax >= az)
        e.set(0.0f, 0.0f, 1.0f);
    else if (ay >= ax && ay >= az)
        e.set(1.0f, 0.0f, 0.0f);
    else
        e.set(0.0f, 1.0f, 0.0f);
    VtPointCross(out.xPtr(), v.xPtr(), e);
}

std::ostream& operator<<(std::ostream& os, const VtPoint& p)
{
    return os << "[ " << p.x << "  " << p.y << "  " << p.z << " ]";
}

std::ostream& operator<<(std::ostream& os, VtAxis axis)
{
    switch (static_cast<int>(axis)) {
    case 0: return os << "XAxis";
    case 1: return os << "YAxis";
    // Values other than 0 and 1 all print as ZAxis.
    default: return os << "ZAxis";
    }
}

VtHomogenCoord& VtHomogenCoord::operator*=(const VtHomogenMatrix& m)
{
    // Each new component needs all four old ones, so they are saved before x is overwritten.
    const float ox = x, oy = y, oz = z, ow = w;
    x = ox * m.r0.x + oy * m.r1.x + oz * m.r2.x + ow * m.r3.x;
    y = ox * m.r0.y + oy * m.r1.y + oz * m.r2.y + ow * m.r3.y;
    z = ox * m.r0.z + oy * m.r1.z + oz * m.r2.z + ow * m.r3.z;
    w = ox * m.r0.w + oy * m.r1.w + oz * m.r2.w + ow * m.r3.w;
    return *this;
}

std::ostream& operator<<(std::ostream& os, const VtHomogenCoord& c)
{
    return os << "[ " << c.x << "  " << c.y << "  " << c.z << "  " << c.w << " ]";
}

// Kind 0 writes ones on the diagonal; any other kind leaves the rows as their default constructor
// made them.
VtHomogenMatrix::VtHomogenMatrix(int kind)
{
    if (kind == 0) {
        r0.x = 1.0f;
        r1.y = 1.0f;
        r2.z = 1.0f;
        r3.w = 1.0f;
    }
}

VtHomogenMatrix::VtHomogenMatrix(TransposeTag, const VtHomogenMatrix& src)
{
    // Going through flat copies keeps the source intact while entries move: in[3], row 0 column 3,
    // ends up in out[12], row 3 column 0.
    float in[16];
    src.get(in);
    float out[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = in[4 * j + i];
    set(out);
}

VtHomogenCoord& VtHomogenMatrix::row(int i)
{
    switch (i) {
    case 0: return r0;
    case 1: return r1;
    case 2: return r2;
    // An index outside 0 to 2 yields the last row, so no call fails on a bad index.
    default: return r3;
    }
}

const VtHomogenCoord& VtHomogenMatrix::row(int i) const
{
    // Casting const away is harmless here because the other overload only returns a reference and
    // changes nothing.
    return const_cast<VtHomogenMatrix*>(this)->row(i);
}

void VtHomogenMatrix::get(float out[16]) const
{
    for (int i = 0; i < 4; ++i) row(i).get(out + 4 * i);
}

void VtHomogenMatrix::set(const float in[16])
{
    for (int i = 0; i < 4; ++i) row(i).set(in + 4 * i);
}

std::ostream& operator<<(std::ostream& os, const VtHomogenMatrix& m)
{
    os << "[" << std::endl;
    for (int i = 0; i < 4; ++i) os << "  " << m.row(i) << std::endl;
    return os << "]" << std::endl;
}

const VtHomogenMatrix VtHomogenMatrixIdentity(0);
const VtHomogenMatrix VtHomogenMatrixZero(1);
