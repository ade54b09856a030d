// Frame text records in memory; see VaFrameText.h.
#include "motion/VaFrameText.h"

#include "motion/VaFrame.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtParallel.h"
#include "toolkit/VtTagValueList.h"
#include "toolkit/VtTimecode.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <locale>
#include <ostream>
#include <vector>

const char vaFrameTextPrefix[] = " Results for frame ";
const char vaFrameColumnHeader[] = "    Value      #   Description";

namespace {

__extension__ typedef unsigned __int128 Wide;

// 5^0 .. 5^44: with a 24-bit significand the product stays below 2^128.
const int maxPower = 44;
struct PowersOfFive {
    Wide v[maxPower + 1];
    constexpr PowersOfFive() : v()
    {
        v[0] = 1;
        for (int i = 1; i <= maxPower; ++i) v[i] = v[i - 1] * 5;
    }
};
constexpr PowersOfFive powersOfFive;

const std::uint32_t eightDigits = 100000000;
const std::uint32_t sevenDigits = 10000000;

// What "%.8g" gives for the values the exact path leaves out (NaN,
// infinities, subnormals and the smallest normals).
char* formatByLibrary(char* out, float value)
{
    return std::to_chars(out, out + vaValueTextMax, double(value), std::chars_format::general, 8).ptr;
}

// 5^0 .. 5^17: with a 24-bit significand the product stays below 2^64.
const int maxNarrowPower = 17;
struct NarrowPowersOfFive {
    std::uint64_t v[maxNarrowPower + 1];
    constexpr NarrowPowersOfFive() : v()
    {
        v[0] = 1;
        for (int i = 1; i <= maxNarrowPower; ++i) v[i] = v[i - 1] * 5;
    }
};
constexpr NarrowPowersOfFive narrowPowersOfFive;

// How the part below the floor compares with one half.
enum Rest { restNone, restBelowHalf, restHalf, restAboveHalf };

template <class T>
Rest restOf(T remainder, T half)
{
    return remainder == 0 ? restNone : remainder < half ? restBelowHalf : remainder == half ? restHalf : restAboveHalf;
}

// floor(m * 2^e2 * 10^s), a number of 8 or 9 digits when s is right, and
// how the rest compares with one half. False when the product does not fit
// the exact path.
bool scaledFloor(std::uint32_t m, int e2, int s, std::uint64_t& q, Rest& rest)
{
    if (s >= 0 && s <= maxNarrowPower) {
        // Values from about 1e-10 up: m * 5^s, times 2^(e2 + s), in 64 bits.
        std::uint64_t a = std::uint64_t(m) * narrowPowersOfFive.v[s];
        int shift = e2 + s;
        if (shift >= 0) {
            if (shift > 16) return false;  // not a number of 8 or 9 digits
            q = a << shift;
            rest = restNone;
            return true;
        }
        int down = -shift;
        if (down >= 64) return false;
        q = a >> down;
        rest = restOf(a - (q << down), std::uint64_t(1) << (down - 1));
        return true;
    }
    if (s >= 0) {
        if (s > maxPower) return false;
        Wide a = Wide(m) * powersOfFive.v[s];
        int down = -(e2 + s);
        if (down <= 0 || down >= 127) return false;
        Wide quotient = a >> down;
        q = std::uint64_t(quotient);
        rest = restOf(a - (quotient << down), Wide(1) << (down - 1));
        return true;
    }
    // Values of 1e8 and more: m * 2^e2 over 10^t.
    int t = -s;
    if (t > maxPower || e2 < 0 || e2 > 104) return false;
    Wide x = Wide(m) << e2;
    Wide divisor = powersOfFive.v[t] << t;
    Wide quotient = x / divisor;
    q = std::uint64_t(quotient);
    rest = restOf(2 * (x - quotient * divisor), divisor);
    return true;
}

// "00" .. "99".
struct DigitPairs {
    char v[200];
    constexpr DigitPairs() : v()
    {
        for (int i = 0; i < 100; ++i) {
            v[2 * i] = char('0' + i / 10);
            v[2 * i + 1] = char('0' + i % 10);
        }
    }
};
constexpr DigitPairs digitPairs;

// The 8 digits of q (below 10^8).
void eightDigitsOf(std::uint32_t q, char digits[8])
{
    std::uint32_t high = q / 10000, low = q % 10000;
    std::memcpy(digits, &digitPairs.v[2 * (high / 100)], 2);
    std::memcpy(digits + 2, &digitPairs.v[2 * (high % 100)], 2);
    std::memcpy(digits + 4, &digitPairs.v[2 * (low / 100)], 2);
    std::memcpy(digits + 6, &digitPairs.v[2 * (low % 100)], 2);
}

// The decimal text of v, as an int goes through a stream.
char* putInt(char* out, int v)
{
    if (v >= 0 && v < 100) {
        if (v < 10) {
            *out = char('0' + v);
            return out + 1;
        }
        std::memcpy(out, &digitPairs.v[2 * v], 2);
        return out + 2;
    }
    return std::to_chars(out, out + 12, v).ptr;
}

char* putExponent(char* out, int exponent)
{
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    unsigned e = unsigned(exponent < 0 ? -exponent : exponent);
    if (e >= 100) {
        *out++ = char('0' + e / 100);
        e %= 100;
    }
    *out++ = char('0' + e / 10);
    *out++ = char('0' + e % 10);
    return out;
}

}  // namespace

char* VaFormatValueText(char* out, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t biased = (bits >> 23) & 0xff;
    const std::uint32_t fraction = bits & 0x7fffff;
    if (biased == 0 && fraction == 0) {
        if (negative) *out++ = '-';
        *out++ = '0';
        return out;
    }
    if (biased == 0 || biased == 0xff) return formatByLibrary(out, value);

    // value = m * 2^e2 with 2^b <= value < 2^(b + 1): its decimal exponent
    // is floor(b log10 2) or one more.
    const std::uint32_t m = fraction | 0x800000;
    const int e2 = int(biased) - 150;
    const int b = e2 + 23;
    int exponent = (b * 78913) >> 18;
    std::uint64_t q = 0;
    Rest rest = restNone;
    if (!scaledFloor(m, e2, 7 - exponent, q, rest)) return formatByLibrary(out, value);
    if (q >= eightDigits || q < sevenDigits) {
        exponent += q >= eightDigits ? 1 : -1;
        if (!scaledFloor(m, e2, 7 - exponent, q, rest)) return formatByLibrary(out, value);
    }
    if (q < sevenDigits || q >= eightDigits) return formatByLibrary(out, value);
    // Round half to even, as printf does in the default rounding mode.
    if (rest == restAboveHalf || (rest == restHalf && (q & 1))) ++q;
    if (q == eightDigits) {
        q = sevenDigits;
        ++exponent;
    }

    // The copies are of fixed size (the room is there): only the end
    // pointer follows the text's length.
    char digits[16] = {};
    eightDigitsOf(std::uint32_t(q), digits);
    int significant = 8;
    while (significant > 1 && digits[significant - 1] == '0') --significant;

    if (negative) *out++ = '-';
    if (exponent >= -4 && exponent < 8) {
        if (exponent >= 0) {
            const int whole = exponent + 1;
            std::memcpy(out, digits, 8);
            if (significant <= whole) return out + whole;
            out[whole] = '.';
            std::memcpy(out + whole + 1, digits + whole, 8);
            return out + significant + 1;
        }
        std::memcpy(out, "0.000", 5);
        out += 1 - exponent;  // "0." and -exponent - 1 zeros
        std::memcpy(out, digits, 8);
        return out + significant;
    }
    out[0] = digits[0];
    out[1] = '.';
    std::memcpy(out + 2, digits + 1, 8);
    out += significant > 1 ? significant + 1 : 1;
    return putExponent(out, exponent);
}

// --- VaTextBuffer ----------------------------------------------------------------

char* VaTextBuffer::reserve(size_t n)
{
    if (capacity - used < n) {
        size_t grown = capacity < 4096 ? 4096 : capacity * 2;
        while (grown - used < n) grown *= 2;
        std::unique_ptr<char[]> moved(new char[grown]);
        if (used) std::memcpy(moved.get(), bytes.get(), used);
        bytes = std::move(moved);
        capacity = grown;
    }
    return bytes.get() + used;
}

// --- VaFrameTextFormat ------------------------------------------------------------

bool VaFrameTextFormat::suits(const std::ostream& os)
{
    const std::ios::fmtflags flags = os.flags();
    const std::ios::fmtflags base = flags & std::ios::basefield;
    const std::ios::fmtflags adjust = flags & std::ios::adjustfield;
    if (base == std::ios::oct || base == std::ios::hex) return false;
    if (adjust == std::ios::internal) return false;
    // The values unset fixed for their own conversion: only scientific
    // (alone or with fixed) leaves them in another notation.
    if (flags & (std::ios::scientific | std::ios::showpos | std::ios::showpoint | std::ios::uppercase)) return false;
    if (os.width() != 0) return false;
    return os.getloc() == std::locale::classic();
}

VaFrameTextFormat::VaFrameTextFormat(const std::ostream& os)
    : left((os.flags() & std::ios::adjustfield) == std::ios::left), fill(os.fill())
{
}

char* VaFrameTextFormat::putPadded(char* out, const char* text, size_t length, size_t width) const
{
    // Fixed-size copies and fills over the room reserved: only the end
    // pointer follows the lengths. Widths are below 16, texts below 32.
    const size_t pad = length < width ? width - length : 0;
    if (left) {
        std::memcpy(out, text, vaValueTextMax);
        std::memset(out + length, fill, 16);
    } else {
        std::memset(out, fill, 16);
        std::memcpy(out + pad, text, vaValueTextMax);
    }
    return out + length + pad;
}

void VaFrameTextFormat::append(VaTextBuffer& out, const VaFrame& frame) const
{
    VtStr timecode;
    if (frame.hasMasterTimecode()) timecode = VtPackedTimecodeToText(frame.master.value(), false);
    VtStr tagText;
    const bool tagged = frame.tags && !frame.tags->isEmpty();
    if (tagged) tagText = frame.tags->toText(true);
    const char* timecodeText = timecode.isNull() ? "" : timecode.c_str();
    const char* header = tagged ? (tagText.isNull() ? "" : tagText.c_str()) : vaFrameColumnHeader;
    const size_t timecodeLength = std::strlen(timecodeText);
    const size_t headerLength = std::strlen(header);
    const int n = frame.values.count();

    // Prefix, id, timecode, header and per value four blanks, the value,
    // a blank, the id and the newline, each with the room that the
    // fixed-size copies write over.
    const size_t perValue = 4 + vaValueTextMax + 1 + 11 + 1 + 48;
    char* p =
        out.reserve(sizeof vaFrameTextPrefix + 64 + 1 + timecodeLength + 1 + headerLength + 1 + size_t(n) * perValue);
    char number[vaValueTextMax] = {};
    std::memcpy(p, vaFrameTextPrefix, sizeof vaFrameTextPrefix - 1);
    p += sizeof vaFrameTextPrefix - 1;
    char* end = putInt(number, frame.frameId);
    p = putPadded(p, number, size_t(end - number), 4);
    if (frame.hasMasterTimecode()) {
        *p++ = ' ';
        std::memcpy(p, timecodeText, timecodeLength);
        p += timecodeLength;
    }
    *p++ = '\n';
    std::memcpy(p, header, headerLength);
    p += headerLength;
    *p++ = '\n';
    if (left) {
        // Written in place, then filled: no copy of the numbers.
        for (int k = 1; k <= n; ++k) {
            std::memcpy(p, "    ", 4);
            char* value = p + 4;
            p = VaFormatValueText(value, frame.values[k - 1].value);
            std::memset(p, fill, 16);
            if (p - value < 9) p = value + 9;
            *p++ = ' ';
            char* id = p;
            p = putInt(id, k);
            std::memset(p, fill, 16);
            if (p - id < 3) p = id + 3;
            *p++ = '\n';
        }
    } else {
        for (int k = 1; k <= n; ++k) {
            std::memcpy(p, "    ", 4);
            p += 4;
            end = VaFormatValueText(number, frame.values[k - 1].value);
            p = putPadded(p, number, size_t(end - number), 9);
            *p++ = ' ';
            end = putInt(number, k);
            p = putPadded(p, number, size_t(end - number), 3);
            *p++ = '\n';
        }
    }
    out.commit(p);
}

bool VaWriteFrameRecordsInBlocks(std::ostream& os, const VaFrameTextFormat& format, const VaFrame* const* frames, int n,
                                 int blockFrames, unsigned threads)
{
    const long per = std::max(1, blockFrames);
    const unsigned makers = std::max(1u, threads);
    const long blocks = (long(std::max(0, n)) + per - 1) / per;
    const long rounds = (blocks + long(makers) - 1) / long(makers);
    // Two sets of block texts: one being made while the other is written.
    std::vector<VaTextBuffer> sets[2] = {std::vector<VaTextBuffer>(makers), std::vector<VaTextBuffer>(makers)};
    for (long round = 0; round <= rounds; ++round) {
        std::vector<VaTextBuffer>& making = sets[round % 2];
        const std::vector<VaTextBuffer>& written = sets[(round + 1) % 2];
        const bool write = round > 0;
        const size_t tasks = (round < rounds ? makers : 0) + (write ? 1 : 0);
        // The writing is the first task: the longest one starts first.
        VtForEachInParallel(tasks, unsigned(tasks), [&](size_t task) {
            if (write && task == 0) {
                for (const VaTextBuffer& text : written)
                    if (text.size() && !os.fail()) os.write(text.data(), std::streamsize(text.size()));
                return;
            }
            const long k = long(task) - (write ? 1 : 0);
            VaTextBuffer& text = making[size_t(k)];
            text.clear();
            const long first = (round * long(makers) + k) * per;
            const long last = std::min(long(n), first + per);
            for (long i = first; i < last; ++i) format.append(text, *frames[i]);
        });
        if (os.fail()) return false;
    }
    return true;
}

bool VaWriteFrameText(std::ostream& os, const VaTextBuffer& text, bool holdsValues, VtMessageStack* stack)
{
    if (text.size()) os.write(text.data(), std::streamsize(text.size()));
    if (!os.fail()) return true;
    if (holdsValues) {
        VtError(stack, "Unable to write system variable value.");
        VtError(stack, "Unable to write system variable.");
    } else {
        VtError(stack, "Unable to write system variable header.");
    }
    return false;
}
