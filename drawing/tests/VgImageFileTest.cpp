/*
 * Writes small image files into a scratch directory, loads them through the drawing image reader
 * and checks size, channel count, raw bytes and the messages left on the shared stack vtMessages.
 * The inputs come from helpers that use libtiff and libjpeg directly or from the PNM and PAM
 * writers in the test support, while one test compares stored sample pictures with each other.
 * File tests share a fixture that empties the message stack around each test, because the checks
 * read whatever lies on top of it. The two VgPixelBuffer tests need no files or fixture and work
 * on packed pixels in memory.
 */
#include "drawing/VgImageFile.h"

#include "support/ImageTestSupport.h"
#include "testing/FenwixTest.h"
#include "testing/TiffFixtures.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <jpeglib.h>
#include <sstream>
#include <string>
#include <vector>

using drawing_test::Loaded;
using drawing_test::ScratchDir;

namespace {

// Gives an empty string when the stack is empty, so a comparison with an expected text fails
// normally instead of following a null pointer.
std::string topMessage()
{
    return vtMessages.top() ? std::string(vtMessages.top()->text().c_str()) : std::string();
}

// Walks from the top through next() and wants the whole text to match, at whatever depth. Use it
// where other messages may have been pushed above the one sought.
bool stackHolds(const std::string& text)
{
    for (VtMessage* m = vtMessages.top(); m; m = m->next())
        if (text == m->text().c_str()) return true;
    return false;
}

bool stackHoldsStart(const std::string& start)
{
    // rfind with position 0 can match only at the very start, so this is a prefix test: a message
    // that holds the text further on does not count.
    for (VtMessage* m = vtMessages.top(); m; m = m->next())
        if (std::string(m->text().c_str()).rfind(start, 0) == 0) return true;
    return false;
}

// The default options deliver the bottom row first. With these, row y of the result is row y of
// the picture, which the tests need when they compare against data listed from the top.
VgImageLoadOptions topDown()
{
    VgImageLoadOptions o;
    o.topDown = true;
    return o;
}

// The message stack outlives a single test, so it is emptied on both sides: old messages can
// neither satisfy nor spoil a check here, and none are left for the next test. GoogleTest builds a
// new fixture object for each test, so each one has its own scratch member.
class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
    ScratchDir scratch;
};

// An RGBA TIFF written with libtiff, alpha marked unassociated.
void writeRgbaTiff(const std::string& path, int width, int height, const unsigned char rgba[4],
                   uint16_t alphaKind)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // A failed ASSERT leaves only this helper, not the test that called it. It also requires the
    // helper to return void.
    ASSERT_NE(nullptr, tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    // The tag takes a count and a pointer to that many values. The caller's alphaKind decides
    // whether readers treat the colours as already multiplied by alpha.
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &alphaKind);
    // Every pixel has the same value, so one row is built once and written for each y.
    std::vector<unsigned char> row(size_t(width) * 4);
    for (int x = 0; x < width; ++x)
        for (int k = 0; k < 4; ++k) row[size_t(x * 4 + k)] = rgba[k];
    for (int y = 0; y < height; ++y) TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    TIFFClose(tif);
}

// A TIFF of 8-bit samples, rows top first, with one extra alpha sample of
// the given kind when alphaKind is not 0.
void writeTiff(const std::string& path, int width, int height, int samples, uint16_t photometric, uint16_t alphaKind,
               const std::vector<unsigned char>& data)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(nullptr, tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    // Zero is also libtiff's value for an extra sample of unspecified meaning, so that kind cannot
    // be requested through this helper.
    if (alphaKind) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &alphaKind);
    std::vector<unsigned char> row;
    for (int y = 0; y < height; ++y) {
        // TIFFWriteScanline takes a non-const buffer, hence the copy of each row. For 3 x 2 pixels
        // of 2 samples, y = 1 copies bytes 6 to 11.
        row.assign(data.begin() + y * width * samples, data.begin() + (y + 1) * width * samples);
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
}

// A JPEG written by libjpeg at quality 100, rows top first, samples in the
// given colour space (for CMYK, stored as given: Adobe's writers store the
// inks inverted and ImageMagick reads them so).
std::string jpegBytes(int width, int height, int components, J_COLOR_SPACE space,
                      const std::vector<unsigned char>& data)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it. The standard handler ends the process on a fatal error, so no return codes are
    // checked below.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer and size 0 makes libjpeg allocate the memory itself and enlarge
    // it as needed. The caller then owns it, which is why it is released with free below.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = space;
    // The defaults depend on in_color_space, so that has to be set first. They also reset the
    // quality tables, so jpeg_set_quality has to come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < height; ++y) {
        // The cast is needed because JSAMPROW points to non-const samples; the compressor only
        // reads them. Rows lie directly behind each other without padding, width * components
        // bytes apart.
        JSAMPROW row = const_cast<unsigned char*>(&data[size_t(y) * size_t(width * components)]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress, and the bytes must be copied
    // before the buffer is freed. The explicit size keeps zero bytes inside the data.
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// Pixels that compress badly, so that a cut file lacks most of its data.
std::vector<unsigned char> noise(size_t count)
{
    std::vector<unsigned char> bytes(count);
    // A fixed seed gives the same bytes on every run, so the JPEG sizes and cut points made from
    // them repeat too.
    uint32_t state = 12345;
    for (unsigned char& b : bytes) {
        state = state * 1103515245u + 12345u;
        // The top byte is used because the low bits of a generator that wraps at 32 bits repeat
        // after very short cycles; the lowest one merely alternates.
        b = (unsigned char)(state >> 24);
    }
    return bytes;
}

} // namespace

// Three one-byte pixels round up to a row of 4 bytes, so the second row starts at offset 4, not 3.
// The filler byte is checked as well and must be 0.
TEST_F(ImageFileTest, GreyRowsArePaddedToFourBytes)
{
    std::string path = scratch.path("grey.pgm");
    drawing_test::writeFile(path, drawing_test::pnm(false, 3, 2, {10, 20, 30, 40, 50, 60}));
    Loaded img;
    drawing_test::load(img, path, VgImageLoadOptions());
    ASSERT_NE(nullptr, img.pixels) << topMessage();
    EXPECT_EQ(3, img.width);
    EXPECT_EQ(2, img.height);
    EXPECT_EQ(1, img.channels);
    // Bottom row first: 40 50 60 0, then 10 20 30 0.
    const unsigned char expected[8] = {40, 50, 60, 0, 10, 20, 30, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], img.bytes()[i]) << i;
}

// Five pixels of 3 bytes make 15, rounded up to 16. The last pixel (i = 4) holds 41, 42, 43 at
// offsets 12 to 14, and offset 15 is the zero filler.
TEST_F(ImageFileTest, RgbRowsOfFivePixelsTakeSixteenBytes)
{
    std::vector<unsigned char> data;
    for (int i = 0; i < 5; ++i) {
        data.push_back((unsigned char)(10 * i + 1));
        data.push_back((unsigned char)(10 * i + 2));
        data.push_back((unsigned char)(10 * i + 3));
    }
    std::string path = scratch.path("row.ppm");
    drawing_test::writeFile(path, drawing_test::pnm(true, 5, 1, data));
    Loaded img;
    drawing_test::load(img, path, VgImageLoadOptions());
    ASSERT_NE(nullptr, img.pixels) << topMessage();
    EXPECT_EQ(3, img.channels);
    EXPECT_EQ(16, VgPackedRowBytes(5, 3));
    EXPECT_EQ(41, img.bytes()[12]);
    EXPECT_EQ(42, img.bytes()[13]);
    EXPECT_EQ(43, img.bytes()[14]);
    EXPECT_EQ(0, img.bytes()[15]);
}

TEST_F(ImageFileTest, ChannelCountsFollowGreyAndAlpha)
{
    std::string greyAlpha = scratch.path("ga.pam");
    drawing_test::writeFile(greyAlpha, drawing_test::pam(2, 1, 2, "GRAYSCALE_ALPHA", {10, 200, 90, 50}));
    std::string rgb = scratch.path("rgb.ppm");
    drawing_test::writeFile(rgb, drawing_test::pnm(true, 2, 1, {255, 0, 0, 0, 0, 255}));
    struct Case {
        std::string path;
        bool forceAlpha;
        int channels;
        // Expected bytes of the first pixel. Both pictures have a single row, so the bottom-first
        // default does not affect which pixel that is.
        std::vector<int> first;
    } cases[] = {
        {greyAlpha, false, 2, {10, 200}},
        {rgb, false, 3, {255, 0, 0}},
        {rgb, true, 4, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        // forceAlpha adds a fourth channel to the RGB file, and the pixel that had no alpha of its
        // own must come out opaque, 255.
        VgImageLoadOptions o;
        o.forceAlpha = c.forceAlpha;
        Loaded img;
        drawing_test::load(img, c.path, o);
        ASSERT_NE(nullptr, img.pixels) << c.path << ": " << topMessage();
        EXPECT_EQ(c.channels, img.channels) << c.path;
        for (size_t k = 0; k < c.first.size(); ++k) EXPECT_EQ(c.first[k], img.bytes()[k]) << c.path;
    }
}

TEST_F(ImageFileTest, RowOrderResizeAndGrey)
{
    // The vector starts as zeros, so green stays 0 and only the red and blue bytes are set below.
    std::vector<unsigned char> data(128 * 32 * 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 128; ++x) {
            unsigned char* p = &data[size_t((y * 128 + x) * 3)];
            p[0] = y < 16 ? 255 : 0; // red top half, blue bottom half
            p[2] = y < 16 ? 0 : 255;
        }
    std::string path = scratch.path("halves.ppm");
    drawing_test::writeFile(path, drawing_test::pnm(true, 128, 32, data));

    Loaded bottomUp, top;
    drawing_test::load(bottomUp, path, VgImageLoadOptions());
    drawing_test::load(top, path, topDown());
    ASSERT_NE(nullptr, bottomUp.pixels);
    ASSERT_NE(nullptr, top.pixels);
    EXPECT_EQ(255, bottomUp.at(0, 0)[2]); // bottom row (blue) first
    EXPECT_EQ(255, top.at(0, 0)[0]);      // top row (red) first

    VgImageLoadOptions resize;
    // Only the width is given. The height must then stay at 32 rather than shrink in proportion to
    // 16.
    resize.width = 64;
    Loaded small;
    drawing_test::load(small, path, resize);
    ASSERT_NE(nullptr, small.pixels);
    EXPECT_EQ(64, small.width);
    EXPECT_EQ(32, small.height);

    // The source is strongly coloured, so a single channel can come only from the option, not from
    // the pixels happening to be grey.
    VgImageLoadOptions grey;
    grey.grey = true;
    Loaded g;
    drawing_test::load(g, path, grey);
    ASSERT_NE(nullptr, g.pixels);
    EXPECT_EQ(1, g.channels);
}

// With alpha 128, multiplied colours would come back as about 100, 50, 25 (200 * 128 / 255 and so
// on). The test wants 200, 100, 50 unchanged. All pixels are equal, so the row order does not
// matter for the one that is read.
TEST_F(ImageFileTest, TiffWithUnassociatedAlphaIsNotPremultiplied)
{
    const unsigned char rgba[4] = {200, 100, 50, 128};
    std::string path = scratch.path("unassoc.TIFF");
    writeRgbaTiff(path, 3, 2, rgba, EXTRASAMPLE_UNASSALPHA);
    Loaded img;
    drawing_test::load(img, path, VgImageLoadOptions());
    ASSERT_NE(nullptr, img.pixels) << topMessage();
    EXPECT_EQ(3, img.width);
    EXPECT_EQ(4, img.channels);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rgba[k], img.at(2, 1)[k]) << k;
}

// The header claims 200000 x 200000 = 40,000,000,000 pixels, more than 32 bits can count. Only the
// first one-row strip is written, so the test never has to produce the 40 GB the header stands
// for.
TEST_F(ImageFileTest, TiffWithAbsurdDimensionsIsRefused)
{
    std::string path = scratch.path("huge.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(nullptr, tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(200000));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(200000));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
    std::vector<unsigned char> row(200000, 7);
    TIFFWriteScanline(tif, row.data(), 0, 0);
    TIFFClose(tif);
    Loaded img;
    drawing_test::load(img, path, VgImageLoadOptions());
    EXPECT_EQ(nullptr, img.pixels);
    EXPECT_EQ("Unable to read tif image.", topMessage());
}

// The end of the name chooses the reader, not the contents. A TIFF named .tif.png must load
// through ImageMagick, and a picture that is no TIFF must fail under .tiff because it goes to
// libtiff.
TEST_F(ImageFileTest, TiffNamesGoToLibtiffOthersToImageMagick)
{
    const unsigned char rgba[4] = {1, 2, 3, 255};
    std::string tiffAsPng = scratch.path("picture.tif.png");
    writeRgbaTiff(tiffAsPng, 1, 1, rgba, EXTRASAMPLE_ASSOCALPHA);
    Loaded viaMagick;
    drawing_test::load(viaMagick, tiffAsPng, VgImageLoadOptions());
    ASSERT_NE(nullptr, viaMagick.pixels) << topMessage(); // recognised by its signature

    std::string pngAsTiff = scratch.path("picture.tiff");
    // The bytes are a valid PPM, so the failure below is due to the reader chosen and not to a
    // damaged picture.
    drawing_test::writeFile(pngAsTiff, drawing_test::pnm(true, 1, 1, {1, 2, 3}));
    testing::internal::CaptureStderr(); // libtiff's own complaint
    Loaded viaTiff;
    drawing_test::load(viaTiff, pngAsTiff, VgImageLoadOptions());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(nullptr, viaTiff.pixels);
    // This fails while opening, so the message names the file. The oversized TIFF above opens and
    // gets the message about reading instead.
    EXPECT_EQ("Unable to open \"" + pngAsTiff + "\".", topMessage());
}

TEST_F(ImageFileTest, TiffWarningsArePrintedWithoutFailingTheLoad)
{
    unsigned int source[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    // The handler takes a va_list, as libtiff's handlers do, so this wrapper turns ordinary
    // arguments into one and can raise a warning without a TIFF file.
    auto warn = [&](const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        VgTiffWarningHandler("TIFFReadDirectory", fmt, args);
        va_end(args);
    };
    warn("Unknown field with tag %d", 33000);
    // Capture starts after the warning was raised. The text found below must therefore be printed
    // during VgConvertPixelBuffer, which shows that warnings are held until a conversion runs.
    testing::internal::CaptureStderr();
    int w, h, c;
    unsigned int* packed = VgConvertPixelBuffer(2, 2, source, VgImageLoadOptions(), &w, &h, &c);
    std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_NE(nullptr, packed);
    VgFreePixels(packed);
    EXPECT_NE(std::string::npos, printed.find("TIFFReadDirectory: Unknown field with tag 33000"));
    // The warning goes to stderr only; nothing may be pushed on the message stack because of it.
    EXPECT_FALSE(vtMessages.hasMessages());
}

// Several names use forms that ImageMagick gives a meaning of their own: a leading | for a
// command, a format prefix such as png:, a leading @ and a frame number in brackets. These, the
// broken files, a missing file and a directory must all end the same way: no pixels and an error
// on top that begins with the same words.
TEST_F(ImageFileTest, HostileNamesAndFilesFailCleanly)
{
    std::string longPath = "/" + std::string(5000, 'a') + ".png";
    std::string touched = scratch.path("x.png");
    std::string pipe = "|touch " + touched;
    std::string damaged = scratch.path("short.png");
    // The length 16 is needed because the literal contains zero bytes; without it the string would
    // end after the 8-byte PNG signature. The file stops right after the name of its first chunk,
    // before that chunk's data.
    drawing_test::writeFile(damaged, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    std::string text = scratch.path("notes.png");
    drawing_test::writeFile(text, "just words, no image");
    // Headers that claim more pixels than any texture may have.
    std::string budget = scratch.path("budget.ppm");
    drawing_test::writeFile(budget, "P6\n20000 20000\n255\n\x01\x02\x03");
    std::string wide = scratch.path("wide.ppm");
    // Only 4 million pixels in all, against 400 million for the file before it, so here the width
    // is what is extreme rather than the total.
    drawing_test::writeFile(wide, "P6\n2000000 2\n255\n\x01\x02\x03");
    const std::string names[] = {longPath, pipe, "a|b", "x:y.png", "png:" + damaged, budget, wide,
                                 "@" + damaged, damaged + "[0]", damaged, text,
                                 scratch.path("missing.png"), scratch.dir};
    for (const std::string& name : names) {
        // Without this, a message from the previous name could satisfy the checks for this one.
        vtMessages.clear();
        Loaded img;
        drawing_test::load(img, name, VgImageLoadOptions());
        EXPECT_EQ(nullptr, img.pixels) << name;
        EXPECT_TRUE(vtMessages.topIsError()) << name;
        // Only the start is compared, so the test does not fix how a name, such as the one of 5005
        // characters, appears in the message.
        EXPECT_EQ(0, topMessage().rfind("Unable to open \"", 0)) << name << ": " << topMessage();
    }
    // The file would exist if the name beginning with | had been run as a command.
    EXPECT_FALSE(fenwix_test::pathExists(touched));
}

TEST(VgPixelBuffer, PixelOperations)
{
    // Three channels mean there is no alpha: reading it gives 255 and setting it must leave the
    // word untouched. VgPixelRGBA and VgPixelLuminance give 0 for this channel count.
    unsigned int rgb[2] = {0x00030201u, 0};
    EXPECT_EQ(255, VgPixelAlpha(rgb, 1, 1, 3, 0, 0));
    VgSetPixelAlpha(rgb, 1, 1, 3, 0, 0, 7);
    EXPECT_EQ(0x00030201u, rgb[0]);
    EXPECT_EQ(0u, VgPixelRGBA(rgb, 1, 1, 3, 0, 0));
    EXPECT_EQ(0, VgPixelLuminance(rgb, 1, 1, 3, 0, 0));

    // Alpha is the top byte here: 0xFF for the first pixel, 0x80 for the second. A width of 1 sees
    // only the opaque pixel, while a width of 2 includes the translucent one until its alpha is
    // set to 255.
    unsigned int rgba[2] = {0xFF030201u, 0x80060504u};
    EXPECT_EQ(0xFF030201u, VgPixelRGBA(rgba, 2, 1, 4, 0, 0));
    EXPECT_FALSE(VgPixelsHaveTranslucency(rgba, 1, 1, 4, false));
    EXPECT_TRUE(VgPixelsHaveTranslucency(rgba, 2, 1, 4, false));
    EXPECT_TRUE(VgPixelsHaveTranslucency(rgba, 1, 1, 4, true)); // alpha in byte 0: 0x01
    VgSetPixelAlpha(rgba, 2, 1, 4, 1, 0, 255);
    EXPECT_FALSE(VgPixelsHaveTranslucency(rgba, 2, 1, 4, false));

    // Grey with alpha packs the level in byte 0 (0x10) and alpha in byte 1 (0xFF). Read as one
    // channel there is no alpha, so nothing can be translucent.
    unsigned int ga[1] = {0x0000FF10u};
    EXPECT_EQ(0x10, VgPixelLuminance(ga, 1, 1, 2, 0, 0));
    EXPECT_EQ(255, VgPixelAlpha(ga, 1, 1, 2, 0, 0));
    EXPECT_FALSE(VgPixelsHaveTranslucency(ga, 1, 1, 1, false));
}

TEST(VgPixelBuffer, CoverageTables)
{
    std::vector<unsigned int> opaque(9, 0xFF000000u);
    VgAlphaCoverageTable none(opaque.data(), 3, 3, 4);
    std::ostringstream os;
    none.printOn(os);
    EXPECT_EQ("0 0 0 \n0 0 0 \n0 0 0 \n", os.str());

    std::vector<unsigned int> one = opaque;
    one[0] = 0x10000000u; // pixel (0, 0) translucent
    VgAlphaCoverageTable table(one.data(), 3, 3, 4);
    // Each entry counts the translucent pixels between the corner (0, 0) and itself. Since the
    // corner pixel is the translucent one, all nine entries are 1.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(1, table.sums[i]);
    // The sum at (1, 1) is 1 although that pixel is opaque. Taking off the sums to the left and
    // above and adding back the corner they share gives 1 - 1 - 1 + 1 = 0.
    EXPECT_EQ(0, table.countInRect(1, 1, 1, 1));
    EXPECT_EQ(1, table.countInRect(0, 0, 3, 3));
    EXPECT_EQ(1, table.countInRect(0, 0, 1, 1));
    EXPECT_EQ(0, table.countInRect(1, 0, 2, 3));
}

TEST_F(ImageFileTest, SharedSamplesOfEveryKindAgree)
{
    FENWIX_REQUIRE_SHARED("images/rgba64.png");
    Loaded reference;
    drawing_test::load(reference, fenwix_test::sharedPath("images/rgba64.png"), topDown());
    ASSERT_NE(nullptr, reference.pixels);
    ASSERT_EQ(64, reference.width);
    ASSERT_EQ(4, reference.channels);
    // The other files are judged against this picture, so its own alpha is checked first; a
    // reference that had lost its alpha would make the comparisons below meaningless.
    EXPECT_EQ(0, reference.at(0, 0)[3]);    // alpha rises from the left
    EXPECT_GE(reference.at(63, 0)[3], 250); // to the right

    // Lossless files must match the reference exactly, and only the JPEG is allowed a difference,
    // of up to 8 levels. The LZW TIFF is expected with 4 channels although it carries no alpha.
    struct Case {
        const char* name;
        int channels;
        int tolerance;
    } cases[] = {
        {"rgba64_16bit.png", 4, 0}, {"rgba64.tif", 4, 0}, {"rgba64.tga", 4, 0},
        {"rgb64_lzw.tif", 4, 0},    {"rgb64.bmp", 3, 0},  {"rgb64.jpg", 3, 8},
    };
    const int points[][2] = {{0, 0}, {7, 0}, {8, 0}, {63, 0}, {0, 8}, {63, 63}, {32, 32}, {5, 60}};
    for (const Case& c : cases) {
        Loaded img;
        drawing_test::load(img, fenwix_test::sharedPath(std::string("images/") + c.name), topDown());
        ASSERT_NE(nullptr, img.pixels) << c.name << ": " << topMessage();
        EXPECT_EQ(64, img.width) << c.name;
        EXPECT_EQ(64, img.height) << c.name;
        EXPECT_EQ(c.channels, img.channels) << c.name;
        // True for names starting with rgba but not for rgb64_lzw.tif. That file's fourth channel
        // must therefore be 255 everywhere instead of following the reference.
        bool hasAlpha = std::string(c.name).rfind("rgba", 0) == 0;
        for (auto& p : points) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(reference.at(p[0], p[1])[k], img.at(p[0], p[1])[k], c.tolerance)
                    << c.name << " at " << p[0] << "," << p[1] << " channel " << k;
            if (c.channels == 4) {
                EXPECT_EQ(hasAlpha ? reference.at(p[0], p[1])[3] : 255, img.at(p[0], p[1])[3]) << c.name;
            }
        }
    }

    Loaded bottomUp;
    drawing_test::load(bottomUp, fenwix_test::sharedPath("images/rgba64.png"), VgImageLoadOptions());
    ASSERT_NE(nullptr, bottomUp.pixels);
    // Row 60 from the top of 64 rows is row 63 - 60 = 3 from the bottom, so both sides read the
    // same pixel.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(reference.at(5, 60)[k], bottomUp.at(5, 3)[k]);

    Loaded grey, forced, crop, small;
    drawing_test::load(grey, fenwix_test::sharedPath("images/grey64.png"), topDown());
    ASSERT_NE(nullptr, grey.pixels);
    EXPECT_EQ(1, grey.channels);
    // Forcing alpha on a grey picture gives 2 channels, not 4: the level stays in byte 0 and an
    // opaque 255 follows it.
    forced.pixels = VgLoadImageFileWithAlpha(fenwix_test::sharedPath("images/grey64.png").c_str(),
                                             &forced.width, &forced.height, &forced.channels, true);
    ASSERT_NE(nullptr, forced.pixels);
    EXPECT_EQ(2, forced.channels);
    EXPECT_EQ(grey.at(9, 9)[0], forced.at(9, 9)[0]);
    EXPECT_EQ(255, forced.at(9, 9)[1]);
    drawing_test::load(crop, fenwix_test::sharedPath("images/rgba40x24.png"), topDown());
    ASSERT_NE(nullptr, crop.pixels);
    // The picture is not square, so exchanged width and height would show here.
    EXPECT_EQ(40, crop.width);
    EXPECT_EQ(24, crop.height);
    // With both sizes given, the square picture becomes 32 x 16; its proportions are not kept.
    VgImageLoadOptions half = topDown();
    half.width = 32;
    half.height = 16;
    drawing_test::load(small, fenwix_test::sharedPath("images/rgba64.png"), half);
    ASSERT_NE(nullptr, small.pixels);
    EXPECT_EQ(32, small.width);
    EXPECT_EQ(16, small.height);

    Loaded broken;
    drawing_test::load(broken, fenwix_test::sharedPath("images/truncated.png"), VgImageLoadOptions());
    EXPECT_EQ(nullptr, broken.pixels);
    // Searches the whole stack, so the test still passes if another message lies above this one.
    EXPECT_TRUE(stackHolds("Unable to open \"" + fenwix_test::sharedPath("images/truncated.png") + "\"."));
}

TEST_F(ImageFileTest, CmykJpegLoadsAsRgb)
{
    // Cyan 200, magenta 100, yellow 50 and black 40 of 255 everywhere.
    std::vector<unsigned char> inks;
    // The inks are stored inverted: 255 - 200 = 55, 255 - 100 = 155, 255 - 50 = 205 and 255 - 40 =
    // 215.
    for (int i = 0; i < 16 * 8; ++i) inks.insert(inks.end(), {55, 155, 205, 215});
    std::string path = scratch.path("inks.jpg");
    drawing_test::writeFile(path, jpegBytes(16, 8, 4, JCS_CMYK, inks));
    Loaded img;
    drawing_test::load(img, path, topDown());
    ASSERT_NE(nullptr, img.pixels) << topMessage();
    EXPECT_EQ(16, img.width);
    EXPECT_EQ(8, img.height);
    EXPECT_EQ(3, img.channels);
    // Red is 255 (1 - cyan) (1 - black), and so on: about (46, 131, 173),
    // where the inks read as colours would give (200, 100, 50).
    const int expected[3] = {46, 131, 173};
    for (const unsigned char* p : {img.at(0, 0), img.at(15, 7)})
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(expected[k], p[k], 3) << k;

    VgImageLoadOptions grey = topDown();
    grey.grey = true;
    Loaded g;
    drawing_test::load(g, path, grey);
    ASSERT_NE(nullptr, g.pixels) << topMessage();
    EXPECT_EQ(1, g.channels);
}

TEST_F(ImageFileTest, JpegCutShortFailsLikeOtherDamagedFiles)
{
    std::string whole = jpegBytes(64, 64, 3, JCS_RGB, noise(64 * 64 * 3));
    std::string complete = scratch.path("whole.jpg");
    drawing_test::writeFile(complete, whole);
    Loaded img;
    drawing_test::load(img, complete, VgImageLoadOptions());
    // The complete file has to load first, so that the failures below can be put down to the cut
    // alone.
    ASSERT_NE(nullptr, img.pixels) << topMessage();

    // libjpeg fills what is missing with grey and only warns.
    std::vector<std::string> cut;
    // Even the mildest cut drops 100 bytes, far more than the 2-byte end marker, so picture data
    // is missing in each case.
    for (size_t keep : {whole.size() / 3, whole.size() / 2, whole.size() - 100}) {
        cut.push_back(scratch.path("cut" + std::to_string(keep) + ".jpg"));
        drawing_test::writeFile(cut.back(), whole.substr(0, keep));
    }
    const std::string shared = fenwix_test::sharedPath("images/rgb64.jpg");
    // The stored sample adds one more case when it is present; the generated files do not depend
    // on it.
    if (fenwix_test::pathExists(shared)) {
        std::string bytes = fenwix_test::fileBytes(shared);
        cut.push_back(scratch.path("rgb64-cut.jpg"));
        drawing_test::writeFile(cut.back(), bytes.substr(0, bytes.size() * 2 / 3));
    }
    for (const std::string& path : cut) {
        vtMessages.clear();
        Loaded broken;
        drawing_test::load(broken, path, VgImageLoadOptions());
        EXPECT_EQ(nullptr, broken.pixels) << path;
        EXPECT_EQ("Unable to open \"" + path + "\".", topMessage());
    }
}

// The channel count follows the pixel values, not the file's declared colour type: RGB data with
// three equal samples counts as grey. The TIFF cases come back with alpha (2 or 4 channels), the
// PPM cases without (1 or 3).
TEST_F(ImageFileTest, GreyIsDecidedByThePixels)
{
    const std::vector<unsigned char> levels = {10, 20, 30, 40, 50, 60};
    std::vector<unsigned char> greyAlpha, greyRgb, colour;
    for (unsigned char v : levels) {
        // Alpha differs for each pixel, for example 245 for level 10, so an alpha taken from the
        // wrong pixel would show.
        greyAlpha.insert(greyAlpha.end(), {v, (unsigned char)(255 - v)});
        greyRgb.insert(greyRgb.end(), {v, v, v});
        // Blue is one level above red and green; that smallest difference must already make the
        // picture count as colour.
        colour.insert(colour.end(), {v, v, (unsigned char)(v + 1)});
    }
    struct Case {
        std::string name;
        int channels;
        bool alphaFromFile;
    } cases[] = {
        {"grey.tif", 2, false},   {"greyalpha.tif", 2, true}, {"greyrgb.tif", 2, false},
        {"colour.tif", 4, false}, {"greyrgb.ppm", 1, false},  {"colour.ppm", 3, false},
    };
    writeTiff(scratch.path("grey.tif"), 3, 2, 1, PHOTOMETRIC_MINISBLACK, 0, levels);
    writeTiff(scratch.path("greyalpha.tif"), 3, 2, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA, greyAlpha);
    writeTiff(scratch.path("greyrgb.tif"), 3, 2, 3, PHOTOMETRIC_RGB, 0, greyRgb);
    writeTiff(scratch.path("colour.tif"), 3, 2, 3, PHOTOMETRIC_RGB, 0, colour);
    drawing_test::writeFile(scratch.path("greyrgb.ppm"), drawing_test::pnm(true, 3, 2, greyRgb));
    drawing_test::writeFile(scratch.path("colour.ppm"), drawing_test::pnm(true, 3, 2, colour));
    for (const Case& c : cases) {
        Loaded img;
        drawing_test::load(img, scratch.path(c.name), topDown());
        ASSERT_NE(nullptr, img.pixels) << c.name << ": " << topMessage();
        EXPECT_EQ(c.channels, img.channels) << c.name;
        for (int i = 0; i < 6; ++i) {
            // Turns the list index into column and row: pixel 4 is column 1, row 1, which is level
            // 50. This relies on loading with the top row first.
            const unsigned char* p = img.at(i % 3, i / 3);
            EXPECT_EQ(levels[size_t(i)], p[0]) << c.name << " pixel " << i;
            if (c.channels == 2) {
                EXPECT_EQ(c.alphaFromFile ? 255 - levels[size_t(i)] : 255, p[1]) << c.name;
            }
            if (c.channels >= 3) {
                EXPECT_EQ(levels[size_t(i)] + 1, p[2]) << c.name;
            }
        }
    }
}

TEST_F(ImageFileTest, ImagesPastTheLimitsFailWithAMessage)
{
    const VgImageSizeLimits limits = VgImageLimits();
    // A limit of 0 or less would make the sizes derived below meaningless, so the test stops here
    // in that case.
    ASSERT_GT(limits.pixels, 0);
    EXPECT_LE(limits.pixels, VgMaxImagePixels);
    EXPECT_GT(limits.width, 0);
    EXPECT_GT(limits.height, 0);

    struct Case {
        std::string path;
        std::string failure;
    };
    std::vector<Case> cases;
    // Registers the same bytes twice, once for each reader, since the two report failure with
    // different texts. A failed ASSERT leaves only this lambda, so no case is added for a file
    // that could not be written.
    auto add = [&](const std::string& name, uint32_t width, uint32_t height, uint32_t strips) {
        std::string path = scratch.path(name);
        ASSERT_TRUE(fenwix_test::writeSharedStripTiff(path, width, height, strips)) << name;
        cases.push_back({path, "Unable to read tif image."});
        // The same bytes under a name that sends them to ImageMagick's TIFF coder.
        std::string other = path + ".png";
        drawing_test::writeFile(other, fenwix_test::fileBytes(path));
        cases.push_back({other, "Unable to open \"" + other + "\"."});
    };
    // 12000 x 12000 pixels in 60 strips on one compressed block: about 3 KB.
    if (!limits.admits(12000, 12000)) {
        add("shared-strips.tif", 12000, 12000, 60);
        // front() is the file just added because the list was empty until then. Keep this case
        // first if more are added.
        EXPECT_LT(fenwix_test::fileBytes(cases.front().path).size(), 4096u);
    }
    // One row too wide; just past the pixel limit.
    add("wide.tif", uint32_t(limits.width + 1), 1, 1);
    // The cast drops the fraction and the 1 makes up for it, so side * side is above the limit: a
    // limit of 99 gives 9 + 1 = 10 and 100 pixels, a limit of 100 gives 11 and 121.
    uint32_t side = uint32_t(std::sqrt(double(limits.pixels))) + 1;
    add("past-limit.tif", side, side, side);
    for (const Case& c : cases) {
        vtMessages.clear();
        Loaded img;
        testing::internal::CaptureStderr();  // the TIFF coder's own notes
        drawing_test::load(img, c.path, VgImageLoadOptions());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(nullptr, img.pixels) << c.path;
        EXPECT_EQ(c.failure, topMessage()) << c.path;
        // The top message names the failure and the reason may lie deeper, so the whole stack is
        // searched.
        EXPECT_TRUE(stackHoldsStart("Image too large: ")) << c.path;
    }

    // A reader's buffer past the limits is never handed to MagickCore.
    vtMessages.clear();
    // The row really holds limits.width + 1 pixels, so the width passed with it is true and the
    // refusal concerns size alone.
    std::vector<unsigned int> row(size_t(limits.width + 1), 0xFF808080u);
    int w = 0, h = 0, ch = 0;
    EXPECT_EQ(nullptr, VgConvertPixelBuffer(int(limits.width + 1), 1, row.data(), VgImageLoadOptions(), &w, &h, &ch));
    EXPECT_TRUE(stackHoldsStart("Image too large: " + std::to_string(limits.width + 1) + " x 1 pixels"));
    EXPECT_EQ(nullptr, VgPixelBufferToImage(int(limits.width + 1), 1, row.data(), true));
}
