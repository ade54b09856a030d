// Internal to the drawing library: MagickCore and libtiff, opened when an
// image is first read instead of when a program starts. The two bring about
// thirty shared libraries with them, and loading those cost every program
// of the project several milliseconds at each start (most of the start-up
// of a conversion), while most runs never decode an image. Not for use
// outside drawing/.
//
// The calls are the libraries' own, under their own names, in namespaces
// of their own: VgMagick::BlobToImage(...), VgTiff::TIFFOpen(...). Each
// namespace's load() opens its library and finds every function once for
// the process; it answers false (with the reason pushed as an error the
// first time) when the library or one of its functions is missing, and no
// call may be made then.
#ifndef FENWIX_DRAWING_VGIMAGELIBRARIES_H
#define FENWIX_DRAWING_VGIMAGELIBRARIES_H

#include <magick/MagickCore.h>
#include <tiffio.h>

// The calls made, one X(name) each.
// clang-format off
#define VG_MAGICK_FUNCTIONS(X)                                                          \
    X(AcquireExceptionInfo) X(AdaptiveResizeImage) X(BlobToImage) X(CloneImageInfo)     \
    X(ConstituteImage) X(DestroyExceptionInfo) X(DestroyImage) X(DestroyImageInfo)      \
    X(DestroyImageList) X(GetMagickResourceLimit) X(GetNextImageInList)                 \
    X(GetNextValueInLinkedList) X(GetVirtualPixels) X(IdentifyImageGray)                \
    X(MagickCoreGenesis) X(MagickCoreTerminus) X(PingBlob) X(ResetLinkedListIterator)   \
    X(SetImageColorspace) X(SetMagickResourceLimit) X(SplitImageList)                   \
    X(TransformImageColorspace)

#define VG_TIFF_FUNCTIONS(X)                                                            \
    X(TIFFClose) X(TIFFGetField) X(TIFFOpen) X(TIFFReadRGBAImageOriented)               \
    X(TIFFSetErrorHandler) X(TIFFSetField) X(TIFFSetWarningHandler)
// clang-format on

#define VG_DECLARE_CALL(name) extern decltype(&::name) name;

namespace VgMagick {
bool load();
VG_MAGICK_FUNCTIONS(VG_DECLARE_CALL)
}  // namespace VgMagick

namespace VgTiff {
bool load();
VG_TIFF_FUNCTIONS(VG_DECLARE_CALL)
}  // namespace VgTiff

#undef VG_DECLARE_CALL

#endif
