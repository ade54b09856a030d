/*
 * Pins down the timecode arithmetic: packing hour, minute, second, frame and rate into one int,
 * converting to and from frame counts and text, and mapping the frames of a recording to
 * timecodes. Expected values are mostly literal, while the long loops compare a conversion with
 * its inverse or with plain modulo arithmetic. Parsing reports through the global message stack,
 * which the fixture empties around each test so that a message count belongs to one test. A rate
 * of 0 means that none is known, and the last test shows how the functions behave then.
 */
#include "toolkit/VtTimecode.h"

#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Exposes the exact bits, so that a rate one ulp off fails the comparison. Copying with memcpy
// avoids the undefined behaviour of reading a float through an integer pointer.
std::uint32_t bitsOf(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// An empty stack gives an empty string, so a missing message shows up as a failed comparison
// instead of a null dereference.
std::string topText()
{
    return vtMessages.top() ? std::string(vtMessages.top()->text().c_str()) : std::string();
}

std::string text(const VtStr& s) { return s.isNull() ? std::string("<null>") : std::string(s.c_str()); }

class Timecode : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

// The packed int is a mixed-radix number with the rate as its lowest digit: (((1*60 + 2)*60 +
// 3)*157 + 4)*158 + 30 = 92353400. The frame digit therefore runs to 156 and the rate digit to
// 157.
TEST_F(Timecode, PackAndUnpack)
{
    EXPECT_EQ(VtPackTimecode(1, 2, 3, 4, 30), 92353400);
    VtTimecodeParts p;
    VtUnpackTimecode(92353400, p);
    EXPECT_EQ(p, VtTimecodeParts(1, 2, 3, 4, 30));
    EXPECT_EQ(p.pack(), 92353400);
    EXPECT_EQ(VtPackedTimecodeFps(92353400), 30);

    int packed = 92353400;
    // The rate is the lowest digit, so setting it to 0 just subtracts the old 30 and leaves the
    // other parts alone.
    VtSetPackedTimecodeFps(packed, 0);
    EXPECT_EQ(packed, 92353400 - 30);

    // The largest valid value stays inside a signed int.
    int largest = VtPackTimecode(23, 59, 59, 156, 157);
    EXPECT_GT(largest, 0);
    VtUnpackTimecode(largest, p);
    EXPECT_EQ(p, VtTimecodeParts(23, 59, 59, 156, 157));

    // Packed values of one rate order chronologically.
    EXPECT_LT(VtPackTimecode(0, 0, 59, 29, 30), VtPackTimecode(0, 1, 0, 0, 30));
}

TEST_F(Timecode, RateTable)
{
    struct Row {
        int rate;
        const char* name;
        std::uint32_t bits;
        bool dropFrame;
    } rows[] = {
        {0, "23.976", 0x41BFCEE5u, false}, {1, "24", bitsOf(24.0f), false},
        {2, "25", bitsOf(25.0f), false},   {3, "29.97", 0x41EFC29Eu, false},
        {4, "29.97df", 0x41EFC29Eu, true}, {5, "30", bitsOf(30.0f), false},
        {6, "47.952", 0x423FCEE5u, false}, {7, "48", bitsOf(48.0f), false},
        {8, "59.94", 0x426FC29Eu, false},  {9, "60", bitsOf(60.0f), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(text(VtTimecodeRateName(r.rate)), r.name);
        EXPECT_EQ(bitsOf(VtTimecodeRateFps(r.rate)), r.bits);
        float fps = 0;
        // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails.
        bool df = !r.dropFrame;
        VtTimecodeRateInfo(r.rate, &fps, &df);
        EXPECT_EQ(bitsOf(fps), r.bits);
        EXPECT_EQ(df, r.dropFrame);
        EXPECT_EQ(VtTimecodeRateFromName(r.name), r.rate);
    }
    // The fractional rates are one ulp below the nearest float.
    EXPECT_EQ(VtTimecodeRateFps(0), std::nextafter(float(24000.0 / 1001.0), 0.0f));
    EXPECT_EQ(VtTimecodeRateFps(8), std::nextafter(float(60000.0 / 1001.0), 0.0f));

    // 11 is the answer for "no such rate": it has a null name and 0 fps, and an unknown name or an
    // empty one maps to it. 10 lies between the table and that value and ends the process, which
    // EXPECT_DEATH observes in a child process.
    EXPECT_TRUE(VtTimecodeRateName(11).isNull());
    EXPECT_EQ(VtTimecodeRateFps(11), 0.0f);
    EXPECT_EQ(VtTimecodeRateFromName("29.970"), 11);
    EXPECT_EQ(VtTimecodeRateFromName(""), 11);
    EXPECT_DEATH(VtTimecodeRateName(10), "");
}

// The two lookups lean in opposite directions. VtTimecodeRateFromFps goes down to a lower table
// rate, so 29 gives 25, and finds nothing below the lowest. VtSupportedTimecodeFps goes up, so 31
// gives 47.952 although 30 is nearer, and stops at 60.
TEST_F(Timecode, RateFromFpsAndSupportedFps)
{
    EXPECT_EQ(VtTimecodeRateFromFps(false, false, 29.0f), 2);
    // With the second flag set an inexact rate is refused: 29 gives 11 here, where the line above
    // settles for 25.
    EXPECT_EQ(VtTimecodeRateFromFps(false, true, 29.0f), 11);
    EXPECT_EQ(VtTimecodeRateFromFps(true, false, 29.97f), 4);
    // The literal 29.97f is slightly below the table's value of about 29.970028 and must still be
    // recognised as that rate, not drop to 25.
    EXPECT_EQ(VtTimecodeRateFromFps(false, false, 29.97f), 3);
    EXPECT_EQ(VtTimecodeRateFromFps(false, false, 10.0f), 11);
    EXPECT_EQ(VtTimecodeRateFromFps(false, false, 100.0f), 9);
    EXPECT_EQ(VtTimecodeRateFromFps(true, false, 20.0f), 11);

    struct Row {
        bool dropFrame;
        float fps;
        float expected;
    } rows[] = {
        {false, 27.0f, VtTimecodeRateFps(3)}, {false, 70.0f, 60.0f},
        {false, 10.0f, VtTimecodeRateFps(0)}, {false, 31.0f, VtTimecodeRateFps(6)},
        {false, 29.98f, 30.0f},               {false, 25.0f, 25.0f},
        {true, 25.0f, VtTimecodeRateFps(4)},  {false, 59.95f, 60.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fps);
        EXPECT_EQ(VtSupportedTimecodeFps(r.dropFrame, r.fps), r.expected);
    }
}

TEST_F(Timecode, PartsNamesAndLimits)
{
    EXPECT_STREQ(VtTimecodePartName(vtTimecodeMinute), "minute");
    // The pointer must not be kept across calls; copy the text if two names are needed at once.
    const char* name = VtTimecodePartName(vtTimecodeHour);
    VtTimecodePartName(vtTimecodeFrame);
    EXPECT_STREQ(name, "frame");  // one buffer, overwritten by the next call
    // The highest frame is the rate minus one. With rate 0 it is 156, the most the packed form can
    // hold.
    EXPECT_EQ(VtTimecodePartMax(vtTimecodeFrame, 25), 24);
    EXPECT_EQ(VtTimecodePartMax(vtTimecodeFrame, 0), 156);
    EXPECT_EQ(VtTimecodePartIndex(vtTimecodeSecond), 2);
    EXPECT_EQ(VtTimecodePartAt(3), vtTimecodeFrame);

    VtTimecodeParts p(23, 59, 59, 29, 30);
    EXPECT_TRUE(p.isValid());
    p.frame = 30;
    EXPECT_FALSE(p.isPartValid(vtTimecodeFrame));
    EXPECT_TRUE(p.isPartValid(vtTimecodeHour));
    p.framesPerSecond = 0;  // without a rate frames go up to 156
    p.frame = 156;
    EXPECT_TRUE(p.isValid());
    p.minute = -1;
    EXPECT_FALSE(p.isValid());

    // A part of 0 is a programming error that ends the process, unlike a part value out of range,
    // which isPartValid simply reports as false.
    EXPECT_DEATH(VtTimecodePartName(0), "Invalid timecode part.");
    EXPECT_DEATH(VtTimecodePartMax(0, 30), "Invalid timecode part.");
    EXPECT_DEATH(VtTimecodePartIndex(0), "");
    EXPECT_DEATH(p.isPartValid(0), "Invalid timecode part.");
}

TEST_F(Timecode, IncrementDecrementNormalize)
{
    // Stepping back from second 0 and frame 0 borrows through both parts: 01:01:00:00 becomes
    // 01:00:59:29. At the ends of the day the step wraps around midnight.
    VtTimecodeParts p(1, 1, 0, 0, 30);
    p.decrement(30);
    EXPECT_EQ(p, VtTimecodeParts(1, 0, 59, 29, 30));
    p = VtTimecodeParts(23, 59, 59, 29, 30);
    p.increment(30);
    EXPECT_EQ(p, VtTimecodeParts(0, 0, 0, 0, 30));
    p.decrement(30);
    EXPECT_EQ(p, VtTimecodeParts(23, 59, 59, 29, 30));

    // One carry per part, from the frame upward: frame 31 becomes 1 and second 60 becomes 61, then
    // 1; minute 59 becomes 60, then 0; hour 23 becomes 24, then 0.
    p = VtTimecodeParts(23, 59, 60, 31, 30);
    p.normalize(30);
    EXPECT_EQ(p, VtTimecodeParts(0, 0, 1, 1, 30));
    // More than one full range over stays too large.
    p = VtTimecodeParts(0, 0, 0, 65, 30);
    p.normalize(30);
    EXPECT_EQ(p, VtTimecodeParts(0, 0, 1, 35, 30));
}

// Drop-frame numbering skips the labels ;00 and ;01 at the start of each minute except every
// tenth. Count 1800 is therefore 00:01:00;02, and ten minutes hold 10*1800 - 9*2 = 17982 frames.
// No real frame is dropped, so a count and its label convert both ways.
TEST_F(Timecode, DropFrameCounts)
{
    struct Row {
        int count;
        const char* text;
    } rows[] = {
        {0, "00:00:00;00"},     {1799, "00:00:59;29"},  {1800, "00:01:00;02"},
        {3597, "00:01:59;29"},  {3598, "00:02:00;02"},  {17981, "00:09:59;29"},
        {17982, "00:10:00;00"}, {17983, "00:10:00;01"}, {19782, "00:11:00;02"},
        {107892, "01:00:00;00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        VtTimecodeParts p;
        p.setFromFrameCount(r.count, 30, true);
        EXPECT_EQ(text(p.toText(true, false, -1)), r.text);
        EXPECT_EQ(p.frameCount(30, true), r.count);
    }
    // Every drop-frame count of a day comes back through its timecode.
    int dfDay = VtTimecodeParts(24, 0, 0, 0, 30).frameCount(30, true);
    EXPECT_EQ(dfDay, 2589408);
    int failures = 0;
    for (int c = 0; c < dfDay; ++c) {
        VtTimecodeParts p;
        p.setFromFrameCount(c, 30, true);
        if (p.frameCount(30, true) != c || !p.isValid()) ++failures;
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(Timecode, NonDropCountsOverTwoDays)
{
    for (int fps : {24, 25, 30, 48, 60}) {
        SCOPED_TRACE(fps);
        int day = fps * 86400;
        int failures = 0;
        // The step of 997 shares no factor with the rates or with 60, so the samples drift through
        // the frame, second and minute positions instead of hitting the same ones again.
        for (int c = -day; c < 2 * day; c += 997) {
            VtTimecodeParts p;
            p.setFromFrameCount(c, fps, false);
            // The remainder in C++ keeps the sign of c, so a day is added before the second
            // modulo: c = -1 gives day - 1, the last frame of the day.
            int expected = ((c % day) + day) % day;
            if (p.frameCount(fps, false) != expected || !p.isValid()) ++failures;
        }
        EXPECT_EQ(failures, 0);
    }
    // A minute at 59.94 is 3600 counted frames.
    VtTimecodeParts p;
    p.setFromFrameCount(3600, 60, false);
    EXPECT_EQ(text(p.toText(true)), "00:01:00:00/60");
    // Counts of several days wrap fully instead of passing hour 23.
    p.setFromFrameCount(30 * 86400 * 5 + 31, 30, false);
    EXPECT_EQ(p, VtTimecodeParts(0, 0, 1, 1, 30));
    p.setFromFrameCount(-1, 30, false);
    EXPECT_EQ(p, VtTimecodeParts(23, 59, 59, 29, 30));
    // 3661.5 seconds are 1 hour, 1 minute and 1 second, and the remaining half second is 15 frames
    // at 30.
    p.setFromSeconds(3661.5, 30);
    EXPECT_EQ(p, VtTimecodeParts(1, 1, 1, 15, 30));
    EXPECT_DOUBLE_EQ(p.seconds(30), 3661.5);
}

TEST_F(Timecode, ToText)
{
    VtTimecodeParts p(1, 2, 3, 4, 30);
    // The first flag changes meaning with the overload. With three arguments it selects drop-frame
    // style, the ';' before the frame, and the second one adds the rate; a lone flag adds the
    // rate. A fraction of 0 prints as .0000, while -1 prints none.
    EXPECT_EQ(text(p.toText(true, true, 0.25f)), "01:02:03;04.2500/30");
    EXPECT_EQ(text(p.toText(false)), "01:02:03:04");
    EXPECT_EQ(text(p.toText(true)), "01:02:03:04/30");
    EXPECT_EQ(text(p.toText(false, false, 0.0f)), "01:02:03:04.0000");
    // A timecode without a rate prints no "/0", even when the rate is asked for.
    EXPECT_EQ(text(VtPackedTimecodeToText(VtPackTimecode(1, 2, 3, 4, 0), true)), "01:02:03:04");
    EXPECT_EQ(text(VtPackedTimecodeToText(92353400, true, false, 0.125f)), "01:02:03;04.1250");
}

TEST_F(Timecode, ParseTable)
{
    // Text without a rate leaves framesPerSecond at 0, and text without a fraction yields -1. The
    // frame limit follows the rate after the slash: 29 fails with /25, where 24 is the highest,
    // but 156 passes when no rate is given. A number too large for an int is reported as
    // 2147483647.
    struct Row {
        const char* text;
        bool ok;
        VtTimecodeParts parts;  // on success
        float fraction;
        bool dropFrame;
        const char* message;  // on failure
    } rows[] = {
        {"01:02:03;04", true, {1, 2, 3, 4, 0}, -1, true, ""},
        {"01:02:03:04/30", true, {1, 2, 3, 4, 30}, -1, false, ""},
        {"01:02:03:04.5", true, {1, 2, 3, 4, 0}, 0.5f, false, ""},
        {"01:02:03;04.25/30", true, {1, 2, 3, 4, 30}, 0.25f, true, ""},
        {"23:59:59:156", true, {23, 59, 59, 156, 0}, -1, false, ""},
        {"1:2:3:4", true, {1, 2, 3, 4, 0}, -1, false, ""},
        {"01:02:03:29/25", false, {}, 0, false, "Invalid value (29) for frame.  Valid range of value is 0-24."},
        {"01:02:03:04/158", false, {}, 0, false, "The timecode frame rate cannot be greater than 157."},
        {"01:02:03:04/", false, {}, 0, false, "No value given for timecode frame rate."},
        {"01:02:03:04/x", false, {}, 0, false, "Invalid value \"x\" given for timecode frame rate."},
        {"01:02:03:04/0", false, {}, 0, false, "Invalid value \"0\" given for timecode frame rate."},
        {"01:02;03:04", false, {}, 0, false, "Expecting separator character ';' after minute."},
        {"01:02:03x04", false, {}, 0, false, "Expecting separator character 'x' after second."},
        {"01:02:03:04x", false, {}, 0, false, "Unexpected extra characters \"x\" in timecode."},
        {" 01:02:03:04", false, {}, 0, false, "Invalid character ' ' in timecode."},
        {"", false, {}, 0, false, "No value given for hour."},
        {"01:02", false, {}, 0, false, "No value given for second."},
        {"01::03:04", false, {}, 0, false, "No value given for minute."},
        {"01:ab:03:04", false, {}, 0, false, "Invalid value (ab) for minute."},
        {"24:00:00:00", false, {}, 0, false, "Invalid value (24) for hour.  Valid range of value is 0-23."},
        {"00:60:00:00", false, {}, 0, false, "Invalid value (60) for minute.  Valid range of value is 0-59."},
        {"00:00:00:157", false, {}, 0, false, "Invalid value (157) for frame.  Valid range of value is 0-156."},
        {"01:02:03:04.x", false, {}, 0, false, "Invalid value \".x\" for timecode fraction."},
        {"99999999999:00:00:00", false, {}, 0, false,
         "Invalid value (2147483647) for hour.  Valid range of value is 0-23."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        vtMessages.clear();
        VtTimecodeParts p;
        // 7 is not an expected result, so a parser that leaves the fraction unwritten fails.
        float fraction = 7;
        bool df = false;
        bool ok = VtParseTimecodeParts(r.text, p, &fraction, &df, true);
        ASSERT_EQ(ok, r.ok);
        if (ok) {
            EXPECT_EQ(p, r.parts);
            EXPECT_EQ(fraction, r.fraction);
            EXPECT_EQ(df, r.dropFrame);
            EXPECT_FALSE(vtMessages.hasMessages());
            // Printing and parsing again gives the same timecode.
            VtTimecodeParts again;
            // Feeds the parsed style and fraction back in; a fraction of -1 prints nothing, so the
            // text keeps its original form.
            ASSERT_TRUE(VtParseTimecodeParts(p.toText(df, true, fraction), again, true));
            EXPECT_EQ(again, p);
        } else {
            EXPECT_EQ(topText(), r.message);
            ASSERT_NE(vtMessages.top(), nullptr);
            // A failure leaves exactly one message, with no follow-up from an outer parsing step.
            EXPECT_EQ(vtMessages.top()->next(), nullptr);
            // Silent without reporting.
            vtMessages.clear();
            EXPECT_FALSE(VtParseTimecodeParts(r.text, p, false));
            EXPECT_FALSE(vtMessages.hasMessages());
        }
    }
    int packed = 0;
    ASSERT_TRUE(VtParsePackedTimecode("01:02:03:04/30", &packed, true));
    EXPECT_EQ(packed, 92353400);
    // Parts parsed before a failure stay written.
    VtTimecodeParts p(9, 9, 9, 9, 9);
    // The output is not rolled back: hour and minute are overwritten before "xx" fails, so callers
    // must check the result before using the parts.
    EXPECT_FALSE(VtParseTimecodeParts("05:06:xx:00", p, false));
    EXPECT_EQ(p.hour, 5);
    EXPECT_EQ(p.minute, 6);
    EXPECT_FALSE(VtParseTimecodeParts(nullptr, p, false));
}

TEST_F(Timecode, ArithmeticAndComparison)
{
    int tc = VtPackTimecode(23, 59, 59, 29, 30);
    EXPECT_EQ(VtAddTimecodeFrames(tc, 1), VtPackTimecode(0, 0, 0, 0, 30));
    EXPECT_EQ(VtAddTimecodeFrames(tc, -30), VtPackTimecode(23, 59, 58, 29, 30));
    // The largest int has to act like its remainder within a day: 25 * 86400 = 2160000 frames,
    // which leaves 443647.
    EXPECT_EQ(VtAddTimecodeFrames(VtPackTimecode(0, 0, 0, 0, 25), 2147483647),
              VtAddTimecodeFrames(VtPackTimecode(0, 0, 0, 0, 25), 2147483647 % (25 * 86400)));

    int a = VtPackTimecode(0, 0, 1, 0, 30);
    int b = VtPackTimecode(23, 59, 59, 0, 30);
    // The difference takes the short way over midnight: 00:00:01 minus 23:59:59 is 2 seconds, not
    // almost minus a day.
    EXPECT_DOUBLE_EQ(VtTimecodeDifferenceSeconds(a, b, 30), 2.0);
    EXPECT_DOUBLE_EQ(VtTimecodeDifferenceSeconds(b, a), -2.0);
    EXPECT_DOUBLE_EQ(VtTimecodeDifferenceSeconds(VtPackTimecode(0, 0, 1, 15, 30), a), 0.5);

    // The comparison disregards the rate digit; hour, minute, second and frame decide.
    EXPECT_EQ(VtComparePackedTimecodes(VtPackTimecode(1, 0, 0, 0, 24), VtPackTimecode(1, 0, 0, 0, 30)), 0);
    EXPECT_EQ(VtComparePackedTimecodes(VtPackTimecode(1, 0, 0, 1, 24), VtPackTimecode(1, 0, 0, 0, 30)), 1);
    EXPECT_EQ(VtComparePackedTimecodes(VtPackTimecode(0, 59, 0, 1, 24), VtPackTimecode(1, 0, 0, 0, 30)), -1);

    VtFractionalTimecode fa(VtPackTimecode(0, 0, 0, 5, 30), 0.5f);
    VtFractionalTimecode fb(VtPackTimecode(0, 0, 0, 6, 30), 0.25f);
    // Frame and fraction are blended as one number: 0.1 * 5.5 + 0.9 * 6.25 = 6.175, so the result
    // is frame 6 with fraction 0.175. That is why the expected fraction subtracts 1.
    VtFractionalTimecode r = VtInterpolateFractionalTimecode(fa, fb, 0.9f);
    EXPECT_EQ(r.timecode, fb.timecode);
    EXPECT_NEAR(r.fraction, 0.1f * 0.5f + 0.9f * 1.25f - 1.0f, 1e-6);
    r = VtInterpolateFractionalTimecode(fa, fb, 0.25f);
    EXPECT_EQ(r.timecode, fa.timecode);
    EXPECT_FLOAT_EQ(r.fraction, 0.75f * 0.5f + 0.25f * 1.25f);
    int packed = 0;
    float fraction = 0;
    VtInterpolateFractionalTimecode(&packed, &fraction, fa.timecode, fa.timecode, 0.25f, 0.75f, 0.5f);
    EXPECT_EQ(packed, fa.timecode);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
}

TEST_F(Timecode, TimecodeAtFrame)
{
    float fraction = -1;
    // 60 frames at 59.94 are 30 timecode frames at 29.97.
    int tc = VtTimecodeAtFrame("00:00:59;28", true, 1, 61, &fraction, VtTimecodeRateFps(4),
                               VtTimecodeRateFps(8));
    EXPECT_EQ(text(VtPackedTimecodeToText(tc, true, true, -1)), "00:01:01;00/30");  // 01:00;00 and ;01 are skipped
    EXPECT_FLOAT_EQ(fraction, 0.0f);
    // Three frames at 48 fps last 1.5 frames at 24 fps: one whole frame and a fraction of 0.5.
    tc = VtTimecodeAtFrame("01:00:00:00", false, 0, 3, &fraction, 24.0f, 48.0f);
    EXPECT_EQ(tc, VtPackTimecode(1, 0, 0, 1, 24));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    // A text that does not parse counts from midnight.
    tc = VtTimecodeAtFrame("garbage", false, 0, 10, &fraction, 25.0f, 25.0f);
    EXPECT_EQ(tc, VtPackTimecode(0, 0, 0, 10, 25));
}

TEST_F(Timecode, MapperAlternatesAtHalfRate)
{
    VtFractionalTimecode base(VtPackTimecode(10, 0, 0, 0, 30), 0.0f);
    VtTimecodeMapper m(base, 1, VtTimecodeRateFps(3), VtTimecodeRateFps(8));
    for (int f = 1; f <= 9; ++f) {
        SCOPED_TRACE(f);
        VtFractionalTimecode r = m.timecodeAt(f);
        // Two recorded frames share a timecode: f = 4 is three frames after the base, 3 / 2 = 1.5,
        // so timecode frame 1 with fraction 0.5.
        EXPECT_EQ(r.timecode, VtPackTimecode(10, 0, 0, (f - 1) / 2, 30));
        EXPECT_FLOAT_EQ(r.fraction, (f - 1) % 2 ? 0.5f : 0.0f);
    }
    // Frames before the base floor toward earlier timecodes.
    VtFractionalTimecode r = m.timecodeAt(0);
    EXPECT_EQ(r.timecode, VtPackTimecode(9, 59, 59, 29, 30));
    EXPECT_FLOAT_EQ(r.fraction, 0.5f);
    // The base fraction carries into the result.
    VtTimecodeMapper half(VtFractionalTimecode(base.timecode, 0.5f), 1, 30.0f, 60.0f);
    // The base's 0.5 and the step's 0.5 add up to a whole frame, which must move into the timecode
    // and leave a fraction of 0.
    r = half.timecodeAt(2);
    EXPECT_EQ(r.timecode, VtPackTimecode(10, 0, 0, 1, 30));
    EXPECT_FLOAT_EQ(r.fraction, 0.0f);
}

TEST_F(Timecode, BestFitIgnoresOneCorruptedSample)
{
    VtTimecodeMapper truth(VtFractionalTimecode(VtPackTimecode(1, 0, 0, 10, 30), 0.0f), 1, 30.0f, 60.0f);
    VtTimecodeFrameArray samples;
    for (int f = 1; f <= 20; ++f)
        samples.add(VtTimecodeFrame(truth.timecodeAt(f).timecode, f));
    // Index 7 is the sample of recorded frame 8, since the frames start at 1.
    samples[7].timecode = VtPackTimecode(5, 5, 5, 5, 30);
    // Samples read from a file may carry no rate.
    VtSetPackedTimecodeFps(samples[3].timecode, 0);

    VtDArray<VtFractionalTimecode> candidates = VtTimecodeFitCandidates(samples, 30.0f, 60.0f);
    // Strict order shows that the candidates are sorted and hold no duplicates.
    for (int i = 1; i < candidates.count(); ++i) EXPECT_TRUE(candidates[i - 1] < candidates[i]);

    VtFractionalTimecode best = VtBestTimecodeFit(samples, 30.0f, 60.0f);
    // Both sides are compared with the rate digit at 0, so just the time of the fit is checked.
    EXPECT_EQ(VtPackedTimecodeWithFps(best.timecode, 0), VtPackTimecode(1, 0, 0, 10, 0));
    VtTimecodeMapper fitted(best, 1, 30.0f, 60.0f);
    // The one mismatch is the corrupted sample; the sample without a rate still counts as a match.
    EXPECT_EQ(VtTimecodeFrameArray::countMismatches(samples, fitted), 1);

    // Two samples that disagree tie; the greater candidate wins.
    VtTimecodeFrameArray tie;
    // Both samples claim recorded frame 1, so either candidate can satisfy only one of them.
    tie.add(VtTimecodeFrame(VtPackTimecode(0, 0, 1, 0, 25), 1));
    tie.add(VtTimecodeFrame(VtPackTimecode(0, 0, 2, 0, 25), 1));
    best = VtBestTimecodeFit(tie, 25.0f, 25.0f);
    EXPECT_EQ(best, VtFractionalTimecode(VtPackTimecode(0, 0, 2, 0, 25), 0.0f));

    VtTimecodeFrameArray none;
    EXPECT_EQ(VtBestTimecodeFit(none, 30.0f, 30.0f), VtFractionalTimecode(0, 0.0f));
}

// With no rate there is no way to turn frames into time, so the functions return or keep the
// timecode they were given instead of dividing by 0.
TEST_F(Timecode, RateZeroNeverDivides)
{
    int noRate = VtPackTimecode(1, 2, 3, 4, 0);
    EXPECT_EQ(VtAddTimecodeFrames(noRate, 100), noRate);
    VtTimecodeParts p(1, 2, 3, 4, 0);
    p.setFromFrameCount(1000, 0, true);
    EXPECT_EQ(p, VtTimecodeParts(1, 2, 3, 4, 0));
    p.setFromSeconds(10.0, 0);
    p.increment(0);
    p.decrement(0);
    p.normalize(0);
    EXPECT_EQ(p, VtTimecodeParts(1, 2, 3, 4, 0));
    // Hours, minutes and seconds still count, 3600 + 120 + 3, but the 4 frames add nothing without
    // a rate.
    EXPECT_DOUBLE_EQ(p.seconds(0), 3723.0);

    VtTimecodeMapper m(VtFractionalTimecode(noRate, 0.0f), 1, 0.0f, 0.0f);
    EXPECT_EQ(m.timecodeAt(50).timecode, noRate);
    // Valid rates for the mapper do not help when the base timecode itself carries none: it stays
    // where it is.
    VtTimecodeMapper m2(VtFractionalTimecode(noRate, 0.0f), 1, 30.0f, 60.0f);
    EXPECT_EQ(m2.timecodeAt(50), VtFractionalTimecode(noRate, 0.0f));

    float fraction = -1;
    EXPECT_EQ(VtTimecodeAtFrame("01:02:03:04", false, 0, 10, &fraction, 0.0f, 30.0f), noRate);
    EXPECT_EQ(fraction, 0.0f);
    // Here the recording's rate is the missing one: the ten frames are not added, but the result
    // does take on the timecode rate of 30.
    EXPECT_EQ(VtTimecodeAtFrame("01:02:03:04", false, 0, 10, &fraction, 30.0f, 0.0f),
              VtPackTimecode(1, 2, 3, 4, 30));

    VtTimecodeFrameArray samples;
    samples.add(VtTimecodeFrame(noRate, 5));
    EXPECT_EQ(VtBestTimecodeFit(samples, 0.0f, 0.0f).timecode, noRate);
}

}  // namespace
