// 3x3 matrices and 4x4 transforms in the row-vector convention.
//
// A point p is transformed as p' = p * M; the product a * b applies a first,
// then b. Element m[i][j] is row i, column j. A VtCoordSystem keeps its
// rotation-and-scale part in the upper-left 3x3, its translation in row 3 and
// (0, 0, 0, 1) in column 3: exactly the memory order OpenGL loads.
//
// In every free function the destination comes first unless stated otherwise.
// No function allocates, reports or fails: degenerate input (a singular matrix,
// a zero-length row) gives infinities or not-a-number values, which callers
// detect with the validity tests.
#ifndef FENWIX_GEOMETRY_VTCOORDSYSTEM_H
#define FENWIX_GEOMETRY_VTCOORDSYSTEM_H

#include "geometry/VtPoint.h"

#include <ostream>

class VtCoordSystem;

// Nine floats, row by row; the rows are VtPoint-sized.
class VtMatrix3 {
public:
    float m[3][3];

    // Reads or writes one row in place; no bounds check.
    struct Row {
        float* p;
        float& operator[](int j) const { return p[j]; }
    };
    struct ConstRow {
        const float* p;
        const float& operator[](int j) const { return p[j]; }
    };

    // Leaves the elements unset.
    VtMatrix3() {}
    // d times the identity.
    explicit constexpr VtMatrix3(float d) : m{{d, 0.0f, 0.0f}, {0.0f, d, 0.0f}, {0.0f, 0.0f, d}} {}
    VtMatrix3(const VtMatrix3&) = default;
    VtMatrix3& operator=(const VtMatrix3&) = default;
    // The upper-left 3x3 of c.
    explicit VtMatrix3(const VtCoordSystem& c);

    Row operator[](int row) { return Row{m[row]}; }
    ConstRow operator[](int row) const { return ConstRow{m[row]}; }
};

// Sixteen floats, row by row.
class VtCoordSystem {
public:
    float m[4][4];

    struct Row {
        float* p;
        float& operator[](int j) const { return p[j]; }
    };
    struct ConstRow {
        const float* p;
        const float& operator[](int j) const { return p[j]; }
    };

    // Leaves the elements unset.
    VtCoordSystem() {}
    // d times the identity.
    explicit constexpr VtCoordSystem(float d)
        : m{{d, 0.0f, 0.0f, 0.0f}, {0.0f, d, 0.0f, 0.0f}, {0.0f, 0.0f, d, 0.0f}, {0.0f, 0.0f, 0.0f, d}}
    {
    }
    VtCoordSystem(const VtCoordSystem&) = default;
    VtCoordSystem& operator=(const VtCoordSystem&) = default;

    VtCoordSystem& setIdentity(float d);
    VtCoordSystem& operator=(float d) { return setIdentity(d); }
    VtCoordSystem& copy(const VtCoordSystem& src);
    // this = a * b through VtCoordSystemMultiplyHook.
    VtCoordSystem& setProduct(const VtCoordSystem& a, const VtCoordSystem& b);
    // this = a * this through VtCoordSystemMultiplyHook.
    VtCoordSystem& preMultiply(const VtCoordSystem& a);

    Row operator[](int row) { return Row{m[row]}; }
    ConstRow operator[](int row) const { return ConstRow{m[row]}; }
};

// Both are plain float blocks: OpenGL loads a VtCoordSystem as is, and a
// VtMatrix3 may be read as three VtPoint rows.
static_assert(sizeof(VtMatrix3) == 9 * sizeof(float), "VtMatrix3 must be nine floats");
static_assert(sizeof(VtCoordSystem) == 16 * sizeof(float), "VtCoordSystem must be sixteen floats");

extern const VtCoordSystem VtCoordSystemIdentity;
extern const VtMatrix3 VtMatrix3Identity;

typedef void (*VtCoordSystemMultiplyFunc)(VtCoordSystem& out, const VtCoordSystem& a,
                                          const VtCoordSystem& b);
// Initialised to VtCoordSystemMultiply; compositions of transforms call it.
extern VtCoordSystemMultiplyFunc VtCoordSystemMultiplyHook;

// ---- VtMatrix3 ------------------------------------------------------------
// "may alias" below: the destination may be one of the inputs.

void VtMatrix3Copy(VtMatrix3& dst, const VtMatrix3& src);
VtMatrix3& VtMatrix3SetIdentity(VtMatrix3& m, float d);
// Sets the three diagonal elements; the others are untouched.
void VtMatrix3SetDiagonal(VtMatrix3& m, float d);
// out = a * b; may alias.
void VtMatrix3Multiply(VtMatrix3& out, const VtMatrix3& a, const VtMatrix3& b);
// May alias.
void VtMatrix3Transpose(VtMatrix3& dst, const VtMatrix3& src);
void VtMatrix3TransposeInPlace(VtMatrix3& m);
// out = v * m (row vector); may alias.
void VtMatrix3TransformVector(VtPoint& out, const VtPoint& v, const VtMatrix3& m);
void VtMatrix3TransformVectorInPlace(VtPoint& v, const VtMatrix3& m);
// out = m * v as a column: out[i] = row i . v; may alias.
void VtMatrix3TransposeTransformVector(VtPoint& out, const VtMatrix3& m, const VtPoint& v);
void VtMatrix3TransposeTransformVectorInPlace(VtPoint& v, const VtMatrix3& m);
void VtMatrix3Scale(VtMatrix3& dst, const VtMatrix3& src, float s);
void VtMatrix3ScaleInPlace(VtMatrix3& m, float s);
void VtMatrix3AddScalar(VtMatrix3& dst, const VtMatrix3& src, float s);
void VtMatrix3SubtractScalar(VtMatrix3& dst, const VtMatrix3& src, float s);
void VtMatrix3Add(VtMatrix3& dst, const VtMatrix3& a, const VtMatrix3& b);
void VtMatrix3Subtract(VtMatrix3& dst, const VtMatrix3& a, const VtMatrix3& b);
void VtMatrix3AddInPlace(VtMatrix3& m, const VtMatrix3& a);
float VtMatrix3Determinant(const VtMatrix3& m);
// Adjugate divided by the determinant; no test for a zero determinant.
void VtMatrix3Invert(VtMatrix3& out, const VtMatrix3& m);
// Inverse of a matrix with mutually perpendicular rows of any non-zero
// length; may alias.
void VtMatrix3InvertScaledOrthogonal(VtMatrix3& out, const VtMatrix3& m);
void VtMatrix3InvertScaledOrthogonalInPlace(VtMatrix3& m);
// m = m * diag(sx, sy, sz).
void VtMatrix3PostScale(VtMatrix3& m, float sx, float sy, float sz);
// Scales every row along the direction of v by the length of v.
void VtMatrix3ScaleAlong(VtMatrix3& m, const VtPoint& v);
// m = R * m (rows mixed).
void VtMatrix3PreRotateX(VtMatrix3& m, float angle);
void VtMatrix3PreRotateY(VtMatrix3& m, float angle);
void VtMatrix3PreRotateZ(VtMatrix3& m, float angle);
// m = m * R (columns mixed).
void VtMatrix3PostRotateX(VtMatrix3& m, float angle);
void VtMatrix3PostRotateY(VtMatrix3& m, float angle);
void VtMatrix3PostRotateZ(VtMatrix3& m, float angle);
bool VtMatrix3Equal(const VtMatrix3& a, const VtMatrix3& b);
// False when an element differs from its counterpart by more than 1e-4.
bool VtMatrix3ApproxEqual(const VtMatrix3& a, const VtMatrix3& b);
// False when an element is not a number.
bool VtMatrix3IsValid(const VtMatrix3& m);
bool VtMatrix3IsRightHanded(const VtMatrix3& m);
bool VtMatrix3HasUnitRows(const VtMatrix3& m);
bool VtMatrix3IsOrthogonal(const VtMatrix3& m);
// Two passes of averaging with the cofactor matrix.
void VtMatrix3Orthonormalize(VtMatrix3& m);
// Polar factor by the binomial series of (M^T M)^(-1/2); m must already be
// close to orthogonal.
void VtMatrix3OrthonormalizeSeries(VtMatrix3& m);
// Fixed-width form ("[" rows "]"), flushing.
void VtMatrix3Print(const VtMatrix3& m, std::ostream& os);
void VtMatrix3Print(std::ostream& os, const VtMatrix3& m);
std::ostream& VtMatrix3Write(std::ostream& os, const VtMatrix3& m);

// ---- VtCoordSystem --------------------------------------------------------

void VtCoordSystemCopy(VtCoordSystem& dst, const VtCoordSystem& src);
// The same with an overlap-safe move.
void VtCoordSystemCopyOverlapping(VtCoordSystem& dst, const VtCoordSystem& src);
VtCoordSystem& VtCoordSystemSetIdentity(VtCoordSystem& m, float d);
void VtCoordSystemSetDiagonal(VtCoordSystem& m, float d);
// The full 4x4 rotation about z.
void VtCoordSystemSetRotationZ(VtCoordSystem& m, float angle);
// out = a * b through a temporary; may alias.
void VtCoordSystemMultiply(VtCoordSystem& out, const VtCoordSystem& a, const VtCoordSystem& b);
// out = a * b written directly; out must not be a or b.
void VtCoordSystemProduct(VtCoordSystem& out, const VtCoordSystem& a, const VtCoordSystem& b);
void VtCoordSystemPostMultiplyInPlace(VtCoordSystem& m, const VtCoordSystem& b);
// m = m * b for affine matrices; column 3 of m is not touched.
void VtCoordSystemMultiplyAffine(VtCoordSystem& m, const VtCoordSystem& b);
// Columns 0-2 of all four rows times r (the translation row rotated too).
void VtCoordSystemPostMultiplyMatrix3(VtCoordSystem& m, const VtMatrix3& r);
// Rows 0-2, columns 0-2 replaced by r * those rows.
void VtCoordSystemPreMultiplyMatrix3(VtCoordSystem& m, const VtMatrix3& r);
// May alias.
void VtCoordSystemTranspose(VtCoordSystem& dst, const VtCoordSystem& src);
void VtCoordSystemTransposeInPlace(VtCoordSystem& m);
// out = ((p, 1) * m)[0..2] / w; no test for w = 0; may alias.
void VtCoordSystemTransformPoint(VtPoint& out, const VtPoint& p, const VtCoordSystem& m);
void VtCoordSystemTransformPointInPlace(VtPoint& p, const VtCoordSystem& m);
// Column-vector form: out_i = (row i . (p, 1)) / (row 3 . (p, 1)); may alias.
void VtCoordSystemTransposeTransformPoint(VtPoint& out, const VtCoordSystem& m, const VtPoint& p);
void VtCoordSystemTransposeTransformPointInPlace(VtPoint& p, const VtCoordSystem& m);
// out = v * m, no divide; may alias.
void VtCoordSystemTransformHomogeneous(float out[4], const float v[4], const VtCoordSystem& m);
// out_i = row i . v; may alias.
void VtCoordSystemTransposeTransformHomogeneous(float out[4], const VtCoordSystem& m,
                                                const float v[4]);
// General inverse by 2x2 minors; may alias; no test for a zero determinant.
void VtCoordSystemInvert(VtCoordSystem& dst, const VtCoordSystem& src);
// General inverse in place by transposition and cofactors.
void VtCoordSystemInvertInPlace(VtCoordSystem& m);
// m replaced by its adjugate (no division).
void VtCoordSystemAdjugateInPlace(VtCoordSystem& m);
float VtCoordSystemDeterminant(const VtCoordSystem& m);
// (-1)^(row+col) times the minor.
float VtCoordSystemCofactor(const VtCoordSystem& m, int row, int col);
// Rotation transposed, translation -(t . row_j); column 3 (0, 0, 0, 1);
// may alias.
void VtCoordSystemInvertRigid(VtCoordSystem& dst, const VtCoordSystem& src);
void VtCoordSystemInvertRigidInPlace(VtCoordSystem& m);
// Inverse of a rotation with a scale per row plus a translation; may alias.
void VtCoordSystemInvertScaledRigid(VtCoordSystem& dst, const VtCoordSystem& src);
void VtCoordSystemInvertScaledRigidInPlace(VtCoordSystem& m);
// 3x3 inverse plus translation -(t * inverse); column 3 (0, 0, 0, 1).
void VtCoordSystemInvertAffine(VtCoordSystem& dst, const VtCoordSystem& src);

// m = T * m: row 3 += d * row 0 / 1 / 2 (a move along the frame's own axis).
void VtCoordSystemPreTranslateX(VtCoordSystem& m, float d);
void VtCoordSystemPreTranslateY(VtCoordSystem& m, float d);
void VtCoordSystemPreTranslateZ(VtCoordSystem& m, float d);
void VtCoordSystemPreTranslate(VtCoordSystem& m, float x, float y, float z);
void VtCoordSystemPreTranslatePoint(VtCoordSystem& m, const VtPoint& p);
// m = m * T: column 0 / 1 / 2 += d * column 3.
void VtCoordSystemPostTranslateX(VtCoordSystem& m, float d);
void VtCoordSystemPostTranslateY(VtCoordSystem& m, float d);
void VtCoordSystemPostTranslateZ(VtCoordSystem& m, float d);
void VtCoordSystemPostTranslate(VtCoordSystem& m, float x, float y, float z);
void VtCoordSystemPostTranslatePoint(VtCoordSystem& m, const VtPoint& p);
// m = S * m: rows 0, 1, 2 (all four columns) scaled.
void VtCoordSystemPreScale(VtCoordSystem& m, float sx, float sy, float sz);
void VtCoordSystemPreScalePoint(VtCoordSystem& m, const VtPoint& s);
// m = m * S: columns 0, 1, 2 of all four rows scaled.
void VtCoordSystemPostScale(VtCoordSystem& m, float sx, float sy, float sz);
void VtCoordSystemPostScalePoint(VtCoordSystem& m, const VtPoint& s);
// m = R * m on rows 0-2, columns 0-2 (column 3 and row 3 untouched).
void VtCoordSystemPreRotateX(VtCoordSystem& m, float angle);
void VtCoordSystemPreRotateY(VtCoordSystem& m, float angle);
void VtCoordSystemPreRotateZ(VtCoordSystem& m, float angle);
// m = R(axis, angle) * m on rows 0-2, all four columns; axis not normalised.
void VtCoordSystemPreRotateAxis(VtCoordSystem& m, const VtPoint& axis, float angle);
// m = m * R on the two affected columns of all four rows.
void VtCoordSystemPostRotateX(VtCoordSystem& m, float angle);
void VtCoordSystemPostRotateY(VtCoordSystem& m, float angle);
void VtCoordSystemPostRotateZ(VtCoordSystem& m, float angle);
// m = m * R(axis, angle) on columns 0-2 of all four rows.
void VtCoordSystemPostRotateAxis(VtCoordSystem& m, const VtPoint& axis, float angle);
// m = T(-p) * m * T(p): the transform then acts about the pivot p.
void VtCoordSystemApplyAboutPoint(VtCoordSystem& m, const VtPoint& p);

// The upper-left 3x3 row by row.
void VtCoordSystemGetRotation(const VtCoordSystem& m, float out[9]);
void VtCoordSystemGetRotation(const VtCoordSystem& m, VtMatrix3& out);
void VtCoordSystemGetMatrix3(const VtCoordSystem& m, VtMatrix3& out);
// Writes the upper-left 3x3; nothing else changes.
void VtCoordSystemSetRotation(VtCoordSystem& m, const VtPoint rows[3]);
void VtCoordSystemSetRotation(VtCoordSystem& m, const VtMatrix3& r);
void VtCoordSystemSetMatrix3(VtCoordSystem& m, const VtMatrix3& r);
// Upper-left r, row 3 = (t, 1), column 3 = (0, 0, 0, 1).
void VtCoordSystemFromRotationTranslation(VtCoordSystem& m, const VtMatrix3& r, const VtPoint& t);
void VtCoordSystemGetTranslation(const VtCoordSystem& m, VtPoint& t);
VtPoint VtCoordSystemTranslation(const VtCoordSystem& m);
void VtCoordSystemSetTranslation(VtCoordSystem& m, const VtPoint& t);
// The upper-left 3x3 replaced by VtMatrix3OrthonormalizeSeries of it.
void VtCoordSystemOrthonormalize(VtCoordSystem& m);

void VtCoordSystemAddScalar(VtCoordSystem& dst, const VtCoordSystem& src, float s);
void VtCoordSystemAdd(VtCoordSystem& dst, const VtCoordSystem& a, const VtCoordSystem& b);
void VtCoordSystemSubtract(VtCoordSystem& dst, const VtCoordSystem& a, const VtCoordSystem& b);
void VtCoordSystemScaleInPlace(VtCoordSystem& m, float s);
bool VtCoordSystemEqual(const VtCoordSystem& a, const VtCoordSystem& b);
// False when an element differs from its counterpart by more than 1e-4.
bool VtCoordSystemApproxEqual(const VtCoordSystem& a, const VtCoordSystem& b);
bool VtCoordSystemIsValid(const VtCoordSystem& m);
// Valid and column 3 exactly (0, 0, 0, 1).
bool VtCoordSystemIsAffine(const VtCoordSystem& m);
bool VtCoordSystemHasUnitRows(const VtCoordSystem& m);
bool VtCoordSystemIsOrthogonal(const VtCoordSystem& m);
void VtCoordSystemPrint(const VtCoordSystem& m, std::ostream& os);
void VtCoordSystemPrint(std::ostream& os, const VtCoordSystem& m);
std::ostream& VtCoordSystemWrite(std::ostream& os, const VtCoordSystem& m);

// asin of s clamped to [-1, 1], replaced by pi minus that angle when c < 0.
float VtAngleFromSine(float s, float c);
// Copies the count entries of in except position skip.
void VtIndexListWithout(int out[], const int in[], int count, int skip);

#endif
