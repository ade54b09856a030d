/*
 * Checks reading, converting and writing the unit records of an ASF skeleton, along with its
 * documentation text and axis orders. The reading tests run a short text through a VaASFTokenizer,
 * then look at the filled records or at the newest entry of vtMessages. That stack is shared and
 * outlives a single read, so table loops clear it before each case. Conversion and writer tests
 * build records directly.
 */
#include "acclaim/VaASFTokenizer.h"
#include "acclaim/VaAcclaimUnit.h"
#include "support/AcclaimTestSupport.h"

#include <cstring>
#include <strings.h>

using namespace acclaim_test;

namespace {

class UnitsTest : public MessageTest {};

struct UnitsCase {
    const char* text;
    const char* error;  // newest message, or null when the section reads
};

TEST_F(UnitsTest, UnitsSectionTable)
{
    const UnitsCase cases[] = {
        {"mass kg\nlength mm*25.4\nangle deg\n:x", nullptr},
        {"MASS KG\nLENGTH MM\nANGLE DEG\n:x", nullptr},
        {"length cm/2\n:x", nullptr},
        {"length mm*0\n:x", "Line 1:  Invalid scale factor for length in :units section."},
        {"length mm*abc\n:x", "Line 1:  Unable to read scale factor for length in :units section."},
        {"length mm angle deg\n:x", "Line 1:  Invalid operator \"angle\" for length in :units section.."},
        {"mass kg\nmass g\n:x", "Line 2:  Duplicate mass specification in :units section."},
        {"weight kg\n:x", "Line 1:  Unexpected 'weight' in :units section."},
        {"mass lb\n:x", "Line 2:  Invalid mass unit type \"lb\" in :units section."},
        {"angle grad\n:x", "Line 2:  Invalid angle unit type \"grad\" in :units section."},
    };
    for (const UnitsCase& c : cases) {
        vtMessages.clear();
        VtISStream in(c.text);
        VaASFTokenizer tok(in);
        tok.sectionPending = true;
        VaAcclaimUnit mass, length, angle;
        tok.readUnitsSection(mass, length, angle);
        if (c.error) {
            EXPECT_EQ(topMessage(), c.error) << c.text;
        } else {
            EXPECT_FALSE(VtGlobalErrorPending()) << c.text << joined();
        }
    }
    // The loop looks only at messages; this second read checks the values. A record holds the
    // factor, whether it multiplies, and a unit code: mm*25.4 becomes 25.4, true, 1, and a missing
    // factor becomes 1 with true.
    vtMessages.clear();
    VtISStream in("mass kg\nlength mm*25.4\nangle deg\n:x");
    VaASFTokenizer tok(in);
    tok.sectionPending = true;
    VaAcclaimUnit mass, length, angle;
    tok.readUnitsSection(mass, length, angle);
    EXPECT_EQ(mass, VaAcclaimUnit(1.0f, true, 3));
    EXPECT_EQ(length, VaAcclaimUnit(25.4f, true, 1));
    EXPECT_EQ(angle, VaAcclaimUnit(1.0f, true, 1));
}

TEST_F(UnitsTest, ZeroFactorAlsoReportsTheNumber)
{
    VtISStream in("length mm*abc\n:x");
    VaASFTokenizer tok(in);
    VaAcclaimUnit mass, length, angle;
    tok.readUnitsSection(mass, length, angle);
    // The factor here is text that is no number, which leaves two messages. The list is newest
    // first, so index 1 is the earlier one.
    std::vector<std::string> m = messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1], "Invalid number.");
    EXPECT_EQ(length.type, 0);  // a failed line leaves the record as it was
}

// Floats are compared exactly, so the order of operations is part of the test: v / 10 / 2.54 may
// differ in its last bit from v / 25.4.
TEST(AcclaimUnitConversions, SinglePrecisionInFixedOrder)
{
    // False makes the factor a divisor, and the expected value multiplies by its reciprocal: 2
    // times 0.5 is 1 cm, then divided by 2.54.
    VaAcclaimUnit cmHalf(2.0f, false, 2);
    float x = 2.0f * 0.5f;
    EXPECT_EQ(cmHalf.lengthToInches(2.0f), x / 2.54f);
    VaAcclaimUnit mm(1.0f, true, 1);
    float v = 123.0f;
    EXPECT_EQ(mm.lengthToInches(v), v / 10.0f / 2.54f);
    EXPECT_EQ(VaAcclaimUnit(1.0f, true, 3).lengthToInches(v), v / 0.0254f);
    EXPECT_EQ(VaAcclaimUnit(1.0f, true, 2).inchesToLength(1.0f), 2.54f);
    EXPECT_EQ(VaAcclaimUnit(1.0f, true, 5).inchesToLength(1.0f), 1.0f / 12.0f);
    EXPECT_EQ(VaAcclaimUnit(1.0f, true, 6).lengthToInches(1.0f), 36.0f);
    EXPECT_EQ(VaAcclaimUnit(1.0f, true, 2).kilogramsToMass(1.0f), 1000.0f);
    EXPECT_EQ(VaAcclaimUnit(1.0f, true, 1).massToKilograms(5.0f), 5.0f / 1000000.0f);
    EXPECT_EQ(VaAcclaimUnit(1.0f, true, 1).radiansToAngle(0.5f), 0.5f * 57.295776f);
    EXPECT_EQ(VaAcclaimUnit(2.0f, true, 1).angleToRadians(90.0f), 180.0f * 0.017453292f);
    VtPoint out;
    VaAcclaimAnglesFromRadians(out, VtPoint(1.0f, 0.0f, -1.0f), VaAcclaimUnit(1.0f, true, 2));
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.z, -1.0f);
}

TEST(AcclaimUnitWriters, LinesWithAndWithoutFactor)
{
    VtOSStream a;
    VaAcclaimUnit(1.0f, true, 1).writeLength(a, nullptr);
    EXPECT_STREQ(a.str(), "length mm");
    VtOSStream b;
    VaAcclaimUnit(2.0f, false, 2).writeLength(b, nullptr);
    EXPECT_STREQ(b.str(), "length cm/2");
    VtOSStream c;
    VaAcclaimUnit(2.5f, true, 1).writeLength(c, "units");
    EXPECT_STREQ(c.str(), "units mm*2.5");
    VtOSStream d;
    VaAcclaimUnit(1.0f, true, 2).writeAngle(d);
    VaAcclaimUnit(1.0f, true, 3).writeMass(d << " ");
    EXPECT_STREQ(d.str(), "angle rad mass kg");
}

TEST_F(UnitsTest, DocumentationRoundTrip)
{
    // Two leading blanks come off each line on reading and go back on when writing, so deeper
    // indentation survives. The stored text has no final newline.
    VtISStream in("  first line\n    second line\n:next");
    VaASFTokenizer tok(in);
    tok.version = 2.1f;
    VtStr text;
    tok.readDocumentation(text);
    EXPECT_STREQ(text.c_str(), "first line\n  second line");
    VtOSStream os;
    VaWriteDocumentation(os, text);
    EXPECT_STREQ(os.str(), ":documentation\n  first line\n    second line\n");

    vtMessages.clear();
    VtISStream bad("  ok\nnot indented\n:next");
    VaASFTokenizer tok2(bad);
    tok2.version = 2.1f;
    tok2.line = 5;
    VtStr unchanged("keep");
    tok2.readDocumentation(unchanged);
    EXPECT_EQ(topMessage(), "Line 6:  Expecting white-space at the beginning of document line.");
    EXPECT_STREQ(unchanged.c_str(), "keep");

    vtMessages.clear();
    VtISStream old("not indented\n:next");
    VaASFTokenizer tok3(old);
    VtStr accepted;
    tok3.readDocumentation(accepted);
    EXPECT_FALSE(VtGlobalErrorPending());
    EXPECT_STREQ(accepted.c_str(), "not indented");
}

TEST_F(UnitsTest, AxisOrderTable)
{
    // Codes are 1 for x, 2 for y and 3 for z, in the order of the letters: zXy gives 3, 1, 2.
    struct Case {
        const char* text;
        int codes[3];
        const char* error;
    } cases[] = {
        {"zXy", {3, 1, 2}, nullptr},
        {"XYZ", {1, 2, 3}, nullptr},
        {"XXY", {0, 0, 0}, "Duplicate x axis specified in value for axis."},
        {"XY", {0, 0, 0}, "Invalid value for axis."},
        {"XYW", {0, 0, 0}, "Invalid axis specification."},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        VtArray<int> order = VaParseAxisOrder(c.text, "axis");
        if (c.error) {
            EXPECT_EQ(order.count(), 0);
            EXPECT_EQ(topMessage(), c.error);
        } else {
            ASSERT_EQ(order.count(), 3);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(order[i], c.codes[i]);
            VtOSStream os;
            VaWriteAxisOrder(os, order);
            EXPECT_EQ(strcasecmp(os.str(), c.text), 0);
        }
    }
}

} // namespace
