// Motion files: the text, binary and prediction forms, thinning, probes,
// compressed files, and damaged input.
#include "motion/VaMotion.h"

#include "motion/tests/support/MotionTestText.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtTimecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

using motion_test::hex;

// Shifts the top byte out first, so the order is big-endian on any host: be32(18) gives 00 00 00
// 12. The patched images depend on this matching the integers in the binary form.
std::string be32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char((v >> (24 - 8 * i)) & 0xff);
    return s;
}

// Walks from the top of the stack downwards, newest message first, and ends each with "|".
// Expected strings in these tests therefore read from the outermost failure down to its cause.
std::string messages()
{
    std::string out;
    for (VtMessage* m = vtMessages.top(); m; m = m->next()) out += std::string(m->text().c_str()) + "|";
    return out;
}

std::vector<int> ids(const VaMotion& m)
{
    std::vector<int> out;
    for (int i = 0; i < m.numFrames(); ++i) out.push_back(m.frameAt(i)->id());
    return out;
}

// The check inside is non-fatal, so a failed write is reported with the message stack and the
// caller still gets whatever bytes came out.
std::string text(const VaMotion& m)
{
    std::ostringstream os;
    EXPECT_TRUE(m.write(os, &vtMessages)) << messages();
    return os.str();
}

// A binary image of m: written through a motion read back from binary.
std::string binary(const VaMotion& m)
{
    // Header and body go straight to the stream, so a motion whose fileForm() is text can still
    // supply a binary image. Tests load such an image when they need a motion that saves itself in
    // binary.
    std::ostringstream os;
    EXPECT_TRUE(VaMotion::writeHeader(os, vaMotionBinaryForm, &vtMessages));
    EXPECT_TRUE(m.writeBinaryBody(os, &vtMessages));
    return os.str();
}

// Frames 1..count of n variables whose first value is the frame id.
VaMotion numbered(int count, int n)
{
    // The constructor numbers its frames from 1, so index i holds id i + 1 and the first variable
    // repeats that id.
    VaMotion m(n, count);
    for (int i = 0; i < count; ++i) m.frameAt(i)->setValue(1, float(i + 1));
    return m;
}

// A motion with everything the files carry: master and named timecodes,
// frame tags and both rate tags.
VaMotion rich()
{
    VaMotion m;
    for (int id = 1; id <= 6; ++id) {
        VaFrame f(id, 3);
        // The three values differ widely in size: multiples of 0.1 with no exact float, a large
        // negative number, and numbers near 1e-7. A writer that printed too few digits would lose
        // them on the way back.
        f.setValue(1, 0.1f * id);
        f.setValue(2, -1234.5678f);
        f.setValue(3, 1e-7f * id);
        // The text form writes no rate with the master timecode.
        if (id != 4) f.setTimecode(VtPackTimecode(1, 0, 0, (id - 1) / 2, 0));
        // The integer division gives the six frames timecode frames 0, 0, 1, 1, 1, 2, so runs of
        // different lengths share one timecode and need their fractions spread.
        f.setTimecode(VtStr("cam"), VtPackTimecode(2, 0, 0, id / 3, 0), -1);
        // A value with a space and one with embedded quotes have to survive the delimiters of the
        // text form.
        if (id == 2) f.setTag("note", "two words");
        if (id == 5) f.setTag("quote", "say \"hi\"");
        m.addFrame(f);
    }
    // Twice as many motion frames as timecode frames per second, which fits the master timecode
    // above: (id - 1) / 2 moves on once every two frames.
    m.setFrameRate(60);
    m.setTimecodeRate(30);
    m.setTag("SOURCE", "take 7");
    // The readers spread the fractions; do it here so the copies compare.
    m.distributeAllTimecodeFractions();
    return m;
}

// Gives each test its own temporary directory and an empty message stack. vtMessages is shared by
// the whole program, so messages left by one test would otherwise show up in the exact comparisons
// of the next.
class MotionFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vtMessages.clear();
        // Must be a writable array and not a pointer to a literal, because mkdtemp replaces the X
        // characters in place.
        char pattern[] = "/tmp/fenwix-motion-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override
    {
        vtMessages.clear();
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    // Opened in binary mode so that line ends and zero bytes reach the file unchanged; binary
    // images are stored through here too.
    void writeFile(const char* name, const std::string& content) const
    {
        std::ofstream os(path(name), std::ios::binary);
        os << content;
    }
    std::string readFile(const char* name) const { return fenwix_test::fileBytes(path(name)); }

    std::string dir;
};

TEST_F(MotionFileTest, TextFileByteExact)
{
    VaMotion m(2, 2);
    m.frameAt(0)->setValue(1, 0.5f);
    m.frameAt(0)->setValue(2, 1.0f);
    m.frameAt(1)->setValue(1, -2.0f);
    m.frameAt(1)->setValue(2, 3.25f);
    // The packed timecode holds rate 30, yet the frame line below shows just 00:01:02:03: the text
    // form drops the rate.
    m.frameAt(1)->setTimecode(VtPackTimecode(0, 1, 2, 3, 30));
    m.setFrameRate(25);
    ASSERT_TRUE(m.save(VtStr(path("two.vmo").c_str()), &vtMessages)) << messages();
    // Pins the spacing as well as the content. The two counts are frames, then variables. Values
    // stand left-aligned in ten columns ("3.25" plus six spaces) before the variable number, a
    // frame without a timecode keeps three trailing spaces, and the rate tag follows the last
    // frame.
    EXPECT_EQ("Vek System Variable File\n"
              "v1.00\n"
              "2\n"
              "2\n"
              " Results for frame 1   \n"
              "    Value      #   Description\n"
              "    0.5       1  \n"
              "    1         2  \n"
              " Results for frame 2    00:01:02:03\n"
              "    Value      #   Description\n"
              "    -2        1  \n"
              "    3.25      2  \n"
              "FRAME_RATE: 25.000000\n",
              readFile("two.vmo"));
}

// Checks the binary form piece by piece: header lines, block 1 with the counts, block 2 with flag,
// record size and motion tags, then the fixed-size records. The damage tests take their patch
// offsets from this layout.
TEST_F(MotionFileTest, BinaryLayoutAndRecordSizes)
{
    VaMotion m(3, 1);
    m.frameAt(0)->setValue(1, 1);
    m.frameAt(0)->setValue(2, 2);
    m.frameAt(0)->setValue(3, 3);
    m.setFrameRate(25);
    m.setTimecodeRate(30);
    std::string image = binary(m);
    std::string header = "Vek System Variable File Binary\nv1.00\n";
    ASSERT_EQ(header, image.substr(0, header.size()));
    std::string rest = image.substr(header.size());
    std::string tags = "FRAME_RATE:25.000000\nTIMECODE_RATE:30.000000\n";
    // The tags take 21 + 24 = 45 bytes, so the sum is 12 + 4 + 5 + 45 + 1 + 19 = 86.
    ASSERT_EQ(12 + 4 + 5 + tags.size() + 1 + 19, rest.size());
    // The leading 8 is the byte length of the two integers after it: 1 frame and 3 variables.
    EXPECT_EQ("00 00 00 08 00 00 00 01 00 00 00 03", hex(rest.substr(0, 12))) << "block 1";
    // L2 counts what follows it in the block: 1 flag byte, 4 bytes of R, 45 of tags and a closing
    // zero make 51, or 0x33. R is 0x13, the 19 bytes of one record.
    EXPECT_EQ("00 00 00 33 00 00 00 00 13", hex(rest.substr(12, 9))) << "block 2: L2, flag, R";
    EXPECT_EQ(tags + std::string(1, '\0'), rest.substr(21, tags.size() + 1));
    EXPECT_EQ("00 00 00 01 3F 80 00 00 40 00 00 00 40 40 00 00 00 01 00",
              hex(rest.substr(rest.size() - 19))) << "record";

    // Without a timecode a record is 4 bytes of id, 3 * 4 of values, a two-byte tag length and one
    // zero byte: 19. The timecode flag adds 6 bytes: a marker, hours, minutes, seconds, frames and
    // rate.
    EXPECT_EQ(19, m.binaryRecordSize(false));
    EXPECT_EQ(25, m.binaryRecordSize(true));
    m.frameAt(0)->setTag("a", "b");
    EXPECT_EQ(24, m.binaryRecordSize(false)) << "one 1-letter pair adds 7 instead of 2";
    m.frameAt(0)->setTimecode(VtPackTimecode(10, 20, 30, 15, 30));
    std::string flagged = binary(m);
    // The flag comes from the master timecode: byte 4 of block 2 and R = 30.
    EXPECT_EQ("01 00 00 00 1E", hex(flagged.substr(header.size() + 16, 5)));
    // The last 30 bytes are the single record: id 1, marker 01, then 10:20:30:15 and rate 30 as
    // one byte each.
    EXPECT_EQ("00 00 00 01 01 0A 14 1E 0F 1E", hex(flagged.substr(flagged.size() - 30, 10)));
}

// A long binary body goes out in pieces: the same bytes as the records
// written one by one, and a refused record stops the body after the ones
// before it, as it did.
TEST_F(MotionFileTest, BinaryBodiesInPieces)
{
    // At over 400 bytes a record, 3000 frames make a body of more than a megabyte, long enough to
    // be written in several pieces.
    VaMotion m = numbered(3000, 100);
    // "odd" and "even" differ in length, so the tagged records need different room, yet they must
    // still come out at the one common record size.
    for (int i = 0; i < m.numFrames(); i += 7) m.frameAt(i)->setTag("note", i % 2 ? "odd" : "even");
    // Four frames in five have no timecode although the flag holds for the whole body, so records
    // with and without one are mixed.
    for (int i = 0; i < m.numFrames(); i += 5) m.frameAt(i)->setTimecode(VtPackTimecode(1, 2, 3, i % 30, 30));
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "a refused record" : "whole");
        int refused = -1;
        if (pass) {
            // Index 2345 lies well inside the body, so many good records come before it. The 300
            // tags make the writer refuse this frame; its id is 2346.
            refused = 2345;
            for (int k = 0; k < 300; ++k) m.frameAt(refused)->setTag(VtStr(("t" + std::to_string(k)).c_str()), "v");
        }
        const bool flag = m.hasTimecode(VtStr("master"));
        // Has to be computed after the extra tags are set, because tags enter the record size and
        // the body writer sees the motion in that state.
        const int recordSize = m.binaryRecordSize(flag);
        std::ostringstream body;
        vtMessages.clear();
        EXPECT_EQ(refused < 0, m.writeBinaryBody(body, &vtMessages));
        const std::string bodyMessages = messages();

        // The two blocks (no motion tags: 8 + 4 and 4 + 6 bytes), then the
        // records one by one.
        std::ostringstream expected;
        vtMessages.clear();
        // The reference result: one writeBinary call per frame, stopping at the first refusal. The
        // error added here repeats the one the body writer reports, so both message stacks can be
        // compared whole.
        for (int i = 0; i < m.numFrames(); ++i) {
            if (!m.frameAt(i)->writeBinary(expected, recordSize, flag, &vtMessages)) {
                VtErrorF(&vtMessages, "Unable to write frame %d.", m.frameAt(i)->id());
                break;
            }
        }
        const std::string records = expected.str();
        // 22 is the 12 bytes of block 1 plus the 10 of block 2: a 4-byte length, the flag, 4 bytes
        // of record size and the closing zero.
        ASSERT_EQ(body.str().size(), 22 + records.size());
        // Compared as a bool so that a mismatch does not print two strings of a megabyte each.
        EXPECT_TRUE(body.str().substr(22) == records);
        EXPECT_EQ(bodyMessages, messages());
        // In the second pass exactly 2345 whole records remain; the refused one leaves no partial
        // bytes behind.
        EXPECT_EQ(records.size(), size_t(refused >= 0 ? refused : m.numFrames()) * size_t(recordSize));
    }
    vtMessages.clear();
}

TEST_F(MotionFileTest, RoundTripsInBothForms)
{
    VaMotion m = rich();
    std::string saved = path("rich.vmo");
    ASSERT_TRUE(m.save(VtStr(saved.c_str()), &vtMessages)) << messages();
    VaMotion back;
    ASSERT_TRUE(back.load(VtStr(saved.c_str()))) << messages();
    EXPECT_EQ(vaMotionTextForm, back.fileForm());
    EXPECT_TRUE(back == m);
    EXPECT_EQ(VtStr("take 7"), back.tag("SOURCE"));
    EXPECT_EQ(VtStr("say \"hi\""), back.findFrame(5)->tagValue("quote"));
    // Stricter than operator==, which allows a small difference in rates and ignores other motion
    // tags: the two texts must agree in every character.
    EXPECT_EQ(text(m), text(back));

    // Binary: read back equal (the rate of a master timecode included),
    // and saved again in binary.
    m.frameAt(0)->setTimecode(VtPackTimecode(1, 0, 0, 0, 30));
    writeFile("rich-bin.vmo", binary(m));
    VaMotion fromBinary;
    ASSERT_TRUE(fromBinary.load(VtStr(path("rich-bin.vmo").c_str()))) << messages();
    EXPECT_EQ(vaMotionBinaryForm, fromBinary.fileForm());
    EXPECT_TRUE(fromBinary == m);
    EXPECT_EQ(VtStr("take 7"), fromBinary.tag("SOURCE"));
    EXPECT_EQ(VtStr("two words"), fromBinary.findFrame(2)->tagValue("note"));
    EXPECT_TRUE(fromBinary.findFrame(6)->hasTimecode("cam"));
    // save() takes no form argument. It follows fileForm(), which loading set to binary, so the
    // bytes must equal those of the first file.
    ASSERT_TRUE(fromBinary.save(VtStr(path("again.vmo").c_str()), &vtMessages));
    EXPECT_EQ(readFile("rich-bin.vmo"), readFile("again.vmo"));
    VaMotion copy(fromBinary);
    EXPECT_EQ(vaMotionBinaryForm, copy.fileForm());
}

// The readers take no nan or inf back: a motion holding one is refused
// whole in either form, before the file is opened.
TEST_F(MotionFileTest, NonFiniteValuesRefuseTheSaveAndKeepTheFile)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    VaMotion text = rich();
    text.findFrame(4)->setValue(2, nan);
    VaMotion fine = rich();
    fine.frameAt(0)->setTimecode(VtPackTimecode(1, 0, 0, 0, 30));
    // The motion goes through a file so that its fileForm() becomes binary; that is what makes
    // save() below take the binary path.
    writeFile("rich-bin.vmo", binary(fine));
    VaMotion bin;
    ASSERT_TRUE(bin.load(VtStr(path("rich-bin.vmo").c_str()))) << messages();
    ASSERT_EQ(vaMotionBinaryForm, bin.fileForm());
    bin.findFrame(6)->setValue(3, -inf);
    struct Case {
        const VaMotion* motion;
        std::string failure;
    } cases[] = {
        {&text, "Unable to write frame.|Invalid floating point value (nan) in system variable 2 of frame 4.|"},
        {&bin, "Unable to write frame 6.|Invalid floating point value (-inf) in system variable 3 of frame 6.|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // Existing content shows whether a refused save touched the file: opening it for writing
        // first would have truncated it.
        writeFile("kept.vmo", "earlier contents\n");
        vtMessages.clear();
        EXPECT_FALSE(c.motion->save(VtStr(path("kept.vmo").c_str()), &vtMessages));
        // save() puts its own line with the path on top of the messages from the writer. The plain
        // stream write further down gives the same failure without that line.
        EXPECT_EQ(messages(), "Unable to save file \"" + path("kept.vmo") + "\".|" + c.failure);
        EXPECT_EQ(readFile("kept.vmo"), "earlier contents\n");
        vtMessages.clear();
        std::ostringstream os;
        EXPECT_FALSE(c.motion->write(os, &vtMessages));
        EXPECT_EQ(os.str(), "");
        EXPECT_EQ(messages(), c.failure);
        vtMessages.clear();
        std::ostringstream body;
        // The body writer has to check by itself too, since it can be called without write(); not
        // one byte may reach the stream.
        EXPECT_FALSE(c.motion->writeBody(body, c.motion->fileForm(), &vtMessages));
        EXPECT_EQ(body.str(), "");
    }

    // Made finite again, both save and read back.
    vtMessages.clear();
    // Puts back the values rich() gave these places: 1e-7 * 6 is 6e-7 for variable 3 of frame 6.
    text.findFrame(4)->setValue(2, -1234.5678f);
    bin.findFrame(6)->setValue(3, 6e-7f);
    for (const VaMotion* m : {&text, &bin}) {
        ASSERT_TRUE(m->save(VtStr(path("kept.vmo").c_str()), &vtMessages)) << messages();
        VaMotion back;
        ASSERT_TRUE(back.load(VtStr(path("kept.vmo").c_str()))) << messages();
        EXPECT_EQ(m->fileForm(), back.fileForm());
        EXPECT_TRUE(back == *m);
    }
}

TEST_F(MotionFileTest, CompressedRoundTrip)
{
    VaMotion m = rich();
    // The .gz ending alone asks save() for compression; nothing else in the call differs from a
    // plain save.
    std::string saved = path("rich.vmo.gz");
    ASSERT_TRUE(m.save(VtStr(saved.c_str()), &vtMessages)) << messages();
    std::string bytes = readFile("rich.vmo.gz");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ("1F 8B", hex(bytes.substr(0, 2))) << "gzip data";
    VaMotion back;
    ASSERT_TRUE(back.load(VtStr(saved.c_str()))) << messages();
    EXPECT_TRUE(back == m);
    // The plain name finds the compressed variant.
    VaMotion viaPlain;
    // No rich.vmo exists in the directory, just rich.vmo.gz, so this load can succeed only by
    // trying the compressed name.
    ASSERT_TRUE(viaPlain.load(VtStr(path("rich.vmo").c_str()))) << messages();
    EXPECT_TRUE(viaPlain == m);
    float version = 0;
    int form = 0;
    // The header probe has to unpack as well: it reports the form of the content, not of the
    // compressed wrapper.
    EXPECT_TRUE(VaMotion::validateFile(VtStr(saved.c_str()), &version, &form));
    EXPECT_EQ(vaMotionTextForm, form);
}

TEST_F(MotionFileTest, ThinningKeepsEveryOtherFrame)
{
    VaMotion five = numbered(5, 2);
    struct Case {
        float skip;
        std::vector<int> ids;
    };
    // A skip of s keeps about one frame in 1 / (1 - s), starting with the first: 0.5 keeps every
    // second, 0.75 every fourth (1 and 5). At 1.0 the first frame still remains, so a thinned
    // motion is not empty.
    const Case cases[] = {{0.0f, {1, 2, 3, 4, 5}}, {0.5f, {1, 3, 5}}, {0.75f, {1, 5}}, {1.0f, {1}}};
    for (bool bin : {false, true}) {
        std::string image = bin ? binary(five) : text(five);
        for (const Case& c : cases) {
            vtMessages.clear();
            std::istringstream is(image);
            VaMotion m;
            ASSERT_TRUE(m.read(is, c.skip)) << messages();
            EXPECT_EQ(c.ids, ids(m)) << "binary " << bin << " skip " << c.skip;
            EXPECT_EQ(2, m.numVariables());
        }
    }
}

TEST_F(MotionFileTest, HeaderAndOrderFailures)
{
    // Starts with the two count lines, four characters in all. The cases with bad counts write
    // their own and append body.substr(4) to leave these out.
    std::string body = "1\n1\n Results for frame 1\n x\n 1 1\n";
    struct Case {
        const char* name;
        std::string file;
        const char* messages;
    };
    // Each case gives the complete stack, so an added or missing message fails too. Gaps in the
    // ids are legal, as 1 followed by 3 shows; it is the 2 after them that is refused. The loop
    // below runs these in order, and cases[4] is used again by index.
    const Case cases[] = {
        {"long header", std::string(81, 'V') + "\n" + body,
         "Not a valid Vek System Variable File.|Unable to validate datafile header.|Error reading file.|"},
        {"other header", "Vek System Variable\nv1.00\n" + body,
         "Not a valid Vek System Variable File.|Unable to validate datafile header.|"
         "Invalid datafile header id.|"},
        {"version 2", "Vek System Variable File\nv2.00\n" + body,
         "Not a valid Vek System Variable File.|Unable to validate datafile header.|"
         "Unsupported datafile version 2.00.  Application uses version 1.00.|"},
        {"no version", "Vek System Variable File\nvx\n" + body,
         "Not a valid Vek System Variable File.|Unable to validate datafile header.|"
         "Unable to read datafile version number.|"},
        {"out of order",
         "Vek System Variable File\nv1.50\n3\n1\n Results for frame 1\nh\n 1 1\n"
         " Results for frame 3\nh\n 1 1\n Results for frame 2\nh\n 1 1\n",
         "Frame 2 comes after frame 3.|"},
        {"duplicate",
         "Vek System Variable File\nv1.00\n2\n1\n Results for frame 3\nh\n 1 1\n Results for frame 3\nh\n 1 1\n",
         "Duplicate frame #3 in file.|"},
        {"cut in a frame", "Vek System Variable File\nv1.00\n2\n2\n Results for frame 1\nh\n 1 1\n 2 2\n"
                           " Results for frame 2\nh\n 1 1\n",
         "Unable to read frame.  Last successfully read frame was 1.|"
         "Unable to the read system variable after system variable id 1.|Error reading file|"},
        {"huge frame count", "Vek System Variable File\nv1.00\n2147483647\n1\n" + body.substr(4),
         "Invalid frame count|"},
        {"negative frame count", "Vek System Variable File\nv1.00\n-1\n1\n", "Invalid frame count|"},
        {"huge variable count", "Vek System Variable File\nv1.00\n1\n2000000000\n" + body.substr(4),
         "Invalid number of system variables (2000000000).|"},
        {"no counts", "Vek System Variable File\nv1.00\n", "Unable to read number of frames.|"},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        std::istringstream is(c.file);
        VaMotion m;
        EXPECT_FALSE(m.read(is)) << c.name;
        EXPECT_EQ(c.messages, messages()) << c.name;
        // A failed read leaves nothing behind, even where good frames came first, as in "cut in a
        // frame", where frame 1 had been read.
        EXPECT_EQ(0, m.numFrames()) << c.name;
    }

    // Through a file, the path is named on top.
    vtMessages.clear();
    // Index 4 is the "out of order" case; a case inserted before it would change what this file
    // holds.
    writeFile("bad.vmo", cases[4].file);
    VaMotion m;
    EXPECT_FALSE(m.load(VtStr(path("bad.vmo").c_str())));
    EXPECT_EQ("Unable to read file '" + path("bad.vmo") + "'.", std::string(vtMessages.top()->text().c_str()));
    vtMessages.clear();
    EXPECT_FALSE(m.load(VtStr(path("missing.vmo").c_str())));
    EXPECT_TRUE(vtMessages.topIsError());

    // A header of version 1.50 is accepted.
    vtMessages.clear();
    std::istringstream ok("Vek System Variable File\nv1.50\n" + body);
    EXPECT_TRUE(m.read(ok)) << messages();
    EXPECT_EQ(1, m.numFrames());
}

// Each case damages one known place of a valid image and names the message expected on top. An
// empty expectation means that the read must succeed.
TEST_F(MotionFileTest, DamagedBinaryFilesFailCleanly)
{
    VaMotion two = numbered(2, 3);
    two.setFrameRate(30);
    std::string image = binary(two);
    std::string header = "Vek System Variable File Binary\nv1.00\n";
    size_t h = header.size();
    // Block 1 is 12 bytes: its length, the frame count at h + 4 and the variable count at h + 8.
    size_t block2 = h + 12;
    // Two frames of three variables without tags or timecodes take 19 bytes each, so the records
    // are the last 38 bytes of the image.
    size_t records = image.size() - 2 * 19;
    // Overwrites bytes without changing the length, so the offsets worked out above stay valid in
    // the patched copy.
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string s = image;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case {
        const char* name;
        std::string file;
        const char* top;
    };
    // Record size sits at block2 + 5, behind the 4-byte length and the flag; 18 is one byte less
    // than three variables need. The last case sets the tag length at offset 16 of a record to
    // 256, more than the 19 bytes it has, and is still expected to read.
    const Case cases[] = {
        {"cut in a record", image.substr(0, image.size() - 5),
         "Unable to read frame.  Last successfully read frame was 1."},
        {"cut in the first record", image.substr(0, records + 3), "Unable to read first frame."},
        {"cut before block 1", header + "\0\0"s, "Unable to read stats."},
        {"cut in block 2", image.substr(0, block2 + 6), "Unable to read extra stats."},
        {"record size 0", patched(block2 + 5, be32(0)), "Unable to read frame size."},
        {"record size negative", patched(block2 + 5, be32(0xfffffff0u)), "Unable to read frame size."},
        {"record size one short", patched(block2 + 5, be32(18)), "Unable to read frame size."},
        {"record size huge", patched(block2 + 5, be32(0x7fffffffu)), "Unable to read first frame."},
        {"block 2 length huge", patched(block2, be32(0xfffffff0u)), "Unable to read extra stats."},
        {"frame count huge", patched(h + 4, be32(0x7fffffffu)), "Invalid frame count"},
        {"frame count negative", patched(h + 4, be32(0xffffffffu)), "Invalid frame count"},
        {"variables huge", patched(h + 8, be32(0x7fffffffu)),
         "Invalid number of system variables (2147483647)."},
        {"frame id 0", patched(records, be32(0)), "Unable to read first frame."},
        {"tag length past block", patched(records + 16, "\x01\x00"s), ""},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        std::istringstream is(c.file);
        VaMotion m;
        bool ok = m.read(is);
        EXPECT_EQ(*c.top == 0, ok) << c.name;
        if (*c.top) {
            ASSERT_NE(nullptr, vtMessages.top()) << c.name;
            EXPECT_STREQ(c.top, vtMessages.top()->text().c_str()) << c.name << ": " << messages();
            EXPECT_EQ(0, m.numFrames()) << c.name;
        }
    }
}

TEST_F(MotionFileTest, MutatedFilesNeverCrash)
{
    // Deterministic byte mutations and cuts of both forms: each read either
    // succeeds or fails with an error, and the sanitizers watch the rest.
    VaMotion m = rich();
    // A fixed seed repeats the same damage in each run, so a round number from a failure message
    // is enough to reproduce it.
    std::uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // Drops the low eight bits, which repeat after short periods in a generator of this kind
        // and would make the remainders below regular.
        return seed >> 8;
    };
    for (const std::string& image : {text(m), binary(m)}) {
        for (int round = 0; round < 300; ++round) {
            std::string damaged = image;
            int edits = 1 + int(next() % 4);
            for (int e = 0; e < edits; ++e) damaged[next() % damaged.size()] = char(next() & 0xff);
            // Every third round is also cut. The new length is at most size - 1, so at least one
            // byte goes, and it can be 0, an empty input.
            if (round % 3 == 0) damaged.resize(next() % damaged.size());
            vtMessages.clear();
            std::istringstream is(damaged);
            VaMotion back;
            bool ok = back.read(is, round % 5 == 0 ? 0.5f : 0.0f);
            // The result and the message stack must agree: an error on top exactly when read()
            // returns false.
            EXPECT_EQ(!ok, vtMessages.topIsError()) << "round " << round;
            // Holds after success and failure alike: no empty places, and each frame has as many
            // variables as the motion claims.
            for (int i = 0; i < back.numFrames(); ++i) {
                ASSERT_NE(nullptr, back.frameAt(i)) << "round " << round;
                EXPECT_EQ(back.numVariables(), back.frameAt(i)->numVariables()) << "round " << round;
            }
        }
    }
}

TEST_F(MotionFileTest, FewerFramesThanStatedInBinaryKeepsThoseRead)
{
    VaMotion three = numbered(3, 1);
    std::string image = binary(three);
    std::string header = "Vek System Variable File Binary\nv1.00\n";
    // Offset 4 skips the length of block 1 and lands on the frame count. The data ends exactly
    // between two records, which counts as the end of the motion; a cut inside a record is an
    // error, as the damage test shows.
    image.replace(header.size() + 4, 4, be32(1000));
    std::istringstream is(image);
    VaMotion m;
    EXPECT_TRUE(m.read(is)) << messages();
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ids(m));
}

TEST_F(MotionFileTest, PredictionFileReads)
{
    std::string fixture = fenwix_test::testdataPath("prediction.vmo");
    EXPECT_TRUE(VaMotion::validatePredictionFile(VtStr(fixture.c_str())));
    VaMotion m;
    ASSERT_TRUE(m.loadPrediction(VtStr(fixture.c_str()))) << messages();
    ASSERT_EQ(1, m.numFrames());
    EXPECT_EQ(42, m.frameAt(0)->id());
    EXPECT_EQ(3, m.numVariables());
    // Exact comparison works here because 0.25, -1.5 and 100 have exact float values.
    EXPECT_EQ(0.25f, m.frameAt(0)->value(1));
    EXPECT_EQ(-1.5f, m.frameAt(0)->value(2));
    EXPECT_EQ(100.0f, m.frameAt(0)->value(3));

    vtMessages.clear();
    std::istringstream wrong("Vek System Variable File\nv1.00\n");
    EXPECT_FALSE(m.readPrediction(wrong));
    EXPECT_EQ("Not a valid Vek System Variable Prediction File.|Unable to validate datafile header.|"
              "Invalid datafile header id.|",
              messages());
    vtMessages.clear();
    // This form has no count lines: the frame follows the version directly. Variable 3 after
    // variable 1 leaves a gap in the numbering, which fails the frame.
    std::istringstream bad("Vek System Variable Prediction File\nv1.0\n Results for frame 1\nx\n 1 1\n 2 3\n");
    EXPECT_FALSE(m.readPrediction(bad));
    EXPECT_STREQ("Unable to read frame.", vtMessages.top()->text().c_str());
    // The motion held frame 42 from the fixture before the failed reads; that frame must be gone
    // as well.
    EXPECT_EQ(0, m.numFrames());
}

TEST_F(MotionFileTest, Probes)
{
    VaMotion m;
    // Ids with gaps, so that the probes can be asked for a present id (3), one missing in between
    // (4) and one past the end (9).
    for (int id : {1, 3, 5}) m.addFrame(VaFrame(id, 2));
    std::string textPath = path("probe.vmo");
    ASSERT_TRUE(m.save(VtStr(textPath.c_str()), &vtMessages));
    writeFile("probe-bin.vmo", binary(m));
    std::string binPath = path("probe-bin.vmo");
    for (const std::string& p : {textPath, binPath}) {
        vtMessages.clear();
        VtStr vp(p.c_str());
        int form = 0;
        EXPECT_TRUE(VaMotion::validateFile(vp, nullptr, &form));
        EXPECT_EQ(p == binPath ? vaMotionBinaryForm : vaMotionTextForm, form);
        int frames = 0, vars = 0;
        EXPECT_TRUE(VaMotion::readFileCounts(vp, &frames, &vars)) << messages();
        EXPECT_EQ(3, frames);
        EXPECT_EQ(2, vars);
        EXPECT_TRUE(VaMotion::fileHasFrame(vp, 3)) << p;
        EXPECT_FALSE(VaMotion::fileHasFrame(vp, 4)) << p;
        EXPECT_FALSE(VaMotion::fileHasFrame(vp, 9)) << p;
        VtDArray<int> found;
        EXPECT_TRUE(VaMotion::readFrameIds(vp, found)) << messages();
        EXPECT_EQ((std::vector<int>{1, 3, 5}), std::vector<int>(found.begin(), found.end()));
        // The messages were not cleared since the start of this pass, so looking for an absent
        // frame must not have left an error on top.
        EXPECT_FALSE(vtMessages.topIsError()) << messages();
    }
    vtMessages.clear();
    int frames = 0, vars = 0;
    EXPECT_FALSE(VaMotion::readFileCounts(VtStr(path("none.vmo").c_str()), &frames, &vars));
    EXPECT_EQ("Unable to open file '" + path("none.vmo") + "'.", std::string(vtMessages.top()->text().c_str()));

    // A huge stated frame count fails the id probe without allocating it.
    vtMessages.clear();
    writeFile("huge.vmo", "Vek System Variable File\nv1.00\n2147483647\n1\n");
    VtDArray<int> none;
    EXPECT_FALSE(VaMotion::readFrameIds(VtStr(path("huge.vmo").c_str()), none));
    EXPECT_STREQ("Invalid number of frames (2147483647) in the motion.", vtMessages.top()->text().c_str());
}

TEST_F(MotionFileTest, SaveReportsUnwritablePaths)
{
    VaMotion m = numbered(1, 1);
    // save() creates no missing directories, so the path fails at opening and an error has to be
    // on top.
    EXPECT_FALSE(m.save(VtStr((dir + "/no/such/dir/x.vmo").c_str()), &vtMessages));
    EXPECT_TRUE(vtMessages.topIsError());
}

}  // namespace
