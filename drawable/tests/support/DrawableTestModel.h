// Builders and comparisons shared by the drawable model tests: a small
// flexed model with its mapping and a frame to pose it at, translations,
// and point and transform comparisons.
#ifndef FENWIX_DRAWABLE_TESTS_SUPPORT_DRAWABLETESTMODEL_H
#define FENWIX_DRAWABLE_TESTS_SUPPORT_DRAWABLETESTMODEL_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "model/VaVertex.h"
#include "motion/VaBodyMap.h"
#include "motion/VaFrame.h"
#include "motion/VaMapping.h"

#include <gtest/gtest.h>

#include <string>

namespace drawable_test {

inline void expectPoint(const VtPoint& a, const VtPoint& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline void expectMatrix(const VtCoordSystem& a, const VtCoordSystem& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << "," << c;
}

inline VtCoordSystem translation(float x, float y, float z)
{
    VtCoordSystem m(1.0f);
    VtCoordSystemSetTranslation(m, VtPoint(x, y, z));
    return m;
}

// Bodies 1 (below the reference body) and 2, 3 (below 1), each turned about
// z and moved; one triangle in body 2 whose corners carry a flex toward the
// parent and a flex2 toward body 3, a flex alone, and nothing.
inline void buildFlexedModel(VaModel& model)
{
    model.addReferenceBody();
    const int parents[] = {0, 0, 1, 1};
    for (int id = 1; id <= 3; ++id) {
        VaBodyObj b;
        b.bodyId = id;
        b.parentBodyId = parents[id];
        b.bodyName = VtStr(("b" + std::to_string(id)).c_str());
        VtCoordSystemPreRotateZ(b.transform, 0.3f * id);
        VtCoordSystemSetTranslation(b.transform, VtPoint(float(id), 2, 0.5f));
        model.insertBody(b);
    }
    VaMaterial m;
    m.setId(1);
    m.setName("grey");
    m.addDiffuse()->setColor(0.5f, 0.5f, 0.5f);
    model.addMaterial(m);
    VaPolygon p;
    p.bodyId = 2;
    p.materialId = 1;
    VtDArray<VaVertex> v(3);
    const VtPoint points[3] = {VtPoint(1, 0, 0), VtPoint(0, 1, 0), VtPoint(0, 0, 1)};
    for (int i = 0; i < 3; ++i) v[i].setPoint(points[i]);
    v[0].addEffect(new VaVertexFlexEffect(0.4f));
    v[0].addEffect(new VaVertexFlex2Effect(0.3f, 3));
    v[1].addEffect(new VaVertexFlexEffect(1.0f));
    p.setVertices(v);
    model.addPolygon(2, p);
}

// Bodies 1 .. bodies of the flexed model each translate along x (variable
// 2 id - 1) and turn about z (variable 2 id); six variables in all.
inline VaMapping flexedModelMapping(int bodies)
{
    VaMapping m;
    for (int id = 1; id <= bodies; ++id) {
        auto* map = new VaUnlockedBodyMap(id);
        map->appendSimpleTransform(1, 2 * id - 1);
        map->appendSimpleTransform(6, 2 * id);
        m.addBodyMap(map);
    }
    m.setNumVariables(6);
    return m;
}

// Frame 1 of the six variables of flexedModelMapping.
inline VaFrame flexedModelFrame()
{
    VaFrame frame(1, 6);
    const float values[6] = {0.5f, 0.4f, -1.0f, 0.9f, 2.0f, -0.6f};
    for (int i = 0; i < 6; ++i) frame.setValue(i + 1, values[i]);
    return frame;
}

}  // namespace drawable_test

#endif
