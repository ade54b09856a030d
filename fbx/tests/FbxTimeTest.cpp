/*
 * Checks the conversions between ticks, seconds, frame numbers and timecode, and the widening of
 * time spans. Expected values are mostly exact tick counts, so a change in rounding shows up at
 * once. Conversions go through a frame rate mode, either passed in or taken from a process-wide
 * default that some tests change. The fixture puts that default back, which lets the tests run in
 * any order.
 */
#include "fbx/FbxTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Restores the process-wide mode after each test.
class FbxTimeTest : public ::testing::Test
{
protected:
    // Runs even when an ASSERT has ended the test body early. Without it, a test that expects 30
    // fps as the default would depend on which test ran before it.
    void TearDown() override
    {
        FbxTime::SetGlobalTimeMode(FbxTime::eFrames30);
        FbxTime::SetGlobalCustomFrameRate(30.0);
    }
};

// Ticks per frame are the ticks in a second divided by the rate: 46186158000 / 24 = 1924423250. At
// 96 fps the quotient is 481105812.5 and is rounded up to 481105813. The table value and a
// one-frame SetTime must both give this.
TEST_F(FbxTimeTest, IntegerRatesHaveExactTicksPerFrame)
{
    struct Case {
        FbxTime::EMode mode;
        FbxLongLong ticks;
    } cases[] = {{FbxTime::eFrames120, 384884650},  {FbxTime::eFrames100, 461861580},
                 {FbxTime::eFrames60, 769769300},   {FbxTime::eFrames50, 923723160},
                 {FbxTime::eFrames48, 962211625},   {FbxTime::eFrames30, 1539538600},
                 {FbxTime::ePAL, 1847446320},       {FbxTime::eFrames24, 1924423250},
                 {FbxTime::eFrames1000, 46186158},  {FbxTime::eFrames96, 481105813},
                 {FbxTime::eFrames72, 641474417}};
    for (const Case& c : cases) {
        EXPECT_EQ(FbxTime::GetOneFrameValue(c.mode), c.ticks) << c.mode;
        FbxTime t;
        t.SetTime(0, 0, 0, 1, 0, c.mode);
        EXPECT_EQ(t.Get(), c.ticks) << c.mode;
    }
    EXPECT_EQ(FBXSDK_TC_SECOND % 96, 48);  // 96 and 72 are not exact: rounded
}

TEST_F(FbxTimeTest, BothWaysOfGettingTheRateAgreeForEveryMode)
{
    // The tolerance is relative because a frame is a whole number of ticks, so the rate worked
    // back from it can be slightly off.
    for (int m = FbxTime::eDefaultMode; m < FbxTime::eModesCount; ++m) {
        FbxTime::EMode mode = (FbxTime::EMode)m;
        FbxTime frame;
        frame.SetTime(0, 0, 0, 1, 0, mode);
        double rate = 1.0 / frame.GetSecondDouble();
        EXPECT_NEAR(rate, FbxTime::GetFrameRate(mode), 1e-6 * rate) << m;
    }
    EXPECT_DOUBLE_EQ(FbxTime::GetFrameRate(FbxTime::eNTSCFullFrame), 30000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(FbxTime::GetFrameRate(FbxTime::eFilmFullFrame), 24000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(FbxTime::GetFrameRate(FbxTime::eFrames119dot88), 120000.0 / 1001.0);
    EXPECT_EQ(FbxTime::GetFrameRate(FbxTime::eFrames30Drop), 30.0);
}

TEST_F(FbxTimeTest, FrameCountsRoundTripAtFractionalRates)
{
    for (FbxTime::EMode mode : {FbxTime::eNTSCFullFrame, FbxTime::eFilmFullFrame, FbxTime::eFrames96,
                                FbxTime::eFrames59dot94, FbxTime::eFrames24}) {
        for (FbxLongLong n : {-1000001LL, -3LL, -1LL, 0LL, 1LL, 2LL, 7LL, 1001LL, 123456789LL}) {
            FbxTime t;
            t.SetFrame(n, mode);
            EXPECT_EQ(t.GetFrameCount(mode), n) << mode << " " << n;
            // One tick before a frame's start must belong to the previous frame, so counting
            // rounds down, not toward zero. For n = 0 the time is tick -1, which has to count as
            // frame -1.
            FbxTime before(t.Get() - 1);
            EXPECT_EQ(before.GetFrameCount(mode), n - 1) << mode << " " << n;
        }
    }
}

TEST_F(FbxTimeTest, SecondsConvertAndTheKeyRangeLimitsFit)
{
    FbxTime t;
    t.SetSecondDouble(30.0 / 30.0);  // frame 31 at 30 fps
    EXPECT_EQ(t.Get(), FBXSDK_TC_SECOND);
    // About 4.6e18 ticks, which still fits a signed 64-bit integer, whose limit is about 9.2e18.
    t.SetSecondDouble(99999999.0);
    EXPECT_GT(t.Get(), 0);
    EXPECT_DOUBLE_EQ(t.GetSecondDouble(), 99999999.0);
    FbxTime low;
    low.SetSecondDouble(-99999999.0);
    EXPECT_DOUBLE_EQ(low.GetSecondDouble(), -99999999.0);
    EXPECT_LT(low, t);
    // Values beyond the tick range saturate at the infinity constants and NaN becomes 0, since
    // converting such doubles straight to an integer is undefined in C++.
    t.SetSecondDouble(1e300);
    EXPECT_EQ(t.Get(), FBXSDK_TC_INFINITY);
    t.SetSecondDouble(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(t.Get(), FBXSDK_TC_MINFINITY);
    t.SetSecondDouble(std::nan(""));
    EXPECT_EQ(t.Get(), 0);
    t.SetMilliSeconds(1500);
    EXPECT_EQ(t.GetMilliSeconds(), 1500);
    EXPECT_EQ(t.Get(), 1500 * FBXSDK_TC_MILLISECOND);
}

TEST_F(FbxTimeTest, DefaultModeFollowsTheGlobalModeAndCustomRate)
{
    EXPECT_EQ(FbxTime::GetFrameRate(FbxTime::eDefaultMode), 30.0);
    FbxTime::SetGlobalTimeMode(FbxTime::eFrames24);
    EXPECT_EQ(FbxTime::GetGlobalTimeMode(), FbxTime::eFrames24);
    FbxTime t;
    // With no mode argument the global one applies: one second and 12 frames at 24 fps is 24 + 12
    // = 36 frames.
    t.SetTime(0, 0, 1, 12);
    EXPECT_EQ(t.Get(), FBXSDK_TC_SECOND + 12 * 1924423250LL);
    EXPECT_EQ(t.GetFrameCount(), 36);

    FbxTime::SetGlobalTimeMode(FbxTime::eCustom, 12.5);
    EXPECT_EQ(FbxTime::GetFrameRate(FbxTime::eCustom), 12.5);
    t.SetTime(0, 0, 0, 1, 0, FbxTime::eCustom);
    // A frame at 12.5 fps lasts 1 / 12.5 = 2/25 of a second, which is a whole number of ticks.
    EXPECT_EQ(t.Get(), FBXSDK_TC_SECOND * 2 / 25);
    // Unknown codes are read as 30 fps rather than indexing past the table.
    EXPECT_EQ(FbxTime::GetFrameRate((FbxTime::EMode)99), 30.0);
    EXPECT_EQ(FbxTime::ConvertFrameRateToTimeMode(24.0), FbxTime::eFrames24);
    // 30000/1001 is about 29.97003, within 0.001 of 29.97, while 30 is 0.03 away. A rate that
    // matches no mode, such as 17, gives eCustom.
    EXPECT_EQ(FbxTime::ConvertFrameRateToTimeMode(29.97, 0.001), FbxTime::eNTSCFullFrame);
    EXPECT_EQ(FbxTime::ConvertFrameRateToTimeMode(17.0), FbxTime::eCustom);
}

TEST_F(FbxTimeTest, DropFrameTimecodeSkipsTwoFrameNumbersAMinute)
{
    FbxTime t;
    t.SetTime(0, 1, 0, 2, 0, FbxTime::eNTSCDropFrame);  // 00:01:00;02
    // 60 * 30 + 2 = 1802 by label, less the two numbers skipped at minute 1, is 1800.
    EXPECT_EQ(t.GetFrameCount(FbxTime::eNTSCDropFrame), 1800);
    t.SetTime(0, 10, 0, 0, 0, FbxTime::eNTSCDropFrame);  // every tenth minute keeps its numbers
    // Nine of the ten minutes skip two numbers: 18000 - 18 = 17982.
    EXPECT_EQ(t.GetFrameCount(FbxTime::eNTSCDropFrame), 17982);
    int h, m, s, f, field, residual;
    // Frames on both sides of a skip (1799, 1800) and of the tenth minute (17981, 17982). The
    // residual is not passed back, so the times start exactly on a frame.
    for (int frames : {0, 1799, 1800, 17981, 17982, 107892}) {
        FbxTime x;
        x.SetFrame(frames, FbxTime::eNTSCDropFrame);
        ASSERT_TRUE(x.GetTime(h, m, s, f, field, residual, FbxTime::eNTSCDropFrame));
        FbxTime back;
        back.SetTime(h, m, s, f, field, FbxTime::eNTSCDropFrame);
        EXPECT_EQ(back.Get(), x.Get()) << frames << " " << h << ":" << m << ":" << s << ";" << f;
    }
    FbxTime hour;
    hour.SetTime(1, 0, 0, 0, 0, FbxTime::eNTSCDropFrame);
    // 54 of the 60 minutes skip two numbers: 108000 - 108 = 107892.
    EXPECT_EQ(hour.GetFrameCount(FbxTime::eNTSCDropFrame), 107892);  // one real hour of 29.97
}

TEST_F(FbxTimeTest, SpansWiden)
{
    FbxTimeSpan span(FbxTime(10), FbxTime(20));
    // The added span runs backwards, from 30 to 5, so both of its ends must be compared with both
    // limits: the union is 5 to 30. The stop itself counts as inside.
    span.UnionAssignment(FbxTimeSpan(FbxTime(30), FbxTime(5)));
    EXPECT_EQ(span.GetStart().Get(), 5);
    EXPECT_EQ(span.GetStop().Get(), 30);
    EXPECT_TRUE(span.IsInside(FbxTime(30)));
    EXPECT_FALSE(span.IsInside(FbxTime(31)));
    EXPECT_EQ(span.GetDuration().Get(), 25);
}

} // namespace
