// Token parsers and the tagged-text reader.
#include "toolkit/VtTagReader.h"

#include "toolkit/VtColor.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtTimecode.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>

namespace {

const char* const kWordSeparators = " \t\n\r";

// The cast keeps bytes above 127 from reaching the character functions as negative values, which
// they do not accept.
bool isIdentifierStart(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
bool isIdentifierChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }
bool isBlank(int c) { return c == ' ' || c == '\t'; }
bool isLineEnd(int c) { return c == '\n' || c == '\r'; }

// Text with white space trimmed on both sides.
VtStr trimmed(const VtStr& s)
{
    VtStr t = s;
    t.trimLeft();
    t.trimRight();
    return t;
}

// Parsers require a non-null text; a null one reads as empty rather than
// crashing. Then leading white space goes.
void prepare(VtStr& text)
{
    if (text.isNull()) text = "";
    text.trimLeft();
}

// Removes the first n characters of text.
void consume(VtStr& text, int n) { text = text.dropLeft(n); }

// strtol / strtoul over a text, answering the characters used.
int scanLong(const VtStr& text, long* value, bool* overflow)
{
    char* end = nullptr;
    // strtol sets errno on a range error but does not clear it on success, so an old value must go
    // first. A result of 0 characters means that no number was found.
    errno = 0;
    *value = std::strtol(text.c_str(), &end, 10);
    *overflow = errno == ERANGE;
    return int(end - text.c_str());
}

// Base 0 lets the prefix choose the base, unlike scanLong: 0x1F reads as 31 and 010 as 8.
int scanUnsigned(const VtStr& text, unsigned long* value, bool* overflow)
{
    char* end = nullptr;
    errno = 0;
    *value = std::strtoul(text.c_str(), &end, 0);
    *overflow = errno == ERANGE;
    return int(end - text.c_str());
}

void invalidInteger(VtMessageStack* stack) { VtErrorF(stack, "Invalid integer value."); }

}  // namespace

// --- String helpers ---------------------------------------------------------

int VtStrIdentifierLength(const VtStr& text)
{
    const char* s = text.c_str();
    if (!s || !isIdentifierStart(s[0])) return 0;
    // For joint_2.x the length is 7. The terminating NUL is no identifier character, so the loop
    // stays within the text.
    int n = 1;
    while (isIdentifierChar(s[n])) ++n;
    return n;
}

bool VtStrIsDashWord(const VtStr& text)
{
    // A dash before a number does not count: -1.5 answers false, -name true.
    if (text.isNull() || text.length() == 0 || text.c_str()[0] != '-') return false;
    float value = 0;
    return !text.toFloat(&value);
}

void VtStrDropFirstLine(VtStr& text)
{
    int pos = 0;
    if (!text.isNull() && text.findChar('\n', &pos)) consume(text, pos + 1);
    else text = "";
}

void VtStrSkipBlanksAndComments(VtStr& text, bool skipComments, bool stopAtLineEnd)
{
    if (text.isNull()) return;
    text.trimLeft(stopAtLineEnd);
    if (!skipComments) return;
    while (text.length() > 0 && text.c_str()[0] == '#') {
        // The comment's '\n' goes with it even when stopAtLineEnd is set, so the text then starts
        // on the following line.
        VtStrDropFirstLine(text);
        text.trimLeft(stopAtLineEnd);
    }
}

// --- Token parsers ----------------------------------------------------------

VtStr VtParseIdentifier(VtStr& text, VtMessageStack* stack)
{
    // On failure the result is a null string, and text has lost at most its leading white space.
    prepare(text);
    if (text.length() == 0) {
        VtErrorF(stack, "Expecting identifier.");
        return VtStr();
    }
    int n = VtStrIdentifierLength(text);
    if (n == 0) {
        VtErrorF(stack, "Invalid identifier.");
        return VtStr();
    }
    VtStr identifier = text.left(n);
    consume(text, n);
    return identifier;
}

bool VtParseLong(VtStr& text, long* out, VtMessageStack* stack)
{
    prepare(text);
    bool overflow = false;
    // Unlike in VtParseInt, a value out of range is accepted: strtol gives LONG_MAX or LONG_MIN
    // and its digits are consumed.
    int used = scanLong(text, out, &overflow);
    if (used == 0) {
        invalidInteger(stack);
        return false;
    }
    consume(text, used);
    return true;
}

bool VtParseInt(VtStr& text, int* out, VtMessageStack* stack)
{
    prepare(text);
    // The value is kept apart from out, which changes only on success.
    long value = 0;
    bool overflow = false;
    int used = scanLong(text, &value, &overflow);
    // Out-of-range values are refused rather than narrowed.
    if (used == 0 || overflow || value < INT_MIN || value > INT_MAX) {
        invalidInteger(stack);
        return false;
    }
    consume(text, used);
    *out = int(value);
    return true;
}

bool VtParseUnsignedLong(VtStr& text, unsigned long* out)
{
    prepare(text);
    bool overflow = false;
    // A minus sign is accepted here and wraps as strtoul defines it, -1 giving ULONG_MAX; the
    // bounded forms below refuse it.
    int used = scanUnsigned(text, out, &overflow);
    if (used == 0) {
        invalidInteger(nullptr);
        return false;
    }
    consume(text, used);
    return true;
}

namespace {

// strtoul reads "-1" as the largest value; a sign makes the value refused
// for the narrowed forms, as does overflow.
bool parseBoundedUnsigned(VtStr& text, unsigned long max, unsigned long* out)
{
    prepare(text);
    bool overflow = false;
    int used = scanUnsigned(text, out, &overflow);
    // prepare has removed the white space, so a sign can only be the first character. out is
    // already written when a value is refused; the callers pass a local and copy it on success.
    if (used == 0 || overflow || *out > max || text.c_str()[0] == '-') {
        invalidInteger(nullptr);
        return false;
    }
    consume(text, used);
    return true;
}

}  // namespace

bool VtParseUnsigned(VtStr& text, unsigned* out)
{
    unsigned long value = 0;
    if (!parseBoundedUnsigned(text, UINT_MAX, &value)) return false;
    *out = unsigned(value);
    return true;
}

bool VtParseUInt64(VtStr& text, std::uint64_t* out)
{
    unsigned long value = 0;
    // With ULONG_MAX as the bound the range test cannot fail; overflow and a minus sign are still
    // refused.
    if (!parseBoundedUnsigned(text, ULONG_MAX, &value)) return false;
    *out = value;
    return true;
}

bool VtParseColor(VtStr& text, int* out)
{
    prepare(text);
    int packed = 0, start = 0, end = 0;
    if (!VtScanColor(text.c_str(), packed, start, end)) {
        VtGlobalErrorF("Invalid color value.");
        return false;
    }
    consume(text, end);
    *out = packed;
    return true;
}

bool VtParseBool(VtStr& text, bool* out, VtMessageStack* stack)
{
    prepare(text);
    const char* s = text.c_str();
    // The word ends at the first character that is no letter or digit, so of "true," just true is
    // tested and the comma stays in text.
    int n = 0;
    while (std::isalnum((unsigned char)s[n])) ++n;
    bool value = false;
    if (!VtStr(s, n).toBool(&value)) {
        VtErrorF(stack, "Invalid boolean value.");
        return false;
    }
    consume(text, n);
    *out = value;
    return true;
}

bool VtParseBool(VtStr& text, int* out, VtMessageStack* stack)
{
    bool value = false;
    if (!VtParseBool(text, &value, stack)) return false;
    *out = value ? 1 : 0;
    return true;
}

bool VtParseDouble(VtStr& text, double* out, bool report, VtMessageStack* stack)
{
    prepare(text);
    if (text.length() == 0) {
        if (report) VtErrorF(stack, "No value given.");
        return false;
    }
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    int used = int(end - text.c_str());
    // strtod also reads inf and nan, and answers an infinite value on overflow, as for 1e999;
    // these are refused too. out already holds the refused value then.
    if (used == 0 || !std::isfinite(*out)) {
        if (report) VtErrorF(stack, "Invalid floating point value.");
        return false;
    }
    consume(text, used);
    return true;
}

bool VtParseFloat(VtStr& text, float* out, VtMessageStack* stack)
{
    // Parsing works on a copy so that a number refused for its size stays in text: 1e39 is a
    // finite double but lies above FLT_MAX, about 3.4e38.
    VtStr rest = text;
    double value = 0;
    if (!VtParseDouble(rest, &value, true, stack)) {
        text = rest;
        return false;
    }
    // A value beyond the float range would become infinite (or undefined)
    // when narrowed; it is refused like any other non-finite value.
    if (std::fabs(value) > FLT_MAX) {
        VtErrorF(stack, "Invalid floating point value.");
        text.trimLeft();
        return false;
    }
    text = rest;
    *out = float(value);
    return true;
}

bool VtParseToken(VtStr& text, const char* separators, VtStr& out, VtMessageStack* stack)
{
    out = text.popToken(separators);
    if (out.isNull()) {
        out = "";
        VtErrorF(stack, "Expecting token.");
        return false;
    }
    return true;
}

bool VtParseUntilChar(VtStr& text, char c, VtStr& out)
{
    int pos = 0;
    if (text.isNull() || !text.findChar(c, &pos)) {
        VtGlobalErrorF("'%c' expected.", c);
        return false;
    }
    out = text.left(pos);
    // The character itself stays: a:b with ':' gives a and leaves :b.
    consume(text, pos);
    return true;
}

bool VtParseExpect(VtStr& text, const char* literal, VtMessageStack* stack)
{
    prepare(text);
    if (text.comparePrefix(literal) != 0) {
        VtErrorF(stack, "'%s' expected.", literal);
        return false;
    }
    consume(text, int(std::strlen(literal)));
    return true;
}

bool VtParseQuoted(VtStr& text, char quote, VtStr& out, VtMessageStack* stack)
{
    const char open[2] = {quote, '\0'};
    if (!VtParseExpect(text, open, stack)) return false;
    const char* s = text.c_str();
    // A backslash and the character after it are passed over as a pair, so an escaped quote does
    // not end the string. The test of s[i + 1] keeps a lone backslash at the end from stepping
    // over the NUL.
    int i = 0;
    while (s[i] && s[i] != quote) i += (s[i] == '\\' && s[i + 1]) ? 2 : 1;
    if (s[i] != quote) {
        VtErrorF(stack, "No closing '%c' found.", quote);
        // The opening quote has already been taken from text at this point.
        return false;
    }
    const char escapedQuote[3] = {'\\', quote, '\0'};
    VtStr body = text.left(i);
    body.replaceAll(escapedQuote, open);
    body.replaceAll("\\\\", "\\");
    out = body;
    consume(text, i);
    return VtParseExpect(text, open, stack);
}

bool VtParseQuotedString(VtStr& text, VtStr& out, VtMessageStack* stack)
{
    return VtParseQuoted(text, '"', out, stack);
}

bool VtParseSingleQuoted(VtStr& text, VtStr& out) { return VtParseQuoted(text, '\'', out, nullptr); }

bool VtParseTimecodeRate(VtStr& text, int* rate, VtMessageStack* stack)
{
    // The word leaves text even when it is then refused, and rate is overwritten with
    // vtTimecodeRateNone in that case. Without a word rate is not touched, so the null test must
    // come before the test of its value.
    VtStr word = text.popToken(kWordSeparators);
    if (!word.isNull()) *rate = VtTimecodeRateFromName(word.c_str());
    if (word.isNull() || *rate == vtTimecodeRateNone) {
        VtErrorF(stack, "Unsupported timecode rate.");
        return false;
    }
    return true;
}

// --- Messages of the reader -------------------------------------------------

void VtReportMissingTagSeparator(const VtStr& line, VtMessageStack* stack)
{
    VtError(stack, VtStr("No ':' or '{' following tag '") + line + "'.");
}

void VtReportMissingBlockEnd(const VtStr& tag, VtMessageStack* stack)
{
    VtError(stack, VtStr("Hit end of file without reading '}' for tag ") + tag);
}

namespace {

void reportTrailingBrace(int c, const VtStr& tag, VtMessageStack* stack)
{
    VtErrorF(stack, "Invalid character ('%c') trailing '%c' for '%s'.", c, '}', tag.c_str());
}

void reportMemory(VtMessageStack* stack) { VtErrorF(stack, "Insufficient memory."); }

}  // namespace

// --- Chunks and pieces ------------------------------------------------------

VtTagChunkList::VtTagChunkList() : write(nullptr), end(nullptr), first(nullptr), last(nullptr)
{
    // If this first chunk cannot be had, first stays null and each add fails; BodyReader asks ok()
    // before it reads.
    addChunk();
}

// A further chunk is added only when the last one is full, so each chunk before the last holds
// exactly kChunkSize characters; size and copyTo rely on this. Stored text is not moved, and after
// a failed malloc the list is as it was.
bool VtTagChunkList::addChunk()
{
    Chunk* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk)));
    if (!chunk) return false;
    chunk->next = nullptr;
    if (last) last->next = chunk;
    else first = chunk;
    last = chunk;
    write = chunk->text;
    end = chunk->text + kChunkSize;
    return true;
}

bool VtTagChunkList::add(char c)
{
    if (!first) return false;
    if (write == end && !addChunk()) return false;
    *write++ = c;
    return true;
}

bool VtTagChunkList::add(const char* text, long n)
{
    if (!first) return false;
    while (n > 0) {
        if (write == end && !addChunk()) return false;
        long room = long(end - write);
        // A text longer than the room left is split: with 3 places free, 3 of 10 characters go
        // here and the rest into new chunks. If a later chunk fails, the part already copied
        // stays.
        long step = n < room ? n : room;
        std::memcpy(write, text, size_t(step));
        write += step;
        text += step;
        n -= step;
    }
    return true;
}

long VtTagChunkList::size() const
{
    if (!first) return 0;
    long n = 0;
    for (const Chunk* c = first; c != last; c = c->next) n += kChunkSize;
    return n + long(write - last->text);
}

// No terminator is written; out must have room for size() characters.
void VtTagChunkList::copyTo(char* out) const
{
    for (const Chunk* c = first; c; c = c->next) {
        long n = c == last ? long(write - c->text) : kChunkSize;
        std::memcpy(out, c->text, size_t(n));
        out += n;
    }
}

void VtTagChunkList::freeAll()
{
    while (first) {
        // The link is read before its chunk is freed. With first null at the end, add refuses more
        // text.
        Chunk* next = first->next;
        std::free(first);
        first = next;
    }
    last = nullptr;
    write = end = nullptr;
}

// cursor equals length from the start, so the first nextChar calls fill.
VtTagBlockReader::VtTagBlockReader(std::istream& stream) : in(&stream), length(0), cursor(0)
{
    piece[0] = '\0';
}

// Reads at most one line, or one piece of a long line, and not past its '\n'. When a block's
// closing line is used up, the stream therefore stands at the start of the next line, where
// VtReadTag can go on. A length of 0 afterwards means the end of input.
void VtTagBlockReader::fill()
{
    length = 0;
    cursor = 0;
    if (!in->good()) return;
    in->getline(piece, kPieceChars + 1);
    // gcount includes the '\n' that getline takes but does not store: for ab and a line end it is
    // 3, so length becomes 2 and the '\n' goes in at index 2, over getline's NUL. Using the count
    // also keeps NUL bytes in the input from cutting the piece short.
    int n = int(in->gcount());
    if (in->good()) {
        // A whole line: its '\n' was taken by getline; put it back.
        length = n - 1;
        piece[length++] = '\n';
    } else if (!in->eof() && n > 0) {
        // The piece filled up before the line end: the line goes on.
        in->clear();
        length = n;
    } else {
        length = n;  // the last characters of the input, without '\n'
    }
}

int VtTagBlockReader::nextChar()
{
    for (;;) {
        if (cursor == length) {
            fill();
            if (length == 0) return -1;
        }
        // Through unsigned char a byte of 255 stays 255 and is not mistaken for the -1 end mark.
        int c = (unsigned char)piece[cursor++];
        // A NUL byte cannot be part of a string's text; it is dropped.
        if (c != 0) return c;
    }
}

int VtTagBlockReader::skipLine()
{
    for (;;) {
        int c = nextChar();
        if (c == -1 || isLineEnd(c)) return c;
    }
}

// Copies in one step the characters that need no decision. The run ends before a character the
// callers treat specially, before a NUL, which nextChar drops, or at the end of the piece, where
// nextChar refills. '}' and '#' do not stop it: a '}' counts only at the start of a line, a '#'
// only there or behind a '{'.
bool VtTagBlockReader::copyRun(VtTagChunkList& chunks)
{
    int start = cursor;
    while (cursor < length) {
        char c = piece[cursor];
        if (c == '\n' || c == '\r' || c == '{' || c == '\\' || c == '\0') break;
        ++cursor;
    }
    return chunks.add(piece + start, cursor - start);
}

// c is the next character, read but not yet stored. Answers '\n' or -1, which the caller still has
// to handle, or -2 when memory runs out. CRs are dropped.
int VtTagBlockReader::copyToLineEnd(int c, VtTagChunkList& chunks)
{
    for (;;) {
        if (c == -1 || c == '\n') return c;
        if (c == '\r') {
            c = nextChar();
            continue;
        }
        if (!chunks.add(char(c))) return -2;
        if (c == '\\') {
            c = nextChar();
            while (c == '\r') c = nextChar();
            if (c == '\n') {
                // A backslash before the line end joins the next line to this one, so both
                // characters are stored and copying goes on.
                if (!chunks.add('\n')) return -2;
                c = nextChar();
            }
            continue;
        }
        if (!copyRun(chunks)) return -2;
        c = nextChar();
    }
}

// --- The block body ---------------------------------------------------------

namespace {

enum LineResult { kLineDone, kBlockClosed, kLineFailed };

// Gathers the lines of a block, from after its '{' up to the matching '}', in chunks. read looks
// at the first character of each line, then passes it to closingLine or ordinaryLine or drops a
// comment; they share the stream position and depth. An object serves for one block, since depth
// and the chunks are not reset.
class BodyReader {
public:
    BodyReader(std::istream& in, const VtStr& tag, VtMessageStack* stack)
        : reader(in), tag(tag), stack(stack), depth(1)
    {
    }

    bool read(VtStr& value);

private:
    VtTagBlockReader reader;
    VtTagChunkList chunks;
    // Held by reference, so the caller's string must outlive this object.
    const VtStr& tag;
    VtMessageStack* stack;
    // Levels still open, counting the block itself, whose '{' was read before.
    int depth;

    LineResult closingLine();
    // The rest of a comment line; a CR before the '\n' is passed over.
    int skipComment()
    {
        int c;
        do c = reader.skipLine();
        while (c == '\r');
        return c;
    }
    LineResult ordinaryLine(int c);
    bool collect(char c);
    bool failMemory();
    LineResult memoryFailed()
    {
        failMemory();
        return kLineFailed;
    }
};

bool BodyReader::collect(char c) { return chunks.add(c) || failMemory(); }

bool BodyReader::failMemory()
{
    reportMemory(stack);
    return false;
}

// A line whose first character is '}'; only blanks and a comment may follow.
LineResult BodyReader::closingLine()
{
    int c = reader.nextChar();
    while (isBlank(c) || c == '\r') c = reader.nextChar();
    if (c == '#') c = skipComment();
    if (c != '\n' && c != -1) {
        reportTrailingBrace(c, tag, stack);
        return kLineFailed;
    }
    // The brace that closes the block itself is not stored. A nested one is stored as '}' and
    // '\n', without the blanks or the comment behind it.
    if (--depth == 0) return kBlockClosed;
    return collect('}') && collect('\n') ? kLineDone : kLineFailed;
}

// Any other line, from its first character c up to its line end.
LineResult BodyReader::ordinaryLine(int c)
{
    for (;;) {
        if (c == -1) return kLineDone;  // the next line start reports it
        if (c == '\n') return collect('\n') ? kLineDone : kLineFailed;
        if (c == '\r') {
            c = reader.nextChar();  // CR is never collected
        } else if (c == '{') {
            // A level opens only when nothing but blanks or a comment follows the '{': "a { b"
            // leaves depth alone, "a { # note" adds one. Unlike a comment on a line of its own,
            // this one stays in the value.
            if (!collect('{')) return kLineFailed;
            c = reader.nextChar();
            while (isBlank(c)) {
                if (!collect(char(c))) return kLineFailed;
                c = reader.nextChar();
            }
            if (c == '#') c = reader.copyToLineEnd(c, chunks);
            if (c == -2) return memoryFailed();
            while (c == '\r') c = reader.nextChar();
            // A '{' that ends its line opens a nested level.
            if (c == '\n' || c == -1) ++depth;
        } else if (c == '\\') {
            if (!collect('\\')) return kLineFailed;
            c = reader.nextChar();
            while (c == '\r') c = reader.nextChar();
            if (c == '\n') {
                // The continuation line is collected verbatim; its braces
                // and '#' do not count.
                if (!collect('\n')) return kLineFailed;
                // The '\n' or -1 answered here goes round the loop again, which stores the line
                // end or stops.
                c = reader.copyToLineEnd(reader.nextChar(), chunks);
                if (c == -2) return memoryFailed();
            }
        } else {
            // c has already left the piece, so it is stored alone; the run takes what follows it.
            if (!collect(char(c))) return kLineFailed;
            if (!reader.copyRun(chunks)) return memoryFailed();
            c = reader.nextChar();
        }
    }
}

// Leading blanks of a line are dropped before its kind is decided. The lines "a { # x", "}" and
// "}" take depth to 2, 1 and 0 and give the value "a { # x\n}\n". value is set only after the
// whole block has been read.
bool BodyReader::read(VtStr& value)
{
    if (!chunks.ok()) return failMemory();
    for (;;) {
        int c = reader.nextChar();
        while (isBlank(c) || c == '\r') c = reader.nextChar();
        if (c == -1) {
            VtReportMissingBlockEnd(tag, stack);
            return false;
        }
        LineResult r;
        if (c == '}') {
            r = closingLine();
        } else if (c == '#') {
            c = skipComment();
            // The comment goes but its '\n' is stored, so the lines of the value still correspond
            // to those of the input.
            r = (c == -1 || collect('\n')) ? kLineDone : kLineFailed;
        } else {
            r = ordinaryLine(c);
        }
        if (r == kLineFailed) return false;
        if (r == kBlockClosed) break;
    }
    long n = chunks.size();
    if (n >= INT_MAX) return failMemory();  // a string holds at most INT_MAX - 1 characters
    char* text = static_cast<char*>(std::malloc(size_t(n) + 1));
    if (!text) return failMemory();
    chunks.copyTo(text);
    text[n] = '\0';
    value = VtStr(text, int(n));
    std::free(text);
    return true;
}

}  // namespace

// --- The tag reader ---------------------------------------------------------

namespace {

// A "TAG: value" item from the line holding ':' at colon.
void readValueItem(std::istream& in, const VtStr& line, int colon, VtStr& tag, VtStr& value)
{
    tag = trimmed(line.left(colon));
    // The first ':' ends the tag; later ones belong to the value, so "T: a:b" gives a:b.
    VtStr v = line.dropLeft(colon + 1);
    // A backslash as the very last character joins the next line, with '\n' in its place. The
    // joined line is tested the same way, so a value can span many lines, and a '#' at the start
    // of such a line is part of the value.
    while (v.length() > 0 && v.lastChar() == '\\') {
        v.setChar(v.length() - 1, '\n');
        VtStr next;
        next.readLine(in);
        if (next.isNull()) {
            // The item is complete: leave only the end-of-input mark so that
            // callers take this item and stop at the next call.
            in.clear(std::ios::eofbit);
            break;
        }
        v.append(next.c_str());
    }
    value = trimmed(v);
}

}  // namespace

// Also answers true at the end of input, with tag and value untouched, so callers must test the
// stream. False means that an error was reported; tag and value are unchanged then too.
bool VtReadTag(std::istream& in, VtStr& tag, VtStr& value, bool* isValue, VtMessageStack* stack)
{
    VtStr line;
    for (;;) {
        line.readLine(in);
        if (line.isNull()) return true;  // end of input; the stream is failed
        line.trimLeft();
        if (isValue) *isValue = false;
        if (line.length() > 0 && line.c_str()[0] != '#') break;
    }
    int pos = 0;
    // ':' is looked for first, so a line with both, such as "a: {", is a value item and not a
    // block.
    if (line.findChar(':', &pos)) {
        readValueItem(in, line, pos, tag, value);
        if (isValue) *isValue = true;
        return true;
    }
    if (!line.findChar('{', &pos)) {
        VtReportMissingTagSeparator(line, stack);
        return false;
    }
    VtStr blockTag = trimmed(line.left(pos));
    VtStr rest = trimmed(line.dropLeft(pos + 1));
    if (rest.length() > 0 && rest.c_str()[0] != '#') {
        VtErrorF(stack, "Invalid characters trailing '{' for '%s'.", blockTag.c_str());
        return false;
    }
    VtStr body;
    // The body starts on the line after this one; what stood behind the '{' was empty or a comment
    // and is dropped.
    BodyReader reader(in, blockTag, stack);
    if (!reader.read(body)) return false;
    tag = blockTag;
    value = body;
    return true;
}

// --- Block ends in memory ---------------------------------------------------

namespace {

int readChar(const char** cursor)
{
    // The cursor does not move past the NUL, so further calls keep answering -1.
    if (**cursor == '\0') return -1;
    return (unsigned char)*(*cursor)++;
}

int skipContinuedToNewline(int c, const char** cursor);

}  // namespace

// Leaves the cursor behind the line end it answers. For a CR and '\n' pair it stops after the CR,
// and the '\n' is left for the next call.
int VtTextSkipLine(const char** cursor)
{
    for (;;) {
        int c = readChar(cursor);
        if (c == -1 || isLineEnd(c)) return c;
    }
}

// c has been read already. With c = 'x' and a backslash, '\n', y, '\n', z ahead, the first line
// end is passed as a continuation, the second is answered, and the cursor stands on z.
int VtTextSkipContinuedLine(int c, const char** cursor)
{
    for (;;) {
        if (c == -1 || isLineEnd(c)) return c;
        if (c == '\\') {
            c = readChar(cursor);
            while (c == '\r') c = readChar(cursor);
            if (c == '\n') c = readChar(cursor);  // continues onto the next line
            continue;
        }
        c = readChar(cursor);
    }
}

namespace {

// VtTextSkipContinuedLine up to a '\n' (or the end): a CR is passed over.
int skipContinuedToNewline(int c, const char** cursor)
{
    c = VtTextSkipContinuedLine(c, cursor);
    while (c == '\r') c = VtTextSkipContinuedLine(readChar(cursor), cursor);
    return c;
}

}  // namespace

// Applies the line rules of BodyReader to a text in memory without copying it, so a change to
// those rules belongs in both. Success answers the position of the closing '}' and the start of
// the text after its line; failure answers one position twice, which success never does. For "x
// {\n}\n}\nnext" the offsets are 6 and 8.
VtTagBlockEnd VtTagFindBlockEnd(const char* body, const VtStr& tag, VtMessageStack* stack)
{
    const char* p = body;
    int depth = 1;
    for (;;) {
        while (isBlank(*p) || *p == '\r') ++p;
        if (*p == '\0') {
            VtReportMissingBlockEnd(tag, stack);
            return {p, p};
        }
        if (*p == '}') {
            const char* close = p++;
            while (isBlank(*p) || *p == '\r') ++p;
            if (*p == '#') {
                while (*p && *p != '\n') ++p;
            }
            if (*p != '\n' && *p != '\0') {
                reportTrailingBrace((unsigned char)*p, tag, stack);
                return {p, p};
            }
            // A NUL is not stepped over, so p stays within the text when the block ends it.
            if (*p == '\n') ++p;
            if (--depth == 0) return {close, p};
            continue;
        }
        if (*p == '#') {
            // As in the stream reader, only '\n' ends a line here; a CR is
            // passed over.
            while (VtTextSkipLine(&p) == '\r') {
            }
            continue;
        }
        // An ordinary line.
        int c = readChar(&p);
        // When this loop ends on '\n', p stands at the next line. After -1 it stands on the NUL,
        // and the next turn reports the missing block end.
        while (c != -1 && c != '\n') {
            if (c == '{') {
                c = readChar(&p);
                while (isBlank(c)) c = readChar(&p);
                if (c == '#') c = skipContinuedToNewline(c, &p);
                while (c == '\r') c = readChar(&p);
                if (c == '\n' || c == -1) ++depth;
            } else if (c == '\\') {
                c = readChar(&p);
                while (c == '\r') c = readChar(&p);
                // Only a line end after the backslash continues the line;
                // anything else is handled normally.
                if (c == '\n') c = skipContinuedToNewline(readChar(&p), &p);
            } else {
                c = readChar(&p);
            }
        }
    }
}
