/*
 * Tests string streams that write into a growing buffer or read text in place, together with
 * functions that print numbers at a chosen or sufficient precision. Output collects in a buffer
 * that starts at 1024 bytes, and str() closes it with a NUL, which may itself force growth. The
 * number writers leave the stream's own format as they found it, so ordinary insertions can follow
 * them.
 */
#include "toolkit/VtSStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(VtOSStream, StartsWithOneKilobyteAndGrowsInKilobytes)
{
    VtOSStream out;
    EXPECT_EQ(out.streamBuf()->capacity, 1024);
    EXPECT_STREQ(out.str(), "");
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        char c = char('a' + i % 26);
        out << c;
        expected += c;
    }
    EXPECT_EQ(std::string(out.str()), expected);
    // 5000 characters and a NUL need 5001 bytes, and 5 * 1024 = 5120 is the first multiple that
    // holds them.
    EXPECT_EQ(out.streamBuf()->capacity, 5120);
    EXPECT_EQ(std::string(out.toStr().c_str()), expected);
}

TEST(VtOSStream, StrGrowsWhenThePutAreaIsExactlyFull)
{
    VtOSStream out;
    std::string full(1024, 'x');
    // 1024 characters fit exactly, so nothing grows until str() needs one more byte for the NUL.
    out << full.c_str();
    EXPECT_EQ(out.streamBuf()->capacity, 1024);
    const char* text = out.str();
    EXPECT_EQ(out.streamBuf()->capacity, 2048);
    EXPECT_EQ(std::string(text), full);
    EXPECT_EQ(std::string(out.str()), full);   // twice, same text
    // The NUL is not part of the text: "y" takes its place instead of landing behind it.
    out << "y";
    EXPECT_EQ(std::string(out.str()), full + "y");
}

TEST(VtOSStream, ChainedInsertionsKeepTheStreamType)
{
    VtOSStream out(VtStr("start:"));
    // Inserting text returns the derived stream type, not std::ostream, and the equal addresses
    // show that it is the same object.
    VtOSStream& same = out << "a" << VtStr("b") << "c";
    EXPECT_EQ(&same, &out);
    out << ' ' << 42 << ' ' << 1.5;
    EXPECT_STREQ(out.str(), "start:abc 42 1.5");
    VtOSStream fromNull{VtStr()};
    EXPECT_STREQ(fromNull.str(), "");
}

TEST(VtSStreamBuf, SetTextReallocatesBeforeCopying)
{
    VtOSStream out;
    out << "old";
    std::string big(3000, 'b');
    out.streamBuf()->setText(big.c_str());
    // The capacity follows the text length here and is not rounded up to a full kilobyte.
    EXPECT_EQ(out.streamBuf()->capacity, 3000);
    EXPECT_EQ(std::string(out.str()), big);
    // The write position moves to the end of the new, shorter text, so "!" follows "short" and
    // nothing of the long text shows.
    out.streamBuf()->setText("short");
    out << "!";
    EXPECT_STREQ(out.str(), "short!");
}

TEST(VtSStreamBuf, PrintBufferShowsTheWholeText)
{
    VtOSStream out;
    out << std::string(1030, 'p').c_str();   // grown once
    testing::internal::CaptureStderr();
    out.streamBuf()->printBuffer();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Buffer is '" + std::string(1030, 'p') + "'\n");
}

TEST(VtISStream, ReadsTheCallersTextInPlace)
{
    const char text[] = "12 word\nlast line";
    VtISStream in(text);
    int n = 0;
    VtStr word;
    in >> n >> word;
    EXPECT_EQ(n, 12);
    EXPECT_STREQ(word.c_str(), "word");
    VtStr line;
    line.readLine(in);   // rest of the first line
    EXPECT_STREQ(line.c_str(), "");
    line.readLine(in);
    EXPECT_STREQ(line.c_str(), "last line");
    line.readLine(in);
    EXPECT_TRUE(line.isNull());
    EXPECT_EQ(in.streamBuf()->data, nullptr);   // no buffer of its own

    // A putback of a different character must not write into the text.
    VtISStream in2(text);
    in2.get();
    in2.putback('X');
    EXPECT_TRUE(in2.fail());
    EXPECT_STREQ(text, "12 word\nlast line");

    VtISStream empty("");
    EXPECT_EQ(empty.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(empty.eof());
}

TEST(VtWriteNumbers, FixedAndExactForms)
{
    VtOSStream out;
    VtWriteFixed(out, 3, 1.5f);
    out << ' ' << 2.25 << ' ';
    VtWriteFixed(out, 1, 2.25);
    out << ' ' << 0.125;
    // 2.25 is exact in binary, so one decimal is a tie and goes to the even digit, 2.2. The plain
    // 2.25 has no third decimal, so the fixed format did not stick.
    EXPECT_STREQ(out.str(), "1.500 2.25 2.2 0.125");

    VtOSStream exact;
    exact.precision(3);
    VtWriteFloatExact(exact, 0.1f);
    exact << ' ' << 1.23456;   // the stream's own precision is back
    // Nine significant digits are enough to identify any float, hence the 1 at the end of
    // 0.100000001.
    EXPECT_STREQ(exact.str(), "0.100000001 1.23");

    VtOSStream doubles;
    VtWriteDoubleExact(doubles, 1.0 / 3.0);
    doubles << ' ';
    VtWriteDoubleExact(doubles, 0.1);
    doubles << ' ';
    VtWriteDoubleExact(doubles, 2.0);
    EXPECT_STREQ(doubles.str(), "0.3333333333333333 0.1 2");
}

TEST(VtWriteNumbers, ShortestDoublesReadBackExactly)
{
    struct Case {
        double value;
        const char* text;
    };
    // 16 significant digits turn the double read from "9.37216" into
    // 9.372159999999999, and cannot tell 0.1 + 0.2 from 0.3.
    const Case cases[] = {
        {9.37216, "9.37216"},
        {-17.3198, "-17.3198"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.0, "2"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1e21, "1e+21"},
        {1.5e-7, "1.5e-07"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        VtOSStream out;
        out.precision(3);
        VtWriteDoubleShortest(out, c.value) << ' ' << 1.23456;  // the stream's format is untouched
        EXPECT_EQ(std::string(out.str()), std::string(c.text) + " 1.23") << c.text;
        double back = std::strtod(c.text, nullptr);
        // The bytes are compared because == would accept 0.0 for -0.0.
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.text;
    }
}

} // namespace
