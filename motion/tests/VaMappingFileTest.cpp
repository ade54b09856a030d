/*
 * Tests the text form of a mapping: writing it, reading it back, saving and loading by path,
 * resolving includes, and the messages left on failure. A mapping or a text is built by hand,
 * passed through write, read, save or load, and compared by its whole text, the body maps kept or
 * the message chain. That chain, vtMessages, is one global list, so the fixture and the tests
 * clear it between steps. Its top is the newest message, the outer one when a failure was wrapped,
 * and next() leads to the earlier ones.
 */
#include "motion/VaMapping.h"

#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

VtList<int> list(std::initializer_list<int> v)
{
    VtList<int> l;
    for (int x : v) l.append(x);
    return l;
}

std::string text(const VaMapping& m)
{
    std::ostringstream os;
    m.write(os);
    return os.str();
}

// Binary mode keeps the comparison byte for byte. A file that cannot be opened gives an empty
// string, which then fails against the non-empty texts expected.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string topText()
{
    return vtMessages.hasMessages() ? std::string(vtMessages.top()->text().c_str()) : std::string();
}

// Reads a mapping from text; answers the newest message ("" when none).
std::string readText(VaMapping& m, const std::string& content, bool resolve = false)
{
    vtMessages.clear();
    std::istringstream is(content);
    m.read(is, resolve);
    std::string top = topText();
    return top;
}

const char* const header = "Vek Graphic Mapping File\nv1.0\n";
// After the header come 3 variables, 1 body and body id 1, then the transform types in their
// order, 1 2 3 6 5 4. The six values that follow go by type number, not by that order: types 1 to
// 3, the translations, are 0 and so locked, and types 4, 5 and 6 (rx, ry, rz) take variables 3, 2
// and 1.
const std::string oneBody = std::string(header) + "3\n1\n1\n1 2 3 6 5 4\n0\n0\n0\n3\n2\n1\n";

class MappingFile : public ::testing::Test {
protected:
    // The map directory points at the test data for each test, replacing a value already set.
    // setenv copies the string, so the temporary path may end with the statement.
    void SetUp() override
    {
        vtMessages.clear();
        setenv("FENWIX_MAP_DIR", fenwix_test::testdataPath("").c_str(), 1);
    }
    void TearDown() override { vtMessages.clear(); }
};

}  // namespace

TEST_F(MappingFile, WorkedExampleBuiltAsTheConverterDoes)
{
    VaExtBodyMap bodyMap;
    bodyMap.setBodyId(7);
    // The second list goes by type number: rx, ry and rz get variables 1, 2 and 3, although the
    // first list names their types as 6, 5, 4.
    bodyMap.setSimpleTransforms(list({1, 2, 3, 6, 5, 4}), list({0, 0, 0, 1, 2, 3}));
    VaMapping m;
    m.addBodyMapCopy(bodyMap);
    // An old id, counted from 1, picks its new id from this table: 1 becomes 3, 2 stays 2 and 3
    // becomes 1. That is why the rx, ry and rz values are written as 3, 2, 1.
    VtDArray<int> table;
    for (int id : {3, 2, 1}) table.append(id);
    m.renumberVariables(table);
    m.moveBodyMap(7, 1);
    m.updateNumVariables();
    EXPECT_EQ(text(m), oneBody);
    EXPECT_EQ(text(m), fileText(fenwix_test::testdataPath("map_example.dof")));

    char dir[] = "/tmp/fenwix-mapping-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/out.dof";
    m.save(path.c_str());
    EXPECT_FALSE(vtMessages.hasMessages()) << topText();
    EXPECT_EQ(fileText(path), oneBody);

    VaMapping back;
    EXPECT_TRUE(back.load(VtStr(path.c_str()), true));
    EXPECT_TRUE(back == m);
    EXPECT_EQ(back.numVariables(), 3);
    EXPECT_EQ(back.bodyMap(1)->rxVariableId(), 3);

    // Only the compressed variant present: it is read through the decompressor.
    std::string gzipCommand = "gzip -q '" + path + "'";
    // gzip replaces out.dof by out.dof.gz, so loading under the plain name can succeed only
    // through the compressed file. Without gzip the check is left out. The .gz has to go
    // afterwards because rmdir removes only an empty directory.
    if (access("/usr/bin/gzip", X_OK) == 0 && std::system(gzipCommand.c_str()) == 0) {
        VaMapping packed;
        EXPECT_TRUE(packed.load(VtStr(path.c_str()), true)) << topText();
        EXPECT_TRUE(packed == m);
        std::remove((path + ".gz").c_str());
    }
    std::remove(path.c_str());
    rmdir(dir);
}

TEST_F(MappingFile, EmptyMappingAndCombinationLines)
{
    EXPECT_EQ(text(VaMapping()), std::string(header) + "0\n0\n");

    VaUnlockedBodyMap map(2);
    VtDArray<int> ids;
    VtDArray<float> coefs;
    ids.append(4);
    coefs.append(1);
    ids.append(7);
    coefs.append(-0.25f);
    // The last argument is the constant, so rx is variable 4 times 1 plus variable 7 times -0.25
    // plus 0.5. The next call gives ty a constant and no variables.
    map.appendCombTransform(4, ids, coefs, 0.5f);
    map.appendCombTransform(2, VtDArray<int>(), VtDArray<float>(), 1.0f / 3.0f);
    map.completeTransforms();
    VaMapping m;
    m.addBodyMapCopy(map);
    // A combination starts with a negative count, one for the constant and one for each term: -3
    // is the constant 0.5 with two terms, -1 a constant alone. The first number is 7 because that
    // is the largest id used. Values go by type, so ty comes before rx although rx was appended
    // first.
    EXPECT_EQ(text(m), std::string(header) + "7\n1\n2\n1 4 2 3 6 5\n0\n-1 0.333333 \n0\n-3 0.5 4 1 7 -0.25 \n0\n0\n");
    VaMapping back;
    EXPECT_EQ(readText(back, text(m)), "");
    // Compared as text, not with ==: a third is written as 0.333333, which does not read back as
    // the same float.
    EXPECT_EQ(text(back), text(m));
}

// The reader takes no nan or inf back: a mapping holding one in a
// combination is refused whole, before the file is opened.
TEST_F(MappingFile, NonFiniteCombinationsRefuseTheSaveAndKeepTheFile)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // item is the message naming the bad value; a null one marks the finite row, which must save.
    // Messages count coefficients from 1, so rxSecond is coefficient 2.
    struct Case {
        float rxOffset, rxSecond, tyOffset;
        const char* item;
    } cases[] = {
        {nan, -0.25f, 0.5f, "Invalid floating point value (nan) in the constant of the rx combination of body 2."},
        {0.5f, inf, 0.5f, "Invalid floating point value (inf) in coefficient 2 of the rx combination of body 2."},
        {0.5f, -0.25f, -inf, "Invalid floating point value (-inf) in the constant of the ty combination of body 2."},
        {0.5f, -0.25f, 0.5f, nullptr},
    };
    char dir[] = "/tmp/fenwix-mapping-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/kept.dof";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item ? c.item : "finite");
        VaUnlockedBodyMap map(2);
        VtDArray<int> ids;
        VtDArray<float> coefs;
        ids.append(4);
        coefs.append(1);
        ids.append(7);
        coefs.append(c.rxSecond);
        map.appendCombTransform(4, ids, coefs, c.rxOffset);
        map.appendCombTransform(2, VtDArray<int>(), VtDArray<float>(), c.tyOffset);
        map.completeTransforms();
        VaMapping m;
        m.addBodyMapCopy(map);
        // The temporary stream closes at the end of the statement, so the earlier contents are in
        // the file before save() runs and a changed file would show.
        std::ofstream(path) << "earlier contents\n";
        vtMessages.clear();
        m.save(path.c_str());
        if (!c.item) {
            // Finite values save and read back.
            EXPECT_FALSE(vtMessages.hasMessages()) << topText();
            VaMapping back;
            EXPECT_TRUE(back.load(VtStr(path.c_str()), true)) << topText();
            EXPECT_TRUE(back == m);
            continue;
        }
        ASSERT_TRUE(vtMessages.topIsError());
        EXPECT_EQ(topText(), "Unable to write '" + path + "'.");
        ASSERT_TRUE(vtMessages.top()->next());
        EXPECT_STREQ(vtMessages.top()->next()->text().c_str(), c.item);
        EXPECT_EQ(fileText(path), "earlier contents\n");
        vtMessages.clear();
        // write() alone refuses as well: no partial text, and only the message naming the value,
        // without the outer one about the file.
        EXPECT_EQ(text(m), "");
        EXPECT_EQ(topText(), c.item);
    }
    std::remove(path.c_str());
    rmdir(dir);
}

TEST_F(MappingFile, RoundTripWithSectionsAndUnresolvedIncludes)
{
    VaMapping m;
    EXPECT_EQ(readText(m, oneBody), "");
    m.addTextureIndexMap(3, 1);
    m.addTextureIndexMap(5, 2);
    VaMapping::SliderGroup g(VtStr("face"));
    g.sliders.append(VaMapping::Slider(VtStr("smile"), 2));
    g.sliders.append(VaMapping::Slider(VtStr("blink"), 3));
    m.addSliderGroup(g);
    // A variable offset of -1 means none was given: the first INCLUDE is written without
    // SYSTEM_VARIABLE_ID_OFFSET, the second with 30.
    m.addInclude(VtStr("/data/arm.dof"), 10, -1);
    m.addInclude(VtStr("/data/leg.dof"), 20, 30);
    const std::string expected = oneBody +
        "MATERIAL_TEXTURE_INDEX_MAPS {\n  3 1\n  5 2\n}\n"
        "BLEND_EFFECT_MAP {\n  SLIDER_GROUP: face\n  SLIDERS {\n    smile 2\n    blink 3\n  }\n}\n"
        "INCLUDE {\n  FILE_NAME: /data/arm.dof\n  BODY_ID_OFFSET: 10\n}\n"
        "INCLUDE {\n  FILE_NAME: /data/leg.dof\n  BODY_ID_OFFSET: 20\n  SYSTEM_VARIABLE_ID_OFFSET: 30\n}\n";
    EXPECT_EQ(text(m), expected);
    VaMapping back;
    EXPECT_EQ(readText(back, expected), "");
    EXPECT_TRUE(back == m);
    EXPECT_EQ(back.includes().count(), 2);
}

TEST_F(MappingFile, ReaderAcceptsAndRefuses)
{
    const std::string records = "3\n1\n1\n1 2 3 6 5 4\n0\n0\n0\n3\n2\n1\n";
    // bodies tells how far a failure reaches. One in the header or the body records leaves no
    // maps, even when an earlier record was complete, as where 2 bodies are announced and one
    // follows; one in a later section keeps the map. A wrong variable count or a repeated body id
    // gives a message but still keeps one map. The count -2147483648 in the last row has no
    // positive counterpart in int, so it cannot simply be negated.
    struct Row {
        std::string content;
        const char* top;  // "" when the read succeeds without messages
        int bodies;       // maps held afterwards
    } rows[] = {
        {"Vek Graphic Mapping File\nv1.5\n" + records, "", 1},
        {"Vek Graphic Mapping File\nv2.0\n" + records, "Unable to read file.", 0},
        {"Vek Graphic Mapping File (edited)\nv1.0\n" + records, "", 1},
        {"Vek Graphic Mapping\nv1.0\n" + records, "Unable to read file.", 0},
        {"Vek Graphic Mapping File" + std::string(60, ' ') + "\nv1.0\n" + records, "Unable to read file.", 0},
        {std::string(header) + "3 1 1 1 2 3\n6 5 4 0 0 0 3 2 1", "", 1},
        {std::string(header) + "9\n1\n1\n1 2 3 6 5 4\n0\n0\n0\n3\n2\n1\n",
         "Mapping file specifies 9 variables, but actually uses 3 variables.", 1},
        {std::string(header) + "3\n2\n1\n1 2 3 6 5 4\n0\n0\n0\n3\n2\n1\n1\n1 2 3 6 5 4\n0\n0\n0\n1\n2\n3\n",
         "The mapping for body 1 is specified multiple times.", 1},
        {std::string(header) + "3\n1\n1\n1 2 3 6 5 5\n0\n0\n0\n3\n2\n1\n", "Unable to read file.", 0},
        {std::string(header) + "3\n1\n1\n1 2 3 6 5 9\n", "Unable to read file.", 0},
        {std::string(header) + "3\n2\n4\n1 2 3 6 5 4\n0\n0\n0\n3\n2\n1\n", "Unable to read file.", 0},
        {oneBody + "INCLUDE {\n  FILE_NAME: x.dof\n}\nBLEND_EFFECT_MAP {\n}\n",
         "BLEND_EFFECT_MAP must be specified before IMPORT.", 1},
        {oneBody + "INCLUDE {\n  BODY_ID_OFFSET: 2\n}\n", "Unable to read include.", 1},
        {oneBody + "INCLUDE {\n  file_name: y.dof\n}\n", "", 1},
        {oneBody + "STUFF {\n}\n", "Unable to read file.", 1},
        {oneBody + "MATERIAL_TEXTURE_INDEX_MAPS: 4 2\n", "", 1},
        {oneBody + "MATERIAL_TEXTURE_INDEX_MAPS {\n  0 2\n}\n", "Unable to read material texture index maps.", 1},
        {oneBody + "BLEND_EFFECT_MAP {\n  SLIDERS {\n    a 1\n  }\n}\n", "Unable to blend effect map.", 1},
        {oneBody + "END:\ngarbage that is never read\n", "", 1},
        {std::string(header) + "3\n1\n1\n1 2 3 6 5 4\n0\n0\n0\n-2147483648 0\n", "Unable to read file.", 0},
    };
    for (const Row& row : rows) {
        VaMapping m;
        EXPECT_EQ(readText(m, row.content), row.top) << row.content;
        EXPECT_EQ(m.numBodyMaps(), row.bodies) << row.content;
    }

    VaMapping m;
    readText(m, oneBody + "MATERIAL_TEXTURE_INDEX_MAPS: 4 2\n");
    ASSERT_EQ(m.textureIndexMaps().count(), 1);  // the last item of a one-line section is kept
    EXPECT_EQ(m.textureIndexMaps()[0].variableId, 2);
}

TEST_F(MappingFile, ErrorTable)
{
    // The inner messages under the outer ones, newest last.
    auto messages = [](const std::string& content) {
        VaMapping m;
        readText(m, content);
        std::string all;
        // The walk goes from newest to oldest, so putting each text in front gives the causes
        // first and the outermost message last.
        for (VtMessage* msg = vtMessages.top(); msg; msg = msg->next())
            all = std::string(msg->text().c_str()) + "|" + all;
        return all;
    };
    // A failure in the two leading counts gives a single message, one in a body record two outer
    // ones as well. The last body read is reported as 0 when there was none; with body 5 complete
    // and body 6 broken it is 5. Transforms are numbered from 1, so a bad third value is #3.
    struct Row {
        std::string content;
        const char* messages;
    } rows[] = {
        {"Vek Graphic Mapping File\nv2.0\n",
         "Unsupported datafile version 2.00.  Application uses version 1.00.|Unable to validate datafile header.|"
         "Invalid datafile.|Unable to read file.|"},
        {"Something else\nv1.0\n",
         "Invalid datafile header id.|Unable to validate datafile header.|Invalid datafile.|Unable to read file.|"},
        {"Vek Graphic Mapping File\nvx\n",
         "Unable to read datafile version number.|Unable to validate datafile header.|Invalid datafile.|"
         "Unable to read file.|"},
        {std::string(header) + "x", "Error reading number of variables\n|"},
        {std::string(header) + "3\n", "Error reading number of bodies\n|"},
        {std::string(header) + "3\n1\n", "Error reading body id\n|Unable to read Body Map.  Last successfully read body "
                                         "map was for body 0.|Unable to read file.|"},
        {std::string(header) + "3\n2\n5\n1 2 3 6 5 4\n0\n0\n0\n3\n2\n1\n6\n1 2 x",
         "Cannot read transformation type for body id 6.|Unable to read Body Map.  Last successfully read body map "
         "was for body 5.|Unable to read file.|"},
        {std::string(header) + "3\n1\n2000000000\n1 2 3 6 5 4\n0\n0\n0\n3\n2\n1\n",
         "Invalid body id (2000000000).|Unable to read Body Map.  Last successfully read body map was for body 0.|"
         "Unable to read file.|"},
        {std::string(header) + "3\n1\n6\n1 2 3 6 5 7\n",
         "Invalid transformation type (7) for body id 6.|Unable to read Body Map.  Last successfully read body "
         "map was for body 0.|Unable to read file.|"},
        {std::string(header) + "3\n1\n6\n1 2 3 6 5 4\n0\n0\n-2 1 0 1\n",
         "Invalid system variable id in linear combination for transform #3, body id 6.|Unable to read Body Map.  "
         "Last successfully read body map was for body 0.|Unable to read file.|"},
        {oneBody + "BLEND_EFFECT_MAP {\n  SLIDER_GROUP: my face\n  SLIDERS {\n    a 1\n    b 2\n    a 1\n  }\n}\n",
         "Slider group names cannot contain spaces.|Invalid value for SLIDER_GROUP in BLEND_EFFECT_MAP section.|"
         "Slider a appears multiple times with different mappings.|Unable to blend effect map.|"},
        {oneBody + "MATERIAL_TEXTURE_INDEX_MAPS {\n  2 -1\n}\n",
         "Invalid sysvar id '-1' specified.|Unable to read material texture index maps.|"},
        {oneBody + "Oops {\n}\n", "Invalid tag 'Oops' in mapping file.|Unable to read file.|"},
    };
    for (const Row& row : rows) EXPECT_EQ(messages(row.content), row.messages) << row.content;
}

TEST_F(MappingFile, IncludesResolvedAndCyclesRefused)
{
    VaMapping m;
    EXPECT_TRUE(m.load(VtStr(fenwix_test::testdataPath("map_main.dof").c_str()), true)) << topText();
    EXPECT_EQ(m.numBodyMaps(), 3);
    // Resolving merges the body maps and uses up the include list; loaded without resolving below,
    // the same file still has its 2 entries.
    EXPECT_EQ(m.includes().count(), 0);
    EXPECT_EQ(m.sliderGroups().count(), 0);  // only body maps are merged
    ASSERT_NE(m.bodyMap(2), nullptr);
    EXPECT_EQ(m.bodyMap(2)->ryVariableId(), 4);
    EXPECT_EQ(m.bodyMap(2)->rzVariableId(), 5);
    ASSERT_NE(m.bodyMap(5), nullptr);
    EXPECT_EQ(m.bodyMap(5)->ryVariableId(), 11);
    EXPECT_EQ(m.numVariables(), 12);

    VaMapping unresolved;
    EXPECT_TRUE(unresolved.load(VtStr(fenwix_test::testdataPath("map_main.dof").c_str()), false));
    EXPECT_EQ(unresolved.includes().count(), 2);
    EXPECT_EQ(unresolved.includes()[1].variableIdOffset, 10);

    for (const char* name : {"map_self.dof", "map_cycle_a.dof"}) {
        // Cleared for each file, or the messages of the first cycle could satisfy the search for
        // the second.
        vtMessages.clear();
        VaMapping cyclic;
        EXPECT_FALSE(cyclic.load(VtStr(fenwix_test::testdataPath(name).c_str()), true)) << name;
        std::string all;
        for (VtMessage* msg = vtMessages.top(); msg; msg = msg->next()) all += std::string(msg->text().c_str()) + "|";
        EXPECT_NE(all.find("includes itself."), std::string::npos) << all;
        EXPECT_NE(all.find("Unable to include sub-mapping."), std::string::npos) << all;
    }

    vtMessages.clear();
    VaMapping missing;
    EXPECT_FALSE(missing.load(VtStr("/nonexistent/fenwix/none.dof"), true));
    EXPECT_TRUE(vtMessages.topIsError());
}

// A stream may buffer these 200 short records and meet the write error only when it is flushed, so
// a save that looked at the stream's state before the flush could miss it. /dev/full opens
// normally and fails writes for lack of space.
TEST_F(MappingFile, SaveReportsFailedWrites)
{
    VaMapping m;
    for (int id = 1; id <= 200; ++id) {
        VaUnlockedBodyMap map(id, list({1, 2, 3, 6, 5, 4}), list({0, 0, 0, id, 0, 0}));
        m.addBodyMapCopy(map);
    }
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    m.save("/dev/full");
    EXPECT_EQ(topText(), "Unable to write '/dev/full'.");
    vtMessages.clear();
    m.save("/nonexistent/dir/out.dof");
    EXPECT_TRUE(vtMessages.topIsError());
}

TEST_F(MappingFile, ValidateByPath)
{
    EXPECT_TRUE(VaValidateMappingFile(fenwix_test::testdataPath("map_example.dof").c_str()));
    EXPECT_FALSE(vtMessages.hasMessages());
    EXPECT_FALSE(VaValidateMappingFile("/nonexistent/x.dof"));
    EXPECT_EQ(topText(), "Unable to open file '/nonexistent/x.dof'.");
    char path[] = "/tmp/fenwix-validate-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char content[] = "Vek Graphic Mapping File\nv3.0\n";
    ASSERT_EQ(write(fd, content, sizeof content - 1), ssize_t(sizeof content - 1));
    close(fd);
    vtMessages.clear();
    EXPECT_FALSE(VaValidateMappingFile(path));
    std::string all;
    for (VtMessage* msg = vtMessages.top(); msg; msg = msg->next()) all = std::string(msg->text().c_str()) + "|" + all;
    // Validation words the version message with one space after the full stop, the reader in
    // ErrorTable with two, and it ends without "Unable to read file."; the texts are compared
    // whole.
    EXPECT_EQ(all, "Unsupported datafile version 3.00. Application uses version 1.00.|Unable to validate datafile "
                   "header.|Invalid datafile.|");
    std::remove(path);
}

TEST_F(MappingFile, DamagedFilesGiveErrorsNotCrashes)
{
    // Uses combinations with and without variables, a second transform order and the three kinds
    // of section. The largest id is 9, equal to the count on the first line after the header, so
    // the undamaged text reads without a message about the variable count.
    const std::string full = std::string(header) +
        "9\n2\n1\n1 2 3 6 5 4\n0\n0\n0\n-3 0.5 4 1 7 -0.25 \n2\n1\n"
        "3\n4 5 6 1 2 3\n-1 2 \n0\n0\n0\n8\n9\n"
        "MATERIAL_TEXTURE_INDEX_MAPS {\n  3 1\n}\n"
        "BLEND_EFFECT_MAP {\n  SLIDER_GROUP: face\n  SLIDERS {\n    smile 2\n  }\n}\n"
        "INCLUDE {\n  FILE_NAME: /nonexistent/sub.dof\n  BODY_ID_OFFSET: 10\n}\n";
    VaMapping good;
    ASSERT_EQ(readText(good, full), "");
    ASSERT_EQ(good.numBodyMaps(), 2);
    int failures = 0;
    for (size_t n = 0; n < full.size(); ++n) {
        VaMapping m;
        readText(m, full.substr(0, n));
        // Only the total is checked, since a cut text can still be valid: one that ends right
        // after the last body record is complete without sections. The first cut, n = 0, is the
        // empty text.
        failures += vtMessages.topIsError();
    }
    EXPECT_GT(failures, 0);
    const char replacements[] = {'-', '9', '{', '}', '\n', 'x', ':', '\0'};
    // Puts each replacement at each position in turn, the length unchanged. No particular result
    // is expected of the read; what matters is that read and write both return.
    for (size_t i = 0; i < full.size(); ++i) {
        for (char c : replacements) {
            std::string damaged = full;
            damaged[i] = c;
            VaMapping m;
            readText(m, damaged);
            std::ostringstream os;
            m.write(os);  // whatever was kept can be written
        }
    }
    vtMessages.clear();
}
