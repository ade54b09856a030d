// String streams: VtOSStream collects output in a growable buffer of its own,
// VtISStream reads a caller's text in place. Plus helpers that write floating
// point numbers with fixed decimals or exactly.
#ifndef FENWIX_TOOLKIT_VTSSTREAM_H
#define FENWIX_TOOLKIT_VTSSTREAM_H

#include "toolkit/VtStr.h"

#include <istream>
#include <ostream>
#include <streambuf>

// Growable malloc buffer: used for writing through the put area, or for
// reading a foreign text through the get area, never both.
class VtSStreamBuf : public std::streambuf {
public:
    char* data;
    int capacity;
    bool abortOnFailure;

    VtSStreamBuf();
    ~VtSStreamBuf() override;

    // Allocates `bytes` for writing; the put area becomes the whole buffer.
    // Leaves the buffer without data when the allocation fails.
    void allocate(int bytes);
    // Adds 1024 bytes; stores `ch` unless it is end of file.
    bool grow(int ch);
    // realloc of data to capacity bytes.
    bool reallocBuffer();
    // Replaces the written text by `text`.
    void setText(const char* text);
    // Diagnostic: "Buffer is '<text>'\n" on the standard error stream.
    void printBuffer();

    // The written text NUL-terminated (grows when the put area is full).
    const char* terminatedText();
    // Number of characters written so far.
    int textLength() const;
    // Reading: the get area becomes `text` (not copied, never written).
    void setInput(const char* text);

protected:
    int sync() override;
    int_type underflow() override;
    int_type overflow(int_type ch) override;
};

// Holds the buffer; the standard stream state is a virtual base shared with
// the standard stream part of the derived classes.
class VtSStreamBase : public virtual std::basic_ios<char> {
public:
    VtSStreamBuf* streamBuf() { return &buf; }
    const VtSStreamBuf* streamBuf() const { return &buf; }

protected:
    VtSStreamBase() {}
    VtSStreamBuf buf;
};

class VtOSStream : public VtSStreamBase, public std::ostream {
public:
    VtOSStream();
    explicit VtOSStream(const VtStr& initial);
    ~VtOSStream() override;

    // NUL-terminated text written so far; valid until the next write.
    const char* str();
    VtStr toStr();

    VtOSStream(const VtOSStream&) = delete;
    VtOSStream& operator=(const VtOSStream&) = delete;
};

// Chained insertions keep the stream's own type.
VtOSStream& operator<<(VtOSStream& os, const char* text);
VtOSStream& operator<<(VtOSStream& os, const VtStr& text);

class VtISStream : public VtSStreamBase, public std::istream {
public:
    // The text must outlive the stream.
    explicit VtISStream(const char* text);
    ~VtISStream() override;

    VtISStream(const VtISStream&) = delete;
    VtISStream& operator=(const VtISStream&) = delete;
};

// Fixed notation with `decimals` digits; precision and flags restored after.
std::ostream& VtWriteFixed(std::ostream& os, int decimals, float value);
std::ostream& VtWriteFixed(std::ostream& os, int decimals, double value);
// Precision 9, general notation: enough to read the float back exactly.
std::ostream& VtWriteFloatExact(std::ostream& os, float value);
// "%.*g" with precision 16, written unformatted.
std::ostream& VtWriteDoubleExact(std::ostream& os, double value);
// The shortest text that reads back to the same double (std::to_chars), so
// a value read from "9.37216" is written "9.37216" again; written unformatted.
std::ostream& VtWriteDoubleShortest(std::ostream& os, double value);

#endif
