// The ASCII FBX parser.
//
// Grammar, as real exporters write it:
//   record  := Name ':' [value {',' value}] ['{' record* '}']
//   value   := number | "string" | bare letter (T, Y, U, s...) | '*' count
// A value list runs on over a line that ends in ',' and over lines that
// start with ','; more generally a value found where a record name is
// expected belongs to the previous record (`Key:` with its numbers on the
// next line, `Content: ,` with its base64 strings below). ';' starts a
// comment outside strings. Strings have no escapes; `&quot;` stands for '"'.
//
// Arrays are gathered as numbers straight into one vector (never one value
// object per number) and typed as a binary file would type them; see the
// header for the rules. In a large file, the big `a:` arrays are skipped
// where they stand (up to their '}') and read once the whole text is
// parsed, on the record readers' thread pool, with the same number scanner;
// the first failure in file order is still the one reported. An array that
// turns out to hold anything but numbers and separators (a comment, a
// string, a word, a nested record) may have been skipped wrongly: the whole
// text is then parsed again, every array where it stands.
#include "fbx/FbxDocument.h"
#include "fbx/detail/FbxDocumentDetail.h"
#include "fbx/detail/FbxInflateDetail.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

using namespace fbx_doc_detail;

namespace {

bool isDelimiter(char c)
{
    switch (c) {
    case ' ': case '\t': case '\r': case '\n': case ',': case '{': case '}':
    case ':': case ';': case '"': case '*':
        return true;
    default:
        return false;
    }
}

bool startsWithNoCase(const char* p, const char* end, const char* word)
{
    for (; *word; ++word, ++p)
        if (p == end || (*p | 0x20) != *word) return false;
    return true;
}

// One parsed number token.
struct Number {
    bool isInt = false;
    int64_t i = 0;
    double d = 0;
};

// An array read after the parse: the text between "a:" and its '}', and
// the value that receives it (set when its record is complete).
struct DeferredArray {
    const char* begin = nullptr;
    const char* end = nullptr;
    char known = 0;
    bool bitPatterns = false;
    uint64_t count = 0;            // the announced `*N`
    FbxDocValue* target = nullptr;
    const char* errorAt = nullptr; // the token that is no number
    bool outOfMemory = false;
    bool notPlain = false;         // holds more than numbers and separators
};

// Arrays of fewer bytes of text are read where they stand.
const size_t kDeferredArrayBytes = 64 * 1024;

// The separators of a plain number list: what parseValues skips between
// numbers when nothing but numbers follow one another.
bool isSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The record whose values are being read, with what it needs until it is
// complete.
struct Pending {
    FbxDocRecord* rec = nullptr;
    bool comma = false;     // a ',' waits for its next value
    bool marker = false;    // `*N` seen: the numbers are in child "a"
    uint64_t count = 0;     // that N
    bool collect = false;   // numbers go into `numbers`
    char known = 0;         // the binary type of the array, when known
    bool bitPatterns = false; // integers stand for float bit patterns
    NumberList numbers;
    long deferred = -1;     // the deferred array of its `a` child
};

FbxDocValue scalarNumber(const Number& n)
{
    if (!n.isInt) return FbxDocValue::fromDouble(n.d);
    return fitsInt32(n.i) ? FbxDocValue::fromInt32(static_cast<int32_t>(n.i)) : FbxDocValue::fromInt64(n.i);
}

// The type a binary file gives the numbers of a property ("P" in 7.x,
// "Property" in 6.x), from the property's type name.
char propertyValueType(const std::string& type)
{
    static const char* kInt[] = {"bool", "Bool", "int", "Integer", "enum", "Enum", "Visibility Inheritance",
                                 "Action", "Blob", "Event"};
    static const char* kLong[] = {"KTime", "ULongLong", "LongLong"};
    for (const char* t : kInt)
        if (type == t) return 'I';
    for (const char* t : kLong)
        if (type == t) return 'L';
    if (type == "float" || type == "Float" || type == "Distance") return 'F';
    if (type == "UByte") return 'C';
    return 'D';
}

// Gives a text number the binary type `type` when the value allows it.
void retype(FbxDocValue& v, char type)
{
    if (!v.isNumber() || v.type() == type) return;
    switch (type) {
    case 'L':
        if (v.isInteger()) v = FbxDocValue::fromInt64(v.toInt64());
        break;
    case 'I':
        if (v.isInteger() && fitsInt32(v.toInt64())) v = FbxDocValue::fromInt32(v.toInt32());
        break;
    case 'C':
        if (v.isInteger() && v.toInt64() >= 0 && v.toInt64() <= 255)
            v = FbxDocValue::fromChar(static_cast<char>(v.toInt64()));
        break;
    case 'F':
        v = FbxDocValue::fromFloat(static_cast<float>(v.toDouble()));
        break;
    case 'D':
        v = FbxDocValue::fromDouble(v.toDouble());
        break;
    default:
        break;
    }
}

// Text numbers have no type; where the record says what they are (the
// property type of "P", ids and times), they get the binary file's types.
void retypeRecord(FbxDocRecord& rec, const std::string& parent)
{
    FbxDocValueList& vals = rec.values();
    const std::string& name = rec.name();
    size_t first = name == "P" ? 4 : name == "Property" ? 3 : 0;
    if (first && vals.size() > 1 && vals[1].type() == 'S') {
        char type = propertyValueType(vals[1].toString());
        for (size_t i = first; i < vals.size(); ++i) retype(vals[i], type);
        return;
    }
    // Object ids, connection ends and times are int64 in binary files.
    bool allLong = (parent == "Connections" && name == "C") || name == "LocalTime" || name == "ReferenceTime" ||
                   name == "RootNode" || name == "TimeLineStartTime" || name == "TimeLineStopTime" ||
                   (parent == "PoseNode" && name == "Node") || (parent == "Reference" && name == "Object");
    if (allLong) {
        for (FbxDocValue& v : vals) retype(v, 'L');
    } else if ((parent == "Objects" || (parent == "Documents" && name == "Document")) && !vals.empty()) {
        retype(vals[0], 'L');
    }
}

} // namespace

class FbxDocTextReader {
public:
    // `defer`: large arrays may be read on the thread pool.
    FbxDocTextReader(const char* data, size_t size, bool defer)
        : textBegin(data), cursor(data), textEnd(data + size),
          deferLargeArrays(defer && inflateThreadCount(size, 2) > 1)
    {
    }

    bool run(FbxDocRecord& root)
    {
        bool parsed = parseList(root, 0, false, nullptr);
        return readDeferredArrays(parsed);
    }
    const std::string& error() const { return errorMessage; }
    bool outOfMemory() const { return memoryExhausted; }
    // The text must be parsed again with every array read where it stands.
    bool needsPlainParse() const { return plainParseNeeded; }

private:
    bool fail(const std::string& what);
    void skipBlanks();
    void skipAll();
    bool parseList(FbxDocRecord& parent, int depth, bool braced, Pending* owner);
    bool deferArray(const Pending& pend, Pending& owner);
    bool readDeferredArrays(bool parsed);
    static bool readPlainNumbers(DeferredArray& job);
    bool parseValues(Pending& pend, int depth);
    bool readValue(Pending& pend);
    bool readString(FbxDocValue& out);
    bool scanNumber(Number& n) { return scanNumberAt(cursor, textEnd, n); }
    static bool scanNumberAt(const char*& at, const char* end, Number& n);
    static bool readNumber(const char* b, const char* e, Number& n);
    static bool readWord(const char* b, const char* e, bool negative, Number& n);
    void flushNumbers(Pending& pend);
    void finish(Pending& pend, const std::string& parent);
    static void decodeContent(FbxDocRecord& rec);
    bool isNameAhead() const;

    const char* textBegin;
    const char* cursor;
    const char* textEnd;
    std::string errorMessage;
    FbxDocStringPool stringPool;
    bool deferLargeArrays;  // large enough for arrays read on the thread pool
    std::vector<DeferredArray> deferredArrays;
    bool memoryExhausted = false;
    bool plainParseNeeded = false;
};

bool FbxDocTextReader::fail(const std::string& what)
{
    if (errorMessage.empty()) {
        size_t line = 1;
        for (const char* q = textBegin; q < cursor && q < textEnd; ++q)
            if (*q == '\n') ++line;
        errorMessage = "corrupt FBX text: " + what + " on line " + std::to_string(line);
    }
    return false;
}

// Skips blanks and comments on the current line.
void FbxDocTextReader::skipBlanks()
{
    while (cursor < textEnd) {
        char c = *cursor;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\0') {
            ++cursor;
        } else if (c == ';') {
            const void* nl = std::memchr(cursor, '\n', static_cast<size_t>(textEnd - cursor));
            cursor = nl ? static_cast<const char*>(nl) : textEnd;
        } else {
            break;
        }
    }
}

void FbxDocTextReader::skipAll()
{
    for (;;) {
        skipBlanks();
        if (cursor < textEnd && *cursor == '\n') ++cursor;
        else break;
    }
}

// A bare word followed by ':' (blanks allowed between) starts a record.
bool FbxDocTextReader::isNameAhead() const
{
    const char* q = cursor;
    while (q < textEnd && !isDelimiter(*q)) ++q;
    if (q == cursor) return false;
    while (q < textEnd && (*q == ' ' || *q == '\t')) ++q;
    return q < textEnd && *q == ':';
}

// `owner` is the pending state of the record whose braces these are.
bool FbxDocTextReader::parseList(FbxDocRecord& parent, int depth, bool braced, Pending* owner)
{
    bool parentMarker = owner && owner->marker;
    if (depth > FbxDocument::kMaxDepth) return fail("records nested too deeply");
    Pending pend;
    for (;;) {
        skipAll();
        if (cursor == textEnd) {
            finish(pend, parent.name());
            return braced ? fail("missing '}' at the end of the file") : true;
        }
        char c = *cursor;
        if (c == '}') {
            finish(pend, parent.name());
            if (!braced) return fail("unbalanced '}'");
            ++cursor;
            return true;
        }
        if (isNameAhead()) {
            finish(pend, parent.name());
            const char* b = cursor;
            while (!isDelimiter(*cursor)) ++cursor;
            FbxDocRecord& rec = parent.addChild(std::string(b, static_cast<size_t>(cursor - b)));
            while (*cursor != ':') ++cursor;
            ++cursor;
            pend = Pending();
            pend.rec = &rec;
            // The numbers of `a` under `Name: *N {` take the type of Name.
            const std::string& typeName = parentMarker && rec.name() == "a" ? parent.name() : rec.name();
            pend.known = knownArrayType(typeName);
            pend.bitPatterns = typeName == "KeyAttrDataFloat";
            pend.collect = pend.known != 0 || (parentMarker && rec.name() == "a");
            // Only the first `a` of a record gives the record its array.
            if (parentMarker && rec.name() == "a" && owner->deferred < 0 && parent.countNamed("a") == 1 &&
                deferArray(pend, *owner)) {
                if (!parseValues(pend, depth)) return false;
                continue;
            }
            // Room for the announced count, but never more than the rest of
            // the text can hold (a number and a comma take two bytes).
            if (parentMarker && rec.name() == "a")
                pend.numbers.ints.reserve(
                    static_cast<size_t>(std::min<uint64_t>(owner->count, (textEnd - cursor) / 2 + 1)));
            if (!parseValues(pend, depth)) return false;
            continue;
        }
        // A value where a name is expected belongs to the previous record.
        if (!pend.rec) return fail("value outside any record");
        if (!parseValues(pend, depth)) return false;
    }
}

bool FbxDocTextReader::parseValues(Pending& pend, int depth)
{
    for (;;) {
        skipBlanks();
        if (cursor == textEnd) return true;
        char c = *cursor;
        if (c == '\n') {
            if (!pend.comma) return true;
            ++cursor;
            continue;
        }
        if (c == ',') {
            pend.comma = true;
            ++cursor;
            continue;
        }
        if (c == '}') return true;
        if (c == '{') {
            ++cursor;
            pend.comma = false;
            return parseList(*pend.rec, depth + 1, true, &pend);
        }
        if (c == ':') return fail("unexpected ':'");
        // Only a token that starts like a word can be the next record's
        // name; numbers, the bulk of big files, skip the look-ahead.
        bool digitLike = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
        if (!digitLike && isNameAhead()) return true;
        if (!readValue(pend)) return false;
        pend.comma = false;
    }
}

bool FbxDocTextReader::readValue(Pending& pend)
{
    char c = *cursor;
    if (c == '"') {
        FbxDocValue s;
        if (!readString(s)) return false;
        flushNumbers(pend);
        pend.rec->addValue(std::move(s));
        return true;
    }
    if (c == '*') {
        ++cursor;
        const char* b = cursor;
        while (cursor < textEnd && *cursor >= '0' && *cursor <= '9') ++cursor;
        if (cursor == b || cursor - b > 18) return fail("bad array length");
        pend.marker = true;
        pend.count = std::strtoull(std::string(b, cursor).c_str(), nullptr, 10);
        return true;
    }
    Number n;
    if (scanNumber(n)) {
        if (pend.collect) {
            if (n.isInt) pend.numbers.addInt(n.i);
            else pend.numbers.addReal(n.d);
        } else {
            pend.rec->addValue(scalarNumber(n));
        }
        return true;
    }
    const char* b = cursor;
    while (cursor < textEnd && !isDelimiter(*cursor)) ++cursor;
    const char* e = cursor;
    bool letter = (*b >= 'A' && *b <= 'Z') || (*b >= 'a' && *b <= 'z');
    if (letter && e - b == 1) {
        flushNumbers(pend);
        pend.rec->addValue(FbxDocValue::fromChar(*b));
        return true;
    }
    if (letter) {
        if (!readWord(b, e, false, n)) {
            // A bare word that is no number is kept as text.
            flushNumbers(pend);
            pend.rec->addValue(FbxDocValue::fromString(std::string(b, e)));
            return true;
        }
    } else if (!readNumber(b, e, n)) {
        cursor = b;
        return fail("bad number '" + std::string(b, static_cast<size_t>(std::min<ptrdiff_t>(e - b, 40))) + "'");
    }
    if (pend.collect) {
        if (n.isInt) pend.numbers.addInt(n.i);
        else pend.numbers.addReal(n.d);
    } else {
        pend.rec->addValue(scalarNumber(n));
    }
    return true;
}

bool FbxDocTextReader::readString(FbxDocValue& out)
{
    const char* b = cursor + 1;
    const void* q = std::memchr(b, '"', static_cast<size_t>(textEnd - b));
    if (!q) return fail("unterminated string");
    const char* e = static_cast<const char*>(q);
    cursor = e + 1;
    size_t len = static_cast<size_t>(e - b);
    if (!std::memchr(b, '&', len)) {
        out = stringPool.make(b, len, 'S');
        return true;
    }
    std::string text(b, e);
    std::string::size_type at = 0;
    while ((at = text.find("&quot;", at)) != std::string::npos) text.replace(at++, 6, "\"");
    out = stringPool.make(text.data(), text.size(), 'S');
    return true;
}

// The numbers of nearly every file in one pass over their characters: an
// optional sign, the digits of an integer, and for a real number the rest
// through std::from_chars; the token must end at a delimiter. Anything else
// (overflow, "1.#INF", words, damage) is left to readNumber, which reads the
// token again from its start: false then, with cursor unchanged. Whatever this
// accepts, readNumber gives the same value for.
bool FbxDocTextReader::scanNumberAt(const char*& at, const char* end, Number& n)
{
    const char* p = at;
    char c = *p;
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')) return false;
    bool negative = c == '-';
    if (c == '-' || c == '+') ++p;
    const char* digits = p;
    uint64_t acc = 0;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p) {
        if (acc > (uint64_t(1) << 63) / 10) return false;
        acc = acc * 10 + static_cast<unsigned>(*p - '0');
    }
    if (p == end || isDelimiter(*p)) {
        if (p == digits || acc > (negative ? (uint64_t(1) << 63) : uint64_t(INT64_MAX))) return false;
        n.isInt = true;
        n.i = negative ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
        at = p;
        return true;
    }
    if (*p != '.' && *p != 'e' && *p != 'E') return false;
    double v = 0;
    auto res = std::from_chars(digits, end, v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr == digits || (res.ptr != end && !isDelimiter(*res.ptr))) return false;
    n.isInt = false;
    n.d = negative ? -v : v;
    at = res.ptr;
    return true;
}

// Numbers: integers, decimals with exponents, and the spellings of infinity
// and NaN that exporters write ("1.#INF", "-1.#IND", "+1.#IND1234", "inf",
// "nan(ind)"...). Anything else starting like a number is damage.
bool FbxDocTextReader::readNumber(const char* b, const char* e, Number& n)
{
    const char* p = b;
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == e) return false;
    if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) return readWord(p, e, negative, n);
    // Plain integers, the common case.
    const char* q = p;
    uint64_t acc = 0;
    bool overflow = false;
    while (q < e && *q >= '0' && *q <= '9') {
        unsigned digit = static_cast<unsigned>(*q - '0');
        if (acc > (uint64_t(1) << 63) / 10) overflow = true;
        acc = acc * 10 + digit;
        ++q;
    }
    if (q == e && q > p && !overflow && acc <= (negative ? (uint64_t(1) << 63) : uint64_t(INT64_MAX))) {
        n.isInt = true;
        n.i = negative ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
        return true;
    }
    n.isInt = false;
    // "1.#INF" and friends: a decimal, '#', a known word and only digits.
    const char* hash = static_cast<const char*>(std::memchr(p, '#', static_cast<size_t>(e - p)));
    if (hash) {
        for (const char* r = p; r < hash; ++r)
            if (!((*r >= '0' && *r <= '9') || *r == '.')) return false;
        const char* w = hash + 1;
        static const char* kWords[] = {"inf", "ind", "nan", "qnan", "snan"};
        for (const char* word : kWords) {
            if (!startsWithNoCase(w, e, word)) continue;
            const char* r = w + std::strlen(word);
            while (r < e && *r >= '0' && *r <= '9') ++r;
            if (r != e) return false;
            double v = word[0] == 'i' && word[2] == 'f' ? std::numeric_limits<double>::infinity()
                                                         : std::numeric_limits<double>::quiet_NaN();
            n.d = negative ? -v : v;
            return true;
        }
        return false;
    }
    double v = 0;
    auto res = std::from_chars(p, e, v, std::chars_format::general);
    if (res.ptr != e) return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero, as strtod rounds.
        if (e - p > 400) return false;
        char buf[402];
        std::memcpy(buf, p, static_cast<size_t>(e - p));
        buf[e - p] = '\0';
        v = std::strtod(buf, nullptr);
    } else if (res.ec != std::errc()) {
        return false;
    }
    n.d = negative ? -v : v;
    return true;
}

// The words that stand for infinity or NaN: "inf", "Infinity", "INF",
// "infty", "nan", "nan(ind)", "snan", "ind"...; false for any other word.
bool FbxDocTextReader::readWord(const char* b, const char* e, bool negative, Number& n)
{
    if (b < e && (*b == '+' || *b == '-')) {
        negative = *b == '-';
        ++b;
    }
    double v;
    if (startsWithNoCase(b, e, "inf")) v = std::numeric_limits<double>::infinity();
    else if (startsWithNoCase(b, e, "nan") || startsWithNoCase(b, e, "snan") || startsWithNoCase(b, e, "qnan") ||
             startsWithNoCase(b, e, "ind"))
        v = std::numeric_limits<double>::quiet_NaN();
    else
        return false;
    n.isInt = false;
    n.d = negative ? -v : v;
    return true;
}

// A string or letter among the numbers of an array: the numbers go back to
// being plain values.
void FbxDocTextReader::flushNumbers(Pending& pend)
{
    if (!pend.collect) return;
    pend.collect = false;
    NumberList& n = pend.numbers;
    if (n.real) {
        for (double d : n.reals) pend.rec->addValue(FbxDocValue::fromDouble(d));
    } else {
        for (int64_t i : n.ints) {
            Number num;
            num.isInt = true;
            num.i = i;
            pend.rec->addValue(scalarNumber(num));
        }
    }
    pend.numbers = NumberList();
}

// Completes the record: its array value, and base64 content decoded.
void FbxDocTextReader::finish(Pending& pend, const std::string& parent)
{
    FbxDocRecord* rec = pend.rec;
    if (!rec) return;
    if (pend.marker) {
        // `Name: *N { a: ... }`: the values of child "a" (one array, typed
        // by Name) become this record's.
        FbxDocRecordList& kids = rec->children();
        for (size_t i = 0; i < kids.size(); ++i) {
            if (kids[i].name() != "a") continue;
            size_t first = rec->values().size();
            for (FbxDocValue& v : kids[i].values()) rec->addValue(std::move(v));
            // A deferred array's value is its place holder, which has
            // reached its final place.
            if (pend.deferred >= 0 && rec->values().size() == first + 1)
                deferredArrays[static_cast<size_t>(pend.deferred)].target = &rec->values()[first];
            kids.erase(kids.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
        if (rec->values().empty()) {
            NumberList none;
            rec->addValue(makeArray(none, pend.known, false));
        }
    } else if (pend.collect) {
        // A 6.x list with no numbers at all stays a record without values,
        // as in a binary file; `a` under `*0` is an empty array.
        if (!pend.numbers.empty() || rec->name() == "a")
            rec->addValue(makeArray(pend.numbers, pend.known, pend.bitPatterns));
    } else if (rec->name() == "Content" || rec->name() == "BinaryData") {
        decodeContent(*rec);
    } else {
        retypeRecord(*rec, parent);
    }
    pend = Pending();
}

// Embedded bytes are base64 text, possibly split over several strings; the
// record keeps its strings when they are not valid base64.
void FbxDocTextReader::decodeContent(FbxDocRecord& rec)
{
    if (rec.values().empty()) return;
    std::string text;
    for (const FbxDocValue& v : rec.values()) {
        if (v.type() != 'S') return;
        text += v.toString();
    }
    std::string bytes;
    if (!FbxDocument::decodeBase64(text, bytes)) {
        // Each string may also have been encoded on its own, with padding.
        bytes.clear();
        std::string part;
        for (const FbxDocValue& v : rec.values()) {
            if (!FbxDocument::decodeBase64(v.toString(), part)) return;
            bytes += part;
        }
    }
    rec.values().clear();
    rec.addValue(FbxDocValue::fromRaw(std::move(bytes)));
}

// At "a:" of a record's first `a` child: when the text up to the next '}'
// is large, notes it for later and moves past it (the record then gets an
// empty array as its place holder). Whether that text is a plain list of
// numbers is found when it is read.
bool FbxDocTextReader::deferArray(const Pending& pend, Pending& owner)
{
    if (!deferLargeArrays) return false;
    const void* brace = std::memchr(cursor, '}', static_cast<size_t>(textEnd - cursor));
    if (!brace) return false;
    const char* e = static_cast<const char*>(brace);
    if (static_cast<size_t>(e - cursor) < kDeferredArrayBytes) return false;
    DeferredArray job;
    job.begin = cursor;
    job.end = e;
    job.known = pend.known;
    job.bitPatterns = pend.bitPatterns;
    job.count = owner.count;
    owner.deferred = static_cast<long>(deferredArrays.size());
    deferredArrays.push_back(job);
    cursor = e;
    return true;
}

// The numbers of a deferred array, token by token as readValue reads them;
// false at a token that is no number (errorAt), at anything but a number
// token or a separator (notPlain), or when memory runs out. Tokens start
// with a digit, a sign or '.' (readValue reads them as numbers) and end at a
// separator, which is all parseValues does with the text of a list of
// numbers of one record.
bool FbxDocTextReader::readPlainNumbers(DeferredArray& job)
{
    try {
        NumberList numbers;
        numbers.ints.reserve(static_cast<size_t>(std::min<uint64_t>(job.count, (job.end - job.begin) / 2 + 1)));
        const char* p = job.begin;
        for (;;) {
            while (p < job.end && isSeparator(*p)) ++p;
            if (p == job.end) break;
            char c = *p;
            if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')) {
                job.notPlain = true;
                return false;
            }
            Number n;
            const char* q = p;
            if (!scanNumberAt(q, job.end, n)) {
                while (q < job.end && !isDelimiter(*q)) ++q;
                if (!readNumber(p, q, n)) {
                    job.errorAt = p;
                    return false;
                }
            }
            if (q < job.end && !isSeparator(*q)) {
                job.notPlain = true;
                return false;
            }
            if (n.isInt) numbers.addInt(n.i);
            else numbers.addReal(n.d);
            p = q;
        }
        if (job.target) *job.target = makeArray(numbers, job.known, job.bitPatterns);
        return true;
    } catch (const std::bad_alloc&) {
        job.outOfMemory = true;
        return false;
    }
}

// Reads the deferred arrays. A failed one is reported in place of a later
// failure of the parse, as it would have been met first.
bool FbxDocTextReader::readDeferredArrays(bool parsed)
{
    if (deferredArrays.empty()) return parsed;
    std::vector<uint64_t> weights(deferredArrays.size());
    uint64_t bytes = 0;
    for (size_t i = 0; i < deferredArrays.size(); ++i) {
        weights[i] = static_cast<uint64_t>(deferredArrays[i].end - deferredArrays[i].begin);
        bytes += weights[i];
    }
    unsigned threads = inflateThreadCount(bytes, deferredArrays.size());
    size_t failed =
        runTasks(weights, threads, [this](size_t i, unsigned) { return readPlainNumbers(deferredArrays[i]); });
    if (failed == deferredArrays.size()) return parsed;
    const DeferredArray& job = deferredArrays[failed];
    errorMessage.clear();
    if (job.notPlain) {
        plainParseNeeded = true;
        return false;
    }
    if (job.outOfMemory) {
        memoryExhausted = true;
        errorMessage = "not enough memory for an array of the text";
        return false;
    }
    cursor = job.errorAt;
    const char* e = cursor;
    while (e < textEnd && !isDelimiter(*e)) ++e;
    return fail("bad number '" + std::string(cursor, static_cast<size_t>(std::min<ptrdiff_t>(e - cursor, 40))) + "'");
}

bool FbxDocument::readText(const char* data, size_t size)
{
    binaryEncoding = false;
    FbxDocTextReader reader(data, size, true);
    if (reader.run(rootRecord)) return true;
    if (reader.needsPlainParse()) {
        rootRecord = FbxDocRecord();
        FbxDocTextReader plain(data, size, false);
        if (plain.run(rootRecord)) return true;
        return fail(plain.outOfMemory() ? eOutOfMemory : eCorrupt, plain.error());
    }
    return fail(reader.outOfMemory() ? eOutOfMemory : eCorrupt, reader.error());
}
