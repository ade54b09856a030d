#include "toolkit/VtProgram.h"

#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/tests/support/ScratchDirTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string str(const VtStr& s)
{
    return s.isNull() ? "<null>" : s.c_str();
}

// A file that cannot be opened gives an empty vector, because the first getline fails.
std::vector<std::string> lines(const std::string& path)
{
    std::vector<std::string> result;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Detached programs are not waited for: wait for the file they write.
bool waitForFile(const std::string& path)
{
    // A thousand rounds of 10 ms give the program about ten seconds before the test fails.
    for (int i = 0; i < 1000; ++i) {
        if (fs::exists(path)) return true;
        ::usleep(10000);
    }
    return false;
}

class ProgramTest : public toolkit_test::ScratchDirTest {
protected:
    ProgramTest() : ScratchDirTest("fenwix-program") {}
    // The name may contain folders, which are created first. The stream closes within its own
    // statement, since Linux refuses to execute a file that is still open for writing.
    std::string script(const std::string& name, const std::string& body, bool executable = true)
    {
        fs::create_directories(fs::path(file(name)).parent_path());
        std::ofstream(file(name)) << "#!/bin/sh\n" << body << "\n";
        ::chmod(file(name).c_str(), executable ? 0755 : 0644);
        return file(name);
    }
};

TEST_F(ProgramTest, ProgramInPathSkipsEmptyEntries)
{
    if (!fs::exists("/usr/bin/gzip")) GTEST_SKIP() << "no /usr/bin/gzip";
    VtStr found;
    ::setenv("PATH", "::/usr/bin", 1);
    // The two empty entries at the front of "::/usr/bin" are passed over, and the third one
    // supplies the result.
    EXPECT_TRUE(VtProgramInPath("gzip", &found));
    EXPECT_EQ(str(found), "/usr/bin/gzip");
    ::setenv("PATH", "/usr/bin/", 1);
    // A slash that already ends the entry is not doubled in the result.
    EXPECT_TRUE(VtProgramInPath("gzip", &found));
    EXPECT_EQ(str(found), "/usr/bin/gzip");
    EXPECT_FALSE(VtProgramInPath("no-such-program-here"));
    ::unsetenv("PATH");
    // Without PATH this lookup just reports "not found", whereas VtFindProgram ends the process.
    EXPECT_FALSE(VtProgramInPath("gzip"));
}

TEST_F(ProgramTest, FindProgramOrderAndExistenceRule)
{
    // "both" exists in two places to show which one wins, while "plain" is found through PATH and
    // lacks the execute permission.
    script("inst/bin/both", "true");
    script("path/both", "true");
    script("path/plain", "true", false); // exists, not executable
    VtSetBaseDirectory(file("inst").c_str());
    ::setenv("PATH", file("path").c_str(), 1);

    EXPECT_EQ(str(VtFindProgram("both")), file("inst/bin/"));
    EXPECT_EQ(str(VtProgramPath("both")), file("inst/bin/both"));
    // The two lookups apply different rules: VtProgramInPath wants an executable file,
    // VtFindProgram is content with one that exists. The returned folder ends in a slash for the
    // base directory but not for a PATH entry.
    EXPECT_FALSE(VtProgramInPath("plain"));
    EXPECT_EQ(str(VtFindProgram("plain")), file("path"));

    VtDArray<VtStr> dirs = VtProgramDirectories();
    ASSERT_EQ(dirs.count(), 2);
    EXPECT_EQ(str(dirs[0]), file("inst/bin/"));
    // The folder of the running test program itself is the second place searched.
    EXPECT_EQ(str(dirs[1]), str(VtPathDirName(VtExecutablePath())));

    testing::internal::CaptureStderr();
    EXPECT_TRUE(VtFindProgram("nothing").isNull());
    EXPECT_TRUE(VtProgramPath("nothing").isNull());
    std::string err = testing::internal::GetCapturedStderr();
    std::string expected = "Couldn't find application nothing\n  looked in " + file("inst/bin/") +
                           "\n  looked in " + str(dirs[1]) + "\n  looked in " + file("path") + "\n";
    // Comparing just the start allows further output after the list, while the search order is
    // still checked in full.
    EXPECT_EQ(err.substr(0, expected.size()), expected);

    ::unsetenv("PATH");
    EXPECT_EXIT(VtFindProgram("nothing"), ::testing::ExitedWithCode(1),
                "Environment variable 'PATH' not defined.");
}

TEST_F(ProgramTest, RunInTerminalPassesTitleAsOneArgument)
{
    std::string record = file("argv.txt");
    // The script writes one argument per line to a temporary name and then renames it. A rename is
    // atomic, so waitForFile cannot see a half-written record.
    script("bin/konsole", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record + ".tmp\nmv " +
                              record + ".tmp " + record);
    ::setenv("PATH", (file("bin") + ":" + savedPath).c_str(), 1);
    // The script's folder leads PATH and so hides a real konsole; the saved remainder keeps mv
    // within reach.
    ASSERT_TRUE(VtRunInTerminal("echo hi", "My \"quoted\" $title; x", "win"));
    ASSERT_TRUE(waitForFile(record));
    std::vector<std::string> expected = {"--title", "My \"quoted\" $title; x", "--name", "win", "-e", "sh", "-c",
                                         "echo hi;echo \"Command COMPLETE\";read dummy_read_var"};
    EXPECT_EQ(lines(record), expected);

    fs::remove(file("bin/konsole"));
    // The old record has to go, or the next wait would succeed at once on the first run's file.
    fs::remove(record);
    script("bin/rxvt", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record + ".tmp\nmv " + record +
                           ".tmp " + record);
    ASSERT_TRUE(VtRunInTerminal("ls", VtStr(), "w"));
    ASSERT_TRUE(waitForFile(record));
    // With a null title the title option is left out altogether instead of being passed with an
    // empty value.
    expected = {"-n", "w", "-e", "sh", "-c", "ls;echo \"Command COMPLETE\";read dummy_read_var"};
    EXPECT_EQ(lines(record), expected);

    ::setenv("PATH", file("empty").c_str(), 1);
    vtMessages.clear();
    // PATH now names a folder that was never created, so neither terminal is found, and the
    // failure is pushed as a message.
    EXPECT_FALSE(VtRunInTerminal("ls", VtStr(), VtStr()));
    ASSERT_TRUE(vtMessages.hasMessages());
    EXPECT_EQ(str(vtMessages.top()->text()),
              "Unable to execute terminal program.  Supported terminals are konsole and rxvt.");
    vtMessages.clear();
}

TEST_F(ProgramTest, RunDetachedQuotesTheDirectory)
{
    std::string marker = file("marker");
    // The blank, semicolon, dollar sign and quote in the folder name would each be interpreted by
    // a shell if the path were not quoted.
    script("odd dir; $x 'q'/tool", "echo \"ran $1\" > " + marker + ".tmp\nmv " + marker + ".tmp " + marker);
    ::setenv("PATH", (file("odd dir; $x 'q'") + ":" + savedPath).c_str(), 1);
    VtSetBaseDirectory(file("inst").c_str());
    // Leading blanks are skipped, the first word is looked up and the rest become arguments; the
    // script prints its first one.
    ASSERT_TRUE(VtRunDetached("  tool first second"));
    ASSERT_TRUE(waitForFile(marker));
    EXPECT_EQ(lines(marker), std::vector<std::string>{"ran first"});

    testing::internal::CaptureStderr();
    EXPECT_FALSE(VtRunDetached("missing-tool x"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Couldn't find application missing-tool"),
              std::string::npos);
}

TEST(ProgramShellQuote, Table)
{
    EXPECT_EQ(str(VtShellQuote("plain")), "'plain'");
    // Nothing can be escaped inside single quotes, so a quote closes the quoted part, adds an
    // escaped quote and opens a new part.
    EXPECT_EQ(str(VtShellQuote("a'b")), "'a'\\''b'");
    EXPECT_EQ(str(VtShellQuote("")), "''");

    // What the shell makes of it is the text itself.
    const char* texts[] = {"a b", "it's", "$HOME;`id` \"x\"", "'''"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        char templ[] = "/tmp/fenwix-quote-XXXXXX";
        int fd = ::mkstemp(templ);
        ASSERT_GE(fd, 0);
        ::close(fd);
        VtStr command = "printf %s " + VtShellQuote(text);
        // The array points into the text of "command", which must stay alive until the program has
        // started.
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        // Descriptor 1 of the child, its standard output, is opened on the temporary file.
        VtChildStream out[] = {{1, templ, O_WRONLY | O_TRUNC, 0}};
        pid_t pid = VtStartProgram("/bin/sh", argv, out, 1);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(VtWaitProgram(pid), 0);
        std::ifstream in(templ);
        std::stringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), text);
        ::unlink(templ);
    }
}

TEST(ProgramStart, ReportsWhyAProgramDidNotStart)
{
    int error = 0;
    const char* argv[] = {"none", nullptr};
    EXPECT_EQ(VtStartProgram("/no/such/program", argv, nullptr, 0, &error), -1);
    EXPECT_EQ(error, ENOENT);
    // A stream that cannot be opened counts as a failed start too, even though the program itself
    // exists.
    VtChildStream in[] = {{0, "/no/such/input", O_RDONLY, 0}};
    const char* trueArgv[] = {"true", nullptr};
    EXPECT_EQ(VtStartProgram("/bin/true", trueArgv, in, 1, &error), -1);
    EXPECT_EQ(error, ENOENT);

    const char* shArgv[] = {"sh", "-c", "exit 4", nullptr};
    pid_t pid = VtStartProgram("/bin/sh", shArgv, nullptr, 0, &error);
    ASSERT_GT(pid, 0);
    // The raw wait status is kept, since it tells an exit code from a signal; a status of 0 gives
    // a null text.
    int status = VtWaitProgram(pid);
    EXPECT_EQ(str(VtProgramStatusText(status)), "exited with status 4");
    const char* killArgv[] = {"sh", "-c", "kill -9 $$", nullptr};
    status = VtWaitProgram(VtStartProgram("/bin/sh", killArgv, nullptr, 0));
    EXPECT_EQ(str(VtProgramStatusText(status)), "was killed by signal 9");
    EXPECT_TRUE(VtProgramStatusText(0).isNull());
}

TEST(ProgramSignals, HandlerNamesTheSignalThenAborts)
{
    EXPECT_DEATH(
        {
            VtInstallSignalHandlers(true);
            ::raise(SIGSEGV);
        },
        "signal caught: \nSegmentation Fault\n");
    EXPECT_DEATH(
        {
            VtInstallSignalHandlers(true);
            std::abort();
        },
        "signal caught: \nAbort\n");
    // No name follows the heading for this signal, and the "$" makes sure that nothing does.
    EXPECT_DEATH(VtSignalHandler(SIGBUS), "signal caught: \n$");
    EXPECT_DEATH(VtSignalHandler(SIGTTOU), "Stopped\n");
}

// A child that ends sends SIGCHLD, which the fatal set leaves alone.
void runChildUnderFatalHandlers()
{
    // If SIGCHLD were among the fatal signals, the end of the child would abort this process
    // before it could exit with 0.
    VtInstallSignalHandlers(true);
    const char* argv[] = {"true", nullptr};
    pid_t pid = VtStartProgram("/bin/true", argv, nullptr, 0);
    int status = VtWaitProgram(pid);
    ::_exit(status == 0 ? 0 : 1);
}

TEST(ProgramSignals, FatalSetLetsChildProcessesEnd)
{
    EXPECT_EXIT(runChildUnderFatalHandlers(), ::testing::ExitedWithCode(0), "");
}

TEST(ProgramSystemQueries, Answers)
{
    EXPECT_GT(VtProcessorCount(), 0);
    char* text = VtErrorText(ENOENT);
    EXPECT_STREQ(text, "No such file or directory");
    // The text is allocated for the caller, who releases it with free, not delete.
    std::free(text);
    VtStr login, fullName;
    struct passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_TRUE(VtUserName(&login, &fullName));
    EXPECT_EQ(str(login), pw->pw_name);
    // Both output pointers are optional.
    EXPECT_TRUE(VtUserName(nullptr, nullptr));
    VtStr host = VtHostName();
    EXPECT_GT(host.length(), 0);
    EXPECT_LE(host.length(), 80);
}

} // namespace
