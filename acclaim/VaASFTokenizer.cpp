/*
 * Turns a character stream into words, quoted texts, single-character operators and two marker
 * tokens, and reads the :version section on top of that. Characters pass through getChar and a
 * one-character push-back, skipBlanks drops separators and comments while counting lines, and
 * nextToken decides which kind of token comes next. The flags atLineStart and sectionPending carry
 * the position between calls, so a line end or section boundary is reported before the text behind
 * it is consumed. Failures are posted as messages, to which prefixLineNumber can add the current
 * line. The remaining functions convert token texts to numbers and DOF codes, or check just the
 * version of a stream or file.
 */
#include "acclaim/VaASFTokenizer.h"

#include "toolkit/VtCompStream.h"
#include "toolkit/VtMessage.h"

#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

const char* const vaASFLineEndToken = "\n";
const char* const vaASFSectionEndToken = "\x01";

// Compares contents, not pointers, because nextToken copies the markers into the caller's buffer.
bool VaASFIsLineEnd(const char* token) { return std::strcmp(token, vaASFLineEndToken) == 0; }
bool VaASFIsSectionEnd(const char* token) { return std::strcmp(token, vaASFSectionEndToken) == 0; }

// Starting with atLineStart set lets a ':' as the very first character open a section, and keeps
// leading blank lines from producing a line end token. A pushed value of -1 means that nothing is
// held back.
VaASFTokenizer::VaASFTokenizer(std::istream& in)
    : stream(in), line(1), atLineStart(true), sectionPending(false), operatorMode(false),
      quiet(false), version(1.1f), pushed(-1), lastFromStream(EOF), pushedIsLast(false)
{
}

VaASFTokenizer::~VaASFTokenizer() { giveBack(); }

void VaASFTokenizer::giveBack()
{
    if (pushed < 0) return;
    // Only a character that matches the last one taken from the stream is put back. The '\n' that
    // readRestOfLine pushes at the end of the input never came from the stream and is dropped.
    if (pushedIsLast && !stream.bad()) {
        stream.clear(stream.rdstate() & ~std::ios::eofbit & ~std::ios::failbit);
        stream.putback(char(pushed));
    }
    pushed = -1;
}

int VaASFTokenizer::getChar()
{
    if (pushed >= 0) {
        int c = pushed;
        pushed = -1;
        return c;
    }
    if (!stream) return EOF;
    int c = stream.get();
    lastFromStream = c == std::char_traits<char>::eof() ? EOF : c;
    return lastFromStream;
}

int VaASFTokenizer::peekChar()
{
    if (pushed >= 0) return pushed;
    int c = getChar();
    ungetChar(c);
    return c;
}

// There is room for one character only; a second push before a read replaces the first. EOF is
// ignored, so callers can push back whatever they read.
void VaASFTokenizer::ungetChar(int c)
{
    if (c == EOF) return;
    pushedIsLast = c == lastFromStream;
    pushed = c;
}

// The stream turns false only after a read has failed, so having read the last character is not
// yet the end. Callers therefore test for an empty token as well.
bool VaASFTokenizer::atEnd() const
{
    return pushed < 0 && !stream;
}

bool VaASFTokenizer::skipBlanks(bool stopAtLineEnd)
{
    bool passed = false;
    for (;;) {
        int c = getChar();
        if (c == EOF) return passed;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '(' || c == ')' ||
            c == ',')
            continue;
        if (c == '#') {
            while ((c = getChar()) != EOF && c != '\n') {
            }
            if (c == '\n') ++line;
            // A comment counts as a line end even when the input stops inside it.
            passed = true;
            if (stopAtLineEnd) return true;
            continue;
        }
        if (c == '\n') {
            ++line;
            passed = true;
            if (stopAtLineEnd) return true;
            continue;
        }
        ungetChar(c);
        return passed;
    }
}

// '*' and '/' split words only in operator mode: 2.54*cm is one word normally, but gives 2.54, *
// and cm there. Neither ':' nor a quote ends a word.
static bool endsWord(int c, bool operatorMode)
{
    switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '\v': case '\f':
    case '#': case '(': case ')': case ',': case '<': case '>':
        return true;
    case '*': case '/':
        return operatorMode;
    default:
        return false;
    }
}

// Needs a capacity of at least 2. A longer word is not an error: with 1025 the first 1024
// characters are returned and the rest becomes the next token. At the end of the input the word is
// empty.
void VaASFTokenizer::readWord(char* buffer, int capacity)
{
    int n = 0;
    int c = getChar();
    if (c == '<' || c == '>') {
        buffer[0] = char(c);
        buffer[1] = '\0';
        return;
    }
    // The first character is taken even when it would end a word, so that a
    // read always consumes input.
    while (c != EOF) {
        if (n > 0 && endsWord(c, operatorMode)) {
            ungetChar(c);
            break;
        }
        buffer[n++] = char(c);
        if (n >= capacity - 1) break;
        c = getChar();
    }
    buffer[n] = '\0';
}

// Keeps the quotes and backslashes in the token, so the caller can decode them. A quote after a
// backslash does not close the text: "a\"b" is read whole, as six characters.
void VaASFTokenizer::readQuoted(char* buffer, int capacity)
{
    int n = 0;
    buffer[n++] = char(getChar());  // the opening quote
    char previous = '"';
    bool first = true;
    while (n < capacity - 1) {
        int c = getChar();
        if (c == EOF) break;
        if (c == '\n') {
            // An unclosed text stops at the line end, which is pushed back so that skipBlanks
            // still counts the line and the marker still follows.
            ungetChar(c);
            break;
        }
        buffer[n++] = char(c);
        if (c == '"' && (first || previous != '\\')) break;
        previous = char(c);
        first = false;
    }
    buffer[n] = '\0';
}

void VaASFTokenizer::nextToken(char* buffer, int capacity)
{
    bool passed = skipBlanks(false);
    // A run of line ends gives one marker, because atLineStart then stays set until a word is
    // read. The text behind the run waits for the next call.
    if (passed && !atLineStart) {
        atLineStart = true;
        std::strcpy(buffer, vaASFLineEndToken);
        return;
    }
    if (atLineStart && peekChar() == ':') {
        // The ':' is only peeked at, so after the section end marker the next call finds it again,
        // with sectionPending now false, and returns the keyword itself.
        if (sectionPending) {
            sectionPending = false;
            std::strcpy(buffer, vaASFSectionEndToken);
            return;
        }
        sectionPending = true;
    }
    if (operatorMode) {
        int c = getChar();
        if (c == '*' || c == '/') {
            buffer[0] = char(c);
            buffer[1] = '\0';
            return;
        }
        ungetChar(c);
    }
    if (peekChar() == '"') {
        readQuoted(buffer, capacity);
        return;
    }
    readWord(buffer, capacity);
    atLineStart = false;
}

void VaASFTokenizer::nextSignificantToken(char* buffer, int capacity)
{
    do {
        nextToken(buffer, capacity);
    } while (VaASFIsLineEnd(buffer));
}

// Returns false and leaves out untouched when the next character is ':' or the input is used up.
// The text is gathered in pieces of 255 characters, so a line may be of any length.
bool VaASFTokenizer::readRestOfLine(VtStr& out, bool countLine)
{
    int c = peekChar();
    if (c == ':' || c == EOF) return false;
    VtStr text("");
    char piece[256];
    int n = 0;
    while ((c = getChar()) != EOF && c != '\n') {
        piece[n++] = char(c);
        if (n == int(sizeof(piece)) - 1) {
            piece[n] = '\0';
            text.append(piece);
            n = 0;
        }
    }
    piece[n] = '\0';
    text.append(piece);
    if (text.length() > 0 && text.lastChar() == '\r') text = text.dropRight(1);
    int hash;
    // Trailing blanks are trimmed only in front of a comment: "abc  # note" gives "abc".
    if (text.findChar('#', &hash)) {
        text = text.left(hash);
        text.trimRight();
    }
    out = text;
    if (countLine) {
        ++line;
    } else {
        // The line end is handed back for nextToken to report and skipBlanks to count.
        ungetChar('\n');
    }
    return true;
}

void VaASFTokenizer::prefixLineNumber(int delta)
{
    if (quiet) return;
    VtMessage* top = vtMessages.top();
    if (!top) return;
    VtStr text;
    // line has already moved on once a line end was passed; delta lets the caller correct for
    // that.
    text.format("Line %d:  ", line + delta);
    text.append(top->text().isNull() ? "" : top->text().c_str());
    // The message keeps its place and kind; only its text changes.
    VtMessage* below = top->next() ? new VtMessage(*top->next()) : nullptr;
    VtMessage replacement(top->isWarning(), text, below);
    *top = replacement;
}

// Expects the keyword, a number and then another section. A file that stops after the number
// fails, because the section end marker comes only in front of a following ':'. On success that
// ':' is still unread.
bool VaASFTokenizer::readVersion(float* outVersion)
{
    char token[kVaASFTokenCapacity];
    nextSignificantToken(token, sizeof(token));
    if (atEnd() && token[0] == '\0') {
        VtGlobalError("Unexpected end of file.");
        return false;
    }
    if (strcasecmp(token, ":VERSION") != 0) {
        VtGlobalError("Does not contain the ':version' keyword.");
        VtGlobalError("Does not contain ASF data.");
        return false;
    }
    nextSignificantToken(token, sizeof(token));
    if (atEnd() && token[0] == '\0') {
        VtGlobalError("Unexpected end of file.");
        return false;
    }
    // A separate stack tells a bad number apart from errors already waiting on vtMessages.
    VtMessageStack local;
    float value = VaASFParseFloat(token, &local);
    if (local.topIsError()) {
        VtGlobalError("Invalid number.");
        VtGlobalErrorF("Invalid value \"%s\" for :version.", token);
        prefixLineNumber(0);
        return false;
    }
    nextSignificantToken(token, sizeof(token));
    if (atEnd() && token[0] == '\0') {
        VtGlobalError("Unexpected end of file.");
        return false;
    }
    if (!VaASFIsSectionEnd(token)) {
        VtGlobalError("Unexpected value for :version section.");
        return false;
    }
    if (outVersion) *outVersion = value;
    version = value;
    return true;
}

float VaASFParseFloat(const char* text, VtMessageStack* stack)
{
    char* end = nullptr;
    float value = std::strtof(text, &end);
    // An unmoved end pointer is what separates "no number" from a genuine 0. Text after the number
    // is ignored, so 1.10x reads as 1.10.
    if (end == text) {
        VtError(stack, "Invalid number.");
        return 0.0f;
    }
    return value;
}

float VaASFParseLimit(const char* text, VtMessageStack* stack)
{
    // The words are tested first because strtof itself reads "inf" as infinity, not as the largest
    // finite float.
    if (strcasecmp(text, "-INF") == 0) return -FLT_MAX;
    if (strcasecmp(text, "INF") == 0) return FLT_MAX;
    return VaASFParseFloat(text, stack);
}

int VaASFParseInt(const char* text)
{
    int value = 0;
    if (std::sscanf(text, "%d", &value) != 1) {
        VtGlobalError("Invalid number.");
        return 0;
    }
    return value;
}

bool VaASFScanInt(const char* text, int* out)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Unlike VaASFParseInt, which takes 12 from "12ab", this refuses any text left over. The range
    // test matters where long is wider than int; out is not written on failure.
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int(v);
    return true;
}

// The code is the table index plus one, so "rx" at index 3 gives 4. The three scale names count
// only from version 2.2; before that "sx" gives -1. VaASFDofName relies on the same order.
int VaASFDofCode(const char* name, float version)
{
    static const char* const names[] = {"TX", "TY", "TZ", "RX", "RY", "RZ", "L", "SX", "SY", "SZ"};
    int count = VaASFVersionAtLeast22(version) ? 10 : 7;
    for (int i = 0; i < count; ++i)
        if (strcasecmp(name, names[i]) == 0) return i + 1;
    return -1;
}

VtStr VaASFDofName(int code)
{
    static const char* const names[] = {"tx", "ty", "tz", "rx", "ry", "rz", "l", "sx", "sy", "sz"};
    if (code < 1 || code > 10) return VtStr();
    return VtStr(names[code - 1]);
}

bool VaASFCheckStream(std::istream& in, float* version)
{
    // The tokenizer's destructor returns the ':' it read ahead, so after a success the stream
    // stands at the next section keyword.
    VaASFTokenizer tokenizer(in);
    return tokenizer.readVersion(version);
}

bool VaASFCheckFile(const char* path, float* version)
{
    VtCompIFStream in;
    in.open(path, &vtMessages);
    if (in.fail() || VtGlobalErrorPending()) {
        VtGlobalErrorF("Unable to open '%s'.", path);
        return false;
    }
    VaASFTokenizer tokenizer(in);
    float v = 0.0f;
    bool ok = tokenizer.readVersion(&v);
    if (VtGlobalErrorPending()) {
        VtGlobalErrorF("Unable to read \"%s\".", path);
        return false;
    }
    if (version) *version = v;
    // A decompressor must be read to its end before it can finish.
    if (in.compressed) {
        char piece[1024];
        // The last piece is usually short, which makes read() fail although bytes arrived;
        // gcount() keeps the loop going until nothing comes.
        while (in.read(piece, sizeof(piece)) || in.gcount() > 0) {
        }
    }
    in.close();
    return ok;
}
