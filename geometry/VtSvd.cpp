/*
 * Factors a dense float matrix into singular values and optional U and V, and derives the rank and
 * pseudo-inverse from them. The constructor sizes the outputs to zero, then leaves them so for
 * empty or non-finite input, takes a shortcut for a near-identity matrix, or runs decompose. That
 * reduces the matrix to two diagonals, builds U and V from the stored reflections, and repeats QR
 * steps that shrink the active block from the bottom. tolerance reads s[0] as the largest value,
 * so rank and pseudoInverse depend on the descending order that the convergence branch sets up.
 */
#include "geometry/VtSvd.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

VtFloatMatrix::VtFloatMatrix(long r, long c) : rows(0), cols(0)
{
    setSize(r, c);
}

void VtFloatMatrix::setSize(long r, long c)
{
    // A negative size counts as 0; a 0 x 5 matrix keeps cols = 5 but holds no elements.
    rows = r > 0 ? r : 0;
    cols = c > 0 ? c : 0;
    data.setLength(0);
    if (rows > 0 && cols > 0) data.setLength(int(rows * cols), 0.0f);
}

namespace {

const float kEps = FLT_EPSILON;
const float kTiny = FLT_MIN;

// The plane rotation that zeroes b against a (LINPACK's drotg, with the
// length from hypotf).
void rotg(float& a, float& b, float& c, float& s)
{
    // r takes the sign of the input with the larger magnitude: a = -4, b = 3 gives r = -5, c =
    // 0.8, s = -0.6, and then c * a + s * b = -5 while c * b - s * a = 0.
    const float roe = std::fabs(a) > std::fabs(b) ? a : b;
    const float scale = std::fabs(a) + std::fabs(b);
    // Two zeros get the identity rotation, which avoids dividing 0 by 0 below.
    if (scale == 0.0f) {
        c = 1.0f;
        s = 0.0f;
        a = 0.0f;
        b = 0.0f;
        return;
    }
    float r = std::hypot(a, b);
    if (roe < 0.0f) r = -r;
    c = a / r;
    s = b / r;
    // b comes back as a compact code for the rotation, not as 0. The callers here overwrite it
    // before they read it again; they use a, c and s.
    float z = 1.0f;
    if (std::fabs(a) > std::fabs(b)) z = s;
    if (std::fabs(b) >= std::fabs(a) && c != 0.0f) z = 1.0f / c;
    a = r;
    b = z;
}

// Column access with LINPACK's 1-based indices.
struct Cols {
    float* base;
    long ld; // number of columns of the row-major storage
    // With ld = 3, element (2, 3) is base[1 * 3 + 2] = base[5].
    float& operator()(long i, long j) const { return base[(i - 1) * ld + (j - 1)]; }
};

// Sum over r of a(first + r, ca) * b(firstB + r, cb), in row order.
float columnDot(const Cols& a, long ca, long first, long count, const Cols& b, long cb, long firstB)
{
    float sum = 0.0f;
    for (long r = 0; r < count; ++r) sum += a(first + r, ca) * b(firstB + r, cb);
    return sum;
}

void columnAxpy(long count, float t, const Cols& a, long ca, long first, const Cols& b, long cb,
                long firstB)
{
    for (long r = 0; r < count; ++r) b(firstB + r, cb) += t * a(first + r, ca);
}

float columnNorm(const Cols& a, long col, long first, long count)
{
    return std::sqrt(columnDot(a, col, first, count, a, col, first));
}

void columnScale(const Cols& a, long col, long first, long count, float k)
{
    for (long r = 0; r < count; ++r) a(first + r, col) *= k;
}

// Applies the c and s of rotg to two columns. Both old values are read before either is written,
// since each result needs the pair.
void rotateColumns(const Cols& a, long rows, long c1, long c2, float c, float s)
{
    for (long i = 1; i <= rows; ++i) {
        const float x = a(i, c1), y = a(i, c2);
        a(i, c1) = c * x + s * y;
        a(i, c2) = c * y - s * x;
    }
}

void swapColumns(const Cols& a, long rows, long c1, long c2)
{
    for (long i = 1; i <= rows; ++i) std::swap(a(i, c1), a(i, c2));
}

bool allFinite(const VtFloatMatrix& a)
{
    for (int i = 0; i < a.data.count(); ++i)
        if (!std::isfinite(a.data[i])) return false;
    return true;
}

bool nearIdentity(const VtFloatMatrix& a)
{
    for (long i = 0; i < a.rows; ++i)
        for (long j = 0; j < a.cols; ++j)
            if (!(std::fabs(a(i, j) - (i == j ? 1.0f : 0.0f)) <= 1e-6f)) return false;
    return true;
}

} // namespace

VtSvd::VtSvd(const VtFloatMatrix& a, bool economyFlag, bool wantU, bool wantV)
    : m(int(a.rows)), n(int(a.cols)), uCols(0), economy(economyFlag), convergedFlag(true)
{
    uCols = economy ? std::min(m, n) : m;
    const int sCount = std::min(m + 1, n);
    s.setLength(sCount > 0 ? sCount : 0, 0.0f);
    if (wantU) U.setSize(m, uCols);
    if (wantV) V.setSize(n, n);
    // An empty matrix ends here with rank 0 and still counts as converged.
    if (m == 0 || n == 0) return;
    if (!allFinite(a)) {
        // Nothing converges on such input: a zero decomposition of rank 0.
        convergedFlag = false;
        return;
    }
    // The shortcut needs the economy size: with m > n a full U is m x m, which a copy of the m x n
    // input could not fill.
    if (economy && nearIdentity(a)) {
        identityShortcut(a, wantU, wantV);
        return;
    }
    decompose(a, wantU, wantV);
}

void VtSvd::identityShortcut(const VtFloatMatrix& a, bool wantU, bool wantV)
{
    s.setLength(n, 1.0f);
    for (int k = 0; k < n; ++k) s[k] = 1.0f;
    if (wantV)
        for (int k = 0; k < n; ++k) V(k, k) = 1.0f;
    if (m < n) {
        if (wantU)
            for (int k = 0; k < std::min(m, uCols); ++k) U(k, k) = 1.0f;
        if (wantV)
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) V(i, j) = a(i, j);
    } else if (wantU) {
        // Here uCols is n, so the m x n input fits U; with s all ones and V the identity the
        // product gives the input back.
        U = a;
    }
}

void VtSvd::decompose(const VtFloatMatrix& a, bool wantU, bool wantV)
{
    // LINPACK names: the matrix is nr x nc.
    const long nr = m, nc = n, ncu = uCols;
    VtFloatMatrix work(a);
    VtDArray<float> ev(int(nc), 0.0f), wv(int(nr), 0.0f);
    const Cols x{work.data.data(), nc};
    const Cols u{wantU ? U.data.data() : nullptr, ncu};
    const Cols v{wantV ? V.data.data() : nullptr, nc};
    float* sp = s.data();
    float* ep = ev.data();
    float* wp = wv.data();
    auto S = [sp](long i) -> float& { return sp[i - 1]; };
    auto E = [ep](long i) -> float& { return ep[i - 1]; };
    auto W = [wp](long i) -> float& { return wp[i - 1]; };

    // Householder reduction to bidiagonal form.
    const long nct = std::min(nr - 1, nc);
    // nct counts the column reflections and nrt the row reflections. A 4 x 3 matrix has nct = 3
    // and nrt = 1.
    const long nrt = std::max(0L, std::min(nc - 2, nr));
    const long lu = std::max(nct, nrt);
    for (long l = 1; l <= lu; ++l) {
        const long lp1 = l + 1;
        if (l <= nct) {
            S(l) = columnNorm(x, l, l, nr - l + 1);
            if (S(l) != 0.0f) {
                // Sharing the sign of x(l, l) makes the scaled diagonal non-negative, so adding 1
                // cannot cancel and the later divisor is at least 1. The column (-3, 4) gives S =
                // -5, scales to (0.6, -0.8), becomes the vector (1.6, -0.8), and S ends as 5.
                if (x(l, l) != 0.0f) S(l) = std::copysign(S(l), x(l, l));
                columnScale(x, l, l, nr - l + 1, 1.0f / S(l));
                x(l, l) = 1.0f + x(l, l);
            }
            S(l) = -S(l);
        }
        for (long j = lp1; j <= nc; ++j) {
            if (l <= nct && S(l) != 0.0f) {
                // Applies the reflection I - h * h^T / h(l) to column j, where h is the vector
                // stored in column l.
                const float t = -columnDot(x, l, l, nr - l + 1, x, j, l) / x(l, l);
                columnAxpy(nr - l + 1, t, x, l, l, x, j, l);
            }
            // Row l is collected in E, which serves as work space until E(l) receives its
            // superdiagonal value.
            E(j) = x(l, j);
        }
        if (wantU && l <= nct)
            for (long i = l; i <= nr; ++i) u(i, l) = x(i, l);
        if (l <= nrt) {
            float sum = 0.0f;
            for (long i = lp1; i <= nc; ++i) sum += E(i) * E(i);
            E(l) = std::sqrt(sum);
            if (E(l) != 0.0f) {
                if (E(lp1) != 0.0f) E(l) = std::copysign(E(l), E(lp1));
                const float k = 1.0f / E(l);
                for (long i = lp1; i <= nc; ++i) E(i) *= k;
                E(lp1) = 1.0f + E(lp1);
            }
            E(l) = -E(l);
            if (lp1 <= nr && E(l) != 0.0f) {
                // W gathers the trailing rows times the row vector, so the reflection from the
                // right can be applied column by column.
                for (long i = lp1; i <= nr; ++i) W(i) = 0.0f;
                for (long j = lp1; j <= nc; ++j)
                    for (long i = lp1; i <= nr; ++i) W(i) += E(j) * x(i, j);
                for (long j = lp1; j <= nc; ++j) {
                    const float t = -E(j) / E(lp1);
                    for (long i = lp1; i <= nr; ++i) x(i, j) += t * W(i);
                }
            }
            if (wantV)
                for (long i = lp1; i <= nc; ++i) v(i, l) = E(i);
        }
    }

    // The final bidiagonal matrix of order mm.
    long mm = std::min(nc, nr + 1);
    const long nctp1 = nct + 1, nrtp1 = nrt + 1;
    // With nr <= nc the last row had no column reflection, so its diagonal is taken as it stands:
    // a 3 x 3 matrix has nct = 2 and reads S(3) from x(3, 3).
    if (nct < nc) S(nctp1) = x(nctp1, nctp1);
    if (nr < mm) S(mm) = 0.0f;
    if (nrtp1 < mm) E(nrtp1) = x(nrtp1, mm);
    E(mm) = 0.0f;

    if (wantU) {
        for (long j = nctp1; j <= ncu; ++j) {
            for (long i = 1; i <= nr; ++i) u(i, j) = 0.0f;
            u(j, j) = 1.0f;
        }
        // The reflections are multiplied in from last to first. Column l still holds its vector
        // while the columns to its right are updated, and is then turned into its own column of U.
        for (long l = nct; l >= 1; --l) {
            if (S(l) != 0.0f) {
                for (long j = l + 1; j <= ncu; ++j) {
                    const float t = -columnDot(u, l, l, nr - l + 1, u, j, l) / u(l, l);
                    columnAxpy(nr - l + 1, t, u, l, l, u, j, l);
                }
                columnScale(u, l, l, nr - l + 1, -1.0f);
                u(l, l) = 1.0f + u(l, l);
                for (long i = 1; i < l; ++i) u(i, l) = 0.0f;
            } else {
                for (long i = 1; i <= nr; ++i) u(i, l) = 0.0f;
                u(l, l) = 1.0f;
            }
        }
    }
    if (wantV) {
        // Row reflection l leaves index l alone, so once its vector has been applied to the later
        // columns, column l is simply a unit vector.
        for (long l = nc; l >= 1; --l) {
            const long lp1 = l + 1;
            if (l <= nrt && E(l) != 0.0f) {
                for (long j = lp1; j <= nc; ++j) {
                    const float t = -columnDot(v, l, lp1, nc - l, v, j, lp1) / v(lp1, l);
                    columnAxpy(nc - l, t, v, l, lp1, v, j, lp1);
                }
            }
            for (long i = 1; i <= nc; ++i) v(i, l) = 0.0f;
            v(l, l) = 1.0f;
        }
    }

    auto negligibleE = [&](long k) {
        // The limit is relative to the two neighbouring diagonal values: 3 and 1 give about
        // 4.8e-7. kTiny keeps a limit above 0 when both are 0.
        return std::fabs(E(k)) <= (std::fabs(S(k)) + std::fabs(S(k + 1))) * kEps + kTiny;
    };

    // QR sweeps, capped so that the loop always ends.
    const long maxSweeps = 75 * std::max(nr, nc);
    // Counts QR steps since the last converged value, because convergence sets it back to 0. A 4 x
    // 3 matrix allows 300 steps per value.
    long sweeps = 0;
    const long top = mm;
    long mcur = mm;
    while (mcur > 0) {
        if (sweeps >= maxSweeps) {
            convergedFlag = false;
            break;
        }
        long l;
        // Looks upwards for a superdiagonal that can be dropped. l stops there, or at 0 if there
        // is none; l == mcur - 1 means that the bottom value stands alone.
        for (l = mcur - 1; l >= 1; --l) {
            if (negligibleE(l)) {
                E(l) = 0.0f;
                break;
            }
        }
        if (l < 0) l = 0;
        int kase;
        if (l == mcur - 1) {
            kase = 4;
        } else {
            long ls;
            for (ls = mcur; ls > l; --ls) {
                float test = 0.0f;
                if (ls != mcur) test += std::fabs(E(ls));
                if (ls != l + 1) test += std::fabs(E(ls - 1));
                if (std::fabs(S(ls)) <= test * kEps + kTiny) {
                    S(ls) = 0.0f;
                    break;
                }
            }
            if (ls == l) {
                kase = 3;
            } else if (ls == mcur) {
                kase = 1;
            } else {
                kase = 2;
                l = ls;
            }
        }
        // l now is the first index of the block to work on; for case 2 that is the one just after
        // the zero s.
        ++l;

        if (kase == 1) {
            // Deflate a negligible s at the bottom.
            float f = E(mcur - 1);
            E(mcur - 1) = 0.0f;
            // The dropped superdiagonal is chased up column mcur, one rotation per row, until it
            // leaves the block. These rotations act on columns, so V takes them.
            for (long k = mcur - 1; k >= l; --k) {
                float t1 = S(k), cs, sn;
                rotg(t1, f, cs, sn);
                S(k) = t1;
                if (k != l) {
                    f = -sn * E(k - 1);
                    E(k - 1) = cs * E(k - 1);
                }
                if (wantV) rotateColumns(v, nc, k, mcur, cs, sn);
            }
        } else if (kase == 2) {
            // Split at a negligible s.
            float f = E(l - 1);
            E(l - 1) = 0.0f;
            // Here the element is chased to the right along row l - 1. These rotations act on
            // rows, so U takes them.
            for (long k = l; k <= mcur; ++k) {
                float t1 = S(k), cs, sn;
                rotg(t1, f, cs, sn);
                S(k) = t1;
                f = -sn * E(k);
                E(k) = cs * E(k);
                if (wantU) rotateColumns(u, nr, k, l - 1, cs, sn);
            }
        } else if (kase == 3) {
            // One implicit-shift QR step.
            const float scale = std::max(std::max(std::max(std::fabs(S(mcur)), std::fabs(S(mcur - 1))),
                                                  std::max(std::fabs(E(mcur - 1)), std::fabs(S(l)))),
                                         std::fabs(E(l)));
            // Dividing by the largest magnitude involved keeps the squares and products below in
            // range.
            const float sm = S(mcur) / scale, smm1 = S(mcur - 1) / scale, emm1 = E(mcur - 1) / scale;
            const float sl = S(l) / scale, el = E(l) / scale;
            const float b = ((smm1 + sm) * (smm1 - sm) + emm1 * emm1) * 0.5f;
            const float c = (sm * emm1) * (sm * emm1);
            float shift = 0.0f;
            if (b != 0.0f || c != 0.0f) {
                // The root takes the sign of b so that the sum in the divisor cannot cancel: b =
                // 3, c = 16 gives a root of 5 and a shift of 16 / 8 = 2, equal to -3 + 5.
                shift = std::sqrt(b * b + c);
                if (b < 0.0f) shift = -shift;
                shift = c / (b + shift);
            }
            float f = (sl + sm) * (sl - sm) + shift;
            float g = sl * el;
            // Each pass first rotates columns k and k + 1, which leaves an element below the
            // diagonal, then rotates the rows, which moves it to the right of the superdiagonal
            // for the next pass to remove.
            for (long k = l; k <= mcur - 1; ++k) {
                float cs, sn;
                rotg(f, g, cs, sn);
                if (k != l) E(k - 1) = f;
                f = cs * S(k) + sn * E(k);
                E(k) = cs * E(k) - sn * S(k);
                g = sn * S(k + 1);
                S(k + 1) = cs * S(k + 1);
                if (wantV) rotateColumns(v, nc, k, k + 1, cs, sn);
                rotg(f, g, cs, sn);
                S(k) = f;
                f = cs * E(k) + sn * S(k + 1);
                S(k + 1) = -sn * E(k) + cs * S(k + 1);
                g = sn * E(k + 1);
                E(k + 1) = cs * E(k + 1);
                // With nc > nr the bidiagonal form has nr + 1 values but U has nr columns, so a
                // rotation with column nr + 1 skips U.
                if (wantU && k < nr) rotateColumns(u, nr, k, k + 1, cs, sn);
            }
            E(mcur - 1) = f;
            ++sweeps;
        } else {
            // Convergence: make the value non-negative and sort it into place.
            if (S(l) < 0.0f) {
                S(l) = -S(l);
                if (wantV) columnScale(v, l, 1, nc, -1.0f);
            }
            // The values after l are already in order, so this is one insertion step; the columns
            // of U and V move along with their value.
            while (l != top && S(l) < S(l + 1)) {
                std::swap(S(l), S(l + 1));
                if (wantV && l < nc) swapColumns(v, nc, l, l + 1);
                if (wantU && l < nr) swapColumns(u, nr, l, l + 1);
                ++l;
            }
            sweeps = 0;
            --mcur;
        }
    }
}

float VtSvd::tolerance() const
{
    if (s.count() == 0) return 0.0f;
    // For a 4 x 3 matrix with s[0] = 2 this is 4 * 2 * FLT_EPSILON, about 9.5e-7.
    return float(std::max(m, n)) * s[0] * FLT_EPSILON;
}

int VtSvd::rank() const
{
    const int k = std::min(std::min(m, n), s.count());
    if (k <= 0) return 0;
    const float tol = tolerance();
    int r = 0;
    for (int i = 0; i < k; ++i)
        if (s[i] > tol) ++r;
    return r;
}

VtFloatMatrix VtSvd::pseudoInverse(bool useTolerance) const
{
    VtFloatMatrix result(n, m);
    // Rank 0, or a U or V that was not requested, gives the n x m zero matrix.
    if (rank() == 0 || U.rows != m || V.rows != n) return result;
    const int k = std::min(std::min(n, uCols), s.count());
    const float tol = tolerance();
    VtDArray<float> w(k, 0.0f);
    for (int i = 0; i < k; ++i) {
        const float sk = s[i];
        // An exact zero is dropped even without the tolerance, since its reciprocal would be
        // infinite.
        if (sk == 0.0f || (useTolerance && std::fabs(sk) < tol))
            w[i] = 0.0f;
        else
            w[i] = float(1.0 / double(sk));
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            float sum = 0.0f;
            for (int q = k - 1; q >= 0; --q) sum += V(i, q) * w[q] * U(j, q);
            result(i, j) = sum;
        }
    }
    return result;
}
