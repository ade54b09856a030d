/*
 * Builds one cube map texture from six image files that share a stem and an extension and differ
 * in a two-character suffix. load() expands the texture name into the six face names, reads the
 * pixels into facePixels and checks that the sizes agree; upload() later sends those pixels to GL,
 * scaled if GL refuses their size. bind() and unbind() switch reflection-mapped drawing on and
 * off. fileNames() goes the opposite way and folds six neighbouring directory entries into the one
 * name that load() expands again. The face index ties it together: suffix table, facePixels and GL
 * targets use the same order.
 */
#include "drawing/VgImageFile.h"
#include "drawing/VgImageTexture.h"
#include "drawing/VgImageTextureDetail.h"

#include "toolkit/VtMessage.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

namespace {

// The order must match GL's consecutive face targets, +X, -X, +Y, -Y, +Z, -Z, because upload()
// adds the index to GL_TEXTURE_CUBE_MAP_POSITIVE_X. Reordering the table would put images on the
// wrong faces.
const char* const faceSuffixes[6] = {"_r", "_l", "_u", "_d", "_f", "_b"};

// Which of the six suffixes a base name ends in, or -1.
int faceOf(const VtStr& base)
{
    int n = base.isNull() ? 0 : base.length();
    // Without this test the pointer to the last two characters would start before the string.
    if (n < 2) return -1;
    for (int f = 0; f < 6; ++f)
        if (std::strcmp(base.c_str() + n - 2, faceSuffixes[f]) == 0) return f;
    return -1;
}

struct NameParts {
    VtStr base;      // without extension
    VtStr extension; // null when none
};

NameParts partsOf(const VtStr& name)
{
    NameParts p;
    VtSplitPath(name, nullptr, &p.base, &p.extension);
    // An empty base instead of a null one lets fileNames() take its length without a null test.
    if (p.base.isNull()) p.base = VtStr("");
    return p;
}

bool sameText(const VtStr& a, const VtStr& b) { return a == b; }

} // namespace

// Puts the suffix between base and extension: "env/sky.png" with face 0 gives "env/sky_r.png". The
// face must be 0 to 5, as it indexes the table directly.
VtStr VgCubeFaceFileName(const VgTextureCube*, const VtStr& fileName, int face)
{
    VtStr directory, base, extension;
    VtSplitPath(fileName, &directory, &base, &extension);
    VtStr result;
    if (!directory.isNull()) result = VtStr(directory.c_str()).append("/");
    else result = VtStr("");
    result.append(base.isNull() ? "" : base.c_str()).append(faceSuffixes[face]);
    if (!extension.isNull()) result.append(".").append(extension.c_str());
    return result;
}

VgTextureCube::VgTextureCube() : VgTexture(VgTextureTypeCube), translucent(false)
{
    for (unsigned int*& f : facePixels) f = nullptr;
}

VgTextureCube::~VgTextureCube()
{
    releaseGLName();
    freeFaces();
}

// Nulling the pointers lets the destructor run this again after a failed load without a double
// free, and tells upload() that there is no image.
void VgTextureCube::freeFaces()
{
    for (unsigned int*& f : facePixels) {
        VgFreePixels(f);
        f = nullptr;
    }
}

// Stops at the first translucent face. It reads width, height and channels, so load() calls it
// after setting them.
void VgTextureCube::updateTranslucency()
{
    translucent = false;
    for (int f = 0; f < 6 && !translucent; ++f)
        translucent = VgPixelsHaveTranslucency(facePixels[f], width, height, channels, false);
}

bool VgTextureCube::fileChanged() const
{
    for (int i = 0; i < faceStamps.count(); ++i)
        if (faceStamps[i].hasChanged(false)) return true;
    return false;
}

// Looks for runs of six neighbouring entries with the same stem and extension, so the listing must
// keep the faces of one cube together; their order within the run is free. sky_b.png, sky_d.png,
// sky_f.png, sky_l.png, sky_r.png and sky_u.png become sky.png. Incomplete runs yield nothing.
VtDArray<VtStr> VgTextureCube::fileNames(const VtDArray<VtStr>& entries) const
{
    VtDArray<VtStr> result;
    int i = 0;
    while (i < entries.count()) {
        NameParts first = partsOf(entries[i]);
        // Two characters or fewer would leave an empty stem once the suffix is dropped.
        if (first.base.length() <= 2) {
            ++i;
            continue;
        }
        VtStr stem = first.base.dropRight(2);
        bool seen[6] = {false, false, false, false, false, false};
        int j = i;
        for (; j < entries.count() && j - i < 6; ++j) {
            NameParts p = partsOf(entries[j]);
            int face = faceOf(p.base);
            if (face < 0 || p.base.length() <= 2 || !sameText(p.base.dropRight(2), stem) ||
                !sameText(p.extension, first.extension))
                break;
            seen[face] = true;
        }
        bool complete = true;
        for (bool s : seen) complete = complete && s;
        if (complete) {
            VtStr name(stem.c_str());
            if (!first.extension.isNull()) name.append(".").append(first.extension.c_str());
            result.append(name);
        }
        // Continues after the run just examined. When the first entry is not a face, j still
        // equals i, and the step of one keeps the loop moving.
        i = j > i ? j : i + 1;
    }
    return result;
}

void VgTextureCube::load(const char* name, const char*, bool* sizeLimitHit)
{
    *sizeLimitHit = false;
    // A name that loadSequence() handles ends the load here, before the present faces are touched.
    if (loadSequence(name)) return;
    freeFaces();
    faceStamps.clear();
    int w = 0, h = 0, ch = 0;
    for (int f = 0; f < 6; ++f) {
        VtStr face = VgCubeFaceFileName(this, VtStr(name), f);
        if (!VtCheckReadable(face, &vtMessages)) return;
        // The top message is remembered so that an error posted by the loader can be told from an
        // older one. Pixels that arrive together with a new error count as a failure.
        VtMessage* before = vtMessages.top();
        int fw = 0, fh = 0, fch = 0;
        facePixels[f] = VgLoadImageFilePlain(face.c_str(), &fw, &fh, &fch, true);
        if (!facePixels[f] || (vtMessages.top() != before && vtMessages.topIsError())) {
            VtGlobalErrorF("Unable to read texture '%s'.", face.c_str());
            freeFaces();
            return;
        }
        // Every face is uploaded with one size: they must agree.
        if (f > 0 && (fw != w || fh != h || fch != ch)) {
            VtGlobalErrorF("Cube map faces differ in size or channels: %s.", face.c_str());
            VtGlobalErrorF("Unable to read texture '%s'.", name);
            freeFaces();
            return;
        }
        w = fw;
        h = fh;
        ch = fch;
        VtFileStamp stamp(face);
        stamp.update(false);
        faceStamps.append(stamp);
    }
    // GL takes only square cube faces. One test is enough, since the loop has shown that the six
    // sizes are equal.
    if (w != h) {
        VtGlobalErrorF("Cube map faces are not square: %s.", name);
        VtGlobalErrorF("Unable to read texture '%s'.", name);
        freeFaces();
        return;
    }
    width = w;
    height = h;
    channels = ch;
    updateTranslucency();
}

void VgTextureCube::upload()
{
    if (!facePixels[0] || width <= 0 || height <= 0) return;
    glBindTexture(GL_TEXTURE_CUBE_MAP, GLuint(glName));
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A static member of a local struct serves as the plain function pointer that the size search
    // needs. It asks GL's proxy target, which checks a size without storing an image.
    struct Request {
        static bool accepts(int w, int h, void*)
        {
            return VgImageTextureDetail::proxyAccepts(GL_PROXY_TEXTURE_CUBE_MAP, w, h, false);
        }
    };
    int w = 0, h = 0;
    VgFindTextureSize(width, height, false, true, false, Request::accepts, nullptr, &w, &h);
    if (w == 0 || h == 0) {
        VtGlobalErrorF("OpenGL accepts no size of texture '%s': it was not uploaded.",
                       fileName.isNull() ? "" : fileName.c_str());
        return;
    }
    GLenum format = VgImageTextureDetail::formatFor(channels);
    for (int f = 0; f < 6; ++f) {
        unsigned int* buffer = nullptr;
        if (w != width || h != height)
            buffer = VgImageTextureDetail::scaled(facePixels[f], width, height, channels, w, h);
        if ((w != width || h != height) && !buffer) continue;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_RGBA8, w, h, 0, format,
                     GL_UNSIGNED_BYTE, buffer ? buffer : facePixels[f]);
        // glTexImage2D has copied the pixels, so the scaled buffer can go. It is null when no
        // scaling was needed; facePixels stays for another upload.
        VgFreePixels(buffer);
    }
}

void VgTextureCube::bind()
{
    glBindTexture(GL_TEXTURE_CUBE_MAP, GLuint(glName));
    glEnable(GL_TEXTURE_CUBE_MAP);
    // The three coordinates come from the reflection vector, so geometry drawn with this texture
    // needs normals, not texture coordinates.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_GEN_R);
    // Reflection vectors are right only for unit normals, which a scaling model-view matrix would
    // otherwise spoil.
    glEnable(GL_NORMALIZE);
}

void VgTextureCube::unbind()
{
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
}
