// MagickCore is opened when the first image goes to ImageMagick, not when a
// program starts: it brings some thirty shared libraries, whose loading cost
// every program of the project several milliseconds at each start. A
// program of the drawing library runs without it until then, and the read
// that opens it decodes its image as before.
#include "drawing/VgImageFile.h"

#include "support/ImageTestSupport.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

bool magickCoreLoaded()
{
    void* handle = dlopen(FENWIX_MAGICKCORE_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(ImageLibraries, MagickCoreIsOpenedByTheFirstImageItReads)
{
    ASSERT_FALSE(magickCoreLoaded()) << FENWIX_MAGICKCORE_LIBRARY << " was loaded with the program";
    drawing_test::ScratchDir scratch;
    const std::string path = scratch.path("grey.pgm");
    drawing_test::writeFile(path, drawing_test::pnm(false, 3, 2, {10, 20, 30, 40, 50, 60}));
    drawing_test::Loaded img;
    drawing_test::load(img, path, VgImageLoadOptions());
    ASSERT_NE(nullptr, img.pixels) << (vtMessages.top() ? vtMessages.top()->text().c_str() : "");
    EXPECT_EQ(3, img.width);
    EXPECT_EQ(2, img.height);
    EXPECT_EQ(1, img.channels);
    const unsigned char expected[8] = {40, 50, 60, 0, 10, 20, 30, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], img.bytes()[i]) << i;
    EXPECT_TRUE(magickCoreLoaded());
    // The limits asked of it afterwards are MagickCore's own, not the
    // empty ones of a library that could not be opened.
    EXPECT_GT(VgImageLimits().pixels, 0);
    vtMessages.clear();
}

}  // namespace
