// The combined model, mapping, motion and scaling file: its separators, and
// its sections cut out and read back by the readers of their own files.
#include "motion/VaCombinedFile.h"

#include "model/VaModelData.h"
#include "motion/VaBodyMap.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "motion/VaScaling.h"
#include "motion/tests/support/MotionTestText.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using motion_test::fileBytes;
using motion_test::writeFile;

std::string messages()
{
    std::string out;
    for (VtMessage* m = vtMessages.top(); m; m = m->next()) out = std::string(m->text().c_str()) + "\n" + out;
    return out;
}

// The sections between the separators. Each separator follows the last
// byte of its section directly: after a text section it is a line of its
// own, after a binary motion it may not be, so the scaling's separator is
// found by the scaling header that follows it.
std::vector<std::string> sections(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (int i = 0; i < 2; ++i) {
        size_t at = text.find("\nEND:\n", start);
        if (at == std::string::npos) break;
        out.push_back(text.substr(start, at + 1 - start));
        start = at + 6;
    }
    size_t scaling = text.find("END:\nVek Graphic Scaling File\n", start);
    if (scaling == std::string::npos) {
        out.push_back(text.substr(start));
    } else {
        out.push_back(text.substr(start, scaling - start));
        out.push_back(text.substr(scaling + 5));
    }
    return out;
}

class CombinedFileTest : public ::testing::Test {
protected:
    std::string dir;
    VaModelData model;
    VaMapping mapping;
    VaMotion motion{2, 3};

    void SetUp() override
    {
        vtMessages.clear();
        char pattern[] = "/tmp/fenwix-combined-XXXXXX";
        dir = mkdtemp(pattern);
        // All six movements of body 1, tx and rx driven by variables 1 and 2.
        VtList<int> order;
        for (int code : {1, 2, 3, 4, 5, 6}) order.append(code);
        VtList<int> ids;
        for (int id : {1, 0, 0, 2, 0, 0}) ids.append(id);
        mapping.addBodyMapCopy(VaUnlockedBodyMap(1, order, ids));
    }
    void TearDown() override
    {
        vtMessages.clear();
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const char* name) const { return dir + "/" + name; }

    // Writes each section to its own file and reads it with its reader.
    void expectSectionsRead(const std::vector<std::string>& parts, const VaMotion& expectedMotion)
    {
        ASSERT_GE(parts.size(), 3u);
        writeFile(path("part.mdl"), parts[0]);
        VaModelData m;
        m.load(path("part.mdl").c_str(), false);
        EXPECT_FALSE(vtMessages.topIsError()) << messages();
        vtMessages.clear();

        writeFile(path("part.dof"), parts[1]);
        VaMapping map;
        EXPECT_TRUE(map.load(VtStr(path("part.dof").c_str()), false)) << messages();
        vtMessages.clear();

        writeFile(path("part.vmo"), parts[2]);
        VaMotion mo;
        EXPECT_TRUE(mo.load(VtStr(path("part.vmo").c_str()))) << messages();
        EXPECT_TRUE(mo == expectedMotion);
        vtMessages.clear();
    }
};

TEST_F(CombinedFileTest, EmptyScalingGivesTwoSeparators)
{
    VaScaling scaling;
    VaWriteCombinedFile(path("all.txt").c_str(), model, mapping, motion, scaling);
    EXPECT_FALSE(vtMessages.hasMessages()) << messages();
    std::string text = fileBytes(path("all.txt"));
    EXPECT_EQ(text.compare(0, 23, "Vek Graphic Model File\n"), 0);
    std::vector<std::string> parts = sections(text);
    EXPECT_EQ(parts.size(), 3u);
    expectSectionsRead(parts, motion);
}

TEST_F(CombinedFileTest, IncludeOnlyScalingGivesThreeSeparators)
{
    VaScaling scaling;
    scaling.addInclude("extra.scl", 10);
    VaWriteCombinedFile(path("all.txt").c_str(), model, mapping, motion, scaling);
    EXPECT_FALSE(vtMessages.hasMessages()) << messages();
    std::vector<std::string> parts = sections(fileBytes(path("all.txt")));
    ASSERT_EQ(parts.size(), 4u);
    expectSectionsRead(parts, motion);
    writeFile(path("part.scl"), parts[3]);
    VaScaling back;
    back.load(path("part.scl").c_str(), false);
    EXPECT_FALSE(vtMessages.hasMessages()) << messages();
    EXPECT_TRUE(back == scaling);
}

TEST_F(CombinedFileTest, BinaryMotionKeepsItsForm)
{
    {
        std::ofstream os(path("bin.vmo"), std::ios::binary);
        ASSERT_TRUE(VaMotion::writeHeader(os, vaMotionBinaryForm, &vtMessages));
        ASSERT_TRUE(motion.writeBinaryBody(os, &vtMessages));
    }
    VaMotion binary;
    ASSERT_TRUE(binary.load(VtStr(path("bin.vmo").c_str()))) << messages();
    ASSERT_EQ(binary.fileForm(), vaMotionBinaryForm);
    VaScaling scaling;
    VaBodyScaling b;
    b.bodyId = 1;
    scaling.addBodyScaling(b, &vtMessages);
    VaWriteCombinedFile(path("all.txt").c_str(), model, mapping, binary, scaling);
    EXPECT_FALSE(vtMessages.hasMessages()) << messages();
    std::vector<std::string> parts = sections(fileBytes(path("all.txt")));
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[2].compare(0, 31, "Vek System Variable File Binary"), 0);
    EXPECT_EQ(parts[2], fileBytes(path("bin.vmo")));
    expectSectionsRead(parts, binary);
}

// A number that no reader takes back, in any of the parts, refuses the
// whole file before it is created.
TEST_F(CombinedFileTest, NonFiniteNumbersCreateNoFile)
{
    VaScaling scaling;
    VaMotion bad(motion);
    bad.frameAt(1)->setValue(2, std::numeric_limits<float>::infinity());
    VaModelData badModel;
    badModel.lengthScale = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const VaModelData& model;
        const VaMotion& motion;
        std::string expected;
    } cases[] = {
        {model, bad,
         "Invalid floating point value (inf) in system variable 2 of frame 2.\nUnable to write frame.\n"
         "Unable to write motion.\n"},
        {badModel, motion,
         "Invalid floating point value (nan) in LENGTH of UNITS.\nUnable to write UNITS section.\n"
         "Unable to write model.\n"},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        VaWriteCombinedFile(path("all.txt").c_str(), c.model, mapping, c.motion, scaling);
        EXPECT_EQ(messages(), c.expected + "Unable to write \"" + path("all.txt") + "\".\n");
        EXPECT_NE(access(path("all.txt").c_str(), F_OK), 0);
    }
}

TEST_F(CombinedFileTest, UnwritablePathCreatesNoFile)
{
    VaScaling scaling;
    std::string target = dir + "/missing/all.txt";
    VaWriteCombinedFile(target.c_str(), model, mapping, motion, scaling);
    EXPECT_TRUE(vtMessages.topIsError());
    EXPECT_EQ(messages().find("Unable to create"), std::string::npos);
    EXPECT_NE(access(target.c_str(), F_OK), 0);

    // An error left on the stack stops the writing at the first section.
    vtMessages.clear();
    VtGlobalError("earlier");
    VaWriteCombinedFile(path("all.txt").c_str(), model, mapping, motion, scaling);
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "Unable to write model.");
}

}  // namespace
