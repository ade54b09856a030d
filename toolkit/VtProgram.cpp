/*
 * Finds programs, starts them as child processes, ends the process on caught signals and answers
 * small questions about the system. Both ways of starting fork and call runChild, which sets up
 * the descriptors and execs; a close-on-exec pipe tells the parent whether that worked.
 * VtStartProgram returns a pid that the caller passes to VtWaitProgram, whose status
 * VtProgramStatusText puts into words. VtRunDetached and VtRunInTerminal go through startDetached
 * instead and leave nothing to wait for.
 */
#include "toolkit/VtProgram.h"

#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

// Program search -------------------------------------------------------------

bool VtProgramInPath(const VtStr& name, VtStr* path)
{
    // Walks the list in place. For "/bin::/usr/bin" the first entry has n = 4, p then stands on
    // the first colon, and both colons are skipped one at a time before the next entry.
    VtStr list = VtGetEnv("PATH");
    if (list.isNull() || name.isNull()) return false;
    const char* p = list.c_str();
    while (*p) {
        if (*p == ':') { // empty entries do not mean the current directory
            ++p;
            continue;
        }
        const char* colon = std::strchr(p, ':');
        int n = colon ? int(colon - p) : int(std::strlen(p));
        VtStr candidate(p, n);
        if (candidate.lastChar() != '/') candidate = candidate + "/";
        candidate = candidate + name;
        // A directory usually has execute permission too, so it has to be ruled out separately.
        if (VtPathExists(candidate) && VtPathIsExecutable(candidate) && !VtIsDirectory(candidate)) {
            if (path) *path = candidate;
            return true;
        }
        p += n;
    }
    return false;
}

// Gives two entries, in search order. Either may be null, and VtFindProgram passes over null ones.
VtDArray<VtStr> VtProgramDirectories()
{
    VtDArray<VtStr> dirs;
    dirs.append(VtBinDirectory());
    VtStr program = VtExecutablePath();
    dirs.append(program.isNull() ? VtStr() : VtPathDirName(program));
    return dirs;
}

// Answers the directory, not the full path. The entries of VtProgramDirectories come before those
// of PATH, so a program found there wins over one of the same name in PATH.
VtStr VtFindProgram(const VtStr& name)
{
    VtDArray<VtStr> dirs = VtProgramDirectories();
    VtDArray<VtStr> pathDirs = VtSplitSearchPath(VtRequireEnv("PATH"));
    for (int i = 0; i < pathDirs.count(); ++i) dirs.append(pathDirs[i]);
    for (int i = 0; i < dirs.count(); ++i)
        if (!dirs[i].isNull() && VtPathExists(VtJoinPath(dirs[i], name))) return dirs[i];
    // The search is printed on stderr for the user to see where it looked;
    // callers learn of the failure from the empty answer.
    std::fprintf(stderr, "Couldn't find application %s\n", name.isNull() ? "" : name.c_str());
    for (int i = 0; i < dirs.count(); ++i)
        if (!dirs[i].isNull()) std::fprintf(stderr, "  looked in %s\n", dirs[i].c_str());
    return VtStr();
}

VtStr VtProgramPath(const VtStr& name)
{
    VtStr dir = VtFindProgram(name);
    return dir.isNull() ? dir : VtJoinPath(dir, name);
}

// Starting programs ------------------------------------------------------------

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void childFail(int statusFd)
{
    // Saved first, because write may itself change errno.
    int e = errno;
    ssize_t ignored = ::write(statusFd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
}

// Closes every descriptor from first on except keep (keep >= first).
bool closeFrom(int first, int keep)
{
    // With first 3 and keep 5 this closes 3 to 4, then 6 and up. When keep equals first there is
    // nothing below it, and the range 3 to 2 would be refused as invalid.
    if (keep > first && ::close_range(unsigned(first), unsigned(keep - 1), 0) != 0) return false;
    return ::close_range(unsigned(keep + 1), ~0U, 0) == 0;
}

// The order matters: the report channel is moved out of the way, the streams are opened in its
// place, and only then are the other descriptors closed. Streams belong on descriptors 0 to 2,
// since those from 3 up do not survive, except the channel until exec.
[[noreturn]] void runChild(const char* programPath, const char* const* argv,
                           const VtChildStream* streams, int streamCount, int statusFd)
{
    // Keep the report channel clear of the standard descriptors.
    if (statusFd < 3) {
        // A parent running with, say, descriptor 0 closed can get a pipe end there, and dup2 for a
        // stream would overwrite it. The duplicate is close-on-exec as well, which the success
        // report depends on.
        int moved = ::fcntl(statusFd, F_DUPFD_CLOEXEC, 3);
        if (moved < 0) ::_exit(127);
        statusFd = moved;
    }
    for (int i = 0; i < streamCount; ++i) {
        int fd = ::open(streams[i].path, streams[i].flags, streams[i].mode);
        if (fd < 0) childFail(statusFd);
        // If open already returned the wanted number, closing it would lose the stream.
        if (fd != streams[i].fd) {
            if (::dup2(fd, streams[i].fd) < 0) childFail(statusFd);
            ::close(fd);
        }
    }
    // Descriptors of the parent's other streams (another pipe's end) must
    // not keep that pipe open in this program.
    if (!closeFrom(3, statusFd)) {
        // Kernels before 5.9 have no close_range: close one by one.
        long limit = ::sysconf(_SC_OPEN_MAX);
        // A negative limit means that none is known; the cap keeps the loop below to a bounded
        // number of calls.
        if (limit < 0 || limit > 65536) limit = 65536;
        for (int fd = 3; fd < limit; ++fd)
            if (fd != statusFd) ::close(fd);
    }
    // Ignored signals and the blocked mask pass through exec, so the new program would otherwise
    // inherit them from the parent.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(programPath, const_cast<char* const*>(argv));
    // Reached only when execv has failed, with its errno still set.
    childFail(statusFd);
}

// Reads the child's report: EOF means the program runs (the channel closes
// on exec), an errno value means it never started.
int readStartReport(int statusFd)
{
    // The caller must have closed its own write end first, or read would never see EOF.
    int e = 0;
    ssize_t n;
    do {
        n = ::read(statusFd, &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    ::close(statusFd);
    if (n == 0) return 0;
    // A short, failed or zero report becomes EIO, so that 0 is returned for EOF alone.
    return n == ssize_t(sizeof e) && e != 0 ? e : EIO;
}

// Answers the raw wait status, or -1 when waitpid fails. An interrupted wait is repeated.
int waitFor(pid_t pid)
{
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == pid ? status : -1;
}

// Starts the program in a grandchild that nobody waits for; the middle
// child ends at once, so no zombie is left behind.
bool startDetached(const char* programPath, const char* const* argv, int* error)
{
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        if (error) *error = errno;
        return false;
    }
    pid_t middle = ::fork();
    if (middle < 0) {
        if (error) *error = errno;
        ::close(status[0]);
        ::close(status[1]);
        return false;
    }
    if (middle == 0) {
        ::close(status[0]);
        ::setsid();
        pid_t pid = ::fork();
        if (pid < 0) childFail(status[1]);
        // The grandchild inherits the write end, so its exec result reaches the original process
        // although the middle child has gone.
        if (pid == 0) runChild(programPath, argv, nullptr, 0, status[1]);
        ::_exit(0);
    }
    ::close(status[1]);
    // Reaps the middle child, which exits right after its fork. Waiting before reading cannot
    // block the grandchild, because its report is one int and fits in the pipe.
    waitFor(middle);
    int e = readStartReport(status[0]);
    if (error) *error = e;
    return e == 0;
}

} // namespace

// Blocks until the child has either exec'd or reported an error. Returns the pid, which the caller
// must wait for, or -1 with the errno value in error; error is set to 0 on success and may be
// null.
pid_t VtStartProgram(const char* programPath, const char* const* argv,
                     const VtChildStream* streams, int streamCount, int* error)
{
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        if (error) *error = errno;
        return -1;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        if (error) *error = errno;
        ::close(status[0]);
        ::close(status[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(status[0]);
        runChild(programPath, argv, streams, streamCount, status[1]);
    }
    ::close(status[1]);
    int e = readStartReport(status[0]);
    if (error) *error = e;
    if (e != 0) {
        // The child that reported a failure is reaped here, since the caller gets no pid to wait
        // for.
        waitFor(pid);
        return -1;
    }
    return pid;
}

int VtWaitProgram(pid_t pid)
{
    // waitpid gives 0 and negative pids a wider meaning, such as -1 for any child, so a failed
    // start must not get through to it.
    return pid > 0 ? waitFor(pid) : -1;
}

// Null text means success, that is, exit status 0. The value -1 is tested first because it marks a
// failed wait and is not a status to decode.
VtStr VtProgramStatusText(int status)
{
    VtStr text;
    if (status == -1)
        text = "could not be waited for";
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return VtStr();
    else if (WIFEXITED(status))
        text.format("exited with status %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        text.format("was killed by signal %d", WTERMSIG(status));
    else
        text = "ended abnormally";
    return text;
}

// Inside single quotes the shell treats every character literally except the quote itself, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Null
// text gives an empty quoted word.
VtStr VtShellQuote(const VtStr& text)
{
    VtStr body = text.isNull() ? VtStr("") : text;
    body.detach();
    if (body.findChar('\'')) body.replaceAll("'", "'\\''");
    return "'" + body + "'";
}

// True means that /bin/sh was started; whether the command then succeeds is not known here.
bool VtRunDetached(const VtStr& commandLine)
{
    if (commandLine.isNull()) return false;
    VtStr line = commandLine;
    // The line is joined directly to the quoted directory, and a leading blank would split the
    // two. With /opt/x and "tool -v" the shell reads '/opt/x/'tool -v, whose first word is
    // /opt/x/tool.
    line.trimLeft();
    VtStr first = line;
    VtStr program = first.popToken(" \t\n\r");
    if (program.isNull()) return false;
    VtStr dir = VtFindProgram(program);
    if (dir.isNull()) return false;
    // The directory is one shell word whatever it holds; the command line
    // itself is shell text by design.
    VtStr text = VtShellQuote(VtPathWithTrailingSlash(dir)) + line;
    const char* argv[] = {"sh", "-c", text.c_str(), nullptr};
    if (startDetached("/bin/sh", argv, nullptr)) return true;
    // Printed on stderr as the program always has; the caller gets false.
    std::fprintf(stderr, "Couldn't execute %s\n", commandLine.c_str());
    return false;
}

// Prefers konsole and falls back to rxvt. Unlike VtRunDetached it reports failures on vtMessages.
bool VtRunInTerminal(const VtStr& command, const VtStr& title, const VtStr& windowName)
{
    VtStr terminal;
    bool konsole = VtProgramInPath("konsole", &terminal);
    if (!konsole && !VtProgramInPath("rxvt", &terminal)) {
        VtGlobalError("Unable to execute terminal program.  Supported terminals are konsole and rxvt.");
        return false;
    }
    // The semicolons run the echo whatever the command's exit status, and read keeps the window
    // open until the user presses Enter.
    VtStr shellText = (command.isNull() ? VtStr("") : command) + ";echo \"Command COMPLETE\"" +
                      ";read dummy_read_var";
    // At most 10 slots are used: the name, two for the title, two for the window name, four for
    // the shell call and the final null.
    const char* argv[12];
    int n = 0;
    argv[n++] = konsole ? "konsole" : "rxvt";
    if (!title.isNull()) {
        argv[n++] = konsole ? "--title" : "-title";
        argv[n++] = title.c_str();
    }
    if (!windowName.isNull()) {
        argv[n++] = konsole ? "--name" : "-n";
        argv[n++] = windowName.c_str();
    }
    argv[n++] = "-e";
    argv[n++] = "sh";
    argv[n++] = "-c";
    argv[n++] = shellText.c_str();
    argv[n] = nullptr;
    if (startDetached(terminal.c_str(), argv, nullptr)) return true;
    VtGlobalErrorF("Unable to execute command \"%s\".", command.isNull() ? "" : command.c_str());
    return false;
}

// Signals ------------------------------------------------------------------------

namespace {

// Null for signals without a text, such as SIGBUS; the handler then prints only its first line.
const char* signalLine(int sig)
{
    switch (sig) {
    case SIGHUP: return "hangup\n";
    case SIGINT: return "interrupt (rubout)\n";
    case SIGQUIT: return "quit (ASCII FS)\n";
    case SIGILL: return "illegal instruction\n";
    case SIGABRT: return "Abort\n";
    case SIGFPE: return "Arithmetic Exception\n";
    case SIGKILL: return "Killed\n";
    case SIGUSR1: return "User Signal 1\n";
    case SIGSEGV: return "Segmentation Fault\n";
    case SIGUSR2: return "User Signal 2\n";
    case SIGPIPE: return "Broken Pipe\n";
    case SIGALRM: return "Alarm Clock\n";
    case SIGTERM: return "Terminated\n";
    case SIGCHLD: return "Child Status Changed\n";
    case SIGCONT: return "Continued\n";
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return "Stopped\n";
    default: return nullptr;
    }
}

// Uses write, not stdio, because it runs inside a signal handler, where only async-signal-safe
// calls are allowed.
void writeText(const char* text)
{
    ssize_t ignored = ::write(2, text, std::strlen(text));
    (void)ignored;
}

int install(int sig)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = VtSignalHandler;
    sigemptyset(&action.sa_mask);
    return ::sigaction(sig, &action, nullptr);
}

} // namespace

// Does not return: any signal routed here ends the process through abort().
void VtSignalHandler(int signalNumber)
{
    writeText("signal caught: \n");
    if (const char* line = signalLine(signalNumber)) writeText(line);
    // abort() raises SIGABRT: with this handler still installed for it the
    // process would come back here instead of ending.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGABRT, &dfl, nullptr);
    std::abort();
}

int VtInstallSignalHandlers(bool fatalOnly)
{
    static const int fatal[] = {SIGQUIT, SIGILL, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGKILL};
    static const int others[] = {SIGHUP,  SIGINT,  SIGSEGV, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
                                 SIGUSR2, SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU};
    int result = 0;
    for (int sig : fatal) result = install(sig);
    if (fatalOnly) return result;
    for (int sig : others) result = install(sig);
    return result;
}

// The system ---------------------------------------------------------------------

int VtProcessorCount()
{
    // Counts configured processors, which may include ones that are offline.
    return int(::sysconf(_SC_NPROCESSORS_CONF));
}

// The caller owns the result and releases it with free().
char* VtErrorText(int errorNumber)
{
    char buffer[1024];
    // This form of strerror_r may return a pointer to a fixed string and leave buffer unused, so
    // text is what gets copied.
    const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    return ::strdup(text ? text : "");
}

// Looks up the effective user, not the real one. Either pointer may be null, and without a passwd
// entry both outputs stay untouched. The full name is the whole gecos field, not split at commas.
bool VtUserName(VtStr* login, VtStr* fullName)
{
    struct passwd* pw = ::getpwuid(::geteuid());
    if (!pw) return false;
    if (login) *login = pw->pw_name ? pw->pw_name : "";
    if (fullName) *fullName = pw->pw_gecos ? pw->pw_gecos : "";
    return true;
}

VtStr VtHostName()
{
    char buffer[81];
    if (::gethostname(buffer, 80) != 0) buffer[0] = '\0';
    // gethostname need not terminate a name that it cut short, so the last byte is set here;
    // failure gives empty text.
    buffer[80] = '\0';
    return VtStr(buffer);
}
