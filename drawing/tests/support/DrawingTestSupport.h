// Helpers of the drawing tests: a fixture with a fresh off-screen context,
// feedback-mode capture of what a drawing call sends to GL, and pixel reads.
#ifndef FENWIX_DRAWING_TESTS_DRAWINGTESTSUPPORT_H
#define FENWIX_DRAWING_TESTS_DRAWINGTESTSUPPORT_H

#include "testing/GLContext.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace drawing_test {

// A fresh 64 x 64 context per test (or the size a test asks for), with a
// pixel-exact projection and nothing pending.
class GLTest : public ::testing::Test {
protected:
    void makeContext(int width, int height)
    {
        FENWIX_REQUIRE_GL(gl, width, height);
        glViewport(0, 0, width, height);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void SetUp() override { makeContext(64, 64); }

    fenwix_test::GLContext gl;
};

// One primitive captured in feedback mode: window coordinates of its
// vertices.
struct Primitive {
    GLenum kind; // GL_POLYGON_TOKEN, GL_LINE_TOKEN (resets too), GL_POINT_TOKEN
    std::vector<std::array<float, 3>> vertices;
};

inline std::vector<Primitive> captureFeedback(const std::function<void()>& draw)
{
    std::vector<GLfloat> buffer(1 << 16);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    GLint used = glRenderMode(GL_RENDER);
    std::vector<Primitive> result;
    for (GLint i = 0; i < used;) {
        GLenum token = GLenum(buffer[size_t(i++)]);
        int count = 0;
        Primitive p;
        if (token == GL_POLYGON_TOKEN) {
            p.kind = GL_POLYGON_TOKEN;
            count = int(buffer[size_t(i++)]);
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            p.kind = GL_LINE_TOKEN;
            count = 2;
        } else if (token == GL_POINT_TOKEN) {
            p.kind = GL_POINT_TOKEN;
            count = 1;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            ++i;
            continue;
        } else {
            i += 3; // bitmap and pixel tokens carry one vertex
            continue;
        }
        for (int k = 0; k < count && i + 2 < used; ++k, i += 3)
            p.vertices.push_back({buffer[size_t(i)], buffer[size_t(i + 1)], buffer[size_t(i + 2)]});
        result.push_back(p);
    }
    return result;
}

inline int countKind(const std::vector<Primitive>& prims, GLenum kind)
{
    int n = 0;
    for (const Primitive& p : prims) n += p.kind == kind;
    return n;
}

// The RGBA bytes of one frame-buffer pixel.
inline std::array<int, 4> readPixel(int x, int y)
{
    GLubyte p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

} // namespace drawing_test

#endif
