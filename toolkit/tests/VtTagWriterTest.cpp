/*
 * Checks the text that VtTagWriter puts on a stream: tagged values, quoted strings, numbers,
 * timecodes, paths and nested blocks. Each test writes into string streams at a chosen starting
 * depth, two spaces per level, and compares the whole text. Two tests also hand written text to
 * the reader's functions, so the writer's escapes have to stay in step with what the reader
 * undoes.
 */
#include "toolkit/VtTagWriter.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtTagReader.h"
#include "toolkit/VtTimecode.h"
#include "toolkit/tests/support/ToolkitTestText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using toolkit_test::str;

// Leading and trailing newlines vanish and a run of them counts as one. A newline that remains is
// written as backslash plus newline, and the continued line gets no indentation.
TEST(TagWriter, ValuesAndIndentation)
{
    struct Row {
        const char* value;
        const char* expected;
    } rows[] = {
        {"1", "    tag: 1\n"},
        {"one\ntwo", "    tag: one\\\ntwo\n"},
        {"\n\none\n\n\ntwo\n", "    tag: one\\\ntwo\n"},
        {"", "    tag: \n"},
        {"\n\n", "    tag: \n"},
        {nullptr, "    tag: \n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "<null>");
        std::ostringstream out;
        VtTagWriter w(out, 2);
        w.writeValue(VtStr("tag"), r.value);
        EXPECT_EQ(out.str(), r.expected);
    }
    std::ostringstream out;
    VtTagWriter w(out, 0);
    w.writeValue(VtStr("null"), VtStr());
    w.beginBlock("outer");
    w.writeValue(VtStr("a"), VtStr("x"));
    w.beginBlock("inner");
    w.writeValue(VtStr("b"), "y\nz");
    w.endBlock();
    w.endBlock();
    EXPECT_EQ(out.str(), "null: \nouter {\n  a: x\n  inner {\n    b: y\\\nz\n  }\n}\n");
    EXPECT_EQ(w.indentation().length(), 0);
}

TEST(TagWriter, QuotedUnsignedTimecode)
{
    std::ostringstream out;
    VtTagWriter w(out, 1);
    w.writeQuoted(VtStr("q"), "a\"b\\c");
    w.writeUnsigned(VtStr("u"), 255, false);
    w.writeUnsigned(VtStr("p"), 255, true);
    // With the stream set to uppercase hex, the tag must still come out as 0xabc, and the 255
    // written after it in decimal rather than as FF.
    out << 10 << ' ' << std::uppercase << std::hex;
    w.writeUnsigned(VtStr("h"), 0xABCUL, true);
    out << 255 << '\n';
    int tc = VtPackTimecode(1, 2, 3, 4, 30);
    w.writeTimecode(VtStr("tc"), &tc, true);
    w.writeTimecode(VtStr("bare"), &tc, false);
    EXPECT_EQ(out.str(),
              "  q: \"a\\\"b\\\\c\"\n  u: ff\n  p: 0xff\n10   h: 0xabc\n255\n"
              "  tc: 01:02:03:04/30\n  bare: 01:02:03:04\n");

    std::ostringstream bare;
    VtTagWriter w2(bare, 3);
    // Writes just the quotes and the escaped text, with no tag, indentation or line end, so the
    // depth of 3 does not show.
    VtWriteQuoted(w2, "\\\"");
    EXPECT_EQ(bare.str(), "\"\\\\\\\"\"");

    // The reader's quoted-string parser gives the text back.
    VtStr text = VtQuotedText("a\"b\\c\\");
    VtStr back;
    ASSERT_TRUE(VtParseQuotedString(text, back, nullptr));
    EXPECT_EQ(str(back), "a\"b\\c\\");
}

TEST(TagWriter, LinesAndBlocks)
{
    std::ostringstream out;
    VtTagWriter w(out, 1);
    w.writeLines(VtStr("a\n\nb\n"));
    w.writeBlock(VtStr("blk"), VtStr("x: 1\ny: 2"));
    EXPECT_EQ(out.str(), "  a\n  b\n  blk {\n    x: 1\n    y: 2\n  }\n");
}

TEST(TagWriter, PathsCollapseTheDataDirectory)
{
    const char* saved = std::getenv("ORVEL_DATA_DIR");
    // Copied because setenv may invalidate the pointer from getenv; after that, saved only tells
    // whether the variable was set.
    std::string savedValue = saved ? saved : "";
    setenv("ORVEL_DATA_DIR", "/srv/data/", 1);
    std::ostringstream out;
    VtTagWriter w(out, 0);
    w.writePath(VtStr("file"), VtStr("/srv/data/models/a.mdl"));
    // Begins with the characters /srv/data but lies outside that directory, so it is written
    // whole.
    w.writePath(VtStr("other"), VtStr("/srv/database/a.mdl"));
    w.writePath(VtStr("none"), VtStr());
    if (saved) setenv("ORVEL_DATA_DIR", savedValue.c_str(), 1);
    else unsetenv("ORVEL_DATA_DIR");
    EXPECT_EQ(out.str(), "file: $ORVEL_DATA_DIR/models/a.mdl\nother: /srv/database/a.mdl\nnone: \n");
}

TEST(TagWriter, OutputReadsBack)
{
    std::ostringstream out;
    VtTagWriter w(out, 0);
    w.writeValue(VtStr("multi"), VtStr("first\nsecond"));
    w.beginBlock("blk");
    w.writeQuoted(VtStr("q"), "say \"hi\"");
    w.writeValue(VtStr("m"), VtStr("x\ny"));
    w.endBlock();
    std::istringstream in(out.str());
    VtStr tag, value;
    bool isValue = false;
    ASSERT_TRUE(VtReadTag(in, tag, value, &isValue, nullptr));
    EXPECT_EQ(str(tag), "multi");
    EXPECT_EQ(str(value), "first\nsecond");
    ASSERT_TRUE(VtReadTag(in, tag, value, &isValue, nullptr));
    EXPECT_FALSE(isValue);
    // A block comes back as raw text with its indentation level removed; escapes and continuation
    // backslashes are still in place.
    EXPECT_EQ(str(value), "q: \"say \\\"hi\\\"\"\nm: x\\\ny\n");
}

}  // namespace
