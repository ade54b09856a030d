// Directory listings filtered by kind and glob pattern and sorted by name
// or time, recursive searches for matching files, and the removal of a
// whole directory tree.
#ifndef FENWIX_TOOLKIT_VTDIRECTORY_H
#define FENWIX_TOOLKIT_VTDIRECTORY_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

struct VtDirDetails {
    // Details kept in step with the names of a listing.
    struct FileStats {
        long time;       // modification time, 0 when not examined
        int isDirectory; // 0 or 1
    };
};

struct VtSortSpec {
    VtSortSpec() : order(0), useDefault(true) {}
    VtSortSpec(int o, bool d) : order(o), useDefault(d) {}
    int order;       // 0 ascending, 1 descending
    bool useDefault; // names ascending, times newest first
};

// Kinds of entries kept.
enum { VtDirFilesOnly = 0, VtDirAllEntries = 1, VtDirDirectoriesOnly = 2 };
// Sort keys.
enum { VtDirSortNone = 0, VtDirSortByName = 1, VtDirSortByTime = 2 };

// Fills result with the names (not paths) of the directory's entries.
// A null pattern keeps every name; a directory that cannot be read gives
// an empty list.
void VtListDirectory(VtDArray<VtStr>& result, const VtStr& directory, int kind, int sortKey,
                     const VtSortSpec& spec, const VtStr& pattern = VtStr());
void VtListDirectory(VtDArray<VtStr>& result, const VtStr& directory, int kind, int sortKey,
                     const VtStr& pattern = VtStr());
// The filtering and sorting stages on names that the caller supplies.
void VtListDirectoryEntries(VtDArray<VtStr>& result, const VtStr& directory,
                            const VtDArray<VtStr>& names, int kind, int sortKey,
                            const VtSortSpec& spec, const VtStr& pattern = VtStr());
void VtListDirectoryEntries(VtDArray<VtStr>& result, const VtStr& directory,
                            const VtDArray<VtStr>& names, int kind, int sortKey,
                            const VtStr& pattern = VtStr());
// Sorts names with their stats; an unknown key aborts the process.
void VtSortDirectoryEntries(int sortKey, const VtSortSpec& spec, VtDArray<VtStr>& names,
                            VtDArray<VtDirDetails::FileStats>& stats);
// Full paths of the matching entries of the tree, depth first, each
// directory's path after its contents. Links to directories are followed,
// but a directory already on the descent path is not entered again.
void VtFindMatchingFiles(VtDArray<VtStr>& result, const VtStr& directory, const VtStr& pattern,
                         int kind);
// Removes the directory and everything below it. Symbolic links are
// removed, never followed; a symbolic link as the root is refused.
bool VtRemoveDirectoryTree(const VtStr& directory);

#endif
