// Render elements drawn with an off-screen OpenGL context: the triangles each
// kind sends and when it binds its material.
#include "drawable/VagBody.h"
#include "drawable/VagMaterial.h"
#include "drawable/VagRenderElement.h"

#include "model/VaModelData.h"
#include "testing/GLContext.h"
#include "toolkit/VtMessage.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Draws render elements through fixed-function OpenGL and counts the triangles that come out, so
// no pixel has to be read. SetUp gives identity matrices, which makes vertex coordinates clip
// coordinates: shapes must stay within -1 to 1 or clipping changes the counts. A drawing test
// binds the body's arrays, applies a material, then wraps the draw call in feedbackTriangles and
// compares vagCurrentMaterial to see whether the element bound its own.
class VagRenderDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FENWIX_REQUIRE_GL(gl, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Culled faces leave nothing in the feedback buffer, so with culling on the counts would
        // depend on winding.
        glDisable(GL_CULL_FACE);
    }
    void TearDown() override
    {
        // The context is a member and outlives TearDown, so the material is released while it
        // still exists.
        VagReleaseCurrentMaterial();
        vtMessages.clear();
    }
    fenwix_test::GLContext gl;
};

VaMDMaterial glowing(const char* name)
{
    VaMDMaterial m;
    m.name = name;
    m.emission[0] = 1;
    m.noEmission = m.noAmbient = m.noDiffuse = m.noSpecular = false;
    return m;
}

// Triangles sent while drawing, counted in feedback mode.
template <class Draw>
int feedbackTriangles(Draw draw)
{
    std::vector<GLfloat> buffer(4096);
    // OpenGL wants the buffer named before feedback mode is entered. GL_3D writes three floats per
    // vertex, so a triangle takes 1 + 1 + 9 = 11 of the 4096.
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of floats written, or a negative number on
    // overflow; the loop then does not run and the result is 0.
    const int n = glRenderMode(GL_RENDER);
    int triangles = 0;
    for (int i = 0; i < n;) {
        const int token = int(buffer[size_t(i++)]);
        if (token == GL_POLYGON_TOKEN) {
            const int corners = int(buffer[size_t(i++)]);
            // Counting corners minus two gives the same total however the geometry is split: one
            // quad counts 2, as do two triangles.
            triangles += corners - 2;
            i += 3 * corners;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            i += 6;
        } else {
            i += 3;
        }
    }
    return triangles;
}

void bindArrays(VagBodyVertexArrays& a)
{
    // OpenGL keeps the bare pointers, so the arrays must not be resized or freed between this call
    // and the last draw.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, a.positions.data());
    glNormalPointer(GL_FLOAT, 0, a.normals.data());
}

void unbindArrays()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

}  // namespace

TEST_F(VagRenderDrawTest, KindsSendTheirTrianglesAndBindOnlyWhenAsked)
{
    VagMaterial red(glowing("red"), 0);
    VagMaterial other(glowing("other"), 1);
    VagBody body;
    auto vertex = [&](float x, float y) {
        auto* v = new VagVertex(VtPoint(x, y, 0));
        body.vertices.push_back(v);
        return v;
    };
    auto* quad = new VagPolygon;
    quad->setVertices({vertex(-0.5f, -0.5f), vertex(0.5f, -0.5f), vertex(0.5f, 0.5f), vertex(-0.5f, 0.5f)});
    quad->material = &red;
    body.addElement(quad);
    body.opaqueList.push_back(quad);
    auto* mesh = new VagTMesh;
    mesh->setVertices({vertex(-0.4f, -0.4f), vertex(0.4f, -0.4f), vertex(-0.4f, 0.4f), vertex(0.4f, 0.4f),
                       vertex(0, 0.6f)},
                      {});
    body.addElement(mesh);
    body.opaqueList.push_back(mesh);
    VagRenderDataRefresh refresh;
    body.rebuildRenderData(refresh);
    VagBodyRenderData& d = *body.renderData;
    ASSERT_EQ(d.elements.size(), 2u);
    // The mesh comes first although the quad was listed first: the polygon group is emitted after
    // it.
    Vag_BodyRenderElement* meshElement = d.elements[0].get();
    Vag_BodyRenderElement* quadElement = d.elements[1].get();

    bindArrays(d.arrays);
    // Making another material current first is what shows whether a draw call binds: it stays
    // after drawSmooth(false) and gives way to red after drawFlat().
    other.apply();
    EXPECT_EQ(feedbackTriangles([&] { quadElement->drawSmooth(false); }), 2);
    EXPECT_EQ(vagCurrentMaterial, &other);
    EXPECT_EQ(feedbackTriangles([&] { quadElement->drawFlat(); }), 2);
    EXPECT_EQ(vagCurrentMaterial, &red);
    // A mesh without a material draws with the current one.
    other.apply();
    // The strip of 5 vertices gives 5 - 2 = 3 triangles.
    EXPECT_EQ(feedbackTriangles([&] { meshElement->drawSmooth(true); }), 3);
    EXPECT_EQ(feedbackTriangles([&] { meshElement->drawFlat(); }), 3);
    EXPECT_EQ(vagCurrentMaterial, &other);
    unbindArrays();
}

TEST_F(VagRenderDrawTest, AnimatedGeometryDrawsNothingFlatUntilFilled)
{
    VagBody body;
    VagBodyRenderData data;
    VagAnimatedGeoRenderElement element;
    element.arrays = &data.arrays;
    element.vertices = &body.vertices;
    // No indices or flat vertices have been set on the element, so the draw must cope with empty
    // arrays and send nothing.
    EXPECT_EQ(feedbackTriangles([&] { element.drawFlat(); }), 0);
}
