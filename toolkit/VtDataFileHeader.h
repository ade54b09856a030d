// The two-line header of the text data files:
//
//   <file kind>
//   v<version>
//
// Every file kind reads its header through VtReadDatafileHeader. The kinds
// grew their own habits over time (how long the first line may be, whether
// the 'v' is checked, which versions are read, the words of each message),
// and files and callers rely on them, so each reader passes its habits as a
// VtDatafileHeaderRules record. The members' defaults are the toolkit's own
// rules: a file can be read when the whole-number part of its version equals
// that of the version the application reads.
#ifndef FENWIX_TOOLKIT_VTDATAFILEHEADER_H
#define FENWIX_TOOLKIT_VTDATAFILEHEADER_H

#include "toolkit/VtStr.h"

#include <iosfwd>

class VtMessageStack;

// How the first line is taken from the stream.
enum class VtHeaderLineRead {
    // At most lineSize - 1 characters up to the newline, then up to lineSize
    // more skipped through the newline: a longer line is fine, an empty one
    // (or none) fails.
    getThenSkip,
    // The line with its newline into lineSize characters: a line of
    // lineSize - 1 characters or more fails, an empty one is read.
    getLine,
};

// How the first line is compared with a kind.
enum class VtHeaderKindMatch {
    kindStartsLine,  // the line begins with the kind; more text after it is fine
    lineStartsKind,  // the line is the kind or a beginning of it (empty too)
    exact,
};

// Which versions are read (app is appVersion, min minVersion).
enum class VtHeaderVersionRule {
    sameWhole,          // floor(v) == floor(app)
    sameWholeNotNewer,  // floor(v) == floor(app) and v <= app
    range,              // min <= v <= app
};

// What happens to the rest of the version line.
enum class VtHeaderRestOfLine {
    keep,             // the stream is left just after the number
    skipBeforeCheck,  // up to lineSize characters skipped through the newline, then the version checked
    skipAfterCheck,   // skipped only once the version is accepted
};

struct VtDatafileHeaderRules {
    // The kind the first line must name, and a second one the file may name
    // instead (null: none).
    const char* kind = "";
    const char* otherKind = nullptr;

    VtHeaderLineRead lineRead = VtHeaderLineRead::getThenSkip;
    int lineSize = 80;
    bool stripCarriageReturn = false;  // a "\r" ending the first line is dropped before comparing
    VtHeaderKindMatch kindMatch = VtHeaderKindMatch::kindStartsLine;
    const char* unreadableLine = "Unable to read data file header.";
    const char* wrongKind = "Invalid datafile header id.";
    // Non-null: on top of either first-line message, this text followed by
    // the kind.
    const char* notAKindPrefix = "File is not a ";

    // The character before the number: blanks skipped first or not; a
    // missing one reported with unreadableMark (null: not tested, the number
    // then fails); anything but 'v' reported with wrongMark (null: any
    // character is taken).
    bool skipBlanksBeforeMark = true;
    const char* unreadableMark = "Unable to read data file version.";
    const char* wrongMark = nullptr;

    bool numberIsFloat = false;  // read as float (values past float's range fail), else as double
    const char* unreadableNumber = "Unable to read data file version.";
    VtHeaderRestOfLine restOfLine = VtHeaderRestOfLine::skipBeforeCheck;
    bool clearFailAfterSkip = false;  // a skip that met the end of the stream leaves it usable

    VtHeaderVersionRule versionRule = VtHeaderVersionRule::sameWhole;
    double appVersion = 0;
    double minVersion = 0;  // for the range rule
    // "Unsupported datafile version <v>.<separator>Application <verb>
    // version <app>." ("versions <min> through <app>" for the range rule).
    const char* versionSeparator = " ";
    const char* applicationVerb = "uses";
};

// The two older families of rules, which the model, animation, scaling,
// mapping and motion files start from before setting their own habits. Both
// read the first line whole (getLine, lineSize 80 or 81) and put no "File is
// not a" message on top.
//
// The 'v' checked: blanks before it skipped, each step with its own message
// ("Unable to read from file.", "Invalid datafile type.", "Unable to read
// version identifier.", "Version identifier not found.", "Unable to read
// datafile version number."); the version must have the same whole number
// and not be newer ("Application supports version"); the stream is left
// after the number.
VtDatafileHeaderRules VtCheckedMarkHeaderRules(const char* kind, double appVersion);
// The character after the first line taken unchecked ("Error reading
// file.", "Invalid datafile header id.", "Unable to read datafile version
// number."); the version must have the same whole number ("Unsupported
// datafile version <v>.  Application uses version <app>.", two spaces); the
// stream is left after the number.
VtDatafileHeaderRules VtSkippedMarkHeaderRules(const char* kind, double appVersion);

// Restores the stream's precision and format flags.
void VtWriteDatafileHeader(std::ostream& out, const char* kind, float version);

// Reads and checks the header by the rules, reporting on the stack (null:
// vtMessages). On success answers true with the version and which kind the
// first line named (0: kind, 1: otherKind); either pointer may be null. On
// failure they are left alone and the stream is where the failing step left
// it.
bool VtReadDatafileHeader(std::istream& in, const VtDatafileHeaderRules& rules, VtMessageStack* stack,
                          double* version = nullptr, int* kindIndex = nullptr);

// The toolkit's own rules for kind and appVersion; callers test the stack.
// The stream is left after the second line.
void VtReadDatafileHeader(std::istream& in, const VtStr& kind, VtMessageStack* stack, float appVersion);

#endif
