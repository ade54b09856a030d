// Path substitutions read from a settings file in a temporary
// configuration folder (O_CONFIG_DIR), never from the user's own.
#include "toolkit/VtPathSubst.h"

#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Null turns into a visible marker, so that a comparison can tell it from an empty string.
std::string str(const VtStr& s)
{
    return s.isNull() ? "<null>" : s.c_str();
}

std::string substituted(const char* path)
{
    return str(VtApplyPathSubstitutions(path));
}

class PathSubstTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, which is why the template is a writable
        // array and not a pointer to a literal.
        char templ[] = "/tmp/fenwix-subst-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir = templ;
        ::setenv("O_CONFIG_DIR", dir.c_str(), 1);
        // The message stack is global: it is emptied before and after each test so that no message
        // carries over into the next one.
        vtMessages.clear();
    }
    void TearDown() override
    {
        ::unsetenv("O_CONFIG_DIR");
        fs::remove_all(dir);
        vtMessages.clear();
    }
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // a lookup reads it. Earlier content is replaced.
    void settings(const std::string& text) { std::ofstream(dir + "/path_substitutions.dat") << text; }

    static std::string block(const std::string& dos, const std::string& unix)
    {
        return "PATH_SUBSTITUTION {\n  DOS: \"" + dos + "\"\n  UNIX: \"" + unix + "\"\n}\n";
    }

    std::string dir;
};

TEST_F(PathSubstTest, FirstMatchingPrefixWins)
{
    EXPECT_EQ(str(VtPathSubstitutionList::fileName()), dir + "//path_substitutions.dat");
    // C:\models\a\b.png loses its prefix C:\models, the rest \a\b.png gets forward slashes, and
    // the result is /data/models/a/b.png.
    settings("# texture folders\n" + block("C:\\models", "/data/models") + block("C:\\\\", "/mnt/c/"));
    EXPECT_EQ(substituted("C:\\models\\a\\b.png"), "/data/models/a/b.png");
    EXPECT_EQ(substituted("C:\\other\\x.png"), "/mnt/c/other/x.png");
    // Prefixes are matched by case, and a path without a match keeps its backslashes.
    EXPECT_EQ(substituted("c:\\models\\x.png"), "c:\\models\\x.png");
    EXPECT_EQ(substituted("D:\\maps\\x.png"), "D:\\maps\\x.png");
    EXPECT_EQ(VtPathSubstitutionList::global().count(), 2);

    // With the order reversed the shorter prefix comes first and wins, although the longer one
    // would match too. The changed file is picked up without any explicit reload.
    settings(block("C:\\\\", "/mnt/c/") + block("C:\\models", "/data/models"));
    EXPECT_EQ(substituted("C:\\models\\a\\b.png"), "/mnt/c/models/a/b.png");

    // The matched prefix takes its backslash along, so /mnt/c is joined directly to "other".
    settings(block("C:\\\\", "/mnt/c"));
    EXPECT_EQ(substituted("C:\\other\\x.png"), "/mnt/cother/x.png"); // nothing inserted

    // A settings file that is gone empties the list and counts as normal, not as an error.
    fs::remove(dir + "/path_substitutions.dat");
    EXPECT_EQ(substituted("C:\\other\\x.png"), "C:\\other\\x.png");
    EXPECT_EQ(VtPathSubstitutionList::global().count(), 0);
    EXPECT_FALSE(vtMessages.hasMessages());
}

TEST_F(PathSubstTest, BlockItems)
{
    settings("OTHER: ignored\n"
             "PATH_SUBSTITUTION {\n  DOS: \"X:\\\\\"\n  NOTE: \"ignored\"\n  UNIX: \"/first\"\n"
             "  UNIX: \"/x \\\"q\\\"/\"\n}\n"
             "PATH_SUBSTITUTION {\n  UNIX: \"/all/\"\n}\n");
    EXPECT_EQ(substituted("X:\\a"), "/x \"q\"/a"); // the later UNIX item wins
    // A block without DOS matches every path.
    EXPECT_EQ(substituted("Y:\\b\\c"), "/all/Y:/b/c");
}

TEST_F(PathSubstTest, MalformedBlockIsReportedOnItsOwn)
{
    settings(block("C:\\\\", "/mnt/c/") + "PATH_SUBSTITUTION {\n  DOS: C:\\unquoted\n}\n" +
             block("D:\\\\", "/mnt/d/"));
    // This message stands for one the caller has not handled yet; reading the settings must
    // neither print nor drop it.
    vtMessages.pushWarning("pending of the caller");
    testing::internal::CaptureStderr();
    EXPECT_EQ(substituted("C:\\x"), "/mnt/c/x");
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("ERROR: Unable to read value for DOS."), std::string::npos) << report;
    EXPECT_EQ(report.find("pending of the caller"), std::string::npos);
    EXPECT_EQ(VtPathSubstitutionList::global().count(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(substituted("D:\\x"), "D:\\x"); // entries after the fault are not read
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(vtMessages.hasMessages());
    EXPECT_EQ(str(vtMessages.top()->text()), "pending of the caller");
    EXPECT_FALSE(vtMessages.top()->hasNext());

    // The closing quote is missing here, so the value has no end and the block gives no entry.
    settings("PATH_SUBSTITUTION {\n  UNIX: \"/u\n}\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(substituted("C:\\x"), "C:\\x");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to read value for UNIX."), std::string::npos);
}

TEST_F(PathSubstTest, ListReadFromAStream)
{
    VtPathSubstitutionList list;
    std::istringstream in(block("A:", "/a"));
    list.read(in);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(str(list.entry(0).dosPrefix), "A:");
    // Removing "A:" leaves \b, which becomes /b behind the new prefix /a. A null path stays null.
    EXPECT_EQ(str(VtSubstitutePath(list, "A:\\b")), "/a/b");
    EXPECT_TRUE(VtSubstitutePath(list, VtStr()).isNull());
}

} // namespace
