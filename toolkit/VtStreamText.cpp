#include "toolkit/VtStreamText.h"

#include "toolkit/VtParallel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <locale>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

// The largest precision written here; the stream itself writes larger ones.
const int maxPrecision = 100;
// Items are made in blocks of this many on at most this many threads.
const std::size_t itemsPerBlock = 16384;
const unsigned maxItemThreads = 4;

// The powers of ten a double holds exactly.
const double exactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
const int maxExactPower = 22;
// The quick path keeps the digits in a 64-bit integer.
const int maxQuickPrecision = 9;

// v * 10^k rounded once (k within the exact powers).
double scaled(double v, int k)
{
    return k >= 0 ? v * exactPowers[k] : v / exactPowers[-k];
}

// The precision digits of a positive finite v rounded to nearest, with the
// exponent of the first one (the exponent "%e" would print), computed in
// double: the product carries one rounding error, far below the distance
// the fraction must keep from one half for the rounding to be certain.
// False when that is not certain (a tie or near one) or v is out of range.
bool quickDigits(double v, int precision, std::uint64_t& digits, int& exponent)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = int(bits >> 52);  // v is positive
    if (biased == 0) return false;       // subnormal: far out of range
    // v in [2^e, 2^(e+1)): the exponent of its first digit is at least
    // floor(e log10(2)), at most one more.
    const int e = biased - 1023;
    int x = (e * 78913) >> 18;
    const double low = exactPowers[precision - 1], high = exactPowers[precision];
    // The margin: 2^-50 of the largest scaled value, 8 times the error.
    const double margin = high * 0x1p-50;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int k = precision - 1 - x;
        if (k > maxExactPower || k < -maxExactPower) return false;
        double y = scaled(v, k);
        if (y >= high) {
            ++x;
            continue;
        }
        if (y < low) {
            --x;
            continue;
        }
        double whole = double(std::uint64_t(y));  // y is positive, below 2^53
        double fraction = y - whole;
        if (std::fabs(fraction - 0.5) < margin) return false;
        digits = std::uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
        exponent = x;
        if (digits == std::uint64_t(high)) {
            digits = std::uint64_t(low);
            ++exponent;
        }
        return true;
    }
    return false;
}

const std::uint32_t powers10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The two digits of each number below 100.
const char digitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// Writes the n decimal digits of d (below 10^n, leading zeros written).
void putDigits(char* out, std::uint32_t d, int n)
{
    while (n >= 2) {
        n -= 2;
        std::memcpy(out + n, digitPairs + 2 * (d % 100), 2);
        d /= 100;
    }
    if (n == 1) out[0] = char('0' + d);
}

// The number of decimal digits of d: from its bit count (a bit is
// log10(2) = 1233 / 4096 digits, a little over), one less below the power
// of ten reached.
int digitCount(std::uint32_t d)
{
    const int t = ((32 - __builtin_clz(d | 1)) * 1233) >> 12;
    return t + 1 - ((d | 1) < powers10[t] ? 1 : 0);
}

}  // namespace

char* VtFormatGeneral(char* out, double value, int precision)
{
    if (precision < 0) precision = 6;  // printf's default
    const int p = precision == 0 ? 1 : precision;
    std::uint64_t digits;
    int exponent;
    if (std::isfinite(value) && p <= maxQuickPrecision) {
        char* o = out;
        if (std::signbit(value)) *o++ = '-';
        double v = std::fabs(value);
        if (v == 0) {
            *o++ = '0';
            return o;
        }
        if (quickDigits(v, p, digits, exponent)) {
            // The digits without the trailing zeros "%g" drops: those after
            // the point.
            std::uint32_t d = std::uint32_t(digits);
            const bool scientific = exponent < -4 || exponent >= p;
            const int fraction = scientific || exponent < 0 ? p - 1 : p - 1 - exponent;
            int kept = p;
            while (kept > p - fraction && d % 10 == 0) {
                d /= 10;
                --kept;
            }
            if (scientific) {
                putDigits(o, d / powers10[kept - 1], 1);
                ++o;
                if (kept > 1) {
                    *o++ = '.';
                    putDigits(o, d % powers10[kept - 1], kept - 1);
                    o += kept - 1;
                }
                *o++ = 'e';
                *o++ = exponent < 0 ? '-' : '+';
                const int e = exponent < 0 ? -exponent : exponent;
                if (e >= 100) {
                    putDigits(o, std::uint32_t(e), 3);
                    return o + 3;
                }
                putDigits(o, std::uint32_t(e), 2);
                return o + 2;
            }
            if (exponent < 0) {
                *o++ = '0';
                *o++ = '.';
                for (int i = 0; i < -exponent - 1; ++i) *o++ = '0';
                putDigits(o, d, kept);
                return o + kept;
            }
            const int whole = exponent + 1;
            putDigits(o, d / powers10[kept - whole], whole);
            o += whole;
            if (kept > whole) {
                *o++ = '.';
                putDigits(o, d % powers10[kept - whole], kept - whole);
                o += kept - whole;
            }
            return o;
        }
    }
    // Ties, near ties, non-finite values and large precisions: the standard
    // defines this conversion as printf's in the C locale.
    return std::to_chars(out, out + precision + 16, value, std::chars_format::general, precision).ptr;
}

char* VtFormatInt(char* out, int value)
{
    std::uint32_t d = std::uint32_t(value);
    if (value < 0) {
        *out++ = '-';
        d = 0u - d;
    }
    const int n = digitCount(d);
    putDigits(out, d, n);
    return out + n;
}

VtStreamText::VtStreamText(std::ostream& stream)
    : os(&stream), memory(nullptr), direct(false), failed(false), precision(6), used(0)
{
    const std::ios_base::fmtflags shown = std::ios_base::basefield | std::ios_base::floatfield |
                                          std::ios_base::showpos | std::ios_base::showpoint | std::ios_base::showbase |
                                          std::ios_base::uppercase;
    std::streamsize p = stream.precision();
    // A negative precision is the default one to the stream.
    if (p >= 0) precision = int(p);
    direct = (stream.flags() & shown) != std::ios_base::dec || stream.width() != 0 || p > maxPrecision ||
             stream.getloc() != std::locale::classic();
}

VtStreamText::VtStreamText(std::string& text, const VtStreamText& like)
    : os(nullptr), memory(&text), direct(false), failed(false), precision(like.precision), used(0)
{
}

void VtStreamText::flush()
{
    if (used > 0 && !failed) {
        if (memory) memory->append(buffer, used);
        else os->write(buffer, std::streamsize(used));
    }
    used = 0;
}

VtStreamText& VtStreamText::operator<<(double value)
{
    if (direct) *os << value;
    else used = std::size_t(VtFormatGeneral(room(std::size_t(precision) + 16), value, precision) - buffer);
    return *this;
}

VtStreamText& VtStreamText::operator<<(int value)
{
    if (direct) *os << value;
    else used = std::size_t(VtFormatInt(room(11), value) - buffer);
    return *this;
}

VtStreamText& VtStreamText::insert(const char* text)
{
    flush();
    if (memory) failed = true;
    else *os << text;
    return *this;
}

VtStreamText& VtStreamText::writeAside(const char* text, std::size_t n)
{
    flush();
    if (!direct && n <= sizeof buffer) {
        std::memcpy(buffer, text, n);
        used = n;
    } else if (memory) {
        if (!failed) memory->append(text, n);
    } else {
        os->write(text, std::streamsize(n));
    }
    return *this;
}

void VtWriteItems(VtStreamText& out, std::size_t n,
                  const std::function<void(std::size_t, std::size_t, VtStreamText&)>& format)
{
    const std::size_t threads = VtThreadsAtMost(maxItemThreads);
    if (out.isDirect() || threads < 2 || n < 2 * itemsPerBlock) {
        format(0, n, out);
        return;
    }
    // The blocks are made into a ring of texts and written in order as they
    // come: each thread writes the next block when it is made and no one is
    // writing, else makes the next block while the ring has room, else
    // waits; the writing of one block goes on beside the making of the next.
    const std::size_t blocks = (n + itemsPerBlock - 1) / itemsPerBlock, ring = 2 * threads;
    struct Slot {
        std::string text;
        bool made = false, failed = false;
    };
    std::vector<Slot> slots(ring);
    std::mutex lock;
    std::condition_variable changed;
    std::size_t claimed = 0, written = 0;
    bool writing = false, stopped = false;
    std::size_t failedBlock = blocks;
    auto work = [&](std::size_t) {
        std::unique_lock<std::mutex> hold(lock);
        try {
            while (!stopped && written < blocks) {
                Slot& next = slots[written % ring];
                if (!writing && next.made) {
                    writing = true;
                    hold.unlock();
                    if (!next.failed) out.write(next.text.data(), next.text.size());
                    hold.lock();
                    writing = false;
                    next.made = false;
                    // The stream fails at the same place when the block is
                    // written straight into it.
                    if (next.failed) {
                        failedBlock = written;
                        stopped = true;
                    } else {
                        ++written;
                    }
                    changed.notify_all();
                } else if (claimed < blocks && claimed < written + ring) {
                    const std::size_t b = claimed++;
                    Slot& slot = slots[b % ring];
                    hold.unlock();
                    slot.text.clear();
                    bool failed;
                    {
                        VtStreamText text(slot.text, out);
                        const std::size_t from = b * itemsPerBlock;
                        format(from, std::min(n, from + itemsPerBlock), text);
                        text.flush();
                        failed = text.failed;
                    }
                    hold.lock();
                    slot.failed = failed;
                    slot.made = true;
                    changed.notify_all();
                } else {
                    changed.wait(hold);
                }
            }
        } catch (...) {
            if (!hold.owns_lock()) hold.lock();
            stopped = true;
            changed.notify_all();
            throw;
        }
    };
    VtForEachInParallel(threads, unsigned(threads), work);
    if (failedBlock < blocks) format(failedBlock * itemsPerBlock, n, out);
}
