// Picking bodies in the off-screen context: hits and depths, empty spots,
// a restored projection, selection-buffer overflow, stray names, record
// growth and the flat colour with alpha.
#include "drawable/VagAnim.h"
#include "drawable/VagPicker.h"

#include "testing/GLContext.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace {

// The eye looks down the negative z axis through a 64 by 64 viewport, with the near plane at 1 and
// the far plane at 10. Pixel (32, 32) therefore sees geometry around x = y = 0, and depths must
// lie between z = -1 and z = -10 to be drawn.
void setUpView()
{
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void quad(float half, float z)
{
    glBegin(GL_QUADS);
    glVertex3f(-half, -half, z);
    glVertex3f(half, -half, z);
    glVertex3f(half, half, z);
    glVertex3f(-half, half, z);
    glEnd();
}

void projection(float out[16]) { glGetFloatv(GL_PROJECTION_MATRIX, out); }

TEST(AnimPick, HitsDepthsAndProjection)
{
    fenwix_test::GLContext gl;
    FENWIX_REQUIRE_GL(gl, 64, 64);
    setUpView();
    float before[16], after[16];
    projection(before);
    VagBody nearBody, farBody;
    VagAnim anim;
    VagPicker& picker = vagPicker;

    picker.drawing.push_front(&anim);
    picker.beginPick(32, 32);
    EXPECT_TRUE(picker.picking());
    picker.beginPick(10, 10);  // nested: ignored
    // The value returned by addBody is the selection name, so it has to be loaded before the
    // body's geometry is drawn. With this projection z = -5 gives a window depth of 10/9 * (1 -
    // 1/5) = 0.89, and z = -2 gives 0.56.
    glLoadName(GLuint(picker.addBody(&farBody)));
    quad(1.0f, -5);
    glLoadName(GLuint(picker.addBody(&nearBody)));
    quad(0.2f, -2);
    glLoadName(999999);  // a stray name of some other drawable
    quad(0.2f, -3);
    picker.endPick();
    picker.drawing.pop_front();
    EXPECT_FALSE(picker.picking());
    picker.endPick();  // unbalanced: ignored

    std::vector<VagPickAnimBody> hits = picker.hits();
    // The quad at z = -3 also covers the pick point, but its name belongs to no record and yields
    // no hit. The two real hits come back in the order the bodies were added, not sorted by depth.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].body, &farBody);
    EXPECT_EQ(hits[1].body, &nearBody);
    EXPECT_EQ(hits[0].anim, &anim);
    EXPECT_LT(hits[1].depth, hits[0].depth);
    EXPECT_GT(hits[1].depth, 0.0f);
    EXPECT_LT(hits[0].depth, 1.0f);
    projection(after);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(before[i], after[i]) << i;

    // An empty spot; the names start again from 0.
    picker.beginPick(2, 2);
    EXPECT_EQ(picker.addBody(&nearBody), 0);
    glLoadName(0);
    quad(0.2f, -2);
    picker.endPick();
    EXPECT_TRUE(picker.hits().empty());
}

TEST(AnimPick, OverflowGivesNoHits)
{
    fenwix_test::GLContext gl;
    FENWIX_REQUIRE_GL(gl, 64, 64);
    setUpView();
    VagBody body;
    vagPicker.beginPick(32, 32);
    glBegin(GL_POINTS);
    glEnd();
    // A selection record with a single name takes four values (name count, two depths, name), so
    // these hits ask for 52000 values. When they do not fit, GL reports no usable count, and the
    // picker must answer with no hits instead of a partial list.
    for (int i = 0; i < 13000; ++i) {
        glLoadName(GLuint(vagPicker.addBody(&body)));
        glBegin(GL_POINTS);
        glVertex3f(0, 0, -2);
        glEnd();
    }
    vagPicker.endPick();
    EXPECT_TRUE(vagPicker.hits().empty());
    EXPECT_EQ(vagPicker.hitCount, 0);
}

TEST(AnimPick, RecordsGrowByTwentyFive)
{
    fenwix_test::GLContext gl;
    FENWIX_REQUIRE_GL(gl, 64, 64);
    setUpView();
    VagPicker picker;
    VagBody body;
    EXPECT_EQ(picker.records.size(), 250u);
    EXPECT_EQ(picker.addBody(&body), -1);  // outside a pick
    picker.beginPick(32, 32);
    // Adding the same body again takes a new record. The 251st call finds the initial 250 full and
    // grows them by 25 to 275; endPick then trims the vector to the 251 in use.
    for (int i = 0; i < 251; ++i) picker.addBody(&body);
    EXPECT_EQ(picker.records.size(), 275u);
    picker.endPick();
    EXPECT_EQ(picker.records.size(), 251u);
}

TEST(AnimPick, FlatColorWithAlpha)
{
    fenwix_test::GLContext gl;
    FENWIX_REQUIRE_GL(gl, 64, 64);
    // Alpha goes through a byte: 0.5 * 255 = 127.5 becomes 128. The value 1.002 would round to
    // 256, beyond a byte, so it has to be clamped first, as does the negative one.
    struct Case {
        float a;
        float alpha;
    } cases[] = {{0.5f, 128.0f / 255}, {1.002f, 1.0f}, {-0.2f, 0.0f}};
    for (const Case& c : cases) {
        VagSetFlatColorRGBA(1, 0, 0, c.a);
        float color[4];
        glGetFloatv(GL_CURRENT_COLOR, color);
        EXPECT_FLOAT_EQ(color[0], 1.0f);
        EXPECT_FLOAT_EQ(color[1], 0.0f);
        EXPECT_FLOAT_EQ(color[2], 0.0f);
        EXPECT_NEAR(color[3], c.alpha, 1e-6f) << c.a;
    }
}

}  // namespace
