/*
 * Reads and writes single pixels in packed image buffers, whose rows are padded to whole 32-bit
 * words, and sums up their alpha. The accessors share one address calculation and answer a neutral
 * value when the channel count lacks what was asked for. The coverage table scans the alpha once,
 * then counts over a rectangle from four stored sums.
 */
#include "drawing/VgImageFile.h"

#include <cstdlib>
#include <ostream>

namespace {

const unsigned char* pixelAt(const unsigned int* pixels, int width, int channels, int x, int y)
{
    return reinterpret_cast<const unsigned char*>(pixels) +
           y * VgPackedRowBytes(width, channels) + int64_t(x) * channels;
}

} // namespace

int64_t VgPackedRowBytes(int width, int channels)
{
    // Rounds up to a multiple of four: 3 pixels of 3 channels take 9 bytes and give (9 + 3) / 4 *
    // 4 = 12. The 64-bit product keeps wide rows from overflowing.
    return ((int64_t(width) * channels + 3) / 4) * 4;
}

void VgFreePixels(unsigned int* pixels) { std::free(pixels); }

uint32_t VgPixelRGBA(const unsigned int* pixels, int width, int, int channels, int x, int y)
{
    if (channels != 4) return 0;
    const unsigned char* p = pixelAt(pixels, width, channels, x, y);
    // Bytes 1, 2, 3, 4 give 0x04030201 on a machine of either byte order.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int VgPixelLuminance(const unsigned int* pixels, int width, int, int channels, int x, int y)
{
    if (channels != 1 && channels != 2) return 0;
    return pixelAt(pixels, width, channels, x, y)[0];
}

int VgPixelAlpha(const unsigned int* pixels, int width, int, int channels, int x, int y)
{
    if (channels != 2 && channels != 4) return 255;
    return pixelAt(pixels, width, channels, x, y)[channels - 1];
}

void VgSetPixelAlpha(unsigned int* pixels, int width, int, int channels, int x, int y, int alpha)
{
    if (channels != 2 && channels != 4) return;
    unsigned char* p = const_cast<unsigned char*>(pixelAt(pixels, width, channels, x, y));
    p[channels - 1] = (unsigned char)alpha;
}

bool VgPixelsHaveTranslucency(const unsigned int* pixels, int width, int height, int channels,
                              bool abgrPixels)
{
    if (!pixels || (channels != 2 && channels != 4)) return false;
    // Only four-channel pixels can have the alpha in front; with two channels it is byte 1
    // whatever abgrPixels says.
    int alphaByte = channels == 4 && abgrPixels ? 0 : channels - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixelAt(pixels, width, channels, x, y)[alphaByte] != 255) return true;
    return false;
}

VgAlphaCoverageTable::VgAlphaCoverageTable(const unsigned int* pixels, int w, int h, int channels)
    : sums(nullptr), width(w > 0 ? w : 0), height(h > 0 ? h : 0)
{
    sums = new int[size_t(width) * size_t(height) + 1];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int own = VgPixelAlpha(pixels, width, height, channels, x, y) != 255 ? 1 : 0;
            // The sums to the left and above both contain the block up to (x - 1, y - 1), so it is
            // taken off once. This needs the earlier entries filled already, and 0 from at for an
            // index of -1.
            sums[y * width + x] = at(x - 1, y) + at(x, y - 1) - at(x - 1, y - 1) + own;
        }
}

VgAlphaCoverageTable::~VgAlphaCoverageTable() { delete[] sums; }

int VgAlphaCoverageTable::countInRect(int x, int y, int w, int h) const
{
    // The corners are inclusive: 2 x 2 pixels at (1, 1) give at(2, 2) - at(0, 2) - at(2, 0) +
    // at(0, 0).
    int x1 = x + w - 1, y1 = y + h - 1;
    return at(x1, y1) - at(x - 1, y1) - at(x1, y - 1) + at(x - 1, y - 1);
}

std::ostream& VgAlphaCoverageTable::printOn(std::ostream& os) const
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) os << sums[y * width + x] << " ";
        os << "\n";
    }
    return os;
}
