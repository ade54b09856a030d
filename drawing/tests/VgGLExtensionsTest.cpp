/*
 * Checks extension lookup, version parsing and the loading of the multitexture entry points. The
 * first two work on plain strings and are tested from tables without a GL context. The others
 * concern answers that are cached between calls, so these tests start by resetting the cache or
 * installing a resolver of their own.
 */
#include "drawing/VgGLExtensions.h"

#include "support/DrawingTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using drawing_test::GLTest;

// A prefix such as GL_ARB_multi or a tail such as ARB_texture_cube_map must not match. An empty
// name matches nothing, even though the double blank in the list could pass for an empty word.
TEST(VgGLExtensions, ListMatchesWholeWordsIgnoringCase)
{
    const char* list = "GL_ARB_multitexture  GL_EXT_abgr GL_ARB_texture_cube_map";
    struct Case {
        const char* name;
        const char* list;
        int expected;
    } cases[] = {
        {"GL_ARB_multitexture", list, 1},
        {"gl_arb_MULTITEXTURE", list, 1},
        {"GL_ARB_multi", list, 0},
        {"GL_EXT_abgr", list, 1}, // after a double blank
        {"GL_ARB_texture_cube_map", list, 1},
        {"GL_ARB_texture_cube", list, 0},
        {"ARB_texture_cube_map", list, 0},
        {"GL_EXT_abgr", nullptr, 0},
        {"", list, 0},
        {"GL_X", "GL_X", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, VgExtensionListHas(c.name, c.list)) << c.name;
}

// Parsing stops at the first blank, so "2.1 7.0" gives release 0, and a fourth number is ignored.
// Null, empty text and absent parts give 0.
TEST(VgGLExtensions, VersionParsing)
{
    struct Case {
        const char* text;
        int major, minor, release;
    } cases[] = {
        {"1.5.2 x", 1, 5, 2},      {"4.6", 4, 6, 0},   {"2.1 7.0", 2, 1, 0},
        {nullptr, 0, 0, 0},        {"", 0, 0, 0},      {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5, 0},
        {"3.3.0.9", 3, 3, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 separates a result that was not written from a parsed 0.
        int a = -1, b = -1, r = -1;
        VgParseGLVersion(c.text, &a, &b, &r);
        EXPECT_EQ(c.major, a) << (c.text ? c.text : "(null)");
        EXPECT_EQ(c.minor, b) << (c.text ? c.text : "(null)");
        EXPECT_EQ(c.release, r) << (c.text ? c.text : "(null)");
    }
    // A piece longer than the copy buffer is cut, not overrun.
    std::string huge = "1." + std::string(600, '7');
    int a, b, r;
    VgParseGLVersion(huge.c_str(), &a, &b, &r);
    // Only the major number is compared, since 600 sevens fit in no int.
    EXPECT_EQ(1, a);
}

// The context is created halfway, with no second reset. If the first negative answers were cached,
// the same questions would still fail afterwards.
TEST(VgGLExtensions, QuestionsWithoutContextAreNotCached)
{
    VgResetGLExtensions();
    EXPECT_FALSE(VgHasMultitexture());
    EXPECT_FALSE(VgHasGLFeature(VgFeatureCubeMap));
    EXPECT_EQ(1, VgGetMaxTextureUnits());
    fenwix_test::GLContext gl;
    FENWIX_REQUIRE_GL(gl, 16, 16);
    EXPECT_TRUE(VgHasMultitexture());
    EXPECT_TRUE(VgHasGLFeature(VgFeatureCubeMap));
    EXPECT_GE(VgGetMaxTextureUnits(), 4);
}

namespace {
int resolverCalls = 0;
void fakeProc() {}
VgGLProc resolverWithoutTexCoord3(const char* name)
{
    ++resolverCalls;
    // One name fails, and the others get a non-null pointer that is good for comparing only.
    return std::strcmp(name, "glMultiTexCoord3fARB") == 0 ? nullptr : fakeProc;
}
} // namespace

TEST_F(GLTest, MultitextureNeedsAllFiveEntryPoints)
{
    resolverCalls = 0;
    VgSetGLProcResolver(resolverWithoutTexCoord3);
    EXPECT_FALSE(VgHasMultitexture());
    EXPECT_EQ(4, resolverCalls); // stopped at the first missing one
    // The entry points are fetched in order, so the fourth coordinate function stays null because
    // it was not asked for. One gap disables the feature as a whole and leaves one texture unit.
    VgMultitextureProcs procs = VgGetMultitextureProcs();
    EXPECT_NE(nullptr, procs.activeTexture);
    EXPECT_NE(nullptr, procs.multiTexCoord1f);
    EXPECT_NE(nullptr, procs.multiTexCoord2f);
    EXPECT_EQ(nullptr, procs.multiTexCoord3f);
    EXPECT_EQ(nullptr, procs.multiTexCoord4f);
    EXPECT_EQ(1, VgGetMaxTextureUnits());
    EXPECT_FALSE(VgHasGLFeature(VgFeatureMultitexture));
    VgSelectTextureUnit(2); // the fake pointer is never called
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(GL_TEXTURE0, active);
    // Null ends the use of the fake resolver; otherwise later tests would be handed pointers to
    // fakeProc().
    VgSetGLProcResolver(nullptr);
}

TEST_F(GLTest, LlvmpipeAnswers)
{
    VgResetGLExtensions();
    EXPECT_NE(nullptr, VgGetGLProcAddress("glActiveTextureARB"));
    EXPECT_TRUE(VgHasMultitexture());
    EXPECT_EQ(8, VgGetMaxTextureUnits());
    EXPECT_TRUE(VgHasGLFeature(VgFeatureCubeMap));
    EXPECT_FALSE(VgHasGLFeature(7));
    EXPECT_TRUE(VgIsGLExtensionSupported("GL_EXT_abgr"));

    VgSelectTextureUnit(3);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(GLint(GL_TEXTURE0 + 3), active);
    VgSelectTextureUnit(5);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Unit 5 lies within the eight units reported above, yet the request is ignored and unit 3
    // stays active.
    EXPECT_EQ(GLint(GL_TEXTURE0 + 3), active);
    VgSelectTextureUnit(0);

    int major = 0, minor = 0, release = 0;
    VgGetGLVersion(&major, &minor, &release);
    EXPECT_GE(major, 2);
}
