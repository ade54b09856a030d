/*
 * Exercises reading, checking, editing and writing of AMC motion data through VaAMC, mostly by
 * round trips: text or a file goes in, the document is written back, and the written text is read
 * again and compared. Failures are judged by two shared globals, the message list vtMessages and
 * the pending-error state behind VtGlobalErrorPending(), so loops over several inputs clear
 * vtMessages before each one. Messages are stacked with the newest and most general first, and
 * tests look at the top entry, at fixed positions or for one message in the list. Most inputs are
 * built as strings inside the tests, while two sample files serve as realistic documents. A stream
 * buffer near the end imitates a source that breaks off in mid-read.
 */
#include "acclaim/VaAMC.h"
#include "support/AcclaimTestSupport.h"
#include "toolkit/VtStrUtil.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <unistd.h>

using namespace acclaim_test;

namespace {

// Adds nothing to the base fixture; the name of its own groups these tests as one suite.
class AMCTest : public MessageTest {};

// Reads a document from memory. The directory stands in for the one a file path would supply, so
// tests whose header leads to other test data pass the test data directory. A skip of 0.5 keeps
// every second sample, and 0 keeps them all.
void readAmc(VaAMC& amc, const std::string& text, const char* dir = "/tmp", float skip = 0.0f)
{
    VtISStream in(text.c_str());
    amc.read(in, VtStr(dir), skip);
}

// Returns what was written even if writing failed part way, and passes no result on. Errors land
// in vtMessages, so a caller that cares has to look there or at VtGlobalErrorPending().
std::string writtenAmc(const VaAMC& amc)
{
    VtOSStream os;
    amc.write(os, &vtMessages);
    return os.str();
}

// Takes the version 1.1 layout through four stages: values read from the file, a written copy that
// is read again, the same copy with Windows line ends, and a check against the matching skeleton.
TEST_F(AMCTest, MotionCaptureLayoutReadsAndWritesBack)
{
    VaAMC amc;
    amc.read(fenwix_test::testdataPath("cmu_small.amc").c_str(), 0.0f);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    // Layouts of version 1.1 carry no :version line, which is why the written text further down
    // must not contain one.
    EXPECT_EQ(amc.header.version, 1.1f);
    EXPECT_EQ(amc.header.dataFormat, 0);
    EXPECT_EQ(amc.header.angleUnits.type, 1);
    EXPECT_STREQ(amc.header.comments.c_str(),
                 "#!OML:ASF F:\\VICON\\USERDATA\\INSTALL\\rory3\\rory3.ASF\n"
                 "#!USER  Comment lines as motion-capture databases write them\n");
    // Fatal checks guard the indexing that follows; a short array would otherwise be read past its
    // end.
    ASSERT_EQ(amc.samples.count(), 3);
    ASSERT_EQ(amc.boneTable.count(), 6);
    const VaAMCSample& s2 = amc.samples[1];
    EXPECT_EQ(s2.number, 2);
    ASSERT_EQ(s2.groups.count(), 6);
    const VaAMCDOFGroup* femur = s2.findGroup("LFEMUR");  // any letter case
    ASSERT_NE(femur, nullptr);
    ASSERT_EQ(femur->values.count(), 3);
    // Compared exactly, not within a tolerance: the parsed text must give the very double the
    // compiler makes of the same literal.
    EXPECT_EQ(femur->values[1].number, 6.46706);
    EXPECT_EQ(s2.groups[0].values.count(), 6);

    std::string text = writtenAmc(amc);
    EXPECT_EQ(text.find(":version"), std::string::npos);
    // One search string pins the order too: mode, angle unit, sample number and first bone must
    // follow each other with nothing in between.
    EXPECT_NE(text.find(":fully-specified\n:degrees\n1\nroot 9.3721"), std::string::npos) << text;
    VaAMC again;
    readAmc(again, text);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    // Compared with the first written text, not with the file, since key words are written in
    // lower case whatever case the file uses.
    EXPECT_EQ(writtenAmc(again), text);

    // Puts a carriage return before each line feed. The reader has to drop it, and the document
    // written back must again have bare line feeds to equal the original text.
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    VaAMC windows;
    readAmc(windows, crlf);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    EXPECT_EQ(writtenAmc(windows), text);

    VaASF skeleton;
    skeleton.read(fenwix_test::testdataPath("cmu_small.asf").c_str());
    // Leaves results in the document besides checking it: the channel values carry a kind and the
    // header has effective units, both tested below. The text comparisons are done by then, so
    // they see the document as it was read.
    amc.checkAgainstAsf(skeleton);
    EXPECT_FALSE(VtGlobalErrorPending()) << joined();
    EXPECT_EQ(amc.samples[0].groups[0].values[0].kind, VaAMCChannelValue::Float);
    ASSERT_TRUE(amc.header.effectiveUnits != nullptr);
    EXPECT_EQ(amc.header.effectiveUnits->length, skeleton.lengthUnit);
}

// Covers the version 2.1 header sections and name=value channels. The document is written and read
// back twice, because the first copy is allowed one header difference and only later copies must
// be fully equal.
TEST_F(AMCTest, ByChannelMotionWithEmbeddedSkeleton)
{
    VaAMC amc;
    amc.read(fenwix_test::testdataPath("channels_v21.amc").c_str(), 0.0f);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    const VaAMCHeader& h = amc.header;
    EXPECT_EQ(h.version, 2.1f);
    EXPECT_STREQ(h.name.c_str(), "walk");
    EXPECT_EQ(h.dataFormat, 1);
    EXPECT_EQ(h.framesPerSecond, 30.0f);
    EXPECT_FALSE(h.startUnknown);
    ASSERT_EQ(h.timecodeSpecs.count(), 2);
    EXPECT_EQ(h.timecodeSpecs[0].words.count(), 2);
    EXPECT_TRUE(h.timecodeSpecs[1].dropFrame);
    EXPECT_EQ(h.timecodeSpecs[1].rate, 29.97f);
    ASSERT_TRUE(h.asfReference != nullptr);
    EXPECT_EQ(h.asfReference->bones.count(), 1);
    ASSERT_EQ(h.asfScales.count(), 1);
    EXPECT_EQ(h.asfScales[0].groups[0].scaleCompensate, 2);
    ASSERT_EQ(h.rotateOffsets.count(), 1);
    EXPECT_EQ(h.rotateOffsets[0].order[0], 3);
    ASSERT_EQ(h.constants.count(), 3);
    // The constants are held by base pointer and static_cast checks nothing, so the third constant
    // in the sample file has to stay a string constant. Its text is compared with the escapes
    // already resolved.
    EXPECT_STREQ(static_cast<VaAMCStrConstant*>(h.constants[2])->text.c_str(), "say \"hi\"\\");
    ASSERT_EQ(amc.samples.count(), 3);
    EXPECT_EQ(amc.samples[0].timecodes.count(), 2);
    EXPECT_TRUE(amc.samples[0].timecodes[1].dropFrame);
    const VaAMCDOFGroup* spine = amc.samples[0].findGroup("spine");
    ASSERT_NE(spine, nullptr);
    // The quotes inside the value must survive both directions; the same text is compared again
    // after the round trip.
    EXPECT_STREQ(spine->values[1].text.c_str(), "a \"quoted\" word");
    EXPECT_STREQ(spine->values[1].channel.c_str(), "label");

    std::string text = writtenAmc(amc);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    VaAMC again;
    // A string has no path of its own, so the test data directory is handed over explicitly.
    readAmc(again, text, FENWIX_TESTDATA_DIR);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined() << text;
    EXPECT_EQ(writtenAmc(again), text);
    VtArray<VaAMCHeader::Difference> diff;
    VaAMC third;
    readAmc(third, writtenAmc(again), FENWIX_TESTDATA_DIR);
    // Compares the second and third generation, both made from written text. The numeric codes of
    // the differing fields are collected only to make a failure readable.
    again.header.differences(diff, third.header);
    std::string codes;
    for (int i = 0; i < diff.count(); ++i) codes += std::to_string(int(diff[i])) + " ";
    EXPECT_TRUE(again.header.equals(third.header)) << codes;
    // The embedded skeleton is kept as the text it was read from.
    amc.header.differences(diff, again.header);
    ASSERT_EQ(diff.count(), 1);
    EXPECT_EQ(diff[0], VaAMCHeader::AsfReferenceText);
    EXPECT_STREQ(again.samples[0].findGroup("spine")->values[1].text.c_str(), "a \"quoted\" word");

    // Runs after the round trip because it converts attribute values in place. The seventh hips
    // channel becomes a Bool stored as 0.0 or 1.0, and the spine's label becomes a String.
    amc.checkAgainstAsf(*amc.header.asfReference);
    EXPECT_FALSE(VtGlobalErrorPending()) << joined();
    const VaAMCChannelValue& flag = amc.samples[1].findGroup("hips")->values[6];
    EXPECT_EQ(flag.kind, VaAMCChannelValue::Bool);
    EXPECT_EQ(flag.number, 0.0);
    EXPECT_EQ(amc.samples[0].findGroup("hips")->values[6].number, 1.0);
    EXPECT_EQ(amc.samples[0].findGroup("spine")->values[1].kind, VaAMCChannelValue::String);
    // A second run keeps the converted booleans.
    vtMessages.clear();
    // Converting twice must not disturb values that already have their kind. The messages were
    // cleared just before, so any found afterwards come from this second run.
    amc.convertAttributeValues(*amc.header.asfReference);
    EXPECT_EQ(amc.samples[0].findGroup("hips")->values[6].number, 1.0);
    EXPECT_FALSE(vtMessages.hasMessages()) << joined();
}

// Swaps two channels of one bone in otherwise good input. The reader itself compares the samples
// with the embedded skeleton, so no separate call to checkAgainstAsf is made.
TEST_F(AMCTest, WrongChannelOrderAgainstTheReferenceFails)
{
    std::ifstream file(fenwix_test::testdataPath("channels_v21.amc"));
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::string text = buffer.str();
    size_t at = text.find("hips tx=1 ty=2 tz=3");
    // Both strings are 19 characters long, which is what the count refers to. If the sample file
    // no longer holds the searched text, find gives npos and replace throws std::out_of_range, so
    // the test cannot pass on unchanged input.
    text.replace(at, 19, "hips ty=2 tx=1 tz=3");
    VaAMC amc;
    readAmc(amc, text, FENWIX_TESTDATA_DIR);
    EXPECT_EQ(topMessage(), "The ASF-REFERENCE channel order for \"hips\" does not match sample 1 of the amc.");
}

// One malformed input with the two newest messages it should leave. An empty second text means
// that the second message is not compared.
struct BadAmc {
    std::string text;
    std::string newest;
    std::string second;
};

// Feeds each malformed text to a fresh document and expects a general message on top, usually with
// the precise cause right below it. Whatever was read before the fault must be gone again.
TEST_F(AMCTest, MalformedInputsReportAndClear)
{
    // Shortest valid openings for the two layouts. Rows that start with one of them fail because
    // of what follows, not because of a missing key word.
    const std::string h11 = ":fully-specified\n:degrees\n";
    const std::string h21 = ":version 2.1\n";
    // Rows differ from valid input in one point. A :frame-range of 10 5 30 ends at 5 before it
    // starts at 10; two timecode streams with a single timecode leave stream "b" without a value;
    // rx=1 RX=2 names one channel twice, as letter case does not count.
    const BadAmc cases[] = {
        {h11 + "0\nroot 1\n", "Unable to read sample.", "Invalid sample number \"0\". Sample numbers cannot be less than 1."},
        {h11 + "1\nroot 1\n1\nroot 2\n", "Sample 1 specified more than once.", ""},
        {h11 + "1\nroot 1\n2\nlegs 2\n", "Unable to read sample.", "Unexpected root/bone name \"legs\" in sample 2."},
        {h11 + "1\nroot nan\n", "Unable to read sample.", "Unable to read values for \"root\", sample 1."},
        {h11 + "1\nroot a\"b\n", "Unable to read sample.", "Unable to read values for \"root\", sample 1."},
        {":degrees\n1\n", "Unable to read AMC header.", "Expecting :fully-specified."},
        {":fully-specified\n1\n", "Unable to read AMC header.", "Expecting :degrees or :radians."},
        {":name x\n:samples\n", "Unable to read AMC header.", "Unrecognized key word \"name\"."},
        {h21 + ":degrees\n:samples\n", "Unable to read AMC header.", "Unrecognized key word \"degrees\"."},
        {":version 2.0\n", "Unable to read AMC header.", "Unsupported AMC version (2.00)."},
        {":VERSION  2.1x # note\n", "Unable to read AMC header.", "Invalid value for \"version\"."},
        {":custom-specified\n", "Unable to read AMC header.", "The AMC data format mode, custom-specified is not supported."},
        {h21 + "1\n", "Unable to read AMC header.", "Expecting :samples."},
        {h21 + ":name x\n", "Unable to read AMC header.", "Error reading file."},
        {":\n", "Unable to read AMC header.", "Expected key word after \":\".\n"},
        {h21 + ":frame-range 10 5 30\n:samples\n", "Unable to read AMC header.", "The end frame cannot be before the start frame for :frame-range."},
        {h21 + ":frame-range 1 5 0\n:samples\n", "Unable to read AMC header.", "Invalid value for fps of :frame-range."},
        {h21 + ":rotate-offset 0 0 0 xyz\n:rotate-offset 1 0 0 xyz\n:samples\n", "Unable to read AMC header.", "More than one default :rotate-offset is specified."},
        {h21 + ":scale 2\n:scale 3\n:samples\n", "Unable to read AMC header.", "A global scale factor can only be specified once."},
        {h21 + ":scale 2 a b\n:samples\n", "Unable to read AMC header.", "Unexpected \"b\" encountered."},
        {h21 + ":scale 0\n:samples\n", "Unable to read AMC header.", "Invalid factor for :scale."},
        {h21 + ":asf notes.asf\n:samples\n", "Unable to read AMC header.", ""},
        {h21 + ":asf\n:samples\n", "Unable to read AMC header.", "Unable to resolve the value for :asf."},
        {h21 + ":timecode-specification\n  tc\n:samples\n", "Unable to read AMC header.", "Unable to read :timecode-specification section."},
        {h21 + ":timecode-specification\n  tc df\n:samples\n", "Unable to read AMC header.", "Unable to read :timecode-specification section."},
        {h21 + ":asf-scale 1\n  begin\n    name a\n    factor 1 2\n  end\n:samples\n", "Unable to read AMC header.", "Expecting one value or three values for factor in :asf-scale section."},
        {h21 + ":asf-scale 1\n  begin\n    name a\n    factor 0\n  end\n:samples\n", "Unable to read AMC header.", "Invalid value '0' for factor in :asf-scale section."},
        {h21 + ":asf-scale 1\n  begin\n    name a\n    scale-compensate both\n  end\n:samples\n", "Unable to read AMC header.", "Expecting at least one factor or direction in begin/end pair of :asf-scale section."},
        {h21 + ":asf-scale 1\n  begin\n    name a\n    factor 2\n  end\n  begin\n    name a\n    factor 3\n  end\n:samples\n", "Unable to read AMC header.", "Bone \"a\" is specified in more than one :asf-scale sections."},
        {h21 + ":asf-scale 1\n:asf-scale 2\n:samples\n", "Unable to read AMC header.", "A global scale factor can only be specified once."},
        {h21 + ":skin\nbegin\n:samples\n", "Unable to read AMC header.", "Expected \"end\" to conclude skin section."},
        {h21 + ":const\n  a x\n:samples\n", "Unable to read AMC header.", "Unable to read :const section."},
        {h21 + ":const-override\n  a 1\n:samples\n", "Unable to read AMC header.", "Unable to read :const-override section."},
        {h21 + ":const\n  a \"x\"\n  a.type \"int\"\n:samples\n", "Unable to read AMC header.", "Expecting numeric value for constant \"a\"."},
        {h21 + ":timecode-specification\n  a 30\n  b 30\n:samples\n1 10:00:00:00\n", "Unable to read sample.", "Expecting timecode stream \"b\" value for sample 1."},
        {h21 + ":timecode-specification\n  a 30\n:samples\n1 10:00:00:00 10:00:00:01\n", "Unable to read sample.", "Too many timecode streams specified for sample 1."},
        {h21 + ":timecode-specification\n  a 30\n:samples\n1 25:00:00:00\n", "Unable to read sample.", "Unable to read timecode for sample 1."},
        {h21 + ":fully-specified-by-channel\n:samples\n1\nroot rx=1 RX=2\n", "Unable to read sample.", "Unable to read values for \"root\", sample 1."},
    };
    for (const BadAmc& c : cases) {
        vtMessages.clear();
        VaAMC amc;
        readAmc(amc, c.text);
        std::vector<std::string> m = messages();
        // Fatal, because the next check indexes the first message.
        ASSERT_FALSE(m.empty()) << c.text;
        EXPECT_EQ(m[0], c.newest) << c.text << joined();
        if (!c.second.empty()) {
            ASSERT_GE(m.size(), 2u) << c.text;
            EXPECT_EQ(m[1], c.second) << c.text << joined();
        }
        // Holds also where good samples came first: in the row that gives sample 1 twice, the
        // first sample 1 was complete, yet neither it nor its bone name stays.
        EXPECT_EQ(amc.samples.count(), 0) << c.text;
        EXPECT_EQ(amc.boneTable.count(), 0) << c.text;
    }
}

TEST_F(AMCTest, BaseRatesTheTimecodeCannotCarryAreRefused)
{
    // Rounded to whole frames, the rate must fit the packed timecode (at
    // most 157 frames per second); past that the values had no rate at all.
    struct Case {
        const char* rate;
        bool ok;
    } cases[] = {
        {"3011111111", false}, {"3011111111df", false}, {"1e30--", false}, {"157.5", false},
        {"158", false},        {"157.4", true},         {"157", true},     {"29.97df", true},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        VaAMC amc;
        // The sample uses frame 5, which exists at each of the accepted rates, so the base rate
        // alone decides the outcome.
        readAmc(amc, std::string(":version 2.1\n:timecode-specification\n  tc ") + c.rate +
                         "\n:samples\n1 10:00:00:05\nroot 1 2 3\n");
        if (c.ok) {
            EXPECT_FALSE(VtGlobalErrorPending()) << c.rate << joined();
            EXPECT_EQ(amc.samples.count(), 1) << c.rate;
            continue;
        }
        std::vector<std::string> m = messages();
        // Three nested levels report in turn, the innermost first, so the list starts with the
        // header, then names the section and then the value.
        ASSERT_GE(m.size(), 3u) << c.rate << joined();
        EXPECT_EQ(m[0], "Unable to read AMC header.");
        EXPECT_EQ(m[1], "Unable to read :timecode-specification section.");
        // The rate is quoted as it stood in the input, with its suffix: 3011111111df, not a
        // converted number.
        EXPECT_EQ(m[2], std::string("Invalid value specified for base rate of timecode (") + c.rate + ").");
        EXPECT_EQ(amc.samples.count(), 0) << c.rate;
    }
}

// Checks that a repeated section replaces the earlier one, that each read starts afresh, and how
// the other ways of reading a header, a first sample or a missing file behave.
TEST_F(AMCTest, HeaderSectionsReplaceAndEntryPointsClear)
{
    VaAMC amc;
    // The second :timecode-specification drops streams a and b and leaves c alone, so the sample
    // needs just one timecode. The constants work the same way: x goes and y stays. The word after
    // the frame range is tolerated and is not written back.
    readAmc(amc, ":version 2.2\n:timecode-specification\n  a 30\n  b 25\n:timecode-specification\n  c unknown\n"
                 ":const\n  x 1\n:const\n  y \"t\"\n:frame-range unknown 5 30 extra\n:samples\n"
                 "1 --:--:--:--\nroot 1\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    ASSERT_EQ(amc.header.timecodeSpecs.count(), 1);
    EXPECT_TRUE(amc.header.timecodeSpecs[0].unknownRate);
    ASSERT_EQ(amc.header.constants.count(), 1);
    EXPECT_STREQ(amc.header.constants[0]->name.c_str(), "y");
    EXPECT_TRUE(amc.header.startUnknown);
    EXPECT_EQ(amc.header.endFrame, 5.0f);
    EXPECT_TRUE(amc.samples[0].timecodes[0].unknown);
    std::string text = writtenAmc(amc);
    EXPECT_NE(text.find(":version 2.20\n"), std::string::npos);
    // Numbers of the frame range are written with four decimals, while the unknown start stays a
    // word.
    EXPECT_NE(text.find(":frame-range unknown 5.0000 30.0000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1 --:--:--:--\nroot 1 \n"), std::string::npos) << text;

    // A second read into the same document starts from a cleared one.
    readAmc(amc, ":fully-specified\n:radians\n1\nhips 1\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    // Would be 2 if "root" from the earlier read were still in the table.
    EXPECT_EQ(amc.boneTable.count(), 1);
    EXPECT_EQ(amc.header.angleUnits.type, 2);
    EXPECT_EQ(amc.header.constants.count(), 0);

    VaAMCHeader header;
    // The last argument leaves the embedded skeleton unparsed: the pointer stays null, but its
    // text is still kept in the header.
    EXPECT_TRUE(VaAMCReadHeaderFile(fenwix_test::testdataPath("channels_v21.amc").c_str(), &header, true));
    EXPECT_EQ(header.asfReference, nullptr);  // loading skipped
    EXPECT_FALSE(header.asfReferenceText.isNull());
    VaAMC first;
    // The file holds three samples, so a count of one shows that reading stopped after the first.
    first.readFirstSample(fenwix_test::testdataPath("cmu_small.amc").c_str());
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    EXPECT_EQ(first.samples.count(), 1);
    // A file that cannot be opened has to raise an error even on a document that already holds a
    // sample.
    first.read("/nonexistent/m.amc", 0.0f);
    EXPECT_TRUE(VtGlobalErrorPending());
}

TEST_F(AMCTest, SkippingLimitsAndOrder)
{
    std::string text = ":fully-specified\n:degrees\n";
    // The comment line between the number and the values makes sure that a skipped sample is
    // passed over with its comments.
    for (int i = 1; i <= 7; ++i) text += std::to_string(i) + "\n# a comment line\nroot " + std::to_string(i) + "\n";
    VaAMC amc;
    readAmc(amc, text, "/tmp", 0.5f);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    // Of samples 1 to 7, skipping half drops 2, 4 and 6. The kept ones retain their own numbers,
    // so index 1 holds sample 3.
    ASSERT_EQ(amc.samples.count(), 4);
    EXPECT_EQ(amc.samples[1].number, 3);
    EXPECT_EQ(amc.samples[3].number, 7);
    VtISStream in(text.c_str());
    // This overload takes a limit on the number of samples, here one. It needs a new stream, since
    // readAmc used up a stream of its own.
    amc.read(in, "/tmp", 1, 0.0f);
    EXPECT_EQ(amc.samples.count(), 1);

    // Numbers out of order give a warning, not an error, and the samples stay as they came.
    readAmc(amc, ":fully-specified\n:degrees\n3\nroot 1\n1\nroot 2\n");
    EXPECT_FALSE(VtGlobalErrorPending());
    EXPECT_EQ(topMessage(), "The sample numbers are not in ascending order; they are kept in file order.");
    ASSERT_EQ(amc.samples.count(), 2);
    EXPECT_EQ(amc.samples[0].number, 3);  // kept as read
    // Sample 1 is present at index 1, but the search relies on ascending numbers and answers -1
    // instead of a wrong index.
    EXPECT_EQ(amc.sampleIndex(1), -1);
    EXPECT_TRUE(VtGlobalErrorPending());  // the search says why it cannot answer
}

// Searches take a sample number and work on gaps as well as on hits. An answer of -1 means that
// there is no such sample, and unlike in the unsorted case it sets no error.
TEST_F(AMCTest, SampleSearch)
{
    VaAMC amc;
    EXPECT_EQ(amc.nearestSample(3, 0), -1);
    for (int n : {1, 2, 5}) amc.appendSample(n);
    // The second argument counts steps: from 5 in the list 1, 2, 5, one step back is 2 and two
    // steps back is 1.
    EXPECT_EQ(amc.previousSample(5, 1), 2);
    EXPECT_EQ(amc.previousSample(5, 2), 1);
    EXPECT_EQ(amc.previousSample(1, 1), -1);
    EXPECT_EQ(amc.nextSample(2, 1), 5);
    EXPECT_EQ(amc.nextSample(5, 1), -1);
    // The starting number need not belong to a sample; from 0 the first step forward reaches 1.
    EXPECT_EQ(amc.nextSample(0, 1), 1);
    // With zero steps the number itself comes back, although there is no sample 3.
    EXPECT_EQ(amc.nextSample(3, 0), 3);
    // Here the result is a position counted from zero, not a sample number.
    EXPECT_EQ(amc.sampleIndex(5), 2);
    VaAMC tie;
    for (int n : {2, 4}) tie.appendSample(n);
    // Sample 3 lies equally far from 2 and 4, so the second argument decides: 0 picks the later
    // sample and 1 the earlier. Another value gives -1 on such a tie.
    EXPECT_EQ(tie.nearestSample(3, 0), 4);
    EXPECT_EQ(tie.nearestSample(3, 1), 2);
    EXPECT_EQ(tie.nearestSample(3, 7), -1);  // no abort
    VaAMC apart;
    for (int n : {2, 5}) apart.appendSample(n);
    // Without a tie the second argument has no say: 2 is one away and 5 is two away, so both calls
    // answer 2.
    EXPECT_EQ(apart.nearestSample(3, 1), 2);
    EXPECT_EQ(apart.nearestSample(3, 0), 2);
    VaAMC sparse;  // answers without walking the numbers between
    for (int n : {1, 2000000000}) sparse.appendSample(n);
    EXPECT_EQ(sparse.nextSample(1, 1), 2000000000);
    EXPECT_EQ(sparse.previousSample(2000000000, 1), 1);
    // The distance down to 1 is about 1.5 billion and the distance up is 500 million, so the upper
    // sample wins.
    EXPECT_EQ(sparse.nearestSample(1500000000, 0), 2000000000);
    EXPECT_FALSE(VtGlobalErrorPending());
}

// Covers removal with and without renumbering, copies that must not lean on their source, and
// renaming of bones.
TEST_F(AMCTest, SampleListEdits)
{
    auto numbers = [](const VaAMC& a) {
        std::vector<int> n;
        for (int i = 0; i < a.samples.count(); ++i) n.push_back(a.samples[i].number);
        return n;
    };
    auto make = [](std::initializer_list<int> ns) {
        VaAMC a;
        VtArray<VtStr> names;
        names.append("root");
        names.append("a");
        names.append("b");
        // The names are set before any sample is added, because appendSample gives a new sample
        // one group per known bone, three here.
        a.setBoneNames(names);
        for (int n : ns) a.appendSample(n);
        return a;
    };
    VtArray<int> twoFour;
    twoFour.append(2);
    twoFour.append(4);
    VaAMC a = make({1, 2, 3, 4, 5});
    EXPECT_EQ(a.samples[0].groups.count(), 3);
    // The flag asks for renumbering: 1, 3 and 5 remain and become 1, 2 and 3. The result is the
    // number of samples removed.
    EXPECT_EQ(a.removeSamples(twoFour, true), 2);
    EXPECT_EQ(numbers(a), (std::vector<int>{1, 2, 3}));
    VaAMC b = make({1, 2, 3, 4, 5});
    // Without renumbering the remaining samples keep their numbers, gaps included.
    b.removeSamples(twoFour, false);
    EXPECT_EQ(numbers(b), (std::vector<int>{1, 3, 5}));
    VaAMC c = make({1, 2, 4});
    VtArray<int> twoThree;
    twoThree.append(2);
    twoThree.append(3);
    // Sample 3 is listed but does not exist and is passed over. Samples 1 and 4 remain and are
    // renumbered to 1 and 2.
    c.removeSamples(twoThree, true);
    EXPECT_EQ(numbers(c), (std::vector<int>{1, 2}));
    VaAMC d = make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The bounds may be given in either order: 5 and 3 keep samples 3 to 5, which are then
    // numbered from 1.
    d.keepSampleRange(5, 3, true);
    EXPECT_EQ(numbers(d), (std::vector<int>{1, 2, 3}));

    // Kept on the heap so that the source can be destroyed before its copy is examined.
    std::unique_ptr<VaAMC> source(new VaAMC(make({1, 2})));
    VaAMC copy(*source);
    // Assigning a document to itself must leave its samples and names intact.
    copy = copy;
    source.reset();
    ASSERT_EQ(copy.samples.count(), 2);
    // Each sample points at the bone table of its document. A plain member-wise copy would still
    // point into the destroyed source, so copying has to redirect these pointers to the new table.
    EXPECT_EQ(copy.samples[1].boneTable, &copy.boneTable);
    EXPECT_STREQ(copy.samples[1].groups[2].name.c_str(), "b");
    EXPECT_NE(copy.samples[0].findGroup("A"), nullptr);

    // The second string is put in front of the names, turning "a" into "l_a". Group lookup goes
    // through an index by name, which has to be rebuilt or the old name would still be found.
    VtNameTranslator rename(VtStr(""), VtStr("l_"), VtStr(""), VtStr(""));
    copy.rename(rename);
    EXPECT_NE(copy.samples[0].findGroup("l_a"), nullptr);  // the index follows the names
    EXPECT_EQ(copy.samples[0].findGroup("a"), nullptr);
    EXPECT_STREQ(copy.samples[0].groups[1].name.c_str(), "l_a");
}

TEST_F(AMCTest, SaveRefusesInvalidNumbersAndKeepsTheFile)
{
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/acclaim-amc-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string path = dir + "/m.amc";
    VaAMC amc;
    readAmc(amc, ":fully-specified\n:degrees\n1\nroot 1 2\n");
    ASSERT_TRUE(amc.save(path.c_str(), &vtMessages)) << joined();
    std::ifstream before(path);
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    std::string original((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    // Set directly in memory, because the reader refuses "nan" as a value and such a document
    // could not come from text.
    amc.samples[0].groups[0].values[1].number = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(amc.save(path.c_str(), &vtMessages));
    EXPECT_EQ(topMessage(), "The AMC data one or more invalid floating point values, save aborted.  The existing file \"" +
                                path + "\" has not be overwritten.");
    std::ifstream after(path);
    std::string kept((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, original);
    // rmdir removes only empty directories, so the file has to go first.
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

// Compares the written samples line by line with the original file, then tries doubles that need
// up to 17 digits, and last repeats the check with name=value channels.
TEST_F(AMCTest, ValuesAreWrittenAsTheShortestTextThatReadsBackExactly)
{
    // The motion-capture file's numbers come back as they were written, so
    // the file does not grow (16 digits wrote 9.37216 as 9.372159999999999).
    std::string original = fenwix_test::fileBytes(fenwix_test::testdataPath("cmu_small.amc"));
    VaAMC amc;
    amc.read(fenwix_test::testdataPath("cmu_small.amc").c_str(), 0.0f);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    std::string text = writtenAmc(amc);
    // The key word and its line feed are 9 characters long, in upper case in the file and in lower
    // case in the written text, so both halves start at the first sample number.
    std::string samples = text.substr(text.find(":degrees\n") + 9);
    std::istringstream want(original.substr(original.find(":DEGREES\n") + 9));
    std::istringstream got(samples);
    std::string wantLine, gotLine;
    int lines = 0;
    // A line without a blank is a sample number and is written bare, whereas a bone line gains one
    // trailing blank.
    while (std::getline(want, wantLine)) {
        ASSERT_TRUE(std::getline(got, gotLine));
        // Every value is followed by a blank, the last one too.
        EXPECT_EQ(gotLine, wantLine.find(' ') == std::string::npos ? wantLine : wantLine + " ");
        ++lines;
    }
    // Each of the three samples has one number line and six bone lines.
    EXPECT_EQ(lines, 3 * 7);
    // The 18 extra bytes are the blanks after the bone lines. The total matches only if nothing
    // else in the file, header included, changes length.
    EXPECT_EQ(text.size(), original.size() + 3 * 6);

    // Doubles that 16 digits do not tell apart, and extremes.
    const double smallest = 4.9406564584124654e-324, largest = 1.7976931348623157e308;
    // 0.1 + 0.2 needs 17 digits: cut to 16 it would read back as 0.3, a different double. The
    // smallest value may shrink to 5e-324, since no other double is nearer to that text.
    const double values[] = {0.1 + 0.2, 1.0 / 3.0,          2.0 / 3.0, -1e-300, smallest,
                             largest,   123456789.12345679, -0.0,      9.37216};
    VaAMC made;
    // Nine zeros create nine values, which the loop below overwrites.
    readAmc(made, ":fully-specified\n:degrees\n1\nroot 0 0 0 0 0 0 0 0 0\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    VaAMCDOFGroup& root = made.samples[0].groups[0];
    for (int i = 0; i < 9; ++i) root.values[i].number = values[i];
    std::string madeText = writtenAmc(made);
    EXPECT_NE(madeText.find("root 0.30000000000000004 0.3333333333333333 0.6666666666666666 -1e-300 5e-324 "
                            "1.7976931348623157e+308 123456789.12345679 -0 9.37216 \n"),
              std::string::npos)
        << madeText;
    VaAMC back;
    readAmc(back, madeText);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    for (int i = 0; i < 9; ++i) {
        double v = back.samples[0].groups[0].values[i].number;
        // Compares the bytes, because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&v, &values[i], sizeof v), 0) << values[i];
    }

    // The by-channel form and the embedded skeleton read back the same.
    VaAMC channels;
    channels.read(fenwix_test::testdataPath("channels_v21.amc").c_str(), 0.0f);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    channels.samples[0].findGroup("hips")->values[3].number = 0.1 + 0.2;
    VaAMC channelsBack;
    readAmc(channelsBack, writtenAmc(channels), FENWIX_TESTDATA_DIR);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    EXPECT_EQ(channelsBack.samples[0].findGroup("hips")->values[3].number, 0.1 + 0.2);
    // A value that was not touched in another sample guards against the edit disturbing its
    // neighbours.
    EXPECT_EQ(channelsBack.samples[1].findGroup("hips")->values[0].number, 1.5);
}

// Spoils one number at a time, in the header, the embedded skeleton or a sample, and expects
// saving to fail with the old file still in place.
TEST_F(AMCTest, NonFiniteNumbersAreRefusedBeforeTheFileIsTouched)
{
    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    struct Case {
        const char* what;
        // Receives both a NaN and an infinity and uses whichever suits its field. The lambdas
        // capture nothing, so they convert to a plain function pointer.
        void (*spoil)(VaAMC&, float, float);
        const char* message;
    };
    const Case cases[] = {
        {"frame range", [](VaAMC& a, float n, float) { a.header.endFrame = n; },
         "The :frame-range entry of the AMC header holds a value that is not a finite number."},
        {"samples per second", [](VaAMC& a, float, float i) { a.header.samplesPerSecond = i; },
         "The :samples-per-second entry of the AMC header holds a value that is not a finite number."},
        {"scale", [](VaAMC& a, float, float i) { a.header.scales[0].factor = i; },
         "The :scale entry \"hips\" of the AMC header holds a value that is not a finite number."},
        {"rotate offset", [](VaAMC& a, float n, float) { a.header.rotateOffsets[0].y = n; },
         "The :rotate-offset entry \"hips\" of the AMC header holds a value that is not a finite number."},
        {"translate offset", [](VaAMC& a, float, float i) { a.header.translateOffsets[0].z = -i; },
         "The :translate-offset entry of the AMC header holds a value that is not a finite number."},
        {"asf-scale", [](VaAMC& a, float n, float) { a.header.asfScales[0].factor = n; },
         "The :asf-scale entry of the AMC header holds a value that is not a finite number."},
        {"constant",
         [](VaAMC& a, float, float i) { static_cast<VaAMCFloatConstant*>(a.header.constants[0])->value = i; },
         "The :const entry \"gain\" of the AMC header holds a value that is not a finite number."},
        {"skeleton", [](VaAMC& a, float n, float) { a.header.asfReference->bones[0]->length = n; },
         "Unable to write the ASF reference of the AMC header."},
        {"channel", [](VaAMC& a, float, float i) { a.samples[1].findGroup("spine")->values[0].number = i; },
         "Invalid floating point value in sample 2."},
    };
    TempDir dir;
    std::string path = dir.file("m.amc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vtMessages.clear();
        // Loaded anew for each case, because the previous one left its document with a spoiled
        // number.
        VaAMC amc;
        amc.read(fenwix_test::testdataPath("channels_v21.amc").c_str(), 0.0f);
        ASSERT_FALSE(VtGlobalErrorPending()) << joined();
        // The good save renews the file and shows that the document was writable before it was
        // spoiled.
        ASSERT_TRUE(amc.save(path.c_str(), &vtMessages)) << joined();
        std::string before = fenwix_test::fileBytes(path);
        c.spoil(amc, nan, inf);
        EXPECT_FALSE(amc.save(path.c_str(), &vtMessages));
        EXPECT_EQ(topMessage(), "The AMC data one or more invalid floating point values, save aborted.  The existing "
                                "file \"" +
                                    path + "\" has not be overwritten.");
        // The top message is the same for all cases; the entry that names the culprit lies
        // somewhere below it, so the whole list is searched.
        EXPECT_TRUE(hasMessage(c.message)) << joined();
        EXPECT_EQ(fenwix_test::fileBytes(path), before);
        // Written to a stream, the header stops before anything is written.
        vtMessages.clear();
        std::string text = writtenAmc(amc);
        EXPECT_TRUE(VtGlobalErrorPending());
        // The skeleton's limits write "no limit" as the words -inf and inf.
        for (size_t at = text.find("(-inf inf)"); at != std::string::npos; at = text.find("(-inf inf)"))
            text.erase(at, 10);
        // Searches the complete text, names included, so a word such as "info" written from the
        // sample file would make this check fail.
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    }

    // A single-precision value (from the attribute conversion) that is
    // infinite is refused by the plain writer too, not written "inf".
    VaAMCChannelValue f;
    f.kind = VaAMCChannelValue::Float;
    // A finite double, but above the float limit of about 3.4e38, so it turns infinite when
    // narrowed for a value of kind Float.
    f.number = 1e39;
    VtOSStream os;
    vtMessages.clear();
    f.write(os, &vtMessages);
    EXPECT_STREQ(os.str(), "");
    EXPECT_EQ(topMessage(), "Invalid single precision floating point value (inf).");
}

// Shrinks the second sample to one group while the first keeps two. The mismatch is reported, yet
// the short sample still appears in the text.
TEST_F(AMCTest, SkeletonNodeCountMustStayTheSame)
{
    VaAMC amc;
    readAmc(amc, ":fully-specified\n:degrees\n1\nroot 1\nleg 2\n2\nroot 1\nleg 3\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    amc.samples[1].setGroupCount(1);
    std::string text = writtenAmc(amc);
    EXPECT_EQ(topMessage(),
              "The number of skeleton nodes in sample 2 differs from the number of skeleton nodes in previous samples.");
    EXPECT_NE(text.find("2\nroot 1 \n"), std::string::npos) << text;
}

// Sets a skeleton whose root has tx, ty and tz against motion with tx and ty only, plus a bone the
// skeleton lacks. Root therefore has 3 channels against 2, and "extra" 0 against 1, which brings
// two messages for that bone.
TEST_F(AMCTest, ChannelCheckWarnings)
{
    VaASF skeleton;
    readAsf(skeleton, ":version 2.1\n:units\n mass kg\n length in\n angle deg\n:root\n axis xyz\n order tx ty tz\n"
                      ":hierarchy\n begin\n end\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    VaAMC amc;
    readAmc(amc, ":version 2.1\n:fully-specified-by-channel\n:samples\n1\nroot tx=1 ty=2\nextra a=1\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    amc.checkChannels(skeleton, true);
    EXPECT_TRUE(hasMessage("The following bones are specified in the amc but don't have channels in the reference "
                           "ASF: extra")) << joined();
    EXPECT_TRUE(hasMessage("The reference ASF specifies more channels for the following bones than exist in the "
                           "AMC: root"));
    EXPECT_TRUE(hasMessage("The reference ASF specifies fewer channels for the following bones than exist in the "
                           "AMC: extra"));
    // All three are warnings, so no error may be pending.
    EXPECT_FALSE(VtGlobalErrorPending());
}

} // namespace

namespace {

// Hands out the text one character at a time and fails (as a dying
// decompressor or an I/O error does) once `failAt` characters are read.
class FailingBuffer : public std::streambuf {
public:
    FailingBuffer(const std::string& text, size_t failAt) : text(text), failAt(failAt) {}

protected:
    // Called again only once the character handed out was taken.
    int_type underflow() override
    {
        // Moves on only if the last call really handed out a character, so repeated calls after a
        // failure or the end stay in place. With failAt 2, the first two calls deliver text[0] and
        // text[1], and the third and later ones throw.
        if (given) ++at;
        given = false;
        // Tested before the end of the text, so a failAt equal to the length throws instead of
        // reporting a normal end. The stream's input functions catch the exception and set badbit,
        // which is how a reader can tell the two apart.
        if (at >= failAt) throw std::runtime_error("read error");
        if (at >= text.size()) return traits_type::eof();
        current = text[at];
        given = true;
        // The readable area is this one character, so the stream has to call back for the next one
        // and the failure comes exactly at the chosen place.
        setg(&current, &current, &current + 1);
        // to_int_type keeps a character of value 0xFF from looking like the end-of-file mark.
        return traits_type::to_int_type(current);
    }

private:
    std::string text;
    size_t failAt;
    size_t at = 0;
    // True while the character at position "at" has been handed out; it tells the next call to
    // step past it.
    bool given = false;
    char current = 0;
};

} // namespace

// A stream that fails mid-file is an error naming what was being read, not
// the end of the motion.
TEST_F(AMCTest, AStreamFailingMidSampleIsReported)
{
    const std::string head = ":fully-specified\n:degrees\n";
    // With a skip of 0.5 the second sample is the one passed over. It has text after its number, a
    // comment line and a bone line, so a failure can be placed in each part.
    const std::string skipped = head + "1\nroot 1\n2 tail\n# a comment line\nroot 2\n3\nroot 3\n";
    struct Case {
        std::string text;
        std::string failBefore;  // the read fails once this is reached, plus `into` characters
        size_t into;
        float skip;
        const char* message;
        const char* outcome;
    } cases[] = {
        {head + "1\n\n\nroot 1\n", "\n\n\nroot", 1, 0, "Unable to read passed whitespace.", "Unable to read sample."},
        {head + "1\nroot 1\n", "root 1", 2, 0, "Unable to read bone/root name for sample 1.", "Unable to read sample."},
        {skipped, "2 tail", 3, 0.5f, "Unable to ignore sample timecode.", "Unable to skip sample."},
        {skipped, "# a comment", 4, 0.5f, "Unable to ignore sample comment.", "Unable to skip sample."},
        {skipped, "root 2", 5, 0.5f, "Unable to bone values.", "Unable to skip sample."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        vtMessages.clear();
        // The position is where the marker starts plus a few characters: for "root 1" and 2 the
        // stream breaks after "ro", in the middle of the bone name.
        FailingBuffer buffer(c.text, c.text.find(c.failBefore) + c.into);
        std::istream in(&buffer);
        VaAMC amc;
        amc.read(in, VtStr("/tmp"), c.skip);
        EXPECT_TRUE(hasMessage(c.message)) << joined();
        EXPECT_TRUE(hasMessage(c.outcome)) << joined();
        // Where the second sample fails, the first had been read completely, and it is discarded
        // as well.
        EXPECT_EQ(amc.samples.count(), 0);
    }
    // The same texts read whole are fine.
    vtMessages.clear();
    VaAMC amc;
    readAmc(amc, skipped, "/tmp", 0.5f);
    EXPECT_FALSE(VtGlobalErrorPending()) << joined();
    // Samples 1 and 3 remain. The word after the number 2 raises no complaint, because a skipped
    // sample is not interpreted.
    EXPECT_EQ(amc.samples.count(), 2);
}
