// The media answers one import keeps (fbxmedia::MediaSession) against the
// same questions asked of the file system each time.
#include "fbx/detail/FbxMediaDetail.h"
#include "fbx/tests/support/FbxTestFiles.h"

#include "testing/FenwixTest.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh folder with an empty "sub" folder in it.
std::string makeDir(const std::string& name)
{
    std::string dir = fbx_test::freshDir(name);
    EXPECT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
    return dir;
}

} // namespace

// Every way a name is found (absolute, with backslashes, relative, bare name
// beside the file, not at all), asked of one session before and after it
// writes media and once of the plain function each time, gives one answer.
TEST(FbxMediaSession, ResolvesAsThePlainFunction)
{
    std::string dir = makeDir("media-session-resolve");
    std::ofstream(dir + "/a.png") << "A";
    std::ofstream(dir + "/sub/b.png") << "B";
    std::string fbx = dir + "/scene.fbx";
    struct Case {
        std::string absolute, relative;
    } cases[] = {
        {dir + "/a.png", ""},
        {"C:\\elsewhere\\a.png", ""},
        {"/nowhere/a.png", "sub/b.png"},
        {"", "sub\\b.png"},
        {"/nowhere/b.png", "b.png"},
        {"", "a.png"},
        {"/nowhere/c.png", "c.png"},
        {"", "sub/c.png"},
        {"/nowhere/c.png", ""},
        {"", ""},
        {dir + "/sub/b.png", "a.png"},
        {"", "scene.fbm/c.png"},
        {dir + "/scene.fbm/a.png", "scene.fbm/c.png"},
    };
    fbxmedia::MediaSession session(fbx);
    for (int pass = 0; pass < 4; ++pass) {
        // Between passes the session writes media: found names stay found,
        // missing ones may now be there.
        std::string error;
        const char* written = pass == 2 ? "c.png" : pass == 3 ? "a.png" : nullptr;
        if (written) {
            EXPECT_NE(session.extractMedia(dir, written, "BYTES", error, true), "") << error;
        }
        for (const Case& c : cases)
            EXPECT_EQ(session.resolveFileName(c.absolute, c.relative),
                      fbxmedia::ResolveFileName(c.absolute, c.relative, fbx))
                << c.absolute << " | " << c.relative << " pass " << pass;
        for (const char* file : {"/a.png", "/scene.fbm/a.png", "/scene.fbm/c.png", "/sub"})
            EXPECT_EQ(session.fileExists(dir + file), fbxmedia::FileExists(dir + file)) << file << " pass " << pass;
    }
    EXPECT_EQ(session.resolveFileName("", "a.png"), dir + "/a.png");
    EXPECT_TRUE(session.fileExists(dir + "/sub/b.png"));
    EXPECT_FALSE(session.fileExists(dir + "/sub"));
}

// What a session knows of files is forgotten once it writes media: a file
// asked for before and written since is found, and a name that resolved
// elsewhere resolves to the written file.
TEST(FbxMediaSession, ExtractionIsSeenByLaterQuestions)
{
    std::string dir = makeDir("media-session-extract");
    std::string fbx = dir + "/scene.fbx";
    std::string pic = dir + "/scene.fbm/pic.png";
    fbxmedia::MediaSession session(fbx);
    EXPECT_FALSE(session.fileExists(pic));
    EXPECT_EQ(session.resolveFileName("/nowhere/pic.png", "scene.fbm/pic.png"), "/nowhere/pic.png");
    std::string error;
    EXPECT_EQ(session.extractMedia(dir, "pic.png", "PNG", error, true), pic) << error;
    EXPECT_TRUE(session.fileExists(pic));
    EXPECT_EQ(session.resolveFileName("/nowhere/pic.png", "scene.fbm/pic.png"), pic);
    // More files through the folder opened for the first, an unchanged one
    // kept and a changed one replaced.
    EXPECT_EQ(session.extractMedia(dir, "two.png", "TWO", error, true), dir + "/scene.fbm/two.png") << error;
    EXPECT_EQ(session.extractMedia(dir, "pic.png", "PNG", error, true), pic) << error;
    EXPECT_EQ(session.extractMedia(dir, "two.png", "2", error, true), dir + "/scene.fbm/two.png") << error;
    EXPECT_EQ(fbx_test::fileBytes(pic), "PNG");
    EXPECT_EQ(fbx_test::fileBytes(dir + "/scene.fbm/two.png"), "2");
}

// A refused media folder is refused for every file of the session with the
// plain function's reason, and once it is made safe the next file uses it.
TEST(FbxMediaSession, ARefusedFolderIsAskedAgainForEachFile)
{
    std::string dir = makeDir("media-session-refused");
    std::string fbx = dir + "/scene.fbx";
    std::string folder = dir + "/scene.fbm";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    fbxmedia::MediaSession session(fbx);
    for (const char* name : {"a.png", "b.png"}) {
        std::string error, plainError;
        EXPECT_EQ(session.extractMedia(dir, name, "X", error, true), "");
        EXPECT_EQ(fbxmedia::ExtractMedia(fbx, dir, name, "X", plainError, true), "");
        EXPECT_NE(error.find("refused"), std::string::npos) << error;
        EXPECT_EQ(error, plainError);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    std::string error;
    EXPECT_EQ(session.extractMedia(dir, "c.png", "C", error, true), folder + "/c.png") << error;
    EXPECT_FALSE(fenwix_test::pathExists(folder + "/a.png"));
}

// The media folder is opened when it is there and made when it is not; what
// stands in its way is named in the reason, and nothing is written there.
TEST(FbxMediaSession, TheMediaFolderIsMadeOrRefusedWithItsReason)
{
    std::string dir = makeDir("media-session-folder");
    std::ofstream(dir + "/file.fbm") << "not a folder";
    ASSERT_EQ(::symlink((dir + "/sub").c_str(), (dir + "/link.fbm").c_str()), 0);
    struct Case {
        std::string fbx, fallback, error;
    } cases[] = {
        {dir + "/scene.fbx", dir + "/missing", "cannot create \"" + dir + "/missing/scene.fbm\": No such file or directory"},
        {dir + "/file.fbx", dir, "cannot open \"" + dir + "/file.fbm\" as a folder (links are not followed)"},
        {dir + "/link.fbx", dir, "cannot open \"" + dir + "/link.fbm\" as a folder (links are not followed)"},
        {dir + "/fresh.fbx", dir, ""},
        {dir + "/fresh.fbx", dir, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        std::string written = fbxmedia::MediaSession(c.fbx).extractMedia(c.fallback, "pic.png", "PNG", error, true);
        EXPECT_EQ(error, c.error) << c.fbx;
        EXPECT_EQ(written.empty(), !c.error.empty()) << c.fbx;
    }
    EXPECT_EQ(fbx_test::fileBytes(dir + "/fresh.fbm/pic.png"), "PNG");
    EXPECT_FALSE(fenwix_test::pathExists(dir + "/sub/pic.png"));
}

// What already stands at the media's name decides: a file of the same bytes
// is kept, another file is replaced, and a folder, a FIFO (never waited on)
// or a link (never followed) is refused with the reason and left as it is.
TEST(FbxMediaSession, WhatStandsAtTheNameDecides)
{
    std::string dir = makeDir("media-session-entries");
    std::string folder = dir + "/scene.fbm";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::ofstream(dir + "/sub/same") << "BYTES";
    auto inode = [](const std::string& path) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool refused, kept;
    } cases[] = {
        {"none.png", [](const std::string&) {}, false, false},
        {"same.png", [](const std::string& at) { std::ofstream(at) << "BYTES"; }, false, true},
        {"other.png", [](const std::string& at) { std::ofstream(at) << "OTHER BYTES"; }, false, false},
        {"folder.png", [](const std::string& at) { ::mkdir(at.c_str(), 0755); }, true, true},
        {"fifo.png", [](const std::string& at) { ::mkfifo(at.c_str(), 0644); }, true, true},
        {"link.png", [&](const std::string& at) { ::symlink((dir + "/sub/same").c_str(), at.c_str()); }, true, true},
    };
    fbxmedia::MediaSession session(dir + "/scene.fbx");
    for (const Case& c : cases) {
        std::string at = folder + "/" + c.name;
        c.make(at);
        ino_t before = inode(at);
        std::string error;
        std::string written = session.extractMedia(dir, c.name, "BYTES", error, true);
        if (c.refused) {
            EXPECT_EQ(written, "") << c.name;
            EXPECT_EQ(error, "cannot write \"" + at + "\": it exists and is not a regular file") << c.name;
        } else {
            EXPECT_EQ(written, at) << c.name << ": " << error;
            EXPECT_EQ(fbx_test::fileBytes(at), "BYTES") << c.name;
        }
        EXPECT_EQ(inode(at) == before, c.kept) << c.name;
    }
    EXPECT_EQ(fbx_test::fileBytes(dir + "/sub/same"), "BYTES");
}
