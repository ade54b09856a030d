// The environment and the application's directories: an abstract
// environment that callers can replace, the base, data, plug-in and
// configuration directories with their defaults, the fixed sub-folders of
// the data directory, $NAME expansion and collapse inside strings, the Tcl
// script search and the path of the running program.
#ifndef FENWIX_TOOLKIT_VTENV_H
#define FENWIX_TOOLKIT_VTENV_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

// Environment interface. getenv answers a copy of the value allocated with
// malloc (the caller frees it with free), or null when the variable is not
// set. Environments are small objects on the stack or in static storage and
// are never deleted through this interface.
class VtAbstractEnv {
public:
    virtual char* getenv(const char* name) = 0;
    virtual void setenv(const char* name, const char* value) = 0;
    virtual void unsetenv(const char* name) = 0;

protected:
    ~VtAbstractEnv() = default;
};

// The process environment.
class VtSystemEnv : public VtAbstractEnv {
public:
    char* getenv(const char* name) override;
    void setenv(const char* name, const char* value) override;
    void unsetenv(const char* name) override;
};

// Environment accessors (the process environment unless one is passed).
// The Require forms end the process with status 1 when the variable is
// not set, after "Environment variable '<name>' not defined." on stderr.
char* VtGetEnvCopy(const char* name);
char* VtRequireEnvCopy(const char* name);
char* VtRequireEnvCopy(const char* name, VtAbstractEnv& env);
VtStr VtGetEnv(const char* name);
VtStr VtGetEnv(const char* name, VtAbstractEnv& env);
VtStr VtRequireEnv(const char* name);
VtStr VtRequireEnv(const char* name, VtAbstractEnv& env);
bool VtEnvIsSet(const char* name);
void VtSetEnv(const char* name, const char* value);
void VtUnsetEnv(const char* name);
char* VtSystemGetEnv(const char* name);

// $NAME references inside strings: the VtStr members substituteEnvVars,
// expandEnvVars, expandPathEnvVars and collapseEnvVar are defined with this
// interface, and these free functions answer changed copies. A name runs
// from after the '$' up to the first '/', blank, tab, form feed or '\n';
// unset names stay as written. A value that leads back to a name being
// expanded is not expanded again. Collapsing replaces a leading value of
// the variable by "$NAME" only when the value is the whole text or is
// followed by '/'.
VtStr VtStrWithEnvVarsExpanded(const VtStr& text, VtAbstractEnv& env);
VtStr VtStrWithEnvVarsExpanded(const VtStr& text);
VtStr VtStrWithPathEnvVarsExpanded(const VtStr& text, VtAbstractEnv& env);
VtStr VtStrWithPathEnvVarsExpanded(const VtStr& text);
VtStr VtStrWithEnvVarCollapsed(const VtStr& text, const VtStr& name, VtAbstractEnv& env,
                               bool* changed = nullptr);
VtStr VtStrWithEnvVarCollapsed(const VtStr& text, const VtStr& name, bool* changed = nullptr);

// The process-wide record of application directories. The values of
// ORVEL_DATA_DIR, VEK_DATA_DIR and ORVEL_PLUGINS are captured when the
// process starts; later changes of those variables do not reach it.
class VtAppDirs {
public:
    static VtAppDirs& instance();

    // A record of its own on the given environment and start values (null
    // for unset); instance() is the one built on the process environment.
    VtAppDirs(VtAbstractEnv* env, const VtStr& primaryData, const VtStr& secondaryData,
              const VtStr& plugins);

    VtStr baseDirectory();
    VtStr findBaseDirectory();
    void setBaseDirectory(const VtStr& directory);
    VtStr dataDirectory();
    void setDataDirectory(const VtStr& directory);
    void clearDataDirectory();
    bool dataDirectoryIsSet() const;
    VtStr pluginDirectory();
    void setPluginDirectory(const VtStr& directory);
    void clearPluginDirectory();
    VtStr findPluginDirectory(VtAbstractEnv& environment);
    VtStr configDirectory();
    VtStr volumeDirectory();
    VtStr homeDirectory();
    // The variable's value, else the data directory followed by folder;
    // with a trailing '/'.
    VtStr dirFromVar(const char* variable, const char* folder);

    VtStr primaryDataDir;   // ORVEL_DATA_DIR at start
    VtStr secondaryDataDir; // VEK_DATA_DIR at start
    VtStr defaultDataDir;   // cache of the default data directory
    VtStr baseDir;          // cache of the base directory, with '/'
    VtStr pluginDir;        // ORVEL_PLUGINS at start, else computed
    VtAbstractEnv* env;
    VtStr defaultBaseDir;   // cache of the default base directory

private:
    VtStr& activeDataSlot();
};

// "Adding a trailing '/'": the text unless it ends with '/', "" gives "/".
VtStr VtWithTrailingSlash(const VtStr& text);
// Drops one final '/' from a non-empty text.
VtStr VtWithoutTrailingSlash(const VtStr& text);

VtStr VtBaseDirectory();
void VtSetBaseDirectory(const VtStr& directory);
VtStr VtBaseDirectoryText();
bool VtBaseDirectoryIsKnown();
bool VtBaseDirVarIsSet();
VtStr VtDataDirectory();
// Settles the data directory by the rule of VtAppDirs::dataDirectory and
// answers it: ORVEL_DATA_DIR, else VEK_DATA_DIR, as they were at start,
// else the default below the base directory, which is then exported to the
// process environment. Every program of the project calls it first thing in
// main: writers record data paths as $ORVEL_DATA_DIR/..., and a program
// that never asks for a directory of its own (a reader) expands them only
// once the same directory is settled in its environment too.
VtStr VtSettleDataDirectory();
void VtSetDataDirectory(const VtStr& directory);
void VtClearDataDirectory();
bool VtDataDirectoryIsSet();
VtStr VtPluginDirectory();
void VtSetPluginDirectory(const VtStr& directory);
void VtClearPluginDirectory();
VtStr VtConfigDirectory();
VtStr VtVolumeDirectory();
VtStr VtHomeDirectory();
VtStr VtHomeDirectory(VtAbstractEnv& env);

// Sub-folders of the base directory.
VtStr VtBinDirectory();
VtStr VtTclLibDirectory();
// Sub-folders of the data directory.
VtStr VtAnimDirectory();
VtStr VtWorkspaceStateDirectory();
VtStr VtCaptureDirectory();
VtStr VtCaptureDirectory(VtAppDirs& dirs);
VtStr VtProbSpecDirectory();
VtStr VtSubjectDirectory();
VtStr VtSubjectDirectory(VtAppDirs& dirs);
VtStr VtCalibrationDirectory();
VtStr VtModelDirectory();
VtStr VtDofDirectory();
VtStr VtDofDirectoryStr();
VtStr VtScalingDirectory();
VtStr VtScalingDirectory(VtAppDirs& dirs);
VtStr VtHtrDirectory();
VtStr VtBvhDirectory();
VtStr VtMotionDirectory();
VtStr VtMotionDirectoryStr();
VtStr VtViewpointDirectory();
VtStr VtFlipbookDirectory();
VtStr VtAudioDirectory();
VtStr VtCameraDirectory();
VtStr VtThresholdsDirectory();
VtStr VtMasksDirectory();
VtStr VtCharMapDirectory();
VtStr VtSliderProjectDirectory();
VtStr VtCspDirectory();
VtStr VtFfdDirectory();
VtStr VtCdfDirectory();
VtStr VtMarkerDirectory();
// The workspace state directory + "dir_history", without a final '/'.
VtStr VtDirHistoryDirectory();

// Tcl directories.
VtStr VtBaseTclDirectory();
// The parent of the program's directory joined with lib/tcl; the null
// string when the program's path is null.
VtStr VtExecutableTclDirectory(const VtStr& programPath);

// Names of the variables.
VtStr VtDataDirVarName();
VtStr VtBaseDirVarName();
VtStr VtMaterialLibraryVarName();
VtStr VtOrvelDirVarName();
VtStr VtVekDirVarName();
VtStr VtMvDirVarName();
VtStr VtOrvelDataDirVarName();
VtStr VtVekDataDirVarName();
VtStr VtMvDataDirVarName();
VtStr VtOrvelPluginsVarName();

// The sibling tracker's directory, exported as ORVEL_VANTREL_DIR and
// VEK_VANTREL_DIR.
VtStr VtVantrelDirectory(VtAbstractEnv& env);
VtStr VtVantrelDirectory();
void VtExportVantrelDir(const VtStr& directory, VtAbstractEnv& env);
void VtExportVantrelDir(const VtStr& directory);
void VtExportDirVar(const char* name, const VtStr& directory, VtAbstractEnv& env);

// The product directory name, "Undefined" until set.
VtStr VtProductDirectoryName();
void VtSetProductDirectoryName(const VtStr& name);

// Parts of a ':'-separated list; empty parts are skipped.
VtDArray<VtStr> VtSplitSearchPath(const VtStr& text);
// The running program's path from /proc/self/exe; null when unreadable.
VtStr VtExecutablePath();

// Finds a Tcl script in the search path.
class VtTclScriptFinder {
public:
    class ExecutableFinder {
    public:
        virtual VtStr executablePath() = 0;

    protected:
        ~ExecutableFinder() = default;
    };
    class ExistenceChecker {
    public:
        virtual bool exists(const VtStr& path) = 0;

    protected:
        ~ExistenceChecker() = default;
    };

    VtTclScriptFinder(const VtStr& subdirectory, VtAppDirs* dirs, ExecutableFinder* finder);

    VtDArray<VtStr> searchPath();
    VtDArray<VtStr> candidateDirectories();
    VtDArray<VtStr> candidateFiles(const VtStr& fileName);
    VtStr find(const VtStr& fileName, ExistenceChecker& checker);
    VtStr getenv(const char* name);
    VtStr expandVariables(const VtStr& text);

    VtStr subdirectory;
    VtAppDirs* dirs;
    ExecutableFinder* executableFinder;
    bool alsoUpperCase;
};

VtStr VtFindTclScript(const VtStr& fileName, const VtStr& subdirectory, bool alsoUpperCase);

#endif
