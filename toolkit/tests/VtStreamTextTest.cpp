// Numbers written without the stream's insertion, buffered stream text and
// texts made in blocks on several threads: always the stream's own text.
#include "toolkit/VtStreamText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

float floatFromBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double doubleFromBits(std::uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::string printed(double v, int precision)
{
    char text[256];
    int n = std::snprintf(text, sizeof text, "%.*g", precision, v);
    return std::string(text, std::size_t(n));
}

std::string general(double v, int precision)
{
    char text[256];
    return std::string(text, VtFormatGeneral(text, v, precision));
}

TEST(VtStreamText, GeneralFormatIsPrintfs)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rounding ties and near ties at six digits, carries into a new digit,
    // the switch points of the two notations, the ends of float and double.
    const double values[] = {0.0,
                             1.0,
                             0.5,
                             2.5,
                             1234565.0,
                             1234575.0,
                             123456.5,
                             999999.5,
                             9999995.0,
                             99999.95,
                             0.000123456,
                             1e-5,
                             1e-4,
                             9.999995e-5,
                             0.0001,
                             1e15,
                             1e16,
                             1e21,
                             1e22,
                             1e23,
                             1e-22,
                             1e-23,
                             0.1f,
                             1.0f / 3.0f,
                             16777216.0,
                             std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::max(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             inf,
                             nan,
                             doubleFromBits(0x7ff0000000000001ull)};
    for (double v : values)
        for (double sv : {v, -v})
            for (int p = -1; p <= 20; ++p) ASSERT_EQ(general(sv, p), printed(sv, p)) << sv << " at " << p;
    // Every 9973rd float bit pattern at the stream's default precision and
    // a few others, and doubles of every exponent.
    for (std::uint64_t bits = 0; bits < (std::uint64_t(1) << 32); bits += 9973) {
        float f = floatFromBits(std::uint32_t(bits));
        ASSERT_EQ(general(f, 6), printed(f, 6)) << std::hex << bits;
        if (bits % 7 == 0) {
            ASSERT_EQ(general(f, 1), printed(f, 1)) << std::hex << bits;
            ASSERT_EQ(general(f, 9), printed(f, 9)) << std::hex << bits;
        }
    }
    std::uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 200000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double d = doubleFromBits(state);
        ASSERT_EQ(general(d, 6), printed(d, 6)) << std::hex << state;
        ASSERT_EQ(general(d, int(state % 12)), printed(d, int(state % 12))) << std::hex << state;
    }
    // Integers and halves: exact ties everywhere.
    for (int i = 0; i < 200000; i += 7) {
        ASSERT_EQ(general(i + 0.5, 6), printed(i + 0.5, 6));
        ASSERT_EQ(general(i * 5.0, 3), printed(i * 5.0, 3));
        ASSERT_EQ(general(i / 1024.0, 6), printed(i / 1024.0, 6));
    }

    // Ints of every digit count, at both ends of each.
    std::vector<int> ints = {0, 2147483647, -2147483647 - 1, -2147483647};
    for (int p = 1; p <= 100000000; p *= 10)
        for (int v : {p - 1, p, p + 1, 10 * p - 1, 7 * p + 3}) {
            ints.push_back(v);
            ints.push_back(-v);
        }
    char text[16];
    for (int v : ints) EXPECT_EQ(std::string(text, VtFormatInt(text, v)), std::to_string(v));
}

// The same pieces written through a stream text and into the stream itself.
template <class Out>
void writePieces(Out& os)
{
    os << "  " << 1.5f << ' ' << -0.0f << ' ' << 123456789.0f << ' ' << 1e-7f << '\n';
    os << 42 << ' ' << -3 << ' ' << "x"
       << "" << 2.0 / 3.0 << '\n';
}

struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(VtStreamText, WritesWhatTheStreamWould)
{
    const std::vector<std::function<void(std::ostream&)>> setups = {
        [](std::ostream&) {},
        [](std::ostream& os) { os.precision(3); },
        [](std::ostream& os) { os.precision(0); },
        [](std::ostream& os) { os.precision(17); },
        [](std::ostream& os) { os.precision(-1); },
        [](std::ostream& os) { os.precision(200); },
        [](std::ostream& os) { os.setf(std::ios_base::showpos); },
        [](std::ostream& os) { os.setf(std::ios_base::fixed, std::ios_base::floatfield); },
        [](std::ostream& os) {
            os.setf(std::ios_base::scientific | std::ios_base::uppercase, std::ios_base::floatfield);
        },
        [](std::ostream& os) { os.setf(std::ios_base::showpoint); },
        [](std::ostream& os) { os.setf(std::ios_base::hex, std::ios_base::basefield); },
        [](std::ostream& os) { os.width(9); },
        [](std::ostream& os) { os.imbue(std::locale(std::locale::classic(), new CommaPoint)); },
    };
    for (std::size_t i = 0; i < setups.size(); ++i) {
        std::ostringstream expected, got;
        setups[i](expected);
        setups[i](got);
        writePieces(expected);
        {
            VtStreamText t(got);
            writePieces(t);
        }
        EXPECT_EQ(got.str(), expected.str()) << "setup " << i;
    }

    // A text longer than the buffer, between numbers.
    std::string lines(100000, 'a');
    std::ostringstream expected, got;
    expected << 1 << lines.c_str() << 2;
    {
        VtStreamText t(got);
        t << 1 << lines.c_str() << 2;
    }
    EXPECT_EQ(got.str(), expected.str());
}

TEST(VtStreamText, ANullTextFailsTheStreamAtTheSamePlace)
{
    std::ostringstream expected, got;
    const char* none = nullptr;
    expected << 1.25f << ' ' << none << 3 << '\n';
    {
        VtStreamText t(got);
        t << 1.25f << ' ' << none << 3 << '\n';
    }
    EXPECT_TRUE(expected.bad());
    EXPECT_TRUE(got.bad());
    EXPECT_EQ(got.str(), expected.str());
}

// Items i as "i i/3\n", with a null text at item broken (none if negative).
template <class Out>
void writeItems(std::size_t first, std::size_t last, long broken, Out& t)
{
    for (std::size_t i = first; i < last; ++i) {
        if (long(i) == broken) t << static_cast<const char*>(nullptr);
        t << int(i) << ' ' << float(i) / 3.0f << '\n';
    }
}

TEST(VtStreamText, ItemsMadeInBlocksKeepTheirOrder)
{
    // Far more items than one block, a stream of its own format, and a
    // null text in the middle of a block.
    const std::size_t n = 200003;
    for (long broken : {-1L, 100000L}) {
        for (bool ownFormat : {false, true}) {
            std::ostringstream expected, got;
            if (ownFormat) {
                expected.setf(std::ios_base::showpos);
                got.setf(std::ios_base::showpos);
            }
            expected << "head\n";
            writeItems(0, n, broken, expected);
            expected << "tail\n";
            {
                VtStreamText t(got);
                t << "head\n";
                VtWriteItems(t, n, [broken](std::size_t first, std::size_t last, VtStreamText& to) {
                    writeItems(first, last, broken, to);
                });
                t << "tail\n";
            }
            EXPECT_EQ(got.bad(), broken >= 0);
            // Megabytes of text: the place of the first difference only.
            const std::string a = got.str(), b = expected.str();
            std::size_t at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
            EXPECT_TRUE(a == b) << broken << " " << ownFormat << ": sizes " << a.size() << ", " << b.size()
                                << ", first difference at " << at;
        }
    }
}

// A block that throws stops the others: the exception comes out of
// VtWriteItems (nothing waits for the block that never came), and the
// blocks before it went out whole and in order.
TEST(VtStreamText, ItemsMadeInBlocksStopAtAnException)
{
    const std::size_t n = 400000;
    for (std::size_t throwing : {std::size_t(0), std::size_t(150000), n - 1}) {
        std::ostringstream got;
        bool thrown = false;
        {
            VtStreamText t(got);
            try {
                VtWriteItems(t, n, [throwing](std::size_t first, std::size_t last, VtStreamText& to) {
                    if (first <= throwing && throwing < last) throw std::runtime_error("no item");
                    writeItems(first, last, -1, to);
                });
            } catch (const std::runtime_error&) {
                thrown = true;
            }
        }
        EXPECT_TRUE(thrown) << throwing;
        std::ostringstream all;
        writeItems(0, n, -1, all);
        const std::string a = got.str(), b = all.str();
        EXPECT_LE(a.size(), b.size()) << throwing;
        EXPECT_EQ(b.compare(0, a.size(), a), 0) << throwing;
        EXPECT_TRUE(a.empty() || a.back() == '\n') << throwing;
    }
}

}  // namespace
