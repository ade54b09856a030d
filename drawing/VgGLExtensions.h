// What the current OpenGL offers beyond 1.1, and the extension entry points
// the drawing layer calls through pointers (multitexture, two-sided
// stencil). Answers are looked up on the first question asked while a
// context is current and then kept for the process; a question asked with
// no context current answers "missing" for that call only.
#ifndef FENWIX_DRAWING_VGGLEXTENSIONS_H
#define FENWIX_DRAWING_VGGLEXTENSIONS_H

// Feature codes of VgHasGLFeature.
enum { VgFeatureCubeMap = 0, VgFeatureMultitexture = 1, VgFeatureStencilTwoSide = 2 };

typedef void (*VgGLProc)();
// Resolves an entry-point name; null when it is missing.
typedef VgGLProc (*VgGLProcResolver)(const char* name);

// 1 when the blank-separated list (may be null) holds the name as a whole
// word, ignoring case.
int VgExtensionListHas(const char* name, const char* list);
bool VgIsGLExtensionSupported(const char* name);
// Parses "major.minor.release" before the first blank; missing parts are 0.
void VgParseGLVersion(const char* text, int* major, int* minor, int* release);
void VgGetGLVersion(int* major, int* minor, int* release);

// glXGetProcAddressARB taken from "libGL.so.1" opened on the first call.
VgGLProc VgGetGLProcAddress(const char* name);
// Replaces the resolver used by the feature queries (null restores
// VgGetGLProcAddress) and forgets every cached answer; for tests and for
// programs that resolve entry points their own way.
void VgSetGLProcResolver(VgGLProcResolver resolver);
// Forgets every cached answer, so the next question asks GL again.
void VgResetGLExtensions();

bool VgHasMultitexture();
int VgGetMaxTextureUnits();
// Units 0-4; does nothing without multitexture or for a larger unit.
void VgSelectTextureUnit(int unit);
void VgMultiTexCoord2(int unit, float s, float t);
bool VgHasGLFeature(int feature);

// The multitexture entry points as resolved (null where missing).
struct VgMultitextureProcs {
    VgGLProc activeTexture;
    VgGLProc multiTexCoord1f;
    VgGLProc multiTexCoord2f;
    VgGLProc multiTexCoord3f;
    VgGLProc multiTexCoord4f;
};
VgMultitextureProcs VgGetMultitextureProcs();
// glActiveStencilFaceEXT when the two-sided stencil answer is true.
VgGLProc VgGetActiveStencilFaceProc();

bool VgHasExtSwapControl();
bool VgHasSgiSwapControl();
bool VgHasMesaSwapControl();

#endif
