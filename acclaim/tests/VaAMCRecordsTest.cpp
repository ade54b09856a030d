/*
 * Checks how AMC records are read from text, changed in memory and written back: timecodes,
 * channel values, constants, asf-scale records and the header that holds them. Most checks compare
 * a parsed value, the written text or the top entry of the message list with a literal. Because
 * messages pile up in the shared vtMessages, loops over bad input clear it before each case;
 * otherwise an earlier error could stand in for the expected one.
 */
#include "acclaim/VaAMC.h"
#include "support/AcclaimTestSupport.h"
#include "toolkit/VtTimecode.h"

#include <cmath>
#include <limits>
#include <string>

using namespace acclaim_test;

namespace {

class AMCRecordsTest : public MessageTest {};

// The name "tc" shows up again at the start of the text that write produces at the end of the
// timecode test.
VaAMCTimecodeSpec spec(float rate, bool unknown = false)
{
    VaAMCTimecodeSpec s;
    s.name = "tc";
    s.rate = rate;
    s.unknownRate = unknown;
    return s;
}

TEST_F(AMCRecordsTest, TimecodeTable)
{
    // For rejected words text is null and only the message is checked. Frame 35 does not exist at
    // 30 fps, where frames run from 0 to 29, so it is pulled back to 29 and flagged as adjusted.
    // The ";" separator survives, and a fraction is written with four digits. An all-dash timecode
    // is accepted, but not with a fraction or with only some fields dashed.
    struct Case {
        const char* word;
        bool ok;
        const char* text;  // written back
        bool adjusted;
    } cases[] = {
        {"10:00:00:05", true, "10:00:00:05", false},
        {"10:00:00;05", true, "10:00:00;05", false},
        {"10:00:00:35", true, "10:00:00:29", true},
        {"10:00:00:05.5", true, "10:00:00:05.5000", false},
        {"--:--:--:--", true, "--:--:--:--", false},
        {"25:00:00:00", false, nullptr, false},
        {"--:--:--:--.5", false, nullptr, false},
        {"--:10:00:00", false, nullptr, false},
        {"10:00", false, nullptr, false},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        VaAMCTimecode value;
        bool adjusted = false;
        VaAMCReadTimecodeWord(value, c.word, spec(30), &adjusted);
        if (!c.ok) {
            EXPECT_EQ(topMessage(), std::string("Invalid value \"") + c.word + "\" for timecode.");
            continue;
        }
        EXPECT_FALSE(VtGlobalErrorPending()) << c.word << joined();
        VtStr text;
        value.toText(text);
        EXPECT_STREQ(text.c_str(), c.text);
        EXPECT_EQ(adjusted, c.adjusted) << c.word;
    }
    VaAMCTimecode value;
    // The adjusted pointer is optional, so null is passed from here on.
    VaAMCReadTimecodeWord(value, "10:00:00:05", spec(30), nullptr);
    EXPECT_EQ(value.packed, VtTimecodeParts(10, 0, 0, 5, 30).pack());
    // The rate of 0 is ignored because unknownRate is set; frame 29 is valid only because 30 fps
    // is assumed.
    VaAMCReadTimecodeWord(value, "00:00:01:29", spec(0, true), nullptr);  // unknown rate: 30 fps
    EXPECT_EQ(value.packed, VtTimecodeParts(0, 0, 1, 29, 30).pack());
    VaAMCReadTimecodeWord(value, "00:00:01:02.1", spec(30), nullptr);
    EXPECT_EQ(value.fraction, 0.1f);
    // A specification made in memory with a rate the packed timecode cannot
    // carry fails the value instead of overflowing the frames per second.
    for (float rate : {157.5f, 3011111111.0f, 1e30f, -5.0f, std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()}) {
        vtMessages.clear();
        VaAMCReadTimecodeWord(value, "00:00:01:02", spec(rate), nullptr);
        EXPECT_EQ(topMessage(), "Invalid value \"00:00:01:02\" for timecode.") << rate;
    }
    vtMessages.clear();
    // The accepted side of the limit that 157.5 crosses above: 157.4 packs as 157 fps, whose last
    // frame is 156.
    VaAMCReadTimecodeWord(value, "00:00:01:156", spec(157.4f), nullptr);
    EXPECT_FALSE(VtGlobalErrorPending()) << joined();
    EXPECT_EQ(value.packed, VtTimecodeParts(0, 0, 1, 156, 157).pack());
    VtOSStream os;
    // The rate is written with three decimals and the mark follows without a space. dropFrame is
    // turned off before noDropFrameMark is set, so each output shows one mark: "df" or "--".
    VaAMCTimecodeSpec df = spec(29.97f);
    df.dropFrame = true;
    df.write(os);
    os << '|';
    df.dropFrame = false;
    df.noDropFrameMark = true;
    df.write(os);
    EXPECT_STREQ(os.str(), "tc 29.970df|tc 29.970--");
}

TEST_F(AMCRecordsTest, PositionalAndByChannelValues)
{
    VaAMCHeader positional;
    VaAMCDOFGroup group;
    // A default header means values by position. The line mixes a number, the UNKNOWN marker, a
    // quoted string with a space, two plain words and a backslash that joins the next line, which
    // makes six values.
    VtISStream in("1.5 UNKNOWN \"a b\" word unknowns \\\n 7\n");
    VaAMCReadChannelValues(group, in, positional);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    ASSERT_EQ(group.values.count(), 6);
    EXPECT_EQ(group.values[0].kind, VaAMCChannelValue::Double);
    EXPECT_TRUE(group.values[1].unknown);
    EXPECT_EQ(group.values[2].kind, VaAMCChannelValue::String);
    EXPECT_STREQ(group.values[2].text.c_str(), "a b");
    EXPECT_EQ(group.values[3].kind, VaAMCChannelValue::Word);
    // This word begins with the same letters as the marker but is longer, so it must stay an
    // ordinary word.
    EXPECT_EQ(group.values[4].kind, VaAMCChannelValue::Word);
    EXPECT_EQ(group.values[5].number, 7.0);  // continued line
    // By position, nan and inf are errors. The expected message takes only the first three
    // characters, which drops the newline.
    for (const char* bad : {"nan\n", "inf\n"}) {
        vtMessages.clear();
        VtISStream b(bad);
        VaAMCReadChannelValues(group, b, positional);
        EXPECT_EQ(topMessage(), std::string("Invalid floating point value (") + std::string(bad, 3) + ").");
    }

    vtMessages.clear();
    // Version 2.1 with dataFormat 1 selects name=value pairs for both reading and writing.
    VaAMCHeader byChannel;
    byChannel.version = 2.1f;
    byChannel.dataFormat = 1;
    // The trailing "# note" must not become a value. A channel name may contain dots and a colon,
    // and "inf" is kept as a word here instead of failing as it does by position.
    VtISStream c("rx=1 pose.side:x=inf s=\"say \\\"hi\\\"\" # note\n");
    VaAMCReadChannelValues(group, c, byChannel);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    // The group still held values from the reads above, so a count of three also shows that
    // reading replaces the old contents.
    ASSERT_EQ(group.values.count(), 3);
    EXPECT_STREQ(group.values[1].channel.c_str(), "pose.side:x");
    EXPECT_EQ(group.values[1].kind, VaAMCChannelValue::Word);
    EXPECT_STREQ(group.values[2].text.c_str(), "say \"hi\"");
    group.name = "b";
    VtOSStream os;
    group.write(os, byChannel, &vtMessages);
    EXPECT_STREQ(os.str(), "b rx=1 pose.side:x=inf s=\"say \\\"hi\\\"\"");
    // Skips the two characters "b " because the reader expects only the values, and restores the
    // newline that write does not add.
    std::string backText = std::string(os.str() + 2) + "\n";
    VtISStream back(backText.c_str());
    VaAMCDOFGroup again;
    VaAMCReadChannelValues(again, back, byChannel);
    EXPECT_STREQ(again.values[2].text.c_str(), "say \"hi\"");

    // "RX" repeats "rx" because channel names are compared without case, and the message quotes
    // the second spelling. The other lines cover a missing value and a name that ends in a dot.
    struct Bad {
        const char* line;
        const char* message;
    } bad[] = {
        {"rx=1 RX=2\n", "Channel name \"RX\" used more than once."},
        {"rx=\n", "No value given for \"rx\"."},
        {"a. =1\n", "Invalid channel name \"a.\"."},
    };
    for (const Bad& b : bad) {
        vtMessages.clear();
        VtISStream s(b.line);
        VaAMCReadChannelValues(group, s, byChannel);
        EXPECT_EQ(topMessage(), b.message) << b.line;
    }
}

TEST_F(AMCRecordsTest, ValueWriters)
{
    // Integers round halves upward: 2.5 gives 3 and -2.5 gives -2, where rounding away from zero
    // would give -3. Any nonzero number is true. A Float is written with nine significant digits,
    // which exposes the single-precision value of 0.1.
    struct Case {
        int kind;
        double number;
        const char* text;
        const char* expected;
    } cases[] = {
        {VaAMCChannelValue::Int, 2.5, nullptr, "3"},
        {VaAMCChannelValue::Int, -2.5, nullptr, "-2"},
        {VaAMCChannelValue::Bool, 0.0, nullptr, "false"},
        {VaAMCChannelValue::Bool, 2.0, nullptr, "true"},
        {VaAMCChannelValue::Float, 0.1, nullptr, "0.100000001"},
        {VaAMCChannelValue::Double, 0.25, nullptr, "0.25"},
        {VaAMCChannelValue::Word, 0.0, "w", "w"},
        {VaAMCChannelValue::String, 0.0, "s", "\"s\""},
    };
    for (const Case& c : cases) {
        VaAMCChannelValue v;
        v.kind = c.kind;
        v.number = c.number;
        v.text = c.text;
        VtOSStream os;
        v.write(os, &vtMessages);
        EXPECT_STREQ(os.str(), c.expected);
    }
    // No kind is set, yet the message speaks of double precision, so Double is the kind a new
    // value starts with.
    VaAMCChannelValue nan;
    nan.number = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(nan.isInvalidNumber());
    VtOSStream os;
    nan.write(os, &vtMessages);
    EXPECT_EQ(topMessage(), "Double precision floating point value is not a number (nan).");
}

TEST_F(AMCRecordsTest, ConstantSections)
{
    VaAMCConstantList list;
    // The first line names two bones and so makes two constants. With t and e that is four; the
    // last line repeats angle for lfemur and replaces that entry, which keeps the count at four.
    VtISStream in("  angle 90 lfemur rfemur\n  t \"a \\\"q\\\" \\\\ end\\\\\"\n  e \"\"\n  angle 45 lfemur\n:samples\n");
    VaAMCReadConstants(in, list, false);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    ASSERT_EQ(list.count(), 4);
    EXPECT_STREQ(list[1]->bone.c_str(), "rfemur");
    EXPECT_EQ(static_cast<VaAMCFloatConstant*>(list[0])->value, 45.0f);  // replaced in place
    // The file text ends in an escaped backslash followed by the closing quote. The reader has to
    // pair the backslashes from the left, or it would take that quote as escaped and run on.
    EXPECT_STREQ(static_cast<VaAMCStrConstant*>(list[2])->text.c_str(), "a \"q\" \\ end\\");
    // A quoted empty string is a value of its own and must stay distinct from null text.
    EXPECT_FALSE(static_cast<VaAMCStrConstant*>(list[3])->text.isNull());
    EXPECT_EQ(in.peek(), ':');  // the next keyword line is left for the header

    VtDArray<VaAMCConstantGroup> groups;
    // The two angle entries now hold 45 and 90, so they can no longer share a line and come out as
    // separate groups.
    VaAMCGroupConstants(groups, list);
    VtOSStream os;
    for (int i = 0; i < groups.count(); ++i) VaAMCWriteConstantLine(os, groups[i]);
    EXPECT_STREQ(os.str(), "  angle 45 lfemur\n  angle 90 rfemur\n  t \"a \\\"q\\\" \\\\ end\\\\\"\n  e \"\"\n");
    VaAMCConstantList reread;
    // The added ":x" line ends the section on rereading, as ":samples" did for the first read.
    std::string backText = std::string(os.str()) + ":x\n";
    VtISStream back(backText.c_str());
    VaAMCReadConstants(back, reread, false);
    EXPECT_STREQ(static_cast<VaAMCStrConstant*>(reread[2])->text.c_str(), "a \"q\" \\ end\\");

    // Constants are written with up to 16 significant digits of the float widened to double, so
    // 0.1f shows its stored value while 3 and 2.5 stay short.
    for (auto c : {std::make_pair(0.1f, "0.1000000014901161"), std::make_pair(3.0f, "3"), std::make_pair(2.5f, "2.5")}) {
        VaAMCFloatConstant f("n", VtStr(), c.first);
        VaAMCConstantGroup g;
        g.name = "n";
        // The group only points to the constant, which lives on the stack here, and must not
        // delete it.
        g.value = &f;
        VtOSStream line;
        VaAMCWriteConstantLine(line, g);
        EXPECT_EQ(std::string(line.str()), std::string("  n ") + c.second + "\n");
    }

    // With overrides set, a bone name is required and attributes such as "a.type" are refused.
    // Without it, an unquoted value has to be a finite number, so "inf" fails like a plain word.
    struct Bad {
        const char* text;
        bool overrides;
        const char* message;
    } bad[] = {
        {"a 1\n:x", true, "No bone name is specified for constant override \"a\"."},
        {"a.type \"int\" b\n:x", true, "Override \"a.type\" is an attribute of a constant. Constant attribute values cannot be overridden."},
        {"a word\n:x", false, "Unquoted value for :const \"a\" must be numeric."},
        {"a inf\n:x", false, "Unquoted value for :const \"a\" must be numeric."},
        {"a\n:x", false, "Expected value for constant \"a\"."},
        {"a \"open\n:x", false, "Expected ending double quote for string value."},
    };
    for (const Bad& b : bad) {
        vtMessages.clear();
        VaAMCConstantList l;
        VtISStream s(b.text);
        VaAMCReadConstants(s, l, b.overrides);
        EXPECT_EQ(topMessage(), b.message) << b.text;
        // The list holds plain pointers that the caller must delete, including after a failed
        // read, which may already have added entries.
        VaAMCDeleteConstants(l);
    }
    VaAMCDeleteConstants(list);
    VaAMCDeleteConstants(reread);
}

TEST_F(AMCRecordsTest, ConstantTypesAndMerging)
{
    VaAMCHeader h;
    // The constant "flag.type" gives the type that the value of "flag" is checked against.
    h.constants.append(new VaAMCStrConstant("flag", VtStr(), "maybe"));
    h.constants.append(new VaAMCStrConstant("flag.type", VtStr(), "boolean"));
    // True means a problem was found. After the text becomes "yes", which counts as a boolean, the
    // same call returns false.
    EXPECT_TRUE(h.validateConstantTypes());
    EXPECT_EQ(topMessage(), "Invalid boolean value \"maybe\" for constant \"flag\".");
    static_cast<VaAMCStrConstant*>(h.constants[0])->text = "yes";
    vtMessages.clear();
    EXPECT_FALSE(h.validateConstantTypes());
    EXPECT_STREQ(h.constantValueType("flag", VtStr()).c_str(), "boolean");
    VaAMCConstantList more;
    more.append(new VaAMCStrConstant("note", VtStr(), "x"));
    EXPECT_TRUE(h.mergeConstants(more, false));  // added
    VaAMCConstantList same;
    same.append(new VaAMCStrConstant("note", VtStr(), "x"));
    // Merging a constant that already exists returns false, yet it still changes the text: the new
    // value is joined to the old one with "|", giving "x|x".
    EXPECT_FALSE(h.mergeConstants(same, false));
    EXPECT_STREQ(static_cast<VaAMCStrConstant*>(h.findConstant("note", VtStr()))->text.c_str(), "x|x");
    VaAMCConstant* doomed = h.constants[0];
    // The pointer is passed by reference and set to null on removal. Of flag, flag.type and note,
    // two remain.
    VaAMCRemoveConstant(h.constants, doomed);
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(h.constants.count(), 2);
    // The source lists are still deleted here, so merging leaves their constants with the caller.
    VaAMCDeleteConstants(more);
    VaAMCDeleteConstants(same);
}

TEST_F(AMCRecordsTest, AsfScaleRecords)
{
    VaAMCASFScale record;
    VaAMCASFScale::BoneScale group;
    group.name = "b";
    // A uniform factor of 1 changes nothing, so the record does not matter and only its heading
    // line is written.
    group.operations.append(new VaAMCASFScale::UniformFactor(1.0f));
    record.groups.append(group);
    EXPECT_FALSE(record.matters());
    VtOSStream os;
    record.write(os);
    EXPECT_STREQ(os.str(), ":asf-scale 1.0000\n");
    // Scale compensation alone makes the record matter, even with a factor of 1, and brings out
    // the full begin and end block.
    record.groups[0].scaleCompensate = 1;
    EXPECT_TRUE(record.matters());
    VtOSStream full;
    record.write(full);
    EXPECT_STREQ(full.str(), ":asf-scale 1.0000\n  begin\n    name b\n    scale-compensate parent\n    factor 1\n  end\n");

    VaAMCASFScale::BoneScale pair;
    // Neither operation is neutral alone, but on the first axis 2 * 0.5 = 1, so hasEffect has to
    // judge the combined result.
    pair.operations.append(new VaAMCASFScale::NonUniformFactor(2, 1, 1));
    pair.operations.append(new VaAMCASFScale::NonUniformFactor(0.5f, 1, 1));
    EXPECT_FALSE(pair.hasEffect());
    VaAMCASFScale::BoneScale along;
    // The vector gives both the axis and the amount: its length of 2 doubles the second axis and
    // leaves the first at 1.
    along.operations.append(new VaAMCASFScale::Direction(0, 2, 0));
    VtMatrix3 m(1.0f);
    along.applyTo(m);
    EXPECT_FLOAT_EQ(m.m[1][1], 2.0f);
    EXPECT_FLOAT_EQ(m.m[0][0], 1.0f);

    VaAMCHeader h;
    VaAMCASFScale named;
    named.name = "hips";
    named.groups.append(group);
    h.asfScales.append(named);
    // Removing the only record by name does not drop the entry: it loses its name and keeps its
    // group. The later call with a null name resets its factor from 3 to 1.
    EXPECT_TRUE(h.removeAsfScale("hips"));
    ASSERT_EQ(h.asfScales.count(), 1);
    EXPECT_TRUE(h.asfScales[0].name.isNull());
    EXPECT_EQ(h.asfScales[0].groups.count(), 1);
    h.asfScales[0].factor = 3;
    EXPECT_TRUE(h.removeAsfScale(VtStr()));
    EXPECT_EQ(h.asfScales[0].factor, 1.0f);

    // The lists hold the same records in opposite order, so equality depends on position.
    VtDArray<VaAMCASFScale> a, b;
    VaAMCASFScale one, two;
    one.name = "x";
    two.name = "y";
    a.append(one);
    a.append(two);
    b.append(two);
    b.append(one);
    EXPECT_FALSE(VaAMCASFScaleListsEqual(a, b));
    EXPECT_TRUE(VaAMCASFScaleListsEqual(a, a));
    // A leading number is enough: the rest of "1.5abc" is ignored. Text without one gives 0 and a
    // message.
    EXPECT_EQ(VaAMCReadScaleNumber("1.5abc", "factor", "asf-scale"), 1.5f);
    EXPECT_EQ(VaAMCReadScaleNumber("abc", "factor", "asf-scale"), 0.0f);
    EXPECT_EQ(topMessage(), "Invalid value 'abc' for factor in :asf-scale section.");
}

TEST_F(AMCRecordsTest, GlobalSettersAndComparison)
{
    VaAMCHeader h;
    h.version = 2.1f;
    // The setters return true when they change the header. With no entry the test against 1 is
    // exact, so 1.00005 is stored.
    EXPECT_TRUE(h.setGlobalScale(1.00005f));  // not exactly 1: appended
    EXPECT_EQ(h.scales.count(), 1);
    // Moves the stored factor away from the requested one, so that the next call has something to
    // change.
    h.scales[0].factor = 2;
    EXPECT_TRUE(h.setGlobalScale(1.00005f));  // within 0.0001 of 1: removed
    EXPECT_EQ(h.scales.count(), 0);
    EXPECT_FALSE(h.setGlobalScale(1.0f));

    // Without a check against a skeleton the defaults are in force.
    EXPECT_TRUE(h.setGlobalTranslateOffset(VtPoint(1, 0, 0)));
    // The difference of 0.00001 falls within the tolerance, so nothing changes and the result is
    // false.
    EXPECT_FALSE(h.setGlobalTranslateOffset(VtPoint(1.00001f, 0, 0)));
    VtArray<int> xyz;
    xyz.append(1);
    xyz.append(2);
    xyz.append(3);
    EXPECT_TRUE(h.setGlobalRotateOffset(VtPoint(0.5f, 0, 0), xyz));
    // The argument is in radians, but by default the header stores degrees: 0.5 becomes 28.647888.
    EXPECT_FLOAT_EQ(h.rotateOffsets[0].x, 0.5f * 57.295776f);
    VtArray<int> zyx;
    zyx.append(3);
    zyx.append(2);
    zyx.append(1);
    EXPECT_TRUE(h.setGlobalRotateOffset(VtPoint(0, 0, 0.25f), zyx));
    EXPECT_EQ(h.rotateOffsets[0].order[0], 1);  // the entry keeps its order
    // A turn about a single axis is the same in any order, so z keeps its 0.25 radians, about
    // 14.324 degrees, although the entry stays in xyz order.
    EXPECT_NEAR(h.rotateOffsets[0].z, 0.25f * 57.295776f, 1e-3);

    VaAMCHeader a, b;
    EXPECT_TRUE(a.equals(b));
    VaAMCTranslateOffset zero;
    zero.name = "leg";
    // A zero offset for a bone moves nothing, so the headers differ in content but remain
    // equivalent. The difference gets its own code, TranslateOffsetsZero.
    a.translateOffsets.append(zero);
    EXPECT_FALSE(a.equals(b));
    EXPECT_TRUE(a.isEquivalent(b));
    VtArray<VaAMCHeader::Difference> d;
    b.differences(d, a);
    ASSERT_EQ(d.count(), 1);
    EXPECT_EQ(d[0], VaAMCHeader::TranslateOffsetsZero);
    // NaN is not equal to itself, so the rates count as different although both headers hold the
    // same value. Finding it at index 0 also shows that differences starts a fresh list instead of
    // appending.
    a.samplesPerSecond = b.samplesPerSecond = std::numeric_limits<float>::quiet_NaN();
    a.differences(d, b);
    EXPECT_EQ(d[0], VaAMCHeader::SamplesPerSecond);
    VaAMCHeader::allDifferences(d);
    EXPECT_EQ(d.count(), 2 + 24);

    VaAMCHeader c;
    c.referenceWriteMode = 1;
    c.typeTag = 5;
    // Assignment leaves typeTag alone, so c keeps its 5, while referenceWriteMode is taken from a.
    c = a;
    EXPECT_EQ(c.typeTag, 5);
    c.clear();
    EXPECT_EQ(c.referenceWriteMode, 0);  // assigned from a
    VaAMCRangeInfo info;
    info.framesPerSecond = 30;
    // The rate in the range info is not copied to the header's own framesPerSecond, which stays 0.
    c.setRangeInfo(info);
    EXPECT_EQ(c.framesPerSecond, 0.0f);
}

} // namespace
