#include "fbx/FbxTransformEval.h"

#include "fbx/detail/FbxMathDetail.h"

#include <cmath>

namespace {

// The 3x3 part alone (translation removed).
FbxAMatrix linearPart(const FbxAMatrix& m)
{
    FbxAMatrix out = m;
    out.SetT(FbxVector4(0, 0, 0));
    return out;
}

// The inverse of a scaling whose zero components stay zero, so a collapsed
// axis does not turn into infinities.
FbxVector4 inverseScale(const FbxVector4& s)
{
    FbxVector4 inv(0, 0, 0);
    for (int i = 0; i < 3; ++i) inv[i] = s[i] != 0.0 ? 1.0 / s[i] : 0.0;
    return inv;
}

FbxAMatrix inverseScaling(const FbxVector4& s) { return FbxScalingMatrix(inverseScale(s)); }

} // namespace

bool FbxRotationIsActive(const FbxTransformInputs& in)
{
    return in.rotationActive && !in.rotationSpaceForLimitOnly;
}

FbxAMatrix FbxLocalRotationMatrix(const FbxTransformInputs& in)
{
    if (!FbxRotationIsActive(in)) return FbxRotationMatrix(in.rotation, eEulerXYZ);
    FbxAMatrix pre = FbxRotationMatrix(in.preRotation, eEulerXYZ);
    FbxAMatrix rot = FbxRotationMatrix(in.rotation, in.rotationOrder);
    // A rotation's inverse is its transpose.
    FbxAMatrix postInverse = FbxRotationMatrix(in.postRotation, eEulerXYZ).Transpose();
    return pre * rot * postInverse;
}

namespace {

// ---------------------------------------------------------------------------
// The general composition: products of full 4x4 matrices. Every result is
// defined by it; the short form below gives the same bits where it applies.

// The local matrix with its rotation part (FbxLocalRotationMatrix) given,
// so that the global composition, which needs that rotation twice, works
// it out once.
FbxAMatrix composeLocal(const FbxTransformInputs& in, const FbxAMatrix& rotation)
{
    const FbxVector4& rp = in.rotationPivot;
    const FbxVector4& sp = in.scalingPivot;
    FbxAMatrix m = FbxTranslationMatrix(in.translation + in.rotationOffset + rp);
    m *= rotation;
    m *= FbxTranslationMatrix(in.scalingOffset + sp - rp);
    m *= FbxScalingMatrix(in.scaling);
    m *= FbxTranslationMatrix(-sp);
    return m;
}

FbxAMatrix composeGlobal(const FbxTransformInputs& in, const FbxAMatrix& parentGlobal,
                         const FbxVector4& parentLocalScaling)
{
    FbxAMatrix rotation = FbxLocalRotationMatrix(in);
    FbxAMatrix local = composeLocal(in, rotation);
    if (in.inheritType != FbxTransform::eInheritRrSs && in.inheritType != FbxTransform::eInheritRrs)
        return parentGlobal * local;

    // Split the parent's global matrix into its rotation and the rest (scale
    // and shear), and put the parent's scale after the child's rotation.
    FbxAMatrix parentLinear = linearPart(parentGlobal);
    FbxAMatrix parentRotation = FbxRotationMatrix(parentGlobal.GetR(), eEulerXYZ);
    FbxAMatrix parentScale = parentRotation.Transpose() * parentLinear;
    if (in.inheritType == FbxTransform::eInheritRrs)
        parentScale = parentScale * inverseScaling(parentLocalScaling);
    FbxAMatrix rs = parentRotation * rotation * parentScale * FbxScalingMatrix(in.scaling);

    FbxVector4 t = parentGlobal.MultT(local.GetT());
    rs.SetT(t);
    return rs;
}

// ---------------------------------------------------------------------------
// The short form. Every matrix of the composition is affine: its fourth
// column is exactly (0, 0, 0, 1), and translations, scalings and rotations
// hold exact zeros and ones besides. An element of a full product is a sum
// started at +0.0 and taken in a fixed order; when every factor is finite,
// a term with an exact zero factor is +0 or -0, and adding it changes
// nothing (such a sum is never -0, and s + 0 == s otherwise), and x * 1 is
// x. So the products below keep exactly the terms and the order the full
// products have, and drop only those: the same bits, with a quarter of the
// work. Where a factor could be infinite or NaN (0 * inf is NaN, which the
// full product keeps), or could overflow on the way, the general form is
// taken instead: every value must lie within kBound, which keeps every
// intermediate value of the chain finite.

const double kBound = 1.2676506002282294e30;        // 2^100
const double kSmallest = 7.888609052210118e-31;     // 2^-100, so 1/s stays within 2^100

bool within(double v) { return std::fabs(v) <= kBound; }  // false for NaN

bool within3(const FbxVector4& v) { return within(v[0]) && within(v[1]) && within(v[2]); }

bool finite3(const FbxVector4& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The parent matrix may come from anywhere (the general form, a caller):
// it must be affine with bounded elements.
bool affineWithin(const FbxAMatrix& a)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!within(a[r][c])) return false;
    return a[0][3] == 0.0 && a[1][3] == 0.0 && a[2][3] == 0.0 && a[3][3] == 1.0;
}

bool shortFormApplies(const FbxTransformInputs& in)
{
    if (!within3(in.translation) || !within3(in.rotationOffset) || !within3(in.rotationPivot) ||
        !within3(in.scalingOffset) || !within3(in.scalingPivot) || !within3(in.scaling))
        return false;
    if (!finite3(in.rotation)) return false;
    return !FbxRotationIsActive(in) || (finite3(in.preRotation) && finite3(in.postRotation));
}

// a * b in the operator sense for the 3x3 parts (the storage product
// b * a), of any two affine matrices: the terms b[i][3] * a[3][j] are exact
// zeros. Row 3 of the result is the caller's (for products whose row 3 the
// caller does not need, or adds itself).
template <class A, class B>
void product3(const A& a, const B& b, double (&out)[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = ((0.0 + b[i][0] * a[0][j]) + b[i][1] * a[1][j]) + b[i][2] * a[2][j];
}

// Row 3 of m * T(v): the storage row (v, 1) times m. Its rows 0..2 are
// 0.0 + m[i][j], which m holds already (a sum started at +0.0 is never -0).
void translated(double (&m)[4][3], const FbxVector4& v)
{
    for (int j = 0; j < 3; ++j)
        m[3][j] = (((0.0 + v[0] * m[0][j]) + v[1] * m[1][j]) + v[2] * m[2][j]) + m[3][j];
}

// T(a) * R * T(b) * S * T(-sp) as composeLocal multiplies it out, for a
// rotation matrix R (row 3 and column 3 those of the identity).
void localShort(const FbxTransformInputs& in, const double (&rotation)[3][3], double (&out)[4][3])
{
    const FbxVector4& rp = in.rotationPivot;
    const FbxVector4& sp = in.scalingPivot;
    FbxVector4 a = in.translation + in.rotationOffset + rp;
    // T(a) * R: R's 3x3 part, a in row 3 (each a single term after +0.0).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = 0.0 + rotation[i][j];
    for (int j = 0; j < 3; ++j) out[3][j] = 0.0 + a[j];
    translated(out, in.scalingOffset + sp - rp);
    // * S: storage row i scaled by s[i]; row 3 is 0.0 + itself, which it is.
    const FbxVector4& s = in.scaling;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = 0.0 + s[i] * out[i][j];
    translated(out, -sp);
}

// FbxLocalRotationMatrix's 3x3 part (its row 3 is zero, column 3 (0, 0, 0, 1)).
void rotationShort(const FbxTransformInputs& in, double (&out)[3][3])
{
    if (!FbxRotationIsActive(in)) {
        fbx_math_detail::RotationBlock(in.rotation, eEulerXYZ, out);
        return;
    }
    double pre[3][3], rot[3][3], post[3][3], postInverse[3][3], preRot[3][3];
    fbx_math_detail::RotationBlock(in.preRotation, eEulerXYZ, pre);
    fbx_math_detail::RotationBlock(in.rotation, in.rotationOrder, rot);
    fbx_math_detail::RotationBlock(in.postRotation, eEulerXYZ, post);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) postInverse[i][j] = post[j][i];
    product3(pre, rot, preRot);
    product3(preRot, postInverse, out);
}

FbxAMatrix toMatrix(const double lin[][3], const double* t)
{
    FbxAMatrix out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = lin[i][j];
    for (int j = 0; j < 3; ++j) out[3][j] = t[j];
    return out;
}

// The rotation part and the local matrix of the short form.
struct Parts {
    double rotation[3][3];
    double local[4][3];
};

// composeGlobal in the short form; false where it does not apply.
bool globalShort(const FbxTransformInputs& in, const FbxAMatrix& parentGlobal,
                 const FbxVector4& parentLocalScaling, FbxAMatrix& result)
{
    if (!shortFormApplies(in) || !affineWithin(parentGlobal)) return false;
    bool rrs = in.inheritType == FbxTransform::eInheritRrs;
    if (rrs) {
        for (int i = 0; i < 3; ++i) {
            double s = std::fabs(parentLocalScaling[i]);
            if (!(s == 0.0 || (s >= kSmallest && s <= kBound))) return false;
        }
    }
    Parts parts;
    rotationShort(in, parts.rotation);
    localShort(in, parts.rotation, parts.local);
    const double(&rotation)[3][3] = parts.rotation;
    const double(&local)[4][3] = parts.local;
    if (in.inheritType != FbxTransform::eInheritRrSs && !rrs) {
        // parentGlobal * local: the local matrix's [i][3] are zeros and its
        // [3][3] is 1, so row 3 ends with parentGlobal's row 3 itself.
        double lin[3][3];
        product3(parentGlobal, local, lin);
        double t[3];
        for (int j = 0; j < 3; ++j)
            t[j] = (((0.0 + local[3][0] * parentGlobal[0][j]) + local[3][1] * parentGlobal[1][j]) +
                    local[3][2] * parentGlobal[2][j]) +
                   parentGlobal[3][j];
        result = toMatrix(lin, t);
        return true;
    }
    // The parent's rotation R and scale S = R^T * linear(parentGlobal) (the
    // rows 3 of both are zero), then R * rotation * S * scaling.
    double parentRotation[3][3], parentRotationT[3][3];
    fbx_math_detail::RotationBlockOf(parentGlobal, parentRotation);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) parentRotationT[i][j] = parentRotation[j][i];
    double parentScale[3][3];
    product3(parentRotationT, parentGlobal, parentScale);
    if (rrs) {
        FbxVector4 inv = inverseScale(parentLocalScaling);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) parentScale[i][j] = 0.0 + inv[i] * parentScale[i][j];
    }
    double rr[3][3], rrss[3][3];
    product3(parentRotation, rotation, rr);
    product3(rr, parentScale, rrss);
    const FbxVector4& s = in.scaling;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rrss[i][j] = 0.0 + s[i] * rrss[i][j];
    FbxVector4 t = parentGlobal.MultT(FbxVector4(local[3][0], local[3][1], local[3][2], 1.0));
    result = toMatrix(rrss, t.mData);
    return true;
}

// composeLocal in the short form; false where it does not apply.
bool localMatrixShort(const FbxTransformInputs& in, FbxAMatrix& result)
{
    if (!shortFormApplies(in)) return false;
    Parts parts;
    rotationShort(in, parts.rotation);
    localShort(in, parts.rotation, parts.local);
    result = toMatrix(parts.local, parts.local[3]);
    return true;
}

} // namespace

FbxAMatrix FbxComposeLocalMatrix(const FbxTransformInputs& in)
{
    FbxAMatrix m;
    if (localMatrixShort(in, m)) return m;
    return composeLocal(in, FbxLocalRotationMatrix(in));
}

FbxAMatrix FbxComposeGlobalMatrix(const FbxTransformInputs& in, const FbxAMatrix& parentGlobal,
                                  const FbxVector4& parentLocalScaling)
{
    FbxAMatrix m;
    if (globalShort(in, parentGlobal, parentLocalScaling, m)) return m;
    return composeGlobal(in, parentGlobal, parentLocalScaling);
}

FbxAMatrix FbxComposeGeometricMatrix(const FbxTransformInputs& in)
{
    FbxAMatrix m;
    m.SetTRS(in.geometricTranslation, in.geometricRotation, in.geometricScaling, eEulerXYZ);
    return m;
}
