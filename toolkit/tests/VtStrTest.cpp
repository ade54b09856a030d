/*
 * Tests a string class that tells null from empty and shares its characters between copies until
 * one of them is edited. Many checks compare text addresses: equal ones show shared characters,
 * different ones show that an edit made its own copy. The others go through derived strings,
 * edits, searches, conversions, reading from streams and the locale setup. Reading lines and
 * taking tokens both signal the end with a null string, so an empty result still counts as a real
 * line or remainder.
 */
#include "toolkit/VtStr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

std::string textOf(const VtStr& s)
{
    return s.isNull() ? std::string("<null>") : std::string(s.c_str());
}

TEST(VtStr, NullAndEmptyDiffer)
{
    VtStr null;
    VtStr fromNullPointer(static_cast<const char*>(nullptr));
    VtStr empty("");
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(fromNullPointer.isNull());
    EXPECT_FALSE(empty.isNull());
    // Null equals a null pointer or another null string, but not "". The cast gives the null
    // pointer the type of a text argument.
    EXPECT_TRUE(null == static_cast<const char*>(nullptr));
    EXPECT_FALSE(null == "");
    EXPECT_TRUE(empty == "");
    EXPECT_FALSE(empty == static_cast<const char*>(nullptr));
    EXPECT_TRUE(null == VtStr());
    EXPECT_FALSE(null == empty);
    EXPECT_TRUE(null != empty);
    EXPECT_EQ(null.checkedCStr(), nullptr);
    VtStr s("abc");
    // clear() leaves null, not an empty string.
    s.clear();
    EXPECT_TRUE(s.isNull());
}

// Sharing is visible through the text pointers: strings that share a
// representation see the same characters at the same addresses.
TEST(VtStr, SharingTable)
{
    {   // copy, then append to the original: the copy keeps its text
        VtStr a("hello");
        VtStr b = a;
        EXPECT_EQ(a.c_str(), b.c_str());
        // The characters are shared at this point, so appending has to move "a" to a buffer of its
        // own first.
        a.append(" world");
        EXPECT_STREQ(b.c_str(), "hello");
        EXPECT_STREQ(a.c_str(), "hello world");
        EXPECT_NE(a.c_str(), b.c_str());
    }
    {   // copy, then erase the first two characters: still one representation
        VtStr a("hello");
        VtStr b = a;
        // Erasing at the front moves the start of "a" by two and writes nothing, so "b" still sees
        // all five characters.
        a.erase(0, 2);
        EXPECT_STREQ(a.c_str(), "llo");
        EXPECT_STREQ(b.c_str(), "hello");
        EXPECT_EQ(a.c_str(), b.c_str() + 2);
    }
    {   // tails share
        VtStr s("hello");
        // A tail ends at the same NUL as the whole string and therefore needs no copy.
        VtStr tail = s.dropLeft(2);
        EXPECT_STREQ(tail.c_str(), "llo");
        EXPECT_EQ(tail.c_str(), s.c_str() + 2);
        EXPECT_EQ(s.right(3).c_str(), s.c_str() + 2);
        // Dropping the whole length or more gives an empty string, not null.
        EXPECT_EQ(s.dropLeft(5), "");
        EXPECT_EQ(s.dropLeft(9), "");
    }
    {   // assigning a pointer into the own text makes it the tail in place
        VtStr s("hello");
        VtStr other = s;
        const char* old = s.c_str();
        // The source lies inside the text being replaced, so releasing the old text first would
        // leave the pointer dangling.
        s = s.c_str() + 2;
        EXPECT_STREQ(s.c_str(), "llo");
        EXPECT_EQ(s.c_str(), old + 2);
        EXPECT_STREQ(other.c_str(), "hello");
    }
    {   // editing in place while shared copies first
        VtStr a("abc");
        VtStr b = a;
        // This first edit separates "a" from "b", so the following toUpper() works on characters
        // that belong to "a" alone.
        a.setChar(0, 'x');
        a.toUpper();
        EXPECT_STREQ(a.c_str(), "XBC");
        EXPECT_STREQ(b.c_str(), "abc");
    }
    {   // self-assignment and assignment between sharers
        VtStr a("abc");
        VtStr b = a;
        // Source and target are one object here; dropping the old text before taking the new one
        // would lose it.
        a = a;
        a = b;
        EXPECT_STREQ(a.c_str(), "abc");
        b = "other";
        EXPECT_STREQ(a.c_str(), "abc");
    }
}

TEST(VtStr, EraseAtFrontMovesOffsetUntilHalfThenCompacts)
{
    // The size includes the NUL: ten letters make 11, and 11 / 2 gives 5, the offset at which the
    // text is moved instead of the start.
    VtStr s("abcdefghij");   // size 11, half 5
    const char* start = s.c_str();
    s.erase(0, 2);            // offset 2 < 5: only the offset moves
    EXPECT_EQ(s.c_str(), start + 2);
    s.erase(0, 3);            // offset would be 5: the text is moved down
    EXPECT_STREQ(s.c_str(), "fghij");
    EXPECT_EQ(s.length(), 5);
    s.append("k");
    EXPECT_STREQ(s.c_str(), "fghijk");
    s.erase(2, 2);
    EXPECT_STREQ(s.c_str(), "fgjk");
    EXPECT_STREQ(VtStr("abc").erased(1, 1).c_str(), "ac");
}

TEST(VtStr, DerivedStringsTable)
{
    struct Case {
        const char* name;
        VtStr result;
        const char* expected;
    };
    VtStr ab("ab");
    VtStr abc("abc");
    // left() and substr() return exactly the requested length and fill up with blanks: substr(1,
    // 5) of "abc" is "bc" and three blanks. A count of zero or less makes substr() return the
    // whole string, whatever the start. mid() never pads, so mid(1, 5) is just "bc".
    const Case cases[] = {
        {"left pads", ab.left(5), "ab   "},
        {"left cuts", abc.left(2), "ab"},
        {"left 0", abc.left(0), ""},
        {"substr pads", abc.substr(1, 5), "bc   "},
        {"substr count 0 copies", abc.substr(1, 0), "abc"},
        {"substr negative copies", abc.substr(2, -1), "abc"},
        {"substr inside", abc.substr(1, 1), "b"},
        {"mid cut to rest", abc.mid(1, 5), "bc"},
        {"mid at end", abc.mid(3, 2), ""},
        {"mid inside", abc.mid(0, 2), "ab"},
        {"right", abc.right(2), "bc"},
        {"right whole", abc.right(3), "abc"},
        {"right 0", abc.right(0), ""},
        {"right of null", VtStr().right(0), ""},
        {"dropRight", abc.dropRight(1), "ab"},
        {"dropRight all", abc.dropRight(3), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(textOf(c.result), c.expected) << c.name;
    EXPECT_STREQ(abc.c_str(), "abc");
}

TEST(VtStr, Concatenation)
{
    VtStr a("foo");
    EXPECT_EQ(textOf(a + "bar"), "foobar");
    EXPECT_EQ(textOf(a + VtStr("")), "foo");
    EXPECT_EQ(textOf("pre" + a), "prefoo");
    EXPECT_EQ(textOf(a + a), "foofoo");
    a += "!";
    EXPECT_EQ(textOf(a), "foo!");
    a += a;   // the own text is copied before the buffer grows
    EXPECT_EQ(textOf(a), "foo!foo!");
    // The argument points at the last "foo!" of the string's own buffer, so it has to be read
    // before growth releases that buffer.
    a.append(a.c_str() + 4);
    EXPECT_EQ(textOf(a), "foo!foo!foo!");
    // Appending to a null string turns it into an ordinary one.
    VtStr n;
    n.append("x");
    EXPECT_EQ(textOf(n), "x");
    EXPECT_EQ(VtStr("ab\0cd", 5).length(), 2);   // never copies past a NUL
    EXPECT_EQ(textOf(VtStr("abcdef", 3)), "abc");
}

TEST(VtStr, EditingTable)
{
    VtStr s("hello world");
    s.insert(5, ",");
    EXPECT_EQ(textOf(s), "hello, world");
    // An index equal to the length is valid and appends.
    s.insert(s.length(), "!");
    EXPECT_EQ(textOf(s), "hello, world!");
    // Offset 7 of "hello, world!" is the "w", so five characters give "world", read from the very
    // text that the insertion shifts.
    s.insert(0, s.c_str() + 7, 5);   // from its own text
    EXPECT_EQ(textOf(s), "worldhello, world!");
    // An empty replacement just erases the range.
    s.replace(0, 5, "");
    EXPECT_EQ(textOf(s), "hello, world!");
    s.replace(0, 5, "goodbye");
    EXPECT_EQ(textOf(s), "goodbye, world!");
    s.replaceFirst("world", "earth");
    EXPECT_EQ(textOf(s), "goodbye, earth!");
    s.replaceFirst("earth", "moon");
    EXPECT_EQ(textOf(s), "goodbye, moon!");
    s.removeFirst(", ");
    EXPECT_EQ(textOf(s), "goodbyemoon!");
    // setLength() cuts when the new length is shorter and fills up with blanks when it is longer.
    s.setLength(4);
    EXPECT_EQ(textOf(s), "good");
    s.setLength(6);
    EXPECT_EQ(textOf(s), "good  ");
    // The number is how many characters to add, not the width to reach; zero or a negative number
    // adds none.
    s.padLeft(2, '*').padRight(1, '#');
    EXPECT_EQ(textOf(s), "**good  #");
    s.padLeft(0, '*').padRight(-1, '#');
    EXPECT_EQ(textOf(s), "**good  #");
    VtStr p("x");
    // Here the number is a width: "abc" is cut to "ab", "d" is filled to three characters, and two
    // dashes follow.
    p.appendPadded("abc", 2).appendPadded("d", 3).appendFill(2, '-');
    EXPECT_EQ(textOf(p), "xabd  --");
    VtStr u("MiXed 1");
    EXPECT_EQ(textOf(VtStr(u).toUpper()), "MIXED 1");
    EXPECT_EQ(textOf(VtStr(u).toLower()), "mixed 1");

    VtStr e("abcdef");
    // The returned position keeps its index, which now holds the character after the erased one:
    // "b" goes and "c" stands at 1.
    VtStr::Position at = e.eraseAt(VtStr::Position{&e, 1});
    EXPECT_EQ(at.index, 1);
    EXPECT_EQ(at.string, &e);
    EXPECT_EQ(textOf(e), "acdef");
    // The end position is excluded, so 1 to 3 in "acdef" removes "c" and "d".
    e.eraseRange(VtStr::Position{&e, 1}, VtStr::Position{&e, 3});
    EXPECT_EQ(textOf(e), "aef");
    e.insertChar(VtStr::Position{&e, 3}, 'g');
    EXPECT_EQ(textOf(e), "aefg");
}

TEST(VtStr, ReplaceAllNeverRescansInsertedText)
{
    VtStr s("aaa");
    // The inserted text contains the pattern itself; searching it again would never end. Three
    // letters become six.
    s.replaceAll("a", "aa");
    EXPECT_EQ(textOf(s), "aaaaaa");
    VtStr t("a.b.c");
    // The second holder of the text must keep the dots while the first one is rewritten.
    VtStr shared = t;
    t.replaceAll(".", "::");
    EXPECT_EQ(textOf(t), "a::b::c");
    EXPECT_EQ(textOf(shared), "a.b.c");
    t.replaceAll("::", "--");   // same length: overwritten in place
    EXPECT_EQ(textOf(t), "a--b--c");
    t.replaceAll("-", "");
    EXPECT_EQ(textOf(t), "abc");
}

TEST(VtStr, ComparisonTables)
{
    struct NoCase {
        const char* a;
        const char* b;
        int expected;
    };
    // The result is exactly -1, 0 or 1, not just a number with the right sign, and a text that is
    // a prefix of the other sorts first.
    const NoCase noCase[] = {
        {"ABC", "abc", 0}, {"ABC", "abd", -1}, {"abc", "ab", 1},
        {"ab", "abc", -1}, {"", "", 0},         {"b", "A", 1},
    };
    for (const NoCase& c : noCase)
        EXPECT_EQ(VtStr(c.a).compareNoCase(c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(VtStr("abc").compareNoCase("ABD", 2), 0);
    // With a limit of zero nothing is compared, so any two texts count as equal.
    EXPECT_EQ(VtStr("abc").compareNoCase("xyz", 0), 0);
    EXPECT_EQ(VtStr("Hello").comparePrefixNoCase("HEL"), 0);
    EXPECT_EQ(VtStr("Hello").comparePrefix("Hel"), 0);
    EXPECT_NE(VtStr("Hello").comparePrefix("hel"), 0);
    EXPECT_LT(VtStr("abc").compare("abd"), 0);
    EXPECT_EQ(VtStr("abcx").compare("abcy", 3), 0);

    VtStr a("apple");
    VtStr b("banana");
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= "apple");
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b >= "banana");
    EXPECT_TRUE("apple" < b);
    EXPECT_TRUE("cherry" > b);
    EXPECT_TRUE("apple" == a);
    EXPECT_TRUE("pear" != a);
    EXPECT_LT(a.collate("banana"), 0);

    // An empty ending matches every tested text, even an empty one, while an ending longer than
    // the text cannot match.
    EXPECT_TRUE(VtStr("file.txt").endsWith(VtStr(".txt")));
    EXPECT_TRUE(VtStr("file.txt").endsWith(VtStr("")));
    EXPECT_TRUE(VtStr("").endsWith(VtStr("")));
    EXPECT_FALSE(VtStr("txt").endsWith(VtStr(".txt")));
}

TEST(VtStr, Search)
{
    // The slashes stand at 1, 3, 5 and 6, which gives the positions expected below.
    VtStr s("a/b/c//");
    int pos = -1;
    EXPECT_TRUE(s.find("b/", &pos));
    EXPECT_EQ(pos, 2);
    // An empty pattern is found at the very start.
    EXPECT_TRUE(s.find("", &pos));
    EXPECT_EQ(pos, 0);
    EXPECT_FALSE(s.find("x"));
    EXPECT_TRUE(s.findChar('/', &pos));
    EXPECT_EQ(pos, 1);
    // Occurrences are counted from one: the third slash is at 5, and a fifth does not exist.
    EXPECT_TRUE(s.findNthChar('/', 3, &pos));
    EXPECT_EQ(pos, 5);
    EXPECT_FALSE(s.findNthChar('/', 5, &pos));
    EXPECT_TRUE(s.findLastChar('b', &pos));
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(s.lastIndexOf('/'), 6);
    // A missing character gives INT_MAX, so a caller who tests for a negative index would take it
    // for a hit.
    EXPECT_EQ(s.lastIndexOf('z'), INT_MAX);
    EXPECT_EQ(s.countChar('/'), 4);
    EXPECT_EQ(s.trailingSlashCount(), 2);
    EXPECT_FALSE(s.firstDigit());
    EXPECT_TRUE(VtStr("ab12").firstDigit(&pos));
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(s.lastChar(), '/');
    char* copy = s.dup();
    EXPECT_STREQ(copy, "a/b/c//");
    // The copy is made with new[] and belongs to the caller.
    delete[] copy;
}

TEST(VtStr, ConversionTable)
{
    struct BoolCase {
        const char* text;
        bool ok;
        bool value;
    };
    // Case is ignored, but the whole text must match: a blank at either end or a shortened word is
    // refused.
    const BoolCase bools[] = {
        {"1", true, true},     {"yes", true, true},   {"YeS", true, true},  {"TRUE", true, true},
        {"on", true, true},    {"0", true, false},    {"No", true, false},  {"false", true, false},
        {"OFF", true, false},  {"2", false, false},   {" 1", false, false}, {"1 ", false, false},
        {"", false, false},    {"yes ", false, false}, {"ye", false, false},
    };
    for (const BoolCase& c : bools) {
        // The variable starts with the opposite of the expected value, so a conversion that stores
        // nothing cannot pass, and a refused text must leave it unchanged.
        bool out = !c.value;
        bool untouched = out;
        EXPECT_EQ(VtStr(c.text).toBool(&out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : untouched) << '"' << c.text << '"';
    }

    long l = 0;
    // Trailing characters make the call fail, yet the number read up to them is stored; the return
    // value has to be checked.
    EXPECT_FALSE(VtStr("12ab").toLong(&l));
    EXPECT_EQ(l, 12);
    EXPECT_TRUE(VtStr("-42").toLong(&l));
    EXPECT_EQ(l, -42);
    EXPECT_FALSE(VtStr("").toLong(&l));
    EXPECT_FALSE(VtStr("99999999999999999999999").toLong(&l));
    int i = 0;
    EXPECT_TRUE(VtStr("2147483647").toInt(&i));
    EXPECT_EQ(i, INT_MAX);
    EXPECT_FALSE(VtStr("2147483648").toInt(&i));   // does not fit an int
    EXPECT_TRUE(VtStr("ff").toHexInt(&i));
    EXPECT_EQ(i, 255);
    // The 0x prefix is allowed but not needed.
    EXPECT_TRUE(VtStr("0x1F").toHexInt(&i));
    EXPECT_EQ(i, 31);
    EXPECT_FALSE(VtStr("fg").toHexInt(&i));

    double d = 0;
    EXPECT_TRUE(VtStr("1.5").toDouble(&d));
    EXPECT_EQ(d, 1.5);
    EXPECT_FALSE(VtStr("1.5x").toDouble(&d));
    EXPECT_FALSE(VtStr("").toDouble(&d));
    // 1e999 is beyond the range of a double. The second argument decides whether the resulting
    // infinity is accepted.
    EXPECT_FALSE(VtStr("1e999").toDouble(&d, false));
    EXPECT_TRUE(VtStr("1e999").toDouble(&d, true));
    EXPECT_TRUE(std::isinf(d));
    EXPECT_FALSE(VtStr("nan").toDouble(&d, false));
    float f = 0;
    EXPECT_TRUE(VtStr("0.25").toFloat(&f));
    EXPECT_EQ(f, 0.25f);
    EXPECT_FALSE(VtStr("1e39").toFloat(&f, false));   // finite double, infinite float
    EXPECT_TRUE(std::isinf(f));
    EXPECT_TRUE(VtStr("1e39").toFloat(&f, true));

    int value = -1;
    int used = -1;
    EXPECT_TRUE(VtStr("123abc").parseLeadingInt(&value, &used));
    EXPECT_EQ(value, 123);
    EXPECT_EQ(used, 3);
    // A text without leading digits is no failure: the call returns true with zero characters
    // used, so callers must look at that count. Overflow does return false.
    EXPECT_TRUE(VtStr("abc").parseLeadingInt(&value, &used));
    EXPECT_EQ(used, 0);
    EXPECT_FALSE(VtStr("99999999999999999999999").parseLeadingInt(&value, &used));
}

// Reads every line of the text: the lines, then "<null>" and whether the
// stream reported failure after the last call.
std::string readAllLines(const std::string& input)
{
    std::istringstream in(input);
    std::string out;
    VtStr line;
    // The bound keeps the test from hanging if a null line never arrives.
    for (int guard = 0; guard < 100; ++guard) {
        line.readLine(in);
        if (line.isNull()) break;
        // The stream stays good after every line delivered, including a last one without a
        // newline; failure appears with the call that finds nothing more.
        EXPECT_TRUE(in.good());
        out += "[" + std::string(line.c_str()) + "]";
    }
    EXPECT_TRUE(in.fail());
    return out;
}

TEST(VtStr, ReadLine)
{
    // The carriage return before a newline is dropped, and the unterminated last line still
    // counts.
    EXPECT_EQ(readAllLines("a\r\nb"), "[a][b]");
    EXPECT_EQ(readAllLines("one\n\nthree\n"), "[one][][three]");
    EXPECT_EQ(readAllLines(""), "");
    EXPECT_EQ(readAllLines("\n"), "[]");
    std::string longLine(300, 'x');
    // Different first and last letters would reveal a lost or shifted end in the long line.
    longLine[0] = 'a';
    longLine[299] = 'z';
    EXPECT_EQ(readAllLines(longLine + "\nnext"), "[" + longLine + "][next]");
    std::string exact(255, 'q');
    EXPECT_EQ(readAllLines(exact), "[" + exact + "]");
}

TEST(VtStr, ReadWordAndGetLine)
{
    std::istringstream in("  alpha\tbeta\n gamma  ");
    VtStr w;
    in >> w;
    EXPECT_EQ(textOf(w), "alpha");
    w.readWord(in);
    EXPECT_EQ(textOf(w), "beta");
    w.readWord(in);
    EXPECT_EQ(textOf(w), "gamma");
    // Blanks alone are left after "gamma"; the next call finds no word in them and sets the
    // failure.
    EXPECT_TRUE(in.good());
    w.readWord(in);
    EXPECT_TRUE(in.fail());

    std::string big(600, 'w');
    std::istringstream in2(big);
    VtStr word;
    in2 >> word;
    EXPECT_EQ(textOf(word), big);
    // The word runs up to the end of the input, yet the stream stays good, unlike after reading a
    // std::string with >>.
    EXPECT_TRUE(in2.good());

    std::istringstream in3("abc,def");
    VtStr part;
    part.getLine(in3, 10, ',');
    EXPECT_EQ(textOf(part), "abc");
    // The delimiter stays in the stream, unlike with std::getline, so the caller has to skip it.
    EXPECT_EQ(in3.peek(), ',');
    std::istringstream in4("abcdef");
    // The size includes the NUL, so 3 leaves room for "ab".
    part.getLine(in4, 3, '\n');
    EXPECT_EQ(textOf(part), "ab");
}

TEST(VtStr, PrintOnHonoursWidth)
{
    std::ostringstream out;
    // The width holds for one insertion and is then reset, so the bar and the empty string come
    // out without padding.
    out.width(5);
    out.fill('.');
    out << VtStr("ab") << '|' << VtStr("");
    EXPECT_EQ(out.str(), "...ab|");
}

TEST(VtStr, FormatAndTrim)
{
    VtStr s;
    s.format("%d-%s", 7, "x");
    EXPECT_EQ(textOf(s), "7-x");
    s.appendFormat("[%03d]", 5);
    EXPECT_EQ(textOf(s), "7-x[005]");
    // Formatted text is cut at 1023 characters, without an error.
    s.format("%s", std::string(2000, 'a').c_str());
    EXPECT_EQ(s.length(), 1023);
    // The argument must be read completely before the old text is replaced. It fills all 1023
    // characters by itself, so "|own" is cut off.
    s.format("%s|%s", s.c_str(), "own");   // the own text as an argument
    EXPECT_EQ(s.length(), 1023);

    VtStr t(" \t hi there \n ");
    VtStr copy = t;
    t.trimLeft();
    EXPECT_EQ(textOf(t), "hi there \n ");
    t.trimRight();
    EXPECT_EQ(textOf(t), "hi there");
    EXPECT_EQ(textOf(copy), " \t hi there \n ");
    VtStr l("  \n  x");
    // With this argument a newline ends the trimming, so the indent behind it stays.
    l.trimLeft(true);
    EXPECT_EQ(textOf(l), "\n  x");
    VtStr w(" a b\tc\n");
    w.removeWhitespace();
    EXPECT_EQ(textOf(w), "abc");
    VtStr blank("   ");
    // Trimming everything away leaves an empty string, not null.
    EXPECT_EQ(textOf(blank.trimLeft()), "");
}

TEST(VtStr, PopTokenSequences)
{
    VtStr s("first   second");
    // The token goes together with one delimiter, so two of the three blanks remain; the next call
    // skips them before it reads "second".
    EXPECT_EQ(textOf(s.popToken(" \t")), "first");
    EXPECT_EQ(textOf(s), "  second");
    EXPECT_EQ(textOf(s.popToken(" \t")), "second");
    EXPECT_TRUE(s.isNull());
    EXPECT_TRUE(s.popToken(" ").isNull());

    // The final comma leaves an empty rest, not null. One more call returns null and makes the
    // string null as well, so a loop can stop on the result.
    VtStr t("a,b,");
    EXPECT_EQ(textOf(t.popToken(",")), "a");
    EXPECT_EQ(textOf(t.popToken(",")), "b");
    EXPECT_EQ(textOf(t), "");
    EXPECT_FALSE(t.isNull());
    EXPECT_TRUE(t.popToken(",").isNull());
    EXPECT_TRUE(t.isNull());

    VtStr u("  x y");
    // nextToken() looks without taking: the string is the same afterwards.
    EXPECT_EQ(textOf(u.nextToken(" ")), "x");
    EXPECT_EQ(textOf(u), "  x y");
    EXPECT_TRUE(VtStr("   ").nextToken(" ").isNull());
    EXPECT_TRUE(VtStr().nextToken(" ").isNull());
    const char* b;
    const char* e;
    // The bounds point into the string's own text and the end is exclusive: "x" at offset 2 gives
    // 2 and 3.
    u.tokenBounds(" ", &b, &e);
    EXPECT_EQ(b, u.c_str() + 2);
    EXPECT_EQ(e, u.c_str() + 3);
}

TEST(VtStr, PopLineSequences)
{
    // Adjacent newlines are not merged as delimiters are in popToken(). The final newline leaves
    // an empty rest, which comes out as one more empty line before null; readLine() gives no such
    // line for this text.
    VtStr s("one\n\nthree\n");
    EXPECT_EQ(textOf(s.popLine()), "one");
    EXPECT_EQ(textOf(s.popLine()), "");
    EXPECT_EQ(textOf(s.popLine()), "three");
    EXPECT_EQ(textOf(s), "");
    EXPECT_EQ(textOf(s.popLine()), "");
    EXPECT_TRUE(s.isNull());
    EXPECT_TRUE(s.popLine().isNull());
    VtStr t("last");
    EXPECT_EQ(textOf(t.popLine()), "last");
    EXPECT_TRUE(t.isNull());
}

TEST(VtStr, DedentTable)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // The indent shared by the lines is removed: with 4, 6 and 4 blanks each line loses 4 and the
    // middle one keeps 2. Lines that start with different characters share nothing.
    const Case cases[] = {
        {"    a\n      b\n    c", "a\n  b\nc"},
        {"\n\n  a\n\n  b\n", "a\n\nb\n"},          // leading empty lines go, later ones stay
        {"\t\ta\n\t\t\tb", "a\n\tb"},
        {"  a\n\tb", "  a\n\tb"},                   // different kinds: nothing shared
        {" \ta\n \tb", "a\nb"},                     // one kind per pass, pass after pass
        {"a\n  b", "a\n  b"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        VtStr s(c.text);
        EXPECT_EQ(textOf(s.dedent()), c.expected) << '"' << c.text << '"';
    }
}

TEST(VtStr, SplitTrailingNumber)
{
    VtStr s;
    int n = 0;
    s.splitTrailingNumber(&n, VtStr("joint12"));
    EXPECT_EQ(textOf(s), "joint");
    EXPECT_EQ(n, 12);
    // A name without digits counts as number 1.
    s.splitTrailingNumber(&n, VtStr("joint"));
    EXPECT_EQ(textOf(s), "joint");
    EXPECT_EQ(n, 1);
    s = "a09";
    // The source is the target itself, so it must be read before it is overwritten. "09" is read
    // as decimal, giving 9.
    s.splitTrailingNumber(&n, s);
    EXPECT_EQ(textOf(s), "a");
    EXPECT_EQ(n, 9);
}

TEST(VtStr, CheckedCStrPassesCleanText)
{
    VtStr s("clean");
    EXPECT_STREQ(s.checkedCStr(), "clean");
}

TEST(VtStrLocaleDeathTest, LangUnsetWarnsOnce)
{
    // The child process keeps the changed environment away from other tests. The pattern is
    // anchored at both ends, so a second warning from the repeated setup or from collate() would
    // fail it.
    EXPECT_EXIT(
        {
            unsetenv("LANG");
            VtInitLocale();
            VtInitLocale();
            VtStr("a").collate("b");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^LANG environment variable is not defined!\n$");
}

TEST(VtStrLocaleDeathTest, LanguagePartDecides)
{
    // Nothing stands before the dot here, and LANG is left as it is; the next case has "en_US"
    // there, and LANG becomes "C".
    EXPECT_EXIT(
        {
            setenv("LANG", ".utf8", 1);
            VtInitLocale();
            std::exit(std::string(getenv("LANG")) == ".utf8" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("LANG", "en_US.UTF-8", 1);
            VtInitLocale();
            std::exit(std::string(getenv("LANG")) == "C" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
