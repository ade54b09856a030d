// Texture file names and the extraction of embedded media.
#include "fbx/detail/FbxMediaDetail.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fbxmedia {

static std::string slashes(std::string path)
{
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Where the last '/' or '\\' of a path is (npos when there is none): one
// pass from the end, as names are asked for many times an import.
static size_t lastSeparator(const std::string& path)
{
    for (size_t at = path.size(); at-- > 0;)
        if (path[at] == '/' || path[at] == '\\') return at;
    return std::string::npos;
}

std::string DirectoryOf(const std::string& path)
{
    size_t at = lastSeparator(path);
    if (at == std::string::npos) return std::string();
    return at == 0 ? std::string("/") : path.substr(0, at);
}

std::string BaseNameOf(const std::string& path)
{
    size_t at = lastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static std::string joinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string ResolveFileName(const std::string& absoluteName, const std::string& relativeName,
                            const std::string& fbxPath)
{
    return MediaSession(fbxPath).resolveFileName(absoluteName, relativeName);
}

// The media folder's name: the FBX file's name without its extension, then ".fbm".
static std::string mediaFolderName(const std::string& fbxPath)
{
    std::string base = BaseNameOf(fbxPath);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    std::string safe = SafeComponent(base);
    return (safe.empty() ? std::string("media") : safe) + ".fbm";
}

MediaSession::MediaSession(const std::string& fbxPath)
    : sessionDir(DirectoryOf(fbxPath)), sessionFolder(mediaFolderName(fbxPath))
{
}

MediaSession::~MediaSession()
{
    for (const auto& folder : openFolders) ::close(folder.second);
}

bool MediaSession::fileExists(const std::string& path)
{
    auto known = knownFiles.find(path);
    if (known != knownFiles.end()) return known->second;
    bool exists = FileExists(path);
    knownFiles.emplace(path, exists);
    return exists;
}

std::string MediaSession::resolveFileName(const std::string& absoluteName, const std::string& relativeName)
{
    auto key = std::make_pair(absoluteName, relativeName);
    auto known = resolvedNames.find(key);
    if (known != resolvedNames.end()) return known->second;
    std::string name;
    const std::string& dir = sessionDir;
    std::string absSlashes = slashes(absoluteName);
    std::string bare = BaseNameOf(!absoluteName.empty() ? absoluteName : relativeName);
    std::string rel = slashes(relativeName);
    std::string relCandidate = rel.empty() || rel[0] == '/' ? rel : joinPath(dir, rel);
    if (fileExists(absoluteName)) name = absoluteName;
    else if (absSlashes != absoluteName && fileExists(absSlashes)) name = absSlashes;
    else if (!relativeName.empty() && fileExists(relCandidate)) name = relCandidate;
    else if (!bare.empty() && fileExists(joinPath(dir, bare))) name = joinPath(dir, bare);
    else if (!absoluteName.empty()) name = absoluteName;
    else if (!relativeName.empty()) name = joinPath(dir, rel);
    resolvedNames.emplace(std::move(key), name);
    return name;
}

std::string SafeComponent(const std::string& name)
{
    std::string base = BaseNameOf(name);
    for (char& c : base)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ':') c = '_';
    if (base.empty() || base == "." || base == "..") return std::string();
    return base;
}

static bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Opens the media folder, creating it when it is missing. A folder that was
// already there (made by someone else in a shared folder such as /tmp, say)
// is used only when it belongs to this user and no one else may write to it:
// another user could otherwise swap or read the files written into it. The
// check is made on the opened folder, so the folder checked is the one used.
static int openMediaFolder(const std::string& dirPath, uid_t user, std::string& error)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // A folder already there (the usual case: the scene was imported
    // before) is opened at once; any failure takes the full way below,
    // which gives the reason.
    bool created = false;
    int dirFd = ::open(dirPath.c_str(), flags);
    if (dirFd < 0) {
        created = ::mkdir(dirPath.c_str(), 0755) == 0;
        if (!created && errno != EEXIST) {
            error = "cannot create \"" + dirPath + "\": " + std::strerror(errno);
            return -1;
        }
        dirFd = ::open(dirPath.c_str(), flags);
    }
    if (dirFd < 0) {
        error = "cannot open \"" + dirPath + "\" as a folder (links are not followed)";
        return -1;
    }
    struct stat st;
    if (::fstat(dirFd, &st) != 0 || st.st_uid != user || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(dirFd);
        error = "the media folder \"" + dirPath + "\" is refused: it " +
                (created ? "changed while it was made" : "belongs to another user or others may write to it");
        return -1;
    }
    return dirFd;
}

// A fresh file in the folder, created exclusively: ".<file>.<n>.tmp".
static int createTemporary(int dirFd, const std::string& file, std::string& tempName)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = "." + file.substr(0, 200) + "." + std::to_string(::getpid()) + "." +
                   std::to_string(++counter) + ".tmp";
        int fd = ::openat(dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// True when the opened file (st its status) is a file of this user's with
// no other name that holds exactly these bytes: importing the same scene
// again then leaves the media it extracted before in place instead of
// writing it anew.
static bool holdsSameBytes(int fd, const struct stat& st, uid_t user, const std::string& bytes)
{
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != user || st.st_size != off_t(bytes.size()))
        return false;
    char buffer[65536];
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || std::memcmp(buffer, bytes.data() + done, size_t(n)) != 0) return false;
        done += size_t(n);
    }
    return true;
}

// The user the media is written for: asked once an import.
uid_t MediaSession::user()
{
    if (!userKnown) sessionUser = ::geteuid();
    userKnown = true;
    return sessionUser;
}

// The media folder at dirPath, opened and checked by openMediaFolder the
// first time this import writes into it and kept open for the files after.
// A refusal is not kept: the next file asks again, as the first did.
int MediaSession::openFolder(const std::string& dirPath, std::string& error)
{
    auto open = openFolders.find(dirPath);
    if (open != openFolders.end()) return open->second;
    int dirFd = openMediaFolder(dirPath, user(), error);
    if (dirFd >= 0) openFolders.emplace(dirPath, dirFd);
    return dirFd;
}

// Writes the file into base/folder under a fresh name and renames it into
// place, so that no existing file is ever written through: an existing
// regular file of that name is replaced (or kept when it holds the same
// bytes), anything else (a link, a folder, a device) is left alone and
// refused. The file is reached through the checked folder's descriptor.
bool MediaSession::writeInto(const std::string& base, const std::string& folder, const std::string& file,
                             const std::string& bytes, std::string& written, std::string& error)
{
    std::string dirPath = joinPath(base.empty() ? std::string(".") : base, folder);
    int dirFd = openFolder(dirPath, error);
    if (dirFd < 0) return false;
    std::string target = joinPath(dirPath, file);
    // The usual case, a file already there, takes one open, and the checks
    // are made on the opened file itself. The open follows no link, never
    // waits (a FIFO) and never takes a terminal; only a regular file is read.
    struct stat st;
    bool exists = false, same = false;
    int old = ::openat(dirFd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old >= 0) {
        exists = ::fstat(old, &st) == 0;
        same = exists && holdsSameBytes(old, st, user(), bytes);
        ::close(old);
    }
    // What cannot be opened for reading (a link, a socket, a file without
    // the right to read it) is told by the entry itself.
    if (!exists && (old >= 0 || errno != ENOENT))
        exists = ::fstatat(dirFd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        error = "cannot write \"" + target + "\": it exists and is not a regular file";
        return false;
    }
    if (same) {
        written = target;
        return true;
    }
    std::string temp;
    int fd = createTemporary(dirFd, file, temp);
    if (fd < 0) {
        error = "cannot write \"" + target + "\": " + std::strerror(errno);
        return false;
    }
    bool ok = writeAll(fd, bytes);
    if (::close(fd) != 0) ok = false;
    if (ok && ::renameat(dirFd, temp.c_str(), dirFd, file.c_str()) != 0) ok = false;
    if (!ok) ::unlinkat(dirFd, temp.c_str(), 0);
    if (!ok) {
        error = "cannot write \"" + target + "\"";
        return false;
    }
    written = target;
    return true;
}

// A folder counts as writable when its mode allows writing and the process
// may write there (a folder marked read-only is left alone even for root).
// Asked once per folder and import: writing the media below it does not
// change the answer.
bool MediaSession::folderWritable(const std::string& dir)
{
    std::string d = dir.empty() ? std::string(".") : dir;
    auto known = writableFolders.find(d);
    if (known != writableFolders.end()) return known->second;
    struct stat st;
    bool writable = ::stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                    (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(d.c_str(), W_OK) == 0;
    writableFolders.emplace(d, writable);
    return writable;
}

std::string ExtractMedia(const std::string& fbxPath, const std::string& fallbackFolder,
                         const std::string& name, const std::string& bytes, std::string& error,
                         bool forceFolder)
{
    return MediaSession(fbxPath).extractMedia(fallbackFolder, name, bytes, error, forceFolder);
}

std::string MediaSession::extractMedia(const std::string& fallbackFolder, const std::string& name,
                                       const std::string& bytes, std::string& error, bool forceFolder)
{
    std::string file = SafeComponent(name);
    if (file.empty()) {
        error = "embedded media without a usable file name";
        return std::string();
    }
    // The file written (or the failed attempt) may be one that a question
    // asked before names: a file found missing may be there now. A file
    // found is still a file: extraction only adds files or replaces one
    // with another.
    for (auto known = knownFiles.begin(); known != knownFiles.end();)
        known = known->second ? std::next(known) : knownFiles.erase(known);
    resolvedNames.clear();
    const std::string& folder = sessionFolder;
    std::string written;
    const std::string& besideInput = sessionDir;
    bool done = !forceFolder && folderWritable(besideInput) &&
                writeInto(besideInput, folder, file, bytes, written, error);
    if (!done) {
        std::string fallback = fallbackFolder;
        if (fallback.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            fallback = tmp && *tmp ? tmp : "/tmp";
        }
        done = writeInto(fallback, folder, file, bytes, written, error);
    }
    if (!done) return std::string();
    // The file is now there, a regular file: the scene asks for it next.
    knownFiles[written] = true;
    return written;
}

} // namespace fbxmedia
