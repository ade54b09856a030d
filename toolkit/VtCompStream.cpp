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
    : pipeNumber(vtCompIFStreamCount++), compressed(false), stack_(&vtMessages), child_(-1)
{
}

VtCompIFStream::~VtCompIFStream()
{
    // Closing our end first makes a decompressor that still writes end at
    // once (SIGPIPE) instead of decompressing the rest for nobody.
    if (is_open()) std::ifstream::close();
    if (child_ > 0) VtWaitProgram(child_);
    child_ = -1;
    removePipe();
}

void VtCompIFStream::removePipe()
{
    removePipeFiles(pipePath, pipeDir_, fifoMadeIn(pipeDir_));
}

bool VtCompIFStream::canOpen(const VtStr& path, VtMessageStack* stack)
{
    return VtCheckReadable(VtFindCompressedFile(path), stack);
}

std::ios::iostate VtCompIFStream::open(const VtStr& path, VtMessageStack* stack,
                                       std::ios::openmode mode)
{
    if (is_open() || child_ > 0) close();
    stack_ = stack ? stack : &vtMessages;
    clear();
    VtStr chosen = path;
    VtStr extension;
    if (!VtCompressionExtension(chosen, &extension)) {
        chosen = VtFindCompressedFile(path);
        VtCompressionExtension(chosen, &extension);
    }
    compressed = !extension.isNull();
    if (compressed && VtPathExists(chosen)) return openCompressed(chosen, extension, mode);
    if (!VtCheckReadable(path, stack_)) {
        setstate(std::ios::failbit);
        return rdstate();
    }
    std::ifstream::open(chosen.c_str(), mode | std::ios::in);
    if (is_open())
        clear();
    else
        setstate(std::ios::failbit);
    return rdstate();
}

std::ios::iostate VtCompIFStream::openCompressed(const VtStr& path, const VtStr& extension,
                                                 std::ios::openmode mode)
{
    if (!VtCheckReadable(path, stack_)) {
        setstate(std::ios::failbit);
        return rdstate();
    }
    PipeFiles pipe;
    bool made = createPipe("compifstream", pipeNumber, pipe, stack_);
    pipePath = pipe.path;
    pipeDir_ = pipe.dir;
    if (!made) {
        setstate(std::ios::failbit);
        return rdstate();
    }
    const Program* program = programFor(extension);
    VtStr programPath;
    if (!program) {
        VtErrorF(stack_, "Unknown compression extension '%s'.", extension.c_str());
    } else if (!VtProgramInPath(program->reader, &programPath)) {
        VtErrorF(stack_,
                 "Cannot find command '%s' to uncompress\n'%s'.\nThis command needs to be in your path.",
                 program->reader, path.c_str());
    } else {
        program_ = program->reader;
        int holder = openHolder(pipePath);
        VtStr argument = programArgument(path);
        const char* argv[] = {program->reader, program->readerOption, argument.c_str(), nullptr};
        VtChildStream streams[] = {{1, pipePath.c_str(), O_WRONLY, 0},
                                   {0, "/dev/null", O_RDONLY, 0}};
        int error = 0;
        child_ = holder < 0 ? -1 : VtStartProgram(programPath.c_str(), argv, streams, 2, &error);
        if (holder < 0) error = errno;
        if (child_ > 0) {
            std::ifstream::open(pipePath.c_str(), mode | std::ios::in);
            ::close(holder);
            if (is_open()) {
                clear();
                return rdstate();
            }
            setstate(std::ios::failbit);
            return rdstate();
        }
        if (holder >= 0) ::close(holder);
        VtError(stack_, std::strerror(error));
        VtError(stack_, "Unable to decompress file.");
    }
    setstate(std::ios::failbit);
    return rdstate();
}

bool VtCompIFStream::close()
{
    bool ok = true;
    if (child_ > 0) {
        // Read what is left, so that the decompressor can finish and its
        // status tells whether the whole file was sound.
        if (is_open()) {
            char buffer[1024];
            while (rdbuf()->sgetn(buffer, sizeof buffer) > 0) {
            }
        }
        if (is_open()) std::ifstream::close();
        int status = VtWaitProgram(child_);
        child_ = -1;
        if (!reportStatus(stack_, program_, status, "Unable to decompress file.")) {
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

VtCompOFStream::VtCompOFStream() : pipeNumber(vtCompOFStreamCount++), stack_(&vtMessages), child_(-1) {}

VtCompOFStream::~VtCompOFStream()
{
    if (is_open()) std::ofstream::close();
    if (child_ > 0) VtWaitProgram(child_);
    child_ = -1;
    removePipe();
}

void VtCompOFStream::removePipe()
{
    removePipeFiles(pipePath, pipeDir_, fifoMadeIn(pipeDir_));
}

std::ios::iostate VtCompOFStream::open(const VtStr& path, VtMessageStack* stack,
                                       std::ios::openmode mode)
{
    if (is_open() || child_ > 0) close();
    stack_ = stack ? stack : &vtMessages;
    clear();
    VtStr extension;
    if (VtCompressionExtension(path, &extension)) return openCompressed(path, extension, mode);
    if (!VtCheckWritable(path, stack_)) {
        setstate(std::ios::failbit);
        return rdstate();
    }
    std::ofstream::open(path.c_str(), mode | std::ios::out);
    if (is_open())
        clear();
    else
        setstate(std::ios::failbit);
    return rdstate();
}

std::ios::iostate VtCompOFStream::openCompressed(const VtStr& path, const VtStr& extension,
                                                 std::ios::openmode mode)
{
    if (!VtCheckWritable(path, stack_)) {
        setstate(std::ios::failbit);
        return rdstate();
    }
    PipeFiles pipe;
    bool made = createPipe("compofstream", pipeNumber, pipe, stack_);
    pipePath = pipe.path;
    pipeDir_ = pipe.dir;
    if (!made) {
        setstate(std::ios::failbit);
        return rdstate();
    }
    const Program* program = programFor(extension);
    VtStr programPath;
    if (!program) {
        VtErrorF(stack_, "Unknown compression extension '%s'.", extension.c_str());
    } else if (!VtProgramInPath(program->writer, &programPath)) {
        VtErrorF(stack_,
                 "Cannot find command '%s' to compress\n'%s'.\nThis command needs to be in your path.",
                 program->writer, path.c_str());
    } else {
        program_ = program->writer;
        ignoreSigpipe();
        int holder = openHolder(pipePath);
        const char* argv[] = {program->writer, program->writerOption, nullptr};
        // Created like a shell's output redirection: 0666 less the umask.
        VtChildStream streams[] = {{0, pipePath.c_str(), O_RDONLY, 0},
                                   {1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666}};
        int error = 0;
        child_ = holder < 0 ? -1 : VtStartProgram(programPath.c_str(), argv, streams, 2, &error);
        if (holder < 0) error = errno;
        if (child_ > 0) {
            std::ofstream::open(pipePath.c_str(), mode | std::ios::out);
            ::close(holder);
            if (is_open()) {
                clear();
                return rdstate();
            }
            setstate(std::ios::failbit);
            return rdstate();
        }
        if (holder >= 0) ::close(holder);
        VtError(stack_, std::strerror(error));
    }
    setstate(std::ios::failbit);
    return rdstate();
}

bool VtCompOFStream::close()
{
    if (is_open()) std::ofstream::close(); // flushes; a failed flush sets failbit
    bool ok = !fail();
    if (child_ > 0) {
        int status = VtWaitProgram(child_);
        child_ = -1;
        if (!reportStatus(stack_, program_, status, "Unable to compress file.")) {
            setstate(std::ios::badbit);
            ok = false;
        }
    }
    removePipe();
    return ok;
}
