// String helpers: natural ordering, numbered names, splitting, glob and
// regular-expression matching, name translation, body-name validation, and
// bounded functions on plain character arrays.
#ifndef FENWIX_TOOLKIT_VTSTRUTIL_H
#define FENWIX_TOOLKIT_VTSTRUTIL_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <cstdarg>
#include <cstddef>
#include <regex.h>
#include <set>

class VtMessageStack;

// Orders embedded decimal numbers by value: item2 < item10. Negative, 0 or
// positive.
int VtStrCompareNatural(const VtStr& a, const VtStr& b);
// name without its trailing number, followed by that number + 1 (2 when the
// name has none): joint -> joint2, a09 -> a10.
VtStr VtStrNextNumberedName(const VtStr& name);
// Fields between separators; empty fields are kept.
VtDArray<VtStr> VtStrSplit(const VtStr& text, char separator);
VtDArray<VtStr> VtStrSplitLines(const VtStr& text);
// Sort callback: locale-aware order of the two names.
int VtCompareByName(const VtStr* a, const VtStr* b);

// A POSIX extended regular expression, or a glob turned into one.
class VtStrMatcher {
public:
    VtStrMatcher();
    virtual ~VtStrMatcher();

    // A pattern that does not compile leaves the matcher without expression.
    void setPattern(const char* pattern, bool isGlob, bool ignoreCase);
    // Rewrites the stored glob pattern into an anchored regular expression.
    void globToRegex();
    // False when the matcher holds no expression.
    virtual bool matches(const char* text) const;

    const VtStr& pattern() const { return patternText; }
    bool hasExpression() const { return compiled != nullptr; }

    VtStrMatcher(const VtStrMatcher&) = delete;
    VtStrMatcher& operator=(const VtStrMatcher&) = delete;

private:
    VtStr patternText;
    regex_t* compiled;

    void freeExpression();
};

// Escapes the regular-expression syntax characters (backslash first, and
// '|') so that the text matches itself literally.
void VtStrEscapeRegex(VtStr& text);

// Renames by a prefix rule and a suffix rule; names in the exception set are
// kept. Holds a std::set, so it must not be an element of a VtArray (which
// moves its elements as raw bytes).
class VtNameTranslator {
public:
    std::set<VtStr> exceptions;
    VtStr fromPrefix;
    VtStr toPrefix;
    VtStr fromSuffix;
    VtStr toSuffix;

    VtNameTranslator();
    VtNameTranslator(const VtStr& fromPrefix, const VtStr& toPrefix, const VtStr& fromSuffix,
                     const VtStr& toSuffix);

    void setPrefixes(const VtStr& from, const VtStr& to);
    void setSuffixes(const VtStr& from, const VtStr& to);
    void addException(const VtStr& name);
    // True when both rules leave names as they are.
    bool changesNothing() const { return fromPrefix == toPrefix && fromSuffix == toSuffix; }

    VtStr translate(const VtStr& name) const;
};

// Letters, digits and punctuation only; the empty name is valid.
bool VtIsValidBodyName(const VtStr& name);
bool VtValidateBodyName(const VtStr& name, VtMessageStack* stack);
bool VtValidateBodyNameSuffix(const VtStr& suffix, VtMessageStack* stack);

// Character arrays. dstSize is the capacity of dst; nothing is written past
// it and, except for VtStrNCpy's strncpy semantics, the result is always
// NUL-terminated (cut when it does not fit).
char* VtStrCpy(char* dst, size_t dstSize, const char* src);
char* VtStrNCpy(char* dst, size_t dstSize, const char* src, size_t n);
char* VtStrCat(char* dst, size_t dstSize, const char* src);
int VtVSNPrintf(char* buffer, size_t n, const char* fmt, va_list args) __attribute__((format(printf, 3, 0)));
int VtSNPrintf(char* buffer, size_t n, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Grows the malloc'ed text to hold more as well; null when realloc fails (the
// old text is then still valid and owned by the caller).
char* VtStrAppendRealloc(char* text, const char* more);
const char* VtStrRChr(const char* text, char c);
char* VtStrDupMalloc(const char* text);
// 0 when equal ignoring case; otherwise b's character minus a's character at
// the first difference (the sign of b against a, unlike strcasecmp).
int VtStrCaseCmp(const char* a, const char* b);

#endif
