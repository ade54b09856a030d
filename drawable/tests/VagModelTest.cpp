// The drawable model container and its conversions from and to keyword
// model data, without an OpenGL context.
#include "drawable/VagModel.h"

#include "model/VaModelData.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Clears the global message stack after a test, because many tests check its top entry and would
// otherwise see what an earlier one left.
class VagModelTest : public ::testing::Test {
protected:
    void TearDown() override { vtMessages.clear(); }
};

// An id of 0 stands for "no id given": noId is set and the loader picks a number. Another value,
// even a negative one, is passed on as an explicit id, which the tests for refused bodies rely on.
VaMDBody dataBody(const char* name, const char* parent, int id = 0)
{
    VaMDBody b;
    b.name = name;
    b.parentName = parent;
    b.noId = id == 0;
    b.id = id;
    return b;
}

// Sets the red channel of the diffuse colour and clears noDiffuse, which marks the colour as
// given. Materials made here differ by name only, so a test that searches by attributes has to
// change the colour first.
VaMDMaterial dataMaterial(const char* name)
{
    VaMDMaterial m;
    m.name = name;
    m.diffuse[0] = 1;
    m.noDiffuse = false;
    return m;
}

// One triangle per body, with the group's material and a vertex set.
void addTriangle(VaModelData& data, const char* body, const char* material, VtPoint a, VtPoint b, VtPoint c,
                 VtPoint normalHint = VtPoint())
{
    (void)normalHint;
    // The set's name is derived from the body's, so "a" gives "a_vertices", and the geometry below
    // refers to the set by that name. Call this once per body, or two sets would share a name.
    VaMDVertices set;
    set.name = VtStr(body) + "_vertices";
    set.coordinates.add(a);
    set.coordinates.add(b);
    set.coordinates.add(c);
    data.addVertices(set);
    VaMDGeometry g;
    g.bodyName = body;
    g.verticesName = set.name;
    VaMDMaterialGroup mg;
    mg.materialName = material;
    // Indices in keyword data count from 1, so this run names the three points just added.
    const int run[3] = {1, 2, 3};
    mg.polygons.addRun(run, 3);
    g.addMaterialGroup(mg);
    data.addGeometry(g);
}

TEST_F(VagModelTest, DefaultsAndMaterialSlots)
{
    VagModel m;
    // A new model has no bodies at all, not even the reference body; the queries and
    // updateTransparency() must cope with that before initDefaults() fills the table.
    EXPECT_EQ(m.body(0), nullptr);
    EXPECT_FALSE(m.hasTransparentGeometry());
    m.updateTransparency();
    m.initDefaults();
    // Slot 0 for the reference body plus 100 more, which stay null until a body is added.
    EXPECT_EQ(m.bodies.size(), 101u);
    EXPECT_STREQ(m.body(0)->name().c_str(), "ReferenceSystemZero");
    ASSERT_EQ(m.colorMaterials.size(), 3u);
    EXPECT_FLOAT_EQ(static_cast<Va_MatRGBAttr*>(m.colorMaterials[2]->findAttr(VaMatDiffuseKind))->b, 1);

    VaMaterial vm;
    EXPECT_EQ(m.addMaterial(vm), 1);
    EXPECT_EQ(m.addMaterial(vm), 2);
    EXPECT_EQ(m.addMaterial(vm), 3);
    // Removing a material leaves a hole that the next one fills: ids 1, 2 and 3 are taken, 2 is
    // freed and given out again, and the one after that gets 4. The table ends with four entries
    // for ids 1 to 4, so there is no slot for id 0 and asking for it gives null.
    m.removeMaterial(2);
    EXPECT_EQ(m.addMaterial(vm), 2);
    EXPECT_EQ(m.addMaterial(vm), 4);
    EXPECT_EQ(m.materials.size(), 4u);
    EXPECT_EQ(m.material(0), nullptr);
    EXPECT_EQ(m.material(4)->id(), 4);
}

TEST_F(VagModelTest, BodyEdits)
{
    VagModel m;
    m.initDefaults();
    // Cuts the table down to the reference slot, so that the size checked below follows from the
    // bodies added here and not from the 101 default slots.
    m.bodies.resize(1);
    VagBody* a = m.addChildBody(m.body(0), 1);
    EXPECT_EQ(m.firstFreeBodyId(), 2);
    // Taking id 3 leaves 2 open, so the first free id stays 2. Once 2 is filled as well, ids 1 to
    // 3 are taken and the answer becomes 4.
    VagBody* b = m.addChildBody(m.body(0), 3);
    EXPECT_EQ(m.firstFreeBodyId(), 2);
    m.addChildBody(m.body(0), 2);
    EXPECT_EQ(m.firstFreeBodyId(), 4);

    // An occupied slot, the reference slot and a null parent are refused.
    EXPECT_EQ(m.addChildBody(a, 3), nullptr);
    EXPECT_EQ(m.addChildBody(a, 0), nullptr);
    EXPECT_EQ(m.addChildBody(nullptr, 9), nullptr);
    EXPECT_EQ(m.body(3), b);

    // The highest body moves down: the array shrinks.
    m.removeBody(2);
    // Bodies 0, 1 and 3 are left at this point. Moving 3 into the freed slot 2 makes 2 the highest
    // id, so the table goes from four slots to three. The body's own id must change together with
    // its slot.
    EXPECT_TRUE(m.changeBodyId(3, 2));
    EXPECT_EQ(m.bodies.size(), 3u);
    EXPECT_EQ(m.body(2)->id(), 2);
    EXPECT_FALSE(m.changeBodyId(7, 8));  // no body there
    EXPECT_FALSE(m.removeBody(7));
    EXPECT_FALSE(m.changeBodyId(2, 1));  // taken
}

// Builds the chain 1, 2 with two children, 3 and 4, below body 2, then takes body 2 out. Its
// children must end up at its parent and nothing below it may be lost.
TEST_F(VagModelTest, RemoveBodyMovesChildrenUp)
{
    VagModel m;
    m.initDefaults();
    VagBody* a = m.addChildBody(m.body(0), 1);
    VagBody* b = m.addChildBody(a, 2);
    VagBody* c = m.addChildBody(b, 3);
    VagBody* d = m.addChildBody(b, 4);
    VtCoordSystem t(1.0f);
    VtCoordSystemSetTranslation(t, VtPoint(0, 2, 0));
    // Body 2 was given no transform of its own, so the offset of 2 set here is what body 3 must
    // still show after it has moved up to body 1.
    c->setRestTransform(t);
    EXPECT_EQ(m.bodyCount, 4);
    EXPECT_TRUE(m.removeBody(2));
    EXPECT_EQ(m.bodyCount, 3);
    EXPECT_EQ(c->parent(), a);
    EXPECT_EQ(d->parent(), a);
    EXPECT_FLOAT_EQ(c->restTransform.m[3][1], 2);
    // Besides the parent pointers, the parent's child list must be updated too, with the children
    // in the order they had below the removed body.
    EXPECT_EQ(a->children, (std::vector<VagBody*>{c, d}));
}

TEST_F(VagModelTest, ReparentAndInsertParent)
{
    VagModel m;
    m.initDefaults();
    VagBody* a = m.addChildBody(m.body(0), 1);
    VagBody* b = m.addChildBody(a, 2);
    VagBody* c = m.addChildBody(b, 3);
    // Body 3 hangs below body 2, which hangs below body 1. Putting 1 below 3 would close a loop
    // and cut the three off from the reference body, so the call is refused and the parent stays
    // as it was.
    EXPECT_FALSE(m.reparentBody(1, 3, false));  // below its own descendant
    EXPECT_EQ(a->parent(), m.body(0));

    auto* v = new VagVertex(VtPoint(0, 0, 0));
    // A flex effect stores a weight but no body id; its partner is implicitly the parent of the
    // body that holds the vertex.
    v->addEffect(new VagVertexFlexEffect(0.3f));  // toward body 2, c's parent
    c->vertices.push_back(v);
    // The new body comes between c and its old parent, so "the parent" now means another body. To
    // keep the weight's target, the effect has to be replaced by one that names body 2 explicitly.
    VagBody* fresh = m.insertParentBody(c, 5);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(c->parent(), fresh);
    EXPECT_EQ(fresh->parent(), b);
    // The weight still points at body 2, now as a flex2 effect.
    ASSERT_EQ(v->effects.size(), 1u);
    ASSERT_EQ(v->effects[0]->kind, VaFlex2EffectKind);
    EXPECT_EQ(static_cast<VagVertexFlex2Effect*>(v->effects[0])->otherBodyId, 2);
    EXPECT_FLOAT_EQ(static_cast<VagVertexFlex2Effect*>(v->effects[0])->weight, 0.3f);

    VtCoordSystem t(1.0f);
    VtCoordSystemSetTranslation(t, VtPoint(1, 0, 0));
    a->setRestTransform(t);
    b->setRestTransform(t);
    // Bodies 1 and 2 are both shifted by 1 along x, so body 2 stands at 2 in the world. Placed
    // directly below the reference body with the flag set, its rest transform must take up the
    // whole 2. Without that correction it would jump back to 1.
    EXPECT_TRUE(m.reparentBody(2, 0, true));  // keeps its world placement
    EXPECT_FLOAT_EQ(b->restTransform.m[3][0], 2);
}

TEST_F(VagModelTest, BodyIdsFromData)
{
    VaModelData data;
    // Bodies without an id are numbered as they come, so a and b get 1 and 2. The explicit 10 of c
    // is kept, and d gets 11, the number after it, and not the free 3.
    data.addBody(dataBody("a", "GLOBAL"));
    data.addBody(dataBody("b", "global"));  // the reader takes any case
    // The blanks around the name must be gone before names are compared, since d names "c" as its
    // parent.
    data.addBody(dataBody(" c ", "a", 10));
    data.addBody(dataBody("d", "c"));
    VagModel m;
    m.loadFromModelData(data);
    ASSERT_FALSE(vtMessages.topIsError());
    EXPECT_EQ(m.bodyByName("a")->id(), 1);
    EXPECT_EQ(m.bodyByName("b")->id(), 2);
    EXPECT_EQ(m.bodyByName("b")->parent(), m.body(0));
    EXPECT_EQ(m.bodyByName("c")->id(), 10);  // names are trimmed
    EXPECT_EQ(m.bodyByName("d")->id(), 11);
    // The table reaches just to the highest id: slots 0 to 11 make 12. It can also grow past the
    // default 101, as the body with id 250 shows with 251 slots.
    EXPECT_EQ(m.bodies.size(), 12u);

    VaModelData big;
    big.addBody(dataBody("x", "GLOBAL", 250));
    VagModel n;
    n.loadFromModelData(big);
    EXPECT_EQ(n.bodies.size(), 251u);

    VagModel none;
    // Empty data is a valid load. It leaves the reference body, and with it the model does not
    // count as empty.
    none.loadFromModelData(VaModelData());
    EXPECT_EQ(none.bodies.size(), 1u);
    EXPECT_FALSE(none.isEmpty());
}

TEST_F(VagModelTest, BadBodiesFailTheLoad)
{
    // A null message means that the case only has to fail; the wording is then left open. The
    // undefined parent is checked by its exact text, since that names both bodies.
    struct Case {
        VaMDBody body;
        const char* message;
    };
    const Case cases[] = {
        {dataBody("a", "nobody"), "Body \"a\" specifies an undefined parent body \"nobody\"."},
        {dataBody("a", "GLOBAL", -3), nullptr},
        {dataBody("a", "GLOBAL", 50000000), nullptr},
    };
    for (const Case& c : cases) {
        VaModelData data;
        VaMDBody b = c.body;
        if (b.id < 0 || b.id > 0) b.noId = false;
        data.addBody(b);
        VagModel m;
        m.loadFromModelData(data);
        ASSERT_TRUE(vtMessages.topIsError());
        if (c.message) {
            EXPECT_STREQ(vtMessages.top()->text().c_str(), c.message);
        }
        // A failed load must not leave a half-built table behind, so even the reference body is
        // gone.
        EXPECT_TRUE(m.bodies.empty());
        // Without this, the error from one case would satisfy the check of the next even if that
        // load succeeded.
        vtMessages.clear();
    }
}

TEST_F(VagModelTest, GeometryGroupsAndMaterials)
{
    VaModelData data;
    data.addBody(dataBody("a", "GLOBAL"));
    data.addMaterial(dataMaterial("red"));
    data.addMaterial(dataMaterial("blue"));
    VaMDVertices set;
    set.name = "a_vertices";
    // Point n, counted from 1, has x = n - 1, so x alone identifies a point: x = 5 is found only
    // at coordinate 6, the one used by both material groups.
    for (int i = 0; i < 6; ++i) set.coordinates.add(VtPoint(float(i), float(i * i), 0));
    data.addVertices(set);
    VaMDGeometry g;
    g.bodyName = "a";
    g.verticesName = "a_vertices";
    VaMDMaterialGroup red, blue, missing;
    red.materialName = "red";
    const int t1[3] = {1, 2, 6}, t2[3] = {6, 3, 4}, t3[3] = {6, 5, 1}, two[2] = {1, 2};
    red.polygons.addRun(t1, 3);
    red.polygons.addRun(t2, 3);
    red.polygons.addRun(two, 2);  // too few corners
    blue.materialName = "blue";
    blue.polygons.addRun(t3, 3);
    missing.materialName = "green";
    // This group names a material that is not in the data. Its line must still be loaded, only
    // without a material.
    missing.lines.addRun(two, 2);
    g.addMaterialGroup(red);
    g.addMaterialGroup(blue);
    g.addMaterialGroup(missing);
    data.addGeometry(g);
    VaMDGeometry stray;
    // Geometry for a body that does not exist is passed over; the load goes on without an error,
    // and the captured stderr text must mention nothing but the green material.
    stray.bodyName = "nobody";
    data.addGeometry(stray);

    // The capture has to enclose the load. The text is compared as a whole, so one more or one
    // missing line on stderr fails the test.
    testing::internal::CaptureStderr();
    VagModel m;
    m.loadFromModelData(data);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't find material green\n");
    ASSERT_FALSE(vtMessages.topIsError());
    VagBody* a = m.bodyByName("a");
    ASSERT_NE(a, nullptr);
    // Three polygons come from the red and blue groups, the two-corner run is dropped, and the
    // line makes the fourth element.
    EXPECT_EQ(a->elementCount, 4);  // three polygons and the line
    // Coordinate 6 in two groups gives two vertices; within "red" one.
    int atSix = 0;
    // Vertices are shared within a material group but not between groups. Both red polygons use
    // one vertex for coordinate 6, and the blue polygon has its own, which gives two.
    for (const VagVertex* v : a->vertices) atSix += v->x == 5 ? 1 : 0;
    EXPECT_EQ(atSix, 2);  // one in "red", shared by its two polygons, one in "blue"
    EXPECT_EQ(m.material(1)->name, VtStr("red"));
    EXPECT_EQ(a->elements[3]->material, nullptr);

    // Adding two more materials to a table whose highest id is 2 gives 3, 4.
    VaMaterial extra;
    EXPECT_EQ(m.addMaterial(extra), 3);
}

TEST_F(VagModelTest, CraftedIndicesAreRefused)
{
    VaModelData data;
    data.addBody(dataBody("a", "GLOBAL"));
    data.addMaterial(dataMaterial("red"));
    VaMDVertices set;
    set.name = "a_vertices";
    set.coordinates.add(VtPoint(0, 0, 0));
    set.coordinates.add(VtPoint(1, 0, 0));
    set.coordinates.add(VtPoint(0, 1, 0));
    VaMDFlexVEffects flex;
    flex.bodyName = "GLOBAL";
    // The weight refers to coordinate 99 of a set with three points, so it must be dropped, and no
    // vertex may end up with an effect.
    flex.weights.add({0.5f, 99});
    set.effects.addFlex(flex);
    data.addVertices(set);
    VaMDGeometry g;
    g.bodyName = "a";
    g.verticesName = "a_vertices";
    VaMDMaterialGroup mg;
    mg.materialName = "red";
    // One corner out of range is enough to refuse the whole polygon; the two good corners are not
    // kept.
    const int bad[3] = {1, 2, 40};
    mg.polygons.addRun(bad, 3);
    // The set has no texture coordinates, so the texture indices have nothing to refer to and the
    // polygon is refused.
    const VaMDTVertexIndex tbad[3] = {{1, 1}, {2, 7}, {3, 1}};
    mg.texturedPolygons.addRun(tbad, 3);
    mg.triangleStrips.elements = {1, 2, 3};
    // The first strip runs from offset 0 to 3 and takes corners 1, 2 and 3. The next offset falls
    // back to 2, so a strip measured from 3 to 2 would have a length of -1, and it must be refused
    // before anything is read with it.
    mg.triangleStrips.start = {0, 3, 2};  // offsets that fall back
    g.addMaterialGroup(mg);
    data.addGeometry(g);
    VagModel m;
    m.loadFromModelData(data);
    // Bad indices give warnings, not an error: the elements they belong to are left out and the
    // rest of the model is loaded.
    EXPECT_FALSE(vtMessages.topIsError());
    EXPECT_TRUE(vtMessages.topIsWarning());
    VagBody* a = m.bodyByName("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->elementCount, 1);  // only the first strip
    for (const VagVertex* v : a->vertices) EXPECT_FALSE(v->hasEffects());
}

TEST_F(VagModelTest, NormalsCombineAcrossBodiesOnly)
{
    // Two bodies, each with a triangle meeting at the origin, facing x and y.
    for (bool combine : {true, false}) {
        VaModelData data;
        data.combineVertexNormals = combine;
        data.addBody(dataBody("a", "GLOBAL"));
        data.addBody(dataBody("b", "GLOBAL"));
        data.addMaterial(dataMaterial("red"));
        // The order of the corners fixes the normal: y cross z gives x here, and z cross x gives y
        // for the other body. Both triangles begin at the origin, so vertices[0] is the shared
        // corner in either body.
        addTriangle(data, "a", "red", VtPoint(0, 0, 0), VtPoint(0, 1, 0), VtPoint(0, 0, 1));
        addTriangle(data, "b", "red", VtPoint(0, 0, 0), VtPoint(0, 0, 1), VtPoint(1, 0, 0));
        VagModel m;
        m.loadFromModelData(data);
        const VagVertex* va = m.bodyByName("a")->vertices[0];
        const VagVertex* vb = m.bodyByName("b")->vertices[0];
        // The sum of the unit normals x and y has length √2, so after scaling each component is
        // about 0.707. With combining off, the vertices keep the normals of their own triangles.
        const float h = float(1 / std::sqrt(2.0));
        if (combine) {
            EXPECT_NEAR(va->normal.x, h, 1e-5f);
            EXPECT_NEAR(va->normal.y, h, 1e-5f);
            EXPECT_NEAR(vb->normal.x, h, 1e-5f);
        } else {
            EXPECT_NEAR(va->normal.x, 1, 1e-5f);
            EXPECT_NEAR(vb->normal.y, 1, 1e-5f);
        }
    }
}

// One vertex set for the body and a triangle for every three points in turn.
void addTriangles(VaModelData& data, const char* body, const char* material, const std::vector<VtPoint>& points)
{
    VaMDVertices set;
    set.name = VtStr(body) + "_vertices";
    // The length is set once, up front, since this is also used for sets of many thousand points.
    set.coordinates.setLength(int(points.size()));
    for (size_t i = 0; i < points.size(); ++i) set.coordinates[int(i)] = points[i];
    data.addVertices(set);
    VaMDGeometry g;
    g.bodyName = body;
    g.verticesName = set.name;
    VaMDMaterialGroup mg;
    mg.materialName = material;
    // Corner numbers count from 1: i = 3 gives 4, 5 and 6. One or two points left over at the end
    // stay in the set but belong to no triangle.
    for (int i = 0; i + 3 <= int(points.size()); i += 3) {
        const int run[3] = {i + 1, i + 2, i + 3};
        mg.polygons.addRun(run, 3);
    }
    g.addMaterialGroup(mg);
    data.addGeometry(g);
}

// Bodies a and b placed at the given points, each a unit triangle with a
// corner at its origin, facing x (a) or y (b).
VaModelData placedTriangles(const VtPoint& atA, const VtPoint& atB)
{
    VaModelData data;
    VaMDBody a = dataBody("a", "GLOBAL"), b = dataBody("b", "GLOBAL");
    // Only the body is moved; its points stay small. The large coordinates arise when the points
    // are taken into world space, while the shape of the triangle and its normal are unaffected.
    a.coordinateSystem.translation = atA;
    b.coordinateSystem.translation = atB;
    data.addBody(a);
    data.addBody(b);
    data.addMaterial(dataMaterial("red"));
    addTriangle(data, "a", "red", VtPoint(0, 0, 0), VtPoint(0, 1, 0), VtPoint(0, 0, 1));
    addTriangle(data, "b", "red", VtPoint(0, 0, 0), VtPoint(0, 0, 1), VtPoint(1, 0, 0));
    return data;
}

TEST_F(VagModelTest, FarAndNonFiniteVerticesCombineWithoutOverflow)
{
    // Far out the cells of the search lie further apart than a long can
    // count, and a model built in memory may hold what no file can. So far
    // out, a body's three corners land on one float: each of a's corners
    // meets all three of b's.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float at;
        bool combines;
    };
    const Case cases[] = {
        {"1e15", 1e15f, true},
        {"1e17", 1e17f, true},
        {"-1e17", -1e17f, true},
        {"3e38", 3e38f, true},
        // Nothing is near a point at infinity or at no place.
        {"inf", inf, false},
        {"nan", nan, false},
    };
    // A corner of a has its own normal (1, 0, 0) and meets three corners of b with (0, 1, 0) each.
    // The sum (1, 3, 0) has length √10, which gives about 0.316 and 0.949. Corners of the same
    // body do not add to each other, or the x part would be larger. For b the two values change
    // places.
    const float r = float(1 / std::sqrt(10.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VtPoint at(c.at, c.at, c.at);
        VaModelData data = placedTriangles(at, at);
        VagModel m;
        m.loadFromModelData(data);
        // Such positions are no reason to fail the load. The points at infinity or NaN simply find
        // no neighbours and keep the normals of their own triangles.
        ASSERT_FALSE(vtMessages.topIsError());
        for (const VagVertex* v : m.bodyByName("a")->vertices) {
            EXPECT_NEAR(v->normal.x, c.combines ? r : 1, 1e-5f);
            EXPECT_NEAR(v->normal.y, c.combines ? 3 * r : 0, 1e-5f);
        }
        for (const VagVertex* v : m.bodyByName("b")->vertices) {
            EXPECT_NEAR(v->normal.x, c.combines ? 3 * r : 0, 1e-5f);
            EXPECT_NEAR(v->normal.y, c.combines ? r : 1, 1e-5f);
        }
    }
    // Neighbouring floats far out are many cells apart: they never combine.
    const float x = 1e17f;
    // At 1e17 the next float is about 8.6e9 away, so the bodies are as close as floats allow and
    // still far apart in space. A search that clamped or wrapped its cell numbers without also
    // comparing distances could wrongly join them.
    VaModelData data = placedTriangles(VtPoint(x, 0, 0), VtPoint(std::nextafter(x, inf), 0, 0));
    VagModel m;
    m.loadFromModelData(data);
    for (const VagVertex* v : m.bodyByName("a")->vertices) EXPECT_NEAR(v->normal.x, 1, 1e-5f);
    for (const VagVertex* v : m.bodyByName("b")->vertices) EXPECT_NEAR(v->normal.y, 1, 1e-5f);
}

TEST_F(VagModelTest, FilesWithNonFiniteVerticesAreRefused)
{
    // The text stops inside the coordinate list after one good vertex. A case adds the second
    // vertex and the closing braces, which is why the messages speak of vertex 2.
    const std::string keyword = "Vek Graphic Model File\nv2.00\n"
                                "BODY {\nNAME: a\nCOORDINATE_SYSTEM {\nTRANSLATION: 0 0 0\nROTATION: 0 0 0 Z Y X\n}\n"
                                "PARENT_NAME: GLOBAL\n}\nVERTICES {\nNAME: a_vertices\nCOORDINATES {\n0 0 0\n";
    const std::string legacy = "Vek Graphic Model File\nv1.30\n"
                               "X\n a\n 1\n x\n 0\n 1 0 0\n 0 1 0\n 0 0 1\n 0 0 0\nM 1 mat\n0\nF 1 1 3\n";
    // The number 1e39 is finite as text but lies beyond the largest float, about 3.4e38, so it has
    // to be refused like a written "inf" or "nan".
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {keyword + "0 inf 0\n}\n}\n", "Invalid Y coordinate of vertex 2."},
        {keyword + "nan 0 0\n}\n}\n", "Invalid X coordinate of vertex 2."},
        {keyword + "0 0 1e39\n}\n}\n", "Invalid Z coordinate of vertex 2."},
        {legacy + "0 0 0 -1\n1e39 0 0 -1\n0 1 0 -1\n", "Unable to read x,y and z."},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        std::istringstream in(c.text);
        VagModel m;
        m.loadFromStream(in, ".");
        ASSERT_TRUE(vtMessages.topIsError()) << c.text;
        std::string all;
        // Walks the stack from the newest message to the oldest and joins the texts, one per line.
        for (const VtMessage* msg = vtMessages.top(); msg; msg = msg->next())
            all += std::string(msg->text().c_str()) + "\n";
        // The general message about the value is reported first and the one that names the place
        // is put on top of it, so going down from the top they follow each other in this order.
        // Further messages above or below the pair are allowed.
        EXPECT_NE(all.find(std::string(c.message) + "\nInvalid floating point value.\n"), std::string::npos)
            << c.text << "\n"
            << all;
        // Body a came before the bad vertex in the keyword text; it must not survive the failed
        // load.
        EXPECT_EQ(m.bodyByName("a"), nullptr);
    }
}

TEST_F(VagModelTest, ManyFarVerticesStaySpreadOverTheCells)
{
    // 80,000 distinct vertices far from the origin, in two bodies: past the
    // range of a long they all fell into one cell and every pair was
    // compared.
    for (float base : {1e15f, 1e17f}) {
        // Triangles go to the two bodies in turn, even ones to a and odd ones to b, so the bodies
        // lie interleaved along x and the search across bodies has candidates everywhere.
        std::vector<VtPoint> points[2];
        for (int i = 0; i < 80000 / 3; ++i) {
            // The steps are relative to the base: at 1e15 the next triangle is about 1e10 further
            // on, while neighbouring floats there are about 6.7e7 apart, so the points do not fall
            // together by rounding.
            const float x = base * (1 + 1e-5f * float(i));
            points[i % 2].insert(points[i % 2].end(), {VtPoint(x, base, base), VtPoint(x, base * 1.001f, base),
                                                       VtPoint(x, base, base * 1.001f)});
        }
        VaModelData data;
        data.addBody(dataBody("a", "GLOBAL"));
        data.addBody(dataBody("b", "GLOBAL"));
        data.addMaterial(dataMaterial("red"));
        addTriangles(data, "a", "red", points[0]);
        addTriangles(data, "b", "red", points[1]);
        VagModel m;
        const auto start = std::chrono::steady_clock::now();
        m.loadFromModelData(data);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_FALSE(vtMessages.topIsError());
        // The time is printed and not checked, so the speed of the machine cannot fail the test; a
        // return to comparing every pair would show as a much longer run.
        std::printf("%zu vertices near %g loaded in %.3f s\n",
                    m.bodyByName("a")->vertices.size() + m.bodyByName("b")->vertices.size(), double(base), seconds);
    }
}

TEST_F(VagModelTest, KeywordDataCleansNamesAndDropsEmptyParts)
{
    VaModelData data;
    data.addBody(dataBody("left", "GLOBAL"));
    data.addBody(dataBody("hand", "left"));
    data.addMaterial(dataMaterial("red"));
    addTriangle(data, "left", "red", VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 1, 0));
    VagModel m;
    m.loadFromModelData(data);
    // The names are written straight into the fields after loading, so the blanks are still there
    // when the model is exported, and it is the export that has to deal with them.
    m.bodyByName("left")->bodyName = "left arm";
    m.material(1)->name = "dark red";
    auto* v = m.bodyByName("hand")->vertices.empty() ? nullptr : m.bodyByName("hand")->vertices[0];
    EXPECT_EQ(v, nullptr);
    VaModelData out;
    // With false the whole model is exported; the call with true further down gives the bodies
    // alone, without materials or geometry.
    m.toModelData(out, false);
    std::ostringstream os;
    out.write(os);
    const std::string text = os.str();
    // A cleaned name must be the same wherever it is used: at the body, as the parent of the hand,
    // in the name of the vertex set and in the geometry. One place left with "left arm" would
    // break the reference on reading.
    EXPECT_NE(text.find("NAME: left_arm\n"), std::string::npos);
    EXPECT_NE(text.find("PARENT_NAME: left_arm\n"), std::string::npos);
    EXPECT_NE(text.find("NAME: left_arm_vertices\n"), std::string::npos);
    EXPECT_NE(text.find("BODY: left_arm\n"), std::string::npos);
    // The material entry is cleaned like its groups, so the file reads back.
    EXPECT_NE(text.find("NAME: dark_red\n"), std::string::npos);
    EXPECT_NE(text.find("MATERIAL: dark_red\n"), std::string::npos);
    EXPECT_EQ(text.find("hand_vertices"), std::string::npos);  // no vertices, no set
    std::istringstream is(text);
    VagModel back;
    back.loadFromStream(is, VtStr("."));
    EXPECT_FALSE(vtMessages.topIsError());
    // Reading back resolves the material by its name, so getting the same pointer proves that the
    // group and the material entry were cleaned alike.
    EXPECT_EQ(back.bodyByName("left_arm")->elements[0]->material, back.material(1));

    VaModelData bodies;
    m.toModelData(bodies, true);
    EXPECT_EQ(bodies.bodies.count(), 2);
    EXPECT_EQ(bodies.materials.count(), 0);
    EXPECT_EQ(bodies.geometries.count(), 0);
}

TEST_F(VagModelTest, StoreToModelKeepsBonesAndMaterialIdZeroWithoutMaterial)
{
    VaModelData data;
    data.addBody(dataBody("a", "GLOBAL"));
    VaMDGeometry g;
    g.bodyName = "a";
    VaMDMaterialGroup mg;
    mg.materialName = "nothing";
    mg.bones.add({VtPoint(0, 0, 0), VtPoint(0, 1, 0)});
    g.addMaterialGroup(mg);
    data.addGeometry(g);
    // The unknown material is reported on stderr during the load. The text is caught and thrown
    // away here, since another test checks it.
    testing::internal::CaptureStderr();
    VagModel m;
    m.loadFromModelData(data);
    testing::internal::GetCapturedStderr();
    VaModel out;
    m.storeToModel(out);
    ASSERT_EQ(out.boneList.size(), 1u);
    // Material ids start at 1, so 0 can say that the bone has no material.
    EXPECT_EQ(out.boneList[0]->materialId, 0);
    VaModelData kw;
    m.toModelData(kw, false);  // the group without a material is left out
    // Keyword data refers to materials by name, and this group has none to give. It was the body's
    // only group, so no geometry entry is left at all, and a warning tells about the loss.
    EXPECT_EQ(kw.geometries.count(), 0);
    EXPECT_TRUE(vtMessages.topIsWarning());
}

TEST_F(VagModelTest, AddingDataOffsetsMaterialIds)
{
    VagModel m;
    m.initDefaults();
    VaMaterial vm;
    for (int i = 0; i < 4; ++i) m.addMaterial(vm);
    VaModelData data;
    data.addMaterial(dataMaterial("x"));
    data.addMaterial(dataMaterial("y"));
    // Adds to the model instead of replacing it. The data's own materials 1 and 2 are moved past
    // the four that exist and become 5 and 6; the id stored in a material has to follow its slot.
    m.addModelData(data);
    ASSERT_NE(m.material(6), nullptr);
    EXPECT_EQ(m.material(5)->name, VtStr("x"));
    EXPECT_EQ(m.material(6)->id(), 6);
    EXPECT_NE(m.material(1), nullptr);
}

TEST_F(VagModelTest, AddingModelGeometrySharesCornersWithinABody)
{
    VagModel m;
    VaModelData data;
    data.addBody(dataBody("a", "GLOBAL"));
    // The body has no id in the data and gets 1, the number that the polygons below refer to.
    m.loadFromModelData(data);
    VaModel model;
    VaMaterial red;
    red.setId(1);
    red.setName("red");
    model.addMaterial(red);
    for (int k = 0; k < 2; ++k) {
        VaPolygon p;
        p.bodyId = 1;
        p.materialId = 1;
        VtDArray<VaVertex> v(3);
        v[0].setPoint(VtPoint(0, 0, 0));
        v[1].setPoint(VtPoint(1, 0, 0));
        // The third corner is (0, 1, 0) in the first polygon and (0, 2, 0) in the second, while
        // the other two corners agree. Sharing equal corners leaves four vertices instead of six.
        v[2].setPoint(VtPoint(0, float(k + 1), 0));
        p.setVertices(v);
        model.polygonList.push_back(new VaPolygon(p));
    }
    VaPolygon stray;
    stray.bodyId = 9;  // no such body: left out with a warning
    model.polygonList.push_back(new VaPolygon(stray));
    m.addModelGeometry(model);
    VagBody* a = m.bodyByName("a");
    EXPECT_EQ(a->elementCount, 2);
    EXPECT_EQ(a->vertices.size(), 4u);
    // The polygons named material 1 of their own model. This model had no materials before, so red
    // gets id 1 here too.
    EXPECT_EQ(a->elements[0]->material, m.material(1));
    EXPECT_TRUE(vtMessages.topIsWarning());
    for (VaPolygon* p : model.polygonList) delete p;
    // The list holds plain pointers that were just deleted, so it is emptied before the model is
    // destroyed and nothing can reach them again.
    model.polygonList.clear();
}

TEST_F(VagModelTest, CompressedFileRoundTrip)
{
    VaModelData data;
    data.addBody(dataBody("a", "GLOBAL"));
    data.addMaterial(dataMaterial("red"));
    addTriangle(data, "a", "red", VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 1, 0));
    VagModel m;
    m.loadFromModelData(data);
    const std::string path = std::string(FENWIX_BINARY_DIR) + "/drawable/VagModelTest_saved.mdl.gz";
    // Neither call is told about compression other than through the name, which ends in ".gz";
    // saving and loading must both act on it.
    m.save(path.c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << vtMessages.top()->text().c_str();
    VagModel back;
    back.load(path.c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << vtMessages.top()->text().c_str();
    ASSERT_NE(back.bodyByName("a"), nullptr);
    EXPECT_EQ(back.bodyByName("a")->elementCount, 1);
    // The file lies in the build directory and is removed so that a later run cannot read an old
    // one.
    std::remove(path.c_str());
}

}  // namespace

// Two bodies, "a" with a red triangle and "b" with a blue one.
void loadTwoBodies(VagModel& m)
{
    VaModelData data;
    data.addBody(dataBody("a", "GLOBAL"));
    data.addBody(dataBody("b", "a"));
    data.addMaterial(dataMaterial("red"));
    VaMDMaterial blue = dataMaterial("blue");
    // The helper makes a red diffuse colour, so red is switched off and blue on. The two materials
    // then differ in their attributes and not just in name, which the search by attributes needs.
    blue.diffuse[0] = 0;
    blue.diffuse[2] = 1;
    data.addMaterial(blue);
    addTriangle(data, "a", "red", VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 1, 0));
    addTriangle(data, "b", "blue", VtPoint(0, 0, 1), VtPoint(1, 0, 1), VtPoint(0, 1, 1));
    m.loadFromModelData(data);
}

TEST_F(VagModelTest, MaterialQueriesByIdNameAndAttributes)
{
    VagModel m;
    loadTwoBodies(m);
    ASSERT_FALSE(vtMessages.topIsError());
    // Ids are looked up by name, so the checks do not depend on how the loader numbers bodies and
    // materials.
    const int a = m.bodyByName("a")->id(), b = m.bodyByName("b")->id();
    const int red = VagFindMaterialId("red", m), blue = VagFindMaterialId("blue", m);
    EXPECT_TRUE(m.bodyUsesMaterial(red, a));
    EXPECT_FALSE(m.bodyUsesMaterial(red, b));
    EXPECT_TRUE(m.bodyUsesMaterial(blue, b));
    // Unknown ids, of a body or of a material, give a plain false and are not an error.
    EXPECT_FALSE(m.bodyUsesMaterial(red, 1000));  // no such body
    EXPECT_FALSE(m.bodyUsesMaterial(99, a));      // no such material

    // Found by attributes, whatever the name and id.
    VaMaterial wanted;
    // Starts from a copy of the blue material's attributes; the name and id are then changed, so a
    // match can come from the attributes alone.
    m.material(blue)->toModelMaterial(wanted);
    wanted.materialName = "another name";
    wanted.setId(42);
    EXPECT_EQ(m.findEqualMaterial(wanted, true), blue);
    VaMaterial grey;
    grey.addDiffuse()->r = 0.5f;
    // No material has this colour, and 0 reports that, which is free for the purpose because ids
    // start at 1.
    EXPECT_EQ(m.findEqualMaterial(grey, false), 0);
    // Textures count only when asked.
    VaTexture t;
    t.setFileName("skin.png");
    wanted.addTexture(t);
    // The copy now has a texture that the model's blue lacks. With false the two still match; with
    // true the texture makes them differ and nothing is found.
    EXPECT_EQ(m.findEqualMaterial(wanted, false), blue);
    EXPECT_EQ(m.findEqualMaterial(wanted, true), 0);

    const int second = m.addMaterial(grey);
    m.material(second)->name = "red";
    std::vector<VagMaterial*> named;
    // Names need not be unique. Both materials called "red" are returned, the one with the lower
    // id first.
    m.materialsByName("red", named);
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0]->id(), red);
    EXPECT_EQ(named[1]->id(), second);
}

TEST_F(VagModelTest, ElementsValidFindsAnElementWithoutMaterial)
{
    VagModel m;
    loadTwoBodies(m);
    EXPECT_TRUE(m.elementsValid());
    // Both elements have a material after loading; taking it from one, in the second body, must be
    // enough to make the answer false.
    m.bodyByName("b")->elements[0]->material = nullptr;
    EXPECT_FALSE(m.elementsValid());
}

TEST_F(VagModelTest, BodiesVertexDataUnderCleanedNames)
{
    VagModel m;
    loadTwoBodies(m);
    m.bodyByName("b")->bodyName = "b c";
    VaModelData out;
    // The null entry is skipped, so three entries give two sets, in the order of the list and not
    // of the ids: b comes first although it is a child of a.
    m.writeBodiesVertexData({m.bodyByName("b c"), nullptr, m.bodyByName("a")}, out);
    ASSERT_EQ(out.vertexSets.count(), 2);
    EXPECT_EQ(out.vertexSets[0]->name, VtStr("b_c_vertices"));
    EXPECT_EQ(out.vertexSets[1]->name, VtStr("a_vertices"));
    EXPECT_EQ(out.vertexSets[0]->coordinates.count(), 3);
}

TEST_F(VagModelTest, SkinDataIsNotLoadedAsAModel)
{
    VagModel m;
    loadTwoBodies(m);
    VaModelData skin;
    skin.skin = true;
    skin.addBody(dataBody("c", "GLOBAL"));
    m.loadFromModelData(skin);
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "A skin file cannot be loaded as a model.");
    // The model keeps what it held.
    EXPECT_NE(m.bodyByName("a"), nullptr);
    EXPECT_EQ(m.bodyByName("c"), nullptr);
    // Copying the data must carry the flag along, or a copy of skin data would pass as a model.
    VaModelData copy(skin);
    EXPECT_TRUE(copy.skin);
}
