// Shared by the fuzz targets: the input as a stream or a file, the reset of
// the message stack between inputs (readers report through it, and an error
// left by one input must not change how the next one is read), a private
// scratch folder, and the option bits some targets take from the input.
#ifndef FENWIX_FUZZ_FUZZINPUT_H
#define FENWIX_FUZZ_FUZZINPUT_H

#include "toolkit/VtMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

inline std::istringstream FuzzStream(const uint8_t* data, size_t size)
{
    return std::istringstream(std::string(reinterpret_cast<const char*>(data), size));
}

struct FuzzMessages {
    FuzzMessages() { vtMessages.clear(); }
    ~FuzzMessages() { vtMessages.clear(); }
};

// One folder of this process below $TMPDIR, made on first use, for the
// files a target writes or a reader makes (embedded media, copies).
inline const std::string& FuzzScratchFolder()
{
    static std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fenwix-fuzz-XXXXXX";
        char* made = ::mkdtemp(&pattern[0]);
        return std::string(made ? made : "/nonexistent");
    }();
    return folder;
}

// The input as the whole file at path (replaced); false when it could not
// be written.
inline bool FuzzWriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Removes a file or a folder with everything below it, quietly.
inline void FuzzRemove(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// The options of targets that have some, taken from the input's last byte
// (0 for an empty input): the input stays the whole file its reader sees,
// and a finding reproduces from the input alone.
inline unsigned FuzzOptionBits(const uint8_t* data, size_t size)
{
    return size ? data[size - 1] : 0u;
}

#endif
