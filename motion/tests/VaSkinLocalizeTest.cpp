#include "motion/VaSkinLocalize.h"

#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "model/VaVertex.h"
#include "motion/VaFrameInterp.h"
#include "motion/tests/support/MotionTestBodies.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Reference 0, skin 1 under 0, bodies 2..5 under 1, each with its own rest.
void buildBodies(VaModel& model)
{
    model.addReferenceBody();
    for (int id = 1; id <= 5; ++id) {
        VtCoordSystem rest(1.0f);
        VtCoordSystemPreRotateZ(rest, 0.3f * id);
        VtCoordSystemPreRotateX(rest, -0.2f * id);
        VtCoordSystemSetTranslation(rest, VtPoint(id, 0.5f * id, -1.0f));
        motion_test::addBody(model, id, id == 1 ? 0 : 1, motion_test::numberedName(id), rest);
    }
}

VaVertex vertex(float x, float y, float z, std::initializer_list<std::pair<int, float>> flex2, float flex = 0.0f)
{
    VaVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    for (const auto& e : flex2) v.addEffect(new VaVertexFlex2Effect(e.second, e.first));
    if (flex > 0.0f) v.addEffect(new VaVertexFlexEffect(flex));
    return v;
}

VaPolygon polygon(const std::vector<VaVertex>& vertices)
{
    VaPolygon p;
    VtDArray<VaVertex> array;
    for (const VaVertex& v : vertices) array.append(v);
    p.setVertices(array);
    return p;
}

std::vector<VaVertex> square(std::initializer_list<std::pair<int, float>> flex2, float flex = 0.0f)
{
    return {vertex(0, 0, 0, flex2, flex), vertex(1, 0, 0, flex2, flex), vertex(1, 1, 0, flex2, flex),
            vertex(0, 1, 0, flex2, flex)};
}

void add(VaModel& model, int bodyId, VaPolygon p)
{
    p.bodyId = bodyId;
    model.addPolygon(bodyId, p);
}

// Each model list and each body list hold each polygon exactly once.
void expectConsistent(const VaModel& model)
{
    std::map<const VaPolygon*, int> inModel, inBodies;
    for (const VaPolygon* p : model.polygonList) ++inModel[p];
    for (const VaBody* b : model.bodies()) {
        if (!b) continue;
        for (int i = 0; i < b->numPolygons(); ++i) {
            ++inBodies[b->polygons()[size_t(i)]];
            EXPECT_EQ(b->polygons()[size_t(i)]->bodyId, b->id());
        }
    }
    EXPECT_EQ(inModel.size(), model.polygonList.size());
    EXPECT_EQ(inModel, inBodies);
}

}  // namespace

TEST(HighestWeightedBody, WeightTable)
{
    VaModel model;
    buildBodies(model);
    VaBody* own = model.body(2);
    struct Case {
        std::vector<VaVertex> vertices;
        int expected;
        float sum;
    };
    const Case cases[] = {
        {square({}), 2, 4.0f},
        {square({{5, 0.3f}}), 2, 2.8f},
        {square({{5, 0.6f}}), 5, 2.4f},
        {square({{5, 0.5f}}), 2, 2.0f},           // a tie goes to the lower id (own)
        {square({{5, 0.5f}, {4, 0.5f}}), 4, 2.0f},  // own 0; 4 and 5 tie
        {square({}, 0.8f), 1, 3.2f},              // a flex effect pulls toward the parent
        {square({{2, 0.9f}}), 2, 4.0f},           // effects toward the own body are skipped
    };
    for (const Case& c : cases) {
        VtDArray<VaVertex> array;
        for (const VaVertex& v : c.vertices) array.append(v);
        float sum = -1.0f;
        EXPECT_EQ(VaHighestWeightedBody(array, own, &sum), c.expected);
        EXPECT_NEAR(sum, c.sum, 1e-5f);
    }
    VtDArray<VaVertex> none;
    float sum = -1.0f;
    EXPECT_EQ(VaHighestWeightedBody(none, own, &sum), -1);
    EXPECT_EQ(sum, 0.0f);
}

TEST(LocalizeSkin, MovedPolygonsKeepTheirGlobalPositions)
{
    VaModel model;
    buildBodies(model);
    add(model, 1, polygon(square({{5, 0.6f}})));
    add(model, 1, polygon(square({{3, 0.3f}})));
    VaTexturedPolygon textured(polygon(square({{4, 0.9f}})), VtDArray<VaTextureCoords>(4, VaTextureCoords(0.5f, 0.25f)));
    textured.bodyId = 1;
    model.addTexturedPolygon(1, textured);
    VtCoordSystem skin;
    VaGetBodyGlobalCoordSystem(skin, model.body(1));
    VaLocalizeSkin(model);
    ASSERT_EQ(model.body(1)->numPolygons(), 1);
    ASSERT_EQ(model.body(5)->numPolygons(), 1);
    ASSERT_EQ(model.body(4)->numTexturedPolygons(), 1);
    EXPECT_EQ(model.body(1)->numTexturedPolygons(), 0);
    const VaPolygon* moved = model.body(5)->polygons()[0];
    VtCoordSystem target;
    VaGetBodyGlobalCoordSystem(target, model.body(5));
    const std::vector<VaVertex> original = square({});
    ASSERT_EQ(moved->vertices().count(), 4);
    for (int i = 0; i < 4; ++i) {
        VtPoint before = original[size_t(i)], after = moved->vertices()[i];
        VtCoordSystemTransformPointInPlace(before, skin);
        VtCoordSystemTransformPointInPlace(after, target);
        EXPECT_NEAR(before.x, after.x, 1e-5f);
        EXPECT_NEAR(before.y, after.y, 1e-5f);
        EXPECT_NEAR(before.z, after.z, 1e-5f);
        EXPECT_EQ(moved->vertices()[i].effects.count(), 0);  // flex2 toward 5 dropped
    }
    EXPECT_EQ(model.body(4)->texturedPolygons()[0]->textureCoords.count(), 4);
    expectConsistent(model);
}

TEST(LocalizeSkin, CollapsedPolygonsLeaveEveryList)
{
    VaModel model;
    buildBodies(model);
    // Two distinct points only: after the move the repeats collapse it.
    add(model, 1, polygon({vertex(0, 0, 0, {{3, 1.0f}}), vertex(0, 0, 0, {{3, 1.0f}}),
                                 vertex(1, 0, 0, {{3, 1.0f}})}));
    add(model, 1, polygon(square({{3, 1.0f}})));
    add(model, 2, polygon(square({})));
    model.localizeSkin();
    EXPECT_EQ(model.body(3)->numPolygons(), 1);
    EXPECT_EQ(model.polygonList.size(), 2u);
    expectConsistent(model);
}

TEST(LocalizeSkin, NoPolygonsAndMissingBodies)
{
    VaModel empty;
    buildBodies(empty);
    VaLocalizeSkin(empty);
    EXPECT_TRUE(empty.polygonList.empty());
    VaModel model;
    buildBodies(model);
    add(model, 1, polygon(square({{40, 0.9f}})));  // a body that does not exist
    VaLocalizeSkin(model);
    EXPECT_EQ(model.body(1)->numPolygons(), 1);
    expectConsistent(model);
}

// Many polygons moving between bodies, some twice, some collapsing: the
// lists stay exact (the sanitizer watches the swaps).
TEST(LocalizeSkin, StressKeepsEveryListExact)
{
    VaModel model;
    buildBodies(model);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> body(1, 5), target(1, 5);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    for (int n = 0; n < 400; ++n) {
        int k = target(random);
        float w = weight(random);
        std::vector<VaVertex> v = square({{k, w}});
        if (n % 7 == 0) v = {vertex(0, 0, 0, {{k, w}}), vertex(0, 0, 0, {{k, w}}), vertex(1, 1, 1, {{k, w}})};
        // First to body 3, then on to body 5 once on body 3: removed again
        // after being added during the operation.
        if (n % 3 == 0) v = square({{5, 0.6f}, {3, 0.9f}});
        add(model, n % 3 == 0 ? 1 + n % 2 : body(random), polygon(v));
    }
    VaLocalizeSkin(model);
    EXPECT_GE(model.body(5)->numPolygons(), 134);
    expectConsistent(model);
    EXPECT_FALSE(vtMessages.topIsError());
}
