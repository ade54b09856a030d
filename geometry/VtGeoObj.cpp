/*
 * Supplies the strip mesh of placed objects and the one cube that boxes share. The first box
 * constructed fills the global VtBoxMesh, later ones find the flag set and reuse it, and worldMesh
 * moves a copy by the object's placement, leaving the shared points alone.
 */
#include "geometry/VtGeoObj.h"

// The index bits pick the signs: bit 0 gives x = -1, bit 1 z = 1, bit 2 y = -1. Corner 6 is (1,
// -1, 1).
const VtPoint VtBoxCorners[8] = {
    VtPoint(1, 1, -1),  VtPoint(-1, 1, -1),  VtPoint(1, 1, 1),  VtPoint(-1, 1, 1),
    VtPoint(1, -1, -1), VtPoint(-1, -1, -1), VtPoint(1, -1, 1), VtPoint(-1, -1, 1)};

VtArray<VtTMeshData> VtBoxMesh(2);
int VtBoxMeshBuilt = 0;

VtTMeshData& VtTMeshData::operator=(const VtTMeshData& other)
{
    if (this == &other) return *this;
    const int n = other.points.count();
    points.setLength(n);
    for (int i = 0; i < n; ++i) points[i] = other.points[i];
    const int m = other.indices.count();
    indices.setLength(m);
    for (int i = 0; i < m; ++i) indices[i] = other.indices[i];
    return *this;
}

VtArray<VtTMeshData> Vt_GeoObj::worldMesh() const
{
    VtArray<VtTMeshData> mesh(tMeshData());
    for (int s = 0; s < mesh.count(); ++s) {
        VtDArray<VtPoint>& points = mesh[s].points;
        for (int i = 0; i < points.count(); ++i) VtCoordSystemTransformPointInPlace(points[i], placement);
    }
    return mesh;
}

namespace {

void fillStrip(VtTMeshData& strip, const int* corners, int n)
{
    strip.points.setLength(n);
    strip.indices.setLength(n, 0);
    for (int i = 0; i < n; ++i) {
        strip.points[i] = VtBoxCorners[corners[i]];
        strip.indices[i] = 0;
    }
}

} // namespace

VtBox::VtBox()
{
    if (VtBoxMeshBuilt) return;
    // Strips of 7 and 9 points make 5 and 7 triangles, together the 12 of a cube.
    static const int strip0[7] = {0, 2, 4, 6, 7, 2, 3};
    static const int strip1[9] = {3, 1, 7, 5, 4, 1, 0, 3, 2};
    if (VtBoxMesh.count() < 2) VtBoxMesh.setLength(2);
    fillStrip(VtBoxMesh[0], strip0, 7);
    fillStrip(VtBoxMesh[1], strip1, 9);
    VtBoxMeshBuilt = 1;
}

const VtArray<VtTMeshData>& VtBox::tMeshData() const
{
    return VtBoxMesh;
}
