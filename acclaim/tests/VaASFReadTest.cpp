/*
 * Checks how ASF text becomes a document, how a document is written back, and what is reported
 * when the text is bad. Good input is compared field by field, after conversion to inches and
 * radians, and by writing, reading and writing again until the text repeats. Bad input is run
 * through tables that pair a text with the messages expected, newest first, and the document must
 * then be empty. Later tests cover limits on size and depth, automatic ids, old skin lists, and
 * the constants parser, which is driven directly through the tokenizer.
 */
#include "acclaim/VaASF.h"
#include "acclaim/VaASFTokenizer.h"
#include "support/AcclaimTestSupport.h"

#include <cfloat>
#include <cmath>
#include <string>

using namespace acclaim_test;

namespace {

class ASFReadTest : public MessageTest {};

// One degree in radians, as a float. The tests compare converted angles for exact equality, so the
// factor and the float arithmetic have to match the reader's bit for bit.
const float kDeg = 0.017453292f;

TEST_F(ASFReadTest, MotionCaptureLayoutReadsCompletely)
{
    VaASF doc;
    doc.read(fenwix_test::testdataPath("cmu_small.asf").c_str());
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    EXPECT_EQ(doc.versionCode, 1);
    EXPECT_STREQ(doc.name.c_str(), "VICON");
    // The first value is the factor from file lengths to inches: a length unit of 0.45 gives 1 /
    // 0.45, about 2.22.
    EXPECT_EQ(doc.lengthUnit, VaAcclaimUnit(1.0f / 0.45f, true, 4));
    EXPECT_EQ(doc.massUnit, VaAcclaimUnit(1.0f, true, 3));
    EXPECT_EQ(doc.angleUnit, VaAcclaimUnit(1.0f, true, 1));
    ASSERT_EQ(doc.roots.count(), 1);
    ASSERT_EQ(doc.bones.count(), 7);
    EXPECT_EQ(doc.roots[0]->id, 8);  // the lowest id the bones leave free
    EXPECT_STREQ(doc.roots[0]->name.c_str(), "root");
    EXPECT_EQ(doc.roots[0]->dofs.count(), 6);
    // The lines of the section are joined by a newline, with none after the last line.
    EXPECT_STREQ(doc.documentation.c_str(),
                 ".ast/.asf automatically generated from VICON data using\n"
                 "VICON BodyBuilder and BodyLanguage model FoxedUp or BRILLIANT.MOD");

    VaASFBone* femur = doc.boneByName("lfemur");
    ASSERT_NE(femur, nullptr);
    EXPECT_EQ(femur->id, 2);
    // The length is stored already converted: 7.1908 times 2.2222 is about 15.98. The brackets
    // matter, because the factor is rounded to a float before the product and the comparison is
    // exact.
    EXPECT_EQ(femur->length, 7.1908f * (1.0f / 0.45f));
    EXPECT_EQ(femur->axis[2], 20.0f * kDeg);
    ASSERT_EQ(femur->dofs.count(), 3);
    EXPECT_EQ(femur->dofs.entry(0)->lower, -160.0f * kDeg);
    EXPECT_EQ(femur->dofs.entry(2)->upper, 70.0f * kDeg);
    EXPECT_EQ(femur->parent, doc.boneByName("lhipjoint"));
    // A bone knows its root directly as well as its parent. The bone at the top of a chain has a
    // null parent, and only its root pointer says where it hangs.
    EXPECT_EQ(femur->root, doc.roots[0]);
    EXPECT_EQ(doc.boneByName("lhipjoint")->firstChild, femur);
    EXPECT_EQ(doc.boneByName("lhipjoint")->parent, nullptr);
    // Ancestors are looked up by name, and the root counts as one although it is not reached
    // through the parent pointers.
    EXPECT_TRUE(doc.hasAncestor("ltibia", "root"));
    EXPECT_TRUE(doc.hasAncestor("ltibia", "lhipjoint"));
    EXPECT_FALSE(doc.hasAncestor("ltibia", "rfemur"));
}

TEST_F(ASFReadTest, WriteThenReadGivesTheSameDocument)
{
    for (const char* file : {"cmu_small.asf", "rig_v22.asf"}) {
        VaASF first;
        first.read(fenwix_test::testdataPath(file).c_str());
        ASSERT_FALSE(VtGlobalErrorPending()) << file << joined();
        // The comparison is between two written texts and not with the file itself, whose spacing
        // and number format the writer need not repeat. A field that is lost or changed on the way
        // shows up as a difference in the second text.
        std::string text = written(first);
        VaASF second;
        // The folder is passed on so that relative paths in the text are resolved against the same
        // place as in the first read.
        readAsf(second, text, FENWIX_TESTDATA_DIR);
        ASSERT_FALSE(VtGlobalErrorPending()) << file << joined() << "\n" << text;
        EXPECT_EQ(written(second), text) << file;
        EXPECT_EQ(second.fingerprint(), first.fingerprint());
        EXPECT_EQ(first.fingerprint().length(), 16);
        // A copied document has to write the same text too, which fails if the copy loses a node,
        // a link or a setting that is written.
        VaASF third(second);
        EXPECT_EQ(written(third), text);
    }
}

TEST_F(ASFReadTest, BonesLinkedBeforeARootLineSurviveWriting)
{
    VaASF doc;
    // The hierarchy names b under a before a itself is put under the root. When b is linked, a has
    // no root to hand on, and the later line does not go back to b.
    readAsf(doc, ":version 1.1\n:root\n order TX\n axis XYZ\n:bonedata\n"
                 " begin\n name a\n direction 1 0 0\n length 1\n axis 0 0 0 XYZ\n end\n"
                 " begin\n name b\n direction 1 0 0\n length 1\n axis 0 0 0 XYZ\n end\n"
                 ":hierarchy\n begin\n a b\n root a\n end\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    // The null root is the state under test: a writer that found bones by their root pointer alone
    // would leave b out.
    EXPECT_EQ(doc.boneByName("b")->root, nullptr);
    std::string text = written(doc);
    VaASF again;
    readAsf(again, text);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined() << text;
    EXPECT_EQ(written(again), text);
    // After the second read b hangs below a again, so the link was written although its root was
    // unknown.
    EXPECT_EQ(again.boneByName("b")->parent, again.boneByName("a"));
}

TEST_F(ASFReadTest, WindowsLineEndsReadTheSame)
{
    VaASF unix;
    unix.read(fenwix_test::testdataPath("cmu_small.asf").c_str());
    std::string text = written(unix), crlf;
    // Puts a carriage return before each newline, which turns the text into one with Windows line
    // ends.
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    VaASF windows;
    readAsf(windows, crlf);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    // Equal text means that no carriage return stayed behind in a name, a number or a keyword.
    EXPECT_EQ(written(windows), text);
}

TEST_F(ASFReadTest, VersionTwoRigKeepsEverything)
{
    VaASF doc;
    doc.read(fenwix_test::testdataPath("rig_v22.asf").c_str());
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    EXPECT_EQ(doc.versionCode, 3);
    EXPECT_STREQ(doc.name.c_str(), "\"test rig\"");  // a quoted name keeps its quotes
    // This rig's lengths are in centimetres times 2, so a written value is multiplied by 2 and
    // divided by 2.54 to get inches.
    EXPECT_EQ(doc.lengthUnit, VaAcclaimUnit(2.0f, true, 2));
    EXPECT_EQ(doc.angleUnit.type, 2);
    ASSERT_EQ(doc.roots.count(), 2);
    VaASFRoot* hips = doc.roots[0];
    EXPECT_EQ(hips->id, 100);
    EXPECT_EQ(doc.roots[1]->id, 1);  // automatic ids: roots first
    EXPECT_EQ(doc.boneByName("head")->id, 2);
    EXPECT_EQ(hips->position.x, 2.0f / 2.54f);
    // The angle unit of this file is radians, so angles are stored as written, without the degree
    // factor.
    EXPECT_EQ(hips->orientation[1], 0.5f);
    EXPECT_EQ(hips->scale[1], 2.0f);
    EXPECT_EQ(hips->rotationOrder.count(), 3);
    EXPECT_TRUE(hips->isOverridable("weight"));
    EXPECT_TRUE(hips->typeIsFloat("weight"));
    EXPECT_TRUE(hips->typeIsString("label"));
    VaASFConst* label = hips->findConstant("label");
    ASSERT_NE(label, nullptr);
    // The cast holds only because the constant is a string, as checked above; findConstant returns
    // the base type. The backslashes before the inner quotes are kept as part of the value.
    EXPECT_STREQ(static_cast<VaASFStrConst*>(label)->value.c_str(), "pelvis \\\"main\\\"");
    EXPECT_EQ(hips->attributes.count(), 2);

    VaASFBone* spine = doc.boneByName("spine");
    EXPECT_EQ(spine->bodyMass, 1.5f);
    EXPECT_EQ(spine->cofMassAlong, 0.5f);
    ASSERT_EQ(spine->dofs.count(), 4);
    EXPECT_EQ(spine->dofs.entry(0)->lower, -1.0f);             // radians stay
    // The largest float stands for a missing upper limit, so code that reads limits needs no
    // separate flag.
    EXPECT_EQ(spine->dofs.entry(1)->upper, FLT_MAX);
    EXPECT_EQ(spine->dofs.entry(2)->lower, -4.0f * 2.0f / 2.54f);  // cm*2 to inches
    EXPECT_EQ(spine->dofs.entry(3)->lower, 0.5f);              // scale limits as written
    VaASFBone* head = doc.boneByName("head");
    // The centre of mass is either a distance along the bone, as for spine, or a point, as for
    // head. This flag tells which of the two fields holds the value.
    EXPECT_FALSE(head->cofMassIsAlong);
    EXPECT_EQ(head->cofMass.z, 3.0f);
    // False means that the file gave a value for this setting, which is different from a default
    // that was never written.
    EXPECT_FALSE(head->parentScaleCompensateUnset);
    EXPECT_EQ(doc.boneByName("stick")->root, doc.roots[1]);

    ASSERT_EQ(doc.skins.count(), 2);
    const VaASFSkin& skin = *doc.skins[0];
    EXPECT_STREQ(skin.name.c_str(), "body skin");
    EXPECT_STREQ(skin.link.c_str(), "hips");
    EXPECT_EQ(skin.units.unit, 1);
    // The factor divides here instead of multiplying: the unit is a millimetre divided by 2, not
    // times 2.
    EXPECT_FALSE(skin.units.multiply);
    EXPECT_STREQ(skin.replacePrefix.c_str(), "src_");
    EXPECT_STREQ(skin.withPrefix.c_str(), "dst\\_");
    EXPECT_EQ(std::string(skin.path.path.c_str()), std::string(FENWIX_TESTDATA_DIR) + "/skins/body.obj");
    EXPECT_TRUE(doc.skins[1]->link.isNull());
    EXPECT_EQ(doc.skins[1]->units.unit, 2);  // centimetres by default
    // A null name finds the skin that has no link. A node that no skin is linked to gives -1, as
    // the next check shows.
    EXPECT_EQ(doc.skinIndexForName(VtStr()), 1);
    EXPECT_EQ(doc.skinIndexForNode(*doc.boneByName("head")), -1);
    // Skin 0 is linked to hips, which is a root; skin 1 has no link and is not in the list.
    VtDArray<int> rootSkins = doc.rootSkinIndices();
    ASSERT_EQ(rootSkins.count(), 1);
    EXPECT_EQ(rootSkins[0], 0);
}

// The text is a string of its own because many cases are put together from pieces. The messages
// are plain pointers, so what they point to has to outlive the table: literals, or strings
// declared before it.
struct BadCase {
    std::string text;
    const char* newest;   // the newest message
    const char* second;   // the message below it, or null
};

TEST_F(ASFReadTest, MalformedInputsReportAndClear)
{
    const std::string v11 = ":version 1.10\n";
    const std::string v21 = ":version 2.1\n:units\n mass kg\n length in\n angle deg\n";
    const std::string root11 = ":root\n order TX TY TZ\n axis XYZ\n position 0 0 0\n orientation 0 0 0\n";
    const std::string bone = "  begin\n name a\n direction 1 0 0\n length 1\n axis 0 0 0 XYZ\n  end\n";
    const BadCase cases[] = {
        {":version 2.0\n:name x\n", "ASF version 2.00 is not supported.", nullptr},
        {":version 1.10\n", "Unexpected end of file.", nullptr},
        {"hello\n", "Does not contain ASF data.", "Does not contain the ':version' keyword."},
        {":version 1.10\n:bogus\n", "Line 2:  Unknown keyword ':bogus' encountered.", nullptr},
        {":version 1.1\n:asf-reference-end\n", "Line 2:  Unknown keyword ':asf-reference-end' encountered.", nullptr},
        {":version 1.1\n:name x\n", "Unable to read :name section.", "Line 3:  Unexpected data '' encountered for :name section."},
        {":version 1.1\n:name x y\n:root\n", "Unable to read :name section.", "Line 2:  Unexpected data 'y' encountered for :name section."},
        {":version 1.1\n:units\n angle grad\n:root\n", "Unable to read :units section.", "Line 3:  Illegal value for angle."},
        {":version 1.1\n:units\n length 0\n:root\n", "Unable to read :units section.", "Line 3:  Unable to read length data in :units section."},
        {":version 2.1\n:units\n mass kg\n length in\n:root\n", "Unable to read :units section.", "Line 5:  No angle units specified."},
        {":version 2.1\n:documentation  extra\n  x\n", "Line 2:  Unexpected \"extra\" encountered.", nullptr},
        {(v11 + root11 + root11), "Multiple roots are specified.", nullptr},
        {":version 1.1\n:root\n order TX\n position 0 0 0\n:bonedata\n", "Unable to read :root section.", "No 'axis' specified in :root section."},
        {":version 1.1\n:root\n axis XYZ\n order TX\n bodymass 2\n cofmass 1\n", "Unable to read :root section.", "Line 7:  Unexpected end of input."},
        {(v21 + ":root\n position 0 0 0\n id 3\n axis XYZ\n order TX\n:x\n"), "Unable to read :root section.", "Line 8:  The id must come before all other data except name in :root section."},
        {(v21 + ":root\n name r\n axis XYZ\n order TX\n scale 1 1 1\n:x\n"), "Unable to read :root section.", "Line 10:  Unexpected 'scale' encountered in :root section."},
        {(v21 + ":root\n name r\n axis XYZ\n order TX\n:root\n name r\n axis XYZ\n order TX\n:x\n"), "Duplicate root name \"r\".", nullptr},
        {(v21 + ":root\n rotorder XYZ\n order rz ry\n axis XYZ\n:x\n"), "Unable to read :root section.", "Line 9:  The \"order\" conflicts with \"rotorder\" in :root section."},
        {(v11 + root11 + ":bonedata\n name a\n"), "Unable to read :bonedata section.", "Line 8:  Data specified outside of begin/end pair in :bonedata section."},
        {(v11 + root11 + ":bonedata\n end\n"), "Unable to read :bonedata section.", "Line 8:  Unexpected 'end' encountered in :bonedata section."},
        {(v11 + root11 + ":bonedata\n begin\n name a\n:hierarchy\n"), "Unable to read :bonedata section.", "Line 10:  Expected 'end' keyword in :bonedata section."},
        {(v11 + root11 + ":bonedata\n begin\n name a\n"), "Unable to read :bonedata section.", "Line 10:  Unexpected '' encountered in :bonedata section."},
        {(v11 + root11 + ":bonedata\n begin\n name a\n direction 1 0 0\n id 2\n"), "Unable to read :bonedata section.", "Line 11:  The id must come before all other data except name in :bonedata section."},
        {(v11 + root11 + ":bonedata\n begin\n id 0\n"), "Unable to read :bonedata section.", "Line 9:  Invalid value for 'id' in :bonedata section."},
        {(v11 + root11 + ":bonedata\n begin\n name root\n"), "Unable to read :bonedata section.", "Line 9:  A bone cannot have the same name, \"root\", as a root."},
        {(v11 + root11 + ":bonedata\n" + bone + bone), "Unable to read :bonedata section.", "Line 15:  More than one bone is named \"a\"."},
        {(v11 + root11 + ":bonedata\n begin\n name a\n direction 1 0 0\n length 1\n end\n"), "Unable to read :bonedata section.", "Line 12:  Axis undefined in :bonedata section."},
        {(v11 + root11 + ":bonedata\n begin\n name a\n dof rx rx\n"), "Unable to read :bonedata section.", "Line 10:  Unable to read dof in :bonedata section."},
        {(v11 + root11 + ":bonedata\n begin\n name a\n dof rx\n limits (0 1) (0 1)\n"), "Unable to read :bonedata section.", "Line 11:  Too many limits specified in :bonedata section."},
        {(v11 + root11 + ":bonedata\n begin\n name a\n dof rx\n limits (2 1)\n"), "Unable to read :bonedata section.", "Line 11:  Lower limit greater than upper limit in :bonedata section."},
        {(v11 + root11 + ":bonedata\n begin\n name a\n limits (0 1)\n"), "Unable to read :bonedata section.", "Line 10:  Limits defined without the definition of dof in :bonedata section."},
        {(v11 + root11 + ":bonedata\n begin\n name a\n rotorder XYZ\n"), "Unable to read :bonedata section.", "Line 10:  Unexpected 'rotorder' encountered in :bonedata section."},
        {(v21 + ":bonedata\n begin\n name a\n rotorder XYZ\n dof rz ry\n"), "Unable to read :bonedata section.", "Line 11:  The \"dof\" order conflicts with \"rotorder\" in :bonedata section."},
        {(v21 + ":bonedata\n begin\n name a\n const t.type float\n"), "Unable to read :bonedata section.", "Line 9:  Expected double quoted string value for constant \"t.type\"."},
        {(":version 2.2\n:bonedata\n begin\n name a\n parent-scale-compensate yes no\n"), "Unable to read :bonedata section.", "Line 5:  Unexpected 'no' after value for parent-scale-compensate."},
        {(v11 + root11 + ":bonedata\n" + bone + ":hierarchy\n root a\n end\n"), "Unable to read :hierarchy section.", "Line 15:  Expected 'begin' keyword in :hierarchy section, got 'root'."},
        {(v11 + root11 + ":bonedata\n" + bone + ":hierarchy\n begin\n root a\n end x\n"), "Unable to read :hierarchy section.", "Line 17:  Unexpected 'x' encountered after :hierarchy section."},
        {(v11 + root11 + ":bonedata\n" + bone + ":hierarchy\n begin\n root a b\n end\n"), "Unable to read :hierarchy section.", "Line 16:  Unable to find bone named \"b\"."},
        {(v11 + root11 + ":bonedata\n" + bone + ":hierarchy\n begin\n nobody a\n end\n"), "Unable to read :hierarchy section.", "Line 16:  Unable to find bone named \"nobody\"."},
        {(v11 + root11 + ":bonedata\n" + bone + ":hierarchy\n begin\n root a a\n end\n"), "Unable to read :hierarchy section.", "Line 16:  Bone \"a\" has been assigned multiple parents."},
        {(v11 + root11 + ":bonedata\n" + bone + ":hierarchy\n begin\n root a\n"), "Unable to read :hierarchy section.", "Line 17:  Unexpected end of input."},
        {":version 2.1\n:skin\n begin\n name a\n begin\n", "Unable to read :skin section.", "Line 5:  Unexpected 'begin' in :skin section."},
        {":version 2.1\n:skin\n begin\n name a\n path x\n prefix \"a\"\n", "Unable to read :skin section.", "Line 7:  No value specified for target prefix in :skin section."},
        {":version 2.1\n:skin\n begin\n name a\n prefix \"a\" \"b\"\n prefix \"a\" \"b\"\n", "Unable to read :skin section.", "Line 6:  Multiple prefixes specified in :skin section."},
        {":version 2.1\n:skin\n begin\n name a\n path x\n:name y\n", "Unable to read :skin section.", "Missing \"end\" of skin definition."},
        {":version 2.1\n:skin\n begin\n path x\n end\n", "Unable to read :skin section.", "Line 5:  No 'name' specified for entry in :skin section."},
        {":version 2.1\n:skin\n begin\n name a\n path x\n units furlong\n", "Unable to read :skin section.", "Unable to read units from :skin section."},
        {":version 2.1\n:import-asf\n path\n", "Unable to read :import_asf section.", "Line 4:  No value specified for path in :import-asf section."},
        {":version 2.1\n:import-asf\n color x\n", "Unable to read :import_asf section.", "Line 3:  Unknown keyword 'color' encountered."},
    };
    for (const BadCase& c : cases) {
        // Each case starts with an empty list and a new document, so that neither messages nor
        // nodes of the case before can satisfy its checks.
        vtMessages.clear();
        VaASF doc;
        readAsf(doc, c.text);
        const char* shownText = c.text.c_str();
        std::vector<std::string> m = messages();
        // Stops before m[0] is used on an empty list; the size check further down does the same
        // for m[1].
        ASSERT_FALSE(m.empty()) << shownText;
        EXPECT_EQ(m[0], c.newest) << shownText << joined();
        // Some errors are reported alone, without a section message on top, and have no second
        // text to compare.
        if (c.second) {
            ASSERT_GE(m.size(), 2u) << shownText;
            EXPECT_EQ(m[1], c.second) << shownText << joined();
        }
        EXPECT_TRUE(VtGlobalErrorPending());
        // An error leaves nothing behind, not even sections that were read before it: a root that
        // was complete is gone too when the bones after it fail.
        EXPECT_EQ(doc.roots.count(), 0) << shownText;
        EXPECT_EQ(doc.bones.count(), 0) << shownText;
        EXPECT_EQ(doc.skins.count(), 0) << shownText;
    }
}

// A number that is not finite would reach the model made from the skeleton
// and every file saved from it, which no reader takes back: the reader
// refuses it, naming the node and the field.
TEST_F(ASFReadTest, NonFiniteNumbersAreRefusedNamingTheNodeAndField)
{
    const std::string v11 = ":version 1.10\n";
    const std::string root11 = ":root\n order TX TY TZ\n axis XYZ\n position 0 0 0\n orientation 0 0 0\n";
    const std::string bone = v11 + root11 + ":bonedata\n begin\n name lfemur\n";  // the next line is line 10
    // These strings are named so that the table can hold pointers to them; a temporary would be
    // gone before the loop runs.
    const std::string bones = "Unable to read :bonedata section.";
    const std::string roots = "Unable to read :root section.";
    const std::string v22 = ":version 2.2\n:units\n mass kg\n length in\n angle deg\n:root\n name hips\n";
    const BadCase cases[] = {
        {bone + " direction nan 0 0\n", bones.c_str(),
         "Line 10:  Non-finite direction for bone \"lfemur\" in :bonedata section."},
        {bone + " direction 0 1e39 0\n", bones.c_str(),
         "Line 10:  Non-finite direction for bone \"lfemur\" in :bonedata section."},
        {bone + " direction 0 0\n -inf\n", bones.c_str(),
         "Line 11:  Non-finite direction for bone \"lfemur\" in :bonedata section."},
        {bone + " length inf\n", bones.c_str(),
         "Line 10:  Non-finite length for bone \"lfemur\" in :bonedata section."},
        {bone + " length 1e39\n", bones.c_str(),
         "Line 10:  Non-finite length for bone \"lfemur\" in :bonedata section."},
        {bone + " axis 0 0 NaN XYZ\n", bones.c_str(),
         "Line 10:  Non-finite axis for bone \"lfemur\" in :bonedata section."},
        {bone + " axis 1e39 0 0 XYZ\n", bones.c_str(),
         "Line 10:  Non-finite axis for bone \"lfemur\" in :bonedata section."},
        {bone + " bodymass nan\n", bones.c_str(),
         "Line 10:  Non-finite bodymass for bone \"lfemur\" in :bonedata section."},
        {bone + " dof rx ry\n limits (nan 1)\n", bones.c_str(),
         "Line 11:  Non-finite lower limit for bone \"lfemur\" in :bonedata section."},
        {bone + " dof rx ry\n limits (-1e39 0)\n", bones.c_str(),
         "Line 11:  Non-finite lower limit for bone \"lfemur\" in :bonedata section."},
        {bone + " dof rx ry\n limits (0 1) (0 infinity)\n", bones.c_str(),
         "Line 11:  Non-finite upper limit for bone \"lfemur\" in :bonedata section."},
        // Finite as written, infinite once in radians or inches.
        {":version 1.1\n:units\n length 0.5\n" + root11 + ":bonedata\n begin\n name a\n length 3e38\n", bones.c_str(),
         "Line 12:  Non-finite length for bone \"a\" in :bonedata section."},
        {":version 1.1\n:units\n length 0.5\n" + root11 + ":bonedata\n begin\n name a\n dof tx\n limits (0 3e38)\n",
         bones.c_str(), "Line 13:  Non-finite upper limit for bone \"a\" in :bonedata section."},
        {v11 + ":root\n order TX\n axis XYZ\n position 0 nan 0\n", roots.c_str(),
         "Line 5:  Non-finite position for root \"root\" in :root section."},
        {v11 + ":root\n order TX\n axis XYZ\n orientation 0 0 1e39\n", roots.c_str(),
         "Line 5:  Non-finite orientation for root \"root\" in :root section."},
        {v22 + " scale 1 inf 1\n", roots.c_str(), "Line 8:  Non-finite scale for root \"hips\" in :root section."},
        {v22 + " bodymass -nan\n", roots.c_str(), "Line 8:  Non-finite bodymass for root \"hips\" in :root section."},
        // Unit factors that would make every length infinite or zero.
        {":version 1.1\n:units\n length 1e39\n:root\n", "Unable to read :units section.",
         "Line 3:  Unable to read length data in :units section."},
        {":version 1.1\n:units\n length 1e-39\n:root\n", "Unable to read :units section.",
         "Line 3:  Unable to read length data in :units section."},
        {":version 2.1\n:units\n mass kg\n length in*inf\n angle deg\n:root\n", "Unable to read :units section.",
         "Line 4:  Invalid scale factor for length in :units section."},
    };
    for (const BadCase& c : cases) {
        vtMessages.clear();
        VaASF doc;
        readAsf(doc, c.text);
        const char* shownText = c.text.c_str();
        std::vector<std::string> m = messages();
        // All the cases here have a detail below the section message, so two messages are required
        // without asking first.
        ASSERT_GE(m.size(), 2u) << shownText << joined();
        EXPECT_EQ(m[0], c.newest) << shownText << joined();
        EXPECT_EQ(m[1], c.second) << shownText << joined();
        EXPECT_EQ(doc.roots.count(), 0) << shownText;
        EXPECT_EQ(doc.bones.count(), 0) << shownText;
    }

    // "inf" and "-inf" stand for no limit, and the largest finite values read.
    vtMessages.clear();
    VaASF doc;
    // There is no :units section, so lengths are not scaled and 3.4e38 stays just below the float
    // limit. Infinity is accepted only as an open end: -inf as a lower limit and inf as an upper
    // one.
    readAsf(doc, v11 + root11 +
                     ":bonedata\n begin\n name a\n direction 3.4e38 0 -3.4e38\n length 3.4e38\n"
                     " axis 0 0 1e30 XYZ\n dof rx tx\n limits (-inf inf) (-1e38 1e38)\n end\n"
                     ":hierarchy\n begin\n root a\n end\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    const VaASFBone* a = doc.boneByName("a");
    ASSERT_TRUE(a);
    // The open ends are stored as the largest finite values, so no infinity gets into the document
    // even here.
    EXPECT_EQ(a->dofs.entry(0)->lower, -FLT_MAX);
    EXPECT_EQ(a->dofs.entry(0)->upper, FLT_MAX);
    EXPECT_EQ(a->dofs.entry(1)->upper, 1e38f);
    EXPECT_TRUE(std::isfinite(a->length) && std::isfinite(a->axis[2]));
}

TEST_F(ASFReadTest, HierarchyCycleIsRefused)
{
    std::string text = ":version 1.1\n:root\n order TX\n axis XYZ\n:bonedata\n"
                       " begin\n name a\n direction 1 0 0\n length 1\n axis 0 0 0 XYZ\n end\n"
                       " begin\n name b\n direction 1 0 0\n length 1\n axis 0 0 0 XYZ\n end\n"
                       ":hierarchy\n begin\n a b\n b a\n end\n";
    VaASF doc;
    readAsf(doc, text);
    std::vector<std::string> m = messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0], "Unable to read :hierarchy section.");
    EXPECT_EQ(m[1], "Line 21:  Bone \"a\" cannot be its own ancestor.");
    vtMessages.clear();
    readAsf(doc, ":version 1.1\n:root\n order TX\n axis XYZ\n:bonedata\n"
                 " begin\n name a\n direction 1 0 0\n length 1\n axis 0 0 0 XYZ\n end\n"
                 ":hierarchy\n begin\n a a\n end\n");
    EXPECT_EQ(messages().at(1), "Line 14:  Bone \"a\" cannot be its own ancestor.");
}

TEST_F(ASFReadTest, UnlinkedBonesAreListedAndKept)
{
    // Only bone 0 is linked, which leaves 199 names to report. With the separator each takes at
    // least 32 characters, more than 6000 together, so the list is sure to be cut.
    std::string text = ":version 1.1\n:root\n order TX\n axis XYZ\n:bonedata\n";
    for (int i = 0; i < 200; ++i)
        text += " begin\n name bone_with_a_rather_long_name_" + std::to_string(i) +
                "\n direction 1 0 0\n length 1\n axis 0 0 0 XYZ\n end\n";
    text += ":hierarchy\n begin\n root bone_with_a_rather_long_name_0\n end\n";
    VaASF doc;
    readAsf(doc, text);
    std::string top = topMessage();
    const std::string head = "The following bones are not specified in the :hierarchy section: ";
    ASSERT_EQ(top.compare(0, head.size(), head), 0) << top;
    // The list of names is cut at 900 characters, and the 5 characters of "[...]" show that more
    // would follow.
    EXPECT_EQ(top.size(), head.size() + 900 + 5);
    EXPECT_EQ(top.substr(top.size() - 5), "[...]");
    // The list starts with bone 1, which shows that the linked bone 0 is left out and that the
    // order is that of the file.
    EXPECT_EQ(top.substr(head.size(), 32), "bone_with_a_rather_long_name_1, ");
    EXPECT_EQ(doc.bones.count(), 200);  // the document keeps what was read
    EXPECT_EQ(doc.roots[0]->id, 0);     // and the end-of-input work is skipped
}

TEST_F(ASFReadTest, SizesAndNestingAreBounded)
{
    std::string text = ":version 1.1\n:root\n order TX\n axis XYZ\n:bonedata\n";
    // This loop makes one bone more than the permitted depth. The links below put b0 under the
    // root and each next bone under the one before, so the chain is exactly one level too deep.
    for (int i = 0; i <= kVaASFMaxDepth; ++i)
        text += " begin\n name b" + std::to_string(i) + "\n direction 1 0 0\n length 1\n axis 0 0 0 XYZ\n end\n";
    text += ":hierarchy\n begin\n root b0\n";
    for (int i = 0; i < kVaASFMaxDepth; ++i) text += " b" + std::to_string(i) + " b" + std::to_string(i + 1) + "\n";
    text += " end\n";
    VaASF doc;
    readAsf(doc, text);
    EXPECT_EQ(messages().at(1), "The hierarchy is nested deeper than 1000 bones.") << topMessage();
    // A hierarchy that is too deep counts as an error like any other and empties the document,
    // unlike the unlinked bones of the test before.
    EXPECT_EQ(doc.bones.count(), 0);

    vtMessages.clear();
    std::string many = ":version 1.1\n:bonedata\n";
    // One bone more than permitted. The text needs no root and no hierarchy, because reading stops
    // within the bones.
    for (int i = 0; i <= kVaASFMaxNodes; ++i) many += "begin\nname b" + std::to_string(i) + "\ndirection 1 0 0\nlength 1\naxis 0 0 0 XYZ\nend\n";
    readAsf(doc, many);
    // Only part of the message is compared, so the test does not depend on the line where the
    // count is exceeded.
    EXPECT_NE(messages().at(1).find("Too many bones in :bonedata section."), std::string::npos);
}

TEST_F(ASFReadTest, AutomaticIdsAndReferenceEnd)
{
    std::string bones;
    // The null entry is a bone without an id line. Where there is one it comes first, because an
    // id after other data than the name is refused.
    const char* ids[] = {"1", "2", "4", nullptr};
    for (int i = 0; i < 4; ++i) {
        bones += " begin\n";
        if (ids[i]) bones += std::string(" id ") + ids[i] + "\n";
        bones += " name b" + std::to_string(i) + "\n direction 1 0 0\n length 1\n axis 0 0 0 XYZ\n end\n";
    }
    VaASF doc;
    readAsf(doc, ":version 1.1\n:root\n order TX\n axis XYZ\n:bonedata\n" + bones +
                     ":hierarchy\n begin\n root b0 b1 b2 b3\n end\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    // The ids 1, 2 and 4 are taken. The root is served before the bones and gets the lowest free
    // one, 3; the bone without an id then finds 3 and 4 in use and gets 5.
    EXPECT_EQ(doc.roots[0]->id, 3);
    EXPECT_EQ(doc.bones[3]->id, 5);

    // Reading ends at the reference end keyword, so the second name is not looked at. The keyword
    // needs a newer format: under version 1.1 it is reported as unknown.
    readAsf(doc, ":version 2.1\n:units\n mass kg\n length in\n angle deg\n:name first\n"
                 ":asf-reference-end\n:name second\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    EXPECT_STREQ(doc.name.c_str(), "first");
}

TEST_F(ASFReadTest, OldNameWarningAndSkinList)
{
    // One character over the limit of 50, the shortest name that brings the warning.
    std::string longName(51, 'n');
    VaASF doc;
    // The old skin list goes on over the line end until the next section or the end of the text,
    // and the quoted name with a space in it stays one entry.
    readAsf(doc, ":version 1.1\n:name " + longName + "\n:skin a.obj \"b c\"\n$HOME/x.obj\n", "/data");
    // The long name is a warning only: no error is pending, and the name is kept at its full 51
    // characters.
    EXPECT_FALSE(VtGlobalErrorPending()) << joined();
    EXPECT_EQ(topMessage(), "Line 2:  :name data exceeds limit of 50 characters.");
    EXPECT_EQ(doc.name.length(), 51);
    ASSERT_EQ(doc.skinFiles.count(), 3);
    EXPECT_STREQ(doc.skinFiles[0].path.c_str(), "/data/a.obj");
    EXPECT_STREQ(doc.skinFiles[1].path.c_str(), "/data/\"b c\"");  // quotes are not removed
    // The home folder differs between machines, so only the leading slash is checked.
    EXPECT_EQ(doc.skinFiles[2].path.c_str()[0], '/');
    // The three files of an old list count as one skin of the root, with index 0.
    VtDArray<int> rootSkins = doc.rootSkinIndices();
    ASSERT_EQ(rootSkins.count(), 1);
    EXPECT_EQ(rootSkins[0], 0);
}

TEST_F(ASFReadTest, ConstantsTable)
{
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"const mass 1.5 mass.type \"float\"", nullptr},
        {"const a \"x\" a \"y\"", nullptr},
        {"const a \"x\" a 2", "Line 1:  Constant \"a\" is given two different types of values."},
        {"const a.overridable \"maybe\"", "Line 1:  Invalid boolean value \"maybe\" for \"a.overridable\"."},
        {"const a", "Line 2:  No value given for constant \"a\"."},
        {"const a \"open", "Line 1:  Expected closing '\"'."},
        {"const a 1x", "Line 1:  Invalid floating point value given for constant \"a\"."},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        // Skips the 6 characters of "const ", because readConstants starts after the keyword. The
        // text is kept in a variable of its own so that it outlives the stream that reads it.
        std::string text = std::string(c.line + 6) + "\n";
        VtISStream in(text.c_str());
        VaASFTokenizer tok(in);
        // The version would come from the :version line of a file; here there is none, so it is
        // set by hand.
        tok.version = 2.1f;
        VaASFRoot node;
        tok.readConstants(node);
        if (c.error) EXPECT_EQ(topMessage(), c.error) << c.line;
        else EXPECT_FALSE(VtGlobalErrorPending()) << c.line << joined();
    }
    vtMessages.clear();
    // One line with the accepted forms: a float with its type, a string given twice, booleans as a
    // quoted word and as a bare number, and a string without a type.
    VtISStream in("mass 1.5 mass.type \"float\" a \"x\" a \"y\" b.overridable \"yes\" c.overridable 0 s \"t\"\n");
    VaASFTokenizer tok(in);
    VaASFRoot node;
    tok.readConstants(node);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    EXPECT_TRUE(node.typeIsFloat("mass"));
    // A repeated constant of the same type is no error, and the later value replaces the earlier
    // one.
    EXPECT_STREQ(static_cast<VaASFStrConst*>(node.findConstant("a"))->value.c_str(), "y");
    // A name that ends in .overridable makes a boolean constant whether the value is "yes" or 0,
    // and the casts here depend on that.
    EXPECT_TRUE(static_cast<VaASFBooleanConst*>(node.findConstant("b.overridable"))->value);
    EXPECT_FALSE(static_cast<VaASFBooleanConst*>(node.findConstant("c.overridable"))->value);
    EXPECT_FALSE(node.isOverridable("b"));  // no constant b itself
    // Adds the missing type declarations, here for a and s. The one for mass is already there, and
    // settings such as b.overridable get none, since they describe another constant.
    node.completeTypeDeclarations();
    EXPECT_TRUE(node.typeIsString("s"));
    EXPECT_TRUE(node.typeIsString("a"));
    EXPECT_TRUE(node.hasTypeDeclaration("mass"));
    EXPECT_EQ(node.findConstant("b.overridable.type"), nullptr);
    VtOSStream os;
    VtDArray<VaASFConst*> first;
    // The first two constants in reading order are mass and its type. They are written on one line
    // with a single space between them, the number with nine decimals, the string in quotes, and
    // no newline at the end.
    first.append(node.constants[0]);
    first.append(node.constants[1]);
    VaASFWriteConstants(os, first);
    EXPECT_STREQ(os.str(), "const mass 1.500000000 mass.type \"float\"");
}

} // namespace
