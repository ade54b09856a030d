// Skeleton builders shared by the motion tests: bodies added to a model by
// id, parent, name and rest transform, the numbered body names "b<id>",
// rest poses from three angles and a translation, and the comparison of two
// transforms.
#ifndef FENWIX_MOTION_TESTS_SUPPORT_MOTIONTESTBODIES_H
#define FENWIX_MOTION_TESTS_SUPPORT_MOTIONTESTBODIES_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "model/VaBody.h"
#include "model/VaModel.h"
#include "toolkit/VtStr.h"

#include <gtest/gtest.h>

#include <string>

namespace motion_test {

// Inserts a body with that rest transform (a copy) into model.
inline void addBody(VaModel& model, int id, int parent, const VtStr& name, const VtCoordSystem& rest)
{
    VaBodyObj b;
    b.bodyId = id;
    b.parentBodyId = parent;
    b.bodyName = name;
    b.transform = rest;
    model.insertBody(b);
}

// Inserts a body whose rest transform only translates by t.
inline void addBody(VaModel& model, int id, int parent, const VtStr& name, const VtPoint& t = VtPoint())
{
    VtCoordSystem rest(1.0f);
    VtCoordSystemSetTranslation(rest, t);
    addBody(model, id, parent, name, rest);
}

// "b1", "b2", ...: the names of the numbered bodies of a test skeleton.
inline VtStr numberedName(int id)
{
    return VtStr(("b" + std::to_string(id)).c_str());
}

// Rotations about x, then y, then z (each applied before the ones so far),
// then the translation t.
inline VtCoordSystem restPose(float ax, float ay, float az, const VtPoint& t)
{
    VtCoordSystem cs(1.0f);
    VtCoordSystemPreRotateX(cs, ax);
    VtCoordSystemPreRotateY(cs, ay);
    VtCoordSystemPreRotateZ(cs, az);
    VtCoordSystemSetTranslation(cs, t);
    return cs;
}

// Every element of a within tolerance of b's.
inline void expectNear(const VtCoordSystem& a, const VtCoordSystem& b, float tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

}  // namespace motion_test

#endif
