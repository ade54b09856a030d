// The data-file header lines.
#include "toolkit/VtDataFileHeader.h"

#include "toolkit/VtMessage.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <istream>
#include <ostream>

namespace {

const int kHeaderLineSize = 80;

// The cause below, "File is not a <kind>" on top.
void reportNotAKind(VtMessageStack* stack, const char* cause, const VtStr& kind)
{
    VtErrorF(stack, "%s", cause);
    VtError(stack, VtStr("File is not a ") + kind);
}

}  // namespace

void VtWriteDatafileHeader(std::ostream& out, const char* kind, float version)
{
    std::ios::fmtflags flags = out.flags();
    std::streamsize precision = out.precision();
    out << (kind ? kind : "") << '\n' << 'v' << std::fixed << std::setprecision(2) << version << '\n';
    out.flags(flags);
    out.precision(precision);
}

void VtReadDatafileHeader(std::istream& in, const VtStr& kind, VtMessageStack* stack, float appVersion)
{
    char line[kHeaderLineSize];
    in.get(line, kHeaderLineSize);
    if (in.fail()) {
        reportNotAKind(stack, "Unable to read data file header.", kind);
        return;
    }
    in.ignore(kHeaderLineSize, '\n');
    // Only the length of the kind is compared: more text after it is fine.
    const char* expected = kind.isNull() ? "" : kind.c_str();
    if (std::strncmp(line, expected, std::strlen(expected)) != 0) {
        reportNotAKind(stack, "Invalid datafile header id.", kind);
        return;
    }
    char mark = 0;
    double version = 0;
    in >> mark;  // the "v"; which character it is is not checked
    if (!in.fail()) in >> version;
    if (in.fail()) {
        VtErrorF(stack, "Unable to read data file version.");
        return;
    }
    in.ignore(kHeaderLineSize, '\n');
    if (std::floor(version) != std::floor(double(appVersion)))
        VtErrorF(stack, "Unsupported datafile version %.2f. Application uses version %.2f.", version,
                 double(appVersion));
}
