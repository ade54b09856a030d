// Geometric objects that hand out triangle-strip meshes for the model code.
// VtBox is a placed object whose mesh is the cube from -1 to 1, shared by all
// boxes; it is not an axis-aligned bounding box.
#ifndef FENWIX_GEOMETRY_VTGEOOBJ_H
#define FENWIX_GEOMETRY_VTGEOOBJ_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "toolkit/VtArray.h"

// One triangle strip: its points and one int per point.
class VtTMeshData {
public:
    VtDArray<VtPoint> points;
    VtDArray<int> indices;

    VtTMeshData() {}
    VtTMeshData(const VtTMeshData& other) : points(other.points), indices(other.indices) {}
    VtTMeshData& operator=(const VtTMeshData& other);
};

class Vt_GeoObj {
public:
    VtCoordSystem placement;

    Vt_GeoObj() : placement(1.0f) {}
    virtual ~Vt_GeoObj() {}
    // The object's strips in its own coordinates.
    virtual const VtArray<VtTMeshData>& tMeshData() const = 0;
    // A copy of tMeshData() with every point transformed by placement.
    VtArray<VtTMeshData> worldMesh() const;
};

class VtBox : public Vt_GeoObj {
public:
    // Builds VtBoxMesh when no box has done so yet.
    VtBox();
    ~VtBox() override {}
    // The shared VtBoxMesh, not a copy.
    const VtArray<VtTMeshData>& tMeshData() const override;
};

// C0 .. C7 of the cube from -1 to 1.
extern const VtPoint VtBoxCorners[8];
// Two strips, filled by the first box constructed.
extern VtArray<VtTMeshData> VtBoxMesh;
extern int VtBoxMeshBuilt;

#endif
