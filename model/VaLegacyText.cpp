#include "model/VaLegacyText.h"

int vaSkippedLegacyEffects = 0;

bool VaReadFloats(std::istream& is, float* out, int n)
{
    for (int i = 0; i < n; ++i) {
        double d;
        if (!(is >> d)) return false;
        out[i] = float(d);
    }
    return true;
}

void VaSkipLine(std::istream& is)
{
    is.ignore(80, '\n');
}
