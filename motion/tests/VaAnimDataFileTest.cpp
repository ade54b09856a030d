// The animation description file: byte-exact writing of a converter-style
// animation, reading it back, the reader's item rules and the header.
#include "motion/VaAnimData.h"

#include "motion/tests/support/MotionTestText.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <gtest/gtest.h>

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

// Both the ORVEL_DATA_DIR setting in SetUp and the paths in fillLikeConverter are built from this
// constant, so the two agree. The directory itself is not created here.
const char kDataDir[] = "/tmp/fenwix-anm-data";

// Goes through write on a memory stream, so the result begins with the two header lines and an
// expected text has to include them.
std::string written(VaAnimData& a)
{
    std::ostringstream out;
    a.write(out);
    return out.str();
}

// Puts a valid header in front, so a body begins at the third line of the text. Messages from read
// stay in vtMessages for the caller to compare. The text is a named local so that its characters
// outlive the stream reading them.
void readText(VaAnimData& a, const std::string& body)
{
    std::string text = "Vek Animation File\nv1.00\n" + body;
    VtISStream in(text.c_str());
    a.read(in);
}

// Gives each test an empty message list and a temporary directory of its own. vtMessages is shared
// by the whole process, so a message left behind by one test would turn up in the exact
// comparisons of the next.
class AnimFileTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        vtMessages.clear();
        // The last argument replaces a value already in the environment. TearDown does not put the
        // old value back, so the setting lasts for the rest of the process.
        setenv("ORVEL_DATA_DIR", kDataDir, 1);
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/fenwix-anm-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override
    {
        vtMessages.clear();
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
};

// As the converter fills one: files under the data directory, placement, a
// LIGHT block and one inline sub-animation.
void fillLikeConverter(VaAnimData& a)
{
    std::string d = kDataDir;
    a.setParentBody("root");
    a.setModelFile((d + "/models/hero.mdl").c_str());
    a.setMappingFile((d + "/dofs/hero.dof").c_str());
    a.setMotionFile((d + "/motions/hero.vmo").c_str());
    a.setName("hero");
    a.setTranslation(VtPoint(1, 2.5f, -3));
    a.setRotation(VtPoint(0, 90, 0));
    // A dotted name puts TYPE inside a LIGHT block; the next call adds COLOR to the same block.
    a.setValue("LIGHT.TYPE", "POINT");
    a.setValue("LIGHT.COLOR", "1 0.5 0.25");
    VaAnimData* lamp = a.addSubAnimation();
    lamp->setModelFile((d + "/models/lamp.mdl").c_str());
    lamp->setName("lamp");
    // Saving clears only the top animation's modified state.
    lamp->setModified(false);
}

// Checks the round trip from three sides: the saved bytes against a stored file, the loaded
// animation against the one in memory, and a second writing against the first. A change in entry
// order, spacing or number format in the writer makes the stored file differ.
TEST_F(AnimFileTest, ConverterAnimationSavesExactlyAndLoadsBackEqual)
{
    VaAnimData a;
    fillLikeConverter(a);
    std::string path = dir + "/hero.anm";
    a.save(path.c_str());
    EXPECT_FALSE(vtMessages.hasMessages());
    EXPECT_FALSE(a.isModified());
    // Saving does not record the path in the animation. Code that needs fileName has to set it, as
    // SubAnimationFilesAndSelfReference does.
    EXPECT_TRUE(a.fileName.isNull());
    EXPECT_EQ(fileBytes(path), fileBytes(fenwix_test::testdataPath("anm_converter.anm")));

    VaAnimData b;
    b.load(path.c_str());
    EXPECT_FALSE(vtMessages.hasMessages());
    // All five switches are on, the strictest form of the comparison. With them off, entries such
    // as the name are left out.
    EXPECT_TRUE(b.equals(a, true, true, true, true, true));
    // Whatever form the path has in the file, loading must give back the full path below the data
    // directory.
    EXPECT_STREQ(b.modelFile().path.c_str(), (std::string(kDataDir) + "/models/hero.mdl").c_str());
    // Catches anything that reading loses or changes but equals does not compare.
    EXPECT_EQ(written(b), fileBytes(path));
}

TEST_F(AnimFileTest, SaveFailuresKeepTheModifiedState)
{
    VaAnimData a;
    a.setName("x");
    // The path names an existing directory, so it cannot be opened for writing as a file. The
    // failure must give one message and leave the modified state set.
    a.save(dir.c_str());
    EXPECT_EQ(messages(), std::vector<std::string>{"Unable to create '" + dir + "'."});
    EXPECT_TRUE(a.isModified());
    vtMessages.clear();

    // Opening this device works but writing to it fails for lack of space, so the step covers an
    // error that comes after the file was created. Systems without the device skip it.
    if (access("/dev/full", W_OK) == 0) {
        a.save("/dev/full");
        EXPECT_TRUE(vtMessages.topIsError());
        EXPECT_TRUE(a.isModified());
    }
}

TEST_F(AnimFileTest, HeaderVersions)
{
    // The header is the whole input here, so these cases call read directly and not readText.
    // Words after the type name are accepted, while 1.5, 2.00 and 0.9 are all refused against
    // 1.00. A bad header gives its particular message first and the general one second; versions
    // are printed with two decimals, so v0.9 is reported as 0.90.
    struct Case {
        const char* header;
        std::vector<std::string> expected;
    } cases[] = {
        {"Vek Animation File and more\nv1.00\n", {}},
        {"Vek Animation File\nv1.5\n",
         {"Unsupported datafile version 1.50. Application supports version 1.00.",
          "File is not a valid animation file."}},
        {"Vek Animation File\nv2.00\n",
         {"Unsupported datafile version 2.00. Application supports version 1.00.",
          "File is not a valid animation file."}},
        {"Vek Animation File\nv0.9\n",
         {"Unsupported datafile version 0.90. Application supports version 1.00.",
          "File is not a valid animation file."}},
        {"Vek Motion File\nv1.00\n", {"Invalid datafile type.", "File is not a valid animation file."}},
        {"Vek Animation File\n1.00\n", {"Version identifier not found.", "File is not a valid animation file."}},
    };
    for (const Case& c : cases) {
        VaAnimData a;
        VtISStream in(c.header);
        a.read(in);
        EXPECT_EQ(messages(), c.expected) << c.header;
        vtMessages.clear();
    }
    // A header with nothing after it is a valid file: no tag has chosen a motion source, so it
    // stays 0, and writing gives back just the header.
    VaAnimData empty;
    readText(empty, "");
    EXPECT_EQ(empty.source, 0);
    EXPECT_EQ(written(empty), "Vek Animation File\nv1.00\n");
}

// Reads each body into a fresh animation and compares the messages by number, order and text. An
// empty expected list therefore means that the body must be read without even a warning.
TEST_F(AnimFileTest, ReaderCases)
{
    // Several cases come in pairs because a rule must hold in either order of the tags: MODEL with
    // ASF, and BVH with SkeletonUnits, fail whichever comes first. HTR after MODEL is different:
    // it gives no message and is missing from the rewritten text.
    struct Case {
        const char* body;
        // Messages run from the innermost cause outwards. For the unit type furlong, the TYPE
        // value is reported first, then the UNITS, SKIN and ADDITIONAL_SKINS sections that enclose
        // it, four messages in all.
        std::vector<std::string> expected;
        // The text may differ from the body without a message. ENABLED_SKINS "0 2 x -1 5" comes
        // back as "0 2 5", and an AUDIO OFFSET of 12 becomes the entry FRAME_OFFSET. A master
        // stream at 30 without drop frame is not written at all, while the same stream with an
        // unknown drop frame is. Of two streams named cam the later replaces the earlier whole, so
        // the rate 29.97003 is lost and written as unknown.
        const char* rewritten;  // the body written back, or null
    } cases[] = {
        {"ASF: a.asf\nMODEL: m.mdl\n", {"Invalid mixing of ASF, Orvel, HTR, or BVH elements."}, nullptr},
        {"MODEL: m.mdl\nASF: a.asf\n", {"Invalid mixing of ASF, Orvel, HTR, or BVH elements."}, nullptr},
        {"MODEL: m.mdl.gz\nMAPPING: map.dof.gz\nHTR: h.htr\n", {}, "MODEL: m.mdl\nMAPPING: map.dof.gz\n"},
        {"BVH: b.bvh\nNOTES {\nfree text\n}\n", {}, "NOTES {\nfree text\n}\n"},
        {"SKIN_UNITS: SkeletonUnits\nBVH: b.bvh\n", {"BVH animations can not have SKIN_UNITS set to SkeletonUnits."},
         nullptr},
        {"BVH: b.bvh\nSKIN_UNITS: SkeletonUnits\n", {"BVH animations can not have SKIN_UNITS set to SkeletonUnits."},
         nullptr},
        {"HTR: h.htr\nSKIN_UNITS: SkeletonUnits\n", {}, "HTR: h.htr\nSKIN_UNITS: SkeletonUnits\n"},
        {"BVH: b.bvh\nLINEAR_UNITS: SkeletonUnits\n", {"Invalid value for LINEAR_UNITS."}, nullptr},
        {"BVH: b.bvh\nLINEAR_UNITS: Feet\n", {"Invalid value for LINEAR_UNITS."}, nullptr},
        {"ASF: a.asf\nENABLED_SKINS: 0 2 x -1 5\n", {}, "ASF: a.asf\nENABLED_SKINS: 0 2 5\n"},
        {"AUDIO {\n  FILENAME: a.wav\n  OFFSET: 12\n}\n", {},
         "AUDIO {\n  FILENAME: a.wav\n  ENABLED: true\n}\nFRAME_OFFSET: 12\n"},
        {"AUDIO {\n  VOLUME: 3\n}\n", {"Invalid keyword \"VOLUME\" in AUDIO section."}, nullptr},
        {"TIMECODE_STREAM {\n  NAME: master\n  FRAMES_PER_SECOND: 30\n  DROP_FRAME: false\n}\n", {}, ""},
        {"TIMECODE_STREAM {\n  NAME: master\n  FRAMES_PER_SECOND: 30\n  DROP_FRAME: unknown\n}\n", {},
         "TIMECODE_STREAM {\n  NAME: master\n  FRAMES_PER_SECOND: 30\n  DROP_FRAME: unknown\n}\n"},
        {"TIMECODE_STREAM {\n  NAME: cam\n  FRAMES_PER_SECOND: 29.97003\n}\n"
         "TIMECODE_STREAM {\n  NAME: cam\n  BODIES: a b\n  DROP_FRAME: true\n}\n",
         {},
         "TIMECODE_STREAM {\n  NAME: cam\n  BODIES {\n    a\n    b\n  }\n  FRAMES_PER_SECOND: unknown\n"
         "  DROP_FRAME: true\n}\n"},
        {"TIMECODE_STREAM {\n  FRAMES_PER_SECOND: 24\n}\n",
         {"No NAME specified.", "Unable to read TIMECODE_STREAM section."}, nullptr},
        {"FRAME_RATE: 29.97\n", {}, "FRAME_RATE: 29.97\n"},
        {"FRAME_RATE: fast\n", {"Invalid value \"fast\" for FRAME_RATE."}, nullptr},
        {"PARENT_BODY:\n", {}, "PARENT_BODY: \n"},
        {": x\n", {"Expecting tag name before ':' character.", "Unable to read user defined data."}, nullptr},
        // Entry numbers from the file are bounded before the gaps are filled.
        {"COUNT1000: x\n", {}, nullptr},
        {"COUNT1001: x\n", {"Entry number in tag name COUNT1001 is above 1000.", "Unable to read user defined data."},
         nullptr},
        {"GROUP.ITEM4294967296: x\n",
         {"Entry number in tag name GROUP.ITEM4294967296 is above 1000.", "Unable to read user defined data."},
         nullptr},
        {"GROUP7777777 {\n  A: 1\n}\n",
         {"Entry number in tag name GROUP7777777 is above 1000.", "Unable to read user defined data."}, nullptr},
        {"ASF: a.asf\nADDITIONAL_SKINS {\n  SKIN {\n    PATH: s.obj\n    UNITS {\n      TYPE: furlong\n    }\n  }\n}\n",
         {"Invalid value for TYPE.", "Unable to read UNITS section.", "Unable to read SKIN section.",
          "Unable to read ADDITIONAL_SKINS section."},
         nullptr},
        {"ANIMATION {\n  ANIMATION {\n    NAME: inner\n  }\n}\n", {},
         "ANIMATION {\n  ANIMATION {\n    NAME: inner\n  }\n}\n"},
        {"ANIMATION {\n  TRANSLATION: 1 2\n}\n",
         {"No value given.", "Invalid Z component", "Invalid value \"1 2\" for TRANSLATION.",
          "Unable to read inlined sub animation."},
         nullptr},
    };
    // The entry number limit is tested at its edge: 1000 passes and 1001 fails. 4294967296 is two
    // to the power 32, which would turn into 0 if cut to 32 bits, and it must be refused as well.
    for (const Case& c : cases) {
        VaAnimData a;
        readText(a, c.body);
        EXPECT_EQ(messages(), c.expected) << c.body;
        vtMessages.clear();
        if (c.rewritten) {
            EXPECT_EQ(written(a), std::string("Vek Animation File\nv1.00\n") + c.rewritten) << c.body;
        }
    }
}

TEST_F(AnimFileTest, SkinsAndNameFiltersRoundTrip)
{
    // Laid out exactly as the writer does it, so the same text serves as input and as expected
    // output. After the C++ escapes are resolved the file holds a backslash before the quote and a
    // doubled backslash; reading removes one level. The empty WITH_PREFIX must be written back
    // too.
    const char* body =
        "ASF: a.asf\n"
        "ADDITIONAL_SKINS {\n"
        "  SKIN {\n"
        "    PATH: skin.obj\n"
        "    NAME: body\n"
        "    LINK: root\n"
        "    UNITS {\n"
        "      TYPE: in\n"
        "      OPERATION: DIVIDE_BY\n"
        "      FACTOR: 2.5\n"
        "    }\n"
        "    NAME_FILTER {\n"
        "      REPLACE_PREFIX: \"a\\\"b\\\\c\"\n"
        "      WITH_PREFIX: \"\"\n"
        "    }\n"
        "  }\n"
        "}\n";
    VaAnimData a;
    readText(a, body);
    EXPECT_FALSE(vtMessages.hasMessages());
    // An assertion that stops the test, because the lines below index the first skin.
    ASSERT_EQ(a.additionalSkins.count(), 1);
    EXPECT_STREQ(a.additionalSkins[0].replacePrefix.c_str(), "a\"b\\c");
    EXPECT_EQ(a.additionalSkins[0].units.unit, 4);
    EXPECT_FALSE(a.additionalSkins[0].units.multiply);
    std::string text = written(a);
    EXPECT_EQ(text, std::string("Vek Animation File\nv1.00\n") + body);
    // Reads the written text once more, to show that escaping and unescaping the prefix cancel
    // out.
    VaAnimData b;
    VtISStream in(text.c_str());
    b.read(in);
    ASSERT_EQ(b.additionalSkins.count(), 1);
    EXPECT_STREQ(b.additionalSkins[0].replacePrefix.c_str(), "a\"b\\c");
}

// A lone closing brace ends a NOTES block when it is read, so the second line of these notes would
// cut them off and leave the last line outside the block.
TEST_F(AnimFileTest, NotesThatWouldNotReadBackAreWarnedAbout)
{
    VaAnimData a;
    a.notes = "first\n}\nlast";
    // Assigning the notes field directly does not mark the animation, so the mark is set by hand
    // to give save something to clear.
    a.setModified(true);
    a.save((dir + "/notes.anm").c_str());
    // The problem is a warning and not an error: the save still completes and clears the modified
    // state.
    EXPECT_TRUE(vtMessages.topIsWarning());
    EXPECT_FALSE(a.isModified());
}

// The backslash at the line end continues the name on the next line, which gives a warning. The
// AUDIO offset of 12 is then not carried over to the frame offset, although the same block without
// such a name sets it to 12 in ReaderCases.
TEST_F(AnimFileTest, NameWarningSkipsTheAudioOffset)
{
    VaAnimData a;
    readText(a, "NAME: two\\\nlines\nAUDIO {\n  FILENAME: a.wav\n  OFFSET: 12\n}\n");
    ASSERT_TRUE(vtMessages.topIsWarning());
    EXPECT_EQ(a.frameOffset(), 0);
}

// The top file lists the child, itself and the child again, and the child lists the top. Loading
// has to end in spite of this cycle, with a warning for each refused reference.
TEST_F(AnimFileTest, SubAnimationFilesAndSelfReference)
{
    std::string top = dir + "/top.anm";
    std::string child = dir + "/child.anm";
    writeFile(top, "Vek Animation File\nv1.00\nANIMATION: " + child + "\nANIMATION: " + top +
                       "\nANIMATION: " + child + "\n");
    writeFile(child, "Vek Animation File\nv1.00\nNAME: child\nANIMATION: " + top + "\n");
    VaAnimData a;
    a.load(top.c_str());
    // Set before the sub-animations are loaded, so that a reference to this path can be recognised
    // as the animation itself.
    a.fileName = top.c_str();
    EXPECT_FALSE(vtMessages.hasMessages());
    a.loadSubAnimations();
    std::string warning = "Cannot add animation " + top + " as a sub-animation of itself.";
    // One warning for the top's own reference, one for each child's.
    EXPECT_EQ(messages(), (std::vector<std::string>{warning, warning, warning}));
    // A refused reference keeps its place in the list. The count stays 3, and the middle entry is
    // an animation without a name, so positions still match the lines of the file.
    ASSERT_EQ(a.subAnimations().count(), 3);
    EXPECT_STREQ(a.subAnimation(0)->name().c_str(), "child");
    EXPECT_STREQ(a.subAnimation(0)->fileName.c_str(), child.c_str());
    EXPECT_TRUE(a.subAnimation(1)->name().isNull());
    EXPECT_STREQ(a.subAnimation(2)->name().c_str(), "child");
    EXPECT_FALSE(a.isModified());
    vtMessages.clear();

    EXPECT_TRUE(a.checkFiles(false));
    vtMessages.clear();
    VaAnimData missing;
    missing.setMotionFile((dir + "/none.vmo").c_str());
    // The argument decides how a missing motion file counts: with true it gives a warning and the
    // check passes, with false the check fails.
    EXPECT_TRUE(missing.checkFiles(true));
    EXPECT_TRUE(vtMessages.topIsWarning());
    vtMessages.clear();
    EXPECT_FALSE(missing.checkFiles(false));
}

// The braces are balanced, so the depth of 80 is all that is wrong with the text. Two levels are
// accepted in ReaderCases.
TEST_F(AnimFileTest, DeepInlineNestingIsRefused)
{
    std::string body;
    for (int i = 0; i < 80; ++i) body += "ANIMATION {\n";
    for (int i = 0; i < 80; ++i) body += "}\n";
    VaAnimData a;
    readText(a, body);
    EXPECT_TRUE(vtMessages.topIsError());
}

TEST_F(AnimFileTest, MissingFileGivesOnlyTheCheckMessages)
{
    VaAnimData a;
    a.load((dir + "/none.anm").c_str());
    // Without this stop an empty message list would let the loop below pass without checking
    // anything.
    ASSERT_TRUE(vtMessages.topIsError());
    for (const std::string& m : messages()) EXPECT_EQ(m.find("Unable to open '"), std::string::npos);
}

}  // namespace
