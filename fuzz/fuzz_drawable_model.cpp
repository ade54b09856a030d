// Model files loaded into a drawable model (bodies, elements, vertices and
// their effects, bones, materials with their textures, lights, sliders)
// with no OpenGL context, as a bake does. Texture names resolve against
// $FENWIX_FUZZ_MEDIA (fuzz/run fills it with real images), else the
// scratch folder; the texture cache is emptied after each input.
#include "drawable/VagModel.h"
#include "drawing/VgTexture.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    static const VtStr media = [] {
        const char* dir = std::getenv("FENWIX_FUZZ_MEDIA");
        return VtStr(dir && *dir ? dir : FuzzScratchFolder().c_str());
    }();
    std::istringstream in = FuzzStream(data, size);
    {
        VagModel model;
        model.loadFromStream(in, media);
    }
    VgTextureCacheClear();
    return 0;
}
