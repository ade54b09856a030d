/*
 * Checks directory listing, sorting, recursive search and tree removal against a real folder tree
 * built anew in /tmp for each fixture test. The tree is laid out around symbolic links: a dangling
 * one, one that leaves the tree and one that loops back to its root. Listing and search follow
 * links to some degree, while removal must delete the links and leave what they point to. File
 * times are set by hand so that sorting by time has one right answer.
 */
#include "toolkit/VtDirectory.h"

#include "toolkit/VtFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> texts(const VtDArray<VtStr>& names)
{
    std::vector<std::string> result;
    for (int i = 0; i < names.count(); ++i) result.push_back(names[i].c_str());
    return result;
}

// Drops order and duplicates, for results that come in no promised order. A test that minds
// duplicates has to check the count as well.
std::set<std::string> asSet(const VtDArray<VtStr>& names)
{
    std::vector<std::string> t = texts(names);
    return std::set<std::string>(t.begin(), t.end());
}

// root: a.txt (newest), b.txt, c.dat (oldest), dead.txt -> nowhere,
// out -> the outside folder, sub/ with sub/b.txt and sub/back -> root,
// sub2/ empty. outside: keep.txt.
class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/fenwix-dir-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        base = templ;
        root = base + "/root";
        outside = base + "/outside";
        fs::create_directories(root + "/sub");
        fs::create_directories(root + "/sub2");
        fs::create_directories(outside);
        write(outside + "/keep.txt", 100);
        write(root + "/a.txt", 3000);
        write(root + "/b.txt", 2000);
        write(root + "/c.dat", 1000);
        write(root + "/sub/b.txt", 500);
        fs::create_symlink(root + "/nowhere", root + "/dead.txt");
        fs::create_symlink(outside, root + "/out");
        fs::create_symlink(root, root + "/sub/back");
    }
    // remove_all deletes a symbolic link itself without following it, so the loop through sub/back
    // does not matter here.
    void TearDown() override { fs::remove_all(base); }

    static void write(const std::string& path, long mtime)
    {
        // The temporary stream is closed at the end of this statement. The time must be set after
        // that, because a later flush would replace it with the current time.
        std::ofstream(path) << path;
        struct timespec t[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), t, 0);
    }

    std::vector<std::string> list(int kind, int key, const VtSortSpec& spec = VtSortSpec(),
                                  const char* pattern = nullptr)
    {
        VtDArray<VtStr> result;
        // Without a pattern a null string is passed, and the listing is then unfiltered.
        VtListDirectory(result, root.c_str(), kind, key, spec, pattern ? VtStr(pattern) : VtStr());
        return texts(result);
    }

    std::string base, root, outside;
};

TEST_F(DirectoryTest, KindsAndSortKeys)
{
    using V = std::vector<std::string>;
    VtDArray<VtStr> all;
    VtListDirectory(all, root.c_str(), VtDirAllEntries, VtDirSortNone);
    EXPECT_EQ(asSet(all), (std::set<std::string>{"a.txt", "b.txt", "c.dat", "dead.txt", "out", "sub", "sub2"}));

    // A dangling link counts as a file for kind 0 and is dropped for kind 2.
    EXPECT_EQ(list(VtDirFilesOnly, VtDirSortByName), (V{"a.txt", "b.txt", "c.dat", "dead.txt"}));
    // A first value of 1 reverses names, but for times below it gives newest first, the same as
    // the default; there 0 gives oldest first.
    EXPECT_EQ(list(VtDirFilesOnly, VtDirSortByName, VtSortSpec(1, false)),
              (V{"dead.txt", "c.dat", "b.txt", "a.txt"}));
    EXPECT_EQ(list(VtDirDirectoriesOnly, VtDirSortByName), (V{"out", "sub", "sub2"}));

    // Times: newest first by default; the unreadable link has time 0.
    EXPECT_EQ(list(VtDirFilesOnly, VtDirSortByTime), (V{"a.txt", "b.txt", "c.dat", "dead.txt"}));
    EXPECT_EQ(list(VtDirFilesOnly, VtDirSortByTime, VtSortSpec(0, false)),
              (V{"dead.txt", "c.dat", "b.txt", "a.txt"}));
    EXPECT_EQ(list(VtDirFilesOnly, VtDirSortByTime, VtSortSpec(1, false)),
              (V{"a.txt", "b.txt", "c.dat", "dead.txt"}));
}

TEST_F(DirectoryTest, PatternsAndMissingDirectories)
{
    using V = std::vector<std::string>;
    // dead.txt fits the pattern too, but a dangling link is dropped when all entries are asked
    // for.
    EXPECT_EQ(list(VtDirAllEntries, VtDirSortByName, VtSortSpec(), "*.txt"), (V{"a.txt", "b.txt"}));
    EXPECT_EQ(list(VtDirAllEntries, VtDirSortByName, VtSortSpec(), "*.TXT"), V{});
    // The bar separates alternatives, and "?" stands for exactly one character, so sub2 matches
    // and sub does not.
    EXPECT_EQ(list(VtDirAllEntries, VtDirSortByName, VtSortSpec(), "*.dat|sub?"), (V{"c.dat", "sub2"}));

    VtDArray<VtStr> result;
    VtListDirectory(result, (base + "/missing").c_str(), VtDirAllEntries, VtDirSortByName);
    EXPECT_EQ(result.count(), 0);
    VtListDirectory(result, (root + "/sub2").c_str(), VtDirAllEntries, VtDirSortByName);
    EXPECT_EQ(result.count(), 0);

    VtDArray<VtStr> names;
    names.append("c.dat");
    names.append("sub");
    names.append("gone");
    // Names are supplied by the caller here: "sub" is dropped as a directory, while "gone", which
    // does not exist, is kept as a file, like a dangling link.
    VtListDirectoryEntries(result, root.c_str(), names, VtDirFilesOnly, VtDirSortByName);
    EXPECT_EQ(texts(result), (V{"c.dat", "gone"}));
}

TEST_F(DirectoryTest, UnknownSortKeyAborts)
{
    VtDArray<VtStr> names;
    VtDArray<VtDirDetails::FileStats> stats;
    // Both arrays are empty, so the key is rejected even when there is nothing to sort.
    EXPECT_DEATH(VtSortDirectoryEntries(3, VtSortSpec(), names, stats), "Unknown sort by type.");
}

TEST_F(DirectoryTest, RecursiveSearch)
{
    VtDArray<VtStr> found;
    VtFindMatchingFiles(found, root.c_str(), "*.txt", VtDirFilesOnly);
    // sub/back leads back to root, which is being walked: not entered again.
    // The search takes names as they are: the dangling dead.txt is one.
    EXPECT_EQ(asSet(found), (std::set<std::string>{root + "/a.txt", root + "/b.txt", root + "/dead.txt",
                                                   root + "/sub/b.txt", root + "/out/keep.txt"}));
    // The set above would hide a path found twice, for instance by way of sub/back.
    EXPECT_EQ(found.count(), 5);

    VtFindMatchingFiles(found, root.c_str(), "sub*|b.txt", VtDirAllEntries);
    std::vector<std::string> all = texts(found);
    // Gives the position of a path, or the size of the list when it is absent; the assertion below
    // rules out the second case for "sub".
    auto at = [&](const std::string& p) { return std::find(all.begin(), all.end(), p) - all.begin(); };
    ASSERT_LT(at(root + "/sub"), long(all.size()));
    EXPECT_LT(at(root + "/sub/b.txt"), at(root + "/sub")); // contents before the directory

    VtFindMatchingFiles(found, root.c_str(), "sub*", VtDirDirectoriesOnly);
    EXPECT_EQ(asSet(found), (std::set<std::string>{root + "/sub", root + "/sub2"}));

    // The array still holds the last results, so a count of 0 shows both that a plain file is no
    // search root and that old results are cleared.
    VtFindMatchingFiles(found, (root + "/a.txt").c_str(), "*", VtDirAllEntries);
    EXPECT_EQ(found.count(), 0);
}

TEST_F(DirectoryTest, TreeRemovalStaysInsideTheTree)
{
    fs::create_directories(root + "/sub/deeper/deepest");
    write(root + "/sub/deeper/deepest/f", 1);
    fs::create_symlink(outside, root + "/sub/deeper/to-outside");

    // A symbolic link as the root is refused.
    fs::create_symlink(root, base + "/link-to-root");
    EXPECT_FALSE(VtRemoveDirectoryTree((base + "/link-to-root").c_str()));
    EXPECT_TRUE(fs::exists(root + "/a.txt"));
    EXPECT_FALSE(VtRemoveDirectoryTree((base + "/missing").c_str()));
    EXPECT_FALSE(VtRemoveDirectoryTree((root + "/a.txt").c_str()));

    // The tree holds links to its own root and to the outside folder at two depths; success with
    // keep.txt still there shows that they were removed as links.
    EXPECT_TRUE(VtRemoveDirectoryTree(root.c_str()));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));

    fs::create_directories(base + "/empty");
    EXPECT_TRUE(VtRemoveDirectoryTree((base + "/empty/").c_str()));
    EXPECT_FALSE(fs::exists(base + "/empty"));
}

} // namespace
