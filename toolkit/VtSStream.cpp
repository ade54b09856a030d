#include "toolkit/VtSStream.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {
const int kGrowStep = 1024;
}

// ------------------------------------------------------------ VtSStreamBuf

VtSStreamBuf::VtSStreamBuf() : data(nullptr), capacity(0), abortOnFailure(true) {}

VtSStreamBuf::~VtSStreamBuf()
{
    std::free(data);
}

void VtSStreamBuf::allocate(int bytes)
{
    data = static_cast<char*>(std::malloc(size_t(bytes)));
    if (!data) return;
    capacity = bytes;
    setp(data, data + capacity);
}

bool VtSStreamBuf::reallocBuffer()
{
    char* fresh = static_cast<char*>(std::realloc(data, size_t(capacity)));
    if (!fresh) {
        if (abortOnFailure) {
            // Straight to stderr: the process aborts next.
            std::cerr << "\nUnable to increase stream buffer size, aborting.\n";
            std::cerr.flush();
            std::abort();
        }
        return false;
    }
    data = fresh;
    return true;
}

bool VtSStreamBuf::grow(int ch)
{
    // The text is data up to the write position; keep it as an index
    // because realloc may move the buffer.
    int written = textLength();
    capacity += kGrowStep;
    if (!reallocBuffer()) {
        capacity -= kGrowStep;
        return false;
    }
    char* write = data + written;
    if (ch != traits_type::eof()) *write++ = char(ch);
    setp(write, data + capacity);
    return true;
}

void VtSStreamBuf::setText(const char* text)
{
    if (!data || !text) return;
    int n = int(std::strlen(text));
    if (capacity < n) {
        int old = capacity;
        capacity = n;
        if (!reallocBuffer()) {
            capacity = old;
            return;
        }
    }
    std::memcpy(data, text, size_t(n));
    setp(data, data + capacity);
    pbump(n);
}

void VtSStreamBuf::printBuffer()
{
    // From data, not from the put area's start: after a grow the put area
    // begins at the old end of the text.
    // A debugging dump for whoever calls it; not a report.
    std::cerr << "Buffer is '";
    if (data) std::cerr.write(data, textLength());
    std::cerr << "'\n";
}

const char* VtSStreamBuf::terminatedText()
{
    if (!data) return "";
    if (pptr() >= epptr() && !grow(traits_type::eof())) {
        // No room for the NUL and the buffer cannot grow: give up the last
        // character rather than write past the buffer.
        if (pptr() == data) return "";
        pbump(-1);
    }
    *pptr() = '\0';
    return data;
}

int VtSStreamBuf::textLength() const
{
    return data ? int(pptr() - data) : 0;
}

void VtSStreamBuf::setInput(const char* text)
{
    // The get area is the caller's text. Nothing writes through it: the base
    // pbackfail refuses a putback of a different character.
    char* begin = const_cast<char*>(text);
    setg(begin, begin, begin + std::strlen(text));
}

int VtSStreamBuf::sync()
{
    return 0;
}

VtSStreamBuf::int_type VtSStreamBuf::underflow()
{
    return traits_type::eof();
}

VtSStreamBuf::int_type VtSStreamBuf::overflow(int_type ch)
{
    if (!data) {
        if (abortOnFailure) {
            // Straight to stderr: the process aborts next.
            std::cerr << "\nUnable to allocate stream buffer, aborting.\n";
            std::cerr.flush();
            std::abort();
        }
        return traits_type::eof();
    }
    if (pptr() < epptr()) {
        // Room is left (not reached through sputc): store the character
        // instead of dropping it.
        if (ch == traits_type::eof()) return traits_type::not_eof(ch);
        *pptr() = char(ch);
        pbump(1);
        return ch;
    }
    if (!grow(ch)) return traits_type::eof();
    return traits_type::not_eof(ch);
}

// -------------------------------------------------------------- VtOSStream

VtOSStream::VtOSStream() : std::ostream(&buf)
{
    buf.abortOnFailure = true;
    buf.allocate(kGrowStep);
}

VtOSStream::VtOSStream(const VtStr& initial) : VtOSStream()
{
    if (!initial.isNull()) *this << initial;
}

VtOSStream::~VtOSStream() {}

const char* VtOSStream::str()
{
    return buf.terminatedText();
}

VtStr VtOSStream::toStr()
{
    return VtStr(str());
}

VtOSStream& operator<<(VtOSStream& os, const char* text)
{
    static_cast<std::ostream&>(os) << text;
    return os;
}

VtOSStream& operator<<(VtOSStream& os, const VtStr& text)
{
    text.printOn(os);
    return os;
}

// -------------------------------------------------------------- VtISStream

VtISStream::VtISStream(const char* text) : std::istream(&buf)
{
    buf.abortOnFailure = true;
    buf.setInput(text ? text : "");
}

VtISStream::~VtISStream() {}

// ------------------------------------------------------------ number output

namespace {

// Restores precision and format flags when a helper returns.
class StreamFormatGuard {
public:
    explicit StreamFormatGuard(std::ostream& os) : os(os), precision(os.precision()), flags(os.flags()) {}
    ~StreamFormatGuard()
    {
        os.precision(precision);
        os.flags(flags);
    }

private:
    std::ostream& os;
    std::streamsize precision;
    std::ios_base::fmtflags flags;
};

} // namespace

std::ostream& VtWriteFixed(std::ostream& os, int decimals, float value)
{
    return VtWriteFixed(os, decimals, double(value));
}

std::ostream& VtWriteFixed(std::ostream& os, int decimals, double value)
{
    StreamFormatGuard guard(os);
    os.setf(std::ios_base::fixed, std::ios_base::floatfield);
    os.precision(decimals);
    os << value;
    return os;
}

std::ostream& VtWriteFloatExact(std::ostream& os, float value)
{
    StreamFormatGuard guard(os);
    os.unsetf(std::ios_base::floatfield);
    os.precision(9);
    os << value;
    return os;
}

std::ostream& VtWriteDoubleExact(std::ostream& os, double value)
{
    char text[256];
    int n = std::snprintf(text, sizeof text, "%.*g", 16, value);
    if (n > 0) os.write(text, n < int(sizeof text) ? n : int(sizeof text) - 1);
    return os;
}

std::ostream& VtWriteDoubleShortest(std::ostream& os, double value)
{
    char text[64];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    if (r.ec == std::errc()) os.write(text, r.ptr - text);
    return os;
}
