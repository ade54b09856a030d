// Textures: the common part of every texture of the drawing layer and the
// process-wide cache through which they are obtained. A texture is made
// from one image file, six face files (cube maps) or a numbered sequence of
// files whose frames are textures of their own (owned by the sequence);
// it keeps its pixels in memory, creates its OpenGL texture object on
// demand and is bound on one of five texture units.
#ifndef FENWIX_DRAWING_VGTEXTURE_H
#define FENWIX_DRAWING_VGTEXTURE_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <memory>

// Texture type codes.
enum { VgTextureType2d = 0, VgTextureTypeSphere = 1, VgTextureTypeCube = 2 };
enum { VgTextureUnits = 5 };

// The interface every texture of the class libraries answers to.
class VtTexture {
public:
    virtual ~VtTexture() {}
};

class VgTexture : public VtTexture {
public:
    explicit VgTexture(int type);
    ~VgTexture() override;

    virtual bool isTranslucent() const = 0;
    virtual void updateTranslucency() = 0;
    virtual int type() const = 0;
    virtual bool isUploaded() const { return glName > 0; }
    // No range test: activate ignores an index outside the frames.
    virtual void setCurrentFrame(int frame) { currentFrame = frame; }
    virtual void setIntParameter(int value) { intParameter = value; }
    virtual void setFlagParameter(bool value) { flagParameter = value; }
    virtual bool fileChanged() const = 0;
    virtual void refreshFileStamp() = 0;
    // The names this kind loads from a directory listing, in its order.
    virtual VtDArray<VtStr> fileNames(const VtDArray<VtStr>& entries) const = 0;
    virtual void upload() = 0;
    virtual void bind() = 0;
    virtual void unbind() = 0;
    // Failures push onto vtMessages; sizeLimitHit reports a file above the
    // silent size limit.
    virtual void load(const char* fileName, const char* alphaFileName, bool* sizeLimitHit) = 0;

    // A GL name on first use, then the pixels (again, when uploaded before);
    // frames that are not uploaded yet are uploaded instead.
    void uploadAll();
    // Binds the drawn texture (the current frame, descending) on its unit.
    void activate();
    // 1 when the name is a numbered sequence ("walk%N.png") that was listed,
    // even when its frames failed; 0 otherwise.
    int loadSequence(const char* fileName);
    void loadFile(const char* fileName, const char* alphaFileName, bool* sizeLimitHit)
    {
        load(fileName, alphaFileName, sizeLimitHit);
    }

    VtStr fileName;
    VtStr alphaFileName;
    int textureType;
    int intParameter;
    bool flagParameter;
    int glName;
    int unit;
    int currentFrame;
    int channels;
    VtDArray<VgTexture*> frames;
    int width;
    int height;

    VgTexture(const VgTexture&) = delete;
    VgTexture& operator=(const VgTexture&) = delete;

protected:
    // Unbinds every unit and deletes the GL name; each kind's destructor
    // calls it while the kind's own unbind still answers.
    void releaseGLName();
};

// A new, unloaded texture of a type code; null for an unknown code.
std::unique_ptr<VgTexture> VgNewTexture(int type);

struct VgTextureKey {
    explicit VgTextureKey(const char* fileName);
    VgTextureKey(const char* fileName, const char* alphaFileName);
    VgTextureKey() : fileTime(0), alphaFileTime(0) {}

    bool operator<(const VgTextureKey& other) const;
    bool operator==(const VgTextureKey& other) const
    {
        return !(*this < other) && !(other < *this);
    }

    VtStr fileName;
    long fileTime;
    VtStr alphaFileName;
    long alphaFileTime;
};

class VgTextureCacheObserver {
public:
    virtual ~VgTextureCacheObserver() {}
    virtual void cacheCreated() {}
    virtual void textureAdded(const VgTextureKey& key) = 0;
    virtual void textureReused(const VgTextureKey& key) = 0;
    virtual void textureRemoved(const VgTextureKey& key) = 0;
};

// The cache owns its textures: callers never delete what it hands out.
VgTexture* VgTextureCacheGet(const VgTextureKey& key, int type, bool* sizeLimitHit);
void VgTextureCacheRelease(const VgTextureKey& key);
void VgTextureCacheClear();
int VgTextureCacheSize();
void VgTextureCacheAddObserver(VgTextureCacheObserver* observer);
void VgTextureCacheRemoveObserver(VgTextureCacheObserver* observer);

// What the layer bound last on each unit.
extern VgTexture* VgBoundTextures[VgTextureUnits];
void VgUnbindAllTextures();
int VgGenTextureName();
void VgDeleteTextureName(VgTexture* texture, int name);
// Natural order of file names: digit runs compare as numbers, of any length.
int VgCompareFileNamesNatural(const char* a, const char* b);

#endif
