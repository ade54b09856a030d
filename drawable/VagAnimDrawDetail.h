// Internal to the drawable library (not installed, not for callers): the
// steps of an animation's drawing that its passes share, in one place so
// that the bone colour parameters and the draw context are read the same
// way by every pass.
#ifndef FENWIX_DRAWABLE_VAGANIMDRAWDETAIL_H
#define FENWIX_DRAWABLE_VAGANIMDRAWDETAIL_H

#include "drawable/VagAnim.h"

struct VagAnimDrawDetail {
    // The animation's style with the record's override applied; the
    // animation's own when there is no record.
    static const VagAnimDrawStyle& effectiveStyle(const VagAnim& anim, const VagAnimBodyData_t* r,
                                                  VagAnimDrawStyle& scratch);
    static void applyTextureFrames(const VagAnim& anim, const VaFrame* frame);
    static void fillContext(const VagAnim& anim, VagDrawContext& context, bool transparent, bool deferred,
                            bool enabledPass);
    static bool isDeferredPass(const VagDrawContext& context);
    static void applyBoneColouring(VagAnim& anim, VagBody* body, const VagAnimDrawStyle& s, bool noRefresh);
    static void drawBodyBones(VagAnim& anim, VagBody* body, const VagAnimBodyData_t& r);

    // The bone colour parameters.
    static void defineBoneColors(VagAnim& anim);
    // The eight palette materials in palette mode, else null.
    static VagMaterial* const* bonePalette(const VagAnim& anim);
    // The own material in single-material mode, else null.
    static VagMaterial* singleBoneMaterial(const VagAnim& anim);
    // Parameters exist and are in neither palette nor single-material mode.
    static bool boneColorsInNeitherMode(const VagAnim& anim);
    // Every material the parameters own (palette, then the single one).
    static void boneColorMaterials(const VagAnim& anim, std::vector<VagMaterial*>& out);
    static bool setBoneColorsAlpha(VagAnim& anim, float alpha);
    static bool clearBoneColorsAlpha(VagAnim& anim);
};

#endif
