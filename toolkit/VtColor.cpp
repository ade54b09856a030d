/*
 * Blends float colours and converts them to and from packed ints and text. Packing runs through
 * truncated and packFloatLayout, unpacking through byteOf, and blending through blend, which
 * clamps each component. The text functions use the other byte order: VtColorFromText narrows
 * VtScanColor to a bare token, and VtColorToText unpacks with VtUnpackRgbBytes. Nothing is kept
 * between calls.
 */
#include "toolkit/VtColor.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>

namespace {

// NaN fails both comparisons and is returned unchanged.
float clamp01(float v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

float blend(float a, float b, float t)
{
    // A t outside 0..1 extrapolates; only the result is clamped.
    return clamp01((1 - t) * a + t * b);
}

// Truncation toward zero; values outside the int range (and NaN) are
// pinned so that the conversion stays defined.
int truncated(double v)
{
    if (!(v == v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}

// Ors the three components into the float layout without masking, so an
// out-of-range component spills into its neighbour.
int packFloatLayout(int r, int g, int b)
{
    // A component of 256 sets the lowest bit of the next byte, and a negative one sets all the
    // bits above its own byte too.
    return int(std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16);
}

float byteOf(int packed, int shift)
{
    return float((std::uint32_t(packed) >> shift) & 0xff) / 255.0f;
}

bool isHexDigit(char c)
{
    // The cast matters because isxdigit is undefined for negative char values other than EOF.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Expects a character that isHexDigit accepted; anything else yields a meaningless value.
std::uint32_t hexValue(char c)
{
    if (c >= '0' && c <= '9') return std::uint32_t(c - '0');
    if (c >= 'a' && c <= 'f') return std::uint32_t(c - 'a' + 10);
    return std::uint32_t(c - 'A' + 10);
}

} // namespace

std::ostream& operator<<(std::ostream& os, const VtFColor& c)
{
    return os << "[ " << c.r << ", " << c.g << ", " << c.b << " ]";
}

VtFColor VtInterpolateColor(const VtFColor& a, const VtFColor& b, float t)
{
    return VtFColor(blend(a.r, b.r, t), blend(a.g, b.g, t), blend(a.b, b.b, t));
}

void VtInterpolateColor(VtFColor& out, const VtFColor& a, const VtFColor& b, float t)
{
    out.set(blend(a.r, b.r, t), blend(a.g, b.g, t), blend(a.b, b.b, t));
}

int VtColorToPacked(float r, float g, float b)
{
    // Adding 0.5 before truncation rounds non-negative components to the nearest byte: 0.5 gives
    // 128.
    return packFloatLayout(truncated(r * 255.0f + 0.5f), truncated(g * 255.0f + 0.5f),
                           truncated(b * 255.0f + 0.5f));
}

void VtPackedToColor(int packed, float& r, float& g, float& b)
{
    r = byteOf(packed, 0);
    g = byteOf(packed, 8);
    b = byteOf(packed, 16);
}

void VtInterpolatePackedColor(int a, int b, float t, float& red, float& green, float& blue)
{
    red = blend(byteOf(a, 0), byteOf(b, 0), t);
    green = blend(byteOf(a, 8), byteOf(b, 8), t);
    blue = blend(byteOf(a, 16), byteOf(b, 16), t);
}

int VtInterpolatePackedColorToPacked(int a, int b, float t)
{
    float r, g, bl;
    VtInterpolatePackedColor(a, b, t, r, g, bl);
    // No 0.5 is added here, so halfway between bytes 0 and 255 gives 127, where VtColorToPacked
    // would give 128.
    return packFloatLayout(truncated(r * 255.0f), truncated(g * 255.0f), truncated(bl * 255.0f));
}

int VtPackRgbBytes(unsigned char red, unsigned char green, unsigned char blue)
{
    return int(std::uint32_t(red) << 16 | std::uint32_t(green) << 8 | std::uint32_t(blue));
}

void VtUnpackRgbBytes(int packed, unsigned char& red, unsigned char& green, unsigned char& blue)
{
    std::uint32_t p = std::uint32_t(packed);
    // The narrowing casts keep the low eight bits, so bits 24-31 of packed are ignored.
    red = static_cast<unsigned char>(p >> 16);
    green = static_cast<unsigned char>(p >> 8);
    blue = static_cast<unsigned char>(p);
}

VtStr VtColorToText(int packed)
{
    unsigned char r, g, b;
    VtUnpackRgbBytes(packed, r, g, b);
    // Exactly '#', six digits and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return VtStr(text);
}

bool VtScanColor(const char* text, int& packed, int& start, int& end)
{
    if (!text) return false;
    int i = 0;
    while (text[i] && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    int tokenStart = i;
    bool hash = text[i] == '#';
    if (hash) i += 1;
    else if (text[i] == '0' && text[i + 1] == 'x') i += 2;
    else return false;
    // Holds the index of the first digit until the loop ends, then becomes the digit count.
    int digits = i;
    std::uint32_t value = 0;
    while (isHexDigit(text[i])) value = value << 4 | hexValue(text[i++]);
    digits = i - digits;
    if (text[i] && !std::isspace(static_cast<unsigned char>(text[i]))) return false;
    // Both forms accumulate the same way: '#' has exactly three bytes, red
    // first, and "0x" keeps the low 32 bits of its number.
    if (hash ? digits != 6 : digits < 1) return false;
    // The outputs are written only on success, so a rejected text leaves the caller's variables
    // untouched.
    packed = int(value);
    start = tokenStart;
    end = i;
    return true;
}

bool VtColorFromText(const char* text, int& packed)
{
    int value, start, end;
    if (!VtScanColor(text, value, start, end)) return false;
    // The scan tolerates surrounding whitespace; this refuses it, as " #ff0000" has start 1.
    if (start != 0 || text[end] != '\0') return false;
    packed = value;
    return true;
}
