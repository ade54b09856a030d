/*
 * Checks the thin layer over fixed-function GL: matrix stacks, state setters, colour override,
 * viewport, small shapes, error reports and text hooks. Most tests set something through the layer
 * and then ask GL itself, which shows whether the layer's own record and GL agree.
 * UnitQuadReadsBackAsDrawn combines several settings and judges them by the pixels that result.
 * Settings such as the colour override, the colour mask and the text hooks outlast a test, so the
 * tests that change them restore them at the end.
 */
#include "drawing/VgGL.h"

#include "support/DrawingTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using drawing_test::GLTest;
using drawing_test::readPixel;

namespace {

// The translation sits in row 3, elements 12 to 14 in memory, just where GL's column-major layout
// has it. That is why matrices can be compared with GL's without transposing.
VtCoordSystem translation(float x, float y, float z)
{
    VtCoordSystem m(1.0f);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

void expectMatrix(const VtCoordSystem& expected, int mode)
{
    float got[16];
    glGetFloatv(mode == 0 ? GL_MODELVIEW_MATRIX : GL_PROJECTION_MATRIX, got);
    // Exact comparison is right here, as the matrices are stored and restored, not computed.
    // ASSERT leaves only this helper; the calling test goes on.
    for (int i = 0; i < 16; ++i) ASSERT_EQ((&expected.m[0][0])[i], got[i]) << "element " << i;
}

} // namespace

TEST_F(GLTest, ModelViewPushesBeyondTheHardwareStackRestoreEveryMatrix)
{
    VgSetMatrixMode(VgModelViewMode);
    GLint maxDepth = 0;
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &maxDepth);
    ASSERT_GE(maxDepth, 32);
    for (int i = 0; i < 40; ++i) {
        // Gives each level its own matrix, (5, 10, -5) at i = 5 for example, so that a pop
        // restoring the wrong level is noticed.
        VgLoadMatrix(translation(float(i), float(2 * i), float(-i)));
        uint16_t count = VgPushMatrix();
        EXPECT_EQ(i + 1, count);
    }
    // With a GL stack of 32 entries, 31 pushes fit beside the current matrix. The other 40 - 31 =
    // 9 have to be kept by the layer, without a GL error.
    EXPECT_EQ(32, VgGetMatrixStackDepth(VgModelViewMode)); // 1 + 31 pushes on GL
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    EXPECT_EQ(40, VgGetPushCount(VgModelViewMode));
    for (int i = 39; i >= 0; --i) {
        VgLoadIdentity(); // whatever is current, the pop must bring back push i
        VgPopMatrix(0);
        expectMatrix(translation(float(i), float(2 * i), float(-i)), 0);
    }
    EXPECT_EQ(1, VgGetMatrixStackDepth(VgModelViewMode));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// Unlike the model-view stack, the projection stack gets no extension from the layer. With 32
// entries, 31 pushes succeed and 9 overflow; on the way back 31 pops succeed and 9 underflow.
TEST_F(GLTest, ProjectionPushesUseGLsStackAndOverflowAsGLErrors)
{
    GLint maxDepth = 0;
    glGetIntegerv(GL_MAX_PROJECTION_STACK_DEPTH, &maxDepth);
    ASSERT_LT(maxDepth, 41) << "this test expects a projection stack below 41 entries";
    VgSetMatrixMode(VgProjectionMode);
    int overflows = 0;
    for (int i = 0; i < 40; ++i) {
        VgPushMatrix();
        // The error is read after each push because GL keeps a repeated error as a single flag
        // until it is fetched.
        overflows += glGetError() == GL_STACK_OVERFLOW;
    }
    EXPECT_EQ(40 - (maxDepth - 1), overflows);
    int underflows = 0;
    for (int i = 0; i < 40; ++i) {
        VgPopMatrix(0);
        underflows += glGetError() == GL_STACK_UNDERFLOW;
    }
    EXPECT_EQ(40 - (maxDepth - 1), underflows);
    EXPECT_EQ(0, VgGetPushCount(VgProjectionMode));
    VgSetMatrixMode(VgModelViewMode);
}

TEST_F(GLTest, PopWithoutPushChangesNothing)
{
    VgSetMatrixMode(VgModelViewMode);
    VgLoadMatrix(translation(1, 2, 3));
    // Two pops show that the count stops at 0. Had it gone negative, the push below would not
    // return 1.
    VgPopMatrix(0);
    VgPopMatrix(0);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    EXPECT_EQ(0, VgGetPushCount(VgModelViewMode));
    expectMatrix(translation(1, 2, 3), 0);
    // A later push and pop still work on GL's stack.
    EXPECT_EQ(1, VgPushMatrix());
    VgPopMatrix(0);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// Each block first sets a valid value and then passes a code outside the table. The earlier value
// must survive both in GL and in the layer's record.
TEST_F(GLTest, CodesOutsideTheirTablesLeaveGLUntouched)
{
    VgSetMatrixMode(VgModelViewMode);
    VgSetMatrixMode(7);
    EXPECT_EQ(VgModelViewMode, VgGetMatrixMode());
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(GL_MODELVIEW, mode);

    VgSetBlendFunc(VgBlendSrcAlpha, VgBlendOneMinusSrcAlpha);
    VgSetBlendFunc(12, -1);
    GLint src = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    EXPECT_EQ(GL_SRC_ALPHA, src);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));

    VgSetDepthFunc(VgDepthGequal);
    VgSetDepthFunc(8);
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(GL_GEQUAL, func);

    VgSetPolygonMode(VgLineMode);
    VgSetPolygonMode(3);
    EXPECT_EQ(VgLineMode, VgGetPolygonMode());

    // The lights are numbered 0 to 7, so 8 is the first number outside.
    VgEnableLight(8);
    EXPECT_FALSE(VgIsLightEnabled(8));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST(VgGLDeathTest, InvalidStackDepthModeAborts)
{
    // EXPECT_DEATH runs the call in a child process, so the abort does not end the test run, and
    // matches the text against what the child prints to stderr.
    EXPECT_DEATH(VgGetMatrixStackDepth(3), "Invalid mode.");
}

// Colours hold red in the lowest byte and alpha in the highest. The bits under the mask are
// replaced after alpha has been merged in: alpha 128 with mask 0xFF000000 and bits 0x3F000000
// becomes 63. In the third case the mask covers red, which turns from 0 into 128.
TEST_F(GLTest, SetColorAppliesTheOverrideToAlphaAndTurnsLightingOff)
{
    struct Case {
        uint32_t color;
        int alpha;
        uint32_t mask;
        uint32_t bits;
        int r, g, b, a;
    } cases[] = {
        {0x0000FF, 128, 0, 0, 255, 0, 0, 128},
        {0x0000FF, 128, 0xFF000000u, 0x3F000000u, 255, 0, 0, 63},
        {0x00FF00, 255, 0x0000FFu, 0x000080u, 128, 255, 0, 255},
        {0xFF0000, 10, 0x00FF0000u, 0, 0, 0, 0, 10},
    };
    for (const Case& c : cases) {
        // Switched on in each round, so that every VgSetColor() call has to turn it off itself.
        glEnable(GL_LIGHTING);
        VgSetColorOverride(c.mask, c.bits);
        VgSetColor(c.color, c.alpha);
        GLfloat current[4];
        glGetFloatv(GL_CURRENT_COLOR, current);
        // GL returns the colour as floats from 0 to 1; scaling and rounding recovers the byte.
        EXPECT_EQ(c.r, int(std::lround(current[0] * 255))) << std::hex << c.color;
        EXPECT_EQ(c.g, int(std::lround(current[1] * 255))) << std::hex << c.color;
        EXPECT_EQ(c.b, int(std::lround(current[2] * 255))) << std::hex << c.color;
        EXPECT_EQ(c.a, int(std::lround(current[3] * 255))) << std::hex << c.color;
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    }
    VgSetColorOverride(0, 0);
    EXPECT_EQ(0x80FFFFFFu, VgApplyColorOverride(0x80FFFFFFu));
}

TEST_F(GLTest, ClearColorIgnoresTheOverride)
{
    // This override would turn every colour into 0, so the green read back below proves that the
    // clear colour bypasses it.
    VgSetColorOverride(0xFFFFFFFFu, 0);
    VgSetClearColor(0xFF00FF00u);
    VgSetColorOverride(0, 0);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(0.0f, clear[0]);
    EXPECT_FLOAT_EQ(1.0f, clear[1]);
    EXPECT_FLOAT_EQ(1.0f, clear[3]);
}

// One and zero amount to a plain copy, so blending is switched off for that pair, though the
// factors still reach GL. The other pairs switch it on.
TEST_F(GLTest, BlendFunctionTable)
{
    struct Case {
        int src, dst;
        bool enabled;
        GLenum glSrc, glDst;
    } cases[] = {
        {VgBlendOne, VgBlendZero, false, GL_ONE, GL_ZERO},
        {VgBlendOne, VgBlendOne, true, GL_ONE, GL_ONE},
        {VgBlendSrcAlpha, VgBlendOneMinusSrcAlpha, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {VgBlendDstColor, VgBlendConstantColor, true, GL_DST_COLOR, GL_CONSTANT_COLOR},
        {VgBlendSrcAlphaSaturate, VgBlendOneMinusDstAlpha, true, GL_SRC_ALPHA_SATURATE,
         GL_ONE_MINUS_DST_ALPHA},
    };
    for (const Case& c : cases) {
        VgSetBlendFunc(c.src, c.dst);
        GLint src = -1, dst = -1;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        EXPECT_EQ(c.enabled, bool(glIsEnabled(GL_BLEND))) << c.src << "," << c.dst;
        EXPECT_EQ(GLint(c.glSrc), src) << c.src << "," << c.dst;
        EXPECT_EQ(GLint(c.glDst), dst) << c.src << "," << c.dst;
    }
}

TEST_F(GLTest, ColorMaskTakesBlueSecond)
{
    // The arguments go red, blue, green, alpha, while GL reports red, green, blue, alpha. The
    // false in second place therefore appears at index 2.
    VgSetColorMask(true, false, true, true);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0]);
    EXPECT_TRUE(mask[1]);
    EXPECT_FALSE(mask[2]);
    EXPECT_TRUE(mask[3]);
    VgSetColorMask(true, true, true, true);
}

TEST_F(GLTest, ViewportUsesInclusiveBounds)
{
    // The bounds name the first and last pixel, so 0 to 639 is 640 wide. VgGetViewport() converts
    // back with 0 + 640 - 1 = 639.
    VgSetViewport(0, 639, 0, 479);
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(0, v[0]);
    EXPECT_EQ(0, v[1]);
    EXPECT_EQ(640, v[2]);
    EXPECT_EQ(480, v[3]);
    int x0, x1, y0, y1;
    VgGetViewport(&x0, &x1, &y0, &y1);
    EXPECT_EQ(0, x0);
    EXPECT_EQ(639, x1);
    EXPECT_EQ(0, y0);
    EXPECT_EQ(479, y1);
    int64_t w, h;
    VgGetViewportSize(&w, &h);
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
}

TEST_F(GLTest, CircleIsA32VertexLineLoop)
{
    VgSetOrtho2D(-1.0f, 1.0f, -1.0f, 1.0f); // window = (x + 1) * 32
    auto prims = drawing_test::captureFeedback([] { VgDrawCircle(0.0f, 0.0f, 1.0f); });
    // A closed loop of 32 vertices comes back as 32 line segments, the closing one included.
    ASSERT_EQ(32u, prims.size());
    EXPECT_NEAR(64.0f, prims[0].vertices[0][0], 1e-3);
    EXPECT_NEAR(32.0f, prims[0].vertices[0][1], 1e-3);
    // Vertices are 360 / 32 = 11.25 degrees apart, so number 8 is at 90 degrees: (0, 1), or (32,
    // 64) in the window.
    EXPECT_NEAR(32.0f, prims[8].vertices[0][0], 1e-3);
    EXPECT_NEAR(64.0f, prims[8].vertices[0][1], 1e-3);
    // The loop closes on the first vertex.
    EXPECT_NEAR(64.0f, prims[31].vertices[1][0], 1e-3);
    EXPECT_EQ(0, VgIsInsideBegin());
}

TEST_F(GLTest, LookAtMatrixEqualsWhatLookAtMultiplies)
{
    struct Case {
        float eye[3], centre[3], roll;
    } cases[] = {
        {{0, 0, 5}, {0, 0, 0}, 0},
        {{3, 2, 5}, {-1, 0.5f, 0}, 30},
        {{-4, 1, -2}, {1, 1, 1}, -75},
    };
    for (const Case& c : cases) {
        VgSetMatrixMode(VgModelViewMode);
        // From the identity, the matrix GL holds after VgLookAt() is the look-at matrix alone and
        // can be compared directly. The small tolerance allows for different rounding.
        VgLoadIdentity();
        VgLookAt(c.eye[0], c.eye[1], c.eye[2], c.centre[0], c.centre[1], c.centre[2], c.roll);
        float gl[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, gl);
        VtCoordSystem mine;
        VgLookAtMatrix(mine, c.eye[0], c.eye[1], c.eye[2], c.centre[0], c.centre[1], c.centre[2],
                       c.roll);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(gl[i], (&mine.m[0][0])[i], 1e-5) << i;
    }
}

TEST_F(GLTest, RasterPositionIsTheRecordedOne)
{
    VgSetRasterPos3(1, 2, 3);
    // The two-coordinate form has to reset z to 0, not keep the 3 from the call before.
    VgSetRasterPos2(5, 7);
    float x, y, z;
    VgGetRasterPos(&x, &y, &z);
    EXPECT_EQ(5.0f, x);
    EXPECT_EQ(7.0f, y);
    EXPECT_EQ(0.0f, z);
}

TEST_F(GLTest, ErrorReportsPrintEveryPendingError)
{
    testing::internal::CaptureStderr();
    // No error is pending here, so this call must print nothing; the captured text below holds
    // only the line for "step".
    EXPECT_FALSE(VgReportGLErrors("quiet"));
    glPopMatrix(); // underflow
    EXPECT_TRUE(VgReportGLErrors("step"));
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ("step: (1284) stack underflow\n", printed);
    glPopMatrix();
    // Asking fetches the error and thereby clears it in GL, which is why the same question then
    // gets the opposite answer.
    EXPECT_TRUE(VgHasGLError());
    EXPECT_FALSE(VgHasGLError());
}

TEST_F(GLTest, UnitQuadReadsBackAsDrawn)
{
    // A quad over the left half through the layer: colour override, blend
    // and depth settings decide what lands in the frame buffer.
    struct Case {
        uint32_t clearColor;
        uint32_t color;
        int alpha;
        uint32_t mask, bits;
        int blendSrc, blendDst;
        int depthFunc;
        float quadZ;
        // Expected red, green, blue, alpha inside the quad. In the blended case the source weighs
        // 128 / 255: red 255 * 0.502 = 128, blue 255 * 0.498 = 127, and alpha 128 * 0.502 + 255 *
        // 0.498 = 191.
        std::array<int, 4> inside;
    } cases[] = {
        {0xFF000000u, 0x0000FF, 255, 0, 0, VgBlendOne, VgBlendZero, VgDepthLess, 0.0f,
         {255, 0, 0, 255}},
        {0xFF000000u, 0x00FF00, 255, 0x00FF00u, 0x000080u, VgBlendOne, VgBlendZero, VgDepthLess,
         0.0f, {128, 0, 0, 255}},
        {0xFFFF0000u, 0x0000FF, 128, 0, 0, VgBlendSrcAlpha, VgBlendOneMinusSrcAlpha, VgDepthLess,
         0.0f, {128, 0, 127, 191}},
        // Depth cleared to 1 and the quad at z 0 (window 0.5): GREATER rejects it.
        {0xFF000000u, 0x0000FF, 255, 0, 0, VgBlendOne, VgBlendZero, VgDepthGreater, 0.0f,
         {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        VgSetColorOverride(c.mask, c.bits);
        VgSetClearColor(c.clearColor);
        VgEnableDepthTest();
        // Must come before glClear(), which leaves the depth buffer alone while depth writes are
        // off.
        VgSetDepthMask(true);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        VgSetDepthFunc(c.depthFunc);
        VgSetBlendFunc(c.blendSrc, c.blendDst);
        VgSetOrtho2D(0.0f, 1.0f, 0.0f, 1.0f);
        VgLoadIdentity();
        VgSetColor(c.color, c.alpha);
        VgBeginPolygon();
        VgVertex3f(0.0f, 0.0f, c.quadZ);
        VgVertex3f(0.5f, 0.0f, c.quadZ);
        VgVertex3f(0.5f, 1.0f, c.quadZ);
        VgVertex3f(0.0f, 1.0f, c.quadZ);
        VgEndPolygon();
        // The quad covers columns 0 to 31 of the 64-pixel window, so column 10 is inside and
        // column 50 outside. A difference of 1 is allowed for rounding in the blend.
        std::array<int, 4> in = readPixel(10, 32);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(c.inside[k], in[k], 1) << std::hex << c.color << " channel " << k;
        std::array<int, 4> out = readPixel(50, 32);
        EXPECT_EQ(int(c.clearColor & 0xFF), out[0]);
        EXPECT_EQ(int(c.clearColor >> 24), out[3]);
    }
    VgSetColorOverride(0, 0);
    VgSetBlendFunc(VgBlendOne, VgBlendZero);
}

TEST(VgGLHooks, TextHooksDoNothingUntilInstalled)
{
    VgDrawText("nothing installed"); // must not crash
    // A hook that returns a value gives 0 while none is installed.
    EXPECT_EQ(0, VgTextHook3(1, 2));
    static const void* seen = nullptr;
    // Hooks are matched by position: the first receives the text, the fourth answers
    // VgTextHook3(), here with 1 + 2 = 3.
    VgTextHooks hooks = {[](const void* t) { seen = t; }, nullptr, nullptr,
                         [](intptr_t a, intptr_t b, intptr_t, intptr_t) { return a + b; },
                         nullptr, nullptr};
    VgSetTextHooks(hooks);
    const char* label = "x";
    VgDrawText(label);
    // Compares pointers, not characters: the text must reach the hook as the very pointer that was
    // passed in.
    EXPECT_EQ(label, seen);
    EXPECT_EQ(3, VgTextHook3(1, 2));
    VgSetTextHooks(VgTextHooks{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
}
