// Frames: values, tags, timecodes, and the text and binary records.
#include "motion/VaFrame.h"

#include "motion/tests/support/MotionTestText.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtTagValueList.h"
#include "toolkit/VtTimecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

using motion_test::hex;

// The library records its failures in the shared vtMessages list. Clearing it before and after
// each test means that the texts a test compares come from its own calls, and that nothing is left
// for the next test.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }

    // The null check covers an empty message list, so a test can compare the result directly even
    // when the call under test reported nothing.
    static std::string topText()
    {
        return vtMessages.top() ? std::string(vtMessages.top()->text().c_str()) : std::string();
    }
    // Every message text, newest first.
    static std::string allTexts()
    {
        std::string out;
        // The bar follows each text, the last one too, so one message reads "x|" and two read
        // "newer|older|". The tables of expected messages below rely on this form.
        for (VtMessage* m = vtMessages.top(); m; m = m->next()) out += std::string(m->text().c_str()) + "|";
        return out;
    }
};

// Values are numbered from 1 in the order of the list: in makeFrame(1, {10, 20, 30}), value(1) is
// 10. An empty list gives a frame with an id and no values.
VaFrame makeFrame(int id, std::initializer_list<float> values)
{
    VtDArray<VaVar> v;
    for (float f : values) v.add(VaVar(f));
    return VaFrame(id, v);
}

TEST_F(FrameTest, ConstructionCopyAndEquality)
{
    VaFrame empty;
    EXPECT_EQ(0, empty.id());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(nullptr, empty.tags);

    VaFrame a = makeFrame(3, {1.0f, 2.0f});
    a.setTag("note", "x");
    a.setTimecode(VtStr("master"), VtPackTimecode(1, 2, 3, 4, 30), 0.25f);
    VaFrame b(a);
    EXPECT_TRUE(a == b);
    EXPECT_FLOAT_EQ(0.25f, b.masterFraction);

    // Fractions are not compared; tags, values and timecodes are.
    b.masterFraction = 0.75f;
    EXPECT_TRUE(a == b);
    b.setTag("note", "y");
    EXPECT_FALSE(a == b);
    b = a;
    b.setTimecode(VtPackTimecode(1, 2, 3, 5, 30));
    EXPECT_FALSE(a == b);
    b = a;
    // Value 2 is the last of the two. The copy made next holds the same NaN, and since NaN is
    // unequal even to itself, a frame holding one differs from its exact copy.
    b.setValue(2, NAN);
    VaFrame c(b);
    EXPECT_FALSE(b == c) << "a NaN value never equals";

    // Assigning a frame without tags drops the target's list.
    VaFrame plain = makeFrame(3, {1.0f});
    b = plain;
    EXPECT_EQ(nullptr, b.tags);
    // Self-assignment must not clear the frame before copying from it. The comparison with plain
    // shows that the id and the value are still there.
    b = b;
    EXPECT_TRUE(b == plain);
}

TEST_F(FrameTest, ValueEdits)
{
    VaFrame f = makeFrame(1, {1, 2, 3});
    // Growing keeps the three old values and fills the new places with 0. Shrinking to 2
    // afterwards cuts values from the end.
    f.setNumVariables(5);
    ASSERT_EQ(5, f.numVariables());
    EXPECT_EQ(3.0f, f.value(3));
    EXPECT_EQ(0.0f, f.value(5));
    f.setNumVariables(2);
    EXPECT_EQ(2, f.numVariables());

    VaFrame g = makeFrame(1, {10, 20, 30});
    VtDArray<int> order;
    order.add(3);
    order.add(1);
    // The order holds source positions counted from 1, and its length becomes the new number of
    // values. With {3, 1} the frame {10, 20, 30} becomes {30, 10}, and 20 is dropped because no
    // entry names it.
    g.reorderValues(order);
    ASSERT_EQ(2, g.numVariables());
    EXPECT_EQ(30.0f, g.value(1));
    EXPECT_EQ(10.0f, g.value(2));

    g.setAllValues(7);
    EXPECT_EQ(7.0f, g.value(2));

    // reset keeps the id, the tags and the fraction.
    g.setTag("a", "b");
    g.setTimecode(VtStr("master"), 5, 0.5f);
    g.reset();
    EXPECT_EQ(0, g.numVariables());
    EXPECT_FALSE(g.hasMasterTimecode());
    EXPECT_EQ(1, g.id());
    EXPECT_EQ(VtStr("b"), g.tagValue("a"));
    EXPECT_FLOAT_EQ(0.5f, g.masterFraction);
}

TEST_F(FrameTest, NamedAndMasterTimecodes)
{
    VaFrame f = makeFrame(1, {0});
    int tc = VtPackTimecode(10, 20, 30, 15, 30);
    // A named timecode is kept as a tag whose name is "$$tc_" followed by the timecode's name. A
    // fraction of 0 or more is appended to the text with four decimals, so 0.5 gives ".5000" after
    // the frame number 15.
    f.setTimecode(VtStr("cam"), tc, 0.5f);
    EXPECT_EQ(VtStr("10:20:30:15.5000"), f.tagValue("$$tc_cam"));
    EXPECT_TRUE(f.hasTimecode("cam"));
    // The rate is not stored with a named timecode.
    EXPECT_EQ(VtPackTimecode(10, 20, 30, 15, 0), f.timecode("cam"));
    EXPECT_FLOAT_EQ(0.5f, f.timecodeFraction("cam"));

    // A negative fraction means that there is none: the text ends at the frame number, and reading
    // it back gives -1. That keeps "no fraction" apart from a fraction of 0.
    f.setTimecode(VtStr("raw"), tc, -1.0f);
    EXPECT_EQ(VtStr("10:20:30:15"), f.tagValue("$$tc_raw"));
    int packed = 0;
    float fraction = 0;
    EXPECT_TRUE(f.timecodeAndFraction("raw", &packed, &fraction));
    EXPECT_EQ(-1.0f, fraction);

    // A tag whose text does not parse is no timecode, but still a name.
    f.setTag("$$tc_bad", "soon");
    EXPECT_FALSE(f.hasTimecode("bad"));
    EXPECT_EQ(0.0f, f.timecodeFraction("bad"));
    std::set<VtStr> names;
    f.timecodeNames(names);
    // The name "master" is listed although no master timecode is set at this point, as the next
    // check shows. A caller must therefore ask hasTimecode before using a listed name.
    EXPECT_EQ((std::set<VtStr>{"bad", "cam", "master", "raw"}), names);

    // The master fraction survives the absence of the master timecode.
    EXPECT_FALSE(f.hasTimecode("master"));
    f.setTimecode(VtStr("master"), tc, 0.25f);
    f.removeTimecode("master");
    EXPECT_FALSE(f.hasMasterTimecode());
    EXPECT_FLOAT_EQ(0.25f, f.masterFraction);
    // The overload without a name sets the master timecode and leaves the fraction alone, so the
    // 0.25 stored before the removal is in force again.
    f.setTimecode(tc);
    EXPECT_FLOAT_EQ(0.25f, f.timecodeFraction("master"));

    // Removing every tag brings the list back to null.
    f.removeTimecode("cam");
    f.removeTimecode("raw");
    f.removeTimecode("bad");
    // The master timecode is still set here, so a null list also shows that it is not stored as a
    // tag like the named ones.
    EXPECT_EQ(nullptr, f.tags);
}

TEST_F(FrameTest, MergeTagsNumbersClashes)
{
    VaFrame target = makeFrame(1, {});
    target.setTag("A", "1");
    target.setTag("A2", "2");
    VaFrame source = makeFrame(2, {});
    source.setTag("A", "3");
    source.setTag("B", "4");
    source.setTag("skip", "5");
    std::set<VtStr> excluded{"skip"};
    // Both frames have a tag A, and A2 is taken in the target as well, so the source's value goes
    // under the next free number, A3. The target's own tags keep their values, B has no clash and
    // keeps its name, and the excluded tag is left out.
    target.mergeTags(source, &excluded);
    EXPECT_EQ(VtStr(":A \"1\"  :A2 \"2\"  :A3 \"3\"  :B \"4\""), target.tags->toText(true));

    VaFrame none;
    // Merging from a frame without tags must not create an empty list, since a null pointer is how
    // a frame says that it has no tags.
    none.mergeTags(makeFrame(1, {}));
    EXPECT_EQ(nullptr, none.tags);
}

TEST_F(FrameTest, TextRecordsByteExact)
{
    struct Case {
        const char* name;
        bool left;
        bool withTags;
        bool withTimecode;
        const char* expected;
    };
    // A value line is four spaces, the value in a width of 9, a space, and the number in a width
    // of 3; the frame id has a width of 4. Left alignment moves the padding behind the text, which
    // leaves trailing blanks after the number. When the frame has tags, their line takes the place
    // of the heading line.
    const Case cases[] = {
        {"plain", false, false, false,
         " Results for frame    7\n"
         "    Value      #   Description\n"
         "          0.5   1\n"
         "    123456.78   2\n"},
        {"tags and timecode", false, true, true,
         " Results for frame    7 10:20:30:15\n"
         ":take \"a \\\"b\\\"\"  :n \"2\"\n"
         "          0.5   1\n"
         "    123456.78   2\n"},
        {"left aligned", true, false, true,
         " Results for frame 7    10:20:30:15\n"
         "    Value      #   Description\n"
         "    0.5       1  \n"
         "    123456.78 2  \n"},
    };
    for (const Case& c : cases) {
        VaFrame f = makeFrame(7, {0.5f, 123456.78f});
        if (c.withTags) {
            f.setTag("take", "a \"b\"");
            f.setTag("n", "2");
        }
        // The fraction 0.5 does not appear in the text. The comparison after reading back still
        // holds because equality ignores fractions.
        if (c.withTimecode) f.setTimecode(VtStr("master"), VtPackTimecode(10, 20, 30, 15, 30), 0.5f);
        std::ostringstream os;
        // A fixed stream still writes the values in general notation.
        os.setf(std::ios::fixed, std::ios::floatfield);
        if (c.left) os.setf(std::ios::left, std::ios::adjustfield);
        EXPECT_TRUE(f.printOn(os, &vtMessages)) << c.name;
        EXPECT_EQ(c.expected, os.str()) << c.name;
        EXPECT_TRUE(os.flags() & std::ios::fixed) << "flags restored";

        // Reading the record back gives the frame (a rate is not written).
        std::istringstream is(os.str());
        VaFrame back;
        // The text does not say how many values it holds, so the reader must be given the count,
        // here 2.
        EXPECT_TRUE(back.readText(is, 2)) << c.name << allTexts();
        VaFrame expected(f);
        if (c.withTimecode) expected.setTimecode(VtPackTimecode(10, 20, 30, 15, 0));
        EXPECT_TRUE(back == expected) << c.name;
        EXPECT_EQ(c.withTags, back.tags != nullptr);
    }
}

TEST_F(FrameTest, TextRecordParseFailures)
{
    struct Case {
        const char* text;
        int n;
        const char* messages;  // newest first
    };
    // Ids 0 and 10000001 are both out of range. Value numbers must run 1, 2, 3 without gaps or
    // repeats, so " 1.5 2" fails as a first line. The specific cause is recorded first and the
    // general message after it, which is why the general one leads in the newest-first texts.
    const Case cases[] = {
        {" Results for frame    0\n h\n 1 1\n", 1, "Invalid frame id 0.|"},
        {" Results for frame 10000001\n h\n 1 1\n", 1, "Invalid frame id 10000001.|"},
        {" Results for frame xyz\n", 1, "Error reading file.|"},
        {" Results for frame 3 25:00:xx\n h\n", 1, "Unable to convert \"25:00:xx\" to timecode.|"},
        {" Results for frame 3", 1, "Error reading file.|"},
        {" Results for frame 3\n", 1, "Unexpected end of file encountered.|"},
        {" Results for frame 3\n    Value      #   Description\n 1.5 2\n", 1,
         "Unable to read first system variable.|Invalid id for system variable 2.|"},
        {" Results for frame 3\n    Value      #   Description\n 1.5 1\n 2.5 1\n", 2,
         "Unable to the read system variable after system variable id 1.|"
         "Invalid id for system variable 1.|"},
        {" Results for frame 3\n    Value      #   Description\n 1.5 1\n", 2,
         "Unable to the read system variable after system variable id 1.|Error reading file|"},
        {" Results for frame 3\n :tag \"open\n 1.5 1\n", 1,
         "Unable to read tag value pair.|Unable to read value for tag \"tag\".|"
         "No closing '\"' found.|"},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        std::istringstream is(c.text);
        VaFrame f;
        EXPECT_FALSE(f.readText(is, c.n)) << c.text;
        EXPECT_EQ(c.messages, allTexts()) << c.text;
        // Some rows fail only after a good value or frame line has been read. The frame must not
        // keep such a partial result.
        EXPECT_EQ(0, f.numVariables()) << c.text;
        EXPECT_FALSE(f.hasMasterTimecode()) << c.text;
    }
}

TEST_F(FrameTest, SkipTextChecksWithoutStoring)
{
    std::istringstream is(" Results for frame 3\n h\n 1 1\n 2 2\n Results for frame 4\n h\n 1 1\n z 2\n");
    // The first skip must stop right after its second value line, because the next call starts
    // reading at the line of frame 4. That record then fails at "z", so skipping parses the
    // numbers even though it stores none.
    EXPECT_TRUE(VaFrame::skipText(is, 2));
    EXPECT_FALSE(VaFrame::skipText(is, 2));
    EXPECT_EQ("Unable to the read system variable after system variable id 1.", topText());
}

TEST_F(FrameTest, UnsizedTextReadsToTheEnd)
{
    std::istringstream is(" Results for frame 12 00:00:01:00\n anything\n 1.5 1\n -2 2\n 3e2 3\n");
    VaFrame f;
    ASSERT_TRUE(f.readUnsizedText(is)) << allTexts();
    EXPECT_EQ(12, f.id());
    ASSERT_EQ(3, f.numVariables());
    EXPECT_EQ(300.0f, f.value(3));
    EXPECT_FALSE(f.hasMasterTimecode()) << "the frame line's timecode is not read";

    // 120 values grow the storage past its first steps.
    std::string many = " Results for frame 1\n x\n";
    for (int k = 1; k <= 120; ++k) many += " " + std::to_string(k) + " " + std::to_string(k) + "\n";
    std::istringstream manyStream(many);
    // The same frame is read into again. Its three earlier values must be replaced, giving 120
    // values and not 123.
    ASSERT_TRUE(f.readUnsizedText(manyStream));
    ASSERT_EQ(120, f.numVariables());
    EXPECT_EQ(120.0f, f.value(120));
}

TEST_F(FrameTest, UnsizedTextKeepsEarlierMessagesAndRefusesMalformedValues)
{
    // An unrelated earlier record survives a successful read.
    VtGlobalWarning("earlier warning");
    // The last line has no line break at its end, and its value must still count. Running out of
    // input is the normal end here and must leave no message behind.
    std::istringstream ok(" Results for frame 2\n x\n 1 1\n 2 2");
    VaFrame f;
    EXPECT_TRUE(f.readUnsizedText(ok));
    EXPECT_EQ(2, f.numVariables());
    EXPECT_EQ("earlier warning|", allTexts());

    // A malformed number in the middle is an error, not the end of input.
    vtMessages.clear();
    std::istringstream bad(" Results for frame 2\n x\n 1 1\n 2x 2\n 3 3\n");
    EXPECT_FALSE(f.readUnsizedText(bad));
    EXPECT_EQ(0, f.numVariables());
    EXPECT_TRUE(vtMessages.topIsError());
    EXPECT_EQ("Unable to the read system variable after system variable id 1.", topText());
}

TEST_F(FrameTest, BinaryRecordLayout)
{
    VaFrame f = makeFrame(7, {1.0f, -2.0f});
    f.setTimecode(VtPackTimecode(10, 20, 30, 15, 30));
    f.setTag("a", "b");
    // 4 id + 6 timecode + 8 values + 2 length + 1 count + 4 pair + 1 pad.
    std::ostringstream os;
    // The size 26 is the sum given above. Numbers are big-endian, and the length 00 05 covers the
    // count byte and the four bytes of "a" and "b" with their closing zeros, but not the padding.
    ASSERT_TRUE(f.writeBinary(os, 26, true));
    EXPECT_EQ("00 00 00 07 01 0A 14 1E 0F 1E 3F 80 00 00 C0 00 00 00 00 05 01 61 00 62 00 00",
              hex(os.str()));

    // Without the file flag the values start at offset 4; with it and no
    // master timecode at offset 5.
    VaFrame g = makeFrame(1, {1.0f});
    std::ostringstream noFlag, absent;
    // Without tags the block is still written, as length 1 and count 0, so the smallest size for
    // one value is 4 + 4 + 2 + 1 = 11.
    ASSERT_TRUE(g.writeBinary(noFlag, 11, false));
    EXPECT_EQ("00 00 00 01 3F 80 00 00 00 01 00", hex(noFlag.str()));
    // An absent timecode takes a single 0 byte instead of six. The content is 12 bytes long, and
    // five zeros fill the record up to 17.
    ASSERT_TRUE(g.writeBinary(absent, 17, true));
    EXPECT_EQ("00 00 00 01 00 3F 80 00 00 00 01 00 00 00 00 00 00", hex(absent.str()));

    // Reading the records back.
    std::istringstream is(os.str());
    VaFrame back;
    // The value count, the flag and the record size must match those used for writing, as the
    // record holds none of them. Unlike the text form, this one keeps the timecode's rate, so the
    // frame compares equal without adjustment.
    ASSERT_TRUE(back.readBinary(is, 2, true, 26)) << allTexts();
    EXPECT_TRUE(back == f);
    std::istringstream is2(absent.str());
    VaFrame back2;
    ASSERT_TRUE(back2.readBinary(is2, 1, true, 17));
    EXPECT_TRUE(back2 == g);
}

TEST_F(FrameTest, BinaryWriteRefusesTagsThatDoNotFit)
{
    VaFrame many = makeFrame(1, {});
    // The number of tags is stored in one byte, so 255 is the most that fits and 256 must be
    // refused. The stream stays empty because the check comes before any output.
    for (int i = 0; i < 256; ++i) many.setTag(VtStr().format("t%d", i), "v");
    std::ostringstream os;
    EXPECT_FALSE(many.writeBinary(os, 100000, false, &vtMessages));
    EXPECT_TRUE(vtMessages.topIsError());
    EXPECT_TRUE(os.str().empty());

    vtMessages.clear();
    VaFrame big = makeFrame(1, {});
    // The length of the tag block has two bytes and ends at 65535, so a value of 70000 characters
    // cannot be described.
    big.setTag("t", VtStr(std::string(70000, 'x').c_str()));
    EXPECT_FALSE(big.writeBinary(os, 100000, false, &vtMessages));
    EXPECT_TRUE(os.str().empty());

    // A record size too small for the frame is refused as well.
    vtMessages.clear();
    // Two values need 4 + 8 + 2 + 1 = 15 bytes even without tags, which is more than the 10 given.
    EXPECT_FALSE(makeFrame(1, {1, 2}).writeBinary(os, 10, false, &vtMessages));
    EXPECT_TRUE(os.str().empty());
}

TEST_F(FrameTest, BinaryRecordParseFailures)
{
    // Taking ints lets the rows list bytes above 127, such as 0x98, which a list of signed chars
    // would reject as narrowing.
    auto bytes = [](std::initializer_list<int> list) {
        std::string s;
        for (int b : list) s += char(b);
        return s;
    };
    struct Case {
        const char* name;
        std::string record;
        int n;
        bool flag;
        const char* message;  // "" when the read succeeds without a message
    };
    // The tag block is read leniently where its length is cut off or points past the record: both
    // rows succeed without a message. Inside a block that fits, the limits are strict. In "no
    // value end" the length 4 covers 1, 'a', 0 and 'b', so the zero after it lies outside the
    // block and does not close the value.
    const Case cases[] = {
        {"short record", bytes({0, 0}), 0, false, "Error reading 4 bytes."},
        {"id 0", bytes({0, 0, 0, 0, 0, 1, 0}), 0, false, "Invalid frame id 0."},
        {"id too big", bytes({0, 0x98, 0x96, 0x81, 0, 1, 0}), 0, false, "Invalid frame id 10000001."},
        {"no presence", bytes({0, 0, 0, 1}), 0, true, "Unable to read existence of timecode."},
        {"no hour", bytes({0, 0, 0, 1, 1}), 0, true, "Unable to read timecode (hour)."},
        {"no minute", bytes({0, 0, 0, 1, 1, 1}), 0, true, "Unable to read timecode (minute)."},
        {"no rate", bytes({0, 0, 0, 1, 1, 1, 2, 3, 4}), 0, true, "Unable to read timecode (frame_rate)."},
        {"frame 157", bytes({0, 0, 0, 1, 1, 1, 2, 3, 157, 30}), 0, true,
         "Invalid timecode 01:02:03:157/30 in frame 1."},
        {"rate 158", bytes({0, 0, 0, 1, 1, 1, 2, 3, 4, 158}), 0, true,
         "Invalid timecode 01:02:03:04/158 in frame 1."},
        {"short value", bytes({0, 0, 0, 1, 0x3f, 0x80}), 1, false, "Unable to read sys var value."},
        {"no tag length", bytes({0, 0, 0, 1, 0x3f, 0x80, 0, 0, 0}), 1, false, ""},
        {"tag length past end", bytes({0, 0, 0, 1, 0, 9, 1, 0}), 0, false, ""},
        {"tag length 0", bytes({0, 0, 0, 1, 0, 0}), 0, false, "Unable to read the number of tag values."},
        {"no tag end", bytes({0, 0, 0, 1, 0, 3, 1, 'a', 'b'}), 0, false, "Unable to read the tag."},
        {"no value end", bytes({0, 0, 0, 1, 0, 4, 1, 'a', 0, 'b', 0}), 0, false,
         "Unable to read the tag value."},
        {"pair count 0", bytes({0, 0, 0, 1, 0, 1, 0}), 0, false, ""},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        // The size passed is at least 4, the bytes of the id. The two-byte record therefore fails
        // when the stream runs out, not because of the size it was given.
        int size = c.record.size() < 4 ? 4 : int(c.record.size());
        std::istringstream is(c.record);
        VaFrame f;
        bool ok = f.readBinary(is, c.n, c.flag, size);
        EXPECT_EQ(*c.message == 0, ok) << c.name;
        EXPECT_EQ(c.message, topText()) << c.name;
        std::istringstream again(c.record);
        // Skipping must accept and refuse the same records as reading. It gets a fresh stream,
        // because the read has already moved the first one.
        EXPECT_EQ(ok, VaFrame::skipBinary(again, c.n, c.flag, size)) << c.name;
    }
}

}  // namespace
