// Finding external programs, starting them (always with an argument
// vector, never with file names inside a shell text), signal handlers that
// name the signal before aborting, and a few questions about the system.
#ifndef FENWIX_TOOLKIT_VTPROGRAM_H
#define FENWIX_TOOLKIT_VTPROGRAM_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <sys/types.h>

// Searches the directories of PATH for an executable file of that name;
// empty PATH entries are skipped. path (when given) receives the full path.
bool VtProgramInPath(const VtStr& name, VtStr* path = nullptr);
// The directory holding the program: the installation's bin directory, the
// running program's directory, then PATH (an unset PATH ends the process).
// Existence is enough. Not found: a report on stderr and the null string.
VtStr VtFindProgram(const VtStr& name);
VtStr VtProgramPath(const VtStr& name);
VtDArray<VtStr> VtProgramDirectories();

// Runs a shell command line in the background after finding its first
// word's program with VtFindProgram; the directory is quoted for the shell.
// Callers must not splice outside input into the command line.
bool VtRunDetached(const VtStr& commandLine);
// Runs a shell command in a konsole or rxvt window; title and window name
// (null to omit) are separate arguments of the terminal program.
bool VtRunInTerminal(const VtStr& command, const VtStr& title, const VtStr& windowName);

// Installs VtSignalHandler for the fatal signals, and with fatalOnly false
// for the full set too. A program that starts child processes (the
// compressing streams do) must install the fatal set only.
int VtInstallSignalHandlers(bool fatalOnly);
// Writes "signal caught: " and the signal's name, then aborts.
void VtSignalHandler(int signalNumber);

int VtProcessorCount();
// A copy of the system's text for an error number, allocated with malloc
// (the caller frees it with free).
char* VtErrorText(int errorNumber);
bool VtUserName(VtStr* login, VtStr* fullName);
VtStr VtHostName();

// The shell form of a text as one word: single quotes, with each embedded
// ' written as '\''.
VtStr VtShellQuote(const VtStr& text);

// One standard stream of a child process, opened by the child itself
// before it runs the program: path opened with flags (and mode when
// creating) becomes file descriptor fd.
struct VtChildStream {
    int fd;
    const char* path;
    int flags;
    mode_t mode;
};

// Starts the program at programPath with argv (null-terminated; argv[0]
// is the program's name) and the given standard streams. The child's other
// descriptors are closed and SIGPIPE is reset to its default. Answers the
// child's id once the program runs; -1 when the child could not be created,
// could not open a stream or could not run the program, with *error (when
// given) set to the errno of the cause; such a child has been reaped.
pid_t VtStartProgram(const char* programPath, const char* const* argv,
                     const VtChildStream* streams, int streamCount, int* error = nullptr);
// Waits for a child started by VtStartProgram; answers its waitpid status,
// or -1 when it cannot be waited for.
int VtWaitProgram(pid_t pid);
// A text such as "exited with status 1" or "was killed by signal 9" for a
// waitpid status; the null string for a clean exit.
VtStr VtProgramStatusText(int status);

#endif
