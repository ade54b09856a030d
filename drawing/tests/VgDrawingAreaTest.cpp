/*
 * Checks how a drawing area nests its begin and end calls, keeps its background images, sets its
 * projection and clears itself. RecordingArea appends the callbacks it receives to a string, so
 * the nesting tests compare the whole sequence, including calls that must not happen. The clearing
 * tests need a GL context and read pixels or GL state back. The current area, the stacking flag
 * and the message list are global and must be left as the next test expects them.
 */
#include "drawing/VgDrawingArea.h"

#include "drawing/VgGL.h"
#include "support/DrawingTestSupport.h"
#include "support/RecordingArea.h"
#include "toolkit/VtCrashInfoStack.h"
#include "toolkit/VtMessage.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using drawing_test::GLTest;
using drawing_test::readPixel;
using drawing_test::RecordingArea;

TEST(VgDrawingArea, StartsUnsized)
{
    RecordingArea area("A", -1, -1);
    area.depthBits = -1;
    EXPECT_EQ(-1, area.width);
    EXPECT_TRUE(area.drawFrontBackgrounds);
    VgDrawingArea::BackgroundImage image;
    EXPECT_EQ(1.0f, image.zoom);
    EXPECT_EQ(1.0f, image.opacity);
    EXPECT_FALSE(image.hasDepth());
}

// Walks through A, A, B and back. The second begin of A logs nothing because A is already current;
// ending B releases it and makes A current again. The two ends of A add nothing to the log,
// although the last one clears the current area.
TEST(VgDrawingArea, StackingBeginAndEndNest)
{
    std::string log;
    RecordingArea a("A", 10, 10, &log), b("B", 10, 10, &log);
    a.beginDrawing();
    a.beginDrawing();
    EXPECT_EQ(&a, VgCurrentDrawingArea);
    b.beginDrawing();
    EXPECT_EQ(&b, VgCurrentDrawingArea);
    // The result is the number of begins still open, counted across areas: three begins minus one
    // end.
    EXPECT_EQ(2, b.endDrawing());
    EXPECT_EQ(&a, VgCurrentDrawingArea);
    EXPECT_EQ(1, a.endDrawing());
    EXPECT_EQ(0, a.endDrawing());
    EXPECT_EQ(nullptr, VgCurrentDrawingArea);
    EXPECT_EQ("A.makeCurrent B.makeCurrent B.beforeRelease A.makeCurrent ", log);
    // An end without a begin leaves the count at 0.
    EXPECT_EQ(0, a.endDrawing());
    EXPECT_EQ(0, VgDrawingNestingCount());
}

// Without stacking, prepare runs at the outermost begin only, while makeCurrent runs at both. The
// finishing calls wait for the last end, in the order needsFinish, beforeRelease, finish.
TEST(VgDrawingArea, NonStackingPreparesOnceAndFinishesAtTheEnd)
{
    std::string log;
    RecordingArea a("A", 10, 10, &log);
    VgDrawingAreaStacking = false;
    a.beginDrawing();
    a.beginDrawing();
    EXPECT_EQ(1, a.endDrawing());
    EXPECT_EQ(42, a.endDrawing());
    // The flag is global, and later tests rely on stacking being on.
    VgDrawingAreaStacking = true;
    EXPECT_EQ(nullptr, VgCurrentDrawingArea);
    EXPECT_EQ("A.prepare A.makeCurrent A.makeCurrent A.needsFinish A.beforeRelease A.finish ", log);
}

TEST(VgDrawingArea, SetBackgroundImageKeepsTheFirstImagesPlacement)
{
    RecordingArea area("A", 10, 10);
    uint32_t first[4] = {}, second[4] = {};
    VgDrawingArea::BackgroundImage image;
    image.pixels = first;
    image.xOffset = 5;
    image.yOffset = -3;
    image.opacity = 0.25f;
    image.zoom = 3.0f;
    area.setBackgroundImage(image);
    // This overload swaps the pixels, the opaque flag and the depth of the existing entry and
    // keeps its offsets, opacity and zoom. The list stays at one image.
    area.setBackgroundImage(second, 2, 2, true, 7.0f);
    ASSERT_EQ(1, area.backgroundImages.count());
    const VgDrawingArea::BackgroundImage& now = area.backgroundImages[0];
    EXPECT_EQ(second, now.pixels);
    EXPECT_EQ(5, now.xOffset);
    EXPECT_EQ(0.25f, now.opacity);
    EXPECT_EQ(3.0f, now.zoom);
    EXPECT_TRUE(now.drawOpaque);
    EXPECT_EQ(7.0f, now.depth);
    int x, y;
    area.backgroundImageOffset(&x, &y, 0);
    EXPECT_EQ(5, x);
    EXPECT_EQ(-3, y);
    // Images are removed by their pixel pointer. Index 0 is then outside the list, and asking for
    // its offset yields 0 rather than the old 5.
    area.removeBackgroundImage(second);
    area.backgroundImageOffset(&x, &y, 0);
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, area.backgroundImages.count());
}

// An index outside the image list is reported and draws nothing; the
// process goes on.
TEST(VgDrawingArea, AnImageIndexOutsideTheListIsAnError)
{
    RecordingArea area("A", 10, 10);
    area.setBackgroundImage(VgDrawingArea::BackgroundImage());  // no pixels: drawing it does nothing
    struct Case {
        int index;
        bool drawn;
        const char* message;
    } cases[] = {{-1, false, "drawingArea: underflow=1"}, {1, false, "drawingArea: underflow=0"}, {0, true, nullptr}};
    for (const Case& c : cases) {
        // Clearing in each round ties the message found below to the index under test.
        vtMessages.clear();
        EXPECT_EQ(area.drawBackgroundImage(c.index), c.drawn) << c.index;
        if (c.message) {
            ASSERT_TRUE(vtMessages.topIsError()) << c.index;
            EXPECT_STREQ(vtMessages.top()->text().c_str(), c.message);
        } else {
            EXPECT_FALSE(vtMessages.hasMessages());
        }
        // The crash information stack must be empty again on the error path as well as after a
        // normal draw.
        EXPECT_EQ(VtCrashInfoStack::instance().count, 0u);
    }
    vtMessages.clear();
}

TEST(VgDrawingArea, CrashPrinterListsEveryImage)
{
    VtDArray<VgDrawingArea::BackgroundImage> images;
    VgDrawingArea::BackgroundImage image;
    image.width = 64;
    image.height = 32;
    images.append(image);
    std::ostringstream os;
    VgPrintBackgroundImages(images, os);
    std::string text = os.str();
    EXPECT_NE(std::string::npos, text.find("\nbkg image index: 0\n  pixels: 0\n  width: 64\n  height: 32\n  draw opaque: 0"));
    EXPECT_EQ('\n', text.back());
}

TEST_F(GLTest, ProjectionWithoutCallbackIsPixelExact)
{
    RecordingArea area("A", 100, 50);
    area.setProjection();
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    EXPECT_FLOAT_EQ(2.0f / 100.0f, p[0]);
    EXPECT_FLOAT_EQ(-(99.5f - 0.5f) / 100.0f, p[12]);
    EXPECT_FLOAT_EQ(2.0f / 50.0f, p[5]);
    // The edges are -0.5 and 49.5, hence -(49.5 - 0.5) / 50 = -0.98, the y counterpart of the x
    // offset above.
    EXPECT_FLOAT_EQ(-(49.5f - 0.5f) / 50.0f, p[13]);
    EXPECT_EQ(1, area.lineWidth);

    static VgDrawingArea* called = nullptr;
    area.projectionCallback = [](VgDrawingArea* a, intptr_t) { called = a; };
    // Once a callback is installed, setProjection() calls it and passes the area itself.
    area.setProjection();
    EXPECT_EQ(&area, called);
}

TEST_F(GLTest, ClearWithoutImagesLeavesDepthWritesOnAndBlendingOff)
{
    RecordingArea area("A", 64, 64);
    area.clearColor = 0xFF102030u;
    area.clearDepth = true;
    // Starts from the opposite of the expected state. The depth mask matters most: GL does not
    // clear the depth buffer while depth writes are off.
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    area.clear();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_TRUE(depthMask);
    auto p = readPixel(3, 3);
    // The lowest byte of the colour is red, so 0xFF102030 reads back as 0x30, 0x20, 0x10.
    EXPECT_EQ(0x30, p[0]);
    EXPECT_EQ(0x20, p[1]);
    EXPECT_EQ(0x10, p[2]);
    EXPECT_EQ(0, p[3]); // cleared with alpha 0
}

class AreaImageTest : public GLTest {
protected:
    // The tests below use a 640 x 480 area, and the frame buffer has to be as large for
    // readPixel() to reach the centred image.
    void SetUp() override { makeContext(640, 480); }
};

TEST_F(AreaImageTest, ZoomedImageIsCentredAndTheCrashStackStaysBalanced)
{
    RecordingArea area("A", 640, 480);
    area.clearColor = 0;
    std::vector<uint32_t> pixels(64 * 32);
    for (uint32_t& p : pixels) p = 0xFF0000FFu; // bytes A=FF,B=00,G=00,R=FF: opaque red
    VgDrawingArea::BackgroundImage image;
    image.pixels = pixels.data();
    image.width = 64;
    image.height = 32;
    image.zoom = 2.0f;
    image.drawOpaque = true;
    area.setBackgroundImage(image);
    area.clear();
    EXPECT_EQ(0u, VtCrashInfoStack::instance().count);
    // ((640 - 128) / 2, (480 - 64) / 2) = (256, 208), 128 x 64 pixels.
    EXPECT_EQ(0, readPixel(255, 208)[0]);
    EXPECT_EQ(0, readPixel(256, 207)[0]);
    // The image covers columns 256 to 256 + 128 - 1 = 383 and rows 208 to 208 + 64 - 1 = 271. One
    // pixel beyond either edge must still show the clear colour.
    EXPECT_EQ(255, readPixel(256, 208)[0]);
    EXPECT_EQ(255, readPixel(383, 271)[0]);
    EXPECT_EQ(0, readPixel(384, 271)[0]);
    EXPECT_EQ(0, readPixel(383, 272)[0]);
    float zoom[2];
    glGetFloatv(GL_ZOOM_X, &zoom[0]);
    // The pixel zoom is GL state, so the factor of 2 used for this image must not stay behind for
    // later pixel drawing.
    EXPECT_EQ(1.0f, zoom[0]);
}

TEST_F(AreaImageTest, HiddenBackgroundsAreNotDrawn)
{
    RecordingArea area("A", 640, 480);
    uint32_t pixel = 0xFF0000FFu;
    area.setBackgroundImage(&pixel, 1, 1, true, FLT_MAX);
    // The image is in place and opaque, so it is this flag that has to keep clear() from drawing
    // it.
    area.backgroundsHidden = true;
    area.clear();
    EXPECT_EQ(0, readPixel(320, 240)[0]);
}
