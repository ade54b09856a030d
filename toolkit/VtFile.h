// Files and paths: access tests, the readable and writable checks that
// explain on a message stack why a file cannot be used, path text,
// absolute paths, directory creation, copying, permissions, modification
// times, file stamps and whole-file byte buffers.
#ifndef FENWIX_TOOLKIT_VTFILE_H
#define FENWIX_TOOLKIT_VTFILE_H

#include "toolkit/VtStr.h"

#include <cstdio>
#include <sys/types.h>

class VtMessageStack;

// The temporary directory of the system, "/var/tmp".
const char* VtTempDirectory();

// Access tests for the real user (access(2)).
bool VtPathExists(const VtStr& path);
bool VtPathIsReadable(const VtStr& path);
bool VtPathIsWritable(const VtStr& path);
bool VtPathIsExecutable(const VtStr& path);

// The same tests, on VtFindCompressedFile of the path when tryCompressed.
bool VtFileExists(const VtStr& path, bool tryCompressed = false);
bool VtFileIsReadable(const VtStr& path, bool tryCompressed = false);
bool VtFileIsWritable(const VtStr& path, bool tryCompressed = false);

// The path when it exists, else path.gz, else path.Z when those exist,
// else the path itself.
VtStr VtFindCompressedFile(const VtStr& path);

// File-type tests; a path that cannot be examined answers false or 0.
bool VtIsDirectory(const VtStr& path, bool followLinks = true);
bool VtIsSymbolicLink(const VtStr& path);
bool VtIsNamedPipe(const VtStr& path);
bool VtIsExecutableFile(const VtStr& path);
bool VtHasFileOrDirectoryBit(const VtStr& path);
long VtFileSize(const VtStr& path);
// Modification time in seconds, 0 when the file cannot be opened.
long VtFileModificationTime(const VtStr& path, bool tryCompressed = false);

// Checks that push the cause and then a summary naming the file.
// The forms without a stack use the global stack vtMessages.
bool VtCheckReadable(const VtStr& path, VtMessageStack* stack);
bool VtCheckReadable(const VtStr& path);
bool VtCheckWritable(const VtStr& path, VtMessageStack* stack);
bool VtCheckWritable(const VtStr& path);
bool VtFileReadable(const VtStr& path, VtMessageStack* stack);
bool VtFileWritable(const VtStr& path, VtMessageStack* stack);
bool VtCanWrite(const VtStr& path);
bool VtCanEnter(const VtStr& path);

// Path text. '/' is the separator; the base and directory names also
// accept '\\' when the path holds no '/'.
VtStr VtPathBaseName(const VtStr& path);
VtStr VtPathDirName(const VtStr& path);
// Every given output is set; null pointers are skipped.
void VtSplitPath(const VtStr& path, VtStr* directory, VtStr* name, VtStr* extension);
VtStr VtJoinPath(const VtStr& directory, const VtStr& name);
VtStr VtMakeFilePath(const VtStr& directory, const VtStr& name, const VtStr& extension);
// The path with a final '/'; the null string stays null and "" gives "/".
VtStr VtPathWithTrailingSlash(const VtStr& path);
bool VtPathIsAbsolute(const VtStr& path);

// Textual resolution of "." and ".." against base (the current directory
// when base is null). With a stack, failures are pushed on it and give the
// null string.
VtStr VtAbsolutePath(const VtStr& path, const VtStr& base, VtMessageStack* stack);
VtStr VtAbsolutePath(const VtStr& path, VtMessageStack* stack);
VtStr VtAbsolutePath(const VtStr& path);

// The current working directory. With a stack a failure is pushed and
// answers the null string; without one it ends the process (status 1).
VtStr VtCurrentDirectory(VtMessageStack* stack);
VtStr VtCurrentDirectory();
bool VtChangeDirectory(const VtStr& path);

// Directories and files.
struct VtMakeDirectoryResult {
    int code;      // 0 created, 1 already exists, 2 access denied, 3 other error
    VtStr message; // the system's error text for code 3, null otherwise
};
VtMakeDirectoryResult VtMakeDirectory(const VtStr& path);
// Creates the directory and its missing parents; message (when given)
// receives the reason of a failure.
bool VtMakeDirectories(const VtStr& path, VtStr* message = nullptr);
bool VtRemoveDirectory(const VtStr& path);
bool VtRemoveFile(const VtStr& path);
bool VtMakeSymbolicLink(const VtStr& target, const VtStr& linkName);
// Copies in 64 KiB blocks into a destination of mode 0644 (less umask).
// Copying a file onto itself succeeds and leaves it untouched.
bool VtCopyFile(const VtStr& source, const VtStr& destination, VtMessageStack* stack);
bool VtTouchFile(const VtStr& path);
bool VtRemovePermission(const VtStr& path, mode_t bits);
bool VtRemoveReadPermission(const VtStr& path);
bool VtRemoveWritePermission(const VtStr& path);
FILE* VtFOpen(const char* path, const char* mode);
// First PATH entry + "/" + name that is an executable regular file.
VtStr VtFindExecutableOnPath(const VtStr& name);

// A whole file in memory: the bytes [start, end), owned by the buffer.
class VtByteBuffer {
public:
    VtByteBuffer();
    ~VtByteBuffer();
    VtByteBuffer(const VtByteBuffer&) = delete;
    VtByteBuffer& operator=(const VtByteBuffer&) = delete;

    // Load or save the whole file; failures go on vtMessages and leave the
    // buffer unchanged.
    bool readFile(const char* path);
    bool writeFile(const char* path);
    // Reallocates to (cursor - start) + n bytes, keeping the bytes before
    // cursor; cursor moves to the same index in the new storage.
    void grow(unsigned char*& cursor, unsigned n);
    long size() const { return end - start; }

    unsigned char* start;
    unsigned char* end;
};

// When a file was last loaded, to reload it when it changes on disk.
struct VtFileStamp {
    VtFileStamp() : modificationTime(0) {}
    explicit VtFileStamp(const VtStr& p) : path(p), modificationTime(0) {}
    long update(bool tryCompressed = false);
    bool hasChanged(bool tryCompressed = false) const;

    VtStr path;
    long modificationTime;
};

#endif
