#include "model/VaLegacyText.h"

#include "toolkit/VtMessage.h"

#include <cfloat>
#include <cmath>

int vaSkippedLegacyEffects = 0;

bool VaReadFloats(std::istream& is, float* out, int n)
{
    for (int i = 0; i < n; ++i) {
        double d;
        if (!(is >> d)) return false;
        // Narrowing a double beyond the float range is undefined: such a
        // value becomes an infinity of its sign.
        if (std::fabs(d) > double(FLT_MAX) && std::isfinite(d)) out[i] = d > 0 ? HUGE_VALF : -HUGE_VALF;
        else out[i] = float(d);
    }
    return true;
}

void VaSkipLine(std::istream& is)
{
    is.ignore(80, '\n');
}

bool VaReadRecordIds(std::istream& is, int& bodyId, int& materialId)
{
    if (!(is >> bodyId)) {
        VtGlobalError("Unable to read body id.");
        return false;
    }
    if (!(is >> materialId)) {
        VtGlobalError("Unable to read material id.");
        return false;
    }
    return true;
}
