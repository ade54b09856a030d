/*
 * Checks colour conversion between float triples, packed ints, byte triples and text, plus
 * interpolation and the plain record of three floats. Two packed layouts run through the tests:
 * the float functions keep red in the low byte, while the byte and text functions keep red in the
 * high byte. A value must therefore be unpacked by the family that packed it, or red and blue
 * change places. The larger checks are tables whose rows go through one shared loop.
 */
#include "toolkit/VtColor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Channels are scaled by 255 and rounded to nearest: 0.5 gives 127.5 and becomes 128 (0x80), while
// 0.499 gives 127.245 and becomes 127. The 1.5 row gives 382.5, rounded to 383 or 0x17F, so 0x7F
// stays in red and 1 carries into green.
TEST(VtColor, PackingTable)
{
    struct {
        float r, g, b;
        int packed;
    } cases[] = {
        {1, 0, 0, 0x0000FF},      {0, 1, 0, 0x00FF00},  {0, 0, 1, 0xFF0000},
        {0.5f, 0.5f, 0.5f, 0x808080}, {0.499f, 0, 0, 127}, {0, 0, 0, 0},
        {1.5f, 0, 0, 383},        // out of range spills into green: no clamping
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
        EXPECT_EQ(VtColorToPacked(c.r, c.g, c.b), c.packed);
    }
    EXPECT_EQ(VtPackRgbBytes(255, 0, 0), 0xFF0000);
    EXPECT_EQ(VtPackRgbBytes(0x12, 0x34, 0x56), 0x123456);
    unsigned char r, g, b;
    VtUnpackRgbBytes(0x123456, r, g, b);
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(g, 0x34);
    EXPECT_EQ(b, 0x56);
    EXPECT_EQ(std::string(VtColorToText(0xFF0000).c_str()), "#ff0000");
    EXPECT_EQ(std::string(VtColorToText(0x0a0b0c).c_str()), "#0a0b0c");

    // A text colour decoded by the float layout swaps red and blue.
    int packed = 0;
    ASSERT_TRUE(VtColorFromText("#ff0000", packed));
    float fr, fg, fb;
    VtPackedToColor(packed, fr, fg, fb);
    EXPECT_EQ(fr, 0.0f);
    EXPECT_EQ(fg, 0.0f);
    EXPECT_EQ(fb, 1.0f);
    // 0.2, 0.4 and 0.6 land on the whole bytes 51, 102 and 153, so the trip back loses only float
    // precision.
    VtPackedToColor(VtColorToPacked(0.2f, 0.4f, 0.6f), fr, fg, fb);
    EXPECT_FLOAT_EQ(fr, 51 / 255.0f);
    EXPECT_FLOAT_EQ(fg, 102 / 255.0f);
    EXPECT_FLOAT_EQ(fb, 153 / 255.0f);
}

// VtScanColor finds a colour after leading blanks and reports its half-open range, so "  #00ff00
// next" gives 2 to 9. VtColorFromText also needs that range to cover the whole text, which is why
// one trailing blank makes it refuse what the scan accepts.
TEST(VtColor, TextParseTable)
{
    struct {
        const char* text;
        bool scanOk;
        int packed, start, end;
        bool wholeOk;
    } cases[] = {
        {"#ff0000", true, 0xFF0000, 0, 7, true},
        {"#abc", false, 0, 0, 0, false},
        {"#1234567", false, 0, 0, 0, false},
        {"#ff0000 ", true, 0xFF0000, 0, 7, false},
        {"  #00ff00 next", true, 0x00FF00, 2, 9, false},
        {"0X1F", false, 0, 0, 0, false},
        {"0x1f", true, 31, 0, 4, true},
        {"0x123456789", true, 0x23456789, 0, 11, true},  // low 32 bits
        {"0x", false, 0, 0, 0, false},
        {"#", false, 0, 0, 0, false},
        {"#ff00zz", false, 0, 0, 0, false},
        {"#ff0000,", false, 0, 0, 0, false},
        {"ff0000", false, 0, 0, 0, false},
        {"", false, 0, 0, 0, false},
        {"   ", false, 0, 0, 0, false},
        {"\t0xFFFFFFFF\n", true, -1, 1, 11, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int packed = 0, start = -1, end = -1;
        ASSERT_EQ(VtScanColor(c.text, packed, start, end), c.scanOk);
        if (c.scanOk) {
            EXPECT_EQ(packed, c.packed);
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
        }
        int whole = 0;
        EXPECT_EQ(VtColorFromText(c.text, whole), c.wholeOk);
        if (c.wholeOk) {
            EXPECT_EQ(whole, c.packed);
        }
    }
    int packed = 0, start = 0, end = 0;
    EXPECT_FALSE(VtScanColor(nullptr, packed, start, end));
}

// A t outside 0 to 1 acts as the nearer end: 2 gives b and -1 gives a.
TEST(VtColor, InterpolationClamps)
{
    VtFColor a(0, 0.5f, 1), b(1, 1, 0);
    struct {
        float t, r, g, b;
    } cases[] = {
        {0, 0, 0.5f, 1}, {1, 1, 1, 0}, {0.5f, 0.5f, 0.75f, 0.5f}, {2, 1, 1, 0}, {-1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        VtFColor m = VtInterpolateColor(a, b, c.t);
        EXPECT_FLOAT_EQ(m.r, c.r);
        EXPECT_FLOAT_EQ(m.g, c.g);
        EXPECT_FLOAT_EQ(m.b, c.b);
        VtFColor out;
        VtInterpolateColor(out, a, b, c.t);
        EXPECT_FLOAT_EQ(out.g, c.g);
    }

    int black = VtColorToPacked(0, 0, 0), white = VtColorToPacked(1, 1, 1);
    float r, g, bl;
    VtInterpolatePackedColor(black, white, 2, r, g, bl);
    EXPECT_EQ(r, 1.0f);
    VtInterpolatePackedColor(black, white, 0.25f, r, g, bl);
    EXPECT_FLOAT_EQ(g, 0.25f);
    // Packed back without rounding: 0.25 * 255 = 63.75 becomes 63.
    EXPECT_EQ(VtInterpolatePackedColorToPacked(black, white, 0.25f), 0x3F3F3F);
    EXPECT_EQ(VtInterpolatePackedColorToPacked(black, 0x0000FF, 1), 0x0000FF);
}

TEST(VtColor, RecordAndStreamOutput)
{
    VtFColor c;
    c.set(0.5f, 0.25f, 1);
    std::ostringstream os;
    os << c;
    EXPECT_EQ(os.str(), "[ 0.5, 0.25, 1 ]");
    c.setRed(2);  // not clamped
    c.setGreen(-1);
    c.setBlue(0);
    VtFColor copy = c;
    EXPECT_EQ(copy.r, 2.0f);
    EXPECT_EQ(copy.g, -1.0f);
    EXPECT_EQ(copy.b, 0.0f);
}

} // namespace
