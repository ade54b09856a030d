// The text records of frames built in memory: the very characters that a
// frame's record puts through a stream, made without the stream's
// per-number formatting, so that a motion of many frames goes out in a few
// large writes. Only a stream in a plain state (the classic locale, decimal
// numbers, general or fixed floats, left or right adjustment, no pending
// width) is stood in for; the others are written through the stream.
#ifndef FENWIX_MOTION_VAFRAMETEXT_H
#define FENWIX_MOTION_VAFRAMETEXT_H

#include <cstddef>
#include <iosfwd>
#include <memory>

class VaFrame;
class VtMessageStack;

// The start of a record's first line and the header line of a record
// without tags.
extern const char vaFrameTextPrefix[];  // " Results for frame "
extern const char vaFrameColumnHeader[];

// Longest text of one value from VaFormatValueText ("-1.2345678e-308" and
// more than enough room).
const int vaValueTextMax = 32;

// The float as "%.8g" of its exact value writes it in the C locale (digits
// rounded half to even, trailing zeros dropped, "nan", "-nan", "inf",
// "-inf"); returns the end of the text, which is not terminated. out has
// room for vaValueTextMax characters: the bytes after the end may be
// written over.
char* VaFormatValueText(char* out, float value);

// Growing bytes, written out in pieces.
class VaTextBuffer {
public:
    VaTextBuffer() = default;
    VaTextBuffer(const VaTextBuffer&) = delete;
    VaTextBuffer& operator=(const VaTextBuffer&) = delete;

    const char* data() const { return bytes.get(); }
    size_t size() const { return used; }
    void clear() { used = 0; }
    // Room for n more bytes at end(); after writing them, commit(end).
    char* reserve(size_t n);
    void commit(char* end) { used = size_t(end - bytes.get()); }

private:
    std::unique_ptr<char[]> bytes;
    size_t used = 0;
    size_t capacity = 0;
};

class VaFrameTextFormat {
public:
    // Whether the stream's state is one the format stands in for.
    static bool suits(const std::ostream& os);
    // The adjustment and fill of a stream that suits.
    explicit VaFrameTextFormat(const std::ostream& os);

    // Appends the frame's record as VaFrame::printOn writes it.
    void append(VaTextBuffer& out, const VaFrame& frame) const;

private:
    char* putPadded(char* out, const char* text, size_t length, size_t width) const;

    bool left;
    char fill;
};

// The records of frames[0 .. n - 1] written one after the other, as append
// makes them, made on up to `threads` threads in blocks of blockFrames
// frames: each round's blocks go to the stream in order while the next
// round's are made, the stream written by one thread at a time. The same
// bytes as one record after the other through one buffer. Says nothing:
// false when the stream failed (its state tells), the caller reporting it.
bool VaWriteFrameRecordsInBlocks(std::ostream& os, const VaFrameTextFormat& format, const VaFrame* const* frames, int n,
                                 int blockFrames, unsigned threads);

// Writes the buffer to the stream; when the stream fails, pushes on stack
// (null: vtMessages) what a failure inside the records says: the value
// messages when values were written, else the header's. False then.
bool VaWriteFrameText(std::ostream& os, const VaTextBuffer& text, bool holdsValues, VtMessageStack* stack);

#endif
