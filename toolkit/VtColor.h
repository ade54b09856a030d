// VtFColor and the packed and text forms of colours.
//
// Packed colours are 32-bit ints in one of two layouts that are NOT
// interchangeable:
// - float layout (drawing code): r in bits 0-7, g in 8-15, b in 16-23;
//   VtColorToPacked, VtPackedToColor, VtInterpolatePackedColor*.
// - byte and text layout ("#rrggbb"): red in bits 16-23, green in 8-15, blue
//   in 0-7; VtPackRgbBytes, VtUnpackRgbBytes, VtColorToText, VtScanColor,
//   VtColorFromText.
#ifndef FENWIX_TOOLKIT_VTCOLOR_H
#define FENWIX_TOOLKIT_VTCOLOR_H

#include <iosfwd>

#include "toolkit/VtStr.h"

// Colour of three floats, nominally 0 to 1; nothing is clamped on setting.
class VtFColor {
public:
    VtFColor() : r(0), g(0), b(0) {}
    VtFColor(float red, float green, float blue) : r(red), g(green), b(blue) {}
    virtual ~VtFColor() {}

    void setRed(float red) { r = red; }
    void setGreen(float green) { g = green; }
    void setBlue(float blue) { b = blue; }
    void set(float red, float green, float blue)
    {
        r = red;
        g = green;
        b = blue;
    }

    float r;
    float g;
    float b;
};

// "[ r, g, b ]" with the stream's float formatting.
std::ostream& operator<<(std::ostream& os, const VtFColor& c);

// (1-t)*a + t*b per component, each clamped to 0..1.
VtFColor VtInterpolateColor(const VtFColor& a, const VtFColor& b, float t);
void VtInterpolateColor(VtFColor& out, const VtFColor& a, const VtFColor& b, float t);

// Float layout. Components are expected in 0..1: larger ones spill into the
// neighbouring byte.
int VtColorToPacked(float r, float g, float b);
void VtPackedToColor(int packed, float& r, float& g, float& b);
void VtInterpolatePackedColor(int a, int b, float t, float& red, float& green, float& blue);
// The blend packed back with each component times 255, truncated.
int VtInterpolatePackedColorToPacked(int a, int b, float t);

// Byte and text layout.
int VtPackRgbBytes(unsigned char red, unsigned char green, unsigned char blue);
void VtUnpackRgbBytes(int packed, unsigned char& red, unsigned char& green, unsigned char& blue);
// "#rrggbb" in lower-case hexadecimal.
VtStr VtColorToText(int packed);
// Finds one colour token, '#' with exactly six hex digits or "0x" with one or
// more, after leading whitespace; it must be followed by whitespace or the
// end. start is the token's first index, end the index behind it (the count
// of characters used, leading whitespace included).
bool VtScanColor(const char* text, int& packed, int& start, int& end);
// VtScanColor on a text that is exactly one colour token.
bool VtColorFromText(const char* text, int& packed);

#endif
