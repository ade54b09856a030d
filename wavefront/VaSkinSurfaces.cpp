// B-spline surfaces and curves of a Wavefront skin, sampled into triangles
// and line segments of the receiving body.
#include "geometry/VtNurbs.h"
#include "model/VaModel.h"
#include "toolkit/VtMessage.h"
#include "wavefront/VaSkinGeometry.h"

namespace {

// Steps per parameter direction. A surface gets 21 x 21 = 441 samples and 800 triangles, a curve
// 21 points and 20 segments, so raising it makes surfaces grow with the square.
const int resolution = 20;

// Knots in order and exactly the control points that degree and knots ask
// for, all naming existing vertices; else a warning and false.
bool fitsDirection(const VtDArray<float>& knots, int degree, long* count)
{
    // Control points are knots minus order: 8 knots at degree 3 give 8 - 4 = 4.
    long order = long(degree) + 1;
    *count = long(knots.count()) - order;
    // Passing this also means at least two knots, which the reads of the first and last knot below
    // rely on.
    if (degree < 0 || *count < 1) return false;
    for (int i = 1; i < knots.count(); ++i)
        if (knots[i] < knots[i - 1]) return false;
    // Equal neighbours are allowed, but if all knots are equal there is no parameter range to
    // sample.
    return knots[knots.count() - 1] > knots[0];
}

bool controlPointsExist(const VaWFElement& e, long expected, int nv)
{
    // The stored index list is checked as well as the stated count, because the loop reads that
    // many entries.
    if (e.vertexCount != expected || e.vertexIndices.count() < expected) return false;
    for (long i = 0; i < expected; ++i)
        if (e.vertexIndices[int(i)] < 1 || e.vertexIndices[int(i)] > nv) return false;
    return true;
}

// The index counts from 1 and must have passed controlPointsExist. Scaling happens here, before
// sampling, so placed does not scale again.
Point4 controlPoint(const VaWFObjectWithMaterials& doc, int index, float s)
{
    const VaWFVertex& v = doc.vertices[index - 1];
    return Point4{double(v.x * s), double(v.y * s), double(v.z * s), 1.0};
}

// Can add a material to the model and the data as a side effect. The name returned is the model's,
// which is "default_material" when the skin's own name could not be resolved.
VtStr materialName(VaModel& model, VaModelData& data, const VaWFObjectWithMaterials& doc, const VtStr& name)
{
    VaSkinMaterialResolver resolver(model, data);
    const VaMaterial* m = model.findMaterialById(resolver.materialId(doc, name));
    return m ? m->name() : VtStr("default_material");
}

VtPoint placed(const VtSurfSample& sample, const VaSkinPlacement& placement)
{
    VtPoint p(float(sample.x), float(sample.y), float(sample.z));
    // Without bodyLocal the point stays in world coordinates.
    if (placement.bodyLocal) VtCoordSystemTransformPointInPlace(p, placement.worldToBody);
    return p;
}

int cachedVertex(int sample, const VtDArray<VtPoint>& points, VaSkinSampleTriangleRecord& record)
{
    // A reference into the cache, so the assignment below is remembered. A slot of -1 means the
    // sample has no vertex yet; neighbouring triangles then share one vertex instead of each
    // adding its own.
    int& slot = (*record.cache)[sample];
    if (slot < 0) slot = record.builder->appendVertex(points[sample]);
    return slot;
}

}  // namespace

// The corners are stored in the order given, so the caller decides which way the triangle faces.
void VaSkinAddSampleTriangle(int a, int b, int c, const VtDArray<VtPoint>& points, VaSkinSampleTriangleRecord& record)
{
    int run[3] = {cachedVertex(a, points, record), cachedVertex(b, points, record), cachedVertex(c, points, record)};
    record.builder->materialGroup(record.materialName)->polygons.addRun(run, 3);
}

bool VaSkinAddSurface(VaModel& model, const VaSkinPlacement& placement, const VaWFObjectWithMaterials& doc,
                      const VaWFSurface& surface)
{
    long countU = 0, countV = 0;
    // These checks must all pass before anything is allocated or any control point is read, as the
    // code below indexes without further tests.
    if (!fitsDirection(surface.knotsU, surface.degreeU, &countU) ||
        !fitsDirection(surface.knotsV, surface.degreeV, &countV) ||
        !controlPointsExist(surface.controlPoints, countU * countV, int(doc.vertices.size()))) {
        VtGlobalWarning("A B-spline surface whose knots and control points do not fit its degrees was skipped.");
        return false;
    }
    VtNurbsSurface nurbs;
    nurbs.numU = countU;
    nurbs.numV = countV;
    nurbs.orderU = surface.degreeU + 1;
    nurbs.orderV = surface.degreeV + 1;
    // Counts and orders have to be set before this call, and knots and points filled in after it.
    nurbs.allocate(nullptr, nullptr);
    for (int i = 0; i < surface.knotsU.count(); ++i) nurbs.knotsU[i] = surface.knotsU[i];
    for (int i = 0; i < surface.knotsV.count(); ++i) nurbs.knotsV[i] = surface.knotsV[i];
    // The file lists control points with u running fastest: with 4 points in u, i = 1 and j = 2
    // picks entry 1 + 2 * 4 = 9.
    for (long j = 0; j < countV; ++j)
        for (long i = 0; i < countU; ++i)
            nurbs.points[int(j)][int(i)] =
                controlPoint(doc, surface.controlPoints.vertexIndices[int(i + j * countU)], placement.scale);

    VaSkinSampleTriangleRecord record;
    record.builder = placement.builder;
    record.materialName = materialName(model, *placement.builder->data, doc, surface.controlPoints.material);
    VtSurfSampleGrid grid(nurbs, resolution);
    VtDArray<VtPoint> points(grid.samples.count());
    for (int k = 0; k < grid.samples.count(); ++k) points[k] = placed(grid.samples[k], placement);
    // One slot per sample, filled when a triangle first uses it.
    std::vector<int> cache(size_t(points.count()), -1);
    record.cache = &cache;
    const int n = resolution;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // Each row holds 21 samples: for r = 1 and c = 2 the corners are 23, 24, 44 and 45.
            int k00 = r * (n + 1) + c, k01 = k00 + 1, k10 = (r + 1) * (n + 1) + c, k11 = k10 + 1;
            // Both triangles share the diagonal from k00 to k11 and run the same way round, so the
            // whole surface faces one side.
            VaSkinAddSampleTriangle(k00, k11, k10, points, record);
            VaSkinAddSampleTriangle(k00, k01, k11, points, record);
        }
    }
    return true;
}

bool VaSkinAddCurve(VaModel& model, const VaSkinPlacement& placement, const VaWFObjectWithMaterials& doc,
                    const VaWFCurve& curve)
{
    // A curv2 trims a surface in its parameter space; it is no geometry.
    if (curve.isCurv2) return false;
    long count = 0;
    if (!fitsDirection(curve.knotsU, curve.degree, &count) ||
        !controlPointsExist(curve.controlPoints, count, int(doc.vertices.size()))) {
        VtGlobalWarning("A B-spline curve whose knots and control points do not fit its degree was skipped.");
        return false;
    }
    VtNurbsCurve nurbs;
    nurbs.order = curve.degree + 1;
    nurbs.numPoints = count;
    nurbs.allocate(nullptr);
    for (int i = 0; i < curve.knotsU.count(); ++i) nurbs.knots[i] = curve.knotsU[i];
    for (long k = 0; k < count; ++k)
        nurbs.points[int(k)] = controlPoint(doc, curve.controlPoints.vertexIndices[int(k)], placement.scale);

    VtSampledCurve sampled(nurbs, resolution);
    // The loops below read samples 0 to 20, so a shorter result must not get past here.
    if (sampled.empty || sampled.grid.samples.count() < resolution + 1) return false;
    VtDArray<VtPoint> points(resolution + 1);
    for (int k = 0; k <= resolution; ++k) points[k] = placed(sampled.grid.samples[k], placement);
    std::vector<int> cache(size_t(resolution + 1), -1);
    VaSkinSampleTriangleRecord record{placement.builder,
                                      materialName(model, *placement.builder->data, doc, curve.controlPoints.material),
                                      &cache};
    VaMDMaterialGroup* group = placement.builder->materialGroup(record.materialName);
    // Writes 20 separate two-point lines. Through the cache the end of one is the same vertex as
    // the start of the next, so the curve stays connected.
    for (int i = 0; i < resolution; ++i) {
        int run[2] = {cachedVertex(i, points, record), cachedVertex(i + 1, points, record)};
        group->lines.addRun(run, 2);
    }
    return true;
}
