// Internal to the drawing library: the pieces of image loading shared by
// its source files. Not for use outside drawing/.
#ifndef FENWIX_DRAWING_VGIMAGEFILEDETAIL_H
#define FENWIX_DRAWING_VGIMAGEFILEDETAIL_H

#include "drawing/VgImageFile.h"

namespace VgImageFileDetail {

// Opens and starts MagickCore once for the process, with its limits set;
// false (the reason pushed the first time) when it cannot be opened.
bool ensureMagick();
// Reads the file's bytes and decodes them with ImageMagick under a coder
// chosen from the file's signature (or, for Targa, its extension); pushes
// the reasons and "Unable to open \"%s\"." on failure.
_Image* readMagickFile(const char* path);
// True when an image of columns x rows is within VgImageLimits(); otherwise
// false, with "Image too large: ..." naming the size and the limits pushed
// when the size is positive.
bool admitSize(int64_t columns, int64_t rows);
// A new packed buffer of width x height pixels of channels bytes, zeroed;
// null when the size is out of range.
unsigned int* allocatePacked(int width, int height, int channels);

} // namespace VgImageFileDetail

#endif
