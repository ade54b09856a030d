// The environment and the application directories. Table cases run on a
// record of their own over a map environment; the start-up capture of the
// process-wide record is checked in fresh child processes of this program.
#include "toolkit/VtEnv.h"

#include "toolkit/VtProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Makes null visible as text, so a comparison tells a null string from an empty one.
std::string str(const VtStr& s)
{
    return s.isNull() ? "<null>" : s.c_str();
}

// An environment held in a map, so table cases neither see nor change the variables of the real
// process. Lookups return a strdup copy that belongs to the caller, and a later setenv or unsetenv
// does not touch it.
class MapEnv : public VtAbstractEnv {
public:
    MapEnv(std::initializer_list<std::pair<const std::string, std::string>> values) : vars(values) {}
    char* getenv(const char* name) override
    {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : ::strdup(it->second.c_str());
    }
    void setenv(const char* name, const char* value) override { vars[name] = value; }
    void unsetenv(const char* name) override { vars.erase(name); }
    // Keeps "not set" apart from "set to nothing", which the directory rules treat differently.
    std::string get(const std::string& name) const
    {
        auto it = vars.find(name);
        return it == vars.end() ? "<unset>" : it->second;
    }
    std::map<std::string, std::string> vars;
};

TEST(EnvAppDirs, BaseDirectoryTable)
{
    // ORVEL_DIR is asked before VEK_DIR, and both come before HOME. Being set is what counts, not
    // having content: an empty ORVEL_DIR still beats HOME and gives "/". With nothing set, the
    // home part is simply empty.
    struct Case {
        MapEnv env;
        const char* base;
    } cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/Documents/orvel/"},
        {{}, "/Documents/orvel/"},
        {{{"ORVEL_DIR", ""}, {"HOME", "/home/u"}}, "/"},
        {{{"ORVEL_DIR", "/o"}, {"VEK_DIR", "/v"}}, "/o/"},
        {{{"VEK_DIR", "/v/"}}, "/v/"},
    };
    for (Case& c : cases) {
        // The three strings are the start values of the primary data, secondary data and plugin
        // directories; null means not given.
        VtAppDirs dirs(&c.env, VtStr(), VtStr(), VtStr());
        EXPECT_EQ(str(dirs.baseDirectory()), c.base);
    }
}

TEST(EnvAppDirs, DefaultDataDirectoryIsExported)
{
    MapEnv env{{"HOME", "/home/u"}};
    VtAppDirs dirs(&env, VtStr(), VtStr(), VtStr());
    EXPECT_FALSE(dirs.dataDirectoryIsSet());
    // Asking for the directory has a side effect: with no start value the default is worked out
    // and exported under three names, without its trailing slash. The checks before and after this
    // line depend on that order.
    EXPECT_EQ(str(dirs.dataDirectory()), "/home/u/Documents/orvel/workspace/default/");
    for (const char* name : {"VEK_DATA_DIR", "ORVEL_DATA_DIR", "MV_DATA_DIR"})
        EXPECT_EQ(env.get(name), "/home/u/Documents/orvel/workspace/default") << name;
    EXPECT_TRUE(dirs.dataDirectoryIsSet());
    // The default reaches later queries through the environment; the primary slot itself stays
    // empty.
    EXPECT_TRUE(dirs.primaryDataDir.isNull());
    EXPECT_EQ(str(dirs.configDirectory()), "/home/u/Documents/orvel/workspace/default/default/");
    EXPECT_EQ(str(dirs.volumeDirectory()), "/home/u/Documents/orvel/workspace/default/volume/");
    // The variable is read at each query, so a change after construction still takes effect.
    env.setenv("O_CONFIG_DIR", "/etc/orvel");
    EXPECT_EQ(str(dirs.configDirectory()), "/etc/orvel/");
}

TEST(EnvAppDirs, DataDirectorySlots)
{
    MapEnv env{{"HOME", "/h"}};
    VtAppDirs secondaryOnly(&env, VtStr(), "/d", VtStr());
    EXPECT_EQ(str(secondaryOnly.dataDirectory()), "/d/");
    EXPECT_EQ(env.get("ORVEL_DATA_DIR"), "<unset>"); // nothing exported
    // A directory set by hand replaces the start value: one clear afterwards leads to the default
    // under HOME and not back to "/d".
    secondaryOnly.setDataDirectory("/e");
    EXPECT_EQ(str(secondaryOnly.dataDirectory()), "/e/");
    secondaryOnly.clearDataDirectory();
    EXPECT_EQ(str(secondaryOnly.dataDirectory()), "/h/Documents/orvel/workspace/default/");
    EXPECT_EQ(env.get("VEK_DATA_DIR"), "/h/Documents/orvel/workspace/default");

    MapEnv env2{};
    VtAppDirs both(&env2, "/a", "/b", VtStr());
    EXPECT_EQ(str(both.dataDirectory()), "/a/");
    // With both slots filled, a clear uncovers the secondary one. No default is needed at any
    // point, so the environment stays empty.
    both.clearDataDirectory();
    EXPECT_EQ(str(both.dataDirectory()), "/b/");
    EXPECT_TRUE(env2.vars.empty());
}

TEST(EnvAppDirs, PluginDirectory)
{
    MapEnv env{{"ORVEL_DIR", "/base"}};
    VtAppDirs atStart(&env, VtStr(), VtStr(), "/p");
    EXPECT_EQ(str(atStart.pluginDirectory()), "/p"); // the start value as it was
    // Once cleared, the directory is derived again, first from ORVEL_PLUGINS and otherwise below
    // the base directory. Derived values get a trailing slash, unlike the start value above.
    atStart.clearPluginDirectory();
    EXPECT_EQ(str(atStart.pluginDirectory()), "/base/lib/plugins/");
    env.setenv("ORVEL_PLUGINS", "/now");
    atStart.clearPluginDirectory();
    EXPECT_EQ(str(atStart.pluginDirectory()), "/now/");
    atStart.setPluginDirectory("/set");
    EXPECT_EQ(str(atStart.pluginDirectory()), "/set/");
}

TEST(EnvVars, Expansion)
{
    // SELF refers to itself, and P and Q refer to each other, to show that expansion ends. The
    // name "A$B" contains a dollar sign on purpose.
    MapEnv env{{"D", "/dir/"},
               {"E", ""},
               {"A", "$B/y"},
               {"B", "/b"},
               {"SELF", "x$SELF"},
               {"P", "$Q"},
               {"Q", "<$P>"},
               {"A$B", "odd"}};
    // Values are expanded in turn: "$A/z" becomes "$B/y/z" and then "/b/y/z". A name already being
    // expanded is left as text, so "$P" goes to "$Q" and stops at "<$P>". A dollar sign does not
    // end a name, which is why "$A$B" finds the single variable "A$B", while a slash, space, tab
    // or newline does. The character 0x7f comes out as a plain dollar sign. Only the path form
    // merges the doubled slash in "/dir//x".
    struct Case {
        const char* text;
        bool path;
        const char* expanded;
    } cases[] = {
        {"$NOPE/x", false, "$NOPE/x"},
        {"a$", false, "a$"},
        {"del\x7fhere", false, "del$here"},
        {"$D/x", true, "/dir/x"},
        {"$D/x", false, "/dir//x"},
        {"$E/x", false, "/x"},
        {"$A/z", false, "/b/y/z"},
        {"$A$B", false, "odd"},
        {"$SELF", false, "x$SELF"},
        {"$P", false, "<$P>"},
        {"pre $B\tand $B\n", false, "pre /b\tand /b\n"},
        {"no variables", false, "no variables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VtStr text(c.text);
        if (c.path)
            text.expandPathEnvVars(env);
        else
            text.expandEnvVars(env);
        EXPECT_EQ(str(text), c.expanded);
        // The copying form must agree with the one that changes the string in place.
        VtStr copy = c.path ? VtStrWithPathEnvVarsExpanded(c.text, env) : VtStrWithEnvVarsExpanded(c.text, env);
        EXPECT_EQ(str(copy), c.expanded);
    }
}

TEST(EnvVars, CollapseOnlyWholeComponents)
{
    MapEnv env{{"DATA", "/data/"}, {"EMPTY", ""}};
    // The value "/data/" counts without its final slash, so "/data" itself collapses, and extra
    // slashes after it vanish. "/database" shares only the letters and is left alone, as is any
    // path when the variable is unset or empty.
    struct Case {
        const char* text;
        const char* name;
        const char* result;
        bool changed;
    } cases[] = {
        {"/data/x", "DATA", "$DATA/x", true},
        {"/data", "DATA", "$DATA", true},
        {"/data//x/y", "DATA", "$DATA/x/y", true},
        {"/database/x", "DATA", "/database/x", false},
        {"/dat", "DATA", "/dat", false},
        {"/data/x", "UNSET", "/data/x", false},
        {"/x", "EMPTY", "/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected answer, so a call that never writes the flag
        // fails in both directions.
        bool changed = !c.changed;
        VtStr result = VtStrWithEnvVarCollapsed(c.text, c.name, env, &changed);
        EXPECT_EQ(str(result), c.result);
        EXPECT_EQ(changed, c.changed);
        // A collapsed path expands back to itself (up to doubled slashes).
        if (c.changed) {
            EXPECT_EQ(str(VtStrWithPathEnvVarsExpanded(result, env)).substr(0, 5), "/data");
        }
    }
}

// Answers with a fixed program path, so the candidates relative to the program do not depend on
// where this test binary lies.
class FixedFinder : public VtTclScriptFinder::ExecutableFinder {
public:
    explicit FixedFinder(const char* p) : path(p) {}
    VtStr executablePath() override { return path; }
    VtStr path;
};

// Accepts one path only and records each one it is asked about, which makes the order of the
// search visible.
class AcceptOnly : public VtTclScriptFinder::ExistenceChecker {
public:
    explicit AcceptOnly(std::string p) : accepted(std::move(p)) {}
    bool exists(const VtStr& path) override
    {
        tried.push_back(path.c_str());
        return accepted == path.c_str();
    }
    std::string accepted;
    std::vector<std::string> tried;
};

TEST(EnvTclScripts, CandidateOrder)
{
    MapEnv env{{"ORVEL_DIR", "/base"}};
    VtAppDirs dirs(&env, "/data", VtStr(), VtStr());
    FixedFinder finder("/inst/bin/program");
    VtTclScriptFinder search("ui", &dirs, &finder);
    search.alsoUpperCase = true;
    AcceptOnly checker("/base/lib/tcl/UI/start.tcl");
    EXPECT_EQ(str(search.find("start.tcl", checker)), "/base/lib/tcl/UI/start.tcl");
    // Each root gives the lower-case folder, the upper-case folder and then the plain one. The
    // search stops at the first hit, the second candidate below "/base", so five paths are tried
    // and nothing from "/inst".
    std::vector<std::string> expected = {"/data/tcl/ui/start.tcl", "/data/tcl/UI/start.tcl",
                                         "/data/tcl/start.tcl",    "/base/lib/tcl/ui/start.tcl",
                                         "/base/lib/tcl/UI/start.tcl"};
    EXPECT_EQ(checker.tried, expected);

    VtDArray<VtStr> files = search.candidateFiles("f");
    // Three roots with three folders each: data, base and program. Indexes 6 to 8 therefore belong
    // to the program root.
    ASSERT_EQ(files.count(), 9);
    EXPECT_EQ(str(files[6]), "/inst/lib/tcl/ui/f");
    EXPECT_EQ(str(files[8]), "/inst/lib/tcl/f");

    // No candidate is an empty path, so this checker refuses them all.
    AcceptOnly none("");
    EXPECT_TRUE(search.find("f", none).isNull());

    // The list takes the place of the data and base roots too. Its empty part is dropped and
    // $ORVEL_DIR is expanded, which leaves two roots with a "ui" folder and a plain one each. The
    // last entry keeps the slash it was written with.
    env.setenv("ORVEL_TCL", "/t1::$ORVEL_DIR/t2/");
    search.alsoUpperCase = false;
    VtDArray<VtStr> dirsFound = search.candidateDirectories();
    ASSERT_EQ(dirsFound.count(), 4); // no program-relative folder with ORVEL_TCL
    EXPECT_EQ(str(dirsFound[0]), "/t1/ui");
    EXPECT_EQ(str(dirsFound[2]), "/base/t2/ui");
    EXPECT_EQ(str(dirsFound[3]), "/base/t2/");
}

TEST(EnvTclScripts, ExecutableDirectory)
{
    EXPECT_EQ(str(VtExecutableTclDirectory("/inst/bin/program")), "/inst/lib/tcl");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(VtExecutableTclDirectory(VtStr()).isNull());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not get path of executable\n");
    // A bare name has no directory to start from, so there is no answer.
    EXPECT_TRUE(VtExecutableTclDirectory("program").isNull());
}

TEST(EnvAccess, AccessorsAndSearchPaths)
{
    // This part works on the real process environment, hence the telling variable name and the
    // unset afterwards.
    VtSetEnv("FENWIX_TEST_EMPTY", "");
    EXPECT_EQ(str(VtGetEnv("FENWIX_TEST_EMPTY")), "");
    EXPECT_TRUE(VtEnvIsSet("FENWIX_TEST_EMPTY"));
    VtUnsetEnv("FENWIX_TEST_EMPTY");
    EXPECT_TRUE(VtGetEnv("FENWIX_TEST_EMPTY").isNull());
    EXPECT_EQ(VtGetEnvCopy("FENWIX_TEST_EMPTY"), nullptr);
    // A missing required variable ends the process with status 1, so the call runs in a child.
    EXPECT_EXIT(VtRequireEnv("FENWIX_TEST_EMPTY"), ::testing::ExitedWithCode(1),
                "Environment variable 'FENWIX_TEST_EMPTY' not defined.");

    MapEnv env{{"HOME", "/home/u/"}};
    EXPECT_EQ(str(VtHomeDirectory(env)), "/home/u/");
    MapEnv noHome{};
    EXPECT_EQ(str(VtHomeDirectory(noHome)), "/");

    // Empty parts are dropped wherever they stand: at the start, in the middle and at the end.
    VtDArray<VtStr> parts = VtSplitSearchPath("::/a::/b:");
    ASSERT_EQ(parts.count(), 2);
    EXPECT_EQ(str(parts[0]), "/a");
    EXPECT_EQ(str(parts[1]), "/b");
    EXPECT_EQ(VtSplitSearchPath("").count(), 0);

    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    // readlink does not terminate its result, so the string is built from the returned length.
    EXPECT_EQ(str(VtExecutablePath()), std::string(buffer, size_t(n)));

    MapEnv tracker{};
    EXPECT_EQ(str(VtVantrelDirectory(tracker)), "/var/tmp/vantrel");
    EXPECT_EQ(tracker.get("ORVEL_VANTREL_DIR"), "/var/tmp/vantrel");
    EXPECT_EQ(tracker.get("VEK_VANTREL_DIR"), "/var/tmp/vantrel");
    MapEnv given{{"VEK_VANTREL_DIR", "/v/"}};
    EXPECT_EQ(str(VtVantrelDirectory(given)), "/v/");
    // The caller gets the value as it was given, while the other name is exported without the
    // trailing slash.
    EXPECT_EQ(given.get("ORVEL_VANTREL_DIR"), "/v");

    // The name is shared by the whole process, so the default can be seen only before the first
    // set.
    EXPECT_EQ(str(VtProductDirectoryName()), "Undefined");
    VtSetProductDirectoryName("Fenwix");
    EXPECT_EQ(str(VtProductDirectoryName()), "Fenwix");
    EXPECT_EQ(str(VtWithTrailingSlash("")), "/");
    EXPECT_EQ(str(VtWithoutTrailingSlash("/a/")), "/a");
    EXPECT_EQ(str(VtMaterialLibraryVarName()), "WF_MTL_LIB");
}

// Start-up capture: this program is run again with a chosen environment and
// its child test writes what the process-wide record answers.
std::vector<std::string> childReport(const std::vector<std::string>& environment, const std::string& script)
{
    // mkstemp only reserves the name here; the child opens the file again by that name and writes
    // its answers to it.
    char templ[] = "/tmp/fenwix-envchild-XXXXXX";
    int fd = ::mkstemp(templ);
    if (fd < 0) return {"mkstemp failed"};
    ::close(fd);
    std::string self = VtExecutablePath().c_str();
    // This becomes the child's complete environment. Nothing is inherited from the parent except
    // the sanitizer options added below, so a variable set on the developer's machine cannot
    // change the result.
    std::vector<std::string> envText = environment;
    envText.push_back("FENWIX_ENV_CHILD=" + script);
    envText.push_back(std::string("FENWIX_ENV_OUT=") + templ);
    if (const char* asan = std::getenv("ASAN_OPTIONS")) envText.push_back(std::string("ASAN_OPTIONS=") + asan);
    std::vector<char*> envp;
    // The pointers lead into the strings of envText, so they may be taken only after the last
    // push_back; growth of the vector would move the strings.
    for (std::string& e : envText) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        // Hides the child's own test output; its answers travel through the file.
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        // The report test is disabled in normal runs, so both the filter and the second option are
        // needed to run it.
        const char* argv[] = {self.c_str(), "--gtest_filter=EnvChild.DISABLED_Report",
                              "--gtest_also_run_disabled_tests", nullptr};
        ::execve(self.c_str(), const_cast<char* const*>(argv), envp.data());
        ::_exit(127);
    }
    int status = VtWaitProgram(pid);
    std::vector<std::string> lines;
    std::ifstream in(templ);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ::unlink(templ);
    // The extra line makes an exact comparison fail and puts the reason into the printed
    // difference.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) lines.push_back("child failed");
    return lines;
}

// Disabled: it runs only as the child of the start-up tests.
TEST(EnvChild, DISABLED_Report)
{
    const char* script = std::getenv("FENWIX_ENV_CHILD");
    if (!script) GTEST_SKIP() << "runs only as a child of the start-up tests";
    std::ofstream out(std::getenv("FENWIX_ENV_OUT"));
    std::string s = script;
    // These scripts return early, because the queries further down would themselves settle the
    // directory and spoil the "reader" case.
    if (s == "settle" || s == "reader") {
        // A reader that settles the directory at start-up, and one that
        // never asks for a directory: how each expands a path a writer
        // recorded below the data directory.
        if (s == "settle") out << str(VtSettleDataDirectory()) << "\n";
        out << str(VtStrWithPathEnvVarsExpanded("$ORVEL_DATA_DIR/model/a.mdl")) << "\n";
        return;
    }
    // Both changes happen after start-up has captured its values, which is the point of these two
    // scripts.
    if (s == "late-set") VtSetEnv("ORVEL_DATA_DIR", "/late");
    if (s == "clear") VtClearDataDirectory();
    // Has to come before the variables are printed: this query is what exports the default when no
    // directory was given.
    out << str(VtDataDirectory()) << "\n";
    out << str(VtGetEnv("ORVEL_DATA_DIR")) << "|" << str(VtGetEnv("VEK_DATA_DIR")) << "|"
        << str(VtGetEnv("MV_DATA_DIR")) << "\n";
    out << str(VtDataDirVarName()) << "|" << str(VtBaseDirVarName()) << "\n";
    out << str(VtPluginDirectory()) << "\n";
    out << str(VtModelDirectory()) << "|" << str(VtDofDirectory()) << "|" << str(VtMotionDirectory()) << "|"
        << str(VtAnimDirectory()) << "\n";
    out << str(VtConfigDirectory()) << "|" << str(VtDirHistoryDirectory()) << "|" << str(VtBinDirectory())
        << "\n";
}

TEST(EnvStartup, NothingSetFallsBackAndExports)
{
    std::vector<std::string> lines = childReport({"HOME=/home/u"}, "plain");
    const std::string data = "/home/u/Documents/orvel/workspace/default";
    // One string for each line of the report. Directories end in a slash, but the exported
    // variables and the history folder do not.
    std::vector<std::string> expected = {
        data + "/",
        data + "|" + data + "|" + data,
        "ORVEL_DATA_DIR|ORVEL_DIR",
        "/home/u/Documents/orvel/lib/plugins/",
        data + "/model/|" + data + "/dof/|" + data + "/motion/|" + data + "/anim/",
        data + "/default/|" + data + "/.workspace/dir_history|/home/u/Documents/orvel/bin/",
    };
    EXPECT_EQ(lines, expected);
}

// What one program writes below the default data directory another one
// reads back only when both settle the directory at start-up.
TEST(EnvStartup, SettlingAtStartUpLetsReadersExpandDataPaths)
{
    const std::string data = "/home/u/Documents/orvel/workspace/default";
    EXPECT_EQ(childReport({"HOME=/home/u"}, "settle"), (std::vector<std::string>{data + "/", data + "/model/a.mdl"}));
    // This child never asks for the directory, so ORVEL_DATA_DIR is still unset and the text comes
    // back unexpanded.
    EXPECT_EQ(childReport({"HOME=/home/u"}, "reader"), (std::vector<std::string>{"$ORVEL_DATA_DIR/model/a.mdl"}));
    // A directory set at start is kept, under either name, and nothing
    // else is exported.
    EXPECT_EQ(childReport({"ORVEL_DATA_DIR=/a"}, "settle"), (std::vector<std::string>{"/a/", "/a/model/a.mdl"}));
    // The directory was given as VEK_DATA_DIR and is not copied to the other name, so a path
    // recorded with $ORVEL_DATA_DIR stays as it is.
    EXPECT_EQ(childReport({"VEK_DATA_DIR=/b", "HOME=/home/u"}, "settle"),
              (std::vector<std::string>{"/b/", "$ORVEL_DATA_DIR/model/a.mdl"}));
}

TEST(EnvStartup, StartValuesWinOverLaterChanges)
{
    std::vector<std::string> lines =
        childReport({"ORVEL_DATA_DIR=/a", "VEK_DIR=/v", "ORVEL_PLUGINS=/p"}, "late-set");
    // Stops the test before the lines are indexed if the child wrote too little.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "/a/");
    // The environment shows the late value, yet the answer above is still "/a/". The other two
    // names stay unset because no default was needed.
    EXPECT_EQ(lines[1], "/late|<null>|<null>");
    // The names are those that supplied the values, so the base directory reports VEK_DIR here.
    EXPECT_EQ(lines[2], "ORVEL_DATA_DIR|VEK_DIR");
    EXPECT_EQ(lines[3], "/p");

    lines = childReport({"ORVEL_DATA_DIR=/a", "VEK_DATA_DIR=/b"}, "clear");
    ASSERT_GE(lines.size(), 2u);
    // The clear drops "/a" and uncovers the second start value; the variables themselves are not
    // changed.
    EXPECT_EQ(lines[0], "/b/");
    EXPECT_EQ(lines[1], "/a|/b|<null>");
}

} // namespace
