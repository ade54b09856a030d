/*
 * Feeds short ASF texts from memory to VaASFTokenizer and its free helper functions, and checks
 * the tokens, numbers and messages that come back. The stream tests go through tokens, which calls
 * nextToken until the input runs out and names the two marker tokens through shown, so that
 * results compare as plain string lists. Failures are mostly read from the global message stack,
 * newest first, so a test that provokes several in a row clears it between cases.
 */
#include "acclaim/VaASFTokenizer.h"
#include "support/AcclaimTestSupport.h"

#include <cfloat>
#include <string>
#include <vector>

using namespace acclaim_test;

namespace {

class TokenizerTest : public MessageTest {};

std::string shown(const char* token)
{
    if (VaASFIsLineEnd(token)) return "<EOL>";
    if (VaASFIsSectionEnd(token)) return "<END>";
    return token;
}

std::vector<std::string> tokens(const char* text, bool operatorMode = false, int capacity = kVaASFTokenCapacity)
{
    VtISStream in(text);
    VaASFTokenizer tok(in);
    tok.operatorMode = operatorMode;
    std::vector<std::string> out;
    std::vector<char> buffer(capacity);
    // The bound turns a tokenizer that never reaches the end into a failed comparison instead of a
    // hang.
    for (int guard = 0; guard < 100; ++guard) {
        tok.nextToken(buffer.data(), capacity);
        // Both conditions are needed: the last word may arrive with the input already used up, and
        // it must still be collected.
        if (buffer[0] == '\0' && tok.atEnd()) break;
        out.push_back(shown(buffer.data()));
    }
    return out;
}

// Comment-only and blank lines give no tokens, but a comment after words leaves their line end in
// place. A section end comes before a keyword that opens a line, not before ":c" in mid-line.
// Quotes stay part of the token, an escaped quote does not close it, and an unclosed one stops at
// the line end. After a quoted string that opens the line, neither marker appears before ":k".
TEST_F(TokenizerTest, TokenStreams)
{
    struct Case {
        const char* text;
        std::vector<std::string> expected;
        bool operatorMode;
    } cases[] = {
        {"# comment\n\n:version 1.10\n:name x\n", {":version", "1.10", "<EOL>", "<END>", ":name", "x", "<EOL>"}, false},
        {"a b # c\nc", {"a", "b", "<EOL>", "c"}, false},
        {"(1, 2)", {"1", "2"}, false},
        {"a:b :c", {"a:b", ":c"}, false},
        {"mm*2.54", {"mm*2.54"}, false},
        {"mm*2.54", {"mm", "*", "2.54"}, true},
        {"\"a \\\" b\" x", {"\"a \\\" b\"", "x"}, false},
        {"x \"cut\nnext", {"x", "\"cut", "<EOL>", "next"}, false},
        {"\"q\"\n:k", {"\"q\"", ":k"}, false},
        {"<a>", {"<", "a", ">"}, false},
        {"a\v\fb", {"a", "b"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens(c.text, c.operatorMode), c.expected) << c.text;
}

// No character is lost: 2000 = 1024 + 976, the remainder coming as the next token.
TEST_F(TokenizerTest, LongWordIsSplitAtTheCapacity)
{
    std::string word(2000, 'w');
    std::vector<std::string> t = tokens(word.c_str());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].size(), 1024u);
    EXPECT_EQ(t[1].size(), 976u);
}

TEST_F(TokenizerTest, ReadRestOfLine)
{
    VtISStream in("value  # note\nkeep  \n:key\n");
    VaASFTokenizer tok(in);
    VtStr line;
    // With true the comment and the blanks before it are dropped; the call with false below keeps
    // trailing blanks.
    ASSERT_TRUE(tok.readRestOfLine(line, true));
    EXPECT_STREQ(line.c_str(), "value");
    tok.atLineStart = false;  // as after the keyword that the value follows
    ASSERT_TRUE(tok.readRestOfLine(line, false));
    EXPECT_STREQ(line.c_str(), "keep  ");
    char buffer[kVaASFTokenCapacity];
    tok.nextToken(buffer, sizeof(buffer));
    EXPECT_EQ(shown(buffer), "<EOL>");  // the line end was handed back
    EXPECT_EQ(tok.line, 3);
    tok.skipBlanks(false);
    // A line opening with a keyword holds no value, so the read fails just as it does on empty
    // input.
    EXPECT_FALSE(tok.readRestOfLine(line, true));
    VtISStream empty("");
    VaASFTokenizer tok2(empty);
    EXPECT_FALSE(tok2.readRestOfLine(line, true));
}

TEST_F(TokenizerTest, VersionTable)
{
    struct Case {
        const char* text;
        bool ok;
        float version;
        const char* error;
    } cases[] = {
        {":version 2.2\n:name x\n", true, 2.2f, nullptr},
        {":VERSION 1.10\n:x", true, 1.1f, nullptr},
        {":version 1.1 2\n:x", false, 0, "Unexpected value for :version section."},
        {":version abc\n:x", false, 0, "Line 1:  Invalid value \"abc\" for :version."},
        {"", false, 0, "Unexpected end of file."},
        {":name x\n", false, 0, "Does not contain ASF data."},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        VtISStream in(c.text);
        VaASFTokenizer tok(in);
        float v = 0;
        EXPECT_EQ(tok.readVersion(&v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.version);
            EXPECT_EQ(tok.version, c.version);
        } else {
            EXPECT_EQ(topMessage(), c.error) << c.text;
        }
    }
    vtMessages.clear();
    VtISStream in(":version abc\n:x");
    VaASFTokenizer tok(in);
    tok.readVersion(nullptr);
    // The parser's own message is the oldest, below the one that names :version and the line.
    EXPECT_EQ(messages().back(), "Invalid number.");
}

// Names match in any letter case, but "SX" is accepted at 2.2 and gives -1 at 2.1. The way back
// from code to name is lower case, and a code without a name gives a null string.
TEST_F(TokenizerTest, DofNamesByVersion)
{
    EXPECT_EQ(VaASFDofCode("SX", 2.2f), 8);
    EXPECT_EQ(VaASFDofCode("SX", 2.1f), -1);
    EXPECT_EQ(VaASFDofCode("rZ", 1.1f), 6);
    EXPECT_EQ(VaASFDofCode("l", 1.1f), 7);
    EXPECT_STREQ(VaASFDofName(8).c_str(), "sx");
    EXPECT_TRUE(VaASFDofName(11).isNull());
}

TEST_F(TokenizerTest, NumbersAndLimits)
{
    // Messages go to the stack passed in; VaASFParseInt, called without one, reports to the global
    // stack.
    VtMessageStack local;
    EXPECT_EQ(VaASFParseFloat("1.5abc", &local), 1.5f);
    EXPECT_FALSE(local.hasMessages());
    EXPECT_EQ(VaASFParseFloat("x", &local), 0.0f);
    EXPECT_STREQ(local.top()->text().c_str(), "Invalid number.");
    // Infinite limits become the largest finite floats.
    EXPECT_EQ(VaASFParseLimit("-inf", nullptr), -FLT_MAX);
    EXPECT_EQ(VaASFParseLimit("INF", nullptr), FLT_MAX);
    EXPECT_EQ(VaASFParseInt("12"), 12);
    EXPECT_EQ(VaASFParseInt("z"), 0);
    EXPECT_EQ(topMessage(), "Invalid number.");
}

TEST_F(TokenizerTest, LinePrefix)
{
    VtISStream in("");
    VaASFTokenizer tok(in);
    tok.prefixLineNumber(0);  // nothing on the stack: nothing happens
    EXPECT_FALSE(vtMessages.hasMessages());
    VtGlobalWarning("older");
    VtGlobalError("Some error.");
    tok.line = 7;
    tok.prefixLineNumber(0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Line 7:  Some error.", "older"}));
    EXPECT_TRUE(vtMessages.topIsError());
    // When quiet, the call leaves the message alone, so the prefix is not added twice.
    tok.quiet = true;
    tok.prefixLineNumber(0);
    EXPECT_EQ(topMessage(), "Line 7:  Some error.");
}

TEST_F(TokenizerTest, CheckFile)
{
    float v = 0;
    EXPECT_TRUE(VaASFCheckFile(fenwix_test::testdataPath("cmu_small.asf").c_str(), &v));
    EXPECT_EQ(v, 1.1f);
    EXPECT_FALSE(VaASFCheckFile("/nonexistent/x.asf", &v));
    EXPECT_EQ(topMessage(), "Unable to open '/nonexistent/x.asf'.");
}

} // namespace
