// Image files into packed pixel buffers ready for texture upload, and the
// pixel operations the textures and drawable models run on such buffers.
//
// Packed pixel buffer: rows of 1 to 4 channel bytes per pixel (L; L, A;
// R, G, B; R, G, B, A), each row zero-padded to a multiple of 4 bytes, the
// image's bottom row first unless topDown was asked for; released with
// VgFreePixels.
// Source pixel buffer: 32-bit pixels whose bytes in memory are A, B, G, R,
// bottom row first, no gaps (what plug-ins deliver).
//
// Readers are tried in order: the image-reader plug-ins, libtiff for names
// ending in ".tif"/".tiff" (any case), ImageMagick for everything else.
// Both libraries are opened when an image first needs them (programs start
// without them); one that cannot be opened fails the reads that need it.
// File names are data: ImageMagick never sees them, only the file's bytes
// under a coder chosen from a fixed list of raster formats.
#ifndef FENWIX_DRAWING_VGIMAGEFILE_H
#define FENWIX_DRAWING_VGIMAGEFILE_H

#include <cstdarg>
#include <cstdint>
#include <iosfwd>

class VtMessageStack;
class VtStr;
template <class T>
class VtArray;
struct _Image; // ImageMagick's Image
struct tiff;   // libtiff's TIFF

struct VgImageLoadOptions {
    bool topDown = false;
    bool forceAlpha = false;
    bool grey = false;
    int width = 0;  // 0 or less keeps the image's own width
    int height = 0; // 0 or less keeps the image's own height
};

// The loader's own cap: decoded images are refused above this many pixels,
// and libtiff and ImageMagick are never asked to allocate more.
enum : int64_t { VgMaxImagePixels = int64_t(1) << 28 };

// The largest image that is decoded: the lower of the loader's cap and what
// MagickCore holds in memory (its area limit in pixels, its memory limit over
// the bytes a pixel takes in its pixel cache), and no wider or higher than
// MagickCore's width and height limits. MagickCore asserts instead of
// failing when it is handed a larger image, so every size is checked
// against these before anything is decoded or handed over.
struct VgImageSizeLimits {
    int64_t pixels;
    int64_t width;
    int64_t height;
    bool admits(int64_t columns, int64_t rows) const;
};
// Asked of MagickCore on each call (its limits may be changed at run time).
VgImageSizeLimits VgImageLimits();
// Paths of this length or more are refused.
enum { VgMaxImagePathLength = 4096 };

// Bytes in one row of a packed buffer: ((width * channels + 3) / 4) * 4.
int64_t VgPackedRowBytes(int width, int channels);

unsigned int* VgLoadImageFile(const char* path, int* width, int* height, int* channels,
                              const VgImageLoadOptions& options);
unsigned int* VgLoadGreyImageFile(const char* path, int* width, int* height, int* channels,
                                  bool topDown, int wantedWidth, int wantedHeight);
unsigned int* VgLoadImageFileWithAlpha(const char* path, int* width, int* height, int* channels,
                                       bool topDown);
unsigned int* VgLoadImageFilePlain(const char* path, int* width, int* height, int* channels,
                                   bool topDown);

// Consumes the image (destroyed before return, also on failure).
unsigned int* VgImageToPixels(_Image* image, const VgImageLoadOptions& options, int* width,
                              int* height, int* channels);
unsigned int* VgConvertPixelBuffer(int width, int height, const unsigned int* source,
                                   const VgImageLoadOptions& options, int* outWidth,
                                   int* outHeight, int* channels);
_Image* VgPixelBufferToImage(int width, int height, const unsigned int* source, bool bottomUp);
// High bytes of the quanta; green, blue and alpha may be null.
bool VgImageByteChannels(_Image* image, uint16_t* red, uint16_t* green, uint16_t* blue,
                         uint16_t* alpha);
bool VgImageFloatChannels(_Image* image, float* red, float* green, float* blue, float* alpha);

bool VgReadTiffRGBA(tiff* tif, int width, int height, unsigned int* raster, int orientation);
void VgTiffWarningHandler(const char* module, const char* format, va_list args);
// Plug-in allocator over a VtArray<unsigned int> passed as user data.
unsigned int* VgPluginPixelAllocator(int count, void* userData);

bool VgCheckImageReadable(const char* path, VtMessageStack* stack);
long VgImageFileTimestamp(const char* path);
void VgFreePixels(unsigned int* pixels);
// True when ImageMagick would be handed syntax rather than a file: a pipe,
// a coder prefix, a file list or a frame or size suffix.
bool VgImageNameHasMagickSyntax(const char* path);

// Pixel operations on a packed buffer; x, y are the buffer's column and row.
uint32_t VgPixelRGBA(const unsigned int* pixels, int width, int height, int channels, int x, int y);
int VgPixelLuminance(const unsigned int* pixels, int width, int height, int channels, int x, int y);
int VgPixelAlpha(const unsigned int* pixels, int width, int height, int channels, int x, int y);
void VgSetPixelAlpha(unsigned int* pixels, int width, int height, int channels, int x, int y,
                     int alpha);
bool VgPixelsHaveTranslucency(const unsigned int* pixels, int width, int height, int channels,
                              bool abgrPixels);

// Summed-area table of the pixels whose alpha is not 255.
class VgAlphaCoverageTable {
public:
    VgAlphaCoverageTable(const unsigned int* pixels, int width, int height, int channels);
    ~VgAlphaCoverageTable();
    VgAlphaCoverageTable(const VgAlphaCoverageTable&) = delete;
    VgAlphaCoverageTable& operator=(const VgAlphaCoverageTable&) = delete;

    // Non-opaque pixels in columns x..x+w-1 and rows y..y+h-1 (inside).
    int countInRect(int x, int y, int w, int h) const;
    std::ostream& printOn(std::ostream& os) const;

    int* sums;
    int width;
    int height;

private:
    int at(int x, int y) const { return x < 0 || y < 0 ? 0 : sums[y * width + x]; }
};

#endif
