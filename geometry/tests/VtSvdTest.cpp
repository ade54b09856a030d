/*
 * Checks the singular value decomposition mainly by its defining properties: the factors multiply
 * back to the input, their columns are orthonormal, and the values are sorted and not negative.
 * Comparing factors directly would be fragile, since signs of matching columns in U and V can flip
 * together. Special inputs cover identity, rank-deficient, zero and non-finite matrices, along
 * with the rank and pseudo-inverse built on the result.
 */
#include "geometry/VtSvd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Fills row by row. The list must not hold more than rows * cols values; entries it leaves out
// remain zero.
VtFloatMatrix matrix(long rows, long cols, std::initializer_list<float> values)
{
    VtFloatMatrix a(rows, cols);
    int k = 0;
    for (float v : values) a.data[k++] = v;
    return a;
}

// Needs a.cols equal to b.rows, which is not checked. Sums run in double so that rounding here
// does not eat into the tolerances.
VtFloatMatrix multiply(const VtFloatMatrix& a, const VtFloatMatrix& b)
{
    VtFloatMatrix r(a.rows, b.cols);
    for (long i = 0; i < a.rows; ++i)
        for (long j = 0; j < b.cols; ++j) {
            double sum = 0;
            for (long k = 0; k < a.cols; ++k) sum += double(a(i, k)) * b(k, j);
            r(i, j) = float(sum);
        }
    return r;
}

// U * diag(s) * V^T.
VtFloatMatrix reconstruct(const VtSvd& d)
{
    VtFloatMatrix r(d.m, d.n);
    for (int i = 0; i < d.m; ++i)
        for (int j = 0; j < d.n; ++j) {
            double sum = 0;
            // Both limits are needed: a 2 x 3 input has three singular values, but U has just two
            // columns in economy form.
            for (int k = 0; k < d.uCols && k < d.s.count(); ++k)
                sum += double(d.U(i, k)) * d.s[k] * d.V(j, k);
            r(i, j) = float(sum);
        }
    return r;
}

void expectNear(const VtFloatMatrix& a, const VtFloatMatrix& b, float tol)
{
    // A failed ASSERT leaves this helper before mismatched shapes are indexed; the calling test
    // continues.
    ASSERT_EQ(a.rows, b.rows);
    ASSERT_EQ(a.cols, b.cols);
    for (long i = 0; i < a.rows; ++i)
        for (long j = 0; j < a.cols; ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << i << "," << j;
}

// Checks that the product of Q transposed and Q is the identity over the leading cols columns.
void expectOrthonormalColumns(const VtFloatMatrix& q, long cols, float tol)
{
    for (long a = 0; a < cols; ++a)
        for (long b = 0; b < cols; ++b) {
            double dot = 0;
            for (long i = 0; i < q.rows; ++i) dot += double(q(i, a)) * q(i, b);
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, tol) << a << "," << b;
        }
}

TEST(VtFloatMatrix, ZeroFilledRowMajor)
{
    VtFloatMatrix a(2, 3);
    EXPECT_EQ(a.data.count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a.data[i], 0.0f);
    a(1, 2) = 5;
    // Row 1, column 2 of a three-column matrix is element 1*3 + 2 = 5.
    EXPECT_EQ(a.data[5], 5.0f);
    EXPECT_EQ(VtFloatMatrix(0, 4).data.count(), 0);
}

TEST(VtSvd, IdentityShortcut)
{
    const VtFloatMatrix id = matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const VtSvd d(id, true, true, true);
    ASSERT_EQ(d.s.count(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(d.s[k], 1.0f);
    // Zero tolerance: the factors have to be exactly the identity, with no rounding from an
    // iteration.
    expectNear(d.V, id, 0.0f);
    expectNear(d.U, id, 0.0f);
    EXPECT_EQ(d.rank(), 3);

    // A wide near-identity: rank counts only min(m, n) values.
    const VtFloatMatrix wide = matrix(2, 3, {1, 0, 0, 0, 1, 0});
    const VtSvd w(wide, true, true, true);
    EXPECT_EQ(w.s.count(), 3);
    EXPECT_EQ(w.rank(), 2);
}

TEST(VtSvd, DiagonalIsSortedWithPermutations)
{
    const VtFloatMatrix a = matrix(3, 3, {1, 0, 0, 0, 3, 0, 0, 0, 2});
    const VtSvd d(a, true, true, true);
    ASSERT_EQ(d.s.count(), 3);
    EXPECT_NEAR(d.s[0], 3, 1e-6);
    EXPECT_NEAR(d.s[1], 2, 1e-6);
    EXPECT_NEAR(d.s[2], 1, 1e-6);
    expectNear(reconstruct(d), a, 1e-6f);
    for (long i = 0; i < 3; ++i)
        for (long j = 0; j < 3; ++j) {
            // The values 1 3 2 get reordered to 3 2 1, so U is a permutation up to sign and its
            // entries are 0 or 1 in size.
            EXPECT_TRUE(std::fabs(d.U(i, j)) < 1e-6f || std::fabs(std::fabs(d.U(i, j)) - 1) < 1e-6f);
        }
}

TEST(VtSvd, RandomMatricesReconstruct)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-2, 2);
    const int shapes[][2] = {{4, 3}, {3, 4}, {5, 5}, {6, 2}, {2, 6}, {1, 4}, {4, 1}};
    for (const auto& shape : shapes) {
        for (bool economy : {true, false}) {
            VtFloatMatrix a(shape[0], shape[1]);
            for (int i = 0; i < a.data.count(); ++i) a.data[i] = u(rng);
            const VtSvd d(a, economy, true, true);
            EXPECT_TRUE(d.converged());
            // For the 4 x 3 shape this means 3 columns in economy form and 4 otherwise.
            EXPECT_EQ(d.uCols, economy ? std::min(shape[0], shape[1]) : shape[0]);
            expectNear(reconstruct(d), a, 2e-5f);
            expectOrthonormalColumns(d.V, d.n, 2e-5f);
            expectOrthonormalColumns(d.U, std::min(d.m, d.n), 2e-5f);
            // The order is checked for the first min(m, n) values, as a wide input has more
            // entries in s than that.
            for (int k = 0; k + 1 < std::min(d.m, d.n); ++k) EXPECT_GE(d.s[k], d.s[k + 1]);
            for (int k = 0; k < d.s.count(); ++k) EXPECT_GE(d.s[k], 0.0f);
        }
    }
}

TEST(VtSvd, RankTwoPseudoInverse)
{
    // Rows 2 and 3 are combinations of rows 0 and 1.
    const VtFloatMatrix a = matrix(4, 3, {1, 2, 3, 0, 1, 4, 1, 3, 7, 2, 5, 10});
    const VtSvd d(a, true, true, true);
    EXPECT_EQ(d.rank(), 2);
    const VtFloatMatrix p = d.pseudoInverse(true);
    EXPECT_EQ(p.rows, 3);
    EXPECT_EQ(p.cols, 4);
    // A * P * A = A is a defining property of the pseudo-inverse and holds without full rank,
    // where P * A is no longer the identity.
    expectNear(multiply(multiply(a, p), a), a, 1e-5f * 10);
}

TEST(VtSvd, ZeroMatrix)
{
    const VtFloatMatrix z(3, 2);
    const VtSvd d(z, true, true, true);
    EXPECT_EQ(d.rank(), 0);
    const VtFloatMatrix p = d.pseudoInverse(true);
    // Reciprocals of zero singular values must be left out, or the result would be infinite or
    // NaN.
    for (int i = 0; i < p.data.count(); ++i) EXPECT_EQ(p.data[i], 0.0f);
}

TEST(VtSvd, ToleranceDropsTinySingularValue)
{
    const VtFloatMatrix a = matrix(2, 2, {2, 0, 0, 1e-9f});
    const VtSvd d(a, true, true, true);
    EXPECT_EQ(d.rank(), 1);
    const VtFloatMatrix kept = d.pseudoInverse(false);
    const VtFloatMatrix dropped = d.pseudoInverse(true);
    // Without the tolerance the value 1e-9 is inverted to about 1e9. With it, the value counts as
    // zero and its entry disappears, while 2 still gives 0.5.
    EXPECT_NEAR(std::fabs(kept(1, 1)), 1e9f, 1e3f);
    EXPECT_EQ(dropped(1, 1), 0.0f);
    EXPECT_NEAR(dropped(0, 0), 0.5f, 1e-7f);
}

TEST(VtSvd, NonFiniteInputEnds)
{
    for (float bad : {std::nanf(""), INFINITY}) {
        const VtFloatMatrix a = matrix(2, 2, {1, bad, 3, 4});
        const VtSvd d(a, true, true, true);
        // A NaN or infinity must not keep the iteration running; the result is marked as not
        // converged, with zero values and rank 0.
        EXPECT_FALSE(d.converged());
        EXPECT_EQ(d.rank(), 0);
        for (int k = 0; k < d.s.count(); ++k) EXPECT_EQ(d.s[k], 0.0f);
    }
}

} // namespace
