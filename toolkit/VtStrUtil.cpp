/*
 * Compares, splits, matches, renames and checks short texts, and copies plain character arrays
 * within a given capacity. The free functions keep no state between calls. The two classes are set
 * up first and queried afterwards: the matcher holds one compiled expression that setPattern
 * replaces, and the translator holds a prefix rule, a suffix rule and the names that both leave
 * alone. Failures come back through return values; the body-name checks also report to a message
 * stack.
 */
#include "toolkit/VtStrUtil.h"

#include "toolkit/VtMessage.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ------------------------------------------------- numbers, split, compare

int VtStrCompareNatural(const VtStr& a, const VtStr& b)
{
    if (a == b) return 0;
    VtStr x = a.isNull() ? VtStr("") : a;
    VtStr y = b.isNull() ? VtStr("") : b;
    // Each turn strips one equal prefix and one equal number from both texts. For item2 and item10
    // the first digit is at index 4 in both, the prefixes agree, and 2 < 10 gives -1. Without
    // digits at the same place, strcmp decides on what remains.
    for (;;) {
        int ix, iy;
        if (!x.firstDigit(&ix) || !y.firstDigit(&iy) || ix != iy) return std::strcmp(x, y);
        int prefix = std::strncmp(x, y, size_t(ix));
        if (prefix != 0) return prefix;
        x = x.dropLeft(ix);
        y = y.dropLeft(iy);
        int nx, ny, ux, uy;
        if (!x.parseLeadingInt(&nx, &ux) || !y.parseLeadingInt(&ny, &uy)) return std::strcmp(x, y);
        if (nx != ny) return nx > ny ? 1 : -1;
        x = x.dropLeft(ux);
        y = y.dropLeft(uy);
        // The numbers were equal; a text that ends here sorts before one that goes on. As numbers
        // compare by value, 0 can also come back for different spellings such as a7 and a07.
        if (x.length() == 0) return y.length() == 0 ? 0 : -1;
        if (y.length() == 0) return 1;
    }
}

VtStr VtStrNextNumberedName(const VtStr& name)
{
    VtStr base;
    int number;
    base.splitTrailingNumber(&number, name);
    // In 64 bits: the number may already be the largest int.
    return base.appendFormat("%lld", static_cast<long long>(number) + 1);
}

VtDArray<VtStr> VtStrSplit(const VtStr& text, char separator)
{
    VtDArray<VtStr> fields;
    const char* t = text.isNull() ? "" : text.c_str();
    int n = text.length();
    int start = 0;
    for (int i = 0; i < n; ++i) {
        if (t[i] != separator) continue;
        fields.add(text.mid(start, i - start));
        start = i + 1;
    }
    // The last field has no separator behind it, so it is added here: k separators give k + 1
    // fields, and a null text gives one empty field.
    fields.add(text.isNull() ? VtStr("") : text.mid(start, n - start));
    return fields;
}

VtDArray<VtStr> VtStrSplitLines(const VtStr& text)
{
    return VtStrSplit(text, '\n');
}

int VtCompareByName(const VtStr* a, const VtStr* b)
{
    return a->collate(b->c_str());
}

// --------------------------------------------------------- pattern matching

VtStrMatcher::VtStrMatcher() : patternText(), compiled(nullptr) {}

VtStrMatcher::~VtStrMatcher()
{
    freeExpression();
}

void VtStrMatcher::freeExpression()
{
    if (!compiled) return;
    // regfree releases what regcomp allocated inside the struct, not the struct itself, which came
    // from malloc. The null pointer makes a second call do nothing.
    regfree(compiled);
    std::free(compiled);
    compiled = nullptr;
}

void VtStrMatcher::setPattern(const char* pattern, bool isGlob, bool ignoreCase)
{
    patternText = pattern ? pattern : "";
    if (isGlob) globToRegex();
    // The old expression goes before the new one compiles, so after a failure below matches
    // answers false instead of using the previous pattern.
    freeExpression();
    regex_t* expression = static_cast<regex_t*>(std::malloc(sizeof(regex_t)));
    if (!expression) return;
    int flags = REG_EXTENDED | REG_NOSUB | (ignoreCase ? REG_ICASE : 0);
    if (regcomp(expression, patternText.c_str(), flags) != 0) {
        std::free(expression);
        return;
    }
    compiled = expression;
}

// The order of the rules matters: '.' is escaped before '*' and '?' bring in dots of their own,
// and '$' and '^' before '|' brings in anchors. a.*|b? becomes ^a\..*$|^b.$, so each alternative
// must match the whole text. Called on its own, this changes the stored text but not the compiled
// expression.
void VtStrMatcher::globToRegex()
{
    static const char* const rules[][2] = {
        {".", "\\."}, {"+", "\\+"}, {"$", "\\$"}, {"^", "\\^"}, {"*", ".*"},
        {"?", "."},   {"(", "\\("}, {")", "\\)"}, {"|", "$|^"},
    };
    if (patternText.isNull()) patternText = "";
    for (const auto& rule : rules) patternText.replaceAll(rule[0], rule[1]);
    patternText = "^" + patternText + "$";
}

bool VtStrMatcher::matches(const char* text) const
{
    if (!compiled || !text) return false;
    // regexec searches anywhere in text, so a pattern that is not a glob also matches inside a
    // longer text unless it has its own anchors.
    return regexec(compiled, text, 0, nullptr, 0) != REG_NOMATCH;
}

void VtStrEscapeRegex(VtStr& text)
{
    if (text.isNull()) return;
    // The backslash goes first so that the escapes added below stay single.
    static const char* const special[] = {"\\", ".", "+", "$", "^", "*", "?",
                                          "(",  ")", "{", "[", "]", "|"};
    for (const char* c : special) {
        char escaped[3] = {'\\', c[0], '\0'};
        text.replaceAll(c, escaped);
    }
}

// --------------------------------------------------------- name translation

static VtStr nonNull(const VtStr& s)
{
    return s.isNull() ? VtStr("") : s;
}

VtNameTranslator::VtNameTranslator() : fromPrefix(""), toPrefix(""), fromSuffix(""), toSuffix("") {}

VtNameTranslator::VtNameTranslator(const VtStr& fromPrefix, const VtStr& toPrefix,
                                   const VtStr& fromSuffix, const VtStr& toSuffix)
    : fromPrefix(nonNull(fromPrefix)), toPrefix(nonNull(toPrefix)),
      fromSuffix(nonNull(fromSuffix)), toSuffix(nonNull(toSuffix))
{
}

void VtNameTranslator::setPrefixes(const VtStr& from, const VtStr& to)
{
    fromPrefix = nonNull(from);
    toPrefix = nonNull(to);
}

void VtNameTranslator::setSuffixes(const VtStr& from, const VtStr& to)
{
    fromSuffix = nonNull(from);
    toSuffix = nonNull(to);
}

void VtNameTranslator::addException(const VtStr& name)
{
    if (!name.isNull()) exceptions.insert(name);
}

// The suffix rule works on the outcome of the prefix rule. With L_ to R_ and an empty suffix to
// _m, L_arm becomes R_arm and then R_arm_m. An empty from-part adds its to-part to the name; a
// non-empty one that is not found changes nothing.
VtStr VtNameTranslator::translate(const VtStr& name) const
{
    if (name.isNull() || exceptions.count(name)) return name;
    VtStr result(name);
    if (fromPrefix != toPrefix) {
        if (fromPrefix.length() == 0) result = toPrefix + result;
        else if (result.comparePrefix(fromPrefix) == 0) result.replaceFirst(fromPrefix, toPrefix);
    }
    if (fromSuffix != toSuffix) {
        int n = fromSuffix.length();
        if (n == 0) result.append(toSuffix);
        else if (result.length() >= n && result.endsWith(fromSuffix))
            result.replace(result.length() - n, n, toSuffix);
    }
    // Rules that strip the whole name would leave it empty; the original is kept then.
    return result.length() > 0 ? result : name;
}

// ------------------------------------------------------------- body names

bool VtIsValidBodyName(const VtStr& name)
{
    const char* t = name.c_str();
    for (int i = 0, n = name.length(); i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        if (!std::isalnum(c) && !std::ispunct(c)) return false;
    }
    return true;
}

bool VtValidateBodyName(const VtStr& name, VtMessageStack* stack)
{
    if (VtIsValidBodyName(name)) return true;
    VtErrorF(stack, "Body name \"%s\" has invalid characters.", name.c_str());
    return false;
}

bool VtValidateBodyNameSuffix(const VtStr& suffix, VtMessageStack* stack)
{
    if (VtIsValidBodyName(suffix)) return true;
    VtError(stack, "Body name suffix \"" + suffix + "\" has invalid characters.");
    return false;
}

// --------------------------------------------------------- character arrays

char* VtStrCpy(char* dst, size_t dstSize, const char* src)
{
    if (!dst || dstSize == 0) return dst;
    size_t n = src ? std::strlen(src) : 0;
    if (n > dstSize - 1) n = dstSize - 1;
    // memmove, so src may overlap dst. A capacity of 4 keeps hel of hello and leaves the last
    // place for the terminator.
    if (n) std::memmove(dst, src, n);
    dst[n] = '\0';
    return dst;
}

char* VtStrNCpy(char* dst, size_t dstSize, const char* src, size_t n)
{
    if (!dst || !src) return dst;
    // When src is at least as long as the count, strncpy writes no terminator; when it is shorter,
    // the rest of the count is filled with zeros.
    std::strncpy(dst, src, n < dstSize ? n : dstSize);
    return dst;
}

char* VtStrCat(char* dst, size_t dstSize, const char* src)
{
    if (!dst || dstSize == 0) return dst;
    size_t used = strnlen(dst, dstSize);
    if (used == dstSize) {   // no terminator within the capacity
        dst[dstSize - 1] = '\0';
        return dst;
    }
    // With 5 of 8 places used, 3 remain: two characters and the new terminator.
    VtStrCpy(dst + used, dstSize - used, src);
    return dst;
}

int VtVSNPrintf(char* buffer, size_t n, const char* fmt, va_list args)
{
    return std::vsnprintf(buffer, n, fmt, args);
}

int VtSNPrintf(char* buffer, size_t n, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = std::vsnprintf(buffer, n, fmt, args);
    va_end(args);
    return result;
}

char* VtStrAppendRealloc(char* text, const char* more)
{
    size_t have = text ? std::strlen(text) : 0;
    size_t add = more ? std::strlen(more) : 0;
    // A null text makes realloc act as malloc. The block may move, so more must not point into
    // text, and after success the old pointer is no longer valid.
    char* grown = static_cast<char*>(std::realloc(text, have + add + 1));
    if (!grown) return nullptr;
    if (add) std::memcpy(grown + have, more, add);
    grown[have + add] = '\0';
    return grown;
}

const char* VtStrRChr(const char* text, char c)
{
    return text ? std::strrchr(text, c) : nullptr;
}

char* VtStrDupMalloc(const char* text)
{
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

int VtStrCaseCmp(const char* a, const char* b)
{
    for (size_t i = 0;; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        // Upper case decides whether the characters differ, but the difference is taken from them
        // as they stand: abc against ABd gives 'd' - 'c' = 1. Neither text may be null.
        if (std::toupper(ca) != std::toupper(cb)) return int(cb) - int(ca);
        if (ca == '\0') return 0;
    }
}
