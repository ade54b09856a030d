/*
 * Exercises the limited-DOFs list from end to end: single nodes are read from a string, whole
 * files are read, written and read back, entries are collected from a model and its mapping, and
 * finally the converter program is run on a small scene. Flags are compared as text through
 * flags(), and errors through takeMessages(). The message store and the namespace setting are
 * global, so the fixture resets both around each test.
 */
#include "converter/LimitedDofs.h"

#include "converter/OutputLocations.h"
#include "converter/tests/EvalTestScene.h"
#include "converter/tests/ModelTestScene.h"
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/ConverterTestSupport.h"
#include "converter/tests/support/SceneFile.h"
#include "model/VaModel.h"
#include "motion/VaBodyMap.h"
#include "motion/VaMapping.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {


std::string flags(const VtArray<bool>& dofs)
{
    static const char* const names[] = {"tx", "ty", "tz", "rx", "ry", "rz"};
    std::string out;
    for (int i = 0; i < dofs.count(); ++i)
        if (dofs[i]) out += std::string(out.empty() ? "" : " ") + names[i];
    return out;
}

// A body map with the six simple transforms; ids in tx ty tz rx ry rz
// order, 0 = locked.
VaUnlockedBodyMap bodyMap(int body, const std::vector<int>& ids)
{
    VtList<int> order, table;
    // Rotation types are listed as 6, 5, 4, so the fourth id (rx) goes with type 6 and the sixth
    // (rz) with type 4. Both lists must keep the same order, since an id is matched to its type by
    // position.
    for (int type : {1, 2, 3, 6, 5, 4}) order.append(type);
    for (int id : ids) table.append(id);
    return VaUnlockedBodyMap(body, order, table);
}

// Five maps that give three entries while namespaces are kept: Hips has all six ids, rig:Arm only
// rotations, other:Arm only tx. Locked has no free id and map 9 has no body. The two Arm bodies
// share a name once namespaces are stripped.
struct Scene {
    VaModel model;
    VaMapping mapping;
    Scene()
    {
        model.addReferenceBody();
        const VtCoordSystem identity(1.0f);
        model.addBody(1, 0, "Hips", identity);
        model.addBody(2, 1, "rig:Arm", identity);
        model.addBody(3, 1, "Locked", identity);
        model.addBody(4, 1, "other:Arm", identity);
        mapping.addBodyMapCopy(bodyMap(1, {1, 2, 3, 4, 5, 6}));
        mapping.addBodyMapCopy(bodyMap(2, {0, 0, 0, 7, 8, 9}));
        mapping.addBodyMapCopy(bodyMap(3, {0, 0, 0, 0, 0, 0}));
        mapping.addBodyMapCopy(bodyMap(4, {10, 0, 0, 0, 0, 0}));
        mapping.addBodyMapCopy(bodyMap(9, {11, 0, 0, 0, 0, 0}));  // no such body
    }
};

// The process id keeps test programs running at the same time from writing over each other's
// files; the caller unlinks the file.
std::string tempPath(const char* name)
{
    return std::string(::testing::TempDir()) + "/" + std::to_string(getpid()) + "_" + name;
}

class LimitedDofsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vtMessages.clear();
        SetStripNamespaces(false);
    }
    void TearDown() override
    {
        vtMessages.clear();
        SetStripNamespaces(false);
    }
};

} // namespace

TEST_F(LimitedDofsTest, DofsValuesReadWithAnySeparatorsAndOrder)
{
    struct Case {
        const char* value;
        const char* flags;
    };
    // Tabs, runs of spaces and a carriage return all separate tokens, a repeated token sets its
    // flag once, and an empty value is legal and sets nothing.
    const Case cases[] = {{"rz  tx", "tx rz"}, {"", ""},           {"ry\trx", "rx ry"},
                          {"tz tz", "tz"},     {"ty \r tz", "ty tz"}, {"tx ty tz rx ry rz", "tx ty tz rx ry rz"}};
    for (const Case& c : cases) {
        // No closing brace follows the two items: the node reader must also accept the end of the
        // stream as the end of the node.
        std::istringstream in(std::string("NAME: Hips\nDOFS: ") + c.value + "\n");
        LimitedDofsEntry entry;
        ReadLimitedDofsNode(entry, in);
        EXPECT_TRUE(takeMessages().empty()) << c.value;
        EXPECT_EQ(flags(entry.dofs), c.flags) << c.value;
        EXPECT_STREQ(entry.name.c_str(), "Hips");
    }
}

TEST_F(LimitedDofsTest, BadTokenGivesNestedMessagesAndSetsNoFlag)
{
    const std::string path = tempPath("bad.dofs");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(path) << "DOFS {\n  NODE {\n    NAME: A\n    DOFS: tx\n  }\n"
                           "  NODE {\n    NAME: B\n    DOFS: tX ry\n  }\n}\n";
    LimitedDofsList list;
    ReadLimitedDofsFile(list, VtStr(path.c_str()));
    // Messages come outermost first, from the DOFS section down to the token. Names are
    // case-sensitive, so "tX" is refused.
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{
                                  "Unable to read DOFS section.", "Unable to read NODE section.",
                                  "Unable to read values for DOFS.", "Invalid dof \"tX\"."}));
    // The entry read before the error stays; the bad one is not added.
    ASSERT_EQ(list.count(), 1);
    EXPECT_STREQ(list[0]->name.c_str(), "A");
    unlink(path.c_str());
}

TEST_F(LimitedDofsTest, ReadsSeveralBlocksAndIgnoresOtherItems)
{
    const std::string path = tempPath("two.dofs");
    std::ofstream(path) << "# comment\nVERSION: 2\nDOFS {\n  OTHER: x\n  NODE {\n    DOFS: rx\n  }\n}\n"
                           "DOFS {\n  NODE {\n    NAME: B\n    EXTRA: 1\n    DOFS: tz\n  }\n}\n";
    LimitedDofsList list;
    ReadLimitedDofsFile(list, VtStr(path.c_str()));
    EXPECT_TRUE(takeMessages().empty());
    ASSERT_EQ(list.count(), 2);
    EXPECT_TRUE(list[0]->name.isNull());  // no NAME: matches nothing
    EXPECT_EQ(flags(list[0]->dofs), "rx");
    EXPECT_EQ(flags(list[1]->dofs), "tz");
    // The result points into the list's own entry, not to a copy, so it must not outlive the list.
    EXPECT_EQ(FindLimitedDofs(&list, VtStr("B")), &list[1]->dofs);
    unlink(path.c_str());

    ReadLimitedDofsFile(list, VtStr((path + ".missing").c_str()));
    EXPECT_FALSE(takeMessages().empty());
}

TEST_F(LimitedDofsTest, CollectWriteReadRoundTrip)
{
    Scene scene;
    LimitedDofsList list;
    CollectLimitedDofs(list, scene.model, scene.mapping);
    ASSERT_EQ(list.count(), 3);  // the locked body and the missing one give none
    EXPECT_EQ(flags(list[0]->dofs), "tx ty tz rx ry rz");
    EXPECT_EQ(flags(list[1]->dofs), "rx ry rz");
    EXPECT_STREQ(list[1]->name.c_str(), "rig:Arm");
    EXPECT_EQ(flags(list[2]->dofs), "tx");

    std::ostringstream text;
    WriteLimitedDofs(list, text);
    EXPECT_EQ(text.str(),
              "DOFS {\n  NODE {\n    NAME: Hips\n    DOFS: tx ty tz rx ry rz\n  }\n"
              "  NODE {\n    NAME: rig:Arm\n    DOFS: rx ry rz\n  }\n"
              "  NODE {\n    NAME: other:Arm\n    DOFS: tx\n  }\n}\n");

    const std::string path = tempPath("round.dofs");
    SaveLimitedDofsFile(list, VtStr(path.c_str()));
    EXPECT_TRUE(takeMessages().empty());
    LimitedDofsList back;
    ReadLimitedDofsFile(back, VtStr(path.c_str()));
    EXPECT_TRUE(takeMessages().empty());
    ASSERT_EQ(back.count(), list.count());
    for (int i = 0; i < list.count(); ++i) {
        EXPECT_STREQ(back[i]->name.c_str(), list[i]->name.c_str());
        EXPECT_EQ(flags(back[i]->dofs), flags(list[i]->dofs));
    }
    unlink(path.c_str());
}

TEST_F(LimitedDofsTest, NamespaceTwinsShareOneEntryWhenStripping)
{
    // Stripping has to be on before the collection, because names are stored in their stripped
    // form. rig:Arm (rx ry rz) and other:Arm (tx) then merge by union into one Arm entry with tx
    // rx ry rz.
    SetStripNamespaces(true);
    Scene scene;
    LimitedDofsList list;
    CollectLimitedDofs(list, scene.model, scene.mapping);
    ASSERT_EQ(list.count(), 2);
    EXPECT_STREQ(list[1]->name.c_str(), "Arm");
    EXPECT_EQ(flags(list[1]->dofs), "tx rx ry rz");

    EXPECT_EQ(FindLimitedDofs(&list, VtStr("rig:Arm")), &list[1]->dofs);
    SetStripNamespaces(false);
    // The setting is read again at lookup: with stripping off the query stays "rig:Arm" and no
    // longer equals the stored "Arm".
    EXPECT_EQ(FindLimitedDofs(&list, VtStr("rig:Arm")), nullptr);
    EXPECT_EQ(FindLimitedDofs(&list, VtStr("Arm")), &list[1]->dofs);
    EXPECT_EQ(FindLimitedDofs(nullptr, VtStr("Arm")), nullptr);
}

TEST_F(LimitedDofsTest, AFullDiskIsAnError)
{
    LimitedDofsList list;
    AddLimitedDof(list, VtStr("Hips"), kDofTx);
    // On Linux /dev/full opens normally but refuses every write with a no-space error. A text this
    // short can stay in the stream's buffer, so the failure may show up only at the flush;
    // checking the open alone would miss it.
    SaveLimitedDofsFile(list, VtStr("/dev/full"));
    std::vector<std::string> messages = takeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "Unable to write \"/dev/full\".");
}

// A whole conversion in limited-DOFs mode: Arm moves along x but the file
// keeps no tx for it, and Leg turns but is not in the file at all. Both
// cannot follow their motion; each is one warning with its largest miss and
// the conversion succeeds. Without the file the same scene converts with no
// warning.
TEST_F(LimitedDofsTest, AMovingRemovedDofIsOneWarningPerBody)
{
    using namespace converter_test;
    ScratchDir out;
    const std::string fbx = out / "limbs.fbx";
    {
        EvalTestScene s;
        // At 30 frames a second the keys at 0 and 1 are 30 frames apart. Frames count from 1, so
        // the last pose is frame 31, the one named in the warnings and dumped below.
        s.scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
        FbxNode* arm = s.node("Arm");
        BuildMesh(s.scene, arm, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)}, {{0, 1, 2}});
        s.key(arm->LclTranslation, "X", 0, 0);
        s.key(arm->LclTranslation, "X", 1, 10);
        s.key(arm->LclTranslation, "Y", 0, 0);
        s.key(arm->LclTranslation, "Y", 1, 2);
        FbxNode* leg = s.node("Leg");
        BuildMesh(s.scene, leg, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)}, {{0, 1, 2}});
        s.key(leg->LclRotation, "Z", 0, 0);
        s.key(leg->LclRotation, "Z", 1, 90);
        ASSERT_TRUE(WriteSceneFile(s.scene, fbx));
    }
    const std::string dofs = out / "limbs.dofs";
    std::ofstream(dofs) << "DOFS {\n  NODE {\n    NAME: Arm\n    DOFS: ty tz rx ry rz\n  }\n}\n";
    auto convert = [&](const char* folder, bool limited) {
        std::vector<std::string> args = {fenwixPath(), "-scale_factor", "1",          "-anim_dir",
                                         out / folder, "-mdl_dir",      out / folder, "-dof_dir",
                                         out / folder, "-vmo_dir",      out / folder};
        if (limited) args.insert(args.end(), {"-limited_dofs", dofs});
        args.push_back(fbx);
        return runProgram(args, out.path());
    };
    ProgramRun plain = convert("plain", false);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("WARNING"), std::string::npos) << plain.err;

    ProgramRun limited = convert("limited", true);
    ASSERT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(limited.err.find("ERROR"), std::string::npos) << limited.err;
    // Arm's x goes from 0 to 10 with tx locked, so the miss is 10; its y motion is kept by ty. Leg
    // has no entry, so its DOFs are all locked and the 90 degree turn is missed in full, 1.5708
    // radians.
    const std::string arm = "With the limited dofs, body Arm cannot follow its motion: it is off by up to 10 inches "
                            "(frame 31).";
    const std::string leg = "With the limited dofs, body Leg cannot follow its motion: it is off by up to 1.5708 "
                            "radians (frame 31).";
    // The printer wraps long records: read them with their lines joined.
    std::string err;
    // A newline followed by at least one space and then text is a wrapped record: it becomes one
    // space, and the indent is skipped. A newline before unindented text, a blank line or the end
    // of the output is kept.
    for (size_t i = 0; i < limited.err.size(); ++i) {
        if (limited.err[i] != '\n') {
            err += limited.err[i];
            continue;
        }
        size_t next = limited.err.find_first_not_of(' ', i + 1);
        if (next != std::string::npos && next > i + 1 && limited.err[next] != '\n') {
            err += ' ';
            i = next - 1;
        } else {
            err += '\n';
        }
    }
    EXPECT_NE(err.find(arm), std::string::npos) << err;
    EXPECT_NE(err.find(leg), std::string::npos) << err;
    int warnings = 0;
    // Counts the phrase across bodies, so a warning repeated for each frame would fail here even
    // though both searches above succeed.
    for (size_t at = err.find("cannot follow"); at != std::string::npos; at = err.find("cannot follow", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 2) << err;
    // What the kept DOFs carry still follows the scene: Arm's height at frame 31.
    ProgramRun dump = runProgram({animdumpPath(), out / "limited/limbs.anm", "--frame", "31", "--obj"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const PointSets points = readObjPoints(dump.out);
    ASSERT_EQ(points.count("Arm"), 1u) << dump.out;
    double lowest = 1e9, leftmost = 1e9;
    for (const auto& p : points.at("Arm")) {
        lowest = std::min(lowest, p[1]);
        leftmost = std::min(leftmost, p[0]);
    }
    // The mesh's smallest x and y are both 0. With ty kept, y moves up by 2; with tx locked, x
    // stays at 0, where following the scene would give 10.
    EXPECT_NEAR(lowest, 2.0, 1e-4);
    EXPECT_NEAR(leftmost, 0.0, 1e-4);
}
