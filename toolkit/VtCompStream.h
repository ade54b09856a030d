// File streams that compress and decompress through external programs.
// A path ending in ".Z", ".gz" or ".jpeg" is not touched by the stream
// itself: a named pipe is made in a private directory, the program chosen
// by the extension connects the pipe with the file, and the stream reads or
// writes the pipe as an ordinary file.
//
//   reading: "uncompress -c file", "gunzip -c file", "djpeg -gsi file"
//   writing: "compress", "gzip -9", "cjpeg -gsi" (input the pipe, output
//            the file)
//
// Call close() before testing the stream: it waits for the program and
// reports a failed program (a damaged archive, a full disk) as a failure
// of the stream.
#ifndef FENWIX_TOOLKIT_VTCOMPSTREAM_H
#define FENWIX_TOOLKIT_VTCOMPSTREAM_H

#include "toolkit/VtStr.h"

#include <fstream>
#include <sys/types.h>

class VtMessageStack;

// The toolkit's plain output file stream.
class VtOFStream : public std::ofstream {
public:
    VtOFStream() {}
    explicit VtOFStream(const char* path) : std::ofstream(path) {}
    virtual ~VtOFStream();
};

// Process-wide counters that number the pipes of each direction.
extern int vtCompIFStreamCount;
extern int vtCompOFStreamCount;

class VtCompIFStream : public std::ifstream {
public:
    VtCompIFStream();
    virtual ~VtCompIFStream();
    VtCompIFStream(const VtCompIFStream&) = delete;
    VtCompIFStream& operator=(const VtCompIFStream&) = delete;

    // Opens for reading; a path without a compression extension that does
    // not exist is replaced by its ".gz" or ".Z" variant when one exists.
    // Answers the stream state; failures set failbit, with the reasons on
    // stack (never null).
    std::ios::iostate open(const VtStr& path, VtMessageStack* stack,
                           std::ios::openmode mode = std::ios::in);
    // True when the file or one of its compressed variants can be read.
    static bool canOpen(const VtStr& path, VtMessageStack* stack);
    // Closes the stream; when a decompressor runs, reads what is left,
    // waits for it and reports a failed one on the open's stack ("Unable to
    // decompress file.") with failbit. Answers true when all went well.
    bool close();

    int pipeNumber;
    VtStr pipePath;  // the named pipe, null when there is none
    bool compressed; // the chosen file carries a compression extension

private:
    std::ios::iostate openCompressed(const VtStr& path, const VtStr& extension,
                                     std::ios::openmode mode);
    void removePipe();

    VtMessageStack* messageStack;
    VtStr pipeDir;      // private directory of the pipe, null when none
    VtStr programName;  // the decompressor's name, for reports
    pid_t childPid;
};

class VtCompOFStream : public VtOFStream {
public:
    VtCompOFStream();
    virtual ~VtCompOFStream();
    VtCompOFStream(const VtCompOFStream&) = delete;
    VtCompOFStream& operator=(const VtCompOFStream&) = delete;

    // Opens for writing (no variant is searched for). Answers the stream
    // state; failures set failbit, with the reasons on stack (never null).
    std::ios::iostate open(const VtStr& path, VtMessageStack* stack,
                           std::ios::openmode mode = std::ios::out);
    // Flushes and closes; when a compressor runs, waits for it and reports
    // a failed one on the open's stack ("Unable to compress file.") with
    // badbit. Answers true when everything was written.
    bool close();

    int pipeNumber;
    VtStr pipePath;

private:
    std::ios::iostate openCompressed(const VtStr& path, const VtStr& extension,
                                     std::ios::openmode mode);
    void removePipe();

    VtMessageStack* messageStack;
    VtStr pipeDir;
    VtStr programName;
    pid_t childPid;
};

// True when the path ends in ".Z", ".gz" or ".jpeg" with at least one
// character before the dot (case-sensitive); extension (when given)
// receives "Z", "gz" or "jpeg".
bool VtCompressionExtension(const VtStr& path, VtStr* extension = nullptr);
// The path without a final ".gz" or ".Z"; suffix (when given) receives the
// suffix with its dot, or the null string.
VtStr VtStripCompressionSuffix(const VtStr& path, VtStr* suffix = nullptr);

#endif
