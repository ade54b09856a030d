// The tokenizer shared by the ASF skeleton and AMC motion readers: it counts
// lines, drops comments and separators, recognises section keywords (':' at
// the start of a line) and turns line ends and section boundaries into
// marker tokens, so that section readers are loops over tokens.
#ifndef FENWIX_ACCLAIM_VAASFTOKENIZER_H
#define FENWIX_ACCLAIM_VAASFTOKENIZER_H

#include "toolkit/VtStr.h"

#include <istream>

class VtMessageStack;
class VaASFDofList;
class VaASFNode;
class VaASFSkin;
struct VaAcclaimUnit;
template <class T> class VtDArray;

// "\n": one per run of line ends that follows a word.
extern const char* const vaASFLineEndToken;
// The byte 1: returned before every section keyword but the first.
extern const char* const vaASFSectionEndToken;

// Token buffer sizes of the readers.
constexpr int kVaASFTokenCapacity = 1025;
constexpr int kVaASFUnitTokenCapacity = 81;

bool VaASFIsLineEnd(const char* token);
bool VaASFIsSectionEnd(const char* token);

class VaASFTokenizer {
public:
    explicit VaASFTokenizer(std::istream& in);
    // Hands a character read ahead back to the stream, so that a reader
    // that shares the stream goes on where the tokens ended.
    ~VaASFTokenizer();
    VaASFTokenizer(const VaASFTokenizer&) = delete;
    VaASFTokenizer& operator=(const VaASFTokenizer&) = delete;
    void giveBack();

    // Skips blanks, tabs, CR, vertical tab, form feed, '(', ')', ',' and
    // comments; true when at least one line end was passed.
    bool skipBlanks(bool stopAtLineEnd);
    void readWord(char* buffer, int capacity);
    void nextToken(char* buffer, int capacity);
    void nextSignificantToken(char* buffer, int capacity);
    bool readRestOfLine(VtStr& out, bool countLine);
    // Puts "Line %d:  " in front of the newest message of vtMessages.
    void prefixLineNumber(int delta);
    bool readVersion(float* version);
    // True once the input is used up (nothing pushed back either).
    bool atEnd() const;

    // Units and documentation.
    void readUnitsSection(VaAcclaimUnit& mass, VaAcclaimUnit& length, VaAcclaimUnit& angle);
    void readUnitValue(const VtStr& kind, VtStr& unitName, bool& multiply, float& factor);
    void readLengthUnit(VaAcclaimUnit& out);
    void readDocumentation(VtStr& out);

    // Section pieces of the ASF reader.
    void readConstants(VaASFNode& node);
    // Reads DOF names until a token that is not one; that token stays in
    // buffer (capacity kVaASFTokenCapacity) for the caller.
    void readDofList(VaASFDofList& list, char* buffer);
    void readSkinSection(VtDArray<VaASFSkin*>& skins, const VtStr& baseDirectory, bool ownSkin);

    // Single-character input with one character of push-back of our own,
    // so that pushing back works at the end of any stream.
    int getChar();
    int peekChar();
    void ungetChar(int c);

    std::istream& stream;
    int line;
    bool atLineStart;
    bool sectionPending;
    bool operatorMode;
    bool quiet;
    float version;

private:
    int pushed;
    int lastFromStream;
    bool pushedIsLast;
    void readQuoted(char* buffer, int capacity);
};

// Leading number as strtof reads it; "Invalid number." and 0 when nothing
// could be read.
float VaASFParseFloat(const char* text, VtMessageStack* stack);
// "INF"/"-INF" (any case) are the largest/lowest finite floats.
float VaASFParseLimit(const char* text, VtMessageStack* stack);
// One decimal integer ("%d"); "Invalid number." on vtMessages and 0.
int VaASFParseInt(const char* text);
// True when the whole text is one decimal integer (no message).
bool VaASFScanInt(const char* text, int* out);

int VaASFDofCode(const char* name, float version);
VtStr VaASFDofName(int code);

bool VaASFCheckStream(std::istream& in, float* version);
bool VaASFCheckFile(const char* path, float* version);

// The version comparisons of the readers.
inline bool VaASFVersionAtLeast21(float v) { return v >= 2.1f; }
inline bool VaASFVersionAtLeast22(float v) { return v >= 2.2f; }

#endif
