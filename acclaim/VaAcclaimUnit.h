// Units of the Acclaim files (length, angle, mass) with their conversions to
// the internal units (inches, radians, kilograms), and the shared text pieces
// of ASF and AMC files: documentation and axis-order words.
#ifndef FENWIX_ACCLAIM_VAACCLAIMUNIT_H
#define FENWIX_ACCLAIM_VAACCLAIMUNIT_H

#include "geometry/VtPoint.h"
#include "motion/VaLengthUnits.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <iosfwd>

enum VaAcclaimAngleCode { vaAcclaimDegrees = 1, vaAcclaimRadians = 2 };
enum VaAcclaimMassCode { vaAcclaimMilligrams = 1, vaAcclaimGrams = 2, vaAcclaimKilograms = 3 };

struct VaAcclaimUnit {
    float factor;   // written after the unit name; 1 when none is written
    bool multiply;  // "*" (true) or "/" (false)
    int type;       // unit code; 0: not set

    VaAcclaimUnit() : factor(1.0f), multiply(true), type(0) {}
    VaAcclaimUnit(float f, bool m, int t) : factor(f), multiply(m), type(t) {}
    explicit VaAcclaimUnit(const VaLengthUnits& u) : factor(u.factor), multiply(u.multiply), type(u.unit) {}
    VaLengthUnits toLengthUnits() const { return VaLengthUnits(factor, multiply, type); }

    float effectiveFactor() const { return multiply ? factor : 1.0f / factor; }
    bool operator==(const VaAcclaimUnit& o) const
    {
        return factor == o.factor && multiply == o.multiply && type == o.type;
    }
    bool operator!=(const VaAcclaimUnit& o) const { return !(*this == o); }

    // Never called on an unset record: callers substitute the defaults.
    float lengthToInches(float v) const;
    float inchesToLength(float v) const;
    float massToKilograms(float v) const;
    float kilogramsToMass(float v) const;
    float angleToRadians(float v) const;
    float radiansToAngle(float v) const;

    // The file value to write for an internal value: the plain conversion,
    // moved by a few units in the last place when that makes the written
    // text read back to exactly the internal value.
    float lengthForWriting(float inches) const;
    float angleForWriting(float radians) const;

    void writeLength(std::ostream& os, const char* keyword) const;
    void writeAngle(std::ostream& os) const;
    void writeMass(std::ostream& os) const;
    void writeFactor(std::ostream& os) const;
    void writeFactorIfNotOne(std::ostream& os) const;

    static VaAcclaimUnit inches() { return VaAcclaimUnit(1.0f, true, vaLengthUnitInch); }
    static VaAcclaimUnit degrees() { return VaAcclaimUnit(1.0f, true, vaAcclaimDegrees); }
    static VaAcclaimUnit kilograms() { return VaAcclaimUnit(1.0f, true, vaAcclaimKilograms); }
};

// Single-precision pi/180 and 180/pi as the files were always converted.
constexpr float kVaDegToRad = 0.017453292f;
constexpr float kVaRadToDeg = 57.295776f;

// Unit codes of the names (any case); 0 for an unknown name.
int VaLengthUnitCodeOf(const char* name);
int VaAngleUnitCodeOf(const char* name);
int VaMassUnitCodeOf(const char* name);
const char* VaAngleUnitName(int code);
const char* VaMassUnitName(int code);

void VaAcclaimAnglesFromRadians(VtPoint& out, const VtPoint& radians, const VaAcclaimUnit& angle);

void VaWriteDocumentation(std::ostream& os, const VtStr& text);
VtArray<int> VaParseAxisOrder(const char* text, const char* what);
void VaWriteAxisOrder(std::ostream& os, const VtArray<int>& order);

#endif
