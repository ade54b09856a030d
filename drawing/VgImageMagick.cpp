// ImageMagick's side of image loading: decoding file bytes, turning source
// pixel buffers into images and images into packed buffers.
#include "drawing/VgImageFile.h"
#include "drawing/VgImageFileDetail.h"
#include "drawing/VgImageLibraries.h"

#include "toolkit/VtMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Files above this size are not read into memory.
const long maxImageFileBytes = 1L << 30;

struct Signature {
    const char* coder;
    const unsigned char* bytes;
    size_t length;
};

#define SIG(coder, ...)                                                                     \
    {                                                                                       \
        coder, reinterpret_cast<const unsigned char*>(__VA_ARGS__), sizeof(__VA_ARGS__) - 1 \
    }

const Signature signatures[] = {
    SIG("PNG", "\x89PNG\r\n\x1a\n"), SIG("JPEG", "\xff\xd8\xff"), SIG("GIF", "GIF8"),
    SIG("BMP", "BM"),                SIG("TIFF", "II*\0"),       SIG("TIFF", "MM\0*"),
    SIG("SGI", "\x01\xda"),          SIG("PSD", "8BPS"),          SIG("DDS", "DDS "),
};
#undef SIG

// Coders that have no signature of their own, by extension.
const struct {
    const char* extension;
    const char* coder;
} extensionCoders[] = {{"tga", "TGA"}, {"icb", "TGA"}, {"vda", "TGA"}, {"vst", "TGA"},
                       {"pcx", "PCX"}};

const char* coderFor(const std::vector<unsigned char>& bytes, const char* path)
{
    for (const Signature& s : signatures)
        if (bytes.size() >= s.length && std::memcmp(bytes.data(), s.bytes, s.length) == 0)
            return s.coder;
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return "PNM";
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
        std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
        return "WEBP";
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (dot && (!slash || dot > slash))
        for (const auto& e : extensionCoders)
            if (strcasecmp(dot + 1, e.extension) == 0) return e.coder;
    return nullptr;
}

bool readWholeFile(const char* path, std::vector<unsigned char>& bytes)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    struct stat st;
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxImageFileBytes;
    if (ok) {
        bytes.resize(size_t(st.st_size));
        ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

// Decoders that run out of data fill the rest of the image and say so in a
// warning only (libjpeg's "Premature end of JPEG file", MagickCore's
// "UnexpectedEndOfFile").
bool saysDataEndedEarly(const char* reason)
{
    if (!reason) return false;
    for (const char* words : {"premature end", "end-of-file", "endoffile", "end of file"})
        if (strcasestr(reason, words)) return true;
    return false;
}

bool reportsFailure(const ExceptionInfo* e)
{
    return e->severity >= ErrorException || (e->severity >= WarningException && saysDataEndedEarly(e->reason));
}

// The coders report on the exception they are given or on the image's own
// (the JPEG coder's warnings go there); each holds a list of every report.
bool decodeFailed(ExceptionInfo* exception)
{
    if (reportsFailure(exception)) return true;
    LinkedListInfo* list = static_cast<LinkedListInfo*>(exception->exceptions);
    if (!list) return false;
    VgMagick::ResetLinkedListIterator(list);
    while (const ExceptionInfo* e = static_cast<const ExceptionInfo*>(VgMagick::GetNextValueInLinkedList(list)))
        if (reportsFailure(e)) return true;
    return false;
}

Image* decode(const std::vector<unsigned char>& bytes, const char* coder, bool ping)
{
    ImageInfo* info = VgMagick::CloneImageInfo(nullptr);
    // The coder is ours and the name a fixed word: nothing of the file's
    // name can select a coder, a pipe or a frame.
    std::snprintf(info->magick, sizeof(info->magick), "%s", coder);
    std::snprintf(info->filename, sizeof(info->filename), "image");
    ExceptionInfo* exception = VgMagick::AcquireExceptionInfo();
    Image* image = ping ? VgMagick::PingBlob(info, bytes.data(), bytes.size(), exception)
                        : VgMagick::BlobToImage(info, bytes.data(), bytes.size(), exception);
    bool failed = decodeFailed(exception) || (image && decodeFailed(&image->exception));
    VgMagick::DestroyExceptionInfo(exception);
    VgMagick::DestroyImageInfo(info);
    if (image && failed) image = VgMagick::DestroyImageList(image);
    return image;
}

// MagickCore's limit of a resource, as a signed count.
int64_t resourceLimit(ResourceType kind)
{
    MagickSizeType limit = VgMagick::GetMagickResourceLimit(kind);
    return limit > MagickSizeType(INT64_MAX) ? INT64_MAX : int64_t(limit);
}

// An image's columns and rows when they are sizes the loader can take.
bool imageSize(const Image* image, int64_t* columns, int64_t* rows)
{
    if (image->columns > size_t(INT64_MAX) || image->rows > size_t(INT64_MAX)) return false;
    *columns = int64_t(image->columns);
    *rows = int64_t(image->rows);
    return true;
}

// The first frame alone: the loader delivers one image.
Image* firstFrame(Image* list)
{
    if (!list) return nullptr;
    Image* rest = VgMagick::GetNextImageInList(list);
    if (rest) {
        rest = VgMagick::SplitImageList(list);
        VgMagick::DestroyImageList(rest);
    }
    return list;
}

unsigned char highByte(Quantum q) { return (unsigned char)(int(q) >> 8); }

void packRow(unsigned char* row, int width, int channels, const uint16_t* red, const uint16_t* green,
             const uint16_t* blue, const uint16_t* alpha)
{
    for (int x = 0; x < width; ++x) {
        unsigned char* p = row + x * channels;
        p[0] = (unsigned char)red[x];
        if (channels >= 3) {
            p[1] = (unsigned char)green[x];
            p[2] = (unsigned char)blue[x];
        }
        if (channels == 2 || channels == 4) p[channels - 1] = (unsigned char)alpha[x];
    }
}

} // namespace

namespace VgImageFileDetail {

bool ensureMagick()
{
    static bool started = false;
    if (started) return true;
    if (!VgMagick::load()) return false;
    started = true;
    VgMagick::MagickCoreGenesis(nullptr, MagickFalse);
    // Bounded decoding whatever a file's header claims; one thread, as the
    // rest of the program.
    VgMagick::SetMagickResourceLimit(WidthResource, 1u << 16);
    VgMagick::SetMagickResourceLimit(HeightResource, 1u << 16);
    VgMagick::SetMagickResourceLimit(ThreadResource, 1);
    std::atexit([] { VgMagick::MagickCoreTerminus(); });
    return true;
}

bool admitSize(int64_t columns, int64_t rows)
{
    if (columns <= 0 || rows <= 0) return false;
    VgImageSizeLimits limits = VgImageLimits();
    if (limits.admits(columns, rows)) return true;
    VtGlobalErrorF("Image too large: %lld x %lld pixels; at most %lld pixels, %lld wide and %lld high "
                   "can be loaded.",
                   (long long)columns, (long long)rows, (long long)limits.pixels, (long long)limits.width,
                   (long long)limits.height);
    return false;
}

Image* readMagickFile(const char* path)
{
    if (!ensureMagick()) {
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, bytes)) {
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return nullptr;
    }
    const char* coder = coderFor(bytes, path);
    if (!coder) {
        VtGlobalError("Unsupported image format.");
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return nullptr;
    }
    // The header alone first: no image is decoded past the limits.
    Image* header = decode(bytes, coder, true);
    int64_t columns = 0, rows = 0;
    bool pinged = header != nullptr;
    bool sized = pinged && imageSize(header, &columns, &rows);
    if (pinged) VgMagick::DestroyImageList(header);
    if (pinged && !(sized && admitSize(columns, rows))) {
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return nullptr;
    }
    Image* image = pinged ? firstFrame(decode(bytes, coder, false)) : nullptr;
    if (image && !(imageSize(image, &columns, &rows) && VgImageLimits().admits(columns, rows)))
        image = VgMagick::DestroyImage(image);
    if (!image) VtGlobalErrorF("Unable to open \"%s\".", path);
    return image;
}

unsigned int* allocatePacked(int width, int height, int channels)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height > VgMaxImagePixels) return nullptr;
    size_t bytes = size_t(VgPackedRowBytes(width, channels)) * size_t(height);
    return static_cast<unsigned int*>(std::calloc(bytes / 4 + 1, 4));
}

} // namespace VgImageFileDetail

bool VgImageSizeLimits::admits(int64_t columns, int64_t rows) const
{
    return columns > 0 && rows > 0 && columns <= width && rows <= height && columns <= pixels / rows;
}

VgImageSizeLimits VgImageLimits()
{
    VgImageSizeLimits limits = {0, 0, 0};
    // Without MagickCore nothing can be decoded or handed over.
    if (!VgImageFileDetail::ensureMagick()) return limits;
    // Past its area limit or its memory MagickCore moves the pixel cache to
    // disk, at a cost out of all proportion to a texture; past its width,
    // height or disk limits it refuses the image.
    limits.pixels = std::min({int64_t(VgMaxImagePixels), resourceLimit(AreaResource),
                              resourceLimit(MemoryResource) / int64_t(sizeof(PixelPacket))});
    limits.width = std::min(int64_t(INT32_MAX / 4), resourceLimit(WidthResource));
    limits.height = std::min(int64_t(INT32_MAX / 4), resourceLimit(HeightResource));
    return limits;
}

bool VgImageByteChannels(Image* image, uint16_t* red, uint16_t* green, uint16_t* blue,
                         uint16_t* alpha)
{
    // The image may come from a caller's own MagickCore calls, before any
    // read of ours.
    if (!image || !VgMagick::load()) return false;
    ExceptionInfo* exception = VgMagick::AcquireExceptionInfo();
    const PixelPacket* p = VgMagick::GetVirtualPixels(image, 0, 0, image->columns, image->rows, exception);
    VgMagick::DestroyExceptionInfo(exception);
    if (!p) return false;
    size_t n = image->columns * image->rows;
    for (size_t i = 0; i < n; ++i) {
        red[i] = highByte(GetPixelRed(p + i));
        if (green) green[i] = highByte(GetPixelGreen(p + i));
        if (blue) blue[i] = highByte(GetPixelBlue(p + i));
        if (alpha) alpha[i] = uint16_t(255 - highByte(GetPixelOpacity(p + i)));
    }
    return true;
}

bool VgImageFloatChannels(Image* image, float* red, float* green, float* blue, float* alpha)
{
    // The image may come from a caller's own MagickCore calls, before any
    // read of ours.
    if (!image || !VgMagick::load()) return false;
    ExceptionInfo* exception = VgMagick::AcquireExceptionInfo();
    const PixelPacket* p = VgMagick::GetVirtualPixels(image, 0, 0, image->columns, image->rows, exception);
    VgMagick::DestroyExceptionInfo(exception);
    if (!p) return false;
    size_t n = image->columns * image->rows;
    for (size_t i = 0; i < n; ++i) {
        red[i] = float(GetPixelRed(p + i) / 65535.0);
        if (green) green[i] = float(GetPixelGreen(p + i) / 65535.0);
        if (blue) blue[i] = float(GetPixelBlue(p + i) / 65535.0);
        if (alpha) alpha[i] = float(1.0 - GetPixelOpacity(p + i) / 65535.0);
    }
    return true;
}

namespace {

// Colourspaces whose first three channels are red, green and blue or grey.
bool holdsRgbOrGrey(ColorspaceType space)
{
    switch (space) {
    case UndefinedColorspace:
    case RGBColorspace:
    case sRGBColorspace:
    case scRGBColorspace:
    case GRAYColorspace:
    case LinearGRAYColorspace:
    case Rec601LumaColorspace:
    case Rec709LumaColorspace:
    case TransparentColorspace: return true;
    default: return false;
    }
}

// Steps 1-3 of the conversion; answers the image to read (maybe a new one).
Image* prepareImage(Image* image, const VgImageLoadOptions& options)
{
    // Inks (a CMYK JPEG) and other colourspaces are read as red, green and
    // blue only once converted.
    if (!holdsRgbOrGrey(image->colorspace)) VgMagick::TransformImageColorspace(image, sRGBColorspace);
    if (image->colorspace == sRGBColorspace) VgMagick::SetImageColorspace(image, RGBColorspace);
    if (options.grey) VgMagick::TransformImageColorspace(image, GRAYColorspace);
    if (options.width <= 0 && options.height <= 0) return image;
    size_t columns = options.width > 0 ? size_t(options.width) : image->columns;
    size_t rows = options.height > 0 ? size_t(options.height) : image->rows;
    if (columns == image->columns && rows == image->rows) return image;
    if (!VgImageFileDetail::admitSize(int64_t(columns), int64_t(rows))) {
        VgMagick::DestroyImage(image);
        return nullptr;
    }
    ExceptionInfo* exception = VgMagick::AcquireExceptionInfo();
    Image* resized = VgMagick::AdaptiveResizeImage(image, columns, rows, exception);
    VgMagick::DestroyExceptionInfo(exception);
    VgMagick::DestroyImage(image);
    return resized;
}

} // namespace

unsigned int* VgImageToPixels(Image* image, const VgImageLoadOptions& options, int* width,
                              int* height, int* channels)
{
    if (!image || !VgMagick::load()) {
        VtGlobalError("Unable to read values from image file.");
        return nullptr;
    }
    image = prepareImage(image, options);
    if (!image) {
        VtGlobalError("Unable to read values from image file.");
        return nullptr;
    }
    int w = int(image->columns), h = int(image->rows);
    // Grey by its pixels: MagickCore 6.9's IsGrayImage only reads the image
    // type, which an image made from a pixel buffer (TIFF, plug-ins) lacks.
    ExceptionInfo* exception = VgMagick::AcquireExceptionInfo();
    bool grey = VgMagick::IdentifyImageGray(image, exception) != UndefinedType;
    VgMagick::DestroyExceptionInfo(exception);
    bool withAlpha = image->matte != MagickFalse || options.forceAlpha;
    int ch = grey ? (withAlpha ? 2 : 1) : (withAlpha ? 4 : 3);

    size_t n = size_t(w) * size_t(h);
    std::vector<uint16_t> red(n), green(ch >= 3 ? n : 0), blue(ch >= 3 ? n : 0),
        alpha(ch == 2 || ch == 4 ? n : 0);
    bool read = VgImageByteChannels(image, red.data(), ch >= 3 ? green.data() : nullptr,
                                    ch >= 3 ? blue.data() : nullptr,
                                    alpha.empty() ? nullptr : alpha.data());
    bool matte = image->matte != MagickFalse;
    VgMagick::DestroyImage(image);
    unsigned int* packed = read ? VgImageFileDetail::allocatePacked(w, h, ch) : nullptr;
    if (!packed) {
        VtGlobalError("Unable to read values from image file.");
        return nullptr;
    }
    if (!matte && !alpha.empty()) std::fill(alpha.begin(), alpha.end(), uint16_t(255));
    int64_t stride = VgPackedRowBytes(w, ch);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(packed);
    for (int row = 0; row < h; ++row) {
        int imageRow = options.topDown ? row : h - 1 - row;
        size_t at = size_t(imageRow) * size_t(w);
        packRow(bytes + row * stride, w, ch, red.data() + at, green.empty() ? nullptr : green.data() + at,
                blue.empty() ? nullptr : blue.data() + at, alpha.empty() ? nullptr : alpha.data() + at);
    }
    *width = w;
    *height = h;
    *channels = ch;
    return packed;
}

Image* VgPixelBufferToImage(int width, int height, const unsigned int* source, bool bottomUp)
{
    // ConstituteImage asserts on a size MagickCore refuses.
    if (!source || !VgImageLimits().admits(width, height)) return nullptr;
    std::vector<unsigned int> rows;
    const unsigned int* data = source;
    if (bottomUp) {
        rows.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(&rows[size_t(height - 1 - y) * size_t(width)], source + size_t(y) * size_t(width),
                        size_t(width) * 4);
        data = rows.data();
    }
    ExceptionInfo* exception = VgMagick::AcquireExceptionInfo();
    Image* image = VgMagick::ConstituteImage(size_t(width), size_t(height), "ABGR", CharPixel, data, exception);
    VgMagick::DestroyExceptionInfo(exception);
    return image;
}

unsigned int* VgConvertPixelBuffer(int width, int height, const unsigned int* source,
                                   const VgImageLoadOptions& options, int* outWidth,
                                   int* outHeight, int* channels)
{
    if (width > 0 && height > 0 && !VgImageFileDetail::admitSize(width, height)) return nullptr;
    Image* image = VgPixelBufferToImage(width, height, source, true);
    unsigned int* packed = VgImageToPixels(image, options, outWidth, outHeight, channels);
    // Warnings gathered while reading (libtiff's) are shown here without
    // failing the load.
    if (vtMessages.topIsError()) VtPrintMessages(&vtMessages);
    return packed;
}
