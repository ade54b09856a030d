// The OpenGL call layer: free functions through which the drawing layer and
// the drawable models issue their OpenGL 1.x calls. They take the library's
// small index codes and packed colours and keep a little state of their own
// that GL does not give back cheaply: the inside-begin flag, the matrix mode
// last chosen, per-mode push counters with a software modelview stack beyond
// 31 pushes, a colour override, the last raster position and text hooks.
//
// Everything acts on the context current on the calling thread; the layer
// never creates or selects one.
#ifndef FENWIX_DRAWING_VGGL_H
#define FENWIX_DRAWING_VGGL_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"

#include <cstdint>

// Matrix-mode codes.
enum { VgModelViewMode = 0, VgProjectionMode = 1, VgTextureMode = 2 };
// Polygon-mode codes.
enum { VgPointMode = 0, VgLineMode = 1, VgFillMode = 2 };
// Blend-factor codes.
enum {
    VgBlendZero = 0,
    VgBlendOne = 1,
    VgBlendDstColor = 2,
    VgBlendSrcColor = 3,
    VgBlendOneMinusDstColor = 4,
    VgBlendOneMinusSrcColor = 5,
    VgBlendSrcAlpha = 6,
    VgBlendOneMinusSrcAlpha = 7,
    VgBlendDstAlpha = 8,
    VgBlendOneMinusDstAlpha = 9,
    VgBlendSrcAlphaSaturate = 10,
    VgBlendConstantColor = 11
};
// Depth-function codes.
enum {
    VgDepthNever = 0,
    VgDepthLess = 1,
    VgDepthEqual = 2,
    VgDepthLequal = 3,
    VgDepthGreater = 4,
    VgDepthNotEqual = 5,
    VgDepthGequal = 6,
    VgDepthAlways = 7
};

// The number of unmatched modelview pushes kept on GL's own stack; every
// further one is saved in memory.
enum { VgHardwareModelViewPushes = 31 };

// Enumerant of a code, or 0 when the code lies outside its table. Codes
// outside the tables are refused by every call below without touching GL.
unsigned int VgMatrixModeEnum(int code);
unsigned int VgPolygonModeEnum(int code);
unsigned int VgBlendFactorEnum(int code);
unsigned int VgDepthFuncEnum(int code);
unsigned int VgLightEnum(int code);

// ---- matrices --------------------------------------------------------------
uint16_t VgPushMatrix();
void VgPopMatrix(int unused = 0);
void VgGetMatrix(float out[16]);
void VgSetMatrixMode(int code);
int VgGetMatrixMode();
// GL's own stack depth; a code outside 0-2 writes "Invalid mode.\n" to
// standard error and aborts.
int VgGetMatrixStackDepth(int code);
// Unmatched VgPushMatrix calls of a mode (0 for a code outside 0-2).
uint16_t VgGetPushCount(int code);
void VgMultMatrix(const VtCoordSystem& m);
void VgLoadMatrix(const VtCoordSystem& m);
void VgLoadIdentity();
void VgTranslate(float x, float y, float z);
void VgScale(float x, float y, float z);
// Angles in radians.
void VgRotateX(float angle);
void VgRotateY(float angle);
void VgRotateZ(float angle);
void VgSetFrustum(float left, float right, float bottom, float top, float nearZ, float farZ);
void VgSetOrtho(float left, float right, float bottom, float top, float nearZ, float farZ);
void VgSetOrtho2D(float left, float right, float bottom, float top);
// Roll in degrees.
void VgLookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ,
              float roll);
// The matrix VgLookAt multiplies by, built without GL. A view direction
// parallel to the Y axis has no side vector and gives NaN: callers keep
// their views off that axis.
void VgLookAtMatrix(VtCoordSystem& out, float eyeX, float eyeY, float eyeZ, float centreX,
                    float centreY, float centreZ, float roll);

// ---- primitives ------------------------------------------------------------
void VgBeginPolygon();
void VgBeginLineStrip();
void VgBeginLineLoop();
void VgBeginPoints();
void VgEndPolygon();
void VgEndLineStrip();
void VgEndLineLoop();
void VgEndPoints();
int VgIsInsideBegin();
void VgDrawCircle(float cx, float cy, float r);
void VgNormal3fv(const VtPoint& n);
void VgNormal3f(float x, float y, float z);
void VgTexCoord2fv(const float st[2]);
void VgTexCoord2f(float s, float t);
void VgVertex2iv(const int v[2]);
void VgVertex2fv(const float v[2]);
void VgVertex2f(float x, float y);
void VgVertex3fv(const VtPoint& p);
void VgVertex3f(float x, float y, float z);

// ---- colours: packed 0xAABBGGRR -------------------------------------------
void VgSetColorOverride(uint32_t clearMask, uint32_t forceBits);
void VgGetColorOverride(uint32_t* clearMask, uint32_t* forceBits);
uint32_t VgApplyColorOverride(uint32_t color);
// Turns lighting off: a packed colour is an unlit colour.
void VgSetColor(uint32_t color, int alpha);
void VgSetOpaqueColor(uint32_t color);
// The clear colour ignores the override.
void VgSetClearColor(uint32_t color);
void VgSetClearIndex(unsigned int index);
void VgSetColorIndex(int index);

// ---- frame buffer and state -------------------------------------------------
void VgSetBlendFunc(int source, int destination);
// Inclusive pixel bounds.
void VgSetViewport(int x0, int x1, int y0, int y1);
void VgGetViewport(int* x0, int* x1, int* y0, int* y1);
void VgGetViewportSize(int64_t* width, int64_t* height);
void VgReadDepthPixels(float* buffer, int x0, int x1, int y0, int y1);
void VgClearDepthBuffer();
void VgClearColorBuffer();
void VgSetPixelZoom(float x, float y);
int VgGetStencilBits();
void VgSetBackFaceCulling(bool on);
void VgSetTwoSidedLighting(bool on);
void VgSetDepthTest(bool on);
void VgEnableDepthTest();
void VgDisableDepthTest();
void VgEnablePolygonOffsetFill();
void VgDisablePolygonOffsetFill();
void VgEnablePolygonOffsetLine();
void VgDisablePolygonOffsetLine();
void VgEnableLineStipple();
void VgDisableLineStipple();
void VgSetPolygonOffset(float factor, float units);
void VgSetLineStipple(int factor, int pattern);
void VgSetLineWidth(int width);
int VgGetLineWidth();
void VgSetFlatShading(bool flat);
void VgSetPolygonMode(int code);
// The back-face mode, as a polygon-mode code.
int VgGetPolygonMode();
void VgSetDepthFunc(int code);
void VgSetDepthMask(bool on);
// Note the order: red, blue, green, alpha.
void VgSetColorMask(bool red, bool blue, bool green, bool alpha);
void VgEnableLight(int code);
void VgDisableLight(int code);
bool VgIsLightEnabled(int code);

// ---- raster position --------------------------------------------------------
void VgSetRasterPos3(float x, float y, float z);
void VgSetRasterPos2(float x, float y);
// The recorded position, not GL's.
void VgGetRasterPos(float* x, float* y, float* z);

// ---- errors and names --------------------------------------------------------
// Prints "label: (code) text" for every pending error; true when any.
bool VgReportGLErrors(const char* label);
// Consumes one pending error.
bool VgHasGLError();
void VgInitNames();
void VgPushName(unsigned int name);
void VgPopName();
void VgLoadName(unsigned int name);

// ---- text hooks -------------------------------------------------------------
typedef intptr_t (*VgTextHookFn)(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
struct VgTextHooks {
    void (*drawText)(const void* text);
    VgTextHookFn hook1;
    VgTextHookFn hook2;
    VgTextHookFn hook3;
    VgTextHookFn hook4;
    VgTextHookFn hook5;
};
void VgSetTextHooks(const VgTextHooks& hooks);
// Each does nothing (and answers 0) while its hook is not installed.
void VgDrawText(const void* text);
intptr_t VgTextHook1(intptr_t a = 0, intptr_t b = 0, intptr_t c = 0, intptr_t d = 0);
intptr_t VgTextHook2(intptr_t a = 0, intptr_t b = 0, intptr_t c = 0, intptr_t d = 0);
intptr_t VgTextHook3(intptr_t a = 0, intptr_t b = 0, intptr_t c = 0, intptr_t d = 0);
intptr_t VgTextHook4(intptr_t a = 0, intptr_t b = 0, intptr_t c = 0, intptr_t d = 0);
intptr_t VgTextHook5(intptr_t a = 0, intptr_t b = 0, intptr_t c = 0, intptr_t d = 0);

// ---- free settings ------------------------------------------------------------
void VgSetIntSetting(int value);
int VgGetIntSetting();
void VgSetFloatSetting(float value);
float VgGetFloatSetting();

#endif
