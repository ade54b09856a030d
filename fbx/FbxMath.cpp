/*
 * Builds, combines and takes apart 4x4 transforms for both matrix classes through one set of
 * private helpers working on plain double[4][4] arrays. Euler angles become a column-vector 3x3
 * block, which is transposed into storage and joined with scale and translation. Going back,
 * scaleAndRotation must first divide out the axis lengths, because angles expects unit rows.
 * Setters of a single part split the matrix this way, replace that part and compose it again. The
 * member functions mostly wrap these helpers, adding the w value and the result for singular
 * input.
 */
#include "fbx/FbxMath.h"

#include "fbx/detail/FbxMathDetail.h"

#include <cmath>
#include <cstring>

namespace {

const double kDegToRad = 3.14159265358979323846 / 180.0;
const double kRadToDeg = 180.0 / 3.14159265358979323846;

typedef double Mat[4][4];

void setIdentity(Mat m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

// The storage is the transpose of the column-vector matrix, so the operator
// product A * B is the storage product B * A.
void multiply(const Mat a, const Mat b, Mat out)
{
    // Collecting the product in t lets out be the same array as a or b.
    Mat t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            // Row i of b goes through a, so b acts first. With a moving x by 10 and b scaling by
            // 2, x = 1 becomes 2 and then 12.
            for (int k = 0; k < 4; ++k) s += b[i][k] * a[k][j];
            t[i][j] = s;
        }
    // sizeof must be taken of t, a real array. The parameter out is a pointer here, so its sizeof
    // would be the size of a pointer.
    std::memcpy(out, t, sizeof(t));
}

// Gauss-Jordan elimination with partial pivoting; false when singular.
bool invert(const Mat m, Mat out)
{
    // The left half starts as m and the right half as the identity. The row steps that turn the
    // left half into the identity turn the right half into the inverse.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        // The limit is absolute and tiny, so matrices with very small scales still invert. Written
        // as a negated comparison, it also rejects a NaN pivot. Nothing has been written to out at
        // this point, so callers must supply the failure result themselves.
        if (!(std::fabs(a[pivot][col]) > 1e-300)) return false;
        if (pivot != col)
            for (int c = 0; c < 8; ++c) std::swap(a[col][c], a[pivot][c]);
        // Taken before the loop, which turns a[col][col] itself into 1.
        double inv = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] *= inv;
        // Rows above the pivot are cleared as well as those below, so no back substitution is
        // needed afterwards.
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0) continue;
            // Copied first because the loop sets a[r][col] to zero when it reaches c == col, and
            // later columns still need the factor.
            double f = a[r][col];
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = a[r][c + 4];
    return true;
}

// Reads only the upper left 3x3 block, so on a full matrix it ignores translation and the fourth
// column. A negative result means the axes mirror.
double det3(const Mat m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Expands along row 0. Each minor drops row 0 and column c, so c = 1 keeps columns 0, 2 and 3.
// Only the 3x3 corner of minor is filled, which is all det3 reads.
double det4(const Mat m)
{
    double d = 0.0;
    for (int c = 0; c < 4; ++c) {
        Mat minor;
        for (int r = 1; r < 4; ++r) {
            int cc = 0;
            for (int k = 0; k < 4; ++k)
                if (k != c) minor[r - 1][cc++] = m[r][k];
        }
        double sign = (c % 2) ? -1.0 : 1.0;
        d += sign * m[0][c] * det3(minor);
    }
    return d;
}

// The axes of an order in the sequence of application.
void orderAxes(EFbxRotationOrder order, int axes[3])
{
    // Rows are indexed by the enum value, so both must keep the same sequence. For example
    // eEulerYZX is 2 and selects {1, 2, 0}: y, then z, then x.
    static const int table[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    // Values outside the six Euler orders, eSphericXYZ included, fall back to XYZ and so never
    // index past the table.
    int o = (order >= eEulerXYZ && order <= eEulerZYX) ? order : eEulerXYZ;
    for (int i = 0; i < 3; ++i) axes[i] = table[o][i];
}

// The product of the three axis rotations on 3x3 blocks in column-vector
// form (R = R3 * R2 * R1); the storage is its transpose.
void rotationColumns(const FbxVector4& r, EFbxRotationOrder order, double (&m)[3][3])
{
    int axes[3];
    orderAxes(order, axes);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[row][col] = row == col ? 1.0 : 0.0;
    for (int i = 0; i < 3; ++i) {
        int axis = axes[i];
        double a = r[axis];
        // Skipping a zero angle leaves the block untouched, so zero rotations give an exact
        // identity.
        if (a == 0.0) continue;
        double c = std::cos(a * kDegToRad), s = std::sin(a * kDegToRad);
        // j and k follow the axis cyclically, which gives all three axes the same sign pattern.
        // For z they are x and y: 90 degrees makes row 0 about (0, -1, 0) and row 1 about (1, 0,
        // 0), turning x into y.
        int j = (axis + 1) % 3, k = (axis + 2) % 3;
        // Left-multiply by the rotation about the axis: rows j and k mix.
        for (int col = 0; col < 3; ++col) {
            // Both old values are needed for both new ones, so they are saved before row j is
            // overwritten.
            double mj = m[j][col], mk = m[k][col];
            m[j][col] = c * mj - s * mk;
            m[k][col] = s * mj + c * mk;
        }
    }
}

// Swapping the indices turns columns into storage rows, so row 0 of out is the image of the x
// axis. The fourth row and column stay those of the identity.
void rotation(const FbxVector4& r, EFbxRotationOrder order, Mat out)
{
    double m[3][3];
    rotationColumns(r, order, m);
    setIdentity(out);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) out[col][row] = m[row][col];
}

// Euler angles (degrees) of the rotation part of m, with unit rows.
FbxVector4 angles(const Mat st, EFbxRotationOrder order)
{
    int ax[3];
    orderAxes(order, ax);
    int i = ax[0], j = ax[1], k = ax[2];
    // +1 when the order is cyclic (XYZ, YZX, ZXY) and -1 otherwise. Reversing the cycle flips the
    // signs of the sine terms, and p lets one set of formulas serve all six orders.
    double p = ((j - i + 3) % 3 == 1) ? 1.0 : -1.0;
    // Column-vector element (row, col) is storage [col][row].
    auto R = [&](int row, int col) { return st[col][row]; };
    double sb = -p * R(k, i);
    // Rounding can push the sine slightly past 1, and asin would then return NaN.
    if (sb > 1.0) sb = 1.0;
    if (sb < -1.0) sb = -1.0;
    double a, b, c;
    b = std::asin(sb);
    // Near 90 degrees for the middle angle, the first and third axes line up and only their
    // combined turn is defined. The limit is reached about 0.026 degrees from there; the third
    // angle is then set to 0 and the first carries the whole turn.
    if (std::fabs(sb) < 0.9999999) {
        a = std::atan2(p * R(k, j), R(k, k));
        c = std::atan2(p * R(j, i), R(i, i));
    } else {
        a = std::atan2(-p * R(j, k), R(j, j));
        c = 0.0;
    }
    // Angles are stored by axis, not by order of application: for YZX the first angle goes to
    // out[1]. The w here is 0, and the public callers set it to 1.
    FbxVector4 out(0, 0, 0, 0);
    out[i] = a * kRadToDeg;
    out[j] = b * kRadToDeg;
    out[k] = c * kRadToDeg;
    return out;
}

void scaleAndRotation(const Mat m, double scale[3], Mat rot)
{
    // Row lengths cannot show a mirror, so a negative determinant makes all three scales negative,
    // which leaves rot without the mirror. A diagonal of (2, 3, -4) has determinant -24 and yields
    // scales (-2, -3, -4) with rot diagonal (-1, -1, 1), a half turn about z.
    double sign = det3(m) < 0.0 ? -1.0 : 1.0;
    setIdentity(rot);
    for (int r = 0; r < 3; ++r) {
        double len = std::sqrt(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
        scale[r] = sign * len;
        // A row of length zero has no direction left, so the matching unit axis stands in and
        // division by zero is avoided.
        for (int c = 0; c < 3; ++c) rot[r][c] = scale[r] != 0.0 ? m[r][c] / scale[r] : (r == c ? 1.0 : 0.0);
    }
}

// Writes T * R * S into m.
void compose(Mat m, const FbxVector4& t, const Mat rot, const double s[3])
{
    // The reset also returns the fourth column to 0, 0, 0, 1. It happens before rot is read, so
    // rot must be a different array from m.
    setIdentity(m);
    // Each scale multiplies a whole row, that is, the image of one axis, so scaling takes effect
    // before rotation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = rot[r][c] * s[r];
    for (int c = 0; c < 3; ++c) m[3][c] = t[c];
}

// These casts view the four rows as one double[4][4], which relies on FbxDouble4 holding nothing
// but its four doubles. CMAT is the form for const matrices.
#define MAT(x) (reinterpret_cast<double(*)[4]>((x).Buffer()))
#define CMAT(x) (reinterpret_cast<const double(*)[4]>((x).Buffer()))

} // namespace

bool FbxDouble3::operator==(const FbxDouble3& o) const
{
    // Exact comparison: 0.0 equals -0.0, while a tuple containing NaN differs even from itself.
    return mData[0] == o.mData[0] && mData[1] == o.mData[1] && mData[2] == o.mData[2];
}

bool FbxDouble4::operator==(const FbxDouble4& o) const
{
    return mData[0] == o.mData[0] && mData[1] == o.mData[1] && mData[2] == o.mData[2] &&
           mData[3] == o.mData[3];
}

// ---- FbxVector4 ----

void FbxVector4::Set(double x, double y, double z, double w)
{
    mData[0] = x;
    mData[1] = y;
    mData[2] = z;
    mData[3] = w;
}

// Each use defines a vector and a scalar overload. w takes part too, so adding two points with w =
// 1 gives w = 2, and subtracting them gives 0.
#define VEC_OP(op)                                                                         \
    FbxVector4 FbxVector4::operator op(const FbxVector4& v) const                          \
    {                                                                                      \
        return FbxVector4(mData[0] op v[0], mData[1] op v[1], mData[2] op v[2], mData[3] op v[3]); \
    }                                                                                      \
    FbxVector4 FbxVector4::operator op(double s) const                                     \
    {                                                                                      \
        return FbxVector4(mData[0] op s, mData[1] op s, mData[2] op s, mData[3] op s);     \
    }
VEC_OP(+)
VEC_OP(-)
VEC_OP(*)
VEC_OP(/)
#undef VEC_OP

FbxVector4 FbxVector4::operator-() const { return FbxVector4(-mData[0], -mData[1], -mData[2], -mData[3]); }
FbxVector4& FbxVector4::operator+=(const FbxVector4& v) { return *this = *this + v; }
FbxVector4& FbxVector4::operator-=(const FbxVector4& v) { return *this = *this - v; }
FbxVector4& FbxVector4::operator*=(double s) { return *this = *this * s; }
FbxVector4& FbxVector4::operator/=(double s) { return *this = *this / s; }

bool FbxVector4::operator==(const FbxVector4& v) const
{
    return mData[0] == v[0] && mData[1] == v[1] && mData[2] == v[2] && mData[3] == v[3];
}

double FbxVector4::DotProduct(const FbxVector4& v) const
{
    // w is left out, so the lengths and distances built on this ignore it as well.
    return mData[0] * v[0] + mData[1] * v[1] + mData[2] * v[2];
}

FbxVector4 FbxVector4::CrossProduct(const FbxVector4& v) const
{
    return FbxVector4(mData[1] * v[2] - mData[2] * v[1], mData[2] * v[0] - mData[0] * v[2],
                      mData[0] * v[1] - mData[1] * v[0], 0.0);
}

double FbxVector4::SquareLength() const { return DotProduct(*this); }
double FbxVector4::Length() const { return std::sqrt(SquareLength()); }

double FbxVector4::Distance(const FbxVector4& v) const
{
    FbxVector4 d(mData[0] - v[0], mData[1] - v[1], mData[2] - v[2], 0.0);
    return d.Length();
}

double FbxVector4::Normalize()
{
    double len = Length();
    // A zero or NaN length fails this test and leaves the vector as it was. w is not scaled in
    // either case.
    if (len > 0.0) {
        mData[0] /= len;
        mData[1] /= len;
        mData[2] /= len;
    }
    return len;
}

bool FbxVector4::IsZero(int size) const
{
    // The cap keeps the loop inside mData. With the default of 4, w counts, so (0, 0, 0, 1) is not
    // zero; pass 3 to test x, y and z alone. A size of 0 or less gives true.
    if (size > 4) size = 4;
    for (int i = 0; i < size; ++i)
        if (mData[i] != 0.0) return false;
    return true;
}

// ---- FbxAMatrix ----

FbxAMatrix::FbxAMatrix() { SetIdentity(); }

FbxAMatrix::FbxAMatrix(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s)
{
    SetTRS(t, r, s);
}

FbxVector4 FbxAMatrix::GetRow(int r) const { return FbxVector4(mRows[r]); }

FbxVector4 FbxAMatrix::GetColumn(int c) const
{
    return FbxVector4(mRows[0][c], mRows[1][c], mRows[2][c], mRows[3][c]);
}

void FbxAMatrix::SetRow(int r, const FbxVector4& v)
{
    for (int c = 0; c < 4; ++c) mRows[r][c] = v[c];
}

void FbxAMatrix::SetColumn(int c, const FbxVector4& v)
{
    for (int r = 0; r < 4; ++r) mRows[r][c] = v[r];
}

void FbxAMatrix::SetIdentity() { setIdentity(MAT(*this)); }

void FbxAMatrix::SetZero()
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) mRows[r][c] = 0.0;
}

FbxVector4 FbxAMatrix::GetT() const { return FbxVector4(mRows[3][0], mRows[3][1], mRows[3][2], 1.0); }

FbxVector4 FbxAMatrix::GetR() const
{
    // Scale has to be divided out first, since angles reads the elements as sines and cosines. On
    // a mirroring matrix the result belongs with the all-negative scale that GetS returns.
    double s[3];
    Mat rot;
    scaleAndRotation(CMAT(*this), s, rot);
    FbxVector4 a = angles(rot, eEulerXYZ);
    a[3] = 1.0;
    return a;
}

void fbx_math_detail::RotationBlock(const FbxVector4& r, EFbxRotationOrder order, double (&out)[3][3])
{
    double m[3][3];
    rotationColumns(r, order, m);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) out[col][row] = m[row][col];
}

void fbx_math_detail::RotationBlockOf(const FbxAMatrix& m, double (&out)[3][3])
{
    // Passing through Euler angles rebuilds the block from rotations alone, so scale and shear do
    // not reach out.
    RotationBlock(m.GetR(), eEulerXYZ, out);
}

FbxVector4 FbxAMatrix::GetS() const
{
    // The signs given to SetS or SetTRS may not come back: one negative axis reads as three, with
    // the difference moved into GetR.
    double s[3];
    Mat rot;
    scaleAndRotation(CMAT(*this), s, rot);
    return FbxVector4(s[0], s[1], s[2], 1.0);
}

void FbxAMatrix::SetT(const FbxVector4& t)
{
    for (int c = 0; c < 3; ++c) mRows[3][c] = t[c];
}

void FbxAMatrix::SetR(const FbxVector4& r)
{
    double s[3];
    Mat rot;
    scaleAndRotation(CMAT(*this), s, rot);
    rotation(r, eEulerXYZ, rot);
    // GetT returns a copy, made before compose resets the matrix, so the translation survives.
    compose(MAT(*this), GetT(), rot, s);
}

void FbxAMatrix::SetS(const FbxVector4& scale)
{
    double s[3];
    Mat rot;
    scaleAndRotation(CMAT(*this), s, rot);
    // The measured scale is discarded and only the unit rows are kept. An axis scaled to 0 earlier
    // has lost its direction, so a new scale restarts it from the unit axis.
    for (int i = 0; i < 3; ++i) s[i] = scale[i];
    compose(MAT(*this), GetT(), rot, s);
}

void FbxAMatrix::SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s)
{
    SetTRS(t, r, s, eEulerXYZ);
}

void FbxAMatrix::SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s,
                        EFbxRotationOrder order)
{
    Mat rot;
    rotation(r, order, rot);
    double sc[3] = {s[0], s[1], s[2]};
    compose(MAT(*this), t, rot, sc);
}

FbxVector4 FbxAMatrix::MultT(const FbxVector4& v) const
{
    FbxVector4 out(0, 0, 0, 0);
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * mRows[0][c] + v[1] * mRows[1][c] + v[2] * mRows[2][c] + mRows[3][c];
    return out;
}

FbxVector4 FbxAMatrix::MultR(const FbxVector4& v) const
{
    // Translation is not added and w passes through unchanged, unlike in MultT.
    FbxVector4 out(0, 0, 0, v[3]);
    for (int c = 0; c < 3; ++c) out[c] = v[0] * mRows[0][c] + v[1] * mRows[1][c] + v[2] * mRows[2][c];
    return out;
}

FbxVector4 FbxAMatrix::MultS(const FbxVector4& v) const
{
    // Multiplies along the coordinate axes without rotating. A mirroring matrix therefore flips
    // all three components.
    FbxVector4 s = GetS();
    return FbxVector4(v[0] * s[0], v[1] * s[1], v[2] * s[2], v[3]);
}

FbxAMatrix FbxAMatrix::operator*(const FbxAMatrix& m) const
{
    FbxAMatrix out;
    multiply(CMAT(*this), CMAT(m), MAT(out));
    return out;
}

// The right operand acts first on a vector. The product is complete before the assignment, so
// multiplying a matrix by itself works.
FbxAMatrix& FbxAMatrix::operator*=(const FbxAMatrix& m) { return *this = *this * m; }

FbxAMatrix FbxAMatrix::operator-() const
{
    FbxAMatrix out;
    // Negates all sixteen elements, the corner 1 included, so the result of an affine matrix is no
    // longer affine.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.mRows[r][c] = -mRows[r][c];
    return out;
}

bool FbxAMatrix::operator==(const FbxAMatrix& m) const
{
    for (int r = 0; r < 4; ++r)
        if (mRows[r] != m.mRows[r]) return false;
    return true;
}

bool FbxAMatrix::IsNear(const FbxAMatrix& m, double tolerance) const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(mRows[r][c] - m.mRows[r][c]) <= tolerance)) return false;
    return true;
}

FbxAMatrix FbxAMatrix::Inverse() const
{
    FbxAMatrix out;
    // invert leaves out alone on failure, and out starts as the identity, so it has to be cleared
    // explicitly.
    if (!invert(CMAT(*this), MAT(out))) out.SetZero();
    return out;
}

FbxAMatrix FbxAMatrix::Transpose() const
{
    FbxAMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.mRows[r][c] = mRows[c][r];
    return out;
}

double FbxAMatrix::Determinant() const { return det4(CMAT(*this)); }

bool FbxAMatrix::IsIdentity(double threshold) const
{
    FbxAMatrix id;
    // The same absolute threshold covers translation and rotation elements alike.
    return IsNear(id, threshold);
}

// ---- FbxMatrix ----

FbxMatrix::FbxMatrix() { SetIdentity(); }

FbxMatrix::FbxMatrix(const FbxAMatrix& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) mRows[r][c] = m[r][c];
}

FbxMatrix::FbxMatrix(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s) { SetTRS(t, r, s); }

FbxMatrix::FbxMatrix(double m00, double m01, double m02, double m03, double m10, double m11,
                     double m12, double m13, double m20, double m21, double m22, double m23,
                     double m30, double m31, double m32, double m33)
{
    mRows[0] = FbxDouble4(m00, m01, m02, m03);
    mRows[1] = FbxDouble4(m10, m11, m12, m13);
    mRows[2] = FbxDouble4(m20, m21, m22, m23);
    mRows[3] = FbxDouble4(m30, m31, m32, m33);
}

FbxVector4 FbxMatrix::GetRow(int r) const { return FbxVector4(mRows[r]); }

FbxVector4 FbxMatrix::GetColumn(int c) const
{
    return FbxVector4(mRows[0][c], mRows[1][c], mRows[2][c], mRows[3][c]);
}

void FbxMatrix::SetRow(int r, const FbxVector4& v)
{
    for (int c = 0; c < 4; ++c) mRows[r][c] = v[c];
}

void FbxMatrix::SetColumn(int c, const FbxVector4& v)
{
    for (int r = 0; r < 4; ++r) mRows[r][c] = v[r];
}

void FbxMatrix::SetIdentity() { setIdentity(MAT(*this)); }

void FbxMatrix::SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s)
{
    *this = FbxMatrix(FbxAMatrix(t, r, s));
}

bool FbxMatrix::GetElements(FbxVector4& t, FbxVector4& r, FbxVector4& s) const
{
    FbxAMatrix a = ToAMatrix();
    // Returning here leaves t, r and s untouched. The test is for exactly zero, so a nearly flat
    // matrix is still decomposed.
    if (det3(CMAT(*this)) == 0.0) return false;
    t = a.GetT();
    r = a.GetR();
    s = a.GetS();
    return true;
}

FbxMatrix FbxMatrix::operator*(const FbxMatrix& m) const
{
    FbxMatrix out;
    multiply(CMAT(*this), CMAT(m), MAT(out));
    return out;
}

FbxMatrix& FbxMatrix::operator*=(const FbxMatrix& m) { return *this = *this * m; }

FbxMatrix FbxMatrix::operator+(const FbxMatrix& m) const
{
    FbxMatrix out;
    // The fourth column is summed too, so a weighted blend of affine matrices keeps its corner at
    // 1 only if the weights add up to 1, such as 0.25 and 0.75.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.mRows[r][c] = mRows[r][c] + m.mRows[r][c];
    return out;
}

FbxMatrix FbxMatrix::operator-(const FbxMatrix& m) const
{
    FbxMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.mRows[r][c] = mRows[r][c] - m.mRows[r][c];
    return out;
}

FbxMatrix FbxMatrix::operator*(double s) const
{
    FbxMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.mRows[r][c] = mRows[r][c] * s;
    return out;
}

bool FbxMatrix::operator==(const FbxMatrix& m) const
{
    for (int r = 0; r < 4; ++r)
        if (mRows[r] != m.mRows[r]) return false;
    return true;
}

FbxMatrix FbxMatrix::Inverse() const
{
    FbxMatrix out;
    if (!invert(CMAT(*this), MAT(out)))
        for (int r = 0; r < 4; ++r) out.mRows[r] = FbxDouble4();
    return out;
}

FbxMatrix FbxMatrix::Transpose() const
{
    FbxMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.mRows[r][c] = mRows[c][r];
    return out;
}

double FbxMatrix::Determinant() const { return det4(CMAT(*this)); }

FbxVector4 FbxMatrix::Mult(const FbxVector4& v) const
{
    FbxVector4 out(0, 0, 0, 0);
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * mRows[0][c] + v[1] * mRows[1][c] + v[2] * mRows[2][c] + v[3] * mRows[3][c];
    return out;
}

FbxVector4 FbxMatrix::MultNormalize(const FbxVector4& v) const
{
    FbxVector4 out = Mult(v);
    // With w = 0 there is nothing to divide by and the raw product is returned. Otherwise (2, 4,
    // 6, 2) becomes (1, 2, 3, 1).
    if (out[3] != 0.0) {
        out[0] /= out[3];
        out[1] /= out[3];
        out[2] /= out[3];
        out[3] = 1.0;
    }
    return out;
}

FbxAMatrix FbxMatrix::ToAMatrix() const
{
    FbxAMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = mRows[r][c];
    return out;
}

// ---- free helpers ----

FbxAMatrix FbxRotationMatrix(const FbxVector4& r, EFbxRotationOrder order)
{
    FbxAMatrix out;
    rotation(r, order, MAT(out));
    return out;
}

FbxVector4 FbxRotationAngles(const FbxAMatrix& m, EFbxRotationOrder order)
{
    double s[3];
    Mat rot;
    // Axis lengths are removed first, so a scaled matrix also gives usable angles.
    scaleAndRotation(CMAT(m), s, rot);
    FbxVector4 a = angles(rot, order);
    a[3] = 1.0;
    return a;
}

FbxAMatrix FbxTranslationMatrix(const FbxVector4& t)
{
    FbxAMatrix out;
    out.SetT(t);
    return out;
}

FbxAMatrix FbxScalingMatrix(const FbxVector4& s)
{
    FbxAMatrix out;
    // Writes the diagonal directly, so signs and zeros in s are stored exactly as given.
    for (int i = 0; i < 3; ++i) out[i][i] = s[i];
    return out;
}
