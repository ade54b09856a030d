/*
 * Tests the tag text reader, its in-memory counterpart and the small parsers that take values off
 * the front of a string. One table of texts drives the grammar checks: readItems turns what
 * VtReadTag delivers into a single string, and the block rows are run again through
 * VtTagFindBlockEnd, which has to stop at the same place with the same message. Random bodies then
 * extend that comparison beyond the table. The token parsers share runCases, which compares the
 * result, the value, the text left over and the message. Errors land either on a stack passed by
 * the caller or on the global vtMessages, so the fixture empties the global one around each test.
 */
#include "toolkit/VtTagReader.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"
#include "toolkit/VtTagTree.h"
#include "toolkit/tests/support/ToolkitTestText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>

namespace {

using toolkit_test::str;
using toolkit_test::messages;

// Every item of a text as V[tag]=[value] or B[tag]=[value], joined by '|',
// ending in END (end of input) or ERR:<message>.
std::string readItems(std::istream& in)
{
    std::string out;
    // A reader that stopped advancing would hand out items forever. After 100 rounds the loop
    // gives up and the result ends in LOOP, which no expected string contains, so the test fails
    // instead of hanging.
    for (int guard = 0; guard < 100; ++guard) {
        // The marker texts show whether the reader wrote to its outputs, which must stay untouched
        // at end of input.
        VtStr tag("<unset>"), value("<unset>");
        bool isValue = false;
        VtMessageStack stack;
        bool ok = VtReadTag(in, tag, value, &isValue, &stack);
        if (!ok) return out + "ERR:" + messages(stack);
        EXPECT_FALSE(stack.hasMessages());
        // VtReadTag returns true at end of input too, so only the stream's fail state tells the
        // end from an item. An item that runs up to the last character must therefore leave fail
        // unset: "a: x\" still yields V[a]=[x] first, and END comes from the next call.
        if (in.fail()) {
            EXPECT_EQ(str(tag), "<unset>");  // unchanged at end of input
            EXPECT_EQ(str(value), "<unset>");
            return out + "END";
        }
        out += std::string(isValue ? "V[" : "B[") + str(tag) + "]=[" + str(value) + "]|";
    }
    return out + "LOOP";
}

std::string readItems(const std::string& text)
{
    std::istringstream in(text);
    return readItems(in);
}

// vtMessages is global and outlives a test. Clearing it on both sides keeps the hasMessages checks
// independent of the order in which tests run.
class TagReader : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

// One grammar row: the input text and the string readItems must build from it.
struct ReadCase {
    const char* name;
    // A std::string rather than a char pointer, so that a row can hold a NUL in the middle of its
    // text.
    std::string text;
    std::string items;
};

const std::string kLong(200, 'x');
// With a '{' appended, k78 gives a line of 79 characters and k79 one of 80, so the two brace rows
// differ by a single character.
const std::string k78(78, 'a');
const std::string k79(79, 'a');

// Values and blocks treat their text differently. A value loses the backslash of a continued line
// but keeps the newline and the next line's blanks. A block body stays source text: indentation is
// dropped, a comment line shrinks to an empty line, and a continuation is copied as it stands. In
// "nested blocks" the line "    # c" becomes an empty line and "  }  # end" becomes "}", while "c
// { # x" in another row keeps its comment. A brace nests only at the end of a line or before a
// comment, so "x: a { b" opens nothing.
const ReadCase kReadCases[] = {
    {"comments only", "\n# one\n   # two\n\n", "END"},
    {"empty input", "", "END"},
    {"two colons", "a: b: c\n", "V[a]=[b: c]|END"},
    {"leading colon", ": x\n", "V[]=[x]|END"},
    {"empty value", "  a:\n", "V[a]=[]|END"},
    {"trimmed tag and value", "  long tag  :   v  \n", "V[long tag]=[v]|END"},
    {"continuation keeps leading blanks", "a: one\\\n  two\nb: 3\n", "V[a]=[one\n  two]|V[b]=[3]|END"},
    {"continuation over comments", "a: x\\\n# not a comment\\\n{\n", "V[a]=[x\n# not a comment\n{]|END"},
    {"backslash at end of input", "a: x\\", "V[a]=[x]|END"},
    {"colon wins over brace", "a: {\n", "V[a]=[{]|END"},
    {"no separator", "  hello world\n", "ERR:No ':' or '{' following tag 'hello world'."},
    {"brace then comment", "b { # note\n x: 1\n}\n", "B[b]=[x: 1\n]|END"},
    {"brace then junk", "b { junk\n x: 1\n}\n", "ERR:Invalid characters trailing '{' for 'b'."},
    {"closer then comment", "b {\nx: 1\n}   # done\nc: 2\n", "B[b]=[x: 1\n]|V[c]=[2]|END"},
    {"closer then junk", "b {\nx: 1\n} x\n", "ERR:Invalid character ('x') trailing '}' for 'b'."},
    {"empty block", "b {\n}\n", "B[b]=[]|END"},
    {"nested blocks", "outer {\n  inner {\n    # c\n    x: 1\n  }  # end\n\n  y: 2\n}\nz: 3\n",
     "B[outer]=[inner {\n\nx: 1\n}\n\ny: 2\n]|V[z]=[3]|END"},
    {"unclosed block", "b {\n  x: 1\n", "ERR:Hit end of file without reading '}' for tag b"},
    {"unclosed nested block", "b {\n  c {\n  }\n", "ERR:Hit end of file without reading '}' for tag b"},
    {"closer at end without newline", "b {\nx: 1\n}", "B[b]=[x: 1\n]|END"},
    {"long block line", "b {\n   " + kLong + "\n}\n", "B[b]=[" + kLong + "\n]|END"},
    {"value line ending in brace nests", "b {\nx: {\ny: 1\n}\n}\nz: 2\n", "B[b]=[x: {\ny: 1\n}\n]|V[z]=[2]|END"},
    {"inner brace with comment nests", "b {\nc { # x\ny: 1\n}\n}\n", "B[b]=[c { # x\ny: 1\n}\n]|END"},
    {"brace inside a line is text", "b {\nx: a { b\n}\n", "B[b]=[x: a { b\n]|END"},
    {"continuation in block is verbatim", "b {\n  x: a\\\n   }\n}\n", "B[b]=[x: a\\\n   }\n]|END"},
    {"escaped brace still nests", "b {\n  x: a\\{\n}\n}\n", "B[b]=[x: a\\{\n}\n]|END"},
    {"crlf", "a: 1\r\nb {\r\n  x: 2\r\n  # c\r\n}\r\nc: 3\r\n", "V[a]=[1]|B[b]=[x: 2\n\n]|V[c]=[3]|END"},
    {"79 chars ending in brace", "b {\n" + k78 + "{\n}\n}\n", "B[b]=[" + k78 + "{\n}\n]|END"},
    {"80 chars ending in brace", "b {\n" + k79 + "{\n}\n}\n", "B[b]=[" + k79 + "{\n}\n]|END"},
    {"long closing line", "b {\nx\n}" + std::string(100, ' ') + "# done\nz: 1\n", "B[b]=[x\n]|V[z]=[1]|END"},
    {"brace after a piece boundary", "b {\n" + std::string(150, 'a') + " {\n}\n}\n",
     "B[b]=[" + std::string(150, 'a') + " {\n}\n]|END"},
    {"long continuation line", "b {\nx: y\\\n" + std::string(100, ' ') + "}\n}\n",
     "B[b]=[x: y\\\n" + std::string(100, ' ') + "}\n]|END"},
    {"closer as 79th character", "b {\n" + std::string(78, ' ') + "}\nz: 1\n", "B[b]=[]|V[z]=[1]|END"},
    {"closer as 80th character", "b {\n" + std::string(79, ' ') + "}\nz: 1\n", "B[b]=[]|V[z]=[1]|END"},
    {"tab indentation", "b {\n\t\tx: 1\n\t}\n", "B[b]=[x: 1\n]|END"},
    {"nul bytes in a block", std::string("b {\nx: 1\0 2\n}\n", 15), "B[b]=[x: 1 2\n]|END"},
};

TEST_F(TagReader, GrammarTable)
{
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readItems(c.text), c.items);
    }
    // readItems passes its own stack, so even the rows that expect an error must leave the global
    // one empty.
    EXPECT_FALSE(vtMessages.hasMessages());
}

// VtTagFindBlockEnd must agree with the reader on every block fixture: the
// same success or message, and the same items after the block.
TEST_F(TagReader, FindBlockEndAgreesWithReader)
{
    for (const ReadCase& c : kReadCases) {
        // Keeps the rows that begin with a block, plus those whose error arises while looking for
        // the closing brace. Rows that start with a value, or fail on the opening line itself,
        // have no body to hand to VtTagFindBlockEnd.
        if (c.items.compare(0, 2, "B[") != 0 && c.items.find("for tag") == std::string::npos &&
            c.items.find("trailing '}'") == std::string::npos)
            continue;
        if (c.text.find('\0') != std::string::npos) continue;  // a NUL ends text in memory
        SCOPED_TRACE(c.name);
        // Rebuilds by hand what the stream reader has consumed when it reaches the body: the tag
        // is the text before '{' with trailing blanks cut, and the body starts after the first
        // newline. For "b {\nx: 1\n}" that gives the tag "b" and the body "x: 1\n}".
        size_t open = c.text.find('{');
        size_t lineEnd = c.text.find('\n');
        ASSERT_NE(lineEnd, std::string::npos);
        VtStr tag = VtStr(c.text.substr(0, open).c_str());
        tag.trimRight();
        const char* body = c.text.c_str() + lineEnd + 1;
        VtMessageStack stack;
        VtTagBlockEnd end = VtTagFindBlockEnd(body, tag, &stack);
        // The first "]|" ends the block's own item, so whatever follows it is what must be read
        // after the block. For "B[b]=[x: 1\n]|V[c]=[2]|END" that leaves "V[c]=[2]|END".
        size_t itemEnd = c.items.find("]|");
        if (c.items.compare(0, 4, "ERR:") == 0) {
            EXPECT_EQ("ERR:" + messages(stack), c.items);
            // A failed scan reports no position: both pointers are the same. The message on the
            // stack is what tells the failure.
            EXPECT_EQ(end.blockEnd, end.next);
            continue;
        }
        ASSERT_FALSE(stack.hasMessages()) << messages(stack);
        // blockEnd points at the closing brace itself, while next lies beyond the rest of that
        // line, including a trailing comment.
        EXPECT_EQ(*end.blockEnd, '}');
        EXPECT_EQ(readItems(std::string(end.next)), c.items.substr(itemEnd + 2));
    }
}

// Random bodies of the characters that matter to the grammar: the stream
// reader and the in-memory scan must agree on every one, and the tree
// reader must get through them all.
TEST_F(TagReader, ReaderAndBlockEndAgreeOnRandomBodies)
{
    // The seed is fixed and mt19937 yields the same sequence everywhere, so a failing body comes
    // up again on the next run.
    std::mt19937 rng(20261219);
    // Blank and newline appear twice to make them more frequent, which gives more short lines. The
    // array's closing NUL is left out by the "sizeof - 1" below.
    const char alphabet[] = "ab :{}#\\\n\n\r\t ";
    int disagreements = 0;
    // Stops after five disagreements, since one defect could otherwise print thousands of
    // failures.
    for (int iter = 0; iter < 20000 && disagreements < 5; ++iter) {
        std::string body;
        int length = int(rng() % 60);
        for (int i = 0; i < length; ++i) {
            char c = alphabet[rng() % (sizeof alphabet - 1)];
            // About half of the carriage returns become a CR LF pair and the others stay alone, so
            // both line endings and stray returns are covered.
            body += c == '\r' && rng() % 2 ? std::string("\r\n") : std::string(1, c);
        }
        // The stream reader needs the opening line and gets "t {" in front. The memory scan starts
        // behind that line and gets the bare body, with the tag passed separately for its
        // messages.
        std::istringstream in("t {\n" + body);
        VtStr tag, value;
        VtMessageStack fromStream, fromMemory;
        bool ok = VtReadTag(in, tag, value, nullptr, &fromStream);
        VtTagBlockEnd end = VtTagFindBlockEnd(body.c_str(), VtStr("t"), &fromMemory);
        std::string rest;
        // No body contains a NUL, so reading up to one fetches everything the reader left in the
        // stream. That remainder must equal the text at end.next. After an error only the messages
        // are compared.
        if (ok) std::getline(in, rest, '\0');
        bool agree = messages(fromStream) == messages(fromMemory) && (!ok || rest == end.next);
        if (!agree) {
            ++disagreements;
            ADD_FAILURE() << "body [" << body << "]: " << messages(fromStream) << " | " << messages(fromMemory);
        }
        // Here the body is read as top-level text. Nothing is expected of the tree; the read only
        // has to return for broken input as well. The messages it pushes are dropped so that they
        // don't pile up over 20000 rounds.
        std::istringstream again(body);
        VtTagTree tree;
        tree.read(again);
        vtMessages.clear();
    }
}

TEST_F(TagReader, BlockBodyReadsBackAsItems)
{
    std::istringstream in("outer {\n  a: 1\n  inner {\n    b: 2 \\\n  more\n  }\n}\n");
    VtStr tag, body;
    // Starts as true so that the check below proves the reader wrote false for a block.
    bool isValue = true;
    ASSERT_TRUE(VtReadTag(in, tag, body, &isValue, nullptr));
    EXPECT_FALSE(isValue);
    // A block body is valid input for the same reader, which is how nested blocks get read: one
    // level per pass. The continuation inside "inner" stays verbatim in this pass.
    VtISStream inner(body.c_str());
    EXPECT_EQ(readItems(inner), "V[a]=[1]|B[inner]=[b: 2 \\\n  more\n]|END");
    // Only reading the line as a value resolves the continuation: the backslash goes, while the
    // blank before it and the indentation after the newline stay.
    VtISStream innermost("b: 2 \\\n  more\n");
    EXPECT_EQ(readItems(innermost), "V[b]=[2 \n  more]|END");
}

TEST_F(TagReader, ErrorsGoToTheGivenStack)
{
    std::istringstream in("oops\n");
    VtStr tag, value;
    VtMessageStack stack;
    EXPECT_FALSE(VtReadTag(in, tag, value, nullptr, &stack));
    EXPECT_EQ(messages(stack), "No ':' or '{' following tag 'oops'.");
    EXPECT_FALSE(vtMessages.hasMessages());
    // A line holding a printf directive is pushed as text, never a format.
    std::istringstream percent("%s%n%d\n");
    // With a null stack the message goes to vtMessages instead.
    EXPECT_FALSE(VtReadTag(percent, tag, value, nullptr, nullptr));
    EXPECT_EQ(messages(vtMessages), "No ':' or '{' following tag '%s%n%d'.");
}

TEST_F(TagReader, TextLineSkipping)
{
    const char* text = "ab\ncd\\\nef\\x\ngh";
    const char* p = text;
    // Returns the newline it stopped at and leaves the pointer on the first character of the next
    // line.
    EXPECT_EQ(VtTextSkipLine(&p), '\n');
    EXPECT_STREQ(p, "cd\\\nef\\x\ngh");
    // The continued form expects its first character to be taken off the text already, so it is
    // read here and passed in beside the advanced pointer.
    int c = (unsigned char)*p++;
    // A backslash right before the newline joins the next line, so "cd\" and "ef\x" are skipped as
    // one. The backslash before 'x' has no such effect.
    EXPECT_EQ(VtTextSkipContinuedLine(c, &p), '\n');
    EXPECT_STREQ(p, "gh");
    // The last line has no newline: the result is -1 and the pointer rests on the terminating NUL.
    EXPECT_EQ(VtTextSkipLine(&p), -1);
    EXPECT_STREQ(p, "");
}

TEST_F(TagReader, ChunkListCollectsLongBodies)
{
    // 3000 single characters and a run of ten go through both forms of add, 3010 in total, and
    // must come back in order as one piece.
    VtTagChunkList chunks;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        char ch = char('a' + i % 26);
        ASSERT_TRUE(chunks.add(ch));
        expected += ch;
    }
    ASSERT_TRUE(chunks.add("0123456789", 10));
    expected += "0123456789";
    EXPECT_EQ(chunks.size(), long(expected.size()));
    std::string out(expected.size(), '\0');
    // copyTo takes no length, so the buffer must already have room for size() characters.
    chunks.copyTo(&out[0]);
    EXPECT_EQ(out, expected);
}

// --- Token parsers ----------------------------------------------------------

TEST_F(TagReader, StringHelpers)
{
    EXPECT_EQ(VtStrIdentifierLength(VtStr("_a1.b")), 3);
    EXPECT_EQ(VtStrIdentifierLength(VtStr("1a")), 0);
    EXPECT_EQ(VtStrIdentifierLength(VtStr("")), 0);
    EXPECT_TRUE(VtStrIsDashWord(VtStr("-verbose")));
    // A dash followed by a digit is a negative number, not an option word.
    EXPECT_FALSE(VtStrIsDashWord(VtStr("-1.5")));
    EXPECT_FALSE(VtStrIsDashWord(VtStr("x")));
    EXPECT_FALSE(VtStrIsDashWord(VtStr("")));
    EXPECT_FALSE(VtStrIsDashWord(VtStr()));

    VtStr t("one\ntwo");
    VtStrDropFirstLine(t);
    EXPECT_EQ(str(t), "two");
    // Without a newline the whole text counts as the first line, so nothing remains.
    VtStrDropFirstLine(t);
    EXPECT_EQ(str(t), "");

    t = "  # c1\n  # c2\n  value # x";
    // With the first flag set, whole comment lines are skipped along with blanks. The comment
    // behind "value" stays, because skipping ends at the first real character.
    VtStrSkipBlanksAndComments(t, true);
    EXPECT_EQ(str(t), "value # x");
    t = "  \n# c\nx";
    // The second flag makes the skip stop at a newline, so the comment on the following line is
    // not reached.
    VtStrSkipBlanksAndComments(t, true, true);
    EXPECT_EQ(str(t), "\n# c\nx");
    t = " # c\nx";
    // Without the comment flag only the blank goes, and '#' counts as ordinary text.
    VtStrSkipBlanksAndComments(t, false);
    EXPECT_EQ(str(t), "# c\nx");

    // A null text reads as empty instead of crashing.
    VtStr null;
    EXPECT_EQ(VtStrIdentifierLength(null), 0);
    int i = 0;
    bool b = false;
    VtStr out;
    VtMessageStack stack;
    EXPECT_FALSE(VtParseInt(null, &i, &stack));
    // Cleared between the calls so that no parser sees what the one before left in the text.
    null.clear();
    EXPECT_FALSE(VtParseBool(null, &b, &stack));
    null.clear();
    EXPECT_FALSE(VtParseQuotedString(null, out, &stack));
    null.clear();
    EXPECT_FALSE(VtParseToken(null, " ", out, &stack));
    null.clear();
    EXPECT_FALSE(VtParseUntilChar(null, '=', out));
    // messages lists the newest first, so VtParseInt, called first, comes last. VtParseUntilChar
    // takes no stack and is missing from the list; its message went to vtMessages.
    EXPECT_EQ(messages(stack), "Expecting token. / '\"' expected. / Invalid boolean value. / Invalid integer value.");
    vtMessages.clear();
}

// One parser call: the text left, the value read and the messages.
struct ParseCase {
    const char* name;
    const char* text;
    bool ok;
    std::string value;
    const char* rest;
    const char* message;
};

// Runs each row through a callable that wraps one parser and renders its output as a string, so
// that parsers with different result types can share one table format.
template <class Parse>
void runCases(const ParseCase* cases, size_t n, Parse parse)
{
    for (size_t i = 0; i < n; ++i) {
        const ParseCase& c = cases[i];
        SCOPED_TRACE(std::string(c.name) + ": \"" + c.text + "\"");
        vtMessages.clear();
        VtMessageStack stack;
        VtStr text(c.text);
        std::string value;
        bool ok = parse(text, value, &stack);
        EXPECT_EQ(ok, c.ok);
        // The value column counts only for rows that succeed. What a parser leaves in its output
        // on failure is checked by the callables that care.
        if (ok) {
            EXPECT_EQ(value, c.value);
        }
        // The remaining text is compared after a failure too. Leading blanks are gone by then but
        // the bad token stays: "  x1" leaves "x1".
        EXPECT_EQ(str(text), c.rest);
        std::string pushed = messages(stack);
        std::string global = messages(vtMessages);
        // Joins both places a message can go, so parsers without a stack parameter fit the same
        // table. A parser that reported to both would produce "a + b", which no row expects.
        EXPECT_EQ(pushed.empty() ? global : pushed + (global.empty() ? "" : " + " + global), c.message);
    }
    vtMessages.clear();
}

TEST_F(TagReader, IntegerParsers)
{
    const ParseCase ints[] = {
        {"int", "  42 rest", true, "42", " rest", ""},
        {"negative", "-7", true, "-7", "", ""},
        {"no digits", "  x1", false, "", "x1", "Invalid integer value."},
        {"empty", "   ", false, "", "", "Invalid integer value."},
        {"above int", "2147483648", false, "", "2147483648", "Invalid integer value."},
        {"below int", "-2147483649", false, "", "-2147483649", "Invalid integer value."},
        {"long overflow", "99999999999999999999", false, "", "99999999999999999999", "Invalid integer value."},
    };
    runCases(ints, sizeof ints / sizeof *ints, [](VtStr& t, std::string& v, VtMessageStack* s) {
        int out = 123;
        bool ok = VtParseInt(t, &out, s);
        if (!ok) {
            EXPECT_EQ(out, 123);  // written only on success
        }
        v = std::to_string(out);
        return ok;
    });
    // 9000000000 needs more than 32 bits, so the first row relies on a 64-bit long.
    const ParseCase longs[] = {
        {"long", " 9000000000x", true, "9000000000", "x", ""},
        {"no digits", "-", false, "", "-", "Invalid integer value."},
    };
    runCases(longs, sizeof longs / sizeof *longs, [](VtStr& t, std::string& v, VtMessageStack* s) {
        long out = 0;
        bool ok = VtParseLong(t, &out, s);
        v = std::to_string(out);
        return ok;
    });
    // The unsigned forms always report on vtMessages.
    const ParseCase unsigneds[] = {
        {"hex", " 0x1F,", true, "31", ",", ""},
        {"octal", "010", true, "8", "", ""},
        {"decimal", "4294967295", true, "4294967295", "", ""},
        {"above unsigned", "4294967296", false, "", "4294967296", "Invalid integer value."},
        {"negative", "-1", false, "", "-1", "Invalid integer value."},
        {"word", "abc", false, "", "abc", "Invalid integer value."},
    };
    runCases(unsigneds, sizeof unsigneds / sizeof *unsigneds, [](VtStr& t, std::string& v, VtMessageStack*) {
        unsigned out = 0;
        bool ok = VtParseUnsigned(t, &out);
        v = std::to_string(out);
        return ok;
    });
    // Each successful call takes its number off the front, so three calls walk through one text.
    // The first number is the largest 64-bit value and still passes; the last is beyond it.
    VtStr t("18446744073709551615 0x10 99999999999999999999");
    std::uint64_t big = 0;
    unsigned long ul = 0;
    EXPECT_TRUE(VtParseUInt64(t, &big));
    EXPECT_EQ(big, 18446744073709551615ull);
    EXPECT_TRUE(VtParseUnsignedLong(t, &ul));
    EXPECT_EQ(ul, 16ul);
    EXPECT_FALSE(VtParseUInt64(t, &big));
    EXPECT_EQ(messages(vtMessages), "Invalid integer value.");
}

TEST_F(TagReader, RealBoolColorParsers)
{
    // std::to_string prints six decimals, hence "1500.000000" for 1.5e3. Infinity and nan are
    // refused even when spelled out, just like a number that overflows.
    const ParseCase doubles[] = {
        {"number", "  1.5e3x", true, "1500.000000", "x", ""},
        {"empty", "  ", false, "", "", "No value given."},
        {"word", " abc", false, "", "abc", "Invalid floating point value."},
        {"infinity", "inf", false, "", "inf", "Invalid floating point value."},
        {"overflow", "1e999", false, "", "1e999", "Invalid floating point value."},
        {"nan", "nan", false, "", "nan", "Invalid floating point value."},
    };
    runCases(doubles, sizeof doubles / sizeof *doubles, [](VtStr& t, std::string& v, VtMessageStack* s) {
        double out = 0;
        bool ok = VtParseDouble(t, &out, true, s);
        v = std::to_string(out);
        return ok;
    });
    VtStr quiet("abc");
    double d = 0;
    // With the report flag off, a failure is silent: even the fallback to vtMessages is not used.
    EXPECT_FALSE(VtParseDouble(quiet, &d, false, nullptr));
    EXPECT_FALSE(vtMessages.hasMessages());

    // 1e39 is a valid double but lies above the largest float, about 3.4e38, so the range must be
    // checked for the narrower type.
    const ParseCase floats[] = {
        {"float", "0.25 1", true, "0.250000", " 1", ""},
        {"beyond float", "1e39", false, "", "1e39", "Invalid floating point value."},
    };
    runCases(floats, sizeof floats / sizeof *floats, [](VtStr& t, std::string& v, VtMessageStack* s) {
        float out = 0;
        bool ok = VtParseFloat(t, &out, s);
        v = std::to_string(out);
        return ok;
    });

    const ParseCase bools[] = {
        {"true comma", "true,", true, "1", ",", ""},
        {"yes", "  YES x", true, "1", " x", ""},
        {"zero", "0", true, "0", "", ""},
        {"off", "Off", true, "0", "", ""},
        {"maybe", "maybe", false, "", "maybe", "Invalid boolean value."},
        {"empty", "", false, "", "", "Invalid boolean value."},
    };
    runCases(bools, sizeof bools / sizeof *bools, [](VtStr& t, std::string& v, VtMessageStack* s) {
        int out = -1;
        bool ok = VtParseBool(t, &out, s);
        v = std::to_string(out);
        return ok;
    });

    // The colour comes back as one number: #ff0000 is 255 * 65536 = 16711680.
    const ParseCase colors[] = {
        {"hash", " #ff0000 x", true, "16711680", " x", ""},
        {"hex", "0x1f", true, "31", "", ""},
        {"word", "red", false, "", "red", "Invalid color value."},
    };
    runCases(colors, sizeof colors / sizeof *colors, [](VtStr& t, std::string& v, VtMessageStack*) {
        int out = 0;
        bool ok = VtParseColor(t, &out);
        v = std::to_string(out);
        return ok;
    });
}

TEST_F(TagReader, WordAndQuoteParsers)
{
    const ParseCase identifiers[] = {
        {"identifier", "  _ab1 x", true, "_ab1", " x", ""},
        {"digit first", " 1ab", false, "", "1ab", "Invalid identifier."},
        {"empty", "  ", false, "", "", "Expecting identifier."},
    };
    runCases(identifiers, sizeof identifiers / sizeof *identifiers,
             [](VtStr& t, std::string& v, VtMessageStack* s) {
                 VtStr id = VtParseIdentifier(t, s);
                 v = str(id);
                 // The identifier is returned directly, so a null string is the sign of failure.
                 return !id.isNull();
             });

    // Backslashes here are doubled once for C++. The "no closing" row shows that the opening quote
    // is already consumed when the error is found: the text left starts at abc.
    const ParseCase quoted[] = {
        {"escaped quote", "\"\\\"x\"", true, "\"x", "", ""},
        {"escaped backslash", " \"a\\\\\" b", true, "a\\", " b", ""},
        {"both", "\"\\\\\\\"\"", true, "\\\"", "", ""},
        {"no opening", "x\"", false, "", "x\"", "'\"' expected."},
        {"no closing", "  \"abc\\\"", false, "", "abc\\\"", "No closing '\"' found."},
        {"empty", "\"\"rest", true, "", "rest", ""},
    };
    runCases(quoted, sizeof quoted / sizeof *quoted, [](VtStr& t, std::string& v, VtMessageStack* s) {
        VtStr out;
        bool ok = VtParseQuotedString(t, out, s);
        v = str(out);
        return ok;
    });

    // A token takes exactly one separator with it: "  a   b" leaves two blanks before the b. When
    // the text runs out it becomes null, not empty.
    const ParseCase tokens[] = {
        {"token", "  a   b", true, "a", "  b", ""},
        {"last", "a", true, "a", "<null>", ""},
        {"none", "   ", false, "", "<null>", "Expecting token."},
    };
    runCases(tokens, sizeof tokens / sizeof *tokens, [](VtStr& t, std::string& v, VtMessageStack* s) {
        // Preset so that the check below proves a failing call empties the output.
        VtStr out("unset");
        bool ok = VtParseToken(t, " ", out, s);
        if (!ok) {
            EXPECT_EQ(str(out), "");
        }
        v = str(out);
        return ok;
    });

    const ParseCase rates[] = {
        {"rate", " 29.97df rest", true, "4", "rest", ""},
        {"unknown", "29.98 x", false, "11", "x", "Unsupported timecode rate."},
        {"none", "  ", false, "", "<null>", "Unsupported timecode rate."},
    };
    runCases(rates, sizeof rates / sizeof *rates, [](VtStr& t, std::string& v, VtMessageStack* s) {
        int rate = -1;
        bool ok = VtParseTimecodeRate(t, &rate, s);
        v = std::to_string(rate);
        // runCases ignores the value of a failing row, so the rule that 11 never comes with
        // success is checked here.
        if (rate == 11) {
            EXPECT_FALSE(ok);
        }
        return ok;
    });

    VtStr t("  key=value");
    VtStr out;
    // Stops in front of the character and keeps leading blanks in the output. The '=' is left for
    // VtParseExpect to consume.
    EXPECT_TRUE(VtParseUntilChar(t, '=', out));
    EXPECT_EQ(str(out), "  key");
    EXPECT_EQ(str(t), "=value");
    EXPECT_TRUE(VtParseExpect(t, "=", nullptr));
    EXPECT_EQ(str(t), "value");
    EXPECT_FALSE(VtParseUntilChar(t, ';', out));
    VtMessageStack stack;
    EXPECT_FALSE(VtParseExpect(t, "{", &stack));
    EXPECT_EQ(messages(stack), "'{' expected.");
    EXPECT_EQ(messages(vtMessages), "';' expected.");
    vtMessages.clear();
    t = " 'it\\'s' x";
    EXPECT_TRUE(VtParseSingleQuoted(t, out));
    EXPECT_EQ(str(out), "it's");
    EXPECT_EQ(str(t), " x");
}

}  // namespace
