// The OBJ reader and writer: element entries, statements, damaged input,
// free-form curves and surfaces, merging and the written text.
#include "wavefront/tests/support/WFTestSupport.h"

#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"
#include "wavefront/VaWFObject.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <sstream>
#include <streambuf>

using wftest::list;
using wftest::readText;
using wftest::texts;
using wftest::topText;

namespace {

// Short OBJ texts are fed to the reader, and the resulting document and message stack are compared
// with exact expectations. Two parameterised tables cover face entries and free-form statements,
// each putting a fixed block of points before the case text so that indices and line numbers are
// known. The other tests cover plain statements, groups, damaged or endless input, files on disk,
// append, copies and the written text. Message lists are compared newest first, so the general
// failure precedes its cause. Some warnings go to the global vtMessages instead of the stack
// passed in, and the tests that look at it clear it first and again at the end.
const char* const threeVertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n";

// The expected lists hold one-based indices after relative ones are resolved: with three vertices
// read so far, -1 is stored as 3 and -3 as 1. An empty t or n means that the element keeps no such
// list at all, which differs from a 0 entry inside a filled list.
struct FaceCase {
    const char* line;
    std::vector<int> v, t, n;
    std::vector<std::string> messages;  // newest first; empty: read succeeds
    bool ignoreNormals;
};

class FaceEntries : public ::testing::TestWithParam<FaceCase> {};

// The fixed block gives three vertices, three texture vertices and one normal, so 1 to 3 are valid
// for v and t and only 1 for n. A table row that goes beyond these counts is meant to fail.
TEST_P(FaceEntries, ParseResolveAndRangeCheck)
{
    const FaceCase& c = GetParam();
    VaWFObject doc;
    VtMessageStack stack;
    readText(std::string(threeVertices) + c.line, doc, stack, c.ignoreNormals);
    std::vector<std::string> got = texts(stack);
    if (c.messages.empty()) {
        // got[0] is evaluated only when the assertion fails, and then the list has at least one
        // entry.
        ASSERT_TRUE(got.empty()) << got[0];
        ASSERT_EQ(doc.elements.size(), 1u);
        const VaWFElement& e = *doc.elements[0];
        EXPECT_EQ(list(e.vertexIndices), c.v);
        EXPECT_EQ(list(e.textureIndices), c.t);
        EXPECT_EQ(list(e.normalIndices), c.n);
        // vertexCount is held apart from the index list and has to agree with it. For a bare "f"
        // both are 0, yet the element is still added.
        EXPECT_EQ(e.vertexCount, int(c.v.size()));
    } else {
        // Only as many of the newest messages as the case lists are compared; older ones are
        // dropped. If fewer arrived, the list stays short and the comparison fails.
        got.resize(std::min(got.size(), c.messages.size()));
        EXPECT_EQ(got, c.messages);
        EXPECT_TRUE(doc.elements.empty());
    }
}

// The two top messages tell the stages apart: this one stands over an entry that could not be
// parsed, the next over a face that parsed but points at data that does not exist.
const char* const notRead = "Unable to read element.";
const char* const faceGroup = "Unable to read face element from group [ungrouped].";

// Parse errors quote the index as written, while range errors give the zero-based value. "f 1 2 4"
// thus reports 3, and -4 resolves to 3 + 1 - 4 = 0 and is quoted as "-4". The oversized
// 99999999999 is reported as 2147483646, one less than the largest 32-bit int, so it does not wrap
// to a small valid index. Range errors say "coordinate index" for texture and normal indices too:
// with one normal, "1//2" reports 1.
INSTANTIATE_TEST_SUITE_P(
    Table, FaceEntries,
    ::testing::Values(
        FaceCase{"f 1 2 3\n", {1, 2, 3}, {}, {}, {}, false},
        FaceCase{"fo 1 2 3\n", {1, 2, 3}, {}, {}, {}, false},
        FaceCase{"f 1/3 2/2 3/1\n", {1, 2, 3}, {3, 2, 1}, {}, {}, false},
        FaceCase{"f 1//1 2//1 3//1\n", {1, 2, 3}, {}, {1, 1, 1}, {}, false},
        FaceCase{"f 1/1/1 2/2/1 3/3/1\n", {1, 2, 3}, {1, 2, 3}, {1, 1, 1}, {}, false},
        FaceCase{"f -1 -2 -3\n", {3, 2, 1}, {}, {}, {}, false},
        FaceCase{"f -1/-1 -2/-3 1/1\n", {3, 2, 1}, {3, 1, 1}, {}, {}, false},
        // A vertex without a texture index among textured ones holds 0.
        FaceCase{"f 1/1 2 3/3\n", {1, 2, 3}, {1, 0, 3}, {}, {}, false},
        FaceCase{"f 1 2 \\\n3\n", {1, 2, 3}, {}, {}, {}, false},
        FaceCase{"f 1 2 3\r\n", {1, 2, 3}, {}, {}, {}, false},
        FaceCase{"f\n", {}, {}, {}, {}, false},
        // Normals that are not kept are not referenced either.
        FaceCase{"f 1//7 2//7 3//7\n", {1, 2, 3}, {}, {}, {}, true},
        FaceCase{"f 1/x 2 3\n", {}, {}, {}, {notRead, "Error reading element"}, false},
        FaceCase{"f 0 1 2\n", {}, {}, {}, {notRead, "Invalid vertex index \"0\"."}, false},
        FaceCase{"f -4 1 2\n", {}, {}, {}, {notRead, "Invalid vertex index \"-4\"."}, false},
        FaceCase{"f 1/0 2 3\n", {}, {}, {}, {notRead, "Invalid texture index \"0\"."}, false},
        FaceCase{"f 1//-9 2 3\n", {}, {}, {}, {notRead, "Invalid normal index \"-9\"."}, false},
        FaceCase{"f 1 2 x\n", {}, {}, {}, {notRead, "Illegal character 'x' encountered in element entry."}, false},
        FaceCase{"f 1 2 4\n", {}, {}, {},
                 {faceGroup, "Element references coordinate index 3, which does not exist."}, false},
        // Without the blank the two lines join into one number.
        FaceCase{"f 1 2\\\n3\n", {}, {}, {},
                 {faceGroup, "Element references coordinate index 22, which does not exist."}, false},
        FaceCase{"f 1/4 2/1 3/1\n", {}, {}, {},
                 {faceGroup, "Element references coordinate index 3, which does not exist."}, false},
        FaceCase{"f 1//2 2//1 3//1\n", {}, {}, {},
                 {faceGroup, "Element references coordinate index 1, which does not exist."}, false},
        FaceCase{"f 99999999999 1 2\n", {}, {}, {},
                 {faceGroup, "Element references coordinate index 2147483646, which does not exist."}, false},
        FaceCase{"g a b\nf 1 2 9\n", {}, {}, {},
                 {"Unable to read face element from groups a b."}, false}));

TEST(ObjReader, NulInAFaceLineIsRefused)
{
    VaWFObject doc;
    VtMessageStack stack;
    // The length is given explicitly because a string built from the bare literal would end at the
    // embedded NUL, and the reader would see the harmless "f 1 2 ".
    readText(std::string(threeVertices) + std::string("f 1 2 \0 3\n", 11), doc, stack);
    EXPECT_EQ(texts(stack), (std::vector<std::string>{notRead, "Illegal null character encountered in element entry."}));
}

TEST(ObjReader, LinesAreRangeCheckedAndReadAtTheEndOfInput)
{
    VaWFObject doc;
    VtMessageStack stack;
    // The last statement has no newline, so it has to be completed by the end of input itself.
    readText("v 0 0 0\nv 1 1 1\nl 1 2", doc, stack);
    ASSERT_FALSE(stack.hasMessages());
    ASSERT_EQ(doc.elements.size(), 1u);
    EXPECT_EQ(doc.elements[0]->kind, VaWFElement::Line);
    EXPECT_EQ(list(doc.elements[0]->vertexIndices), (std::vector<int>{1, 2}));

    // The same document is used again. It ends with one element although both texts hold a good
    // line from 1 to 2, so the first read's element is not kept beside the new one. The good line
    // survives the failure after it, and index 5 is reported zero-based as 4.
    readText("v 0 0 0\nv 1 1 1\nl 1 \\\n 2\nl 1 5\n", doc, stack);
    EXPECT_EQ(texts(stack), (std::vector<std::string>{"Unable to read line element from group [ungrouped].",
                                                      "Element references coordinate index 4, which does not exist."}));
    ASSERT_EQ(doc.elements.size(), 1u);
    EXPECT_EQ(list(doc.elements[0]->vertexIndices), (std::vector<int>{1, 2}));
}

// ---------------------------------------------------------------- statements

TEST(ObjReader, VertexLines)
{
    VaWFObject doc;
    VtMessageStack stack;
    // Blanks and tabs may be mixed between values, missing coordinates become 0, and a fourth
    // value does not disturb the first three.
    readText("v 1  2\t3\nv 4\nv 1 2 3 4\n", doc, stack);
    ASSERT_FALSE(stack.hasMessages());
    ASSERT_EQ(doc.vertices.size(), 3u);
    EXPECT_EQ(doc.vertices[0].z, 3.0f);
    EXPECT_EQ(doc.vertices[1].x, 4.0f);
    EXPECT_EQ(doc.vertices[1].y, 0.0f);
    EXPECT_EQ(doc.vertices[2].z, 3.0f);

    // The rows cover a statement without values, text that is no number, and nan or inf, which
    // number parsers commonly accept and which must be refused here. The last row shows that parm
    // is a valid keyword only inside a curve or surface body.
    struct Bad {
        const char* text;
        const char* top;
    } bad[] = {{"v\n", "Unable to read vertex."},          {"v x\n", "Unable to read vertex."},
               {"v nan 0 0\n", "Unable to read vertex."},  {"v 1 inf 0\n", "Unable to read vertex."},
               {"vt \n", "Unable to read texture coordinate."}, {"vn 0 0 nan\n", "Unable to read normal."},
               {"vp\n", "Unable to read parameter space vertex."}, {"parm u 0 1\n", "Invalid keyword \"parm\" encountered."}};
    for (const Bad& b : bad) {
        // Without this, a message left by the row before could satisfy the check, as several rows
        // expect the same text.
        stack.clear();
        readText(b.text, doc, stack);
        EXPECT_EQ(topText(stack), b.top) << b.text;
    }
}

// The clamp works per component: x goes from 20000 down to 10000, -0.5 lies within the range, and
// z keeps 30000. The warning for 20000 is still the newest one afterwards, so z raised none.
TEST(ObjReader, TextureValuesAreClampedWithAWarning)
{
    vtMessages.clear();
    VaWFObject doc;
    VtMessageStack stack;
    readText("vt 20000 -0.5 30000\n", doc, stack);
    ASSERT_EQ(doc.textureVertices.size(), 1u);
    EXPECT_EQ(doc.textureVertices[0].x, 10000.0f);
    EXPECT_EQ(doc.textureVertices[0].z, 30000.0f);
    EXPECT_EQ(topText(vtMessages), "Invalid value 20000 for vertex coordinate.");
    EXPECT_TRUE(vtMessages.topIsWarning());
    // vtMessages is shared by the whole program, so what is left in it would be seen by later
    // tests.
    vtMessages.clear();
}

// Values are kept as floats: one that no float holds would be stored as an
// infinity, which the writer would put in a file that no reader takes.
TEST(ObjReader, NumbersBeyondTheFloatRangeAreRefused)
{
    // 1e39 and 1e300 are ordinary doubles, and 3.5e38 lies just above the largest float, about
    // 3.4028235e38. The check therefore has to be made against the float range and not by whether
    // the text parses as a number.
    struct Case {
        const char* text;
        const char* top;
    } cases[] = {
        {"v 1e39 0 0\n", "Unable to read vertex."},   {"v 0 -1e39 0\n", "Unable to read vertex."},
        {"v 0 0 3.5e38\n", "Unable to read vertex."}, {"vt 0.5 1e39\n", "Unable to read texture coordinate."},
        {"vn 1e300 0 0\n", "Unable to read normal."}, {"vp 1e39 0\n", "Unable to read parameter space vertex."}};
    for (const Case& c : cases) {
        VaWFObject doc;
        VtMessageStack stack;
        readText(c.text, doc, stack);
        std::vector<std::string> t = wftest::texts(stack);
        // Stops this test before t[1] is read from a list that is too short.
        ASSERT_GE(t.size(), 2u) << c.text;
        EXPECT_EQ(t[0], c.top) << c.text;
        // The cause below the top message has the same wording for all four statements; only the
        // top one names the kind.
        EXPECT_EQ(t[1], "Unable to read vertex coordinates.") << c.text;
        EXPECT_TRUE(doc.vertices.empty() && doc.textureVertices.empty() && doc.normals.empty()) << c.text;
    }

    // The largest floats and values that round to them still read.
    VaWFObject doc;
    VtMessageStack stack;
    // 3.4028235e38 is slightly above FLT_MAX as a double but rounds to it, so a plain comparison
    // of the double with FLT_MAX would refuse it. 1e-50 is too small for a float and becomes 0
    // without a message.
    readText("v 3.4028234e38 -3.4028235e38 1e-50\n", doc, stack);
    EXPECT_FALSE(stack.hasMessages()) << topText(stack);
    ASSERT_EQ(doc.vertices.size(), 1u);
    EXPECT_EQ(doc.vertices[0].x, FLT_MAX);
    EXPECT_EQ(doc.vertices[0].y, -FLT_MAX);
    EXPECT_EQ(doc.vertices[0].z, 0.0f);
}

// The warning has to be made from the double, before the value is narrowed. With six digits the
// double 12345.65 prints as 12345.6, but the nearest float is 12345.650390625 and would print as
// 12345.7. The second row, -3e38, fits a float, so it is clamped with a warning and not refused.
TEST(ObjReader, TheClampWarningShowsTheValueAsWritten)
{
    struct Case {
        const char* text;
        const char* warning;
    } cases[] = {// As a float 12345.65 would print as 12345.7.
                 {"vt 12345.65 0\n", "Invalid value 12345.6 for vertex coordinate."},
                 {"vt 0 -3e38\n", "Invalid value -3e+38 for vertex coordinate."}};
    for (const Case& c : cases) {
        vtMessages.clear();
        VaWFObject doc;
        VtMessageStack stack;
        readText(c.text, doc, stack);
        EXPECT_FALSE(stack.hasMessages()) << c.text;
        ASSERT_EQ(doc.textureVertices.size(), 1u) << c.text;
        EXPECT_EQ(topText(vtMessages), c.warning);
        EXPECT_TRUE(vtMessages.topIsWarning());
    }
    vtMessages.clear();
}

TEST(ObjReader, GroupsMaterialsAndSkippedLines)
{
    VaWFObject doc;
    VtMessageStack stack;
    // The comment is long and ends in a face with indices that do not exist. If its tail were
    // taken for a new line, the read would fail.
    std::string longComment = "# " + std::string(200, 'x') + " f 9 9 9\n";
    readText(longComment +
                 "g a b\nv 0 0 0\ng\nv 1 0 0\ng c  d\nv 0 1 0\n"
                 "  v 5 5 5\n"
                 "usemtl red extra words\nf 1 2 3\n"
                 "mtllib  lib one.mtl  \nunknown statement\ns 1\no name\n",
             doc, stack);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    ASSERT_EQ(doc.vertices.size(), 3u);  // the indented line is skipped
    EXPECT_EQ(wftest::groupNames(doc.vertices[0].groups), "a b");
    EXPECT_EQ(wftest::groupNames(doc.vertices[1].groups), "[ungrouped]");
    EXPECT_EQ(wftest::groupNames(doc.vertices[2].groups), "c  d");
    std::vector<std::string> names;
    for (const auto& g : doc.groups) names.push_back(g->name.c_str());
    // Groups are listed in order of first appearance, with the default group in front. The two
    // blanks in "g c  d" enclose an empty name, which becomes a group of its own. "o name" adds
    // nothing because the file has g statements.
    EXPECT_EQ(names, (std::vector<std::string>{"[ungrouped]", "a", "b", "c", "", "d"}));
    ASSERT_EQ(doc.elements.size(), 1u);
    // usemtl takes only the first word, whereas mtllib keeps the blank inside its name and drops
    // those around it.
    EXPECT_STREQ(doc.elements[0]->material.c_str(), "red");
    EXPECT_STREQ(doc.materialLibName.c_str(), "lib one.mtl");
    ASSERT_EQ(doc.materialNames.count(), 1);
}

// Gives the names in document order, including the default group. Groups of two documents are
// compared this way because each document has its own group objects and their pointers differ.
std::vector<std::string> documentGroupNames(const VaWFObject& doc)
{
    std::vector<std::string> names;
    for (const auto& g : doc.groups) names.push_back(g->name.c_str());
    return names;
}

// Blender's default export names its objects with o and writes no g: the
// object names are then the groups. A file that has g statements reads as
// if its o lines were not there, also for what came before its first g.
TEST(ObjReader, ObjectNamesAreTheGroupsOfAFileWithoutGroups)
{
    // Vertices, faces and a curve all follow an o line here, since each of them records its groups
    // separately. The last o has no name and leads back to the default group.
    const std::string objects = "o Cube\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                                "o Plane Two\nv 0 0 1\nf 1 2 4\n"
                                "cstype bspline\ndeg 1\ncurv 0 1 1 4\nparm u 0 0 1 1\nend\n"
                                "o\nf 4 2 1\n";
    VaWFObject doc;
    VtMessageStack stack;
    readText(objects, doc, stack);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    // "Plane Two" stays one group with a blank in its name, unlike "g a b", which makes two
    // groups.
    EXPECT_EQ(documentGroupNames(doc), (std::vector<std::string>{"[ungrouped]", "Cube", "Plane Two"}));
    ASSERT_EQ(doc.elements.size(), 3u);
    EXPECT_EQ(wftest::groupNames(doc.elements[0]->groups), "Cube");
    EXPECT_EQ(wftest::groupNames(doc.elements[1]->groups), "Plane Two");
    EXPECT_EQ(wftest::groupNames(doc.elements[2]->groups), "[ungrouped]");
    EXPECT_EQ(wftest::groupNames(doc.vertices[3].groups), "Plane Two");
    ASSERT_EQ(doc.bsplineCurves.size(), 1u);
    EXPECT_EQ(wftest::groupNames(doc.bsplineCurves[0]->controlPoints.groups), "Plane Two");

    // The same with g statements: the o lines change nothing.
    const std::string grouped = "v 9 9 9\ng rest\ncstype bspline\ndeg 1\ncurv 0 1 1 2\nparm u 0 0 1 1\nend\n"
                                "o Late\nf 1 2 3\n";
    // The g statement comes only after all the named objects, so the groups taken from o lines
    // must not remain on what was read before it. The second text also has an object called
    // "[ungrouped]", the same name as the default group, which must not upset that result.
    for (const std::string& withGroups : {objects + grouped, "o Cube\nv 5 5 5\no [ungrouped]\n" + objects + grouped}) {
        std::string plain;
        std::istringstream in(withGroups);
        // Builds the reference text by dropping the o lines. Testing one letter is enough, as no
        // other statement in these texts begins with o.
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, 1, "o") != 0) plain += line + "\n";
        VaWFObject a, b;
        readText(withGroups, a, stack);
        readText(plain, b, stack);
        ASSERT_FALSE(stack.hasMessages()) << topText(stack);
        EXPECT_EQ(documentGroupNames(a), documentGroupNames(b));
        EXPECT_EQ(documentGroupNames(a), (std::vector<std::string>{"[ungrouped]", "rest"}));
        std::string why;
        EXPECT_TRUE(wftest::sameDocument(a, b, &why)) << why;
        for (size_t i = 0; i < a.vertices.size(); ++i)
            EXPECT_EQ(wftest::groupNames(a.vertices[i].groups), wftest::groupNames(b.vertices[i].groups));
        ASSERT_EQ(a.bsplineCurves.size(), 2u);
        // The first curve stands before any g and the second after "g rest". Both must end up
        // where the text without o lines puts them.
        EXPECT_EQ(wftest::groupNames(a.bsplineCurves[0]->controlPoints.groups), "[ungrouped]");
        EXPECT_EQ(wftest::groupNames(a.bsplineCurves[1]->controlPoints.groups), "rest");
    }
}

// A Blender 3.4 export with a NURBS curve whose knots are one short: the
// curve is left out with one warning naming it and its line, and every
// face of the file is read.
TEST(ObjReader, ABSplineWithKnotsThatDoNotFitIsLeftOutOfARealExport)
{
    VaWFObject doc;
    VtMessageStack stack;
    doc.read(fenwix_test::testdataPath("blender34_nurbs_curve.obj").c_str(), &stack, false);
    // Only an error is ruled out here, because one warning is expected; hasMessages would be too
    // strict.
    ASSERT_FALSE(stack.topIsError()) << topText(stack);
    EXPECT_EQ(texts(stack), std::vector<std::string>{"The curv on line 50 in group \"NurbsPath\" has 5 control "
                                                     "points; its degree and knots need 4. It is left out."});
    EXPECT_TRUE(stack.topIsWarning());
    EXPECT_EQ(doc.elements.size(), 7u);
    EXPECT_EQ(doc.vertices.size(), 17u);
    EXPECT_TRUE(doc.bsplineCurves.empty());
    EXPECT_EQ(wftest::groupNames(doc.elements[6]->groups), "NurbsPath");
}

TEST(ObjReader, UsemtlWithoutANameClearsTheMaterialAndKeepsTheNextLine)
{
    vtMessages.clear();
    VaWFObject doc;
    VtMessageStack stack;
    // The blank after usemtl is followed directly by the line end. Skipping blanks must stop
    // there, or the next line's "f" would be taken as the name and the face lost.
    readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\nusemtl \nf 3 2 1\n", doc, stack);
    ASSERT_FALSE(stack.hasMessages());
    ASSERT_EQ(doc.elements.size(), 2u);
    EXPECT_STREQ(doc.elements[0]->material.c_str(), "a");
    EXPECT_TRUE(doc.elements[1]->material.isNull());
    // The complaint goes to the global messages while the stack passed in stays empty, so the read
    // counts as successful.
    EXPECT_EQ(topText(vtMessages), "Unable to read material name.");
    vtMessages.clear();
}

TEST(ObjReader, CrLfReadsAsLf)
{
    std::string lf = "g part\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nusemtl m\nf 1/1 2/1 3/1\nl 1 2\n";
    std::string crlf;
    // Turns each line end into CR LF. A CR that was not removed would stick to the end of names
    // such as "part" and "m" and make the two documents differ.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    VaWFObject a, b;
    VtMessageStack stack;
    readText(lf, a, stack);
    readText(crlf, b, stack);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    std::string why;
    EXPECT_TRUE(wftest::sameDocument(a, b, &why)) << why;
    EXPECT_EQ(wftest::groupNames(b.vertices[0].groups), "part");
}

TEST(ObjReader, EmptyInputIsAnError)
{
    // A bare "g" is treated like a file of comments: it is a known keyword but brings no data.
    for (const char* text : {"", "# only a comment\n\n# another\n", "g\n"}) {
        VaWFObject doc;
        VtMessageStack stack;
        readText(text, doc, stack);
        EXPECT_EQ(topText(stack), "No supported OBJ format keywords encountered.") << text;
    }
}

// An endless statement: the reader stops at its limit instead of storing it.
class EndlessFace : public std::streambuf {
public:
    EndlessFace() : head("v 0 0 0\nf"), at(0) {}
    // Serves one character per call and does not report an end. After the nine characters of head,
    // at is 9 and odd, giving a blank, then 10 gives '1', so the text runs on as "f 1 1 1". A head
    // of even length would yield "f1 1", which is a different keyword.
    int underflow() override
    {
        buffer = at < head.size() ? head[at] : (at % 2 ? ' ' : '1');
        ++at;
        // The one-character read area is used up at once, so the stream comes back here for the
        // next character.
        setg(&buffer, &buffer, &buffer + 1);
        // The cast keeps a character with a negative value from being mistaken for the end-of-file
        // result.
        return (unsigned char)buffer;
    }
    std::string head;
    size_t at;
    // Has to be a member, because the read area still points at it after underflow has returned.
    char buffer;
};

TEST(ObjReader, AnEndlessLineIsAnError)
{
    EndlessFace source;
    std::istream in(&source);
    VaWFObject doc;
    VtMessageStack stack;
    doc.readStream(in, &stack, false);
    // The source has no end, so the test finishes only if the limit stops the reading. Vertex 1
    // exists, which leaves the length as the sole cause of failure.
    EXPECT_EQ(texts(stack), (std::vector<std::string>{notRead, "Line longer than 16777216 characters."}));
    EXPECT_TRUE(doc.elements.empty());
}

TEST(ObjReader, ReadOfMissingAndCompressedFiles)
{
    VaWFObject doc;
    VtMessageStack stack;
    doc.read("/nonexistent/none.obj", &stack, false);
    EXPECT_EQ(topText(stack), "Unable to read '/nonexistent/none.obj'.");

    wftest::TempDir dir;
    dir.write("cube.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // gzip replaces cube.obj with cube.obj.gz. The read below still asks for the plain name, so it
    // succeeds only if the reader finds the compressed file by itself.
    std::string command = "gzip -9 '" + dir.file("cube.obj") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    stack.clear();
    doc.read(dir.file("cube.obj").c_str(), &stack, false);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    EXPECT_EQ(doc.elements.size(), 1u);
}

// ---------------------------------------------------------------- free-form

struct FreeFormCase {
    const char* text;
    const char* top;  // null: success
    // The counts are checked for failing cases too. A curve left out with a warning does not stop
    // the read, so a case can expect both a message and a curve that follows it.
    int bsplines, beziers, surfaces;
};

class FreeForm : public ::testing::TestWithParam<FreeFormCase> {};

const char* const fourPoints = "v 0 0 0\nv 1 0 0\nv 2 1 0\nv 3 0 0\nvp 0.5\nvp 0.7\n";

TEST_P(FreeForm, Statements)
{
    const FreeFormCase& c = GetParam();
    VaWFObject doc;
    VtMessageStack stack;
    readText(std::string(fourPoints) + c.text, doc, stack);
    if (c.top) {
        EXPECT_EQ(topText(stack), c.top);
    } else {
        EXPECT_FALSE(stack.hasMessages()) << topText(stack);
    }
    EXPECT_EQ(int(doc.bsplineCurves.size()), c.bsplines);
    EXPECT_EQ(int(doc.bezierCurves.size()), c.beziers);
    EXPECT_EQ(int(doc.surfaces.size()), c.surfaces);
}

// A B-spline fits when its points number knots - degree - 1, multiplied over both directions for a
// surface. Degree 3 with 8 knots needs 4 points; degree 1 with 4 knots needs 2, so 3 are too many;
// a surface with 4 knots each way needs 2 * 2 = 4. Misfits and decreasing knots give a warning,
// whereas bad indices, nan or a wrong parm direction end in "Unable to read". A taylor curve is
// read without a message and not stored.
INSTANTIATE_TEST_SUITE_P(
    Table, FreeForm,
    ::testing::Values(
        FreeFormCase{"cstype rat bspline\ndeg 3\ncurv 0 1 1 2 3 4\nparm u 0 0 0 0 1 1 1 1\nend\n", nullptr, 1, 0, 0},
        FreeFormCase{"cstype bezier\ndeg 3\ncurv 0 1 1 2 3 4\nparm u 0 1\nend\n", nullptr, 0, 1, 0},
        FreeFormCase{"cstype taylor\ndeg 3\ncurv 0 1 1 2 3 4\nparm u 0 1\nend\n", nullptr, 0, 0, 0},
        FreeFormCase{"deg 3\ncurv 0 1 1 2 3 4\nparm u 0 0 0 0 1 1 1 1\nend\n",
                     "A curv is specified before cstype defined.", 0, 0, 0},
        FreeFormCase{"cstype bspline\ncurv 0 1 1 2\nparm u 0 0 1 1\nend\n", "No deg specified for curv.", 0, 0, 0},
        FreeFormCase{"cstype bspline\ndeg 3 3\ncurv 0 1 1 2 3 4\nparm u 0 0 0 0 1 1 1 1\nend\n",
                     "Expecting 1 deg value for curv.", 0, 0, 0},
        FreeFormCase{"cstype bspline\ndeg 3\nsurf 0 1 0 1 1 2 3 4\nparm u 0 0 1 1\nend\n",
                     "Expecting 2 deg values for surf.", 0, 0, 0},
        FreeFormCase{"cstype bspline\ndeg 1 1\nsurf 0 1 0 1 1 2 3 4\nparm u 0 0 1 1\nparm v 0 0 1 1\nparm w 5\n"
                     "trim 0 1 1\nend\n",
                     nullptr, 0, 0, 1},
        FreeFormCase{"cstype bspline\ndeg 1\ncurv 0 1 1 2\nparm w 0 1\nend\n", "Unable to read curve.", 0, 0, 0},
        FreeFormCase{"cstype bspline\ndeg 1\ncurv 0 1 1 2\ntrim 0 1 1\nend\n", "Unable to read curve.", 0, 0, 0},
        FreeFormCase{"cstype bspline\ndeg 1\ncurv2 -1 -2\nsp -1\nparm u 0 0 1 1\nend\n", nullptr, 1, 0, 0},
        FreeFormCase{"cstype bspline\ndeg 1\ncurv2 1 2\nsp 3\nend\n", "Unable to read curv2.", 0, 0, 0},
        FreeFormCase{"cstype bspline\ndeg 1\ncurv 0 1 1 9\nparm u 0 0 1 1\nend\n", "Unable to read curve.", 0, 0, 0},
        // A B-spline whose knots do not fit is left out with a warning
        // naming its line; what follows it still reads.
        FreeFormCase{"cstype bspline\ndeg 1\ncurv 0 1 1 2 3\nparm u 0 0 1 1\nend\n",
                     "The curv on line 9 has 3 control points; its degree and knots need 2. It is left out.", 0, 0, 0},
        FreeFormCase{"cstype bspline\ndeg 3\ncurv 0 1 1 2 3 4\nparm u 0 1 1\nend\n",
                     "The curv on line 9 has 3 knots; its degree 3 needs more than 4. It is left out.", 0, 0, 0},
        FreeFormCase{"cstype bspline\ndeg 1\ncurv 0 1 1 2\nparm u 1 0 1 1\nend\n",
                     "The knots of the curv on line 9 decrease. It is left out.", 0, 0, 0},
        FreeFormCase{"g wire\ncstype bspline\ndeg 1\ncurv2 -1 -2\nparm u 0 0 1\nend\n"
                     "cstype bspline\ndeg 1\ncurv 0 1 1 2\nparm u 0 0 1 1\nend\n",
                     "The curv2 on line 10 in group \"wire\" has 2 control points; its degree and knots need 1. It "
                     "is left out.",
                     1, 0, 0},
        FreeFormCase{"cstype bspline\ndeg 1 1\nsurf 0 1 0 1 1 2 3 4\nparm u 0 0 1 1\nparm v 0 1\nend\n"
                     "cstype bspline\ndeg 1 1\nsurf 0 1 0 1 1 2 3 4\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n",
                     "The surf on line 9 has 2 knots; its degree 1 needs more than 2. It is left out.", 0, 0, 1},
        FreeFormCase{"cstype bspline\ndeg 1 1\n\\\nsurf 0 1 0 1 1 2 3 4 \\\n 4\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n",
                     "The surf on line 10 has 5 control points; its degree and knots need 4. It is left out.", 0, 0, 0},
        FreeFormCase{"cstype bspline\ndeg 1\ncurv 0 1 1 2\nparm u 0 0 nan 1\nend\n", "Unable to read curve.", 0, 0, 0},
        FreeFormCase{"cstype bspline\ndeg x\n", "Unable to read deg value.", 0, 0, 0},
        // Blank and comment lines inside a body are allowed.
        FreeFormCase{"cstype bspline\ndeg 1\ncurv 0 1 1 \\\n 2\n\n# knots\nparm u 0 0 \\\n 1 1\nend\n", nullptr, 1, 0,
                     0}));

// The line named in the warning is the curve statement's wherever it lies in
// a long file, also where the reader's input is refilled around it.
TEST(ObjFreeForm, TheLineOfALeftOutCurveAnywhereInALongFile)
{
    // Each vertex line is 8 characters, so with 8188 of them and no shift the curv statement
    // starts at offset 65527, just before 65536; 16380 puts it just before 131072. The eight
    // shifts then slide the text one character at a time, so these offsets fall at different
    // places in and around the statement.
    for (int vertices : {8188, 8189, 16380, 16381}) {
        for (int shift = 0; shift < 8; ++shift) {
            std::string text = "#" + std::string(size_t(shift), ' ') + "\n";
            for (int i = 0; i < vertices; ++i) text += "v 0 0 0\n";
            text += "cstype bspline\ndeg 1\ncurv 0 1 1 2 3\nparm u 0 0 1 1\nend\nf 1 2 3\n";
            VaWFObject doc;
            VtMessageStack stack;
            readText(text, doc, stack);
            // One comment line, the vertices, then curv as the third line of its block: 1 + 8188 +
            // 3 = 8192.
            int line = 1 + vertices + 3;
            ASSERT_EQ(topText(stack), "The curv on line " + std::to_string(line) +
                                          " has 3 control points; its degree and knots need 2. It is left out.")
                << vertices << " vertices, shift " << shift;
            ASSERT_EQ(doc.elements.size(), 1u);
        }
    }
}

TEST(ObjFreeForm, CurveFieldsAndTheRationalFlagOfEachCstype)
{
    VaWFObject doc;
    VtMessageStack stack;
    readText(std::string(fourPoints) +
                 "cstype rat bspline\ndeg 3\ncurv 0 1 1 2 3 4\nparm u 0 0 0 0 1 1 1 1\nend\n"
                 "cstype bspline\ndeg 1\ncurv 0.5 2 -1 -2\nparm u 0 0 1 1\nend\n"
                 "cstype bspline\ndeg 1\ncurv2 -1 -2\nsp -1\nparm u 0 0 1 1\nend\n",
             doc, stack);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    ASSERT_EQ(doc.bsplineCurves.size(), 3u);
    const VaWFCurve& c = *doc.bsplineCurves[0];
    // The flag belongs to the cstype in force: the second cstype has no "rat", so the first one's
    // flag must not carry over to it.
    EXPECT_TRUE(c.rational);
    EXPECT_EQ(c.degree, 3);
    EXPECT_EQ(c.knotsU.count(), 8);
    EXPECT_EQ(list(c.controlPoints.vertexIndices), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(doc.bsplineCurves[1]->rational);
    EXPECT_EQ(doc.bsplineCurves[1]->startU, 0.5f);
    // Relative indices count back from the vertices read so far: with four of them, -1 and -2
    // become 4 and 3.
    EXPECT_EQ(list(doc.bsplineCurves[1]->controlPoints.vertexIndices), (std::vector<int>{4, 3}));
    EXPECT_TRUE(doc.bsplineCurves[2]->isCurv2);
    // sp counts in the parameter points, of which there are two, so -1 becomes 2.
    EXPECT_EQ(list(doc.bsplineCurves[2]->specialPoints), (std::vector<int>{2}));
}

TEST(ObjFreeForm, AParmLineOfTenThousandValues)
{
    std::string knots = "parm u";
    for (int i = 0; i < 10000; ++i) knots += " " + std::to_string(i);
    std::string text = "v 0 0 0\ncstype bspline\ndeg 1\ncurv 0 1";
    // 10000 knots of degree 1 need 10000 - 1 - 1 = 9998 control points; any other count would have
    // the curve left out. They may all name the same vertex.
    for (int i = 0; i < 9998; ++i) text += " 1";
    text += "\n" + knots + "\nend\n";
    VaWFObject doc;
    VtMessageStack stack;
    readText(text, doc, stack);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    ASSERT_EQ(doc.bsplineCurves.size(), 1u);
    EXPECT_EQ(doc.bsplineCurves[0]->knotsU.count(), 10000);
    EXPECT_EQ(doc.bsplineCurves[0]->knotsU[9999], 9999.0f);
}

// ---------------------------------------------------------------- documents

TEST(ObjDocument, AppendOffsetsIndicesAndMapsGroups)
{
    VaWFObject a, b;
    VtMessageStack stack;
    readText("g left\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl m\nf 1/1 2/1 3/1\n", a, stack);
    readText("g right\nv 5 0 0\nv 6 0 0\nv 5 1 0\nvt 1 1\nusemtl n\nf 1/1 2/1 3/1\n", b, stack);
    ASSERT_FALSE(stack.hasMessages());
    // Indices from b are moved up by what a already holds: with three vertices and one texture
    // vertex there, 1/1 becomes 4/2.
    a.append(b);
    ASSERT_EQ(a.vertices.size(), 6u);
    ASSERT_EQ(a.elements.size(), 2u);
    EXPECT_EQ(list(a.elements[1]->vertexIndices), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(list(a.elements[1]->textureIndices), (std::vector<int>{2, 2, 2}));
    // The appended element has to point at a group owned by a. A pointer kept from b would dangle
    // once b is destroyed.
    EXPECT_EQ(a.elements[1]->groups[0], a.findGroup("right"));
    EXPECT_EQ(a.vertices[5].groups[0], a.findGroup("right"));
    EXPECT_EQ(a.materialNames.count(), 2);
    EXPECT_EQ(a.groups.size(), 3u);  // "[ungrouped]" once
}

TEST(ObjDocument, CopiesOwnTheirGroups)
{
    VaWFObject a;
    VtMessageStack stack;
    readText("g part\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", a, stack);
    // Held on the heap so that it can be deleted before c is examined. If the assignment had
    // copied group pointers, c would then refer to freed groups.
    VaWFObject* b = new VaWFObject(a);
    VaWFObject c;
    c = *b;
    EXPECT_EQ(b->elements[0]->groups[0], b->findGroup("part"));
    EXPECT_NE(b->findGroup("part"), a.findGroup("part"));
    delete b;
    EXPECT_EQ(c.elements[0]->groups[0], c.findGroup("part"));
    EXPECT_STREQ(c.elements[0]->groups[0]->name.c_str(), "part");
    c.scaleVertices(2);
    EXPECT_EQ(c.vertices[1].x, 2.0f);
}

// ---------------------------------------------------------------- writer

TEST(ObjWriter, EmptyDocument)
{
    VaWFObject doc;
    // Counts and the smoothing statement are written even when there is nothing to count, while
    // the mtllib and g lines are left out.
    EXPECT_EQ(wftest::writeText(doc), "# Wavefront object file\n#\n#\n\n"
                                      "# 0 vertices\n\n# 0 vertex parms\n\n# 0 texture vertices\n\n# 0 normals\n\n"
                                      "# default smoothing group\ns 1\n\n# 0 elements\n");
}

TEST(ObjWriter, GroupsMaterialsAndEntryForms)
{
    VaWFObject doc;
    VtMessageStack stack;
    readText("v 9 9 9\ng a b\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.25\nvn 0 0 1\n"
             "usemtl red\nf 1 2 3\nf 1/1 2/1 3/1\ng a\nf 2//1 3//1 4//1\nusemtl blue\nf 2/1/1 3/1/1 4/1/1\nl 1 2\n",
             doc, stack);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    doc.materialLibName = "parts.mtl";
    // An element built by hand with no group, material or kind set. The writer must cope with it:
    // it appears under a bare "g" and without a keyword before its indices.
    std::unique_ptr<VaWFElement> loose(new VaWFElement);
    loose->appendVertexIndex(1);
    loose->appendVertexIndex(2);
    doc.elements.push_back(std::move(loose));
    // g and usemtl lines appear only where the value changes, so the two faces of "a b" share one
    // g line and "g a" does not repeat "usemtl red". The entries keep the forms v, v/t, v//n and
    // v/t/n, depending on which indices the element has.
    EXPECT_EQ(wftest::writeText(doc),
              "# Wavefront object file\n#\n#\n\n"
              "\nmtllib parts.mtl\n"
              "g [ungrouped]\nv 9.000000 9.000000 9.000000\n"
              "g a b\nv 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\nv 0.000000 1.000000 0.000000\n"
              "vt 0.500000 0.250000 0.000000\nvn 0.000000 0.000000 1.000000\n"
              "# 4 vertices\n\n# 0 vertex parms\n\n# 1 texture vertices\n\n# 1 normals\n\n"
              "# default smoothing group\ns 1\n\n"
              "usemtl red\ng a b\nf 1 2 3\nf 1/1 2/1 3/1\ng a\nf 2//1 3//1 4//1\n"
              "usemtl blue\nf 2/1/1 3/1/1 4/1/1\nl 1 2\ng\n 1 2\n"
              "# 6 elements\n");
}

TEST(ObjWriter, WrittenFilesReadBackEqual)
{
    VaWFObject doc;
    VtMessageStack stack;
    // All these numbers are exact in the six decimals the writer uses, for example 0.125 and 3e2,
    // so the values read back can be equal.
    readText("g a\nv 0.125 -2 3e2\nv 1 0 0\nv 0 1 0\nvt 0.5 0.25\nvn 0 0 1\nusemtl red\nf 1/1/1 2/1/1 3/1/1\n"
             "g b\nf 3 2 1\n",
             doc, stack);
    vtMessages.clear();
    wftest::TempDir dir;
    for (const char* name : {"out.obj", "out.obj.gz"}) {
        stack.clear();
        doc.write(dir.file(name).c_str(), &stack);
        ASSERT_FALSE(stack.hasMessages()) << topText(stack);
        VaWFObject back;
        back.read(dir.file(name).c_str(), &stack, false);
        ASSERT_FALSE(stack.hasMessages()) << topText(stack);
        std::string why;
        EXPECT_TRUE(wftest::sameDocument(doc, back, &why)) << name << ": " << why;
    }
}

TEST(ObjWriter, AFullDiskIsReported)
{
    VaWFObject doc;
    VtMessageStack stack;
    readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", doc, stack);
    // On Linux /dev/full opens normally and fails only when data is written to it. The error
    // therefore has to be noticed after the open succeeded, and its message differs from that of a
    // path that cannot be opened.
    doc.write("/dev/full", &stack);
    EXPECT_EQ(topText(stack), "Unable to write '/dev/full'.");
    stack.clear();
    doc.write("/nonexistent/dir/x.obj", &stack);
    EXPECT_EQ(topText(stack), "Unable to open '/nonexistent/dir/x.obj'.");
    vtMessages.clear();
}

}  // namespace
