/*
 * Wraps fixed-function OpenGL behind small integer codes and keeps one state record beside it.
 * Codes pass through lookup tables, and most calls then go straight to GL. The matrix mode, push
 * counts, raster position and colour override are mirrored here, so code that changes the matrix
 * mode or stack directly in GL puts the record out of step. Modelview pushes beyond a fixed count
 * continue on a linked list in memory, and push and pop pick the stack by the same test.
 */
#include "drawing/VgGL.h"

#include "toolkit/VtArray.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// One matrix saved beyond GL's own modelview stack.
struct SoftwareNode {
    float matrix[16];
    SoftwareNode* below;
};

// One record for the whole process, not one for each GL context.
struct LayerState {
    int insideBegin = 0;
    unsigned int matrixMode = VgModelViewMode;
    // Indexed by matrix mode; the modelview count includes the matrices held on the software list.
    uint16_t pushCounts[3] = {0, 0, 0};
    // Points to a separately allocated head pointer, made at the first software push and kept from
    // then on even when the list is empty.
    SoftwareNode** softwareHead = nullptr;
    uint32_t overrideMask = 0;
    uint32_t overrideBits = 0;
    float raster[3] = {0.0f, 0.0f, 0.0f};
    VgTextHooks hooks = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    int intSetting = 0;
    float floatSetting = 1.0f;
};

LayerState state;

// The position of an entry is the code callers pass, so reordering these tables changes the
// meaning of every code. The range checks in VgSetBlendFunc and VgSetDepthFunc repeat the table
// sizes and must change with them.
const GLenum matrixModes[3] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE};
const GLenum polygonModes[3] = {GL_POINT, GL_LINE, GL_FILL};
const GLenum blendFactors[12] = {GL_ZERO,
                                 GL_ONE,
                                 GL_DST_COLOR,
                                 GL_SRC_COLOR,
                                 GL_ONE_MINUS_DST_COLOR,
                                 GL_ONE_MINUS_SRC_COLOR,
                                 GL_SRC_ALPHA,
                                 GL_ONE_MINUS_SRC_ALPHA,
                                 GL_DST_ALPHA,
                                 GL_ONE_MINUS_DST_ALPHA,
                                 GL_SRC_ALPHA_SATURATE,
                                 GL_CONSTANT_COLOR};
const GLenum depthFuncs[8] = {GL_NEVER,  GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                              GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};

// Answers 0 for a code outside the table. That can stand for failure in the matrix, polygon and
// depth tables, where no entry is 0.
template <size_t N>
unsigned int tableEntry(const GLenum (&table)[N], int code)
{
    return code >= 0 && code < int(N) ? table[code] : 0u;
}

void* allocateOrDie(size_t bytes)
{
    void* p = std::malloc(bytes);
    if (!p) VtArrayAllocationFailed(1, bytes);
    return p;
}

// Saves a copy of the current matrix and leaves GL's own unchanged, just as glPushMatrix does.
// Only the modelview mode gets here.
void pushSoftwareMatrix()
{
    if (!state.softwareHead) {
        state.softwareHead = static_cast<SoftwareNode**>(allocateOrDie(sizeof(SoftwareNode*)));
        *state.softwareHead = nullptr;
    }
    SoftwareNode* node = static_cast<SoftwareNode*>(allocateOrDie(sizeof(SoftwareNode)));
    VgGetMatrix(node->matrix);
    node->below = *state.softwareHead;
    *state.softwareHead = node;
}

void popSoftwareMatrix()
{
    SoftwareNode* node = state.softwareHead ? *state.softwareHead : nullptr;
    if (!node) return;
    // Loads into whichever matrix GL has selected, so GL's mode must be modelview, as the recorded
    // mode says.
    glLoadMatrixf(node->matrix);
    *state.softwareHead = node->below;
    std::free(node);
}

// VgPushMatrix asks with the count after its increment and VgPopMatrix with the count before its
// decrement, so the nth push and the pop that undoes it choose the same stack. Projection and
// texture matrices always use GL's stack.
bool usesHardwareStack(unsigned int mode, uint16_t count)
{
    return mode != VgModelViewMode || count <= VgHardwareModelViewPushes;
}

void setEnabled(GLenum cap, bool on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

} // namespace

unsigned int VgMatrixModeEnum(int code) { return tableEntry(matrixModes, code); }
unsigned int VgPolygonModeEnum(int code) { return tableEntry(polygonModes, code); }
// GL_ZERO is itself 0: callers of this one test the code's range first.
unsigned int VgBlendFactorEnum(int code) { return tableEntry(blendFactors, code); }
unsigned int VgDepthFuncEnum(int code) { return tableEntry(depthFuncs, code); }
// The GL light names are consecutive, so code 3 becomes GL_LIGHT3; codes outside 0 to 7 give 0.
unsigned int VgLightEnum(int code) { return code >= 0 && code < 8 ? GL_LIGHT0 + code : 0u; }

// ---- matrices --------------------------------------------------------------

uint16_t VgPushMatrix()
{
    unsigned int mode = state.matrixMode;
    // A full counter would wrap to 0 and lose track of the stack, so at 65535 nothing is pushed
    // and the count stays.
    if (state.pushCounts[mode] == UINT16_MAX) return UINT16_MAX;
    uint16_t count = ++state.pushCounts[mode];
    if (usesHardwareStack(mode, count))
        glPushMatrix();
    else
        pushSoftwareMatrix();
    // The new push count of the current mode, not GL's stack depth.
    return count;
}

// The argument is ignored: the matrix popped is that of the recorded mode.
void VgPopMatrix(int)
{
    unsigned int mode = state.matrixMode;
    uint16_t count = state.pushCounts[mode];
    // More pops than pushes: nothing to restore.
    if (count == 0) return;
    if (usesHardwareStack(mode, count))
        glPopMatrix();
    else
        popSoftwareMatrix();
    state.pushCounts[mode] = uint16_t(count - 1);
}

// Uses the recorded mode to choose the matrix, which saves asking GL for its mode first.
void VgGetMatrix(float out[16])
{
    GLenum which = state.matrixMode == VgProjectionMode ? GL_PROJECTION_MATRIX
                   : state.matrixMode == VgTextureMode  ? GL_TEXTURE_MATRIX
                                                        : GL_MODELVIEW_MATRIX;
    glGetFloatv(which, out);
}

void VgSetMatrixMode(int code)
{
    unsigned int e = VgMatrixModeEnum(code);
    // An unknown code changes neither GL nor the record, so the two stay in step.
    if (!e) return;
    glMatrixMode(e);
    state.matrixMode = unsigned(code);
}

int VgGetMatrixMode() { return int(state.matrixMode); }

// Reports GL's own depth, which is 1 when nothing has been pushed and does not include matrices on
// the software list; VgGetPushCount does include them. An invalid code ends the program.
int VgGetMatrixStackDepth(int code)
{
    static const GLenum depths[3] = {GL_MODELVIEW_STACK_DEPTH, GL_PROJECTION_STACK_DEPTH,
                                     GL_TEXTURE_STACK_DEPTH};
    if (code < 0 || code > 2) {
        std::fputs("Invalid mode.\n", stderr);
        std::abort();
    }
    GLint depth = 0;
    glGetIntegerv(depths[code], &depth);
    return depth;
}

uint16_t VgGetPushCount(int code) { return code >= 0 && code < 3 ? state.pushCounts[code] : 0; }

// The 16 floats are passed as they lie in memory. The translation in row 3 fills elements 12 to
// 14, where GL expects it, so no transpose is needed.
void VgMultMatrix(const VtCoordSystem& m) { glMultMatrixf(&m.m[0][0]); }
void VgLoadMatrix(const VtCoordSystem& m) { glLoadMatrixf(&m.m[0][0]); }
void VgLoadIdentity() { glLoadIdentity(); }
void VgTranslate(float x, float y, float z) { glTranslatef(x, y, z); }
void VgScale(float x, float y, float z) { glScalef(x, y, z); }
// Angles come in radians and GL wants degrees, hence the factor 180 / pi: 1.5708 becomes about 90.
void VgRotateX(float angle) { glRotatef(angle * 57.295776f, 1.0f, 0.0f, 0.0f); }
void VgRotateY(float angle) { glRotatef(angle * 57.295776f, 0.0f, 1.0f, 0.0f); }
void VgRotateZ(float angle) { glRotatef(angle * 57.295776f, 0.0f, 0.0f, 1.0f); }

void VgSetFrustum(float left, float right, float bottom, float top, float nearZ, float farZ)
{
    glFrustum(left, right, bottom, top, nearZ, farZ);
}

void VgSetOrtho(float left, float right, float bottom, float top, float nearZ, float farZ)
{
    glOrtho(left, right, bottom, top, nearZ, farZ);
}

// Replaces the projection rather than multiplying onto it, so a caller who wants the old one back
// must push it first. Always ends in modelview mode, whichever mode was set before, and updates
// the record along with GL.
void VgSetOrtho2D(float left, float right, float bottom, float top)
{
    glMatrixMode(GL_PROJECTION);
    state.matrixMode = VgProjectionMode;
    glLoadIdentity();
    gluOrtho2D(left, right, bottom, top);
    glMatrixMode(GL_MODELVIEW);
    state.matrixMode = VgModelViewMode;
}

// Multiplies onto the current matrix instead of replacing it. The roll is in degrees, unlike the
// radians of VgRotateX and its siblings, and is applied to points after the look-at transform. The
// up direction is fixed at +y.
void VgLookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ,
              float roll)
{
    glRotatef(-roll, 0.0f, 0.0f, 1.0f);
    gluLookAt(eyeX, eyeY, eyeZ, centreX, centreY, centreZ, 0.0, 1.0, 0.0);
}

// Builds in memory the transform that VgLookAt applies through GL, without touching any GL state.
void VgLookAtMatrix(VtCoordSystem& out, float eyeX, float eyeY, float eyeZ, float centreX,
                    float centreY, float centreZ, float roll)
{
    VtCoordSystem r(1.0f);
    VtCoordSystemSetRotationZ(r, -roll * 3.1415927f / 180.0f);

    VtPoint eye(eyeX, eyeY, eyeZ);
    VtPoint f(centreX - eyeX, centreY - eyeY, centreZ - eyeZ);
    f.normalize();
    // A view straight up or down makes this vector zero, so the line from eye to centre must not
    // be parallel to y.
    VtPoint s(-f.z, 0.0f, f.x); // f x (0, 1, 0)
    s.normalize();
    // Already of unit length, because s and f are perpendicular unit vectors.
    VtPoint u(s.y * f.z - s.z * f.y, s.z * f.x - s.x * f.z, s.x * f.y - s.y * f.x);

    VtCoordSystem l(1.0f);
    // Each pointer is indexed from 0 to 2, which relies on x, y and z lying next to each other in
    // VtPoint.
    const float* cols[3] = {&s.x, &u.x, &f.x};
    for (int i = 0; i < 3; ++i) {
        l.m[i][0] = cols[0][i];
        l.m[i][1] = cols[1][i];
        // Negated because a GL camera looks along -z. With the eye at (0, 0, 5) and the centre at
        // the origin, f is (0, 0, -1) and the upper 3 by 3 part is the identity.
        l.m[i][2] = -cols[2][i];
        l.m[i][3] = 0.0f;
    }
    // Moves the eye to the origin by projecting it on each axis. In the same example the z entry
    // is -5, so the centre lands 5 units in front of the camera.
    l.m[3][0] = -(s.x * eye.x + s.y * eye.y + s.z * eye.z);
    l.m[3][1] = -(u.x * eye.x + u.y * eye.y + u.z * eye.z);
    l.m[3][2] = f.x * eye.x + f.y * eye.y + f.z * eye.z;
    l.m[3][3] = 1.0f;
    // The look-at comes first and the roll second, matching the order in VgLookAt.
    VtCoordSystemMultiply(out, l, r);
}

// ---- primitives ------------------------------------------------------------

namespace {
// The flag lets VgIsInsideBegin answer without a GL query, since glGet calls are not allowed
// between glBegin and glEnd.
void beginPrimitive(GLenum kind)
{
    state.insideBegin = 1;
    glBegin(kind);
}
void endPrimitive()
{
    state.insideBegin = 0;
    glEnd();
}
} // namespace

void VgBeginPolygon() { beginPrimitive(GL_POLYGON); }
void VgBeginLineStrip() { beginPrimitive(GL_LINE_STRIP); }
void VgBeginLineLoop() { beginPrimitive(GL_LINE_LOOP); }
void VgBeginPoints() { beginPrimitive(GL_POINTS); }
void VgEndPolygon() { endPrimitive(); }
void VgEndLineStrip() { endPrimitive(); }
void VgEndLineLoop() { endPrimitive(); }
void VgEndPoints() { endPrimitive(); }
int VgIsInsideBegin() { return state.insideBegin; }

// Draws 32 segments, each step being pi / 16, so i = 8 is the top of the circle at 90 degrees. It
// calls glBegin itself, so VgIsInsideBegin does not change meanwhile.
void VgDrawCircle(float cx, float cy, float r)
{
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 32; ++i) {
        float a = float(i) * 3.1415927f * 0.0625f;
        double c = i == 0 ? 1.0 : std::cos(double(a));
        double s = i == 0 ? 0.0 : std::sin(double(a));
        glVertex2f(float(cx + r * c), float(cy + r * s));
    }
    glEnd();
}

void VgNormal3fv(const VtPoint& n) { glNormal3fv(n.xPtr()); }
void VgNormal3f(float x, float y, float z) { glNormal3f(x, y, z); }
void VgTexCoord2fv(const float st[2]) { glTexCoord2fv(st); }
void VgTexCoord2f(float s, float t) { glTexCoord2f(s, t); }
void VgVertex2iv(const int v[2]) { glVertex2iv(v); }
void VgVertex2fv(const float v[2]) { glVertex2fv(v); }
void VgVertex2f(float x, float y) { glVertex2f(x, y); }
void VgVertex3fv(const VtPoint& p) { glVertex3fv(p.xPtr()); }
void VgVertex3f(float x, float y, float z) { glVertex3f(x, y, z); }

// ---- colours ---------------------------------------------------------------

void VgSetColorOverride(uint32_t clearMask, uint32_t forceBits)
{
    // With both values 0, as at the start, colours pass through unchanged.
    state.overrideMask = clearMask;
    state.overrideBits = forceBits;
}

void VgGetColorOverride(uint32_t* clearMask, uint32_t* forceBits)
{
    if (clearMask) *clearMask = state.overrideMask;
    if (forceBits) *forceBits = state.overrideBits;
}

// Clears first and forces second, so forced bits win and apply even outside the mask. With mask
// 0x00FF0000 and bits 0x00800000, 0x11223344 becomes 0x11803344.
uint32_t VgApplyColorOverride(uint32_t color)
{
    return (color & ~state.overrideMask) | state.overrideBits;
}

void VgSetColor(uint32_t color, int alpha)
{
    // Red is the lowest byte and alpha the highest: colour 0x0000FF with alpha 128 gives
    // 0x800000FF. The alpha is merged by OR, so the colour's own top byte should be 0. The
    // override comes afterwards and can therefore change alpha as well.
    uint32_t c = VgApplyColorOverride(color | (uint32_t(alpha) << 24));
    // With lighting on, GL would take the colour from the material instead. Lighting stays off
    // after the call.
    glDisable(GL_LIGHTING);
    glColor4ub(GLubyte(c & 0xFF), GLubyte((c >> 8) & 0xFF), GLubyte((c >> 16) & 0xFF),
               GLubyte(c >> 24));
}

void VgSetOpaqueColor(uint32_t color) { VgSetColor(color, 255); }

// Uses all four bytes, alpha included, and does not apply the colour override.
void VgSetClearColor(uint32_t color)
{
    glClearColor(float((color & 0xFF) / 255.0), float(((color >> 8) & 0xFF) / 255.0),
                 float(((color >> 16) & 0xFF) / 255.0), float((color >> 24) / 255.0));
}

void VgSetClearIndex(unsigned int index) { glClearIndex(float(index)); }
void VgSetColorIndex(int index) { glIndexi(index); }

// ---- frame buffer and state --------------------------------------------------

void VgSetBlendFunc(int source, int destination)
{
    // The range is tested here because VgBlendFactorEnum's 0 could mean either GL_ZERO or a bad
    // code. One bad factor leaves the whole blend state as it was.
    bool valid = source >= 0 && source < 12 && destination >= 0 && destination < 12;
    if (!valid) return;
    // One and zero together simply replace the destination, so blending is switched off for that
    // pair and on for all others.
    setEnabled(GL_BLEND, !(source == VgBlendOne && destination == VgBlendZero));
    glBlendFunc(blendFactors[source], blendFactors[destination]);
}

void VgSetViewport(int x0, int x1, int y0, int y1)
{
    // Bounds are inclusive, in the order x0, x1, y0, y1: 0 to 639 makes a width of 640. Reversed
    // bounds are ignored.
    if (x1 < x0 || y1 < y0) return;
    glViewport(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

void VgGetViewport(int* x0, int* x1, int* y0, int* y1)
{
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    *x0 = v[0];
    *x1 = v[0] + v[2] - 1;
    *y0 = v[1];
    *y1 = v[1] + v[3] - 1;
}

// Widens to 64 bits before subtracting, and adds 1 because the viewport bounds are inclusive.
void VgGetViewportSize(int64_t* width, int64_t* height)
{
    int x0, x1, y0, y1;
    VgGetViewport(&x0, &x1, &y0, &y1);
    *width = int64_t(x1) - x0 + 1;
    *height = int64_t(y1) - y0 + 1;
}

// The buffer must hold (x1 - x0 + 1) * (y1 - y0 + 1) floats; the rows arrive bottom first.
void VgReadDepthPixels(float* buffer, int x0, int x1, int y0, int y1)
{
    if (!buffer || x1 < x0 || y1 < y0) return;
    glReadPixels(x0, y0, x1 - x0 + 1, y1 - y0 + 1, GL_DEPTH_COMPONENT, GL_FLOAT, buffer);
}

void VgClearDepthBuffer() { glClear(GL_DEPTH_BUFFER_BIT); }
void VgClearColorBuffer() { glClear(GL_COLOR_BUFFER_BIT); }
void VgSetPixelZoom(float x, float y) { glPixelZoom(x, y); }

int VgGetStencilBits()
{
    GLint bits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    return bits;
}

void VgSetBackFaceCulling(bool on)
{
    if (on) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

void VgSetTwoSidedLighting(bool on) { glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, on ? 1 : 0); }
void VgSetDepthTest(bool on) { setEnabled(GL_DEPTH_TEST, on); }
void VgEnableDepthTest() { glEnable(GL_DEPTH_TEST); }
void VgDisableDepthTest() { glDisable(GL_DEPTH_TEST); }
void VgEnablePolygonOffsetFill() { glEnable(GL_POLYGON_OFFSET_FILL); }
void VgDisablePolygonOffsetFill() { glDisable(GL_POLYGON_OFFSET_FILL); }
void VgEnablePolygonOffsetLine() { glEnable(GL_POLYGON_OFFSET_LINE); }
void VgDisablePolygonOffsetLine() { glDisable(GL_POLYGON_OFFSET_LINE); }
void VgEnableLineStipple() { glEnable(GL_LINE_STIPPLE); }
void VgDisableLineStipple() { glDisable(GL_LINE_STIPPLE); }
void VgSetPolygonOffset(float factor, float units) { glPolygonOffset(factor, units); }
void VgSetLineStipple(int factor, int pattern) { glLineStipple(factor, GLushort(pattern & 0xFFFF)); }
void VgSetLineWidth(int width) { glLineWidth(float(width)); }

int VgGetLineWidth()
{
    GLfloat width = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    // Drops the fraction, so a width of 1.5 is reported as 1.
    return int(width);
}

void VgSetFlatShading(bool flat) { glShadeModel(flat ? GL_FLAT : GL_SMOOTH); }

void VgSetPolygonMode(int code)
{
    unsigned int e = VgPolygonModeEnum(code);
    if (e) glPolygonMode(GL_FRONT_AND_BACK, e);
}

int VgGetPolygonMode()
{
    // GL writes two values here, the front and the back mode, so the array needs both places.
    // VgSetPolygonMode sets them alike, and the back one is read.
    GLint modes[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    if (modes[1] == GL_POINT) return VgPointMode;
    if (modes[1] == GL_LINE) return VgLineMode;
    return VgFillMode;
}

void VgSetDepthFunc(int code)
{
    if (code >= 0 && code < 8) glDepthFunc(depthFuncs[code]);
}

void VgSetDepthMask(bool on) { glDepthMask(on ? GL_TRUE : GL_FALSE); }

// The parameters run red, blue, green, while glColorMask takes red, green, blue; they are put in
// GL's order here.
void VgSetColorMask(bool red, bool blue, bool green, bool alpha)
{
    glColorMask(red, green, blue, alpha);
}

void VgEnableLight(int code)
{
    if (unsigned int e = VgLightEnum(code)) glEnable(e);
}

void VgDisableLight(int code)
{
    if (unsigned int e = VgLightEnum(code)) glDisable(e);
}

bool VgIsLightEnabled(int code)
{
    unsigned int e = VgLightEnum(code);
    // An invalid code counts as a light that is off.
    return e && glIsEnabled(e);
}

// ---- raster position ---------------------------------------------------------

void VgSetRasterPos3(float x, float y, float z)
{
    glRasterPos3f(x, y, z);
    // Keeps the position as given, because GL itself reports the raster position only in window
    // coordinates.
    state.raster[0] = x;
    state.raster[1] = y;
    state.raster[2] = z;
}

void VgSetRasterPos2(float x, float y)
{
    glRasterPos2f(x, y);
    state.raster[0] = x;
    state.raster[1] = y;
    // Stored as 0, the z that glRasterPos2f implies, so that no z of an earlier 3D position
    // remains.
    state.raster[2] = 0.0f;
}

void VgGetRasterPos(float* x, float* y, float* z)
{
    *x = state.raster[0];
    *y = state.raster[1];
    *z = state.raster[2];
}

// ---- errors and names ----------------------------------------------------------

bool VgReportGLErrors(const char* label)
{
    bool any = false;
    // A lost context can answer an error for ever; no real context holds
    // more than a handful of distinct flags.
    for (int guard = 0; guard < 64; ++guard) {
        // Each call returns one error flag and clears it, so the loop goes on until none is left.
        GLenum code = glGetError();
        if (code == GL_NO_ERROR) break;
        const GLubyte* text = gluErrorString(code);
        // The GL error check prints on stderr by design: it is a debugging
        // aid called between drawing steps, which report nothing themselves.
        std::fprintf(stderr, "%s: (%d) %s\n", label ? label : "", int(code),
                     text ? reinterpret_cast<const char*>(text) : "");
        any = true;
    }
    return any;
}

// Reading the error also clears it, so a later VgReportGLErrors will not print the one found here.
bool VgHasGLError() { return glGetError() != GL_NO_ERROR; }
void VgInitNames() { glInitNames(); }
void VgPushName(unsigned int name) { glPushName(name); }
void VgPopName() { glPopName(); }
void VgLoadName(unsigned int name) { glLoadName(name); }

// ---- text hooks and settings -----------------------------------------------------

void VgSetTextHooks(const VgTextHooks& hooks) { state.hooks = hooks; }

// Without a hook the text is silently dropped. The pointer is handed on untouched, so its meaning
// is a matter between the caller and the hook.
void VgDrawText(const void* text)
{
    if (state.hooks.drawText) state.hooks.drawText(text);
}

namespace {
// A hook that is not set answers 0, which a caller cannot tell from a hook that returns 0 itself.
intptr_t callHook(VgTextHookFn hook, intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    return hook ? hook(a, b, c, d) : 0;
}
} // namespace

intptr_t VgTextHook1(intptr_t a, intptr_t b, intptr_t c, intptr_t d) { return callHook(state.hooks.hook1, a, b, c, d); }
intptr_t VgTextHook2(intptr_t a, intptr_t b, intptr_t c, intptr_t d) { return callHook(state.hooks.hook2, a, b, c, d); }
intptr_t VgTextHook3(intptr_t a, intptr_t b, intptr_t c, intptr_t d) { return callHook(state.hooks.hook3, a, b, c, d); }
intptr_t VgTextHook4(intptr_t a, intptr_t b, intptr_t c, intptr_t d) { return callHook(state.hooks.hook4, a, b, c, d); }
intptr_t VgTextHook5(intptr_t a, intptr_t b, intptr_t c, intptr_t d) { return callHook(state.hooks.hook5, a, b, c, d); }

// These two settings are only stored and handed back; setting them makes no GL call.
void VgSetIntSetting(int value) { state.intSetting = value; }
int VgGetIntSetting() { return state.intSetting; }
void VgSetFloatSetting(float value) { state.floatSetting = value; }
float VgGetFloatSetting() { return state.floatSetting; }
