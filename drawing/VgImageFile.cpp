#include "drawing/VgImageFile.h"

#include "drawing/VgImageFileDetail.h"
#include "drawing/VgImageLibraries.h"
#include "drawing/VgImagePlugin.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtStr.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool isTiffName(const char* path)
{
    VtStr upper(path);
    upper.toUpper();
    return upper.endsWith(".TIF") || upper.endsWith(".TIFF");
}

// Unassociated alpha is re-declared associated, so that libtiff hands the
// colours over as stored instead of premultiplying them.
void markAlphaAssociated(TIFF* tif)
{
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    if (!VgTiff::TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || !kinds) return;
    std::vector<uint16_t> changed(kinds, kinds + count);
    bool any = false;
    for (uint16_t& k : changed)
        if (k == EXTRASAMPLE_UNASSALPHA) {
            k = EXTRASAMPLE_ASSOCALPHA;
            any = true;
        }
    if (any) VgTiff::TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, changed.data());
}

// libtiff's own way of reporting, for the steps outside the raster read.
void printTiffMessage(const char* module, const char* format, va_list args)
{
    // libtiff's handlers print on stderr; the read's own failure goes on the
    // message stack separately.
    if (module) std::fprintf(stderr, "%s: ", module);
    std::vfprintf(stderr, format, args);
    std::fputs(".\n", stderr);
}

// libtiff's handlers are process-wide, and ImageMagick's TIFF coder puts in
// its own, which only work inside its reads: ours stand while we use libtiff.
class TiffHandlers {
public:
    TiffHandlers()
        : error(VgTiff::TIFFSetErrorHandler(printTiffMessage)), warning(VgTiff::TIFFSetWarningHandler(printTiffMessage))
    {
    }
    ~TiffHandlers()
    {
        VgTiff::TIFFSetErrorHandler(error);
        VgTiff::TIFFSetWarningHandler(warning);
    }
    TiffHandlers(const TiffHandlers&) = delete;
    TiffHandlers& operator=(const TiffHandlers&) = delete;

private:
    TIFFErrorHandler error;
    TIFFErrorHandler warning;
};

unsigned int* loadTiff(const char* path, int* width, int* height, int* channels,
                       const VgImageLoadOptions& options)
{
    if (!VgTiff::load()) {
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return nullptr;
    }
    TiffHandlers handlers;
    TIFF* tif = VgTiff::TIFFOpen(path, "r");
    if (!tif) {
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return nullptr;
    }
    uint32_t w = 0, h = 0;
    VgTiff::TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    VgTiff::TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // The raster is sized from the header, and a few bytes of shared strips
    // can claim any size: refuse sizes that overflow or that MagickCore
    // would refuse later before anything is allocated or decoded.
    uint64_t pixels = uint64_t(w) * uint64_t(h);
    bool sizeOk =
        w > 0 && h > 0 && VgImageFileDetail::admitSize(int64_t(w), int64_t(h)) && pixels * 4 <= uint64_t(INT_MAX);
    VtArray<unsigned int> raster;
    bool read = false;
    if (sizeOk) {
        raster.allocate(int(pixels));
        read = VgReadTiffRGBA(tif, int(w), int(h), raster.data(), ORIENTATION_BOTLEFT);
    }
    VgTiff::TIFFClose(tif);
    if (!read) {
        VtGlobalError("Unable to read tif image.");
        return nullptr;
    }
    // libtiff's R, G, B, A words become A, B, G, R.
    for (int i = 0; i < raster.count(); ++i) raster[i] = __builtin_bswap32(raster[i]);
    return VgConvertPixelBuffer(int(w), int(h), raster.data(), options, width, height, channels);
}

} // namespace

bool VgReadTiffRGBA(TIFF* tif, int width, int height, unsigned int* raster, int orientation)
{
    // The handle may come from a caller's own libtiff calls.
    if (!tif || !raster || width <= 0 || height <= 0 || !VgTiff::load()) return false;
    markAlphaAssociated(tif);
    TIFFErrorHandler previous = VgTiff::TIFFSetWarningHandler(VgTiffWarningHandler);
    int ok = VgTiff::TIFFReadRGBAImageOriented(tif, uint32_t(width), uint32_t(height), raster, orientation, 1);
    VgTiff::TIFFSetWarningHandler(previous);
    return ok != 0;
}

void VgTiffWarningHandler(const char* module, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    VtGlobalErrorF("%s: %s", module ? module : "", text);
}

unsigned int* VgPluginPixelAllocator(int count, void* userData)
{
    VtArray<unsigned int>* array = static_cast<VtArray<unsigned int>*>(userData);
    if (count == array->count()) return array->data();
    if (count <= 0) {
        array->clear();
        return nullptr;
    }
    array->resize(count);
    return array->data();
}

bool VgImageNameHasMagickSyntax(const char* path)
{
    if (!path || !*path) return false;
    if (path[0] == '@' || std::strchr(path, '|')) return true;
    size_t n = std::strlen(path);
    if (path[n - 1] == ']') return true;
    // "coder:rest" with the coder before any directory separator.
    const char* colon = std::strchr(path, ':');
    const char* slash = std::strchr(path, '/');
    return colon && colon > path && (!slash || colon < slash);
}

unsigned int* VgLoadImageFile(const char* path, int* width, int* height, int* channels,
                              const VgImageLoadOptions& options)
{
    if (!path || std::strlen(path) >= VgMaxImagePathLength) {
        VtGlobalErrorF("Unable to open \"%s\".", path ? path : "");
        return nullptr;
    }
    VtArray<unsigned int> pluginPixels;
    int w = 0, h = 0;
    VtMessage* before = vtMessages.top();
    unsigned int* source = VgImagePluginManager::instance().readImage(
        path, &w, &h, VgPluginPixelAllocator, &pluginPixels, &vtMessages);
    if (source) return VgConvertPixelBuffer(w, h, source, options, width, height, channels);
    // A plug-in claimed the file and failed: only a record of this call counts.
    if (vtMessages.top() != before && vtMessages.topIsError()) return nullptr;

    if (VgImageNameHasMagickSyntax(path)) {
        VtGlobalErrorF("Image file names may not hold a pipe, a coder prefix, a file list or a "
                       "frame suffix: \"%s\".",
                       path);
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return nullptr;
    }
    if (isTiffName(path)) return loadTiff(path, width, height, channels, options);
    _Image* image = VgImageFileDetail::readMagickFile(path);
    if (!image) return nullptr;
    return VgImageToPixels(image, options, width, height, channels);
}

unsigned int* VgLoadGreyImageFile(const char* path, int* width, int* height, int* channels,
                                  bool topDown, int wantedWidth, int wantedHeight)
{
    VgImageLoadOptions o;
    o.topDown = topDown;
    o.grey = true;
    o.width = wantedWidth;
    o.height = wantedHeight;
    return VgLoadImageFile(path, width, height, channels, o);
}

unsigned int* VgLoadImageFileWithAlpha(const char* path, int* width, int* height, int* channels,
                                       bool topDown)
{
    VgImageLoadOptions o;
    o.topDown = topDown;
    o.forceAlpha = true;
    return VgLoadImageFile(path, width, height, channels, o);
}

unsigned int* VgLoadImageFilePlain(const char* path, int* width, int* height, int* channels,
                                   bool topDown)
{
    VgImageLoadOptions o;
    o.topDown = topDown;
    return VgLoadImageFile(path, width, height, channels, o);
}

bool VgCheckImageReadable(const char* path, VtMessageStack* stack)
{
    bool readable = false;
    VtMessage* before = stack ? stack->top() : nullptr;
    if (VgImagePluginManager::instance().checkReadAccess(path, &readable, stack)) return readable;
    // A plug-in that failed to load leaves warnings; an error pushed here
    // means the check itself failed. Older records do not count.
    if (stack && stack->top() != before && stack->topIsError()) return false;
    return VtCheckReadable(VtStr(path), stack);
}

long VgImageFileTimestamp(const char* path)
{
    VtMessageStack local;
    long stamp = 0;
    if (VgImagePluginManager::instance().timestamp(path, &stamp, &local)) return stamp;
    if (local.topIsError()) {
        VtPrintMessages(&local);
        return 0;
    }
    return VtFileModificationTime(VtStr(path), false);
}
