// Baking a pose: the deformed vertices become the rest pose, the mapping's
// unlocked transforms join the rest transforms, and the stored model's rest
// shape is the posed shape of the motion library. No OpenGL is used.
#include "drawable/VagModel.h"

#include "drawable/tests/support/DrawableTestModel.h"
#include "model/VaModel.h"
#include "motion/VaBodyMap.h"
#include "motion/VaFrame.h"
#include "motion/VaMapping.h"
#include "motion/VaPosedVertices.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using drawable_test::expectMatrix;
using drawable_test::expectPoint;

// The flexed model's mapping; without body 3 that body has no map.
VaMapping buildMapping(bool withBody3)
{
    return drawable_test::flexedModelMapping(withBody3 ? 3 : 2);
}

// Copies the corners of the body's first polygon in their stored order, so two models can be
// compared corner by corner. The body must exist and have at least one polygon, as neither is
// checked.
std::vector<VtPoint> polygonPoints(const VaModel& model, int body)
{
    std::vector<VtPoint> out;
    const VaPolygon& p = *model.body(body)->polygons()[0];
    for (int k = 0; k < p.vertexArray.count(); ++k) out.push_back(p.vertexArray[k]);
    return out;
}

// Reaches the same shape by two routes: posing a copy of the model with the motion library, and
// baking a drawable that is then stored and posed with no mapping. Both runs, with and without a
// map for body 3, must agree at each corner of body 2's polygon.
TEST(Bake, StoredRestShapeIsThePosedShape)
{
    for (bool withBody3 : {true, false}) {
        VaModel model;
        drawable_test::buildFlexedModel(model);
        const VaMapping mapping = buildMapping(withBody3);
        const VaFrame frame = drawable_test::flexedModelFrame();
        // Posing changes the vertices it is given, so it works on a copy and the drawable below
        // still loads the unposed model.
        VaModel posed(model);
        VaPoseVertices(posed, &mapping, frame);

        VagModel drawable;
        drawable.loadFromModel(model);
        ASSERT_FALSE(vtMessages.topIsError());
        // Held by value, because the bake may rewrite the bodies' own transforms before the
        // comparison.
        const VtCoordSystem t3 = drawable.body(3)->restTransform;
        const VtCoordSystem t0 = drawable.body(0)->restTransform;
        ASSERT_TRUE(drawable.bakeFrame(mapping, &frame));
        // A body without a map keeps its transform; the reference body too.
        if (!withBody3) expectMatrix(drawable.body(3)->restTransform, t3);
        expectMatrix(drawable.body(0)->restTransform, t0);

        VaModel baked;
        drawable.storeToModel(baked);
        // With no mapping and an empty frame nothing moves the bodies, so a difference in the
        // points can only come from the stored rest shape.
        VaPoseVertices(baked, nullptr, VaFrame(0, 0));
        const std::vector<VtPoint> want = polygonPoints(posed, 2), got = polygonPoints(baked, 2);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k) expectPoint(got[k], want[k]);
        EXPECT_FALSE(vtMessages.topIsError());
        // The message list is shared by the whole program; left uncleared, it would carry this
        // pass's messages into the error check of the next.
        vtMessages.clear();
    }
}

// Only body 3 has a map, a single quarter turn, so the expected matrices can be built by hand and
// the other bodies must stay as they were.
TEST(Bake, RotationFoldsIntoTheTransformAndLeavesVerticesInPlace)
{
    VaModel model;
    drawable_test::buildFlexedModel(model);
    VaMapping mapping;
    auto* map = new VaUnlockedBodyMap(3);
    map->appendSimpleTransform(6, 1);  // about z
    mapping.addBodyMap(map);
    mapping.setNumVariables(1);
    VaFrame frame(1, 1);
    frame.setValue(1, float(M_PI / 2));

    VagModel drawable;
    drawable.loadFromModel(model);
    VtCoordSystem expected;
    VtCoordSystem rz(1.0f);
    VtCoordSystemPreRotateZ(rz, float(M_PI / 2));
    // The left factor acts first, as in the world product below where the parent stands on the
    // right. The turn is therefore about body 3's own origin; the other order would swing its
    // offset around the parent's origin as well.
    VtCoordSystemMultiply(expected, rz, drawable.body(3)->restTransform);
    const VtCoordSystem t2 = drawable.body(2)->restTransform;
    ASSERT_TRUE(drawable.bakeFrame(mapping, &frame));
    expectMatrix(drawable.body(3)->restTransform, expected);
    expectMatrix(drawable.body(3)->drawTransform, expected);
    // The rest world follows the new transform.
    VtCoordSystem world;
    // Body 3 hangs from body 1, which has no map here, so body 1's rest world can be read after
    // the bake.
    VtCoordSystemMultiply(world, expected, drawable.body(1)->restWorld);
    expectMatrix(drawable.body(3)->restWorld, world);
    expectMatrix(drawable.body(2)->restTransform, t2);

    // Body 2's vertices: only the flex2 corner follows body 3's turn.
    VaModel baked;
    drawable.storeToModel(baked);
    const std::vector<VtPoint> before = polygonPoints(model, 2), after = polygonPoints(baked, 2);
    expectPoint(after[1], before[1]);
    expectPoint(after[2], before[2]);
    EXPECT_GT(std::fabs(after[0].x - before[0].x) + std::fabs(after[0].y - before[0].y), 0.01f);
    vtMessages.clear();
}

// Follows a vertex whose sole effect is a flex, and expects the bake to leave it at the same point
// in the space of body 2's parent.
TEST(Bake, FullFlexKeepsItsPlaceRelativeToTheParent)
{
    VaModel model;
    drawable_test::buildFlexedModel(model);
    const VaMapping mapping = buildMapping(true);
    const VaFrame frame = drawable_test::flexedModelFrame();
    VagModel drawable;
    drawable.loadFromModel(model);
    VtPoint before = drawable.body(2)->effectVertices[0].restPosition;
    int flexed = -1;
    // Keeps the index rather than the position, since the same entry is read again after the bake.
    // The loop has no break, so the last match wins.
    for (size_t i = 0; i < drawable.body(2)->effectVertices.size(); ++i) {
        const VagVertex* v = drawable.body(2)->effectVertices[i].vertex;
        if (v->effects.size() == 1 && v->effects[0]->kind == VaFlexEffectKind) flexed = int(i);
    }
    ASSERT_GE(flexed, 0);
    before = drawable.body(2)->effectVertices[size_t(flexed)].restPosition;
    // Rest positions are local to body 2, whose transform may change in the bake. Only after each
    // is carried through the transform of its own moment can the two be compared.
    VtCoordSystemTransformPointInPlace(before, drawable.body(2)->restTransform);
    ASSERT_TRUE(drawable.bakeFrame(mapping, &frame));
    VtPoint after = drawable.body(2)->effectVertices[size_t(flexed)].restPosition;
    VtCoordSystemTransformPointInPlace(after, drawable.body(2)->restTransform);
    expectPoint(after, before);
    vtMessages.clear();
}

// One body holding one vertex with a blend of (2, 0, 0) on slider "smile".
struct BlendModel {
    VagModel model;
    VagBody* body;
    VagVertex* vertex;
    BlendModel()
    {
        model.initDefaults();
        body = model.addChildBody(model.body(0), 1);
        vertex = new VagVertex(VtPoint(1, 1, 1));
        body->vertices.push_back(vertex);
        auto* g = new VagSliderGroup;
        g->name = VtStr("face");
        // The slider starts at 0, so the blend adds nothing until a mapping drives it and the
        // vertex rests at (1, 1, 1).
        g->setSliders({{VtStr("smile"), 0.0f}});
        model.sliderGroups.push_back(g);
        auto* b = new VagVertexBlendEffect;
        b->offset = VtPoint(2, 0, 0);
        b->group = g;
        b->sliderIndex = 0;
        vertex->addEffect(b);
        // Has to follow addEffect, so that the entry the tests read as effectVertices[0] takes the
        // blend into account.
        body->rebuildEffectVertices();
    }
};

TEST(Bake, SlidersOfTheMappingDriveTheBlends)
{
    VaFrame frame(1, 1);
    frame.setValue(1, 0.5f);
    {
        BlendModel f;
        VaMapping mapping;
        VaMapping::SliderGroup g(VtStr("face"));
        g.sliders.append(VaMapping::Slider(VtStr("smile"), 1));
        // The name holds a printf conversion on purpose: if it were used as part of a format
        // string, the text checked below would come out different.
        g.sliders.append(VaMapping::Slider(VtStr("blink%s"), 1));
        mapping.addSliderGroup(g);
        ASSERT_TRUE(f.model.bakeFrame(mapping, &frame));
        // Variable 1 is 0.5, so the blend adds 0.5 * (2, 0, 0) and x goes from 1 to 2. The unknown
        // slider beside it does not stop the bake.
        expectPoint(f.body->effectVertices[0].restPosition, VtPoint(2, 1, 1));
        // A missing slider is a warning with its name shown as it is.
        ASSERT_NE(vtMessages.top(), nullptr);
        EXPECT_FALSE(vtMessages.topIsError());
        EXPECT_STREQ(vtMessages.top()->text().c_str(),
                     "The mapping specifies slider blink%s, which doesn't exist in the model.");
        vtMessages.clear();
    }
    {
        // A group the model lacks drives nothing and is an error.
        BlendModel f;
        VaMapping mapping;
        // The slider name does exist in the model, but under "face", so a match on the slider name
        // alone would wrongly move the vertex.
        VaMapping::SliderGroup g(VtStr("body"));
        g.sliders.append(VaMapping::Slider(VtStr("smile"), 1));
        mapping.addSliderGroup(g);
        f.model.bakeFrame(mapping, &frame);
        expectPoint(f.body->effectVertices[0].restPosition, VtPoint(1, 1, 1));
        ASSERT_TRUE(vtMessages.topIsError());
        EXPECT_STREQ(vtMessages.top()->text().c_str(), "Unable to set up sliders.");
        vtMessages.clear();
    }
}

TEST(Bake, NoFrameIsAnErrorAndChangesNothing)
{
    VaModel model;
    drawable_test::buildFlexedModel(model);
    VagModel drawable;
    drawable.loadFromModel(model);
    const VtCoordSystem t2 = drawable.body(2)->restTransform;
    const VtPoint p = drawable.body(2)->effectVertices[0].restPosition;
    // The mapping is a valid one, which leaves the null frame as the only reason to fail.
    EXPECT_FALSE(drawable.bakeFrame(buildMapping(true), nullptr));
    EXPECT_TRUE(vtMessages.topIsError());
    expectMatrix(drawable.body(2)->restTransform, t2);
    expectPoint(drawable.body(2)->effectVertices[0].restPosition, p);
    vtMessages.clear();
}

TEST(Bake, SuspendedTextureLoadsKeepTheSpecifications)
{
    VaModel model;
    drawable_test::buildFlexedModel(model);
    VaMaterial* m = model.findMaterialById(1);
    ASSERT_NE(m, nullptr);
    VaTexture cube;
    // No such file exists, so an attempt to read it should leave a message, and the empty list
    // checked after loading shows that none was made.
    cube.setFileName(VtStr("/nonexistent/sky.png"));
    cube.setUsage(2);
    VaTexture flat;
    flat.setFileName(VtStr("/nonexistent/skin.png"));
    flat.alphaOverrideName = VtStr("/nonexistent/skin_alpha.png");
    m->addTexture(cube);
    m->addTexture(flat);
    {
        // Lasts until the end of this block. The drawable is declared later and so is destroyed
        // first, while loads are still suspended; the check after the block sees that the
        // suspension has ended.
        VagTextureLoadSuspension suspended;
        VagModel drawable;
        drawable.loadFromModel(model);
        EXPECT_EQ(vtMessages.top(), nullptr);  // nothing read, nothing asked
        VagMaterial* own = drawable.material(1);
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(own->textures.empty());
        ASSERT_EQ(own->textureSpecs.size(), 2u);
        VaModel back;
        // No texture was loaded, so the file names, usage and alpha override can only come from
        // the specifications, in the order they were added.
        drawable.storeToModel(back);
        // Looked up by name, so the test does not depend on the id the material gets in the new
        // model.
        const VaMaterial* stored = back.findMaterialByName("grey");
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(stored->textures().count(), 2);
        EXPECT_STREQ(stored->textures()[0].fileName().c_str(), "/nonexistent/sky.png");
        EXPECT_EQ(stored->textures()[0].usage, 2);
        EXPECT_STREQ(stored->textures()[1].alphaOverrideName.c_str(), "/nonexistent/skin_alpha.png");
    }
    EXPECT_FALSE(VagTextureLoadsSuspended());
    vtMessages.clear();
}

}  // namespace
