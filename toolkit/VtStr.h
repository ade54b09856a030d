// Reference-counted strings: VtStr is a view (representation + offset) into a
// shared, copy-on-write character buffer. The null string (no representation)
// means "absent" and differs from the empty string "".
#ifndef FENWIX_TOOLKIT_VTSTR_H
#define FENWIX_TOOLKIT_VTSTR_H

#include <cstdint>
#include <iosfwd>

class VtAbstractEnv;

// One shared character buffer. `size` counts the text and its NUL; the buffer
// capacity is `size` rounded up to a multiple of 4.
class VtStrRep {
public:
    char* data;
    int64_t size;
    int32_t refCount;

    // A representation holding a copy of `count` characters of `text`.
    VtStrRep(const char* text, int64_t count);
    ~VtStrRep();

    // Stores the new size and reallocates only when the rounded capacity
    // changes; the new text is cut at newSize - 1 or at the old end.
    void reserve(int64_t newSize);

    static int64_t capacityFor(int64_t size) { return (size + 3) & ~int64_t(3); }

    VtStrRep(const VtStrRep&) = delete;
    VtStrRep& operator=(const VtStrRep&) = delete;
};

class VtStr {
public:
    // One character position of a string, used by the iterator-style edits.
    struct Position {
        VtStr* string;
        int index;
    };

    // Construction, assignment, destruction.
    VtStr() : rep(nullptr), offset(0) {}
    VtStr(const char* text);
    VtStr(const char* text, int count);
    VtStr(const VtStr& other);
    ~VtStr();
    VtStr& operator=(const VtStr& other);
    VtStr& operator=(const char* text);
    void clear();

    // Observers.
    bool isNull() const { return rep == nullptr; }
    int length() const;
    const char* c_str() const;
    const char* checkedCStr() const;
    bool isValidIndex(int i) const;
    char* dup() const;
    const char* chars() const { return c_str(); }
    const char* text() const { return c_str(); }
    operator const char*() const { return c_str(); }
    const char* charPtr(int i) const { return c_str() + i; }
    char lastChar() const;

    // Comparison (byte order unless the name says otherwise).
    bool operator==(const VtStr& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const VtStr& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator<(const VtStr& other) const;
    bool operator<(const char* text) const;
    bool operator<=(const VtStr& other) const;
    bool operator<=(const char* text) const;
    bool operator>(const VtStr& other) const;
    bool operator>(const char* text) const;
    bool operator>=(const VtStr& other) const;
    bool operator>=(const char* text) const;
    int compare(const char* text) const;
    int compare(const char* text, int n) const;
    int comparePrefix(const char* text) const;
    int compareNoCase(const char* text, int n) const;
    int compareNoCase(const char* text) const;
    int comparePrefixNoCase(const char* text) const;
    int collate(const char* text) const;
    bool endsWith(const VtStr& tail) const;

    // Search; `pos` may be null.
    bool find(const char* sub, int* pos = nullptr) const;
    bool findChar(char c, int* pos = nullptr) const;
    bool findNthChar(char c, int n, int* pos = nullptr) const;
    bool findLastChar(char c, int* pos = nullptr) const;
    int lastIndexOf(char c) const;
    int countChar(char c) const;
    bool firstDigit(int* pos = nullptr) const;
    int trailingSlashCount() const;

    // In-place editing (copy on write).
    VtStr& erase(int pos, int count);
    Position eraseAt(Position at);
    Position eraseRange(Position from, Position to);
    VtStr& removeFirst(const char* sub);
    VtStr& replace(int pos, int count, const char* text);
    VtStr& replaceFirst(const char* pattern, const char* text);
    VtStr& replaceAll(const char* pattern, const char* text);
    VtStr& insert(int pos, const char* text, int n);
    VtStr& insert(int pos, const char* text);
    Position insertChar(Position at, char c);
    VtStr& append(const char* text);
    VtStr& operator+=(const char* text) { return append(text); }
    VtStr& appendFill(int n, char c);
    VtStr& appendPadded(const char* text, int width);
    VtStr& padLeft(int n, char c);
    VtStr& padRight(int n, char c);
    VtStr& setLength(int n);
    VtStr& setChar(int pos, char c);
    VtStr& toUpper();
    VtStr& toLower();
    VtStr& detach();

    // Derived strings.
    VtStr left(int n) const;
    VtStr right(int n) const;
    VtStr dropLeft(int n) const;
    VtStr dropRight(int n) const;
    VtStr substr(int pos, int count) const;
    VtStr mid(int pos, int count) const;
    VtStr erased(int pos, int count) const;

    // Conversions of the whole text.
    bool toDouble(double* out, bool allowNonFinite = false) const;
    bool toFloat(float* out, bool allowNonFinite = false) const;
    bool toLong(long* out) const;
    bool toInt(int* out) const;
    bool toHexInt(int* out) const;
    bool toBool(bool* out) const;
    bool parseLeadingInt(int* value, int* used) const;

    // Stream input and output.
    void printOn(std::ostream& os) const;
    VtStr& readLine(std::istream& is);
    VtStr& readWord(std::istream& is);
    VtStr& getLine(std::istream& is, int maxLength, char delim = '\n');

    // Formatting, trimming, tokens and lines.
    VtStr& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    VtStr& appendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    VtStr& trimLeft(bool stopAtLineEnd = false);
    VtStr& trimRight();
    VtStr& removeWhitespace();
    void tokenBounds(const char* separators, const char** begin, const char** end) const;
    VtStr nextToken(const char* separators) const;
    VtStr popToken(const char* separators);
    VtStr popLine();
    VtStr& dedent();
    VtStr& splitTrailingNumber(int* number, const VtStr& source);

    // Word wrap for the message printer: lines of at most `width` columns.
    VtStr wordWrap(int width, int tabWidth) const;

    // Environment variables inside the text; defined with the environment
    // interface (VtEnv).
    VtStr& substituteEnvVars(bool stripSlashes, VtAbstractEnv& env);
    VtStr& expandEnvVars(VtAbstractEnv& env);
    VtStr& expandEnvVars();
    VtStr& expandPathEnvVars(VtAbstractEnv& env);
    VtStr& expandPathEnvVars();
    bool collapseEnvVar(const VtStr& name, VtAbstractEnv& env);
    bool collapseEnvVar(const VtStr& name);

private:
    VtStrRep* rep;
    int64_t offset;

    char* buffer() const { return rep->data + offset; }
    void release();
    void adopt(VtStrRep* newRep, int64_t newOffset);
    void detachIfShared() { if (rep && rep->refCount > 1) detach(); }
    // Grows or shrinks the representation to hold `newLength` characters.
    void resizeText(int64_t newLength);
    bool pointsIntoText(const char* p) const;
};

bool operator==(const char* a, const VtStr& b);
bool operator!=(const char* a, const VtStr& b);
bool operator<(const char* a, const VtStr& b);
bool operator<=(const char* a, const VtStr& b);
bool operator>(const char* a, const VtStr& b);
bool operator>=(const char* a, const VtStr& b);

VtStr operator+(const VtStr& a, const char* b);
VtStr operator+(const VtStr& a, const VtStr& b);
VtStr operator+(const char* a, const VtStr& b);

std::ostream& operator<<(std::ostream& os, const VtStr& s);
std::istream& operator>>(std::istream& is, VtStr& s);

// Sets the process locale from LANG, once per process.
void VtInitLocale();

#endif
