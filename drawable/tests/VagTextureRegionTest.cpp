// The texture-region test and the split of textured geometry into
// translucent and opaque parts, on a 4 x 4 texture with one translucent
// texel at (1, 1); no OpenGL context is needed.
#include "drawable/VagBody.h"
#include "drawable/VagMaterial.h"
#include "drawable/VagTextureRegion.h"

#include "drawing/VgImageTexture.h"

#include <gtest/gtest.h>

namespace {

struct Texture {
    VgTexture2d texture;
    Texture()
    {
        texture.allocatePixels(4, 4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) VgSetPixelAlpha(texture.pixels, 4, 4, 4, x, y, 255);
        VgSetPixelAlpha(texture.pixels, 4, 4, 4, 1, 1, 100);
        texture.translucent = true;
    }
};

bool region(const VgTexture& t, std::initializer_list<VaTextureCoords> c)
{
    std::vector<VaTextureCoords> coords(c);
    VagAlphaCoverageCache cache;
    const VgAlphaCoverageTable* table = cache.tableFor(&t);
    EXPECT_NE(table, nullptr);
    return table && VagTextureRegionTranslucent(&t, coords.data(), int(coords.size()), *table);
}

TEST(VagTextureRegion, Table)
{
    Texture t;
    typedef VaTextureCoords C;
    // A whole repeat under the polygon.
    EXPECT_TRUE(region(t.texture, {C(-0.1f, -0.1f), C(1.1f, -0.1f), C(1.1f, 1.1f), C(-0.1f, 1.1f)}));
    // Inside the opaque corner.
    EXPECT_FALSE(region(t.texture, {C(0.76f, 0.76f), C(0.99f, 0.76f), C(0.99f, 0.99f)}));
    // Over the single translucent texel, in this repeat and in others.
    EXPECT_TRUE(region(t.texture, {C(0.2f, 0.2f), C(0.6f, 0.2f), C(0.2f, 0.6f)}));
    EXPECT_TRUE(region(t.texture, {C(1.2f, 1.2f), C(1.6f, 1.2f), C(1.2f, 1.6f)}));
    EXPECT_TRUE(region(t.texture, {C(-0.8f, -0.8f), C(-0.4f, -0.8f), C(-0.8f, -0.4f)}));
    // Near the texel but not over its centre.
    EXPECT_FALSE(region(t.texture, {C(0.5f, 0.2f), C(0.74f, 0.2f), C(0.74f, 0.6f)}));
}

TEST(VagTextureRegion, MixedMeshIsSplitIntoPolygons)
{
    Texture t;
    VaMaterial plain;
    VagMaterial m(plain);
    m.addTexture(&t.texture, true);
    ASSERT_TRUE(m.transparent);
    VagBody body;
    body.bodyId = 1;
    // Two triangles: the first over texel (1, 1), the second over opaque texels.
    for (VtPoint p : {VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 1, 0), VtPoint(1, 1, 0)})
        body.vertices.push_back(new VagVertex(p));
    auto* mesh = new VagTexturedTMesh;
    mesh->setVertices(body.vertices, {0, 0, 0, 0});
    mesh->setTextureCoords({VaTextureCoords(0.2f, 0.2f), VaTextureCoords(0.6f, 0.2f), VaTextureCoords(0.2f, 0.6f),
                            VaTextureCoords(0.99f, 0.99f)});
    mesh->material = &m;
    body.addElement(mesh);
    body.separateTranslucentTexturedGeometry();
    ASSERT_EQ(body.elementCount, 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(body.elements[size_t(i)]->type, VagTexturedPolygonType);
    body.refreshTransparencyLists();
    EXPECT_EQ(body.transparentList.size(), 1u);
    EXPECT_EQ(body.opaqueList.size(), 1u);
    EXPECT_EQ(body.vertices.size(), 4u);
    m.textures.clear();  // the texture is the test's, not a cache entry
}

}  // namespace
