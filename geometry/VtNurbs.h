// Rational B-spline (NURBS) surfaces and curves in double precision:
// evaluation with partial derivatives, sampling grids and sampled curves.
#ifndef FENWIX_GEOMETRY_VTNURBS_H
#define FENWIX_GEOMETRY_VTNURBS_H

#include "toolkit/VtArray.h"

// A control point in homogeneous form: the Cartesian point times its weight,
// then the weight (w x, w y, w z, w).
struct Point4 {
    double x;
    double y;
    double z;
    double w;
};

struct VtDoublePoint {
    double x;
    double y;
    double z;
};

// Each writes its result to the given destination and returns it.
double VtDoublePointSquaredLength(const VtDoublePoint& a);
double VtDoublePointLength(const VtDoublePoint& a);
VtDoublePoint& VtDoublePointNegate(VtDoublePoint& a);
// Unchanged when the length is 0.
VtDoublePoint& VtDoublePointNormalize(VtDoublePoint& a);
VtDoublePoint& VtDoublePointSetLength(VtDoublePoint& a, double len);
VtDoublePoint& VtDoublePointAdd(VtDoublePoint& out, const VtDoublePoint& a, const VtDoublePoint& b);
VtDoublePoint& VtDoublePointSubtract(VtDoublePoint& out, const VtDoublePoint& a,
                                     const VtDoublePoint& b);
VtDoublePoint& VtDoublePointMultiply(VtDoublePoint& out, const VtDoublePoint& a,
                                     const VtDoublePoint& b);
double VtDoublePointDot(const VtDoublePoint& a, const VtDoublePoint& b);
VtDoublePoint& VtDoublePointLerp(VtDoublePoint& out, const VtDoublePoint& a, const VtDoublePoint& b,
                                 double t);
VtDoublePoint& VtDoublePointCombine(VtDoublePoint& out, const VtDoublePoint& a,
                                    const VtDoublePoint& b, double ka, double kb);
double VtDoublePointDistance(const VtDoublePoint& a, const VtDoublePoint& b);
VtDoublePoint& VtDoublePointCross(VtDoublePoint& out, const VtDoublePoint& a, const VtDoublePoint& b);
// Heap-allocated with new; released by the caller with delete.
VtDoublePoint* VtDoublePointNew(double x, double y, double z);
VtDoublePoint* VtDoublePointDuplicate(const VtDoublePoint& a);

// The order basis functions non-zero on the span at t, highest index first:
// N[m] belongs to index span - m. A zero-width knot interval contributes 0.
void VtNurbsBasisFunctions(long span, const double knots[], long order, double N[], double t);
// Their derivatives, same order, with respect to a parameter running from 0
// to 1 across the span.
void VtNurbsBasisDerivatives(long span, const double knots[], long order, double D[], double t);
// last when t equals knots[last + 1]; else from last + order down while
// t < knots[index] and index > 0.
long VtNurbsFindSpan(const double knots[], long last, long order, double t);

struct VtSurfSample {
    double x, y, z;    // point
    double nx, ny, nz; // unit normal
    double normalLength;
    double u, v;
};

class VtNurbsSurface {
public:
    long numU;
    long numV;
    long orderU;
    long orderV;
    double* knotsU; // numU + orderU
    double* knotsV; // numV + orderV
    VtArray<VtDArray<Point4> > points; // numV rows of numU

    VtNurbsSurface();
    ~VtNurbsSurface();
    VtNurbsSurface(const VtNurbsSurface&) = delete;
    VtNurbsSurface& operator=(const VtNurbsSurface&) = delete;

    // Takes the given knot arrays (still the caller's), or allocates them when
    // null ("Ran out of memory\n" and exit status -1 on failure); sizes the
    // control net.
    void allocate(double* knotsU, double* knotsV);
    // Releases the knot arrays the surface allocated and clears both pointers.
    void freeKnots();
    void copyTo(VtNurbsSurface& dst) const;
    // True when both knot vectors are non-decreasing with a positive range
    // and the net has the declared size.
    bool isValid() const;
    // Point and optional partial derivatives (du, dv may be null); u and v
    // are clamped into the parameter range.
    void evaluate(VtDoublePoint& point, VtDoublePoint* du, VtDoublePoint* dv, double u,
                  double v) const;

    // Samples at resolution 20 and calls callback(a, b, c) for two triangles
    // of every grid cell.
    template <class Callback> void forEachTriangle(Callback callback) const;

private:
    bool ownsKnotsU;
    bool ownsKnotsV;
};

class VtNurbsCurve {
public:
    long order;
    long numPoints;
    double* knots; // numPoints + order
    VtDArray<Point4> points;

    VtNurbsCurve();
    ~VtNurbsCurve();
    VtNurbsCurve(const VtNurbsCurve&) = delete;
    VtNurbsCurve& operator=(const VtNurbsCurve&) = delete;

    void allocate(double* knots);
    void freeKnots();

private:
    bool ownsKnots;
};

// (n + 1)^2 samples; sample (row i, column j) at j + i (n + 1), rows along v.
class VtSurfSampleGrid {
public:
    long resolution;
    VtDArray<VtSurfSample> samples;

    VtSurfSampleGrid() : resolution(0) {}
    VtSurfSampleGrid(const VtNurbsSurface& surface, long n);
    void sample(const VtNurbsSurface& surface, long n);
};

// A curve sampled as a one-row surface: every grid row repeats the curve and
// the normals are zero.
class VtSampledCurve {
public:
    unsigned long resolution;
    bool empty;
    VtSurfSampleGrid grid;

    VtSampledCurve(const VtNurbsCurve& curve, unsigned long n);
};

template <class Callback> void VtNurbsSurface::forEachTriangle(Callback callback) const
{
    const long n = 20;
    VtSurfSampleGrid grid(*this, n);
    const VtSurfSample* s = grid.samples.data();
    for (long i = 0; i < n; ++i) {
        for (long j = 0; j < n; ++j) {
            const long k00 = j + i * (n + 1);
            const long k01 = k00 + 1;
            const long k10 = k00 + (n + 1);
            const long k11 = k10 + 1;
            callback(s[k00], s[k11], s[k10]);
            callback(s[k00], s[k01], s[k11]);
        }
    }
}

#endif
