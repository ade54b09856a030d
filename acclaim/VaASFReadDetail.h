// Internal to the acclaim library: the section readers of the ASF reader and
// what they tell it.
#ifndef FENWIX_ACCLAIM_VAASFREADDETAIL_H
#define FENWIX_ACCLAIM_VAASFREADDETAIL_H

#include "acclaim/VaASF.h"
#include "acclaim/VaASFTokenizer.h"
#include "toolkit/VtMessage.h"

#include <cmath>

namespace VaASFReadDetail {

// What every block reader does alike: report an error at the current line
// and read one number, failing with the reader's own message.
class LineReader {
protected:
    explicit LineReader(VaASFTokenizer& t) : tok(t) {}

    bool fail(const char* text)
    {
        VtGlobalError(text);
        tok.prefixLineNumber(0);
        return false;
    }
    bool failF(const char* format, const char* arg)
    {
        VtGlobalErrorF(format, arg);
        tok.prefixLineNumber(0);
        return false;
    }
    // A number that is not finite (nan, inf, or beyond the float range once
    // read or converted) would reach the model and every file written from
    // it: refused with a message that names the field and the node.
    bool finite(float value, const char* format, const char* node)
    {
        if (std::isfinite(value)) return true;
        return failF(format, node ? node : "");
    }
    bool number(float* out, const char* message)
    {
        tok.nextSignificantToken(token, sizeof(token));
        VtMessageStack local;
        *out = VaASFParseFloat(token, &local);
        if (local.topIsError()) {
            VtGlobalError("Invalid number.");
            return fail(message);
        }
        return true;
    }

    VaASFTokenizer& tok;
    char token[kVaASFTokenCapacity];
};

enum Outcome {
    kRead,          // the section was read
    kFailed,        // failed: the reader adds its wrapper and clears
    kFailedBare,    // failed: the reader clears without a wrapper
    kStopAsRead     // failed: the document stays as read, reading stops
};

Outcome readRoot(VaASFTokenizer& tok, VaASF& doc);
Outcome readHierarchy(VaASFTokenizer& tok, VaASF& doc);

} // namespace VaASFReadDetail

#endif
