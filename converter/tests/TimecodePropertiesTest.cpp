/*
 * Tests how a timecode is read from four user properties of a node, for hour, minute, second and
 * frame. ReadTimecodeProperties finds the properties by name, FrameTimecode evaluates them at a
 * time and packs the result into one int, FrameTimecodeReader does the same for repeated reads,
 * and TimecodeKeyRange gives the span of their keys. The tests also touch global state: the
 * message list vtMessages, and a flag in takeState that limits the warning about invalid parts to
 * one.
 */
#include "converter/NodeKeys.h"
#include "converter/TimecodeProperties.h"
#include "converter/tests/EvalTestScene.h"

#include <gtest/gtest.h>

namespace {

FbxProperty AddProperty(FbxNode* n, const char* name)
{
    FbxProperty p = FbxProperty::Create(n, FbxDoubleDT, name);
    // In FBX a property must be animatable to carry a curve, so the flags are set before any key.
    p.ModifyFlag(FbxPropertyFlags::eUserDefined, true);
    p.ModifyFlag(FbxPropertyFlags::eAnimatable, true);
    return p;
}

// A node with the four properties under the given names, each keyed once
// at time 0 with the given value.
FbxNode* TimecodeNode(EvalTestScene& s, const char* const names[4], const double values[4])
{
    // A null name leaves its property out and its value unused.
    FbxNode* n = s.node("capture");
    for (int i = 0; i < 4; ++i)
        if (names[i]) s.key(AddProperty(n, names[i]), nullptr, 0.0, values[i]);
    return n;
}

VtTimecodeParts Unpacked(int packed)
{
    VtTimecodeParts parts;
    parts.unpack(packed);
    return parts;
}

TEST(TimecodeProperties, NamesMixFreelyAndIgnoreCase)
{
    EvalTestScene s;
    // Prefixes and letter case differ within one node: each part is matched for itself, not as a
    // set in one style.
    const char* names[4] = {"TCHOUR", "TC_MINUTE", "ZTRSecond", "tcframe"};
    const double values[4] = {1, 2, 3, 4};
    FbxNode* n = TimecodeNode(s, names, values);
    TimecodeProperties p;
    ASSERT_TRUE(ReadTimecodeProperties(n, p));
    int packed = 0;
    ASSERT_TRUE(FrameTimecode(n, FbxTime(0), 30.0, packed));
    EXPECT_EQ(Unpacked(packed), VtTimecodeParts(1, 2, 3, 4, 0));
    // A single key gives its value at every frame.
    ASSERT_TRUE(FrameTimecode(n, EvalTestScene::seconds(100.0), 30.0, packed));
    EXPECT_EQ(Unpacked(packed), VtTimecodeParts(1, 2, 3, 4, 0));
}

TEST(TimecodeProperties, MissingOrUnkeyedPartGivesNone)
{
    EvalTestScene s;
    const char* names[4] = {"ZTRHour", "ZTRMinute", "ZTRSecond", nullptr};
    const double values[4] = {1, 2, 3, 4};
    FbxNode* n = TimecodeNode(s, names, values);
    TimecodeProperties p;
    EXPECT_FALSE(ReadTimecodeProperties(n, p));
    // The -1 shows that a failed read leaves the output untouched.
    int packed = -1;
    EXPECT_FALSE(FrameTimecode(n, FbxTime(0), 30.0, packed));
    EXPECT_EQ(packed, -1);
    FbxTime start, stop;
    EmptyKeyRange(start, stop);
    EXPECT_FALSE(TimecodeKeyRange(n, start, stop));

    AddProperty(n, "TC_FRAME");  // present but without a key
    // Finding the properties and having values are separate: with the fourth present the lookup
    // succeeds, but without a key in it there is still no timecode and no range.
    EXPECT_TRUE(ReadTimecodeProperties(n, p));
    EXPECT_FALSE(FrameTimecode(n, FbxTime(0), 30.0, packed));
    EXPECT_FALSE(TimecodeKeyRange(n, start, stop));
    EXPECT_FALSE(vtMessages.hasMessages());
}

TEST(TimecodeProperties, InvalidPartsZeroedWithOneWarning)
{
    EvalTestScene s;
    const char* names[4] = {"ZTRHour", "ZTRMinute", "ZTRSecond", "ZTRFrame"};
    // Parts are rounded first and checked after: 10.4 gives 10, 12.5 gives 13, and 59.6 gives 60,
    // which is no valid minute and becomes 0. The warning shows the rounded values; its frame 60
    // is 2 s at 30 frames per second.
    const double values[4] = {10.4, 59.6, 3.0, 12.5};
    FbxNode* n = TimecodeNode(s, names, values);
    // Reset first, since an earlier invalid timecode would have used up the one warning.
    takeState.invalidTimecodeReported = false;
    int packed = 0;
    ASSERT_TRUE(FrameTimecode(n, EvalTestScene::seconds(2.0), 30.0, packed));
    EXPECT_EQ(Unpacked(packed), VtTimecodeParts(10, 0, 3, 13, 0));  // only the minute was invalid
    ASSERT_TRUE(vtMessages.topIsWarning());
    EXPECT_STREQ(vtMessages.top()->text().c_str(),
                 "Node \"capture\" contains an invalid timecode of 10:60:3:13 at frame 60. Setting invalid "
                 "components to zero.  Supressing warnings for subsequent occurrences of invalid timecode.");
    vtMessages.clear();
    // The minute is still invalid here, but the warning has been given: the read succeeds without
    // a message.
    ASSERT_TRUE(FrameTimecode(n, EvalTestScene::seconds(3.0), 30.0, packed));
    EXPECT_FALSE(vtMessages.hasMessages());
}

TEST(TimecodeProperties, ValuesAreReadAsSteps)
{
    EvalTestScene s;
    const char* names[4] = {"ZTRHour", "ZTRMinute", "ZTRSecond", "ZTRFrame"};
    const double values[4] = {1, 1, 1, 1};
    FbxNode* n = TimecodeNode(s, names, values);
    TimecodeProperties p;
    ASSERT_TRUE(ReadTimecodeProperties(n, p));
    // The frame part now has 1 at 0 s, 10 at 0.5 s, 20 at 1.00005 s and 30 at 2.0002 s. At 0.25 s
    // it is still 1, not the 5.5 of a straight line. At 1.0 s the key 0.00005 s ahead counts as
    // reached; at 2.0 s the one 0.0002 s ahead does not.
    s.key(p.part[3], nullptr, 0.5, 10);
    s.key(p.part[3], nullptr, 1.00005, 20);
    s.key(p.part[3], nullptr, 2.0002, 30);
    struct Case {
        double at;
        int frame;
    } cases[] = {{0.25, 1}, {0.75, 10}, {1.0, 20}, {2.0, 20}, {2.5, 30}};
    // The reader keeps the curves from its first read: frame after frame it
    // reads what FrameTimecode reads.
    FrameTimecodeReader reader(n);
    for (const Case& c : cases) {
        int packed = 0, kept = 0;
        ASSERT_TRUE(FrameTimecode(n, EvalTestScene::seconds(c.at), 30.0, packed));
        EXPECT_EQ(Unpacked(packed).frame, c.frame) << c.at;
        ASSERT_TRUE(reader.read(EvalTestScene::seconds(c.at), 30.0, kept));
        EXPECT_EQ(kept, packed) << c.at;
    }
    // Without the properties the second read fails like the first, and packed keeps its -1.
    FrameTimecodeReader none(s.node("plain"));
    int packed = -1;
    EXPECT_FALSE(none.read(FbxTime(0), 30.0, packed));
    EXPECT_FALSE(none.read(EvalTestScene::seconds(1.0), 30.0, packed));
    EXPECT_EQ(packed, -1);
    FbxTime start, stop;
    EmptyKeyRange(start, stop);
    // The range covers the four curves together: three have a lone key at 0, and the frame curve
    // reaches to 2.0002.
    EXPECT_TRUE(TimecodeKeyRange(n, start, stop));
    EXPECT_DOUBLE_EQ(start.GetSecondDouble(), 0.0);
    EXPECT_NEAR(stop.GetSecondDouble(), 2.0002, 1e-9);
}

}  // namespace
