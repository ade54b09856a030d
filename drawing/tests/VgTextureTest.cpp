/*
 * Exercises textures from key to screen. Plain tests cover key order, natural file name order, the
 * halving size search and cube face names. TextureCacheTest loads small generated images through
 * the cache without a GL context and watches the observer counts, the hit flag and vtMessages.
 * TextureGLTest goes on to upload and activate, then asks OpenGL itself what was stored or bound.
 * Cache, message list, size limit and table of bound textures are global, so the fixtures and some
 * tests reset them.
 */
#include "drawing/VgTexture.h"

#include "drawing/VgGLExtensions.h"
#include "drawing/VgImageTexture.h"
#include "support/DrawingTestSupport.h"
#include "support/ImageTestSupport.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using drawing_test::ScratchDir;

namespace {

// A solid-colour PPM of the given size.
std::string solidPpm(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    std::vector<unsigned char> data;
    for (int i = 0; i < w * h; ++i) {
        data.push_back(r);
        data.push_back(g);
        data.push_back(b);
    }
    return drawing_test::pnm(true, w, h, data);
}

// Sets access and modification time alike, so an edited file can be imitated without waiting for
// the clock. The function returns void because ASSERT_EQ needs that; a failure leaves only this
// helper, not the calling test.
void setTime(const std::string& path, long seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

// Counts the cache's notifications, so a test can tell a new texture from a reused one without
// relying on the hit flag alone.
struct CountingObserver : VgTextureCacheObserver {
    int added = 0, reused = 0, removed = 0;
    void textureAdded(const VgTextureKey&) override { ++added; }
    void textureReused(const VgTextureKey&) override { ++reused; }
    void textureRemoved(const VgTextureKey&) override { ++removed; }
};

// Runs the cache without a GL context. Each test starts with an empty cache and its own observer
// and scratch folder.
class TextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vtMessages.clear();
        // Emptied before the observer is added, so entries left by other tests do not count as
        // removed.
        VgTextureCacheClear();
        VgTextureCacheAddObserver(&observer);
    }
    void TearDown() override
    {
        // The observer is a member of the fixture and has to leave the cache's list before it is
        // destroyed; the clearing below then goes uncounted.
        VgTextureCacheRemoveObserver(&observer);
        VgTextureCacheClear();
        vtMessages.clear();
    }
    std::string file(const std::string& name, const std::string& bytes)
    {
        std::string path = scratch.path(name);
        drawing_test::writeFile(path, bytes);
        return path;
    }
    ScratchDir scratch;
    CountingObserver observer;
};

// Builds a key from given times, with no file behind it. Without alpha the name stays null but
// alphaFileTime is still set, which lets a case show that this time is ignored.
VgTextureKey key(const char* name, long time, const char* alpha = nullptr, long alphaTime = 0)
{
    VgTextureKey k;
    k.fileName = name;
    k.fileTime = time;
    if (alpha) k.alphaFileName = alpha;
    k.alphaFileTime = alphaTime;
    return k;
}

} // namespace

// Keys compare by file name, file time, alpha name and alpha time, in that order. Equality has to
// agree with the order, as keys that differ only in an ignored time are the same texture.
TEST(VgTextureKey, Order)
{
    struct Case {
        VgTextureKey a, b;
        bool less, equal;
    } cases[] = {
        {key("a", 5), key("b", 1), true, false},
        {key("a", 1), key("a", 2), true, false},
        {key("a", 1), key("a", 1, "m", 0), true, false}, // no alpha before any alpha
        {key("a", 1, "m", 9), key("a", 1, "n", 1), true, false},
        {key("a", 1, "m", 1), key("a", 1, "m", 2), true, false},
        {key("a", 1), key("a", 1), false, true},
        {key("a", 1, nullptr, 3), key("a", 1, nullptr, 4), false, true}, // null alpha: times ignored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.less, c.a < c.b) << c.a.fileName.c_str();
        // Where a < b is expected, b < a must not hold as well.
        EXPECT_FALSE(c.b < c.a && c.less);
        EXPECT_EQ(c.equal, c.a == c.b);
    }
}

// Runs of digits compare by value, so 2 comes before 10 and 007 equals 7; a result of 0 therefore
// does not mean identical names. Other characters compare by code, which puts "B" before "a", and
// a name that is a prefix of another comes first.
TEST(VgTexture, NaturalFileNameOrder)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"img2", "img10", -1},
        {"img10", "img2", 1},
        {"img2", "img2", 0},
        {"img007", "img7", 0},
        {"a99999999999999999999999", "a100000000000000000000000", -1}, // no overflow
        {"a", "ab", -1},
        {"walk1.png", "walk1.png.bak", -1},
        {"B", "a", -1},
    };
    for (const Case& c : cases) {
        int r = VgCompareFileNamesNatural(c.a, c.b);
        // Only the sign of the result is compared, so its size may be anything.
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
    }
}

// A size that is not accepted as it stands goes to powers of two and is halved until it fits. With
// limit 200, 300 x 200 becomes 256 x 128, is refused, and ends at 128 x 64. With limit 1024, 5000
// x 20 goes through 4096 x 16 and 2048 x 8 to 1024 x 4. When nothing fits, as with limit 0, both
// results are 0.
TEST(VgTexture, HalvingSearch)
{
    struct Limit {
        int max;
    };
    // Captures nothing: the limit of the current case arrives through the data pointer.
    auto accepts = [](int w, int h, void* data) {
        int m = static_cast<Limit*>(data)->max;
        return w <= m && h <= m;
    };
    struct Case {
        int w, h;
        bool is1D, both, full;
        int limit;
        int ew, eh;
    } cases[] = {
        {300, 200, false, false, true, 1000, 300, 200},
        {300, 200, false, false, true, 200, 128, 64},
        {300, 200, false, false, true, 64, 64, 32},
        {5000, 20, false, false, true, 1024, 1024, 4},
        {300, 200, false, false, true, 0, 0, 0},
        {100, 100, false, true, false, 1000, 64, 64},
        {300, 1, true, false, true, 100, 64, 1},
    };
    for (const Case& c : cases) {
        Limit limit = {c.limit};
        // Starts at -1, which no case expects, so a result that was not written shows up, also
        // where 0 is expected.
        int w = -1, h = -1;
        VgFindTextureSize(c.w, c.h, c.is1D, c.both, c.full, accepts, &limit, &w, &h);
        EXPECT_EQ(c.ew, w) << c.w << "x" << c.h << " limit " << c.limit;
        EXPECT_EQ(c.eh, h) << c.w << "x" << c.h << " limit " << c.limit;
    }
}

TEST_F(TextureCacheTest, OneTexturePerKeyAndANewOneForAnEditedFile)
{
    std::string path = file("plain.ppm", solidPpm(4, 4, 10, 20, 30));
    // A fixed time, so the later change to 2000000 is certain to differ however fast the test
    // runs.
    setTime(path, 1000000);
    // Starts as true, so the false expected below has to be written by the call.
    bool hit = true;
    VgTexture* first = VgTextureCacheGet(VgTextureKey(path.c_str()), VgTextureType2d, &hit);
    ASSERT_NE(nullptr, first);
    EXPECT_FALSE(hit);
    EXPECT_EQ(4, first->width);
    EXPECT_EQ(3, first->channels);
    // The same path with an unchanged time yields the very same object, counted as reused and not
    // as added.
    EXPECT_EQ(first, VgTextureCacheGet(VgTextureKey(path.c_str()), VgTextureType2d, &hit));
    EXPECT_EQ(1, observer.added);
    EXPECT_EQ(1, observer.reused);

    setTime(path, 2000000);
    EXPECT_TRUE(first->fileChanged());
    // A changed time gives a second texture; the first stays cached and valid, so pointers held
    // elsewhere survive an edit of the file.
    VgTexture* second = VgTextureCacheGet(VgTextureKey(path.c_str()), VgTextureType2d, &hit);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    EXPECT_EQ(2, VgTextureCacheSize());

    std::string alpha = file("alpha.pgm", drawing_test::pnm(false, 4, 4, std::vector<unsigned char>(16, 128)));
    // The alpha file is part of the key, so the same image with an override is a third entry.
    VgTexture* withAlpha =
        VgTextureCacheGet(VgTextureKey(path.c_str(), alpha.c_str()), VgTextureType2d, &hit);
    ASSERT_NE(nullptr, withAlpha);
    EXPECT_NE(second, withAlpha);
    EXPECT_EQ(3, VgTextureCacheSize());

    // Drops one entry only: the size goes from 3 to 2 and the observer hears of a single removal.
    VgTextureCacheRelease(VgTextureKey(path.c_str()));
    EXPECT_EQ(2, VgTextureCacheSize());
    EXPECT_EQ(1, observer.removed);
}

TEST_F(TextureCacheTest, FailuresAreJudgedByThisLoadOnly)
{
    // Puts an error on the list before the load. The load below has to succeed all the same, so
    // success cannot be judged by whether the list holds an error.
    VtGlobalError("an older failure of some other step");
    std::string path = file("ok.ppm", solidPpm(2, 2, 1, 2, 3));
    bool hit = false;
    EXPECT_NE(nullptr, VgTextureCacheGet(VgTextureKey(path.c_str()), VgTextureType2d, &hit));
    vtMessages.clear();

    EXPECT_EQ(nullptr, VgTextureCacheGet(VgTextureKey(scratch.path("missing.ppm").c_str()),
                                         VgTextureType2d, &hit));
    EXPECT_TRUE(vtMessages.topIsError());
    std::string other = file("other.ppm", solidPpm(2, 2, 1, 2, 3));
    // 3 is no texture type. The cause is recorded first and the general memory message after it,
    // so the cause is found at next().
    EXPECT_EQ(nullptr, VgTextureCacheGet(VgTextureKey(other.c_str()), 3, &hit));
    EXPECT_STREQ("Insufficient memory to load texture.", vtMessages.top()->text().c_str());
    EXPECT_STREQ("Not a valid texture type: 3", vtMessages.top()->next()->text().c_str());
    // Only ok.ppm is held; the two failed loads left no entry behind.
    EXPECT_EQ(1, VgTextureCacheSize());
}

// A file over the limit yields null in both modes. With VgTextureSizeLimitReported true an error
// is recorded and hit is false; with it false there is no message, and hit comes back true to tell
// this refusal from other failures.
TEST_F(TextureCacheTest, SizeLimitReportsOrSetsTheFlag)
{
    std::string path = file("big.ppm", solidPpm(8, 8, 1, 2, 3));
    struct Listener : VgTextureSizeLimitListener {
        long size = 0;
        void fileTooLarge(const VtStr&, long s) override { size = s; }
    } listener;
    VgTextureSizeLimitListeners.append(&listener);
    // The pixels alone take 8 * 8 * 3 = 192 bytes, well over 10.
    VgTextureSizeLimit = 10;
    bool hit = false;
    EXPECT_EQ(nullptr, VgTextureCacheGet(VgTextureKey(path.c_str()), VgTextureType2d, &hit));
    EXPECT_FALSE(hit);
    EXPECT_EQ(0, std::string(vtMessages.top()->text().c_str())
                     .rfind("Texture file size exceeds size limit of 0.00 megabytes: ", 0));
    vtMessages.clear();
    VgTextureSizeLimitReported = false;
    EXPECT_EQ(nullptr, VgTextureCacheGet(VgTextureKey(path.c_str()), VgTextureType2d, &hit));
    EXPECT_TRUE(hit);
    EXPECT_FALSE(vtMessages.hasMessages());
    EXPECT_GT(listener.size, 10);
    // These settings are global and would make loads in later tests fail. The listener lives on
    // the stack, so it may not stay in the list after the test returns.
    VgTextureSizeLimit = -1;
    VgTextureSizeLimitReported = true;
    VgTextureSizeLimitListeners.deleteAll();
}

// %N stands for a number, and the whole name has to match: walk.ppm has no number, xwalk1.ppm has
// an extra start and walk1.ppm.bak an extra end.
TEST_F(TextureCacheTest, SequencesMatchWholeNamesInNaturalOrder)
{
    file("walk1.ppm", solidPpm(2, 2, 1, 0, 0));
    file("walk2.ppm", solidPpm(2, 2, 2, 0, 0));
    file("walk10.ppm", solidPpm(2, 2, 10, 0, 0));
    file("walk.ppm", solidPpm(2, 2, 99, 0, 0));
    file("xwalk1.ppm", solidPpm(2, 2, 98, 0, 0));
    file("walk1.ppm.bak", solidPpm(2, 2, 97, 0, 0));
    file("notes.txt", "not an image");
    bool hit = false;
    VgTexture* seq =
        VgTextureCacheGet(VgTextureKey(scratch.path("walk%N.ppm").c_str()), VgTextureType2d, &hit);
    ASSERT_NE(nullptr, seq) << (vtMessages.top() ? vtMessages.top()->text().c_str() : "");
    ASSERT_EQ(3, seq->frames.count());
    // Each red value repeats the number in the file name. Sorting as plain text would give 1, 10,
    // 2.
    const int reds[3] = {1, 2, 10};
    for (int i = 0; i < 3; ++i) {
        auto* frame = static_cast<VgTexture2d*>(seq->frames[i]);
        EXPECT_EQ(reds[i], reinterpret_cast<const unsigned char*>(frame->pixels)[0]);
    }
    // The frames are the sequence's own: the cache holds the sequence only.
    EXPECT_EQ(1, VgTextureCacheSize());

    // A name without a folder lists the current directory.
    char cwd[4096];
    // The current directory belongs to the whole process, so it is saved here and put back
    // straight after the load, before the result is asserted; a failure then cannot leave later
    // tests in the scratch folder.
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(0, chdir(scratch.dir.c_str()));
    VgTexture* local = VgTextureCacheGet(VgTextureKey("walk%N.ppm"), VgTextureType2d, &hit);
    ASSERT_EQ(0, chdir(cwd));
    ASSERT_NE(nullptr, local);
    EXPECT_EQ(3, local->frames.count());

    // plain.ppm has no percent sign: one image.
    std::string single = file("plain.ppm", solidPpm(3, 1, 5, 5, 5));
    VgTexture* plain = VgTextureCacheGet(VgTextureKey(single.c_str()), VgTextureType2d, &hit);
    ASSERT_NE(nullptr, plain);
    // A single image has no frames, so a count of 0 tells it from a sequence.
    EXPECT_EQ(0, plain->frames.count());
}

TEST_F(TextureCacheTest, AlphaSnapsToOpaqueFrom250AndOverridesApply)
{
    // RGBA pixels with alpha 249, 250, 254, 255, in a colour (grey pixels
    // would load as luminance and alpha).
    std::vector<unsigned char> rgba = {9, 8, 7, 249, 9, 8, 7, 250, 9, 8, 7, 254, 9, 8, 7, 255};
    std::string path = file("alpha.pam", drawing_test::pam(4, 1, 4, "RGB_ALPHA", rgba));
    VgTexture2d texture;
    bool hit = false;
    texture.load(path.c_str(), nullptr, &hit);
    ASSERT_NE(nullptr, texture.pixels);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(texture.pixels);
    // Alpha is the fourth byte of each pixel, at offsets 3, 7 and 11: 249 is kept, while 250 and
    // 254 become 255. The one kept value is enough to make the texture translucent.
    EXPECT_EQ(249, p[3]);
    EXPECT_EQ(255, p[7]);
    EXPECT_EQ(255, p[11]);
    EXPECT_TRUE(texture.isTranslucent());

    std::string opaque = file("opaque.pam", drawing_test::pam(1, 1, 4, "RGB_ALPHA", {9, 9, 9, 252}));
    VgTexture2d solid;
    solid.load(opaque.c_str(), nullptr, &hit);
    // The only alpha, 252, was raised to 255, so the image counts as opaque although its file has
    // an alpha channel.
    EXPECT_FALSE(solid.isTranslucent());

    std::string image = file("img.ppm", solidPpm(4, 2, 100, 90, 80));
    std::string grey = file("grey.pgm", drawing_test::pnm(false, 4, 2, std::vector<unsigned char>(8, 128)));
    VgTexture2d overridden;
    overridden.load(image.c_str(), grey.c_str(), &hit);
    ASSERT_NE(nullptr, overridden.pixels);
    // The image has three channels; the override adds the fourth, and its grey value 128 becomes
    // the alpha of each pixel.
    ASSERT_EQ(4, overridden.channels);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(128, VgPixelAlpha(overridden.pixels, 4, 2, 4, x, y));
    EXPECT_FALSE(overridden.alphaFileStamp.path.isNull());

    // A colour override is read through the grey conversion: its luminance
    // becomes the alpha.
    vtMessages.clear();
    std::string colour = file("colour.ppm", solidPpm(4, 2, 200, 10, 10));
    VgTexture2d fromColour;
    fromColour.load(image.c_str(), colour.c_str(), &hit);
    ASSERT_NE(nullptr, fromColour.pixels);
    int a = VgPixelAlpha(fromColour.pixels, 4, 2, 4, 0, 0);
    // The source colour is (200, 10, 10), so a luminance lies strictly between 10 and 200, whereas
    // a single channel taken as alpha would hit one of the two ends.
    EXPECT_GT(a, 10);
    EXPECT_LT(a, 200);
    EXPECT_FALSE(vtMessages.hasMessages());

    vtMessages.clear();
    VgTexture2d missingOverride;
    missingOverride.load(image.c_str(), scratch.path("none.pgm").c_str(), &hit);
    // A missing override does not fail the load: the image still arrives, and the newest record is
    // not an error.
    EXPECT_NE(nullptr, missingOverride.pixels);
    EXPECT_FALSE(vtMessages.topIsError());
}

// The face index picks the suffix in the order r, l, u, d, f, b, placed before the extension, or
// at the end if there is none. A listing yields a cube name only when all six faces are there:
// sky1 is complete, while sky2 has just two.
TEST(VgTextureCube, FaceNamesAndListings)
{
    const char* expected[6] = {"dir/sky_r.png", "dir/sky_l.png", "dir/sky_u.png",
                               "dir/sky_d.png", "dir/sky_f.png", "dir/sky_b.png"};
    for (int f = 0; f < 6; ++f)
        EXPECT_STREQ(expected[f], VgCubeFaceFileName(nullptr, VtStr("dir/sky.png"), f).c_str());
    EXPECT_STREQ("sky_u", VgCubeFaceFileName(nullptr, VtStr("sky"), 2).c_str());

    VgTextureCube cube;
    VtDArray<VtStr> entries;
    for (const char* n : {"notes.txt", "sky1_b.png", "sky1_d.png", "sky1_f.png", "sky1_l.png",
                          "sky1_r.png", "sky1_u.png", "sky2_b.png", "sky2_d.png", "ab"})
        entries.append(VtStr(n));
    VtDArray<VtStr> names = cube.fileNames(entries);
    ASSERT_EQ(1, names.count());
    EXPECT_STREQ("sky1.png", names[0].c_str());
}

// ---- with a context -------------------------------------------------------------

class TextureGLTest : public drawing_test::GLTest {
protected:
    // The base set-up comes first, then the extension state is reset, so that a test can install
    // its own resolver and have it consulted.
    void SetUp() override
    {
        GLTest::SetUp();
        VgResetGLExtensions();
        vtMessages.clear();
    }
    void TearDown() override
    {
        // Unbinding and clearing come first because removing a cached texture also deletes its GL
        // name. The null resolver then drops one that a test installed.
        VgUnbindAllTextures();
        VgTextureCacheClear();
        VgSetGLProcResolver(nullptr);
        vtMessages.clear();
    }
    std::string file(const std::string& name, const std::string& bytes)
    {
        std::string path = scratch.path(name);
        drawing_test::writeFile(path, bytes);
        return path;
    }
    ScratchDir scratch;
};

namespace {
// Asks about level 0 of whatever is bound to the target, so the caller has to bind the texture
// first.
GLint levelSize(GLenum target, GLenum which)
{
    GLint v = 0;
    glGetTexLevelParameteriv(target, 0, which, &v);
    return v;
}
} // namespace

TEST_F(TextureGLTest, UploadSizesAndTargets)
{
    bool hit = false;
    VgTexture* wide = VgTextureCacheGet(VgTextureKey(file("wide.ppm", solidPpm(300, 200, 1, 2, 3)).c_str()),
                                        VgTextureType2d, &hit);
    ASSERT_NE(nullptr, wide);
    wide->uploadAll();
    // Binds directly, which VgBoundTextures does not notice; each check therefore binds 0 again
    // afterwards, so that GL and the table agree.
    glBindTexture(GL_TEXTURE_2D, GLuint(wide->glName));
    // The size is kept although neither side is a power of two.
    EXPECT_EQ(300, levelSize(GL_TEXTURE_2D, GL_TEXTURE_WIDTH));
    EXPECT_EQ(200, levelSize(GL_TEXTURE_2D, GL_TEXTURE_HEIGHT));
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(GL_LINEAR_MIPMAP_LINEAR, minFilter);
    glBindTexture(GL_TEXTURE_2D, 0);

    VgTexture* line = VgTextureCacheGet(VgTextureKey(file("line.ppm", solidPpm(16, 1, 1, 2, 3)).c_str()),
                                        VgTextureType2d, &hit);
    ASSERT_NE(nullptr, line);
    line->uploadAll();
    // An image one pixel high goes to the 1D target, with nearest filtering and clamping instead
    // of the mipmaps used above.
    glBindTexture(GL_TEXTURE_1D, GLuint(line->glName));
    EXPECT_EQ(16, levelSize(GL_TEXTURE_1D, GL_TEXTURE_WIDTH));
    GLint filter = 0, wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(GL_NEAREST, filter);
    EXPECT_EQ(GL_CLAMP, wrap);
    glBindTexture(GL_TEXTURE_1D, 0);

    VgTexture* sphere = VgTextureCacheGet(VgTextureKey(file("ball.ppm", solidPpm(100, 100, 1, 2, 3)).c_str()),
                                          VgTextureTypeSphere, &hit);
    ASSERT_NE(nullptr, sphere);
    sphere->uploadAll();
    glBindTexture(GL_TEXTURE_2D, GLuint(sphere->glName));
    // The sphere type is reduced to powers of two even where the full size would fit: 100 becomes
    // 64, as in the matching case of HalvingSearch.
    EXPECT_EQ(64, levelSize(GL_TEXTURE_2D, GL_TEXTURE_WIDTH));
    EXPECT_EQ(64, levelSize(GL_TEXTURE_2D, GL_TEXTURE_HEIGHT));
    glBindTexture(GL_TEXTURE_2D, 0);
    // Covers the whole test, since GL keeps an error until it is asked for.
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(TextureGLTest, TexturedQuadReadsBackTheImage)
{
    FENWIX_REQUIRE_SHARED("images/rgb64.bmp");
    bool hit = false;
    VgTexture* texture = VgTextureCacheGet(
        VgTextureKey(fenwix_test::sharedPath("images/rgb64.bmp").c_str()), VgTextureType2d, &hit);
    ASSERT_NE(nullptr, texture);
    texture->uploadAll();
    texture->activate();
    // Replacing ignores the current colour and lighting, so the frame buffer shows the texture's
    // own values.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The quad spans 64 units on 64 pixels, so each texel falls on one pixel and can be compared
    // directly.
    glOrtho(0, 64, 0, 64, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0); glVertex2f(0, 0);
    glTexCoord2f(1, 0); glVertex2f(64, 0);
    glTexCoord2f(1, 1); glVertex2f(64, 64);
    glTexCoord2f(0, 1); glVertex2f(0, 64);
    glEnd();
    VgUnbindAllTextures();
    // Bottom-up pixels: frame-buffer row y shows image row 63 - y.
    auto* t2d = static_cast<VgTexture2d*>(texture);
    for (auto xy : {std::pair<int, int>{3, 4}, {40, 50}, {60, 10}}) {
        auto fb = drawing_test::readPixel(xy.first, xy.second);
        // Rows are addressed by their packed length, not by width times channels, since they may
        // be padded. Pixel (3, 4) lies at 4 * 192 + 3 * 3 = 777 bytes.
        const unsigned char* src = reinterpret_cast<const unsigned char*>(t2d->pixels) +
                                   xy.second * VgPackedRowBytes(64, 3) + xy.first * 3;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(src[k], fb[k], 2) << xy.first << "," << xy.second;
    }
}

TEST_F(TextureGLTest, ActivationBindsOnceAndDeletionClearsTheTable)
{
    bool hit = false;
    auto* texture = VgTextureCacheGet(VgTextureKey(file("t.ppm", solidPpm(4, 4, 1, 2, 3)).c_str()),
                                      VgTextureType2d, &hit);
    ASSERT_NE(nullptr, texture);
    texture->uploadAll();
    texture->activate();
    EXPECT_EQ(texture, VgBoundTextures[0]);
    glBindTexture(GL_TEXTURE_2D, 0); // behind the layer's back
    // The binding stays 0 because activate() trusts VgBoundTextures and skips the GL call. Code
    // that binds directly therefore has to restore the binding itself.
    texture->activate();             // recorded as bound: not bound again
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(0, bound);

    // Saved beforehand, because clearing the cache destroys the texture object that holds the
    // name.
    GLuint name = GLuint(texture->glName);
    VgTextureCacheClear();
    for (VgTexture* t : VgBoundTextures) EXPECT_EQ(nullptr, t);
    EXPECT_FALSE(glIsTexture(name));
}

namespace {
// Finds no entry point at all, which imitates a driver without extensions.
VgGLProc noProcs(const char*) { return nullptr; }
} // namespace

TEST_F(TextureGLTest, WithoutMultitextureOnlyUnitZeroIsBound)
{
    VgSetGLProcResolver(noProcs);
    bool hit = false;
    auto* texture = VgTextureCacheGet(VgTextureKey(file("u.ppm", solidPpm(4, 4, 1, 2, 3)).c_str()),
                                      VgTextureType2d, &hit);
    ASSERT_NE(nullptr, texture);
    // Unit 2 can be selected only with multitexture. Without it the texture is neither recorded
    // nor bound to unit 0 in its place, where it would displace another.
    texture->unit = 2;
    texture->uploadAll();
    texture->activate();
    EXPECT_EQ(nullptr, VgBoundTextures[2]);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(0, bound);
}

TEST_F(TextureGLTest, SequenceActivatesItsCurrentFrame)
{
    file("run1.ppm", solidPpm(2, 2, 1, 0, 0));
    file("run2.ppm", solidPpm(2, 2, 2, 0, 0));
    bool hit = false;
    VgTexture* seq = VgTextureCacheGet(VgTextureKey(scratch.path("run%N.ppm").c_str()), VgTextureType2d, &hit);
    ASSERT_NE(nullptr, seq);
    ASSERT_EQ(2, seq->frames.count());
    // Gives the two frames different units, so the table shows which one was activated: the
    // frame's own unit counts, not that of the sequence.
    seq->frames[1]->unit = 1;
    seq->uploadAll();
    EXPECT_TRUE(seq->frames[0]->isUploaded());
    seq->setCurrentFrame(1);
    seq->activate();
    EXPECT_EQ(seq->frames[1], VgBoundTextures[1]);
    // There are only frames 0 and 1; activating after an index of 7 has to be harmless.
    seq->setCurrentFrame(7); // out of range: nothing
    seq->activate();
}

TEST_F(TextureGLTest, CubeMapFacesShowTheirColours)
{
    const unsigned char colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                         {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    // Same order as the GL face targets, which are consecutive from positive x to negative z, so
    // index f serves for suffix, colour and target alike.
    const char* suffixes[6] = {"_r", "_l", "_u", "_d", "_f", "_b"};
    for (int f = 0; f < 6; ++f)
        file(std::string("sky") + suffixes[f] + ".ppm", solidPpm(8, 8, colours[f][0], colours[f][1], colours[f][2]));
    bool hit = false;
    VgTexture* cube = VgTextureCacheGet(VgTextureKey(scratch.path("sky.ppm").c_str()), VgTextureTypeCube, &hit);
    ASSERT_NE(nullptr, cube) << (vtMessages.top() ? vtMessages.top()->text().c_str() : "");
    cube->uploadAll();
    glBindTexture(GL_TEXTURE_CUBE_MAP, GLuint(cube->glName));
    for (int f = 0; f < 6; ++f) {
        std::vector<unsigned char> face(8 * 8 * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_RGBA, GL_UNSIGNED_BYTE, face.data());
        // The first texel is enough, because each face has a single colour.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(colours[f][k], face[size_t(k)]) << "face " << f;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

    // A missing face fails the load with the readability error.
    ASSERT_EQ(0, unlink(scratch.path("sky_u.ppm").c_str()));
    // Without this the complete cube loaded above could be served from the cache and the missing
    // face would go unnoticed.
    VgTextureCacheClear();
    EXPECT_EQ(nullptr, VgTextureCacheGet(VgTextureKey(scratch.path("sky.ppm").c_str()), VgTextureTypeCube, &hit));
    EXPECT_TRUE(vtMessages.topIsError());
    vtMessages.clear();

    // Faces of different sizes are refused instead of over-read.
    file("sky_u.ppm", solidPpm(4, 4, 0, 0, 255));
    EXPECT_EQ(nullptr, VgTextureCacheGet(VgTextureKey(scratch.path("sky.ppm").c_str()), VgTextureTypeCube, &hit));
    EXPECT_STREQ(("Unable to read texture '" + scratch.path("sky.ppm") + "'.").c_str(),
                 vtMessages.top()->text().c_str());
}
