// Vertex deformation: the table of single effects, the binding from keyword
// data, and a flexed model posed at a frame against the motion library's
// posed vertices.
#include "drawable/VagModel.h"

#include "drawable/tests/support/DrawableTestModel.h"
#include "model/VaModel.h"
#include "motion/VaBodyMap.h"
#include "motion/VaFrame.h"
#include "motion/VaFrameInterp.h"
#include "motion/VaMapping.h"
#include "motion/VaPosedVertices.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using drawable_test::expectPoint;
using drawable_test::translation;

// A body holding one deformable vertex at r with the given effects.
struct OneVertex {
    VagModel model;
    // Both pointers refer to objects handed over to the model, so they are good for as long as
    // this struct lives and are not deleted here.
    VagBody* body;
    VagVertex* vertex;

    explicit OneVertex(VtPoint r = VtPoint(1, 2, 3))
    {
        model.initDefaults();
        VagBody* parent = model.addChildBody(model.body(0), 1);
        body = model.addChildBody(parent, 2);
        vertex = new VagVertex(r);
        // The body has no polygons from which a normal could be computed, so one is set by hand.
        vertex->normal = VtPoint(0, 0, 1);
        body->vertices.push_back(vertex);
    }
    // Call this after the last effect has been added and before deforming. It gathers the vertices
    // with effects, which is the set the deformation works on.
    void ready() { body->rebuildEffectVertices(); }
};

TEST(Deform, TableOfSingleEffects)
{
    const VtPoint r(1, 2, 3);
    const VtCoordSystem up5 = translation(0, 0, 5);
    {
        OneVertex f(r);
        // With weight 1 the vertex moves fully against the frame transform: z goes from 3 to 3 - 5
        // = -2.
        f.vertex->addEffect(new VagVertexFlexEffect(1));
        f.ready();
        f.body->deformAllVertices(&up5);
        expectPoint(*f.vertex, VtPoint(1, 2, -2));
        expectPoint(f.vertex->normal, VtPoint(0, 0, 1));  // a translation leaves normals
        // Each call starts from the rest position and not from the last result. Otherwise the
        // second one would bring z down to -7.
        f.body->deformAllVertices(&up5);                  // twice is once
        expectPoint(*f.vertex, VtPoint(1, 2, -2));
        f.body->deformAllVertices(nullptr);  // no frame transform: flex skipped
        expectPoint(*f.vertex, r);
    }
    {
        OneVertex f(r);
        // Half the weight gives half the movement: 3 - 0.5 * 5 = 0.5.
        f.vertex->addEffect(new VagVertexFlexEffect(0.5f));
        f.ready();
        f.body->deformAllVertices(&up5);
        expectPoint(*f.vertex, VtPoint(1, 2, 0.5f));
        // As the case above shows, a call without a frame transform would put the vertex back at
        // r. While the body is frozen it keeps the last deformed position instead.
        f.body->deformationFrozen = true;
        f.body->deformAllVertices(nullptr);
        expectPoint(*f.vertex, VtPoint(1, 2, 0.5f));
    }
    {
        OneVertex f(r);
        VagSliderGroup g;
        // Each blend offset is scaled by the value of its slider, and the results are added to the
        // rest position. Slider a adds 0.5 * 2 = 1 to x and slider b adds 1 * 1 = 1 to y, so (1,
        // 2, 3) becomes (2, 3, 3). No frame transform is needed for this.
        g.setSliders({{VtStr("a"), 0.5f}, {VtStr("b"), 1.0f}});
        auto* b1 = new VagVertexBlendEffect;
        b1->offset = VtPoint(2, 0, 0);
        b1->group = &g;
        b1->sliderIndex = 0;
        auto* b2 = new VagVertexBlendEffect;
        b2->offset = VtPoint(0, 1, 0);
        b2->group = &g;
        b2->sliderIndex = 1;
        f.vertex->addEffect(b1);
        f.vertex->addEffect(b2);
        f.ready();
        f.body->deformAllVertices(nullptr);
        expectPoint(*f.vertex, VtPoint(2, 3, 3));
    }
}

TEST(Deform, Flex2FollowsItsPartner)
{
    // Body 3, a sibling, turns 90 degrees about z at its origin.
    for (float w : {1.0f, 0.5f}) {
        OneVertex f(VtPoint(1, 0, 0));
        VagBody* partner = f.model.addChildBody(f.model.body(1), 3);
        f.vertex->addEffect(new VagVertexFlex2Effect(w, 3));
        f.ready();
        // Flex2 compares the poses of two bodies, so both need a world transform before deforming.
        // Parents come before children in the list.
        for (VagBody* b : {f.model.body(0), f.model.body(1), f.body, partner}) b->updateWorldTransform(VtCoordSystem(1.0f));
        f.body->deformAllVertices(nullptr);
        expectPoint(*f.vertex, VtPoint(1, 0, 0));  // identity poses leave it
        VtCoordSystem turn(1.0f);
        VtCoordSystemPreRotateZ(turn, float(M_PI / 2));
        partner->updateWorldTransform(turn);
        f.body->deformAllVertices(nullptr);
        // The rest position (1, 0, 0) is mixed with the position it would have if it turned with
        // the partner, (0, 1, 0). The share of the partner is w, so 0.5 gives (0.5, 0.5, 0) and 1
        // gives (0, 1, 0).
        expectPoint(*f.vertex, VtPoint(1 - w, w, 0));
    }
    // A partner that is not in the model contributes nothing.
    OneVertex f(VtPoint(1, 0, 0));
    f.vertex->addEffect(new VagVertexFlex2Effect(1, 77));
    f.ready();
    f.body->deformAllVertices(nullptr);
    expectPoint(*f.vertex, VtPoint(1, 0, 0));
}

TEST(Deform, MergingAveragesFlexWeights)
{
    OneVertex f(VtPoint(0, 0, 0));
    auto* other = new VagVertex(VtPoint(0, 0, 0));
    f.vertex->addEffect(new VagVertexFlexEffect(1));
    f.body->vertices.push_back(other);
    auto* p = new VagPolygon;
    // The first and third corners are separate vertices at the same point. The middle one lies
    // elsewhere and must survive the merge, which leaves two vertices out of three.
    p->setVertices({f.vertex, new VagVertex(VtPoint(1, 0, 0)), other});
    f.body->vertices.push_back(p->verts[1]);
    f.body->addElement(p);
    f.body->mergeCoincidentVertices();
    ASSERT_EQ(f.body->vertices.size(), 2u);
    // The merged vertex is reached through the polygon, because either of the two coincident
    // vertices may be the one that went away. Both corners must now point to the same one.
    const VagVertex* merged = p->verts[0];
    EXPECT_EQ(p->verts[2], merged);
    ASSERT_EQ(merged->effects.size(), 1u);
    EXPECT_EQ(merged->effects[0]->kind, VaFlexEffectKind);
    // A vertex without a flex effect counts as weight 0 in the average: (1 + 0) / 2 = 0.5.
    EXPECT_FLOAT_EQ(static_cast<const VagVertexFlexEffect*>(merged->effects[0])->weight, 0.5f);
}

// ------------------------------------------------------------ posed vertices

TEST(Deform, PosedModelMatchesThePosedVerticesOfTheMotionLibrary)
{
    VaModel model;
    drawable_test::buildFlexedModel(model);
    const VaMapping mapping = drawable_test::flexedModelMapping(3);
    const VaFrame frame = drawable_test::flexedModelFrame();

    // The vertices are posed in a copy, so that model keeps its rest positions for loading the
    // drawable below.
    VaModel posed(model);
    VaPoseVertices(posed, &mapping, frame);

    VagModel drawable;
    drawable.loadFromModel(model);
    ASSERT_FALSE(vtMessages.topIsError());
    // The vector is indexed by body id. The loop starts at 1, which leaves the reference body with
    // the identity.
    std::vector<VtCoordSystem> frameTransforms(drawable.bodies.size(), VtCoordSystem(1.0f));
    for (size_t id = 1; id < frameTransforms.size(); ++id)
        VaMappingApplyBodyTransforms(frameTransforms[id], mapping, frame.values, int(id));
    drawable.poseBodies(frameTransforms);

    VagBody* b2 = drawable.body(2);
    ASSERT_NE(b2, nullptr);
    ASSERT_EQ(b2->elementCount, 1);
    const auto* p = static_cast<const VagPolygon*>(b2->elements[0]);
    const VaPolygon& expected = *posed.body(2)->polygons()[0];
    ASSERT_EQ(p->numVertices(), expected.vertexArray.count());
    for (int k = 0; k < p->numVertices(); ++k) {
        // The drawable keeps vertices in the coordinates of their body, while the posed model is
        // compared in world coordinates. The body's world transform has to be applied before the
        // two can agree.
        VtPoint world = p->verts[size_t(k)]->position();
        VtCoordSystemTransformPointInPlace(world, b2->world);
        expectPoint(world, expected.vertexArray[k]);
    }

    // Baked into the rest pose, the posed positions are what gets stored.
    b2->captureRestPose();
    VaModel stored;
    drawable.storeToModel(stored);
    const VaPolygon& back = *stored.body(2)->polygons()[0];
    // Both sides are in body coordinates here, so no world transform is applied.
    for (int k = 0; k < p->numVertices(); ++k) expectPoint(back.vertexArray[k], p->verts[size_t(k)]->position());
    // The message list is shared between tests, so anything left by loading or storing is removed
    // before the next one runs.
    vtMessages.clear();
}

}  // namespace
