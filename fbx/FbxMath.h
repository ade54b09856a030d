// Vectors and matrices of FBX scenes.
//
// Matrix storage follows FBX: element [r][c], where rows 0..2 are the images
// of the x, y and z axes and row 3 holds the translation. As operators the
// matrices act on column vectors: (A * B).MultT(v) == A.MultT(B.MultT(v)),
// so a node's global matrix is parentGlobal * local.
#ifndef FENWIX_FBX_FBXMATH_H
#define FENWIX_FBX_FBXMATH_H

typedef double FbxDouble;
typedef bool FbxBool;

// Euler orders of "RotationOrder". The letters give the order in which the
// axis rotations apply: XYZ rotates about x first, so R = Rz * Ry * Rx.
enum EFbxRotationOrder {
    eEulerXYZ = 0,
    eEulerXZY = 1,
    eEulerYZX = 2,
    eEulerYXZ = 3,
    eEulerZXY = 4,
    eEulerZYX = 5,
    eSphericXYZ = 6  // evaluated as XYZ
};

// Fixed-size tuples of doubles: property values (colours, vectors).
struct FbxDouble2 {
    double mData[2];
    FbxDouble2() : mData{0, 0} {}
    FbxDouble2(double x, double y) : mData{x, y} {}
    double& operator[](int i) { return mData[i]; }
    const double& operator[](int i) const { return mData[i]; }
    double* Buffer() { return mData; }
    const double* Buffer() const { return mData; }
    bool operator==(const FbxDouble2& o) const { return mData[0] == o.mData[0] && mData[1] == o.mData[1]; }
    bool operator!=(const FbxDouble2& o) const { return !(*this == o); }
};

struct FbxDouble3 {
    double mData[3];
    FbxDouble3() : mData{0, 0, 0} {}
    FbxDouble3(double x, double y, double z) : mData{x, y, z} {}
    double& operator[](int i) { return mData[i]; }
    const double& operator[](int i) const { return mData[i]; }
    double* Buffer() { return mData; }
    const double* Buffer() const { return mData; }
    bool operator==(const FbxDouble3& o) const;
    bool operator!=(const FbxDouble3& o) const { return !(*this == o); }
};

struct FbxDouble4 {
    double mData[4];
    FbxDouble4() : mData{0, 0, 0, 0} {}
    FbxDouble4(double x, double y, double z, double w) : mData{x, y, z, w} {}
    double& operator[](int i) { return mData[i]; }
    const double& operator[](int i) const { return mData[i]; }
    double* Buffer() { return mData; }
    const double* Buffer() const { return mData; }
    bool operator==(const FbxDouble4& o) const;
    bool operator!=(const FbxDouble4& o) const { return !(*this == o); }
};

typedef FbxDouble3 FbxColor3;

class FbxVector2
{
public:
    double mData[2];
    FbxVector2() : mData{0, 0} {}
    FbxVector2(double x, double y) : mData{x, y} {}
    FbxVector2(const FbxDouble2& d) : mData{d[0], d[1]} {}
    double& operator[](int i) { return mData[i]; }
    const double& operator[](int i) const { return mData[i]; }
    void Set(double x, double y) { mData[0] = x; mData[1] = y; }
    double* Buffer() { return mData; }
    const double* Buffer() const { return mData; }
    FbxVector2 operator+(const FbxVector2& v) const { return FbxVector2(mData[0] + v[0], mData[1] + v[1]); }
    FbxVector2 operator-(const FbxVector2& v) const { return FbxVector2(mData[0] - v[0], mData[1] - v[1]); }
    FbxVector2 operator*(double s) const { return FbxVector2(mData[0] * s, mData[1] * s); }
    bool operator==(const FbxVector2& v) const { return mData[0] == v[0] && mData[1] == v[1]; }
    bool operator!=(const FbxVector2& v) const { return !(*this == v); }
};

// A point, direction or angle triple with a fourth component. The default
// is (0, 0, 0, 1); from three values w is 1.
class FbxVector4
{
public:
    double mData[4];
    FbxVector4() : mData{0, 0, 0, 1} {}
    FbxVector4(double x, double y, double z, double w = 1.0) : mData{x, y, z, w} {}
    explicit FbxVector4(const double v[4]) : mData{v[0], v[1], v[2], v[3]} {}
    FbxVector4(const FbxDouble3& d) : mData{d[0], d[1], d[2], 1.0} {}
    FbxVector4(const FbxDouble4& d) : mData{d[0], d[1], d[2], d[3]} {}
    operator FbxDouble3() const { return FbxDouble3(mData[0], mData[1], mData[2]); }
    operator FbxDouble4() const { return FbxDouble4(mData[0], mData[1], mData[2], mData[3]); }

    double& operator[](int i) { return mData[i]; }
    const double& operator[](int i) const { return mData[i]; }
    void Set(double x, double y, double z, double w = 1.0);
    double* Buffer() { return mData; }
    const double* Buffer() const { return mData; }

    // Component-wise arithmetic on all four components.
    FbxVector4 operator+(const FbxVector4& v) const;
    FbxVector4 operator-(const FbxVector4& v) const;
    FbxVector4 operator*(const FbxVector4& v) const;
    FbxVector4 operator/(const FbxVector4& v) const;
    FbxVector4 operator+(double s) const;
    FbxVector4 operator-(double s) const;
    FbxVector4 operator*(double s) const;
    FbxVector4 operator/(double s) const;
    FbxVector4 operator-() const;
    FbxVector4& operator+=(const FbxVector4& v);
    FbxVector4& operator-=(const FbxVector4& v);
    FbxVector4& operator*=(double s);
    FbxVector4& operator/=(double s);
    bool operator==(const FbxVector4& v) const;
    bool operator!=(const FbxVector4& v) const { return !(*this == v); }

    // These use x, y and z only; the results have w = 0 (w = 1 for
    // CrossProduct's result as in a direction of FBX).
    double DotProduct(const FbxVector4& v) const;
    FbxVector4 CrossProduct(const FbxVector4& v) const;
    double Length() const;
    double SquareLength() const;
    double Distance(const FbxVector4& v) const;
    // Scales x, y, z to length 1 and returns the former length (a zero
    // vector stays zero).
    double Normalize();
    bool IsZero(int size = 4) const;
};

class FbxMatrix;

// An affine transformation: rotation, scaling (and shear) and translation.
class FbxAMatrix
{
public:
    FbxAMatrix();  // identity
    FbxAMatrix(const FbxVector4& t, const FbxVector4& rDegrees, const FbxVector4& s);

    // Row r of the storage (row 3 is the translation).
    FbxDouble4& operator[](int r) { return mRows[r]; }
    const FbxDouble4& operator[](int r) const { return mRows[r]; }
    double Get(int r, int c) const { return mRows[r][c]; }
    void Set(int r, int c, double v) { mRows[r][c] = v; }
    FbxVector4 GetRow(int r) const;
    FbxVector4 GetColumn(int c) const;
    void SetRow(int r, const FbxVector4& v);
    void SetColumn(int c, const FbxVector4& v);
    double* Buffer() { return mRows[0].mData; }
    const double* Buffer() const { return mRows[0].mData; }

    void SetIdentity();
    // Every element 0 (not the identity).
    void SetZero();

    // Translation, rotation (Euler XYZ, degrees) and scaling parts. Each
    // setter keeps the other two parts, so SetT, SetR and SetS on the
    // identity give T * R * S (shear is dropped by SetR and SetS). GetS is
    // negative on all three axes when the 3x3 part mirrors.
    FbxVector4 GetT() const;
    FbxVector4 GetR() const;
    FbxVector4 GetS() const;
    void SetT(const FbxVector4& t);
    void SetR(const FbxVector4& rDegrees);
    void SetS(const FbxVector4& s);
    // T * R * S with R in XYZ order.
    void SetTRS(const FbxVector4& t, const FbxVector4& rDegrees, const FbxVector4& s);
    // The same with R in the given order.
    void SetTRS(const FbxVector4& t, const FbxVector4& rDegrees, const FbxVector4& s,
                EFbxRotationOrder order);

    // Applies the matrix to a point (w is taken as 1; the result's w is the
    // matrix's own fourth column applied, 1 for an affine matrix).
    FbxVector4 MultT(const FbxVector4& v) const;
    // Applies the 3x3 part only: directions, with w kept.
    FbxVector4 MultR(const FbxVector4& v) const;
    // Applies only the scaling of this matrix (its axis lengths).
    FbxVector4 MultS(const FbxVector4& v) const;

    FbxAMatrix operator*(const FbxAMatrix& m) const;
    FbxAMatrix& operator*=(const FbxAMatrix& m);
    FbxAMatrix operator-() const;
    bool operator==(const FbxAMatrix& m) const;
    bool operator!=(const FbxAMatrix& m) const { return !(*this == m); }
    // Element-wise equality within a tolerance.
    bool IsNear(const FbxAMatrix& m, double tolerance) const;

    // The general 4x4 inverse. A singular matrix gives the zero matrix.
    FbxAMatrix Inverse() const;
    FbxAMatrix Transpose() const;
    double Determinant() const;
    bool IsIdentity(double threshold = 1e-12) const;

    // There is intentionally no operator*(double): FBX's scales only the
    // 3x3 part, which is a trap for weighted sums of matrices.
private:
    FbxDouble4 mRows[4];
};

// A general 4x4 matrix with the same storage and product as FbxAMatrix
// (pose matrices, projections).
class FbxMatrix
{
public:
    FbxMatrix();  // identity
    FbxMatrix(const FbxAMatrix& m);
    FbxMatrix(const FbxVector4& t, const FbxVector4& rDegrees, const FbxVector4& s);
    // Sixteen values row after row.
    FbxMatrix(double m00, double m01, double m02, double m03,
              double m10, double m11, double m12, double m13,
              double m20, double m21, double m22, double m23,
              double m30, double m31, double m32, double m33);

    FbxDouble4& operator[](int r) { return mRows[r]; }
    const FbxDouble4& operator[](int r) const { return mRows[r]; }
    double Get(int r, int c) const { return mRows[r][c]; }
    void Set(int r, int c, double v) { mRows[r][c] = v; }
    FbxVector4 GetRow(int r) const;
    FbxVector4 GetColumn(int c) const;
    void SetRow(int r, const FbxVector4& v);
    void SetColumn(int c, const FbxVector4& v);
    double* Buffer() { return mRows[0].mData; }
    const double* Buffer() const { return mRows[0].mData; }

    void SetIdentity();
    void SetTRS(const FbxVector4& t, const FbxVector4& rDegrees, const FbxVector4& s);
    // Decomposes an affine matrix; false when the 3x3 part is singular.
    bool GetElements(FbxVector4& t, FbxVector4& rDegrees, FbxVector4& s) const;

    FbxMatrix operator*(const FbxMatrix& m) const;
    FbxMatrix& operator*=(const FbxMatrix& m);
    FbxMatrix operator+(const FbxMatrix& m) const;
    FbxMatrix operator-(const FbxMatrix& m) const;
    // Every element scaled (unlike FbxAMatrix, this one is plain).
    FbxMatrix operator*(double s) const;
    bool operator==(const FbxMatrix& m) const;
    bool operator!=(const FbxMatrix& m) const { return !(*this == m); }

    FbxMatrix Inverse() const;
    FbxMatrix Transpose() const;
    double Determinant() const;
    // The full product with the vector's own w.
    FbxVector4 MultNormalize(const FbxVector4& v) const;  // divided by w
    FbxVector4 Mult(const FbxVector4& v) const;
    // The affine matrix with the same elements.
    FbxAMatrix ToAMatrix() const;

private:
    FbxDouble4 mRows[4];
};

// Rotation matrix (3x3 part of an FbxAMatrix, no translation) of Euler
// angles in degrees applied in the given order.
FbxAMatrix FbxRotationMatrix(const FbxVector4& rDegrees, EFbxRotationOrder order = eEulerXYZ);
// Euler angles (degrees) in the given order of a pure rotation matrix (its
// 3x3 part); the inverse of FbxRotationMatrix up to the usual ambiguity.
FbxVector4 FbxRotationAngles(const FbxAMatrix& rotation, EFbxRotationOrder order = eEulerXYZ);
FbxAMatrix FbxTranslationMatrix(const FbxVector4& t);
FbxAMatrix FbxScalingMatrix(const FbxVector4& s);

#endif
