/*
 * Tests how FBX files are opened and read: the password prompt with its single retry, the import
 * and its messages, the take and up-axis tests, and the property routines. The password tests work
 * on an in-memory import object and on a pseudo-terminal, so they need no protected file. The
 * import tests open a session, import into its scene, look at the take and the messages, then
 * destroy the session. The message stack is global, so the fixture clears it around each test, and
 * the test with two failing imports takes the messages after each one.
 */
#include "converter/FbxAccess.h"

#include "converter/tests/support/ConverterTestSupport.h"
#include "fbx/fbxsdk.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {


// An importer that wants `password`; it records what it was handed.
class FakeImport : public FbxPasswordImport
{
public:
    explicit FakeImport(std::string password, bool protectedFile = true)
        : wanted(std::move(password)), protectedFile(protectedFile) {}
    bool import() override
    {
        ++imports;
        // With "s3cret" wanted, the first import fails because given is still empty. Once
        // setPassword has handed over "s3cret" the next one passes, which makes two imports. An
        // unprotected file passes at once, whatever the word.
        passwordFailure = protectedFile && given != wanted;
        return !passwordFailure;
    }
    bool failedOnPassword() const override { return passwordFailure; }
    void setPassword(const char* word) override
    {
        // The string keeps its own copy, so the caller's buffer may change after the call. The
        // word must not be null.
        given = word;
        ++passwordsSet;
    }

    std::string wanted;
    std::string given;
    bool protectedFile;
    bool passwordFailure = false;
    int imports = 0;
    int passwordsSet = 0;
};

struct PasswordRun {
    bool imported;
    std::string prompt;
    std::vector<std::string> messages;
};

// Plays the input as the typed text and catches the prompt in memory, so the whole exchange runs
// without a terminal.
PasswordRun importWithInput(FakeImport& target, const std::string& input)
{
    FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    // fmemopen may refuse a buffer of size zero. /dev/null gives the same end of file at the first
    // read.
    if (input.empty()) in = fopen("/dev/null", "r");
    char* promptText = nullptr;
    size_t promptSize = 0;
    FILE* out = open_memstream(&promptText, &promptSize);
    PasswordRun run;
    run.imported = ImportWithPassword(target, in, out);
    // The memory stream sets promptText and promptSize for good only when it is flushed or closed,
    // so this comes before they are read. The buffer is then ours to free.
    fclose(out);
    fclose(in);
    run.prompt.assign(promptText, promptSize);
    free(promptText);
    run.messages = takeMessages();
    return run;
}

class FbxAccessTest : public ::testing::Test
{
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

} // namespace

TEST_F(FbxAccessTest, PasswordRetryPaths)
{
    {
        FakeImport open("", false);
        PasswordRun run = importWithInput(open, "ignored\n");
        EXPECT_TRUE(run.imported);
        EXPECT_EQ(run.prompt, "");  // no prompt for a file without password
        EXPECT_EQ(open.imports, 1);
    }
    {
        FakeImport right("s3cret");
        // The leading blanks are skipped and the newline ends the word, so "s3cret" is what
        // arrives.
        PasswordRun run = importWithInput(right, "  s3cret\n");
        EXPECT_TRUE(run.imported);
        EXPECT_EQ(run.prompt, "Please enter password: ");
        EXPECT_TRUE(run.messages.empty());
        EXPECT_EQ(right.imports, 2);
        EXPECT_EQ(right.given, "s3cret");
    }
    {
        FakeImport wrong("s3cret");
        PasswordRun run = importWithInput(wrong, "guess\n");
        EXPECT_FALSE(run.imported);
        EXPECT_EQ(run.messages, std::vector<std::string>{"Password is wrong, load aborted."});
        // The password never reaches the message stack.
        EXPECT_EQ(run.prompt.find("guess"), std::string::npos);
    }
    // End of file and a line of blanks both count as no word. No password is set and the import
    // isn't tried again, so the count stays at 1.
    for (const char* input : {"", "   \n\t"}) {
        FakeImport eof("s3cret");
        PasswordRun run = importWithInput(eof, input);
        EXPECT_FALSE(run.imported);
        EXPECT_EQ(run.messages, std::vector<std::string>{"No Password entered, load aborted."});
        EXPECT_EQ(eof.passwordsSet, 0);
        EXPECT_EQ(eof.imports, 1);
    }
    {
        const std::string longWord(2000, 'p');
        // Wants exactly 1023 characters, so the import succeeds only if the 2000 typed ones are
        // cut at that length.
        FakeImport cut(std::string(1023, 'p'));
        PasswordRun run = importWithInput(cut, longWord + "\n");
        EXPECT_TRUE(run.imported);
        EXPECT_EQ(cut.given.size(), 1023u);
    }
}

// Echo is off on a terminal while the word is read and back on afterwards,
// also when a signal ends the reading process.
TEST_F(FbxAccessTest, PasswordReadRestoresEchoOnATerminal)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    const std::string slaveName = ptsname(master);
    int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    // Echo is switched on explicitly, so that the checks afterwards compare with a known state.
    t.c_lflag |= ECHO;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);

    // The line is typed ahead, before the read starts. Switching echo off must therefore keep
    // pending input; if it were discarded, the read below would wait forever.
    ASSERT_EQ(write(master, "hidden\n", 7), 7);
    // The stream gets a duplicate descriptor, because fclose closes it and slave is still needed
    // to query the terminal.
    FILE* in = fdopen(dup(slave), "r");
    char word[16];
    char* shown = nullptr;
    size_t shownSize = 0;
    FILE* out = open_memstream(&shown, &shownSize);
    EXPECT_TRUE(ReadPasswordWord(in, out, word, sizeof word));
    fclose(out);
    fclose(in);
    EXPECT_STREQ(word, "hidden");
    EXPECT_EQ(std::string(shown, shownSize), "\n");  // the unechoed Return
    free(shown);
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO);

    // A process killed at the prompt leaves the terminal echoing.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(30);  // never outlive the test
        FILE* childIn = fdopen(slave, "r");
        char buffer[64];
        // Nothing has been typed this time, so the child blocks here with echo off until the
        // signal comes.
        ReadPasswordWord(childIn, nullptr, buffer, sizeof buffer);
        // _exit skips the exit handlers and the stdio buffers inherited from the parent, which
        // would otherwise run or be written twice.
        _exit(0);
    }
    bool echoWentOff = false;
    // Terminal settings belong to the device, not to a process, so the parent can see the child's
    // change. It polls every 10 ms, up to 500 times, which is about five seconds. Killing the
    // child any earlier would prove nothing about restoring echo.
    for (int i = 0; i < 500 && !echoWentOff; ++i) {
        usleep(10000);
        if (tcgetattr(slave, &t) == 0 && !(t.c_lflag & ECHO)) echoWentOff = true;
    }
    EXPECT_TRUE(echoWentOff);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // The child must still die of SIGTERM itself: a handler that restores echo and then exits
    // normally would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Read only after waitpid, when the child can no longer change the settings.
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO);
    close(slave);
    close(master);
}

TEST_F(FbxAccessTest, ImportsRealBinaryAndAsciiFiles)
{
    const char* const files[] = {"maya_cube_hidden_7500_binary.fbx", "maya_cube_hidden_6100_ascii.fbx"};
    for (const char* file : files) {
        FENWIX_REQUIRE_SHARED(std::string("fbx-samples/") + file);
        FbxManager* manager = nullptr;
        FbxScene* scene = nullptr;
        CreateFbxSession(manager, scene);
        ASSERT_NE(scene, nullptr);
        VtStr take;
        const std::string path = fenwix_test::sharedPath(std::string("fbx-samples/") + file);
        EXPECT_TRUE(ImportFbxScene(manager, scene, VtStr(path.c_str()), take)) << file;
        EXPECT_TRUE(takeMessages().empty());
        ASSERT_FALSE(take.isNull());
        EXPECT_FALSE(SceneHasNoTake(scene, take));
        EXPECT_GT(scene->GetRootNode()->GetChildCount(), 0);
        DestroyFbxSession(manager);
        // The manager is passed by reference and comes back null.
        EXPECT_EQ(manager, nullptr);
    }
}

// A file whose active take is unnamed but which holds a stack: the stack
// names the take, so that its animation is found.
TEST_F(FbxAccessTest, UnnamedActiveTakeFallsBackToTheCurrentStack)
{
    const std::string file = "fbx-samples/max_colon_name_7500_ascii.fbx";
    FENWIX_REQUIRE_SHARED(file);
    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
    CreateFbxSession(manager, scene);
    VtStr take;
    EXPECT_TRUE(ImportFbxScene(manager, scene, VtStr(fenwix_test::sharedPath(file).c_str()), take));
    EXPECT_STREQ(take.c_str(), "Take 001");
    EXPECT_FALSE(SceneHasNoTake(scene, take));
    DestroyFbxSession(manager);
}

TEST_F(FbxAccessTest, ImportFailuresGiveTheirMessages)
{
    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
    CreateFbxSession(manager, scene);
    VtStr take;
    EXPECT_FALSE(ImportFbxScene(manager, scene, VtStr("/no/such/file.fbx"), take));
    std::vector<std::string> missing = takeMessages();
    // Only the last message is fixed here; others may come before it.
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(missing.back(), "File does not exist.");

    const std::string newer = fenwix_test::testdataPath("newer_version.fbx");
    EXPECT_FALSE(ImportFbxScene(manager, scene, VtStr(newer.c_str()), take));
    std::vector<std::string> messages = takeMessages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "Call to KFbxImporter::Initialize() failed.");
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // SDK's own error text open.
    EXPECT_EQ(messages[1].rfind("Error returned: ", 0), 0u);
    EXPECT_EQ(messages[2], "FBX version number for file " + newer + " is 9.0.0");
    EXPECT_EQ(messages[3], "FBX version number for this FBX SDK is 7.7.0");
    // Neither failed import has touched the take.
    EXPECT_TRUE(take.isNull());
    DestroyFbxSession(manager);
}

TEST_F(FbxAccessTest, TakeAndUpAxisTests)
{
    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
    CreateFbxSession(manager, scene);
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(SceneHasNoTake(scene, VtStr()));  // null is not ""
    EXPECT_TRUE(SceneHasNoTake(scene, VtStr("")));
    EXPECT_FALSE(SceneHasNoTake(scene, VtStr("Take 001")));
    // One stack in the scene is enough to turn the answer for the empty name from true to false.
    FbxAnimStack::Create(scene, "Take 001");
    EXPECT_FALSE(SceneHasNoTake(scene, VtStr("")));

    struct Axis {
        int up, sign;
        bool zUp;
    };
    // Only a positive Z axis counts as Z-up: up 2 with sign 1 gives true, and the same axis with
    // sign -1 gives false.
    const Axis axes[] = {{1, 1, false}, {2, 1, true}, {2, -1, false}, {0, 1, false}};
    for (const Axis& a : axes) {
        // The front axis has to differ from the up axis, so it is 1 when up is 2 and otherwise 2.
        scene->GetGlobalSettings().SetAxisSystem(
            FbxAxisSystem::FromFileAxes(a.up, a.sign, a.up == 2 ? 1 : 2, 1, 0, 1));
        EXPECT_EQ(SceneIsZUp(scene), a.zUp) << a.up << " " << a.sign;
    }
    DestroyFbxSession(manager);
}

TEST_F(FbxAccessTest, PropertyRoutines)
{
    FbxManager* manager = FbxManager::Create();
    FbxNode* node = FbxNode::Create(manager, "n");
    // The last argument makes the search ignore case; without it the lower-case spelling finds
    // nothing.
    EXPECT_TRUE(FindPropertyByName(node, "Lcl Translation", false).IsValid());
    EXPECT_FALSE(FindPropertyByName(node, "lcl translation", false).IsValid());
    EXPECT_TRUE(FindPropertyByName(node, "lcl translation", true).IsValid());
    EXPECT_FALSE(HasCameraAttribute(node));
    node->SetNodeAttribute(FbxCamera::Create(manager, "cam"));
    EXPECT_TRUE(HasCameraAttribute(node));

    FbxProperty d = CreateUserProperty(node, FbxDoubleDT, "d", true);
    SetDoubleProperty(d, 2.5);
    FbxProperty b = CreateUserProperty(node, FbxBoolDT, "b", false);
    // Any nonzero number is stored as true, so 7 reads back as "1" below.
    SetIntAsBoolProperty(b, 7);
    FbxProperty v = CreateUserProperty(node, FbxDouble3DT, "v", false);
    SetDouble3Property(v, 1, 2, 3);
    FbxProperty s = CreateUserProperty(node, FbxStringDT, "s", false);
    s.Set<FbxString>(FbxString("text"));
    FbxProperty c = CreateUserProperty(node, FbxColor3DT, "c", false);
    EXPECT_TRUE(d.GetFlag(FbxPropertyFlags::eUserDefined));
    EXPECT_TRUE(d.GetFlag(FbxPropertyFlags::eAnimatable));
    EXPECT_FALSE(b.GetFlag(FbxPropertyFlags::eAnimatable));
    EXPECT_STREQ(PropertyValueText(d).c_str(), "2.5");
    EXPECT_STREQ(PropertyValueText(b).c_str(), "1");
    EXPECT_STREQ(PropertyValueText(v).c_str(), "1 2 3");
    EXPECT_STREQ(PropertyValueText(s).c_str(), "text");
    // A colour gives the word "color" in place of its components, unlike the plain triple above.
    EXPECT_STREQ(PropertyValueText(c).c_str(), "color");
    EXPECT_EQ(PropertyValueKind(FbxProperty()), kPropertyUnidentified);

    const int count = PropertyCount(node);
    EXPECT_GT(count, 5);
    EXPECT_TRUE(IsValidProperty(PropertyAt(node, count - 1)));
    // Valid indices run from 0 to count - 1; one past the end yields an invalid property instead
    // of failing.
    EXPECT_FALSE(IsValidProperty(PropertyAt(node, count)));
    std::ostringstream listing;
    PrintProperties(listing, node);
    EXPECT_EQ(listing.str().rfind("n properties:\n", 0), 0u);
    // User properties are listed one name to a line, in the order they were created.
    EXPECT_NE(listing.str().find("\nd\nb\nv\ns\nc\n"), std::string::npos);
    manager->Destroy();
}
