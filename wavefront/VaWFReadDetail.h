// Internal to the wavefront library: the line and keyword reading shared by
// the OBJ statement reader, its free-form statements and the MTL reader.
#ifndef FENWIX_WAVEFRONT_VAWFREADDETAIL_H
#define FENWIX_WAVEFRONT_VAWFREADDETAIL_H

#include "toolkit/VtStr.h"
#include "wavefront/VaWFObject.h"

#include <istream>
#include <string>
#include <vector>

class VtMessageStack;

namespace vawf_detail {

// At most six characters, ended by white space (put back) or the end of
// input. False when the end of input was reached while reading it.
bool readKeyword(std::istream& is, std::string& keyword);

// Consumes the rest of the line and its newline, however long; no storage.
void skipLine(std::istream& is);

// The rest of the line without its newline; false at the end of input with
// nothing read, or (with "Line longer than %d characters." on stack) when
// the line exceeds the statement limit.
bool readLine(std::istream& is, std::string& line, VtMessageStack* stack, bool* tooLong = nullptr);

// The rest of a statement with backslash continuations. Face text joins a
// continued line directly ("1 2\" + "3" is "1 23"); stream text treats a
// backslash before the newline as a separator. Failures as readLine.
enum class Join { Face, Stream };
bool readStatement(std::istream& is, std::string& text, Join join, VtMessageStack* stack, bool* tooLong);

std::string trim(const std::string& s);
// Splits on blanks, tabs, carriage returns and newlines.
void splitWords(const std::string& s, std::string* words, int maxWords, int* count);

// A number at the start of text (leading white space skipped) that is
// finite as a float; end receives where it stopped. False when none
// converts, or when it is nan, infinite or beyond the float range.
bool parseFinite(const char* text, double* value, const char** end);

// A negative index counts back from count (-1 is the last record); false
// when the result is below 1.
bool resolveIndex(long written, int count, int* resolved);

// Every index of the element within its records (0 entries of companion
// lists mean "none given"). Pushes "Element references coordinate index %d,
// which does not exist." and answers false, leaving the bad index in *bad.
bool checkIndices(const VaWFElement& e, int nv, int nt, int nn, VtMessageStack* stack, int* bad);

// The state of the free-form statements over one readStream call.
struct FreeFormState {
    VtStr curveType;           // null until a cstype line; null again after a completion
    bool rational = false;
    std::vector<int> degrees;
    VaWFCurve curve;           // being built
    VaWFSurface surface;       // being built
    int curveLine = 0;         // where the last curv or curv2 statement began
    int surfaceLine = 0;       // where the last surf statement began
};

// cstype and deg lines; false with the reason on stack.
bool readCstype(std::istream& is, FreeFormState& state, VtMessageStack* stack);
bool readDeg(std::istream& is, FreeFormState& state, VtMessageStack* stack);
// Stores a curve or surface that has knots or special points; false when
// the read must end (reason on stack). A B-spline whose knots do not fit its
// degree and control points is left out with a warning on stack.
bool completeFreeForm(FreeFormState& state, VaWFObject& doc, VtMessageStack* stack);

}  // namespace vawf_detail

#endif
