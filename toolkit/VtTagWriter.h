// Writing tagged text, the format that VtReadTag reads: "TAG: value" lines
// and "TAG {" ... "}" blocks, indented by two spaces per nesting level.
// Every line starts with the current indentation and ends with '\n'.
// Points are written by VtWritePoint in geometry/VtPointParse.h.
#ifndef FENWIX_TOOLKIT_VTTAGWRITER_H
#define FENWIX_TOOLKIT_VTTAGWRITER_H

#include "toolkit/VtStr.h"

#include <iosfwd>

class VtTagWriter {
public:
    // Starts with level times two spaces of indentation.
    VtTagWriter(std::ostream& out, int level = 0);

    std::ostream& stream() const { return *out; }
    const VtStr& indentation() const { return indent; }

    // name " {", then the indentation grows by two spaces.
    void beginBlock(const char* name);
    // The indentation shrinks by two spaces, then "}".
    void endBlock();
    // tag ": " and the non-empty lines of value joined by a backslash and a
    // line end; continuation lines are not indented. An empty (or null)
    // value writes "tag: ".
    void writeValue(const VtStr& tag, const char* value);
    void writeValue(const VtStr& tag, const VtStr& value);
    // tag ": " and the text in double quotes, backslashes doubled first and
    // then every double quote escaped.
    void writeQuoted(const VtStr& tag, const char* text);
    // Lower-case hexadecimal, "0x" first with prefix; the stream's integer
    // base is decimal afterwards.
    void writeUnsigned(const VtStr& tag, unsigned long value, bool prefix);
    void writeTimecode(const VtStr& tag, const int* packedTimecode, bool withRate);
    // A path inside the data directory is written as $<data variable>/rest.
    void writePath(const VtStr& tag, const VtStr& path);
    // Each non-empty line of text on its own line.
    void writeLines(const VtStr& text);
    // tag " {", the lines of text two spaces further in, "}".
    void writeBlock(const VtStr& tag, const VtStr& text);

private:
    std::ostream* out;
    VtStr indent;

    void beginLine();
    void writeTagPrefix(const VtStr& tag);
};

// Only the quoted text, as writeQuoted writes it, without indentation or
// line end.
void VtWriteQuoted(VtTagWriter& writer, const char* text);
// The quoted text as VtWriteQuoted writes it.
VtStr VtQuotedText(const char* text);

#endif
