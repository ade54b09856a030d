// TIFF files for the tests of the image loader and of what loads textures
// through it, written with libtiff.
#ifndef FENWIX_TESTING_TIFFFIXTURES_H
#define FENWIX_TESTING_TIFFFIXTURES_H

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fenwix_test {

// A grey deflate TIFF of width x height pixels in `strips` strips whose
// offsets all point at the one compressed block of the first strip: a few
// kilobytes that decode to any size the header claims. False when libtiff
// cannot write it.
inline bool writeSharedStripTiff(const std::string& path, uint32_t width, uint32_t height, uint32_t strips)
{
    if (width == 0 || height == 0 || strips == 0 || height % strips != 0) return false;
    const uint32_t rows = height / strips;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    std::vector<unsigned char> strip(size_t(width) * rows, 0);
    bool ok = TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(strip.size())) >= 0;
    // libtiff hands out its own strip tables; the directory written at the
    // close takes whatever they hold.
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ok = ok && TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) &&
         TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && offsets && counts && TIFFNumberOfStrips(tif) == strips;
    for (uint32_t s = 1; ok && s < strips; ++s) {
        offsets[s] = offsets[0];
        counts[s] = counts[0];
    }
    TIFFClose(tif);
    return ok;
}

}  // namespace fenwix_test

#endif
