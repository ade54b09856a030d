// Image files as textures load them: the input is written to a file under
// each extension that picks a reader of its own (".tif" libtiff, ".tga"
// and ".pcx" MagickCore's coders of those formats, ".png" the coders
// chosen by the file's signature: PNG, JPEG, GIF, BMP, TIFF, SGI, PSD,
// DDS, PNM, WEBP) and loaded into a packed buffer. Option bits: 0 top row
// first, 1 alpha forced, 2 grey, 3 resized to 8 x 8.
#include "drawing/VgImageFile.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    const unsigned bits = FuzzOptionBits(data, size);
    VgImageLoadOptions options;
    options.topDown = (bits & 1) != 0;
    options.forceAlpha = (bits & 2) != 0;
    options.grey = (bits & 4) != 0;
    if (bits & 8) options.width = options.height = 8;
    for (const char* extension : {"tif", "tga", "pcx", "png"}) {
        const std::string path = FuzzScratchFolder() + "/image." + extension;
        if (!FuzzWriteFile(path, data, size)) continue;
        int width = 0, height = 0, channels = 0;
        unsigned int* pixels = VgLoadImageFile(path.c_str(), &width, &height, &channels, options);
        if (pixels) VgFreePixels(pixels);
        vtMessages.clear();
    }
    return 0;
}
