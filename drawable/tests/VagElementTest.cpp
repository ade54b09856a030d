// Body elements and bones, without an OpenGL context.
#include "drawable/VagBody.h"
#include "drawable/VagBone.h"
#include "drawable/VagElement.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>

namespace {

// Three positions in the strip, listed in winding order.
typedef std::array<int, 3> Tri;

TEST(VagElement, StripWalk)
{
    // Each new vertex forms a triangle with two earlier ones. The second triangle is written 2, 1,
    // 3 and not 1, 2, 3, so that it faces the same way as the first.
    EXPECT_EQ(VagStripTriangles({0, 0, 0, 0, 0}, 5), (std::vector<Tri>{{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}));
    // The flag at vertex 3 leaves that vertex's own triangle alone and changes the next one:
    // vertex 4 is joined to the edge 3-1 instead of 2-3.
    EXPECT_EQ(VagStripTriangles({0, 0, 0, 1, 0}, 5), (std::vector<Tri>{{0, 1, 2}, {2, 1, 3}, {3, 1, 4}}));
    EXPECT_TRUE(VagStripTriangles({0, 0}, 2).empty());
}

// Keeps the vertices alive for elements that refer to them by plain pointers. It is declared
// before those elements in the tests, so it is destroyed after them.
struct Owned {
    std::vector<std::unique_ptr<VagVertex>> all;
    std::vector<VagVertex*> make(std::initializer_list<VtPoint> points)
    {
        std::vector<VagVertex*> out;
        for (const VtPoint& p : points) {
            // Each vertex has its own allocation, so the pointers handed out stay good when the
            // vector grows in a later call.
            all.emplace_back(new VagVertex(p));
            out.push_back(all.back().get());
        }
        return out;
    }
};

TEST(VagElement, NewellReverseAndExtents)
{
    Owned o;
    VagPolygon p;
    p.setVertices(o.make({VtPoint(0, 0, 0), VtPoint(2, 0, 0), VtPoint(0, 2, 0)}));
    EXPECT_FLOAT_EQ(p.faceNormal.z, 1);
    // The order is kept to show that reversing twice restores the starting corner too, and not
    // just the winding.
    const std::vector<VagVertex*> order = p.verts;
    p.reverse();
    EXPECT_FLOAT_EQ(p.faceNormal.z, -1);
    p.reverse();
    EXPECT_EQ(p.verts, order);
    EXPECT_FLOAT_EQ(p.faceNormal.z, 1);
    EXPECT_FLOAT_EQ(p.maxX(), 2);

    // A null pointer is accepted when the count is 0. Fewer than three points enclose no area, so
    // the normal is zero and not some arbitrary direction.
    EXPECT_FLOAT_EQ(VagNewellNormal(nullptr, 0).length(), 0);
    const auto line = o.make({VtPoint(0, 0, 0), VtPoint(1, 0, 0)});
    EXPECT_FLOAT_EQ(VagNewellNormal(line.data(), 2).length(), 0);

    VagPolygon empty;
    // With no corners the minimum is larger than the maximum, so taking the smaller or larger of
    // these and a real coordinate yields the real one.
    EXPECT_EQ(empty.minX(), FLT_MAX);
    EXPECT_EQ(empty.maxZ(), -FLT_MAX);
}

TEST(VagElement, MeshNormalsAndShortMeshes)
{
    Owned o;
    VagTMesh m;
    m.setVertices(o.make({VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 1, 0), VtPoint(1, 1, 0)}), {0, 0, 0, 0});
    // There is one normal per vertex, although four vertices form just two triangles. The first
    // triangle is complete at vertex 2, and entries 0 and 1 carry the same normal as that entry.
    ASSERT_EQ(m.faceNormals.size(), 4u);
    EXPECT_TRUE(m.faceNormals[0] == m.faceNormals[2]);
    EXPECT_TRUE(m.faceNormals[1] == m.faceNormals[2]);
    std::vector<VagPolygon> polygons;
    m.toPolygons(polygons);
    EXPECT_EQ(polygons.size(), 2u);

    VagTMesh shortMesh;  // fewer than three vertices: zero normals, no triangles
    shortMesh.setVertices(o.make({VtPoint(0, 0, 0), VtPoint(1, 0, 0)}), {0, 0});
    EXPECT_FLOAT_EQ(shortMesh.faceNormals[1].length(), 0);
    polygons.clear();
    shortMesh.toPolygons(polygons);
    EXPECT_TRUE(polygons.empty());

    VagTexturedPolygon t;
    t.setVertices(o.make({VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 1, 0)}));
    t.setTextureCoords({VaTextureCoords(0.5f, 0.5f)});  // shorter: padded with zeros
    ASSERT_EQ(t.coords.size(), 3u);
    EXPECT_FLOAT_EQ(t.coords[0].s, 0.5f);
    EXPECT_FLOAT_EQ(t.coords[2].t, 0);
}

TEST(VagElement, SharedCornersAcrossModelPolygons)
{
    VagVertexTree tree;
    VaPolygon a, b;
    VtDArray<VaVertex> va(3), vb(3);
    // The two triangles share the corners (1, 0, 0) and (0, 1, 0), so six corners come down to
    // four vertices in the tree.
    const VtPoint pa[3] = {VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 1, 0)};
    const VtPoint pb[3] = {VtPoint(1, 0, 0), VtPoint(1, 1, 0), VtPoint(0, 1, 0)};
    for (int i = 0; i < 3; ++i) {
        va[i].setPoint(pa[i]);
        vb[i].setPoint(pb[i]);
    }
    vb[0].addEffect(new VaVertexFlexEffect(0.5f));  // lost: the first vertex there wins
    a.setVertices(va);
    b.setVertices(vb);
    VagPolygon x, y;
    // The order matters: x is built first, so its vertex without effects is the one that y finds
    // at (1, 0, 0).
    x.buildFromModel(a, tree, VagSliderGroupList());
    y.buildFromModel(b, tree, VagSliderGroupList());
    EXPECT_EQ(tree.size(), 4u);
    EXPECT_EQ(x.verts[1], y.verts[0]);
    EXPECT_FALSE(y.verts[0]->hasEffects());
    // The tree holds each vertex once. Deleting by way of the polygons would free the two shared
    // vertices twice.
    for (VagVertex* v : tree) delete v;
}

// The flexible polygon is a base only: a small subclass fills the two
// operations it leaves open.
struct TestFlexiblePolygon : VagFlexiblePolygon {
    bool hasVertexEffects() const override { return false; }
    void reverse() override {}
};

TEST(VagElement, FlexiblePolygonKeepsModesWithoutFlexEffects)
{
    VaFlexiblePolygon model;
    VtDArray<VaFlexibleVertex> corners(3);
    const VtPoint p[3] = {VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 1, 0)};
    for (int i = 0; i < 3; ++i) {
        corners[i].setPoint(p[i]);
        corners[i].mode = i - 1;  // a negative mode gives a plain polygon's corner a flex effect
    }
    model.vertexArray = corners;
    VagVertexTree tree;
    TestFlexiblePolygon f;
    f.buildFromModel(model, tree, VagSliderGroupList());
    ASSERT_EQ(f.numVertices(), 3);
    EXPECT_EQ(f.type, VagFlexiblePolygonType);
    for (int i = 0; i < 3; ++i) {
        // The corners are stored as pointers to the base vertex, so a checked cast is needed to
        // show that the flexible kind was created and to reach its mode.
        auto* v = dynamic_cast<VagFlexibleVertex*>(f.verts[size_t(i)]);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->mode, i - 1);
        EXPECT_FALSE(v->hasEffects());
    }
    EXPECT_FLOAT_EQ(f.faceNormal.z, 1);
    EXPECT_FLOAT_EQ(f.maxX(), 1);
    f.setUserData(&f);
    EXPECT_EQ(f.userData, &f);
    for (VagVertex* v : tree) delete v;
}

TEST(VagElement, InvokeCallbackCallsTheStoredHook)
{
    VagVertexCompareRecord record;
    int a = 1, b = 2, c = 3, d = 4;
    EXPECT_EQ(VagInvokeCallback(record, &a, &b, &c, &d), 0);  // no hook
    record.hook = [](void* user, void* w, void* x, void* y, void* z) {
        // Each argument fills its own decimal digit, so a swapped or missing one would change the
        // result. The user pointer comes first and gives the 5 in 51234.
        return *static_cast<int*>(user) * 10000 + *static_cast<int*>(w) * 1000 + *static_cast<int*>(x) * 100 +
               *static_cast<int*>(y) * 10 + *static_cast<int*>(z);
    };
    int user = 5;
    record.user = &user;
    EXPECT_EQ(VagInvokeCallback(record, &a, &b, &c, &d), 51234);
}

TEST(VagElement, RepeatedCorners)
{
    Owned o;
    VtPoint P(0, 0, 0), Q(1, 0, 0), R(0, 1, 0);
    // These are five separate vertices, so repeats are recognised by position and not by pointer.
    // The run of three Q becomes one, leaving P, Q, R.
    auto c = o.make({P, Q, Q, Q, R});
    EXPECT_TRUE(VagRemoveRepeatedCorners(c, nullptr));
    EXPECT_EQ(c.size(), 3u);
    // The last corner repeats the first, which counts as a repeat because the outline is closed.
    // The texture coordinates must lose an entry too, or they would no longer match the corners.
    c = o.make({P, Q, R, P});
    std::vector<VaTextureCoords> t{VaTextureCoords(0, 0), VaTextureCoords(1, 0), VaTextureCoords(0, 1),
                                   VaTextureCoords(9, 9)};
    EXPECT_TRUE(VagRemoveRepeatedCorners(c, &t));
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(t.size(), 3u);
    c.clear();
    EXPECT_FALSE(VagRemoveRepeatedCorners(c, nullptr));
}

TEST(VagBone, FourSidedTube)
{
    VagBone b(VtPoint(0, 0, 0), VtPoint(0, 0, 10));
    b.buildGeometry();
    // Four sides with a ring at each end make 4 * 2 = 8 vertices, and four side faces plus two
    // caps make 6 polygons. Each of these has four corners, giving 6 * 2 = 12 triangles and 6 * 4
    // = 24 positions of three floats.
    EXPECT_EQ(b.tube.size(), 8u);
    EXPECT_EQ(b.polygons.size(), 6u);
    EXPECT_EQ(b.arrays.triangleCount, 12);
    EXPECT_EQ(b.arrays.positions.size(), 24u * 3);
    // 0.10607 is 0.15 divided by the square root of 2, the reach in x and y of corners that lie on
    // the diagonals at 0.15 from the axis.
    EXPECT_NEAR(b.maxX(), 0.10607f, 1e-4f);
    EXPECT_NEAR(b.minY(), -0.10607f, 1e-4f);
    EXPECT_FLOAT_EQ(b.minZ(), 0);
    EXPECT_FLOAT_EQ(b.maxZ(), 10);
    EXPECT_NEAR(b.polygons[0]->faceNormal.z, -1, 1e-5f);  // the first cap faces -z
    EXPECT_NEAR(b.polygons[1]->faceNormal.z, 1, 1e-5f);

    VagBone copy(b);
    // A copy does not take over the built tube, so it needs its own call of buildGeometry.
    EXPECT_TRUE(copy.tube.empty());
    EXPECT_TRUE(copy.useMaterial);
    copy.sides = 2;  // too few sides still make a triangular tube
    copy.buildGeometry();
    // The side count is raised to three: 3 * 2 = 6 vertices.
    EXPECT_EQ(copy.tube.size(), 6u);

    // A bone of zero length has no direction of its own, but building it must still give geometry
    // with a finite extent.
    VagBone point(VtPoint(0, 0, 0), VtPoint(0, 0, 0));
    point.buildGeometry();
    EXPECT_NEAR(point.maxZ(), 1.5f * VagBone::tubeRadius, 1e-5f);
}

}  // namespace
