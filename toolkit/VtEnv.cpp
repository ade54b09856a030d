/*
 * Reads environment variables, expands and collapses them inside strings, settles the
 * application's directories and searches for Tcl scripts. Functions that take an environment work
 * on that one, while their shorter forms use the process environment. The directory functions
 * share one VtAppDirs record, which fills in a directory when it is first asked for and keeps it.
 * Settling a default data directory also exports it to the environment, so a plain query can have
 * that effect. The script search expands its path through an environment that answers from the
 * same record.
 */
#include "toolkit/VtEnv.h"

#include "toolkit/VtFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const char* const kOrvelDir = "ORVEL_DIR";
const char* const kVekDir = "VEK_DIR";
const char* const kMvDir = "MV_DIR";
const char* const kOrvelDataDir = "ORVEL_DATA_DIR";
const char* const kVekDataDir = "VEK_DATA_DIR";
const char* const kMvDataDir = "MV_DATA_DIR";
const char* const kOrvelPlugins = "ORVEL_PLUGINS";

// Null stays null, so an unset variable remains distinct from an empty one. The copy comes from
// strdup and must be released with std::free.
char* copyOf(const char* text)
{
    return text ? ::strdup(text) : nullptr;
}

// The three variables as they were when the process started. A function
// static, so that a static initialiser elsewhere that reaches the record
// first still finds them.
struct StartValues {
    VtStr primaryData;
    VtStr secondaryData;
    VtStr plugins;
};

StartValues& startValues()
{
    // Read once. Later changes to the environment, including the exports made by VtAppDirs, do not
    // alter these values.
    static StartValues values{VtStr(std::getenv(kOrvelDataDir)), VtStr(std::getenv(kVekDataDir)),
                              VtStr(std::getenv(kOrvelPlugins))};
    return values;
}

// Captures them during static initialisation, before main runs.
[[maybe_unused]] const bool startValuesCaptured = (startValues(), true);

[[noreturn]] void notDefined(const char* name)
{
    // Straight to stderr: the program exits next.
    std::fprintf(stderr, "Environment variable '%s' not defined.\n", name);
    std::exit(1);
}

// A colon does not end a name, so "$A:$B" is first looked up as the single name "A:$B". Lists
// separated by colons must therefore be split before they are expanded.
bool isNameEnd(char c)
{
    return c == '/' || c == ' ' || c == '\t' || c == '\f' || c == '\n';
}

// Turns "/data//" into "/data" and "/" into an empty text. VtWithoutTrailingSlash differs in that
// it takes off one slash at most.
VtStr withoutAllTrailingSlashes(const char* value)
{
    size_t n = std::strlen(value);
    while (n > 0 && value[n - 1] == '/') --n;
    return VtStr(value, int(n));
}

// Names being expanded, innermost last; a name met again inside its own
// value stays as written, so self-references end.
struct ActiveName {
    // Points into the text being expanded and is not terminated at the end of the name, so length
    // must go with it.
    const char* name;
    int length;
    // The outer links sit in the stack frames of the enclosing expandInto calls and stay valid
    // while the inner one runs.
    const ActiveName* outer;
};

bool isActive(const ActiveName* active, const char* name, int length)
{
    for (; active; active = active->outer)
        if (active->length == length && std::strncmp(active->name, name, size_t(length)) == 0)
            return true;
    return false;
}

// Expands text into out. Unset names keep their '$' as DEL (0x7F), turned
// back into '$' by the caller once everything is expanded.
void expandInto(VtStr& out, const char* text, bool stripSlashes, VtAbstractEnv& env,
                const ActiveName* active, int depth)
{
    const char* p = text;
    // Each round copies the plain text before the next '$' and then deals with one name. With D
    // set to "/u", the text "a/$D/x" gives "a/", then "/u" through the recursive call, and finally
    // "/x" on the round that finds no further '$'.
    while (*p) {
        const char* dollar = std::strchr(p, '$');
        if (!dollar) {
            out.append(p);
            return;
        }
        out.append(VtStr(p, int(dollar - p)));
        const char* nameStart = dollar + 1;
        const char* nameEnd = nameStart;
        while (*nameEnd && !isNameEnd(*nameEnd)) ++nameEnd;
        int length = int(nameEnd - nameStart);
        VtStr name(nameStart, length);
        char* value = nullptr;
        // Besides the check for names already active, the depth limit bounds long chains of
        // variables that refer to one another. In either case the environment is not asked and the
        // name is treated as unset.
        if (depth < 100 && !isActive(active, nameStart, length)) value = env.getenv(name.c_str());
        if (!value) {
            out.append("\x7f");
            // Continues right after the '$', not after the name, so the name is copied as ordinary
            // text and a second '$' inside it gets its own lookup.
            p = nameStart;
            continue;
        }
        // The value is copied and the raw memory released before the recursion, which needs only
        // the copy.
        VtStr v = stripSlashes ? withoutAllTrailingSlashes(value) : VtStr(value);
        std::free(value);
        // Marks the name as active for its own value only; the text after the name is expanded
        // with the outer chain again.
        ActiveName inner{nameStart, length, active};
        expandInto(out, v.c_str(), stripSlashes, env, &inner, depth + 1);
        p = nameEnd;
    }
}

// Answers ORVEL_DATA_DIR and ORVEL_DIR with the directories that the record
// has settled, whether or not the variables are set.
class VirtualEnv : public VtAbstractEnv {
public:
    explicit VirtualEnv(VtAppDirs* dirs) : appDirs(dirs) {}
    char* getenv(const char* name) override
    {
        // Asking the record can settle the data directory and export it as a side effect.
        if (std::strcmp(name, kOrvelDataDir) == 0)
            return copyOf(VtWithoutTrailingSlash(appDirs->dataDirectory()).c_str());
        if (std::strcmp(name, kOrvelDir) == 0)
            return copyOf(VtWithoutTrailingSlash(appDirs->baseDirectory()).c_str());
        return appDirs->env->getenv(name);
    }
    // Writes through this environment are dropped, as it exists only to answer lookups during an
    // expansion.
    void setenv(const char*, const char*) override {}
    void unsetenv(const char*) override {}

private:
    // Borrowed; the record must outlive this object.
    VtAppDirs* appDirs;
};

class RealExecutableFinder : public VtTclScriptFinder::ExecutableFinder {
public:
    VtStr executablePath() override { return VtExecutablePath(); }
};

class RealExistenceChecker : public VtTclScriptFinder::ExistenceChecker {
public:
    bool exists(const VtStr& path) override { return VtPathExists(path); }
};

} // namespace

// The process environment ----------------------------------------------------

char* VtSystemEnv::getenv(const char* name) { return VtGetEnvCopy(name); }
// The last argument makes an existing value be replaced.
void VtSystemEnv::setenv(const char* name, const char* value) { ::setenv(name, value, 1); }
void VtSystemEnv::unsetenv(const char* name) { ::unsetenv(name); }

// The caller owns the result and releases it with std::free. It stays valid when the variable
// changes later, which the pointer from std::getenv need not.
char* VtGetEnvCopy(const char* name)
{
    return copyOf(std::getenv(name));
}

char* VtRequireEnvCopy(const char* name)
{
    VtSystemEnv env;
    return VtRequireEnvCopy(name, env);
}

// Does not return when the variable is unset: the process exits with status 1. A variable set to
// an empty value counts as defined.
char* VtRequireEnvCopy(const char* name, VtAbstractEnv& env)
{
    char* value = env.getenv(name);
    if (!value) notDefined(name);
    return value;
}

VtStr VtGetEnv(const char* name)
{
    return VtStr(std::getenv(name));
}

// An unset variable gives a null text, which callers test with isNull to fall back to a default.
// The environment's copy is released here.
VtStr VtGetEnv(const char* name, VtAbstractEnv& env)
{
    char* value = env.getenv(name);
    VtStr result(value);
    std::free(value);
    return result;
}

VtStr VtRequireEnv(const char* name)
{
    VtSystemEnv env;
    return VtRequireEnv(name, env);
}

VtStr VtRequireEnv(const char* name, VtAbstractEnv& env)
{
    char* value = VtRequireEnvCopy(name, env);
    VtStr result(value);
    std::free(value);
    return result;
}

bool VtEnvIsSet(const char* name) { return std::getenv(name) != nullptr; }
void VtSetEnv(const char* name, const char* value) { ::setenv(name, value, 1); }
void VtUnsetEnv(const char* name) { ::unsetenv(name); }
char* VtSystemGetEnv(const char* name) { return VtGetEnvCopy(name); }

// Variables inside strings ---------------------------------------------------

VtStr& VtStr::substituteEnvVars(bool stripSlashes, VtAbstractEnv& env)
{
    // The DEL test also lets through a text that has no '$' but already holds a DEL character; it
    // comes out with '$' in that place.
    if (!findChar('$') && !findChar('\x7f')) return *this;
    VtStr out("");
    expandInto(out, c_str(), stripSlashes, env, nullptr, 0);
    if (out.findChar('\x7f')) out.replaceAll("\x7f", "$");
    *this = out;
    return *this;
}

VtStr& VtStr::expandEnvVars(VtAbstractEnv& env) { return substituteEnvVars(false, env); }

VtStr& VtStr::expandEnvVars()
{
    VtSystemEnv env;
    return substituteEnvVars(false, env);
}

// Slashes at the end of each value are removed. With D set to "/a/", the text "$D/b" becomes
// "/a/b" here but "/a//b" through expandEnvVars.
VtStr& VtStr::expandPathEnvVars(VtAbstractEnv& env) { return substituteEnvVars(true, env); }

VtStr& VtStr::expandPathEnvVars()
{
    VtSystemEnv env;
    return substituteEnvVars(true, env);
}

// The reverse of the expansion, for one variable at the start of the text. With NAME set to
// "/data/", the text "/data/x" becomes "$NAME/x", and "/data" alone becomes "$NAME". The text is
// unchanged when the answer is false.
bool VtStr::collapseEnvVar(const VtStr& name, VtAbstractEnv& env)
{
    char* raw = env.getenv(name.c_str());
    if (!raw) return false;
    VtStr value = withoutAllTrailingSlashes(raw);
    std::free(raw);
    int n = value.length();
    // Only whole path components: a value "/data" must not turn
    // "/database/x" into "$NAME/base/x". An empty value (a variable set to
    // "" or "/") would match every path and is not used.
    if (n == 0 || length() < n || compare(value.c_str(), n) != 0) return false;
    // The text may end where the value ends; otherwise a slash must follow, so that no path
    // component is split.
    if (length() > n && c_str()[n] != '/') return false;
    // Points into this string's own characters, so the new text has to be complete before it is
    // assigned to the string.
    const char* rest = c_str() + n;
    while (*rest == '/') ++rest;
    VtStr variable = "$" + name;
    *this = *rest ? VtJoinPath(variable, rest) : variable;
    return true;
}

bool VtStr::collapseEnvVar(const VtStr& name)
{
    VtSystemEnv env;
    return collapseEnvVar(name, env);
}

VtStr VtStrWithEnvVarsExpanded(const VtStr& text, VtAbstractEnv& env)
{
    VtStr copy = text;
    return copy.expandEnvVars(env);
}

VtStr VtStrWithEnvVarsExpanded(const VtStr& text)
{
    VtSystemEnv env;
    return VtStrWithEnvVarsExpanded(text, env);
}

VtStr VtStrWithPathEnvVarsExpanded(const VtStr& text, VtAbstractEnv& env)
{
    VtStr copy = text;
    return copy.expandPathEnvVars(env);
}

VtStr VtStrWithPathEnvVarsExpanded(const VtStr& text)
{
    VtSystemEnv env;
    return VtStrWithPathEnvVarsExpanded(text, env);
}

// Works on a copy and returns it even when nothing was collapsed; changed tells the two cases
// apart and may be null.
VtStr VtStrWithEnvVarCollapsed(const VtStr& text, const VtStr& name, VtAbstractEnv& env,
                               bool* changed)
{
    VtStr copy = text;
    bool c = copy.collapseEnvVar(name, env);
    if (changed) *changed = c;
    return copy;
}

VtStr VtStrWithEnvVarCollapsed(const VtStr& text, const VtStr& name, bool* changed)
{
    VtSystemEnv env;
    return VtStrWithEnvVarCollapsed(text, name, env, changed);
}

// Application directories ----------------------------------------------------

VtStr VtWithTrailingSlash(const VtStr& text)
{
    // Null and empty texts become the root directory, so a result always ends in a slash and a
    // folder name can be appended directly.
    if (text.isNull() || text.length() == 0) return VtStr("/");
    if (text.lastChar() == '/') return text;
    return text + "/";
}

VtStr VtWithoutTrailingSlash(const VtStr& text)
{
    if (text.isNull() || text.length() == 0 || text.lastChar() != '/') return text;
    return text.dropRight(1);
}

// The environment object is declared first, so it is built before the record that points to it and
// destroyed after it. Data and plugin directories begin with the values captured at process start,
// while the base directory is looked up on first use.
VtAppDirs& VtAppDirs::instance()
{
    static VtSystemEnv systemEnv;
    static VtAppDirs dirs(&systemEnv, startValues().primaryData, startValues().secondaryData,
                          startValues().plugins);
    return dirs;
}

// The environment is only borrowed and must outlive the record.
VtAppDirs::VtAppDirs(VtAbstractEnv* environment, const VtStr& primaryData,
                     const VtStr& secondaryData, const VtStr& plugins)
    : primaryDataDir(primaryData),
      secondaryDataDir(secondaryData),
      pluginDir(plugins),
      env(environment)
{
}

// Chooses the field that holds the data directory: the primary one if it has a value, else the
// secondary one. With neither set, the caller writes to the secondary field through the returned
// reference, so that is where a default ends up.
VtStr& VtAppDirs::activeDataSlot()
{
    return primaryDataDir.isNull() ? secondaryDataDir : primaryDataDir;
}

VtStr VtAppDirs::homeDirectory()
{
    return VtHomeDirectory(*env);
}

// ORVEL_DIR comes before VEK_DIR. With neither set and a home of "/home/u", the answer is
// "/home/u/Documents/orvel", which is worked out once and then kept.
VtStr VtAppDirs::findBaseDirectory()
{
    VtStr dir = VtGetEnv(kOrvelDir, *env);
    if (!dir.isNull()) return dir;
    dir = VtGetEnv(kVekDir, *env);
    if (!dir.isNull()) return dir;
    if (defaultBaseDir.isNull())
        defaultBaseDir = VtJoinPath(VtJoinPath(homeDirectory(), "Documents"), "orvel");
    return defaultBaseDir;
}

VtStr VtAppDirs::baseDirectory()
{
    // Looked up only while empty, so changes to the variables after the first call have no effect;
    // setBaseDirectory is the way to move it.
    if (baseDir.isNull()) baseDir = VtWithTrailingSlash(findBaseDirectory());
    return baseDir;
}

void VtAppDirs::setBaseDirectory(const VtStr& directory)
{
    // Changes the base only. A data or plugin directory already settled below the old base stays
    // where it is.
    baseDir = VtWithTrailingSlash(directory);
}

// With no directory set and a base of "/o/", the slot becomes "/o/workspace/default". The three
// variables receive it in that form, and the caller gets "/o/workspace/default/". The default is
// kept apart from the slot, so after a clear the same one returns even if the base has changed
// since.
VtStr VtAppDirs::dataDirectory()
{
    VtStr& slot = activeDataSlot();
    if (slot.isNull()) {
        if (defaultDataDir.isNull())
            defaultDataDir = VtJoinPath(VtJoinPath(baseDirectory(), "workspace"), "default");
        slot = defaultDataDir;
        VtStr exported = VtWithoutTrailingSlash(slot);
        // Exported only when a default had to be chosen, so that code and child processes reading
        // the variables agree with the record. A directory that was already set is not exported
        // here.
        env->setenv(kVekDataDir, exported.c_str());
        env->setenv(kOrvelDataDir, exported.c_str());
        env->setenv(kMvDataDir, exported.c_str());
    }
    // Applied on every call because the slot may hold a start value written without the slash.
    slot = VtWithTrailingSlash(slot);
    return slot;
}

void VtAppDirs::setDataDirectory(const VtStr& directory)
{
    // Changes the record alone; the environment variables keep their values.
    activeDataSlot() = VtWithTrailingSlash(directory);
}

void VtAppDirs::clearDataDirectory()
{
    // Clears the active field only. When a primary directory hides a secondary one, the secondary
    // one is left as it was.
    activeDataSlot().clear();
}

bool VtAppDirs::dataDirectoryIsSet() const
{
    return !primaryDataDir.isNull() || !secondaryDataDir.isNull();
}

// Only the variable is read from the environment passed in; the fallback below the base uses the
// record's own environment.
VtStr VtAppDirs::findPluginDirectory(VtAbstractEnv& environment)
{
    VtStr dir = VtGetEnv(kOrvelPlugins, environment);
    if (!dir.isNull()) return dir;
    return VtJoinPath(VtJoinPath(baseDirectory(), "lib"), "plugins");
}

VtStr VtAppDirs::pluginDirectory()
{
    // Reached only when the process started without ORVEL_PLUGINS or the directory was cleared.
    // The variable is then read again, so a value set since the start counts.
    if (pluginDir.isNull()) pluginDir = VtWithTrailingSlash(findPluginDirectory(*env));
    return pluginDir;
}

void VtAppDirs::setPluginDirectory(const VtStr& directory)
{
    pluginDir = VtWithTrailingSlash(directory);
}

void VtAppDirs::clearPluginDirectory()
{
    pluginDir.clear();
}

// Read afresh on each call and not remembered. The data directory is asked for only when the
// variable is unset, so a set variable does not cause it to be settled. With data in "/d/", the
// folder "volume" gives "/d/volume/".
VtStr VtAppDirs::dirFromVar(const char* variable, const char* folder)
{
    VtStr dir = VtGetEnv(variable, *env);
    if (dir.isNull()) dir = dataDirectory() + folder;
    return VtWithTrailingSlash(dir);
}

VtStr VtAppDirs::configDirectory() { return dirFromVar("O_CONFIG_DIR", "default"); }
VtStr VtAppDirs::volumeDirectory() { return dirFromVar("O_VOLUME_DIR", "volume"); }

VtStr VtBaseDirectory() { return VtAppDirs::instance().baseDirectory(); }
void VtSetBaseDirectory(const VtStr& directory) { VtAppDirs::instance().setBaseDirectory(directory); }
VtStr VtBaseDirectoryText() { return VtBaseDirectory(); }
// The base lookup ends in a default, so there is an answer in every case.
bool VtBaseDirectoryIsKnown() { return true; }
// Looks at the current environment and not at the record, so a base given through
// VtSetBaseDirectory does not show here.
bool VtBaseDirVarIsSet() { return VtEnvIsSet(kOrvelDir) || VtEnvIsSet(kVekDir); }
VtStr VtDataDirectory() { return VtAppDirs::instance().dataDirectory(); }
// Called for its effect: afterwards the data directory has a value, and a default that was chosen
// has been exported.
VtStr VtSettleDataDirectory()
{
    return VtDataDirectory();
}
void VtSetDataDirectory(const VtStr& directory) { VtAppDirs::instance().setDataDirectory(directory); }
void VtClearDataDirectory() { VtAppDirs::instance().clearDataDirectory(); }
// Looks at the record without settling anything, unlike VtDataDirectory.
bool VtDataDirectoryIsSet()
{
    VtAppDirs& dirs = VtAppDirs::instance();
    return !(dirs.primaryDataDir.isNull() ? dirs.secondaryDataDir : dirs.primaryDataDir).isNull();
}
VtStr VtPluginDirectory() { return VtAppDirs::instance().pluginDirectory(); }
void VtSetPluginDirectory(const VtStr& directory) { VtAppDirs::instance().setPluginDirectory(directory); }
void VtClearPluginDirectory() { VtAppDirs::instance().clearPluginDirectory(); }
VtStr VtConfigDirectory() { return VtAppDirs::instance().configDirectory(); }
VtStr VtVolumeDirectory() { return VtAppDirs::instance().volumeDirectory(); }

VtStr VtHomeDirectory()
{
    VtSystemEnv env;
    return VtHomeDirectory(env);
}

VtStr VtHomeDirectory(VtAbstractEnv& env)
{
    VtStr home = VtGetEnv("HOME", env);
    // Without HOME the root directory stands in, so paths built below the home are still absolute.
    return home.isNull() ? VtStr("/") : VtWithTrailingSlash(home);
}

namespace {

// The base already ends in a slash, so plain concatenation is enough.
VtStr baseSub(const char* folder)
{
    return VtWithTrailingSlash(VtBaseDirectory() + folder);
}

// The first call can settle and export the data directory, and that holds for each of the folder
// functions below that use it. No folder is created.
VtStr dataSub(VtAppDirs& dirs, const char* folder)
{
    return VtWithTrailingSlash(dirs.dataDirectory() + folder);
}

VtStr dataSub(const char* folder)
{
    return dataSub(VtAppDirs::instance(), folder);
}

} // namespace

VtStr VtBinDirectory() { return baseSub("bin"); }
VtStr VtTclLibDirectory() { return baseSub("tcllib"); }
VtStr VtAnimDirectory() { return dataSub("anim"); }
VtStr VtWorkspaceStateDirectory() { return dataSub(".workspace"); }
VtStr VtCaptureDirectory() { return dataSub("capture"); }
VtStr VtCaptureDirectory(VtAppDirs& dirs) { return dataSub(dirs, "capture"); }
VtStr VtProbSpecDirectory() { return dataSub("probspec"); }
VtStr VtSubjectDirectory() { return dataSub("subject"); }
VtStr VtSubjectDirectory(VtAppDirs& dirs) { return dataSub(dirs, "subject"); }
VtStr VtCalibrationDirectory() { return dataSub("calib"); }
VtStr VtModelDirectory() { return dataSub("model"); }
VtStr VtDofDirectory() { return dataSub("dof"); }
VtStr VtDofDirectoryStr() { return VtDofDirectory(); }
VtStr VtScalingDirectory() { return dataSub("scaling"); }
VtStr VtScalingDirectory(VtAppDirs& dirs) { return dataSub(dirs, "scaling"); }
VtStr VtHtrDirectory() { return dataSub("htr"); }
VtStr VtBvhDirectory() { return dataSub("bvh"); }
VtStr VtMotionDirectory() { return dataSub("motion"); }
VtStr VtMotionDirectoryStr() { return VtMotionDirectory(); }
VtStr VtViewpointDirectory() { return dataSub("viewpoint"); }
VtStr VtFlipbookDirectory() { return dataSub("flipbook"); }
VtStr VtAudioDirectory() { return dataSub("audio"); }
VtStr VtCameraDirectory() { return dataSub("camera"); }
VtStr VtThresholdsDirectory() { return dataSub("thresholds"); }
VtStr VtMasksDirectory() { return dataSub("masks"); }
VtStr VtCharMapDirectory() { return dataSub("charmap"); }
VtStr VtSliderProjectDirectory() { return dataSub("sliderproject"); }
VtStr VtCspDirectory() { return dataSub("csp"); }
VtStr VtFfdDirectory() { return dataSub("ffd"); }
VtStr VtCdfDirectory() { return dataSub("cdf"); }
VtStr VtMarkerDirectory() { return dataSub("marker"); }
// Returned without a closing slash, unlike the folders above.
VtStr VtDirHistoryDirectory() { return VtWorkspaceStateDirectory() + "dir_history"; }

// Tcl directories --------------------------------------------------------------

VtStr VtExecutableTclDirectory(const VtStr& programPath)
{
    if (programPath.isNull()) {
        // No directory is invented: the search simply has one entry less.
        std::fputs("Could not get path of executable\n", stderr);
        return VtStr();
    }
    // Goes up two levels, past the program's name and the folder it sits in: "/opt/o/bin/app"
    // gives "/opt/o", and so "/opt/o/lib/tcl".
    VtStr top = VtPathDirName(VtPathDirName(programPath));
    if (top.isNull()) return VtStr();
    return VtJoinPath(VtJoinPath(top, "lib"), "tcl");
}

// Prefers the folder below the base directory and turns to the one beside the program when that is
// missing. The second is not tested for existence, and the result is null if the program's path
// gives none.
VtStr VtBaseTclDirectory()
{
    VtStr dir = VtJoinPath(VtJoinPath(VtBaseDirectory(), "lib"), "tcl");
    if (!VtIsDirectory(dir)) dir = VtExecutableTclDirectory(VtExecutablePath());
    return dir.isNull() ? dir : VtWithTrailingSlash(dir);
}

// Variable names -----------------------------------------------------------------

VtStr VtDataDirVarName()
{
    if (VtEnvIsSet(kOrvelDataDir)) return kOrvelDataDir;
    if (VtEnvIsSet(kVekDataDir)) return kVekDataDir;
    return kOrvelDataDir;
}

VtStr VtBaseDirVarName() { return VtEnvIsSet(kVekDir) ? kVekDir : kOrvelDir; }
VtStr VtMaterialLibraryVarName() { return "WF_MTL_LIB"; }
VtStr VtOrvelDirVarName() { return kOrvelDir; }
VtStr VtVekDirVarName() { return kVekDir; }
VtStr VtMvDirVarName() { return kMvDir; }
VtStr VtOrvelDataDirVarName() { return kOrvelDataDir; }
VtStr VtVekDataDirVarName() { return kVekDataDir; }
VtStr VtMvDataDirVarName() { return kMvDataDir; }
VtStr VtOrvelPluginsVarName() { return kOrvelPlugins; }

// Sibling tracker --------------------------------------------------------------------

VtStr VtVantrelDirectory(VtAbstractEnv& env)
{
    // The two variables are tried in this order, then a folder in the temporary directory.
    // Whatever is found is written to both, so they agree afterwards. With only the second set to
    // "/t/v/", both end up as "/t/v" while the caller receives "/t/v/".
    VtStr dir = VtGetEnv("ORVEL_VANTREL_DIR", env);
    if (dir.isNull()) dir = VtGetEnv("VEK_VANTREL_DIR", env);
    if (dir.isNull()) dir = VtJoinPath(VtTempDirectory(), "vantrel");
    VtExportVantrelDir(dir, env);
    return dir;
}

VtStr VtVantrelDirectory()
{
    VtSystemEnv env;
    return VtVantrelDirectory(env);
}

void VtExportDirVar(const char* name, const VtStr& directory, VtAbstractEnv& env)
{
    env.setenv(name, VtWithoutTrailingSlash(directory).c_str());
}

void VtExportVantrelDir(const VtStr& directory, VtAbstractEnv& env)
{
    VtExportDirVar("ORVEL_VANTREL_DIR", directory, env);
    VtExportDirVar("VEK_VANTREL_DIR", directory, env);
}

void VtExportVantrelDir(const VtStr& directory)
{
    VtSystemEnv env;
    VtExportVantrelDir(directory, env);
}

// Product name, search paths, the program's path ------------------------------

namespace {
// Holds the name inside a function so that it is built on first use, even from another static
// initialiser. The getter and the setter share this one object.
VtStr& productDirectoryName()
{
    static VtStr name("Undefined");
    return name;
}
} // namespace

VtStr VtProductDirectoryName() { return productDirectoryName(); }
void VtSetProductDirectoryName(const VtStr& name) { productDirectoryName() = name; }

// Empty parts are left out, so "/a::/b:" gives "/a" and "/b". It takes tokens from a copy because
// popToken shortens the string it works on.
VtDArray<VtStr> VtSplitSearchPath(const VtStr& text)
{
    VtDArray<VtStr> parts;
    VtStr rest = text;
    while (!rest.isNull()) {
        VtStr part = rest.popToken(":");
        if (!part.isNull() && part.length() > 0) parts.append(part);
    }
    return parts;
}

// Follows Linux's link to the running program. readlink neither terminates its result nor reports
// that it was cut, so a completely filled buffer is taken as possibly too short and the size is
// doubled. A path of 25 characters needs three rounds, with 10, 20 and 40 bytes.
VtStr VtExecutablePath()
{
    const char* link = "/proc/self/exe";
    size_t size = 10;
    while (true) {
        char* buffer = static_cast<char*>(std::malloc(size));
        if (!buffer) return VtStr();
        ssize_t n = ::readlink(link, buffer, size);
        if (n < 0) {
            std::free(buffer);
            // Printed on stderr as the program always has; the caller gets a
            // null text.
            std::fprintf(stderr, "Unable to read link %s\n", link);
            return VtStr();
        }
        if (size_t(n) < size) {
            // The length comes from readlink, as the buffer has no terminator.
            VtStr path(buffer, int(n));
            std::free(buffer);
            return path;
        }
        std::free(buffer);
        size *= 2;
    }
}

// Tcl script search ----------------------------------------------------------------

VtTclScriptFinder::VtTclScriptFinder(const VtStr& sub, VtAppDirs* record, ExecutableFinder* finder)
    : subdirectory(sub), dirs(record), executableFinder(finder), alsoUpperCase(false)
{
}

VtStr VtTclScriptFinder::getenv(const char* name)
{
    return VtGetEnv(name, *dirs->env);
}

VtStr VtTclScriptFinder::expandVariables(const VtStr& text)
{
    // Through this environment, $ORVEL_DATA_DIR and $ORVEL_DIR in a search path expand even when
    // the variables are unset.
    VirtualEnv virtualEnv(dirs);
    return VtStrWithPathEnvVarsExpanded(text, virtualEnv);
}

VtDArray<VtStr> VtTclScriptFinder::searchPath()
{
    // Asks the record's real environment, so an unset ORVEL_TCL selects the default list.
    VtStr list = getenv("ORVEL_TCL");
    bool usedDefault = list.isNull();
    if (usedDefault) list = "$ORVEL_DATA_DIR/tcl:$ORVEL_DIR/lib/tcl";
    // Split before expanding, both because a colon does not end a variable's name and because a
    // colon within a value must not divide an entry.
    VtDArray<VtStr> parts = VtSplitSearchPath(list);
    VtDArray<VtStr> dirsFound;
    for (int i = 0; i < parts.count(); ++i) dirsFound.append(expandVariables(parts[i]));
    // The program's own directory is the last resort of the default list only; a list given in
    // ORVEL_TCL is used exactly as it stands.
    if (usedDefault && executableFinder) {
        VtStr programDir = VtExecutableTclDirectory(executableFinder->executablePath());
        if (!programDir.isNull()) dirsFound.append(programDir);
    }
    return dirsFound;
}

// The order decides which script wins. For the entry "/a" and the subdirectory "gui" with
// alsoUpperCase set, it is "/a/gui", "/a/GUI", "/a", so a script in the subdirectory hides one of
// the same name directly in the entry. All candidates of one entry come before those of the next.
VtDArray<VtStr> VtTclScriptFinder::candidateDirectories()
{
    VtDArray<VtStr> search = searchPath();
    VtDArray<VtStr> candidates;
    VtStr upper = subdirectory;
    upper.toUpper();
    for (int i = 0; i < search.count(); ++i) {
        candidates.append(VtJoinPath(search[i], subdirectory));
        if (alsoUpperCase) candidates.append(VtJoinPath(search[i], upper));
        candidates.append(search[i]);
    }
    return candidates;
}

VtDArray<VtStr> VtTclScriptFinder::candidateFiles(const VtStr& fileName)
{
    VtDArray<VtStr> dirsToTry = candidateDirectories();
    VtDArray<VtStr> files;
    for (int i = 0; i < dirsToTry.count(); ++i) files.append(VtJoinPath(dirsToTry[i], fileName));
    return files;
}

// Returns the first candidate that exists, or a null text when none does. Later candidates are not
// checked after a hit.
VtStr VtTclScriptFinder::find(const VtStr& fileName, ExistenceChecker& checker)
{
    VtDArray<VtStr> files = candidateFiles(fileName);
    for (int i = 0; i < files.count(); ++i)
        if (checker.exists(files[i])) return files[i];
    return VtStr();
}

// The finder and the checker live on the stack for just this one search, while the directories
// come from the shared record.
VtStr VtFindTclScript(const VtStr& fileName, const VtStr& subdirectory, bool alsoUpperCase)
{
    RealExecutableFinder finder;
    RealExistenceChecker checker;
    VtTclScriptFinder search(subdirectory, &VtAppDirs::instance(), &finder);
    search.alsoUpperCase = alsoUpperCase;
    return search.find(fileName, checker);
}
