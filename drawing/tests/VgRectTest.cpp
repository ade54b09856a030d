/*
 * Tests pixel rectangles in two groups. The GLTest cases paint or clear a 64 x 64 frame buffer,
 * move pixels with VgLRect and VgDrawPixelsAt, and read them back; the plain cases need no context
 * and cover bounds, keyed copying, ownership and refused sizes. Bounds are inclusive throughout,
 * so a rectangle from 10 to 19 is 10 pixels wide. Argument order differs: read() and resize() take
 * x0, y0, x1, y1, while the constructor over existing pixels takes x0, x1, y0, y1.
 */
#include "drawing/VgRect.h"

#include "drawing/VgGL.h"
#include "support/DrawingTestSupport.h"
#include "toolkit/VtMessage.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <vector>

using drawing_test::GLTest;
using drawing_test::readPixel;

namespace {

// Global because the allocator is a plain function; a test has to set it to 0 before counting.
int allocations = 0;
uint32_t* countingAllocate(unsigned int count, intptr_t)
{
    ++allocations;
    return static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
}
void countingRelease(uint32_t* p, intptr_t) { std::free(p); }

// A frame buffer of distinct colours: red = x, green = y, blue = x ^ y.
void paintGradient()
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<unsigned char> rgba(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            unsigned char* p = &rgba[size_t((y * 64 + x) * 4)];
            // Coordinates and their exclusive or stay below 64, so four times the value is at most
            // 252 and fits a byte.
            p[0] = (unsigned char)(x * 4);
            p[1] = (unsigned char)(y * 4);
            p[2] = (unsigned char)((x ^ y) * 4);
            p[3] = 255;
        }
    // One unit per pixel with the origin at the bottom left, so the raster position (0, 0) below
    // is the first pixel of the frame buffer.
    VgSetOrtho2D(0.0f, 64.0f, 0.0f, 64.0f);
    glLoadIdentity();
    glRasterPos2i(0, 0);
    glDisable(GL_DEPTH_TEST);
    glDrawPixels(64, 64, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

} // namespace

TEST_F(GLTest, ReadGivesABGRBytesBottomUp)
{
    paintGradient();
    VgLRect rect;
    ASSERT_TRUE(rect.read(10, 20, 19, 29));
    EXPECT_EQ(10, rect.width());
    EXPECT_EQ(10, rect.height());
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(rect.pixels);
    // Pixel (3, 2) of the rectangle is frame-buffer pixel (13, 22).
    const unsigned char* p = bytes + (2 * 10 + 3) * 4;
    EXPECT_EQ(255, p[0]);
    // 13 ^ 22 is 27, so blue is 108; green is 88 and red 52. The four values differ, so a swapped
    // channel shows.
    EXPECT_EQ((13 ^ 22) * 4, p[1]);
    EXPECT_EQ(22 * 4, p[2]);
    EXPECT_EQ(13 * 4, p[3]);

    uint32_t* before = rect.pixels;
    ASSERT_TRUE(rect.read(0, 0, 9, 9)); // same count: same storage
    EXPECT_EQ(before, rect.pixels);
    ASSERT_TRUE(rect.read(0, 0, 4, 4));
    EXPECT_EQ(25, rect.pixelCount());
}

TEST_F(GLTest, DrawAtAndReadRoundTripExactly)
{
    paintGradient();
    VgLRect original;
    ASSERT_TRUE(original.read(5, 5, 36, 28));
    // Wipes the gradient, so the copy can match only through what drawAt() puts there.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    original.drawAt(30, 33);
    VgLRect copy;
    // The original is 32 x 24, so drawn at (30, 33) it ends at 30 + 31 = 61 and 33 + 23 = 56.
    ASSERT_TRUE(copy.read(30, 33, 61, 56));
    ASSERT_EQ(original.pixelCount(), copy.pixelCount());
    EXPECT_EQ(0, std::memcmp(original.pixels, copy.pixels, size_t(copy.pixelCount()) * 4));
    // Drawing has to leave both matrix stacks balanced and the model-view mode selected.
    EXPECT_EQ(0, VgGetPushCount(VgModelViewMode));
    EXPECT_EQ(0, VgGetPushCount(VgProjectionMode));
    EXPECT_EQ(VgModelViewMode, VgGetMatrixMode());
}

TEST_F(GLTest, OpacityScalesAlphaAndIsRestored)
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint32_t> pixels(4 * 4, 0x804020C8u); // A=C8 B=20 G=40 R=80
    VgDrawPixelsAt(pixels.data(), 8, 8, 4, 4, false, FLT_MAX, 0.5f);
    auto p = readPixel(9, 9);
    EXPECT_EQ(0x80, p[0]);
    EXPECT_EQ(0x40, p[1]);
    EXPECT_EQ(0x20, p[2]);
    // Alpha C8 is 200, and half of it is 100; the colour channels stay unscaled.
    EXPECT_NEAR(100, p[3], 1);
    float scale = 0;
    glGetFloatv(GL_ALPHA_SCALE, &scale);
    EXPECT_EQ(1.0f, scale);
}

TEST_F(GLTest, NegativeXDrawsThePartInsideTheViewport)
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint32_t> pixels(16 * 4, 0xFF0000FFu);
    // Columns 10 to 15 of the source land on x = 0 to 5. In OpenGL a raster position outside the
    // view volume is invalid and would drop the whole image, so the visible part needs separate
    // handling.
    VgDrawPixelsAt(pixels.data(), -10, 0, 16, 4, false, FLT_MAX, 1.0f);
    EXPECT_EQ(255, readPixel(0, 0)[0]);
    EXPECT_EQ(255, readPixel(5, 3)[0]);
    EXPECT_EQ(0, readPixel(6, 0)[0]);
}

TEST(VgLRect, KeyedCopyTouchesOnlyTheOverlap)
{
    std::vector<uint32_t> key(16, 7), other(16);
    for (int i = 0; i < 16; ++i) other[size_t(i)] = uint32_t(100 + i);
    VgLRect a(key.data(), 0, 3, 0, 3);  // 4 x 4
    VgLRect b(other.data(), 0, 1, 0, 7); // 2 x 8
    a.setPixel(1, 1, 9);                 // not the key: kept
    // Replaces pixels equal to the key 7 by those of b, only where both rectangles overlap:
    // columns 0 to 1 and rows 0 to 3.
    a.copyKeyed(b, 7);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            uint32_t expected = column < 2 ? b.pixel(column, row) : 7u;
            if (row == 1 && column == 1) expected = 9;
            EXPECT_EQ(expected, a.pixel(column, row)) << column << "," << row;
        }
}

TEST(VgLRect, BoundsFreeingAndCopies)
{
    std::vector<uint32_t> data(6, 0xAABBCCDDu);
    VgLRect a(data.data(), 2, 4, 10, 11); // x0, x1, y0, y1
    EXPECT_EQ(3, a.width());
    EXPECT_EQ(2, a.height());
    EXPECT_EQ(10, a.y0);
    // The vector still owns and frees this storage, so the rectangle may only let go of it.
    a.freePixels();
    EXPECT_TRUE(a.isEmpty());
    // An empty rectangle still measures 1 x 1; emptiness has to be asked of isEmpty().
    EXPECT_EQ(1, a.width());
    EXPECT_EQ(1, a.height());

    allocations = 0;
    VgLRect counted(countingAllocate, countingRelease, 77);
    ASSERT_TRUE(counted.resize(0, 0, 2, 1));
    VgLRect copy(counted);
    // One allocation for the resize and one for the copy, which owns separate storage. It takes
    // over the functions but not the user data 77.
    EXPECT_EQ(2, allocations);
    EXPECT_EQ(intptr_t(0), copy.userData);
    EXPECT_EQ(countingAllocate, copy.allocatePixelsFn);

    VgLRect& alias = copy;
    copy = alias; // self-assignment keeps the rectangle as it is
    EXPECT_FALSE(copy.isEmpty());
    EXPECT_EQ(3, copy.width());

    VgLRect empty;
    copy.copyFrom(empty); // an empty source empties the copy
    EXPECT_TRUE(copy.isEmpty());
}

TEST(VgLRect, InvertedAndHugeBoundsAreRefused)
{
    vtMessages.clear();
    VgLRect rect;
    EXPECT_FALSE(rect.resize(10, 0, 5, 5));
    EXPECT_TRUE(rect.isEmpty());
    EXPECT_TRUE(vtMessages.topIsError());
    vtMessages.clear();
    // 70001 * 70001 is about 4.9 billion pixels, more than 32 bits can count.
    EXPECT_FALSE(rect.resize(0, 0, 70000, 70000));
    EXPECT_TRUE(rect.isEmpty());
    std::vector<uint32_t> data(4);
    VgLRect inverted(data.data(), 3, 0, 0, 3);
    EXPECT_TRUE(inverted.isEmpty());
    EXPECT_FALSE(inverted.read(0, 5, 3, 0)); // refused before any GL call
    vtMessages.clear();
}
