// A one-body model for the drawing tests: the body "square" (id 1), a
// square of the given half size at z = 0 in one emission-only material, so
// its pixels are the material's colour whatever the lights.
#ifndef FENWIX_DRAWABLE_TESTS_SUPPORT_GLOWINGSQUARE_H
#define FENWIX_DRAWABLE_TESTS_SUPPORT_GLOWINGSQUARE_H

#include "geometry/VtPoint.h"
#include "model/VaModelData.h"

namespace drawable_test {

inline VaMDMaterial glowing(const char* name, float r, float g, float b)
{
    VaMDMaterial m;
    m.name = name;
    m.emission[0] = r;
    m.emission[1] = g;
    m.emission[2] = b;
    m.noEmission = m.noAmbient = m.noDiffuse = m.noSpecular = false;
    return m;
}

inline VaModelData glowingSquareData(const char* material, float half, float r, float g, float b)
{
    VaModelData data;
    VaMDBody body;
    body.name = "square";
    body.parentName = "GLOBAL";
    data.addBody(body);
    data.addMaterial(glowing(material, r, g, b));
    VaMDVertices set;
    set.name = "square_vertices";
    for (VtPoint p : {VtPoint(-half, -half, 0), VtPoint(half, -half, 0), VtPoint(half, half, 0), VtPoint(-half, half, 0)})
        set.coordinates.add(p);
    data.addVertices(set);
    VaMDGeometry geometry;
    geometry.bodyName = "square";
    geometry.verticesName = "square_vertices";
    VaMDMaterialGroup group;
    group.materialName = material;
    const int run[4] = {1, 2, 3, 4};
    group.polygons.addRun(run, 4);
    geometry.addMaterialGroup(group);
    data.addGeometry(geometry);
    return data;
}

}  // namespace drawable_test

#endif
