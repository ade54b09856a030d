/*
 * Exercises the two-line header, a kind line and then a version line, that opens a datafile,
 * entirely on string streams. The writer's output is compared byte for byte. The reader is judged
 * by two results per case: the texts left on its message stack and the line the stream yields
 * next. A last case feeds the writer's output to the reader, so the two formats cannot drift apart
 * unnoticed.
 */
#include "toolkit/VtDataFileHeader.h"

#include "toolkit/VtMessage.h"
#include "toolkit/tests/support/ToolkitTestText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using toolkit_test::messages;

const char* const kKind = "Vek Animation File";

TEST(DataFileHeader, WriteRestoresTheStream)
{
    std::ostringstream out;
    out.precision(9);
    // The version is printed with two decimals, yet the precision of 9 set before must hold
    // afterwards: 1/3 has to come out with nine digits, not as 0.33.
    VtWriteDatafileHeader(out, kKind, 2.0f);
    out << 1.0 / 3.0;
    EXPECT_EQ(out.str(), "Vek Animation File\nv2.00\n0.333333333");
    std::ostringstream odd;
    // As a float, 1.005 is stored slightly below that value, about 1.00499999, so two decimals
    // give 1.00 and not 1.01.
    VtWriteDatafileHeader(odd, "K", 1.005f);
    EXPECT_EQ(odd.str(), "K\nv1.00\n");
}

TEST(DataFileHeader, ReadTable)
{
    // The whole part of the version decides: 2.75 is accepted at 2.0, while 1.99 and 3.00 are
    // refused. A wrong kind line ends the read early, so "v2.00" is still in the stream.
    struct Row {
        const char* name;
        std::string text;
        float appVersion;
        const char* messages;
        const char* rest;  // what the stream holds afterwards ("" when failed)
    } rows[] = {
        {"written 2 read by 2.5", "Vek Animation File\nv2.00\nbody\n", 2.5f, "", "body"},
        {"compatible revision", "Vek Animation File\nv2.75\nbody\n", 2.0f, "", "body"},
        {"newer major", "Vek Animation File\nv3.00\nbody\n", 2.0f,
         "Unsupported datafile version 3.00. Application uses version 2.00.", "body"},
        {"older major", "Vek Animation File\nv1.99\n", 2.0f,
         "Unsupported datafile version 1.99. Application uses version 2.00.", ""},
        {"longer first line", "Vek Animation File, edited by hand\nv2.0\nbody\n", 2.0f, "", "body"},
        {"first line past 80 chars", "Vek Animation File" + std::string(100, '!') + "\nv2\nbody\n", 2.0f, "",
         "body"},
        // Only 80 more characters of the first line are skipped.
        {"first line past 160 chars", "Vek Animation File" + std::string(200, '!') + "\nv2\n", 2.0f,
         "Unable to read data file version.", ""},
        {"one character differs", "Vek Animation Filf\nv2.00\n", 2.0f,
         "File is not a Vek Animation File / Invalid datafile header id.", "v2.00"},
        {"shorter first line", "Vek\nv2.00\n", 2.0f,
         "File is not a Vek Animation File / Invalid datafile header id.", "v2.00"},
        {"empty file", "", 2.0f, "File is not a Vek Animation File / Unable to read data file header.", ""},
        {"empty first line", "\nv2.00\n", 2.0f,
         "File is not a Vek Animation File / Unable to read data file header.", ""},
        {"other version letter", "Vek Animation File\n  x2.0\nbody\n", 2.0f, "", "body"},
        {"no number", "Vek Animation File\nv\n", 2.0f, "Unable to read data file version.", ""},
        {"no second line", "Vek Animation File\n", 2.0f, "Unable to read data file version.", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::istringstream in(r.text);
        VtMessageStack stack;
        VtReadDatafileHeader(in, VtStr(kKind), &stack, r.appVersion);
        EXPECT_EQ(messages(stack), r.messages);
        std::string rest;
        // The string is fresh for each row, so a stream that has failed or run out leaves it
        // empty.
        std::getline(in, rest);
        EXPECT_EQ(rest, r.rest);
        if (stack.hasMessages()) {
            EXPECT_TRUE(stack.top()->isError());
        }
    }
}

TEST(DataFileHeader, WrittenHeaderReadsBack)
{
    std::ostringstream out;
    VtWriteDatafileHeader(out, kKind, 2.0f);
    out << "rest\n";
    std::istringstream in(out.str());
    VtMessageStack stack;
    VtReadDatafileHeader(in, VtStr(kKind), &stack, 2.5f);
    EXPECT_FALSE(stack.hasMessages()) << messages(stack);
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "rest");
}

}  // namespace
