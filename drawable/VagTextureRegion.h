// Which textured elements show translucent texels: the texture-space test
// of a polygon's coordinates against a texture's alpha coverage.
#ifndef FENWIX_DRAWABLE_VAGTEXTUREREGION_H
#define FENWIX_DRAWABLE_VAGTEXTUREREGION_H

#include "drawing/VgImageFile.h"
#include "model/VaPolygon.h"

#include <map>
#include <memory>

class VgTexture;
class VagTexturedPolygon;

// One coverage table per pixel buffer, for one pass over a model.
class VagAlphaCoverageCache {
public:
    const VgAlphaCoverageTable* tableFor(const VgTexture* texture);
    void clear() { tables.clear(); }

private:
    std::map<const unsigned int*, std::unique_ptr<VgAlphaCoverageTable>> tables;
};

// True when a texel with alpha 254 or less lies under the texture-space
// polygon of the coordinates (repeats wrap around); false for textures that
// are not 2D or for no coordinates.
bool VagTextureRegionTranslucent(const VgTexture* texture, const VaTextureCoords* coords, int count,
                                 const VgAlphaCoverageTable& table);

#endif
