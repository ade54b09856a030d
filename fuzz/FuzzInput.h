// Shared by the fuzz targets: the input as a stream, and the reset of the
// message stack between inputs (readers report through it, and an error
// left by one input must not change how the next one is read).
#ifndef FENWIX_FUZZ_FUZZINPUT_H
#define FENWIX_FUZZ_FUZZINPUT_H

#include "toolkit/VtMessage.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

inline std::istringstream FuzzStream(const uint8_t* data, size_t size)
{
    return std::istringstream(std::string(reinterpret_cast<const char*>(data), size));
}

struct FuzzMessages {
    FuzzMessages() { vtMessages.clear(); }
    ~FuzzMessages() { vtMessages.clear(); }
};

#endif
