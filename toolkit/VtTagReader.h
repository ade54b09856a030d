// Reading the toolkit's text data files, in two layers.
//
// Token parsers take one value off the front of a VtStr: they first remove
// leading white space and, on success, remove what they read. A failure is
// one message on the given stack (a null stack pointer means vtMessages) and
// a false answer; the text then stays as it was after its white space was
// removed. Parsers marked (G) report on vtMessages whatever stack is used.
//
// The tag reader reads tagged text item by item from a stream:
//
//   # comment
//   TAG: value, continued on the next line by a backslash at its end
//   TAG {
//     nested items, returned as the block's text
//   }
//
// Point parsers live with the points in geometry/VtPointParse.h.
#ifndef FENWIX_TOOLKIT_VTTAGREADER_H
#define FENWIX_TOOLKIT_VTTAGREADER_H

#include "toolkit/VtStr.h"

#include <cstdint>
#include <iosfwd>

class VtMessageStack;

// --- String helpers ---------------------------------------------------------

// 0 for a text that does not start with a letter or '_'; otherwise the
// number of leading letters, digits and '_'.
int VtStrIdentifierLength(const VtStr& text);
// True for a non-empty text that starts with '-' and is not a number (an
// option word rather than a negative value); false for the null string.
bool VtStrIsDashWord(const VtStr& text);
// Removes everything up to and including the first '\n' ("" without one).
void VtStrDropFirstLine(VtStr& text);
// trimLeft(stopAtLineEnd); with skipComments also drops '#' comment lines.
void VtStrSkipBlanksAndComments(VtStr& text, bool skipComments, bool stopAtLineEnd = false);

// --- Token parsers ----------------------------------------------------------

// An identifier [A-Za-z_][A-Za-z0-9_]*; the null string on failure
// ("Expecting identifier." / "Invalid identifier.").
VtStr VtParseIdentifier(VtStr& text, VtMessageStack* stack = nullptr);
// Decimal integers; out is written even on failure. "Invalid integer value."
bool VtParseLong(VtStr& text, long* out, VtMessageStack* stack = nullptr);
// Values outside the int range are refused rather than narrowed; out is
// written only on success.
bool VtParseInt(VtStr& text, int* out, VtMessageStack* stack = nullptr);
// (G) strtoul base 0: decimal, 0x hexadecimal, leading-0 octal.
bool VtParseUnsignedLong(VtStr& text, unsigned long* out);
// (G) Values outside the target range are refused; out written on success.
bool VtParseUnsigned(VtStr& text, unsigned* out);
bool VtParseUInt64(VtStr& text, std::uint64_t* out);
// (G) "#rrggbb" or "0x..." colour text. "Invalid color value."
bool VtParseColor(VtStr& text, int* out);
// The run of letters and digits, converted with VtStr::toBool; out gets 0
// or 1. "Invalid boolean value."
bool VtParseBool(VtStr& text, int* out, VtMessageStack* stack = nullptr);
bool VtParseBool(VtStr& text, bool* out, VtMessageStack* stack = nullptr);
// A finite number; out is written whenever the text is not empty. Messages
// ("No value given." / "Invalid floating point value.") only with report.
bool VtParseDouble(VtStr& text, double* out, bool report, VtMessageStack* stack = nullptr);
// VtParseDouble with report set; out written only on success.
bool VtParseFloat(VtStr& text, float* out, VtMessageStack* stack = nullptr);
// popToken without trimming of its own. On failure ("Expecting token.") out
// becomes "" and the text the null string.
bool VtParseToken(VtStr& text, const char* separators, VtStr& out, VtMessageStack* stack = nullptr);
// (G) No trimming: out gets the characters before the first c, which stays
// at the front. "'%c' expected."
bool VtParseUntilChar(VtStr& text, char c, VtStr& out);
// The text must start with literal, which is removed. "'%s' expected."
bool VtParseExpect(VtStr& text, const char* literal, VtMessageStack* stack = nullptr);
// A quoted string: backslash-quote and double backslashes are resolved.
// "No closing '%c' found." (the opening quote is gone by then).
bool VtParseQuoted(VtStr& text, char quote, VtStr& out, VtMessageStack* stack = nullptr);
bool VtParseQuotedString(VtStr& text, VtStr& out, VtMessageStack* stack = nullptr);
bool VtParseSingleQuoted(VtStr& text, VtStr& out);
// A timecode rate name ("29.97df" ...); rate gets 11 for an unknown word.
// "Unsupported timecode rate."
bool VtParseTimecodeRate(VtStr& text, int* rate, VtMessageStack* stack = nullptr);

// --- The tag reader ---------------------------------------------------------

// Reads the next item. true with tag, value and isValue set: an item was
// read (isValue false for a block, whose body is in value). true with tag
// and value unchanged: end of input, and the stream is failed (callers stop
// on that). false: a syntax error, reported on the stack. isValue may be
// null.
bool VtReadTag(std::istream& in, VtStr& tag, VtStr& value, bool* isValue,
               VtMessageStack* stack = nullptr);

// Result of VtTagFindBlockEnd. On failure both point where scanning stopped.
struct VtTagBlockEnd {
    const char* blockEnd;  // the '}' that closes the block
    const char* next;      // just after the line end that follows it
};

// Finds, in a NUL-terminated text that starts just after a "TAG {" line,
// the '}' that closes the block, by the reader's rules.
VtTagBlockEnd VtTagFindBlockEnd(const char* body, const VtStr& tag, VtMessageStack* stack = nullptr);

// "No ':' or '{' following tag '<line>'." (pushed as text, never a format)
void VtReportMissingTagSeparator(const VtStr& line, VtMessageStack* stack = nullptr);
// "Hit end of file without reading '}' for tag <tag>"
void VtReportMissingBlockEnd(const VtStr& tag, VtMessageStack* stack = nullptr);

// Advances past the next '\n' or '\r' and answers it; -1 at the NUL.
int VtTextSkipLine(const char** cursor);
// The same from the character c just read, except that a backslash right
// before a line end continues onto the next line.
int VtTextSkipContinuedLine(int c, const char** cursor);

// Collects a block body in 1024-byte chunks, copied once at the end.
class VtTagChunkList {
public:
    static constexpr int kChunkSize = 1024;

    VtTagChunkList();  // one empty chunk (check ok())
    ~VtTagChunkList() { freeAll(); }

    bool ok() const { return first != nullptr; }
    bool addChunk();  // false when memory runs out
    bool add(char c);
    bool add(const char* text, long n);
    long size() const;
    void copyTo(char* out) const;  // size() bytes, no NUL
    void freeAll();

    VtTagChunkList(const VtTagChunkList&) = delete;
    VtTagChunkList& operator=(const VtTagChunkList&) = delete;

private:
    struct Chunk {
        char text[kChunkSize];
        Chunk* next;
    };
    char* write;
    char* end;
    Chunk* first;
    Chunk* last;
};

// Reads a block body from a stream in pieces of at most 79 characters of a
// line (plus the restored '\n').
class VtTagBlockReader {
public:
    static constexpr int kPieceChars = 79;

    explicit VtTagBlockReader(std::istream& in);

    void fill();
    int nextChar();  // -1 at end of input
    int skipLine();  // up to and including '\n' or '\r'; -1 at end
    // Collects characters from c up to the line end and answers the line
    // end (not collected) or -1; a backslash and a directly following line
    // end are kept and reading goes on past them. CR is never collected.
    // Answers -2 when memory runs out.
    int copyToLineEnd(int c, VtTagChunkList& chunks);
    // Copies the run of characters other than '\n', '\r', '{' and '\\' left
    // in the current piece; false when memory runs out.
    bool copyRun(VtTagChunkList& chunks);

private:
    std::istream* in;
    char piece[kPieceChars + 2];
    int length;
    int cursor;
};

#endif
