// A texture that cannot be read never takes its model down: a hostile image
// named by a keyword model fails with the loader's message, kept as a
// warning, and the model loads without it.
#include "drawable/VagMaterial.h"
#include "drawable/VagModel.h"

#include "drawing/VgImageFile.h"
#include "testing/FenwixTest.h"
#include "testing/TiffFixtures.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Scratch {
    Scratch()
    {
        std::string pattern = std::string(FENWIX_BINARY_DIR) + "/drawable-textures-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) dir = buffer.data();
    }
    ~Scratch()
    {
        if (!dir.empty()) (void)!std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string dir;
};

bool stackHoldsStart(const std::string& start)
{
    for (VtMessage* m = vtMessages.top(); m; m = m->next())
        if (std::string(m->text().c_str()).rfind(start, 0) == 0) return true;
    return false;
}

void writeModel(const std::string& path, const std::string& texture)
{
    std::ofstream os(path);
    os << "Vek Graphic Model File\nv2.00\n"
          "BODY {\n  NAME: hips\n  ID: 1\n  COORDINATE_SYSTEM {\n    TRANSLATION: 0 0 0\n    ROTATION: 0 0 0 Z Y X\n  "
          "}\n"
          "  PARENT_NAME: GLOBAL\n}\n"
          "MATERIAL {\n  NAME: paint\n  DIFFUSE: 0.8 0.6 0.5\n  TEXTURE {\n    NAME: "
       << texture
       << "\n  }\n}\n"
          "VERTICES {\n  NAME: hips_vertices\n  COORDINATES {\n    0 0 0\n    1 0 0\n    0 1 0\n  }\n}\n"
          "GEOMETRY {\n  BODY: hips\n  VERTICES: hips_vertices\n  TEXTURE_COORDINATES {\n    0 0\n    1 0\n"
          "    0 1\n  }\n  MATERIAL_GROUP {\n    MATERIAL: paint\n    TEXTURED_POLYGONS {\n      1/1 2/2 3/3\n"
          "    }\n  }\n}\n";
}

}  // namespace

TEST(ModelTextures, AnImagePastTheLoaderLimitsLeavesTheModelLoaded)
{
    vtMessages.clear();
    Scratch scratch;
    ASSERT_FALSE(scratch.dir.empty());
    // 12000 x 12000 pixels in 60 strips on one compressed block of 3 KB;
    // where MagickCore would take that many, a row one pixel too wide.
    const VgImageSizeLimits limits = VgImageLimits();
    const bool square = !limits.admits(12000, 12000);
    const std::string image = scratch.dir + "/shared-strips.tif";
    ASSERT_TRUE(
        fenwix_test::writeSharedStripTiff(image, square ? 12000 : uint32_t(limits.width + 1), square ? 12000 : 60, 60));
    const std::string path = scratch.dir + "/painted.mdl";
    writeModel(path, image);

    VagModel model;
    model.load(path.c_str());
    EXPECT_FALSE(vtMessages.topIsError()) << vtMessages.top()->text().c_str();
    ASSERT_NE(nullptr, model.bodyByName("hips"));
    ASSERT_EQ(1, model.numMaterials());
    const VagMaterial* paint = model.material(1);
    ASSERT_NE(nullptr, paint);
    EXPECT_TRUE(paint->textures.empty());
    ASSERT_EQ(1u, paint->textureSpecs.size());  // kept, to be stored back
    EXPECT_STREQ(image.c_str(), paint->textureSpecs[0].fileName().c_str());
    EXPECT_TRUE(stackHoldsStart("Image too large: "));
    EXPECT_TRUE(stackHoldsStart("Unable to read texture '" + image + "'."));
    vtMessages.clear();
}
