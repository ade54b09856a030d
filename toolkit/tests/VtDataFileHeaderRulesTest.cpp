// The header rules of each data-file kind: the same steps in the same order,
// each kind with its own words, version rule and leftover stream.
#include "toolkit/VtDataFileHeader.h"

#include "toolkit/VtMessage.h"
#include "toolkit/tests/support/ToolkitTestText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using toolkit_test::messages;

// The rule sets as the model and motion readers build them.
VtDatafileHeaderRules toolkitRules()
{
    // Only the kind and the version are set, so this case runs on the struct's defaults: a wrong
    // kind gives two messages, and a later minor version such as 2.50 is accepted against 2.0.
    VtDatafileHeaderRules rules;
    rules.kind = "Vek Data File";
    rules.appVersion = 2.0;
    return rules;
}

VtDatafileHeaderRules keywordModelRules()
{
    // The mark before the number must be v, and blanks ahead of it are skipped. lineStartsKind
    // turns the comparison round: the line has to be a beginning of the kind, so "Vek Graphic"
    // passes and "Vek Graphic Model Filer" does not.
    VtDatafileHeaderRules rules = VtCheckedMarkHeaderRules("Vek Graphic Model File", 2.0);
    rules.stripCarriageReturn = true;
    rules.kindMatch = VtHeaderKindMatch::lineStartsKind;
    return rules;
}

VtDatafileHeaderRules legacyModelRules()
{
    // Differs from the keyword rules in two ways. A blank before the mark counts as a wrong mark,
    // and the accepted versions run from 1.0 through appVersion, so 1.10 passes where the keyword
    // rules refuse 1.30.
    VtDatafileHeaderRules rules = keywordModelRules();
    rules.skipBlanksBeforeMark = false;
    rules.versionRule = VtHeaderVersionRule::range;
    rules.minVersion = 1.0;
    return rules;
}

VtDatafileHeaderRules animRules()
{
    // Reading the number as a float makes 1e39 a failed read, as it exceeds the float range of
    // about 3.4e38. The rest of the version line is dropped before the version is judged, and a
    // skip that runs into the end of the stream has its fail state cleared.
    VtDatafileHeaderRules rules = VtCheckedMarkHeaderRules("Vek Animation File", 1.0);
    rules.numberIsFloat = true;
    rules.restOfLine = VtHeaderRestOfLine::skipBeforeCheck;
    rules.clearFailAfterSkip = true;
    return rules;
}

VtDatafileHeaderRules scalingRules()
{
    // Takes the animation steps but skips the rest of the line only after the version passes, so a
    // refused "v2.0 tail" leaves " tail" unread.
    VtDatafileHeaderRules rules = animRules();
    rules.kind = "Vek Graphic Scaling File";
    rules.wrongKind = "Invalid datafile header id.";
    rules.restOfLine = VtHeaderRestOfLine::skipAfterCheck;
    rules.applicationVerb = "uses";
    return rules;
}

VtDatafileHeaderRules mappingRules()
{
    // The one character before the number is read and not compared, so x1.0 passes, while a blank
    // takes that place and leaves v for the number to fail on.
    return VtSkippedMarkHeaderRules("Vek Graphic Mapping File", 1.0);
}

VtDatafileHeaderRules motionRules()
{
    // One set of rules accepts two kinds and reports 0 for kind and 1 for otherKind. As one name
    // begins with the other, a match on the beginning alone could not tell them apart.
    VtDatafileHeaderRules rules = VtSkippedMarkHeaderRules("Vek System Variable File", 1.0);
    rules.otherKind = "Vek System Variable File Binary";
    rules.kindMatch = VtHeaderKindMatch::exact;
    rules.numberIsFloat = true;
    return rules;
}

VtDatafileHeaderRules predictionRules()
{
    // Without exact matching, further text after the kind is allowed, so the line may end in " 2".
    VtDatafileHeaderRules rules = VtSkippedMarkHeaderRules("Vek System Variable Prediction File", 1.0);
    rules.numberIsFloat = true;
    return rules;
}

// One header and the outcome it must have. The rules are held as a function, so each row builds a
// fresh set; rest and streamFailed pin down where the reader stopped and in what state.
struct Case {
    const char* name;
    VtDatafileHeaderRules (*rules)();
    std::string text;
    const char* messages;  // newest first; "" for an accepted header
    const char* rest;      // the rest of the stream's current line afterwards
    bool streamFailed;     // the stream's fail state afterwards
    double version = 0;    // when accepted
    int kind = 0;          // when accepted
};

void check(const Case& c)
{
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    VtMessageStack stack;
    // Markers that no header here contains: a refused header must leave both outputs as they were.
    double version = -1;
    int kind = -1;
    bool ok = VtReadDatafileHeader(in, c.rules(), &stack, &version, &kind);
    EXPECT_EQ(messages(stack), c.messages);
    EXPECT_EQ(ok, std::string(c.messages).empty());
    EXPECT_EQ(in.fail(), c.streamFailed);
    if (ok) {
        EXPECT_DOUBLE_EQ(version, c.version);
        EXPECT_EQ(kind, c.kind);
    } else {
        EXPECT_EQ(version, -1);
        EXPECT_EQ(kind, -1);
        EXPECT_TRUE(stack.top()->isError());
    }
    // getline reads nothing from a failed stream, so the state is cleared once it has been
    // checked. At the end of the input rest stays empty.
    in.clear();
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, c.rest);
}

TEST(DataFileHeaderRules, ToolkitRules)
{
    // End of file straight after the number leaves the stream failed here, because these rules do
    // not clear the state after the skip. The number itself was read, so the header still counts.
    const Case cases[] = {
        {"good", toolkitRules, "Vek Data File\nv2.50 tail\nbody\n", "", "body", false, 2.5, 0},
        {"end of file after the number", toolkitRules, "Vek Data File\nv2", "", "", true, 2, 0},
        {"wrong kind", toolkitRules, "Vek Data\nv2\n", "File is not a Vek Data File / Invalid datafile header id.",
         "v2", false},
        {"wrong version", toolkitRules, "Vek Data File\nv3.00 tail\nbody\n",
         "Unsupported datafile version 3.00. Application uses version 2.00.", "body", false},
    };
    for (const Case& c : cases) check(c);
}

TEST(DataFileHeaderRules, ModelRules)
{
    // 79 characters fit in the first line under these rules, so 80 are refused and the last one is
    // left over.
    std::string longLine = std::string(80, 'V') + "\nv2.00\n";
    // The rest column shows how far a failed read got: vx leaves x, while "v." leaves nothing
    // because the number reader took the point before failing.
    const Case cases[] = {
        {"good, Windows line end", keywordModelRules, "Vek Graphic Model File\r\nv2.00 tail\n", "", " tail", false, 2,
         0},
        {"beginning of the kind, blank before v", keywordModelRules, "Vek Graphic\n v2\n", "", "", false, 2, 0},
        {"wrong kind", keywordModelRules, "Vek Graphic Model Filer\nv2.00\n", "Invalid datafile type.", "v2.00", false},
        // The 80th character stays unread.
        {"line too long", keywordModelRules, longLine, "Unable to read from file.", "V", true},
        {"missing v", keywordModelRules, "Vek Graphic Model File\nx2.00\n", "Version identifier not found.", "2.00",
         false},
        {"no second line", keywordModelRules, "Vek Graphic Model File\n", "Unable to read version identifier.", "",
         true},
        {"bad number", keywordModelRules, "Vek Graphic Model File\nvx\n", "Unable to read datafile version number.",
         "x", true},
        {"newer revision", keywordModelRules, "Vek Graphic Model File\nv2.01\n",
         "Unsupported datafile version 2.01. Application supports version 2.00.", "", false},
        {"older major", keywordModelRules, "Vek Graphic Model File\nv1.30\n",
         "Unsupported datafile version 1.30. Application supports version 2.00.", "", false},

        {"legacy good", legacyModelRules, "Vek Graphic Model File\r\nv1.10\nrecords\n", "", "", false, 1.1, 0},
        {"legacy blank before v", legacyModelRules, "Vek Graphic Model File\n v1.10\n", "Version identifier not found.",
         "v1.10", false},
        {"legacy no second line", legacyModelRules, "Vek Graphic Model File\n", "Unable to read version identifier.",
         "", true},
        {"legacy wrong kind", legacyModelRules, "Vek Model\nv1\n", "Invalid datafile type.", "v1", false},
        {"legacy bad number", legacyModelRules, "Vek Graphic Model File\nv.\n",
         "Unable to read datafile version number.", "", true},
        {"legacy too new", legacyModelRules, "Vek Graphic Model File\nv2.50\n",
         "Unsupported datafile version 2.50. Application supports versions 1.00 through 2.00.", "", false},
        {"legacy too old", legacyModelRules, "Vek Graphic Model File\nv0.99\n",
         "Unsupported datafile version 0.99. Application supports versions 1.00 through 2.00.", "", false},
    };
    for (const Case& c : cases) check(c);
}

TEST(DataFileHeaderRules, AnimationAndScalingRules)
{
    // The mark is consumed before it is compared, so 1.00 without its v leaves .00 behind.
    const Case cases[] = {
        {"good, more text after the kind", animRules, "Vek Animation File (edited)\nv1.00 tail\nbody\n", "", "body",
         false, 1, 0},
        // The skip meets the end of the stream; the stream stays usable.
        {"end of file after the number", animRules, "Vek Animation File\nv1", "", "", false, 1, 0},
        {"wrong kind", animRules, "Vek Animation Fil\nv1\n", "Invalid datafile type.", "v1", false},
        {"missing v", animRules, "Vek Animation File\n1.00\n", "Version identifier not found.", ".00", false},
        // A float cannot hold it.
        {"number past float range", animRules, "Vek Animation File\nv1e39\n", "Unable to read datafile version number.",
         "", true},
        {"wrong version, line skipped first", animRules, "Vek Animation File\nv1.50 tail\nbody\n",
         "Unsupported datafile version 1.50. Application supports version 1.00.", "body", false},

        {"scaling good", scalingRules, "Vek Graphic Scaling File\nv1.0 tail\nbody\n", "", "body", false, 1, 0},
        {"scaling end of file after the number", scalingRules, "Vek Graphic Scaling File\nv1", "", "", false, 1, 0},
        {"scaling wrong kind", scalingRules, "Vek Graphic Scale File\nv1\n", "Invalid datafile header id.", "v1",
         false},
        {"scaling missing v", scalingRules, "Vek Graphic Scaling File\nV1\n", "Version identifier not found.", "1",
         false},
        {"scaling bad number", scalingRules, "Vek Graphic Scaling File\nv-\n",
         "Unable to read datafile version number.", "", true},
        {"scaling wrong version, line kept", scalingRules, "Vek Graphic Scaling File\nv2.0 tail\n",
         "Unsupported datafile version 2.00. Application uses version 1.00.", " tail", false},
    };
    for (const Case& c : cases) check(c);
}

TEST(DataFileHeaderRules, MappingAndMotionRules)
{
    // The kind has 24 characters, so 57 points make a line of 81, one too many, and that last
    // point is left over.
    std::string longMapping = "Vek Graphic Mapping File" + std::string(57, '.') + "\nv1\n";
    // 24 and 56 make exactly 80, the longest first line accepted here and one more than the model
    // rules take.
    std::string fullMapping = "Vek Graphic Mapping File" + std::string(56, '.') + "\nv1\n";
    // Later minor versions pass under these rules, such as 1.5 and 1.25 against 1.0, while 2.0 is
    // refused for its major number.
    const Case cases[] = {
        {"mapping good", mappingRules, "Vek Graphic Mapping File\nv1.5 3\n", "", " 3", false, 1.5, 0},
        {"mapping any character before the number", mappingRules, "Vek Graphic Mapping File\nx1.0\n", "", "", false, 1,
         0},
        {"mapping first line of 80 characters", mappingRules, fullMapping, "", "", false, 1, 0},
        {"mapping first line too long", mappingRules, longMapping, "Error reading file.", ".", true},
        {"mapping empty file", mappingRules, "", "Error reading file.", "", true},
        {"mapping wrong kind", mappingRules, "Vek Graphic Mapping\nv1\n", "Invalid datafile header id.", "v1", false},
        // Only one character is taken before the number.
        {"mapping blank before v", mappingRules, "Vek Graphic Mapping File\n v1.0\n",
         "Unable to read datafile version number.", "v1.0", true},
        {"mapping wrong version", mappingRules, "Vek Graphic Mapping File\nv2.0\n",
         "Unsupported datafile version 2.00.  Application uses version 1.00.", "", false},

        {"motion text", motionRules, "Vek System Variable File\nv1.00\n2 3\n", "", "", false, 1, 0},
        {"motion binary", motionRules, "Vek System Variable File Binary\nv1.00\n", "", "", false, 1, 1},
        {"motion kind must be exact", motionRules, "Vek System Variable File \nv1.00\n", "Invalid datafile header id.",
         "v1.00", false},
        {"motion bad number", motionRules, "Vek System Variable File\nv\n", "Unable to read datafile version number.",
         "", true},
        {"motion wrong version", motionRules, "Vek System Variable File\nv2.00\n",
         "Unsupported datafile version 2.00.  Application uses version 1.00.", "", false},
        {"prediction good", predictionRules, "Vek System Variable Prediction File 2\nv1.25\n", "", "", false, 1.25, 0},
        {"prediction wrong kind", predictionRules, "Vek System Variable File\nv1\n", "Invalid datafile header id.",
         "v1", false},
    };
    for (const Case& c : cases) check(c);
}

}  // namespace
