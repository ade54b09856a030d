/*
 * Checks overlay drawing, depth offset, matrix helpers and arrows. Stub drawables record the GL
 * state they see while being drawn, so a test can compare the state inside the callback with the
 * state left behind afterwards. Arrow tests go through drawArrow(), which captures the vertices GL
 * would have rasterised, and toObject() turns their window positions back into object units. Line
 * width, text hooks and the current area outlive a test, so the tests that change them put them
 * back.
 */
#include "drawing/VgDrawable.h"

#include "drawing/VgDrawingArea.h"
#include "drawing/VgGL.h"
#include "support/DrawingTestSupport.h"
#include "support/RecordingArea.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using drawing_test::GLTest;
using drawing_test::Primitive;
using drawing_test::RecordingArea;

namespace {

// Records the flag it was drawn with and the projection it saw.
class StubDrawable : public VgDrawable {
public:
    void draw(int moreFollow) override
    {
        flags.push_back(moreFollow);
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        depthTestOn = glIsEnabled(GL_DEPTH_TEST);
    }
    // Gets one entry per draw() call, so an empty list proves that the drawable was skipped.
    std::vector<int> flags;
    float projection[16] = {};
    // Starts as true, so that false can only come from a draw() that ran with the depth test off.
    bool depthTestOn = true;
};

} // namespace

TEST(VgDrawable, PrintOnNamesTheDrawable)
{
    StubDrawable d;
    EXPECT_EQ(uint64_t(0x98123), d.typeTag);
    std::ostringstream os;
    d.printOn(os);
    EXPECT_EQ("drawable name = [NULL]", os.str());
    d.name = "gizmo";
    os.str("");
    d.printOn(os);
    EXPECT_EQ("drawable name = [gizmo]", os.str());
}

TEST_F(GLTest, OverlaysDrawVisibleDrawablesInAPixelProjection)
{
    RecordingArea area("A", 640, 480);
    StubDrawable a, hidden, b, c;
    hidden.hidden = true;
    VtList<VgDrawable*> list;
    for (VgDrawable* d : {static_cast<VgDrawable*>(&a), static_cast<VgDrawable*>(&hidden),
                          static_cast<VgDrawable*>(&b), static_cast<VgDrawable*>(&c)})
        list.append(d);
    glEnable(GL_DEPTH_TEST);
    VgDrawOverlays(area, list);

    // The flag tells a drawable whether another one follows: a and b get 1, c as the last gets 0.
    EXPECT_EQ(std::vector<int>{1}, a.flags);
    EXPECT_TRUE(hidden.flags.empty());
    EXPECT_EQ(std::vector<int>{1}, b.flags);
    EXPECT_EQ(std::vector<int>{0}, c.flags);
    EXPECT_FALSE(a.depthTestOn);
    // Column-major ortho: x scale 2 / 640, offset -(639.5 - 0.5) / 640.
    EXPECT_FLOAT_EQ(2.0f / 640.0f, a.projection[0]);
    // The edges are -0.5 and 639.5, so x = 0 lands on -639 / 640, which a 640-pixel viewport maps
    // to 0.5, the centre of the first pixel.
    EXPECT_FLOAT_EQ(-(639.5f + -0.5f) / 640.0f, a.projection[12]);
    EXPECT_FLOAT_EQ(2.0f / 480.0f, a.projection[5]);
    EXPECT_FLOAT_EQ(-(479.5f + -0.5f) / 480.0f, a.projection[13]);

    // The overlay pass has to undo its own changes: depth test on again, model-view mode selected
    // and no push left open on either stack.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(VgModelViewMode, VgGetMatrixMode());
    EXPECT_EQ(0, VgGetPushCount(VgModelViewMode));
    EXPECT_EQ(0, VgGetPushCount(VgProjectionMode));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// With nothing visible the pass must not even set up its projection. The translation by 1 in x,
// element 12 of the matrix, and the unusual matrix mode would reveal it.
TEST_F(GLTest, AllHiddenOverlaysChangeNothing)
{
    RecordingArea area("A", 640, 480);
    StubDrawable a;
    a.hidden = true;
    VtList<VgDrawable*> list;
    list.append(&a);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    VgDrawOverlays(area, list);
    EXPECT_TRUE(a.flags.empty());
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    EXPECT_EQ(1.0f, p[12]);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(GL_PROJECTION, mode);
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(GLTest, ModelViewProjectionIsModelViewThenProjection)
{
    VgSetMatrixMode(VgProjectionMode);
    VgLoadIdentity();
    VgSetOrtho(-2, 2, -1, 1, -10, 10);
    VgSetMatrixMode(VgModelViewMode);
    VgLoadIdentity();
    VgTranslate(1, 0, 0);
    VtCoordSystem mvp;
    // In the opposite order the translation would follow the projection's scaling, and x would
    // come out as 1 instead of 0.5.
    VgGetModelViewProjectionMatrix(mvp);
    VtPoint p(0, 0, 0);
    VtCoordSystemTransformPointInPlace(p, mvp); // (1, 0, 0) in clip space: x = 0.5
    EXPECT_FLOAT_EQ(0.5f, p.x);
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    EXPECT_EQ(1.0f, mv[12]);
    EXPECT_EQ(0, VgGetPushCount(VgModelViewMode));
}

// The expected shift is -64 * units / 2^bits, with bits limited to 16. With 8 bits and 2 units
// that is -128 / 256 = -0.5, which takes the entry from 5 to 4.5.
TEST(VgDrawable, DepthOffsetUsesAtMostSixteenBits)
{
    struct Case {
        bool withArea;
        int bits;
        int units;
        float dz;
    } cases[] = {
        {true, 24, 1, -64.0f / 65536.0f},
        {true, 8, 2, -128.0f / 256.0f},
        {true, -1, 1, -64.0f / 65536.0f}, // unset bits count as 16
        {false, 0, 1, -64.0f / 65536.0f}, // so does no area
    };
    for (const Case& c : cases) {
        RecordingArea area("A", 10, 10);
        area.depthBits = c.bits;
        VgCurrentDrawingArea = c.withArea ? &area : nullptr;
        VtCoordSystem m(1.0f);
        m.m[3][2] = 5.0f;
        VgApplyDepthOffset(m, c.units);
        EXPECT_FLOAT_EQ(5.0f + c.dz, m.m[3][2]) << c.bits;
        // The area dies at the end of this round, so the global pointer must not keep its address.
        VgCurrentDrawingArea = nullptr;
    }
}

namespace {
std::vector<Primitive> drawArrow(const VgArrow& arrow)
{
    // Identity projection over a 64-pixel viewport: window = (x + 1) * 32.
    VgSetMatrixMode(VgProjectionMode);
    VgLoadIdentity();
    VgSetOrtho(-20, 20, -20, 20, -20, 20);
    VgSetMatrixMode(VgModelViewMode);
    VgLoadIdentity();
    return drawing_test::captureFeedback([&] { arrow.draw(); });
}
// Undoes the projection of drawArrow(), 40 units over 64 pixels: window 48 gives 48 / 64 * 40 - 20
// = 10. It holds only for a viewport 64 pixels wide.
float toObject(float window) { return window / 64.0f * 40.0f - 20.0f; }
} // namespace

TEST_F(GLTest, ArrowWithHeadHasShaftToEightTenthsAndApexAtTheEnd)
{
    VgArrow arrow = {10.0f, VtPoint(0, 0, 0), VtPoint(10, 0, 0), 0.5f, nullptr, 1, 0,
                     VtPoint(10, 0, 0)};
    auto prims = drawArrow(arrow);
    // GL may split the quads into triangles: sort the vertices by place.
    ASSERT_GE(drawing_test::countKind(prims, GL_POLYGON_TOKEN), 10);
    float shaftMaxX = -100, apexX = -100, shaftWidth = 0, headWidth = 0;
    for (auto& p : prims) {
        for (auto& v : p.vertices) {
            float x = toObject(v[0]), y = std::fabs(toObject(v[1]));
            apexX = std::max(apexX, x);
            // The limit of 9.9 leaves out the tip at 10, so the largest remaining x is where the
            // shaft ends, 8 for a length of 10.
            if (x < 9.9f) shaftMaxX = std::max(shaftMaxX, x);
            // Vertices at x = 0 belong to the start of the shaft and give its half width, 0.5. The
            // maximum over the whole arrow is that of the head, 4 * 0.5 = 2.
            if (std::fabs(x) < 1e-3f) shaftWidth = std::max(shaftWidth, y);
            headWidth = std::max(headWidth, y);
        }
    }
    EXPECT_NEAR(8.0f, shaftMaxX, 1e-3);
    EXPECT_NEAR(10.0f, apexX, 1e-3);
    EXPECT_NEAR(4.0f * shaftWidth, headWidth, 1e-3);
    EXPECT_NEAR(0.5f, shaftWidth, 1e-3);
}

TEST_F(GLTest, ArrowWithLineShaftDrawsOneLineAndNoPolygon)
{
    VgArrow arrow = {5.0f, VtPoint(1, 1, 0), VtPoint(1, 6, 0), 0.5f, nullptr, 0, 2,
                     VtPoint(0, 5, 0)};
    auto prims = drawArrow(arrow);
    EXPECT_EQ(1, drawing_test::countKind(prims, GL_LINE_TOKEN));
    EXPECT_EQ(0, drawing_test::countKind(prims, GL_POLYGON_TOKEN));
    // Drawing the arrow leaves its line width of 2 set, hence the reset to 1 below.
    EXPECT_EQ(2, VgGetLineWidth());
    VgSetLineWidth(1);
}

TEST_F(GLTest, ArrowAlongTheDegenerateDirectionStaysFinite)
{
    VtPoint d(1, -1, -1);
    VgArrow arrow = {1.7f, VtPoint(0, 0, 0), d, 0.25f, nullptr, 1, 0, d};
    auto prims = drawArrow(arrow);
    ASSERT_GE(drawing_test::countKind(prims, GL_POLYGON_TOKEN), 10);
    for (auto& p : prims)
        for (auto& v : p.vertices) {
            // A division by a zero length while the arrow's cross directions are built would show
            // up here as infinity or NaN.
            EXPECT_TRUE(std::isfinite(v[0]));
            EXPECT_TRUE(std::isfinite(v[1]));
        }
}

TEST_F(GLTest, ArrowLabelGoesToTheTextHookAtTheEnd)
{
    // Static, because a lambda can become a plain function pointer only if it captures nothing.
    static const void* drawn = nullptr;
    VgSetTextHooks(VgTextHooks{[](const void* t) { drawn = t; }, nullptr, nullptr, nullptr,
                               nullptr, nullptr});
    VgArrow arrow = {1.0f, VtPoint(0, 0, 0), VtPoint(0, 1, 0), 0.1f, "Y", 0, 1, VtPoint(0, 1, 0)};
    arrow.draw();
    EXPECT_STREQ("Y", static_cast<const char*>(drawn));
    float x, y, z;
    VgGetRasterPos(&x, &y, &z);
    // The label is placed by the raster position, which must be the arrow's end point (0, 1, 0).
    EXPECT_EQ(1.0f, y);
    VgSetTextHooks(VgTextHooks{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    VgSetLineWidth(1);
}
