/*
 * Evaluates rational B-spline surfaces from their knots and weighted control points, and samples
 * surfaces and curves into square grids. A caller sets the counts and orders, calls allocate to
 * size the knots and net, then fills them in; evaluate checks the result with isValid, finds the
 * span in each direction, blends the control points in homogeneous form and divides by the weight
 * at the end. The basis routines and evaluate share one layout, with entry m belonging to control
 * index span - m. Curves have no evaluator of their own: they are turned into a one-row surface.
 */
#include "geometry/VtNurbs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// ---- VtDoublePoint --------------------------------------------------------

double VtDoublePointSquaredLength(const VtDoublePoint& a)
{
    return a.x * a.x + a.y * a.y + a.z * a.z;
}

double VtDoublePointLength(const VtDoublePoint& a)
{
    return std::sqrt(VtDoublePointSquaredLength(a));
}

VtDoublePoint& VtDoublePointNegate(VtDoublePoint& a)
{
    a.x = -a.x;
    a.y = -a.y;
    a.z = -a.z;
    return a;
}

VtDoublePoint& VtDoublePointNormalize(VtDoublePoint& a)
{
    return VtDoublePointSetLength(a, 1.0);
}

VtDoublePoint& VtDoublePointSetLength(VtDoublePoint& a, double len)
{
    const double l = VtDoublePointLength(a);
    if (l == 0.0) return a;
    // The direction is kept, and a negative len reverses it: (3, 0, 4) has length 5, so len 10
    // gives k = 2 and (6, 0, 8).
    const double k = len / l;
    a.x *= k;
    a.y *= k;
    a.z *= k;
    return a;
}

VtDoublePoint& VtDoublePointAdd(VtDoublePoint& out, const VtDoublePoint& a, const VtDoublePoint& b)
{
    // The sum is complete before out is assigned, so out may be the same object as a or b. The
    // other operations with an out parameter work the same way.
    out = VtDoublePoint{a.x + b.x, a.y + b.y, a.z + b.z};
    return out;
}

VtDoublePoint& VtDoublePointSubtract(VtDoublePoint& out, const VtDoublePoint& a,
                                     const VtDoublePoint& b)
{
    out = VtDoublePoint{a.x - b.x, a.y - b.y, a.z - b.z};
    return out;
}

VtDoublePoint& VtDoublePointMultiply(VtDoublePoint& out, const VtDoublePoint& a,
                                     const VtDoublePoint& b)
{
    out = VtDoublePoint{a.x * b.x, a.y * b.y, a.z * b.z};
    return out;
}

double VtDoublePointDot(const VtDoublePoint& a, const VtDoublePoint& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

VtDoublePoint& VtDoublePointLerp(VtDoublePoint& out, const VtDoublePoint& a, const VtDoublePoint& b,
                                 double t)
{
    out = VtDoublePoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    return out;
}

VtDoublePoint& VtDoublePointCombine(VtDoublePoint& out, const VtDoublePoint& a,
                                    const VtDoublePoint& b, double ka, double kb)
{
    out = VtDoublePoint{ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z};
    return out;
}

double VtDoublePointDistance(const VtDoublePoint& a, const VtDoublePoint& b)
{
    VtDoublePoint d;
    return VtDoublePointLength(VtDoublePointSubtract(d, a, b));
}

VtDoublePoint& VtDoublePointCross(VtDoublePoint& out, const VtDoublePoint& a, const VtDoublePoint& b)
{
    out = VtDoublePoint{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return out;
}

VtDoublePoint* VtDoublePointNew(double x, double y, double z)
{
    return new VtDoublePoint{x, y, z};
}

VtDoublePoint* VtDoublePointDuplicate(const VtDoublePoint& a)
{
    return new VtDoublePoint(a);
}

// ---- basis functions ------------------------------------------------------

namespace {

// (t - u_i) / (u_{i+degree} - u_i); 0 for a negative knot index or a
// zero-width interval (whose basis function is 0 there anyway).
double blend(const double knots[], long i, long degree, double t)
{
    if (i < 0) return 0.0;
    const double width = knots[i + degree] - knots[i];
    // Negated so that a NaN width also ends here instead of reaching the division.
    if (!(width > 0.0)) return 0.0;
    return (t - knots[i]) / width;
}

} // namespace

// Raises the functions from order 1 to the wanted order by the Cox-de Boor recurrence, in place in
// N, which needs room for order values. With knots 0, 0, 1, 1, span 1, order 2 and t = 0.25, N[0]
// starts at 1 and the result is N[0] = 0.25 (index 1) and N[1] = 0.75 (index 0).
void VtNurbsBasisFunctions(long span, const double knots[], long order, double N[], double t)
{
    if (order <= 0) return;
    // N[m] holds the function of index span - m.
    N[0] = 1.0;
    for (long k = 1; k < order; ++k) {
        // From order k to order k + 1 (degree k).
        N[k] = 0.0;
        // Going down from k matters: the new N[m] needs the old N[m] and N[m - 1], and an upward
        // pass would already have overwritten N[m - 1].
        for (long m = k; m >= 0; --m) {
            const long i = span - m;
            double value = 0.0;
            if (m < k) value += blend(knots, i, k, t) * N[m];
            if (m >= 1) value += (1.0 - blend(knots, i + 1, k, t)) * N[m - 1];
            N[m] = value;
        }
    }
}

// Starts from the functions one order lower and turns them into derivatives in place. Each lower
// function adds w times itself to the derivative of its own index and takes the same amount from
// the index below.
void VtNurbsBasisDerivatives(long span, const double knots[], long order, double D[], double t)
{
    if (order <= 0) return;
    VtNurbsBasisFunctions(span, knots, order - 1, D, t);
    // The call above fills only order - 1 entries, and the loop begins by subtracting from this
    // last one.
    D[order - 1] = 0.0;
    // This factor converts a derivative by t into one by the span's own 0 to 1 parameter. For
    // order 2, knots 0, 0, 2, 2 and span 1, w = 1 * 2 / 2 = 1 and D becomes {1, -1}, where the
    // derivatives by t would be 0.5 and -0.5.
    const double spanWidth = knots[span + 1] - knots[span];
    for (long j = order - 2; j >= 0; --j) {
        const long lo = span - j;
        const double width = lo >= 0 ? knots[lo + order - 1] - knots[lo] : 0.0;
        const double w = width > 0.0 ? double(order - 1) * spanWidth / width : 0.0;
        // D[j] must still be the raw lower-order value here, while D[j + 1] has already been
        // multiplied by its own factor. Swapping these two lines or reversing the loop breaks
        // that.
        D[j + 1] -= w * D[j];
        D[j] *= w;
    }
}

long VtNurbsFindSpan(const double knots[], long last, long order, double t)
{
    // Without this case the end of the range would stop at the final knot: with knots 0, 0, 0, 1,
    // 2, 2, 2, last = 3 and order 3, t = 2 would give 6, which has no control point, instead of 3.
    // For t = 0.5 the walk goes from 6 down to 2.
    if (t == knots[last + 1]) return last;
    long index = last + order;
    while (t < knots[index] && index > 0) --index;
    return index;
}

// ---- surfaces and curves --------------------------------------------------

namespace {

double* allocateKnots(long count)
{
    // At least one element is requested, so that a count of 0 is not mistaken for running out of
    // memory when malloc returns null.
    const size_t n = count > 0 ? size_t(count) : 1;
    double* knots = static_cast<double*>(std::malloc(n * sizeof(double)));
    if (!knots) {
        std::fputs("Ran out of memory\n", stderr);
        std::exit(-1);
    }
    for (size_t i = 0; i < n; ++i) knots[i] = 0.0;
    return knots;
}

bool knotsValid(const double* knots, long num, long order)
{
    // The array length cannot be checked here; knots must hold num + order values. The comparisons
    // are negated so that a NaN knot is rejected as well.
    if (!knots || order < 1 || num < order) return false;
    for (long i = 0; i + 1 < num + order; ++i)
        if (!(knots[i] <= knots[i + 1])) return false;
    // The parameter range runs from knots[order - 1] to knots[num] and must not be empty.
    return knots[order - 1] < knots[num];
}

} // namespace

VtNurbsSurface::VtNurbsSurface()
    : numU(0), numV(0), orderU(0), orderV(0), knotsU(nullptr), knotsV(nullptr), ownsKnotsU(false), ownsKnotsV(false)
{
}

VtNurbsSurface::~VtNurbsSurface()
{
    freeKnots();
}

// Counts and orders have to be set before this call, since they size everything here. The old
// knots are released first, so ku and kv must not point to arrays this surface owns.
void VtNurbsSurface::allocate(double* ku, double* kv)
{
    freeKnots();
    ownsKnotsU = (ku == nullptr);
    ownsKnotsV = (kv == nullptr);
    knotsU = ku ? ku : allocateKnots(numU + orderU);
    knotsV = kv ? kv : allocateKnots(numV + orderV);
    points.setLength(numV > 0 ? int(numV) : 0);
    for (int r = 0; r < points.count(); ++r) points[r].setLength(numU > 0 ? int(numU) : 0, Point4{0, 0, 0, 0});
}

// Borrowed arrays are merely forgotten. Clearing the flags makes a repeated call do nothing, as
// when the destructor follows an explicit call.
void VtNurbsSurface::freeKnots()
{
    if (ownsKnotsU) std::free(knotsU);
    if (ownsKnotsV) std::free(knotsV);
    knotsU = knotsV = nullptr;
    ownsKnotsU = ownsKnotsV = false;
}

void VtNurbsSurface::copyTo(VtNurbsSurface& dst) const
{
    // Otherwise allocate would release the very knots that are about to be copied.
    if (&dst == this) return;
    dst.numU = numU;
    dst.numV = numV;
    dst.orderU = orderU;
    dst.orderV = orderV;
    // The copy gets knots of its own even when this surface borrows them, so it does not depend on
    // how long the caller's arrays live. If the source has no knots, the copy's stay zero.
    dst.allocate(nullptr, nullptr);
    for (long i = 0; i < numU + orderU && knotsU; ++i) dst.knotsU[i] = knotsU[i];
    for (long i = 0; i < numV + orderV && knotsV; ++i) dst.knotsV[i] = knotsV[i];
    dst.points = points;
}

// evaluate relies on this check to index the knots and the net without further bounds tests.
bool VtNurbsSurface::isValid() const
{
    if (!knotsValid(knotsU, numU, orderU) || !knotsValid(knotsV, numV, orderV)) return false;
    if (points.count() != numV) return false;
    for (int r = 0; r < points.count(); ++r)
        if (points[r].count() != numU) return false;
    return true;
}

namespace {

// The span of t after clamping t into the parameter range, kept where the
// basis functions have control points.
long spanAt(const double knots[], long num, long order, double& t)
{
    const double lo = knots[order - 1], hi = knots[num];
    // The negated comparison also sends NaN to the lower end. Since t is a reference, the caller
    // computes its basis functions from the clamped value.
    if (!(t >= lo)) t = lo;
    if (t > hi) t = hi;
    const long span = VtNurbsFindSpan(knots, num - 1, order, t);
    // Keeps span - order + 1 at 0 or above and span below num, so that evaluate reads only
    // existing control points.
    return std::min(std::max(span, order - 1), num - 1);
}

} // namespace

void VtNurbsSurface::evaluate(VtDoublePoint& point, VtDoublePoint* du, VtDoublePoint* dv, double u,
                              double v) const
{
    // Cleared before the validity check, so an invalid surface yields zeros in each requested
    // output.
    point = VtDoublePoint{0, 0, 0};
    if (du) *du = VtDoublePoint{0, 0, 0};
    if (dv) *dv = VtDoublePoint{0, 0, 0};
    if (!isValid()) return;

    const long spanU = spanAt(knotsU, numU, orderU, u);
    const long spanV = spanAt(knotsV, numV, orderV, v);
    // duB and dvB stay zero when a derivative is not requested, which lets the sums below run
    // without testing du and dv.
    std::vector<double> bu(orderU), bv(orderV), duB(orderU, 0.0), dvB(orderV, 0.0);
    VtNurbsBasisFunctions(spanU, knotsU, orderU, bu.data(), u);
    VtNurbsBasisFunctions(spanV, knotsV, orderV, bv.data(), v);
    if (du) VtNurbsBasisDerivatives(spanU, knotsU, orderU, duB.data(), u);
    if (dv) VtNurbsBasisDerivatives(spanV, knotsV, orderV, dvB.data(), v);

    double S[4] = {0, 0, 0, 0}, Su[4] = {0, 0, 0, 0}, Sv[4] = {0, 0, 0, 0};
    // Control indices run upward here while the basis arrays start at the highest index, hence
    // spanV - r and spanU - c.
    for (long r = spanV - orderV + 1; r <= spanV; ++r) {
        const double Bv = bv[spanV - r], Dv = dvB[spanV - r];
        for (long c = spanU - orderU + 1; c <= spanU; ++c) {
            const double Bu = bu[spanU - c], Du = duB[spanU - c];
            const Point4& P = points[int(r)][int(c)];
            const double p[4] = {P.x, P.y, P.z, P.w};
            for (int k = 0; k < 4; ++k) {
                S[k] += Bv * Bu * p[k];
                Su[k] += Bv * Du * p[k];
                Sv[k] += Dv * Bu * p[k];
            }
        }
    }
    const double w = S[3];
    point = VtDoublePoint{S[0] / w, S[1] / w, S[2] / w};
    // The weight varies over the surface too, so the derivatives need the quotient rule: S = 2, w
    // = 2, Su = 3 and a weight derivative of 1 give (3 * 2 - 2 * 1) / 4 = 1. As the basis
    // derivatives are per span, du and dv scale with the width of the knot span.
    const double w2 = w * w;
    if (du) *du = VtDoublePoint{(Su[0] * w - S[0] * Su[3]) / w2, (Su[1] * w - S[1] * Su[3]) / w2,
                                (Su[2] * w - S[2] * Su[3]) / w2};
    if (dv) *dv = VtDoublePoint{(Sv[0] * w - S[0] * Sv[3]) / w2, (Sv[1] * w - S[1] * Sv[3]) / w2,
                                (Sv[2] * w - S[2] * Sv[3]) / w2};
}

VtNurbsCurve::VtNurbsCurve() : order(0), numPoints(0), knots(nullptr), ownsKnots(false) {}

VtNurbsCurve::~VtNurbsCurve()
{
    freeKnots();
}

// As for the surface, numPoints and order must be set first, and a given array is borrowed rather
// than copied.
void VtNurbsCurve::allocate(double* k)
{
    freeKnots();
    ownsKnots = (k == nullptr);
    knots = k ? k : allocateKnots(numPoints + order);
    points.setLength(numPoints > 0 ? int(numPoints) : 0, Point4{0, 0, 0, 0});
}

void VtNurbsCurve::freeKnots()
{
    if (ownsKnots) std::free(knots);
    knots = nullptr;
    ownsKnots = false;
}

// ---- sampling -------------------------------------------------------------

VtSurfSampleGrid::VtSurfSampleGrid(const VtNurbsSurface& surface, long n) : resolution(0)
{
    sample(surface, n);
}

void VtSurfSampleGrid::sample(const VtNurbsSurface& surface, long n)
{
    // A resolution of 0 or less leaves a single sample, taken at the start of both parameter
    // ranges.
    resolution = n > 0 ? n : 0;
    const long side = resolution + 1;
    samples.setLength(0);
    samples.setLength(int(side * side), VtSurfSample{0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The knots of an invalid surface may be null, so they are not read; the ranges collapse to 0
    // and evaluate fills the samples with zeros.
    const bool valid = surface.isValid();
    const double u0 = valid ? surface.knotsU[surface.orderU - 1] : 0.0;
    const double u1 = valid ? surface.knotsU[surface.numU] : 0.0;
    const double v0 = valid ? surface.knotsV[surface.orderV - 1] : 0.0;
    const double v1 = valid ? surface.knotsV[surface.numV] : 0.0;
    for (long i = 0; i < side; ++i) {
        const double fv = resolution > 0 ? double(i) / double(resolution) : 0.0;
        const double v = fv * (v1 - v0) + v0;
        for (long j = 0; j < side; ++j) {
            const double fu = resolution > 0 ? double(j) / double(resolution) : 0.0;
            const double u = fu * (u1 - u0) + u0;
            VtDoublePoint p, du, dv, nrm;
            surface.evaluate(p, &du, &dv, u, v);
            VtDoublePointCross(nrm, du, dv);
            // The length before normalizing is stored with the sample. It is 0 where du and dv are
            // parallel or one of them vanishes, and the normal then stays zero instead of being
            // divided by 0.
            const double len = VtDoublePointLength(nrm);
            if (len > 0.0) {
                nrm.x /= len;
                nrm.y /= len;
                nrm.z /= len;
            } else {
                nrm = VtDoublePoint{0, 0, 0};
            }
            // With n = 20 a row holds 21 samples, so row 1, column 2 lands at 2 + 1 * 21 = 23.
            samples[int(j + i * side)] = VtSurfSample{p.x, p.y, p.z, nrm.x, nrm.y, nrm.z, len, u, v};
        }
    }
}

// Order 1 in v with knots 0 and 1 gives the single row a basis value of 1 at any v and a v
// derivative of 0. That is why the grid rows repeat and the cross product for the normal vanishes.
VtSampledCurve::VtSampledCurve(const VtNurbsCurve& curve, unsigned long n) : resolution(n), empty(true)
{
    VtNurbsSurface surface;
    surface.numU = curve.numPoints;
    surface.orderU = curve.order;
    surface.numV = 1;
    surface.orderV = 1;
    surface.allocate(nullptr, nullptr);
    for (long i = 0; i < curve.numPoints + curve.order && curve.knots; ++i) surface.knotsU[i] = curve.knots[i];
    surface.knotsV[0] = 0.0;
    surface.knotsV[1] = 1.0;
    // Surplus points are ignored, and when there are fewer than numPoints the remaining control
    // points stay zero.
    const int count = std::min(curve.points.count(), int(std::max(0L, curve.numPoints)));
    for (int i = 0; i < count; ++i) surface.points[0][i] = curve.points[i];
    grid.sample(surface, long(n));
    empty = false;
}
