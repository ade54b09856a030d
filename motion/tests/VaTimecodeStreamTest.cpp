// Length units, timecode streams and skin records.
#include "motion/VaLengthUnits.h"
#include "motion/VaTimecodeStream.h"

#include "toolkit/VtTimecode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(LengthUnitsTest, NamesAndCodes)
{
    // A name's place in this table is its unit code minus one, so code 1 is "mm" and code 6 is
    // "yd". The loop checks both directions, from code to name and back.
    const char* names[] = {"mm", "cm", "m", "in", "ft", "yd"};
    for (int code = 1; code <= 6; ++code) {
        VtStr name = VaLengthUnitName(VaLengthUnits(1.0f, true, code));
        ASSERT_FALSE(name.isNull());
        EXPECT_EQ(VtStr(names[code - 1]), name);
        EXPECT_EQ(code, VaParseLengthUnit(name));
    }
    // Parsing wants the exact lower-case abbreviation: another case, a longer word or a trailing
    // blank gives 0, the same answer as for empty and null strings.
    for (const char* other : {"M", "inch", "mm ", ""}) EXPECT_EQ(0, VaParseLengthUnit(other)) << other;
    EXPECT_EQ(0, VaParseLengthUnit(VtStr()));
    EXPECT_TRUE(VaLengthUnitName(VaLengthUnits(1.0f, true, 0)).isNull());
    EXPECT_TRUE(VaLengthUnitName(VaLengthUnits(1.0f, true, 7)).isNull());
}

TEST(TimecodeStreamTest, RatesOfStreams)
{
    VtTimecodeStream stream;
    EXPECT_EQ(0x82A72Fu, stream.typeTag);
    EXPECT_EQ(vtTimecodeRateNone, stream.timecodeRate());
    EXPECT_EQ(vtTimecodeRate30, VtTimecodeStream::defaultMaster().timecodeRate());
    EXPECT_EQ(VtStr("master"), VtTimecodeStream::defaultMaster().name);

    struct Case {
        float fps;
        int drop;
        int rate;
    };
    // At 29.97 the drop flag picks the rate, and -1 gives none. 24.5 shows that a speed between
    // two rates is not rounded to the nearer one.
    const Case cases[] = {
        {29.97f, 1, vtTimecodeRate29_97DF}, {29.97f, 0, vtTimecodeRate29_97},
        {29.97f, -1, vtTimecodeRateNone},   {0.0f, 0, vtTimecodeRateNone},
        {24.0f, 0, vtTimecodeRate24},       {24.5f, 0, vtTimecodeRateNone},
    };
    for (const Case& c : cases) {
        stream.framesPerSecond = c.fps;
        stream.dropFrame = c.drop;
        EXPECT_EQ(c.rate, stream.timecodeRate()) << c.fps << " drop " << c.drop;
    }

    stream.setTimecodeRate(vtTimecodeRate29_97DF);
    // The setter stores about 29.97003, fifteen float steps above the literal 29.97f (0x41EFC28F),
    // so comparing with that literal would fail.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &stream.framesPerSecond, 4);
    EXPECT_EQ(0x41EFC29Eu, bits);
    EXPECT_EQ(1, stream.dropFrame);
    // The previous call left dropFrame at 1, so the 0 below shows that the setter overwrites the
    // flag as well as the speed.
    stream.setTimecodeRate(vtTimecodeRate24);
    EXPECT_EQ(24.0f, stream.framesPerSecond);
    EXPECT_EQ(0, stream.dropFrame);
}

TEST(TimecodeStreamTest, Equality)
{
    VtTimecodeStream a;
    a.name = "cam";
    a.bodies.add("x");
    a.bodies.add("y");
    VtTimecodeStream b(a);
    EXPECT_TRUE(a == b);
    b.typeTag = 1;
    EXPECT_TRUE(a == b) << "the type tag takes no part";

    // Each variant starts as a new copy of a and differs in one respect, so a failure points at
    // one field. Swapping the two bodies shows that their order counts.
    VtTimecodeStream flag(a);
    flag.userFlag = true;
    EXPECT_FALSE(a == flag);
    VtTimecodeStream order(a);
    order.bodies[0] = "y";
    order.bodies[1] = "x";
    EXPECT_FALSE(a == order);
    VtTimecodeStream unnamed(a);
    unnamed.name = VtStr();
    EXPECT_FALSE(a == unnamed);
    VtTimecodeStream value(a);
    value.userValueSet = true;
    EXPECT_FALSE(a == value);

    VtDArray<VtTimecodeStream> left, right;
    left.add(a);
    right.add(a);
    EXPECT_TRUE(VaTimecodeStreamsEqual(left, right));
    // b still equals a despite its tag, so here only the counts, 1 against 2, make the lists
    // differ.
    right.add(b);
    EXPECT_FALSE(VaTimecodeStreamsEqual(left, right));
    // Now both lists hold two streams, and the second pair differs in userFlag.
    left.add(flag);
    EXPECT_FALSE(VaTimecodeStreamsEqual(left, right));
}

TEST(SkinRecordTest, Defaults)
{
    VaASFSkin skin;
    EXPECT_TRUE(skin.name.isNull());
    EXPECT_TRUE(skin.link.isNull());
    EXPECT_TRUE(skin.replacePrefix.isNull());
    EXPECT_TRUE(skin.withSuffix.isNull());
    EXPECT_TRUE(skin.path.path.isNull());
    EXPECT_EQ(0, skin.path.modificationTime);
    EXPECT_EQ(1.0f, skin.units.factor);
    EXPECT_TRUE(skin.units.multiply);
    EXPECT_EQ(vaLengthUnitCentimetre, skin.units.unit);
    EXPECT_FALSE(skin.asfFlag);

    skin.name = "body";
    skin.path.modificationTime = 42;
    VtDArray<VaASFSkin> skins;
    skins.add(skin);
    VtDArray<VaASFSkin> copy(skins);
    EXPECT_EQ(VtStr("body"), copy[0].name);
    EXPECT_EQ(42, copy[0].path.modificationTime);
}

}  // namespace
