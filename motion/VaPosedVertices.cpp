// Posed vertices; see VaPosedVertices.h.
#include "motion/VaPosedVertices.h"

#include "model/VaModel.h"
#include "model/VaVertex.h"
#include "model/VaVertexVisitor.h"
#include "motion/VaFrameInterp.h"

#include <vector>

// Moves a model's vertices in place from their body's own coordinates to global ones, either at
// rest or, given a mapping, at a frame's pose. Two tables of global transforms per body, one at
// rest and one posed, are filled first, parents before children. A walk down the body tree then
// builds each body's transform and sends a visitor over its vertices. The visitor blends in the
// flex effects in body coordinates before applying the global transform, and the two tables serve
// the effects that tie a vertex to another body.
VaBodyGlobalTransforms::VaBodyGlobalTransforms(int count) : slots(count), isSet(count, 0) {}

void VaBodyGlobalTransforms::store(int bodyId, const VtCoordSystem& cs)
{
    if (bodyId < 0 || bodyId >= slots.count()) return;
    slots[bodyId] = cs;
    isSet[bodyId] = 1;
}

// Null means the id is out of range or no transform was stored for it. Callers use that both as a
// mark for bodies not yet reached and to ignore bodies outside the tree.
const VtCoordSystem* VaBodyGlobalTransforms::slot(int bodyId) const
{
    if (bodyId < 0 || bodyId >= slots.count() || !isSet[bodyId]) return nullptr;
    return &slots[bodyId];
}

void VaBodyGlobalTransforms::computeSubtree(const VaModel& model, int bodyIndex)
{
    const VaBody* body = model.body(bodyIndex);
    if (!body || slot(bodyIndex)) return;  // a slot met twice would mean a cycle
    VtCoordSystem cs = body->transform;
    const VtCoordSystem* parent = body->parentId() < 0 ? nullptr : slot(body->parentId());
    // A body without a parent defines the global frame, so its own transform is replaced by the
    // identity. If a parent exists but has no slot, the result stays relative to that parent.
    if (body->parentId() < 0) cs = VtCoordSystem(1.0f);
    else if (parent) VtCoordSystemMultiply(cs, cs, *parent);
    // Must come before the recursion, because each child looks up this slot as its parent.
    store(bodyIndex, cs);
    for (int i = 0; i < body->numChildren(); ++i) computeSubtree(model, body->childBody(i)->id());
}

void VaBodyGlobalTransforms::computePosedSubtree(const VaModel& model, const VaMapping& mapping, const VaFrame& frame,
                                                 int bodyIndex)
{
    const VaBody* body = model.body(bodyIndex);
    if (!body || slot(bodyIndex)) return;
    VtCoordSystem cs(1.0f);
    // The order is the mapped motion, the body's fixed transform, then the parent's global one, so
    // the motion acts in the body's own frame.
    VaMappingApplyBodyTransforms(cs, mapping, frame.values, bodyIndex);
    VtCoordSystemMultiplyAffine(cs, body->transform);
    const VtCoordSystem* parent = body->parentId() < 0 ? nullptr : slot(body->parentId());
    if (parent) VtCoordSystemMultiplyAffine(cs, *parent);
    store(bodyIndex, cs);
    for (int i = 0; i < body->numChildren(); ++i) computePosedSubtree(model, mapping, frame, body->childBody(i)->id());
}

// Undoes m by subtracting its translation and multiplying by the transposed rotation. That is the
// inverse only while the rotation part has no scale or shear. For a plain shift by (5, 0, 0), the
// point (7, 1, 0) becomes (2, 1, 0).
void VaUntransformRigid(VtPoint& p, const VtCoordSystem& m)
{
    VtPoint d(p.x - m.m[3][0], p.y - m.m[3][1], p.z - m.m[3][2]);
    // Times the transposed rotation: component j is d . row j.
    p = VtPoint(d.x * m.m[0][0] + d.y * m.m[0][1] + d.z * m.m[0][2], d.x * m.m[1][0] + d.y * m.m[1][1] + d.z * m.m[1][2],
                d.x * m.m[2][0] + d.y * m.m[2][1] + d.z * m.m[2][2]);
}

namespace {

// Moves the vertices of one body. It borrows its pointers, so the transforms and tables must
// outlive the visit.
class MoveVisitor : public VaVertexVisitor {
public:
    MoveVisitor(int bodyIndex, const VtCoordSystem* global, const VtCoordSystem* motion,
                const VaBodyGlobalTransforms* rest, const VaBodyGlobalTransforms* posed, bool blend)
        : bodyIndex(bodyIndex), global(global), motion(motion), rest(rest), posed(posed), blend(blend)
    {
        // Only the blending reads the inverse, so it is left alone when there is none.
        if (blend) VtCoordSystemInvert(motionInverse, *motion);
    }

    void visit(VaVertex& v) override
    {
        // Keeps the original point apart from the result: each effect measures its displacement
        // from p, so several effects add up and none works on a point already shifted by another.
        VtPoint p(v.x, v.y, v.z), r = p;
        // Read through const access: writable access would give every
        // vertex its own copy of an effect list it shares.
        const VaVertexEffects& effects = v.effects;
        if (blend)
            for (int e = 0; e < effects.count(); ++e) addDisplacement(r, p, *effects[e]);
        VtCoordSystemTransformPointInPlace(r, *global);
        v.x = r.x;
        v.y = r.y;
        v.z = r.z;
    }

private:
    void addDisplacement(VtPoint& r, const VtPoint& p, const Va_VertexEffect& effect) const
    {
        VtPoint q;
        float w;
        if (effect.kind == VaFlexEffectKind) {
            w = static_cast<const VaVertexFlexEffect&>(effect).weight;
            // The global transform applied later contains the body's motion, so undoing it here
            // cancels it. At weight 1 the vertex stays where the body would be without its own
            // motion, and at weight 0.5 it lands halfway.
            VtCoordSystemTransformPoint(q, p, motionInverse);
        } else if (effect.kind == VaFlex2EffectKind) {
            const VaVertexFlex2Effect& flex2 = static_cast<const VaVertexFlex2Effect&>(effect);
            w = flex2.weightValue;
            // A body outside the walked tree has no transforms: the effect
            // is ignored.
            const VtCoordSystem *restOwn = rest->slot(bodyIndex), *restOther = rest->slot(flex2.bodyId);
            const VtCoordSystem *posedOwn = posed->slot(bodyIndex), *posedOther = posed->slot(flex2.bodyId);
            if (!restOwn || !restOther || !posedOwn || !posedOther) return;
            // Finds where the point would lie if the other body carried it: out to global at rest,
            // into the other body, out again with the posed transform, and back into this body's
            // posed coordinates. Any transform above both bodies cancels out, provided it is
            // rigid.
            VtCoordSystemTransformPoint(q, p, *restOwn);
            VaUntransformRigid(q, *restOther);
            VtCoordSystemTransformPointInPlace(q, *posedOther);
            VaUntransformRigid(q, *posedOwn);
        } else {
            return;
        }
        r = VtPoint(r.x + (q.x - p.x) * w, r.y + (q.y - p.y) * w, r.z + (q.z - p.z) * w);
    }

    int bodyIndex;
    const VtCoordSystem* global;
    const VtCoordSystem* motion;
    VtCoordSystem motionInverse;
    const VaBodyGlobalTransforms* rest;
    const VaBodyGlobalTransforms* posed;
    bool blend;
};

struct PoseWalk {
    VaModel* model;
    const VaMapping* mapping;
    const VaFrame* frame;
    const VaBodyGlobalTransforms* rest;
    const VaBodyGlobalTransforms* posed;
    // Slots of the model's bodies and not pointers, so a slot serves as index into visited and as
    // parent id for the next level.
    std::vector<std::vector<int>> childSlots;  // by parent id, ascending slots
    std::vector<char> visited;
};

void poseSubtreeVertices(PoseWalk& walk, int parentId, const VtCoordSystem& parentTransform)
{
    if (parentId < 0 || parentId >= int(walk.childSlots.size())) return;
    for (int i : walk.childSlots[size_t(parentId)]) {
        // Each body is handled at most once. A second visit would transform vertices that are
        // already global, and a loop in the parent ids would never end.
        if (walk.visited[size_t(i)]) continue;
        walk.visited[size_t(i)] = 1;
        VaBody* body = walk.model->body(i);
        VtCoordSystem g = body->transform;
        VtCoordSystemMultiplyAffine(g, parentTransform);
        VtCoordSystem m(1.0f);
        // Without a mapping m stays the identity, the frame is not read, and g is the rest
        // transform.
        if (walk.mapping) {
            VaMappingApplyBodyTransforms(m, *walk.mapping, walk.frame->values, i);
            VtCoordSystemMultiply(g, m, g);
        }
        MoveVisitor visitor(i, &g, &m, walk.rest, walk.posed, walk.mapping != nullptr);
        walk.model->visitBodyVertices(*body, visitor);
        // Children receive g with this body's motion included, so a movement carries on down the
        // limb.
        poseSubtreeVertices(walk, i, g);
    }
}

}  // namespace

// Overwrites the coordinates, so the vertices must be in body coordinates on entry; a second call
// would transform them again.
void VaPoseVertices(VaModel& model, const VaMapping* mapping, const VaFrame& frame)
{
    int count = model.bodies().count();
    VaBodyGlobalTransforms rest(count), posed(count);
    // Without a mapping both tables stay empty, which is fine because the visitor then does no
    // blending and never looks into them.
    if (mapping) {
        rest.computeSubtree(model, 0);
        posed.computePosedSubtree(model, *mapping, frame, 0);
    }
    PoseWalk walk{&model, mapping, &frame, &rest, &posed, std::vector<std::vector<int>>(size_t(count)),
                  std::vector<char>(size_t(count), 0)};
    for (int i = 0; i < count; ++i) {
        const VaBody* body = model.body(i);
        // Leaves out bodies without a valid parent and bodies that name themselves as parent.
        if (body && body->parentId() >= 0 && body->parentId() < count && body->parentId() != i)
            walk.childSlots[size_t(body->parentId())].push_back(i);
    }
    // Starts with the children of body 0, so vertices of bodies that do not descend from it keep
    // their coordinates.
    poseSubtreeVertices(walk, 0, VtCoordSystem(1.0f));
}

void VaModel::poseVertices(const VaMapping* mapping, const VaFrame& frame)
{
    VaPoseVertices(*this, mapping, frame);
}
