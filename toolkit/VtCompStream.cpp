#include "toolkit/VtCompStream.h"

#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtProgram.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int vtCompIFStreamCount = 0;
int vtCompOFStreamCount = 0;

VtOFStream::~VtOFStream() {}

namespace {

struct Program {
    const char* extension;
    const char* reader;
    const char* readerOption;
    const char* writer;
    const char* writerOption; // null: no argument
};

// Tried in this order at the end of a path.
const Program kPrograms[] = {
    {"Z", "uncompress", "-c", "compress", nullptr},
    {"gz", "gunzip", "-c", "gzip", "-9"},
    {"jpeg", "djpeg", "-gsi", "cjpeg", "-gsi"},
};

const Program* programFor(const VtStr& extension)
{
    for (const Program& p : kPrograms)
        if (extension == p.extension) return &p;
    return nullptr;
}

// The private directory and the FIFO inside it. Only what was really
// created here is removed again, so a name that somebody else made is
// never deleted.
struct PipeFiles {
    VtStr dir;
    VtStr path;
    bool fifoMade = false;
};

bool createPipe(const char* baseName, int number, PipeFiles& pipe, VtMessageStack* stack)
{
    VtStr templ = VtStr(VtTempDirectory()) + "/fenwix-XXXXXX";
    templ.detach();
    char* buffer = templ.dup();
    bool dirMade = ::mkdtemp(buffer) != nullptr;
    int e = errno;
    if (dirMade) pipe.dir = buffer;
    delete[] buffer;
    pipe.path.format("%s/%s%d.%d", dirMade ? pipe.dir.c_str() : VtTempDirectory(), baseName, number,
                     int(::getpid()));
    if (dirMade) {
        if (::mkfifo(pipe.path.c_str(), 0600) == 0) {
            pipe.fifoMade = true;
            return true;
        }
        e = errno;
    }
    VtError(stack, std::strerror(e));
    VtErrorF(stack, "Unable to create named pipe \"%s\".", pipe.path.c_str());
    return false;
}

void removePipeFiles(VtStr& path, VtStr& dir, bool fifoMade)
{
    if (fifoMade && !path.isNull()) ::unlink(path.c_str());
    if (!dir.isNull()) ::rmdir(dir.c_str());
    path.clear();
    dir.clear();
}

// A file name that starts with '-' would be taken for an option.
VtStr programArgument(const VtStr& path)
{
    if (path.length() > 0 && path.c_str()[0] == '-') return "./" + path;
    return path;
}

// A compressor that dies while we write must make the write fail (EPIPE)
// rather than kill the program. A handler the application installed is
// left alone.
void ignoreSigpipe()
{
    struct sigaction current;
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, nullptr);
    }
}

// Both ends of the FIFO held open by us (O_RDWR never blocks on Linux), so
// that neither the program's open nor ours can wait for a partner that
// died; released once both real ends are open.
int openHolder(const VtStr& path)
{
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

// Reports a program that did not end cleanly. Answers true when it did.
bool reportStatus(VtMessageStack* stack, const VtStr& program, int status, const char* summary)
{
    // compress answers 2 when its output is not smaller than its input; the
    // output is complete all the same.
    if (program == "compress" && WIFEXITED(status) && WEXITSTATUS(status) == 2) return true;
    VtStr why = VtProgramStatusText(status);
    if (why.isNull()) return true;
    VtErrorF(stack, "The program \"%s\" %s.", program.c_str(), why.c_str());
    VtError(stack, summary);
    return false;
}

// What differs between reading and writing a compressed file.
struct Direction {
    bool reading;
    const char* pipeName;
    bool (*check)(const VtStr& path, VtMessageStack* stack);
    const char* Program::*program;
    const char* verb;
    const char* startFailure; // pushed after the reason a program did not start; null: none
};

const Direction kReading = {true, "compifstream", VtCheckReadable, &Program::reader, "uncompress",
                            "Unable to decompress file."};
const Direction kWriting = {false, "compofstream", VtCheckWritable, &Program::writer, "compress", nullptr};

// The stream's side of the pipe and the program at its other end.
struct PipeEnd {
    VtStr& pipePath;
    VtStr& pipeDir;
    VtStr& program;
    pid_t& child;
};

// Checks the file, makes the pipe and starts the program the extension
// chooses: reading, "reader option file" writes the pipe; writing,
// "writer [option]" reads the pipe into the file. Answers the descriptor
// that holds the pipe open once the program runs (the caller opens its end,
// then closes it), or -1 with the reasons on stack.
int startPipeProgram(const Direction& d, const VtStr& path, const VtStr& extension, int number,
                     VtMessageStack* stack, PipeEnd end)
{
    if (!d.check(path, stack)) return -1;
    PipeFiles pipe;
    bool made = createPipe(d.pipeName, number, pipe, stack);
    end.pipePath = pipe.path;
    end.pipeDir = pipe.dir;
    if (!made) return -1;
    const Program* program = programFor(extension);
    VtStr programPath;
    if (!program) {
        VtErrorF(stack, "Unknown compression extension '%s'.", extension.c_str());
        return -1;
    }
    const char* name = program->*d.program;
    if (!VtProgramInPath(name, &programPath)) {
        VtErrorF(stack, "Cannot find command '%s' to %s\n'%s'.\nThis command needs to be in your path.", name,
                 d.verb, path.c_str());
        return -1;
    }
    end.program = name;
    if (!d.reading) ignoreSigpipe();
    VtStr argument = programArgument(path);
    const char* readArgv[] = {name, program->readerOption, argument.c_str(), nullptr};
    const char* writeArgv[] = {name, program->writerOption, nullptr};
    // The written file is created like a shell's output redirection: 0666
    // less the umask.
    VtChildStream readStreams[] = {{1, end.pipePath.c_str(), O_WRONLY, 0}, {0, "/dev/null", O_RDONLY, 0}};
    VtChildStream writeStreams[] = {{0, end.pipePath.c_str(), O_RDONLY, 0},
                                    {1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666}};
    int error = 0;
    int holder = openHolder(end.pipePath);
    end.child = holder < 0 ? -1
                           : VtStartProgram(programPath.c_str(), d.reading ? readArgv : writeArgv,
                                            d.reading ? readStreams : writeStreams, 2, &error);
    if (holder < 0) error = errno;
    if (end.child > 0) return holder;
    if (holder >= 0) ::close(holder);
    VtError(stack, std::strerror(error));
    if (d.startFailure) VtError(stack, d.startFailure);
    return -1;
}

// Opens the file or pipe through the standard stream Base of s; failbit
// when it could not be opened.
template <class Base, class Stream>
std::ios::iostate openThrough(Stream& s, const char* path, std::ios::openmode mode)
{
    s.Base::open(path, mode);
    if (s.is_open())
        s.clear();
    else
        s.setstate(std::ios::failbit);
    return s.rdstate();
}

// Opens the stream on the pipe of a started program; the holder goes once
// both ends are open.
template <class Base, class Stream>
std::ios::iostate openPipe(Stream& s, const VtStr& pipePath, int holder, std::ios::openmode mode)
{
    if (holder < 0) {
        s.setstate(std::ios::failbit);
        return s.rdstate();
    }
    std::ios::iostate state = openThrough<Base>(s, pipePath.c_str(), mode);
    ::close(holder);
    return state;
}

} // namespace

bool VtCompressionExtension(const VtStr& path, VtStr* extension)
{
    if (path.isNull()) return false;
    for (const Program& p : kPrograms) {
        VtStr suffix = VtStr(".") + p.extension;
        if (path.length() > suffix.length() && path.endsWith(suffix)) {
            if (extension) *extension = p.extension;
            return true;
        }
    }
    return false;
}

VtStr VtStripCompressionSuffix(const VtStr& path, VtStr* suffix)
{
    if (path.isNull() || path.length() < 3) return path;
    if (path.endsWith(".gz")) {
        if (suffix) *suffix = ".gz";
        return path.dropRight(3);
    }
    if (path.endsWith(".Z")) {
        if (suffix) *suffix = ".Z";
        return path.dropRight(2);
    }
    if (suffix) suffix->clear();
    return path;
}

// Reading ------------------------------------------------------------------------

namespace {
bool fifoMadeIn(const VtStr& dir) { return !dir.isNull(); }
} // namespace

VtCompIFStream::VtCompIFStream()
    : pipeNumber(vtCompIFStreamCount++), compressed(false), messageStack(&vtMessages), childPid(-1)
{
}

VtCompIFStream::~VtCompIFStream()
{
    // Closing our end first makes a decompressor that still writes end at
    // once (SIGPIPE) instead of decompressing the rest for nobody.
    if (is_open()) std::ifstream::close();
    if (childPid > 0) VtWaitProgram(childPid);
    childPid = -1;
    removePipe();
}

void VtCompIFStream::removePipe()
{
    removePipeFiles(pipePath, pipeDir, fifoMadeIn(pipeDir));
}

bool VtCompIFStream::canOpen(const VtStr& path, VtMessageStack* stack)
{
    return VtCheckReadable(VtFindCompressedFile(path), stack);
}

std::ios::iostate VtCompIFStream::open(const VtStr& path, VtMessageStack* stack,
                                       std::ios::openmode mode)
{
    if (is_open() || childPid > 0) close();
    messageStack = stack ? stack : &vtMessages;
    clear();
    VtStr chosen = path;
    VtStr extension;
    if (!VtCompressionExtension(chosen, &extension)) {
        chosen = VtFindCompressedFile(path);
        VtCompressionExtension(chosen, &extension);
    }
    compressed = !extension.isNull();
    if (compressed && VtPathExists(chosen)) return openCompressed(chosen, extension, mode);
    if (!VtCheckReadable(path, messageStack)) {
        setstate(std::ios::failbit);
        return rdstate();
    }
    return openThrough<std::ifstream>(*this, chosen.c_str(), mode | std::ios::in);
}

std::ios::iostate VtCompIFStream::openCompressed(const VtStr& path, const VtStr& extension,
                                                 std::ios::openmode mode)
{
    int holder = startPipeProgram(kReading, path, extension, pipeNumber, messageStack,
                                  {pipePath, pipeDir, programName, childPid});
    return openPipe<std::ifstream>(*this, pipePath, holder, mode | std::ios::in);
}

bool VtCompIFStream::close()
{
    bool ok = true;
    if (childPid > 0) {
        // Read what is left, so that the decompressor can finish and its
        // status tells whether the whole file was sound.
        if (is_open()) {
            char buffer[1024];
            while (rdbuf()->sgetn(buffer, sizeof buffer) > 0) {
            }
        }
        if (is_open()) std::ifstream::close();
        int status = VtWaitProgram(childPid);
        childPid = -1;
        if (!reportStatus(messageStack, programName, status, "Unable to decompress file.")) {
            setstate(std::ios::failbit | std::ios::badbit);
            ok = false;
        }
    } else if (is_open()) {
        // Only the close itself decides: a reader that stopped at the end of
        // the file has its failbit set, which is no failure of the file.
        ok = rdbuf()->close() != nullptr;
        if (!ok) setstate(std::ios::failbit);
    }
    removePipe();
    return ok;
}

// Writing ------------------------------------------------------------------------

VtCompOFStream::VtCompOFStream() : pipeNumber(vtCompOFStreamCount++), messageStack(&vtMessages), childPid(-1) {}

VtCompOFStream::~VtCompOFStream()
{
    if (is_open()) std::ofstream::close();
    if (childPid > 0) VtWaitProgram(childPid);
    childPid = -1;
    removePipe();
}

void VtCompOFStream::removePipe()
{
    removePipeFiles(pipePath, pipeDir, fifoMadeIn(pipeDir));
}

std::ios::iostate VtCompOFStream::open(const VtStr& path, VtMessageStack* stack,
                                       std::ios::openmode mode)
{
    if (is_open() || childPid > 0) close();
    messageStack = stack ? stack : &vtMessages;
    clear();
    VtStr extension;
    if (VtCompressionExtension(path, &extension)) return openCompressed(path, extension, mode);
    if (!VtCheckWritable(path, messageStack)) {
        setstate(std::ios::failbit);
        return rdstate();
    }
    return openThrough<std::ofstream>(*this, path.c_str(), mode | std::ios::out);
}

std::ios::iostate VtCompOFStream::openCompressed(const VtStr& path, const VtStr& extension,
                                                 std::ios::openmode mode)
{
    int holder = startPipeProgram(kWriting, path, extension, pipeNumber, messageStack,
                                  {pipePath, pipeDir, programName, childPid});
    return openPipe<std::ofstream>(*this, pipePath, holder, mode | std::ios::out);
}

bool VtCompOFStream::close()
{
    if (is_open()) std::ofstream::close(); // flushes; a failed flush sets failbit
    bool ok = !fail();
    if (childPid > 0) {
        int status = VtWaitProgram(childPid);
        childPid = -1;
        if (!reportStatus(messageStack, programName, status, "Unable to compress file.")) {
            setstate(std::ios::badbit);
            ok = false;
        }
    }
    removePipe();
    return ok;
}
