// Internal to the acclaim library: small helpers the AMC section readers share.
#ifndef FENWIX_ACCLAIM_VAAMCREADDETAIL_H
#define FENWIX_ACCLAIM_VAAMCREADDETAIL_H

#include "toolkit/VtStr.h"

#include <cmath>
#include <cstdlib>

namespace VaAMCReadDetail {

// A word that is a finite number and nothing else.
inline bool wholeFloat(const VtStr& word, float* out)
{
    if (word.isNull() || word.length() == 0) return false;
    char* end = nullptr;
    float v = std::strtof(word.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

} // namespace VaAMCReadDetail

#endif
