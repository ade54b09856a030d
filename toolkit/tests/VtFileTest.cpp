/*
 * Tests the file helpers: path text, access checks and their messages, copying, directories, the
 * byte buffer and file stamps. Path functions run on plain tables, while the rest works in a
 * temporary directory that the fixture creates and removes. Calls that fail are checked through
 * the message stack, read from the top down, so the wording and order of messages are part of what
 * is fixed here. Cases that end the process, change its user or lose its current directory run in
 * a child through EXPECT_EXIT.
 */
#include "toolkit/VtFile.h"

#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// Walks from the top of the stack down, so in the expected lists the general message stands before
// its cause.
Texts messages(const VtMessageStack& stack)
{
    Texts texts;
    for (VtMessage* m = stack.top(); m; m = m->next()) texts.push_back(m->text().c_str());
    return texts;
}

std::string str(const VtStr& s)
{
    return s.isNull() ? "<null>" : s.c_str();
}

// Reads in binary mode and keeps NUL bytes. A file that cannot be opened also gives an empty
// string, so an empty result alone does not prove that the file exists.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Root passes every permission test, so checks that are about missing
// permissions run in a child process as the unprivileged user "nobody".
void dropPrivileges()
{
    if (::geteuid() == 0) {
        // The group has to go first: once the user id is no longer root, setgid would be refused.
        // Status 3 sets this failure apart from a failed check. The change cannot be undone, so it
        // belongs in a child process only.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    }
}

// Runs the check in a child with lowered rights and compares result and messages there, since
// nothing it changes in memory reaches the parent. Status 0 means that both matched. When the
// tests are not run as root, the child simply keeps the current user.
void expectMessagesAsUser(const std::function<bool(VtMessageStack&)>& check, bool expectedResult,
                          const Texts& expected)
{
    EXPECT_EXIT(
        {
            dropPrivileges();
            VtMessageStack stack;
            bool result = check(stack);
            Texts got = messages(stack);
            if (result != expectedResult || got != expected) {
                // Output on stderr is shown by EXPECT_EXIT when the status is wrong, and is the
                // only way to see the difference from outside the child.
                std::cerr << "result " << result << "\n";
                for (const std::string& t : got) std::cerr << "message: " << t << "\n";
                ::_exit(1);
            }
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/fenwix-file-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir = templ;
        ::chmod(dir.c_str(), 0755); // the unprivileged checks must reach inside
    }
    void TearDown() override
    {
        // Tests take permissions away, and a directory without them could not be read or emptied.
        // The top directory comes first so that the walk can start.
        fs::permissions(dir, fs::perms::all, fs::perm_options::add);
        // Each directory gets its rights back before the iterator steps into it. Links are skipped
        // because the change would apply to their target, which may not exist.
        for (auto& e : fs::recursive_directory_iterator(dir))
            if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    std::string make(const std::string& name, const std::string& content = "x")
    {
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // when the path is returned.
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }

    std::string dir;
};

TEST(FilePathText, DirNameAndBaseName)
{
    // A backslash separates only when no slash does: "a/b\c" splits at the slash and "x\y" at the
    // backslash. One trailing slash is ignored if another slash comes before it, so "/usr/lib/"
    // acts like "/usr/lib", but "abc/" and "/" stay whole as the base name.
    struct Case {
        const char* path;
        const char* dir;
        const char* base;
    } cases[] = {
        {"/usr/lib", "/usr", "lib"},
        {"/usr", "/", "usr"},
        {"/usr/lib/", "/usr", "lib"},
        {"lib", nullptr, "lib"},
        {"C:\\dir\\file", "C:\\dir", "file"},
        {"a/b\\c", "a", "b\\c"},
        {"x\\y", "x", "y"},
        {"abc/", nullptr, "abc/"},
        {"/", nullptr, "/"},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(str(VtPathDirName(c.path)), c.dir ? c.dir : "<null>");
        EXPECT_EQ(str(VtPathBaseName(c.path)), c.base ? c.base : "<null>");
    }
    EXPECT_TRUE(VtPathDirName(VtStr()).isNull());
    EXPECT_TRUE(VtPathBaseName(VtStr()).isNull());
}

TEST(FilePathText, SplitJoinAndSlashes)
{
    // The split is at the last dot, so "scene.model.gz" keeps "scene.model" as its name. A leading
    // dot counts too and leaves an empty name, while a name without a dot has a null extension.
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"/data/scene.model.gz", "/data", "scene.model", "gz"},
        {".profile", nullptr, "", "profile"},
        {"/data/README", "/data", "README", nullptr},
        {"plain", nullptr, "plain", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Filled beforehand so that a part the path lacks must be reset to null and not just left
        // alone.
        VtStr d("old"), n("old"), e("old");
        VtSplitPath(c.path, &d, &n, &e);
        EXPECT_EQ(str(d), c.dir ? c.dir : "<null>");
        EXPECT_EQ(str(n), c.name ? c.name : "<null>");
        EXPECT_EQ(str(e), c.ext ? c.ext : "<null>");
    }
    VtSplitPath("/a/b.c", nullptr, nullptr, nullptr); // outputs are optional

    EXPECT_EQ(str(VtJoinPath("/data", "x")), "/data/x");
    EXPECT_EQ(str(VtJoinPath("/data/", "x")), "/data/x");
    EXPECT_EQ(str(VtMakeFilePath("/m", "scene", "mdl")), "/m/scene.mdl");
    EXPECT_EQ(str(VtPathWithTrailingSlash("/data")), "/data/");
    EXPECT_EQ(str(VtPathWithTrailingSlash("/data/")), "/data/");
    // An empty path becomes the root, while a null one stays null.
    EXPECT_EQ(str(VtPathWithTrailingSlash("")), "/");
    EXPECT_TRUE(VtPathWithTrailingSlash(VtStr()).isNull());
    EXPECT_TRUE(VtPathIsAbsolute("/x"));
    EXPECT_FALSE(VtPathIsAbsolute("x/"));
    EXPECT_FALSE(VtPathIsAbsolute(""));
}

TEST(FilePathText, AbsolutePath)
{
    // Single dots and doubled slashes vanish, each ".." removes one component, and at the root
    // there is nothing left to remove. The base matters only for relative paths.
    struct Case {
        const char* path;
        const char* base;
        const char* result;
    } cases[] = {
        {"../x/./y", "/a/b", "/a/x/y"},
        {"/..", "/a", "/"},
        {"/", "/a", "/"},
        {"x", "/", "/x"},
        {"/a/b/../../..", "/", "/"},
        {"./", "/a/b", "/a/b"},
        {"c//d/.", "/a", "/a/c/d"},
        {"/p/q", "/ignored", "/p/q"},
    };
    VtMessageStack stack;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(str(VtAbsolutePath(c.path, c.base, &stack)), c.result);
    }
    EXPECT_FALSE(stack.hasMessages());

    // A caller's pending error does not make the answer null.
    stack.pushError("earlier");
    EXPECT_EQ(str(VtAbsolutePath("x", "/b", &stack)), "/b/x");

    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The ".." cancels "sub", so what remains is the current directory.
    EXPECT_EQ(str(VtAbsolutePath("sub/..")), cwd);
    EXPECT_EQ(str(VtCurrentDirectory()), cwd);
}

TEST_F(FileTest, CurrentDirectoryThatIsGone)
{
    // The child moves into the directory and deletes it under itself; the parent's current
    // directory is not affected.
    std::string gone = file("gone");
    fs::create_directory(gone);
    // With a stack the failure is reported and null is returned; without one the call ends the
    // process with status 1. The child's own failures use 2, so the two cannot be confused.
    EXPECT_EXIT(
        {
            if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) ::_exit(2);
            VtMessageStack stack;
            bool ok = VtCurrentDirectory(&stack).isNull() &&
                      messages(stack) == Texts{"Could not get absolute path of current working directory.\n"} &&
                      VtAbsolutePath("x", &stack).isNull() &&
                      std::string(stack.top()->text().c_str()) == "Unable to determine absolute path for \"x\".";
            if (!ok) ::_exit(2);
            VtCurrentDirectory(); // ends the process
        },
        ::testing::ExitedWithCode(1), "Could not get absolute path of current working directory.");
}

TEST_F(FileTest, CheckReadableMessages)
{
    VtMessageStack stack;
    EXPECT_TRUE(VtCheckReadable(make("ok").c_str(), &stack));
    EXPECT_FALSE(stack.hasMessages());

    EXPECT_FALSE(VtCheckReadable(file("missing").c_str(), &stack));
    // Two messages are expected: what could not be done, then why.
    EXPECT_EQ(messages(stack), (Texts{"Unable to open \"" + file("missing") + "\".", "File does not exist."}));
    stack.clear();

    EXPECT_FALSE(VtCheckReadable(dir.c_str(), &stack));
    EXPECT_EQ(messages(stack), Texts{dir + " is a directory."});

    // Mode 0200 gives nobody the right to read, so the check fails for the file's owner as well as
    // for an unrelated user.
    std::string secret = make("secret");
    ::chmod(secret.c_str(), 0200);
    expectMessagesAsUser([&](VtMessageStack& s) { return VtCheckReadable(secret.c_str(), &s); }, false,
                         {"Unable to read \"" + secret + "\".",
                          "Insufficient access to read file.  Check permissions."});

    // The global form reports on vtMessages.
    vtMessages.clear();
    // Without a stack argument the same two messages go to the shared one, which is emptied on
    // both sides so that other tests are not affected.
    EXPECT_FALSE(VtCheckReadable(file("missing").c_str()));
    EXPECT_EQ(messages(vtMessages).size(), 2u);
    vtMessages.clear();
}

TEST_F(FileTest, CheckWritableMessages)
{
    VtMessageStack stack;
    EXPECT_TRUE(VtCheckWritable(make("existing").c_str(), &stack));
    // A file that does not exist yet is writable if its directory is.
    EXPECT_TRUE(VtCheckWritable(file("new").c_str(), &stack));
    EXPECT_FALSE(stack.hasMessages());

    // In the last case the parent is a plain file made above; it is reported as a directory that
    // does not exist.
    struct Case {
        std::string path;
        Texts expected;
    } cases[] = {
        {file("nodir/new"),
         {"File \"" + file("nodir/new") + "\" is unwritable.",
          "Parent directory \"" + file("nodir") + "\" does not exist."}},
        {dir, {"File \"" + dir + "\" is unwritable.", "File is a directory."}},
        {file("existing/below"),
         {"File \"" + file("existing/below") + "\" is unwritable.",
          "Parent directory \"" + file("existing") + "\" does not exist."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        stack.clear();
        EXPECT_FALSE(VtCheckWritable(c.path.c_str(), &stack));
        EXPECT_EQ(messages(stack), c.expected);
    }

    // Mode 0555 still lets a directory be entered and read, so what is missing is only the right
    // to create a file in it.
    std::string locked = file("locked");
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0555);
    expectMessagesAsUser([&](VtMessageStack& s) { return VtCheckWritable((locked + "/new").c_str(), &s); },
                         false,
                         {"File \"" + locked + "/new\" is unwritable.",
                          "Insufficient access to create file in \"" + locked + "\".  Check permissions."});
    std::string readOnly = make("readonly");
    ::chmod(readOnly.c_str(), 0444);
    expectMessagesAsUser([&](VtMessageStack& s) { return VtCheckWritable(readOnly.c_str(), &s); }, false,
                         {"File \"" + readOnly + "\" is unwritable.",
                          "Insufficient access to write to existing file.  Check permissions."});

    // A bare name is looked for in the current directory.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The current directory belongs to the whole process, so it is put back below. The check in
    // between uses EXPECT, which does not leave the test before that happens.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    stack.clear();
    EXPECT_TRUE(VtCheckWritable("bare", &stack));
    ASSERT_EQ(::chdir(cwd), 0);
}

TEST_F(FileTest, AccessAndTypeTests)
{
    std::string plain = make("plain", "12345");
    std::string exe = make("tool");
    ::chmod(exe.c_str(), 0755);
    std::string fifo = file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string link = file("link");
    ASSERT_TRUE(VtMakeSymbolicLink(dir.c_str(), link.c_str()));
    std::string dangling = file("dangling");
    // This link points to nothing, to tell tests that follow links from those that look at the
    // link itself.
    ASSERT_TRUE(VtMakeSymbolicLink(file("nowhere").c_str(), dangling.c_str()));

    EXPECT_TRUE(VtPathExists(plain.c_str()));
    // Existence is judged by the target, so a dangling link does not exist, although it is still
    // recognised as a symbolic link further down.
    EXPECT_FALSE(VtPathExists(dangling.c_str()));
    EXPECT_TRUE(VtPathIsReadable(plain.c_str()));
    EXPECT_TRUE(VtPathIsWritable(plain.c_str()));
    EXPECT_TRUE(VtPathIsExecutable(exe.c_str()));
    EXPECT_TRUE(VtIsDirectory(link.c_str()));
    // With false as the second argument the link is not followed and is therefore no directory.
    EXPECT_FALSE(VtIsDirectory(link.c_str(), false));
    EXPECT_TRUE(VtIsSymbolicLink(link.c_str()));
    EXPECT_TRUE(VtIsSymbolicLink(dangling.c_str()));
    EXPECT_FALSE(VtIsSymbolicLink(plain.c_str()));
    EXPECT_TRUE(VtIsNamedPipe(fifo.c_str()));
    EXPECT_TRUE(VtIsExecutableFile(exe.c_str()));
    EXPECT_FALSE(VtIsExecutableFile(plain.c_str()));
    // A directory usually has execute bits too, but that does not make it an executable file.
    EXPECT_FALSE(VtIsExecutableFile(dir.c_str()));
    EXPECT_TRUE(VtHasFileOrDirectoryBit(plain.c_str()));
    EXPECT_TRUE(VtHasFileOrDirectoryBit(dir.c_str()));
    // Only regular files and directories pass; pipes and devices do not.
    EXPECT_FALSE(VtHasFileOrDirectoryBit(fifo.c_str()));
    EXPECT_FALSE(VtHasFileOrDirectoryBit("/dev/null"));
    EXPECT_EQ(VtFileSize(plain.c_str()), 5);
    // A missing file has size 0, just like an empty one, so the size cannot be used to test for
    // existence.
    EXPECT_EQ(VtFileSize(file("missing").c_str()), 0);
    EXPECT_GT(VtFileModificationTime(plain.c_str()), 0);
    EXPECT_GT(VtFileModificationTime(fifo.c_str()), 0); // and does not wait for a writer
    EXPECT_EQ(VtFileModificationTime(file("missing").c_str()), 0);
    // The check has to return although no process has the pipe open for writing.
    EXPECT_TRUE(VtCheckReadable(fifo.c_str()));
}

TEST_F(FileTest, CompressedVariants)
{
    std::string base = file("m.mdl");
    // With no variant on disk, the name comes back as it was given.
    EXPECT_EQ(str(VtFindCompressedFile(base.c_str())), base);
    // Files are added from the least to the most preferred: ".gz" beats ".Z", and the plain name
    // beats both. Each new file must change the answer.
    make("m.mdl.Z");
    EXPECT_EQ(str(VtFindCompressedFile(base.c_str())), base + ".Z");
    make("m.mdl.gz");
    EXPECT_EQ(str(VtFindCompressedFile(base.c_str())), base + ".gz");
    // Compressed variants count only when the second argument asks for them.
    EXPECT_FALSE(VtFileExists(base.c_str()));
    EXPECT_TRUE(VtFileExists(base.c_str(), true));
    EXPECT_TRUE(VtFileIsReadable(base.c_str(), true));
    EXPECT_GT(VtFileModificationTime(base.c_str(), true), 0);
    make("m.mdl");
    EXPECT_EQ(str(VtFindCompressedFile(base.c_str())), base);
}

TEST_F(FileTest, MakeDirectories)
{
    // The codes seen here are 0 for created, 1 for already there and 3 for a missing parent.
    EXPECT_EQ(VtMakeDirectory(file("one").c_str()).code, 0);
    EXPECT_EQ(VtMakeDirectory(file("one").c_str()).code, 1);
    VtMakeDirectoryResult missing = VtMakeDirectory(file("no/such").c_str());
    EXPECT_EQ(missing.code, 3);
    EXPECT_FALSE(missing.message.isNull());

    VtStr message;
    EXPECT_TRUE(VtMakeDirectories(file("a/b/c/").c_str(), &message));
    EXPECT_TRUE(VtIsDirectory(file("a/b/c").c_str()));
    // Directories that already exist are no error, and on success the message is null.
    EXPECT_TRUE(VtMakeDirectories(file("a/b").c_str(), &message));
    EXPECT_TRUE(message.isNull());

    make("plain");
    EXPECT_FALSE(VtMakeDirectories(file("plain/b/c").c_str(), &message));
    // The message names the component that stands in the way and not the whole path.
    EXPECT_EQ(str(message), file("plain") + " already exists, but is not a directory.");

    std::string locked = file("locked");
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0555);
    EXPECT_EXIT(
        {
            dropPrivileges();
            VtStr why;
            bool made = VtMakeDirectories((locked + "/x").c_str(), &why);
            ::_exit(!made && str(why) == locked + " is not writable." ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_TRUE(VtRemoveDirectory(file("a/b/c").c_str()));
    EXPECT_FALSE(VtRemoveDirectory(file("a").c_str())); // not empty
    EXPECT_TRUE(VtRemoveFile(file("plain").c_str()));
    EXPECT_FALSE(VtRemoveFile(file("plain").c_str()));
}

TEST_F(FileTest, CopyFile)
{
    VtMessageStack stack;
    std::string empty = make("empty", "");
    EXPECT_TRUE(VtCopyFile(empty.c_str(), file("empty.copy").c_str(), &stack));
    EXPECT_TRUE(fs::exists(file("empty.copy")));
    // Even with no bytes to write, the target file has to be created.
    EXPECT_EQ(fs::file_size(file("empty.copy")), 0u);

    std::string big(200000, '\0');
    // The bytes repeat every 251 positions, which is a prime number, so a block of a power-of-two
    // size that is lost or repeated shifts the pattern and shows up. NUL bytes occur as well.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7919) % 251);
    std::string source = make("big", big);
    EXPECT_TRUE(VtCopyFile(source.c_str(), file("big.copy").c_str(), &stack));
    EXPECT_EQ(fileBytes(file("big.copy")), big);
    EXPECT_EQ(fs::status(file("big.copy")).permissions() & fs::perms::all,
              fs::perms(0644 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }()));
    EXPECT_FALSE(stack.hasMessages());

    // Onto itself, directly or through a link: the texture stays whole.
    EXPECT_TRUE(VtCopyFile(source.c_str(), source.c_str(), &stack));
    EXPECT_EQ(fileBytes(source), big);
    // Opening the link for writing would empty the source before a byte was read, so comparing
    // path names is not enough to notice this case.
    ASSERT_TRUE(VtMakeSymbolicLink(source.c_str(), file("big.link").c_str()));
    EXPECT_TRUE(VtCopyFile(source.c_str(), file("big.link").c_str(), &stack));
    EXPECT_EQ(fileBytes(source), big);
    EXPECT_FALSE(stack.hasMessages());

    EXPECT_FALSE(VtCopyFile(file("missing").c_str(), file("x").c_str(), &stack));
    EXPECT_EQ(messages(stack), Texts{"Couldn't open " + file("missing")});
    stack.clear();
    EXPECT_FALSE(VtCopyFile(source.c_str(), file("no/dir/x").c_str(), &stack));
    EXPECT_EQ(messages(stack), Texts{"Couldn't create " + file("no/dir/x")});
    stack.clear();
    EXPECT_FALSE(VtCopyFile(dir.c_str(), file("fromdir").c_str(), &stack));
    // A directory can be opened for reading and fails only at the first read, hence a message
    // other than the one for a missing file.
    EXPECT_EQ(messages(stack), Texts{"Error reading from " + dir + "."});
    stack.clear();
    // Each write to this device fails as if the disk were full; the case is left out on systems
    // that lack it.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(VtCopyFile(source.c_str(), "/dev/full", &stack));
        EXPECT_EQ(messages(stack), Texts{"Error writing to /dev/full."});
    }
}

TEST_F(FileTest, TouchAndPermissions)
{
    std::string path = make("f");
    // Access and modification time differ, so it shows which one a touch changes: only the second
    // moves to the present.
    struct timespec old[2] = {{1000000, 0}, {2000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    EXPECT_EQ(VtFileModificationTime(path.c_str()), 2000000);
    EXPECT_TRUE(VtTouchFile(path.c_str()));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1000000);
    EXPECT_GT(st.st_mtime, 2000000);

    ::chmod(path.c_str(), 0644);
    EXPECT_TRUE(VtRemoveWritePermission(path.c_str()));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_TRUE(VtRemoveReadPermission(path.c_str()));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner's read bit goes: 0444 becomes 0044.
    EXPECT_EQ(st.st_mode & 0777, 0044u);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VtRemovePermission(file("missing").c_str(), S_IRUSR));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to stat file " + file("missing") + "\n");
    EXPECT_FALSE(VtTouchFile(file("missing").c_str()));
}

TEST_F(FileTest, FindExecutableOnPath)
{
    fs::create_directories(file("bin1"));
    fs::create_directories(file("bin2"));
    // Comes first on the path but lacks the execute bit, so the search must go on to bin2.
    make("bin1/tool"); // not executable
    std::string good = make("bin2/tool");
    ::chmod(good.c_str(), 0755);
    const char* saved = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may not stay valid once PATH is
    // changed.
    std::string savedPath = saved ? saved : "";
    ::setenv("PATH", ("::" + file("bin1") + ":" + file("bin2")).c_str(), 1);
    EXPECT_EQ(str(VtFindExecutableOnPath("tool")), good);
    EXPECT_TRUE(VtFindExecutableOnPath("none").isNull());
    ::unsetenv("PATH");
    EXPECT_TRUE(VtFindExecutableOnPath("tool").isNull());
    ::setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(FileTest, ByteBuffer)
{
    vtMessages.clear();
    // The length of 16 is given because the text contains a NUL; without it the string would end
    // after "bytes".
    std::string data("bytes\0with a NUL", 16);
    VtByteBuffer buffer;
    ASSERT_TRUE(buffer.readFile(make("in", data).c_str()));
    EXPECT_EQ(std::string((const char*)buffer.start, buffer.size()), data);
    ASSERT_TRUE(buffer.writeFile(file("out").c_str()));
    EXPECT_EQ(fileBytes(file("out")), data);

    // Failures leave the content as it was.
    EXPECT_FALSE(buffer.readFile(file("missing").c_str()));
    EXPECT_EQ(messages(vtMessages).size(), 2u);
    vtMessages.clear();
    EXPECT_FALSE(buffer.readFile(dir.c_str()));
    vtMessages.clear();
    // Neither failed read, of a missing file or of a directory, has replaced the sixteen bytes
    // read before.
    EXPECT_EQ(std::string((const char*)buffer.start, buffer.size()), data);
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(buffer.writeFile("/dev/full"));
        EXPECT_EQ(messages(vtMessages), Texts{"Unable to write file."});
        vtMessages.clear();
    }

    unsigned char* cursor = buffer.start + 5;
    // The new size is the cursor's offset plus the room asked for, 5 + 3 = 8, so a buffer of 16
    // bytes gets smaller here. The bytes before the cursor are kept, and the cursor is moved along
    // to the same offset in case the storage has changed place.
    buffer.grow(cursor, 3);
    EXPECT_EQ(buffer.size(), 8);
    EXPECT_EQ(cursor, buffer.start + 5);
    EXPECT_EQ(std::string((const char*)buffer.start, 5), "bytes");
    cursor = buffer.start;
    // At the start the offset is 0, so nothing has to be kept and the size is exactly 4.
    buffer.grow(cursor, 4);
    EXPECT_EQ(buffer.size(), 4);
    EXPECT_EQ(cursor, buffer.start);

    VtByteBuffer fresh;
    unsigned char* c = fresh.start;
    // A buffer that never held anything can be grown from its own start pointer.
    fresh.grow(c, 10);
    EXPECT_EQ(fresh.size(), 10);
}

TEST_F(FileTest, FileStamp)
{
    // A stamp without a path has nothing to watch and never reports a change.
    VtFileStamp none;
    EXPECT_FALSE(none.hasChanged());

    std::string path = make("stamped");
    struct timespec t[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    VtFileStamp stamp(path.c_str());
    // Takes the current time as the new reference and returns it; later questions compare against
    // this value.
    EXPECT_EQ(stamp.update(), 1000);
    EXPECT_FALSE(stamp.hasChanged());
    // The second entry is the modification time; the access time stays as it was.
    t[1].tv_sec = 2000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    EXPECT_TRUE(stamp.hasChanged());
    EXPECT_TRUE(stamp.hasChanged()); // asking does not update
    EXPECT_EQ(stamp.update(), 2000);
    ::unlink(path.c_str());
    // A file that has disappeared since the last update counts as changed.
    EXPECT_TRUE(stamp.hasChanged());
}

} // namespace
