/*
 * Reads image files into client memory and sends them to OpenGL as plain 1D or 2D textures or as
 * sphere maps. load() fills pixels, size and channel count, and upload() later copies them into
 * the texture's GL name, so upload(), bind() and unbind() need a current context. Both classes
 * share one upload path, which asks a GL proxy target for an acceptable size and scales the image
 * if the full size is not used. File size limits and their listeners are global and apply to
 * VgTexture2d::load() only.
 */
#include "drawing/VgImageTexture.h"

#include "drawing/VgGLExtensions.h"
#include "drawing/VgImageFile.h"
#include "drawing/VgImageTextureDetail.h"
#include "toolkit/VtMessage.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <cstring>

// Largest file size in bytes that VgTexture2d::load() accepts; a negative value switches the check
// off.
int64_t VgTextureSizeLimit = -1;
// When true an oversized file gives an error message; when false load() sets its sizeLimitHit flag
// instead. Listeners are called either way.
bool VgTextureSizeLimitReported = true;
VtList<VgTextureSizeLimitListener*> VgTextureSizeLimitListeners;

namespace {

typedef void (*GenerateMipmapFn)(GLenum target);

// glGenerateMipmap needs GL 3.0 or ARB_framebuffer_object; older GLs build
// the levels at upload through GL_GENERATE_MIPMAP instead.
GenerateMipmapFn generateMipmapProc()
{
    static bool looked = false;
    static GenerateMipmapFn proc = nullptr;
    if (!looked) {
        proc = reinterpret_cast<GenerateMipmapFn>(VgGetGLProcAddress("glGenerateMipmap"));
        // With no function found and no version string there is probably no current context yet,
        // so the lookup is repeated on the next call instead of settling for null.
        looked = proc != nullptr || glGetString(GL_VERSION) != nullptr;
    }
    return proc;
}

// Detects an error by comparing the newest message with one noted earlier. A new warning on top
// does not count.
bool newErrorSince(VtMessage* before)
{
    return vtMessages.top() != before && vtMessages.topIsError();
}

// Alpha values from 250 up count as opaque.
int snapAlpha(int alpha) { return alpha >= 250 ? 255 : alpha; }

void snapAllAlpha(unsigned int* pixels, int width, int height, int channels)
{
    // Only two-channel and four-channel pixels carry alpha; the others are left as they are.
    if (channels != 2 && channels != 4) return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            VgSetPixelAlpha(pixels, width, height, channels, x, y,
                            snapAlpha(VgPixelAlpha(pixels, width, height, channels, x, y)));
}

// Carries the proxy target and dimension through the untyped userData argument of
// VgFindTextureSize().
struct ProxyRequest {
    GLenum proxy;
    bool is1D;
};

bool proxyTest(int width, int height, void* userData)
{
    const ProxyRequest* r = static_cast<const ProxyRequest*>(userData);
    return VgImageTextureDetail::proxyAccepts(r->proxy, width, height, r->is1D);
}

// Uploads level 0 at the accepted size, scaling first when needed; false
// (nothing uploaded) when GL accepts no size at all.
bool uploadLevel(GLenum target, GLenum proxy, const unsigned int* pixels, int width, int height,
                 int channels, bool is1D, bool halveBoth, bool tryFullSize)
{
    ProxyRequest request = {proxy, is1D};
    int w = 0, h = 0;
    VgFindTextureSize(width, height, is1D, halveBoth, tryFullSize, proxyTest, &request, &w, &h);
    if (w == 0 || h == 0) return false;
    GLenum format = VgImageTextureDetail::formatFor(channels);
    // GL then expects each row to start on a multiple of 4 bytes: an RGB row of 3 pixels has 9
    // bytes and occupies 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    unsigned int* buffer = nullptr;
    if (w != width || h != height) {
        buffer = VgImageTextureDetail::scaled(pixels, width, height, channels, w, h);
        if (!buffer) return false;
    }
    const void* data = buffer ? buffer : pixels;
    if (is1D)
        glTexImage1D(target, 0, GL_RGBA8, w, 0, format, GL_UNSIGNED_BYTE, data);
    else
        glTexImage2D(target, 0, GL_RGBA8, w, h, 0, format, GL_UNSIGNED_BYTE, data);
    // Frees only the scaled copy, as the caller keeps its own pixels. This may follow at once
    // because glTexImage has already read the data.
    VgFreePixels(buffer);
    return true;
}

void reportUploadFailure(const VtStr& name)
{
    VtGlobalErrorF("OpenGL accepts no size of texture '%s': it was not uploaded.",
                   name.isNull() ? "" : name.c_str());
}

// Reads a texture's image, with its alpha kept when asked; a failure is
// reported and gives null.
unsigned int* readTextureImage(const char* name, bool withAlpha, int* w, int* h, int* ch)
{
    VtMessage* before = vtMessages.top();
    unsigned int* loaded = withAlpha ? VgLoadImageFileWithAlpha(name, w, h, ch, false)
                                     : VgLoadImageFilePlain(name, w, h, ch, false);
    // Pixels that arrive together with a new error are dropped too, so a partly read image is not
    // used.
    if (!loaded || newErrorSince(before)) {
        VgFreePixels(loaded);
        VtGlobalErrorF("Unable to read texture '%s'.", name);
        return nullptr;
    }
    return loaded;
}

} // namespace

namespace VgImageTextureDetail {

unsigned int formatFor(int channels)
{
    switch (channels) {
    case 1:
        return GL_LUMINANCE;
    case 2:
        return GL_LUMINANCE_ALPHA;
    case 4:
        return GL_RGBA;
    default:
        return GL_RGB;
    }
}

unsigned int* scaled(const unsigned int* pixels, int width, int height, int channels, int newWidth,
                     int newHeight)
{
    int64_t bytes = VgPackedRowBytes(newWidth, channels) * newHeight;
    // The extra word makes up for the division rounding down: 10 bytes give 2 + 1 words, or 12
    // bytes. calloc() matches the 32-bit pixel type, and the caller frees the result.
    unsigned int* out = static_cast<unsigned int*>(std::calloc(size_t(bytes) / 4 + 1, 4));
    if (!out) return nullptr;
    // GLU reads with the unpack and writes with the pack alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    GLenum format = formatFor(channels);
    if (gluScaleImage(format, width, height, GL_UNSIGNED_BYTE, pixels, newWidth, newHeight,
                      GL_UNSIGNED_BYTE, out) != 0) {
        VgFreePixels(out);
        return nullptr;
    }
    return out;
}

// Asks the proxy target whether a texture of this size would fit, without creating one or passing
// texels. The internal format must stay the same as in uploadLevel(), or the answer would be about
// a different texture.
bool proxyAccepts(unsigned int proxyTarget, int width, int height, bool is1D)
{
    // Errors left by earlier GL calls are discarded here, so code that wants them must read them
    // before an upload.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (is1D)
        glTexImage1D(proxyTarget, 0, GL_RGBA8, width, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    else
        glTexImage2D(proxyTarget, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLint w = 0;
    glGetTexLevelParameteriv(proxyTarget, 0, GL_TEXTURE_WIDTH, &w);
    // A refused size may also raise a GL error, which is removed so that later checks do not find
    // it.
    while (glGetError() != GL_NO_ERROR) {
    }
    return w != 0;
}

} // namespace VgImageTextureDetail

// Comparing with n / 2 keeps p from overflowing near the top of the int range. For 1000, p grows
// to 512 and stops because 512 exceeds 500; for 1024 it reaches 1024. Values below 2 give 1.
int VgLargestPowerOfTwoNotAbove(int n)
{
    int p = 1;
    while (p <= n / 2) p *= 2;
    return p;
}

// Finds a size that the test accepts, trying the exact size first if asked and then shrinking
// powers of two. With 2000 x 300 and a test that allows at most 512 per side, it refuses 2000 x
// 300 and 1024 x 256 and returns 512 x 128. An output of 0 x 0 means that nothing was accepted or
// the input was empty.
void VgFindTextureSize(int width, int height, bool is1D, bool halveBoth, bool tryFullSize,
                       VgTextureSizeTest accepts, void* userData, int* outWidth, int* outHeight)
{
    *outWidth = 0;
    *outHeight = 0;
    if (width <= 0 || height <= 0) return;
    if (tryFullSize && accepts(width, is1D ? 1 : height, userData)) {
        *outWidth = width;
        *outHeight = is1D ? 1 : height;
        return;
    }
    int w = VgLargestPowerOfTwoNotAbove(width);
    int h = is1D ? 1 : VgLargestPowerOfTwoNotAbove(height);
    for (;;) {
        if (accepts(w, h, userData)) {
            *outWidth = w;
            *outHeight = h;
            return;
        }
        // Checked after the test, so 1 x 1 itself is still tried before giving up.
        if (w == 1 && h == 1) return;
        if (halveBoth) {
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        } else {
            if (w >= 2) w /= 2;
            if (h >= 2) h /= 2;
        }
    }
}

// Reports the size the proxy recorded, which is 0 if GL refuses. Unlike proxyAccepts() it leaves
// pending GL errors in place.
void VgProxyTextureSize(int* outWidth, int* outHeight, int width, int height, unsigned int format,
                        const void* pixels, bool is1D)
{
    GLenum proxy = is1D ? GL_PROXY_TEXTURE_1D : GL_PROXY_TEXTURE_2D;
    if (is1D)
        glTexImage1D(proxy, 0, GL_RGBA8, width, 0, format, GL_UNSIGNED_BYTE, pixels);
    else
        glTexImage2D(proxy, 0, GL_RGBA8, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(proxy, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(proxy, 0, GL_TEXTURE_HEIGHT, &h);
    *outWidth = w;
    *outHeight = h;
}

// ---- 2D ----------------------------------------------------------------------

VgTexture2d::VgTexture2d()
    : VgTexture(VgTextureType2d), pixels(nullptr), translucent(false), abgrPixels(false)
{
}

VgTexture2d::~VgTexture2d()
{
    releaseGLName();
    VgFreePixels(pixels);
}

void VgTexture2d::updateTranslucency()
{
    // A sequence is translucent as soon as one frame is, and its own pixels are not looked at.
    // Every frame is still updated, so each one's flag is current.
    if (frames.count() > 0) {
        translucent = false;
        for (int i = 0; i < frames.count(); ++i) {
            frames[i]->updateTranslucency();
            translucent = frames[i]->isTranslucent() || translucent;
        }
        return;
    }
    translucent = VgPixelsHaveTranslucency(pixels, width, height, channels, abgrPixels);
}

// Follows the current height, so bind() and unbind() must see the same height to act on the same
// target. GL ties a name to the target it was first bound to, so a name used at height 1 cannot
// serve a taller image.
unsigned int VgTexture2d::target() const { return height == 1 ? GL_TEXTURE_1D : GL_TEXTURE_2D; }

// Replaces the old buffer with a zeroed one that the texture owns. The translucent flag is not
// recomputed, so call updateTranslucency() after filling the pixels.
unsigned int* VgTexture2d::allocatePixels(int w, int h, int ch)
{
    VgFreePixels(pixels);
    pixels = static_cast<unsigned int*>(std::calloc(size_t(VgPackedRowBytes(w, ch) * h) / 4 + 1, 4));
    width = w;
    height = h;
    channels = ch;
    return pixels;
}

void VgTexture2d::clearPixels()
{
    if (pixels) std::memset(pixels, 0, size_t(VgPackedRowBytes(width, channels) * height));
}

// Tries the name as a sequence first, then reads a single file. A failed check or read returns
// before the members change, so the previous image stays in place.
void VgTexture2d::load(const char* name, const char* alphaName, bool* sizeLimitHit)
{
    *sizeLimitHit = false;
    if (loadSequence(name)) return;
    if (!VgCheckImageReadable(name, &vtMessages)) return;
    long size = VtFileSize(VtStr(name));
    // The limit is strict: a file of exactly the limit is still read. For the message bytes become
    // megabytes, so 10485760 shows as 10.00.
    if (VgTextureSizeLimit >= 0 && size > VgTextureSizeLimit) {
        if (VgTextureSizeLimitReported)
            VtGlobalErrorF("Texture file size exceeds size limit of %.2f megabytes: %s",
                           double(VgTextureSizeLimit) / 1048576.0, name);
        else
            *sizeLimitHit = true;
        VtListReadIterator<VgTextureSizeLimitListener*> it(VgTextureSizeLimitListeners);
        while (!it.atEnd()) (*it.next())->fileTooLarge(VtStr(name), size);
        return;
    }
    int w = 0, h = 0, ch = 0;
    unsigned int* loaded = readTextureImage(name, alphaName != nullptr, &w, &h, &ch);
    if (!loaded) return;
    VgFreePixels(pixels);
    pixels = loaded;
    width = w;
    height = h;
    snapAllAlpha(pixels, width, height, ch);
    // The override works on the members, so pixels, size and channels must all be set before it
    // runs.
    channels = ch;
    if (alphaName) applyAlphaOverride(alphaName);
    fileStamp = VtFileStamp(VtStr(name));
    fileStamp.update(false);
    // Comes last because the override may have changed the alpha values.
    updateTranslucency();
}

// Replaces the alpha with the brightness of a second image, from the shared origin over the area
// both images cover. A 32 x 128 override on a 64 x 64 texture changes 32 columns and 64 rows;
// other pixels keep their alpha.
void VgTexture2d::applyAlphaOverride(const char* alphaName)
{
    VtMessage* before = vtMessages.top();
    int w = 0, h = 0, ch = 0;
    unsigned int* grey = VgLoadGreyImageFile(alphaName, &w, &h, &ch, false, width, height);
    if (!grey || newErrorSince(before)) {
        // A missing or broken override is no reason to lose the texture.
        if (newErrorSince(before)) vtMessages.top()->setWarning();
        VgFreePixels(grey);
        return;
    }
    if (ch == 1 || ch == 2) {
        int rows = h < height ? h : height;
        int columns = w < width ? w : width;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                VgSetPixelAlpha(pixels, width, height, channels, x, y,
                                snapAlpha(VgPixelLuminance(grey, w, h, ch, x, y)));
    } else {
        VtGlobalWarningF("Invalid alpha override image %s. This image has %d components. Expecting "
                         "an image with 1 component (grayscale) or 2 components (grayscale+alpha).",
                         alphaName, ch);
    }
    VgFreePixels(grey);
    // Also reached after the channel warning, so the stamp is recorded even for an image that was
    // not applied.
    alphaFileStamp = VtFileStamp(VtStr(alphaName));
    alphaFileStamp.update(false);
}

void VgTexture2d::upload()
{
    if (!pixels || width <= 0 || height <= 0) return;
    GLenum t = target();
    bool is1D = t == GL_TEXTURE_1D;
    glBindTexture(t, GLuint(glName));
    // One-row textures are sampled without blending and clamped at the ends; the others repeat and
    // use mipmaps, which must exist or GL treats the texture as incomplete.
    glTexParameteri(t, GL_TEXTURE_MIN_FILTER, is1D ? GL_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(t, GL_TEXTURE_MAG_FILTER, is1D ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(t, GL_TEXTURE_WRAP_S, is1D ? GL_CLAMP : GL_REPEAT);
    glTexParameteri(t, GL_TEXTURE_WRAP_T, is1D ? GL_CLAMP : GL_REPEAT);
    if (abgrPixels) {
        // The bytes A, B, G, R are uploaded as if they were R, G, B, A. Red is therefore fetched
        // from GL's alpha slot, which holds the fourth byte, and the other three are mapped back
        // likewise.
        const GLint swizzle[4] = {GL_ALPHA, GL_BLUE, GL_GREEN, GL_RED};
        glTexParameteriv(t, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    GenerateMipmapFn generate = generateMipmapProc();
    // Must be set before level 0 is uploaded, as that upload triggers the generation. The
    // generate() call, in contrast, has to come after it.
    if (!generate) glTexParameteri(t, GL_GENERATE_MIPMAP, GL_TRUE);
    GLenum proxy = is1D ? GL_PROXY_TEXTURE_1D : GL_PROXY_TEXTURE_2D;
    if (!uploadLevel(t, proxy, pixels, width, height, channels, is1D, false, true))
        reportUploadFailure(fileName);
    else if (generate)
        generate(t);
    glBindTexture(t, 0);
}

void VgTexture2d::bind()
{
    GLenum t = target();
    glEnable(t);
    glBindTexture(t, GLuint(glName));
}

void VgTexture2d::unbind()
{
    GLenum t = target();
    glBindTexture(t, 0);
    glDisable(t);
}

// ---- sphere ------------------------------------------------------------------

VgTextureSphere::VgTextureSphere() : VgTexture(VgTextureTypeSphere), pixels(nullptr), translucent(false) {}

VgTextureSphere::~VgTextureSphere()
{
    releaseGLName();
    VgFreePixels(pixels);
}

void VgTextureSphere::updateTranslucency()
{
    translucent = VgPixelsHaveTranslucency(pixels, width, height, channels, false);
}

// The texture owns the returned buffer, which starts zeroed; call updateTranslucency() once it is
// filled.
unsigned int* VgTextureSphere::allocatePixels(int w, int h, int ch)
{
    VgFreePixels(pixels);
    pixels = static_cast<unsigned int*>(std::calloc(size_t(VgPackedRowBytes(w, ch) * h) / 4 + 1, 4));
    width = w;
    height = h;
    channels = ch;
    return pixels;
}

// The alpha override name is ignored, and alpha values are kept as read, without snapping to
// opaque.
void VgTextureSphere::load(const char* name, const char*, bool* sizeLimitHit)
{
    *sizeLimitHit = false;
    if (loadSequence(name)) return;
    if (!VtCheckReadable(VtStr(name), &vtMessages)) return;
    int w = 0, h = 0, ch = 0;
    unsigned int* loaded = readTextureImage(name, false, &w, &h, &ch);
    if (!loaded) return;
    VgFreePixels(pixels);
    pixels = loaded;
    width = w;
    height = h;
    channels = ch;
    fileStamp = VtFileStamp(VtStr(name));
    fileStamp.update(false);
    updateTranslucency();
}

void VgTextureSphere::upload()
{
    if (!pixels || width <= 0 || height <= 0) return;
    glBindTexture(GL_TEXTURE_2D, GLuint(glName));
    // Plain linear filtering needs level 0 only, so no mipmaps are built here.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // The full size is not tried, so a sphere map always ends up with power-of-two sides: 1000 x
    // 600 is scaled to 512 x 512 or smaller.
    if (!uploadLevel(GL_TEXTURE_2D, GL_PROXY_TEXTURE_2D, pixels, width, height, channels, false,
                     true, false))
        reportUploadFailure(fileName);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void VgTextureSphere::bind()
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(glName));
    // GL derives the texture coordinates from the normals and view direction, so geometry drawn
    // with this needs normals but no coordinates of its own.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
}

void VgTextureSphere::unbind()
{
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    // Left enabled, generation would override the coordinates of textures drawn later.
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}
