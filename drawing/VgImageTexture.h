// The concrete textures: VgTexture2d (1D when one row high, with an
// optional grey alpha-override image), VgTextureSphere (sphere-map texture
// coordinates, power-of-two sizes) and VgTextureCube (six face files,
// reflection-map coordinates). Each loads through the image loader, keeps
// its pixels in memory and uploads them under its GL name.
#ifndef FENWIX_DRAWING_VGIMAGETEXTURE_H
#define FENWIX_DRAWING_VGIMAGETEXTURE_H

#include "drawing/VgTexture.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtList.h"

#include <cstdint>

class VgTexture2d : public VgTexture {
public:
    VgTexture2d();
    ~VgTexture2d() override;

    bool isTranslucent() const override { return translucent; }
    void updateTranslucency() override;
    int type() const override { return VgTextureType2d; }
    bool fileChanged() const override { return fileStamp.hasChanged(false); }
    void refreshFileStamp() override { fileStamp.update(false); }
    VtDArray<VtStr> fileNames(const VtDArray<VtStr>& entries) const override { return entries; }
    void upload() override;
    void bind() override;
    void unbind() override;
    void load(const char* fileName, const char* alphaFileName, bool* sizeLimitHit) override;

    unsigned int* allocatePixels(int width, int height, int channels);
    void clearPixels();
    unsigned int target() const;

    unsigned int* pixels;
    VtFileStamp fileStamp;
    VtFileStamp alphaFileStamp;
    bool translucent;
    bool abgrPixels;

private:
    void applyAlphaOverride(const char* alphaFileName);
};

class VgTextureSphere : public VgTexture {
public:
    VgTextureSphere();
    ~VgTextureSphere() override;

    bool isTranslucent() const override { return translucent; }
    void updateTranslucency() override;
    int type() const override { return VgTextureTypeSphere; }
    bool fileChanged() const override { return fileStamp.hasChanged(false); }
    void refreshFileStamp() override {}
    VtDArray<VtStr> fileNames(const VtDArray<VtStr>& entries) const override { return entries; }
    void upload() override;
    void bind() override;
    void unbind() override;
    void load(const char* fileName, const char* alphaFileName, bool* sizeLimitHit) override;

    unsigned int* allocatePixels(int width, int height, int channels);

    unsigned int* pixels;
    VtFileStamp fileStamp;
    bool translucent;
};

class VgTextureCube : public VgTexture {
public:
    VgTextureCube();
    ~VgTextureCube() override;

    bool isTranslucent() const override { return translucent; }
    void updateTranslucency() override;
    int type() const override { return VgTextureTypeCube; }
    bool fileChanged() const override;
    void refreshFileStamp() override {}
    // Complete groups of six faces, each as its stem + extension.
    VtDArray<VtStr> fileNames(const VtDArray<VtStr>& entries) const override;
    void upload() override;
    void bind() override;
    void unbind() override;
    void load(const char* fileName, const char* alphaFileName, bool* sizeLimitHit) override;

    // +X, -X, +Y, -Y, +Z, -Z; rows top first.
    unsigned int* facePixels[6];
    bool translucent;
    VtDArray<VtFileStamp> faceStamps;

private:
    void freeFaces();
};

// Face file names: "<dir>/<name>_r.<ext>" and so on for +X .. -Z.
VtStr VgCubeFaceFileName(const VgTextureCube* cube, const VtStr& fileName, int face);

// The size GL's proxy keeps for an upload (0 x 0 when it refuses it).
void VgProxyTextureSize(int* outWidth, int* outHeight, int width, int height, unsigned int format,
                        const void* pixels, bool is1D);
// The size an upload ends at: the full size when accepted, else the largest
// powers of two not above it, each dimension halved (or both, with
// halveBoth) until accepted, and 0 x 0 when even 1 x 1 is refused.
typedef bool (*VgTextureSizeTest)(int width, int height, void* userData);
void VgFindTextureSize(int width, int height, bool is1D, bool halveBoth, bool tryFullSize,
                       VgTextureSizeTest accepts, void* userData, int* outWidth, int* outHeight);
int VgLargestPowerOfTwoNotAbove(int n);

class VgTextureSizeLimitListener {
public:
    virtual ~VgTextureSizeLimitListener() {}
    virtual void fileTooLarge(const VtStr& fileName, long size) = 0;
};

// Byte limit of 2D texture files; negative means none.
extern int64_t VgTextureSizeLimit;
// Whether a file above the limit is reported as an error (else only the
// sizeLimitHit flag is set).
extern bool VgTextureSizeLimitReported;
extern VtList<VgTextureSizeLimitListener*> VgTextureSizeLimitListeners;

#endif
