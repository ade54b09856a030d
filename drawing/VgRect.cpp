/*
 * Holds blocks of 32-bit frame-buffer pixels and moves them between memory and the window. Bounds
 * are inclusive and are checked before a block is allocated; the block comes from the rectangle's
 * own functions or from malloc, and is released the matching way. Reading and copying keep the
 * present block when the pixel count stays the same. Drawing goes through one free function that
 * sets up a pixel-aligned projection, draws, and then restores the matrices.
 */
#include "drawing/VgRect.h"

#include "drawing/VgGL.h"
#include "toolkit/VtCrashInfoStack.h"
#include "toolkit/VtMessage.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace {

bool validBounds(int x0, int y0, int x1, int y1)
{
    if (x1 < x0 || y1 < y0) return false;
    // Widened before subtracting, since x1 - x0 can overflow an int. Bounds 0 to 0 are one pixel
    // wide.
    int64_t w = int64_t(x1) - x0 + 1;
    int64_t h = int64_t(y1) - y0 + 1;
    // Each side is tested before the product, so w * h is formed only from values below 2^29 and
    // cannot overflow 64 bits.
    return w <= VgMaxRectPixels && h <= VgMaxRectPixels && w * h <= VgMaxRectPixels;
}

// Lives on the stack of the drawing function, so its crash entry must be popped before that
// function returns.
struct DrawPixelsInfo {
    int width;
    int height;
    const void* pixels;
};

void printDrawPixels(const VtCrashInfoStack::Entry& entry, std::ostream& os)
{
    const DrawPixelsInfo* info = static_cast<const DrawPixelsInfo*>(entry.context);
    if (!info) VtCrashInfoStackFail("_printEntryOn: invalid arg_ptr");
    os << "glDrawPixels " << info->width << "," << info->height << "," << std::hex
       << reinterpret_cast<uintptr_t>(info->pixels) << std::dec;
}

// Turns a scene depth into the z for glRasterPos, using the projection in force at the call; it
// must therefore run before the pixel projection replaces it. A projected z of 0.25 gives -0.25,
// below -1 gives 1, and 1 or more gives the same -0.9999 as no depth at all.
float rasterDepth(float depth)
{
    if (depth == FLT_MAX) return -0.9999f;
    VtCoordSystem projection;
    glGetFloatv(GL_PROJECTION_MATRIX, &projection.m[0][0]);
    VtPoint p(0.0f, 0.0f, -depth);
    VtCoordSystemTransformPointInPlace(p, projection);
    if (p.z < -1.0f) return 1.0f;
    if (p.z >= 1.0f) return -0.9999f;
    return -p.z;
}

} // namespace

VgLRect::VgLRect()
    : pixels(nullptr), allocatePixelsFn(nullptr), releasePixelsFn(nullptr), x0(0), y0(0), x1(0),
      y1(0), userData(0)
{
}

VgLRect::VgLRect(AllocateFn allocate, ReleaseFn release, intptr_t data) : VgLRect()
{
    allocatePixelsFn = allocate;
    releasePixelsFn = release;
    userData = data;
}

VgLRect::VgLRect(const VgLRect& other) : VgLRect()
{
    // The functions must be in place before copyFrom, which allocates through them; userData is
    // still 0 during that allocation.
    allocatePixelsFn = other.allocatePixelsFn;
    releasePixelsFn = other.releasePixelsFn;
    copyFrom(other);
}

VgLRect::VgLRect(const void* data, int ax0, int ax1, int ay0, int ay1) : VgLRect()
{
    if (!setBounds(ax0, ay0, ax1, ay1)) return;
    if (!allocatePixels()) {
        x0 = y0 = x1 = y1 = 0;
        return;
    }
    // With null data the block stays allocated but its contents are not set.
    if (data) std::memcpy(pixels, data, size_t(pixelCount()) * sizeof(uint32_t));
}

VgLRect::~VgLRect() { freePixels(); }

bool VgLRect::setBounds(int ax0, int ay0, int ax1, int ay1)
{
    if (!validBounds(ax0, ay0, ax1, ay1)) {
        VtGlobalErrorF("Invalid pixel rectangle %d,%d to %d,%d.", ax0, ay0, ax1, ay1);
        return false;
    }
    x0 = ax0;
    y0 = ay0;
    x1 = ax1;
    y1 = ay1;
    return true;
}

bool VgLRect::allocatePixels()
{
    // The old pointer is overwritten without being released, so a caller holding a block calls
    // freePixels first.
    if (!validBounds(x0, y0, x1, y1)) return false;
    unsigned int count = unsigned(pixelCount());
    if (allocatePixelsFn)
        pixels = allocatePixelsFn(count, userData);
    else
        pixels = static_cast<uint32_t*>(std::malloc(size_t(count) * sizeof(uint32_t)));
    return pixels != nullptr;
}

void VgLRect::freePixels()
{
    if (pixels) {
        if (releasePixelsFn)
            releasePixelsFn(pixels, userData);
        else
            std::free(pixels);
    }
    pixels = nullptr;
    // Zero bounds still measure 1 x 1, so emptiness is told by the null pointer and not by the
    // size.
    x0 = y0 = x1 = y1 = 0;
}

bool VgLRect::resize(int ax0, int ay0, int ax1, int ay1)
{
    // Here setBounds only reports the error and returns false; the old bounds and pixels survive.
    if (!validBounds(ax0, ay0, ax1, ay1)) return setBounds(ax0, ay0, ax1, ay1);
    freePixels();
    setBounds(ax0, ay0, ax1, ay1);
    return allocatePixels();
}

bool VgLRect::read(int ax0, int ay0, int ax1, int ay1)
{
    if (!validBounds(ax0, ay0, ax1, ay1)) return setBounds(ax0, ay0, ax1, ay1);
    int64_t count = (int64_t(ax1) - ax0 + 1) * (int64_t(ay1) - ay0 + 1);
    // Compared while the old bounds are still set. A 10 x 20 block serves a 20 x 10 read without a
    // new allocation.
    if (pixels && count != pixelCount()) freePixels();
    setBounds(ax0, ay0, ax1, ay1);
    if (!pixels && !allocatePixels()) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x0, y0, width(), height(), GL_ABGR_EXT, GL_UNSIGNED_BYTE, pixels);
    return true;
}

void VgLRect::draw() const { drawAt(x0, y0); }

void VgLRect::drawAt(int x, int y) const
{
    if (!pixels) return;
    VgDrawPixelsAt(pixels, x, y, width(), height(), false, FLT_MAX, 1.0f);
}

// Copies bounds and pixels only; this rectangle keeps its own allocation functions and userData.
void VgLRect::copyFrom(const VgLRect& other)
{
    if (&other == this) return;
    if (!other.pixels) {
        freePixels();
        return;
    }
    // Must come before the bounds are assigned: pixelCount needs the old ones, and freePixels
    // resets them to zero.
    if (pixels && pixelCount() != other.pixelCount()) freePixels();
    x0 = other.x0;
    y0 = other.y0;
    x1 = other.x1;
    y1 = other.y1;
    if (!pixels && !allocatePixels()) {
        x0 = y0 = x1 = y1 = 0;
        return;
    }
    std::memcpy(pixels, other.pixels, size_t(pixelCount()) * sizeof(uint32_t));
}

VgLRect& VgLRect::operator=(const VgLRect& other)
{
    if (&other != this) copyFrom(other);
    return *this;
}

void VgLRect::copyKeyed(const VgLRect& other, uint32_t key)
{
    if (!pixels || !other.pixels) return;
    // Both rectangles are indexed from their own lower-left pixel, so their window positions play
    // no part.
    int rows = height() < other.height() ? height() : other.height();
    int columns = width() < other.width() ? width() : other.width();
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            if (pixel(column, row) == key) setPixel(column, row, other.pixel(column, row));
}

void VgDrawPixelsAt(const uint32_t* pixels, int x, int y, int width, int height, bool,
                    float depth, float opacity)
{
    if (!pixels || width <= 0 || height <= 0) return;
    VgSetMatrixMode(VgProjectionMode);
    float z = rasterDepth(depth);
    VgPushMatrix();
    VgSetMatrixMode(VgModelViewMode);
    VgPushMatrix();

    // One unit per viewport pixel lets x and y below be window pixels.
    int64_t viewWidth, viewHeight;
    VgGetViewportSize(&viewWidth, &viewHeight);
    glLoadIdentity();
    VgSetOrtho2D(0.0f, float(viewWidth), 0.0f, float(viewHeight));
    glRasterPos3f(0.0f, 0.0f, z);
    // A zero-sized bitmap moves the raster position without a validity
    // test, so the image may start left of or below the viewport.
    glBitmap(0, 0, 0.0f, 0.0f, float(x), float(y), nullptr);

    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The scale is lasting GL state, so it is set back to 1 after the draw; otherwise later pixel
    // transfers would be faded too.
    glPixelTransferf(GL_ALPHA_SCALE, opacity);
    DrawPixelsInfo info = {width, height, pixels};
    VtCrashInfoStack& crash = VtCrashInfoStack::instance();
    crash.push(printDrawPixels, &info, nullptr);
    glDrawPixels(width, height, GL_ABGR_EXT, GL_UNSIGNED_BYTE, pixels);
    crash.pop();
    glPixelTransferf(GL_ALPHA_SCALE, 1.0f);

    // Undoes the pushes in reverse, each in its own matrix mode. The function ends in model-view
    // mode, whichever mode was current on entry.
    VgPopMatrix(0);
    VgSetMatrixMode(VgProjectionMode);
    VgPopMatrix(0);
    VgSetMatrixMode(VgModelViewMode);
}
