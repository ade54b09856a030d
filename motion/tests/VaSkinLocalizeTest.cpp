#include "motion/VaSkinLocalize.h"

#include "model/VaElementIndexer.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "model/VaVertex.h"
#include "motion/VaFrameInterp.h"
#include "motion/tests/support/MotionTestBodies.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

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

namespace {

// Localisation as it was first written, through the model's own calls: each
// moved element copied onto its new body and the original deleted. The
// moving localisation must leave the model exactly as this does.
template <class T>
void referenceLocalizeElements(VaModel& model, VaBody* source, std::vector<T*>& (VaBody::*elements)(),
                               T* (VaModel::*addCopy)(int, const T&),
                               void (VaModel::*erase)(int, int, VaElementIndexer<T>&), std::vector<T*>& modelList,
                               VaElementMapIndexer<T>& indexer, VtArray<VaTextureCoords>* (*coords)(T*))
{
    for (int i = int((source->*elements)().size()) - 1; i >= 0; --i) {
        if (i >= int((source->*elements)().size())) continue;
        T* element = (source->*elements)()[size_t(i)];
        if (element->vertices().count() == 0) continue;
        int k = VaHighestWeightedBody(element->vertices(), source, nullptr);
        VaBody* destination = k == -1 || k == source->id() ? nullptr : model.body(k);
        if (!destination) continue;
        T copy(*element);
        copy.bodyId = destination->id();
        T* moved = (model.*addCopy)(destination->id(), copy);
        indexer.setIndex(moved, int(modelList.size()) - 1);
        (model.*erase)(source->id(), i, indexer);
        VtCoordSystem a, b, bInverse, m;
        VaGetBodyGlobalCoordSystem(a, source);
        VaGetBodyGlobalCoordSystem(b, destination);
        VtCoordSystemInvertRigid(bInverse, b);
        VtCoordSystemMultiply(m, a, bInverse);
        for (int v = 0; v < moved->vertices().count(); ++v) VtCoordSystemTransformPointInPlace(moved->vertices()[v], m);
        VaRemoveRepeatedVertices(moved->vertices(), coords(moved));
        moved->numVertices = moved->vertices().count();
        for (int v = 0; v < moved->vertices().count(); ++v)
            VaRemoveFlex2EffectsToBody(moved->vertices()[v], destination->id());
        if (moved->vertices().count() <= 2)
            (model.*erase)(destination->id(), int((destination->*elements)().size()) - 1, indexer);
    }
}

VtArray<VaTextureCoords>* withoutCoords(VaPolygon*)
{
    return nullptr;
}
VtArray<VaTextureCoords>* coordsOf(VaTexturedPolygon* p)
{
    return &p->textureCoords;
}

void referenceLocalize(VaModel& model)
{
    VaElementMapIndexer<VaPolygon> polygons(model.polygonList);
    VaElementMapIndexer<VaTexturedPolygon> textured(model.texturedPolygonList);
    for (int slot = 0; slot < model.bodies().count(); ++slot) {
        VaBody* source = model.bodies()[slot];
        if (!source) continue;
        referenceLocalizeElements<VaPolygon>(model, source, &VaBody::polygons, &VaModel::addPolygon,
                                             &VaModel::deletePolygonOfBody, model.polygonList, polygons, withoutCoords);
        referenceLocalizeElements<VaTexturedPolygon>(
            model, source, &VaBody::texturedPolygons, &VaModel::addTexturedPolygon,
            &VaModel::deleteTexturedPolygonOfBody, model.texturedPolygonList, textured, coordsOf);
    }
}

// A skin of plain and textured polygons over bodies 1..5, some bound to
// one body, some to several, some with flex effects, some collapsing when
// moved; the same seed gives the same model.
void buildSkin(VaModel& model, unsigned seed)
{
    buildBodies(model);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> body(1, 5);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f), place(-1.0f, 1.0f);
    for (int n = 0; n < 600; ++n) {
        std::vector<VaVertex> v;
        int corners = 3 + n % 3;
        for (int c = 0; c < corners; ++c) {
            int a = body(random), b = body(random);
            float wa = weight(random), wb = (1.0f - wa) * weight(random);
            float x = place(random), y = place(random), z = place(random);
            if (n % 11 == 0 && c > 0) x = v.back().x, y = v.back().y, z = v.back().z;  // repeats
            v.push_back(n % 13 == 0 ? vertex(x, y, z, {}, 0.7f) : vertex(x, y, z, {{a, wa}, {b, wb}}));
        }
        int owner = body(random);
        if (n % 2) {
            add(model, owner, polygon(v));
        } else {
            VtDArray<VaTextureCoords> coords;
            for (int c = 0; c < corners; ++c) coords.append(VaTextureCoords(0.1f * c, 0.2f * n));
            VaTexturedPolygon textured(polygon(v), coords);
            textured.bodyId = owner;
            model.addTexturedPolygon(owner, textured);
        }
    }
}

template <class T>
void expectSameElements(const std::vector<T*>& a, const std::vector<T*>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->bodyId, b[i]->bodyId) << i;
        EXPECT_EQ(a[i]->numVertices, b[i]->numVertices) << i;
        EXPECT_TRUE(VaVertexArrayEqual(a[i]->vertices(), b[i]->vertices())) << i;
    }
}

// Where each element of a body's list stands in the model's list.
template <class T>
std::vector<long> positionsIn(const std::vector<T*>& bodyList, const std::vector<T*>& modelList)
{
    std::vector<long> out;
    for (T* e : bodyList) out.push_back(std::find(modelList.begin(), modelList.end(), e) - modelList.begin());
    return out;
}

// A localised model against the reference's: the same elements, texture
// coordinates and places in every body's lists (bodies 0 to 5).
void expectLocalizedAlike(const VaModel& moved, const VaModel& copied)
{
    expectSameElements(moved.polygonList, copied.polygonList);
    expectSameElements(moved.texturedPolygonList, copied.texturedPolygonList);
    for (size_t t = 0; t < moved.texturedPolygonList.size(); ++t) {
        const VaTexturedPolygon* a = moved.texturedPolygonList[t];
        const VaTexturedPolygon* b = copied.texturedPolygonList[t];
        ASSERT_EQ(a->textureCoords.count(), b->textureCoords.count());
        for (int c = 0; c < a->textureCoords.count(); ++c) EXPECT_TRUE(a->textureCoords[c] == b->textureCoords[c]);
    }
    for (int id = 0; id <= 5; ++id) {
        EXPECT_EQ(positionsIn(moved.body(id)->polygons(), moved.polygonList),
                  positionsIn(copied.body(id)->polygons(), copied.polygonList))
            << "body " << id;
        EXPECT_EQ(positionsIn(moved.body(id)->texturedPolygons(), moved.texturedPolygonList),
                  positionsIn(copied.body(id)->texturedPolygons(), copied.texturedPolygonList))
            << "body " << id;
    }
    expectConsistent(moved);
}

}  // namespace

TEST(LocalizeSkin, LeavesTheModelAsElementCopiesWould)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        VaModel moved, copied;
        buildSkin(moved, seed);
        buildSkin(copied, seed);
        VaLocalizeSkin(moved);
        referenceLocalize(copied);
        expectLocalizedAlike(moved, copied);
    }
}

namespace {

// A skin whose corners share their control points' effect lists, as the
// converter builds it: more points than the localisation keeps lists of,
// each corner of a polygon taking one of a few thousand points.
void buildSharedSkin(VaModel& model, unsigned seed)
{
    buildBodies(model);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> body(1, 5), count(0, 3);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f), place(-1.0f, 1.0f);
    std::vector<VaVertex> points(6000);
    for (VaVertex& p : points) {
        p.set(place(random), place(random), place(random));
        for (int k = count(random); k > 0; --k) p.effects.addClone(VaVertexFlex2Effect(weight(random), body(random)));
    }
    std::uniform_int_distribution<size_t> point(0, points.size() - 1);
    for (int n = 0; n < 5000; ++n) {
        std::vector<VaVertex> v;
        // Neighbouring polygons share points, as in a mesh.
        size_t base = size_t(n) % points.size();
        for (int c = 0; c < 3 + n % 2; ++c)
            v.push_back(points[c < 2 ? (base + size_t(c)) % points.size() : point(random)]);
        add(model, body(random), polygon(v));
    }
}

}  // namespace

TEST(LocalizeSkin, SharedEffectListsEndAsUnsharedOnesWould)
{
    for (unsigned seed : {4u, 5u}) {
        VaModel moved, copied;
        buildSharedSkin(moved, seed);
        buildSharedSkin(copied, seed);
        VaLocalizeSkin(moved);
        referenceLocalize(copied);
        expectSameElements(moved.polygonList, copied.polygonList);
        expectConsistent(moved);
        // Corners of a point that went to one body still share a list (each
        // corner would hold its own if clones were made per corner).
        std::set<const void*> lists;
        int corners = 0;
        for (const VaPolygon* p : moved.polygonList)
            for (int i = 0; i < p->vertices().count(); ++i)
                if (p->vertices()[i].effects.count() > 0) {
                    ++corners;
                    lists.insert(p->vertices()[i].effects.storeId());
                }
        EXPECT_LT(lists.size() * 5, size_t(corners) * 4);
        // A copy of the localised model is its own: localising the copy
        // again leaves the original as it was.
        VaModel copy(moved);
        VaLocalizeSkin(copy);
        expectSameElements(moved.polygonList, copied.polygonList);
    }
}

namespace {

// A skin long enough for its bodies' lists to be decided on threads: most
// elements start on body 1 and many go on to body 2, whose list is then long
// too. Some are tied between two other bodies (the lower id takes them),
// some collapse to a point once their repeats are dropped, the rest are
// weighted at random; corners share their points' lists.
void buildLongSkin(VaModel& model, unsigned seed)
{
    buildBodies(model);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> body(1, 5);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f), place(-1.0f, 1.0f);
    std::vector<VaVertex> points(3000);
    for (size_t i = 0; i < points.size(); ++i) {
        VaVertex& p = points[i];
        p.set(place(random), place(random), place(random));
        switch (i % 4) {
        case 0:  // tied between 3 and 2, listed in either order
            p.effects.addClone(VaVertexFlex2Effect(0.5f, i % 8 ? 3 : 2));
            p.effects.addClone(VaVertexFlex2Effect(0.5f, i % 8 ? 2 : 3));
            break;
        case 1: p.effects.addClone(VaVertexFlex2Effect(0.9f, 2)); break;
        default:
            p.effects.addClone(VaVertexFlex2Effect(weight(random), body(random)));
            p.effects.addClone(VaVertexFlex2Effect(0.5f * weight(random), body(random)));
        }
    }
    for (int n = 0; n < 24000; ++n) {
        std::vector<VaVertex> v;
        size_t base = size_t(n) % points.size();
        int kind = n % 7;
        for (int c = 0; c < 3 + n % 2; ++c) {
            if (kind == 0) v.push_back(points[base]);                                                 // collapses
            else if (kind == 1) v.push_back(points[(base / 4 * 4 + 4 * size_t(c)) % points.size()]);  // tied
            else v.push_back(points[(base + size_t(c)) % points.size()]);
        }
        int owner = n % 10 ? 1 : body(random);
        if (n % 3) {
            add(model, owner, polygon(v));
        } else {
            VtDArray<VaTextureCoords> coords;
            for (size_t c = 0; c < v.size(); ++c) coords.append(VaTextureCoords(0.1f * float(c), 0.001f * float(n)));
            VaTexturedPolygon textured(polygon(v), coords);
            textured.bodyId = owner;
            model.addTexturedPolygon(owner, textured);
        }
    }
}

}  // namespace

TEST(LocalizeSkin, LongListsDecidedOnThreadsEndAsOneByOne)
{
    VaModel moved, copied;
    buildLongSkin(moved, 6);
    buildLongSkin(copied, 6);
    ASSERT_GT(moved.body(1)->numPolygons(), 8192);
    ASSERT_GT(moved.body(1)->numTexturedPolygons(), 4096);
    VaLocalizeSkin(moved);
    referenceLocalize(copied);
    // Ties and collapses happened, and a second body received a long list.
    EXPECT_LT(moved.polygonList.size() + moved.texturedPolygonList.size(), 24000u);
    EXPECT_GT(moved.body(2)->numPolygons(), 4096);
    expectLocalizedAlike(moved, copied);
}

TEST(LocalizeSkin, RemovingFlex2EffectsKeepsTheOthersInOrder)
{
    VaVertex v;
    v.addEffect(new VaVertexFlex2Effect(0.1f, 5));
    v.addEffect(new VaVertexFlexEffect(0.2f));
    v.addEffect(new VaVertexFlex2Effect(0.3f, 3));
    v.addEffect(new VaVertexFlex2Effect(0.4f, 5));
    v.addEffect(new VaVertexFlex2Effect(0.5f, 4));
    VaRemoveFlex2EffectsToBody(v, 5);
    ASSERT_EQ(v.effects.count(), 3);
    EXPECT_EQ(v.effects[0]->kind, VaFlexEffectKind);
    EXPECT_EQ(static_cast<VaVertexFlex2Effect*>(v.effects[1])->bodyId, 3);
    EXPECT_EQ(static_cast<VaVertexFlex2Effect*>(v.effects[2])->bodyId, 4);
    VaRemoveFlex2EffectsToBody(v, 3);
    VaRemoveFlex2EffectsToBody(v, 4);
    ASSERT_EQ(v.effects.count(), 1);
    VaVertex only;
    only.addEffect(new VaVertexFlex2Effect(1.0f, 2));
    VaRemoveFlex2EffectsToBody(only, 2);
    EXPECT_EQ(only.effects.count(), 0);
    EXPECT_EQ(only.effects.data(), nullptr);  // the storage goes with the last one
}
