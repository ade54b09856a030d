// Internal to the drawing library: upload helpers shared by the image
// texture kinds. Not for use outside drawing/.
#ifndef FENWIX_DRAWING_VGIMAGETEXTUREDETAIL_H
#define FENWIX_DRAWING_VGIMAGETEXTUREDETAIL_H

namespace VgImageTextureDetail {

// GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB or GL_RGBA for 1 to 4 channels.
unsigned int formatFor(int channels);
// A packed buffer of the pixels scaled to newWidth x newHeight with GLU;
// the caller frees it with VgFreePixels. Null on failure.
unsigned int* scaled(const unsigned int* pixels, int width, int height, int channels,
                     int newWidth, int newHeight);
// Clears pending errors, proxies the size on proxyTarget and tells
// whether GL keeps it.
bool proxyAccepts(unsigned int proxyTarget, int width, int height, bool is1D);

} // namespace VgImageTextureDetail

#endif
