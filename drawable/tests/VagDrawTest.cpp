// Drawing with an off-screen OpenGL context: a body's pixels, materials
// compiled and read back, lights programmed.
#include "drawable/VagModel.h"

#include "drawable/tests/support/GlowingSquare.h"
#include "drawing/VgGL.h"
#include "model/VaModelData.h"
#include "testing/GLContext.h"
#include "toolkit/VtMessage.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Gives each test its own 64 by 64 context. TearDown runs while gl still exists, and resets the
// two pieces of global state that would carry over to the next test: the current material and the
// message list.
class VagDrawTest : public ::testing::Test {
protected:
    void SetUp() override { FENWIX_REQUIRE_GL(gl, 64, 64); }
    void TearDown() override
    {
        VagReleaseCurrentMaterial();
        vtMessages.clear();
    }
    fenwix_test::GLContext gl;
};

// Window coordinates count from the lower left corner, so (2, 2) is at the bottom left and (60,
// 60) near the top right.
void pixelAt(int x, int y, unsigned char out[4])
{
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

TEST_F(VagDrawTest, ABodyDrawsItsSquareInItsMaterial)
{
    VaModelData data = drawable_test::glowingSquareData("red", 0.5f, 1, 0, 0);
    VagModel model;
    model.loadFromModelData(data);
    ASSERT_FALSE(vtMessages.topIsError());

    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    VgSetMatrixMode(VgProjectionMode);
    VgLoadIdentity();
    // The view spans -1 to 1 over 64 pixels, which makes 32 pixels to a unit and puts the origin
    // at pixel 32.
    VgSetOrtho(-1, 1, -1, 1, -1, 1);
    VgSetMatrixMode(VgModelViewMode);
    VgLoadIdentity();
    float black[4] = {0, 0, 0, 1};
    // OpenGL starts with a global ambient light of 0.2, which could add to the colour of a lit
    // material. With black, the exact 255 and 0 values below do not depend on it.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    model.compileMaterials();
    // Without an animation nothing asks for the geometry but the caller.
    model.body(1)->drawGeometry = true;
    model.drawBodies();
    glFinish();
    unsigned char centre[4], corner[4];
    pixelAt(32, 32, centre);
    pixelAt(2, 2, corner);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[2], 0);
    EXPECT_EQ(corner[0], 0);

    // Moved by the reference body's transform, the square leaves the centre.
    VtCoordSystem away(1.0f);
    // The centre of the square moves to pixel (0.9 + 1) * 32 = 60.8 in both directions, which is
    // why (60, 60) is read afterwards.
    VtCoordSystemSetTranslation(away, VtPoint(0.9f, 0.9f, 0));
    model.transformReferenceBody(away);
    glClear(GL_COLOR_BUFFER_BIT);
    // The request has to be made again, because drawing resets it.
    model.body(1)->drawGeometry = true;
    model.drawBodies();
    glFinish();
    pixelAt(32, 32, centre);
    pixelAt(60, 60, corner);
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(corner[0], 255);
    EXPECT_FALSE(VgHasGLError());
}

struct Record {
    std::vector<std::string> events;
};

// user is the Record that the test stored in context.userData. Asking for the geometry of each
// visited body lets the test check later that the draw takes the request back.
bool before(VagBody* b, VagDrawContext&, VtCoordSystem&, void* user)
{
    static_cast<Record*>(user)->events.push_back("b" + std::to_string(b->id()));
    b->drawGeometry = true;
    return true;
}

// A trailing plus marks a body with children, so the event list also shows what the walk passed
// for hasChildren.
void after(VagBody* b, VagDrawContext&, bool hasChildren, void* user)
{
    static_cast<Record*>(user)->events.push_back("a" + std::to_string(b->id()) + (hasChildren ? "+" : ""));
}

TEST_F(VagDrawTest, TreeWalkOrderAndSkippedSubtrees)
{
    VagModel model;
    model.initDefaults();
    VagBody* one = model.addChildBody(model.body(0), 1);
    model.addChildBody(one, 2);
    model.addChildBody(model.body(0), 3);
    Record record;
    VagDrawContext context;
    context.beforeBody = before;
    context.afterBody = after;
    context.userData = &record;
    // The depth is noted so that the check after the draw can tell whether each matrix pushed
    // during the walk was popped again.
    const int depth = VgGetMatrixStackDepth(VgModelViewMode);
    model.drawBodies(context);
    // Children are visited depth first in the order they were added. The after call of a body
    // comes before its children, as in a0+ and then b1, so it marks the end of the body's own
    // drawing and not of its subtree.
    EXPECT_EQ(record.events, (std::vector<std::string>{"b0", "a0+", "b1", "a1+", "b2", "a2", "b3", "a3"}));
    EXPECT_EQ(VgGetMatrixStackDepth(VgModelViewMode), depth);
    EXPECT_FALSE(one->drawGeometry);  // the requests are reset by the draw

    // A transparent pass that is not the enabled one skips bodies without
    // transparency, with their subtrees.
    record.events.clear();
    context.transparentPass = true;
    context.enabledPass = false;
    model.drawBodies(context);
    // Not even b0 appears: the reference body is skipped too, so neither callback runs for a
    // skipped subtree.
    EXPECT_TRUE(record.events.empty());
}

TEST_F(VagDrawTest, DepthSortPutsTheFarthestFirst)
{
    // Polygons refer to their vertices by plain pointers, so the vertices are owned here. The list
    // to be sorted owns nothing either.
    std::vector<std::unique_ptr<VagVertex>> owned;
    std::vector<std::unique_ptr<VagPolygon>> polygons;
    std::vector<Vag_BodyElement*> list;
    for (float z : {-1.0f, -5.0f, -3.0f}) {
        auto p = std::make_unique<VagPolygon>();
        for (VtPoint c : {VtPoint(0, 0, z), VtPoint(1, 0, z), VtPoint(0, 1, z)}) {
            owned.emplace_back(new VagVertex(c));
            p->verts.push_back(owned.back().get());
        }
        list.push_back(p.get());
        polygons.push_back(std::move(p));
    }
    VgSetMatrixMode(VgModelViewMode);
    // With an identity matrix the z values are already eye coordinates. The viewer looks along -z,
    // so -5 is the farthest and the expected order is -5, -3, -1.
    VgLoadIdentity();
    VagSortElementsByDepth(list);
    EXPECT_EQ(list, (std::vector<Vag_BodyElement*>{polygons[1].get(), polygons[2].get(), polygons[0].get()}));
}

TEST_F(VagDrawTest, CompiledMaterialReadsBack)
{
    struct Row {
        float shininess;
        bool haveShininess;
        float expectShininess;
    };
    // OpenGL accepts a shininess from 0 to 128, so 200 has to come out as 128 and -5 as 0. The
    // first row has no shininess at all and must give 0.
    for (const Row& r : {Row{0, false, 0}, Row{200, true, 128}, Row{-5, true, 0}}) {
        VaMDMaterial data;
        data.name = "m";
        data.diffuse[0] = 0.2f;
        data.diffuse[1] = 0.4f;
        data.diffuse[2] = 0.8f;
        data.noDiffuse = false;
        data.alpha = 0.3f;
        data.noAlpha = false;
        data.shininess = r.shininess;
        data.noShininess = !r.haveShininess;
        VagMaterial m(data, 1);
        // The tint is mixed in with a share of 0.25. Red becomes 0.2 * 0.75 + 1 * 0.25 = 0.4,
        // green 0.4 * 0.75 = 0.3 and blue 0.8 * 0.75 = 0.6.
        m.setTint(1, 0, 0, 0.25f);
        // The override replaces the material's own alpha of 0.3 and is not multiplied with it: 0.6
        // is read back, not 0.18.
        m.setAlphaOverride(0.6f);
        m.compile();
        ASSERT_GT(m.displayList, 0);
        m.apply();
        float ambient[4], diffuse[4], shininess = -1;
        glGetMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        EXPECT_NEAR(ambient[0], 0.2f, 1e-5f);  // the default
        EXPECT_NEAR(diffuse[0], 0.4f, 1e-5f);
        EXPECT_NEAR(diffuse[1], 0.3f, 1e-5f);
        EXPECT_NEAR(diffuse[2], 0.6f, 1e-5f);
        EXPECT_NEAR(diffuse[3], 0.6f, 1e-5f);
        EXPECT_NEAR(shininess, r.expectShininess, 1e-5f);
        EXPECT_EQ(vagCurrentMaterial, &m);
        // m is destroyed at the end of each round, so it must stop being the current material
        // first. The global pointer would otherwise refer to a dead object.
        VagReleaseCurrentMaterial();
    }
    VaMDMaterial plain;
    VagMaterial unlit(plain, 2);
    unlit.lit = false;
    // Neither the data nor an override gives an alpha here, and the result is fully opaque.
    EXPECT_EQ(unlit.flatAlphaByte(), 255);
    unlit.setAlphaOverride(0.5f);
    // 0.5 * 255 is 127.5, which is rounded up to 128 and not cut off to 127.
    EXPECT_EQ(unlit.flatAlphaByte(), 128);
    unlit.setAlphaOverride(1.5f);  // clamped, not wrapped
    EXPECT_EQ(unlit.flatAlphaByte(), 255);
}

TEST_F(VagDrawTest, AtMostSevenLights)
{
    // Lights are switched off first so that the checks below see just what enableLights did.
    for (int i = 0; i < 8; ++i) glDisable(GLenum(GL_LIGHT0 + i));
    VagModel model;
    // Nine lights are on, two more than are used. GL_LIGHT7 must stay off although OpenGL has it.
    for (int i = 0; i < 9; ++i) {
        auto* l = new VagLight;
        l->on = true;
        l->intensity = 2;
        l->attributes.append(new VaLightDiffuseAttr(0.5f, 0.5f, 0.5f));
        l->attributes.append(new VaLightAttenuationAttr(1, 0.1f, 0.01f));
        model.lights.push_back(l);
    }
    model.enableLights();
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(glIsEnabled(GLenum(GL_LIGHT0 + i)));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT7));
    ASSERT_TRUE(vtMessages.topIsWarning());
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "Too many lights are on.  Ignoring extra lights.");
    // Two lights are left over, yet there is one warning and not one for each.
    EXPECT_FALSE(vtMessages.top()->hasNext());
    float diffuse[4], quadratic = -1, linear = -1;
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glGetLightfv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, &quadratic);
    glGetLightfv(GL_LIGHT0, GL_LINEAR_ATTENUATION, &linear);
    // The colour is multiplied by the intensity, 0.5 * 2 = 1.
    EXPECT_FLOAT_EQ(diffuse[0], 1);
    EXPECT_FLOAT_EQ(diffuse[3], 1);
    EXPECT_FLOAT_EQ(linear, 0.1f);
    EXPECT_FLOAT_EQ(quadratic, 0);

    VagLight off;  // an off light touches nothing
    off.attributes.append(new VaLightDiffuseAttr(0.1f, 0.1f, 0.1f));
    off.enable(7);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT7));
    // glLight stays at -1 although an index was passed, which shows that the light was not tied to
    // an OpenGL light.
    EXPECT_EQ(off.glLight, -1);
}

}  // namespace
