// Frame text records built in memory: the value text against printf, and
// whole records and motion bodies against what the stream itself writes.
#include "motion/VaFrameText.h"

#include "motion/VaFrame.h"
#include "motion/VaMotion.h"
#include "motion/tests/support/MotionTestText.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtTimecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

std::string valueText(float v)
{
    char text[vaValueTextMax];
    return std::string(text, size_t(VaFormatValueText(text, v) - text));
}

std::string printfText(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.8g", double(v));
    return text;
}

float fromBits(std::uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::uint32_t bitsOf(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

TEST(FrameText, ValueTextIsPrintfs)
{
    const float awkward[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.1f, 1.0f / 3.0f, 2.0f / 3.0f,
                             // Where %g turns to exponents and back.
                             0.0001f, 0.000099999997f, 0.00009999999f, 0.00001f, 99999999.0f, 99999992.0f, 100000000.0f,
                             12345678.0f, 123456792.0f, 1e10f, 3.4028235e38f, FLT_MAX, -FLT_MAX,
                             // Rounding: ties to even at the eighth digit, and carries.
                             8388608.5f, 8388609.5f, 1234567.25f, 1234567.75f, 9999999.5f, 99999.999f, 0.99999999f,
                             9.9999999f,
                             // Small ones, down to the subnormals.
                             1e-10f, 1.2345678e-11f, 1e-20f, 1e-30f, 1.1754944e-38f, FLT_MIN, 1e-38f, 1e-40f, 1.4e-45f,
                             std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                             // Not numbers.
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                             fromBits(0x7fa00001u), fromBits(0xffc12345u)};
    for (float v : awkward) EXPECT_EQ(printfText(v), valueText(v)) << "bits " << std::hex << bitsOf(v);

    // Every exponent and sign, with random significands, and the
    // neighbours of powers of ten.
    std::mt19937 random(44);
    for (int i = 0; i < 200000; ++i) {
        float v = fromBits(random());
        ASSERT_EQ(printfText(v), valueText(v)) << "bits " << std::hex << bitsOf(v);
    }
    for (int e = -45; e <= 38; ++e) {
        float p = float(std::pow(10.0, e));
        for (float v : {std::nextafter(p, 0.0f), p, std::nextafter(p, FLT_MAX)})
            ASSERT_EQ(printfText(v), valueText(v)) << v;
    }
}

// A stream that writes as a plain one but that the in-memory records may
// not stand in for: its locale is a copy, not the classic one itself.
void takeTheStreamPath(std::ostream& os)
{
    os.imbue(std::locale(std::locale::classic(), new std::numpunct<char>));
}

// A frame of 1003 values (ids of four digits, past the id's width of 3);
// finite ones only for a motion, which refuses the others.
VaFrame sampleFrame(int id, bool tagged, bool timecode, bool finite = false)
{
    const float values[] = {0.0f,          -0.0f,     0.5f,   -123456.78f, 1e-7f, 3.4e38f,
                            std::nanf(""), -INFINITY, 1e-40f, 7.0f,        1e12f, 0.00012345f};
    VtDArray<VaVar> v;
    for (int i = 0; i < 1003; ++i) {
        float value = values[i % 12] * float(1 + i % 5);
        v.add(VaVar(finite && !std::isfinite(value) ? 0.25f : value));
    }
    VaFrame f(id, v);
    if (tagged) {
        f.setTag("take", "a \"b\"");
        f.setTag("n", "2");
    }
    if (timecode) f.setTimecode(VtStr("master"), VtPackTimecode(10, 20, 30, 15, 30), 0.5f);
    return f;
}

// Frames 1 to n of finite sample frames, some tagged, some with timecodes.
void fillSampleMotion(VaMotion& motion, int n, float frameRate)
{
    for (int i = 1; i <= n; ++i) motion.appendFrame(sampleFrame(i, i % 7 == 0, i % 3 == 0, true));
    motion.setFrameRate(frameRate);
}

// The motion's text, written as it is and through a stream the in-memory
// records may not stand in for: the two must be the same, without messages.
std::string writtenBothWays(const VaMotion& motion)
{
    std::ostringstream fast, stream;
    takeTheStreamPath(stream);
    EXPECT_TRUE(motion.write(fast, &vtMessages));
    EXPECT_TRUE(motion.write(stream, &vtMessages));
    EXPECT_TRUE(fast.str() == stream.str());
    EXPECT_FALSE(vtMessages.hasMessages());
    return fast.str();
}

TEST(FrameText, RecordsAreTheStreamsOwn)
{
    struct State {
        const char* name;
        std::ios::fmtflags set;
        std::ios::fmtflags mask;
        char fill;
    };
    const State states[] = {
        {"plain", std::ios::fmtflags(), std::ios::fmtflags(), ' '},
        {"left and fixed", std::ios::left | std::ios::fixed, std::ios::adjustfield | std::ios::floatfield, ' '},
        {"right, filled", std::ios::right, std::ios::adjustfield, '*'},
        {"left, filled", std::ios::left, std::ios::adjustfield, '.'},
        {"both adjustments", std::ios::left | std::ios::right, std::ios::adjustfield, ' '},
        {"left and internal", std::ios::left | std::ios::internal, std::ios::adjustfield, '#'},
        {"two bases", std::ios::hex | std::ios::dec, std::ios::basefield, ' '},
        // States the records do not stand in for go through the stream.
        {"signs", std::ios::showpos, std::ios::showpos, ' '},
        {"scientific", std::ios::scientific, std::ios::floatfield, ' '},
        {"internal", std::ios::internal, std::ios::adjustfield, '0'},
        {"hex", std::ios::hex | std::ios::showbase, std::ios::basefield | std::ios::showbase, ' '},
    };
    for (const State& s : states) {
        for (int shape = 0; shape < 4; ++shape) {
            SCOPED_TRACE(std::string(s.name) + " shape " + std::to_string(shape));
            VaFrame f = sampleFrame(shape == 3 ? 12345 : 7, shape & 1, shape & 2);
            std::ostringstream fast, stream;
            takeTheStreamPath(stream);
            for (std::ostream* os : {static_cast<std::ostream*>(&fast), static_cast<std::ostream*>(&stream)}) {
                os->setf(s.set, s.mask);
                os->fill(s.fill);
                EXPECT_TRUE(f.printOn(*os, &vtMessages));
            }
            EXPECT_EQ(stream.str(), fast.str());
            EXPECT_FALSE(vtMessages.hasMessages());
        }
    }
}

TEST(FrameText, SuitsOnlyPlainStreams)
{
    std::ostringstream plain;
    EXPECT_TRUE(VaFrameTextFormat::suits(plain));
    plain.setf(std::ios::left | std::ios::fixed);
    EXPECT_TRUE(VaFrameTextFormat::suits(plain));

    std::ostringstream widened;
    widened.width(5);
    EXPECT_FALSE(VaFrameTextFormat::suits(widened));
    std::ostringstream imbued;
    takeTheStreamPath(imbued);
    EXPECT_FALSE(VaFrameTextFormat::suits(imbued));
    const std::ios::fmtflags none = std::ios::fmtflags();
    const std::pair<std::ios::fmtflags, std::ios::fmtflags> others[] = {
        {std::ios::showpos, none},
        {std::ios::showpoint, none},
        {std::ios::uppercase, none},
        {std::ios::scientific, std::ios::floatfield},
        {std::ios::scientific | std::ios::fixed, std::ios::floatfield},
        {std::ios::internal, std::ios::adjustfield},
        {std::ios::hex, std::ios::basefield},
        {std::ios::oct, std::ios::basefield}};
    for (const auto& f : others) {
        std::ostringstream os;
        if (f.second == none) os.setf(f.first);
        else os.setf(f.first, f.second);
        EXPECT_FALSE(VaFrameTextFormat::suits(os)) << f.first;
    }
    // Two bases at once write in decimal, as do two adjustments at once on
    // the right: those the records stand in for.
    std::ostringstream two;
    two.setf(std::ios::hex | std::ios::dec, std::ios::basefield);
    two.setf(std::ios::left | std::ios::internal, std::ios::adjustfield);
    EXPECT_TRUE(VaFrameTextFormat::suits(two));
}

// A motion body of several pieces is the frames' records one after the
// other, as the stream writes them.
TEST(FrameText, MotionBodiesInPieces)
{
    VaMotion motion(1003, 0);
    fillSampleMotion(motion, 120, 24.0f);  // about 2.5 MB of records
    EXPECT_GT(writtenBothWays(motion).size(), size_t(2) << 20);
}

// Takes `room` characters, then fails every write.
class FullBuffer : public std::streambuf {
public:
    explicit FullBuffer(size_t room) : room(room) {}

protected:
    int_type overflow(int_type c) override
    {
        if (room == 0) return traits_type::eof();
        --room;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        std::streamsize taken = std::min<std::streamsize>(n, std::streamsize(room));
        room -= size_t(taken);
        return taken;
    }

private:
    size_t room;
};

// Keeps what it is given up to `room` characters, then fails every write.
class KeepingBuffer : public std::streambuf {
public:
    explicit KeepingBuffer(size_t room) : room(room) {}
    std::string kept;

protected:
    int_type overflow(int_type c) override
    {
        if (kept.size() >= room) return traits_type::eof();
        kept.push_back(char(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        size_t taken = std::min(size_t(n), room - kept.size());
        kept.append(s, taken);
        return std::streamsize(taken);
    }

private:
    size_t room;
};

// Frames of a few awkward values, some tagged or with a timecode.
std::vector<VaFrame> smallFrames(int count)
{
    const float values[] = {0.0f, -0.0f, 0.1081f, -123456.78f, 1e-7f, 3.4e38f, 1e-40f, 99999999.0f, 0.00012345f};
    std::vector<VaFrame> frames;
    for (int i = 1; i <= count; ++i) {
        VtDArray<VaVar> v;
        for (int k = 0; k < 1 + i % 4; ++k) v.add(VaVar(values[(i * 7 + k) % 9] * float(1 + k)));
        VaFrame f(i * 3, v);
        if (i % 5 == 0) f.setTag("take", "a \"b\"");
        if (i % 3 == 0) f.setTimecode(VtStr("master"), VtPackTimecode(1, 2, 3, i % 30, 30), 0.0f);
        frames.push_back(f);
    }
    return frames;
}

// The records made in blocks on a few threads are the records one after the
// other, for frame counts around multiples of the blocks and rounds.
TEST(FrameText, RecordsInBlocksAreTheOneThreadText)
{
    const std::vector<VaFrame> all = smallFrames(40);
    std::vector<const VaFrame*> pointers;
    for (const VaFrame& f : all) pointers.push_back(&f);
    for (bool left : {false, true}) {
        std::ostringstream plain;
        if (left) plain.setf(std::ios::left, std::ios::adjustfield);
        const VaFrameTextFormat format(plain);
        for (int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 16, 17, 23, 24, 25, 40}) {
            VaTextBuffer one;
            for (int i = 0; i < count; ++i) format.append(one, *pointers[size_t(i)]);
            const std::string expected(one.data() ? one.data() : "", one.size());
            for (int blockFrames : {1, 2, 3, 4, 8})
                for (unsigned threads : {1u, 2u, 3u, 4u}) {
                    SCOPED_TRACE("left " + std::to_string(left) + " count " + std::to_string(count) + " block " +
                                 std::to_string(blockFrames) + " threads " + std::to_string(threads));
                    std::ostringstream os;
                    EXPECT_TRUE(VaWriteFrameRecordsInBlocks(os, format, pointers.data(), count, blockFrames, threads));
                    EXPECT_TRUE(os.str() == expected);
                }
        }
    }
}

// A stream that fails part way has taken the text's beginning, and the
// failure is told; nothing is reported.
TEST(FrameText, RecordsInBlocksStopAtAFailedStream)
{
    vtMessages.clear();
    const std::vector<VaFrame> all = smallFrames(30);
    std::vector<const VaFrame*> pointers;
    for (const VaFrame& f : all) pointers.push_back(&f);
    std::ostringstream plain;
    const VaFrameTextFormat format(plain);
    VaTextBuffer one;
    for (const VaFrame* f : pointers) format.append(one, *f);
    const std::string expected(one.data(), one.size());
    for (size_t room : {size_t(0), size_t(1), size_t(100), expected.size() / 2, expected.size() - 1}) {
        KeepingBuffer buffer(room);
        std::ostream os(&buffer);
        EXPECT_FALSE(VaWriteFrameRecordsInBlocks(os, format, pointers.data(), int(pointers.size()), 2, 3));
        EXPECT_TRUE(os.fail());
        EXPECT_EQ(expected.substr(0, buffer.kept.size()), buffer.kept);
        EXPECT_EQ(room, buffer.kept.size());
    }
    KeepingBuffer roomy(expected.size());
    std::ostream os(&roomy);
    EXPECT_TRUE(VaWriteFrameRecordsInBlocks(os, format, pointers.data(), int(pointers.size()), 2, 3));
    EXPECT_TRUE(roomy.kept == expected);
    EXPECT_FALSE(vtMessages.hasMessages());
}

// A motion body long enough to be made in blocks on a few threads is the
// stream's own text, and a failed write in it says what the one-piece-at-a-
// time writing says.
TEST(FrameText, LongMotionBodiesInBlocks)
{
    VaMotion motion(1003, 0);
    fillSampleMotion(motion, 2 * 2 * 104 + 3, 30.0f);  // past two rounds of blocks of 2 MB
    const std::string fast = writtenBothWays(motion);
    EXPECT_GT(fast.size(), size_t(7) << 20);

    for (size_t room : {size_t(100), size_t(3) << 20, fast.size() - 1000}) {
        KeepingBuffer buffer(room);
        std::ostream os(&buffer);
        EXPECT_FALSE(motion.write(os, &vtMessages));
        EXPECT_EQ(motion_test::messages(),
                  (std::vector<std::string>{"Unable to write system variable value.",
                                            "Unable to write system variable.", "Unable to write frame."}));
        EXPECT_EQ(fast.substr(0, buffer.kept.size()), buffer.kept);
        vtMessages.clear();
    }
}

TEST(FrameText, FailedWritesAreReported)
{
    vtMessages.clear();
    VaMotion motion(3, 2);
    // Room for the header and counts, not for the records.
    FullBuffer buffer(40);
    std::ostream os(&buffer);
    EXPECT_FALSE(motion.write(os, &vtMessages));
    EXPECT_EQ(motion_test::messages(),
              (std::vector<std::string>{"Unable to write system variable value.", "Unable to write system variable.",
                                        "Unable to write frame."}));
    vtMessages.clear();

    VaFrame frame = sampleFrame(3, false, false);
    FullBuffer small(10);
    std::ostream record(&small);
    EXPECT_FALSE(frame.printOn(record, &vtMessages));
    EXPECT_EQ(motion_test::messages(),
              (std::vector<std::string>{"Unable to write system variable value.", "Unable to write system variable."}));
    vtMessages.clear();
}

}  // namespace
