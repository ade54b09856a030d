// The data-file header lines.
#include "toolkit/VtDataFileHeader.h"

#include "toolkit/VtMessage.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <istream>
#include <ostream>
#include <vector>

namespace {

// The texts in a rules record may be null, but strlen, strcmp and a "%s" format need a real
// string, so a null text is read as an empty one.
const char* textOr(const char* text)
{
    return text ? text : "";
}

// The first-line cause, with "File is not a <kind>" (or the rules' own
// words) on top.
void reportLine(const VtDatafileHeaderRules& rules, VtMessageStack* stack, const char* cause)
{
    // The cause goes first because the message reported last lies on top.
    VtError(stack, VtStr(textOr(cause)));
    if (rules.notAKindPrefix) VtError(stack, VtStr(rules.notAKindPrefix) + VtStr(textOr(rules.kind)));
}

// With the kind "Motion", the line "Motion 2" passes only kindStartsLine, the line "Mot" passes
// only lineStartsKind, and the line "Motion" passes all three. An empty kind under kindStartsLine
// accepts every line, since zero characters are compared.
bool kindMatches(const char* line, const char* kind, VtHeaderKindMatch match)
{
    size_t kindLength = std::strlen(kind);
    switch (match) {
    case VtHeaderKindMatch::kindStartsLine: return std::strncmp(line, kind, kindLength) == 0;
    case VtHeaderKindMatch::lineStartsKind: {
        size_t n = std::strlen(line);
        return n <= kindLength && std::strncmp(line, kind, n) == 0;
    }
    case VtHeaderKindMatch::exact: return std::strcmp(line, kind) == 0;
    }
    return false;
}

// The first line read and compared: the index of the kind it names, or -1
// after reporting.
int readKindLine(std::istream& in, const VtDatafileHeaderRules& rules, VtMessageStack* stack)
{
    // At least two characters, one for text and one for the terminator, so a lineSize of 0 or 1
    // cannot produce an unusable buffer.
    int size = rules.lineSize > 1 ? rules.lineSize : 2;
    std::vector<char> buffer(size_t(size), '\0');
    char* line = buffer.data();
    if (rules.lineRead == VtHeaderLineRead::getLine) in.getline(line, size);
    else in.get(line, size);
    if (in.fail()) {
        reportLine(rules, stack, rules.unreadableLine);
        return -1;
    }
    // get() stops in front of the newline, so it has to be taken here or the mark would be looked
    // for on the first line. The skip is bounded: with size 80 and a first line of 200 characters,
    // get() takes 79, this drops 80, and the other 41 are still in the stream when the mark is
    // read.
    if (rules.lineRead == VtHeaderLineRead::getThenSkip) in.ignore(size, '\n');
    size_t n = std::strlen(line);
    // Files written on Windows end the line with "\r\n".
    if (rules.stripCarriageReturn && n > 0 && line[n - 1] == '\r') line[n - 1] = '\0';
    // The main kind is tried first, so a line that fits both kinds answers 0.
    if (kindMatches(line, textOr(rules.kind), rules.kindMatch)) return 0;
    if (rules.otherKind && kindMatches(line, rules.otherKind, rules.kindMatch)) return 1;
    reportLine(rules, stack, rules.wrongKind);
    return -1;
}

// Takes the one character before the number. It is held as an int so that the end of the stream
// can be told from every real character.
bool readMark(std::istream& in, const VtDatafileHeaderRules& rules, VtMessageStack* stack)
{
    int mark = 0;
    if (rules.skipBlanksBeforeMark) {
        char c = 0;
        in >> c;
        // Without the cast through unsigned char, a byte 0xFF could be sign-extended to -1 and
        // pass for the end of the stream.
        mark = in.fail() ? std::char_traits<char>::eof() : (unsigned char)c;
    } else {
        mark = in.get();
    }
    // When unreadableMark is null, the end of the stream passes this test. It is then reported as
    // a wrong mark if wrongMark is set, and otherwise by readNumber, whose extraction fails on the
    // exhausted stream.
    if (rules.unreadableMark && mark == std::char_traits<char>::eof()) {
        VtError(stack, VtStr(rules.unreadableMark));
        return false;
    }
    if (rules.wrongMark && mark != 'v') {
        VtError(stack, VtStr(rules.wrongMark));
        return false;
    }
    return true;
}

bool readNumber(std::istream& in, const VtDatafileHeaderRules& rules, VtMessageStack* stack, double* number)
{
    // Reading through a float rounds the value before it is widened: "2.1" becomes about
    // 2.0999999, and that is what the version rule compares with its limits.
    if (rules.numberIsFloat) {
        float f = 0;
        in >> f;
        *number = double(f);
    } else {
        in >> *number;
    }
    if (in.fail()) {
        VtError(stack, VtStr(textOr(rules.unreadableNumber)));
        return false;
    }
    return true;
}

void skipRestOfLine(std::istream& in, const VtDatafileHeaderRules& rules)
{
    in.ignore(rules.lineSize, '\n');
    // A number that ends the stream without a newline has already set eofbit, and ignore() on such
    // a stream sets failbit as well. Only failbit is removed here; eofbit stays, so the caller can
    // still see that the input is used up.
    if (rules.clearFailAfterSkip) in.clear(in.rdstate() & ~std::ios::failbit);
}

// With appVersion 2.5, a file of version 2.9 passes sameWhole, because both floors are 2, but
// fails sameWholeNotNewer. A file of version 1.9 fails both.
bool versionAccepted(double v, const VtDatafileHeaderRules& rules)
{
    switch (rules.versionRule) {
    case VtHeaderVersionRule::sameWhole: return std::floor(v) == std::floor(rules.appVersion);
    case VtHeaderVersionRule::sameWholeNotNewer:
        return v <= rules.appVersion && std::floor(v) == std::floor(rules.appVersion);
    case VtHeaderVersionRule::range: return !(v > rules.appVersion || v < rules.minVersion);
    }
    return false;
}

void reportVersion(double v, const VtDatafileHeaderRules& rules, VtMessageStack* stack)
{
    const char* separator = textOr(rules.versionSeparator);
    const char* verb = textOr(rules.applicationVerb);
    if (rules.versionRule == VtHeaderVersionRule::range) {
        VtErrorF(stack, "Unsupported datafile version %.2f.%sApplication %s versions %.2f through %.2f.", v, separator,
                 verb, rules.minVersion, rules.appVersion);
    } else {
        VtErrorF(stack, "Unsupported datafile version %.2f.%sApplication %s version %.2f.", v, separator, verb,
                 rules.appVersion);
    }
}

}  // namespace

namespace {

// The words of the older families' steps, in the order they are taken.
struct OlderWords {
    const char* unreadableLine;
    const char* wrongKind;
    const char* unreadableMark;
    const char* wrongMark;
    const char* unreadableNumber;
};

// What the older families share: the first line read whole and compared
// by its beginning, no "File is not a" on top, the stream left after the
// number.
VtDatafileHeaderRules olderRules(const char* kind, double appVersion, int lineSize, const OlderWords& words)
{
    // Members not assigned below keep the defaults from the header, among them the separator and
    // the verb of the version message.
    VtDatafileHeaderRules rules;
    // Only the pointer is stored, so the caller's text must live as long as the rules are in use.
    rules.kind = kind;
    rules.lineRead = VtHeaderLineRead::getLine;
    rules.lineSize = lineSize;
    rules.kindMatch = VtHeaderKindMatch::kindStartsLine;
    rules.unreadableLine = words.unreadableLine;
    rules.wrongKind = words.wrongKind;
    rules.notAKindPrefix = nullptr;
    rules.unreadableMark = words.unreadableMark;
    rules.wrongMark = words.wrongMark;
    rules.unreadableNumber = words.unreadableNumber;
    rules.restOfLine = VtHeaderRestOfLine::keep;
    rules.appVersion = appVersion;
    return rules;
}

}  // namespace

VtDatafileHeaderRules VtCheckedMarkHeaderRules(const char* kind, double appVersion)
{
    VtDatafileHeaderRules rules =
        olderRules(kind, appVersion, 80,
                   {"Unable to read from file.", "Invalid datafile type.", "Unable to read version identifier.",
                    "Version identifier not found.", "Unable to read datafile version number."});
    rules.skipBlanksBeforeMark = true;
    rules.versionRule = VtHeaderVersionRule::sameWholeNotNewer;
    rules.applicationVerb = "supports";
    return rules;
}

VtDatafileHeaderRules VtSkippedMarkHeaderRules(const char* kind, double appVersion)
{
    // The two null words turn off both tests in readMark, which then consumes one character
    // whatever it is.
    VtDatafileHeaderRules rules = olderRules(kind, appVersion, 81,
                                             {"Error reading file.", "Invalid datafile header id.", nullptr, nullptr,
                                              "Unable to read datafile version number."});
    // The very next character counts as the mark, even a blank.
    rules.skipBlanksBeforeMark = false;
    rules.versionRule = VtHeaderVersionRule::sameWhole;
    rules.versionSeparator = "  ";
    return rules;
}

void VtWriteDatafileHeader(std::ostream& out, const char* kind, float version)
{
    // std::fixed and the precision stay in force on a stream after use, so both are saved here and
    // put back at the end. Version 2 is written as "v2.00".
    std::ios::fmtflags flags = out.flags();
    std::streamsize precision = out.precision();
    out << (kind ? kind : "") << '\n' << 'v' << std::fixed << std::setprecision(2) << version << '\n';
    out.flags(flags);
    out.precision(precision);
}

// Runs the steps in file order and stops at the first one that fails; that step has already
// reported its own message.
bool VtReadDatafileHeader(std::istream& in, const VtDatafileHeaderRules& rules, VtMessageStack* stack, double* version,
                          int* kindIndex)
{
    int kind = readKindLine(in, rules, stack);
    if (kind < 0) return false;
    double v = 0;
    if (!readMark(in, rules, stack) || !readNumber(in, rules, stack, &v)) return false;
    // Skipping before the check leaves the stream after the version line even when the version is
    // refused. With skipAfterCheck, a refused version leaves it right behind the number.
    if (rules.restOfLine == VtHeaderRestOfLine::skipBeforeCheck) skipRestOfLine(in, rules);
    if (!versionAccepted(v, rules)) {
        reportVersion(v, rules, stack);
        return false;
    }
    if (rules.restOfLine == VtHeaderRestOfLine::skipAfterCheck) skipRestOfLine(in, rules);
    // The outputs are written only after every check has passed, which keeps the caller's
    // variables unchanged on failure.
    if (version) *version = v;
    if (kindIndex) *kindIndex = kind;
    return true;
}

void VtReadDatafileHeader(std::istream& in, const VtStr& kind, VtMessageStack* stack, float appVersion)
{
    VtDatafileHeaderRules rules;
    // The rules point into the text of kind, which is enough because they are used only during
    // this call.
    rules.kind = kind.isNull() ? "" : kind.c_str();
    rules.appVersion = double(appVersion);
    VtReadDatafileHeader(in, rules, stack);
}
