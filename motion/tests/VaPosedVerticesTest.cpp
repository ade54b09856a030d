/*
 * Checks that VaPoseVertices turns body-local polygon vertices into global positions, with and
 * without a mapping and with flex effects. The model is built from bodies with distinct rest
 * transforms, a triangle is attached to one of them, and after posing its vertices are compared
 * with a position worked out separately by restGlobal(). Posing overwrites the vertices stored in
 * the model, so a model is built afresh for each posing call.
 */
#include "motion/VaPosedVertices.h"

#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "model/VaVertex.h"
#include "motion/VaMapping.h"
#include "motion/tests/support/MotionTestBodies.h"

#include <gtest/gtest.h>

namespace {

// Reference 0 (moved, never used), body 1 under 0, body 2 under 1, body 3
// under 1, body 5 under the empty slot 4.
void build(VaModel& model)
{
    motion_test::addBody(model, 0, -1, "root", VtPoint(50, 0, 0));
    // Indexed by body id. Entries 0 and 4 are never used: the root is added above and id 4 is
    // skipped, which leaves body 5 with a parent slot that holds no body.
    const int parents[] = {0, 0, 1, 1, -2, 4};
    for (int id = 1; id <= 5; ++id) {
        if (id == 4) continue;
        VtCoordSystem rest(1.0f);
        VtCoordSystemPreRotateZ(rest, 0.5f * id);
        VtCoordSystemSetTranslation(rest, VtPoint(id, 1, 0));
        motion_test::addBody(model, id, parents[id], motion_test::numberedName(id), rest);
    }
}

VaPolygon triangle(int bodyId, std::initializer_list<Va_VertexEffect*> effects)
{
    VaPolygon p;
    p.bodyId = bodyId;
    VtDArray<VaVertex> v(3);
    const VtPoint points[3] = {VtPoint(1, 0, 0), VtPoint(0, 1, 0), VtPoint(0, 0, 1)};
    for (int i = 0; i < 3; ++i) {
        v[i].x = points[i].x;
        v[i].y = points[i].y;
        v[i].z = points[i].z;
    }
    // Only vertex 0 carries effects; the other two stay plain.
    for (Va_VertexEffect* e : effects) v[0].addEffect(e);  // owned by v
    p.setVertices(v);
    return p;
}

VtPoint restGlobal(const VaModel& model, int id, VtPoint p)
{
    // Transforms apply from the body outwards and stop before body 0, so the root's offset of 50
    // never enters the expected position.
    for (const VaBody* b = model.body(id); b && b->id() != 0; b = b->parent()) VtCoordSystemTransformPointInPlace(p, b->transform);
    return p;
}

void expectPoint(const VtPoint& a, const VtPoint& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

VaMapping mapping()
{
    VaMapping m;
    for (int id = 1; id <= 3; ++id) {
        VaUnlockedBodyMap* map = new VaUnlockedBodyMap(id);
        // Each body gets two variables, x translation then z rotation: 1 and 2 for body 1, 3 and 4
        // for body 2, 5 and 6 for body 3. The total must match setNumVariables() below.
        map->appendSimpleTransform(1, 2 * id - 1);
        map->appendSimpleTransform(6, 2 * id);
        m.addBodyMap(map);
    }
    m.setNumVariables(6);
    return m;
}

}  // namespace

TEST(PoseVertices, WithoutMappingTheRestPose)
{
    VaModel model;
    build(model);
    model.addPolygon(2, triangle(2, {new VaVertexFlexEffect(1.0f)}));
    model.addPolygon(5, triangle(5, {}));
    VaPoseVertices(model, nullptr, VaFrame(1, 0));
    expectPoint(model.body(2)->polygons()[0]->vertices()[0], restGlobal(model, 2, VtPoint(1, 0, 0)));
    expectPoint(model.body(2)->polygons()[0]->vertices()[2], restGlobal(model, 2, VtPoint(0, 0, 1)));
    // Below an empty slot: left out.
    expectPoint(model.body(5)->polygons()[0]->vertices()[0], VtPoint(1, 0, 0));
}

TEST(PoseVertices, RestFrameLeavesEffectsInPlace)
{
    VaModel model;
    build(model);
    model.body(0)->transform = VtCoordSystem(1.0f);
    // The last effect names body 40, which the model does not have; it must not disturb the
    // result. With all variables at 0 the other two have no displacement to add, whatever their
    // weight.
    model.addPolygon(2, triangle(2, {new VaVertexFlexEffect(0.4f), new VaVertexFlex2Effect(0.7f, 3),
                                     new VaVertexFlex2Effect(0.5f, 40)}));
    VaMapping m = mapping();
    VaPoseVertices(model, &m, VaFrame(1, 6));
    expectPoint(model.body(2)->polygons()[0]->vertices()[0], restGlobal(model, 2, VtPoint(1, 0, 0)));
}

// Two effects of weight 1: each displacement is added, relative to p.
TEST(PoseVertices, EffectsFollowTheirBodiesAndAdd)
{
    VaMapping m = mapping();
    VaFrame frame(1, 6);
    frame.setValue(3, 2.0f);  // body 2 moves along its x by 2
    struct Case {
        bool flex;
        bool flex2;
        VtPoint local;  // where the vertex ends in body 2's frame before its pose
    };
    // A flex of weight 1 cancels body 2's own motion; a flex2 toward body 3
    // (at rest) cancels it too; both add their displacements twice.
    const Case cases[] = {{false, false, VtPoint(1, 0, 0)},
                          {true, false, VtPoint(-1, 0, 0)},
                          {false, true, VtPoint(-1, 0, 0)},
                          {true, true, VtPoint(-3, 0, 0)}};
    for (const Case& c : cases) {
        VaModel model;
        build(model);
        model.body(0)->transform = VtCoordSystem(1.0f);
        std::initializer_list<Va_VertexEffect*> none = {};
        VaPolygon p = triangle(2, none);
        if (c.flex) p.vertices()[0].addEffect(new VaVertexFlexEffect(1.0f));
        if (c.flex2) p.vertices()[0].addEffect(new VaVertexFlex2Effect(1.0f, 3));
        model.addPolygon(2, p);
        VaPoseVertices(model, &m, frame);
        // Body 2's pose is a pure shift of 2 along x, so it can simply be added before the rest
        // transforms. With both effects the vertex goes 1 - 2 - 2 = -3, then -3 + 2 = -1.
        VtPoint expected(c.local.x + 2.0f, c.local.y, c.local.z);
        expectPoint(model.body(2)->polygons()[0]->vertices()[0], restGlobal(model, 2, expected));
    }
}
