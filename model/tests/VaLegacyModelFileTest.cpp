// Legacy model files: header checks, version gates, the record reader's
// checks and error report, and write/read round trips (plain and gzip).
#include "model/VaModel.h"

#include "model/tests/support/ModelTestSupport.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Returns the raw contents, so it serves for compressed files as well as text. A file that cannot
// be opened gives an empty string and no error, so a wrong path shows up only in the comparison
// that follows.
std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives only the newest message, or an empty string when there is none. Use allTexts() when the
// expected text may lie beneath a more general message.
std::string topText()
{
    return vtMessages.top() ? std::string(vtMessages.top()->text().c_str()) : std::string();
}

using model_test::allTexts;

// Feeds the reader from memory, so no file name is involved and the messages lack the outer
// "Unable to read '<path>'." that load() adds.
void readText(VaModel& model, const std::string& text)
{
    std::istringstream in(text);
    model.read(in, ".", VtStr());
}

// Gives the text the model writes. The result is empty when the writer refuses the model, which
// the non-finite test relies on.
std::string written(const VaModel& model)
{
    std::ostringstream out;
    model.write(out);
    return out.str();
}

// Smallest useful prefix for element records: the header, body 1 "torso" under reference body 0
// with an identity rotation, and material 1. A record appended to it can name body 1 and material
// 1, and any other id is undefined. VersionGates cuts the first two lines off by their length, so
// they must stay exactly as they are.
const char* const bodies =
    "Vek Graphic Model File\nv1.30\n"
    "X\n torso\n 1\n x\n 0\n 1 0 0\n 0 1 0\n 0 0 1\n 0 0 0\n"
    "M 1 mat\n0\n";

// The message stack is global and outlives a test, so it is emptied on both sides of each one. The
// fixture also deletes the files whose names tempPath() handed out.
class LegacyFileTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
    // Only makes up a name and records it for removal; the caller creates the file. The process id
    // keeps test processes that run at the same time from writing to each other's files. Names are
    // kept in call order, and the round trip test reads temps[0] on that basis.
    std::string tempPath(const char* name)
    {
        std::string p = std::string(FENWIX_BINARY_DIR) + "/model_test_" + std::to_string(getpid()) + "_" + name;
        temps.push_back(p);
        return p;
    }
    ~LegacyFileTest() override
    {
        // The result of remove() is ignored, because a test may have asked for a name and never
        // created the file.
        for (const std::string& p : temps) std::remove(p.c_str());
    }
    std::vector<std::string> temps;
};

// The first line may be a shortened form of the full title, even an empty one, but nothing may
// follow the title. The version must start its line with "v" and lie between 1.00 and 2.00; the
// decimals may be left out, as in "v2".
TEST_F(LegacyFileTest, HeaderTable)
{
    // The message is compared only for rows that must fail; rows that pass leave it empty.
    struct Case {
        const char* text;
        bool ok;
        const char* message;
    } cases[] = {
        {"Vek Graphic Model File\nv1.30\n", true, ""},
        {"Vek Graphic\nv1.00\n", true, ""},
        {"\nv1.99\n", true, ""},
        {"Vek Graphic Model File x\nv1.30\n", false, "Invalid datafile type."},
        {"Vek Graphic Model Files\nv1.30\n", false, "Invalid datafile type."},
        {"Vek Graphic Model File\n v1.00\n", false, "Version identifier not found."},
        {"Vek Graphic Model File\n", false, "Unable to read version identifier."},
        {"Vek Graphic Model File\nvx\n", false, "Unable to read datafile version number."},
        {"Vek Graphic Model File\nv0.90\n", false,
         "Unsupported datafile version 0.90. Application supports versions 1.00 through 2.00."},
        {"Vek Graphic Model File\nv2.50\n", false,
         "Unsupported datafile version 2.50. Application supports versions 1.00 through 2.00."},
        {"Vek Graphic Model File\nv2\n", true, ""},
        {"", false, "Unable to read from file."},
    };
    for (const Case& c : cases) {
        // Without this, a message from an earlier row could satisfy the check of this one.
        vtMessages.clear();
        std::istringstream in(c.text);
        float v = 0;
        EXPECT_EQ(VaReadModelHeader(in, &v), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(topText(), c.message) << c.text;
        }
    }
    // A first line of 80 characters fails as a read error and not as a wrong file type, so the
    // length limit takes effect before the title is compared. The version pointer is null here, as
    // this call is expected to fail.
    std::string longLine(80, 'V');
    std::istringstream in(longLine + "\nv1.0\n");
    EXPECT_FALSE(VaReadModelHeader(in, nullptr));
    EXPECT_EQ(topText(), "Unable to read from file.");
}

// Checks values that are specific to full_v1.mdl. Other tests depend on the same bodies, bones and
// effects, so a change to the fixture has to be carried through to them too.
TEST_F(LegacyFileTest, FullFixtureLoadsWithEveryRecord)
{
    VaModel m;
    m.load(fenwix_test::testdataPath("full_v1.mdl").c_str());
    // A failed load leaves an empty model, and the lookups below would then go through null
    // pointers, so the test stops here.
    ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
    VtStr why;
    EXPECT_TRUE(VaModelIsConsistent(m, &why)) << why.c_str();
    EXPECT_FLOAT_EQ(m.version, 1.3f);
    // Slots are indexed by body id and slot 0 holds the reference body. Ids 1 to 4 therefore need
    // five slots, while numBodies() leaves the reference body out and gives 4.
    EXPECT_EQ(m.bodyArray.count(), 5);
    EXPECT_EQ(m.numBodies(), 4);
    ASSERT_TRUE(m.findBodyByName("l_arm"));
    EXPECT_EQ(m.findBodyByName("l_arm")->parent(), m.body(1));
    EXPECT_EQ(m.body(4)->parent()->id(), 2);
    EXPECT_EQ(m.body(1)->numChildren(), 2);
    // The translation sits in the fourth row of the matrix, so m[3][1] is the y offset from the
    // parent body.
    EXPECT_FLOAT_EQ(m.body(2)->transform.m[3][1], 5.5f);
    ASSERT_TRUE(m.findMaterialByName("redplastic"));
    VaMaterial* skin = m.findMaterialById(1);
    ASSERT_TRUE(skin);
    EXPECT_STREQ(skin->name().c_str(), "skintone");
    ASSERT_EQ(skin->textures().count(), 1);
    // The name in memory is unescaped: single backslashes and bare quotes. The round trip test
    // checks the escaped form in the file.
    EXPECT_STREQ(skin->textures()[0].fileName().c_str(), "C:\\maps\\skin \"A\".png");
    EXPECT_TRUE(skin->flag);
    EXPECT_EQ(m.lightingModelList.count(), 1);
    EXPECT_EQ(m.lightList.count(), 1);
    EXPECT_EQ(m.boneList.size(), 2u);
    EXPECT_EQ(m.tmeshList.size(), 1u);
    EXPECT_EQ(m.texturedTMeshList.size(), 1u);
    ASSERT_EQ(m.polygonList.size(), 2u);
    EXPECT_EQ(m.polygonList[1]->flag, 1);
    EXPECT_EQ(m.polygonList[0]->vertices()[0].effects.count(), 2);
    ASSERT_EQ(m.texturedPolygonList.size(), 1u);
    EXPECT_EQ(m.texturedPolygonList[0]->flag, 1);
    EXPECT_FLOAT_EQ(m.texturedPolygonList[0]->textureCoords[2].t, 1.0f);
    ASSERT_EQ(m.flexiblePolygonList.size(), 1u);
    EXPECT_EQ(m.flexiblePolygonList[0]->otherBodyId, 2);
    EXPECT_EQ(m.flexiblePolygonList[0]->vertices()[2].mode, 2);
    ASSERT_EQ(m.muscleList.size(), 2u);
    EXPECT_STREQ(m.muscleList[1]->name.c_str(), "neck muscle");
}

// Compares in two ways: the models must be equal, and their written text must match too. The
// second check would also catch a difference that shows only in the output.
TEST_F(LegacyFileTest, RoundTripPlainAndCompressed)
{
    VaModel a;
    a.load(fenwix_test::testdataPath("full_v1.mdl").c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
    // The plain name has to come first, because temps[0] is read as text after the loop.
    for (const char* name : {"round.mdl", "round.mdl.gz"}) {
        std::string path = tempPath(name);
        a.saveVersion1(path.c_str());
        ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
        VaModel b;
        b.load(path.c_str());
        ASSERT_FALSE(vtMessages.topIsError()) << name << ": " << allTexts();
        VtStr why;
        EXPECT_TRUE(VaModelEqual(a, b, &why)) << name << ": " << why.c_str();
        EXPECT_TRUE(VaModelIsConsistent(b, &why)) << why.c_str();
        // Writing again gives the same text: nothing drifts.
        EXPECT_EQ(written(a), written(b));
    }
    std::string plain = fileText(temps[0]);
    // rfind() with position 0 can match only at the start, so this is a test for a prefix. On
    // failure the first 200 characters are shown in place of the whole file.
    EXPECT_EQ(plain.rfind("Vek Graphic Model File\nv1.30\n   X\n torso\n 1\n ReferenceSystemZero\n 0\n", 0), 0u)
        << plain.substr(0, 200);
    // With the C++ escapes removed, the file holds "C:\\maps\\skin \"A\".png": each backslash is
    // doubled and each inner quote has a backslash before it.
    EXPECT_NE(plain.find("100 1 \"C:\\\\maps\\\\skin \\\"A\\\".png\"\n-1\n"), std::string::npos);
}

// The first half of the compressed data may still unpack to some good records. Even so, the load
// must report an error and leave no partial model behind.
TEST_F(LegacyFileTest, TruncatedCompressedFileIsAnError)
{
    VaModel a;
    a.load(fenwix_test::testdataPath("full_v1.mdl").c_str());
    std::string path = tempPath("cut.mdl.gz");
    a.saveVersion1(path.c_str());
    std::string bytes = fileText(path);
    {
        // The inner block closes the stream, which flushes the shortened data to disk before
        // load() opens the same path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size() / 2));
    }
    VaModel b;
    b.load(path.c_str());
    EXPECT_TRUE(vtMessages.topIsError());
    EXPECT_TRUE(b.isEmpty());
}

// Each record is tried just below the version that introduced it and at that version, for example
// "P" at 1.05 and at 1.10. The element records have a vertex count of 0, so no vertex data can
// fail in place of the version check.
TEST_F(LegacyFileTest, VersionGates)
{
    // A null message marks a row that must load.
    struct Case {
        const char* version;
        const char* record;
        const char* message;
    } cases[] = {
        {"1.05", "P 1 1 0\n",
         "The datafile version (1.05) does not supporttextured polygons.  Support for textured polygons beganwith "
         "version 1.10."},
        {"1.10", "P 1 1 0\n", nullptr},
        {"1.19", "T 1 1 0\n",
         "The datafile version (1.19) does not supporttriangle meshes.  Support for triangle meshes beganwith version "
         "1.20."},
        {"1.20", "T 1 1 0\n", nullptr},
        {"1.10", "t 1 1 0\n",
         "The datafile version (1.10) does not supporttextured triangle meshes.  Support for triangle meshes beganwith "
         "version 1.20."},
        {"1.20", "t 1 1 0\n", nullptr},
        {"1.00", "M 2 tex\n100 1 \"a.png\" -1\n0\n",
         "The data file version (1.00) does not support textures. Support for textures began with version 1.10."},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        // Replaces the version in the shared prefix: the two header lines are cut from bodies by
        // length and a header with the row's own version goes in front. Body 1 and material 1 stay
        // available, which is why the texture row defines material 2.
        std::string text = std::string("Vek Graphic Model File\nv") + c.version + "\n" +
                           std::string(bodies).substr(std::strlen("Vek Graphic Model File\nv1.30\n")) + c.record;
        VaModel m;
        readText(m, text);
        if (!c.message) {
            EXPECT_FALSE(vtMessages.topIsError()) << c.version << c.record << allTexts();
            EXPECT_FALSE(m.isEmpty());
        } else {
            // Looks through all messages, since the one about the version need not be the top one.
            // The body and material read before the refused record must be gone as well.
            EXPECT_NE(allTexts().find(c.message), std::string::npos) << allTexts();
            EXPECT_TRUE(m.isEmpty());
        }
    }
}

// Ids 1, 3 and 120 leave gaps, which stay as empty slots. The array must end right after the
// highest id, so it has 121 slots, 0 to 120, and no spare room left from growing.
TEST_F(LegacyFileTest, BodySlotsGrowAndEndAtHighestId)
{
    std::string text = "Vek Graphic Model File\nv1.30\n";
    for (int id : {1, 3, 120})
        text += "X\n b" + std::to_string(id) + "\n " + std::to_string(id) + "\n p\n 0\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n";
    VaModel m;
    readText(m, text);
    ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
    EXPECT_EQ(m.bodyArray.count(), 121);
    EXPECT_EQ(m.body(0)->numChildren(), 3);
}

// Every refusal must leave both a message with the cause and an empty model, however many good
// records came before the bad one.
TEST_F(LegacyFileTest, MalformedFilesAreRefused)
{
    const std::string head = "Vek Graphic Model File\nv1.30\n";
    // Builds a body record with an identity rotation and no translation, so that only the id and
    // the parent can be at fault.
    auto bodyRecord = [](int id, int parent) {
        return "X\n b" + std::to_string(id) + "\n " + std::to_string(id) + "\n p\n " + std::to_string(parent) +
               "\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n";
    };
    // Parents may be named before they are defined: with 1 under 2 and 2 under the absent 9, the
    // message blames body 2, not body 1. Vertex counts fail in two ways. 2000000000 is refused as
    // a count, while 5000000 is accepted and fails once the vertices run out. Body 0 counts as a
    // duplicate because the reference body already holds that id.
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {head + bodyRecord(0, -1), "Duplicate body id 0."},
        {head + bodyRecord(-3, 0), "Unable to read body data."},
        {head + bodyRecord(2000000000, 0), "Unable to read body data."},
        {head + bodyRecord(1, 0) + bodyRecord(1, 0), "Duplicate body id 1."},
        {head + bodyRecord(4, 9), "Could not find parent body 9 for child body 4."},
        {head + bodyRecord(4, 4), "Could not find parent body 4 for child body 4."},
        {head + bodyRecord(2, 3) + bodyRecord(3, 2), "parents form a cycle"},
        {head + bodyRecord(1, -2), "Could not find parent body -2 for child body 1."},
        // A valid parent whose own parent is missing or an empty slot.
        {head + bodyRecord(1, 2) + bodyRecord(2, 9), "Could not find parent body 9 for child body 2."},
        {head + bodyRecord(1, 2) + bodyRecord(2, 3) + bodyRecord(4, 0),
         "Could not find parent body 3 for child body 2."},
        {std::string(bodies) + "F -1 1 3\n0 0 0 -1\n1 0 0 -1\n0 1 0 -1\n", "Polygon has an undefined body id (-1)."},
        {std::string(bodies) + "F 7 1 3\n0 0 0 -1\n1 0 0 -1\n0 1 0 -1\n", "Polygon has an undefined body id (7)."},
        {std::string(bodies) + "F 1 9 3\n0 0 0 -1\n1 0 0 -1\n0 1 0 -1\n", "Polygon has an undefined material id (9)."},
        {std::string(bodies) + "F 1 1 -4\n", "Unable to read the number of vertices."},
        {std::string(bodies) + "F 1 1 2000000000\n0 0 0 -1\n", "Unable to read the number of vertices."},
        {std::string(bodies) + "F 1 1 5000000\n0 0 0 -1\n", "Unable to read vertex."},
        {std::string(bodies) + "P 1 1 900000\n0 0 0 0 0 -1\n", "Unable to read vertex."},
        {std::string(bodies) + "T 1 1 -1\n", "Unable to read the number of vertices."},
        {std::string(bodies) + "t 1 1 1999999999\n", "Unable to read the number of vertices."},
        {std::string(bodies) + "t 1 1 3\n", "Unable to read texture coordinates."},
        {std::string(bodies) + "f 1 1 -2 0\n", "Unable to read number of vertices."},
        {std::string(bodies) + "f 1 1 2000000000 0\n 0\n0 0 0 -1\n", "Unable to read number of vertices."},
        {std::string(bodies) + "f 1 1 4000 0\n 0\n0 0 0 -1\n", "Unable to read flexible vertex."},
        {std::string(bodies) + "B -5 1\n0 0 0 1 1 1\n", "Bone has an unspecified body id (-5)."},
        {std::string(bodies) + "T 99 1 0\n", "Triangle mesh has an undefined body id (99)."},
        {std::string(bodies) + "f 1 1 0 0\n", nullptr},
        {std::string(bodies) + "F 1 1 3\n0 0 0 3 1 5 -1\n1 0 0 -1\n0 1 0 -1\n",
         "Polygon has a flex2 vertex effect that references an undefined body. (5)"},
        {std::string(bodies) + "Q\n", "Unknown object type 'Q'."},
        {std::string(bodies) + "M 1 again\n0\n", "Duplicate material id 1."},
        {std::string(bodies) + "G 1 3\n0\n", "Unable to read lighting model on/off status."},
        {std::string(bodies) + "I 1 1 201 1\n0\n", "Invalid light attribute."},
        {std::string(bodies) + "m 1 name\n  2 x\n", "Error reading body id for muscle."},
        {head + "X\n", "Unable to read first object from file."},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        VaModel m;
        readText(m, c.text);
        if (!c.message) {
            // Reached by the flexible polygon with no vertices, the one row here that has to load.
            EXPECT_FALSE(vtMessages.topIsError()) << c.text << allTexts();
            continue;
        }
        EXPECT_TRUE(vtMessages.topIsError()) << c.text;
        // The specific cause often lies beneath a message about the whole record, so all texts are
        // searched.
        EXPECT_NE(allTexts().find(c.message), std::string::npos) << c.text << "\n" << allTexts();
        EXPECT_TRUE(m.isEmpty()) << c.text;
    }
}

// A float ends near 3.4028e38, so 1e39 and 1e300 are out of range, while 3.4e38 in the last check
// still fits.
TEST_F(LegacyFileTest, VerticesOutsideTheFloatRangeAreRefused)
{
    // The reader takes such a value as an infinity; "inf" and "nan" it does
    // not read at all.
    struct Case {
        std::string records;
        const char* record;  // the record named once the vertex failed
        // True when the number was read but overflowed, which adds a second message beneath the
        // one about x, y and z. False when the text was not taken as a number at all.
        bool infinite;
    } cases[] = {
        {"F 1 1 3\n1e39 0 0 -1\n1 0 0 -1\n0 1 0 -1\n", "polygon", true},
        {"F 1 1 3\n0 0 0 -1\n1 -1e39 0 -1\n0 1 0 -1\n", "polygon", true},
        {"P 1 1 3\n0 0 0 0 0 -1\n1 0 1 0 1e300 -1\n0 1 0 1 0 -1\n", "textured polygon", true},
        {"T 1 1 3\n0 0 0 0 -1\n1 1 0 0 -1\n0 0 1e39 0 -1\n", "triangle mesh", true},
        {"f 1 1 3 0\n 0\n0 0 0 -1\n 1\n-1e39 0 0 -1\n 2\n0 1 0 -1\n", "flexible polygon", true},
        {"F 1 1 3\ninf 0 0 -1\n1 0 0 -1\n0 1 0 -1\n", "polygon", false},
        {"F 1 1 3\n0 nan 0 -1\n1 0 0 -1\n0 1 0 -1\n", "polygon", false},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        VaModel m;
        readText(m, std::string(bodies) + c.records);
        EXPECT_TRUE(vtMessages.topIsError()) << c.records;
        const std::string all = allTexts();
        EXPECT_NE(all.find("Unable to read x,y and z. | "), std::string::npos) << c.records << "\n" << all;
        // Compares presence with the flag, so the extra message must appear for overflowing values
        // and must be absent for "inf" and "nan". allTexts() puts " | " after each message, newest
        // first, so this also checks that the two are adjacent.
        EXPECT_EQ(all.find("Unable to read x,y and z. | Invalid floating point value. | ") != std::string::npos,
                  c.infinite)
            << c.records << "\n"
            << all;
        EXPECT_NE(all.find(std::string("Unable to read ") + c.record + " data."), std::string::npos)
            << c.records << "\n"
            << all;
        EXPECT_TRUE(m.isEmpty()) << c.records;
    }
    // The largest float still reads.
    vtMessages.clear();
    VaModel m;
    readText(m, std::string(bodies) + "F 1 1 3\n3.4e38 0 0 -1\n1 0 0 -1\n0 1 0 -1\n");
    EXPECT_FALSE(vtMessages.topIsError()) << allTexts();
}

// Goes through load() with real files. That adds an outer message with the path, which must be on
// top, while the cause is looked for among those beneath it.
TEST_F(LegacyFileTest, MalformedFixturesGiveErrorsAndEmptyModels)
{
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"bad_negative_body_id.mdl", "Body id -3 is out of range."},
        {"bad_huge_body_id.mdl", "Body id 2147483647 is out of range."},
        {"bad_dangling_parent.mdl", "Could not find parent body 9 for child body 4."},
        {"bad_parent_cycle.mdl", "Body 2 does not descend from the reference body: its parents form a cycle."},
        {"bad_element_body_id.mdl", "Polygon has an undefined body id (-1)."},
        {"bad_empty_slot_body_id.mdl", "Bone has an unspecified body id (5)."},
        {"bad_negative_vertex_count.mdl", "Unable to read the number of vertices."},
        {"bad_huge_vertex_count.mdl", "Unable to read the number of vertices."},
        {"bad_truncated_record.mdl", "Unable to read flexible vertex."},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        std::string path = fenwix_test::testdataPath(c.file);
        VaModel m;
        m.load(path.c_str());
        EXPECT_TRUE(m.isEmpty()) << c.file;
        EXPECT_EQ(topText(), "Unable to read '" + path + "'.") << c.file;
        EXPECT_NE(allTexts().find(c.message), std::string::npos) << c.file << ": " << allTexts();
    }
}

// Every truncation of the full fixture and every number of it replaced by
// an extreme value reads to a model or an error, never to a crash; a model
// that reads is consistent.
TEST_F(LegacyFileTest, CorruptedFixturesNeverCrash)
{
    const std::string text = fileText(fenwix_test::testdataPath("full_v1.mdl"));
    // Runs one variant on a fresh model. Either outcome is accepted, but not a mixture: without an
    // error the model must be consistent, and with one it must be empty.
    auto check = [](const std::string& variant) {
        vtMessages.clear();
        VaModel m;
        readText(m, variant);
        VtStr why;
        if (!vtMessages.topIsError()) EXPECT_TRUE(VaModelIsConsistent(m, &why)) << why.c_str() << "\n" << variant;
        else EXPECT_TRUE(m.isEmpty());
    };
    // Cuts at 0, 3, 6 and so on, starting with empty input. The step keeps the number of full
    // reads down.
    for (size_t cut = 0; cut < text.size(); cut += 3) check(text.substr(0, cut));
    const char* extremes[] = {"-1", "-2147483648", "2147483647", "0", "x"};
    for (size_t i = 0; i < text.size(); ++i) {
        // A number counts only at the start of the text or after white space. Digits inside a word
        // are left alone, and so is the version, since "v1.30" starts with a letter. The casts are
        // needed because isdigit() and isspace() are undefined for negative char values.
        bool starts = (std::isdigit((unsigned char)text[i]) || text[i] == '-') && (i == 0 || std::isspace((unsigned char)text[i - 1]));
        if (!starts) continue;
        size_t end = i;
        while (end < text.size() && !std::isspace((unsigned char)text[end])) ++end;
        // Replaces the whole token, decimals included, and changes one number at a time. The "x"
        // stands for a field that is not a number at all.
        for (const char* e : extremes) check(text.substr(0, i) + e + text.substr(end));
    }
}

TEST_F(LegacyFileTest, ErrorReportShowsTheLastGoodObject)
{
    std::string text = bodies;
    // The first x coordinate numbers the polygons from 0 to 10, so the report can be tied to the
    // last good one by its 10.
    for (int i = 0; i < 11; ++i) text += "F 1 1 3\n" + std::to_string(i) + " 0 0 -1\n1 5 0 -1\n0 1 0 -1\n";
    // The second vertex is unreadable, so this polygon must not be the one shown.
    text += "F 1 1 3\n0 0 0 -1\nx\n";
    VaModel m;
    readText(m, text);
    ASSERT_TRUE(vtMessages.topIsError());
    std::string top = topText();
    // The object is shown in the writer's format, not as it stood in the input: 10 comes out as
    // 10.000000 with wide spacing.
    std::string expected = "\nThe last successfully read object was:\nF   1   1   3\n10.000000   0.000000   0.000000   -1\n";
    EXPECT_NE(top.find(expected), std::string::npos) << top;
    EXPECT_TRUE(m.isEmpty());

    vtMessages.clear();
    // A long record is cut after its fifth line.
    text = std::string(bodies) + "F 1 1 6\n0 0 0 -1\n1 0 0 -1\n2 0 0 -1\n3 0 0 -1\n4 0 0 -1\n5 1 0 -1\nF 1 1 x\n";
    readText(m, text);
    top = topText();
    // The record line counts as the first of the five, so the vertices with x from 0 to 3 are
    // shown and those with 4 and 5 are cut.
    EXPECT_NE(top.find("3.000000   0.000000   0.000000   -1\n(subsequent lines omitted)\n"), std::string::npos) << top;
}

// Comment lines count as records. The body, the material and 45 comments make 47, enough to reach
// the question at forty, and the answer there ends the read.
TEST_F(LegacyFileTest, CancelEveryFortyRecordsLeavesAnEmptyModel)
{
    std::string text = bodies;
    for (int i = 0; i < 45; ++i) text += "# comment\n";
    // Static because the callback is a plain function pointer, and a lambda can convert to one
    // only if it captures nothing.
    static int asked = 0;
    VtCancelCallback saved = vtCancelCallback;
    vtCancelCallback.function = [](void*) {
        ++asked;
        return true;
    };
    VaModel m;
    readText(m, text);
    // The callback is global, so it has to be put back or later reads in this process would be
    // canceled too.
    vtCancelCallback = saved;
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m.isEmpty());
    EXPECT_NE(allTexts().find("Canceled."), std::string::npos) << allTexts();
}

TEST_F(LegacyFileTest, CommentTailAndSpecialLetters)
{
    // A comment longer than 80 characters leaves its tail to the reader.
    VaModel m;
    // The 80 spaces use up what the comment takes, so the "Z" behind them is read as the letter of
    // a new record.
    readText(m, std::string(bodies) + "#" + std::string(80, ' ') + "Z\n");
    EXPECT_NE(allTexts().find("Unknown object type 'Z'."), std::string::npos) << allTexts();
    vtMessages.clear();
    // The notice about "V" goes to stderr and not to the message stack, so it has to be captured.
    // "S" passes without a notice, and neither letter is an error.
    testing::internal::CaptureStderr();
    readText(m, std::string(bodies) + "V\nS\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported Obj type 'V'\n");
    EXPECT_FALSE(vtMessages.topIsError()) << allTexts();
}

// A blend effect is dropped on writing, but its vertex and polygon are kept, so the file can be
// read back without an error.
TEST_F(LegacyFileTest, BlendEffectsAreLeftOutWithOneWarning)
{
    VaModel m;
    readText(m, bodies);
    VaPolygon p;
    p.bodyId = 1;
    p.materialId = 1;
    VtDArray<VaVertex> v(3);
    v[1].x = 1;
    v[2].y = 1;
    for (int i = 0; i < 3; ++i) v[i].addEffect(new VaVertexBlendEffect);
    p.setVertices(v);
    m.addPolygon(1, p);
    std::string text = written(m);
    EXPECT_TRUE(vtMessages.topIsWarning());
    // Three vertices carry the effect, yet there is no second message: the warning comes once per
    // write, not once per effect.
    EXPECT_EQ(vtMessages.top()->next(), nullptr);
    vtMessages.clear();
    VaModel back;
    readText(back, text);
    EXPECT_FALSE(vtMessages.topIsError()) << allTexts();
    ASSERT_EQ(back.polygonList.size(), 1u);
    EXPECT_EQ(back.polygonList[0]->vertices()[0].effects.count(), 0);
}

// Returns the first entry of the given kind, skipping null entries, or null if there is none.
// Callers below use the result unchecked, so the fixture must contain each kind they ask for.
template <class T>
T* ofKind(const VtList<T*>& list, int kind)
{
    VtListReadIterator<T*> it(list);
    while (!it.atEnd()) {
        T* a = *it.next();
        if (a && a->kind == kind) return a;
    }
    return nullptr;
}

// The cast is unchecked and rests on the kind alone, so T must be the class that belongs to the
// kind passed in. Gives null when the vertex has no such effect.
template <class T>
T* effectOf(VaVertex& v, int kind)
{
    for (int i = 0; i < v.effects.count(); ++i)
        if (v.effects[i] && v.effects[i]->kind == kind) return static_cast<T*>(v.effects[i]);
    return nullptr;
}

// The legacy reader takes no nan or inf back: a model holding one is
// refused whole, before the file is opened, naming the record and value.
TEST_F(LegacyFileTest, NonFiniteNumbersRefuseTheSaveAndKeepTheFile)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each row spoils one number through poke and names the two messages expected: failure for the
    // kind of record, and item for the exact place. Vertices are counted from 1 in the messages,
    // so vertexArray[1] is reported as vertex 2.
    struct Case {
        std::function<void(VaModel&)> poke;
        const char* failure;
        const char* item;
    } cases[] = {
        {[&](VaModel& m) { m.findBodyByName("l_arm")->transform.m[3][1] = nan; }, "Unable to write body.",
         "Invalid floating point value (nan) in the transformation of body \"l_arm\"."},
        {[&](VaModel& m) {
             static_cast<Va_MatFAttr*>(ofKind(m.findMaterialById(1)->attributes, VaMatShininessKind))->value = inf;
         },
         "Unable to write material.", "Invalid floating point value (inf) in material 1."},
        {[&](VaModel& m) {
             VaLightingModel* l = *VtListReadIterator<VaLightingModel*>(m.lightingModelList).next();
             static_cast<VaLightAttenuationAttr*>(ofKind(l->attributes, VaLightAttenuationKind))->factors[1] = -inf;
         },
         "Unable to write lighting model.", "Invalid floating point value (-inf) in lighting model 0."},
        {[&](VaModel& m) {
             VaLight* l = *VtListReadIterator<VaLight*>(m.lightList).next();
             static_cast<VaLightPosAttr*>(ofKind(l->attributes, VaLightPositionKind))->w = nan;
         },
         "Unable to write light.", "Invalid floating point value (nan) in light 3."},
        {[&](VaModel& m) { m.boneList[1]->second.y = -inf; }, "Unable to write bone data.",
         "Invalid floating point value (-inf) in bone 2 of body 4."},
        {[&](VaModel& m) {
             effectOf<VaVertexFlexEffect>(m.tmeshList[0]->vertexArray[1], VaFlexEffectKind)->weight = nan;
         },
         "Unable to write triangle mesh.",
         "Invalid floating point value (nan) in vertex 2 of triangle mesh 1 of body 1."},
        {[&](VaModel& m) { m.texturedTMeshList[0]->textureCoords[2].t = inf; },
         "Unable to write textured triangle mesh.",
         "Invalid floating point value (inf) in the texture coordinates of vertex 3 of textured triangle mesh 1 of "
         "body 3."},
        {[&](VaModel& m) {
             effectOf<VaVertexBulgeEffect>(m.polygonList[0]->vertexArray[1], VaBulgeEffectKind)->fv = nan;
         },
         "Unable to write polygon.", "Invalid floating point value (nan) in vertex 2 of polygon 1 of body 1."},
        {[&](VaModel& m) {
             effectOf<VaVertexMorphL1V2Effect>(m.polygonList[0]->vertexArray[2], VaMorphEffectKind)->op.y = inf;
         },
         "Unable to write polygon.", "Invalid floating point value (inf) in vertex 3 of polygon 1 of body 1."},
        {[&](VaModel& m) { m.texturedPolygonList[0]->vertexArray[2].z = nan; }, "Unable to write textured polygon.",
         "Invalid floating point value (nan) in vertex 3 of textured polygon 1 of body 3."},
        {[&](VaModel& m) {
             effectOf<VaVertexFlex2Effect>(m.flexiblePolygonList[0]->vertexArray[0], VaFlex2EffectKind)->weightValue =
                 inf;
         },
         "Unable to write flexible polygon.",
         "Invalid floating point value (inf) in vertex 1 of flexible polygon 1 of body 4."},
    };
    VaModel a;
    a.load(fenwix_test::testdataPath("full_v1.mdl").c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
    std::string path = tempPath("kept.mdl");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        {
            // The temporary stream is closed at the end of the statement, so the contents are on
            // disk before the save is tried.
            std::ofstream(path) << "earlier contents\n";
        }
        // Each row spoils its own copy, so bad values do not add up and a stays fit for the save
        // at the end.
        VaModel m(a);
        c.poke(m);
        vtMessages.clear();
        m.saveVersion1(path.c_str());
        // Compares the complete list of messages, so an extra one fails as well. Saving to a path
        // adds the outer message with the file name; writing to a stream, below, gives only the
        // other two.
        EXPECT_EQ(allTexts(), "Unable to write '" + path + "'. | " + c.failure + " | " + c.item + " | ");
        EXPECT_EQ(fileText(path), "earlier contents\n");
        vtMessages.clear();
        // Nothing at all may reach the stream, not even the header, so the numbers are checked
        // before any output starts.
        EXPECT_EQ(written(m), "");
        EXPECT_EQ(allTexts(), std::string(c.failure) + " | " + c.item + " | ");
        ++n;
    }
    EXPECT_EQ(n, 11);

    // Without the bad value the same model saves and reads back.
    vtMessages.clear();
    // Uses the same path, so this also shows that a good save replaces the earlier contents.
    a.saveVersion1(path.c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
    VaModel back;
    back.load(path.c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
    VtStr why;
    EXPECT_TRUE(VaModelEqual(a, back, &why)) << why.c_str();
}

// Body 4 hangs under body 2 and moves with it, while bodies 1 and 3 stay. Ids are unchanged by the
// move, so b has the bodies in slots 2 and 4.
TEST_F(LegacyFileTest, MoveSubtreeSplitsAModelAndBothHalvesSaveAndLoad)
{
    VaModel a;
    a.load(fenwix_test::testdataPath("full_v1.mdl").c_str());
    ASSERT_FALSE(vtMessages.topIsError());
    VaModel b;
    a.moveSubtreeTo(b, 2, true);
    // The flex2 effect toward body 2 in torso's polygon stays (body 2 left
    // the source): the source is saved and loaded below as it is.
    VtStr why;
    EXPECT_TRUE(VaModelIsConsistent(b, &why)) << why.c_str();
    ASSERT_TRUE(b.body(2));
    EXPECT_EQ(b.body(2)->parent(), b.body(0));
    // The body used to hang under body 1 and now hangs directly under the reference body. Its own
    // offset grows from 5.5 to 15.5 to take in what the former parent contributed, so it stays in
    // place.
    EXPECT_FLOAT_EQ(b.body(2)->transform.m[3][1], 15.5f);
    ASSERT_TRUE(b.body(4));
    EXPECT_EQ(b.flexiblePolygonList.size(), 1u);
    EXPECT_EQ(b.boneList.size(), 2u);
    EXPECT_TRUE(b.findMaterialById(1) || b.findMaterialById(2));
    // The source keeps bodies 1 and 3; remove the dangling flex2 reference
    // the moved body leaves behind before it is written.
    for (VaPolygon* p : a.polygonList)
        for (int i = 0; i < p->vertices().count(); ++i) p->vertices()[i].changeEffectBodyId(2, 1);
    EXPECT_TRUE(VaModelIsConsistent(a, &why)) << why.c_str();
    vtMessages.clear();
    // One half is saved plain and the other under a .gz name. Only the counts of bodies, polygons
    // and bones are compared here.
    for (VaModel* half : {&a, &b}) {
        std::string path = tempPath(half == &a ? "halfA.mdl" : "halfB.mdl.gz");
        half->saveVersion1(path.c_str());
        ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
        VaModel back;
        back.load(path.c_str());
        ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
        EXPECT_EQ(back.numBodies(), half->numBodies());
        EXPECT_EQ(back.polygonList.size(), half->polygonList.size());
        EXPECT_EQ(back.boneList.size(), half->boneList.size());
    }
}

TEST_F(LegacyFileTest, PeekVersionAndHierarchy)
{
    float v = 0;
    EXPECT_TRUE(VaPeekModelFileVersion(fenwix_test::testdataPath("full_v1.mdl").c_str(), &v));
    EXPECT_FLOAT_EQ(v, 1.3f);
    EXPECT_FALSE(VaPeekModelFileVersion("/nonexistent/x.mdl", &v));
    // The peek at a missing file was meant to fail; clearing keeps anything it reported out of the
    // check after the next load.
    vtMessages.clear();
    VaBodyHierarchy h;
    VaLoadBodyHierarchy(h, fenwix_test::testdataPath("full_v1.mdl").c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
    // Bodies are indexed by id as in a full model, with the reference body in slot 0, and the
    // parent pointers lead to entries of the same array.
    EXPECT_EQ(h.bodies.count(), 5);
    EXPECT_EQ(h.bodies[4]->parent(), h.bodies[2]);
}

// Version 2.00 passes the header check, so what happens next depends on the installed read
// function. The functions are global and are restored on the last line; keep to EXPECT here, since
// a failing ASSERT would return before that.
TEST_F(LegacyFileTest, KeywordFilesGoThroughTheInstalledReader)
{
    // Without a keyword layer such files are refused.
    VaKeywordModelIO saved = vaKeywordModelIO;
    vaKeywordModelIO = VaKeywordModelIO{nullptr, nullptr};
    VaModel m;
    readText(m, "Vek Graphic Model File\nv2.00\nBODY {\n}\n");
    EXPECT_TRUE(vtMessages.topIsError());
    EXPECT_TRUE(m.isEmpty());
    vtMessages.clear();
    // Static so that the lambda below can use it without a capture and still convert to a function
    // pointer.
    static std::string seen;
    vaKeywordModelIO.read = [](VaModel& model, std::istream& is, const VtStr&, const VtStr&) {
        // The stream is handed over just behind the version number, so the first getline takes the
        // rest of that line and the second gets "BODY {".
        std::getline(is, seen);
        std::getline(is, seen);
        // Gives the model some content, so that isEmpty() below can tell a completed read from a
        // refused one.
        model.addReferenceBody();
    };
    readText(m, "Vek Graphic Model File\nv2.00\nBODY {\n}\n");
    vaKeywordModelIO.read = nullptr;
    EXPECT_FALSE(vtMessages.topIsError()) << allTexts();
    EXPECT_EQ(seen, "BODY {");
    EXPECT_FLOAT_EQ(m.version, 2.0f);
    EXPECT_FALSE(m.isEmpty());
    // The write function is still null from the reset above, so the save has nothing to convert
    // with and must say so.
    m.saveVersion2(tempPath("x.mdl").c_str());
    EXPECT_EQ(topText(), "Unable to convert to vek format v2.0.");
    vaKeywordModelIO = saved;
}

} // namespace
