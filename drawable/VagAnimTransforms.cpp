// Body and animation transforms along the tree: a body's transform at a
// frame, an animation's placement under its parent, the chain of
// placements up to an ancestor, points carried through them, body centres
// and origins, and the animation's own transform in parts. Nothing here
// changes a body.
#include "drawable/VagAnimTransforms.h"
#include "drawable/VagAnim.h"

#include "drawing/VgGL.h"
#include "geometry/VtEuler.h"
#include "motion/VaFrameInterp.h"
#include "motion/VaPoseEval.h"

#include <algorithm>
#include <cmath>

// --- free functions ----------------------------------------------------------------------

void VagBodyMapTransform(VtCoordSystem& out, const VaFrame* frame, const VaWritableBodyMapWrapper* handle)
{
    // Starting from the identity matters because VagApplyBodyMap leaves its matrix alone when the
    // frame or map is null, so the answer is then the identity.
    out = VtCoordSystem(1.0f);
    VagApplyBodyMap(out, frame, handle);
}

void VagApplyBodyMap(VtCoordSystem& m, const VaFrame* frame, const VaWritableBodyMapWrapper* handle)
{
    if (!frame || !handle || !handle->map) return;
    VaApplyBodyMapTransforms(m, frame->values, *handle);
}

// Multiplies into the current drawing matrix and does not save it, so a caller that needs the old
// matrix back has to keep it.
void VagMultBodyMapTransform(const VaFrame* frame, const VaWritableBodyMapWrapper* handle)
{
    VtCoordSystem m;
    VagBodyMapTransform(m, frame, handle);
    VgMultMatrix(m);
}

// The body's id indexes the mapping. A null argument, an id outside 0 to count - 1 or an id with
// no map all give the identity, which means no motion on top of the rest transform.
void VagMappingBodyTransform(VtCoordSystem& out, const VaFrame* frame, const VaMapping* mapping, const VagBody* body)
{
    out = VtCoordSystem(1.0f);
    if (!frame || !mapping || !body) return;
    const int id = body->id();
    if (id < 0 || id >= mapping->bodyMapIndexCount()) return;
    if (const VaUnlockedBodyMap* map = mapping->bodyMap(id)) out = VaComputeLocalCoordSystem(*frame, map);
}

// Matrices act on row vectors here, with the translation in row 3, so in a product the left factor
// is applied first. The walk goes from the body up to the root and appends each level on the
// right, carrying a point from the body's space to the model's. With a null frame the motion parts
// are identities and only scales and rest transforms remain.
void VagBodyTransformAtFrame(VtCoordSystem& out, const VaFrame* frame, const VaMapping* mapping, const VagBody* body,
                             bool includeOwn)
{
    out = VtCoordSystem(1.0f);
    // The body with id 0 ends the walk, so its own scale, motion and rest transform are not
    // included; asking for that body itself gives the identity.
    for (const VagBody* b = body; b && b->id() != 0; b = b->parentBody) {
        VtCoordSystem f(1.0f);
        // includeOwn drops only the motion of the starting body. Its rest transform and scale
        // still count, and so does the motion of its ancestors.
        if (b != body || includeOwn) VagMappingBodyTransform(f, frame, mapping, b);
        VtCoordSystem x;
        // Within one level a point is scaled first, then moved by the frame's motion, then by the
        // rest transform into the parent's space. Swapping f and restTransform would turn the
        // joint about the wrong origin.
        VtCoordSystemMultiply(x, f, b->restTransform);
        const float s = b->scale();
        VtCoordSystemPreScale(x, s, s, s);
        VtCoordSystemMultiply(out, out, x);
    }
    out.m[3][3] = 1.0f;
}

void VagComposeBodyToRoot(VtCoordSystem& out, const VagBody* body)
{
    if (body) body->composeToRoot(out);
    else out = VtCoordSystem(1.0f);
}

// The angles are zero unless both a frame and a map are present, so the outputs are set on every
// path.
void VagBodyMapRotation(const VaFrame* frame, const VaWritableBodyMapWrapper* handle, float& x, float& y, float& z)
{
    float r[3] = {0.0f, 0.0f, 0.0f};
    if (frame && handle && handle->map) VaGetBodyMapRotation(*frame, handle->map, r);
    x = r[0];
    y = r[1];
    z = r[2];
}

// Undoes VagComposeTransform by reading the scale from the row lengths and dividing it out before
// the angles are taken. A row (0, 2, 0) gives scale 2 and the unit row (0, 1, 0). Lengths cannot
// be negative, so a mirroring sign stays in the rotation rows.
void VagDecomposeTransform(VtPoint& translation, VtPoint& angles, VtPoint& scale, const VtCoordSystem& m)
{
    float lengths[3];
    VtMatrix3 r;
    bool degenerate = false;
    for (int i = 0; i < 3; ++i) {
        const float l = std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
        // An infinite or NaN length is turned into 0 and so takes the same path as a zero row,
        // which keeps the division below from spreading it.
        lengths[i] = std::isfinite(l) ? l : 0.0f;
        // A zero row has no direction: its scale is 0 and no angle is read.
        if (!(lengths[i] > 0.0f)) degenerate = true;
        for (int j = 0; j < 3; ++j) r.m[i][j] = lengths[i] > 0.0f ? m.m[i][j] / lengths[i] : 0.0f;
    }
    scale = VtPoint(lengths[0], lengths[1], lengths[2]);
    translation = VtPoint(m.m[3][0], m.m[3][1], m.m[3][2]);
    // One unusable row is enough to set all three angles to zero, but the translation and the
    // lengths of the other rows are still reported.
    if (degenerate) angles = VtPoint(0.0f, 0.0f, 0.0f);
    else VagRotationAngles(angles, r);
}

void VagRotationAngles(VtPoint& angles, const VtMatrix3& rotation)
{
    static const int order[3] = {3, 2, 1};
    float a[3] = {0.0f, 0.0f, 0.0f};
    VtMatrix3ToEulerAngles(a, order, rotation);
    angles = VtPoint(a[0], a[1], a[2]);
}

// The scale has to come last: it multiplies into the rotation rows, which setting the 3x3 part
// afterwards would overwrite. As a pre-scale it acts on a point before the rotation and
// translation, so the translation itself is not scaled.
void VagComposeTransform(VtCoordSystem& out, const VtPoint& translation, const VtMatrix3& rotation,
                         const VtPoint& scale)
{
    out = VtCoordSystem(1.0f);
    VtCoordSystemSetTranslation(out, translation);
    VtCoordSystemSetMatrix3(out, rotation);
    VtCoordSystemPreScale(out, scale.x, scale.y, scale.z);
}

void VagComposeTransformEuler(VtCoordSystem& out, const VtPoint& translation, const VtPoint& angles,
                              const VtPoint& scale)
{
    // Each pre-rotation goes in front of those already there, so a point is turned about x first,
    // then y, then z, although the calls run in the opposite order.
    VtMatrix3 r(1.0f);
    VtMatrix3PreRotateZ(r, angles.z);
    VtMatrix3PreRotateY(r, angles.y);
    VtMatrix3PreRotateX(r, angles.x);
    VagComposeTransform(out, translation, r, scale);
}

float VagPointLength(const VtPoint& p)
{
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

void VagTransformAboutPoint(VtCoordSystem& out, const VtCoordSystem& m, const VtPoint& p)
{
    out = m;
    VtCoordSystemApplyAboutPoint(out, p);
}

// Continues the step from a to b once more. The rotation is rb * transpose(ra) * rb, so turns of
// 10 and 30 degrees about one axis give 50; the translation is 2b - a, so 1 and 4 give 7. The
// transpose stands in for the inverse, which holds only when a has a pure rotation without scale.
void VagExtrapolateTransform(VtCoordSystem& out, const VtCoordSystem& a, const VtCoordSystem& b)
{
    const VtMatrix3 ra(a), rb(b);
    VtMatrix3 rat, r;
    VtMatrix3Transpose(rat, ra);
    VtMatrix3Multiply(r, rb, rat);
    VtMatrix3Multiply(r, r, rb);
    out = VtCoordSystem(1.0f);
    VtCoordSystemSetMatrix3(out, r);
    for (int j = 0; j < 3; ++j) out.m[3][j] = 2.0f * b.m[3][j] - a.m[3][j];
    // Neither the identity nor the steps above are relied on for the last column; it is set
    // outright so that the result is affine.
    out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
    out.m[3][3] = 1.0f;
}

namespace {

VtPoint carry(const VtPoint& p, const VtCoordSystem& m)
{
    VtPoint q;
    VtCoordSystemTransformPoint(q, p, m);
    return q;
}

VtPoint carryInverse(const VtPoint& p, const VtCoordSystem& m)
{
    VtCoordSystem inv;
    VtCoordSystemInvertScaledRigid(inv, m);
    return carry(p, inv);
}

// Only the 3x3 part is inverted, because a direction must not pick up the translation. The result
// is not normalised.
VtPoint carryDirectionInverse(const VtPoint& v, const VtCoordSystem& m)
{
    VtMatrix3 r(m);
    VtMatrix3InvertScaledOrthogonal(r, r);
    VtPoint q;
    VtMatrix3TransformVector(q, v, r);
    return q;
}

// The centre is in the body's own space. The box is stored as low and high pairs for x, y and z,
// and is recomputed here only when it is marked stale, which is why the body is not const.
VtPoint boxCentre(VagBody* body)
{
    if (!body) return VtPoint(0.0f, 0.0f, 0.0f);
    if (!body->boxValid) body->updateBoundingBox();
    // A body with neither elements nor bones has an empty box: its origin.
    if (body->box[0] > body->box[1]) return VtPoint(0.0f, 0.0f, 0.0f);
    return VtPoint(0.5f * (body->box[0] + body->box[1]), 0.5f * (body->box[2] + body->box[3]),
                   0.5f * (body->box[4] + body->box[5]));
}

}  // namespace

// --- body transforms ---------------------------------------------------------------------

void VagAnim::bodyTransform(VtCoordSystem& out, const VagBody* body) const
{
    // Without a motion the rest pose is used. With a motion but no current frame the result is the
    // identity, not the rest pose, so callers that must tell the two apart check currentFrameData
    // first.
    if (!motionPtr) {
        VagComposeBodyToRoot(out, body);
        return;
    }
    const VaFrame* f = currentFrameData(false);
    if (f) VagBodyTransformAtFrame(out, f, mappingPtr, body, true);
    else out = VtCoordSystem(1.0f);
}

void VagAnim::bodyTransform(VtCoordSystem& out, int bodyId) const
{
    bodyTransform(out, modelPtr ? modelPtr->body(bodyId) : nullptr);
}

// Unlike bodyTransform, a frame that frameData cannot supply does not give the identity here: the
// null frame passes through and leaves the rest transforms and scales.
void VagAnim::bodyTransformAtFrame(VtCoordSystem& out, const VagBody* body, int n, bool includeOwn) const
{
    if (!motionPtr) VagComposeBodyToRoot(out, body);
    else VagBodyTransformAtFrame(out, frameData(n), mappingPtr, body, includeOwn);
}

// When other is given, its frame n is read through this animation's own mapping, so the two
// motions must fit the same mapping. A missing frame gives the identity, and an animation lacking
// a model, mapping or motion uses the rest pose.
void VagAnim::bodyTransformAt(VtCoordSystem& out, int bodyId, int n, const VaMotion* other) const
{
    const VagBody* body = modelPtr ? modelPtr->body(bodyId) : nullptr;
    if (modelPtr && mappingPtr && motionPtr) {
        const VaFrame* f = other ? other->findFrame(n) : frameData(n);
        if (f) VagBodyTransformAtFrame(out, f, mappingPtr, body, true);
        else out = VtCoordSystem(1.0f);
        return;
    }
    VagComposeBodyToRoot(out, body);
}

// --- placements and chains ------------------------------------------------------------------

void VagAnim::parentBodyTransformAt(VtCoordSystem& out, int n, const VaMotion* other) const
{
    if (!parentAnim || !parentBodyPtr) {
        out = VtCoordSystem(1.0f);
        return;
    }
    // Frame n here corresponds to frame n + offset in the parent: with an offset of 5, frame 10
    // reads the parent's body at frame 15. The parent does the lookup, so other is read with the
    // parent's mapping.
    parentAnim->bodyTransformAt(out, parentBodyPtr->id(), n + offset, other);
}

void VagAnim::parentBodyTransformAtCurrentFrame(VtCoordSystem& out) const
{
    parentBodyTransformAt(out, frame(), nullptr);
}

void VagAnim::placementAt(VtCoordSystem& out, int n, const VaMotion* other) const
{
    VtCoordSystem p;
    parentBodyTransformAt(p, n, other);
    // A point goes through this animation's own matrix first and then through the parent's body.
    // With no parent body the second factor is the identity and the own matrix alone is the
    // placement.
    VtCoordSystemMultiply(out, ownMatrix, p);
}

void VagAnim::placementAtCurrentFrame(VtCoordSystem& out) const
{
    placementAt(out, frame(), nullptr);
}

// Uses the parent's own current frame, without the offset. parentBodyTransformAtCurrentFrame
// instead takes this animation's frame and shifts it by the offset, so the two can differ when the
// animations are not in step.
void VagAnim::parentBodyTransform(VtCoordSystem& out) const
{
    if (!parentAnim || !parentBodyPtr) {
        out = VtCoordSystem(1.0f);
        return;
    }
    parentAnim->bodyTransform(out, parentBodyPtr->id());
}

void VagAnim::placement(VtCoordSystem& out) const
{
    VtCoordSystem p;
    parentBodyTransform(p);
    VtCoordSystemMultiply(out, ownMatrix, p);
}

// The walk stops at the root when d does not lie below this animation.
void VagAnim::chainTransformAt(VtCoordSystem& out, const VagAnim* d, int n, const VaMotion* other) const
{
    // A null d, or d equal to this animation, skips the loop and gives the identity.
    VtCoordSystem m(1.0f);
    for (const VagAnim* x = d; x && x != this; x = x->parentAnim) {
        VtCoordSystem p;
        x->placementAt(p, n, other);
        VtCoordSystemMultiply(m, m, p);
        // The frame is shifted only after x's placement is computed, since placementAt adds x's
        // offset itself. With n = 10 and offsets 5 and then 2, the first parent is read at 15 and
        // the next one at 17.
        n += x->offset;
    }
    out = m;
}

// Each link starts afresh from its own current frame instead of carrying one frame number upward;
// placementAt still adds that link's offset when it reads the parent's pose.
void VagAnim::chainTransformAtCurrentFrames(VtCoordSystem& out, const VagAnim* d) const
{
    VtCoordSystem m(1.0f);
    for (const VagAnim* x = d; x && x != this; x = x->parentAnim) {
        VtCoordSystem p;
        x->placementAt(p, x->frame(), nullptr);
        VtCoordSystemMultiply(m, m, p);
    }
    out = m;
}

// Here each parent is posed at its own current frame, through placement, and the offsets play no
// part.
void VagAnim::chainTransform(VtCoordSystem& out, const VagAnim* d) const
{
    VtCoordSystem m(1.0f);
    for (const VagAnim* x = d; x && x != this; x = x->parentAnim) {
        VtCoordSystem p;
        x->placement(p);
        VtCoordSystemMultiply(m, m, p);
    }
    out = m;
}

// Goes up from d to this animation and back down into e, so a point in d's space comes out in e's.
// Both chains use current frames and should meet in this animation.
void VagAnim::relativeTransform(VtCoordSystem& out, const VagAnim* d, const VagAnim* e) const
{
    VtCoordSystem cd, ce, inv;
    chainTransformAtCurrentFrames(cd, d);
    chainTransformAtCurrentFrames(ce, e);
    VtCoordSystemInvertScaledRigid(inv, ce);
    VtCoordSystemMultiply(out, cd, inv);
}

// The body's transform in d's model space, carried up by the placements of
// d's ancestors at their current frames; d's own placement is not part of
// it, so the result lies in this animation's space only when d's placement
// is the identity.
void VagAnim::bodyInAncestor(VtCoordSystem& out, int n, const VagAnim* d, const VagBody* b) const
{
    if (!d) {
        out = VtCoordSystem(1.0f);
        return;
    }
    // The frame number n selects only the body's pose. If the motion or frame is missing, the null
    // frame leaves the rest pose, while the ancestors are still read at their current frames.
    const VaFrame* f = d->motionPtr ? d->motionPtr->findFrame(n) : nullptr;
    VagBodyTransformAtFrame(out, f, d->mappingPtr, b, true);
    for (const VagAnim* x = d->parentAnim; x && x != this; x = x->parentAnim) {
        VtCoordSystem p;
        x->placementAt(p, x->frame(), nullptr);
        VtCoordSystemMultiply(out, out, p);
    }
}

void VagAnim::bodyInAncestor(VtCoordSystem& out, int n, const VagAnim* d, int bodyId) const
{
    bodyInAncestor(out, n, d, d && d->modelPtr ? d->modelPtr->body(bodyId) : nullptr);
}

// Tells whether the current poses needed by the chain exist, since the transform functions answer
// a missing one with the identity and report nothing. An animation needs a model and, if it has
// both mapping and motion, a current frame.
bool VagAnim::chainIsPosable(const VagAnim* d) const
{
    auto posable = [](const VagAnim* x) {
        if (!x || !x->modelPtr) return false;
        return !(x->mappingPtr && x->motionPtr && !x->currentFrameData(false));
    };
    if (!posable(d)) return false;
    // A parent is checked only where the link hangs on one of its bodies, because otherwise its
    // pose does not enter the placement. The last link tests this animation too, as its body
    // carries that link.
    for (const VagAnim* x = d; x && x != this; x = x->parentAnim)
        if (x->parentBodyPtr && !posable(x->parentAnim)) return false;
    return true;
}

// --- points and directions --------------------------------------------------------------------

void VagAnim::pointFromBody(VtPoint& out, const VtPoint& p, const VagBody* body) const
{
    // Uses the rest pose, even when the animation has a motion; the variants taking a frame apply
    // the motion as well.
    VtCoordSystem m;
    VagComposeBodyToRoot(m, body);
    out = carry(p, m);
}

void VagAnim::pointIntoBody(VtPoint& out, const VtPoint& p, const VagBody* body) const
{
    VtCoordSystem m;
    VagComposeBodyToRoot(m, body);
    out = carryInverse(p, m);
}

void VagAnim::directionIntoBody(VtPoint& out, const VtPoint& v, const VagBody* body) const
{
    VtCoordSystem m;
    VagComposeBodyToRoot(m, body);
    out = carryDirectionInverse(v, m);
}

void VagAnim::pointFromBodyAt(VtPoint& out, const VtPoint& p, const VagBody* body, const VaFrame* frame) const
{
    VtCoordSystem m;
    // A null frame is accepted and leaves the rest transforms with the body scales.
    VagBodyTransformAtFrame(m, frame, mappingPtr, body, true);
    out = carry(p, m);
}

void VagAnim::pointIntoBodyAt(VtPoint& out, const VtPoint& p, const VagBody* body, const VaFrame* frame) const
{
    VtCoordSystem m;
    VagBodyTransformAtFrame(m, frame, mappingPtr, body, true);
    out = carryInverse(p, m);
}

void VagAnim::directionIntoBodyAt(VtPoint& out, const VtPoint& v, const VagBody* body, const VaFrame* frame) const
{
    VtCoordSystem m;
    VagBodyTransformAtFrame(m, frame, mappingPtr, body, true);
    out = carryDirectionInverse(v, m);
}

void VagAnim::pointIntoBodyCurrent(VtPoint& out, const VtPoint& p, const VagBody* body, bool& ok) const
{
    // bodyTransform would return the identity for a missing current frame and the point would pass
    // through unchanged, so that case is caught first. On failure out keeps its old value.
    if (motionPtr && !currentFrameData(false)) {
        ok = false;
        return;
    }
    VtCoordSystem m;
    bodyTransform(m, body);
    out = carryInverse(p, m);
    ok = true;
}

void VagAnim::pointIntoBodyAtFrame(VtPoint& out, const VtPoint& p, const VagBody* body, int n) const
{
    VtCoordSystem m;
    if (modelPtr && mappingPtr && motionPtr)
        VagBodyTransformAtFrame(m, motionPtr->findFrame(n), mappingPtr, body, true);
    else VagComposeBodyToRoot(m, body);
    out = carryInverse(p, m);
}

// The body's own motion is included, so the point follows the body fully to frame n.
void VagAnim::pointFromBodyAtFrame(VtPoint& out, const VtPoint& p, const VagBody* body, int n) const
{
    VtCoordSystem m;
    bodyTransformAtFrame(m, body, n, true);
    out = carry(p, m);
}

void VagAnim::chainPointAt(VtPoint& out, const VtPoint& p, const VagAnim* d, int n) const
{
    VtCoordSystem m;
    chainTransformAt(m, d, n, nullptr);
    out = carry(p, m);
}

// Takes a point from this animation's space down into d's. The frame n is counted in d's frames,
// and the chain shifts it for each ancestor on the way.
void VagAnim::chainPointInverseAt(VtPoint& out, const VtPoint& p, const VagAnim* d, int n, const VaMotion* other) const
{
    VtCoordSystem m;
    chainTransformAt(m, d, n, other);
    out = carryInverse(p, m);
}

void VagAnim::chainPoint(VtPoint& out, const VtPoint& p, const VagAnim* d) const
{
    VtCoordSystem m;
    chainTransformAtCurrentFrames(m, d);
    out = carry(p, m);
}

void VagAnim::chainPointInverse(VtPoint& out, const VtPoint& p, const VagAnim* d) const
{
    VtCoordSystem m;
    chainTransformAtCurrentFrames(m, d);
    out = carryInverse(p, m);
}

// Poses each parent at its own current frame through chainTransform, where chainPoint goes by the
// link's frame and offset.
void VagAnim::placementPoint(VtPoint& out, const VtPoint& p, const VagAnim* d) const
{
    VtCoordSystem m;
    chainTransform(m, d);
    out = carry(p, m);
}

void VagAnim::placementPointInverse(VtPoint& out, const VtPoint& p, const VagAnim* d) const
{
    VtCoordSystem m;
    chainTransform(m, d);
    out = carryInverse(p, m);
}

// --- centres and origins ----------------------------------------------------------------------

void VagAnim::bodyCentreAt(VtPoint& out, VagBody* body, int n) const
{
    const VtPoint c = boxCentre(body);
    VtCoordSystem m;
    // A frame number of -1 asks for the rest pose, as does an animation lacking a model, mapping
    // or motion.
    if (modelPtr && mappingPtr && motionPtr && n != -1)
        VagBodyTransformAtFrame(m, frameData(n), mappingPtr, body, true);
    else VagComposeBodyToRoot(m, body);
    out = carry(c, m);
}

void VagAnim::bodyOriginAt(VtPoint& out, const VagBody* body, int n) const
{
    VtCoordSystem m;
    if (modelPtr && mappingPtr && motionPtr && n != -1)
        VagBodyTransformAtFrame(m, frameData(n), mappingPtr, body, true);
    else VagComposeBodyToRoot(m, body);
    // The body's origin is the zero point of its own space, so carrying it yields the translation
    // of the transform.
    out = carry(VtPoint(0.0f, 0.0f, 0.0f), m);
}

// When a motion has no current frame, ok becomes false and out is not written; with no motion at
// all the rest pose counts as success.
void VagAnim::bodyCentre(VtPoint& out, VagBody* body, bool& ok) const
{
    VtCoordSystem m;
    if (motionPtr) {
        const VaFrame* f = currentFrameData(false);
        if (!f) {
            ok = false;
            return;
        }
        VagBodyTransformAtFrame(m, f, mappingPtr, body, true);
    } else {
        VagComposeBodyToRoot(m, body);
    }
    out = carry(boxCentre(body), m);
    ok = true;
}

void VagAnim::bodyOrigin(VtPoint& out, const VagBody* body, bool& ok) const
{
    VtCoordSystem m;
    if (motionPtr) {
        const VaFrame* f = currentFrameData(false);
        if (!f) {
            ok = false;
            return;
        }
        VagBodyTransformAtFrame(m, f, mappingPtr, body, true);
    } else {
        VagComposeBodyToRoot(m, body);
    }
    out = carry(VtPoint(0.0f, 0.0f, 0.0f), m);
    ok = true;
}

void VagAnim::bodyRestCentre(VtPoint& out, VagBody* body) const
{
    VtCoordSystem m;
    VagComposeBodyToRoot(m, body);
    out = carry(boxCentre(body), m);
}

void VagAnim::bodyRestOrigin(VtPoint& out, const VagBody* body) const
{
    VtCoordSystem m;
    VagComposeBodyToRoot(m, body);
    out = carry(VtPoint(0.0f, 0.0f, 0.0f), m);
}

namespace {

template <class F>
void averagePairs(VtPoint& out, const VtList<VagAnim*>& anims, const VtList<VagBody*>& list, bool& ok, F pointOf)
{
    // The lists are taken in step, up to the shorter one.
    int n = std::min(anims.count(), list.count());
    if (n <= 0) {
        ok = false;
        return;
    }
    // The loop bound is copied because n drops with each rejected pair; looping on n itself would
    // end before the later pairs were visited.
    const int pairs = n;
    double sx = 0, sy = 0, sz = 0;
    VtListReadIterator<VagAnim*> ia(anims);
    VtListReadIterator<VagBody*> ib(list);
    for (int i = 0; i < pairs; ++i) {
        VagAnim* d = *ia.next();
        VagBody* b = *ib.next();
        VtPoint p;
        // Null animations are filtered here, but a null body is passed on to pointOf.
        if (!d || !pointOf(d, b, p)) {
            --n;
            continue;
        }
        sx += p.x;
        sy += p.y;
        sz += p.z;
    }
    // With every pair rejected there is nothing to divide by, so ok is false and out stays as it
    // was.
    if (n < 1) {
        ok = false;
        return;
    }
    out = VtPoint(float(sx / n), float(sy / n), float(sz / n));
    ok = true;
}

}  // namespace

void VagAnim::averageBodyPoint(bool centres, VtPoint& out, const VtList<VagAnim*>& anims, const VtList<VagBody*>& list,
                               bool& ok) const
{
    averagePairs(out, anims, list, ok, [this, centres](VagAnim* d, VagBody* b, VtPoint& p) {
        // Checked before any transform is built, because a missing pose would otherwise enter the
        // average as an identity placement.
        if (!chainIsPosable(d)) return false;
        bool posed = true;
        if (centres) {
            if (d->hasMotion()) d->bodyCentre(p, b, posed);
            else d->bodyRestCentre(p, b);
        } else {
            if (d->hasMotion()) d->bodyOrigin(p, b, posed);
            else d->bodyRestOrigin(p, b);
        }
        if (!posed) return false;
        VtCoordSystem m;
        // The point is in d's space up to here. The chain brings it into this animation's space,
        // so that points from different animations can be averaged.
        chainTransform(m, d);
        p = carry(p, m);
        return true;
    });
}

void VagAnim::averageBodyPointAt(bool centres, VtPoint& out, const VtList<VagAnim*>& anims,
                                 const VtList<VagBody*>& list, int n, bool& ok) const
{
    averagePairs(out, anims, list, ok, [this, centres, n](VagAnim* d, VagBody* b, VtPoint& p) {
        // The frame n belongs to this animation and is converted to d's frame g, which poses the
        // body. chainTransformAt also starts from g, since it adds the offsets back on the way up.
        const int g = frameInDescendant(this, d, n);
        if (d->modelPtr && d->mappingPtr && d->motionPtr && !d->frameData(g)) return false;
        if (centres) d->bodyCentreAt(p, b, g);
        else d->bodyOriginAt(p, b, g);
        VtCoordSystem m;
        chainTransformAt(m, d, g, nullptr);
        p = carry(p, m);
        return true;
    });
}

// --- the own transform ---------------------------------------------------------------------------

void VagAnim::multiplyOwnTransform(const VtCoordSystem& m)
{
    // Changes the own matrix in place. Placements are computed from it on each call, so the next
    // one already sees the change.
    VtCoordSystemMultiplyAffine(ownMatrix, m);
}

void VagAnim::decomposeOwnTransform(VtPoint& translation, VtPoint& angles, VtPoint& scale) const
{
    // Scale comes back as row lengths, so it is not negative, and a zero or non-finite row makes
    // all the angles zero.
    VagDecomposeTransform(translation, angles, scale, ownMatrix);
}

void VagAnim::composeOwnTransform(const VtPoint& translation, const VtMatrix3& rotation, const VtPoint& scale)
{
    VagComposeTransform(ownMatrix, translation, rotation, scale);
}

// Replaces the whole own matrix; to change one part, decompose first and pass the other two back
// in.
void VagAnim::composeOwnTransformEuler(const VtPoint& translation, const VtPoint& angles, const VtPoint& scale)
{
    VagComposeTransformEuler(ownMatrix, translation, angles, scale);
}
