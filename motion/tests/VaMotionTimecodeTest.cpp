// Motion timecode: queries, fraction spreading and restriping.
#include "motion/VaMotion.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtTimecode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class MotionTimecodeTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

// Frames 1..n; frame i gets the master timecode frame tcFrames[i-1] at
// second 0 (a negative entry: no timecode).
VaMotion withMasters(const std::vector<int>& tcFrames, int fps = 30)
{
    VaMotion m;
    for (size_t i = 0; i < tcFrames.size(); ++i) {
        // Frames are numbered from 1 but read back by index from 0, so entry i belongs to
        // frameAt(i).
        VaFrame f(int(i) + 1, 1);
        if (tcFrames[i] >= 0) f.setTimecode(VtPackTimecode(1, 0, 0, tcFrames[i], fps));
        m.addFrame(f);
    }
    return m;
}

std::vector<float> fractions(const VaMotion& m, const char* name = "master")
{
    std::vector<float> out;
    for (int i = 0; i < m.numFrames(); ++i) out.push_back(m.frameAt(i)->timecodeFraction(name));
    return out;
}

void expectFractions(const std::vector<float>& want, const std::vector<float>& got)
{
    // A size mismatch returns from this helper only, not from the calling test, but it keeps the
    // loop from indexing past the shorter vector.
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(want[i], got[i], 1e-5) << "frame " << i + 1;
}

TEST_F(MotionTimecodeTest, QueriesAndRanges)
{
    VaMotion m = withMasters({-1, 3, 4, 5});
    m.frameAt(0)->setTag("$$tc_cam", "garbage");
    EXPECT_TRUE(m.hasTimecode("master"));
    EXPECT_TRUE(m.hasTimecode("cam")) << "a tag for the name is enough";
    EXPECT_FALSE(m.hasTimecode("other"));
    EXPECT_FALSE(VaMotion().hasTimecode("master"));
    std::set<VtStr> names;
    m.timecodeNames(names);
    EXPECT_EQ((std::set<VtStr>{"cam", "master"}), names);

    // The limits are packed with rate 0 while the frames carry 30, so the search must not need
    // equal rates. Values 4 and 5 sit at indices 2 and 3, and the result holds their frame
    // numbers, 3 and 4.
    auto range = m.frameRangeForTimecodes(VtPackTimecode(1, 0, 0, 4, 0), VtPackTimecode(1, 0, 0, 9, 0));
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(3, range->first);
    EXPECT_EQ(4, range->second);
    EXPECT_FALSE(m.frameRangeForTimecodes(VtPackTimecode(2, 0, 0, 0, 0), VtPackTimecode(3, 0, 0, 0, 0)));
    EXPECT_FALSE(VaMotion().frameRangeForTimecodes(0, 100));
}

TEST_F(MotionTimecodeTest, FractionsSpreadOverSharedValues)
{
    VaMotion four = withMasters({0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
    four.distributeTimecodeFractions("master");
    // Each frame gets the middle of its share of the run: (k + 0.5) / 4 for k = 0..3, from 0.5 / 4
    // = 0.125 to 3.5 / 4 = 0.875.
    std::vector<float> quarter{0.125f, 0.375f, 0.625f, 0.875f};
    std::vector<float> want;
    for (int g = 0; g < 4; ++g) want.insert(want.end(), quarter.begin(), quarter.end());
    expectFractions(want, fractions(four));

    VaMotion two = withMasters({0, 0, 1, 1, 2, 2, 3, 3});
    two.distributeTimecodeFractions("master");
    expectFractions({0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f}, fractions(two));

    // Named timecodes carry the fraction in their text.
    VaMotion named = withMasters({-1, -1, -1, -1, -1, -1});
    // Integer division gives 0, 0, 1, 1, 2, 2, so index 3 is the second frame of value 1 and gets
    // 1.5 / 2 = 0.75.
    for (int i = 0; i < 6; ++i)
        named.frameAt(i)->setTimecode(VtStr("cam"), VtPackTimecode(0, 0, 0, i / 2, 0), -1);
    named.distributeTimecodeFractions("cam");
    EXPECT_EQ(VtStr("00:00:00:01.7500"), named.frameAt(3)->tagValue("$$tc_cam"));
}

TEST_F(MotionTimecodeTest, RunsWithoutChangesOrWithGaps)
{
    // The value never changes, so there is no run length to spread over and the fractions stay as
    // they were, the 0.3 set by hand included.
    VaMotion same = withMasters({5, 5, 5, 5});
    same.frameAt(1)->masterFraction = 0.3f;
    same.distributeAllTimecodeFractions();
    expectFractions({0, 0.3f, 0, 0}, fractions(same));

    // The frame without timecode ends a counted run and keeps its state.
    VaMotion gap = withMasters({0, 0, 1, 1, -1, 2, 2, 3});
    gap.frameAt(4)->masterFraction = 0.9f;
    gap.distributeTimecodeFractions("master");
    // The lone last 3 gets 0.25, not 0.5, so it counts as the first frame of a run of two. Frame 5
    // reads 0 through timecodeFraction() although its field still holds 0.9, hence the separate
    // check.
    expectFractions({0.25f, 0.75f, 0.25f, 0.75f, 0, 0.25f, 0.75f, 0.25f}, fractions(gap));
    EXPECT_FLOAT_EQ(0.9f, gap.frameAt(4)->masterFraction);

    // The rate takes part in the comparison.
    VaMotion rates = withMasters({0, 0, 0, 0});
    rates.frameAt(2)->setTimecode(VtPackTimecode(1, 0, 0, 0, 25));
    rates.frameAt(3)->setTimecode(VtPackTimecode(1, 0, 0, 0, 25));
    rates.frameAt(3)->setTimecode(VtPackTimecode(1, 0, 0, 0, 30));
    rates.distributeTimecodeFractions("master");
    // With the rate compared, the runs are 2, 1 and 1 frames long. Were it ignored, all four
    // frames would share one value and the fraction would stay 0, as in the first case.
    EXPECT_NEAR(0.5f, rates.frameAt(0)->masterFraction, 1e-5);
}

TEST_F(MotionTimecodeTest, RestripeAgainstCloseness)
{
    // One frame is one timecode frame off the line through the others.
    std::vector<int> tc{0, 1, 2, 3, 5, 5, 6, 7, 8, 9};
    VaMotion strict = withMasters(tc);
    // The restripe below passes 0 as its last argument, so the rate has to come from the motion;
    // RestripeFailures shows the error without one.
    strict.setFrameRate(30);
    VaMotion before(strict);
    EXPECT_FALSE(strict.restripeTimecode(0, &vtMessages, 30, 0));
    EXPECT_STREQ("Restripe timecode failed closeness requirement of 0 timecode frame(s).",
                 vtMessages.top()->text().c_str());
    EXPECT_TRUE(strict == before) << "a failed restripe changes nothing";

    vtMessages.clear();
    VaMotion loose = withMasters(tc);
    // Frame 5 holds 5 where the line gives 4, which a closeness of 1 accepts; the restripe then
    // rewrites it to 4. The streamed top() is evaluated only if the call fails.
    ASSERT_TRUE(loose.restripeTimecode(1, &vtMessages, 30, 30)) << vtMessages.top()->text().c_str();
    for (int i = 0; i < loose.numFrames(); ++i)
        EXPECT_EQ(VtPackTimecode(1, 0, 0, i, 30), loose.frameAt(i)->master.value()) << i;
}

TEST_F(MotionTimecodeTest, RestripeFailures)
{
    VaMotion noRate = withMasters({0, 1});
    EXPECT_FALSE(noRate.restripeTimecode(0, &vtMessages, 30, 0));
    EXPECT_STREQ("Unable to determine the frame rate of the motion.", vtMessages.top()->text().c_str());

    vtMessages.clear();
    VaMotion none = withMasters({-1, -1});
    EXPECT_FALSE(none.restripeTimecode(0, &vtMessages, 30, 30));
    EXPECT_STREQ("At least one frame of the motion must have timecode.", vtMessages.top()->text().c_str());

    vtMessages.clear();
    VaMotion partial = withMasters({0, -1, 2});
    EXPECT_FALSE(partial.restripeTimecode(0, &vtMessages, 30, 30));
    EXPECT_STREQ("Restripe timecode failed closeness requirement of 0 timecode frame(s).",
                 vtMessages.top()->text().c_str());
    // The top record is the summary; the one below it names the frame that caused the failure.
    EXPECT_STREQ("Frame 2 must already have timecode.", vtMessages.top()->next()->text().c_str());

    // A negative closeness skips the test and gives every frame timecode.
    vtMessages.clear();
    ASSERT_TRUE(partial.restripeTimecode(-1, &vtMessages, 30, 30));
    EXPECT_TRUE(partial.frameAt(1)->hasMasterTimecode());
    // Frame 2 lies midway between values 0 and 2, so it is given 1.
    EXPECT_EQ(VtPackTimecode(1, 0, 0, 1, 30), partial.frameAt(1)->master.value());
}

}  // namespace
