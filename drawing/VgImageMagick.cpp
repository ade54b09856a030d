// ImageMagick's side of image loading: decoding file bytes, turning source
// pixel buffers into images and images into packed buffers.
#include "drawing/VgImageFile.h"
#include "drawing/VgImageFileDetail.h"

#include "toolkit/VtMessage.h"

#include <magick/MagickCore.h>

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

Image* decode(const std::vector<unsigned char>& bytes, const char* coder, bool ping)
{
    ImageInfo* info = CloneImageInfo(nullptr);
    // The coder is ours and the name a fixed word: nothing of the file's
    // name can select a coder, a pipe or a frame.
    std::snprintf(info->magick, sizeof(info->magick), "%s", coder);
    std::snprintf(info->filename, sizeof(info->filename), "image");
    ExceptionInfo* exception = AcquireExceptionInfo();
    Image* image = ping ? PingBlob(info, bytes.data(), bytes.size(), exception)
                        : BlobToImage(info, bytes.data(), bytes.size(), exception);
    bool failed = exception->severity >= ErrorException;
    DestroyExceptionInfo(exception);
    DestroyImageInfo(info);
    if (image && failed) image = DestroyImageList(image);
    return image;
}

bool sizeAccepted(const Image* image)
{
    int64_t columns = int64_t(image->columns), rows = int64_t(image->rows);
    return columns > 0 && rows > 0 && columns <= INT32_MAX / 4 && rows <= INT32_MAX / 4 &&
           columns * rows <= VgMaxImagePixels;
}

// The first frame alone: the loader delivers one image.
Image* firstFrame(Image* list)
{
    if (!list) return nullptr;
    Image* rest = GetNextImageInList(list);
    if (rest) {
        rest = SplitImageList(list);
        DestroyImageList(rest);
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

void ensureMagick()
{
    static bool started = false;
    if (started) return;
    started = true;
    MagickCoreGenesis(nullptr, MagickFalse);
    // Bounded decoding whatever a file's header claims; one thread, as the
    // rest of the program.
    SetMagickResourceLimit(WidthResource, 1u << 16);
    SetMagickResourceLimit(HeightResource, 1u << 16);
    SetMagickResourceLimit(ThreadResource, 1);
    std::atexit([] { MagickCoreTerminus(); });
}

Image* readMagickFile(const char* path)
{
    ensureMagick();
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
    Image* header = decode(bytes, coder, true);
    bool accepted = header && sizeAccepted(header);
    if (header) DestroyImageList(header);
    if (header && !accepted) {
        VtGlobalErrorF("Image too large: more than %lld pixels.", (long long)VgMaxImagePixels);
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return nullptr;
    }
    Image* image = accepted ? firstFrame(decode(bytes, coder, false)) : nullptr;
    if (image && !sizeAccepted(image)) image = DestroyImage(image);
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

bool VgImageByteChannels(Image* image, uint16_t* red, uint16_t* green, uint16_t* blue,
                         uint16_t* alpha)
{
    ExceptionInfo* exception = AcquireExceptionInfo();
    const PixelPacket* p =
        GetVirtualPixels(image, 0, 0, image->columns, image->rows, exception);
    DestroyExceptionInfo(exception);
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
    ExceptionInfo* exception = AcquireExceptionInfo();
    const PixelPacket* p =
        GetVirtualPixels(image, 0, 0, image->columns, image->rows, exception);
    DestroyExceptionInfo(exception);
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

// Steps 1-3 of the conversion; answers the image to read (maybe a new one).
Image* prepareImage(Image* image, const VgImageLoadOptions& options)
{
    if (image->colorspace == sRGBColorspace) SetImageColorspace(image, RGBColorspace);
    if (options.grey) TransformImageColorspace(image, GRAYColorspace);
    if (options.width <= 0 && options.height <= 0) return image;
    size_t columns = options.width > 0 ? size_t(options.width) : image->columns;
    size_t rows = options.height > 0 ? size_t(options.height) : image->rows;
    if (columns == image->columns && rows == image->rows) return image;
    if (int64_t(columns) * int64_t(rows) > VgMaxImagePixels) {
        DestroyImage(image);
        return nullptr;
    }
    ExceptionInfo* exception = AcquireExceptionInfo();
    Image* resized = AdaptiveResizeImage(image, columns, rows, exception);
    DestroyExceptionInfo(exception);
    DestroyImage(image);
    return resized;
}

} // namespace

unsigned int* VgImageToPixels(Image* image, const VgImageLoadOptions& options, int* width,
                              int* height, int* channels)
{
    if (!image) {
        VtGlobalError("Unable to read values from image file.");
        return nullptr;
    }
    image = prepareImage(image, options);
    if (!image) {
        VtGlobalError("Unable to read values from image file.");
        return nullptr;
    }
    int w = int(image->columns), h = int(image->rows);
    ExceptionInfo* exception = AcquireExceptionInfo();
    bool grey = IsGrayImage(image, exception) != MagickFalse;
    DestroyExceptionInfo(exception);
    bool withAlpha = image->matte != MagickFalse || options.forceAlpha;
    int ch = grey ? (withAlpha ? 2 : 1) : (withAlpha ? 4 : 3);

    size_t n = size_t(w) * size_t(h);
    std::vector<uint16_t> red(n), green(ch >= 3 ? n : 0), blue(ch >= 3 ? n : 0),
        alpha(ch == 2 || ch == 4 ? n : 0);
    bool read = VgImageByteChannels(image, red.data(), ch >= 3 ? green.data() : nullptr,
                                    ch >= 3 ? blue.data() : nullptr,
                                    alpha.empty() ? nullptr : alpha.data());
    bool matte = image->matte != MagickFalse;
    DestroyImage(image);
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
    VgImageFileDetail::ensureMagick();
    if (!source || width <= 0 || height <= 0 || int64_t(width) * height > VgMaxImagePixels)
        return nullptr;
    std::vector<unsigned int> rows;
    const unsigned int* data = source;
    if (bottomUp) {
        rows.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(&rows[size_t(height - 1 - y) * size_t(width)], source + size_t(y) * size_t(width),
                        size_t(width) * 4);
        data = rows.data();
    }
    ExceptionInfo* exception = AcquireExceptionInfo();
    Image* image = ConstituteImage(size_t(width), size_t(height), "ABGR", CharPixel, data, exception);
    DestroyExceptionInfo(exception);
    return image;
}

unsigned int* VgConvertPixelBuffer(int width, int height, const unsigned int* source,
                                   const VgImageLoadOptions& options, int* outWidth,
                                   int* outHeight, int* channels)
{
    Image* image = VgPixelBufferToImage(width, height, source, true);
    unsigned int* packed = VgImageToPixels(image, options, outWidth, outHeight, channels);
    // Warnings gathered while reading (libtiff's) are shown here without
    // failing the load.
    if (vtMessages.topIsError()) VtPrintMessages(&vtMessages);
    return packed;
}
