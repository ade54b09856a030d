// Body coordinate systems; see VaFrameInterp.h.
#include "motion/VaFrameInterp.h"

#include "geometry/VtEuler.h"
#include "model/VaBody.h"
#include "model/VaModel.h"
#include "motion/VaMotion.h"

#include <set>

namespace {

// The input is copied into v before out is written, so both may be the same point. Dividing by the
// fourth component brings the result back to a plain point when that component is not 1.
void transformPoint(VtPoint& out, const VtPoint& p, const VtCoordSystem& m)
{
    const float v[4] = {p.x, p.y, p.z, 1.0f};
    float r[4];
    VtCoordSystemTransformHomogeneous(r, v, m);
    out = VtPoint(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
}

void toBody(VtPoint& out, const VtCoordSystem& global, const VtPoint& p)
{
    VtCoordSystem inverse;
    // The inverse used here is the one for a rotation with scale and translation, because a body's
    // global system can contain body scales.
    VtCoordSystemInvertScaledRigid(inverse, global);
    transformPoint(out, p, inverse);
}

void orientationToBody(VtMatrix3& out, const VtCoordSystem& global, const VtMatrix3& m)
{
    // Only the rotation part takes part, as an orientation has no position. That part may carry
    // scale, so it is inverted as a scaled orthogonal matrix rather than just transposed.
    VtMatrix3 rotation(global), inverse;
    VtMatrix3InvertScaledOrthogonal(inverse, rotation);
    VtMatrix3Multiply(out, m, inverse);
}

}  // namespace

void VaGetBodyGlobalCoordSystem(VtCoordSystem& out, const VaGenericBody* body)
{
    out = VtCoordSystem(1.0f);
    // Climbs from the body to its ancestors and appends each one's transformation, so the body's
    // own applies first. The walk ends before the body with id 0, whose transformation is not
    // included. A null body gives the identity.
    for (const VaGenericBody* p = body; p && p->id() != 0; p = p->parent()) {
        VtCoordSystem t;
        p->transformation(t);
        VtCoordSystemMultiplyAffine(out, t);
        // The corner element is set back to 1 after each product so that it cannot drift along a
        // long chain of parents.
        out.m[3][3] = 1.0f;
    }
}

void VaGetBodyGlobalCoordSystemAtFrame(VtCoordSystem& out, const VaFrame& frame, const VaMapping& mapping,
                                       const VaGenericBody* body)
{
    out = VtCoordSystem(1.0f);
    for (const VaGenericBody* p = body; p && p->id() != 0; p = p->parent()) {
        // For each body the order is scale, then the motion from its body map, then its placement
        // in the parent. Changing the order would, for example, leave the map's translations
        // scaled by the body's own scale.
        float s = p->scale();
        VtCoordSystemPostScale(out, s, s, s);
        const VaUnlockedBodyMap* map = mapping.bodyMap(p->id());
        // A body without a map contributes only its scale and its placement in the model.
        if (map) VtCoordSystemMultiplyAffine(out, VaComputeLocalCoordSystem(frame, map));
        VtCoordSystem t;
        p->transformation(t);
        VtCoordSystemMultiplyAffine(out, t);
    }
    out.m[3][3] = 1.0f;
}

void VaBodyPointToGlobal(VtPoint& out, const VaGenericBody* body, const VtPoint& p)
{
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystem(g, body);
    transformPoint(out, p, g);
}

void VaBodyPointToGlobalAtFrame(VtPoint& out, const VaFrame& frame, const VaMapping& mapping,
                                const VaGenericBody* body, const VtPoint& p)
{
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystemAtFrame(g, frame, mapping, body);
    transformPoint(out, p, g);
}

void VaGlobalPointToBody(VtPoint& out, const VaGenericBody* body, const VtPoint& p)
{
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystem(g, body);
    toBody(out, g, p);
}

void VaGlobalPointToBodyAtFrame(VtPoint& out, const VaFrame& frame, const VaMapping& mapping,
                                const VaGenericBody* body, const VtPoint& p)
{
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystemAtFrame(g, frame, mapping, body);
    toBody(out, g, p);
}

void VaGlobalOrientationToBody(VtMatrix3& out, const VaGenericBody* body, const VtMatrix3& m)
{
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystem(g, body);
    orientationToBody(out, g, m);
}

void VaGlobalOrientationToBodyAtFrame(VtMatrix3& out, const VaFrame& frame, const VaMapping& mapping,
                                      const VaGenericBody* body, const VtMatrix3& m)
{
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystemAtFrame(g, frame, mapping, body);
    orientationToBody(out, g, m);
}

void VaApplyBodyMapTransforms(VtCoordSystem& cs, const VaVarArray& values, const VaWritableBodyMapWrapper& wrapper)
{
    // Without a map cs is left as it came in. Otherwise the transforms are applied in map order on
    // top of it, and that order matters because rotations do not commute.
    if (!wrapper.map) return;
    for (int i = 0; i < wrapper.map->count(); ++i)
        if ((*wrapper.map)[i]) (*wrapper.map)[i]->apply(values, cs);
}

void VaBodyMapLocalCoordSystem(VtCoordSystem& out, const VaVarArray& values, const VaWritableBodyMapWrapper& wrapper)
{
    out = VtCoordSystem(1.0f);
    VaApplyBodyMapTransforms(out, values, wrapper);
}

void VaBodyLocalCoordSystem(VtCoordSystem& out, const VaVarArray& values, VaConvertMotionMapping& mapping,
                            const VaGenericBody* body)
{
    // A null body or one that has no map yields the identity.
    VaUnlockedBodyMap* map = body ? mapping.bodyMap(body->id()) : nullptr;
    VaBodyMapLocalCoordSystem(out, values, VaWritableBodyMapWrapper(map, &mapping.heldVariables));
}

// Does the same as VaApplyBodyMapTransforms for a read-only mapping, with the map looked up by
// body id. cs is extended, not reset, and stays as it is when the body has no map.
void VaMappingApplyBodyTransforms(VtCoordSystem& cs, const VaMapping& mapping, const VaVarArray& values, int bodyId)
{
    const VaUnlockedBodyMap* map = mapping.bodyMap(bodyId);
    if (!map) return;
    for (int i = 0; i < map->count(); ++i)
        if ((*map)[i]) (*map)[i]->apply(values, cs);
}

// --- Interpolation ------------------------------------------------------------------

namespace {

// Attributes of these types are blended by value, and interpolate keeps their tags out of the tag
// merge.
bool isNumericAttribute(const VaBodyMapAttribute& a) { return a.type >= 1 && a.type <= 4; }

// i is a 0-based index, unlike the variable ids taken by VaFrame::value.
float valueOr0(const VaFrame& f, int i) { return i < f.numVariables() ? f.values[i].value : 0.0f; }

}  // namespace

void VaInterpolateBodyMapValues(float t, VaFrame& out, const VaFrame& a, const VaFrame& b,
                                const VaWritableBodyMapWrapper& wrapper)
{
    const VaUnlockedBodyMap* map = wrapper.map;
    if (!map) return;
    float blended[3] = {0.0f, 0.0f, 0.0f}, previous[3] = {0.0f, 0.0f, 0.0f};
    int rotations = 0;
    for (int i = 0; i < map->count(); ++i) {
        VaUnlockedTransform* tr = (*map)[i];
        // Locked transforms are neither written nor counted. A map with a locked rotation axis
        // therefore has fewer than three rotations and takes the per-axis path below.
        if (!tr || tr->isLocked()) continue;
        float va = tr->value(a.values), vb = tr->value(b.values);
        // With values 10 and 20 and t = 0.25 this gives 12.5.
        float v = va + (vb - va) * t;
        if (tr->isTranslation()) {
            VaWritableTransformSetValue(VaWritableTransformWrapper(tr, wrapper.heldVariables), out, v);
        } else {
            // Rotation angles are only collected here, by axis, because whether they can be
            // blended one by one is known after the whole map has been seen.
            blended[tr->axis] = v;
            previous[tr->axis] = va;
            ++rotations;
        }
    }
    int order[3];
    // With three free rotations in a valid axis order, the turn is blended as one rotation.
    // Halfway between 350 and 10 degrees about one axis, blending the numbers would give 180,
    // while blending the rotations gives 0.
    if (rotations == 3 && map->rotationOrder(order, 3) == 3 && VtEulerAxesAreValid(order)) {
        VtMatrix3 ra = VaComputeBodyMapRotation(a, map), rb = VaComputeBodyMapRotation(b, map), r;
        VtMatrix3InterpolateRotation(r, ra, rb, t);
        float angles[3];
        VtMatrix3ToEulerAngles(angles, order, r);
        // Different angle triples describe the same rotation. This picks the one close to the
        // angles of frame a, so the variables do not jump by a full turn from frame to frame.
        VtEulerMakeContinuous(angles, previous, angles, order);
        VaSetBodyMapRotation(out, wrapper, angles);
    } else if (rotations > 0) {
        VaSetBodyMapRotation(out, wrapper, blended);
    }
    VtPoint sa = VaGetBodyMapScale(a, map), sb = VaGetBodyMapScale(b, map);
    VaSetBodyMapScale(out, map, VtPoint(sa.x + (sb.x - sa.x) * t, sa.y + (sb.y - sa.y) * t, sa.z + (sb.z - sa.z) * t));
    for (int i = 0; i < map->attributes.count(); ++i) {
        const VaBodyMapAttribute& attribute = map->attributes[i];
        if (!isNumericAttribute(attribute)) continue;
        double va = 0.0, vb = 0.0;
        bool hasA = attribute.value(&va, map->bodyId(), a), hasB = attribute.value(&vb, map->bodyId(), b);
        if (!hasA && !hasB) continue;
        // When only one frame has the attribute, its value is taken unchanged for every t, not
        // faded towards 0.
        double v = hasA && hasB ? va + (vb - va) * double(t) : (hasA ? va : vb);
        attribute.setValue(out, map->bodyId(), v);
    }
}

// This frame must not be a or b, since its values are overwritten before those of a and b are read
// again for the body maps. It must already have the wanted number of variables, because that count
// is kept.
void VaFrame::interpolate(const VaFrame& a, const VaFrame& b, const VaMapping& mapping, float t, bool keepTags)
{
    VaFrame& out = *this;
    // Every variable first gets a plain linear blend. The body maps then overwrite the variables
    // they drive, so this result remains for the others.
    for (int i = 0; i < out.numVariables(); ++i) out.values[i].value = t * valueOr0(b, i) + (1.0f - t) * valueOr0(a, i);
    if (!keepTags) {
        // The copy brings the tags, timecode and fraction of the nearer frame. This frame's id and
        // the blended values are put into it before it is assigned back.
        VaFrame nearer(t >= 0.5f ? b : a);
        nearer.frameId = out.frameId;
        nearer.values = out.values;
        out = nearer;
    }
    std::set<VtStr> attributeTags;
    const VtDArray<VaUnlockedBodyMap*>& maps = mapping.bodyMaps();
    for (int m = 0; m < maps.count(); ++m) {
        VaInterpolateBodyMapValues(t, out, a, b, VaWritableBodyMapWrapper(maps[m], nullptr));
        for (int i = 0; i < maps[m]->attributes.count(); ++i)
            if (isNumericAttribute(maps[m]->attributes[i]))
                attributeTags.insert(maps[m]->attributes[i].tagName(maps[m]->bodyId()));
    }
    // Two master timecodes give a blended one. If one is missing, the timecode stays as it was:
    // that of the nearer frame, or this frame's own when tags are kept.
    if (a.hasMasterTimecode() && b.hasMasterTimecode()) {
        int packed = 0;
        float fraction = 0.0f;
        VaFrame::interpolateTimecode(&packed, &fraction, a, b, t);
        out.setTimecode(packed);
        out.masterFraction = fraction;
    }
    // The attributes were already blended above, so merging their original tags would bring the
    // unblended values back. Another tag T found in both a and b appears twice, as T from a and T2
    // from b, if this frame had neither before.
    if (keepTags) {
        out.mergeTags(a, &attributeTags);
        out.mergeTags(b, &attributeTags);
    }
}

// The knots are copied, but only the address of the control values is kept. That array must
// outlive the spline.
VtCatmullRomSpline<VtCoordSystem>::VtCatmullRomSpline(const VtArray<float>& knotValues,
                                                      const VtArray<VtCoordSystem>& controlValues)
    : values(&controlValues)
{
    for (int i = 0; i < knotValues.count(); ++i) knots.append(knotValues[i]);
}

// Leaves the pose unchanged. evaluateSegment calls it on each of the two intermediate poses before
// they are blended.
void VtCatmullRomSpline<VtCoordSystem>::adjustIntermediate(VtCoordSystem&, float) {}

void VtCatmullRomSpline<VtCoordSystem>::evaluateSegment(VtCoordSystem& out, const VtCoordSystem& p0,
                                                        const VtCoordSystem& p1, const VtCoordSystem& p2,
                                                        const VtCoordSystem& p3, VtCatmullRomSpline* hook, float k0,
                                                        float k1, float k2, float k3, float t)
{
    // Outside the middle interval only one of the two three-pose curves has its poses around t, so
    // it is used alone.
    if (t < k1) {
        VtInterpolateCoordSystem3(out, p0, p1, p2, k0, k1, k2, t);
        return;
    }
    if (t > k2) {
        VtInterpolateCoordSystem3(out, p1, p2, p3, k1, k2, k3, t);
        return;
    }
    VtCoordSystem first, second;
    VtInterpolateCoordSystem3(first, p0, p1, p2, k0, k1, k2, t);
    if (hook) hook->adjustIntermediate(first, t);
    VtInterpolateCoordSystem3(second, p1, p2, p3, k1, k2, k3, t);
    if (hook) hook->adjustIntermediate(second, t);
    // The weight runs from 0 at k1 to 1 at k2; for knots 10 and 20 it is 0.5 at t = 15. At k1 only
    // the first curve counts and at k2 only the second, so the path goes through p1 and p2 and
    // joins its neighbours there.
    VtInterpolateCoordSystem(out, first, second, (t - k1) / (k2 - k1));
}

void VtCatmullRomSpline<VtCoordSystem>::evaluate(float t, VtCoordSystem& out)
{
    // Surplus knots or poses are ignored, so the two arrays are not read beyond the shorter one.
    int n = knots.count() < values->count() ? knots.count() : values->count();
    const VtArray<VtCoordSystem>& p = *values;
    const VtDArray<float>& k = knots;
    if (n <= 0) {
        out = VtCoordSystem(1.0f);
    } else if (n == 1) {
        out = p[0];
    } else if (n == 2) {
        VtInterpolateCoordSystem(out, p[0], p[1], (t - k[0]) / (k[1] - k[0]));
    } else if (n == 3) {
        VtCoordSystemInterpolate3(out, p[0], p[1], p[2], k[0], k[1], k[2], t);
    } else {
        int first = -1;
        // Picks four neighbours so that t lies between the middle two wherever possible. With
        // knots 0, 10, 20, 30, 40, 50 and t = 25 the loop stops matching at i = 2, so first is 1
        // and the segment uses 10 to 40. Near either end the outermost four are used.
        if (t >= k[n - 3]) first = n - 4;
        else if (t <= k[2]) first = 0;
        else
            for (int i = 2; i <= n - 4; ++i)
                if (k[i] <= t && t <= k[i + 1]) first = i - 1;  // the later segment wins at a knot
        // Reached with -1 when no interval matched, for instance when t is not a number; the index
        // must not stay negative.
        if (first < 0) first = 0;
        evaluateSegment(out, p[first], p[first + 1], p[first + 2], p[first + 3], this, k[first], k[first + 1],
                        k[first + 2], k[first + 3], t);
    }
}

void VaSplineInterpolateBodyMotion(VaMotion& motion, const VtArray<int>& keys,
                                   const VaWritableBodyMapWrapper& wrapper)
{
    if (keys.count() == 0 || !wrapper.map) return;
    VtDArray<float> knots;
    VtDArray<VtCoordSystem> poses;
    for (int i = 0; i < keys.count(); ++i) {
        const VaFrame* key = motion.findFrame(keys[i]);
        // All keys are checked and their poses gathered before a frame is changed, so a missing or
        // non-increasing key leaves the motion as it was.
        if (!key || (i > 0 && keys[i] <= keys[i - 1])) return;
        knots.append(float(keys[i]));
        poses.append(VaComputeLocalCoordSystem(*key, wrapper.map));
    }
    VtCatmullRomSpline<VtCoordSystem> spline(knots, poses);
    const VaConvertMotionOptions options(true);
    const VaFrame* reference = nullptr;
    int nextKey = 0;
    for (int id = keys[0]; id <= keys[keys.count() - 1]; ++id) {
        VaFrame* frame = motion.findFrame(id);
        // Key frames are passed over and keep their exact values. Ids between the keys that have
        // no frame are skipped too; no frames are created.
        if (nextKey < keys.count() && id == keys[nextKey]) {
            ++nextKey;
        } else if (frame) {
            VtCoordSystem pose(1.0f);
            spline.evaluate(float(id), pose);
            VaFitBodyToCoordSystem(pose, *frame, wrapper, reference, options, options.translationTolerance);
        }
        // The reference is the nearest earlier frame, already fitted if it was not a key. The
        // first id is a key with a frame, so a reference exists before the first fit.
        if (frame) reference = frame;
    }
}

// --- Frame edits ------------------------------------------------------------------------

float VtInterpFloatArrayCurve::evaluate(float t) const
{
    int n = samples.count();
    if (n == 0) return t;
    float x = float(n - 1) * t;
    int i = int(x);
    if (i < 0) i = 0;
    if (i > n - 1) i = n - 1;
    float f = x - float(i);
    // At t = 1 the index is the last sample, which has no successor, so it is blended with itself.
    float next = i + 1 < n ? samples[i + 1] : samples[i];
    return 1.0f - ((1.0f - f) * samples[i] + f * next);
}

// Copies from an existing frame up to and including id to. The result is the first id not copied,
// or -1 when the source ran out; if from has no frame, nothing is copied and from comes back.
int VaAppendFrameRange(VaMotion& target, const VaMotion& source, int from, int to)
{
    int id = from;
    while (id != -1 && id <= to) {
        const VaFrame* frame = source.findFrame(id);
        if (!frame) break;
        target.appendFrame(*frame);
        id = source.stepFrameId(id, 1);
    }
    return id;
}

bool VaInterpolateFrameInRange(VaFrame& frame, const VaMotion& source, const VaMapping* mapping, int a, int b,
                               const VtInterpCurve* curve, float t)
{
    float p = curve ? curve->evaluate(t) : t;
    // For a = 10, b = 20 and p = 0.25 the position is 12.5, so frames 12 and 13 are blended half
    // and half.
    float position = p * float(b - a) + float(a);
    int k = int(position);
    const VaFrame* fk = source.findFrame(k);
    if (!fk) return false;
    float fraction = position - float(k);
    // A position exactly on a frame is copied without asking for the next one. That lets the end
    // of the range work even when it is the last frame of the motion.
    if (!(fraction > 0.0f)) {
        frame = *fk;
        return true;
    }
    const VaFrame* next = source.findFrame(k + 1);
    if (!next) return false;
    // The copy gives the result its variable count and also the id of frame k. Callers that store
    // the frame set the id they want afterwards.
    frame = *fk;
    static const VaMapping none;
    frame.interpolate(*fk, *next, mapping ? *mapping : none, fraction, false);
    return true;
}

void VaAppendRenumberedFrames(int s, const VaMotion& source, int d, VaMotion& target)
{
    while (s != -1) {
        const VaFrame* frame = source.findFrame(s);
        if (!frame) return;
        VaFrame copy(*frame);
        copy.setId(d);
        target.appendFrame(copy);
        int next = source.stepFrameId(s, 1);
        if (next == -1) return;
        // Gaps between ids are kept: source ids 20, 21, 25 appended from 12 become 12, 13, 17.
        d += next - s;
        s = next;
    }
}

int VaResampledFrameCount(int first, int last, float startRate, float endRate)
{
    float mean = (startRate + endRate) * 0.5f;
    if (mean == 0.0f) return 1;
    float q = float(last - first) / mean;
    // Rounds the number of steps and adds one for the starting frame. From 10 to 30 with rates 1
    // and 3 the mean is 2, which makes 10 steps and 11 frames.
    return int(double(q) + 1.5);
}

VaFrameInterpolator::VaFrameInterpolator()
    : tag(0xA89634), model(nullptr), mapping(nullptr), motion(nullptr), rootRotation{0.0f, 0.0f, 0.0f},
      rootScale{1.0f, 1.0f, 1.0f}, frameRate(-1.0f)
{
}

void VaFrameInterpolator::updateFrameRate()
{
    if (!motion) {
        frameRate = -1.0f;
        return;
    }
    float rate;
    // A motion that reports no rate leaves the earlier rate in place; only the lack of a motion
    // sets it to -1.
    if (motion->frameRate(&rate)) frameRate = rate;
}

int VaFrameInterpolator::firstFrameId() const
{
    return motion && motion->numFrames() > 0 ? motion->frameAt(0)->id() : -1;
}

int VaFrameInterpolator::lastFrameId() const
{
    return motion && motion->numFrames() > 0 ? motion->frameAt(motion->numFrames() - 1)->id() : -1;
}

int VaFrameInterpolator::nextFrameId(int id) const
{
    return motion && motion->numFrames() > 0 ? motion->stepFrameId(id, 1) : -1;
}

void VaFrameInterpolator::rootTransform(VtCoordSystem& out) const
{
    out = VtCoordSystem(1.0f);
    VtCoordSystemSetTranslation(out, rootTranslation);
    // Each of these calls goes in front of what is already there, so a point is scaled first, then
    // turned about X, Y and Z, and translated last.
    VtCoordSystemPreRotateZ(out, rootRotation[2]);
    VtCoordSystemPreRotateY(out, rootRotation[1]);
    VtCoordSystemPreRotateX(out, rootRotation[0]);
    VtCoordSystemPreScale(out, rootScale[0], rootScale[1], rootScale[2]);
}

void VaFrameInterpolator::bodyGlobalCoordSystem(VtCoordSystem& out, int bodyId, int frameId) const
{
    out = VtCoordSystem(1.0f);
    const VaBody* body = model ? model->body(bodyId) : nullptr;
    if (!body) return;
    if (mapping && motion) {
        const VaFrame* frame = motion->findConstFrame(frameId);
        // With a mapping and a motion set, a missing frame gives the identity. The pose of the
        // model alone is used only when one of the two is not set.
        if (frame) VaGetBodyGlobalCoordSystemAtFrame(out, *frame, *mapping, body);
        return;
    }
    VaGetBodyGlobalCoordSystem(out, body);
}

// Frames first to last give way to n frames numbered from first, and later frames are renumbered
// to follow. False is returned only when the callback refuses, and target then holds the frames
// appended so far.
bool VaFrameInterpolator::replaceFrames(int first, int last, int n, VaMotion& target, const VtInterpCurve* curve,
                                        VaFrameEditCallback callback, void* data)
{
    if (!motion || motion->numFrames() == 0) return true;
    int f0 = firstFrameId();
    if (n <= 1) {
        VaAppendFrameRange(target, *motion, f0, first - 1);
        if (n == 1) {
            VaFrame frame;
            if (VaInterpolateFrameInRange(frame, *motion, mapping, first, last, curve, 0.5f)) {
                frame.setId(first);
                target.appendFrame(frame);
            }
        }
        int after = motion->stepFrameId(last, 1);
        // Later frames close up behind the replacement. With first = 10 and next frame 21, that
        // frame becomes 10 for n = 0 and 11 for n = 1.
        if (after != -1) VaAppendRenumberedFrames(after, *motion, first + (n > 0 ? n : 0), target);
        return true;
    }
    VaAppendFrameRange(target, *motion, f0, first);
    for (int i = 1; i <= n - 2; ++i) {
        if (callback && !callback(this, &target, data, first + i, 0.0f)) return false;
        VaFrame frame;
        // Both ends are copied, so only the n - 2 frames between them are computed. For 10 to 20
        // and n = 6, the first has t = 0.2 and stores position 12 as id 11. A position that lacks
        // a source frame leaves its id unused.
        if (!VaInterpolateFrameInRange(frame, *motion, mapping, first, last, curve, float(i) / float(n - 1))) continue;
        frame.setId(first + i);
        target.appendFrame(frame);
    }
    // This run starts with last itself, so the closing frame and all later ones shift together: in
    // the same example 20 becomes 15 and 21 becomes 16.
    VaAppendRenumberedFrames(last, *motion, first + n - 1, target);
    return true;
}

bool VaFrameInterpolator::insertFrames(int first, int last, VaMotion& target, const VtInterpCurve* curve,
                                       VaFrameEditCallback callback, float n, void* data)
{
    if (!motion || motion->numFrames() == 0) return true;
    VaAppendFrameRange(target, *motion, firstFrameId(), first);
    float m = n - 1.0f;
    // The loop includes i = m, where t is 1, so without a curve the frame last is copied as the
    // final one. For first = 10, last = 11 and n = 5, ids 11 to 14 are made and 14 is the old 11.
    for (int i = 1; float(i) <= m; ++i) {
        if (callback && !callback(this, &target, data, first + i, float(i))) return false;
        VaFrame frame;
        if (!VaInterpolateFrameInRange(frame, *motion, mapping, first, last, curve, float(i) / m)) continue;
        frame.setId(first + i);
        target.appendFrame(frame);
    }
    int after = motion->stepFrameId(last, 1);
    // The distance from last to the next frame is kept: in that example the old 12 becomes 14 + 1
    // = 15.
    if (after != -1) VaAppendRenumberedFrames(after, *motion, int(float(first) + n - 1.0f) + (after - last), target);
    return true;
}

bool VaFrameInterpolator::resampleFrames(int first, int last, int n, VaMotion& target, VaFrameEditCallback callback,
                                         float startRate, float endRate, void* data)
{
    float d = float(last - first);
    // Fewer than two frames or an empty range would make the divisions below divide by zero, and
    // there is no speed to shape, so the plain replacement does the work.
    if (n < 2 || d == 0.0f) return replaceFrames(first, last, n, target, nullptr, callback, data);
    VtDArray<float> samples(100, 0.0f);
    samples[0] = 1.0f;
    samples[99] = 0.0f;
    float f = float(n - 1);
    // g and h shape a cubic that maps new frames x to source frames passed. It starts at 0 with
    // slope startRate and reaches d at x = f with slope endRate. For d = 20, f = 10 and rates 1
    // and 3, g is 0 and h is 1, so x = 5 gives 7.5 and x = 10 gives 20.
    float g = (-2.0f * d / f + startRate + endRate) / f;
    float h = 3.0f * d / f - 2.0f * startRate - endRate;
    for (int i = 1; i <= 98; ++i) {
        float x = float(i) * f / 99.0f;
        float v = ((x * g + h) * x / f + startRate) * x;
        // Steep or negative rates can push the cubic outside the range, so it is held between 0
        // and d and asks for no frame beyond first or last.
        if (v < 0.0f) v = 0.0f;
        if (v > d) v = d;
        // Stored as 1 minus the fraction, since the curve's evaluate turns it round again.
        samples[i] = 1.0f - v / d;
    }
    VtInterpFloatArrayCurve curve(samples);
    return replaceFrames(first, last, n, target, &curve, callback, data);
}

bool VaFrameInterpolator::resampleRange(int first, int last, VaMotion& target, VaFrameEditCallback callback,
                                        void* data, float startRate, float endRate)
{
    // The frame count follows from the mean rate, so the range is covered at about the requested
    // speeds.
    return resampleFrames(first, last, VaResampledFrameCount(first, last, startRate, endRate), target, callback,
                          startRate, endRate, data);
}
