// Editing an animation's motion: fitting a body to a transform on a range
// of frames, interpolating and resampling, the cross-fade blend, matching
// and transferring body motion, smoothing, and copying motions in and out
// of a tree of animations.
#include "drawable/VagAnimMotionEdit.h"
#include "drawable/VagAnim.h"
#include "drawable/VagAnimTransforms.h"

#include "geometry/VtQuaternion.h"
#include "model/VaModel.h"
#include "motion/VaBodyMotionChange.h"
#include "motion/VaFrameInterp.h"
#include "motion/VaMotionGroup.h"
#include "motion/VaPoseEval.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Edits motion by turning a wanted body movement into new values of the variables that the body's
// map covers. VagMappingBodyHandle supplies the map, and bodies without one are passed over while
// their children are still visited. Fitting, matching and smoothing change frames that exist,
// whereas interpolateIntoMotion and VagBlendMotions append frames to a separate motion. Ratios
// pass through VagEase, and a progress callback that answers false ends the work early, leaving
// what was already written. The tree functions at the end pair children with group entries by
// position and, for single frames, shift the numbers by the child's offset.
const VaMapping& mappingOrEmpty(const VaMapping* mapping)
{
    static const VaMapping empty;
    return mapping ? *mapping : empty;
}

// Appends a copy cut or widened to the target's number of variables, leaving the source frame
// alone: a frame of 12 going into a target of 10 is set to 10. A target that still has 0 variables
// takes the frame as it is.
void appendCopy(VaMotion& target, const VaFrame& frame)
{
    VaFrame copy(frame);
    if (target.numVariables() > 0 && copy.numVariables() != target.numVariables())
        copy.setNumVariables(target.numVariables());
    target.appendFrame(copy);
}

}  // namespace

// On failure out is left as it was, so the answer must be checked before the handle is used. The
// handle points into the mapping, both at the body map and at the held variables, and must not
// outlive it.
bool VagMappingBodyHandle(VaWritableBodyMapWrapper& out, VaConvertMotionMapping* mapping, int bodyId)
{
    if (!mapping || bodyId < 0 || bodyId >= mapping->bodyMapIndexCount()) return false;
    VaUnlockedBodyMap* map = mapping->bodyMap(bodyId);
    if (!map) return false;
    out = VaWritableBodyMapWrapper(map, &mapping->heldVariables);
    return true;
}

bool VagAnim::mappingBodyHandle(VaWritableBodyMapWrapper& out, int bodyId) const
{
    return VagMappingBodyHandle(out, mappingPtr, bodyId);
}

// --- moving a body on frames ------------------------------------------------------------------

bool VagAnim::fitBodyAtFrame(VagBody* body, const VtCoordSystem& target, int n, bool useReference)
{
    VaFrame* frame = frameData(n);
    VaWritableBodyMapWrapper handle(nullptr, nullptr);
    if (!frame || !body || !mappingBodyHandle(handle, body->id())) return false;
    // The frame serves as its own reference unless an earlier keyed frame is asked for and found.
    // When a range is edited in ascending order, that earlier frame has already been fitted, so
    // each fit builds on the one before it.
    const VaFrame* reference = frame;
    if (useReference) {
        if (const VaFrame* previous = frameData(previousKeyedFrame(n))) reference = previous;
    }
    // Fits here are not verified: an edit never reports an error.
    const VaConvertMotionOptions options(true);
    return VaFitBodyToCoordSystem(target, *frame, handle, reference, options, 0.1f);
}

namespace {

// For each frame, reads the body's transform, lets compose change it and fits the body to the
// result. The loop ends after to or when nextKeyedFrame answers -1. A fit that fails does not stop
// the rest.
template <class Compose>
void applyOverKeyedFrames(VagAnim& anim, VagBody* body, int from, int to, bool useReference, Compose compose)
{
    // The first frame is tried even when it is not keyed.
    for (int n = from; n != -1 && n <= to; n = anim.nextKeyedFrame(n)) {
        VtCoordSystem l;
        VagMappingBodyTransform(l, anim.frameData(n), anim.mapping(), body);
        compose(l);
        anim.fitBodyAtFrame(body, l, n, useReference);
    }
}

}  // namespace

void VagAnim::applyBodyTransform(VagBody* body, const VtCoordSystem& m, int from, int to, bool useReference)
{
    applyOverKeyedFrames(*this, body, from, to, useReference,
                         [&m](VtCoordSystem& l) { VtCoordSystemMultiplyAffine(l, m); });
}

void VagAnim::preApplyBodyTransform(VagBody* body, const VtCoordSystem& m, int from, int to, bool useReference)
{
    applyOverKeyedFrames(*this, body, from, to, useReference, [&m](VtCoordSystem& l) {
        // The multiply writes into its first argument, so the product with m in front is built in
        // a copy of m. This is the opposite order to applyBodyTransform.
        VtCoordSystem r = m;
        VtCoordSystemMultiplyAffine(r, l);
        l = r;
    });
}

// w is given in the reference body's space; conjugated by the body's rest
// chain without its own scale it acts on the body's frame transform.
void VagAnim::applyWorldBodyTransform(VagBody* body, const VtCoordSystem& w, int from, int to, bool useReference)
{
    if (!body) return;
    VtCoordSystem k;
    body->composeToRoot(k);
    // Takes the body's own scale back out of the chain: a scale of 0.5 is undone by a factor of 2.
    // A scale of 0 has no inverse and is left in.
    const float s = body->scale();
    if (s != 0.0f) VtCoordSystemPreScale(k, 1.0f / s, 1.0f / s, 1.0f / s);
    VtCoordSystem kInverse, local;
    VtCoordSystemInvertScaledRigid(kInverse, k);
    // Together with the next line this gives k * w * inverse of k. If w is the unit matrix, so is
    // local, and the body keeps its place.
    VtCoordSystemMultiply(local, k, w);
    VtCoordSystemMultiply(local, local, kInverse);
    applyBodyTransform(body, local, from, to, useReference);
}

// --- interpolating and resampling ------------------------------------------------------------------

bool VagAnim::interpolateIntoMotion(int a, int b, VaMotion* target, const VagMotionCurve* curve,
                                    VagMotionProgress progress, void* data)
{
    if (!motionPtr || !target || motionPtr->numFrames() == 0) return true;
    // An empty target takes its layout from this motion; otherwise appendCopy fits the frames to
    // the target's own count.
    if (target->numVariables() == 0) target->setNumVariables(motionPtr->numVariables());
    // The search starts one number early so that a key on the first frame itself is found.
    int m = nextKeyedFrame(firstFrameNo - 1);
    while (m != -1 && m < a) {
        appendCopy(*target, *frameData(m));
        m = nextKeyedFrame(m);
    }
    // No keyed frame at or after a: what has been copied is the whole result, and that counts as
    // success.
    if (m == -1) return true;
    if (m < b) {
        // d and e are the keyed frames on either side of k. Both start at the first key, so the
        // first round copies it and looks up the next one.
        int d = m, e = m;
        const int start = m;
        // With a 10, b 20 and keys at 10, 14 and 20, frame 10 is copied and 11 to 13 are made at
        // ratios 1/4, 2/4 and 3/4. Frame 14 is copied, and 15 to 19 follow at 1/6 to 5/6. Frame 20
        // is left to the loop after this block.
        for (int k = start; k < b; ++k) {
            if (k == e) {
                appendCopy(*target, *frameData(k));
                d = k;
                e = nextKeyedFrame(k);
                // No frame is made past the last keyed one.
                if (e == -1) return true;
                continue;
            }
            // Called for the frames that are made, not for those copied.
            if (progress && !progress(this, target, data, k)) return false;
            const VaFrame* fd = frameData(d);
            const VaFrame* fe = frameData(e);
            VaFrame p(*fd);
            p.setId(k);
            const float span = float(e - d);
            const float t = VagEase(curve, float(k - d) / span, span);
            p.interpolate(*fd, *fe, mappingOrEmpty(mappingPtr), t, false);
            appendCopy(*target, p);
        }
        // Searching from b - 1 takes in b itself if it is keyed.
        m = nextKeyedFrame(b - 1);
    }
    for (; m != -1; m = nextKeyedFrame(m)) appendCopy(*target, *frameData(m));
    return true;
}

bool VagAnim::resampleBodyRange(VaMotion* target, VagBody* body, bool recursive, int a, int b,
                                const VagMotionCurve* curve, VagMotionProgress progress, void* data)
{
    // Rewrites the frames strictly between a and b in the target, which must already contain them,
    // from this animation's frames at eased times. A null body stands for all variables of the
    // frame.
    if (!target) return true;
    const int span = b - a;
    VaWritableBodyMapWrapper handle(nullptr, nullptr);
    const bool mapped = body && mappingBodyHandle(handle, body->id());
    if (!body && span < 2) return true;
    // A body without a map is not resampled itself, but the recursion below still reaches its
    // children.
    if ((!body || mapped) && span >= 2) {
        for (int i = 1; i <= span - 1; ++i) {
            if (progress && !progress(this, target, data, a + i)) return false;
            const float t = VagEase(curve, float(i) / float(span), float(span));
            // For a 10, b 20 and an eased ratio of 0.25, x is 12.5: f becomes 12 and g 0.5,
            // halfway between frames 12 and 13.
            const float x = float(a) + float(span) * t;
            // A curve can give a ratio that is not finite or lies far outside 0 to 1, and
            // converting such a number to int is undefined. The upper limit also leaves room for f
            // + 1.
            if (!std::isfinite(x) || x < float(INT_MIN) || x >= float(INT_MAX - 1)) continue;
            const int f = int(std::floor(x));
            const float g = x - float(f);
            VaFrame* q = target->findFrame(a + i);
            const VaFrame* ff = frameData(f);
            const VaFrame* fg = frameData(f + 1);
            // Frames missing at the numbers asked for are not invented.
            if (!q || !ff) continue;
            // For a body, a missing next frame is replaced by ff, which holds the value. For a
            // whole frame, a missing next frame leaves q unchanged.
            if (body) {
                VaInterpolateBodyMapValues(g, *q, *ff, fg ? *fg : *ff, handle);
            } else if (g > 0.0f) {
                if (fg) q->interpolate(*ff, *fg, mappingOrEmpty(mappingPtr), g, false);
            } else {
                // Takes over the values alone, so q keeps its own frame number.
                q->setValues(ff->values);
            }
        }
    }
    if (body && recursive)
        for (VagBody* c : body->children)
            if (c && !resampleBodyRange(target, c, true, a, b, curve, progress, data)) return false;
    return true;
}

namespace {

// Carries the caller's callback and data through the interpolator's single data pointer. It lives
// on the stack of the calling method, so it is valid just for that call.
struct ProgressAdapter {
    VagAnim* anim;
    VagMotionProgress progress;
    void* data;
};

bool adaptProgress(VaFrameInterpolator*, VaMotion* target, void* data, int frameId, float)
{
    const ProgressAdapter* a = static_cast<const ProgressAdapter*>(data);
    // Without a callback the answer is true, which lets the interpolator carry on.
    return !a->progress || a->progress(a->anim, target, a->data, frameId);
}

void setUpInterpolator(VaFrameInterpolator& interp, const VaMotion* source, const VaMapping* mapping)
{
    interp.motion = source;
    interp.setBodyMaps(mapping);
    interp.updateFrameRate();
}

}  // namespace

bool VagAnim::resampleFrames(int a, int b, int k, VaMotion* target, VagMotionProgress progress, float rateA,
                             float rateB, void* data)
{
    // No target means nothing to do and is reported as success; false is left to mean that the
    // work did not finish.
    if (!target) return true;
    VaFrameInterpolator interp;
    setUpInterpolator(interp, motionPtr, mappingPtr);
    ProgressAdapter adapter{this, progress, data};
    return interp.resampleFrames(a, b, k, *target, adaptProgress, rateA, rateB, &adapter);
}

// Rates summing to 0 (or giving no finite count) answer 0 frames.
int VagAnim::resampledFrameCount(int a, int b, float rateA, float rateB)
{
    // Works in double and truncates: frames 0 to 10 at rates 1 and 3 have mean 2, so 10 / 2 + 1.5
    // is 6.5 and the answer is 6. The 1.5 is one for counting both ends and a half for rounding.
    const double mean = (double(rateA) + double(rateB)) / 2.0;
    if (mean == 0.0) return 0;
    const double v = double(b - a) / mean + 1.5;
    // Tested before the conversion, since a value outside the range of int must not be converted.
    if (!std::isfinite(v) || v <= double(INT_MIN) || v >= double(INT_MAX)) return 0;
    return int(v);
}

bool VagAnim::replaceFrames(int a, int b, int mode, VaMotion* source, VaMotion* target, VagMotionProgress progress,
                            void* data)
{
    if (!target) return true;
    VaFrameInterpolator interp;
    // A null source means the animation's own motion.
    setUpInterpolator(interp, source ? source : motionPtr, mappingPtr);
    ProgressAdapter adapter{this, progress, data};
    return interp.replaceFrames(a, b, mode, *target, nullptr, adaptProgress, &adapter);
}

bool VagAnim::insertFrames(int a, int count, VaMotion* source, VaMotion* target, VagMotionProgress progress, float rate,
                           void* data)
{
    if (!target) return true;
    VaFrameInterpolator interp;
    setUpInterpolator(interp, source ? source : motionPtr, mappingPtr);
    ProgressAdapter adapter{this, progress, data};
    return interp.insertFrames(a, count, *target, nullptr, adaptProgress, rate, &adapter);
}

// --- body ranges on a motion -----------------------------------------------------------------------

void VagInterpolateBodyRange(VaMotion& m, int a, int b, const VaWritableBodyMapWrapper& handle,
                             const VagMotionCurve* curve)
{
    const VaFrame* fa = m.findConstFrame(a);
    const VaFrame* fb = m.findConstFrame(b);
    if (!fa || !fb || b <= a) return;
    // Copies of the end frames, so that writing to other frames of the same motion cannot disturb
    // what is interpolated from.
    const VaFrame ca(*fa), cb(*fb);
    const float span = float(b - a);
    // Visits existing frames strictly between a and b, so the end frames keep their values. With a
    // 10 and b 20, frame 15 gets ratio 0.5 before easing.
    for (int c = m.nextFrameId(a); c != -1 && c < b; c = m.nextFrameId(c)) {
        const float t = VagEase(curve, float(c - a) / span, span);
        VaInterpolateBodyMapValues(t, *m.findFrame(c), ca, cb, handle);
    }
}

void VagBodyInterpolateRange(VagBody* body, VaMotion* m, VaConvertMotionMapping* mapping, int a, int b, bool recursive,
                             const VagMotionCurve* curve)
{
    if (!body || !m) return;
    VaWritableBodyMapWrapper handle(nullptr, nullptr);
    // A body without a map is skipped, yet its children are still handled below.
    if (VagMappingBodyHandle(handle, mapping, body->id())) VagInterpolateBodyRange(*m, a, b, handle, curve);
    if (recursive)
        for (VagBody* c : body->children) VagBodyInterpolateRange(c, m, mapping, a, b, true, curve);
}

void VagBodySplineRange(VagBody* body, VaMotion* m, VaConvertMotionMapping* mapping, const VtArray<int>& frames,
                        bool recursive)
{
    if (!body || !m) return;
    VaWritableBodyMapWrapper handle(nullptr, nullptr);
    if (VagMappingBodyHandle(handle, mapping, body->id())) VaSplineInterpolateBodyMotion(*m, frames, handle);
    if (recursive)
        for (VagBody* c : body->children) VagBodySplineRange(c, m, mapping, frames, true);
}

bool VagBlendMotions(const VaMotion& A, int a, int e, const VaMotion* B, int bStart, const VaMapping* mapping,
                     VaMotion* out, VagMotionProgress progress, VagAnim* anim, void* data, const VagMotionCurve* curve)
{
    // The output is cleared before the inputs are read, so it must be neither of them.
    if (!out || out == &A || out == B) return false;
    // The larger count is used for the blended frames, so neither motion's variables are cut off
    // in them.
    const int variables = std::max(A.numVariables(), B ? B->numVariables() : 0);
    out->clear();
    out->setNumVariables(variables);
    int lastId = INT_MIN;
    int position = 0;
    // Frames of A up to and including a go in unblended. lastId remembers the last number written,
    // in case B has to continue from there.
    for (; position < A.numFrames() && A.frameAt(position)->id() <= a; ++position) {
        appendCopy(*out, *A.frameAt(position));
        lastId = A.frameAt(position)->id();
    }
    if (!B) return true;
    int d = position < A.numFrames() ? A.frameAt(position)->id() : -1;
    int k = B->nextFrameId(bStart);
    const float span = float(e - a);
    // Pairs frames by order, not by number, and keeps A's numbers. With a 10, e 20 and bStart 0,
    // dense motions blend A's 11 with B's 1 at ratio 0.1, then 12 with 2 at 0.2, up to 19 with 9.
    while (d != -1 && d < e && k != -1) {
        if (progress && !progress(anim, out, data, d)) return false;
        VaFrame p(d, variables);
        const float t = VagEase(curve, float(d - a) / span, span);
        p.interpolate(*A.findConstFrame(d), *B->findConstFrame(k), mappingOrEmpty(mapping), t, true);
        out->appendFrame(p);
        lastId = d;
        d = A.nextFrameId(d);
        k = B->nextFrameId(k);
    }
    // When B has run out, the blend ends here and A's remaining frames are not added.
    if (k == -1) return true;
    // Without a frame of A left, B's part follows the last frame written
    // (or frame a), keeping its own spacing.
    int id = d != -1 ? d : std::max(a, lastId) + 1;
    // Starting at k makes the first step 0, so B's next frame takes exactly the number id. If d is
    // 20 and B goes on with 10 and 12, they are written as 20 and 22.
    int previousB = k;
    for (int q = B->lowerBoundIndex(k); q < B->numFrames(); ++q) {
        const VaFrame* f = B->frameAt(q);
        id += f->id() - previousB;
        previousB = f->id();
        VaFrame copy(*f);
        copy.setId(id);
        copy.setNumVariables(variables);
        out->appendFrame(copy);
    }
    return true;
}

// --- matching and transferring body motion ---------------------------------------------------------------

void VagAnim::matchBodyMotion(VaMotion* other, int a, int b, const VaWritableBodyMapWrapper& handle, int mode,
                              const VagMotionCurve* curve)
{
    // Finds how the body differs from the other motion at a and at b, then rewrites the keyed
    // frames in between from the other motion with a blend of the two differences. Frames a and b
    // are not written, and both must exist in both motions.
    if (!motionPtr || !other || !handle.map || b <= a) return;
    const VaFrame* fa = frameData(a);
    const VaFrame* fb = frameData(b);
    const VaFrame* oa = other->findConstFrame(a);
    const VaFrame* ob = other->findConstFrame(b);
    if (!fa || !fb || !oa || !ob) return;
    VtMatrix3 ra, rb;
    VtPoint ta, tb;
    VaComputeBodyFrameChange(handle, *fa, *oa, mode, ra, ta);
    VaComputeBodyFrameChange(handle, *fb, *ob, mode, rb, tb);
    // When neither end differs, the frames in between are left as they are.
    const bool noChange = VtMatrix3Equal(ra, VtMatrix3Identity) && VtMatrix3Equal(rb, VtMatrix3Identity) && ta.x == 0 &&
                          ta.y == 0 && ta.z == 0 && tb.x == 0 && tb.y == 0 && tb.z == 0;
    if (noChange) return;
    if (a >= lastFrame()) return;
    const int firstInside = nextKeyedFrame(a);
    if (firstInside == -1 || firstInside >= b) return;
    const float span = float(b - a);
    for (int t = firstInside; t != -1 && t < b; t = nextKeyedFrame(t)) {
        const VaFrame* ot = other->findConstFrame(t);
        // A frame the other motion lacks has nothing to be built from and keeps its values.
        if (!ot) continue;
        const float v = VagEase(curve, float(t - a) / span, span);
        VtMatrix3 r;
        VtMatrix3InterpolateRotation(r, ra, rb, v);
        // The offset is blended linearly: 2 at a and 6 at b with v 0.25 gives 2 * 0.75 + 6 * 0.25
        // = 3.
        const VtPoint d(ta.x * (1 - v) + tb.x * v, ta.y * (1 - v) + tb.y * v, ta.z * (1 - v) + tb.z * v);
        VaApplyBodyDelta(*frameData(t), handle, r, d, *ot, mode);
    }
}

void VagAnim::matchAllBodies(VaMotion* other, int a, int b, int mode, const VagMotionCurve* curve)
{
    if (!mappingPtr || !modelPtr) return;
    const VtDArray<VaUnlockedBodyMap*>& maps = mappingPtr->bodyMaps();
    for (int i = 0; i < maps.count(); ++i) {
        // A map may name a body that the model does not have; such a map is passed over.
        if (!maps[i] || !modelPtr->body(maps[i]->bodyId())) continue;
        matchBodyMotion(other, a, b, VaWritableBodyMapWrapper(maps[i], &mappingPtr->heldVariables), mode, curve);
    }
}

void VagAnim::transferBodyChanges(VaMotion* other, const VtArray<int>& keys, const VtArray<VagBody*>& list, int mode)
{
    if (!motionPtr || !other || !mappingPtr || !modelPtr || keys.count() == 0) return;
    // The first and last key are taken as the range, so the keys must be in ascending order.
    const int first = keys[0], last = keys[keys.count() - 1];
    if (last < first) return;
    VaMotion scratch;
    scratch.setNumVariables(motionPtr->numVariables());
    // Scratch gets a frame for each number in the range, keyed or not, so that the spline has
    // frames to fill. Keys 10, 20 and 30 make 21 frames.
    for (int id = first; id <= last; ++id) scratch.appendFrame(VaFrame(id, motionPtr->numVariables()));
    for (int i = 0; i < list.count(); ++i) {
        VaWritableBodyMapWrapper handle(nullptr, nullptr);
        if (!list[i] || !mappingBodyHandle(handle, list[i]->id())) continue;
        // Puts the body's change at each key into scratch. The motion is just read in this loop
        // over the bodies, so the changes are all measured before the loop further down starts to
        // use them.
        for (int k = 0; k < keys.count(); ++k) {
            VaFrame* s = scratch.findFrame(keys[k]);
            const VaFrame* mine = motionPtr->findConstFrame(keys[k]);
            const VaFrame* theirs = other->findConstFrame(keys[k]);
            if (s && mine && theirs) VaApplyBodyFrameChange(*s, handle, *mine, *theirs, mode);
        }
        // Fills the frames between the keys for this body, which were appended without values of
        // their own.
        VaSplineInterpolateBodyMotion(scratch, keys, handle);
    }
    // The motion change works on model bodies: the model's bodies as model data.
    VaModel stored;
    modelPtr->storeToModel(stored);
    for (int i = 0; i < list.count(); ++i) {
        if (!list[i]) continue;
        const VaBody* body = stored.body(list[i]->id());
        if (!body) continue;
        VaChangeBodyMotion(body, *mappingPtr, *motionPtr, body, *mappingPtr, scratch, first, last, first, false, other,
                           mode, nullptr);
    }
}

// --- smoothing -------------------------------------------------------------------------------------------

void VagSmoothBodyFrames(VaMotion& out, const VaMotion& source, int a, int b, const VaWritableBodyMapWrapper& handle)
{
    // A window of five frames slides over the range and its middle frame is rewritten. For a 10
    // and b 20 the middles are 12 to 18, so two frames at each end keep their values, and a range
    // of fewer than five frames is left alone.
    if (!(a + 3 < b) || !handle.map) return;
    const VaConvertMotionOptions options(true);
    for (int f = a + 4; f <= b; ++f) {
        VtCoordSystem t[5];
        bool complete = true;
        for (int i = 0; i < 5 && complete; ++i) {
            // Read from source and not from out, so a frame that has just been smoothed does not
            // feed the next window.
            const VaFrame* frame = source.findConstFrame(f - 4 + i);
            if (!frame) complete = false;
            else VagBodyMapTransform(t[i], frame, &handle);
        }
        VaFrame* target = out.findFrame(f - 2);
        const VaFrame* reference = source.findConstFrame(f - 2);
        // A gap in the window leaves the middle frame as it is. A complete window also guarantees
        // that reference is not null.
        if (!complete || !target) continue;
        VtCoordSystem e1, e2, h1, h2, h3, goal;
        // Estimates the middle from each side by carrying on the movement of the two outer frames;
        // h1 joins both estimates and h2 is the midpoint of the direct neighbours.
        VagExtrapolateTransform(e1, t[0], t[1]);
        VagExtrapolateTransform(e2, t[4], t[3]);
        VtCoordSystemInterpolate(h1, e1, e2, 0.5f);
        VtCoordSystemInterpolate(h2, t[1], t[3], 0.5f);
        VtCoordSystemInterpolate(h3, h2, h1, 0.33333334f);
        // Half of the goal is the body's own transform, so a single pass damps a spike without
        // removing it: with the four neighbours at 0 and the middle at 6, the goal is 3.
        VtCoordSystemInterpolate(goal, h3, t[2], 0.5f);
        VaFitBodyToCoordSystem(goal, *target, handle, reference, options, 0.1f);
    }
}

bool VagSmoothBodyPass(VaMotion* out, VagAnim* anim, VagBody* body, bool recursive, int a, int b, int pass,
                       VagMotionProgress progress, void* data)
{
    if (!out || !anim || !body) return true;
    VaWritableBodyMapWrapper handle(nullptr, nullptr);
    // Reads whatever motion the animation holds at this moment; smoothBodyTree relies on that to
    // feed later passes their input.
    if (anim->motion() && anim->mappingBodyHandle(handle, body->id())) {
        VagSmoothBodyFrames(*out, *anim->motion(), a, b, handle);
        // Called once per mapped body, with the number of the pass and not of a frame.
        if (progress && !progress(anim, out, data, pass)) return false;
    }
    if (recursive)
        for (VagBody* c : body->children)
            if (c && !VagSmoothBodyPass(out, anim, c, true, a, b, pass, progress, data)) return false;
    return true;
}

bool VagAnim::smoothBodyTree(VaMotion* out, VagBody* body, bool recursive, int a, int b, int passes,
                             VagMotionProgress progress, void* data)
{
    if (!out || !motionPtr) return true;
    *out = *motionPtr;
    // Without passes the output is a plain copy of the motion.
    if (passes <= 0) return true;
    bool answer = VagSmoothBodyPass(out, this, body, recursive, a, b, 1, progress, data);
    if (!answer || passes < 2) return answer;
    // Later passes read the previous pass's result: the motion is swapped
    // for a scratch copy (frames are found by id, so the frame-number map
    // is left as it is).
    VaMotion scratch;
    VaMotion* own = motionPtr;
    // From here until the pointer is put back, a progress callback that asks the animation for its
    // motion gets scratch. The loop therefore ends through answer and has no return of its own.
    motionPtr = &scratch;
    for (int pass = 2; pass <= passes && answer; ++pass) {
        // The pass reads this copy while it writes to out. With three passes, the first reads the
        // animation's motion and the other two read the result before them.
        scratch = *out;
        answer = VagSmoothBodyPass(out, this, body, recursive, a, b, pass, progress, data);
    }
    motionPtr = own;
    return answer;
}

bool VagAnim::smoothModel(VaMotion* out, int a, int b, int passes, VagMotionProgress progress, void* data)
{
    // Without a model the body is null, so nothing is smoothed and out ends up as a copy.
    return smoothBodyTree(out, modelPtr ? modelPtr->body(0) : nullptr, true, a, b, passes, progress, data);
}

// --- motions of the whole tree ------------------------------------------------------------------------------

void VagAnim::restoreMotions(const VaMotionGroup& group)
{
    // Children and group entries are paired by position, and those beyond the shorter list are
    // left alone.
    for (size_t i = 0; i < childList.size() && int(i) < group.children.count(); ++i)
        if (childList[i]) childList[i]->restoreMotions(*group.children[int(i)]);
    if (motionPtr && group.motion) {
        *motionPtr = *group.motion;
        // The frames have been exchanged, so the map from frame number to frame must be rebuilt
        // before frameData is used again.
        rebuildFrameIndex();
    }
}

VaFrame* VagAnim::replaceFramesInTree(const VaMotionGroup& group, int a, int n)
{
    for (size_t i = 0; i < childList.size() && int(i) < group.children.count(); ++i) {
        VagAnim* c = childList[i];
        // Both numbers are moved to the child's time line: with an offset of 5, frame 20 here is
        // frame 15 there. The child's answer is dropped, so the frame returned is this animation's
        // own or null.
        if (c) c->replaceFramesInTree(*group.children[int(i)], a - c->offset, n - c->offset);
    }
    // Nothing is replaced unless n is keyed here. The children have already been handled and do
    // not depend on this test.
    if (!motionPtr || !isKeyed(n) || !group.motion) return nullptr;
    const VaFrame* source = group.motion->findConstFrame(a);
    if (!source) return nullptr;
    return motionPtr->replaceFrame(*source);
}

bool VagAnim::motionsEqual(const VaMotionGroup& group, int a, int n) const
{
    for (size_t i = 0; i < childList.size() && int(i) < group.children.count(); ++i) {
        const VagAnim* c = childList[i];
        // Both numbers move to the child's time line, as in replaceFramesInTree:
        // a snapshot's child motion holds the child's own frame ids.
        if (c && !c->motionsEqual(*group.children[int(i)], a - c->offset, n - c->offset)) return false;
    }
    // An animation without a motion has nothing to compare and counts as equal, whatever the group
    // holds.
    if (!motionPtr) return true;
    // A group without a motion holds no frame.
    const VaFrame* f = group.motion ? group.motion->findConstFrame(a) : nullptr;
    // Being keyed must agree as well as the contents: a frame a in the group needs a keyed frame n
    // with the same contents, and no frame in the group needs n to be unkeyed.
    if (f) return isKeyed(n) && *frameData(n) == *f;
    return !isKeyed(n);
}
