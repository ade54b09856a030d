/*
 * Does 3 x 3 and 4 x 4 matrix arithmetic for row vectors: a point stands left of the matrix,
 * translation sits in row 3, and in a product a b the transform a acts first. Pre functions
 * therefore change rows, working in the matrix's own axes, and Post functions change columns,
 * working in the axes it maps to. Some 4 x 4 functions borrow the 3 x 3 ones for their upper left
 * block. Many results are built in locals and then copied, so that output and input may be one
 * object. Divisors are not tested: singular input gives infinities or NaN.
 */
#include "geometry/VtCoordSystem.h"

#include <cmath>
#include <cstring>
#include <iomanip>

const VtCoordSystem VtCoordSystemIdentity(1.0f);
const VtMatrix3 VtMatrix3Identity(1.0f);
// VtCoordSystem::setProduct and preMultiply call through this pointer, while the free functions
// below call VtCoordSystemMultiply directly. A replacement must allow out to be an operand,
// because preMultiply passes *this as both.
VtCoordSystemMultiplyFunc VtCoordSystemMultiplyHook = &VtCoordSystemMultiply;

namespace {

inline float dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Reads three elements only, so it also measures a row of a 4 x 4 matrix without its last column.
inline float rowLength3(const float* r)
{
    return std::sqrt((r[0] * r[0] + r[1] * r[1]) + r[2] * r[2]);
}

// The axis rotation about a (not normalised) of the row-vector convention.
void axisRotation(float r[3][3], const VtPoint& a, float angle)
{
    // The axis must have unit length for the result to be a rotation. With axis (0, 0, 1) and a
    // quarter turn, c = 0, s = 1 and k = 1: row 0 becomes (0, 1, 0) and row 1 (-1, 0, 0), so x
    // turns to y.
    const float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
    const float x = a.x, y = a.y, z = a.z;
    r[0][0] = x * x * k + c;
    r[0][1] = x * y * k + z * s;
    r[0][2] = x * z * k - y * s;
    r[1][0] = x * y * k - z * s;
    r[1][1] = y * y * k + c;
    r[1][2] = y * z * k + x * s;
    r[2][0] = x * z * k + y * s;
    r[2][1] = y * z * k - x * s;
    r[2][2] = z * z * k + c;
}

// Rows ra, rb of n columns: ra' = c ra + s rb, rb' = c rb - s ra.
void mixRows(float* ra, float* rb, int n, float c, float s)
{
    for (int j = 0; j < n; ++j) {
        // Both old values are kept, because rb still needs the old ra[j] after ra[j] has been
        // overwritten.
        const float a = ra[j], b = rb[j];
        ra[j] = c * a + s * b;
        rb[j] = c * b - s * a;
    }
}

// Columns ca, cb over rows of the given stride: ca' = c ca - s cb,
// cb' = s ca + c cb.
void mixColumns(float* base, int rows, int stride, int ca, int cb, float c, float s)
{
    for (int i = 0; i < rows; ++i) {
        // The stride is the number of floats from one row to the next: 3 for VtMatrix3, 4 for
        // VtCoordSystem.
        float* r = base + i * stride;
        const float a = r[ca], b = r[cb];
        r[ca] = c * a - s * b;
        r[cb] = s * a + c * b;
    }
}

// Determinant of the minor of m given by row and column index lists.
float listDeterminant(const VtCoordSystem& m, const int rows[], const int cols[], int n)
{
    // Laplace expansion along the first listed row: each level drops that row and one column until
    // a single element is left. n runs from 1 to 4, the room in the sublists.
    if (n == 1) return m.m[rows[0]][cols[0]];
    int subRows[4], subCols[4];
    VtIndexListWithout(subRows, rows, n, 0);
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) {
        VtIndexListWithout(subCols, cols, n, k);
        const float term = m.m[rows[0]][cols[k]] * listDeterminant(m, subRows, subCols, n - 1);
        // The sign follows the position k in the list, not the column number: for columns {0, 2,
        // 3} the terms go plus, minus, plus.
        sum += (k % 2 == 0) ? term : -term;
    }
    return sum;
}

const int kAllIndices[4] = {0, 1, 2, 3};

} // namespace

// ---- members --------------------------------------------------------------

VtMatrix3::VtMatrix3(const VtCoordSystem& c)
{
    VtCoordSystemGetMatrix3(c, *this);
}

VtCoordSystem& VtCoordSystem::setIdentity(float d)
{
    return VtCoordSystemSetIdentity(*this, d);
}

VtCoordSystem& VtCoordSystem::copy(const VtCoordSystem& src)
{
    VtCoordSystemCopy(*this, src);
    return *this;
}

VtCoordSystem& VtCoordSystem::setProduct(const VtCoordSystem& a, const VtCoordSystem& b)
{
    VtCoordSystemMultiplyHook(*this, a, b);
    return *this;
}

VtCoordSystem& VtCoordSystem::preMultiply(const VtCoordSystem& a)
{
    // The right operand is also the output, so a acts before the transform held so far.
    VtCoordSystemMultiplyHook(*this, a, *this);
    return *this;
}

// ---- VtMatrix3 ------------------------------------------------------------

void VtMatrix3Copy(VtMatrix3& dst, const VtMatrix3& src)
{
    // memcpy requires that the two matrices do not overlap.
    std::memcpy(dst.m, src.m, sizeof dst.m);
}

VtMatrix3& VtMatrix3SetIdentity(VtMatrix3& m, float d)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = (i == j) ? d : 0.0f;
    return m;
}

// Writes the diagonal only; the other six elements keep their values, unlike in
// VtMatrix3SetIdentity.
void VtMatrix3SetDiagonal(VtMatrix3& m, float d)
{
    m.m[0][0] = m.m[1][1] = m.m[2][2] = d;
}

void VtMatrix3Multiply(VtMatrix3& out, const VtMatrix3& a, const VtMatrix3& b)
{
    // The product is complete in r before out is written, so out may be a or b.
    // VtMatrix3OrthonormalizeSeries depends on this.
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    std::memcpy(out.m, r, sizeof r);
}

void VtMatrix3Transpose(VtMatrix3& dst, const VtMatrix3& src)
{
    // A local result again, since writing dst directly would destroy elements still to be read
    // when dst is src.
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = src.m[j][i];
    std::memcpy(dst.m, r, sizeof r);
}

void VtMatrix3TransposeInPlace(VtMatrix3& m)
{
    std::swap(m.m[0][1], m.m[1][0]);
    std::swap(m.m[0][2], m.m[2][0]);
    std::swap(m.m[1][2], m.m[2][1]);
}

void VtMatrix3TransformVector(VtPoint& out, const VtPoint& v, const VtMatrix3& m)
{
    // The components are copied first, since the in-place form passes one point as both out and v.
    const float x = v.x, y = v.y, z = v.z;
    out.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0];
    out.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1];
    out.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2];
}

void VtMatrix3TransformVectorInPlace(VtPoint& v, const VtMatrix3& m)
{
    VtMatrix3TransformVector(v, v, m);
}

// Dots v with each row, which is v times the transpose of m. For a pure rotation this undoes
// VtMatrix3TransformVector.
void VtMatrix3TransposeTransformVector(VtPoint& out, const VtMatrix3& m, const VtPoint& v)
{
    const float p[3] = {v.x, v.y, v.z};
    out.x = dot3(m.m[0], p);
    out.y = dot3(m.m[1], p);
    out.z = dot3(m.m[2], p);
}

void VtMatrix3TransposeTransformVectorInPlace(VtPoint& v, const VtMatrix3& m)
{
    VtMatrix3TransposeTransformVector(v, m, v);
}

// Each element depends only on its own counterpart, so dst may be src without a temporary. The
// element-wise sums and differences below work the same way.
void VtMatrix3Scale(VtMatrix3& dst, const VtMatrix3& src, float s)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) dst.m[i][j] = src.m[i][j] * s;
}

void VtMatrix3ScaleInPlace(VtMatrix3& m, float s)
{
    VtMatrix3Scale(m, m, s);
}

void VtMatrix3AddScalar(VtMatrix3& dst, const VtMatrix3& src, float s)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) dst.m[i][j] = src.m[i][j] + s;
}

void VtMatrix3SubtractScalar(VtMatrix3& dst, const VtMatrix3& src, float s)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) dst.m[i][j] = src.m[i][j] - s;
}

void VtMatrix3Add(VtMatrix3& dst, const VtMatrix3& a, const VtMatrix3& b)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) dst.m[i][j] = a.m[i][j] + b.m[i][j];
}

void VtMatrix3Subtract(VtMatrix3& dst, const VtMatrix3& a, const VtMatrix3& b)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) dst.m[i][j] = a.m[i][j] - b.m[i][j];
}

void VtMatrix3AddInPlace(VtMatrix3& m, const VtMatrix3& a)
{
    VtMatrix3Add(m, m, a);
}

// Expands along row 0 with the columns taken cyclically, which moves the minus sign of the middle
// term inside its bracket.
float VtMatrix3Determinant(const VtMatrix3& m)
{
    const float (*a)[3] = m.m;
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) +
           a[0][1] * (a[1][2] * a[2][0] - a[1][0] * a[2][2]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

void VtMatrix3Invert(VtMatrix3& out, const VtMatrix3& m)
{
    // The matrix must be invertible: a zero determinant is divided by all the same and leaves
    // infinities or NaN in the result.
    const float det = VtMatrix3Determinant(m);
    float r[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Cofactor of element (j, i), rows and columns taken cyclically.
            const int r1 = (j + 1) % 3, r2 = (j + 2) % 3;
            // The cyclic order carries the cofactor's sign. For i = 0, j = 1 the product is m21 *
            // m02 - m22 * m01, already the negated minor, so no separate sign factor is needed.
            const int c1 = (i + 1) % 3, c2 = (i + 2) % 3;
            r[i][j] = (m.m[r1][c1] * m.m[r2][c2] - m.m[r1][c2] * m.m[r2][c1]) / det;
        }
    }
    std::memcpy(out.m, r, sizeof r);
}

// Inverts a matrix whose rows are perpendicular but of any nonzero length, without a determinant.
// Such a matrix is a scale followed by a rotation, so its inverse is the transposed rotation
// followed by the reciprocal scale.
void VtMatrix3InvertScaledOrthogonal(VtMatrix3& out, const VtMatrix3& m)
{
    float len[3];
    for (int i = 0; i < 3; ++i) len[i] = rowLength3(m.m[i]);
    float r[3][3];
    // Divides each row by its length and transposes in one step, which gives the inverse of the
    // rotation part.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[j][i] = m.m[i][j] / len[i];
    // The second division, now by column, undoes the scale itself. A row (2, 0, 0) has length 2
    // and gives 2 / 2 = 1 above, then 1 / 2 = 0.5 here.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] /= len[j];
    std::memcpy(out.m, r, sizeof r);
}

void VtMatrix3InvertScaledOrthogonalInPlace(VtMatrix3& m)
{
    VtMatrix3InvertScaledOrthogonal(m, m);
}

// Scales columns, so the stretch is along the axes of the result and can make perpendicular rows
// oblique when the factors differ.
void VtMatrix3PostScale(VtMatrix3& m, float sx, float sy, float sz)
{
    for (int i = 0; i < 3; ++i) {
        m.m[i][0] *= sx;
        m.m[i][1] *= sy;
        m.m[i][2] *= sz;
    }
}

// Stretches each row along the direction of v by the length of v and leaves the part across v
// alone. A zero v has no direction and gives NaN.
void VtMatrix3ScaleAlong(VtMatrix3& m, const VtPoint& v)
{
    const float h = v.length();
    const float vv[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
        // This is the row's component along v times (h - 1), divided by h once more because vv is
        // not normalised. For v = (2, 0, 0) and row (3, 1, 0): 6 / 2 * 1 / 2 = 1.5, which adds (3,
        // 0, 0) and gives (6, 1, 0).
        const float k = dot3(m.m[i], vv) / h * (h - 1.0f) / h;
        for (int j = 0; j < 3; ++j) m.m[i][j] += vv[j] * k;
    }
}

// Left product with a rotation about x, in radians: row 0 is the axis and stays, and only the
// other two rows mix.
void VtMatrix3PreRotateX(VtMatrix3& m, float angle)
{
    mixRows(m.m[1], m.m[2], 3, std::cos(angle), std::sin(angle));
}

void VtMatrix3PreRotateY(VtMatrix3& m, float angle)
{
    // row0' = c row0 - s row2, row2' = s row0 + c row2.
    mixRows(m.m[0], m.m[2], 3, std::cos(angle), -std::sin(angle));
}

void VtMatrix3PreRotateZ(VtMatrix3& m, float angle)
{
    mixRows(m.m[0], m.m[1], 3, std::cos(angle), std::sin(angle));
}

// Right product with the same rotation, so columns mix instead. The sign of s differs between
// mixRows and mixColumns so that both apply one and the same rotation matrix.
void VtMatrix3PostRotateX(VtMatrix3& m, float angle)
{
    mixColumns(&m.m[0][0], 3, 3, 1, 2, std::cos(angle), std::sin(angle));
}

void VtMatrix3PostRotateY(VtMatrix3& m, float angle)
{
    // col0' = c col0 + s col2, col2' = c col2 - s col0.
    mixColumns(&m.m[0][0], 3, 3, 0, 2, std::cos(angle), -std::sin(angle));
}

void VtMatrix3PostRotateZ(VtMatrix3& m, float angle)
{
    mixColumns(&m.m[0][0], 3, 3, 0, 1, std::cos(angle), std::sin(angle));
}

// Exact comparison: 0 and -0 count as equal, and a matrix holding NaN is not equal even to itself.
bool VtMatrix3Equal(const VtMatrix3& a, const VtMatrix3& b)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (a.m[i][j] != b.m[i][j]) return false;
    return true;
}

// The tolerance is absolute and per element, so it is coarse for tiny values and strict for very
// large ones.
bool VtMatrix3ApproxEqual(const VtMatrix3& a, const VtMatrix3& b)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > 1e-4f) return false;
    return true;
}

// Rejects NaN only; infinite elements pass.
bool VtMatrix3IsValid(const VtMatrix3& m)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::isnan(m.m[i][j])) return false;
    return true;
}

bool VtMatrix3IsRightHanded(const VtMatrix3& m)
{
    float c[3];
    VtPointCross(c, m.m[0], VtPoint(m.m[1][0], m.m[1][1], m.m[1][2]));
    // The triple product of the rows has the sign of the determinant. A flat matrix gives 0 and so
    // counts as not right-handed.
    return dot3(m.m[2], c) > 0.0f;
}

bool VtMatrix3HasUnitRows(const VtMatrix3& m)
{
    // The comparison is negated so that a NaN length fails too. The angles between the rows are
    // not looked at here.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(double(rowLength3(m.m[i])) - 1.0) < 1e-4)) return false;
    return true;
}

bool VtMatrix3IsOrthogonal(const VtMatrix3& m)
{
    float n[3][3];
    for (int i = 0; i < 3; ++i) {
        // Normalising first makes the test one of angles alone, so scaled rows pass. A zero row
        // turns into NaN, which the negated comparison below rejects.
        const float len = rowLength3(m.m[i]);
        for (int j = 0; j < 3; ++j) n[i][j] = m.m[i][j] / len;
    }
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : pairs)
        if (!(std::fabs(dot3(n[p[0]], n[p[1]])) <= 1e-4f)) return false;
    return true;
}

// Repairs a matrix that has drifted from a rotation, in two fixed passes, so the result is close
// to one but not exact. It must be right-handed: the cofactors of a mirrored rotation are its own
// negated elements, and the average would cancel to zero.
void VtMatrix3Orthonormalize(VtMatrix3& m)
{
    float a[3][3];
    std::memcpy(a, m.m, sizeof a);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 3; ++i) {
            const float len = rowLength3(a[i]);
            for (int j = 0; j < 3; ++j) a[i][j] /= len;
        }
        // Making the columns unit length disturbs the rows just normalised, which is one reason
        // for a further pass.
        for (int j = 0; j < 3; ++j) {
            const float len = std::sqrt((a[0][j] * a[0][j] + a[1][j] * a[1][j]) + a[2][j] * a[2][j]);
            for (int i = 0; i < 3; ++i) a[i][j] /= len;
        }
        // Cofactor matrix: for a rotation it equals the matrix itself, so the
        // average pulls the matrix towards the nearest rotation.
        float c[3][3];
        // All cofactors are taken from the same state of a and kept in c; averaging while
        // computing would mix old and new elements.
        for (int i = 0; i < 3; ++i) {
            const int r1 = (i + 1) % 3, r2 = (i + 2) % 3;
            for (int j = 0; j < 3; ++j) {
                const int c1 = (j + 1) % 3, c2 = (j + 2) % 3;
                c[i][j] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
            }
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a[i][j] = (a[i][j] + c[i][j]) / 2.0f;
    }
    std::memcpy(m.m, a, sizeof a);
}

// Computes m times the inverse square root of (transposed m times m), which removes scale and
// shear and keeps the rotation. The root comes from a power series, so m must already be near
// orthonormal: the series needs the deviation x to stay below 1 in size.
void VtMatrix3OrthonormalizeSeries(VtMatrix3& m)
{
    // The binomial coefficients of (1 + x)^(-1/2) for x to x^9; the leading 1 is the identity that
    // s starts from.
    static const float coefficients[9] = {
        -0.5f, 0.375f, -0.3125f, 0.2734375f, -0.24609375f, 0.2255859375f, -0.20947265625f,
        0.196380615234375f, -0.1854705810546875f};
    VtMatrix3 t, x;
    VtMatrix3Transpose(t, m);
    VtMatrix3Multiply(x, t, m);
    // x is now the deviation from orthonormal, zero for a perfect rotation. A uniform scale of 1.1
    // gives 1.21 - 1 = 0.21 on the diagonal.
    for (int i = 0; i < 3; ++i) x.m[i][i] -= 1.0f;
    VtMatrix3 s(1.0f), p(1.0f), term;
    // p holds the next power of x in each round. For x = 0.21 the sum runs 1 - 0.105 + 0.0165 -
    // 0.0029 and on towards 0.9091, which is 1 / 1.1.
    for (float c : coefficients) {
        VtMatrix3Multiply(p, p, x);
        VtMatrix3Scale(term, p, c);
        VtMatrix3AddInPlace(s, term);
    }
    // The correction belongs on the right, because x was built with the transpose on the left.
    VtMatrix3Multiply(m, m, s);
}

namespace {

// Expects n * n floats stored row after row without gaps, which lets one function serve both
// matrix sizes.
void printRows(std::ostream& os, const float* values, int n)
{
    os << "[\n";
    for (int i = 0; i < n; ++i) {
        if (i > 0) os << "\n ";
        os << "[";
        // The width has to be set again for each value, since a stream drops it after one output.
        for (int j = 0; j < n; ++j) os << std::setw(14) << values[i * n + j] << "  ";
        os << "]" << std::flush;
    }
    os << "\n]" << std::flush;
}

// The plain variant: values are separated by single spaces without padding, and the stream is not
// flushed.
void writeRows(std::ostream& os, const float* values, int n)
{
    os << "[\n";
    for (int i = 0; i < n; ++i) {
        os << "  [ ";
        for (int j = 0; j < n; ++j) os << values[i * n + j] << " ";
        os << "]\n";
    }
    // The last row has already ended its line, so this leaves an empty line before the closing
    // bracket.
    os << "\n]";
}

} // namespace

void VtMatrix3Print(const VtMatrix3& m, std::ostream& os)
{
    printRows(os, &m.m[0][0], 3);
}

// The same output as the overload above, with the arguments in the other order.
void VtMatrix3Print(std::ostream& os, const VtMatrix3& m)
{
    printRows(os, &m.m[0][0], 3);
}

std::ostream& VtMatrix3Write(std::ostream& os, const VtMatrix3& m)
{
    writeRows(os, &m.m[0][0], 3);
    return os;
}

// ---- VtCoordSystem --------------------------------------------------------

void VtCoordSystemCopy(VtCoordSystem& dst, const VtCoordSystem& src)
{
    // Copying element by element also works when dst and src are the same object.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) dst.m[i][j] = src.m[i][j];
}

// memmove also copes with matrices that overlap only in part, where the plain copy could read
// elements it had already overwritten.
void VtCoordSystemCopyOverlapping(VtCoordSystem& dst, const VtCoordSystem& src)
{
    std::memmove(dst.m, src.m, sizeof dst.m);
}

VtCoordSystem& VtCoordSystemSetIdentity(VtCoordSystem& m, float d)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = (i == j) ? d : 0.0f;
    return m;
}

// Translation and all other elements off the diagonal stay as they are.
void VtCoordSystemSetDiagonal(VtCoordSystem& m, float d)
{
    for (int i = 0; i < 4; ++i) m.m[i][i] = d;
}

void VtCoordSystemSetRotationZ(VtCoordSystem& m, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // Clears the whole matrix before the four rotation elements are set, so an earlier translation
    // or scale is lost. The call has to come first, or it would wipe out the rotation.
    VtCoordSystemSetIdentity(m, 1.0f);
    m.m[0][0] = c;
    m.m[0][1] = s;
    m.m[1][0] = -s;
    m.m[1][1] = c;
}

// Writes straight into out while still reading a and b, so out must be a different object from
// both. VtCoordSystemMultiply is the form without that condition.
void VtCoordSystemProduct(VtCoordSystem& out, const VtCoordSystem& a, const VtCoordSystem& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                          a.m[i][3] * b.m[3][j];
}

void VtCoordSystemMultiply(VtCoordSystem& out, const VtCoordSystem& a, const VtCoordSystem& b)
{
    VtCoordSystem r;
    VtCoordSystemProduct(r, a, b);
    VtCoordSystemCopy(out, r);
}

// Adds b after the transform already in m; preMultiply is the counterpart that puts one before it.
void VtCoordSystemPostMultiplyInPlace(VtCoordSystem& m, const VtCoordSystem& b)
{
    VtCoordSystemMultiply(m, m, b);
}

// Sets m to m b on the assumption that the last column of both is (0, 0, 0, 1). That column is
// neither read nor written, which saves a quarter of the elements.
void VtCoordSystemMultiplyAffine(VtCoordSystem& m, const VtCoordSystem& b)
{
    float r[4][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m.m[i][0] * b.m[0][j] + m.m[i][1] * b.m[1][j] + m.m[i][2] * b.m[2][j];
    // Row 3 is treated as a point with weight 1, so the old translation is carried through b and
    // b's own translation is added.
    for (int j = 0; j < 3; ++j)
        r[3][j] = m.m[3][0] * b.m[0][j] + m.m[3][1] * b.m[1][j] + m.m[3][2] * b.m[2][j] + b.m[3][j];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = r[i][j];
}

void VtCoordSystemPostMultiplyMatrix3(VtCoordSystem& m, const VtMatrix3& r)
{
    for (int i = 0; i < 4; ++i) {
        // The row is saved because its elements are overwritten one by one. Row 3 is included, so
        // the translation is transformed along with the axes.
        const float a[3] = {m.m[i][0], m.m[i][1], m.m[i][2]};
        for (int j = 0; j < 3; ++j) m.m[i][j] = a[0] * r.m[0][j] + a[1] * r.m[1][j] + a[2] * r.m[2][j];
    }
}

// Here r acts before m, so the translation of m stays where it is and only the upper left block
// changes.
void VtCoordSystemPreMultiplyMatrix3(VtCoordSystem& m, const VtMatrix3& r)
{
    float a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = r.m[i][0] * m.m[0][j] + r.m[i][1] * m.m[1][j] + r.m[i][2] * m.m[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = a[i][j];
}

void VtCoordSystemTranspose(VtCoordSystem& dst, const VtCoordSystem& src)
{
    VtCoordSystem r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = src.m[j][i];
    VtCoordSystemCopy(dst, r);
}

void VtCoordSystemTransposeInPlace(VtCoordSystem& m)
{
    // Starts right of the diagonal so that each pair is swapped once; a full loop would swap every
    // pair back again.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) std::swap(m.m[i][j], m.m[j][i]);
}

void VtCoordSystemTransformPoint(VtPoint& out, const VtPoint& p, const VtCoordSystem& m)
{
    const float x = p.x, y = p.y, z = p.z;
    // The divisor is 1 for an affine matrix and matters for a projective one. A point with w = 0
    // has no finite image and comes out infinite or NaN.
    const float w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    const float ox = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    const float oy = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    const float oz = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    out.x = ox / w;
    out.y = oy / w;
    out.z = oz / w;
}

void VtCoordSystemTransformPointInPlace(VtPoint& p, const VtCoordSystem& m)
{
    VtCoordSystemTransformPoint(p, p, m);
}

// Multiplies by the transpose of m, so the divisor comes from row 3. With a translation t there it
// is the dot product of p and t, plus m33.
void VtCoordSystemTransposeTransformPoint(VtPoint& out, const VtCoordSystem& m, const VtPoint& p)
{
    const float v[4] = {p.x, p.y, p.z, 1.0f};
    float r[4];
    VtCoordSystemTransposeTransformHomogeneous(r, m, v);
    out.x = r[0] / r[3];
    out.y = r[1] / r[3];
    out.z = r[2] / r[3];
}

void VtCoordSystemTransposeTransformPointInPlace(VtPoint& p, const VtCoordSystem& m)
{
    VtCoordSystemTransposeTransformPoint(p, m, p);
}

void VtCoordSystemTransformHomogeneous(float out[4], const float v[4], const VtCoordSystem& m)
{
    // The local array lets out and v be the same four floats. No division by the fourth component
    // takes place.
    float r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
    for (int j = 0; j < 4; ++j) out[j] = r[j];
}

void VtCoordSystemTransposeTransformHomogeneous(float out[4], const VtCoordSystem& m,
                                                const float v[4])
{
    float r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = m.m[i][0] * v[0] + m.m[i][1] * v[1] + m.m[i][2] * v[2] + m.m[i][3] * v[3];
    for (int i = 0; i < 4; ++i) out[i] = r[i];
}

// General inverse, also for projective matrices, built from 2 x 2 determinants that are shared
// between the 16 cofactors.
void VtCoordSystemInvert(VtCoordSystem& dst, const VtCoordSystem& src)
{
    // All 16 elements are read before dst is written, so dst may be src. From here on m is one of
    // these floats, not a matrix.
    const float a = src.m[0][0], b = src.m[0][1], c = src.m[0][2], d = src.m[0][3];
    const float e = src.m[1][0], f = src.m[1][1], g = src.m[1][2], h = src.m[1][3];
    const float i = src.m[2][0], j = src.m[2][1], k = src.m[2][2], l = src.m[2][3];
    const float m = src.m[3][0], n = src.m[3][1], o = src.m[3][2], p = src.m[3][3];

    // The s values are the 2 x 2 determinants of the top two rows, for the column pairs 01, 02,
    // 03, 12, 13 and 23 in turn.
    const float s0 = a * f - b * e, s1 = a * g - c * e, s2 = a * h - d * e;
    const float s3 = b * g - c * f, s4 = b * h - d * f, s5 = c * h - d * g;
    // The c values are the same for the bottom two rows, numbered so that c5 covers columns 23 and
    // c0 columns 01. In the determinant s and c indices add up to 5, which pairs complementary
    // columns.
    const float c5 = k * p - l * o, c4 = j * p - l * n, c3 = j * o - k * n;
    const float c2 = i * p - l * m, c1 = i * o - k * m, c0 = i * n - j * m;
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;

    // Each element is a cofactor, already transposed, over the determinant. A singular matrix
    // divides by zero here.
    const float r[4][4] = {
        {(f * c5 - g * c4 + h * c3) / det, (-b * c5 + c * c4 - d * c3) / det,
         (n * s5 - o * s4 + p * s3) / det, (-j * s5 + k * s4 - l * s3) / det},
        {(-e * c5 + g * c2 - h * c1) / det, (a * c5 - c * c2 + d * c1) / det,
         (-m * s5 + o * s2 - p * s1) / det, (i * s5 - k * s2 + l * s1) / det},
        {(e * c4 - f * c2 + h * c0) / det, (-a * c4 + b * c2 - d * c0) / det,
         (m * s4 - n * s2 + p * s0) / det, (-i * s4 + j * s2 - l * s0) / det},
        {(-e * c3 + f * c1 - g * c0) / det, (a * c3 - b * c1 + c * c0) / det,
         (-m * s3 + n * s1 - o * s0) / det, (i * s3 - j * s1 + k * s0) / det}};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) dst.m[x][y] = r[x][y];
}

float VtCoordSystemDeterminant(const VtCoordSystem& m)
{
    // The recursion goes through 3 x 3 and 2 x 2 minors down to single elements, 24 products of
    // four elements in all.
    return listDeterminant(m, kAllIndices, kAllIndices, 4);
}

float VtCoordSystemCofactor(const VtCoordSystem& m, int row, int col)
{
    int rows[3], cols[3];
    VtIndexListWithout(rows, kAllIndices, 4, row);
    VtIndexListWithout(cols, kAllIndices, 4, col);
    const float minor = listDeterminant(m, rows, cols, 3);
    // The checkerboard sign: the cofactor at row 1, column 2 is the negated minor, since 1 + 2 is
    // odd.
    return ((row + col) % 2 == 0) ? minor : -minor;
}

void VtCoordSystemAdjugateInPlace(VtCoordSystem& m)
{
    VtCoordSystem r;
    // Storing at (j, i) does the transposing. The result needs its own matrix because each
    // cofactor reads nine elements of the unchanged m. m times its adjugate is the determinant
    // times the identity, which holds for singular matrices too.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[j][i] = VtCoordSystemCofactor(m, i, j);
    VtCoordSystemCopy(m, r);
}

void VtCoordSystemInvertInPlace(VtCoordSystem& m)
{
    const float det = VtCoordSystemDeterminant(m);
    // Cofactors of the transposed matrix are the transposed cofactors, so after this step they can
    // be stored at (i, j) directly.
    VtCoordSystemTransposeInPlace(m);
    VtCoordSystem r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = VtCoordSystemCofactor(m, i, j) / det;
    VtCoordSystemCopy(m, r);
}

// Valid for a rotation plus translation only, where the transpose is the inverse. Scale or shear
// in src gives a wrong inverse; the next variants accept those.
void VtCoordSystemInvertRigid(VtCoordSystem& dst, const VtCoordSystem& src)
{
    const VtCoordSystem s(src); // dst may be src
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) dst.m[i][j] = s.m[j][i];
    // The inverse translation is -t taken through the transposed rotation, hence a dot product
    // with each row. For a quarter turn about z and t = (1, 2, 0), the rows (0, 1, 0) and (-1, 0,
    // 0) give (-2, 1, 0).
    for (int j = 0; j < 3; ++j) dst.m[3][j] = -dot3(s.m[3], s.m[j]);
    dst.m[0][3] = dst.m[1][3] = dst.m[2][3] = 0.0f;
    dst.m[3][3] = 1.0f;
}

void VtCoordSystemInvertRigidInPlace(VtCoordSystem& m)
{
    VtCoordSystemInvertRigid(m, m);
}

void VtCoordSystemInvertScaledRigid(VtCoordSystem& dst, const VtCoordSystem& src)
{
    // The lengths are needed again at the end, when the rows have been normalised, and dst may
    // have replaced src by then.
    float len[3];
    for (int i = 0; i < 3; ++i) len[i] = rowLength3(src.m[i]);
    VtCoordSystemCopy(dst, src);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) dst.m[i][j] /= len[i];
    VtCoordSystemInvertRigidInPlace(dst);
    // Undoing the scale comes last, as it was applied first, and it reaches the translation too.
    // Scale 2 with x translation 4 inverts to 0.5 and -4 * 0.5 = -2, so 1 goes to 6 and back to 1.
    VtCoordSystemPostScale(dst, 1.0f / len[0], 1.0f / len[1], 1.0f / len[2]);
}

void VtCoordSystemInvertScaledRigidInPlace(VtCoordSystem& m)
{
    VtCoordSystemInvertScaledRigid(m, m);
}

// Accepts shear and unequal scales, as long as the upper block is invertible. The last column of
// src is taken to be (0, 0, 0, 1) without being read.
void VtCoordSystemInvertAffine(VtCoordSystem& dst, const VtCoordSystem& src)
{
    VtMatrix3 r, inv;
    VtCoordSystemGetMatrix3(src, r);
    VtMatrix3Invert(inv, r);
    VtPoint t;
    // Sends the old translation through the inverted block; its negative is then the translation
    // of the inverse. dst is written only after src has been used up, so they may be the same.
    VtMatrix3TransformVector(t, VtCoordSystemTranslation(src), inv);
    VtCoordSystemFromRotationTranslation(dst, inv, -t);
}

namespace {

void preTranslateRow(VtCoordSystem& m, int row, float d)
{
    // Moves along an axis of m itself, scaled as that axis is. After a quarter turn about z, 5
    // along x changes the translation by (0, 5, 0), while the post variant changes it by (5, 0,
    // 0).
    for (int j = 0; j < 4; ++j) m.m[3][j] += d * m.m[row][j];
}

void postTranslateColumn(VtCoordSystem& m, int col, float d)
{
    // Weighted by the last column: in an affine matrix only row 3 holds a 1 there, so just the
    // translation changes.
    for (int i = 0; i < 4; ++i) m.m[i][col] += d * m.m[i][3];
}

} // namespace

void VtCoordSystemPreTranslateX(VtCoordSystem& m, float d) { preTranslateRow(m, 0, d); }
void VtCoordSystemPreTranslateY(VtCoordSystem& m, float d) { preTranslateRow(m, 1, d); }
void VtCoordSystemPreTranslateZ(VtCoordSystem& m, float d) { preTranslateRow(m, 2, d); }

void VtCoordSystemPreTranslate(VtCoordSystem& m, float x, float y, float z)
{
    // Only row 3 is written and only rows 0 to 2 are read, so this equals the three single-axis
    // calls in any order.
    for (int j = 0; j < 4; ++j) m.m[3][j] += x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j];
}

void VtCoordSystemPreTranslatePoint(VtCoordSystem& m, const VtPoint& p)
{
    VtCoordSystemPreTranslate(m, p.x, p.y, p.z);
}

void VtCoordSystemPostTranslateX(VtCoordSystem& m, float d) { postTranslateColumn(m, 0, d); }
void VtCoordSystemPostTranslateY(VtCoordSystem& m, float d) { postTranslateColumn(m, 1, d); }
void VtCoordSystemPostTranslateZ(VtCoordSystem& m, float d) { postTranslateColumn(m, 2, d); }

void VtCoordSystemPostTranslate(VtCoordSystem& m, float x, float y, float z)
{
    for (int i = 0; i < 4; ++i) {
        const float w = m.m[i][3];
        m.m[i][0] += w * x;
        m.m[i][1] += w * y;
        m.m[i][2] += w * z;
    }
}

void VtCoordSystemPostTranslatePoint(VtCoordSystem& m, const VtPoint& p)
{
    VtCoordSystemPostTranslate(m, p.x, p.y, p.z);
}

void VtCoordSystemPreScale(VtCoordSystem& m, float sx, float sy, float sz)
{
    const float s[3] = {sx, sy, sz};
    // Row 3 is left out: scaling before m stretches its axes but not its translation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] *= s[i];
}

void VtCoordSystemPreScalePoint(VtCoordSystem& m, const VtPoint& s)
{
    VtCoordSystemPreScale(m, s.x, s.y, s.z);
}

void VtCoordSystemPostScale(VtCoordSystem& m, float sx, float sy, float sz)
{
    // Scaling after m covers all four rows, so the translation is multiplied as well.
    for (int i = 0; i < 4; ++i) {
        m.m[i][0] *= sx;
        m.m[i][1] *= sy;
        m.m[i][2] *= sz;
    }
}

void VtCoordSystemPostScalePoint(VtCoordSystem& m, const VtPoint& s)
{
    VtCoordSystemPostScale(m, s.x, s.y, s.z);
}

void VtCoordSystemPreRotateX(VtCoordSystem& m, float angle)
{
    // Three columns are mixed and the last one is left as it is, which equals the full product as
    // long as that column is (0, 0, 0, 1).
    mixRows(m.m[1], m.m[2], 3, std::cos(angle), std::sin(angle));
}

void VtCoordSystemPreRotateY(VtCoordSystem& m, float angle)
{
    mixRows(m.m[0], m.m[2], 3, std::cos(angle), -std::sin(angle));
}

void VtCoordSystemPreRotateZ(VtCoordSystem& m, float angle)
{
    mixRows(m.m[0], m.m[1], 3, std::cos(angle), std::sin(angle));
}

void VtCoordSystemPreRotateAxis(VtCoordSystem& m, const VtPoint& axis, float angle)
{
    float r[3][3];
    axisRotation(r, axis, angle);
    // All three new rows are computed before any is stored, since each depends on all the old
    // ones. The last column is included here.
    float a[3][4];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            a[i][j] = r[i][0] * m.m[0][j] + r[i][1] * m.m[1][j] + r[i][2] * m.m[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = a[i][j];
}

void VtCoordSystemPostRotateX(VtCoordSystem& m, float angle)
{
    // Works on four rows, so the translation turns about the origin together with the axes.
    mixColumns(&m.m[0][0], 4, 4, 1, 2, std::cos(angle), std::sin(angle));
}

void VtCoordSystemPostRotateY(VtCoordSystem& m, float angle)
{
    mixColumns(&m.m[0][0], 4, 4, 0, 2, std::cos(angle), -std::sin(angle));
}

void VtCoordSystemPostRotateZ(VtCoordSystem& m, float angle)
{
    mixColumns(&m.m[0][0], 4, 4, 0, 1, std::cos(angle), std::sin(angle));
}

void VtCoordSystemPostRotateAxis(VtCoordSystem& m, const VtPoint& axis, float angle)
{
    VtMatrix3 r;
    axisRotation(r.m, axis, angle);
    VtCoordSystemPostMultiplyMatrix3(m, r);
}

void VtCoordSystemApplyAboutPoint(VtCoordSystem& m, const VtPoint& p)
{
    // Gives T(-p) m T(p): p is moved to the origin, m is applied and the shift is undone. For a
    // pure rotation p is then the fixed centre; (1, 0, 0) turned about itself goes to the origin
    // and comes back.
    VtCoordSystemPreTranslate(m, -p.x, -p.y, -p.z);
    VtCoordSystemPostTranslate(m, p.x, p.y, p.z);
}

void VtCoordSystemGetRotation(const VtCoordSystem& m, float out[9])
{
    // Row by row into nine floats. Any scale in the block is copied along, not removed.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = m.m[i][j];
}

void VtCoordSystemGetRotation(const VtCoordSystem& m, VtMatrix3& out)
{
    VtCoordSystemGetMatrix3(m, out);
}

void VtCoordSystemGetMatrix3(const VtCoordSystem& m, VtMatrix3& out)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[i][j] = m.m[i][j];
}

void VtCoordSystemSetRotation(VtCoordSystem& m, const VtPoint rows[3])
{
    // Replaces the axes only; the translation and the last column stay.
    for (int i = 0; i < 3; ++i) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
    }
}

void VtCoordSystemSetRotation(VtCoordSystem& m, const VtMatrix3& r)
{
    VtCoordSystemSetMatrix3(m, r);
}

void VtCoordSystemSetMatrix3(VtCoordSystem& m, const VtMatrix3& r)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = r.m[i][j];
}

void VtCoordSystemFromRotationTranslation(VtCoordSystem& m, const VtMatrix3& r, const VtPoint& t)
{
    VtCoordSystemSetMatrix3(m, r);
    // With this column, the block, the translation and the corner all 16 elements are set, so the
    // old contents of m do not matter.
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
    VtCoordSystemSetTranslation(m, t);
    m.m[3][3] = 1.0f;
}

void VtCoordSystemGetTranslation(const VtCoordSystem& m, VtPoint& t)
{
    t.set(m.m[3][0], m.m[3][1], m.m[3][2]);
}

VtPoint VtCoordSystemTranslation(const VtCoordSystem& m)
{
    return VtPoint(m.m[3][0], m.m[3][1], m.m[3][2]);
}

void VtCoordSystemSetTranslation(VtCoordSystem& m, const VtPoint& t)
{
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
}

void VtCoordSystemOrthonormalize(VtCoordSystem& m)
{
    VtMatrix3 r;
    VtCoordSystemGetMatrix3(m, r);
    // Only the upper block is corrected and the translation is kept. The block has to be close to
    // a rotation, as the series requires.
    VtMatrix3OrthonormalizeSeries(r);
    VtCoordSystemSetMatrix3(m, r);
}

void VtCoordSystemAddScalar(VtCoordSystem& dst, const VtCoordSystem& src, float s)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) dst.m[i][j] = src.m[i][j] + s;
}

void VtCoordSystemAdd(VtCoordSystem& dst, const VtCoordSystem& a, const VtCoordSystem& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) dst.m[i][j] = a.m[i][j] + b.m[i][j];
}

void VtCoordSystemSubtract(VtCoordSystem& dst, const VtCoordSystem& a, const VtCoordSystem& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) dst.m[i][j] = a.m[i][j] - b.m[i][j];
}

// Includes the last column, so for a nonzero s the points from VtCoordSystemTransformPoint stay
// the same: numerator and divisor grow alike. To scale geometry, use the pre or post scale
// functions.
void VtCoordSystemScaleInPlace(VtCoordSystem& m, float s)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] *= s;
}

bool VtCoordSystemEqual(const VtCoordSystem& a, const VtCoordSystem& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m[i][j] != b.m[i][j]) return false;
    return true;
}

bool VtCoordSystemApproxEqual(const VtCoordSystem& a, const VtCoordSystem& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > 1e-4f) return false;
    return true;
}

bool VtCoordSystemIsValid(const VtCoordSystem& m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::isnan(m.m[i][j])) return false;
    return true;
}

namespace {

bool lastColumnIsAffine(const VtCoordSystem& m)
{
    // Exact comparison on purpose of the shortcuts above, which assume exactly these values; a
    // tiny rounding error in this column makes the test fail.
    return m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
}

} // namespace

bool VtCoordSystemIsAffine(const VtCoordSystem& m)
{
    return VtCoordSystemIsValid(m) && lastColumnIsAffine(m);
}

bool VtCoordSystemHasUnitRows(const VtCoordSystem& m)
{
    // Unlike the 3 x 3 test this also demands an affine last column. Perpendicular rows are a
    // separate question, answered by VtCoordSystemIsOrthogonal.
    if (!lastColumnIsAffine(m)) return false;
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(rowLength3(m.m[i]) - 1.0f) < 1e-4f)) return false;
    return true;
}

bool VtCoordSystemIsOrthogonal(const VtCoordSystem& m)
{
    VtMatrix3 r;
    VtCoordSystemGetMatrix3(m, r);
    // Looks at the upper block only, so neither translation nor the last column affects the
    // answer.
    return VtMatrix3IsOrthogonal(r);
}

void VtCoordSystemPrint(const VtCoordSystem& m, std::ostream& os)
{
    printRows(os, &m.m[0][0], 4);
}

void VtCoordSystemPrint(std::ostream& os, const VtCoordSystem& m)
{
    printRows(os, &m.m[0][0], 4);
}

std::ostream& VtCoordSystemWrite(std::ostream& os, const VtCoordSystem& m)
{
    writeRows(os, &m.m[0][0], 4);
    return os;
}

float VtAngleFromSine(float s, float c)
{
    // Rounding can push a computed sine just past 1, for which asin would return NaN.
    const float clamped = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
    const float a = std::asin(clamped);
    // asin covers only -pi/2 to pi/2, so the sign of the cosine picks the other half turn. For s =
    // 0.5 and c < 0 the result is 3.1416 - 0.5236 = 2.618. The range is -pi/2 to 3 pi/2.
    return c < 0.0f ? float(M_PI) - a : a;
}

void VtIndexListWithout(int out[], const int in[], int count, int skip)
{
    // skip is a position, not a value: {0, 2, 3} without position 1 gives {0, 3}. out needs room
    // for count - 1 entries, and the order is kept.
    int k = 0;
    for (int i = 0; i < count; ++i)
        if (i != skip) out[k++] = in[i];
}
