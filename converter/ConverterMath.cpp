/*
 * Supplies the numeric helpers for scene data: tolerant comparisons, exact time comparisons,
 * narrowing of FBX doubles to the toolkit's floats, and the matrices for geometric offsets and
 * bind poses. The functions keep no state and can be called in any order. A null node is accepted
 * by the offset and pose functions and stands for the identity.
 */
#include "converter/ConverterMath.h"

#include <algorithm>
#include <cmath>
#include <ostream>

bool HasNonFiniteComponent(const FbxVector4& v)
{
    return IsNonFinite(v[0]) || IsNonFinite(v[1]) || IsNonFinite(v[2]);
}

bool NearlyEqual(double a, double b)
{
    // NaN on either side gives false, and so do two equal infinities, whose difference is NaN.
    // FloatsMatch answers the opposite for such a difference.
    return std::fabs(a - b) <= kNearlyEqualTolerance;
}

bool NearlyEqual(const FbxVector4& a, const FbxVector4& b)
{
    for (int i = 0; i < 4; ++i)
        if (!NearlyEqual(a[i], b[i])) return false;
    return true;
}

bool FloatsMatch(std::ostream* report, double actual, double expected, double tolerance)
{
    double delta = actual - expected;
    // A difference that is not a number is no mismatch (the comparison is
    // false for NaN).
    if (!(std::fabs(delta) > tolerance)) return true;
    if (report) {
        *report << "actual:    " << actual << "\n"
                << "expected:  " << expected << "\n"
                << "delta:     " << delta << "\n"
                << "tolerance: " << tolerance << "\n";
    }
    return false;
}

int RoundToInt(double x)
{
    return FloorToInt(x + 0.5);
}

bool TimesDiffer(const FbxTime& a, const FbxTime& b)
{
    // Compares the tick counts exactly, with no tolerance: times one tick apart differ.
    return a.Get() != b.Get();
}

bool TimeEarlier(const FbxTime& a, const FbxTime& b)
{
    return a.Get() < b.Get();
}

bool TimeLater(const FbxTime& a, const FbxTime& b)
{
    return a.Get() > b.Get();
}

VtCoordSystem FbxMatrixToCoordSystem(const FbxAMatrix& m)
{
    VtCoordSystem out;
    // Each double is narrowed to float. The loops are repeated in the overload below because
    // FbxAMatrix and FbxMatrix are separate classes.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = float(m.Get(r, c));
    return out;
}

VtCoordSystem FbxMatrixToCoordSystem(const FbxMatrix& m)
{
    VtCoordSystem out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = float(m.Get(r, c));
    return out;
}

VtPoint FbxVectorToPoint(const FbxVector4& v)
{
    return VtPoint(float(v[0]), float(v[1]), float(v[2]));
}

VtMatrix3 RotationAboutX(float angle)
{
    VtMatrix3 m(1.0f);
    VtMatrix3PreRotateX(m, angle);
    return m;
}

FbxAMatrix GeometricOffsetMatrix(FbxNode* node)
{
    FbxAMatrix m;
    // A default FbxAMatrix is the identity, so no node means no offset, in agreement with
    // HasNoGeometricOffset.
    if (!node) return m;
    m.SetT(node->GetGeometricTranslation(FbxNode::eSourcePivot));
    m.SetR(node->GetGeometricRotation(FbxNode::eSourcePivot));
    m.SetS(node->GetGeometricScaling(FbxNode::eSourcePivot));
    return m;
}

VtCoordSystem GeometricOffset(FbxNode* node)
{
    return FbxMatrixToCoordSystem(GeometricOffsetMatrix(node));
}

bool HasNoGeometricOffset(FbxNode* node)
{
    if (!node) return true;
    FbxVector4 t = node->GetGeometricTranslation(FbxNode::eSourcePivot);
    FbxVector4 r = node->GetGeometricRotation(FbxNode::eSourcePivot);
    FbxVector4 s = node->GetGeometricScaling(FbxNode::eSourcePivot);
    // The tolerance is 0.01 per component, so a scaling of 1.005 still counts as none.
    for (int i = 0; i < 3; ++i)
        if (!NearlyEqual(t[i], 0.0) || !NearlyEqual(r[i], 0.0) || !NearlyEqual(s[i], 1.0)) return false;
    return true;
}

FbxMatrix PoseBindMatrix(const FbxPose* pose, FbxNode* node, const FbxMatrix* parentMatrix)
{
    if (!node) return FbxMatrix();
    const int index = pose ? pose->Find(node) : -1;
    // No pose and a pose without this node both give -1 and fall back to the evaluated
    // transformation.
    if (index < 0) return FbxMatrix(node->EvaluateGlobalTransform());
    const FbxMatrix matrix = pose->GetMatrix(index);
    if (pose->IsBindPose() || !pose->IsLocalMatrix(index)) return matrix;
    if (parentMatrix) return *parentMatrix * matrix;
    FbxNode* parent = node->GetParent();
    // The recursion passes no parent matrix, so it climbs until an ancestor has a global matrix,
    // is not in the pose, or has no parent. Local matrices are multiplied on the right, parent
    // first.
    return parent ? PoseBindMatrix(pose, parent) * matrix : matrix;
}

VtMatrix3 Matrix3Product(const VtMatrix3& a, const VtMatrix3& b)
{
    VtMatrix3 out;
    VtMatrix3Multiply(out, a, b);
    return out;
}

VtPoint Matrix3Row(const VtMatrix3& m, int row)
{
    return VtPoint(m.m[row][0], m.m[row][1], m.m[row][2]);
}

VtPoint CoordSystemRow(const VtCoordSystem& m, int row)
{
    // Rows 0 to 2 are the axes and row 3 the translation; the fourth column is dropped.
    return VtPoint(m.m[row][0], m.m[row][1], m.m[row][2]);
}

bool BoolPropertyValue(const FbxProperty& property)
{
    return property.Get<bool>();
}

void ZeroTimecodeParts(VtTimecodeParts& parts)
{
    for (int i = 0; i < 4; ++i) parts.field(i) = 0;
}
