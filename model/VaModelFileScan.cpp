/*
 * Scans section text held in memory, moving a pointer through a string that ends in a nul. readAll
 * supplies the text; nextItem then reads a key and sets item.p to its value or block, which a
 * parser reads or skipItem passes over. At SectionEnd closeBlock checks the brace of a nested
 * block. The parse functions and cutBlock move p on success alone, so a caller still has the place
 * of a failure.
 */
#include "model/VaModelFileScan.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtTagReader.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>

namespace vakw {

const char* skipSpaces(const char* p)
{
    while (*p == ' ') ++p;
    return p;
}

const char* skipLine(const char* p)
{
    while (*p) {
        // A backslash right before a line end joins the next line to this one; with CR LF, p[-1]
        // is the CR and the LF is passed too.
        if (*p == '\\' && (p[1] == '\n' || p[1] == '\r')) {
            p += 2;
            if (p[-1] == '\r' && *p == '\n') ++p;
            continue;
        }
        if (*p == '\n') return p + 1;
        if (*p == '\r') return p[1] == '\n' ? p + 2 : p + 1;
        ++p;
    }
    return p;
}

ItemResult nextItem(const char*& p, Item& item, VtMessageStack* stack)
{
    p = skipSpaces(p);
    // The brace stays unread for closeBlock, which tells a closed block from the end of the text.
    if (*p == '\0' || *p == '}') return SectionEnd;
    const char* start = p;
    while (isIdentChar(*p)) ++p;
    item.key = VtStr(start, int(p - start));
    if (*p == ':') {
        item.isValue = true;
        item.p = p + 1;
        return ItemRead;
    }
    const char* q = skipSpaces(p);
    // The brace must end its line: KEY { x falls through to the separator error.
    if (*q == '{') {
        q = skipSpaces(q + 1);
        if (isLineEnd(*q)) {
            item.isValue = false;
            item.p = skipLine(q);
            return ItemRead;
        }
    }
    VtReportMissingTagSeparator(item.key, stack);
    return ItemError;
}

bool skipItem(const char*& p, const Item& item, VtMessageStack* stack)
{
    if (item.isValue) {
        p = skipLine(item.p);
        return true;
    }
    VtTagBlockEnd end = VtTagFindBlockEnd(item.p, item.key, stack);
    if (end.blockEnd == end.next) return false;
    p = end.next;
    return true;
}

bool closeBlock(const char*& p, const char* key, VtMessageStack* stack)
{
    p = skipSpaces(p);
    if (*p != '}') {
        VtError(stack, "Hit end of file without reading '}'.");
        VtErrorF(stack, "Error at end of %s section.", key);
        return false;
    }
    const char* q = skipSpaces(p + 1);
    while (*q == '\t') q = skipSpaces(q + 1);
    // isLineEnd must hold for the closing nul, or this loop would run past the text.
    if (*q == '#') {
        while (!isLineEnd(*q)) ++q;
    }
    if (!isLineEnd(*q)) {
        VtStr text("Invalid character ('");
        char c[2] = {*q, '\0'};
        text.append(c);
        text.append("') trailing '}'.");
        VtError(stack, text);
        VtErrorF(stack, "Error at end of %s section.", key);
        return false;
    }
    p = skipLine(q);
    return true;
}

bool parseName(const char*& p, const char* key, VtStr& out, VtMessageStack* stack)
{
    const char* q = skipSpaces(p);
    const char* start = q;
    while (!isLineEnd(*q)) ++q;
    const char* end = q;
    while (end > start && end[-1] == ' ') --end;
    bool blank = false;
    for (const char* c = start; c < end; ++c)
        if (*c == ' ' || *c == '\t') blank = true;
    if (blank || end == start) {
        if (blank) VtError(stack, "Names cannot contain spaces.");
        VtErrorF(stack, "Invalid value for %s.", key);
        return false;
    }
    out = VtStr(start, int(end - start));
    p = skipLine(q);
    return true;
}

bool parseFloat(const char*& p, float* out, VtMessageStack* stack)
{
    const char* q = skipSpaces(p);
    // Shortcut for a lone 0 or 1; 1.5 fails on its second character and goes to strtof.
    if ((*q == '0' || *q == '1') && (q[1] == ' ' || isLineEnd(q[1]))) {
        *out = *q == '0' ? 0.0f : 1.0f;
        p = q + 1;
        return true;
    }
    char* end = nullptr;
    float v = std::strtof(q, &end);
    if (end == q) {
        VtError(stack, "Invalid float value.");
        return false;
    }
    *out = v;
    p = end;
    return true;
}

bool parseVertexIndex(const char*& p, int* out, VtMessageStack* stack)
{
    const char* q = skipSpaces(p);
    int digits = 0;
    long v = 0;
    if (*q >= '1' && *q <= '9') {
        // A tenth digit is taken just to notice a number that is too long; the largest accepted,
        // 999999999, fits a 32-bit int. Zero and signs are refused.
        while (*q >= '0' && *q <= '9' && digits < 10) {
            v = v * 10 + (*q - '0');
            ++q;
            ++digits;
        }
    }
    if (digits == 0 || digits > 9 || isIdentChar(*q)) {
        VtError(stack, "Invalid vertex index value.");
        return false;
    }
    *out = int(v);
    p = q;
    return true;
}

bool cutBlock(const char*& p, const char* key, VtStr& text, VtMessageStack* stack)
{
    VtTagBlockEnd end = VtTagFindBlockEnd(p, VtStr(key), stack);
    // Equal pointers mean that no block end was found.
    if (end.blockEnd == end.next) {
        VtErrorF(stack, "Error at end of %s section.", key);
        return false;
    }
    text = VtStr(p, int(end.blockEnd - p));
    p = end.next;
    return true;
}

VtStr readAll(std::istream& is)
{
    // Stream buffer iterators keep white space and line ends, which the scan needs.
    std::string s((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
    return VtStr(s.c_str(), int(s.size()));
}

}  // namespace vakw
