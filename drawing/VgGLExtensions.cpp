/*
 * Answers what the current OpenGL context supports beyond the base calls and forwards multitexture
 * calls through entry points looked up at run time. Extension questions search GL's extension
 * string. The feature queries then resolve the entry points they need and keep the outcome in the
 * shared cache, but only once a context has supplied a list. The multitexture calls and the
 * pointer getters work from that cache, so a feature query has to come first, except for
 * VgSelectTextureUnit, which makes its own. Installing a resolver or resetting clears the answers,
 * while the opened library is kept.
 */
#include "drawing/VgGLExtensions.h"

#include <GL/gl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#ifndef GL_MAX_TEXTURE_UNITS_ARB
#define GL_MAX_TEXTURE_UNITS_ARB 0x84E2
#endif
#ifndef GL_TEXTURE0_ARB
#define GL_TEXTURE0_ARB 0x84C0
#endif

namespace {

typedef VgGLProc (*GetProcAddressFn)(const GLubyte* name);
// Entry points are stored as the generic VgGLProc and must be cast back to their real signature
// before the call.
typedef void (*ActiveTextureFn)(GLenum unit);
typedef void (*MultiTexCoord2fFn)(GLenum unit, GLfloat s, GLfloat t);

// Until known is set, answer is provisional and the next query asks GL again.
struct Known {
    bool known = false;
    bool answer = false;
};

struct ExtensionCache {
    bool libraryTried = false;
    GetProcAddressFn getProcAddress = nullptr;
    VgGLProcResolver resolver = nullptr;
    Known multitexture;
    VgMultitextureProcs procs = {nullptr, nullptr, nullptr, nullptr, nullptr};
    Known cubeMap;
    Known stencilTwoSide;
    VgGLProc activeStencilFace = nullptr;
    int textureUnits = 0;
    // -1 means not yet asked, 0 no multitexture, 1 usable.
    int unitSelectorAnswer = -1;
};

ExtensionCache cache;

VgGLProc resolve(const char* name)
{
    return cache.resolver ? cache.resolver(name) : VgGetGLProcAddress(name);
}

// The extension list, or null while no context is current.
const char* extensionList()
{
    return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

// Leaves the resolver and the library lookup in place, since neither depends on a context.
void forgetAnswers()
{
    cache.multitexture = Known();
    cache.procs = VgMultitextureProcs{nullptr, nullptr, nullptr, nullptr, nullptr};
    cache.cubeMap = Known();
    cache.stencilTwoSide = Known();
    cache.activeStencilFace = nullptr;
    cache.textureUnits = 0;
    cache.unitSelectorAnswer = -1;
}

// Records only whether the name is listed. Setting known is left to the caller, which may still
// have to turn the answer down when an entry point is missing. With no context the slot is
// untouched.
bool listedExtension(Known& slot, const char* name, bool* haveContext)
{
    const char* list = extensionList();
    *haveContext = list != nullptr;
    if (!list) return false;
    slot.answer = VgExtensionListHas(name, list) != 0;
    return slot.answer;
}

} // namespace

int VgExtensionListHas(const char* name, const char* list)
{
    if (!name || !list) return 0;
    size_t n = std::strlen(name);
    const char* p = list;
    while (*p) {
        const char* end = std::strchr(p, ' ');
        size_t len = end ? size_t(end - p) : std::strlen(p);
        // Comparing lengths first stops a prefix from matching: "GL_EXT_texture" (14 characters)
        // is not found in "GL_EXT_texture3D" (16). The n > 0 test keeps an empty name from
        // matching the empty word between two blanks.
        if (len == n && n > 0 && strncasecmp(p, name, n) == 0) return 1;
        if (!end) break;
        p = end + 1;
    }
    return 0;
}

bool VgIsGLExtensionSupported(const char* name)
{
    return VgExtensionListHas(name, extensionList()) != 0;
}

void VgParseGLVersion(const char* text, int* major, int* minor, int* release)
{
    int parts[3] = {0, 0, 0};
    if (text) {
        const char* end = std::strchr(text, ' ');
        size_t length = end ? size_t(end - text) : std::strlen(text);
        const char* p = text;
        const char* stop = text + length;
        // The search for points ends at the first blank, so "2.1 Mesa 20.0" gives 2, 1, 0: the
        // second piece finds no point before the blank, strtol reads 1 from "1 Mesa 20.0", and the
        // loop ends with release still 0.
        for (int i = 0; i < 3 && p < stop; ++i) {
            const char* dot = static_cast<const char*>(std::memchr(p, '.', size_t(stop - p)));
            // A piece reaches to the next point, or to the end of the text:
            // strtol then stops at the blank.
            size_t pieceLength = dot ? size_t(dot - p) : std::strlen(p);
            char buffer[255];
            if (pieceLength > sizeof(buffer) - 1) pieceLength = sizeof(buffer) - 1;
            std::memcpy(buffer, p, pieceLength);
            buffer[pieceLength] = '\0';
            parts[i] = int(std::strtol(buffer, nullptr, 10));
            if (!dot) break;
            p = dot + 1;
        }
    }
    *major = parts[0];
    *minor = parts[1];
    *release = parts[2];
}

void VgGetGLVersion(int* major, int* minor, int* release)
{
    VgParseGLVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)), major, minor, release);
}

VgGLProc VgGetGLProcAddress(const char* name)
{
    if (!cache.libraryTried) {
        // Set before the attempt, so a failed open is neither retried nor reported again; later
        // calls return null at the getProcAddress test below.
        cache.libraryTried = true;
        void* library = dlopen("libGL.so.1", RTLD_NOW);
        if (!library) {
            const char* why = dlerror();
            // Printed on stderr once, as the extension loader always has; the
            // lookups then answer null.
            std::fprintf(stderr, "ERROR: %s\n", why ? why : "");
            return nullptr;
        }
        // The library stays open for the process: the pointers live in it.
        cache.getProcAddress =
            reinterpret_cast<GetProcAddressFn>(dlsym(library, "glXGetProcAddressARB"));
    }
    if (!cache.getProcAddress || !name) return nullptr;
    return cache.getProcAddress(reinterpret_cast<const GLubyte*>(name));
}

void VgSetGLProcResolver(VgGLProcResolver resolver)
{
    cache.resolver = resolver;
    forgetAnswers();
}

void VgResetGLExtensions() { forgetAnswers(); }

bool VgHasMultitexture()
{
    if (cache.multitexture.known) return cache.multitexture.answer;
    bool haveContext = false;
    bool listed = listedExtension(cache.multitexture, "GL_ARB_multitexture", &haveContext);
    // Returns before known is set, so a question asked too early does not fix the answer at false.
    if (!haveContext) return false;
    bool all = false;
    if (listed) {
        const char* names[5] = {"glActiveTextureARB", "glMultiTexCoord1fARB", "glMultiTexCoord2fARB",
                                "glMultiTexCoord3fARB", "glMultiTexCoord4fARB"};
        VgGLProc* slots[5] = {&cache.procs.activeTexture, &cache.procs.multiTexCoord1f,
                              &cache.procs.multiTexCoord2f, &cache.procs.multiTexCoord3f,
                              &cache.procs.multiTexCoord4f};
        all = true;
        // Stops at the first name that does not resolve. The answer is true only with all five
        // pointers, yet those found earlier stay in the cache even when it is false.
        for (int i = 0; i < 5 && all; ++i) {
            *slots[i] = resolve(names[i]);
            all = *slots[i] != nullptr;
        }
    }
    cache.multitexture.answer = all;
    cache.multitexture.known = true;
    return all;
}

int VgGetMaxTextureUnits()
{
    // 0 stands for not yet asked; a real answer is at least 1.
    if (cache.textureUnits != 0) return cache.textureUnits;
    if (!VgHasMultitexture()) {
        // Without a context the answer is not final.
        if (cache.multitexture.known) cache.textureUnits = 1;
        return 1;
    }
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    cache.textureUnits = units;
    return units;
}

void VgSelectTextureUnit(int unit)
{
    if (cache.unitSelectorAnswer < 0) {
        bool answer = VgHasMultitexture();
        // Without a context the selector stays at -1, so a later call asks again.
        if (!cache.multitexture.known) return;
        cache.unitSelectorAnswer = answer ? 1 : 0;
    }
    if (cache.unitSelectorAnswer == 0 || unit < 0 || unit > 4) return;
    // Unit enumerants are consecutive: unit 3 becomes 0x84C0 + 3 = 0x84C3.
    reinterpret_cast<ActiveTextureFn>(cache.procs.activeTexture)(GLenum(GL_TEXTURE0_ARB + unit));
}

// Makes no query of its own: it does nothing until VgHasMultitexture, directly or through another
// call, has resolved the pointer.
void VgMultiTexCoord2(int unit, float s, float t)
{
    if (unit < 0 || unit > 4 || !cache.procs.multiTexCoord2f) return;
    reinterpret_cast<MultiTexCoord2fFn>(cache.procs.multiTexCoord2f)(GLenum(GL_TEXTURE0_ARB + unit),
                                                                     s, t);
}

bool VgHasGLFeature(int feature)
{
    bool haveContext = false;
    switch (feature) {
    case VgFeatureCubeMap:
        if (cache.cubeMap.known) return cache.cubeMap.answer;
        listedExtension(cache.cubeMap, "GL_ARB_texture_cube_map", &haveContext);
        // The answer becomes final only if a context supplied the list.
        cache.cubeMap.known = haveContext;
        return cache.cubeMap.answer && haveContext;
    case VgFeatureMultitexture:
        return VgHasMultitexture();
    case VgFeatureStencilTwoSide:
        if (cache.stencilTwoSide.known) return cache.stencilTwoSide.answer;
        if (listedExtension(cache.stencilTwoSide, "GL_EXT_stencil_two_side", &haveContext)) {
            cache.activeStencilFace = resolve("glActiveStencilFaceEXT");
            // Being listed is not enough: without the entry point the feature counts as missing.
            cache.stencilTwoSide.answer = cache.activeStencilFace != nullptr;
        }
        cache.stencilTwoSide.known = haveContext;
        return cache.stencilTwoSide.answer && haveContext;
    default:
        return false;
    }
}

VgMultitextureProcs VgGetMultitextureProcs() { return cache.procs; }

// Null until VgHasGLFeature has been asked for VgFeatureStencilTwoSide and said yes.
VgGLProc VgGetActiveStencilFaceProc()
{
    return cache.stencilTwoSide.answer ? cache.activeStencilFace : nullptr;
}

// These three are not cached; each call searches the current context's list afresh.
bool VgHasExtSwapControl() { return VgIsGLExtensionSupported("GLX_EXT_swap_control"); }
bool VgHasSgiSwapControl() { return VgIsGLExtensionSupported("GLX_SGI_swap_control"); }
bool VgHasMesaSwapControl() { return VgIsGLExtensionSupported("GLX_MESA_swap_control"); }
