// The vertex walk over one body's elements, bounding spheres and vertex
// localisation.
#include "model/VaVertexVisitor.h"

#include "model/tests/support/ModelTestSupport.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

using model_test::translation;

VtDArray<VaVertex> points(std::initializer_list<VtPoint> list)
{
    VtDArray<VaVertex> v;
    for (const VtPoint& p : list) v.add(VaVertex(p));
    return v;
}

VaPolygon polygon(int body, std::initializer_list<VtPoint> list)
{
    VaPolygon p;
    p.bodyId = body;
    p.setVertices(points(list));
    return p;
}

// The count has to be set before the loop, because the vertices are then written by index. Any
// mesh type with bodyId, setNumVertices() and an indexable vertices() fits.
template <class Mesh>
Mesh mesh(int body, std::initializer_list<VtPoint> list)
{
    Mesh m;
    m.bodyId = body;
    VtDArray<VaVertex> v = points(list);
    m.setNumVertices(v.count());
    for (int i = 0; i < v.count(); ++i) m.vertices()[i] = v[i];
    return m;
}

// Counts visits and marks each visited vertex by moving it up by 1 in z.
class Marker : public VaVertexVisitor {
public:
    int visits = 0;
    void visit(VaVertex& v) override
    {
        ++visits;
        v.z += 1;
    }
};

class Counter : public VaConstVertexVisitor {
public:
    int visits = 0;
    void visit(const VaVertex&) override { ++visits; }
};

// Body 1 holds one element of every kind the walk covers (9 vertices) and
// a flexible polygon, a line and a bone, which it does not; body 2 holds a
// polygon of its own.
void everyKind(VaModel& m)
{
    m.addReferenceBody();
    m.addBody(1, 0, "one", VtCoordSystemIdentity);
    m.addBody(2, 0, "two", VtCoordSystemIdentity);
    m.addPolygon(1, polygon(1, {{0, 0, 0}, {1, 0, 0}}));
    VtDArray<VaTextureCoords> st(2);
    m.addTexturedPolygon(1, VaTexturedPolygon(polygon(1, {{2, 0, 0}, {3, 0, 0}}), st));
    m.addTMesh(1, mesh<VaTMesh>(1, {{4, 0, 0}, {5, 0, 0}, {6, 0, 0}}));
    m.addTexturedTMesh(1, mesh<VaTexturedTMesh>(1, {{7, 0, 0}, {8, 0, 0}}));
    m.addPolygon(2, polygon(2, {{0, 9, 0}}));
    // f is deleted right after the call while the walk test still reads the model's flexible
    // polygon, so this relies on the model keeping its own copy.
    VaFlexiblePolygon* f = new VaFlexiblePolygon;
    f->bodyId = 1;
    f->vertices().add(VaFlexibleVertex());
    m.setBodyFlexiblePolygons(1, {f});
    delete f;
    VaLine line;
    line.bodyId = 1;
    line.setVertices(points({{0, 0, 0}, {1, 1, 1}}));
    m.addLine(1, line);
    VaBone bone;
    bone.setBodyId(1);
    m.addBone(bone);
}

TEST(VertexVisitorTest, WalkVisitsEveryElementKindOnce)
{
    VaModel m;
    everyKind(m);
    // Attached before the walk so that the effects count checked further down shows whether a
    // visit preserves what hangs on the vertex.
    m.polygonList[0]->vertices()[0].addEffect(new VaVertexFlexEffect(0.25f));
    Marker marker;
    VaModelVisitBodyVertices(m, *m.body(1), marker);
    // Polygon 2, textured polygon 2, mesh 3 and textured mesh 2 make 9; the line's two vertices
    // would make it 11.
    EXPECT_EQ(marker.visits, 9);
    std::vector<const VtDArray<VaVertex>*> moved = {&m.polygonList[0]->vertices(),
                                                    &m.texturedPolygonList[0]->vertices(),
                                                    &m.tmeshList[0]->vertices(), &m.texturedTMeshList[0]->vertices()};
    // Every one of these vertices starts at z = 0, so exactly 1 means one visit: a missed vertex
    // would stay at 0 and a repeated one would reach 2. The x printed on failure is different for
    // each vertex, 0 to 8, and so names the culprit.
    for (const VtDArray<VaVertex>* v : moved)
        for (int i = 0; i < v->count(); ++i) EXPECT_EQ((*v)[i].z, 1.0f) << (*v)[i].x;
    EXPECT_EQ(m.polygonList[0]->vertices()[0].effects.count(), 1);  // effects kept
    EXPECT_EQ(m.polygonList[1]->vertices()[0].z, 0.0f);             // body 2's
    // This vertex was created with z = 1, so a visit would have made it 2.
    EXPECT_EQ(m.lineList[0]->vertices()[1].z, 1.0f);                // untouched
    EXPECT_EQ(m.flexiblePolygonList[0]->vertices()[0].z, 0.0f);
    EXPECT_EQ(m.boneList[0]->second.z, 0.0f);

    Counter counter;
    VaModelVisitConstBodyVertices(m, *m.body(1), counter);
    EXPECT_EQ(counter.visits, 9);
    // The adapter lets a const visitor run through the non-const walk. It feeds the same counter,
    // so body 2's single vertex takes the total from 9 to 10.
    ToConstVertexVisitor adapter(&counter);
    VaModelVisitBodyVertices(m, *m.body(2), adapter);
    EXPECT_EQ(counter.visits, 10);
    EXPECT_TRUE(VaModelIsConsistent(m));
}

TEST(VertexVisitorTest, BoxVisitorFieldsInOrder)
{
    // Each minimum starts at the largest float and each maximum at its negative, so the first
    // vertex replaces both. The slots run min x, max x, min y, max y, min z, max z.
    float v[6] = {FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX};
    BoundingBoxVisitor box(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    box.visit(VaVertex(1, -2, 3));
    box.visit(VaVertex(-1, 2, 5));
    const float want[6] = {-1, 1, -2, 2, 3, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], want[i]) << i;
    // The distance starts at 0 and may only grow: (3, 4, 0) gives 5, and the nearer (1, 0, 0) must
    // not lower it.
    float r = 0;
    FurthestDistanceVisitor far(&r, VtPoint(0, 0, 0));
    far.visit(VaVertex(3, 4, 0));
    far.visit(VaVertex(1, 0, 0));
    EXPECT_EQ(r, 5.0f);
}

TEST(VertexVisitorTest, BoundingSphere)
{
    VaModel m;
    m.addReferenceBody();
    m.addBody(1, 0, "tri", VtCoordSystemIdentity);
    m.addBody(2, 0, "empty", VtCoordSystemIdentity);
    m.addBody(3, 0, "far", VtCoordSystemIdentity);
    m.addPolygon(1, polygon(1, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}));
    // Coordinates of the largest magnitude are still seen.
    m.addPolygon(3, polygon(3, {{-1e18f, 0, 0}, {1e18f, 0, 0}}));
    // The triangle spans 0 to 2 in x and y, which puts the centre at (1, 1, 0) with each corner
    // sqrt(2) away. A body without vertices is expected to give the origin and radius 1. For the
    // far body, 1e18 squared is 1e36, still within float range.
    struct Case {
        int body;
        VtPoint centre;
        float radius;
    } cases[] = {{1, VtPoint(1, 1, 0), std::sqrt(2.0f)}, {2, VtPoint(0, 0, 0), 1.0f}, {3, VtPoint(0, 0, 0), 1e18f}};
    for (const Case& c : cases) {
        // Start values that no case expects, so a call that left an output unwritten would fail,
        // above all for the empty body.
        VtPoint centre(7, 7, 7);
        float radius = -1;
        VaModelBodyBoundingSphere(m, *m.body(c.body), centre, radius);
        EXPECT_TRUE(VtPointApproxEqual(centre, c.centre)) << c.body;
        EXPECT_FLOAT_EQ(radius, c.radius) << c.body;
    }
}

TEST(VertexVisitorTest, LocalizeExcludesTheReferenceBody)
{
    VaModel m;
    m.addReferenceBody();
    // This offset must not show up in any result: if it counted, body 1's vertex would end at -101
    // instead of -1.
    m.body(0)->setTransformation(translation(100, 0, 0));
    m.addBody(1, 0, "A", translation(1, 0, 0));
    m.addBody(2, 1, "B", translation(5, 0, 0));
    VtCoordSystem scaled = translation(0, 0, 1);
    for (int i = 0; i < 3; ++i) scaled.m[i][i] = 2;
    m.addBody(3, 0, "C", scaled);
    m.addPolygon(0, polygon(0, {{0, 0, 0}}));
    // Body 2's polygon is added before body 1's, so polygonList[1] belongs to B and polygonList[2]
    // to A. B sits at 1 + 5 = 6 globally, hence -6.
    m.addPolygon(2, polygon(2, {{0, 0, 0}}));
    m.addPolygon(1, polygon(1, {{0, 0, 0}}));
    // C maps (1, 0, 0) to (2, 0, 0) by its scale and then to (2, 0, 1) by its offset, so
    // localising must lead back to (1, 0, 0).
    m.addPolygon(3, polygon(3, {{2, 0, 1}}));
    VaModelLocalizeVertices(m);
    EXPECT_TRUE(VtPointApproxEqual(m.polygonList[0]->vertices()[0], VtPoint(0, 0, 0)));
    EXPECT_TRUE(VtPointApproxEqual(m.polygonList[1]->vertices()[0], VtPoint(-6, 0, 0)));
    EXPECT_TRUE(VtPointApproxEqual(m.polygonList[2]->vertices()[0], VtPoint(-1, 0, 0)));
    // The scaled-rigid inverse undoes the scale too.
    EXPECT_TRUE(VtPointApproxEqual(m.polygonList[3]->vertices()[0], VtPoint(1, 0, 0)));

    // Only the subtree below A, in A's global frame.
    VaModel s;
    s.addReferenceBody();
    s.addBody(1, 0, "A", translation(1, 0, 0));
    s.addBody(2, 1, "B", translation(5, 0, 0));
    s.addPolygon(1, polygon(1, {{0, 0, 0}}));
    s.addPolygon(2, polygon(2, {{0, 0, 0}}));
    // A's own vertex stays at 0 rather than moving to -1, while B combines the given frame with
    // its own offset, 1 + 5, and ends at -6.
    VaModelLocalizeSubtreeVertices(s, 1, translation(1, 0, 0));
    EXPECT_TRUE(VtPointApproxEqual(s.polygonList[0]->vertices()[0], VtPoint(0, 0, 0)));
    EXPECT_TRUE(VtPointApproxEqual(s.polygonList[1]->vertices()[0], VtPoint(-6, 0, 0)));
}

}  // namespace
