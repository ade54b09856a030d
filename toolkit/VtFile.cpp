/*
 * Answers questions about files by asking the system, takes path text apart and puts it together,
 * and creates, copies and removes files and directories. Access and type tests go through two
 * small wrappers that answer a null path as a failure. The checks with explanations push a
 * specific reason on a message stack and then a line naming the path, and the byte buffer runs
 * them before it opens a file. Path functions work on text alone, except that making a path
 * absolute may ask for the current directory. File stamps compare a recorded modification time
 * with the present one, so update has to run before hasChanged can mean anything.
 */
#include "toolkit/VtFile.h"

#include "toolkit/VtMessage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// access(2) judges by the real user and group, not the effective ones, so in a set-user-ID program
// the answer can differ from what open would do.
bool accessOk(const VtStr& path, int mode)
{
    return !path.isNull() && ::access(path.c_str(), mode) == 0;
}

// st is filled only when the answer is true, so callers test the result before they look at
// st_mode. Without followLinks the data describes the link itself instead of its target.
bool statOk(const VtStr& path, struct stat& st, bool followLinks = true)
{
    if (path.isNull()) return false;
    int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    return rc == 0;
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The end of the part of the path that the base and directory names look
// at (one trailing separator ignored), and the separator they use: '/'
// unless that part holds none.
void pathParts(const VtStr& path, int* end, char* separator)
{
    // "a/b/" gives end 3 and '/', so the final separator takes no part in the search. "a\b" holds
    // no '/' and gives '\', while "a\b/c" gives '/' and its backslash counts as an ordinary
    // character. For "/" the end is 0.
    int n = path.length();
    *end = (n > 0 && isSeparator(path.c_str()[n - 1])) ? n - 1 : n;
    *separator = *end > 0 && std::memchr(path.c_str(), '/', size_t(*end)) ? '/' : '\\';
}

// Index of the last separator before end, -1 when there is none.
int lastSeparator(const VtStr& path, int end, char separator)
{
    const char* s = path.c_str();
    for (int i = end - 1; i >= 0; --i)
        if (s[i] == separator) return i;
    return -1;
}

bool startsWithSlash(const VtStr& path)
{
    return !path.isNull() && path.length() > 0 && path.c_str()[0] == '/';
}

bool endsWithSlash(const VtStr& text)
{
    return text.length() > 0 && text.lastChar() == '/';
}

void report(VtMessageStack* stack, const VtStr& text)
{
    VtError(stack, text);
}

// write(2) until everything is written or an error other than EINTR.
bool writeAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        // write may take fewer bytes than asked for, so the loop moves data on by what was taken
        // and tries again with the rest.
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

const char* VtTempDirectory()
{
    return "/var/tmp";
}

// Access tests -------------------------------------------------------------

bool VtPathExists(const VtStr& path) { return accessOk(path, F_OK); }
bool VtPathIsReadable(const VtStr& path) { return accessOk(path, R_OK); }
bool VtPathIsWritable(const VtStr& path) { return accessOk(path, W_OK); }
bool VtPathIsExecutable(const VtStr& path) { return accessOk(path, X_OK); }

// With tryCompressed, "data.txt" counts as existing when only "data.txt.gz" or "data.txt.Z" is
// there.
bool VtFileExists(const VtStr& path, bool tryCompressed)
{
    return VtPathExists(tryCompressed ? VtFindCompressedFile(path) : path);
}

bool VtFileIsReadable(const VtStr& path, bool tryCompressed)
{
    return VtPathIsReadable(tryCompressed ? VtFindCompressedFile(path) : path);
}

bool VtFileIsWritable(const VtStr& path, bool tryCompressed)
{
    return VtPathIsWritable(tryCompressed ? VtFindCompressedFile(path) : path);
}

// The plain file wins over ".gz", and ".gz" over ".Z". When none exists the path comes back
// unchanged, so a caller's later test or open fails on the name it asked for.
VtStr VtFindCompressedFile(const VtStr& path)
{
    if (path.isNull() || VtPathExists(path)) return path;
    VtStr gz = path + ".gz";
    if (VtPathExists(gz)) return gz;
    VtStr z = path + ".Z";
    if (VtPathExists(z)) return z;
    return path;
}

// File types ---------------------------------------------------------------

bool VtIsDirectory(const VtStr& path, bool followLinks)
{
    // With followLinks false, a link that points to a directory is not a directory.
    struct stat st;
    return statOk(path, st, followLinks) && S_ISDIR(st.st_mode);
}

bool VtIsSymbolicLink(const VtStr& path)
{
    struct stat st;
    // This needs lstat: stat would follow the link and could not report S_ISLNK.
    return statOk(path, st, false) && S_ISLNK(st.st_mode);
}

bool VtIsNamedPipe(const VtStr& path)
{
    struct stat st;
    return statOk(path, st) && S_ISFIFO(st.st_mode);
}

bool VtIsExecutableFile(const VtStr& path)
{
    struct stat st;
    // Looks at the owner's execute bit, whoever is asking; it does not say that the current user
    // may run the file.
    return statOk(path, st) && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

bool VtHasFileOrDirectoryBit(const VtStr& path)
{
    struct stat st;
    // A test of bits, not of the type as S_ISREG makes it. On Linux sockets and block devices
    // share one of these bits and answer true as well, while named pipes and character devices
    // answer false.
    return statOk(path, st) && (st.st_mode & (S_IFREG | S_IFDIR)) != 0;
}

// 0 stands both for an empty file and for one that cannot be examined.
long VtFileSize(const VtStr& path)
{
    struct stat st;
    return statOk(path, st) ? long(st.st_size) : 0;
}

// The file is opened and not just examined, so one that exists but cannot be read gives 0, the
// same as a missing one.
long VtFileModificationTime(const VtStr& path, bool tryCompressed)
{
    VtStr p = tryCompressed ? VtFindCompressedFile(path) : path;
    if (p.isNull()) return 0;
    // O_NONBLOCK: a named pipe must not stall the question.
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    long t = ::fstat(fd, &st) == 0 ? long(st.st_mtime) : 0;
    ::close(fd);
    return t;
}

// Checks with explanations ---------------------------------------------------

bool VtCheckReadable(const VtStr& path, VtMessageStack* stack)
{
    if (path.isNull()) {
        report(stack, "File does not exist.");
        return false;
    }
    const char* p = path.c_str();
    int fd = ::open(p, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening a directory with O_RDONLY succeeds, so a good descriptor alone does not prove a
    // readable file; fstat on it sorts directories out.
    if (fd >= 0) {
        struct stat st;
        bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        ::close(fd);
        if (!dir) return true;
        report(stack, path + " is a directory.");
        return false;
    }
    // The open failed. The tests from here on only look for the reason to report, from a missing
    // file through permissions to a directory.
    if (!VtPathExists(path)) {
        report(stack, "File does not exist.");
        VtErrorF(stack, "Unable to open \"%s\".", p);
        return false;
    }
    if (!VtPathIsReadable(path))
        report(stack, "Insufficient access to read file.  Check permissions.");
    else if (VtIsDirectory(path))
        report(stack, "File is a directory.");
    else
        return true; // readable by access(2) though the open failed
    VtErrorF(stack, "Unable to read \"%s\".", p);
    return false;
}

bool VtCheckReadable(const VtStr& path)
{
    return VtCheckReadable(path, &vtMessages);
}

// An existing path must be a writable non-directory. For a missing one the parent directory
// decides, since that is where the file would be created. Nothing is created or opened here.
bool VtCheckWritable(const VtStr& path, VtMessageStack* stack)
{
    if (path.isNull()) {
        report(stack, "Unable to determine the directory for \"\".");
        report(stack, "File \"\" is unwritable.");
        return false;
    }
    if (VtPathExists(path)) {
        if (VtIsDirectory(path))
            report(stack, "File is a directory.");
        else if (VtPathIsWritable(path))
            return true;
        else
            report(stack, "Insufficient access to write to existing file.  Check permissions.");
    } else {
        // A bare name has no directory part to test, so it is joined to the current directory:
        // "out.txt" in "/home" becomes "/home/out.txt", and "/home" is tested. A path that holds a
        // '/' is used as it is. If getcwd fails, full stays bare and the directory below comes out
        // null.
        VtStr full = path;
        if (!path.findChar('/')) {
            char cwd[4096];
            if (::getcwd(cwd, sizeof cwd)) full = VtJoinPath(cwd, path);
        }
        VtStr dir = VtPathDirName(full);
        if (dir.isNull() || dir.length() == 0) {
            VtErrorF(stack, "Unable to determine the directory for \"%s\".", full.c_str());
        } else if (VtIsDirectory(dir)) {
            if (VtPathIsWritable(dir)) return true;
            VtErrorF(stack, "Insufficient access to create file in \"%s\".  Check permissions.",
                     dir.c_str());
        } else {
            // Missing, or something that is not a directory: nothing can be
            // created below it.
            VtErrorF(stack, "Parent directory \"%s\" does not exist.", dir.c_str());
        }
    }
    VtErrorF(stack, "File \"%s\" is unwritable.", path.c_str());
    return false;
}

bool VtCheckWritable(const VtStr& path)
{
    return VtCheckWritable(path, &vtMessages);
}

bool VtFileReadable(const VtStr& path, VtMessageStack* stack) { return VtCheckReadable(path, stack); }
bool VtFileWritable(const VtStr& path, VtMessageStack* stack) { return VtCheckWritable(path, stack); }
bool VtCanWrite(const VtStr& path) { return VtPathIsWritable(path); }
// On a directory, execute permission means the right to search it, which chdir needs.
bool VtCanEnter(const VtStr& path) { return VtPathIsExecutable(path); }

// Path text ------------------------------------------------------------------

VtStr VtPathBaseName(const VtStr& path)
{
    if (path.isNull() || path.length() == 0) return VtStr();
    int end;
    char sep;
    pathParts(path, &end, &sep);
    int pos = lastSeparator(path, end, sep);
    // Without a separator to cut at, the text comes back whole: "file" gives "file" and "/" gives
    // "/".
    if (pos < 0) return path;
    // For "/a/b/" the end is 4 and pos is 2, so 4 - 2 - 1 = 1 character is taken: "b".
    return VtStr(path.c_str() + pos + 1, end - pos - 1);
}

VtStr VtPathDirName(const VtStr& path)
{
    if (path.isNull() || path.length() == 0) return VtStr();
    int end;
    char sep;
    pathParts(path, &end, &sep);
    int pos = lastSeparator(path, end, sep);
    // Null means that the path has no directory part, as for "file" and also for "/". Callers such
    // as resolvePath and VtMakeDirectories end their recursion on it, so it must stay distinct
    // from the "/" that "/file" gives.
    if (pos < 0) return VtStr();
    if (pos == 0) return VtStr("/");
    return VtStr(path.c_str(), pos);
}

void VtSplitPath(const VtStr& path, VtStr* directory, VtStr* name, VtStr* extension)
{
    // Each output may be null, and those given are cleared first, so a part that the path lacks
    // does not keep the caller's old text.
    if (directory) directory->clear();
    if (name) name->clear();
    if (extension) extension->clear();
    if (path.isNull()) return;
    VtStr dir = VtPathDirName(path);
    if (directory) *directory = dir;
    VtStr rest = path;
    rest.detach();
    // "/a/b.txt" loses "/a" and leaves "/b.txt", whose slash is dropped next. With the directory
    // "/" the slash goes here already.
    if (!dir.isNull()) rest.removeFirst(dir.c_str());
    if (rest.length() > 0 && rest.c_str()[0] == '/') rest.erase(0, 1);
    int dot;
    // The split is at the last dot: "x.tar.gz" gives the name "x.tar" and the extension "gz". The
    // dot itself belongs to neither.
    if (rest.findLastChar('.', &dot)) {
        if (name) *name = VtStr(rest.c_str(), dot);
        if (extension) *extension = VtStr(rest.c_str() + dot + 1);
    } else if (rest.length() > 0) {
        if (name) *name = rest;
    }
}

// The name is appended even when it is absolute: "/a" and "/b" give "/a//b". A null or empty
// directory becomes "/", so the result then starts at the root and not in the current directory.
VtStr VtJoinPath(const VtStr& directory, const VtStr& name)
{
    VtStr result = directory.isNull() ? VtStr("") : directory;
    if (!endsWithSlash(result)) result = result + "/";
    if (!name.isNull()) result = result + name;
    return result;
}

VtStr VtMakeFilePath(const VtStr& directory, const VtStr& name, const VtStr& extension)
{
    VtStr file = name.isNull() ? VtStr("") : name;
    // The dot is added whether or not there is an extension: "b" with a null extension ends in
    // "b.".
    file = file + ".";
    if (!extension.isNull()) file = file + extension;
    return VtJoinPath(directory, file);
}

VtStr VtPathWithTrailingSlash(const VtStr& path)
{
    if (path.isNull()) return path;
    if (endsWithSlash(path)) return path;
    return path + "/";
}

bool VtPathIsAbsolute(const VtStr& path)
{
    return startsWithSlash(path);
}

namespace {

// "." and ".." of an absolute candidate, resolved from the right.
VtStr resolvePath(const VtStr& candidate)
{
    // Each call settles the last component and leaves the rest to a call on the directory part.
    // "/a/./b/../c" keeps "c" and resolves "/a/./b/..", whose parent "/a/b" is cut to "/a", giving
    // "/a/c". Only text is used, so where a component is a symbolic link, ".." may lead elsewhere
    // than the system would go.
    if (candidate == "/") return candidate;
    VtStr name = VtPathBaseName(candidate);
    VtStr dir = VtPathDirName(candidate);
    // Ends the recursion for a relative base: base "b" and path "x" give "b/x", which stays
    // relative.
    if (dir.isNull()) return name;
    if (name == ".") return resolvePath(dir);
    if (name == "..") {
        // The part before ".." is resolved before a component is cut, because it may end in ".."
        // itself: "/a/b/../.." first becomes "/a" and then "/". Going up from the root stays at
        // the root.
        VtStr parent = resolvePath(dir);
        if (parent == "/") return parent;
        VtStr up = VtPathDirName(parent);
        return up.isNull() ? VtStr("/") : up;
    }
    // Joining to "/" in the general way below would give two slashes.
    if (dir == "/") return "/" + name;
    return resolvePath(dir) + "/" + name;
}

} // namespace

VtStr VtAbsolutePath(const VtStr& path, const VtStr& base, VtMessageStack* stack)
{
    if (path.isNull()) return VtStr();
    // Remembered so that an error pushed during this call can be told from one that was already on
    // top.
    VtMessage* topBefore = stack ? stack->top() : nullptr;
    // A null base asks for the current directory even when path is absolute. With a null stack as
    // well, a failure there ends the process, and this holds for the form that takes only a path.
    VtStr b = base.isNull() ? VtCurrentDirectory(stack) : base;
    if (b.isNull()) {
        if (stack && stack->topIsError())
            VtErrorF(stack, "Unable to determine absolute path for \"%s\".", path.c_str());
        return VtStr();
    }
    VtStr candidate = startsWithSlash(path) ? path : b + "/" + path;
    VtStr result = resolvePath(candidate);
    // Only an error of this call makes the result null; one that the caller
    // left on the stack does not.
    if (stack && stack->top() != topBefore && stack->topIsError()) return VtStr();
    return result;
}

VtStr VtAbsolutePath(const VtStr& path, VtMessageStack* stack)
{
    return VtAbsolutePath(path, VtStr(), stack);
}

VtStr VtAbsolutePath(const VtStr& path)
{
    return VtAbsolutePath(path, VtStr(), nullptr);
}

// With a stack, failure is an error message and a null result. Without one, the text goes to
// stderr and the process exits with status 1, so callers of the form without arguments never see a
// failure.
VtStr VtCurrentDirectory(VtMessageStack* stack)
{
    static const char* const failure = "Could not get absolute path of current working directory.\n";
    char buffer[4096];
    // Linux can answer a path that starts with "(unreachable)" when the directory lies outside the
    // process's root; the test for '/' turns that into a failure.
    if (::getcwd(buffer, sizeof buffer) && buffer[0] == '/') return VtStr(buffer);
    if (stack) {
        stack->pushError(failure);
        return VtStr();
    }
    std::cerr << failure;
    std::cerr.flush();
    std::exit(1);
}

VtStr VtCurrentDirectory()
{
    return VtCurrentDirectory(nullptr);
}

bool VtChangeDirectory(const VtStr& path)
{
    return !path.isNull() && ::chdir(path.c_str()) == 0;
}

// Directories and files ------------------------------------------------------

VtMakeDirectoryResult VtMakeDirectory(const VtStr& path)
{
    // Codes: 0 created, 1 the name is already taken, by a directory or by anything else, 2 no
    // permission, 3 another error. Only 3 carries a message. Missing parents are not created and
    // end as 3.
    VtMakeDirectoryResult result{0, VtStr()};
    if (::mkdir(path.isNull() ? "" : path.c_str(), 0777) == 0) return result;
    int e = errno;
    if (e == EEXIST)
        result.code = 1;
    else if (e == EACCES || e == EPERM)
        result.code = 2;
    else {
        result.code = 3;
        result.message = std::strerror(e);
    }
    return result;
}

// Creates missing parents first: for "/a/b/c" with only "/a" present, the calls go down to "/a",
// which answers true, and then make "/a/b" and "/a/b/c". If a parent fails, its message is the one
// the caller gets. Directories made before a failure are left in place.
bool VtMakeDirectories(const VtStr& path, VtStr* message)
{
    if (path.isNull() || path.length() == 0) return false;
    if (VtPathExists(path)) {
        if (VtIsDirectory(path)) return true;
        if (message) *message = path + " already exists, but is not a directory.";
        return false;
    }
    VtStr parent = VtPathDirName(path);
    if (!parent.isNull() && parent.length() > 0 && !VtMakeDirectories(parent, message))
        return false;
    // A failed mkdir does not decide the result; the directory test at the end does. The message
    // can therefore be set although the answer is true, and it has meaning only when the answer is
    // false.
    if (::mkdir(path.c_str(), 0777) != 0 && message) {
        int e = errno;
        if (e == EACCES)
            *message = (parent.isNull() ? VtStr(".") : parent) + " is not writable.";
        else if (e == EEXIST)
            *message = path + " already exists.";
        else
            *message = path + " " + std::strerror(e);
    }
    // Somebody else may have created it meanwhile: that is success too.
    return VtIsDirectory(path);
}

bool VtRemoveDirectory(const VtStr& path)
{
    return !path.isNull() && ::rmdir(path.c_str()) == 0;
}

bool VtRemoveFile(const VtStr& path)
{
    return !path.isNull() && ::unlink(path.c_str()) == 0;
}

bool VtMakeSymbolicLink(const VtStr& target, const VtStr& linkName)
{
    // The target is stored as text and need not exist; a relative one is later read from the
    // link's own directory.
    return !target.isNull() && !linkName.isNull() && ::symlink(target.c_str(), linkName.c_str()) == 0;
}

bool VtCopyFile(const VtStr& source, const VtStr& destination, VtMessageStack* stack)
{
    if (source.isNull() || destination.isNull()) {
        report(stack, "Couldn't open " + (source.isNull() ? VtStr("") : source));
        return false;
    }
    // Truncating the destination first would destroy a source that is the
    // same file (a texture that already sits in the target folder).
    struct stat src, dst;
    if (::stat(source.c_str(), &src) == 0 && ::stat(destination.c_str(), &dst) == 0 &&
        src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)
        return true;

    // The source is opened before the destination is truncated, so an unreadable source leaves an
    // existing destination as it was.
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        report(stack, "Couldn't open " + source);
        return false;
    }
    // The mode applies only to a newly created file and is narrowed by the umask; an existing
    // destination keeps its own. The source's permissions are not carried over.
    int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        report(stack, "Couldn't create " + destination);
        ::close(in);
        return false;
    }
    const size_t blockSize = 65536;
    char* block = static_cast<char*>(std::malloc(blockSize));
    bool ok = block != nullptr;
    while (ok) {
        ssize_t n = ::read(in, block, blockSize);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            report(stack, "Error reading from " + source + ".");
            ok = false;
        } else if (n == 0) {
            break;
        } else if (!writeAll(out, block, size_t(n))) {
            report(stack, "Error writing to " + destination + ".");
            ok = false;
        }
    }
    std::free(block);
    ::close(in);
    // Some file systems report a failed write only on close. The test of ok prevents a second
    // message after an error that was already reported.
    if (::close(out) != 0 && ok) {
        report(stack, "Error writing to " + destination + ".");
        ok = false;
    }
    return ok;
}

// Sets the modification time to now and leaves the access time alone. A missing file is not
// created; the answer is then false.
bool VtTouchFile(const VtStr& path)
{
    if (path.isNull()) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = 0;
    times[1].tv_nsec = UTIME_NOW;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool VtRemovePermission(const VtStr& path, mode_t bits)
{
    struct stat st;
    if (!statOk(path, st)) {
        std::cerr << "Unable to stat file " << (path.isNull() ? "" : path.c_str()) << "\n";
        return false;
    }
    // The mask 07777 drops the file type from st_mode and keeps the permission and set-ID bits.
    // Removing S_IWUSR (0200) from 0644 leaves 0444.
    if (::chmod(path.c_str(), (st.st_mode & 07777) & ~bits) != 0) {
        std::cerr << "Unable to remove permission\n";
        return false;
    }
    return true;
}

// Only the owner's bit is removed here and in the next function; group and others keep theirs.
bool VtRemoveReadPermission(const VtStr& path) { return VtRemovePermission(path, S_IRUSR); }
bool VtRemoveWritePermission(const VtStr& path) { return VtRemovePermission(path, S_IWUSR); }

FILE* VtFOpen(const char* path, const char* mode)
{
    return std::fopen(path, mode);
}

// Entries of PATH are tried from left to right and the first match wins. Null means that PATH is
// unset, the name is null or nothing matched.
VtStr VtFindExecutableOnPath(const VtStr& name)
{
    const char* path = std::getenv("PATH");
    if (!path || name.isNull()) return VtStr();
    const char* part = path;
    while (true) {
        const char* colon = std::strchr(part, ':');
        int n = colon ? int(colon - part) : int(std::strlen(part));
        // An empty entry names no directory.
        if (n > 0) {
            VtStr candidate = VtStr(part, n) + "/" + name;
            // The second test passes over directories, which often carry execute bits too.
            if (VtPathExists(candidate) && VtIsExecutableFile(candidate)) return candidate;
        }
        if (!colon) break;
        part = colon + 1;
    }
    return VtStr();
}

// Byte buffers -------------------------------------------------------------

VtByteBuffer::VtByteBuffer() : start(nullptr), end(nullptr) {}

// The buffer owns the malloc block at start; end only marks where the content stops.
VtByteBuffer::~VtByteBuffer()
{
    std::free(start);
}

// The file is read into a new block, and the old content is replaced only after everything has
// arrived, so a failed read leaves the buffer unchanged.
bool VtByteBuffer::readFile(const char* path)
{
    if (!path || !VtCheckReadable(path, &vtMessages)) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        VtGlobalError("Unable to open file.");
        return false;
    }
    long size = -1;
    // The size comes from seeking to the end, so something that cannot seek, such as a pipe, is
    // refused.
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        VtGlobalError("Unable to read file.");
        return false;
    }
    // The extra byte keeps the request above zero for an empty file, where malloc(0) might answer
    // null and look like a failure. It is not filled and lies outside the content.
    unsigned char* data = static_cast<unsigned char*>(std::malloc(size_t(size) + 1));
    if (!data) {
        std::fclose(f);
        VtGlobalError("Unable to read file.");
        return false;
    }
    size_t got = std::fread(data, 1, size_t(size), f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    // A short read would make uninitialised bytes content.
    if (got != size_t(size) || failed) {
        std::free(data);
        VtGlobalError("Unable to read file.");
        return false;
    }
    std::free(start);
    start = data;
    end = data + size;
    return true;
}

bool VtByteBuffer::writeFile(const char* path)
{
    if (!path || !VtCheckWritable(path, &vtMessages)) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        VtGlobalError("Unable to create file.");
        return false;
    }
    size_t n = size_t(end - start);
    // An empty buffer may have a null start, so fwrite is skipped; the result is an empty file.
    bool ok = n == 0 || std::fwrite(start, 1, n, f) == n;
    // stdio may hold the last bytes until fclose, so a write error can first show up here.
    if (std::fclose(f) != 0) ok = false;
    // A file cut short by a full disk must not pass for a saved one.
    if (!ok) VtGlobalError("Unable to write file.");
    return ok;
}

// Makes room for n bytes at the cursor. What lies before the cursor is kept, what lies after it is
// dropped: a cursor at offset 10 and n = 6 give a block of 16 with the first 10 bytes copied. The
// cursor must be null or point into this buffer. It is moved to the same offset in the new block,
// while other pointers into the old one become invalid. The new bytes are uninitialised.
void VtByteBuffer::grow(unsigned char*& cursor, unsigned n)
{
    size_t keep = cursor && start ? size_t(cursor - start) : 0;
    size_t total = keep + n;
    unsigned char* data = static_cast<unsigned char*>(std::malloc(total ? total : 1));
    if (!data) {
        std::cerr << "Out of memory growing a byte buffer.\n";
        std::abort();
    }
    if (keep) std::memcpy(data, start, keep);
    std::free(start);
    start = data;
    end = data + total;
    cursor = data + keep;
}

// File stamps ----------------------------------------------------------------

long VtFileStamp::update(bool tryCompressed)
{
    modificationTime = VtFileModificationTime(path, tryCompressed);
    return modificationTime;
}

// Does not record the new time, so it goes on answering true until update is called.
bool VtFileStamp::hasChanged(bool tryCompressed) const
{
    if (path.isNull()) return false;
    // Any difference counts, an older time included. A file that has vanished gives 0 and so
    // differs from a recorded time. Times are whole seconds: two writes within the same second
    // look alike.
    return VtFileModificationTime(path, tryCompressed) != modificationTime;
}
