// Body faces one by one, decoded as drawn, and the nearest surface point.
#include "drawable/VagBodyFaces.h"

#include "drawable/VagBody.h"
#include "drawable/VagBone.h"
#include "drawable/VagElement.h"
#include "drawable/VagVertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Builds a body by hand for the tests below. Vertices and elements are made with new and handed to
// the body as raw pointers; the fixture deletes none of them itself.
struct Body {
    VagBody body;
    VagVertex* vertex(float x, float y, float z)
    {
        VagVertex* v = new VagVertex(VtPoint(x, y, z));
        body.vertices.push_back(v);
        return v;
    }
    // A template so that the concrete element type comes back: strip() needs the VagTMesh pointer
    // to set its flags. The vertices are in place before the body sees the element.
    template <class E>
    E* add(E* e, const std::vector<VagVertex*>& verts)
    {
        e->verts = verts;
        body.addElement(e);
        return e;
    }
    // The flags run parallel to the vertices, one per vertex, so both lists must have the same
    // length.
    VagTMesh* strip(const std::vector<VagVertex*>& verts, const std::vector<int>& flags)
    {
        VagTMesh* m = add(new VagTMesh, verts);
        m->swapFlags = flags;
        return m;
    }
};

TEST(AnimFaces, IteratorSequence)
{
    Body b;
    std::vector<VagVertex*> s;
    // Vertex i lies at x = i, so a face can be read back as a list of indices from the x
    // coordinates alone.
    for (int i = 0; i < 5; ++i) s.push_back(b.vertex(float(i), 0, 0));
    b.add(new VagLine, {s[0], s[1]});
    b.add(new VagPolygon, {s[0], s[1], s[2], s[3]});
    b.strip({s[0], s[1], s[2]}, {0, 0, 0});
    b.strip(s, {0, 0, 0, 0, 0});
    // The flag on vertex 3 leaves the triangle ending there as it was and changes the next one:
    // {3, 1, 4} instead of {2, 3, 4}.
    b.strip(s, {0, 0, 0, 1, 0});
    b.strip({s[0], s[1]}, {0, 0});  // no triangle at all
    b.add(new VagLine, {s[2], s[3]});
    b.body.addElement(new VagBone());
    // One quad, one triangle from the short strip, then three from each long strip. The lines, the
    // two-vertex strip and the bone add nothing. Every second triangle of the unflagged strip
    // starts with its vertices exchanged, which keeps the winding the same.
    const std::vector<std::vector<int>> expected = {
        {0, 1, 2, 3}, {0, 1, 2}, {0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {0, 1, 2}, {2, 1, 3}, {3, 1, 4},
    };
    VagBodyFaceIterator it(&b.body);
    std::vector<std::vector<int>> got;
    int count = 0;
    while (VagVertex** face = it.next(count)) {
        std::vector<int> ids;
        for (int i = 0; i < count; ++i) ids.push_back(int(face[i]->x));
        got.push_back(ids);
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(it.done());
    // Asking again after the end must keep giving null.
    EXPECT_EQ(it.next(count), nullptr);
}

// The unit cube [0, 1]^3 as six outward quads: -z, +z, -x, +x, -y, +y.
struct Cube : Body {
    VagVertex* c[8];
    Cube()
    {
        // Bit 0 of the index is x, bit 1 is y and bit 2 is z, so c[5] is (1, 0, 1).
        for (int i = 0; i < 8; ++i) c[i] = vertex(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
        const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
        for (const auto& f : faces) add(new VagPolygon, {c[f[0]], c[f[1]], c[f[2]], c[f[3]]});
    }
};

TEST(AnimFaces, ClosestPointOnACube)
{
    Cube cube;
    struct Case {
        VtPoint p, expected;
        float distance;
        int face;  // whose vertices the triangle uses
    } cases[] = {
        {VtPoint(0.5f, 0.5f, -2), VtPoint(0.5f, 0.5f, 0), 2, 0},
        {VtPoint(0.5f, 0.5f, 3), VtPoint(0.5f, 0.5f, 1), 2, 1},
        {VtPoint(-1, 0.5f, 0.5f), VtPoint(0, 0.5f, 0.5f), 1, 2},
        {VtPoint(2, 0.5f, 0.5f), VtPoint(1, 0.5f, 0.5f), 1, 3},
        {VtPoint(0.5f, -1, 0.5f), VtPoint(0.5f, 0, 0.5f), 1, 4},
        {VtPoint(0.5f, 4, 0.5f), VtPoint(0.5f, 1, 0.5f), 3, 5},
        {VtPoint(2, 2, 0.5f), VtPoint(1, 1, 0.5f), 1, 3},  // on an edge: the earlier face, along its normal
        {VtPoint(0.5f, 0.5f, 0.4f), VtPoint(0.5f, 0.5f, 0), 0.4f, 0},    // inside
    };
    // Must list the faces in the order of the Cube constructor, because Case::face indexes this
    // table.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
    for (const Case& k : cases) {
        float distance = 0;
        VagVertex* triangle[3] = {nullptr, nullptr, nullptr};
        const VtPoint q = cube.body.closestSurfacePoint(k.p, &distance, triangle);
        EXPECT_NEAR(q.x, k.expected.x, 1e-5f);
        EXPECT_NEAR(q.y, k.expected.y, 1e-5f);
        EXPECT_NEAR(q.z, k.expected.z, 1e-5f);
        // Compared by magnitude, so the sign of the distance is left open here.
        EXPECT_NEAR(std::fabs(distance), k.distance, 1e-4f) << k.face;
        // A quad is drawn as two triangles and either may be reported, so the vertices need only
        // belong to the expected quad. For the edge point, c[3] and c[7] lie on faces 3 and 5
        // alike, and the third vertex tells them apart.
        for (VagVertex* v : triangle) {
            bool onFace = false;
            for (int i = 0; i < 4; ++i) onFace = onFace || v == cube.c[faces[k.face][i]];
            EXPECT_TRUE(onFace) << k.face;
        }
    }
}

TEST(AnimFaces, NoFaces)
{
    Body b;
    VagVertex* a = b.vertex(1, 1, 1);
    VagVertex* c = b.vertex(2, 2, 2);
    b.add(new VagLine, {a, c});
    b.add(new VagPolygon, {a, c});  // too short to be near
    // Starts away from zero so that the reset to 0 is visible.
    float distance = 5;
    VagVertex* triangle[3] = {a, a, a};
    const VtPoint q = b.body.closestSurfacePoint(VtPoint(3, 3, 3), &distance, triangle);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(distance, 0.0f);
    EXPECT_EQ(triangle[0], a);
}

}  // namespace

#include "drawable/VagAnim.h"

namespace {

TEST(AnimFaces, TriangleCoordinatesRoundTrip)
{
    Cube cube;
    VagAnim anim;
    VagVertex* triangle[3] = {nullptr, nullptr, nullptr};
    VtPoint w;
    // The point lies 2 above the top face, so the weights describe its projection (0.25, 0.5, 1),
    // not the point itself.
    ASSERT_TRUE(anim.triangleCoordinates(triangle, w, VtPoint(0.25f, 0.5f, 3), &cube.body, nullptr));
    EXPECT_NEAR(w.x + w.y + w.z, 1, 1e-5f);
    VtPoint q;
    anim.pointOnTriangle(q, &cube.body, nullptr, triangle, w);
    EXPECT_NEAR(q.x, 0.25f, 1e-5f);
    EXPECT_NEAR(q.y, 0.5f, 1e-5f);
    EXPECT_NEAR(q.z, 1, 1e-5f);
    Body empty;
    EXPECT_FALSE(anim.triangleCoordinates(triangle, w, VtPoint(0, 0, 0), &empty.body, nullptr));
}

}  // namespace
