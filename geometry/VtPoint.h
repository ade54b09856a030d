// Value types of all geometry: the 3D point (also used as a direction, an
// axis, a scale triple or a triple of angles), the 2D point, the axis
// enumeration, homogeneous coordinates and 4x4 homogeneous matrices.
//
// Points are row vectors: a point is transformed as p' = p * M, so the rows of
// a rotation are the images of the axes and a 4x4 transform keeps its
// translation in the last row. Everything is single precision.
#ifndef FENWIX_GEOMETRY_VTPOINT_H
#define FENWIX_GEOMETRY_VTPOINT_H

#include <cmath>
#include <ostream>

class VtCoordSystem;

// Exactly three floats: arrays of points are handed on as float triples, and
// the vertex classes of the model derive from it.
class VtPoint {
public:
    float x;
    float y;
    float z;

    constexpr VtPoint() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr VtPoint(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    VtPoint(const VtPoint&) = default;
    VtPoint& operator=(const VtPoint&) = default;

    VtPoint& set(float ax, float ay, float az)
    {
        x = ax;
        y = ay;
        z = az;
        return *this;
    }
    VtPoint& setX(float v) { x = v; return *this; }
    VtPoint& setY(float v) { y = v; return *this; }
    VtPoint& setZ(float v) { z = v; return *this; }

    // xPtr() gives the three coordinates as an array of three floats.
    float* xPtr() { return &x; }
    float* yPtr() { return &y; }
    float* zPtr() { return &z; }
    const float* xPtr() const { return &x; }
    const float* yPtr() const { return &y; }
    const float* zPtr() const { return &z; }

    float length() const { return std::sqrt((x * x + y * y) + z * z); }
    // x, y or z is NaN or infinite.
    bool hasNonFinite() const { return !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z); }
    // x against y, or y against z, differ by more than the tolerance times
    // the largest magnitude (a difference that is no number counts as equal).
    bool isNonUniform(float relativeTolerance = 0.0001f) const;
    // No test for zero length: callers normalise only non-zero vectors.
    VtPoint& normalize() { return *this /= length(); }

    VtPoint& operator/=(float s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    VtPoint& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    VtPoint operator*(float s) const { return VtPoint(x * s, y * s, z * s); }
    VtPoint operator-() const { return VtPoint(-x, -y, -z); }
    bool operator==(const VtPoint& o) const { return x == o.x && y == o.y && z == o.z; }

    VtPoint& asPoint() { return *this; }
    const VtPoint& asPoint() const { return *this; }

    // Sets this point to p transformed by m, with the homogeneous divide.
    VtPoint& transformed(const VtPoint& p, const VtCoordSystem& m);
    VtPoint& operator*=(const VtCoordSystem& m) { return transformed(*this, m); }
};

class VtPoint2D {
public:
    float x;
    float y;

    constexpr VtPoint2D() : x(0.0f), y(0.0f) {}
    constexpr VtPoint2D(float ax, float ay) : x(ax), y(ay) {}
};

enum VtAxis { VtXAxis = 0, VtYAxis = 1, VtZAxis = 2 };

float VtPointLength(const VtPoint& p);
// False as soon as |dx|, |dy| or |dz| (in that order) exceeds 1e-4; a
// difference that is not a number never fails the test.
bool VtPointApproxEqual(const VtPoint& a, const VtPoint& b);
// out = a x b; all inputs are read before the first write, so out may alias.
void VtPointCross(float out[3], const float a[3], const VtPoint& b);
// (p2 - p1) x (p0 - p1), normalised unless its length is 0.
VtPoint VtTriangleNormal(const VtPoint& p0, const VtPoint& p1, const VtPoint& p2);
// out = v x e for the unit axis e chosen from the largest component of v
// (z axis for x, x axis for y, y axis for z); not normalised.
void VtPointPerpendicular(VtPoint& out, const VtPoint& v);

std::ostream& operator<<(std::ostream& os, const VtPoint& p);
std::ostream& operator<<(std::ostream& os, VtAxis axis);

inline double Abs(double x) { return std::fabs(x); }
inline int FloorToInt(double x) { return static_cast<int>(std::floor(x)); }
inline int CeilToInt(double x) { return -FloorToInt(-x); }
inline int RoundDownToInt(double x) { return FloorToInt(x); }

class VtHomogenMatrix;

// A homogeneous coordinate. It has a virtual table (the light position of the
// model derives from it); only the four floats are value state.
class VtHomogenCoord {
public:
    float x;
    float y;
    float z;
    float w;

    VtHomogenCoord() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    VtHomogenCoord(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    VtHomogenCoord(const VtHomogenCoord& o) : x(o.x), y(o.y), z(o.z), w(o.w) {}
    virtual ~VtHomogenCoord() {}

    void set(float ax, float ay, float az, float aw)
    {
        x = ax;
        y = ay;
        z = az;
        w = aw;
    }
    void set(const float v[4]) { set(v[0], v[1], v[2], v[3]); }
    void get(float v[4]) const
    {
        v[0] = x;
        v[1] = y;
        v[2] = z;
        v[3] = w;
    }
    VtHomogenCoord& operator=(const VtHomogenCoord& o)
    {
        set(o.x, o.y, o.z, o.w);
        return *this;
    }
    // Row vector times matrix; all four results come from the old values.
    VtHomogenCoord& operator*=(const VtHomogenMatrix& m);
};

std::ostream& operator<<(std::ostream& os, const VtHomogenCoord& c);

// Four homogeneous rows; element (i, j) is component j of row i.
class VtHomogenMatrix {
public:
    VtHomogenCoord r0;
    VtHomogenCoord r1;
    VtHomogenCoord r2;
    VtHomogenCoord r3;

    // Tag of the transposing constructor.
    enum TransposeTag { Transpose };

    VtHomogenMatrix() {}
    // Kind 0 gives the identity, any other kind the zero matrix.
    explicit VtHomogenMatrix(int kind);
    VtHomogenMatrix(const VtHomogenMatrix& o) = default;
    VtHomogenMatrix(const VtHomogenCoord& a, const VtHomogenCoord& b, const VtHomogenCoord& c,
                    const VtHomogenCoord& d)
        : r0(a), r1(b), r2(c), r3(d)
    {
    }
    // Row i of the new matrix is column i of the source.
    VtHomogenMatrix(TransposeTag, const VtHomogenMatrix& src);

    void get(float out[16]) const;
    void set(const float in[16]);
    VtHomogenMatrix& operator=(const VtHomogenMatrix& o) = default;

    VtHomogenCoord& row(int i);
    const VtHomogenCoord& row(int i) const;
};

std::ostream& operator<<(std::ostream& os, const VtHomogenMatrix& m);

extern const VtHomogenMatrix VtHomogenMatrixIdentity;
extern const VtHomogenMatrix VtHomogenMatrixZero;

#endif
