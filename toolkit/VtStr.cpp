/*
 * Implements a string whose handles share reference-counted buffers. A handle is a rep pointer
 * plus an offset, and its text runs from the offset to the end of the rep, so suffixes can share
 * one buffer while a different end needs a copy or an unshared rep. Edits that change characters
 * or the end detach first, then resize through reserve, and only then take a pointer with
 * buffer(), because both steps can replace the memory. A null rep is the null string, which
 * equality and most edits keep apart from "".
 */
#include "toolkit/VtStr.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

// ---------------------------------------------------------------- VtStrRep

VtStrRep::VtStrRep(const char* text, int64_t count)
    : data(new char[capacityFor(count + 1)]), size(count + 1), refCount(0)
{
    // size counts the terminating NUL, so "abc" has size 4 and "" has size 1. refCount starts at 0
    // because adopt adds the first reference.
    if (count > 0) std::memcpy(data, text, size_t(count));
    data[count] = '\0';
}

VtStrRep::~VtStrRep()
{
    delete[] data;
}

void VtStrRep::reserve(int64_t newSize)
{
    // The capacity is not stored but computed from size, so size may change only here, together
    // with the buffer. When both sizes fall in the same capacity, nothing is copied and no NUL is
    // written; the caller must place the terminator itself.
    if (capacityFor(newSize) != capacityFor(size)) {
        char* fresh = new char[capacityFor(newSize)];
        // Counts characters without the NUL. Shrinking "hello" from size 6 to 4 keeps min(3, 5) =
        // 3 characters, "hel", if the buffer is replaced.
        int64_t keep = newSize - 1 < size - 1 ? newSize - 1 : size - 1;
        if (keep > 0) std::memcpy(fresh, data, size_t(keep));
        fresh[keep] = '\0';
        delete[] data;
        data = fresh;
    }
    size = newSize;
}

// ------------------------------------------------- construction, assignment

VtStr::VtStr(const char* text) : rep(nullptr), offset(0)
{
    // A null text leaves the null string, while "" gets a rep of its own.
    if (text) adopt(new VtStrRep(text, int64_t(std::strlen(text))), 0);
}

VtStr::VtStr(const char* text, int count) : rep(nullptr), offset(0)
{
    // Never copy past a NUL: the text and its length must agree.
    if (text) adopt(new VtStrRep(text, count > 0 ? int64_t(strnlen(text, size_t(count))) : 0), 0);
}

VtStr::VtStr(const VtStr& other) : rep(other.rep), offset(other.offset)
{
    if (rep) rep->refCount++;
}

VtStr::~VtStr()
{
    release();
}

void VtStr::release()
{
    // The last handle to let go deletes the rep. Clearing the fields afterwards makes a second
    // release harmless.
    if (rep && --rep->refCount == 0) delete rep;
    rep = nullptr;
    offset = 0;
}

void VtStr::adopt(VtStrRep* newRep, int64_t newOffset)
{
    // Overwrites rep without releasing it, so the handle must hold no rep at this point.
    newRep->refCount++;
    rep = newRep;
    offset = newOffset;
}

VtStr& VtStr::operator=(const VtStr& other)
{
    if (this == &other) return *this;
    if (other.rep) other.rep->refCount++;   // before release: both may share one rep
    VtStrRep* newRep = other.rep;
    int64_t newOffset = other.offset;
    release();
    rep = newRep;
    offset = newOffset;
    return *this;
}

VtStr& VtStr::operator=(const char* text)
{
    if (!text) {
        release();
        return *this;
    }
    // A suffix of our own representation: the tail is already there.
    if (rep && text >= rep->data && text <= rep->data + rep->size - 1) {
        // Only the offset changes: if s holds "dir/file" at offset 0, s = s.c_str() + 4 leaves
        // "file" in the same buffer. Other handles on the rep are not affected.
        offset = text - rep->data;
        return *this;
    }
    // Built before the release, so that a failed allocation leaves the old text in place.
    VtStrRep* fresh = new VtStrRep(text, int64_t(std::strlen(text)));
    release();
    adopt(fresh, 0);
    return *this;
}

void VtStr::clear()
{
    release();
}

// --------------------------------------------------------------- observers

int VtStr::length() const
{
    // For size 9 and offset 4 this gives 9 - 4 - 1 = 4 characters. A null string has length 0, yet
    // its c_str() is null.
    return rep ? int(rep->size - offset - 1) : 0;
}

const char* VtStr::c_str() const
{
    return rep ? rep->data + offset : nullptr;
}

const char* VtStr::checkedCStr() const
{
    if (!rep) return nullptr;
    // A NUL inside the text makes strlen stop before the stored length.
    if (std::strlen(buffer()) != size_t(length())) {
        // Straight to stderr: the process aborts next.
        std::cerr << "VtStr::checkedCStr(): the text holds a NUL character." << std::endl;
        std::abort();
    }
    return buffer();
}

bool VtStr::isValidIndex(int i) const
{
    return i >= 0 && i < length();
}

char* VtStr::dup() const
{
    int n = length();
    // The caller owns the copy and frees it with delete[]. A null string yields an empty copy, not
    // null.
    char* copy = new char[size_t(n) + 1];
    if (n > 0) std::memcpy(copy, buffer(), size_t(n));
    copy[n] = '\0';
    return copy;
}

char VtStr::lastChar() const
{
    int n = length();
    return n > 0 ? buffer()[n - 1] : '\0';
}

bool VtStr::pointsIntoText(const char* p) const
{
    // Tests the whole buffer, including the part before offset and the final NUL, since an edit
    // may move or free all of it. replace and insert copy such an argument before they touch the
    // buffer.
    return rep && p >= rep->data && p < rep->data + rep->size;
}

// -------------------------------------------------------------- comparison

// Ordering treats the null string as "" so that a stray null never crashes
// a sorted container; equality keeps null and "" apart.
static const char* textOf(const char* s)
{
    return s ? s : "";
}

bool VtStr::operator==(const VtStr& other) const
{
    // With at least one side null, the pointers are equal only if both are null.
    if (!rep || !other.rep) return rep == other.rep;
    return length() == other.length() && std::strcmp(buffer(), other.buffer()) == 0;
}

bool VtStr::operator==(const char* text) const
{
    if (!rep || !text) return !rep && !text;
    return std::strcmp(buffer(), text) == 0;
}

bool VtStr::operator<(const VtStr& o) const { return compare(o.c_str()) < 0; }
bool VtStr::operator<(const char* t) const { return compare(t) < 0; }
bool VtStr::operator<=(const VtStr& o) const { return compare(o.c_str()) <= 0; }
bool VtStr::operator<=(const char* t) const { return compare(t) <= 0; }
bool VtStr::operator>(const VtStr& o) const { return compare(o.c_str()) > 0; }
bool VtStr::operator>(const char* t) const { return compare(t) > 0; }
bool VtStr::operator>=(const VtStr& o) const { return compare(o.c_str()) >= 0; }
bool VtStr::operator>=(const char* t) const { return compare(t) >= 0; }

bool operator==(const char* a, const VtStr& b) { return b == a; }
bool operator!=(const char* a, const VtStr& b) { return !(b == a); }
// The operands are swapped, so the test is mirrored: a < b holds when b compares greater than a.
bool operator<(const char* a, const VtStr& b) { return b.compare(a) > 0; }
bool operator<=(const char* a, const VtStr& b) { return b.compare(a) >= 0; }
bool operator>(const char* a, const VtStr& b) { return b.compare(a) < 0; }
bool operator>=(const char* a, const VtStr& b) { return b.compare(a) <= 0; }

int VtStr::compare(const char* text) const
{
    return std::strcmp(textOf(c_str()), textOf(text));
}

int VtStr::compare(const char* text, int n) const
{
    // A count of 0 or less compares nothing and so answers equal.
    return n > 0 ? std::strncmp(textOf(c_str()), textOf(text), size_t(n)) : 0;
}

int VtStr::comparePrefix(const char* text) const
{
    text = textOf(text);
    // Only as many characters as text has are compared, so the result is 0 when this string begins
    // with text: "toolkit" against "tool" compares 4 characters. A null or empty text matches
    // every string.
    return std::strncmp(textOf(c_str()), text, std::strlen(text));
}

static int foldUpper(char c)
{
    // std::islower is undefined for negative values, which a plain char can hold; 32 is the ASCII
    // distance between the cases, so 'a' 97 becomes 65.
    unsigned char u = static_cast<unsigned char>(c);
    return std::islower(u) ? u - 32 : u;
}

int VtStr::compareNoCase(const char* text, int n) const
{
    const char* a = textOf(c_str());
    const char* b = textOf(text);
    for (int i = 0; i < n; ++i) {
        // The end of either text decides before any folding: the shorter one orders first, and two
        // texts ending together are equal even if n is larger.
        if (!a[i]) return b[i] ? -1 : 0;
        if (!b[i]) return 1;
        int ca = foldUpper(a[i]);
        int cb = foldUpper(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

int VtStr::compareNoCase(const char* text) const
{
    int la = length();
    int lb = int(std::strlen(textOf(text)));
    // The longer length lets the loop reach the end of the shorter text. "AB" against "abc" runs
    // to i = 2, where the first has ended, and gives -1.
    return compareNoCase(text, la > lb ? la : lb);
}

int VtStr::comparePrefixNoCase(const char* text) const
{
    return compareNoCase(text, int(std::strlen(textOf(text))));
}

int VtStr::collate(const char* text) const
{
    // strcoll orders by the current locale, so the one-time locale setup has to come first.
    VtInitLocale();
    return std::strcoll(textOf(c_str()), textOf(text));
}

bool VtStr::endsWith(const VtStr& tail) const
{
    int n = length();
    int t = tail.length();
    if (t > n) return false;
    // The test for 0 comes first because a null tail has no text to hand to strcmp, and a null
    // string has no buffer.
    return t == 0 || std::strcmp(buffer() + (n - t), tail.c_str()) == 0;
}

// ------------------------------------------------------------------ search

static bool answer(int* pos, int index)
{
    if (pos) *pos = index;
    return true;
}

bool VtStr::find(const char* sub, int* pos) const
{
    if (!rep || !sub) return false;
    // Positions count from the start of this handle's text, not of the shared buffer. An empty sub
    // is found at 0.
    const char* p = std::strstr(buffer(), sub);
    return p ? answer(pos, int(p - buffer())) : false;
}

bool VtStr::findChar(char c, int* pos) const
{
    if (!rep) return false;
    // strchr also matches the terminator, so searching for '\0' finds position length(), unlike
    // the loops below, which stop before it.
    const char* p = std::strchr(buffer(), c);
    return p ? answer(pos, int(p - buffer())) : false;
}

bool VtStr::findNthChar(char c, int n, int* pos) const
{
    if (n < 1) return false;
    int len = length();
    const char* t = c_str();
    // n counts from 1 and drops with each match: for '/' and n = 2, "a/b/c" answers position 3. A
    // null string has length 0, so its null text is not read.
    for (int i = 0; i < len; ++i)
        if (t[i] == c && --n == 0) return answer(pos, i);
    return false;
}

bool VtStr::findLastChar(char c, int* pos) const
{
    const char* t = c_str();
    for (int i = length() - 1; i >= 0; --i)
        if (t[i] == c) return answer(pos, i);
    return false;
}

int VtStr::lastIndexOf(char c) const
{
    int pos;
    // INT_MAX, not -1, stands for "not found"; callers must test for it before using the result as
    // an index.
    return findLastChar(c, &pos) ? pos : INT_MAX;
}

int VtStr::countChar(char c) const
{
    int count = 0;
    const char* t = c_str();
    for (int i = 0, n = length(); i < n; ++i)
        if (t[i] == c) count++;
    return count;
}

bool VtStr::firstDigit(int* pos) const
{
    const char* t = c_str();
    for (int i = 0, n = length(); i < n; ++i)
        if (std::isdigit(static_cast<unsigned char>(t[i]))) return answer(pos, i);
    return false;
}

int VtStr::trailingSlashCount() const
{
    int n = length();
    int count = 0;
    while (count < n && buffer()[n - 1 - count] == '/') count++;
    return count;
}

// ----------------------------------------------------------------- editing

VtStr& VtStr::detach()
{
    // Copies just the text this handle sees, so the offset falls back to 0. release leaves the old
    // rep alive for its other handles, but pointers taken from buffer() before the call no longer
    // point into this string.
    if (rep && rep->refCount > 1) {
        VtStrRep* fresh = new VtStrRep(buffer(), length());
        release();
        adopt(fresh, 0);
    }
    return *this;
}

void VtStr::resizeText(int64_t newLength)
{
    // Needs a rep that no other handle shares, since it moves the common end. The NUL goes in
    // after reserve because its place may lie beyond the old buffer; when the text grows, the
    // caller must fill the new characters.
    rep->reserve(offset + newLength + 1);
    rep->data[offset + newLength] = '\0';
}

VtStr& VtStr::erase(int pos, int count)
{
    int len = length();
    if (!rep || pos < 0 || pos > len || count <= 0) return *this;
    if (count > len - pos) count = len - pos;
    if (pos == 0) {
        int64_t newOffset = offset + count;
        // Erasing at the front just advances the offset, which is allowed on a shared rep as well.
        // With an unshared "0123456789" (size 11), erasing 3 gives offset 3 < 5 and moves nothing;
        // erasing 2 more gives 5, which is not below 5, so "56789" moves to the start.
        if (rep->refCount > 1 || newOffset < (rep->size - 1) / 2) {
            offset = newOffset;
            return *this;
        }
        // Unshared and the dead prefix reaches half: move the rest to the
        // start of the buffer, so that repeated front erases stay linear.
        char* data = rep->data;
        int64_t rest = len - count;
        std::memmove(data, data + newOffset, size_t(rest) + 1);
        // Must precede resizeText, which adds the offset to the new length.
        offset = 0;
        resizeText(rest);
        return *this;
    }
    detachIfShared();
    char* t = buffer();
    // The extra byte carries the terminator along with the tail.
    std::memmove(t + pos, t + pos + count, size_t(len - pos - count) + 1);
    resizeText(len - count);
    return *this;
}

VtStr::Position VtStr::eraseAt(Position at)
{
    erase(at.index, 1);
    // The answered position has the same index, which now names the character after the erased
    // one. An index stays usable when the buffer is replaced, where a pointer would not.
    return Position{this, at.index};
}

VtStr::Position VtStr::eraseRange(Position from, Position to)
{
    erase(from.index, to.index - from.index);
    return Position{this, from.index};
}

VtStr& VtStr::removeFirst(const char* sub)
{
    int pos;
    if (sub && *sub && find(sub, &pos)) erase(pos, int(std::strlen(sub)));
    return *this;
}

VtStr& VtStr::replace(int pos, int count, const char* text)
{
    int len = length();
    if (!rep || !text || pos < 0 || pos > len) return *this;
    if (count < 0) count = 0;
    if (count > len - pos) count = len - pos;
    // Detaching, growing or moving the tail could change or free the text being inserted, so it is
    // copied first.
    if (pointsIntoText(text)) {
        VtStr copy(text);
        return replace(pos, count, copy.c_str());
    }
    int n = int(std::strlen(text));
    detachIfShared();
    int newLen = len - count + n;
    // Growth comes before the move and shrinking after it; shrinking first would cut off a tail
    // not yet moved. Replacing 2 characters at 1 of "abcdef" by "WXYZ" grows to 8, moves "def" and
    // its NUL from 3 to 5, then fills 1 to 4: "aWXYZdef".
    if (newLen > len) rep->reserve(offset + newLen + 1);
    char* t = buffer();
    std::memmove(t + pos + n, t + pos + count, size_t(len - pos - count) + 1);
    std::memcpy(t + pos, text, size_t(n));
    if (newLen < len) resizeText(newLen);
    return *this;
}

VtStr& VtStr::replaceFirst(const char* pattern, const char* text)
{
    int pos;
    if (!pattern || !*pattern || !text || !find(pattern, &pos)) return *this;
    return replace(pos, int(std::strlen(pattern)), text);
}

VtStr& VtStr::replaceAll(const char* pattern, const char* text)
{
    if (!rep || !pattern || !*pattern || !text) return *this;
    VtStr pat(pattern);   // private copies: both may point into this string
    VtStr rep2(text);
    int plen = pat.length();
    int tlen = rep2.length();
    detachIfShared();
    int from = 0;
    for (;;) {
        const char* hit = std::strstr(buffer() + from, pat.c_str());
        if (!hit) break;
        // Kept as an index because replace may move the buffer that hit points into. Replacing "a"
        // by "aa" in "aba" hits at 0, resumes at 2, hits at 3 and ends with "aabaa".
        int pos = int(hit - buffer());
        replace(pos, plen, rep2.c_str());
        from = pos + tlen;   // inserted text is never searched again
    }
    return *this;
}

VtStr& VtStr::insert(int pos, const char* text, int n)
{
    int len = length();
    // A null string stays null here; append is the call that turns it into "" first. text must
    // hold n characters, as memcpy does not stop at a NUL.
    if (!rep || !text || n <= 0 || pos < 0 || pos > len) return *this;
    if (pointsIntoText(text)) {
        VtStr copy(text, n);
        return insert(pos, copy.c_str(), n);
    }
    detachIfShared();
    rep->reserve(rep->size + n);
    char* t = buffer();
    std::memmove(t + pos + n, t + pos, size_t(len - pos) + 1);
    std::memcpy(t + pos, text, size_t(n));
    return *this;
}

VtStr& VtStr::insert(int pos, const char* text)
{
    return text ? insert(pos, text, int(std::strlen(text))) : *this;
}

VtStr::Position VtStr::insertChar(Position at, char c)
{
    insert(at.index, &c, 1);
    return Position{this, at.index};
}

VtStr& VtStr::append(const char* text)
{
    if (!text) return *this;
    if (!rep) *this = VtStr("");
    return insert(length(), text, int(std::strlen(text)));
}

VtStr& VtStr::appendFill(int n, char c)
{
    if (!rep || n <= 0) return *this;
    if (c == '\0') return *this;   // a NUL would end the text early
    detachIfShared();
    int len = length();
    resizeText(int64_t(len) + n);
    std::memset(buffer() + len, c, size_t(n));
    return *this;
}

VtStr& VtStr::appendPadded(const char* text, int width)
{
    if (!text || width <= 0) return *this;
    int n = int(std::strlen(text));
    // Adds a field of width characters: for "abc", width 5 appends "abc" and two spaces, and width
    // 2 appends "ab".
    if (n >= width) return insert(length(), text, width);
    append(text);
    return appendFill(width - n, ' ');
}

VtStr& VtStr::padLeft(int n, char c)
{
    if (!rep || n <= 0 || c == '\0') return *this;
    // n is the number of characters added, not the final width: padLeft(3, '0') turns "7" into
    // "0007".
    VtStr fill("");
    fill.appendFill(n, c);
    return insert(0, fill.c_str(), n);
}

VtStr& VtStr::padRight(int n, char c)
{
    return appendFill(n, c);
}

VtStr& VtStr::setLength(int n)
{
    if (!rep) return *this;
    if (n < 0) n = 0;
    int len = length();
    // Lengthening pads with spaces, so "ab" set to 4 becomes "ab" and two spaces. A negative
    // length counts as 0.
    if (n > len) return appendFill(n - len, ' ');
    if (n < len) {
        detachIfShared();
        resizeText(n);
    }
    return *this;
}

VtStr& VtStr::setChar(int pos, char c)
{
    if (!isValidIndex(pos)) return *this;
    if (c == '\0') return setLength(pos);   // keeps length and text in step
    detachIfShared();
    buffer()[pos] = c;
    return *this;
}

VtStr& VtStr::toUpper()
{
    if (!rep) return *this;
    // Detached first, so that other handles on the same rep keep their case.
    detachIfShared();
    for (char* p = buffer(); *p; ++p)
        if (std::islower(static_cast<unsigned char>(*p))) *p = char(*p - 32);
    return *this;
}

VtStr& VtStr::toLower()
{
    if (!rep) return *this;
    detachIfShared();
    for (char* p = buffer(); *p; ++p)
        if (std::isupper(static_cast<unsigned char>(*p))) *p = char(*p + 32);
    return *this;
}

// --------------------------------------------------------- derived strings

VtStr VtStr::left(int n) const
{
    // A null string gives "", not null. Asking for more than the text has pads with spaces at the
    // end, where right answers the text unpadded.
    if (!rep || n <= 0) return VtStr("");
    int len = length();
    if (n <= len) return VtStr(buffer(), n);
    VtStr result(*this);
    return result.appendFill(n - len, ' ');
}

VtStr VtStr::right(int n) const
{
    if (!rep || n <= 0) return VtStr("");
    int len = length();
    if (n >= len) return *this;
    VtStr result(*this);
    // A suffix shares the buffer and copies no characters: the last 2 of "abcdef" start 4 further
    // on.
    result.offset = offset + (len - n);
    return result;
}

VtStr VtStr::dropLeft(int n) const
{
    if (n < 0) n = 0;
    // Dropping the whole length or more passes 0 or less to right, which answers "".
    return right(length() - n);
}

VtStr VtStr::dropRight(int n) const
{
    int len = length();
    if (n < 0) n = 0;
    return left(n < len ? len - n : 0);
}

VtStr VtStr::substr(int pos, int count) const
{
    // A count of 0 or less means the whole string here, not an empty one.
    if (count <= 0 || !rep) return *this;
    int len = length();
    if (pos < 0) pos = 0;
    if (pos > len) pos = len;
    int take = len - pos < count ? len - pos : count;
    VtStr result(buffer() + pos, take);
    // The answer has count characters: substr(1, 4) of "abc" takes "bc" and adds two spaces.
    return result.appendFill(count - take, ' ');
}

VtStr VtStr::mid(int pos, int count) const
{
    int len = length();
    if (count > len - pos) count = len - pos;
    // A count of 0 must not reach substr, which would answer the whole string.
    if (count == 0) return VtStr("");
    return substr(pos, count);
}

VtStr VtStr::erased(int pos, int count) const
{
    VtStr result(*this);
    // The copy shares the rep, so erasing at the front just shifts its offset and an erase further
    // in detaches it; this string keeps its text.
    return result.erase(pos, count);
}

static VtStr concat(const char* a, int la, const char* b, int lb)
{
    // The operators pass null operands as "", so a sum is not null even when both sides are.
    VtStr result(a, la);
    return result.insert(la, b, lb);
}

VtStr operator+(const VtStr& a, const char* b)
{
    const char* tb = textOf(b);
    return concat(textOf(a.c_str()), a.length(), tb, int(std::strlen(tb)));
}

VtStr operator+(const VtStr& a, const VtStr& b)
{
    return concat(textOf(a.c_str()), a.length(), textOf(b.c_str()), b.length());
}

VtStr operator+(const char* a, const VtStr& b)
{
    const char* ta = textOf(a);
    return concat(ta, int(std::strlen(ta)), textOf(b.c_str()), b.length());
}

// ------------------------------------------------------------- conversions

bool VtStr::toDouble(double* out, bool allowNonFinite) const
{
    const char* t = textOf(c_str());
    char* end = nullptr;
    double value = std::strtod(t, &end);
    *out = value;
    // The whole text must be used up: "1.5x" and "1.5 " fail, and so does an empty or null string,
    // where end stays at t. The value has been stored by then, so callers must go by the result.
    if (end == t || *end) return false;
    return allowNonFinite || std::isfinite(value);
}

bool VtStr::toFloat(float* out, bool allowNonFinite) const
{
    double value = 0;
    bool ok = toDouble(&value, allowNonFinite);
    // Narrowing a finite double beyond the float range gives infinity; a
    // caller that asked for finite values must not get one.
    if (std::isfinite(value) && std::fabs(value) > double(FLT_MAX)) {
        *out = value > 0 ? HUGE_VALF : -HUGE_VALF;
        // For "1e39", finite as a double but above FLT_MAX, the output is infinity and the call
        // succeeds only if non-finite values are allowed.
        return ok && allowNonFinite;
    }
    *out = float(value);
    return ok;
}

bool VtStr::toLong(long* out) const
{
    const char* t = textOf(c_str());
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would look
    // like a failure.
    errno = 0;
    long value = std::strtol(t, &end, 10);
    bool overflow = errno == ERANGE;
    *out = value;
    return end != t && !*end && !overflow;
}

bool VtStr::toInt(int* out) const
{
    long value = 0;
    bool ok = toLong(&value);
    *out = int(value);
    // Where long has 64 bits, "3000000000" passes toLong and is refused by this range test.
    return ok && value >= INT_MIN && value <= INT_MAX;
}

bool VtStr::toHexInt(int* out) const
{
    const char* t = textOf(c_str());
    char* end = nullptr;
    long value = std::strtol(t, &end, 16);
    *out = int(value);
    return end != t && !*end;
}

bool VtStr::toBool(bool* out) const
{
    // The output stays untouched when the text is not recognised, so a caller's default survives.
    // The words match in either case but must be complete.
    if (!rep) return false;
    static const char* const yes[] = {"TRUE", "ON", "YES"};
    static const char* const no[] = {"FALSE", "OFF", "NO"};
    bool value;
    if (*this == "1") {
        value = true;
    } else if (*this == "0") {
        value = false;
    } else if (compareNoCase(yes[0]) == 0 || compareNoCase(yes[1]) == 0 || compareNoCase(yes[2]) == 0) {
        value = true;
    } else if (compareNoCase(no[0]) == 0 || compareNoCase(no[1]) == 0 || compareNoCase(no[2]) == 0) {
        value = false;
    } else {
        return false;
    }
    *out = value;
    return true;
}

bool VtStr::parseLeadingInt(int* value, int* used) const
{
    const char* t = textOf(c_str());
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(t, &end, 10);
    *used = int(end - t);
    *value = int(v);
    // Text after the number is allowed: "12px" gives 12 with 2 characters used. Without digits the
    // call still answers true, with 0 used, so callers that need a number must check that count.
    return errno != ERANGE && v >= INT_MIN && v <= INT_MAX;
}

// ------------------------------------------------------------------ streams

void VtStr::printOn(std::ostream& os) const
{
    os << textOf(c_str());
}

std::ostream& operator<<(std::ostream& os, const VtStr& s)
{
    s.printOn(os);
    return os;
}

VtStr& VtStr::readLine(std::istream& is)
{
    bool first = true;
    for (;;) {
        char piece[256];
        is.get(piece, sizeof piece);
        int n = int(is.gcount());
        // Nothing read at the end of the input gives the null string and leaves the stream at its
        // end; an empty line gives "" instead.
        if (is.eof() && n == 0 && first) {
            clear();
            return *this;
        }
        if (is.fail()) {   // an empty line leaves get failed
            // Without the reset, peek below would fail too and an empty line would look like the
            // end of the input.
            is.clear();
            n = 0;
        }
        // get stops before the '\n', so in a line ending with "\r\n" the '\r' is the last
        // character of the piece.
        if (n > 0 && piece[n - 1] == '\r') n--;
        if (first) {
            *this = VtStr(piece, n);
            first = false;
        } else {
            insert(length(), piece, n);
        }
        int next = is.peek();
        if (next == '\n' || next == '\r') {
            is.get();
            return *this;
        }
        if (next == std::char_traits<char>::eof()) {
            // A last line without a line break counts as a good read; the next call meets the end
            // with nothing read and answers null.
            is.clear();
            return *this;
        }
    }
}

VtStr& VtStr::readWord(std::istream& is)
{
    is >> std::ws;
    if (is.fail() || is.bad()) return *this;
    *this = VtStr("");
    char piece[256];
    int n = 0;
    bool any = false;
    for (;;) {
        int ch = is.get();
        if (ch == std::char_traits<char>::eof()) break;
        if (std::isspace(ch)) {
            // The space stays in the stream, so a following line read still finds the line break.
            is.putback(char(ch));
            break;
        }
        piece[n++] = char(ch);
        any = true;
        if (n == 255) {
            insert(length(), piece, n);
            n = 0;
        }
    }
    if (n > 0) insert(length(), piece, n);
    // A word that ran up to the end of the input is a success, so the failure set by the last get
    // is cleared. Without a word the stream stays failed, which ends a loop on >>.
    if (is.eof() && any) is.clear();
    return *this;
}

std::istream& operator>>(std::istream& is, VtStr& s)
{
    s.readWord(is);
    return is;
}

VtStr& VtStr::getLine(std::istream& is, int maxLength, char delim)
{
    if (maxLength < 1) maxLength = 1;
    char* piece = new char[size_t(maxLength)];
    // Reads at most maxLength - 1 characters, as get needs room for its NUL. The delimiter stays
    // in the stream, and an empty line leaves the stream failed, which is not reset here.
    is.get(piece, maxLength, delim);
    *this = VtStr(piece, int(is.gcount()));
    delete[] piece;
    return *this;
}

// ------------------------------------------------------------------- locale

void VtInitLocale()
{
    static bool done = false;
    if (done) return;
    // Set before the work, so later calls return at once even when LANG was missing, and the
    // notice appears once.
    done = true;
    const char* lang = std::getenv("LANG");
    if (!lang) {
        // A one-time notice on stderr, as the program has always printed it;
        // the text functions carry on in the C locale.
        std::cerr << "LANG environment variable is not defined!\n";
        return;
    }
    char language[32];
    std::strncpy(language, lang, 31);
    // strncpy writes no NUL when LANG has 31 characters or more.
    language[31] = '\0';
    if (char* dot = std::strchr(language, '.')) *dot = '\0';
    if (!language[0]) return;
    // One fixed locale for every run: the language part only decides
    // whether a locale is set at all.
    const char* name = std::setlocale(LC_ALL, "POSIX");
    // Child processes inherit the changed LANG and so see the same locale name.
    if (name) setenv("LANG", name, 1);
}
