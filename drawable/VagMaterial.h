// Drawable materials: the lighting attributes of a model material compiled
// into one display list, textures from the texture cache (one enabled), an
// alpha override, a tint, and the transparent flag the body's opaque and
// transparent split reads.
//
// The texture specifications are kept beside the loaded textures, so a
// texture that could not be loaded (no image, no OpenGL context for a cube
// map) is still written back when the material is stored.
#ifndef FENWIX_DRAWABLE_VAGMATERIAL_H
#define FENWIX_DRAWABLE_VAGMATERIAL_H

#include "drawable/VagVertex.h"
#include "model/VaMaterial.h"
#include "model/VaModelData.h"
#include "toolkit/VtColor.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <cstdint>
#include <memory>
#include <vector>

class VgTexture;

enum { VagMaterialValidity = 0x12e2f1 };

class VagMaterial : public Vag_ModelComponent {
public:
    std::uint64_t validity = VagMaterialValidity;
    int reserved = 0;
    int materialId = 0;
    VtStr name;
    int displayList = 0;
    VtList<Va_MatAttr*> attributes;  // owned
    std::uint32_t flatColor = 0;
    bool lit = true;
    float alphaOverride = 0;
    bool useOwnAlpha = true;
    VtFColor tintColor;
    float tintWeight = 0;
    std::vector<VgTexture*> textures;  // owned by the texture cache
    std::vector<bool> textureEnabled;
    bool texturesOn = true;
    bool textureTranslucent = false;
    bool transparent = false;
    std::vector<VaTexture> textureSpecs;  // every specification, loaded or not

    VagMaterial() : Vag_ModelComponent(0) {}
    explicit VagMaterial(const VaMaterial& m);
    VagMaterial(const VaMDMaterial& r, int id);
    VagMaterial(const VagMaterial&) = delete;
    VagMaterial& operator=(const VagMaterial&) = delete;
    ~VagMaterial() override;

    int id() const { return materialId; }
    void clear();

    Va_MatAttr* findAttr(int kind) const;
    Va_MatRGBAttr* addEmissionAttr();
    Va_MatRGBAttr* addAmbientAttr();
    Va_MatRGBAttr* addDiffuseAttr();
    Va_MatRGBAttr* addSpecularAttr();
    Va_MatFAttr* addShininessAttr();
    Va_MatFAttr* addAlphaAttr();
    void setAttr(const Va_MatAttr& attr);
    void addAttributes(const VtList<Va_MatAttr*>& list);
    void clearAttributes();

    bool setAlphaOverride(float a);
    bool clearAlphaOverride();
    bool setTint(float r, float g, float b, float weight);
    bool isTransparent() const;
    void updateTransparent() { transparent = isTransparent(); }

    void addTexture(VgTexture* texture, bool enable);
    // Loads through the texture cache; the texture entry is kept in
    // textureSpecs either way, so a texture that fails to load is still stored back.
    void loadTexture(const VaTexture& spec, bool enable);
    void removeTexture(VgTexture* texture);
    bool clearTextures();
    VgTexture* enabledTexture() const;
    void updateTextureTranslucency();
    void setTextureFrame(int frame);

    // These need a current OpenGL context.
    void uploadFirstTexture();
    void bindFirstTexture();
    void bindTextures();
    void compile();
    void buildDisplayList();
    void deleteDisplayList();
    void releaseDisplayList() { deleteDisplayList(); }
    void apply();
    // The alpha byte an unlit material is drawn with.
    int flatAlphaByte() const;

    void toModelMaterial(VaMaterial& out) const;
    void toKeywordMaterial(VaMDMaterial& out) const;

private:
    void finishTextures(bool added);
};

// While one of these lives, new materials keep their texture specifications
// without loading them: no image is read and OpenGL is never asked. Posing
// and storing a model back (the pose bake) need no texture images.
class VagTextureLoadSuspension {
public:
    VagTextureLoadSuspension();
    ~VagTextureLoadSuspension();
    VagTextureLoadSuspension(const VagTextureLoadSuspension&) = delete;
    VagTextureLoadSuspension& operator=(const VagTextureLoadSuspension&) = delete;
};
bool VagTextureLoadsSuspended();

// The material applied last through its display list.
extern VagMaterial* vagCurrentMaterial;
void VagResetMaterialState();
void VagReleaseCurrentMaterial();

// A built-in colour material: 0 red, 1 green, anything else blue.
std::unique_ptr<VagMaterial> VagNewPrimaryColorMaterial(int index);
// The source's keyword form renamed, its ambient components flipped to 1
// below 0.5 and to 0 otherwise, as a new material with the id.
std::unique_ptr<VagMaterial> VagMakeContrastMaterial(const VagMaterial& source, int id, const char* name);

#endif
