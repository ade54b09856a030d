// Body scalings and the scaling file: exact writing, the reader's records
// and checks, includes with offsets, collisions and cycles, setMatrix.
#include "motion/VaScaling.h"

#include "motion/tests/support/MotionTestText.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using motion_test::messages;
using motion_test::fileBytes;
using motion_test::writeFile;

// The reader is laxer than this text: the second reader case has extra words on the first line and
// "v 1" on the second, and loads without a message.
const char kHeader[] = "Vek Graphic Scaling File\nv1.00\n";

// One body record as the writer lays it out: identity rotation unless rows
// are given.
std::string bodyRecord(int id, const char* rows = "1 0 0\n0 1 0\n0 0 1\n", const char* scale = "1 1 1")
{
    // Three 15-wide fields, a newline, one more field and a newline make 62 characters, so 64
    // leaves room for the terminator. The id stands third; even 2000000000 fits its field without
    // widening it.
    char head[64];
    std::snprintf(head, sizeof head, "%15d%15d%15d\n%15d\n", 0, 0, id, 0);
    return std::string(head) + rows + scale + "\n0\n";
}

// A correction head holds two numbers where a body head holds three. The reader has to find a body
// with this id among the records read before it.
std::string correction(int id, const char* v = "0 0 0")
{
    char head[40];
    std::snprintf(head, sizeof head, "%15d%15d\n", 0, id);
    return std::string(head) + v + "\n";
}

// All body records come first, then one correction for each in the same order; a missing
// correction is reported by the reader. Whatever is passed as rest lands after the last
// correction, which is where the tests put INCLUDE sections.
std::string scalingFile(const std::vector<int>& ids, const std::string& rest = "")
{
    std::string s = kHeader;
    for (int id : ids) s += bodyRecord(id);
    for (int id : ids) s += correction(id);
    return s + rest;
}

VaBodyScaling body(int id)
{
    VaBodyScaling b;
    b.bodyId = id;
    b.scale.set(1, 1, 1);
    return b;
}

// With resolve false an INCLUDE section is parsed but its file is not merged, so the reader cases
// need no second file on disk.
void readText(VaScaling& s, const std::string& text, bool resolve = false)
{
    VtISStream in(text.c_str());
    s.read(in, resolve);
}

// Gives each test its own directory and an empty vtMessages. That stack is global, so a message
// left by one test would otherwise show up in the next one's expectations.
class ScalingTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        vtMessages.clear();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/fenwix-scl-XXXXXX";
        dir = mkdtemp(pattern);
        // The last argument makes setenv replace a value set earlier, so each test points at its
        // own data directory.
        setenv("ORVEL_DATA_DIR", (dir + "/data").c_str(), 1);
        std::string cmd = "mkdir -p '" + dir + "/data/scalings'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    void TearDown() override
    {
        vtMessages.clear();
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
};

TEST_F(ScalingTest, TwoBodiesWriteExactlyAndReadBackWithTheirInclude)
{
    VaScaling s;
    VaBodyScaling a;
    a.bodyId = 3;
    a.weightedBodyId = 2;
    a.scale.set(1, 2, 3);
    a.correction.set(0.5f, 0, -1);
    s.addBodyScaling(a, &vtMessages);
    VaBodyScaling b;
    b.bodyId = 7;
    // Starts from all zeros and sets three ones, which swaps the x and y axes. Every row has
    // length 1, so reading it back raises no normalization message.
    b.rotation = VtMatrix3(0.0f);
    b.rotation.m[0][1] = b.rotation.m[1][0] = b.rotation.m[2][2] = 1.0f;
    b.scale.set(0.5f, 0.5f, 0.5f);
    s.addBodyScaling(b, &vtMessages);
    std::string extra = dir + "/data/scalings/extra.scl";
    // The included file does not exist yet. Saving, and loading without resolving, must both work
    // from the stored path and offset alone.
    s.addInclude(extra.c_str(), 100);

    std::string path = dir + "/two.scl";
    s.save(path.c_str());
    EXPECT_FALSE(vtMessages.hasMessages());
    EXPECT_EQ(fileBytes(path), fileBytes(fenwix_test::testdataPath("scl_two_bodies.scl")));

    VaScaling back;
    back.load(path.c_str(), false);
    EXPECT_FALSE(vtMessages.hasMessages());
    // Slots are indexed by body id, so the highest id, 7, needs 8 of them, and the ids never
    // written stay empty.
    EXPECT_EQ(back.slotCount(), 8);
    EXPECT_EQ(back.numBodyScalings, 2);
    for (int id : {0, 1, 2, 4, 5, 6}) EXPECT_FALSE(back.hasBodyScaling(id)) << id;
    // The loaded object counts 2 bodies. The built one is given the same count first, so that the
    // comparison does not hinge on how addBodyScaling counts.
    s.numBodyScalings = 2;
    EXPECT_TRUE(back == s);

    // Resolved, the included body 2 becomes body 102.
    writeFile(extra, scalingFile({2}));
    VaScaling resolved;
    resolved.load(path.c_str(), true);
    EXPECT_FALSE(vtMessages.hasMessages());
    EXPECT_TRUE(resolved.hasBodyScaling(102));
    EXPECT_EQ(resolved.bodyScaling(102)->bodyId, 102);
    // Bodies 3 and 7 plus the included 102. A resolved include also leaves the include list, since
    // its bodies are now held directly.
    EXPECT_EQ(resolved.numBodyScalings, 3);
    EXPECT_EQ(resolved.includeList().count(), 0);
}

TEST_F(ScalingTest, ReaderCases)
{
    // Messages are listed in the order reported, the specific cause before the wider failure.
    // Slots is normally the highest id plus one, 3 for body 2. The two cases expecting 50 break
    // off on a malformed record and count no bodies, while a bad section after complete records
    // keeps the bodies already read. A row length of 1.00005 passes silently; a length of 2 is
    // reported.
    struct Case {
        std::string text;
        std::vector<std::string> expected;
        int slots;
        int count;
    } cases[] = {
        {kHeader, {}, 0, 0},
        {"Vek Graphic Scaling File plus more\nv 1\n", {}, 0, 0},
        {std::string(kHeader) + bodyRecord(2, "1 0 0\n0 1 0\n0 0 2\n") + correction(2),
         {"The scaling rotation matrix for body 2 was not normalized in the scaling file."}, 3, 1},
        {std::string(kHeader) + bodyRecord(2, "1 0 0\n0 1 0\n0 0 1.00005\n") + correction(2), {}, 3, 1},
        {std::string(kHeader) + bodyRecord(0) + correction(0),
         {"Invalid body id 0 or number of bodies does not match number in mapping."}, 0, 0},
        {std::string(kHeader) + bodyRecord(2000000000) + correction(2000000000),
         {"Invalid body id 2000000000 or number of bodies does not match number in mapping."}, 0, 0},
        {std::string(kHeader) + bodyRecord(1) + bodyRecord(2) + correction(1),
         {"Expected 2 origin to origin correction vectors but there are only 1.", "Unexpected end of file."}, 3, 2},
        {std::string(kHeader) + bodyRecord(1) + correction(5),
         {"Unable to locate body id 5 for origin to origin correction vector."}, 0, 0},
        {std::string(kHeader) + bodyRecord(1), {"Unexpected end of file."}, 0, 0},
        {std::string(kHeader) + "  5\n", {"Error reading file."}, 50, 0},
        // A correction head before any body record leaves no slots at all.
        {std::string(kHeader) + "  0  7\n", {}, 0, 0},
        {std::string(kHeader) + "  0  7\nINCLUDE {\n  BODY_ID_OFFSET: 3\n}\n",
         {"No FILE_NAME specified.", "Unable to read INCLUDE section."}, 0, 0},
        {std::string(kHeader) + bodyRecord(1, "1 0 0\n0 x 0\n"),
         {"Unable to read the second row of the rotation matrix for body 1"}, 50, 0},
        {scalingFile({1}, "SOMETHING: 1\n"), {"Unexpected key word SOMETHING."}, 2, 1},
        {scalingFile({1}, "include {\n  body_id_offset: x\n}\n"),
         {"Invalid value for body_id_offset.", "Unable to read include section."}, 2, 1},
        {scalingFile({1}, "INCLUDE {\n  COLOR: red\n}\n"),
         {"Unexpected key word \"COLOR\".", "Unable to read INCLUDE section."}, 2, 1},
        {scalingFile({1}, "INCLUDE {\n  BODY_ID_OFFSET: 3\n}\n"),
         {"No FILE_NAME specified.", "Unable to read INCLUDE section."}, 2, 1},
        {"Vek Graphic Scaling File\nv1.01\n",
         {"Unsupported datafile version 1.01. Application uses version 1.00.", "Unable to validate datafile header.",
          "Invalid datafile."},
         0, 0},
        {"Vek Graphic Scaling File\nv0.9\n",
         {"Unsupported datafile version 0.90. Application uses version 1.00.", "Unable to validate datafile header.",
          "Invalid datafile."},
         0, 0},
        {std::string(100, 'V') + "\nv1.00\n",
         {"Unable to read from file.", "Unable to validate datafile header.", "Invalid datafile."}, 0, 0},
    };
    for (const Case& c : cases) {
        VaScaling s;
        readText(s, c.text);
        EXPECT_EQ(messages(), c.expected) << c.text;
        EXPECT_EQ(s.slotCount(), c.slots) << c.text;
        EXPECT_EQ(s.numBodyScalings, c.count) << c.text;
        // Without this the next case would also see the messages of this one.
        vtMessages.clear();
    }

    // The third row, 0 0 2, is divided by its length and ends in 1. Scales too close to zero are
    // raised to 0.001, whatever their sign: 0 and -0.0005 both become 0.001, while -2 is large
    // enough to stay negative.
    VaScaling n;
    readText(n, std::string(kHeader) + bodyRecord(2, "1 0 0\n0 1 0\n0 0 2\n", "0 -0.0005 -2") + correction(2));
    EXPECT_EQ(n.bodyScaling(2)->rotation.m[2][2], 1.0f);
    EXPECT_EQ(n.bodyScaling(2)->scale.x, 0.001f);
    EXPECT_EQ(n.bodyScaling(2)->scale.y, 0.001f);
    EXPECT_EQ(n.bodyScaling(2)->scale.z, -2.0f);
}

TEST_F(ScalingTest, IncludeOffsetsCollisionsAndCycles)
{
    std::string sub = dir + "/sub.scl";
    writeFile(sub, scalingFile({2}));

    VaScaling after;
    // Offset -1 asks for the included bodies to go after the highest id present: 5 + 2 gives body
    // 7, and 5 + 1 bodies in all.
    readText(after, scalingFile({1, 2, 3, 4, 5}, "INCLUDE {\n  FILE_NAME: " + sub + "\n  BODY_ID_OFFSET: -1\n}\n"),
             true);
    EXPECT_FALSE(vtMessages.hasMessages());
    EXPECT_TRUE(after.hasBodyScaling(7));
    EXPECT_EQ(after.numBodyScalings, 6);

    VaScaling clash;
    // With no offset the included body 2 meets the outer body 2. The include is refused, stays in
    // the list, and the outer file's 3 slots are kept.
    readText(clash, scalingFile({2}, "INCLUDE {\n  FILE_NAME: " + sub + "\n}\n"), true);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Combining would result in two scalings for body 2", "Unable to include sub-scaling."}));
    EXPECT_EQ(clash.includeList().count(), 1);
    EXPECT_EQ(clash.slotCount(), 3);
    vtMessages.clear();

    // A file that includes itself through another one.
    std::string a = dir + "/a.scl";
    std::string b = dir + "/b.scl";
    // The offsets differ from zero so that the bodies do not clash at the first level; it is the
    // cycle itself that has to end the loading.
    writeFile(a, scalingFile({1}, "INCLUDE {\n  FILE_NAME: " + b + "\n  BODY_ID_OFFSET: 10\n}\n"));
    writeFile(b, scalingFile({1}, "INCLUDE {\n  FILE_NAME: " + a + "\n  BODY_ID_OFFSET: 10\n}\n"));
    VaScaling cyclic;
    cyclic.load(a.c_str(), true);
    ASSERT_TRUE(vtMessages.topIsError());
    bool reported = false;
    // Looks through all messages because the nesting decides how many there are and which comes
    // last.
    for (const std::string& m : messages()) reported |= m == "Unable to include sub-scaling.";
    EXPECT_TRUE(reported);
    vtMessages.clear();

    // An offset that would size the slots beyond any model is refused.
    VaScaling huge;
    // 2000000000 + 2 still fits an int, so the refusal has to come from a limit on ids and not
    // from overflow. The outer body 1 keeps its 2 slots.
    readText(huge, scalingFile({1}, "INCLUDE {\n  FILE_NAME: " + sub + "\n  BODY_ID_OFFSET: 2000000000\n}\n"), true);
    EXPECT_TRUE(vtMessages.topIsError());
    EXPECT_EQ(huge.slotCount(), 2);
}

TEST_F(ScalingTest, SlotOperations)
{
    VaScaling s;
    s.addBodyScaling(body(4), &vtMessages);
    // The expected error goes to the stack passed in, which keeps it out of vtMessages.
    VtMessageStack local;
    s.addBodyScaling(body(4), &local);
    ASSERT_TRUE(local.topIsError());
    EXPECT_STREQ(local.top()->text().c_str(), "There is already a body scaling for body 4.");
    EXPECT_EQ(s.maxBodyId(), 4);
    // A move changes the slot and the bodyId stored in the scaling together; the two must agree.
    s.moveBodyScaling(4, 9);
    EXPECT_FALSE(s.hasBodyScaling(4));
    EXPECT_EQ(s.bodyScaling(9)->bodyId, 9);
    s.moveBodyScaling(4, 2);  // empty source: nothing
    EXPECT_FALSE(s.hasBodyScaling(2));

    // The copy constructor does not carry the child list over, so a copy starts with no children.
    VaBodyScaling withChildren = body(3);
    withChildren.childBodies.append(5);
    VaBodyScaling copy(withChildren);
    EXPECT_EQ(copy.childBodies.count(), 0);

    VaScaling c;
    VaScaling other;
    other.addBodyScaling(body(1), &vtMessages);
    // The offset applies to the second operand: its body 1 arrives as 101.
    c.combine(s, other, 100);
    EXPECT_TRUE(c.hasBodyScaling(101));
    EXPECT_EQ(c.numBodyScalings, 1);
}

TEST_F(ScalingTest, SetMatrix)
{
    VaBodyScaling s;
    VtMatrix3 d(0.0f);
    d.m[0][0] = 2;
    d.m[1][1] = 3;
    d.m[2][2] = 4;
    // The scales come out largest first, so diagonal 2, 3, 4 gives 4, 3, 2 and the rotation has to
    // exchange the first and last axes. An axis may point either way, hence the absolute values
    // below.
    s.setMatrix(d);
    EXPECT_NEAR(s.scale.x, 4, 1e-5);
    EXPECT_NEAR(s.scale.y, 3, 1e-5);
    EXPECT_NEAR(s.scale.z, 2, 1e-5);
    EXPECT_NEAR(std::fabs(s.rotation.m[0][2]), 1, 1e-5);
    EXPECT_NEAR(std::fabs(s.rotation.m[1][1]), 1, 1e-5);
    EXPECT_NEAR(std::fabs(s.rotation.m[2][0]), 1, 1e-5);
    VtCoordSystem t;
    // Rotation and scale put together again must give the original diagonal, with 2 back in the
    // first place and 4 in the last.
    s.scalingTransform(t);
    EXPECT_NEAR(t.m[0][0], 2, 1e-5);
    EXPECT_NEAR(t.m[2][2], 4, 1e-5);

    VtMatrix3 r(0.0f);
    r.m[0][1] = 1;
    r.m[1][0] = -1;
    r.m[2][2] = 1;
    // A pure rotation, here a quarter turn about z, is kept as it is with scales of exactly 1, so
    // these checks use no tolerance. The object still holds the earlier result, which must be
    // fully replaced.
    s.setMatrix(r);
    EXPECT_EQ(s.scale.x, 1.0f);
    EXPECT_EQ(s.scale.z, 1.0f);
    EXPECT_EQ(s.rotation.m[1][0], -1.0f);
}

}  // namespace
