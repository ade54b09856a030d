// Length units: a small code written as a short unit name, and the record
// of a conversion factor with its multiply-or-divide flag and unit.
#ifndef FENWIX_MOTION_VALENGTHUNITS_H
#define FENWIX_MOTION_VALENGTHUNITS_H

#include "toolkit/VtStr.h"

enum VaLengthUnitCode {
    vaLengthUnitNone = 0,
    vaLengthUnitMillimetre = 1,  // "mm"
    vaLengthUnitCentimetre = 2,  // "cm"
    vaLengthUnitMetre = 3,       // "m"
    vaLengthUnitInch = 4,        // "in"
    vaLengthUnitFoot = 5,        // "ft"
    vaLengthUnitYard = 6         // "yd"
};

struct VaLengthUnits {
    float factor;   // the readers accept 0.0001 or more
    bool multiply;  // true: MULTIPLY_BY, false: DIVIDE_BY
    int unit;       // VaLengthUnitCode

    // A skin's default: factor 1, multiply, centimetres.
    VaLengthUnits() : factor(1.0f), multiply(true), unit(vaLengthUnitCentimetre) {}
    VaLengthUnits(float f, bool m, int u) : factor(f), multiply(m), unit(u) {}
};

// The code of an exact, case-sensitive unit name; 0 for anything else.
int VaParseLengthUnit(const VtStr& name);
// The name of the unit code; the null string for codes outside 1..6.
VtStr VaLengthUnitName(const VaLengthUnits& units);
VtStr VaLengthUnitName(int unit);

#endif
