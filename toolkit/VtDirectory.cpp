/*
 * Lists directories, searches trees for matching names and removes whole trees, all through POSIX
 * calls. A listing reads the names, filters them by kind and pattern while collecting their stats
 * in a parallel array, then sorts both arrays by one permutation. The recursive search follows
 * links to directories and carries a chain of the directories it is inside, so that loops end. The
 * removal works with open descriptors instead of paths below its root and empties a directory
 * before deleting it.
 */
#include "toolkit/VtDirectory.h"

#include "toolkit/VtFile.h"
#include "toolkit/VtStrUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// These two entries must be left out, or the recursive walks would enter the directory itself and
// its parent.
bool isDotOrDotDot(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// The names of a directory in the order read; the array grows by 50.
void readNames(VtDArray<VtStr>& names, const VtStr& directory)
{
    // Emptied before the checks, so a null or unreadable directory gives an empty list and not the
    // caller's old contents.
    names.setLength(0);
    if (directory.isNull()) return;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return;
    int count = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        if (isDotOrDotDot(entry->d_name)) continue;
        if (count == names.count()) names.setLength(count + 50);
        names[count++] = entry->d_name;
    }
    ::closedir(dir);
    // Cuts off the unused slots: 63 entries grow the array to 50 and then 100, and this brings it
    // back to 63.
    names.setLength(count);
}

// Applies a permutation: element i of the result is element order[i].
template <class T>
void permute(VtDArray<T>& items, const std::vector<int>& order)
{
    // The reads need the old order, which the writes into items destroy, hence the copy.
    VtDArray<T> copy(items);
    for (size_t i = 0; i < order.size(); ++i) items[int(i)] = copy[order[i]];
}

} // namespace

// Sorts a list of indexes instead of the names, then applies it to names and stats alike so that
// the pairs stay together. For times 100, 300 and 200 with the default order, the indexes become
// 1, 2, 0.
void VtSortDirectoryEntries(int sortKey, const VtSortSpec& spec, VtDArray<VtStr>& names,
                            VtDArray<VtDirDetails::FileStats>& stats)
{
    if (sortKey == VtDirSortNone) return;
    if (sortKey != VtDirSortByName && sortKey != VtDirSortByTime) {
        std::fputs("Unknown sort by type.\n", stderr);
        std::abort();
    }
    int n = names.count();
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[size_t(i)] = i;
    // Stats of another length cannot belong to these names; they are then neither read nor
    // reordered, and a sort by time sees only zeros.
    bool withStats = stats.count() == n;
    if (sortKey == VtDirSortByName) {
        // The spec's order counts only when useDefault is false. The two keys have opposite
        // defaults: names ascending, times descending.
        bool descending = !spec.useDefault && spec.order == 1;
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            int c = names[a].collate(names[b].c_str());
            return descending ? c > 0 : c < 0;
        });
    } else {
        bool descending = spec.useDefault || spec.order == 1;
        std::vector<long> times(static_cast<size_t>(n), 0L);
        if (withStats)
            for (int i = 0; i < n; ++i) times[size_t(i)] = stats[i].time;
        // Both comparisons are strict, as std::sort requires. The sort is not stable, so entries
        // with equal times may come out in any order.
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return descending ? times[size_t(a)] > times[size_t(b)] : times[size_t(a)] < times[size_t(b)];
        });
    }
    permute(names, order);
    if (withStats) permute(stats, order);
}

void VtListDirectoryEntries(VtDArray<VtStr>& result, const VtStr& directory,
                            const VtDArray<VtStr>& names, int kind, int sortKey,
                            const VtSortSpec& spec, const VtStr& pattern)
{
    // Status is read only when the kind or the sort needs it.
    bool examine = kind == VtDirFilesOnly || kind == VtDirDirectoriesOnly || sortKey == VtDirSortByTime;
    bool filter = !pattern.isNull();
    VtStrMatcher matcher;
    if (filter) matcher.setPattern(pattern.c_str(), true, false);

    VtDArray<VtStr> kept;
    VtDArray<VtDirDetails::FileStats> stats;
    for (int i = 0; i < names.count(); ++i) {
        // An entry whose status is not read, or cannot be read, keeps these zeros and so sorts as
        // the oldest.
        VtDirDetails::FileStats details = {0, 0};
        VtStr path = VtJoinPath(directory, names[i]);
        if (examine) {
            struct stat st;
            if (::stat(path.c_str(), &st) != 0) {
                // Without a status nothing proves this is a directory, so it is dropped only when
                // directories are asked for. stat follows links, so a link to a directory counts
                // as a directory.
                if (kind == VtDirDirectoriesOnly) continue;
            } else {
                details.isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
                details.time = long(st.st_mtime);
                if (kind == VtDirFilesOnly && details.isDirectory) continue;
                if (kind == VtDirDirectoriesOnly && !details.isDirectory) continue;
            }
        }
        // The path must exist: a dangling link is dropped whatever its name.
        if (filter && (!VtPathExists(path) || !matcher.matches(names[i].c_str()))) continue;
        kept.append(names[i]);
        // Appended together with the name, because the sort pairs the two arrays by index.
        stats.append(details);
    }
    VtSortDirectoryEntries(sortKey, spec, kept, stats);
    // result is changed only here, after the last use of names, so one array may serve as both.
    result = kept;
}

void VtListDirectoryEntries(VtDArray<VtStr>& result, const VtStr& directory,
                            const VtDArray<VtStr>& names, int kind, int sortKey, const VtStr& pattern)
{
    VtListDirectoryEntries(result, directory, names, kind, sortKey, VtSortSpec(), pattern);
}

void VtListDirectory(VtDArray<VtStr>& result, const VtStr& directory, int kind, int sortKey,
                     const VtSortSpec& spec, const VtStr& pattern)
{
    VtDArray<VtStr> names;
    readNames(names, directory);
    VtListDirectoryEntries(result, directory, names, kind, sortKey, spec, pattern);
}

void VtListDirectory(VtDArray<VtStr>& result, const VtStr& directory, int kind, int sortKey,
                     const VtStr& pattern)
{
    VtListDirectory(result, directory, kind, sortKey, VtSortSpec(), pattern);
}

// Recursive search ---------------------------------------------------------------

namespace {

// One link of the chain of directories being walked. Each link lives in the stack frame of the
// call that entered the directory. The device is needed as well, since inode numbers repeat
// between file systems.
struct DirId {
    dev_t dev;
    ino_t ino;
    const DirId* parent;
};

// Only ancestors are compared, so a directory reached through two sibling links is walked twice,
// once under each path.
bool onDescentPath(const DirId* path, const struct stat& st)
{
    for (; path; path = path->parent)
        if (path->dev == st.st_dev && path->ino == st.st_ino) return true;
    return false;
}

void findIn(VtDArray<VtStr>& result, const VtStr& directory, const VtStrMatcher& matcher, int kind,
            const DirId* descent)
{
    VtDArray<VtStr> names;
    // The names are read completely and the directory closed before the descent, so deep trees do
    // not pile up open directories.
    readNames(names, directory);
    for (int i = 0; i < names.count(); ++i) {
        VtStr path = VtJoinPath(directory, names[i]);
        struct stat st;
        // A failed stat, as for a dangling link, makes the entry count as a non-directory, and it
        // can still match.
        bool isDir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (isDir) {
            // Links to directories are followed, but a loop back to a
            // directory being walked is not entered again.
            if (!onDescentPath(descent, st)) {
                DirId here{st.st_dev, st.st_ino, descent};
                findIn(result, path, matcher, kind, &here);
            }
            // Tested after the descent, because files are wanted from subdirectories even when the
            // directories are not. The pattern does not limit the descent either.
            if (kind == VtDirFilesOnly) continue;
        } else if (kind == VtDirDirectoriesOnly) {
            continue;
        }
        if (matcher.matches(names[i].c_str())) result.append(path);
    }
}

} // namespace

void VtFindMatchingFiles(VtDArray<VtStr>& result, const VtStr& directory, const VtStr& pattern, int kind)
{
    result.setLength(0);
    struct stat st;
    if (directory.isNull() || ::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    VtStrMatcher matcher;
    matcher.setPattern(pattern.isNull() ? "*" : pattern.c_str(), true, false);
    // The root is the first link of the chain, so a link back to it is not entered.
    DirId top{st.st_dev, st.st_ino, nullptr};
    findIn(result, directory, matcher, kind, &top);
}

// Tree removal ---------------------------------------------------------------------

namespace {

bool namesIn(int dirFd, std::vector<std::string>& names)
{
    // closedir also closes the descriptor beneath it, while the caller goes on using dirFd, so a
    // duplicate is handed over. Duplicates share one read position, which is why the stream is
    // rewound before reading.
    int fd = ::dup(dirFd);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    ::rewinddir(dir);
    // All names are gathered before anything is deleted, so entries do not vanish under a running
    // readdir.
    while (struct dirent* entry = ::readdir(dir))
        if (!isDotOrDotDot(entry->d_name)) names.push_back(entry->d_name);
    ::closedir(dir);
    return true;
}

// Empties the directory open as dirFd. Everything is reached through the
// descriptor of its parent and never through a symbolic link, so a link
// swapped in meanwhile cannot lead the removal outside the tree.
bool emptyDirectory(int dirFd)
{
    std::vector<std::string> names;
    if (!namesIn(dirFd, names)) return false;
    std::vector<std::string> others;
    for (const std::string& name : names) {
        struct stat st;
        // The entry itself is examined: a link to a directory is not a directory here, and the
        // link is what gets unlinked.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (!S_ISDIR(st.st_mode)) {
            others.push_back(name);
            continue;
        }
        int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) return false;
        bool emptied = emptyDirectory(sub);
        ::close(sub);
        // AT_REMOVEDIR succeeds only on an empty directory, so the contents must go first. The
        // first failure ends the whole removal, and what was deleted by then stays deleted.
        if (!emptied || ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) return false;
    }
    for (const std::string& name : others)
        if (::unlinkat(dirFd, name.c_str(), 0) != 0) return false;
    return true;
}

} // namespace

bool VtRemoveDirectoryTree(const VtStr& directory)
{
    if (directory.isNull()) return false;
    struct stat st;
    // lstat looks at the link and not at its target, which is how a symbolic link given as the
    // root is refused.
    if (::lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool emptied = emptyDirectory(fd);
    ::close(fd);
    return emptied && ::rmdir(directory.c_str()) == 0;
}
