// Saving through temporary files and the checks on copied images.
#include "converter/SaveFileDetail.h"

#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes each output under a temporary name and renames it over the final path only when the write
// succeeded, so a failed save leaves an earlier file as it was. Copies take the same path, with
// the copy as the write step. Success is judged partly from the shared vtMessages stack: a
// function remembers its top record first and later looks only at what came after it.
SavedFileObserver savedFileObserver = nullptr;

VtStr TemporaryPath(const VtStr& finalPath)
{
    static int counter = 0;
    VtStr directory = VtPathDirName(finalPath);
    VtStr name = VtPathBaseName(finalPath);
    VtStr path;
    // The temporary stays in the target's directory because rename cannot cross file systems.
    // Directory "out", name "a.mdl", process 4242 and a first call give
    // "out/.fenwix-4242-1-a.mdl".
    path.format("%s%s.fenwix-%ld-%d-%s", directory.isNull() ? "" : directory.c_str(),
                directory.isNull() ? "" : "/", long(::getpid()), ++counter, name.isNull() ? "" : name.c_str());
    return path;
}

bool SameFile(const VtStr& a, const VtStr& b)
{
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

VtStr CanonicalPath(const VtStr& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return VtStr();
    VtStr result(resolved);
    std::free(resolved);
    return result;
}

}  // namespace

bool SaveThroughTemporary(const VtStr& finalPath, const std::function<bool(const VtStr& path)>& write)
{
    if (finalPath.isNull() || finalPath.length() == 0) {
        VtGlobalError("Unable to save a file without a name.");
        return false;
    }
    VtStr temporary = TemporaryPath(finalPath);
    ::unlink(temporary.c_str());
    const auto started = std::chrono::steady_clock::now();
    VtMessage* before = vtMessages.top();
    // A writer that returns true still fails if it left a new error on top; an error already there
    // before the write does not count.
    bool ok = write(temporary) && !(vtMessages.top() != before && vtMessages.topIsError());
    if (ok && std::rename(temporary.c_str(), finalPath.c_str()) != 0) {
        VtGlobalErrorF("Unable to move the new file into place as \"%s\": %s.", finalPath.c_str(),
                       std::strerror(errno));
        ok = false;
    } else if (!ok) {
        VtGlobalErrorF("Unable to write \"%s\".", finalPath.c_str());
    }
    if (!ok) ::unlink(temporary.c_str());
    // Failed saves are reported too, but not one refused for its empty name.
    if (savedFileObserver)
        savedFileObserver(finalPath, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return ok;
}

void SetSavedFileObserver(SavedFileObserver observer)
{
    savedFileObserver = observer;
}

bool CopyFileThroughTemporary(const VtStr& source, const VtStr& destination)
{
    // Source and destination may be one file through a link. A destination that does not exist yet
    // fails stat and so is copied.
    if (SameFile(source, destination)) return true;
    return SaveThroughTemporary(destination, [&](const VtStr& path) {
        return VtCopyFile(source, path, &vtMessages);
    });
}

bool PathStaysInside(const VtStr& directory, const VtStr& root)
{
    VtStr dir = CanonicalPath(directory);
    VtStr top = CanonicalPath(root);
    if (dir.isNull() || top.isNull()) return false;
    if (dir == top) return true;
    // The closing slash keeps "/out/ab" from passing as inside "/out/a".
    VtStr prefix = top == "/" ? top : top + "/";
    return dir.length() > prefix.length() && std::strncmp(dir.c_str(), prefix.c_str(), prefix.length()) == 0;
}

bool IsReadableRegularFile(const VtStr& path)
{
    VtMessage* before = vtMessages.top();
    if (!VtFileReadable(path, &vtMessages)) {
        if (vtMessages.top() == before) VtGlobalErrorF("Unable to read \"%s\".", path.c_str());
        DemoteMessagesSince(before);
        return false;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        VtGlobalWarningF("\"%s\" is not a regular file; it is not copied.", path.c_str());
        return false;
    }
    return true;
}

void DemoteMessagesSince(const VtMessage* before)
{
    // A null record demotes the whole stack.
    for (VtMessage* m = vtMessages.top(); m && m != before; m = m->next()) m->setWarning();
}
