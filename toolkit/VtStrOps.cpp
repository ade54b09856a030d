// VtStr members for formatting, trimming, tokens, lines, indentation,
// trailing numbers and word wrap.
#include "toolkit/VtStr.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The size includes the terminating NUL, so format and appendFormat cut their output at 1023
// characters.
const int kFormatBufferSize = 1024;

bool isSpace(char c)
{
    // std::isspace is undefined for negative values, which a plain char can hold for bytes above
    // 127, hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isSeparator(char c, const char* separators)
{
    // std::strchr also matches the terminating NUL; without the first test the scans in
    // tokenBounds would run past the end of the text.
    return c != '\0' && std::strchr(separators, c) != nullptr;
}

} // namespace

// The text is built in a local buffer before the assignment, so an argument may point into this
// same string.
VtStr& VtStr::format(const char* fmt, ...)
{
    char text[kFormatBufferSize];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n < 0) text[0] = '\0';
    return *this = VtStr(text);
}

VtStr& VtStr::appendFormat(const char* fmt, ...)
{
    char text[kFormatBufferSize];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n < 0) text[0] = '\0';
    return append(text);
}

VtStr& VtStr::trimLeft(bool stopAtLineEnd)
{
    const char* t = c_str();
    if (!t) return *this;
    int n = 0;
    while (t[n] && isSpace(t[n])) {
        // Keeps the line end and all after it: "  \n x" becomes "\n x".
        if (stopAtLineEnd && (t[n] == '\n' || t[n] == '\r')) break;
        n++;
    }
    return erase(0, n);
}

VtStr& VtStr::trimRight()
{
    int len = length();
    int n = len;
    while (n > 0 && isSpace(c_str()[n - 1])) n--;
    return n < len ? setLength(n) : *this;
}

VtStr& VtStr::removeWhitespace()
{
    if (isNull()) return *this;
    int len = length();
    int kept = 0;
    // The pointer must be taken after detach, which may move the text to a new buffer; the
    // compaction then writes in place, as kept never passes i.
    detach();
    char* t = const_cast<char*>(c_str());
    for (int i = 0; i < len; ++i)
        if (!isSpace(t[i])) t[kept++] = t[i];
    return setLength(kept);
}

// Yields a half-open range inside this string's own buffer, valid only until the next edit. Both
// pointers stay null when the string is null or holds nothing but separators.
void VtStr::tokenBounds(const char* separators, const char** begin, const char** end) const
{
    const char* p = c_str();
    *begin = nullptr;
    *end = nullptr;
    if (!p) return;
    while (isSeparator(*p, separators)) p++;
    if (!*p) return;
    *begin = p;
    while (*p && !isSeparator(*p, separators)) p++;
    *end = p;
}

VtStr VtStr::nextToken(const char* separators) const
{
    const char* b;
    const char* e;
    tokenBounds(separators, &b, &e);
    return b ? VtStr(b, int(e - b)) : VtStr();
}

VtStr VtStr::popToken(const char* separators)
{
    const char* b;
    const char* e;
    tokenBounds(separators, &b, &e);
    if (!b) {
        clear();
        return VtStr();
    }
    // Copied before the edit below, since b and e point into the text being changed. With
    // separator ",", the string ",,a,,b" gives "a" and keeps ",b".
    VtStr token(b, int(e - b));
    if (!*e) {
        clear();
    } else {
        // The token and exactly one separator after it go.
        erase(0, int(e - c_str()) + 1);
    }
    return token;
}

VtStr VtStr::popLine()
{
    if (isNull()) return VtStr();
    int i;
    if (!findChar('\n', &i)) {
        VtStr line(*this);
        clear();
        return line;
    }
    VtStr line(c_str(), i);
    *this = right(length() - i - 1);
    return line;
}

// Leading white space of a line made of `kind` characters only.
static int indentOf(const VtStr& line, char* kind)
{
    const char* t = line.c_str();
    int n = 0;
    while (t[n] && isSpace(t[n])) {
        // The first white space met fixes the kind for this and later lines of the same pass; a
        // line indented with another character then counts as 0.
        if (!*kind) *kind = t[n];
        if (t[n] != *kind) break;
        n++;
    }
    return n;
}

VtStr& VtStr::dedent()
{
    if (isNull()) return *this;
    std::vector<VtStr> lines;
    while (!isNull()) lines.push_back(popLine());
    // Each pass strips one kind of character, so mixed indents take several. "\t  a" and "\t b"
    // lose one tab, then one space, and end as " a" and "b" when the common indent reaches 0.
    for (;;) {
        char kind = '\0';
        int common = INT_MAX;
        for (const VtStr& line : lines) {
            // Empty lines don't limit the common indent, but lines of white space do.
            if (line.length() == 0) continue;
            int n = indentOf(line, &kind);
            if (n < common) common = n;
        }
        if (common == INT_MAX || common == 0) break;
        for (VtStr& line : lines)
            if (line.length() > 0) line.erase(0, common);
    }
    VtStr joined("");
    for (const VtStr& line : lines) {
        if (joined.length() > 0) joined.append("\n");
        joined.append(line.c_str());
    }
    return *this = joined;
}

// "disk12" gives "disk" and 12. Without trailing digits the number is 1, so "disk" and "disk1"
// give the same result.
VtStr& VtStr::splitTrailingNumber(int* number, const VtStr& source)
{
    VtStr src(source);   // source may be this string
    int len = src.length();
    int digits = 0;
    while (digits < len && std::isdigit(static_cast<unsigned char>(src.c_str()[len - 1 - digits])))
        digits++;
    if (digits == 0) {
        *number = 1;
        return *this = src;
    }
    long value = std::strtol(src.c_str() + len - digits, nullptr, 10);
    *number = value > INT_MAX ? INT_MAX : int(value);   // saturate runaway digit strings
    return *this = src.left(len - digits);
}

VtStr VtStr::wordWrap(int width, int tabWidth) const
{
    if (isNull()) return VtStr();
    // Guards the division by tabWidth below.
    if (tabWidth < 1) tabWidth = 1;
    const char* t = c_str();
    const int n = length();
    VtStr out("");
    int i = 0;
    for (;;) {
        int column = 0;
        int breakAt = i;
        bool hasBreak = false;   // a break point other than the line start
        int k = i;
        for (;; ++k) {
            if (k >= n) {
                out.insert(out.length(), t + i, n - i);
                return out;
            }
            char c = t[k];
            // A tab advances to the next multiple of tabWidth: with 8, column 3 becomes 8.
            column = c == '\t' ? (column / tabWidth + 1) * tabWidth : column + 1;
            if (c == ' ' || c == '\t' || c == '\n') {
                breakAt = k;
                // Breaking at the line's first character would output an empty line, so it doesn't
                // count.
                if (k != i) hasBreak = true;
            }
            // A word longer than width is never split; the scan runs on to the next break point.
            // For "one two three" and width 6, column 7 is reached in "two", so the line ends
            // after "one".
            if (!hasBreak || (c != '\n' && column <= width)) continue;
            break;
        }
        // insert takes a count, needed because this piece of the text has no NUL at its end.
        out.insert(out.length(), t + i, breakAt - i);
        out.append("\n");
        i = breakAt + 1;
        while (i < n && (t[i] == ' ' || t[i] == '\t')) i++;
        if (i < n && t[i] == '\n') i++;
    }
}
