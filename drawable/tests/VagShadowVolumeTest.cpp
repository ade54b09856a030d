// Shadow volumes: faces, edges and groups of a body; the facing test and
// the near-plane test; the emitted volume geometry; and a cube's shadow on
// a plane in an off-screen context with the test's own z-fail passes.
#include "drawable/VagShadowVolume.h"

#include "drawable/VagAnim.h"
#include "drawable/VagBody.h"
#include "drawable/VagElement.h"
#include "drawable/VagModel.h"
#include "drawable/VagVertex.h"
#include "drawing/VgGL.h"
#include "testing/GLContext.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Body {
    VagBody& body;
    explicit Body(VagBody& b) : body(b) {}
    VagVertex* vertex(float x, float y, float z)
    {
        VagVertex* v = new VagVertex(VtPoint(x, y, z));
        body.vertices.push_back(v);
        return v;
    }
    VagPolygon* polygon(const std::vector<VagVertex*>& verts)
    {
        auto* p = new VagPolygon;
        p->verts = verts;
        p->computeNormal();
        body.addElement(p);
        return p;
    }
    // An axis-aligned box as six outward quads over eight shared corners.
    void box(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        VagVertex* c[8];
        for (int i = 0; i < 8; ++i) c[i] = vertex(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0);
        const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
        for (const auto& f : faces) polygon({c[f[0]], c[f[1]], c[f[2]], c[f[3]]});
    }
};

struct OwnedBody {
    VagBody body;
    Body b{body};
};

int silhouetteCount(const VagShadowVolume& v)
{
    int n = 0;
    for (const VagShadowFace& f : v.faces)
        for (const VagShadowEdge& e : f.edges) n += e.silhouette ? 1 : 0;
    return n;
}

TEST(VagShadowVolume, FacesEdgesAndGroups)
{
    struct Case {
        const char* name;
        void (*build)(Body&);
        size_t faces, groups;
        bool closed;
        int linkedPairs, silhouettes;
    } cases[] = {
        {"cube", [](Body& b) { b.box(0, 0, 0, 1, 1, 1); }, 6, 1, true, 12, 0},
        {"quad",
         [](Body& b) { b.polygon({b.vertex(0, 0, 0), b.vertex(1, 0, 0), b.vertex(1, 1, 0), b.vertex(0, 1, 0)}); }, 1,
         1, false, 0, 4},
        {"two triangles on equal positions but distinct vertices",
         [](Body& b) {
             b.polygon({b.vertex(0, 0, 0), b.vertex(1, 0, 0), b.vertex(0, 1, 0)});
             b.polygon({b.vertex(1, 0, 0), b.vertex(0, 0, 0), b.vertex(0, -1, 0)});
         },
         2, 2, false, 0, 6},
        {"two triangles sharing an edge",
         [](Body& b) {
             VagVertex* a = b.vertex(0, 0, 0);
             VagVertex* c = b.vertex(1, 0, 0);
             b.polygon({a, c, b.vertex(0, 1, 0)});
             b.polygon({c, a, b.vertex(0, -1, 0)});
         },
         2, 1, false, 1, 4},
        {"an edge of three faces pairs once",
         [](Body& b) {
             VagVertex* a = b.vertex(0, 0, 0);
             VagVertex* c = b.vertex(1, 0, 0);
             b.polygon({a, c, b.vertex(0, 1, 0)});
             b.polygon({c, a, b.vertex(0, -1, 0)});
             b.polygon({c, a, b.vertex(0, 0, 1)});
         },
         3, 2, false, 1, 7},
        {"too short to cast", [](Body& b) { b.polygon({b.vertex(0, 0, 0), b.vertex(1, 0, 0)}); }, 0, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedBody o;
        c.build(o.b);
        o.body.buildShadowVolume();
        ASSERT_TRUE(o.body.shadowVolume);
        const VagShadowVolume& v = *o.body.shadowVolume;
        EXPECT_EQ(v.faces.size(), c.faces);
        ASSERT_EQ(v.groups.size(), c.groups);
        if (c.groups) {
            EXPECT_EQ(v.groups[0].closed, c.closed);
        }
        EXPECT_EQ(v.numLinkedEdgePairs(), c.linkedPairs);
        EXPECT_EQ(silhouetteCount(v), c.silhouettes);
        for (const VagShadowGroup& g : v.groups) EXPECT_TRUE(g.rigid);
    }
}

TEST(VagShadowVolume, StripDecodingAndNormals)
{
    struct Case {
        std::vector<int> flags;
        std::vector<std::vector<int>> faces;
        bool storedNormals;
    } cases[] = {
        {{0, 0, 0, 0, 0}, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}, true},
        {{0, 0, 1, 0, 0}, {{0, 1, 2}, {2, 1, 3}, {3, 1, 4}}, false},
    };
    for (const Case& c : cases) {
        OwnedBody o;
        auto* mesh = new VagTMesh;
        for (int i = 0; i < 5; ++i) mesh->verts.push_back(o.b.vertex(float(i), float(i % 2), 0));
        mesh->swapFlags = c.flags;
        mesh->computeFaceNormals();
        o.body.addElement(mesh);
        VagShadowVolume v;
        v.addBodyElements(&o.body);
        ASSERT_EQ(v.faces.size(), c.faces.size());
        for (size_t k = 0; k < c.faces.size(); ++k) {
            std::vector<int> ids;
            for (const VagVertex* x : v.faces[k].vertices) ids.push_back(int(x->x));
            EXPECT_EQ(ids, c.faces[k]);
            // With swap flags the mesh's stored normal may belong to
            // another triangle: the face computes its own.
            EXPECT_EQ(v.faces[k].normal != nullptr, c.storedNormals);
        }
    }
    // A vertex with effects makes its faces deformable.
    OwnedBody o;
    VagVertex* a = o.b.vertex(0, 0, 0);
    a->addEffect(new VagVertexMorphL1V2Effect());
    o.b.polygon({a, o.b.vertex(1, 0, 0), o.b.vertex(0, 1, 0)});
    o.body.buildShadowVolume();
    EXPECT_EQ(o.body.shadowVolume->faces[0].normal, nullptr);
    EXPECT_TRUE(o.body.shadowVolume->faces[0].isDeformable());
    EXPECT_FALSE(o.body.shadowVolume->groups[0].rigid);
}

TEST(VagShadowVolume, FacingTest)
{
    OwnedBody o;
    // Normal +z at z = 1, counter-clockwise from above.
    o.b.polygon({o.b.vertex(0, 0, 1), o.b.vertex(1, 0, 1), o.b.vertex(0, 1, 1)});
    o.body.buildShadowVolume();
    VagShadowFace stored = o.body.shadowVolume->faces[0];
    VagShadowFace computed = stored;
    computed.normal = nullptr;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        VaLightPosAttr light;
        bool faces;
    } cases[] = {
        {VaLightPosAttr(0, 0, 1, 0), true},     // directional from above
        {VaLightPosAttr(0, 0, -1, 0), false},   // directional from below
        {VaLightPosAttr(0, 0, 5, 1), true},     // positional above the face
        {VaLightPosAttr(0, 0, 0.5f, 1), false}, // positional below it
        {VaLightPosAttr(0, 0, 2, 2), true},     // homogeneous: the point (0, 0, 1), on the plane
        {VaLightPosAttr(nan, 0, 1, 0), false},
    };
    for (const Case& c : cases) {
        VagShadowRenderer r;
        r.currentLight = &c.light;
        EXPECT_EQ(stored.facesLight(r), c.faces) << c.light.x << " " << c.light.z << " " << c.light.w;
        EXPECT_EQ(computed.facesLight(r), c.faces) << c.light.x << " " << c.light.z << " " << c.light.w;
    }
}

TEST(VagShadowVolume, GroupUpdateAndNearPlaneTest)
{
    OwnedBody o;
    o.b.box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
    o.body.buildShadowVolume();
    VagShadowVolume& v = *o.body.shadowVolume;
    VagShadowGroup& g = v.groups[0];
    VagShadowRenderer r;
    // Near-plane rectangle of a viewer at the origin looking down -z.
    r.nearLeft = r.nearBottom = -0.1f;
    r.nearRight = r.nearTop = 0.1f;
    r.nearDistance = 0.1f;
    // The box seen from the viewer lies beyond z = -3; a light behind the
    // viewer throws the box's shadow away from it.
    for (VagVertex* x : o.body.vertices) x->z -= 3;
    VaLightPosAttr behind(0, 0, 2, 1);
    r.currentLight = &behind;
    g.update(true, r);
    int lit = 0;
    for (const VagShadowFace* f : g.faces) lit += f->lit ? 1 : 0;
    EXPECT_EQ(lit, 1);  // the +z face only
    EXPECT_EQ(silhouetteCount(v), 8);
    EXPECT_FALSE(g.nearPlaneInVolume);
    // A light beyond the box throws its shadow over the viewer.
    VaLightPosAttr beyond(0, 0, -10, 1);
    r.currentLight = &beyond;
    // Not moved and rigid: nothing is re-tested.
    g.update(false, r);
    EXPECT_EQ(silhouetteCount(v), 8);
    g.update(true, r);
    lit = 0;
    for (const VagShadowFace* f : g.faces) lit += f->lit ? 1 : 0;
    EXPECT_EQ(lit, 1);
    EXPECT_TRUE(g.nearPlaneInVolume);
    // A light off to the side: the shadow misses the viewer.
    VaLightPosAttr side(10, 0, -3, 1);
    r.currentLight = &side;
    g.update(true, r);
    EXPECT_FALSE(g.nearPlaneInVolume);

    // An open group always counts as reaching the near plane.
    OwnedBody q;
    q.b.polygon({q.b.vertex(0, 0, -5), q.b.vertex(1, 0, -5), q.b.vertex(0, 1, -5)});
    q.body.buildShadowVolume();
    r.currentLight = &behind;
    q.body.shadowVolume->groups[0].update(true, r);
    EXPECT_TRUE(q.body.shadowVolume->groups[0].nearPlaneInVolume);
}

// Records the emitted geometry as text.
struct Sink : VagShadowEmitter {
    std::vector<std::string> primitives;
    std::string current;
    void beginPolygon() override { current = "P"; }
    void beginTriangles() override { current = "T"; }
    void vertex(float x, float y, float z, float w) override
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, " (%g %g %g %g)", x, y, z, w);
        current += buffer;
    }
    void end() override { primitives.push_back(current); }
};

TEST(VagShadowVolume, EmittedGeometryOfOneTriangle)
{
    OwnedBody o;
    // Counter-clockwise seen from +z.
    o.b.polygon({o.b.vertex(0, 0, 0), o.b.vertex(1, 0, 0), o.b.vertex(0, 1, 0)});
    o.body.buildShadowVolume();
    VagShadowVolume& v = *o.body.shadowVolume;
    Sink sink;
    VagShadowRenderer r;
    r.emitter = &sink;
    r.drawSides = r.drawNearCaps = r.drawFarCaps = true;
    r.closedPass = false;  // an open group is drawn in the other pass only

    // A positional light above (w = 2: the point (0, 0, 2) once divided).
    v.lightPosition.set(0, 0, 4, 2);
    VaLightPosAttr local = v.lightPosition;
    r.currentLight = &local;
    v.groups[0].update(true, r);
    ASSERT_TRUE(v.faces[0].lit);
    v.draw(r);
    const std::vector<std::string> positional = {
        "P (0 0 0 1) (1 0 0 1) (0 1 0 1)",
        "P (0 1 -2 0) (1 0 -2 0) (0 0 -2 0)",
        "P (1 0 0 1) (0 0 0 1) (0 0 -2 0) (1 0 -2 0)",
        "P (0 1 0 1) (1 0 0 1) (1 0 -2 0) (0 1 -2 0)",
        "P (0 0 0 1) (0 1 0 1) (0 1 -2 0) (0 0 -2 0)",
    };
    EXPECT_EQ(sink.primitives, positional);

    // The same face away from a directional light: no far caps, sides are
    // triangles to the light's opposite direction.
    sink.primitives.clear();
    v.lightPosition.set(0, 0, -1, 0);
    r.currentLight = &v.lightPosition;
    v.groups[0].update(true, r);
    ASSERT_FALSE(v.faces[0].lit);
    v.draw(r);
    const std::vector<std::string> directional = {
        "P (0 1 0 1) (1 0 0 1) (0 0 0 1)",
        "T (0 0 0 1) (1 0 0 1) (-0 -0 1 0)",
        "T (1 0 0 1) (0 1 0 1) (-0 -0 1 0)",
        "T (0 1 0 1) (0 0 0 1) (-0 -0 1 0)",
    };
    EXPECT_EQ(sink.primitives, directional);

    // Lit faces skipped: a lit face emits nothing at all.
    sink.primitives.clear();
    v.lightPosition.set(0, 0, 2, 1);
    v.groups[0].update(true, r);
    r.litFacesSkipped = true;
    v.draw(r);
    EXPECT_TRUE(sink.primitives.empty());

    // An open group is never drawn in the closed pass.
    r.litFacesSkipped = false;
    r.closedPass = true;
    v.draw(r);
    EXPECT_TRUE(sink.primitives.empty());
}

// --- end to end ---------------------------------------------------------------------

class VagShadowGL : public ::testing::Test {
protected:
    void SetUp() override { FENWIX_REQUIRE_GL(gl, 64, 64); }
    fenwix_test::GLContext gl;
};

void quad(float x0, float y0, float x1, float y1, float z)
{
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
    glEnd();
}

void drawBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, z1);
    glVertex3f(x1, y0, z1);
    glVertex3f(x1, y1, z1);
    glVertex3f(x0, y1, z1);
    glEnd();
    (void)z0;
}

// Plane coordinates (z = 0) to pixels for the camera of the test.
std::vector<unsigned char> pixelAtPlane(float x, float y)
{
    const int px = int((x + 5) / 10 * 64), py = int((y + 5) / 10 * 64);
    std::vector<unsigned char> p(4);
    glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

TEST_F(VagShadowGL, ACubeDarkensThePlaneBehindIt)
{
    VagModel model;
    model.initDefaults();
    VagBody* cube = model.addChildBody(model.body(0), 1);
    Body(*cube).box(-0.5f, -0.5f, 1, 0.5f, 0.5f, 2);
    cube->buildShadowVolume();
    VagAnim anim;
    anim.setModel(&model);
    anim.style.switches[4] = true;  // back-face culling: lit faces emit nothing
    ASSERT_TRUE(anim.castsShadow(1));

    glViewport(0, 0, 64, 64);
    // An infinite perspective frustum (a hair short of infinity, so that
    // points at infinity stay inside the far plane).
    const float n = 1, e = 1e-5f;
    VtCoordSystem p(1.0f);
    p.m[0][0] = p.m[1][1] = 2 * n / 1.0f;
    p.m[2][2] = e - 1;
    p.m[2][3] = -1;
    p.m[3][2] = n * (e - 2);
    p.m[3][3] = 0;
    VgSetMatrixMode(VgProjectionMode);
    VgLoadMatrix(p);
    VgSetMatrixMode(VgModelViewMode);
    VgLoadIdentity();
    VgTranslate(0, 0, -10);
    glClearColor(0, 0, 0, 1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glColor4f(1, 1, 1, 1);
    quad(-4, -4, 4, 4, 0);
    glColor4f(1, 0, 0, 1);
    drawBox(-0.5f, -0.5f, 1, 0.5f, 0.5f, 2);

    VagShadowSceneOf scene(&anim, VtCoordSystem(1.0f));
    VagShadowRenderer r;
    r.scene = &scene;
    r.drawSides = r.drawNearCaps = r.drawFarCaps = true;
    r.closedPass = true;
    r.nearLeft = r.nearBottom = -0.5f;
    r.nearRight = r.nearTop = 0.5f;
    r.nearDistance = 1;
    VaLight light;
    light.addAttribute(VaLightPosAttr(3, 0, 5, 1));
    std::uint32_t maskBefore = 0, bitsBefore = 0;
    VgGetColorOverride(&maskBefore, &bitsBefore);
    const int modelviewDepth = VgGetMatrixStackDepth(VgModelViewMode);
    r.updateLight(light);
    ASSERT_FALSE(cube->shadowVolume->groups[0].nearPlaneInVolume);

    glColorMask(0, 0, 0, 0);
    glDepthMask(GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glStencilOp(GL_KEEP, GL_INCR_WRAP, GL_KEEP);
    r.drawVolumes();
    glCullFace(GL_BACK);
    glStencilOp(GL_KEEP, GL_DECR_WRAP, GL_KEEP);
    r.drawVolumes();
    glDisable(GL_CULL_FACE);
    glColorMask(1, 1, 1, 1);
    glDepthMask(GL_TRUE);
    EXPECT_EQ(VgGetMatrixStackDepth(VgModelViewMode), modelviewDepth);

    // Darken where the stencil says shadow.
    glStencilFunc(GL_NOTEQUAL, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_DEPTH_TEST);
    glColor4f(0, 0, 0, 1);
    quad(-5, -5, 5, 5, 0);
    glDisable(GL_STENCIL_TEST);
    glFinish();
    EXPECT_FALSE(VgHasGLError());

    // Light at x = 3 throws the shadow toward -x, between about x = -2.8
    // and x = -0.1 on the plane.
    EXPECT_EQ(pixelAtPlane(-2, 0), (std::vector<unsigned char>{0, 0, 0, 255}));
    EXPECT_EQ(pixelAtPlane(-1.2f, 0.3f), (std::vector<unsigned char>{0, 0, 0, 255}));
    EXPECT_EQ(pixelAtPlane(2, 0), (std::vector<unsigned char>{255, 255, 255, 255}));
    EXPECT_EQ(pixelAtPlane(3.5f, 3.5f), (std::vector<unsigned char>{255, 255, 255, 255}));
    EXPECT_EQ(pixelAtPlane(-3.5f, -3.5f), (std::vector<unsigned char>{255, 255, 255, 255}));
    EXPECT_EQ(pixelAtPlane(-3.5f, 0), (std::vector<unsigned char>{255, 255, 255, 255}));
    // The cube's lit top is not in its own shadow.
    EXPECT_EQ(pixelAtPlane(0, 0), (std::vector<unsigned char>{255, 0, 0, 255}));

    // The translucent display of the volumes keeps the colour override.
    VgSetColorOverride(0, 0);
    r.updateLight(light, false, true);
    EXPECT_TRUE(r.showVolumes);
    r.drawVolumes();
    std::uint32_t mask = 1, bits = 1;
    VgGetColorOverride(&mask, &bits);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(bits, 0u);
    VgSetColorOverride(maskBefore, bitsBefore);
    EXPECT_FALSE(VgHasGLError());
}

TEST_F(VagShadowGL, FirstUpdateAlwaysCountsAsAMove)
{
    // A light that really stands at (0, 0, 0, -1) in the body's space is
    // still taken by the first update.
    VagModel model;
    model.initDefaults();
    VagBody* body = model.addChildBody(model.body(0), 1);
    Body(*body).polygon({Body(*body).vertex(0, 0, 0), Body(*body).vertex(1, 0, 0), Body(*body).vertex(0, 1, 0)});
    body->buildShadowVolume();
    VagAnim anim;
    anim.setModel(&model);
    VagShadowSceneOf scene(&anim, VtCoordSystem(1.0f));
    VagShadowRenderer r;
    r.scene = &scene;
    VgSetMatrixMode(VgModelViewMode);
    VgLoadIdentity();
    VaLight light;
    light.addAttribute(VaLightPosAttr(0, 0, 0, -1));
    // The face's normal points at (0, 0, 1): with L = (0, 0, 0, -1) the
    // test gives 0 - (-1)(n . p) = 0, facing.
    r.updateLight(light);
    EXPECT_TRUE(body->shadowVolume->lightKnown);
    EXPECT_TRUE(body->shadowVolume->faces[0].lit);
    // A light without a position is skipped.
    VaLight dark;
    r.updateLight(dark);
    EXPECT_EQ(r.light, nullptr);
}

}  // namespace
