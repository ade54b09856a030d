// Point parsers and the point line of the tag writer.
#include "geometry/VtPointParse.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtTagReader.h"
#include "toolkit/VtTagWriter.h"

#include <cfloat>
#include <cmath>
#include <ostream>

namespace {

// One component; values beyond the float range are refused like any other
// non-finite value, since narrowing them would give infinity.
bool parseComponent(VtStr& text, float* out, VtMessageStack* stack)
{
    double value = 0;
    if (!VtParseDouble(text, &value, true, stack)) return false;
    if (std::fabs(value) > FLT_MAX) {
        VtErrorF(stack, "Invalid floating point value.");
        return false;
    }
    *out = float(value);
    return true;
}

}  // namespace

bool VtParsePoint(VtStr& text, VtPoint* out, VtMessageStack* stack)
{
    text.trimLeft();
    static const char* const failures[3] = {"Invalid X component", "Invalid Y component",
                                            "Invalid Z component"};
    // Parsing consumes a copy, so a bad Z in "1 2 q" does not lose the X and Y already read from
    // the caller's text.
    VtStr rest = text;
    float v[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (!parseComponent(rest, &v[i], stack)) {
            VtGlobalError(VtStr(failures[i]));
            return false;
        }
    }
    text = rest;
    out->set(v[0], v[1], v[2]);
    return true;
}

bool VtParsePointList(VtStr& text, VtList<VtPoint*>& list)
{
    text.trimLeft();
    while (text.length() > 0) {
        VtPoint p;
        if (!VtParsePoint(text, &p, &vtMessages)) return false;
        // Allocated only after a successful parse, so a bad point leaves no stray object behind.
        list.append(new VtPoint(p));
        // Removes trailing white space before the length test; otherwise a blank at the end would
        // be taken for the start of another point and fail.
        text.trimLeft();
    }
    return true;
}

void VtWritePoint(VtTagWriter& writer, const VtStr& tag, const VtPoint& p)
{
    std::ostream& out = writer.stream();
    // A null tag writes nothing before the colon, while the indentation still comes first.
    out << writer.indentation().c_str() << (tag.isNull() ? "" : tag.c_str()) << ": " << p.x << ' ' << p.y
        << ' ' << p.z << '\n';
}
