// An off-screen OpenGL context for the tests of the drawing code: EGL on
// Mesa's surfaceless platform (software rendering, no display, no window
// system), desktop OpenGL in its compatibility profile, drawing into a
// pbuffer with colour, alpha, depth and stencil.
//
// A test that needs a context and cannot get one fails with the reason:
//     fenwix_test::GLContext gl;
//     FENWIX_REQUIRE_GL(gl, 64, 64);
#ifndef FENWIX_TESTING_GLCONTEXT_H
#define FENWIX_TESTING_GLCONTEXT_H

#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace fenwix_test {

class GLContext {
public:
    GLContext() = default;
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;
    ~GLContext() { destroy(); }

    // Makes the context current with a width x height pbuffer; false with
    // reason() set when any step fails.
    bool create(int width, int height)
    {
        destroy();
        if (!openDisplay()) return false;
        if (!eglBindAPI(EGL_OPENGL_API)) return fail("eglBindAPI(EGL_OPENGL_API) failed");
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                           EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                           EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                           EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24,
                                           EGL_STENCIL_SIZE, 8, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint found = 0;
        if (!eglChooseConfig(display, configAttributes, &config, 1, &found) || found < 1)
            return fail("no EGL configuration with RGBA8, depth 24, stencil 8 and pbuffers");
        const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
        if (surface == EGL_NO_SURFACE) return fail("eglCreatePbufferSurface failed");
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        if (context == EGL_NO_CONTEXT) return fail("eglCreateContext failed");
        if (!eglMakeCurrent(display, surface, surface, context))
            return fail("eglMakeCurrent failed");
        return true;
    }

    // Releases the context and its surface. The display stays initialised
    // for the process: terminating it unloads the driver, whose remaining
    // allocations would then show up as leaks of an unknown module.
    void destroy()
    {
        if (display == EGL_NO_DISPLAY) return;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        context = EGL_NO_CONTEXT;
        surface = EGL_NO_SURFACE;
        eglReleaseThread();
    }

    bool isCurrent() const { return context != EGL_NO_CONTEXT && eglGetCurrentContext() == context; }
    const std::string& reason() const { return why; }

private:
    bool openDisplay()
    {
        if (display != EGL_NO_DISPLAY) return true;
        // The software rasteriser starts a thread per core in every test
        // program; the tests draw tiny buffers, and run many programs at once.
        setenv("LP_NUM_THREADS", "2", 0);
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!clientExtensions ||
            std::string(clientExtensions).find("EGL_MESA_platform_surfaceless") == std::string::npos)
            return fail("EGL lacks EGL_MESA_platform_surfaceless (is Mesa's libegl-mesa0 installed?)");
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) return fail("eglGetPlatformDisplayEXT is missing");
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY) return fail("no surfaceless EGL display");
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor))
            return fail("eglInitialize failed (is Mesa's libgl1-mesa-dri installed?)");
        display = d;
        return true;
    }

    bool fail(const std::string& text)
    {
        char code[32];
        std::snprintf(code, sizeof(code), " (EGL error 0x%x)", unsigned(eglGetError()));
        why = text + code;
        destroy();
        return false;
    }

    static inline EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    std::string why;
};

} // namespace fenwix_test

// Mesa's software driver keeps allocations past the destruction of its
// contexts; they are the driver's, not ours.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libEGL_mesa.so\n";
}

// Fails (never skips) the current test when no context can be made.
#define FENWIX_REQUIRE_GL(context, width, height)                                          \
    ASSERT_TRUE((context).create((width), (height)))                                        \
        << "no off-screen OpenGL context: " << (context).reason()

#endif
