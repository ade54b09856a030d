// Flex effects from shared vertex positions and from element neighbours.
#include "model/VaVertexFlex.h"

#include "model/tests/support/ModelTestSupport.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using model_test::translation;

// Walks the message chain from the top through next(), so the top message comes first. The tests
// stream this into their failed expectations, which then show what was reported.
std::string texts()
{
    std::string out;
    for (VtMessage* m = vtMessages.top(); m; m = m->next())
        out += std::string(m->isError() ? "E: " : "W: ") + m->text().c_str() + " | ";
    return out;
}

// The corners start without effects, so an effect found on one later was added by the test or by
// the call under test. The same body number is passed to addPolygon as well, and the two must
// agree.
VaPolygon polygon(int body, std::initializer_list<VtPoint> list)
{
    VaPolygon p;
    p.bodyId = body;
    VtDArray<VaVertex> v;
    for (const VtPoint& q : list) v.add(VaVertex(q));
    p.setVertices(v);
    return p;
}

// An effect described as (kind, weight, other body; -1 for a flex effect).
struct Effect {
    // 2 stands for a flex effect toward the parent and 3 for a two-body one. Any other effect
    // keeps its own kind number, with weight and body 0.
    int kind;
    float weight;
    int body;
    // Weights are compared exactly. That works because the expected values are either exact in
    // binary, such as 0.25, or written as the same float division, such as 1.0f / 3.0f.
    bool operator==(const Effect& o) const { return kind == o.kind && weight == o.weight && body == o.body; }
};

// gtest finds this operator when it prints a failed comparison. Without it the vectors would show
// up as raw bytes.
std::ostream& operator<<(std::ostream& os, const Effect& e)
{
    return os << "{" << e.kind << ", " << e.weight << ", " << e.body << "}";
}

// Keeps the order of the vertex's list, so a comparison with the result also checks the order in
// which effects were added.
std::vector<Effect> effectsOf(const VaVertex& v)
{
    std::vector<Effect> out;
    for (int i = 0; i < v.effects.count(); ++i) {
        const Va_VertexEffect* e = v.effects[i];
        // The kind tag has to be tested before the cast, because static_cast does not check the
        // class and weight is stored differently in the two flex classes.
        if (e->kind == VaFlexEffectKind)
            out.push_back({2, static_cast<const VaVertexFlexEffect*>(e)->weight, -1});
        else if (e->kind == VaFlex2EffectKind)
            out.push_back({3, static_cast<const VaVertexFlex2Effect*>(e)->weight(),
                           static_cast<const VaVertexFlex2Effect*>(e)->bodyId});
        else
            out.push_back({e->kind, 0, 0});
    }
    return out;
}

// The first index is the position in the model's polygonList, that is the order of the addPolygon
// calls, not a body number. In a model whose first polygon is on body 2, vertexOf(m, 0, i) reads
// body 2.
const VaVertex& vertexOf(const VaModel& m, int polygon, int i) { return m.polygonList[size_t(polygon)]->vertices()[i]; }

// The message stack is global, so it is emptied on both sides of a test. Otherwise a warning left
// by one test would fail another's check for no messages.
class FlexTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
    // Stays empty, and an empty list means no restriction by body. Compare the list holding only 4
    // in ThreeBodiesAndTheBodyFilter.
    VtList<int> all;
};

// A key is trunc(coordinate / tolerance + 0.5) per axis. For 0.26 at tolerance 0.5 that is
// trunc(0.52 + 0.5) = 1, while 0.24 gives trunc(0.98) = 0. Since truncation goes toward zero, cell
// 0 is wider than the others: at tolerance 1 it runs from -1.5 to 0.5.
TEST(GridKeyTest, TruncatesTowardZero)
{
    struct Case {
        VtPoint p;
        float t;
        VaGridKey want;
    } cases[] = {
        {VtPoint(0.4f, 0.6f, -0.4f), 1.0f, {0, 1, 0}},
        {VtPoint(-0.7f, -1.6f, 2.4f), 1.0f, {0, -1, 2}},  // -0.2 -> 0, -1.1 -> -1
        {VtPoint(1.0f, 0.24f, 0.26f), 0.5f, {2, 0, 1}},
        {VtPoint(1e30f, -1e30f, 0), 1.0f, {1 << 30, -(1 << 30), 0}},
    };
    for (const Case& c : cases) {
        // The 1e30 case needs a clamp at 2^30 in either direction, since converting a float beyond
        // the range of int is undefined.
        VaGridKey k = VaGridKeyOf(c.p, c.t);
        EXPECT_TRUE(k == c.want) << k.x << " " << k.y << " " << k.z;
    }
    // Keys are ordered by x, then y, then z: a comes before b on x alone although its y and z are
    // larger, and b and c differ only in z.
    VaGridKey a{0, 5, 5}, b{1, 0, 0}, c{1, 0, 1};
    EXPECT_TRUE(a < b && b < c && !(c < a));
}

// When both body arguments are equal (3, 3), the result is a flex effect, which names no body.
// When they differ (4, 3), it is a two-body effect toward the first one.
TEST(GridKeyTest, AddFlexEffectChoosesTheKind)
{
    VaVertex v;
    VaVertexAddFlexEffect(v, 3, 3, 0.25f);
    VaVertexAddFlexEffect(v, 4, 3, 0.5f);
    VaVertexAddFlexEffect(v, 4, 3, 0.5f);  // appended, not merged
    EXPECT_EQ(effectsOf(v), (std::vector<Effect>{{2, 0.25f, -1}, {3, 0.5f, 4}, {3, 0.5f, 4}}));
}

// Reference, 1 (under 0), 2 (under 1) at (5, 0, 0), 3 (under 1), 4 (under 1).
void bodies(VaModel& m)
{
    m.addReferenceBody();
    m.addBody(1, 0, "one", VtCoordSystemIdentity);
    // The only body that is moved. Tests that want equal local coordinates to mean equal positions
    // must first set its transformation back to identity.
    m.addBody(2, 1, "two", translation(5, 0, 0));
    m.addBody(3, 1, "three", VtCoordSystemIdentity);
    m.addBody(4, 1, "four", VtCoordSystemIdentity);
}

// Body 2's offset of 5 brings its (-5, 0, 0) onto body 1's (0, 0, 0), so the vertices meet only if
// compared globally. Two bodies share the point, hence weight 1/2. The second corners lie at (0,
// 3, 0) and (5, 7, 0) and meet nothing.
TEST_F(FlexTest, TwoBodiesMeetingInGlobalCoordinates)
{
    VaModel m;
    bodies(m);
    m.addPolygon(1, polygon(1, {{0, 0, 0}, {0, 3, 0}}));
    m.addPolygon(2, polygon(2, {{-5, 0, 0}, {0, 7, 0}}));  // (0, 0, 0) globally
    // An old effect with a weight and body the call would not produce, so that its survival would
    // show in the exact comparison below.
    m.polygonList[1]->vertices()[0].addEffect(new VaVertexFlex2Effect(0.9f, 3));
    VaFlexCloseVertices(m, m.body(0), all, 0.1f);
    EXPECT_FALSE(vtMessages.hasMessages()) << texts();
    // Body 1's parent is 0: a two-body effect toward 2. Body 2's parent is
    // 1: a flex effect; its old effect is gone.
    EXPECT_EQ(effectsOf(vertexOf(m, 0, 0)), (std::vector<Effect>{{3, 0.5f, 2}}));
    EXPECT_EQ(effectsOf(vertexOf(m, 1, 0)), (std::vector<Effect>{{2, 0.5f, -1}}));
    EXPECT_TRUE(effectsOf(vertexOf(m, 0, 1)).empty());
    EXPECT_TRUE(effectsOf(vertexOf(m, 1, 1)).empty());
    // Records snap, vertices do not move.
    EXPECT_EQ(vertexOf(m, 1, 0).x, -5.0f);
}

// Where n bodies meet, a vertex gets 1/n toward each of the others and its own share is not
// stored. At (1, 1, 1) three bodies meet, giving two effects of 1/3; at (4, 4, 4) only bodies 2
// and 3 do, giving one of 1/2.
TEST_F(FlexTest, ThreeBodiesAndTheBodyFilter)
{
    VaModel m;
    bodies(m);
    m.body(2)->setTransformation(VtCoordSystemIdentity);
    m.addPolygon(2, polygon(2, {{1, 1, 1}, {4, 4, 4}}));
    m.addPolygon(3, polygon(3, {{1, 1, 1}, {4, 4, 4}}));
    m.addPolygon(4, polygon(4, {{1, 1, 1}, {9, 9, 9}}));
    m.addPolygon(3, polygon(3, {{7, 7, 7}, {7, 7, 7}}));  // one body only
    VaFlexCloseVertices(m, m.body(1), all, 0.5f);
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(effectsOf(vertexOf(m, 0, 0)), (std::vector<Effect>{{3, third, 3}, {3, third, 4}}));
    EXPECT_EQ(effectsOf(vertexOf(m, 1, 0)), (std::vector<Effect>{{3, third, 2}, {3, third, 4}}));
    EXPECT_EQ(effectsOf(vertexOf(m, 2, 0)), (std::vector<Effect>{{3, third, 2}, {3, third, 3}}));
    EXPECT_EQ(effectsOf(vertexOf(m, 0, 1)), (std::vector<Effect>{{3, 0.5f, 3}}));
    EXPECT_EQ(effectsOf(vertexOf(m, 1, 1)), (std::vector<Effect>{{3, 0.5f, 2}}));
    EXPECT_TRUE(effectsOf(vertexOf(m, 2, 1)).empty());
    EXPECT_TRUE(effectsOf(vertexOf(m, 3, 0)).empty());
    EXPECT_TRUE(effectsOf(vertexOf(m, 3, 1)).empty());

    // Only pairs involving body 4; the old effects of vertices with no such
    // pair stay.
    VaModel f;
    bodies(f);
    f.body(2)->setTransformation(VtCoordSystemIdentity);
    f.addPolygon(2, polygon(2, {{1, 1, 1}, {4, 4, 4}}));
    f.addPolygon(3, polygon(3, {{1, 1, 1}, {4, 4, 4}}));
    f.addPolygon(4, polygon(4, {{1, 1, 1}}));
    // Sits at (4, 4, 4), where body 4 has no vertex. The filter leaves that point alone, so this
    // weight must still be there afterwards.
    f.polygonList[0]->vertices()[1].addEffect(new VaVertexFlexEffect(0.75f));
    VtList<int> four;
    four.append(4);
    VaFlexCloseVertices(f, f.body(0), four, 0.5f);
    // The filter drops the effect toward body 3 but not body 3 from the count: the weight stays
    // 1/3 and does not become 1/2.
    EXPECT_EQ(effectsOf(vertexOf(f, 0, 0)), (std::vector<Effect>{{3, third, 4}}));
    EXPECT_EQ(effectsOf(vertexOf(f, 1, 0)), (std::vector<Effect>{{3, third, 4}}));
    EXPECT_EQ(effectsOf(vertexOf(f, 2, 0)), (std::vector<Effect>{{3, third, 2}, {3, third, 3}}));
    EXPECT_EQ(effectsOf(vertexOf(f, 0, 1)), (std::vector<Effect>{{2, 0.75f, -1}}));
    EXPECT_TRUE(effectsOf(vertexOf(f, 1, 1)).empty());
}

// The two points are 0.4 apart, within the tolerance of 1, yet get different keys. The pair is
// counted in the warning and still ends up flexed with 1/2 on both sides.
TEST_F(FlexTest, NeighbouringCellsSnapInASecondPass)
{
    VaModel m;
    bodies(m);
    m.body(2)->setTransformation(VtCoordSystemIdentity);
    // Keys trunc(0.3 + 0.5) = 0 and trunc(0.7 + 0.5) = 1.
    m.addPolygon(2, polygon(2, {{0.3f, 0, 0}}));
    m.addPolygon(3, polygon(3, {{0.7f, 0, 0}}));
    VaFlexCloseVertices(m, m.body(1), all, 1.0f);
    ASSERT_TRUE(vtMessages.topIsWarning()) << texts();
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "1 close pairs unflexed, the tolerance is too high.");
    EXPECT_FALSE(vtMessages.top()->hasNext());
    EXPECT_EQ(effectsOf(vertexOf(m, 0, 0)), (std::vector<Effect>{{3, 0.5f, 3}}));
    EXPECT_EQ(effectsOf(vertexOf(m, 1, 0)), (std::vector<Effect>{{3, 0.5f, 2}}));

    // Cells differing by (+1, -1) are not searched: such a pair is not
    // snapped and, in different cells, not flexed.
    VaModel d;
    bodies(d);
    d.body(2)->setTransformation(VtCoordSystemIdentity);
    // The keys are (0, 1, 0) and (1, 0, 0). The points are about 0.57 apart, so they are within
    // the tolerance, and only the limits of the neighbour search keep them unflexed.
    d.addPolygon(2, polygon(2, {{0.3f, 0.7f, 0}}));
    d.addPolygon(3, polygon(3, {{0.7f, 0.3f, 0}}));
    vtMessages.clear();
    VaFlexCloseVertices(d, d.body(1), all, 1.0f);
    EXPECT_FALSE(vtMessages.hasMessages()) << texts();
    EXPECT_TRUE(effectsOf(vertexOf(d, 0, 0)).empty());
}

// Body 2's origin lies at (5, 0, 0) globally, exactly on body 3's vertex. A positive tolerance
// would flex them, so the empty effect list shows that the call stopped at the check.
TEST_F(FlexTest, ToleranceMustBePositive)
{
    VaModel m;
    bodies(m);
    m.addPolygon(2, polygon(2, {{0, 0, 0}}));
    m.addPolygon(3, polygon(3, {{5, 0, 0}}));
    for (float t : {0.0f, -1.0f}) {
        vtMessages.clear();
        VaFlexCloseVertices(m, m.body(0), all, t);
        ASSERT_TRUE(vtMessages.topIsError());
        EXPECT_STREQ(vtMessages.top()->text().c_str(), "Unable to flex vertices, tolerance must be positive.");
        EXPECT_TRUE(effectsOf(vertexOf(m, 0, 0)).empty());
    }
}

// Spreading: body 2 (parent 1) with weighted and unweighted vertices.
TEST_F(FlexTest, SpreadAveragesOverTheNeighbourCount)
{
    VaModel m;
    bodies(m);
    // c at (2, 0, 0) between a and b, each 1.0 toward the parent.
    m.addPolygon(2, polygon(2, {{0, 0, 0}, {4, 0, 0}, {2, 0, 0}}));
    m.addPolygon(3, polygon(3, {{0, 0, 0}, {4, 0, 0}, {2, 0, 0}}));
    // Runs before the third polygon is added, so the corners of that one start without effects.
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < 2; ++i) m.polygonList[size_t(p)]->vertices()[i].addEffect(new VaVertexFlexEffect(1.0f));
    // Body 3's c has a third, unweighted neighbour e.
    m.addPolygon(3, polygon(3, {{2, 0, 0}, {2, 6, 0}}));
    m.polygonList[0]->vertices()[0].addEffect(new VaVertexFlex2Effect(0.5f, 4));
    VtList<int> all;
    VaModelSpreadFlexWeights(m, all, 1.0f);
    EXPECT_FALSE(vtMessages.hasMessages()) << texts();
    // Body 2: sums parent 1: 2.0, body 4: 0.5, over 2 neighbours.
    EXPECT_EQ(effectsOf(vertexOf(m, 0, 2)), (std::vector<Effect>{{2, 1.0f, -1}, {3, 0.25f, 4}}));
    // Body 3: 2.0 over 3 neighbours, for both vertices in c's cell.
    EXPECT_EQ(effectsOf(vertexOf(m, 1, 2)), (std::vector<Effect>{{2, 2.0f / 3.0f, -1}}));
    EXPECT_EQ(effectsOf(vertexOf(m, 2, 0)), (std::vector<Effect>{{2, 2.0f / 3.0f, -1}}));
    // e's only neighbour, c, was unweighted when the flags were set.
    EXPECT_TRUE(effectsOf(vertexOf(m, 2, 1)).empty());
    // Vertices that had effects keep exactly them.
    EXPECT_EQ(effectsOf(vertexOf(m, 0, 0)), (std::vector<Effect>{{2, 1.0f, -1}, {3, 0.5f, 4}}));
}

// The corners of a triangle all neighbour each other. Vertex 1 is next to the weighted vertex 0
// and would take a weight if its morph effect did not rule it out.
TEST_F(FlexTest, SpreadSkipsVerticesWithAnyEffectAndFollowsTheList)
{
    VaModel m;
    bodies(m);
    for (int b : {2, 3}) m.addPolygon(b, polygon(b, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}));
    for (int p = 0; p < 2; ++p) {
        m.polygonList[size_t(p)]->vertices()[0].addEffect(new VaVertexFlexEffect(1.0f));
        // A morph effect neither flags its cell nor takes weights.
        m.polygonList[size_t(p)]->vertices()[1].addEffect(new VaVertexMorphL1V2Effect);
    }
    VtList<int> three;
    three.append(3);
    VaModelSpreadFlexWeights(m, three, 1.0f);
    EXPECT_TRUE(effectsOf(vertexOf(m, 0, 2)).empty());  // body 2 not listed
    // The {0, 0, 0} is the morph effect as effectsOf describes it: kind 0 with no weight or body.
    EXPECT_EQ(effectsOf(vertexOf(m, 1, 1)), (std::vector<Effect>{{0, 0, 0}}));
    // Vertex 2 neighbours 1 (unflagged) and 0 (flagged): 1.0 / 2.
    EXPECT_EQ(effectsOf(vertexOf(m, 1, 2)), (std::vector<Effect>{{2, 0.5f, -1}}));
    // A tolerance that is not positive is refused.
    vtMessages.clear();
    VaModelSpreadFlexWeights(m, three, 0);
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "Unable to spread flex weights, tolerance must be positive.");
    // A body without a parent has nothing to weigh toward.
    m.addPolygon(0, polygon(0, {{0, 0, 0}, {2, 0, 0}}));
    m.polygonList.back()->vertices()[0].addEffect(new VaVertexFlexEffect(1.0f));
    // Vertex 1 does have a weighted neighbour here, so the missing parent is the one thing that
    // keeps it empty.
    VaBodySpreadFlexWeights(*m.body(0), 1.0f);
    EXPECT_TRUE(effectsOf(m.polygonList.back()->vertices()[1]).empty());
}

// At tolerance 1, x = 0 and x = 0.1 both give key 0. That cell has two neighbours, itself and v2's
// cell, so v1 gets 1.0 / 2. v2 has cell 0 as its single neighbour and gets 1.0 / 1.
TEST_F(FlexTest, SpreadCountsANodeThatNeighboursItself)
{
    VaModel m;
    bodies(m);
    // v0 and v1 share a cell, which thereby neighbours itself.
    m.addPolygon(2, polygon(2, {{0, 0, 0}, {0.1f, 0, 0}, {3, 0, 0}}));
    m.polygonList[0]->vertices()[0].addEffect(new VaVertexFlexEffect(1.0f));
    VaBodySpreadFlexWeights(*m.body(2), 1.0f);
    EXPECT_EQ(effectsOf(vertexOf(m, 0, 1)), (std::vector<Effect>{{2, 0.5f, -1}}));
    EXPECT_EQ(effectsOf(vertexOf(m, 0, 2)), (std::vector<Effect>{{2, 1.0f, -1}}));
}

TEST_F(FlexTest, SpreadFollowsTheStripRule)
{
    struct Case {
        int flag2;
        // A negative value means that vertex 3 must get no effect.
        float wantAtThree;
    } cases[] = {{0, -1}, {1, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag2);
        VaModel m;
        bodies(m);
        VaTMesh mesh;
        mesh.bodyId = 2;
        mesh.setNumVertices(4);
        // A spacing of 3 against a tolerance of 1 gives every vertex a cell of its own, so the
        // neighbours come from the triangles alone.
        for (int i = 0; i < 4; ++i) mesh.vertices()[i].set(float(3 * i), 0, 0);
        mesh.vertices()[0].addEffect(new VaVertexFlexEffect(1.0f));
        // Decides whether vertex 3 is joined to vertex 1 or to vertex 0, the only weighted one.
        // With flag 0 it neighbours 1 and 2 and gets nothing; otherwise it neighbours 0 and 2 and
        // gets 1.0 / 2.
        mesh.swapFlags[2] = c.flag2;
        m.addTMesh(2, mesh);
        VaBodySpreadFlexWeights(*m.body(2), 1.0f);
        const VtDArray<VaVertex>& v = m.tmeshList[0]->vertices();
        // Flag 0: triangles (0, 1, 2), (2, 1, 3); otherwise (0, 1, 2), (0, 2, 3).
        if (c.wantAtThree < 0)
            EXPECT_TRUE(effectsOf(v[3]).empty());
        else
            EXPECT_EQ(effectsOf(v[3]), (std::vector<Effect>{{2, c.wantAtThree, -1}}));
        // With flag 0 vertex 1 is in both triangles and neighbours 0, 2 and 3, so it gets 1/3.
        // Otherwise it is only in the first and neighbours 0 and 2, so it gets 1/2.
        EXPECT_EQ(effectsOf(v[1]), (std::vector<Effect>{{2, c.flag2 == 0 ? 1.0f / 3.0f : 0.5f, -1}}));
    }
}

}  // namespace
