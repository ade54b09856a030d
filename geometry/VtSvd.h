// Dense single-precision matrices and their singular value decomposition
// (Golub-Kahan-Reinsch in the form of LINPACK's DSVDC), with the rank and the
// pseudo-inverse derived from it.
#ifndef FENWIX_GEOMETRY_VTSVD_H
#define FENWIX_GEOMETRY_VTSVD_H

#include "toolkit/VtArray.h"

// Row-major, zero-filled on construction.
class VtFloatMatrix {
public:
    VtDArray<float> data;
    long rows;
    long cols;

    VtFloatMatrix() : rows(0), cols(0) {}
    VtFloatMatrix(long rows, long cols);
    VtFloatMatrix(const VtFloatMatrix& other) = default;
    VtFloatMatrix& operator=(const VtFloatMatrix& other) = default;

    // Resizes to rows x cols, every element 0.
    void setSize(long rows, long cols);
    float& operator()(long i, long j) { return data[int(i * cols + j)]; }
    float operator()(long i, long j) const { return data[int(i * cols + j)]; }
};

// A = U * diag(s) * V^T for an m x n matrix A.
class VtSvd {
public:
    VtFloatMatrix U; // m x uCols (when requested)
    VtFloatMatrix V; // n x n (when requested)
    // Descending, non-negative; min(m + 1, n) entries, the first min(m, n)
    // meaningful.
    VtDArray<float> s;
    int m;
    int n;
    int uCols; // min(m, n) with the economy flag, m otherwise
    bool economy;

    // Input with a not-a-number or infinite element gives all singular values
    // 0 (rank 0) and zero U and V; the QR sweeps are capped so that the
    // decomposition always ends.
    VtSvd(const VtFloatMatrix& a, bool economy, bool wantU, bool wantV);

    // Singular values above max(m, n) * s[0] * FLT_EPSILON, among the first
    // min(m, n).
    int rank() const;
    // n x m pseudo-inverse V * diag(1/s) * U^T; with useTolerance singular
    // values below the rank tolerance count as 0. Needs U and V.
    VtFloatMatrix pseudoInverse(bool useTolerance) const;
    // True when the decomposition converged on finite input.
    bool converged() const { return convergedFlag; }

private:
    bool convergedFlag;

    float tolerance() const;
    void identityShortcut(const VtFloatMatrix& a, bool wantU, bool wantV);
    void decompose(const VtFloatMatrix& a, bool wantU, bool wantV);
};

#endif
