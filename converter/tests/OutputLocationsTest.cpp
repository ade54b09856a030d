/*
 * Checks how an FBX path, optional directories and a component name turn into output directories,
 * file names and body names, and which messages come up on the way. SetOutputLocations fills the
 * global outputLocations first; ModelFileName, MotionFileName and AnimFileName are then called for
 * the names that follow from it. Body names are tested one by one through MakeBodyName and across
 * a whole model through ApplyBodyNamePrefix, where they must also stay distinct. The data
 * directory, the namespace switch and the message list are process-wide, so the fixture resets
 * them around each test.
 */
#include "converter/OutputLocations.h"

#include "model/VaModel.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps null and empty strings apart: a null result reads "<null>" and so fails a comparison with
// "".
std::string text(const VtStr& s)
{
    return s.isNull() ? std::string("<null>") : std::string(s.c_str());
}

// A null pointer becomes a null VtStr, which stands for an option that was not given.
VtStr opt(const char* s)
{
    return s ? VtStr(s) : VtStr();
}

// Copies the top message before clearing the whole list, so the next check sees only newer
// messages. An empty result means there was none.
std::string popError()
{
    std::string t = vtMessages.hasMessages() ? vtMessages.top()->text().c_str() : "";
    vtMessages.clear();
    return t;
}

class OutputLocationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With a fixed data directory the default locations do not depend on the machine's
        // settings.
        VtSetDataDirectory(VtStr("/D/"));
        SetStripNamespaces(false);
        vtMessages.clear();
    }
    void TearDown() override
    {
        VtClearDataDirectory();
        SetStripNamespaces(false);
        vtMessages.clear();
    }
};

// One call and its expected results. The first five fields are inputs, null where not given. The
// model fields are full paths when modelDir is set and otherwise relative to the default model
// directory; animDirectory is compared only when animDir is set. mappingDirectory serves for both
// the mapping and the motion directory, and like motionFile it is relative to the defaults.
struct LocationCase {
    const char* fbx;
    const char* animDir;
    const char* modelDir;
    const char* animOutput;
    const char* component;
    const char* animDirectory;
    const char* modelDirectory;
    const char* mappingDirectory;
    const char* baseName;
    const char* modelFile;
    const char* motionFile;
};

} // namespace

TEST_F(OutputLocationsTest, FillsTheLocationsAndFileNames)
{
    // The other defaults are used as they come, since the expectations append to them directly;
    // this one gets its slash here because the file name is joined to it.
    const std::string anim = text(VtPathWithTrailingSlash(VtAnimDirectory()));
    const std::string model = text(VtModelDirectory());
    const std::string dof = text(VtDofDirectory());
    const std::string motion = text(VtMotionDirectory());
    ASSERT_EQ(model.rfind("/D/", 0), 0u) << model;

    // In the "/x/...fbx" row, dropping ".fbx" leaves the base "..". As a directory that becomes
    // "_", but inside a file name it may stay: ".." + "_.." + ".mdl" gives ".._...mdl".
    const LocationCase cases[] = {
        // Blanks in the FBX name become '_' in the subdirectory and base.
        {"/shots/Take 01.fbx", nullptr, nullptr, nullptr, "Hips", "", "Take_01/", "Take_01/",
         "Take_01", "Take_01/Take_01_Hips.mdl", "Take_01/Take_01_Hips.vmo"},
        {"/shots/Take 01.fbx", nullptr, nullptr, nullptr, nullptr, "", "Take_01/", "Take_01/",
         "Take_01", "Take_01/Take_01.mdl", "Take_01/Take_01.vmo"},
        // The anim output file names the files; the FBX still names the
        // subdirectories.
        {"/shots/Take 01.fbx", nullptr, nullptr, "x/My Shot.anm", "set", "", "Take_01/",
         "Take_01/", "My_Shot", "Take_01/My_Shot_set.mdl", "Take_01/My_Shot_set.vmo"},
        // Directory options are used as given.
        {"a.fbx", "/out/anim/", "/out/mdl/", nullptr, "arm/hand", "/out/anim/", "/out/mdl/",
         "a/", "a", "/out/mdl/a_arm__hand.mdl", "a/a_arm__hand.vmo"},
        // Names that would leave the folder are confined.
        {"/x/...fbx", nullptr, nullptr, nullptr, "..", "", "_/", "_/", "..", "_/.._...mdl",
         "_/.._...vmo"},
        {"/x/.fbx", nullptr, nullptr, nullptr, "a\\b", "", "_/", "_/", "", "_/_a__b.mdl",
         "_/_a__b.vmo"},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(std::string(c.fbx) + " / " + (c.component ? c.component : "<null>"));
        SetOutputLocations(VtStr(c.fbx), opt(c.animDir), opt(c.modelDir), VtStr(), VtStr(),
                           opt(c.animOutput));
        // Replacing blanks or confining a name is silent.
        EXPECT_FALSE(vtMessages.hasMessages());
        const std::string animDir = c.animDir ? c.animDir : anim;
        const std::string modelDir = c.modelDir ? std::string(c.modelDir)
                                                : model + c.modelDirectory;
        // The default animation directory gets no subdirectory from the FBX name, unlike the
        // model, mapping and motion ones.
        EXPECT_EQ(text(outputLocations.animDirectory), c.animDir ? c.animDirectory : anim);
        EXPECT_EQ(text(outputLocations.modelDirectory), modelDir);
        EXPECT_EQ(text(outputLocations.mappingDirectory), dof + c.mappingDirectory);
        EXPECT_EQ(text(outputLocations.motionDirectory), motion + c.mappingDirectory);
        EXPECT_EQ(text(outputLocations.baseName), c.baseName);
        const std::string modelFile = c.modelDir ? std::string(c.modelFile) : model + c.modelFile;
        EXPECT_EQ(text(ModelFileName(opt(c.component))), modelFile);
        EXPECT_EQ(text(MotionFileName(opt(c.component))), motion + c.motionFile);
        EXPECT_EQ(text(AnimFileName()), animDir + c.baseName + ".anm");
    }
}

TEST_F(OutputLocationsTest, ComponentSuffixAndSafeComponents)
{
    // No component gives an empty suffix, not a null one. A colon or blank turns into one
    // underscore and a slash into two, so "/" yields "_" + "__".
    EXPECT_EQ(text(ComponentFileSuffix(VtStr())), "");
    EXPECT_EQ(text(ComponentFileSuffix(VtStr("rig:arm l"))), "_rig_arm_l");
    EXPECT_EQ(text(ComponentFileSuffix(VtStr("a/b"))), "_a__b");
    EXPECT_EQ(text(ComponentFileSuffix(VtStr("/"))), "___");

    // Only a component that is empty, "." or ".." as a whole is replaced by "_". "../.." keeps its
    // dots because, with the slash gone, it is a single plain name.
    const char* const cases[][2] = {
        {"", "_"}, {".", "_"}, {"..", "_"}, {"a/b", "a__b"}, {"a\\b", "a__b"},
        {"../..", "..__.."}, {"...", "..."}, {"Hips", "Hips"}};
    for (const auto& c : cases) EXPECT_EQ(text(SafePathComponent(VtStr(c[0]))), c[1]) << c[0];
    EXPECT_EQ(text(SafePathComponent(VtStr())), "_");
}

TEST_F(OutputLocationsTest, MakeBodyNameStripsNamespacesOnlyWhenAskedAndKeepsNamesReadable)
{
    struct Case {
        const char* name;
        const char* plain;
        const char* stripped;
    };
    // Stripping cuts through the last colon. Bytes outside the readable set become FBXASC and
    // three decimal digits each, so the two UTF-8 bytes c3 a9 give 195 and 169.
    const Case cases[] = {{"rig:arm:Hand", "rig:arm:Hand", "Hand"},
                          // Nothing left after the namespaces: the whole name.
                          {"a:", "a:", "a:"},
                          {"my rig:arm:", "my_rig:arm:", "my_rig:arm:"},
                          {"", "body", "body"},
                          {"left arm", "left_arm", "left_arm"},
                          {"ns:left arm", "ns:left_arm", "left_arm"},
                          {"tab\there", "tabFBXASC009here", "tabFBXASC009here"},
                          {"ns:caf\xc3\xa9", "ns:cafFBXASC195FBXASC169", "cafFBXASC195FBXASC169"}};
    for (const Case& c : cases) {
        SetStripNamespaces(false);
        EXPECT_EQ(text(MakeBodyName(VtStr(c.name))), c.plain);
        // A body name is its own body name: renaming with a prefix and the
        // limited-DOFs match make body names of body names again.
        EXPECT_EQ(text(MakeBodyName(MakeBodyName(VtStr(c.name)))), c.plain);
        SetStripNamespaces(true);
        EXPECT_EQ(text(MakeBodyName(VtStr(c.name))), c.stripped);
        EXPECT_EQ(text(MakeBodyName(MakeBodyName(VtStr(c.name)))), c.stripped);
    }
    // Null stays null, whereas an empty name becomes "body".
    EXPECT_TRUE(MakeBodyName(VtStr()).isNull());
    // The names ending in a colon left warnings behind while stripping was on.
    vtMessages.clear();
}

TEST_F(OutputLocationsTest, AnEmptyBodyNameIsReportedOnceARunPerNode)
{
    SetStripNamespaces(true);
    EXPECT_EQ(text(MakeBodyName(VtStr("only:ns:"))), "only:ns:");
    ASSERT_TRUE(vtMessages.hasMessages());
    EXPECT_FALSE(vtMessages.topIsError());
    // This also empties the list, so the silence checked next comes from the name being
    // remembered, not from a message still waiting.
    EXPECT_EQ(popError(), "The node \"only:ns:\" has no name left without its namespaces; its body keeps the name "
                          "\"only:ns:\".");
    // The walks meet a node more than once.
    EXPECT_EQ(text(MakeBodyName(VtStr("only:ns:"))), "only:ns:");
    EXPECT_FALSE(vtMessages.hasMessages());
    // Names that keep something say nothing.
    MakeBodyName(VtStr("only:Hand"));
    EXPECT_FALSE(vtMessages.hasMessages());
}

TEST_F(OutputLocationsTest, ApplyBodyNamePrefixAvoidsTakenNames)
{
    VaModel model;
    model.addReferenceBody();
    const VtCoordSystem identity(1.0f);
    model.addBody(1, 0, "left arm", identity);
    model.addBody(2, 0, "left_arm", identity);
    model.addBody(3, 1, "left arm", identity);
    model.addBody(4, 0, "Hips", identity);
    // An empty prefix still cleans the names. Body 1 would become "left_arm", which body 2 holds,
    // so it takes "_2"; body 3 finds both taken and takes "_3".
    ApplyBodyNamePrefix(model, VtStr(""));
    EXPECT_EQ(text(model.body(1)->name()), "left_arm_2");
    EXPECT_EQ(text(model.body(2)->name()), "left_arm");
    // The counter starts at 2 again and sees the earlier renaming.
    EXPECT_EQ(text(model.body(3)->name()), "left_arm_3");
    EXPECT_EQ(text(model.body(4)->name()), "Hips");

    // The renamed bodies' old and new names, for the names that refer to
    // them elsewhere.
    std::map<VtStr, VtStr> renamed;
    // The map's keys are the names just before this call, such as "left_arm_2", not the ones the
    // bodies were added with.
    ApplyBodyNamePrefix(model, VtStr("p_"), &renamed);
    EXPECT_EQ(text(model.body(2)->name()), "p_left_arm");
    EXPECT_EQ(text(model.body(4)->name()), "p_Hips");
    EXPECT_EQ(renamed, (std::map<VtStr, VtStr>{{"left_arm_2", "p_left_arm_2"},
                                               {"left_arm", "p_left_arm"},
                                               {"left_arm_3", "p_left_arm_3"},
                                               {"Hips", "p_Hips"}}));

    // A prefixed name already taken gets its "_2", and the map says so.
    VaModel taken;
    taken.addReferenceBody();
    taken.addBody(1, 0, "Hips", identity);
    taken.addBody(2, 1, "p_Hips", identity);
    renamed.clear();
    // Body 1 is renamed while body 2 still holds "p_Hips", so it gets "p_Hips_2" and keeps it even
    // though body 2 then moves on to "p_p_Hips".
    ApplyBodyNamePrefix(taken, VtStr("p_"), &renamed);
    EXPECT_EQ(renamed, (std::map<VtStr, VtStr>{{"Hips", "p_Hips_2"}, {"p_Hips", "p_p_Hips"}}));
    renamed.clear();
    ApplyBodyNamePrefix(taken, VtStr(""), &renamed);
    // Names that do not change are not entered in the map.
    EXPECT_TRUE(renamed.empty());
}

TEST_F(OutputLocationsTest, CreateFileDirectoryMakesAndChecksTheDirectory)
{
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/fenwix_outloc_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;

    CreateFileDirectory(VtStr((root + "/a/b/file.mdl").c_str()));
    EXPECT_FALSE(vtMessages.hasMessages());
    EXPECT_TRUE(VtIsDirectory(VtStr((root + "/a/b").c_str())));

    // No directory part: the current directory is checked.
    CreateFileDirectory(VtStr("file.mdl"));
    EXPECT_EQ(popError(), "");

    // Root is not held back by permission bits, so neither failure could be provoked.
    if (geteuid() != 0) {
        // Without write permission on "a", creating "a/c" fails, while "a" itself exists and fails
        // the access check instead; hence two different messages.
        ASSERT_EQ(chmod((root + "/a").c_str(), 0555), 0);
        CreateFileDirectory(VtStr((root + "/a/c/file.mdl").c_str()));
        EXPECT_EQ(popError(), "Unable to create \"" + root + "/a/c\".");
        CreateFileDirectory(VtStr((root + "/a/file.mdl").c_str()));
        EXPECT_EQ(popError(),
                  "Insufficient access to directory \"" + root + "/a\".  Check permissions.");
        // Write permission must be back before the cleanup, or "b" could not be removed from "a".
        chmod((root + "/a").c_str(), 0755);
    }
    std::system(("rm -rf '" + root + "'").c_str());
}
