// Frame interpolation (values blended, bodies along the shortest rotation
// path), Catmull-Rom splines of coordinate systems and the spline refit of
// a body's motion; body coordinate systems at rest and at a frame, and point
// and orientation conversions between a body's frame and the global one.
// The body walks stop at the reference body (id 0), whose transformation is
// never used.
#ifndef FENWIX_MOTION_VAFRAMEINTERP_H
#define FENWIX_MOTION_VAFRAMEINTERP_H

#include "motion/VaPoseEval.h"

class VaGenericBody;
class VaModel;
class VaMotion;

// --- Interpolation ------------------------------------------------------------------

// One body map's values between a and b at t written into out.
void VaInterpolateBodyMapValues(float t, VaFrame& out, const VaFrame& a, const VaFrame& b,
                                const VaWritableBodyMapWrapper& wrapper);

template <class T>
class VtCatmullRomSpline;

// A spline through coordinate systems at increasing knots; the values are
// borrowed and must outlive the spline.
template <>
class VtCatmullRomSpline<VtCoordSystem> {
public:
    VtCatmullRomSpline(const VtArray<float>& knots, const VtArray<VtCoordSystem>& values);
    virtual void adjustIntermediate(VtCoordSystem& value, float parameter);
    virtual ~VtCatmullRomSpline() {}

    // Identity without knots.
    void evaluate(float t, VtCoordSystem& out);
    static void evaluateSegment(VtCoordSystem& out, const VtCoordSystem& p0, const VtCoordSystem& p1,
                                const VtCoordSystem& p2, const VtCoordSystem& p3, VtCatmullRomSpline* hook,
                                float k0, float k1, float k2, float k3, float t);

    VtDArray<float> knots;
    const VtArray<VtCoordSystem>* values;
};

// Refits every frame between the first and last key to the spline through
// the key poses; keys are never rewritten. Nothing for an empty key list,
// keys that do not ascend or a key without frame.
void VaSplineInterpolateBodyMotion(VaMotion& motion, const VtArray<int>& keys,
                                   const VaWritableBodyMapWrapper& wrapper);

// --- Frame edits ------------------------------------------------------------------------

// A mapping of t in [0, 1] to [0, 1].
class VtInterpCurve {
public:
    virtual ~VtInterpCurve() {}
    virtual bool isEmpty() const = 0;
    virtual float evaluate(float t) const = 0;
    virtual VtInterpCurve* clone() const = 0;
};

// Samples holding one minus the curve's value, the first for t = 0.
class VtInterpFloatArrayCurve : public VtInterpCurve {
public:
    VtInterpFloatArrayCurve() {}
    explicit VtInterpFloatArrayCurve(const VtDArray<float>& samples) : samples(samples) {}
    bool isEmpty() const override { return samples.count() == 0; }
    float evaluate(float t) const override;  // t itself without samples
    VtInterpCurve* clone() const override { return new VtInterpFloatArrayCurve(samples); }

    VtDArray<float> samples;
};

class VaFrameInterpolator;
// Called before each made frame with its id (and the step of an insertion);
// false cancels the edit.
typedef bool (*VaFrameEditCallback)(VaFrameInterpolator* interpolator, VaMotion* target, void* data, int frameId,
                                    float step);

// Appends source frames from..to (from must be a source id); answers where it stopped.
int VaAppendFrameRange(VaMotion& target, const VaMotion& source, int from, int to);
// The frame at curve(t) of the way from a to b; false (frame unchanged)
// when a source frame it needs is missing.
bool VaInterpolateFrameInRange(VaFrame& frame, const VaMotion& source, const VaMapping* mapping, int a, int b,
                               const VtInterpCurve* curve, float t);
// Source frames from s on, renumbered from d with their spacing kept.
void VaAppendRenumberedFrames(int s, const VaMotion& source, int d, VaMotion& target);
// int((last - first) / ((r1 + r2) / 2) + 1.5); 1 when the rates sum to 0.
int VaResampledFrameCount(int first, int last, float startRate, float endRate);

class VaFrameInterpolator {
public:
    VaFrameInterpolator();

    void setBodyMaps(const VaMapping* m) { mapping = m; }
    void updateFrameRate();
    int firstFrameId() const;
    int lastFrameId() const;
    int nextFrameId(int id) const;
    // S * Rx * Ry * Rz * T of the root settings.
    void rootTransform(VtCoordSystem& out) const;
    // Identity without a model or body of that id.
    void bodyGlobalCoordSystem(VtCoordSystem& out, int bodyId, int frameId) const;

    bool replaceFrames(int first, int last, int n, VaMotion& target, const VtInterpCurve* curve,
                       VaFrameEditCallback callback, void* data);
    bool insertFrames(int first, int last, VaMotion& target, const VtInterpCurve* curve, VaFrameEditCallback callback,
                      float n, void* data);
    bool resampleFrames(int first, int last, int n, VaMotion& target, VaFrameEditCallback callback, float startRate,
                        float endRate, void* data);
    bool resampleRange(int first, int last, VaMotion& target, VaFrameEditCallback callback, void* data,
                       float startRate, float endRate);

    int tag;
    const VaModel* model;
    const VaMapping* mapping;
    const VaMotion* motion;
    VtPoint rootTranslation;
    float rootRotation[3];
    float rootScale[3];
    float frameRate;
};

// --- Body coordinate systems ----------------------------------------------------------

// Rest global system: the body's transformation times each ancestor's in
// turn, [3][3] set to 1 after each product; body scales are not used.
void VaGetBodyGlobalCoordSystem(VtCoordSystem& out, const VaGenericBody* body);
// S(scale) * local(frame) * transformation of the body, then of its parent
// and so on.
void VaGetBodyGlobalCoordSystemAtFrame(VtCoordSystem& out, const VaFrame& frame, const VaMapping& mapping,
                                       const VaGenericBody* body);

void VaBodyPointToGlobal(VtPoint& out, const VaGenericBody* body, const VtPoint& p);
void VaBodyPointToGlobalAtFrame(VtPoint& out, const VaFrame& frame, const VaMapping& mapping,
                                const VaGenericBody* body, const VtPoint& p);
void VaGlobalPointToBody(VtPoint& out, const VaGenericBody* body, const VtPoint& p);
void VaGlobalPointToBodyAtFrame(VtPoint& out, const VaFrame& frame, const VaMapping& mapping,
                                const VaGenericBody* body, const VtPoint& p);
void VaGlobalOrientationToBody(VtMatrix3& out, const VaGenericBody* body, const VtMatrix3& m);
void VaGlobalOrientationToBodyAtFrame(VtMatrix3& out, const VaFrame& frame, const VaMapping& mapping,
                                      const VaGenericBody* body, const VtMatrix3& m);

// Each transform of the wrapper's body map applied in list order (cs not reset).
void VaApplyBodyMapTransforms(VtCoordSystem& cs, const VaVarArray& values, const VaWritableBodyMapWrapper& wrapper);
void VaBodyMapLocalCoordSystem(VtCoordSystem& out, const VaVarArray& values, const VaWritableBodyMapWrapper& wrapper);
void VaBodyLocalCoordSystem(VtCoordSystem& out, const VaVarArray& values, VaConvertMotionMapping& mapping,
                            const VaGenericBody* body);
// The transforms of the mapping's body map for bodyId applied to cs; nothing
// without such a map.
void VaMappingApplyBodyTransforms(VtCoordSystem& cs, const VaMapping& mapping, const VaVarArray& values, int bodyId);

#endif
