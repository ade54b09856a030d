// Body rescaling: a body scaling stretches one body along the axes of a
// rotated frame and moves its listed children's origins with it. All work
// is on rest positions; each operation captures the new rest pose.
#include "drawable/VagBody.h"

#include "drawable/VagMathDetail.h"
#include "motion/VaScaling.h"

#include <cmath>
#include <iostream>

using namespace vagdetail;

namespace {

// Stretches a body's vertices along a rotated frame, carries its listed children along, and can
// take the stretch out again. The apply and remove methods share one order: reset to rest, change
// the geometry, correct flex vertices if asked, set or restore the origin, capture the new rest
// pose, refresh the render data. savedTranslation links the two sides, as applying stores the old
// origin there and removing reads it back. buildBones stands apart and derives bones from where
// the children's origins lie.
VtCoordSystem fromMatrix3(const VtMatrix3& r)
{
    VtCoordSystem m(1.0f);
    VtCoordSystemSetRotation(m, r);
    return m;
}

VtCoordSystem diagonal(const VtPoint& s)
{
    VtCoordSystem m(1.0f);
    m.m[0][0] = s.x;
    m.m[1][1] = s.y;
    m.m[2][2] = s.z;
    return m;
}

// For a rotation the transpose is also the inverse, which is what the stretches below rely on.
VtMatrix3 transposed(const VtMatrix3& r)
{
    VtMatrix3 t;
    VtMatrix3Transpose(t, r);
    return t;
}

// a * b * c * d in the row-vector order (a acts first).
VtCoordSystem chain(const VtCoordSystem& a, const VtCoordSystem& b, const VtCoordSystem& c,
                    const VtCoordSystem& d)
{
    VtCoordSystem out;
    VtCoordSystemMultiply(out, a, b);
    VtCoordSystemMultiply(out, out, c);
    VtCoordSystemMultiply(out, out, d);
    return out;
}

// transpose(R) * S * R: the stretch along R's rows.
VtCoordSystem stretchAlongRows(const VtMatrix3& r, const VtPoint& s)
{
    // The point is split into its parts along R's rows, each part is scaled, and the parts are put
    // together again. With rows (0,1,0), (-1,0,0), (0,0,1) and scale (2,1,1), point (1,1,0) has
    // parts 1 and -1, scaled to 2 and -1, and ends at (1,2,0).
    return chain(fromMatrix3(transposed(r)), diagonal(s), fromMatrix3(r), VtCoordSystem(1.0f));
}

// R * S * transpose(R).
VtCoordSystem stretchAlongColumns(const VtMatrix3& r, const VtPoint& s)
{
    // Equals stretchAlongRows with R transposed. The two agree for an unrotated frame but in
    // general stretch along different directions, so they can't be swapped.
    return chain(fromMatrix3(r), diagonal(s), fromMatrix3(transposed(r)), VtCoordSystem(1.0f));
}

// The inverse of L = (Q, u): transpose(Q) with (-u, 1) as its last row, as
// the child geometry is measured from the old joint.
VtCoordSystem jointInverse(const VtCoordSystem& l)
{
    VtMatrix3 q;
    VtCoordSystemGetRotation(l, q);
    VtCoordSystem x = fromMatrix3(transposed(q));
    x.m[3][0] = -l.m[3][0];
    x.m[3][1] = -l.m[3][1];
    x.m[3][2] = -l.m[3][2];
    return x;
}

// Ids outside the list give null, which the callers skip.
VagBody* childOf(const std::vector<VagBody*>& bodies, int id)
{
    return id >= 0 && id < int(bodies.size()) ? bodies[size_t(id)] : nullptr;
}

void transformVerticesOf(VagBody* b, const VtCoordSystem& m)
{
    for (VagVertex* v : b->vertices) {
        VtPoint p = v->position();
        VtCoordSystemTransformPointInPlace(p, m);
        v->setPosition(p);
    }
    // The vertices have moved, so a box worked out earlier no longer fits them.
    b->boxValid = false;
}

// 0 gives 1 instead of infinity, so that axis is left as it is; 4 gives 0.25.
float reciprocalOrOne(float v) { return v == 0 ? 1.0f : 1.0f / v; }

}  // namespace

void VagBody::scaleGeometry(const VaBodyScaling& s, const std::vector<VagBody*>& bodies)
{
    transformVerticesOf(this, stretchAlongRows(s.rotation, s.scale));
    const VtCoordSystem around = stretchAlongColumns(s.rotation, s.scale);
    for (int i = 0; i < s.childBodies.count(); ++i) {
        VagBody* b = childOf(bodies, s.childBodies[i]);
        // This body's own vertices are already stretched; listing it as its own child would
        // stretch them twice.
        if (!b || b == this) continue;
        // A copy, because setRestTransform below replaces the original while the old joint is
        // still needed.
        const VtCoordSystem l = b->restTransform;
        VtPoint u(l.m[3][0], l.m[3][1], l.m[3][2]);
        // Only the child's origin is stretched and its rotation is kept: unrotated with scale
        // (2,1,1), an origin at (3,1,0) moves to (6,1,0).
        VtCoordSystemTransformPointInPlace(u, around);
        VtCoordSystem moved = l;
        VtCoordSystemSetTranslation(moved, u);
        b->setRestTransform(moved);
        b->updateRestWorldTransforms();
        transformVerticesOf(b, chain(moved, around, jointInverse(l), VtCoordSystem(1.0f)));
    }
}

// Uses the reciprocal stretch in the same two frames as scaleGeometry. A child's rest transform is
// only read here; its draw transform is set to match it.
void VagBody::unscaleGeometry(const VaBodyScaling& s, const std::vector<VagBody*>& bodies)
{
    const VtPoint inverse(reciprocalOrOne(s.scale.x), reciprocalOrOne(s.scale.y), reciprocalOrOne(s.scale.z));
    transformVerticesOf(this, stretchAlongRows(s.rotation, inverse));
    const VtCoordSystem around = stretchAlongColumns(s.rotation, inverse);
    for (int i = 0; i < s.childBodies.count(); ++i) {
        VagBody* b = childOf(bodies, s.childBodies[i]);
        if (!b || b == this) continue;
        const VtCoordSystem l = b->restTransform;
        b->drawTransform = l;
        b->updateRestWorldTransforms();
        transformVerticesOf(b, chain(jointInverse(l), around, l, VtCoordSystem(1.0f)));
    }
}

// Places each effect vertex anew from its stored rest position, so whatever the scaling did to it
// before is replaced. q is where this body's own stretch puts it and p where the parent's stretch
// does; each flex effect adds weight * (p - q). With q.x = 2, p.x = 4 and weight 0.25 the result
// is 2.5. A vertex without flex effects ends at q.
void VagBody::fixFlexVertices(const VtPoint& s1, const VtMatrix3& r1, const VtPoint& c1, const VtPoint& s2,
                              const VtMatrix3& r2)
{
    const VtCoordSystem own = stretchAlongRows(r1, s1);
    VtCoordSystem k = restTransform;
    VtCoordSystemSetTranslation(k, c1);
    VtCoordSystemInvertRigidInPlace(k);
    // Out to the parent's space by the present joint, through the parent's stretch, and back by
    // the joint with its origin at c1. restTransform must therefore still hold the origin from
    // before the change.
    const VtCoordSystem parentWay = chain(restTransform, stretchAlongRows(r2, s2), k, VtCoordSystem(1.0f));
    for (VagBody_EffectVertex& e : effectVertices) {
        VtPoint q;
        VtCoordSystemTransformPoint(q, e.restPosition, own);
        VtPoint result = q;
        for (const Vag_VertexEffect* effect : e.vertex->effects) {
            if (effect->kind == VaFlex2EffectKind) {
                // A notice on stderr, not an error: the scaling goes on without
                // the flex2 share.
                std::cerr << "Flex2 scaling not implemented!" << std::endl;
            } else if (effect->kind == VaFlexEffectKind) {
                const float w = static_cast<const VagVertexFlexEffect*>(effect)->weight;
                VtPoint p;
                VtCoordSystemTransformPoint(p, e.restPosition, parentWay);
                result = add(result, sub(p, q) * w);
            }
        }
        e.vertex->setPosition(result);
    }
    boxValid = false;
}

void VagBody::fixFlexVerticesFor(const VaBodyScaling& s, const VaBodyScaling& parentScaling)
{
    fixFlexVertices(s.scale, s.rotation, s.correction, parentScaling.scale, parentScaling.rotation);
}

// Replaces the origin by the correction, it does not add to it. savedTranslation holds a single
// origin, so a second call before restoreScalingTranslation overwrites the first one.
void VagBody::setScalingTranslation(const VaBodyScaling& s)
{
    savedTranslation = VtPoint(restTransform.m[3][0], restTransform.m[3][1], restTransform.m[3][2]);
    VtCoordSystem m = restTransform;
    VtCoordSystemSetTranslation(m, s.correction);
    m.m[3][3] = 1;
    restTransform = m;
    VtCoordSystemSetTranslation(drawTransform, s.correction);
    drawTransform.m[3][3] = 1;
    updateRestWorldTransforms();
}

void VagBody::restoreScalingTranslation()
{
    VtCoordSystemSetTranslation(restTransform, savedTranslation);
    restTransform.m[3][3] = 1;
    VtCoordSystemSetTranslation(drawTransform, savedTranslation);
    drawTransform.m[3][3] = 1;
}

// The correction is the origin the body has at the moment of this call, so make the undo before
// applying the scaling if it is to lead back there. A scale of (2,4,0) becomes (0.5,0.25,1).
void VagBody::makeUndoScaling(const VaBodyScaling& in, VaBodyScaling& out) const
{
    out.bodyId = in.bodyId;
    out.weightedBodyId = in.weightedBodyId;
    // Every child id: the undo must move the same children back.
    out.childBodies = in.childBodies;
    out.rotation = in.rotation;
    out.scale = VtPoint(reciprocalOrOne(in.scale.x), reciprocalOrOne(in.scale.y), reciprocalOrOne(in.scale.z));
    out.correction = VtPoint(drawTransform.m[3][0], drawTransform.m[3][1], drawTransform.m[3][2]);
}

void VagBody::refreshGeometryFresh()
{
    // A new refresh object each time, so nothing carries over from an earlier refresh.
    VagRenderDataRefresh refresh;
    refreshGeometry(refresh);
}

void VagBody::applyScaling(const VaBodyScaling& s, const std::vector<VagBody*>& bodies)
{
    // Has to come first: otherwise the current pose would be stretched and then captured as the
    // rest pose.
    resetAllToRest();
    scaleGeometry(s, bodies);
    setScalingTranslation(s);
    captureRestPose();
    refreshGeometryFresh();
}

void VagBody::applyScalingWithFlex(const VaBodyScaling& s, const std::vector<VagBody*>& bodies,
                                   const VaBodyScaling& parentScaling)
{
    resetAllToRest();
    scaleGeometry(s, bodies);
    // After scaleGeometry, which would stretch the corrected vertices again, and before
    // setScalingTranslation, which replaces the origin this step reads.
    fixFlexVerticesFor(s, parentScaling);
    setScalingTranslation(s);
    captureRestPose();
    refreshGeometryFresh();
}

void VagBody::removeScaling(const VaBodyScaling& s, const std::vector<VagBody*>& bodies)
{
    resetAllToRest();
    unscaleGeometry(s, bodies);
    // Relies on savedTranslation, so the scaling must have been applied to this body earlier.
    restoreScalingTranslation();
    captureRestPose();
    refreshGeometryFresh();
}

void VagBody::removeScalingWithFlex(const VaBodyScaling& s, const std::vector<VagBody*>& bodies,
                                    const VaBodyScaling& parentScaling)
{
    resetAllToRest();
    unscaleGeometry(s, bodies);
    // Plain reciprocals here, as the scaling was applied with them.
    const VtPoint inverse(1.0f / s.scale.x, 1.0f / s.scale.y, 1.0f / s.scale.z);
    // Neither scale may have a zero component here, as these divisions don't go through
    // reciprocalOrOne.
    const VtPoint parentInverse(1.0f / parentScaling.scale.x, 1.0f / parentScaling.scale.y,
                                1.0f / parentScaling.scale.z);
    // savedTranslation is the origin the body is about to return to, so it takes the place that
    // the correction has when applying.
    fixFlexVertices(inverse, s.rotation, savedTranslation, parentInverse, parentScaling.rotation);
    restoreScalingTranslation();
    captureRestPose();
    refreshGeometryFresh();
}

// Whatever the vertices hold at the call becomes the rest pose, so the body should be at rest
// beforehand. Render data is not refreshed here.
void VagBody::transformRestVertices(const VtCoordSystem& m)
{
    transformVerticesOf(this, m);
    captureRestPose();
}

// Draws one bone from the body's origin to the average of its children's origins, then a branch
// from there to each child. Children at (2,0,0) and (4,2,0) give a bone to (3,1,0) and two
// branches. Without a material, or for body id 0, existing bones stay untouched.
void VagBody::buildBones(VagMaterial* m, bool addPointBone)
{
    if (!m || bodyId == 0) return;
    int n = 0;
    VtPoint sum(0, 0, 0);
    for (const VagBody* c : children) {
        // Only children that name this body as parent count; the second loop repeats the test so
        // that both see the same set.
        if (!c || c->parentId() != bodyId) continue;
        sum = add(sum, row(c->restTransform, 3));
        ++n;
    }
    if (n == 0) {
        // A childless body that already has exactly one bone keeps it; otherwise its bones give
        // way to one of zero length at the origin.
        if (!addPointBone || bones.size() == 1) return;
        clearBones();
        VagBone point(VtPoint(0, 0, 0), VtPoint(0, 0, 0));
        point.material = m;
        addBone(point);
        return;
    }
    clearBones();
    const VtPoint average = sum * (1.0f / float(n));
    VagBone toAverage(VtPoint(0, 0, 0), average);
    toAverage.material = m;
    addBone(toAverage);
    // With a single child the average is that child's origin, so the first bone already reaches
    // it.
    if (n < 2) return;
    for (const VagBody* c : children) {
        if (!c || c->parentId() != bodyId) continue;
        const VtPoint t = row(c->restTransform, 3);
        const VtPoint d = sub(t, average);
        // A child sitting on the average would get a branch without length.
        if (std::sqrt(dot(d, d)) <= 0.00001f) continue;
        VagBone branch(average, t);
        branch.material = m;
        addBone(branch);
    }
}
