// Line and keyword reading shared by the Wavefront readers.
#include "wavefront/VaWFReadDetail.h"

#include "toolkit/VtMessage.h"
#include "wavefront/VaWFObject.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vawf_detail {

namespace {

// Turns Wavefront text into keywords, statements, numbers and record indices. readStatement is
// built on readLine, which pulls characters straight from the stream buffer and therefore sets the
// stream's end and fail bits itself. Both answer false for an overlong line and for input that has
// run out, and the tooLong flag tells the two apart. Trimming, splitting and keyword reading share
// isBlank as their notion of white space. checkIndices then works on a parsed element whose
// indices are 1-based, the form resolveIndex produces.
bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

void pushTooLong(VtMessageStack* stack, bool* tooLong)
{
    if (tooLong) *tooLong = true;
    VtErrorF(stack, "Line longer than %d characters.", vaWFMaxStatementLength);
}

}  // namespace

bool readKeyword(std::istream& is, std::string& keyword)
{
    keyword.clear();
    while (keyword.size() < 6) {
        int c = is.get();
        if (c == EOF) return false;
        if (isBlank(c)) {
            // The blank goes back so that a following skipLine or readLine still meets the newline
            // of a line holding a keyword alone.
            is.unget();
            return true;
        }
        keyword.push_back(char(c));
    }
    return true;
}

void skipLine(std::istream& is)
{
    is.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

bool readLine(std::istream& is, std::string& line, VtMessageStack* stack, bool* tooLong)
{
    line.clear();
    if (tooLong) *tooLong = false;
    std::streambuf* sb = is.rdbuf();
    bool any = false;
    for (;;) {
        int c = sb->sbumpc();
        if (c == EOF) {
            is.setstate(std::ios::eofbit);
            if (!any) is.setstate(std::ios::failbit);
            return any;
        }
        any = true;
        if (c == '\n') return true;
        if (int(line.size()) >= vaWFMaxStatementLength) {
            // The read ends here; the rest is not consumed.
            pushTooLong(stack, tooLong);
            return false;
        }
        line.push_back(char(c));
    }
}

bool readStatement(std::istream& is, std::string& text, Join join, VtMessageStack* stack, bool* tooLong)
{
    if (tooLong) *tooLong = false;
    if (!readLine(is, text, stack, tooLong)) return false;
    std::string next;
    for (;;) {
        size_t n = text.size();
        bool cr = n >= 1 && text[n - 1] == '\r';
        size_t slash = cr ? n - 2 : n - 1;
        if (n < (cr ? 2u : 1u) || text[slash] != '\\') return true;
        // Two backslashes at the end of the line do not continue it; both stay in the text.
        if (slash >= 1 && text[slash - 1] == '\\') return true;
        if (join == Join::Face) {
            // A carriage return after the backslash takes its place.
            if (cr) {
                // A carriage return counts as blank, so "1 2\" with a carriage return, then "3",
                // still splits into 1, 2 and 3. Without the carriage return the same text gives 1
                // and 23.
                text[slash] = '\r';
                text.resize(n - 1);
            } else {
                text.resize(slash);
            }
        } else {
            text.resize(slash);
            text.push_back(' ');
        }
        bool longLine = false;
        if (!readLine(is, next, stack, &longLine)) {
            if (longLine) {
                if (tooLong) *tooLong = true;
                return false;
            }
            return true;  // the end of input ends the continuation
        }
        if (text.size() + next.size() > size_t(vaWFMaxStatementLength)) {
            pushTooLong(stack, tooLong);
            return false;
        }
        text += next;
    }
}

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank((unsigned char)s[b])) ++b;
    while (e > b && isBlank((unsigned char)s[e - 1])) --e;
    return s.substr(b, e - b);
}

void splitWords(const std::string& s, std::string* words, int maxWords, int* count)
{
    *count = 0;
    size_t i = 0;
    while (i < s.size() && *count < maxWords) {
        while (i < s.size() && isBlank((unsigned char)s[i])) ++i;
        if (i >= s.size()) break;
        size_t b = i;
        while (i < s.size() && !isBlank((unsigned char)s[i])) ++i;
        words[(*count)++] = s.substr(b, i - b);
    }
}

bool parseFinite(const char* text, double* value, const char** end)
{
    char* stop = nullptr;
    double v = std::strtod(text, &stop);
    // Set before the tests below, so a caller learns where a refused number such as 1e39 stopped
    // as well.
    if (end) *end = stop;
    if (stop == text) return false;
    *value = v;
    // Every caller keeps the number as a float: one beyond the float range
    // would become infinite there, so it is refused here like nan and inf.
    return std::isfinite(v) && std::isfinite(float(v));
}

bool resolveIndex(long written, int count, int* resolved)
{
    // With count 5, -1 gives 5, -5 gives 1 and -6 gives 0, which is refused. A positive index is
    // not compared with count here; that is left to checkIndices. The sum is made in long long and
    // clamped afterwards, so it cannot wrap into a valid int.
    long long r = written < 0 ? (long long)count + written + 1 : written;
    if (r < 1) return false;
    *resolved = r > INT_MAX ? INT_MAX : int(r);
    return true;
}

bool checkIndices(const VaWFElement& e, int nv, int nt, int nn, VtMessageStack* stack, int* bad)
{
    auto test = [&](const VtDArray<int>& list, int count, bool zeroAllowed) {
        for (int i = 0; i < e.vertexCount && i < list.count(); ++i) {
            int k = list[i];
            if (k == 0 && zeroAllowed) continue;
            if (k < 1 || k > count) {
                if (bad) *bad = k;
                // The message counts from 0 while *bad keeps the 1-based number: index 9 among 5
                // vertices is reported as 8.
                VtErrorF(stack, "Element references coordinate index %d, which does not exist.", k - 1);
                return false;
            }
        }
        return true;
    };
    return test(e.vertexIndices, nv, false) && test(e.textureIndices, nt, true) && test(e.normalIndices, nn, true);
}

}  // namespace vawf_detail
