// Keyword model files: the header, every section read and written back, the
// reader's order rules and messages.
#include "model/VaModelData.h"
#include "model/VaModel.h"

#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Binary mode keeps line ends as they are, which the byte-for-byte comparisons need. A file that
// cannot be opened gives an empty string instead of an error, so callers check the result for
// emptiness first.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The messages of the stack, innermost first, and the stack cleared.
std::vector<std::string> messages()
{
    std::vector<std::string> out;
    // The walk runs from the top of the stack through next(), and each text goes in at the front,
    // so the top message ends up last. That is why callers take back() for the outermost message.
    // A second call returns nothing new, so a test that needs the list twice has to keep it.
    for (const VtMessage* m = vtMessages.top(); m; m = m->next()) out.insert(out.begin(), m->text().c_str());
    vtMessages.clear();
    return out;
}

// Matches a whole message text at any depth of the chain. Use it where the enclosing sections may
// have put their own messages on top of the one looked for.
bool hasMessage(const std::vector<std::string>& list, const std::string& text)
{
    for (const std::string& m : list)
        if (m == text) return true;
    return false;
}

std::string joined(const std::vector<std::string>& list)
{
    std::string s;
    for (const std::string& m : list) s += m + " | ";
    return s;
}

// Parses a file body (after the header) without joining texture paths.
bool parse(VaModelData& data, const std::string& body)
{
    // Cleared first, so that the returned result and a messages() call after it speak of this body
    // alone.
    vtMessages.clear();
    std::istringstream in(body);
    data.readSections(in, VtStr(), nullptr);
    // Only an error on top counts as failure. A body that merely raised warnings returns true and
    // leaves them on the stack for the test to look at.
    return !vtMessages.topIsError();
}

// Goes through the full write, header included, so the result can be compared with a whole file
// but must lose its header before it goes to parse(). Refused data gives an empty string.
std::string written(const VaModelData& data)
{
    std::ostringstream out;
    data.write(out);
    return out.str();
}

// Only its length matters to the tests: it is cut from the front of written text, because parse()
// starts after the header.
const char* const header = "Vek Graphic Model File\nv2.00\n";

}  // namespace

TEST(VaKeywordFile, ExampleReadsAndWritesBackByteForByte)
{
    std::string text = fileText(fenwix_test::testdataPath("kw_example.mdl"));
    ASSERT_FALSE(text.empty());
    std::istringstream in(text);
    VaModelData data;
    vtMessages.clear();
    data.readWithHeader(in, VtStr(), VtStr(), true);
    ASSERT_FALSE(vtMessages.topIsError()) << joined(messages());
    // These counts are asserted, not just expected, because the lines that follow index into the
    // arrays.
    ASSERT_EQ(data.bodies.count(), 1);
    EXPECT_EQ(data.bodies[0]->coordinateSystem.translation.y, 40.0f);
    ASSERT_EQ(data.vertexSets.count(), 1);
    EXPECT_EQ(data.vertexSets[0]->effects.blendEffects[0]->sliderIndex, 1);
    // Compares the whole text, so a change in number format, section order, indentation or line
    // ends shows up here even if the data itself is read correctly.
    EXPECT_EQ(written(data), text);
    // Stricter than the check after reading: warnings have to be absent too, not just an error on
    // top.
    EXPECT_FALSE(vtMessages.hasMessages()) << joined(messages());
}

// The first line may be the shorter "Vek Graphic" but may not differ at its end, as "Filer" does.
// The version is compared as a number, so v2, "v 2.00" and v2.00 all pass while 2.01 and 1.30 are
// refused.
TEST(VaKeywordFile, HeaderTable)
{
    struct Case {
        const char* text;
        bool ok;
        const char* message;
    } cases[] = {
        {"Vek Graphic Model File\nv2.00\n", true, ""},
        {"Vek Graphic Model File\nv 2.00\n", true, ""},
        {"Vek Graphic Model File\nv2\n", true, ""},
        {"Vek Graphic\nv2.0\n", true, ""},
        {"Vek Graphic Model File\nv2.01\n", false,
         "Unsupported datafile version 2.01. Application supports version 2.00."},
        {"Vek Graphic Model File\nv1.30\n", false,
         "Unsupported datafile version 1.30. Application supports version 2.00."},
        {"Vek Graphic Model Filer\nv2.00\n", false, "Invalid datafile type."},
        {"Vek Graphic Model File\nx2.00\n", false, "Version identifier not found."},
        {"Vek Graphic Model File\n", false, "Unable to read version identifier."},
        {"Vek Graphic Model File\nvx\n", false, "Unable to read datafile version number."},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        std::istringstream in(c.text);
        // A value no header yields. It shows below that a refused header leaves the caller's
        // variable untouched, even for 2.01, where the number itself could be read.
        float v = -1;
        EXPECT_EQ(VaReadModelDataHeader(in, &v, nullptr), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, 2.0f);
        } else {
            EXPECT_EQ(v, -1.0f);
            EXPECT_EQ(messages().back(), c.message) << c.text;
        }
    }
    // An 80-character first line fails as a read error, not as a wrong file type. This call also
    // passes a null version pointer, which the reader has to accept.
    std::istringstream longLine(std::string(80, 'V') + "\nv2.00\n");
    EXPECT_FALSE(VaReadModelDataHeader(longLine, nullptr, nullptr));
    EXPECT_EQ(messages().back(), "Unable to read from file.");
}

TEST(VaKeywordFile, ReaderRulesGiveTheirMessages)
{
    // Left open on purpose: each case adds its own PARENT_NAME line, or none, and the closing
    // brace. The string a is the finished body, so a + a gives the duplicate name.
    const char* body = "BODY {\nNAME: a\nCOORDINATE_SYSTEM {\nTRANSLATION: 0 0 0\nROTATION: 0 0 0 Z Y X\n}\n";
    std::string a = std::string(body) + "PARENT_NAME: GLOBAL\n}\n";
    // An empty message means the text must be accepted. Some pairs mark a border: the tag "bodies"
    // may be lower case but the value "external" may not, and a parent may be written "global".
    // Weights refer to vertices from 1, so with one coordinate both 0 and 2 are invalid.
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"bodies: EXTERNAL\n", ""},
        {"BODIES: external\n", "Invalid value for BODIES section."},
        {"BODIES {\n}\n", "Invalid value for BODIES section."},
        {"FOO: 1\n", "Unrecognized key word \"FOO\"."},
        {"COMBINE_VERTEX_NORMALS: maybe\n", "Invalid value for COMBINE_VERTEX_NORMALS."},
        {"UNITS {\nLENGTH: 1 FEET\n}\n", "Unsupported LENGTH units \"FEET\"."},
        {"UNITS {\nANGLE: x DEGREES\n}\n", "Unable to read ANGLE scale factor."},
        {std::string(body) + "PARENT_NAME: b\n}\n", "Body \"a\" specifies an undefined parent body \"b\"."},
        {std::string(body) + "PARENT_NAME: global\n}\n", ""},
        {std::string(body) + "}\n", "No parent specified for body a."},
        {a + a, "Multiple bodies have name \"a\"."},
        {"BODY {\nNAME: a\nID: 2\nCOORDINATE_SYSTEM {\nTRANSLATION: 0 0 0\nROTATION: 0 0 0 Z Y X\n}\n"
         "PARENT_NAME: GLOBAL\n}\nBODY {\nNAME: b\nID: 2\nCOORDINATE_SYSTEM {\nTRANSLATION: 0 0 0\n"
         "ROTATION: 0 0 0 Z Y X\n}\nPARENT_NAME: GLOBAL\n}\n",
         "Multiple bodies have id 2."},
        {"BODY {\nNAME: a\nCOORDINATE_SYSTEM {\nTRANSLATION: 0 0 0\nROTATION: 0 0 0 Z Z X\n}\n"
         "PARENT_NAME: GLOBAL\n}\n",
         "The \"Z\" component of the rotation order is specified more than once in the COORDINATE_SYSTEM section."},
        {"BODY {\nNAME: a\nCOORDINATE_SYSTEM {\nTRANSLATION: 0 0 0\nROTATION: 0 0 0 Z Y Q\n}\n"
         "PARENT_NAME: GLOBAL\n}\n",
         "The rotation order has not been fully specified."},
        {"BODY {\nNAME: a\nCOORDINATE_SYSTEM {\nTRANSLATION: 0 0 0\n}\nPARENT_NAME: GLOBAL\n}\n",
         "No ROTATION specified in COORDINATE_SYSTEM section."},
        {"BODY {\nNAME: a\nPARENT_NAME: GLOBAL\n}\n", "No COORDINATE_SYSTEM specified in BODY section."},
        {"BODY {\nNAME: a\nWHAT: 1\n}\n", "Unrecognized key word \"WHAT\" in BODY section for body \"a\"."},
        {"MATERIAL {\nNAME: m\n}\nMATERIAL {\nNAME: m\n}\n", "Multiple materials have name \"m\"."},
        {"MATERIAL {\nNAME: m\nTEXTURE {\nNAME: t.png\nTYPE: SPHERE\n}\n}\n",
         "Invalid value for TYPE in TEXTURE section."},
        {"MATERIAL {\nDIFFUSE: 1 1\n}\n", "Unable to read value for DIFFUSE."},
        {"INCLUDE {\nFILE_NAME: x.mdl\n}\n" + a, "BODY cannot occur after an INCLUDE section."},
        {"SLIDER_GROUP {\nNAME: g\nSLIDERS {\na b\n}\n}\n", "Invalid slider name."},
        {"VERTICES {\nNAME: v\nCOORDINATES {\n0 0 0\n\n}\n}\n", "Invalid float value."},
        {"VERTICES {\nNAME: v\nCOORDINATES {\n3.4e38 -3.4e38 1e-40\n}\n}\n", ""},
        {"VERTICES {\nNAME: v\n\nCOORDINATES {\n0 0 0\n}\n}\n", "No ':' or '{' following tag ''."},
        {"VERTICES {\nNAME: v\nEFFECTS {\nBLEND {\nSLIDER_GROUP: g\nSLIDER_NAME: s\nVECTORS {\n1 0 0 1\n}\n}\n}\n}\n",
         "Invalid SLIDER_GROUP 'g' specified."},
        {"VERTICES {\nNAME: v\nCOORDINATES {\n0 0 0\n}\nEFFECTS {\nFLEX {\nWEIGHTS {\n0.5 0\n}\n}\n}\n}\n",
         "Invalid vertex index (0) in WEIGHTS section."},
        {"VERTICES {\nNAME: v\nCOORDINATES {\n0 0 0\n}\nEFFECTS {\nFLEX {\nWEIGHTS {\n0.5 2\n}\n}\n}\n}\n",
         "Invalid vertex index (2) in WEIGHTS section."},
        {"VERTICES {\nNAME: v w\n}\n", "Names cannot contain spaces."},
    };
    for (const Case& c : cases) {
        // Fresh data for each case, since names and ids left from an earlier body would raise the
        // duplicate messages.
        VaModelData data;
        bool ok = parse(data, c.text);
        std::vector<std::string> got = messages();
        if (*c.message == '\0') {
            EXPECT_TRUE(ok) << c.text << "\n" << joined(got);
        } else {
            EXPECT_FALSE(ok) << c.text;
            // The expected text may be anywhere in the chain, because enclosing sections add their
            // own messages around it. The exact order is tested in
            // MessageChainsReadFromTheCauseOutwards.
            EXPECT_TRUE(hasMessage(got, c.message)) << c.text << "\n" << joined(got);
        }
    }
}

TEST(VaKeywordFile, EndStopsReadingAndCommentsFollowIncludes)
{
    VaModelData data;
    // The last line has neither ':' nor '{' and would be an error if it were read, so success
    // proves that reading stops at END.
    EXPECT_TRUE(parse(data, "COMMENT: x\nEND:\nthis is not a model\n")) << joined(messages());
    // After an INCLUDE, comments and further includes are still allowed, whereas a BODY there is
    // refused, as the reader rules test shows.
    EXPECT_TRUE(parse(data, "INCLUDE {\nFILE_NAME: x\n}\nCOMMENT: ok\nINCLUDE {\nFILE_NAME: y\n}\n"));
    // Counts over both parses into the same data; the first one added no include.
    EXPECT_EQ(data.includes.count(), 2);
}

TEST(VaKeywordFile, SlidersAreSortedAndDeduplicated)
{
    VaModelData data;
    // The second line holds a with trailing spaces. It has to count as the same name as the later
    // plain a, or the group would not end up with three sliders.
    ASSERT_TRUE(parse(data, "SLIDER_GROUP {\nNAME: g\nSLIDERS {\nc\na  \nb\na\n}\n}\n")) << joined(messages());
    const VaMDSliderGroup& g = *data.sliderGroups[0];
    ASSERT_EQ(g.sliders.count(), 3);
    EXPECT_EQ(g.sliders[0], "a");
    EXPECT_EQ(g.sliders[2], "c");
    // c comes first in the file but third after sorting, and its order entry follows the sorted
    // place, 2.
    EXPECT_EQ(g.order[2], 2);
}

TEST(VaKeywordFile, ElementLinesAreCleanedWithWarnings)
{
    // The polygon 3 3 4 5 3 loses the repeated 3 and the closing 3, giving two warnings and 3 4 5.
    // A strip keeps its last 3, since returning to a vertex is legal there. A lone 4 is a
    // duplicate of itself in a polygon but not in a strip; both are degenerate and dropped.
    struct Case {
        const char* block;
        const char* line;
        std::vector<int> kept;  // empty: dropped
        // The number of messages that begin with "Duplicate vertex in", one for each index
        // removed.
        int duplicates;
        bool degenerate;
    } cases[] = {
        {"POLYGONS", "3 3 4 5 3", {3, 4, 5}, 2, false},
        {"POLYGONS", "1 2", {}, 0, true},
        {"LINES", "1 2", {1, 2}, 0, false},
        {"LINES", "1 2 1", {1, 2}, 1, false},
        {"POLYGONS", "4", {}, 1, true},
        {"TRIANGLE_STRIPS", "4", {}, 0, true},
        {"TRIANGLE_STRIPS", "3 4 5 3", {3, 4, 5, 3}, 0, false},
    };
    for (const Case& c : cases) {
        VaModelData data;
        // Five vertices make the indices 1 to 5 valid. The EXTERNAL lines let the geometry name
        // body b and material m without defining them. The blank line after the element is
        // accepted here, unlike one inside COORDINATES.
        std::string text = "VERTICES {\nNAME: v\nCOORDINATES {\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n}\n}\n"
                           "MATERIALS: EXTERNAL\nBODIES: EXTERNAL\nGEOMETRY {\nBODY: b\nVERTICES: v\n"
                           "MATERIAL_GROUP {\nMATERIAL: m\n" +
                           std::string(c.block) + " {\n" + c.line + "\n\n}\n}\n}\n";
        // Cleaning gives warnings only, so the parse must succeed. The streamed messages() runs
        // only when the assertion fails, so on success the stack is still full for the next line.
        ASSERT_TRUE(parse(data, text)) << c.line << "\n" << joined(messages());
        std::vector<std::string> got = messages();
        int duplicates = 0, degenerate = 0;
        for (const std::string& m : got) {
            // find() == 0 tests for a beginning, and the comparison adds 0 or 1 to the count.
            duplicates += m.find("Duplicate vertex in") == 0;
            degenerate += m.find("Degenerate") == 0;
        }
        EXPECT_EQ(duplicates, c.duplicates) << c.line;
        EXPECT_EQ(degenerate > 0, c.degenerate) << c.line;
        const VaMDMaterialGroup& g = *data.geometries[0]->materialGroups[0];
        const VaMDIndexList& list = std::string(c.block) == "POLYGONS" ? g.polygons
                                    : std::string(c.block) == "LINES" ? g.lines
                                                                      : g.triangleStrips;
        // A dropped line must leave no run at all, not a run of length zero.
        if (c.kept.empty()) {
            EXPECT_EQ(list.numRuns(), 0) << c.line;
        } else {
            ASSERT_EQ(list.numRuns(), 1) << c.line;
            // The stored indices are compared as they stand in the file, counted from 1.
            EXPECT_EQ(std::vector<int>(list.run(0), list.run(0) + list.runLength(0)), c.kept) << c.line;
        }
    }
}

TEST(VaKeywordFile, GeometryChecks)
{
    // Three vertices, so index 4 is the first that does not exist. Bodies and materials are
    // external to keep messages about undefined names out of these cases.
    const char* sets = "VERTICES {\nNAME: v\nCOORDINATES {\n0 0 0\n1 0 0\n0 1 0\n}\n}\nBODIES: EXTERNAL\n"
                       "MATERIALS: EXTERNAL\n";
    // Zero is refused in both forms but with different messages: a plain polygon calls it an
    // invalid value, a textured one names the index. The lower-case polygons block passes with
    // vertex 9 although the set has three, so it is not held to the check that POLYGONS gets.
    struct Case {
        const char* geometry;
        const char* message;
    } cases[] = {
        {"POLYGONS {\n1 2 0\n}\n", "Invalid vertex index value."},
        {"POLYGONS {\n1 2 1234567890\n}\n", "Invalid vertex index value."},
        {"POLYGONS {\n1 2 4\n}\n", "A POLYGON references a vertex (4) that does not exist."},
        {"TEXTURED_POLYGONS {\n0/1 2/1 3/1\n}\n", "A TEXTURED_POLYGON references a vertex using an invalid index (0)."},
        {"TEXTURED_POLYGONS {\n1/1 2/1 3/3\n}\n", "Invalid texture coordinate index."},
        {"TEXTURED_TRIANGLE_STRIPS {\n1/1 2/1 3/3\n}\n", "Invalid texture coordinate index."},
        {"TEXTURED_TRIANGLE_STRIPS {\n1/1 2/0 3/1\n}\n", "Invalid texture coordinate index."},
        {"BONES {\n0 0 0 1 1 1\n}\n", ""},
        {"LINE_WIDTH: x\n", "Invalid int value."},
        {"polygons {\n1 2 9\n}\n", ""},
    };
    for (const Case& c : cases) {
        VaModelData data;
        // Two texture coordinates are given, so 3/3 is past the end, and 2/0 is invalid because
        // these indices start at 1 as well.
        std::string text = std::string(sets) + "GEOMETRY {\nBODY: b\nVERTICES: v\nTEXTURE_COORDINATES {\n0 0\n1 0\n}\n"
                           "MATERIAL_GROUP {\nMATERIAL: m\n" + c.geometry + "}\n}\n";
        bool ok = parse(data, text);
        std::vector<std::string> got = messages();
        if (*c.message == '\0')
            EXPECT_TRUE(ok) << c.geometry << joined(got);
        else
            EXPECT_TRUE(!ok && hasMessage(got, c.message)) << c.geometry << joined(got);
    }
    VaModelData data;
    EXPECT_FALSE(parse(data, "GEOMETRY {\nBODY: b\nMATERIAL_GROUP {\nPOLYGONS {\n1 2 3\n}\n}\n}\n"));
    EXPECT_TRUE(hasMessage(messages(), "GEOMETRY contains non-bone elements but has no VERTICES specification."));
    // Without BODIES: EXTERNAL a geometry has to name a body that the data defines.
    EXPECT_FALSE(parse(data, "GEOMETRY {\nBODY: nobody\n}\n"));
    EXPECT_TRUE(hasMessage(messages(), "A GEOMETRY section specifies an undefined body name (nobody)."));
}

TEST(VaKeywordFile, TextureCoordinatesAreClamped)
{
    VaModelData data;
    ASSERT_TRUE(parse(data, "BODIES: EXTERNAL\nGEOMETRY {\nBODY: b\nTEXTURE_COORDINATES {\n20000 -10000\n}\n}\n"));
    std::vector<std::string> got = messages();
    // Exactly one message: 20000 is past the limit and is reduced to 10000 with a warning, while
    // -10000 lies on the limit and passes silently. The parse still succeeds.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "Bad value of 20000 specified for texture coordinate.");
    EXPECT_EQ(data.geometries[0]->textureCoordinates[0].s, 10000.0f);
    EXPECT_EQ(data.geometries[0]->textureCoordinates[0].t, -10000.0f);
}

TEST(VaKeywordFile, WriterDefaultsAndFlags)
{
    VaModelData data;
    ASSERT_TRUE(parse(data, "COMBINE_VERTEX_NORMALS: false\nMATERIAL {\nNAME: m\nTEXTURE {\nNAME: t.png\n"
                            "UNIT: 0\n}\n}\n"));
    std::string text = written(data);
    // False has to be written because a missing line reads as true, which the second half of the
    // test shows.
    EXPECT_NE(text.find("COMBINE_VERTEX_NORMALS: false\n"), std::string::npos);
    // The file gave UNIT: 0, yet no UNIT line is written. Read back, the texture therefore has the
    // default unit, -1.
    EXPECT_EQ(text.find("UNIT:"), std::string::npos);
    data.combineVertexNormals = true;
    EXPECT_EQ(written(data).find("COMBINE_VERTEX_NORMALS"), std::string::npos);
    VaModelData back;
    // The written text starts with the header, which parse() does not expect, so as many
    // characters as the header has are cut off.
    ASSERT_TRUE(parse(back, written(data).substr(std::string(header).size())));
    EXPECT_TRUE(back.combineVertexNormals);
    EXPECT_EQ(back.materials[0]->textures[0].unit, -1);
}

// Passes by getting to its end: no result of a damaged file is compared, so only a crash, or a
// check built into the program, can fail it.
TEST(VaKeywordFile, DamagedFilesGiveErrorsNotCrashes)
{
    std::string text = fileText(fenwix_test::testdataPath("kw_example.mdl"));
    ASSERT_FALSE(text.empty());
    // A fixed seed makes every run produce the same damage, so a failing round can be repeated.
    unsigned seed = 12345;
    auto next = [&]() {
        // A linear congruential generator that relies on the defined wraparound of unsigned
        // arithmetic. Its lowest bits repeat after short periods, so they are shifted out before
        // the callers take small remainders.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    // Mostly characters with a meaning in the format, so that edits tend to hit braces, tags,
    // indices and line ends. The uses below take sizeof minus one to leave out the terminating
    // null.
    const char alphabet[] = "{}:/ \n0123456789-#\\\tXYZ";
    for (int round = 0; round < 600; ++round) {
        std::string damaged = text;
        int edits = 1 + int(next() % 4);
        for (int e = 0; e < edits; ++e) {
            // The position is always inside the string, which erase, insert and the index need.
            // The remainder also needs a size above zero, which the check at the end of the loop
            // keeps up.
            size_t at = next() % damaged.size();
            switch (next() % 4) {
            case 0: damaged.erase(at, 1 + next() % 8); break;
            case 1: damaged.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]); break;
            case 2: damaged[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
            // Cuts the file off at this position, as an interrupted copy would; position 0 leaves
            // nothing.
            default: damaged.resize(at); break;
            }
            // Both erasing and cutting can empty the string, and the next edit would then divide
            // by zero.
            if (damaged.empty()) damaged = "V";
        }
        vtMessages.clear();
        std::istringstream in(damaged);
        VaModelData data;
        data.readWithHeader(in, VtStr(), VtStr(), true);
        // Damage that still reads without error has to survive writing and conversion to a model
        // too, since odd but accepted data reaches those steps.
        if (!vtMessages.topIsError()) {
            std::ostringstream out;
            data.write(out);
            VaModel model;
            data.toModel(model);
        }
    }
    // Leftover messages from the last round must not reach a later test.
    vtMessages.clear();
}

TEST(VaKeywordFile, MessageChainsReadFromTheCauseOutwards)
{
    // The tails fix the order and wording of the whole chain. Positions in messages count from 1:
    // a nan in the second line of COORDINATES is vertex 2. Text that is no number, such as x,
    // stops earlier and names no coordinate, while -1e39 is below the float range and is refused
    // as not finite.
    struct Case {
        const char* text;
        std::vector<std::string> tail;  // the last messages, innermost first
    } cases[] = {
        {"BODY {\nNAME: a\nCOORDINATE_SYSTEM {\nTRANSLATION: 0 x 0\nROTATION: 0 0 0 Z Y X\n}\nPARENT_NAME: GLOBAL\n}\n",
         {"Unable to read value for TRANSLATION.", "Unable to read COORDINATE_SYSTEM section for body \"a\".",
          "Unable to read BODY section."}},
        {"VERTICES {\nNAME: v\nCOORDINATES {\n0 0 x\n}\n}\n",
         {"Invalid float value.", "Unable to read COORDINATES section.", "Unable to read \"v\" VERTICES section."}},
        // The number reader takes these (a value past the float range as an
        // infinity); no vertex can be there.
        {"VERTICES {\nNAME: v\nCOORDINATES {\ninf 0 0\n}\n}\n",
         {"Invalid floating point value.", "Invalid X coordinate of vertex 1.", "Unable to read COORDINATES section.",
          "Unable to read \"v\" VERTICES section."}},
        {"VERTICES {\nNAME: v\nCOORDINATES {\n0 0 0\n0 nan 0\n}\n}\n",
         {"Invalid floating point value.", "Invalid Y coordinate of vertex 2.", "Unable to read COORDINATES section.",
          "Unable to read \"v\" VERTICES section."}},
        {"VERTICES {\nNAME: v\nCOORDINATES {\n0 0 0\n1 1 1\n0 0 -1e39\n}\n}\n",
         {"Invalid floating point value.", "Invalid Z coordinate of vertex 3.", "Unable to read COORDINATES section.",
          "Unable to read \"v\" VERTICES section."}},
        {"SLIDER_GROUP {\nNAME: g\nSLIDERS {\ns\n}\n}\nVERTICES {\nNAME: v\nCOORDINATES {\n0 0 0\n}\n"
         "EFFECTS {\nBLEND {\nSLIDER_GROUP: g\nSLIDER_NAME: s\nVECTORS {\n1 0 0 1\n0 -INF 0 1\n}\n}\n}\n}\n",
         {"Invalid floating point value.", "Invalid Y component of vector 2.", "Unable to read VECTORS section.",
          "Unable to read BLEND section.", "Unable to read EFFECTS section.",
          "Unable to read \"v\" VERTICES section."}},
        {"SLIDER_GROUP {\nSLIDERS {\na b\n}\n}\n",
         {"Invalid slider name.", "Unable to read SLIDERS section.", "Unable to read SLIDER_GROUP section."}},
        {"MATERIAL {\nNAME: m\nTEXTURE {\nUNIT: 1\n}\n}\n",
         {"No NAME specified in TEXTURE section.", "Unable to read TEXTURE section.", "Unable to read MATERIAL section."}},
        {"GEOMETRY {\nBODY: b\nMATERIAL_GROUP {\nMATERIAL: none\n}\n}\n",
         {"Non-existant material 'none' specified in MATERIAL_GROUP section.", "Unable to read MATERIAL_GROUP section.",
          "Unable to read GEOMETRY section \"b\"."}},
        {"GEOMETRY {\nBODY: b\nMATERIAL_GROUP {\nLINE_WIDTH: x\n}\n}\n",
         {"Invalid int value.", "Unable to read LINE_WIDTH.", "Unable to read MATERIAL_GROUP section.",
          "Unable to read GEOMETRY section \"b\"."}},
        {"INCLUDE {\nBODY_ID_OFFSET: 1\n}\n", {"No FILE_NAME specified.", "Unable to read INCLUDE section."}},
    };
    for (const Case& c : cases) {
        VaModelData data;
        EXPECT_FALSE(parse(data, c.text)) << c.text;
        std::vector<std::string> got = messages();
        // Has to stop the test here, because the iterator arithmetic below would otherwise start
        // before the beginning of the list.
        ASSERT_GE(got.size(), c.tail.size()) << c.text << joined(got);
        // Compares just the outermost messages, so further ones beneath the cause do not matter.
        std::vector<std::string> last(got.end() - c.tail.size(), got.end());
        EXPECT_EQ(last, c.tail) << c.text << joined(got);
    }
}

// The keyword reader takes no nan or inf back: data holding one is refused
// whole, before the file is opened, naming the section and the item.
TEST(VaKeywordFile, NonFiniteNumbersRefuseTheSaveAndKeepTheFile)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each poke spoils one number of the example file's data. Messages count entries from 1, so
    // coordinates[2] is entry 3. Blend vectors and flex weights are named by the vertex they refer
    // to, not by their place in the list: element 0 stands for vertex 2 and vertex 3 here.
    struct Case {
        std::function<void(VaModelData&)> poke;
        const char* section;
        const char* item;
    } cases[] = {
        {[&](VaModelData& d) { d.angleScale = nan; }, "UNITS", "ANGLE of UNITS"},
        {[&](VaModelData& d) { d.bodies[0]->coordinateSystem.translation.y = inf; }, "BODY",
         "TRANSLATION of body \"hips\""},
        {[&](VaModelData& d) { d.bodies[0]->coordinateSystem.rotation.z = -inf; }, "BODY", "ROTATION of body \"hips\""},
        {[&](VaModelData& d) { d.materials[0]->diffuse[2] = nan; }, "MATERIAL", "DIFFUSE of material \"skin\""},
        {[&](VaModelData& d) { d.materials[0]->alpha = inf; }, "MATERIAL", "ALPHA of material \"skin\""},
        {[&](VaModelData& d) { d.vertexSets[0]->coordinates[2].x = nan; }, "VERTICES",
         "COORDINATES entry 3 of vertices \"hips_vertices\""},
        {[&](VaModelData& d) { d.vertexSets[0]->effects.blendEffects[0]->vectors[0].y = inf; }, "VERTICES",
         "BLEND vector of vertex 2 of vertices \"hips_vertices\""},
        {[&](VaModelData& d) { d.vertexSets[0]->effects.flexEffects[0]->weights[0].weight = nan; }, "VERTICES",
         "FLEX weight of vertex 3 of vertices \"hips_vertices\""},
        {[&](VaModelData& d) { d.geometries[0]->textureCoordinates[1].t = -inf; }, "GEOMETRY",
         "TEXTURE_COORDINATES entry 2 of the geometry of body \"hips\""},
        {[&](VaModelData& d) {
             VaMDBone bone;
             bone.second.z = nan;
             // Reported as entry 1, so the example's first material group must have no bones of
             // its own.
             d.geometries[0]->materialGroups[0]->bones.append(bone);
         },
         "GEOMETRY", "BONES entry 1 of the geometry of body \"hips\""},
    };
    std::string text = fileText(fenwix_test::testdataPath("kw_example.mdl"));
    VaModelData example;
    {
        std::istringstream in(text);
        vtMessages.clear();
        example.readWithHeader(in, VtStr(), VtStr(), true);
        ASSERT_FALSE(vtMessages.topIsError()) << joined(messages());
    }
    // The process id keeps test runs going on at the same time from using each other's files.
    const std::string stem = std::string(FENWIX_BINARY_DIR) + "/keyword_test_" + std::to_string(getpid());
    std::string path = stem + "_kept.mdl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The temporary stream closes at the end of this statement, so the old contents are on
        // disk before save() is tried.
        std::ofstream(path) << "earlier contents\n";
        // Each poke works on its own copy, reached through the pointers of the arrays. The copy
        // has to be deep, or the nan would also reach the example, which is saved at the end and
        // compared with the file.
        VaModelData d(example);
        c.poke(d);
        vtMessages.clear();
        d.save(path.c_str());
        std::vector<std::string> got = messages();
        // One message for the number, one for its section and one for the file, with nothing else.
        ASSERT_EQ(got.size(), 3u) << joined(got);
        // rfind with position 0 tests for a beginning. The printed value after it is left open, as
        // it differs between nan and the infinities.
        EXPECT_EQ(got[0].rfind("Invalid floating point value (", 0), 0u) << got[0];
        EXPECT_NE(got[0].find(std::string(") in ") + c.item + "."), std::string::npos) << got[0];
        EXPECT_EQ(got[1], std::string("Unable to write ") + c.section + " section.");
        EXPECT_EQ(got[2], "Unable to write '" + path + "'.");
        EXPECT_EQ(fileText(path), "earlier contents\n");
        // Written to a stream, nothing at all comes out.
        EXPECT_EQ(written(d), "");
        // One fewer than through save(): the message naming the path has no place when writing to
        // a stream.
        EXPECT_EQ(messages().size(), 2u);
    }

    // The same data without the bad value saves and reads back as it was.
    vtMessages.clear();
    example.save(path.c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << joined(messages());
    // Shows both that the refusals left the example unchanged and that a good save replaces the
    // old contents completely.
    EXPECT_EQ(fileText(path), text);

    // A model whose vertex is nan is refused through the model's own save,
    // and no file appears.
    VaModel model;
    model.load(fenwix_test::testdataPath("full_v1.mdl").c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << joined(messages());
    model.polygonList[0]->vertexArray[1].y = nan;
    std::string fresh = stem + "_fresh.mdl";
    model.saveVersion2(fresh.c_str());
    std::vector<std::string> got = messages();
    // Loading may leave warnings of its own beneath, so only the last three messages are checked.
    ASSERT_GE(got.size(), 3u) << joined(got);
    EXPECT_EQ(got.back(), "Unable to write '" + fresh + "'.");
    EXPECT_EQ(got[got.size() - 2], "Unable to write VERTICES section.");
    EXPECT_EQ(got[got.size() - 3].rfind("Invalid floating point value (nan) in COORDINATES entry ", 0), 0u)
        << got[got.size() - 3];
    // access() returns 0 for an existing file, so any other value means the refused save created
    // none.
    EXPECT_NE(access(fresh.c_str(), F_OK), 0);
    std::remove(path.c_str());
    std::remove(fresh.c_str());
}

namespace {

// A stream buffer that takes limit characters, then fails.
class LimitedBuffer : public std::streambuf {
public:
    explicit LimitedBuffer(std::size_t l) : limit(l) {}
    std::string text;

protected:
    // No put area is ever set, so single characters come here directly and nothing waits in a
    // buffer. An eof argument carries no character and is answered with success. Returning eof for
    // a real character makes the stream set its bad state.
    int overflow(int c) override
    {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        if (text.size() >= limit) return traits_type::eof();
        text += char(c);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // Takes the part that still fits: with a limit of 10 and 8 characters held, a piece of 5
        // gives 2. The short count tells the stream that the write failed. The inner min keeps the
        // unsigned subtraction from wrapping.
        std::size_t k = std::min(std::size_t(n), limit - std::min(limit, text.size()));
        text.append(s, k);
        return std::streamsize(k);
    }

private:
    // The total number of characters accepted over the buffer's life; npos means no limit in
    // practice.
    std::size_t limit;
};

// Many vertex sets and geometries, most small, some large: with and without
// flex effects, a set with a blend effect of a missing slider group (its
// writing warns), geometries of several groups, bone-only groups, every
// element kind and texture coordinates. The small ones are large enough
// that most runs of them are made on threads, and the last run of vertex
// sets too small for that.
void fillManySections(VaModelData& data)
{
    for (int i = 0; i < 150; ++i) {
        std::unique_ptr<VaMDVertices> v(new VaMDVertices);
        v->name = VtStr().format("b%d_vertices", i);
        // Set 70 is the large one; the others have 60 to 140 points.
        const int points = i == 70 ? 33000 : 60 + 10 * (i % 9);
        // The values mix fractions without an exact decimal form, negatives and large numbers. Set
        // 2, for example, has y at -1/3 and z going through 0, 3e7 and 6e7, so number formatting
        // is compared as well.
        for (int k = 0; k < points; ++k)
            v->coordinates.add(VtPoint(0.1f * float(k), -1.0f / float(i + 1), 3e7f * float(k % 3)));
        if (i % 3 != 0) {
            VaMDFlexVEffects f;
            f.bodyName = VtStr().format("j%d", i % 5);
            // Weights every second vertex, with indices counted from 1: 1, 3, 5 and so on.
            for (int k = 0; k < points; k += 2) f.weights.add({0.25f + 0.001f * float(k), k + 1});
            v->effects.addFlex(f);
            if (i % 4 == 1) v->effects.addFlex(f);
        }
        if (i == 40 || i == 41) {
            VaMDBlendVEffects b;
            // Set 40 names a group that is never added, which causes the warning; set 41 names
            // faces, added at the end, and its slider 0 is smile. The neighbours thus test writing
            // with and without a message side by side.
            b.sliderGroupName = i == 40 ? "missing" : "faces";
            b.sliderIndex = 0;
            b.vectors.add({1.5f, -2.0f, 0.0f, 1});
            v->effects.addBlend(b);
        }
        // The smart pointer gives up the object only here, when the array receives it.
        data.vertexSets.add(v.release());

        std::unique_ptr<VaMDGeometry> g(new VaMDGeometry);
        g->bodyName = VtStr().format("b%d", i);
        g->verticesName = VtStr().format("b%d_vertices", i);
        for (int k = 0; k < (i % 4) * 3; ++k) g->textureCoordinates.add({0.5f * float(k), 1.0f / float(k + 1)});
        // Geometry 100 is the large one with 12000 runs in each group; the others have 30 to 55.
        const int groups = 1 + i % 3, runs = i == 100 ? 12000 : 30 + 5 * (i % 6);
        for (int m = 0; m < groups; ++m) {
            std::unique_ptr<VaMDMaterialGroup> mg(new VaMDMaterialGroup);
            mg->materialName = VtStr().format("m%d", m);
            if (m == 0 && i % 5 == 0) mg->bones.add({VtPoint(0, 0, 0), VtPoint(1, 2, 3)});
            if (m == 2 && i % 2 == 0) {  // bones only
                g->materialGroups.add(mg.release());
                continue;
            }
            for (int r = 0; r < runs; ++r) {
                const int p[4] = {r + 1, r + 2, r + 3, r + 4};
                const VaMDTVertexIndex t[3] = {{r + 1, 1}, {r + 2, 2}, {r + 3, 3}};
                // Alternates triangles and quads: run 0 is 1 2 3, run 1 is 2 3 4 5.
                mg->polygons.addRun(p, 3 + r % 2);
                // Odd sections have 3 or 9 texture coordinates, so the texture indices 1 to 3
                // exist for them.
                if (i % 2) mg->texturedPolygons.addRun(t, 3);
                if (i % 3 == 1) mg->triangleStrips.addRun(p, 4);
                if (i % 5 == 2) mg->texturedTriangleStrips.addRun(t, 3);
                if (i % 7 == 3) mg->lines.addRun(p, 2);
            }
            g->materialGroups.add(mg.release());
        }
        data.geometries.add(g.release());
    }
    std::unique_ptr<VaMDSliderGroup> faces(new VaMDSliderGroup);
    faces->name = "faces";
    VtDArray<VtStr> names;
    names.add("smile");
    VaMDSliderGroupSetSliders(*faces, names);
    data.sliderGroups.add(faces.release());
}

// What reached the buffer and what was reported, kept together because the two ways of writing
// have to agree in both.
struct SectionsText {
    std::string text;
    std::vector<std::string> messages;
};

// The sections written into a buffer of limit characters; plain: through a
// stream flag that changes no decimal text but has every piece inserted by
// the stream, section by section as it goes.
SectionsText sectionsWritten(const VaModelData& data, std::size_t limit, bool plain)
{
    LimitedBuffer buffer(limit);
    std::ostream os(&buffer);
    if (plain) os.setf(std::ios::showbase);
    vtMessages.clear();
    data.writeSections(os, nullptr);
    return {buffer.text, messages()};
}

}  // namespace

TEST(VaKeywordFile, SmallSectionsMadeAheadGiveTheTextAndMessagesOfThePlainWriting)
{
    for (bool external : {false, true}) {
        VaModelData data;
        fillManySections(data);
        data.bodiesExternal = external;
        const SectionsText plain = sectionsWritten(data, std::string::npos, true);
        const SectionsText ahead = sectionsWritten(data, std::string::npos, false);
        // Guards against a test that passes on little data: both texts being short or empty would
        // also be equal.
        EXPECT_GT(plain.text.size(), 500000u);
        EXPECT_EQ(ahead.text, plain.text);
        EXPECT_EQ(ahead.messages, plain.messages);
        EXPECT_TRUE(hasMessage(ahead.messages, "A BLEND effect of the slider group 'missing' was left out: the "
                                               "group or its slider is missing."))
            << joined(ahead.messages);
        // The failing streams are tried with defined bodies only; the external form is compared on
        // complete output.
        if (external) continue;
        // A stream failing anywhere: in a small section's effects, its
        // coordinates, a material group, between groups, in a large one.
        std::vector<std::size_t> limits;
        // The first place of each text in the complete output becomes a limit, so the buffer
        // refuses the character right there, and in a second try 300 characters later, inside the
        // section that follows.
        for (const char* at : {"b40_vertices", "b41_vertices", "EFFECTS {", "MATERIAL_GROUP", "b70_vertices",
                               "BODY: b100\n", "BODY: b149\n"}) {
            std::size_t p = plain.text.find(at);
            ASSERT_NE(p, std::string::npos) << at;
            for (std::size_t d : {0, 300}) limits.push_back(p + d);
        }
        // Adds failures spread evenly over the output, starting with limit 0, where not even the
        // first character is accepted.
        for (std::size_t p = 0; p < plain.text.size(); p += plain.text.size() / 4) limits.push_back(p);
        // Refuses only the very last character, so that a failure right at the end is still
        // reported alike.
        limits.push_back(plain.text.size() - 1);
        for (std::size_t limit : limits) {
            // The same data and limit go through both ways. The accepted text has to end at the
            // same character, and the messages have to name the same section, even if later
            // sections were already made when the stream failed.
            const SectionsText a = sectionsWritten(data, limit, false), b = sectionsWritten(data, limit, true);
            EXPECT_EQ(a.text, b.text) << limit;
            EXPECT_EQ(a.messages, b.messages) << limit << ": " << joined(a.messages) << " / " << joined(b.messages);
        }
    }
}
