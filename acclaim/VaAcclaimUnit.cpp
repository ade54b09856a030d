/*
 * Converts lengths, masses and angles between the values in Acclaim files and inches, kilograms
 * and radians, and reads and writes the text that names those units. A record holds a factor, its
 * direction and a unit code; the name tables turn a word into that code, and the conversions
 * switch on it. The section readers build a record only from a valid factor and a known name, and
 * report failure through the global message list, so callers test VtGlobalErrorPending instead of
 * a return value. Documentation blocks and axis orders are handled here too.
 */
#include "acclaim/VaAcclaimUnit.h"

#include "acclaim/VaASFTokenizer.h"
#include "toolkit/VtMessage.h"

#include <cassert>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <strings.h>

// Applies the factor first, while the value is still in the file's unit, then changes the unit.
// With cm and a factor of "*0.5", 2 becomes 1 cm and then 1 / 2.54, about 0.3937 inches. A code
// outside 1 to 6 gives 0.
float VaAcclaimUnit::lengthToInches(float v) const
{
    assert(type != 0);
    float x = v * effectiveFactor();
    switch (type) {
    case 1: return x / 10.0f / 2.54f;
    case 2: return x / 2.54f;
    case 3: return x / 0.0254f;
    case 4: return x;
    case 5: return x * 12.0f;
    case 6: return x * 36.0f;
    default: return 0.0f;
    }
}

float VaAcclaimUnit::inchesToLength(float v) const
{
    assert(type != 0);
    // Divides by the same effective factor that reading multiplies by, so "*" and "/" records need
    // no separate branch here.
    float x = v / effectiveFactor();
    switch (type) {
    case 1: return x * 2.54f * 10.0f;
    case 2: return x * 2.54f;
    case 3: return x * 0.0254f;
    case 4: return x;
    case 5: return x / 12.0f;
    case 6: return x / 36.0f;
    default: return 0.0f;
    }
}

float VaAcclaimUnit::massToKilograms(float v) const
{
    assert(type != 0);
    float x = v * effectiveFactor();
    switch (type) {
    // The codes run from the smallest unit up: 1 is mg, 2 is g, 3 is kg. For example, 2500 with
    // code 2 and factor 1 gives 2.5 kg.
    case 1: return x / 1000000.0f;
    case 2: return x / 1000.0f;
    case 3: return x;
    default: return 0.0f;
    }
}

float VaAcclaimUnit::kilogramsToMass(float v) const
{
    assert(type != 0);
    float x = v / effectiveFactor();
    switch (type) {
    case 1: return x * 1000000.0f;
    case 2: return x * 1000.0f;
    case 3: return x;
    default: return 0.0f;
    }
}

float VaAcclaimUnit::angleToRadians(float v) const
{
    assert(type != 0);
    float x = v * effectiveFactor();
    // Every code other than degrees passes through as radians; there is no zero result for an
    // unknown code as there is for lengths and masses.
    return type == vaAcclaimDegrees ? x * kVaDegToRad : x;
}

float VaAcclaimUnit::radiansToAngle(float v) const
{
    assert(type != 0);
    float x = v / effectiveFactor();
    return type == vaAcclaimDegrees ? x * kVaRadToDeg : x;
}

// Reading converts with single-precision factors that are not exact
// inverses of the writing ones, so a plain write-read cycle drifts in the
// last digits. The nearest float whose 9-decimal text reads back to the
// internal value is written instead, when one lies within a few units.
template <class Back>
static float stableForWriting(float internal, float written, Back back)
{
    // Tests a candidate by the full trip through text. The comparison is exact, so the result
    // holds only for values that are printed with these same nine decimals and read back with the
    // same conversion.
    auto readsBack = [&](float candidate) {
        char text[64];
        std::snprintf(text, sizeof(text), "%.9f", double(candidate));
        return back(std::strtof(text, nullptr)) == internal;
    };
    // An infinite or NaN value is returned as it is, since stepping to its neighbours could not
    // bring back the internal value. A plain conversion that already reads back needs no search.
    if (!std::isfinite(written) || readsBack(written)) return written;
    float up = written, down = written;
    // Walks outward one float at a time on both sides, so the first hit is the closest. At equal
    // steps the upper one wins. After eight steps without a hit the plain conversion is used.
    for (int step = 0; step < 8; ++step) {
        up = std::nextafter(up, FLT_MAX);
        down = std::nextafter(down, -FLT_MAX);
        if (readsBack(up)) return up;
        if (readsBack(down)) return down;
    }
    return written;
}

float VaAcclaimUnit::lengthForWriting(float inches) const
{
    return stableForWriting(inches, inchesToLength(inches), [this](float v) { return lengthToInches(v); });
}

float VaAcclaimUnit::angleForWriting(float radians) const
{
    return stableForWriting(radians, radiansToAngle(radians), [this](float v) { return angleToRadians(v); });
}

// Each component is read before the same one is written, so out and radians may be the same
// object.
void VaAcclaimAnglesFromRadians(VtPoint& out, const VtPoint& radians, const VaAcclaimUnit& angle)
{
    out.x = angle.radiansToAngle(radians.x);
    out.y = angle.radiansToAngle(radians.y);
    out.z = angle.radiansToAngle(radians.z);
}

// The position in each table fixes the unit code: index plus one. "in" at index 3 gives 4, the
// inch case of the length conversions, so reordering a table would change what the codes mean.
static const char* const kLengthNames[] = {"mm", "cm", "m", "in", "ft", "yd"};
static const char* const kAngleNames[] = {"deg", "rad"};
static const char* const kMassNames[] = {"mg", "g", "kg"};

// Ignores case and returns the code counted from 1, which keeps 0 free for an unknown or empty
// name. The name must not be null, because strcasecmp reads it.
static int codeOf(const char* name, const char* const* names, int count)
{
    for (int i = 0; i < count; ++i)
        if (strcasecmp(name, names[i]) == 0) return i + 1;
    return 0;
}

int VaLengthUnitCodeOf(const char* name) { return codeOf(name, kLengthNames, 6); }
int VaAngleUnitCodeOf(const char* name) { return codeOf(name, kAngleNames, 2); }
int VaMassUnitCodeOf(const char* name) { return codeOf(name, kMassNames, 3); }
// The range test keeps 0, the code of an unset record, from indexing before the table.
const char* VaAngleUnitName(int code) { return code >= 1 && code <= 2 ? kAngleNames[code - 1] : ""; }
const char* VaMassUnitName(int code) { return code >= 1 && code <= 3 ? kMassNames[code - 1] : ""; }

void VaAcclaimUnit::writeFactor(std::ostream& os) const
{
    // No space goes before the operator, so a mass in kg with factor 0.5 reads "mass kg*0.5". The
    // digits follow whatever number format is set on the stream.
    os << (multiply ? "*" : "/") << factor;
}

void VaAcclaimUnit::writeFactorIfNotOne(std::ostream& os) const
{
    // A factor of 1 is left out whatever the operator. Reading such text gives "*" with 1, so a
    // "/" record with factor 1 comes back with the other operator but converts the same.
    if (factor != 1.0f) writeFactor(os);
}

void VaAcclaimUnit::writeLength(std::ostream& os, const char* keyword) const
{
    assert(type != 0);
    if (keyword) os << keyword << ' ';
    else os << "length ";
    VtStr unitName = VaLengthUnitName(type);
    // Streaming a null char pointer is undefined, so a null name is written as empty text.
    os << (unitName.isNull() ? "" : unitName.c_str());
    writeFactorIfNotOne(os);
}

void VaAcclaimUnit::writeAngle(std::ostream& os) const
{
    assert(type != 0);
    os << "angle " << (type == vaAcclaimRadians ? "rad" : "deg");
    writeFactorIfNotOne(os);
}

void VaAcclaimUnit::writeMass(std::ostream& os) const
{
    assert(type != 0);
    os << "mass " << VaMassUnitName(type);
    writeFactorIfNotOne(os);
}

// ----------------------------------------------------------- unit readers

void VaASFTokenizer::readUnitValue(const VtStr& kind, VtStr& unitName, bool& multiply, float& factor)
{
    // These defaults stand when the line ends right after the unit name, since the factor is
    // optional.
    multiply = true;
    factor = 1.0f;
    // Switched on for the unit name and the operator only, and off again before any return and
    // before the number is read.
    operatorMode = true;
    char token[kVaASFUnitTokenCapacity];
    nextSignificantToken(token, sizeof(token));
    unitName = token;
    nextToken(token, sizeof(token));
    operatorMode = false;
    if (VaASFIsLineEnd(token)) return;
    if (std::strcmp(token, "*") == 0) {
        multiply = true;
    } else if (std::strcmp(token, "/") == 0) {
        multiply = false;
    } else {
        VtGlobalErrorF("Invalid operator \"%s\" for %s in :units section..", token, kind.c_str());
        prefixLineNumber(0);
        return;
    }
    nextSignificantToken(token, sizeof(token));
    float value = 0.0f;
    if (std::sscanf(token, "%g", &value) != 1) {
        VtGlobalError("Invalid number.");
        value = 0.0f;
    }
    factor = value;
    // Looks at pending errors first, so a number that could not be read gets this message and not
    // also the range message that its substitute 0 would cause.
    if (VtGlobalErrorPending()) {
        VtGlobalErrorF("Unable to read scale factor for %s in :units section.", kind.c_str());
        prefixLineNumber(0);
    } else if (!(factor > 0.0f) || !std::isfinite(factor)) {
        // Reached for zero, negative, NaN and infinite factors; sscanf accepts "nan" and "inf" as
        // numbers. The conversions divide by the factor or by its inverse, so it has to be
        // positive and finite.
        VtGlobalErrorF("Invalid scale factor for %s in :units section.", kind.c_str());
        prefixLineNumber(0);
    }
}

// Accepts the three kinds in any order, each at most once. A kind that is absent leaves the
// caller's record untouched, and records filled before an error keep their new values.
void VaASFTokenizer::readUnitsSection(VaAcclaimUnit& mass, VaAcclaimUnit& length, VaAcclaimUnit& angle)
{
    // This order is shared by records, seen and the choice of lookup below, where 0 is mass, 1 is
    // length and the rest is angle.
    static const char* const kinds[] = {"mass", "length", "angle"};
    VaAcclaimUnit* records[] = {&mass, &length, &angle};
    bool seen[3] = {false, false, false};
    char token[kVaASFUnitTokenCapacity];
    for (;;) {
        nextSignificantToken(token, sizeof(token));
        if (VaASFIsSectionEnd(token)) return;
        int kind = -1;
        for (int i = 0; i < 3; ++i)
            if (strcasecmp(token, kinds[i]) == 0) kind = i;
        if (kind < 0) {
            VtGlobalErrorF("Unexpected '%s' in :units section.", token);
            prefixLineNumber(0);
            return;
        }
        if (seen[kind]) {
            VtGlobalErrorF("Duplicate %s specification in :units section.", kinds[kind]);
            prefixLineNumber(0);
            return;
        }
        VtStr unitName;
        bool multiply;
        float factor;
        readUnitValue(kinds[kind], unitName, multiply, factor);
        if (VtGlobalErrorPending()) return;
        // The name is looked up only among the units of its own kind, so "length kg" yields 0 and
        // is refused although kg is a valid mass.
        int code = kind == 0 ? VaMassUnitCodeOf(unitName) :
                   kind == 1 ? VaLengthUnitCodeOf(unitName) : VaAngleUnitCodeOf(unitName);
        if (code == 0) {
            VtGlobalErrorF("Invalid %s unit type \"%s\" in :units section.", kinds[kind], unitName.c_str());
            prefixLineNumber(0);
            return;
        }
        *records[kind] = VaAcclaimUnit(factor, multiply, code);
        seen[kind] = true;
    }
}

// Reads the same name and optional factor as a :units entry, but without a leading kind word. The
// output is assigned last, so a failure leaves it unchanged.
void VaASFTokenizer::readLengthUnit(VaAcclaimUnit& out)
{
    VtStr unitName;
    bool multiply;
    float factor;
    readUnitValue("length", unitName, multiply, factor);
    if (VtGlobalErrorPending()) return;
    int code = VaLengthUnitCodeOf(unitName);
    if (code == 0) {
        VtGlobalErrorF("Invalid length unit type \"%s\".", unitName.c_str());
        prefixLineNumber(0);
        return;
    }
    out = VaAcclaimUnit(factor, multiply, code);
}

void VaASFTokenizer::readDocumentation(VtStr& out)
{
    VtStr text("");
    VtStr lineText;
    bool first = true;
    while (readRestOfLine(lineText, true)) {
        if (!first) text.append("\n");
        first = false;
        // From version 2.1 on, a line that is not empty must start with white space; earlier
        // versions take any line.
        if (VaASFVersionAtLeast21(version) && lineText.length() > 0 &&
            !std::isspace(static_cast<unsigned char>(lineText.c_str()[0]))) {
            VtGlobalError("Expecting white-space at the beginning of document line.");
            prefixLineNumber(-1);
            return;
        }
        text.append(lineText);
    }
    text.dedent();
    // Assigned only here, so an error return leaves the caller's text as it was.
    out = text;
}

// ----------------------------------------------------- documentation text

void VaWriteDocumentation(std::ostream& os, const VtStr& text)
{
    os << ":documentation\n";
    // Null text writes just the heading, while empty text goes on and adds one blank line.
    if (text.isNull()) return;
    VtArray<VtStr> lines;
    const char* p = text.c_str();
    // Splits at each newline and keeps the piece after the last one, so "a\n" gives "a" and an
    // empty line.
    for (;;) {
        const char* nl = std::strchr(p, '\n');
        if (!nl) {
            lines.append(VtStr(p));
            break;
        }
        lines.append(VtStr(p, int(nl - p)));
        p = nl + 1;
    }
    // One line without leading white space makes all lines move by two spaces, which keeps their
    // relative indentation: "a" and "  b" become "  a" and "    b". This meets the white-space
    // rule that readDocumentation applies from version 2.1.
    bool indent = false;
    for (int i = 0; i < lines.count(); ++i)
        if (lines[i].length() > 0 && !std::isspace(static_cast<unsigned char>(lines[i].c_str()[0])))
            indent = true;
    for (int i = 0; i < lines.count(); ++i) os << (indent ? "  " : "") << lines[i].c_str() << "\n";
}

// Turns a word such as "zxy", in any case, into the codes 3, 1, 2. Failure gives an empty array
// and a message; what is used only to word it.
VtArray<int> VaParseAxisOrder(const char* text, const char* what)
{
    VtArray<int> result;
    if (!text || std::strlen(text) != 3) {
        VtGlobalErrorF("Invalid value for %s.", what);
        return result;
    }
    // Codes are collected here and copied at the end, so a bad third letter never yields a partial
    // order. For "xyx" the second x finds used[1] set and is reported as a duplicate.
    int codes[3];
    bool used[4] = {false, false, false, false};
    for (int i = 0; i < 3; ++i) {
        int c = std::toupper(static_cast<unsigned char>(text[i]));
        int code = c == 'X' ? 1 : c == 'Y' ? 2 : c == 'Z' ? 3 : 0;
        if (code == 0) {
            VtGlobalError("Invalid axis specification.");
            return result;
        }
        if (used[code]) {
            VtGlobalErrorF("Duplicate %c axis specified in value for %s.", "xyz"[code - 1], what);
            return result;
        }
        used[code] = true;
        codes[i] = code;
    }
    for (int i = 0; i < 3; ++i) result.append(codes[i]);
    return result;
}

// Reverses VaParseAxisOrder in lower case: 3, 1, 2 gives "zxy". Entries past the third and codes
// outside 1 to 3 are skipped.
void VaWriteAxisOrder(std::ostream& os, const VtArray<int>& order)
{
    for (int i = 0; i < 3 && i < order.count(); ++i)
        if (order[i] >= 1 && order[i] <= 3) os << "xyz"[order[i] - 1];
}
