// View-volume culling with a perspective matrix built on the CPU: boxes in
// front, behind, straddling the near plane, beyond the far plane and off
// to the side; the winding test; a singular matrix.
#include "drawable/VagBody.h"
#include "drawable/VagBone.h"
#include "drawable/VagVertex.h"
#include "drawable/VagViewVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// glFrustum(-1, 1, -1, 1, 1, 10) in the row-vector layout.
VtCoordSystem frustum()
{
    // Five entries are non-zero, so a point with w = 1 gets x' = x, z' = -11z/9 - 20/9 and w' =
    // -z. At z = -1 that is -1 over 1, the near plane; at z = -10 it is 10 over 10, the far plane
    // at 1. A point behind the eye gets a negative w'.
    VtCoordSystem m(0.0f);
    m.m[0][0] = 1;
    m.m[1][1] = 1;
    m.m[2][2] = -11.0f / 9;
    m.m[2][3] = -1;
    m.m[3][2] = -20.0f / 9;
    return m;
}

VagViewVolume view()
{
    VagViewVolume v;
    v.setMatrix(frustum());
    return v;
}

TEST(AnimCull, NearPlaneAndProjection)
{
    VagViewVolume v = view();
    ASSERT_TRUE(v.valid);
    EXPECT_NEAR(v.nearPoint.x, -1, 1e-4f);
    EXPECT_NEAR(v.nearPoint.y, -1, 1e-4f);
    EXPECT_NEAR(v.nearPoint.z, -1, 1e-4f);
    EXPECT_NEAR(v.nearNormal.z, -1, 1e-4f);  // into the view
    // At z = 3 w' is -3, and a plain divide would give a depth near 1.96, as if past the far
    // plane. The test demands the exact marker depth -2 instead, outside the range on the near
    // side.
    const VtPoint behind = VagProjectPoint(VtPoint(0, 0, 3), v.matrix);
    EXPECT_EQ(behind.z, -2.0f);
    const VtPoint farPoint = VagProjectPoint(VtPoint(0, 0, -10), v.matrix);
    EXPECT_NEAR(farPoint.z, 1, 1e-5f);
}

TEST(AnimCull, BoxTable)
{
    // The far plane does not reject a box, so the fourth row is visible. The third row reaches z =
    // 0.5, where w' is negative, so its faces have to be cut at the near plane before the divide.
    // In the last row x / w' is at most -20 / 4 = -5, left of the -1 edge.
    struct Case {
        const char* name;
        float box[6];
        bool visible;
    } cases[] = {
        {"in front", {-0.5f, 0.5f, -0.5f, 0.5f, -4, -3}, true},
        {"behind the eye", {-0.5f, 0.5f, -0.5f, 0.5f, 2, 3}, false},
        {"straddling the near plane", {-0.5f, 0.5f, -0.5f, 0.5f, -2, 0.5f}, true},
        {"beyond the far plane", {-0.5f, 0.5f, -0.5f, 0.5f, -20, -15}, true},
        {"off to the left", {-30, -20, -0.5f, 0.5f, -4, -3}, false},
    };
    const VagViewVolume v = view();
    for (const Case& c : cases) {
        VagBody body;
        std::copy(c.box, c.box + 6, body.box);
        body.boxValid = true;
        EXPECT_EQ(body.isInViewVolume(v, nullptr), c.visible) << c.name;
        // A fresh collector per case matters: faces already in it would make a hidden box count as
        // visible.
        std::vector<VagVisibleFace> faces;
        EXPECT_EQ(body.isInViewVolume(v, &faces), c.visible) << c.name;
        for (const VagVisibleFace& f : faces)
            for (const VtPoint& p : f.outline) {
                EXPECT_GE(p.x, -1 - 1e-5f);
                EXPECT_LE(p.x, 1 + 1e-5f);
                // No upper bound on depth is checked, since the fourth case lies past the far
                // plane: z = -20 projects to 200/9 over 20, about 1.11.
                EXPECT_GT(p.z, -1 - 1e-5f) << c.name;  // nothing of it behind the near plane
            }
    }
}

TEST(AnimCull, ElementsFarPlaneAndWinding)
{
    const VagViewVolume v = view();
    // For single elements the far plane does reject, and one vertex is enough: z = -15 projects to
    // 145/9 over 15, about 1.07. A collinear triple has no area and so no winding to fail, and it
    // is accepted.
    struct Case {
        const char* name;
        std::vector<VtPoint> points;
        bool accepted;
    } cases[] = {
        {"counter-clockwise", {VtPoint(0, 0, -3), VtPoint(1, 0, -3), VtPoint(0, 1, -3)}, true},
        {"clockwise", {VtPoint(0, 0, -3), VtPoint(0, 1, -3), VtPoint(1, 0, -3)}, false},
        {"collinear", {VtPoint(0, 0, -3), VtPoint(0.5f, 0, -3), VtPoint(1, 0, -3)}, true},
        {"beyond the far plane", {VtPoint(0, 0, -3), VtPoint(1, 0, -3), VtPoint(0, 1, -15)}, false},
        {"straddling the near plane", {VtPoint(0, 0, -3), VtPoint(1, 0, -3), VtPoint(0, 0.2f, 0.5f)}, true},
        {"behind", {VtPoint(0, 0, 3), VtPoint(1, 0, 3), VtPoint(0, 1, 3)}, false},
    };
    for (const Case& c : cases) {
        std::vector<VagVertex> vertices;
        for (const VtPoint& p : c.points) vertices.emplace_back(p);
        std::vector<VagVertex*> pointers;
        // Addresses are taken after the vector is full, because growth in the loop above would
        // move the vertices and leave earlier pointers dangling.
        for (VagVertex& x : vertices) pointers.push_back(&x);
        std::vector<VtPoint> out;
        EXPECT_EQ(VagClipElementToView(out, pointers.data(), int(pointers.size()), v, true), c.accepted) << c.name;
        for (const VtPoint& p : out) EXPECT_GT(p.z, -1 - 1e-5f) << c.name;
    }
}

// A bone is tested through its display polygons, each collected with its
// own stored normal.
TEST(AnimCull, BonesByTheirDisplayPolygons)
{
    const VagViewVolume v = view();
    VagBone front(VtPoint(0, 0, -3), VtPoint(0, 1, -3));
    front.buildGeometry();
    VagBone behind(VtPoint(0, 0, 3), VtPoint(0, 1, 3));
    behind.buildGeometry();
    EXPECT_TRUE(front.isInViewVolume(v, nullptr));
    EXPECT_FALSE(behind.isInViewVolume(v, nullptr));

    std::vector<VagVisibleFace> faces;
    EXPECT_TRUE(front.isInViewVolume(v, &faces));
    ASSERT_FALSE(faces.empty());
    bool normalFound = false;
    for (const VagPolygon* p : front.polygons)
        normalFound = normalFound || (p->faceNormal.x == faces[0].normal.x && p->faceNormal.y == faces[0].normal.y &&
                                      p->faceNormal.z == faces[0].normal.z);
    EXPECT_TRUE(normalFound);
    // What the collector held before counts, as for a body.
    EXPECT_TRUE(behind.isInViewVolume(v, &faces));
    std::vector<VagVisibleFace> none;
    EXPECT_FALSE(behind.isInViewVolume(v, &none));
}

TEST(AnimCull, SingularMatrixCullsNothing)
{
    VagViewVolume v;
    v.setMatrix(VtCoordSystem(0.0f));
    EXPECT_FALSE(v.valid);
    EXPECT_FALSE(std::isnan(v.nearPoint.x) || std::isnan(v.nearNormal.x));
    VagBody body;
    // Under the frustum above this box would be culled twice over, being behind the eye and far to
    // the left. With no usable matrix the answer has to fall to visible.
    const float box[6] = {-30, -20, -0.5f, 0.5f, 2, 3};
    std::copy(box, box + 6, body.box);
    body.boxValid = true;
    EXPECT_TRUE(body.isInViewVolume(v, nullptr));
}

}  // namespace

#include "drawable/VagElement.h"

namespace {

// glOrtho(-2, 2, -2, 2, 1, 10) in the row-vector layout.
VtCoordSystem ortho()
{
    // The identity's m[3][3] stays, so w' is 1 even behind the eye. Depth is -2z/9 - 11/9, which
    // gives -1 at z = -1 and 1 at z = -10.
    VtCoordSystem m(1.0f);
    m.m[0][0] = 0.5f;
    m.m[1][1] = 0.5f;
    m.m[2][2] = -2.0f / 9;
    m.m[3][2] = -11.0f / 9;
    return m;
}

struct Collected {
    std::vector<VagViewHit> hits;
    std::vector<std::vector<VtPoint>> outlines;
    // Static, so that it fits the plain callback pointer; user brings back the collector. The
    // outline is copied here because the hit holds just a pointer to it.
    static void take(const VagViewHit& hit, void* user)
    {
        Collected* c = static_cast<Collected*>(user);
        c->hits.push_back(hit);
        c->outlines.push_back(*hit.outline);
    }
};

struct RegionBody {
    VagBody body;
    VagVertex* vertex(float x, float y, float z)
    {
        body.vertices.push_back(new VagVertex(VtPoint(x, y, z)));
        return body.vertices.back();
    }
    void add(Vag_VertexElement* e, const std::vector<VagVertex*>& v)
    {
        e->verts = v;
        body.addElement(e);
    }
};

TEST(AnimCull, OrthographicRegionQuery)
{
    const VtCoordSystem m = ortho();
    VagViewVolume v;
    v.setMatrix(m);
    ASSERT_TRUE(v.valid);
    RegionBody b;
    b.add(new VagPolygon, {b.vertex(-0.5f, -0.5f, -3), b.vertex(0.5f, -0.5f, -3), b.vertex(0.5f, 0.5f, -3),
                           b.vertex(-0.5f, 0.5f, -3)});  // inside
    b.add(new VagLine, {b.vertex(0, 0, -3), b.vertex(1, 1, 1)});  // cut at the near plane
    b.add(new VagPolygon, {b.vertex(-0.5f, -0.5f, -3), b.vertex(0.5f, -0.5f, -3), b.vertex(0.5f, 0.5f, 0),
                           b.vertex(-0.5f, 0.5f, 0)});  // straddles the near plane
    b.add(new VagPolygon, {b.vertex(-0.5f, -0.5f, -3), b.vertex(0.5f, -0.5f, -3), b.vertex(0, 0.5f, -12)});
    Collected c;
    VagViewHitCallback callback;
    callback.callback = &Collected::take;
    callback.user = &c;
    callback.word1 = 11;
    callback.word2 = 22;
    callback.matrix = &m;
    std::vector<VagVertexHit> vertices;
    VagCollectInViewVolume(&vertices, b.body, v, true, &callback);
    // Four elements go in and three come back: the last triangle has a vertex at z = -12, which
    // projects to 24/9 - 11/9 = 13/9, past the far plane.
    ASSERT_EQ(c.hits.size(), 3u);
    EXPECT_EQ(c.hits[0].elementIndex, 0);
    EXPECT_EQ(c.hits[1].elementIndex, 1);
    EXPECT_EQ(c.hits[2].elementIndex, 2);
    EXPECT_EQ(c.hits[0].word1, 11u);
    EXPECT_EQ(c.hits[0].word2, 22u);
    EXPECT_EQ(c.outlines[0].size(), 4u);
    EXPECT_NEAR(c.hits[0].centroid.x, 0, 1e-5f);
    EXPECT_NEAR(c.hits[0].centroid.y, 0, 1e-5f);
    // The centroid is in the body's coordinates while the outlines are projected: z = -3 would
    // project to -5/9. On the near plane both readings are -1.
    EXPECT_NEAR(c.hits[0].centroid.z, -3, 1e-4f);
    EXPECT_EQ(c.hits[1].normal.x, 0.0f);
    ASSERT_EQ(c.outlines[1].size(), 2u);
    EXPECT_NEAR(c.outlines[1][1].z, -1, 1e-4f);  // the line ends at the near plane
    for (const VtPoint& p : c.outlines[2]) EXPECT_GT(p.z, -1 - 1e-4f);  // only the front part
    // Every vertex is inside the rectangle; none is behind the eye here.
    EXPECT_EQ(vertices.size(), b.body.vertices.size());
    VagCollectInViewVolume(nullptr, b.body, v, true, &callback);  // no output: fine
    c.hits.clear();
    VagCollectInViewVolume(&vertices, b.body, v, true, nullptr);
    EXPECT_TRUE(c.hits.empty());
    EXPECT_EQ(vertices.size(), b.body.vertices.size());
}

TEST(AnimCull, VerticesBehindTheEyeAreNotHits)
{
    VagViewVolume v;
    v.setMatrix(frustum());
    RegionBody b;
    VagVertex* front = b.vertex(0, 0, -3);
    b.vertex(0, 0, 3);
    // Here w' is 0, so there is nothing to divide by; the vertex at z = 3 has w' = -3. Neither is
    // positive, so neither is a hit.
    b.vertex(0, 0, 0);  // at the eye
    std::vector<VagVertexHit> vertices;
    VagCollectInViewVolume(&vertices, b.body, v, false, nullptr);
    ASSERT_EQ(vertices.size(), 1u);
    EXPECT_EQ(vertices[0].vertex, front);
}

}  // namespace
