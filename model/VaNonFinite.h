// What the writers of the model, mapping and motion files share when they
// refuse a number that is not finite: none of their readers takes nan or
// inf back, so a file that holds one must not be written at all.
#ifndef FENWIX_MODEL_VANONFINITE_H
#define FENWIX_MODEL_VANONFINITE_H

#include "toolkit/VtMessage.h"
#include "toolkit/VtStr.h"

#include <cmath>

// The position of the first of n values that is not finite, or -1.
inline int VaFirstNonFinite(const float* values, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i])) return i;
    return -1;
}

// Pushes "Invalid floating point value (nan) in <item>." ("inf", "-inf").
inline void VaPushNonFiniteValue(VtMessageStack* stack, double value, const VtStr& item)
{
    const char* word = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    VtErrorF(stack, "Invalid floating point value (%s) in %s.", word, item.isNull() ? "" : item.c_str());
}

#endif
