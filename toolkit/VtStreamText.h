// Text for a std::ostream gathered in a buffer and handed over in large
// pieces, for writers of millions of numbers. Numbers get the text the
// stream's own insertion would give them in its default format ("%.*g" at
// the stream's precision for floating point, "%d" for ints), without the
// stream's per-insertion work; a stream with any other format, a width or a
// locale other than the classic one gets every piece through its own
// insertion instead.
#ifndef FENWIX_TOOLKIT_VTSTREAMTEXT_H
#define FENWIX_TOOLKIT_VTSTREAMTEXT_H

#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

// printf's "%.*g" text of value in the C locale ("inf", "-nan", ...),
// written without printf and not terminated; answers its end. out must hold
// precision + 16 characters; precision up to 100 (0 is taken as 1, a
// negative one as 6).
char* VtFormatGeneral(char* out, double value, int precision);
// printf's "%d" text of value, not terminated; out holds 11 characters.
char* VtFormatInt(char* out, int value);

class VtStreamText {
public:
    explicit VtStreamText(std::ostream& os);
    // Text kept in memory, appended to text, with the numbers of a stream
    // text that does not go through its stream's insertion.
    VtStreamText(std::string& text, const VtStreamText& like);
    // Hands over what is left.
    ~VtStreamText() { flush(); }
    VtStreamText(const VtStreamText&) = delete;
    VtStreamText& operator=(const VtStreamText&) = delete;

    VtStreamText& operator<<(double value);
    VtStreamText& operator<<(float value) { return *this << double(value); }
    VtStreamText& operator<<(int value);
    VtStreamText& operator<<(char c)
    {
        if (direct) {
            *os << c;
        } else {
            if (used == sizeof buffer) flush();
            buffer[used++] = c;
        }
        return *this;
    }
    // A null text fails the stream, as its own insertion does (in memory:
    // the text is marked failed and takes nothing more).
    VtStreamText& operator<<(const char* text)
    {
        if (text && !direct) return write(text, std::strlen(text));
        return insert(text);
    }
    // n characters of text, as the stream's write.
    VtStreamText& write(const char* text, std::size_t n)
    {
        if (direct || used + n > sizeof buffer) return writeAside(text, n);
        std::memcpy(buffer + used, text, n);
        used += n;
        return *this;
    }
    // Writes what is gathered into the stream (test the stream after this).
    void flush();
    // The pieces go through the stream's own insertion.
    bool isDirect() const { return direct; }

private:
    VtStreamText& insert(const char* text);
    VtStreamText& writeAside(const char* text, std::size_t n);
    // Room for n more characters.
    char* room(std::size_t n)
    {
        if (used + n > sizeof buffer) flush();
        return buffer + used;
    }

    std::ostream* os;     // null for text in memory
    std::string* memory;  // the text in memory
    bool direct;          // the stream's format is not the default one
    bool failed;          // in memory: a null text came
    int precision;
    std::size_t used;
    char buffer[16384];

    friend void VtWriteItems(VtStreamText&, std::size_t,
                             const std::function<void(std::size_t, std::size_t, VtStreamText&)>&);
};

// Writes the text of items [0, n) in order: format(first, last, text)
// writes items [first, last) into text. Many items are made in blocks on a
// few threads at once (never for a direct stream text), each block written
// on one of them while the next ones are made, so format must write nothing
// but its text and must not report. An exception format throws is thrown
// here once every thread has stopped.
void VtWriteItems(VtStreamText& out, std::size_t n,
                  const std::function<void(std::size_t, std::size_t, VtStreamText&)>& format);

#endif
