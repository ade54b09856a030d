/*
 * Checks the string helpers mostly with small tables: each row holds an input and its expected
 * result, and a loop runs the call and prints the input on a mismatch. Comparison, splitting,
 * pattern matching, name translation, name validation and raw char buffers each get their own
 * tests. The tests share no state, so they can run in any order. Within a test the order can
 * matter, since matchers, message stacks and buffers are reused from one step to the next.
 */
#include "toolkit/VtStrUtil.h"

#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reduces a comparison result to -1, 0 or 1, because strcmp promises only the sign of its result,
// not its size.
int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Digit runs compare by value, so "item2" comes before "item10" although '2' is greater than '1'.
// Leading zeros don't count: "a01" and "a1" give 0, so a zero result does not mean that the texts
// are identical.
TEST(VtStrCompareNatural, Table)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"item2", "item10", -1},  {"item10", "item9", 1},  {"item10", "item10", 0},
        {"abc", "abd", -1},       {"item", "item2", -1},   {"b1", "a2", 1},
        {"x2y10", "x2y9", 1},     {"x2", "x2y", -1},       {"x2y", "x2", 1},
        {"a01", "a1", 0},         {"1a", "b1", -1},        {"joint10_2", "joint10_10", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(VtStrCompareNatural(VtStr(c.a), VtStr(c.b))), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, which a sort relies on.
        EXPECT_EQ(sign(VtStrCompareNatural(VtStr(c.b), VtStr(c.a))), -c.expected) << c.b << " vs " << c.a;
    }
    // No digits in one name: plain byte order.
    EXPECT_EQ(sign(VtStrCompareNatural(VtStr("item"), VtStr("item10"))), sign(std::strcmp("item", "item10")));
    EXPECT_EQ(VtStrCompareNatural(VtStr(), VtStr()), 0);
}

// A name without a trailing number gets 2, otherwise the number goes up by one and may gain a
// digit, as in "x99" to "x100". The last row steps past the largest 32-bit int, so the number must
// not be counted in one.
TEST(VtStrNextNumberedName, Table)
{
    const char* cases[][2] = {
        {"joint", "joint2"}, {"joint7", "joint8"}, {"a09", "a10"},
        {"x99", "x100"},     {"", "2"},            {"n2147483647", "n2147483648"},
    };
    for (const auto& c : cases) EXPECT_STREQ(VtStrNextNumberedName(VtStr(c[0])).c_str(), c[1]) << c[0];
}

TEST(VtStrSplit, KeepsEmptyFields)
{
    struct Case {
        const char* text;
        const char* joined;   // fields joined with '|'
    };
    const Case cases[] = {
        {"a,,b", "a||b"}, {"", ""}, {"a,", "a|"}, {",", "|"}, {"abc", "abc"},
    };
    for (const Case& c : cases) {
        VtDArray<VtStr> fields = VtStrSplit(VtStr(c.text), ',');
        std::string joined;
        for (int i = 0; i < fields.count(); ++i) {
            // An empty field has to be an empty string, not a null one.
            ASSERT_FALSE(fields[i].isNull());
            joined += (i ? "|" : "") + std::string(fields[i].c_str());
        }
        EXPECT_EQ(joined, c.joined) << c.text;
    }
    // The joined text can't tell no fields from one empty field, as both give "". The counts
    // settle it: two commas make three fields, and empty text makes one.
    EXPECT_EQ(VtStrSplit(VtStr("a,,b"), ',').count(), 3);
    EXPECT_EQ(VtStrSplit(VtStr(""), ',').count(), 1);
    // The newline at the end starts one more line, which is empty.
    VtDArray<VtStr> lines = VtStrSplitLines(VtStr("one\ntwo\n"));
    ASSERT_EQ(lines.count(), 3);
    EXPECT_STREQ(lines[1].c_str(), "two");
    EXPECT_STREQ(lines[2].c_str(), "");
}

// The comparator takes the addresses of the strings. Only the sign of its result is checked.
TEST(VtCompareByName, FollowsCollation)
{
    VtStr a("alpha");
    VtStr b("beta");
    EXPECT_LT(VtCompareByName(&a, &b), 0);
    EXPECT_GT(VtCompareByName(&b, &a), 0);
    EXPECT_EQ(VtCompareByName(&a, &a), 0);
}

// A glob must cover the whole text, '|' separates alternatives, and characters such as '+', '('
// and '$' stand for themselves.
TEST(VtStrMatcher, GlobMatching)
{
    struct Case {
        const char* glob;
        bool ignoreCase;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"*.fbx", false, "scene.fbx", true},   {"*.fbx", false, "scene.fbx.bak", false},
        {"*.fbx", false, "scene.FBX", false},  {"*.fbx", true, "scene.FBX", true},
        {"*.fbx", false, "scenefbx", false},   {"a|b", false, "a", true},
        {"a|b", false, "b", true},             {"a|b", false, "ab", false},
        {"*.mdl|*.dof", false, "x.dof", true}, {"file?.txt", false, "file1.txt", true},
        {"file?.txt", false, "file12.txt", false}, {"[ab]c", false, "bc", true},
        {"c++", false, "c++", true},           {"(x)", false, "(x)", true},
        {"$v^", false, "$v^", true},
    };
    for (const Case& c : cases) {
        VtStrMatcher m;
        m.setPattern(c.glob, true, c.ignoreCase);
        // Without an expression matches() returns false, so rows that expect false would pass for
        // the wrong reason.
        ASSERT_TRUE(m.hasExpression()) << c.glob;
        EXPECT_EQ(m.matches(c.text), c.matches) << c.glob << " on " << c.text;
    }
    VtStrMatcher m;
    m.setPattern("*.ext|a", true, false);
    // Each alternative carries its own anchors. In "^a|b$" the '^' would bind only to a and the
    // '$' only to b.
    EXPECT_STREQ(m.pattern().c_str(), "^.*\\.ext$|^a$");
}

// One matcher is reused throughout: a pattern that fails to compile also drops the earlier "b+",
// and a later valid pattern works again.
TEST(VtStrMatcher, RegexAndFailures)
{
    VtStrMatcher m;
    EXPECT_FALSE(m.matches("anything"));   // no expression yet
    m.setPattern("b+", false, false);
    EXPECT_TRUE(m.matches("abbc"));         // unanchored regular expression
    EXPECT_FALSE(m.matches("ac"));
    m.setPattern("(", false, false);        // does not compile
    EXPECT_FALSE(m.hasExpression());
    EXPECT_FALSE(m.matches("("));
    m.setPattern("x", false, false);         // usable again
    EXPECT_TRUE(m.matches("x"));
}

TEST(VtStrEscapeRegex, AnyTextMatchesItselfOnly)
{
    const char* texts[] = {"a.b", "c++", "$x^", "a*b?", "(g)", "{1}", "[x]", "a|b", "back\\slash", "\\d"};
    for (const char* text : texts) {
        VtStr escaped(text);
        VtStrEscapeRegex(escaped);
        VtStrMatcher m;
        // The anchors are added after escaping, otherwise they would be escaped too and match
        // literal characters.
        m.setPattern(("^" + escaped + "$").c_str(), false, false);
        ASSERT_TRUE(m.hasExpression()) << text << " -> " << escaped.c_str();
        EXPECT_TRUE(m.matches(text)) << text;
    }
    // Left unescaped, "^a|b$" would match both "a" and "b".
    VtStr e("a|b");
    VtStrEscapeRegex(e);
    VtStrMatcher m;
    m.setPattern(("^" + e + "$").c_str(), false, false);
    EXPECT_FALSE(m.matches("a"));
    EXPECT_FALSE(m.matches("b"));
    VtStr dot("a.b");
    VtStrEscapeRegex(dot);
    EXPECT_STREQ(dot.c_str(), "a\\.b");
    m.setPattern(("^" + dot + "$").c_str(), false, false);
    EXPECT_FALSE(m.matches("axb"));
}

// Prefix and suffix are replaced independently and only at the ends of the name: "L_arm_l" changes
// at both, "xL_arm" at neither. A name listed as an exception comes back unchanged even though
// both rules fit it.
TEST(VtNameTranslator, PrefixAndSuffixRules)
{
    VtNameTranslator t(VtStr("L_"), VtStr("R_"), VtStr("_l"), VtStr("_r"));
    t.addException(VtStr("L_keep_l"));
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"L_arm_l", "R_arm_r"}, {"L_arm", "R_arm"},   {"arm_l", "arm_r"},
        {"xL_arm", "xL_arm"},   {"L_keep_l", "L_keep_l"}, {"_l", "_r"},
    };
    for (const Case& c : cases) EXPECT_STREQ(t.translate(VtStr(c.name)).c_str(), c.expected) << c.name;
    EXPECT_TRUE(t.translate(VtStr()).isNull());

    VtNameTranslator add;
    // An empty text to look for fits every name, so the rule simply adds its replacement: "hip"
    // becomes "ns:hip_1".
    add.setPrefixes(VtStr(""), VtStr("ns:"));
    add.setSuffixes(VtStr(""), VtStr("_1"));
    EXPECT_STREQ(add.translate(VtStr("hip")).c_str(), "ns:hip_1");
    EXPECT_FALSE(add.changesNothing());

    VtNameTranslator strip(VtStr("pre"), VtStr(""), VtStr(""), VtStr(""));
    EXPECT_STREQ(strip.translate(VtStr("pre")).c_str(), "pre");   // empty result keeps the name
    EXPECT_STREQ(strip.translate(VtStr("prefix")).c_str(), "fix");
    EXPECT_TRUE(VtNameTranslator().changesNothing());
}

// An empty name counts as valid, while a space or a tab makes a name invalid. The validating calls
// also push an error on the stack, and push nothing for a valid name.
TEST(VtBodyNames, Validation)
{
    EXPECT_TRUE(VtIsValidBodyName(VtStr("left_arm.01")));
    EXPECT_TRUE(VtIsValidBodyName(VtStr("")));
    EXPECT_FALSE(VtIsValidBodyName(VtStr("left arm")));
    EXPECT_FALSE(VtIsValidBodyName(VtStr("tab\there")));

    VtMessageStack stack;
    EXPECT_TRUE(VtValidateBodyName(VtStr("ok"), &stack));
    EXPECT_FALSE(stack.hasMessages());
    // The "%s" must reach the message unchanged, so the name may not be used as a format string.
    EXPECT_FALSE(VtValidateBodyName(VtStr("bad name %s"), &stack));
    ASSERT_TRUE(stack.topIsError());
    EXPECT_STREQ(stack.top()->text().c_str(), "Body name \"bad name %s\" has invalid characters.");
    EXPECT_FALSE(VtValidateBodyNameSuffix(VtStr(" %d"), &stack));
    EXPECT_STREQ(stack.top()->text().c_str(), "Body name suffix \" %d\" has invalid characters.");
}

TEST(VtCharArrays, BoundedCopiesAlwaysTerminate)
{
    char small[6];
    // Filling with 'X' first makes a missing terminator show up in the comparison.
    std::memset(small, 'X', sizeof small);
    VtStrCpy(small, sizeof small, "abcdefgh");
    EXPECT_STREQ(small, "abcde");
    VtStrCpy(small, sizeof small, "ab");
    EXPECT_STREQ(small, "ab");
    // The size is that of the whole buffer, not of the space left: after "ab" three more
    // characters and the NUL fit in six bytes.
    VtStrCat(small, sizeof small, "cdefg");
    EXPECT_STREQ(small, "abcde");
    VtStrCat(small, sizeof small, "z");
    EXPECT_STREQ(small, "abcde");

    char n[8];
    std::memset(n, 'X', sizeof n);
    VtStrNCpy(n, sizeof n, "ab", 5);
    EXPECT_EQ(std::memcmp(n, "ab\0\0\0XXX", 8), 0);   // filled with NULs up to n
    // All eight bytes are taken by text and no NUL is written, hence memcmp rather than a string
    // comparison.
    VtStrNCpy(n, sizeof n, "abcdefghijk", 20);          // bounded by the capacity
    EXPECT_EQ(std::memcmp(n, "abcdefgh", 8), 0);

    char buffer[8];
    // Returns the length of the full text "123-abcdef", 10, though only seven characters and the
    // NUL fit. A result of at least the buffer size therefore means the text was cut.
    EXPECT_EQ(VtSNPrintf(buffer, sizeof buffer, "%d-%s", 123, "abcdef"), 10);
    EXPECT_STREQ(buffer, "123-abc");

    char* grown = VtStrDupMalloc("ab");
    // The block may move, so the returned pointer replaces the old one. The caller releases it
    // with free.
    grown = VtStrAppendRealloc(grown, "cd");
    EXPECT_STREQ(grown, "abcd");
    std::free(grown);
    char* fromNull = VtStrAppendRealloc(nullptr, "x");
    EXPECT_STREQ(fromNull, "x");
    std::free(fromNull);
    EXPECT_EQ(VtStrDupMalloc(nullptr), nullptr);

    const char* path = "a/b/c";
    EXPECT_EQ(VtStrRChr(path, '/'), path + 3);
    EXPECT_EQ(VtStrRChr(path, 'z'), nullptr);
}

// The result is b minus a at the first difference, ignoring case, so its sign is the reverse of
// strcmp's. Where one text ends first its NUL counts as 0: "ab" against "abc" gives 'c' - 0.
TEST(VtCharArrays, CaseCompareAnswersBAgainstA)
{
    EXPECT_EQ(VtStrCaseCmp("Hello", "hELLO"), 0);
    EXPECT_EQ(VtStrCaseCmp("abc", "abd"), 'd' - 'c');   // positive: b is greater
    EXPECT_EQ(VtStrCaseCmp("abd", "abc"), 'c' - 'd');
    EXPECT_EQ(VtStrCaseCmp("ab", "abc"), 'c');
    EXPECT_EQ(VtStrCaseCmp("abc", "ab"), -'c');
    EXPECT_EQ(VtStrCaseCmp("", ""), 0);
}

} // namespace
