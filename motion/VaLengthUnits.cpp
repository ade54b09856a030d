/*
 * Translates both ways through one table whose index is the code, by scan or by direct lookup.
 */
#include "motion/VaLengthUnits.h"

namespace {

// Indexed by code; code 0 has no name.
const char* const unitNames[] = {nullptr, "mm", "cm", "m", "in", "ft", "yd"};
// The highest valid code, one less than the table's length because of entry 0.
const int unitCount = 6;

}  // namespace

int VaParseLengthUnit(const VtStr& name)
{
    if (name.isNull()) return vaLengthUnitNone;
    for (int code = 1; code <= unitCount; ++code)
        if (name == unitNames[code]) return code;
    return vaLengthUnitNone;
}

VtStr VaLengthUnitName(int unit)
{
    if (unit < 1 || unit > unitCount) return VtStr();
    return VtStr(unitNames[unit]);
}

VtStr VaLengthUnitName(const VaLengthUnits& units) { return VaLengthUnitName(units.unit); }
