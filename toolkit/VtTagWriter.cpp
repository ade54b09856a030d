// Tagged-text writer.
#include "toolkit/VtTagWriter.h"

#include "toolkit/VtEnv.h"
#include "toolkit/VtTimecode.h"

#include <cstring>
#include <ostream>

namespace {

// Streaming a null char pointer is undefined, so null strings are turned into empty text before
// they reach the stream.
const char* textOf(const VtStr& s) { return s.isNull() ? "" : s.c_str(); }

// Calls emit(begin, length) for every non-empty line of text.
template <class Emit>
void forEachLine(const char* text, Emit emit)
{
    // n stops short of the line end, which is then skipped separately, so blank lines vanish:
    // "a\n\nb" emits a and b. A last line without a line end is emitted too.
    while (*text) {
        const char* end = std::strchr(text, '\n');
        size_t n = end ? size_t(end - text) : std::strlen(text);
        if (n > 0) emit(text, n);
        text += n;
        if (*text == '\n') ++text;
    }
}

}  // namespace

// Only the address of the stream is kept, so the stream must outlive the writer.
VtTagWriter::VtTagWriter(std::ostream& stream, int level) : out(&stream), indent("")
{
    if (level > 0) indent.appendFill(2 * level, ' ');
}

void VtTagWriter::beginLine() { *out << indent.c_str(); }

void VtTagWriter::writeTagPrefix(const VtStr& tag)
{
    beginLine();
    *out << textOf(tag) << ": ";
}

void VtTagWriter::beginBlock(const char* name)
{
    beginLine();
    *out << (name ? name : "") << " {\n";
    indent.appendFill(2, ' ');
}

void VtTagWriter::endBlock()
{
    int n = indent.length();
    // The indentation shrinks before the brace is written, which lines it up with the block's
    // name. The clamp keeps an unmatched endBlock at column 0.
    indent = indent.left(n >= 2 ? n - 2 : 0);
    beginLine();
    *out << "}\n";
}

void VtTagWriter::writeValue(const VtStr& tag, const char* value)
{
    writeTagPrefix(tag);
    bool first = true;
    // For the value "a\nb" the output is "tag: a", a backslash, a line end, then "b". Values
    // without text still get their line end below.
    forEachLine(value ? value : "", [&](const char* line, size_t n) {
        // Continuation lines start at column 0: the reader keeps them as
        // they are.
        if (!first) *out << "\\\n";
        out->write(line, std::streamsize(n));
        first = false;
    });
    *out << '\n';
}

void VtTagWriter::writeValue(const VtStr& tag, const VtStr& value) { writeValue(tag, textOf(value)); }

VtStr VtQuotedText(const char* text)
{
    VtStr body(text ? text : "");
    // Backslashes must go first; otherwise those added in front of quotes would be doubled as
    // well. The text a"b becomes "a\"b".
    body.replaceAll("\\", "\\\\");
    body.replaceAll("\"", "\\\"");
    return VtStr("\"") + body + "\"";
}

void VtWriteQuoted(VtTagWriter& writer, const char* text) { writer.stream() << VtQuotedText(text).c_str(); }

void VtTagWriter::writeQuoted(const VtStr& tag, const char* text)
{
    writeTagPrefix(tag);
    VtWriteQuoted(*this, text);
    *out << '\n';
}

void VtTagWriter::writeUnsigned(const VtStr& tag, unsigned long value, bool prefix)
{
    writeTagPrefix(tag);
    if (prefix) *out << "0x";
    // Saving the flags undoes nouppercase as well as hex; the base is then set to decimal whatever
    // it was before. The value 255 with prefix gives 0xff.
    std::ios::fmtflags flags = out->flags();
    *out << std::hex << std::nouppercase << value;
    out->flags(flags);
    *out << std::dec << '\n';
}

void VtTagWriter::writeTimecode(const VtStr& tag, const int* packedTimecode, bool withRate)
{
    writeValue(tag, VtPackedTimecodeToText(*packedTimecode, withRate));
}

void VtTagWriter::writePath(const VtStr& tag, const VtStr& path)
{
    if (path.isNull()) {
        writeValue(tag, "");
        return;
    }
    writeValue(tag, VtStrWithEnvVarCollapsed(path, VtDataDirVarName()));
}

void VtTagWriter::writeLines(const VtStr& text)
{
    // Every line gets its own indentation here, unlike the continuation lines of writeValue.
    forEachLine(textOf(text), [&](const char* line, size_t n) {
        beginLine();
        out->write(line, std::streamsize(n));
        *out << '\n';
    });
}

void VtTagWriter::writeBlock(const VtStr& tag, const VtStr& text)
{
    beginBlock(textOf(tag));
    writeLines(text);
    endBlock();
}
