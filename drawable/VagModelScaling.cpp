// Rescaling a drawable model in place: per-body scalings with their undo,
// uniform and local body scales, top-level factors, bones rebuilt from the
// joints and per-body masses. Everything works on the rest pose.
#include "drawable/VagModel.h"

#include "drawable/VagMathDetail.h"
#include "motion/VaBodyMatch.h"
#include "motion/VaScaling.h"
#include "toolkit/VtMessage.h"

#include <cmath>
#include <memory>
#include <set>

using namespace vagdetail;

namespace {

// Bodies parents first, from the reference body.
std::vector<VagBody*> treeOrder(const std::vector<VagBody*>& bodies)
{
    std::vector<VagBody*> order;
    if (!bodies.empty() && bodies[0]) order.push_back(bodies[0]);
    // The list grows while it is walked, which gives breadth-first order. The size test ends the
    // walk if the child links form a loop, since the list then outgrows the number of bodies.
    for (size_t i = 0; i < order.size() && order.size() <= bodies.size(); ++i)
        for (VagBody* c : order[i]->children)
            if (c) order.push_back(c);
    return order;
}

// Rest transforms composed down the tree without the body scales; the
// reference body's slot is the identity.
std::vector<VtCoordSystem> restWorlds(const std::vector<VagBody*>& bodies)
{
    std::vector<VtCoordSystem> w(bodies.size(), VtCoordSystem(1.0f));
    // Parents come first, so a parent's slot is already filled when its child reads it. A body the
    // walk does not reach keeps the identity.
    for (VagBody* b : treeOrder(bodies)) {
        const int id = b->id();
        if (id <= 0 || id >= int(w.size())) continue;
        const int p = b->parentBody ? b->parentBody->id() : 0;
        const VtCoordSystem parent = p > 0 && p < int(w.size()) ? w[size_t(p)] : VtCoordSystem(1.0f);
        // Points are row vectors, so the body's own transform stands to the left of its parent's.
        VtCoordSystemMultiply(w[size_t(id)], b->restTransform, parent);
    }
    return w;
}

const VaBodyScaling* scalingOf(const VaScaling& scaling, int id)
{
    return scaling.hasBodyScaling(id) ? scaling.bodyScaling(id) : nullptr;
}

// Holds only for rotation plus translation. The matrices in applyScaling's s carry scale and must
// not be passed here.
VtCoordSystem rigidInverse(const VtCoordSystem& m)
{
    VtCoordSystem out;
    VtCoordSystemInvertRigid(out, m);
    return out;
}

VtPoint times(const VtPoint& p, const VtCoordSystem& m)
{
    VtPoint out;
    VtCoordSystemTransformPoint(out, p, m);
    return out;
}

// Works from the unscaled position throughout, so the order of the effects does not matter. The
// vertex gets its own body's scaling, then moves toward the place each flex partner's scaling
// would give it, by that partner's weight.
void scaleVertex(VagVertex* v, int bodyId, int parentId, const std::vector<VtCoordSystem>& w0,
                 const std::vector<VtCoordSystem>& w1, const std::vector<VtCoordSystem>& s)
{
    const VtPoint rest = v->position();
    const VtPoint scaled = times(rest, s[size_t(bodyId)]);
    VtPoint result = scaled;
    for (const Vag_VertexEffect* e : v->effects) {
        int partner = -1;
        float w = 0;
        if (e->kind == VaFlexEffectKind) {
            partner = parentId;
            w = static_cast<const VagVertexFlexEffect*>(e)->weight;
        } else if (e->kind == VaFlex2EffectKind) {
            partner = static_cast<const VagVertexFlex2Effect*>(e)->otherBodyId;
            w = static_cast<const VagVertexFlex2Effect*>(e)->weight;
        }
        // Other effect kinds leave the partner at -1 and are skipped. Partner 0 is valid: its
        // slots are the identity, so the weight holds the vertex toward its old place in the
        // reference frame.
        if (partner < 0 || partner >= int(s.size())) continue;
        // Leaves the body and enters the partner's frame through the old transforms, is scaled
        // there, then returns through the new ones, because the corrections have moved the joints
        // in between.
        VtPoint q = times(rest, w0[size_t(bodyId)]);
        q = times(q, rigidInverse(w0[size_t(partner)]));
        q = times(q, s[size_t(partner)]);
        q = times(q, w1[size_t(partner)]);
        q = times(q, rigidInverse(w1[size_t(bodyId)]));
        // With scaled x at 2, q x at 4 and a weight of 0.25, the result is 2 + (4 - 2) * 0.25 =
        // 2.5.
        result = add(result, sub(q, scaled) * w);
    }
    v->setPosition(result);
}

}  // namespace

// Runs in a fixed order: restore the rest pose, take the old transforms, move the joints, take the
// new transforms, then scale bones and vertices and capture the result as the new rest pose.
// Taking w0 any later would lose the old joint places that flexed vertices need.
void VagModel::applyScaling(const VaScaling& scaling)
{
    for (VagBody* b : bodies)
        if (b) b->restoreRestPose();
    const std::vector<VtCoordSystem> w0 = restWorlds(bodies);
    for (size_t id = 1; id < bodies.size(); ++id) {
        VagBody* b = bodies[id];
        const VaBodyScaling* s = scalingOf(scaling, int(id));
        if (!b || !s) continue;
        VtCoordSystem t = b->restTransform;
        // The correction replaces the rest translation; it is not added to it. The rotation stays
        // as it was.
        VtCoordSystemSetTranslation(t, s->correction);
        t.m[3][3] = 1;
        b->setRestTransform(t);
        b->updateRestWorldTransforms();
    }
    const std::vector<VtCoordSystem> w1 = restWorlds(bodies);
    std::vector<VtCoordSystem> s(bodies.size(), VtCoordSystem(1.0f));
    for (size_t id = 1; id < bodies.size(); ++id) {
        const VaBodyScaling* bs = scalingOf(scaling, int(id));
        if (!bodies[id] || !bs) continue;
        VtCoordSystem r(1.0f);
        VtCoordSystemSetRotation(r, bs->rotation);
        VtCoordSystem d(1.0f);
        d.m[0][0] = bs->scale.x;
        d.m[1][1] = bs->scale.y;
        d.m[2][2] = bs->scale.z;
        // Builds inverse(r) * d * r, so the factors act along the axes given by the record's
        // rotation. With no rotation and a scale of (2, 1, 1), the point (1, 1, 1) becomes (2, 1,
        // 1).
        VtCoordSystemMultiply(s[id], rigidInverse(r), d);
        VtCoordSystemMultiply(s[id], s[id], r);
    }
    for (size_t id = 1; id < bodies.size(); ++id) {
        VagBody* b = bodies[id];
        if (!b) continue;
        for (auto& bone : b->bones) {
            bone->first = times(bone->first, s[id]);
            bone->second = times(bone->second, s[id]);
            bone->buildGeometry();
        }
        const int parent = b->parentBody ? b->parentBody->id() : 0;
        // Bodies without a scaling record go through here too: their own matrix is the identity,
        // but a flex partner may have been scaled.
        for (VagVertex* v : b->vertices) scaleVertex(v, int(id), parent, w0, w1, s);
        b->boxValid = false;
    }
    for (VagBody* b : bodies)
        if (b) b->captureRestPose();
}

void VagModel::applyScalingWith(const VaScaling& scaling, VagRenderDataRefresh& refresh)
{
    applyScaling(scaling);
    refreshBodies(refresh);
}

// Must run before the scaling is applied, because the undo records are made from the bodies as
// they stand. Bodies that are missing or have no record get no undo.
void VagModel::buildUndoScaling(const VaScaling& scaling, VaScaling& undo)
{
    for (int id = int(bodies.size()) - 1; id >= 1; --id) {
        const VaBodyScaling* s = scalingOf(scaling, id);
        if (!bodies[size_t(id)] || !s) continue;
        VaBodyScaling record;
        bodies[size_t(id)]->makeUndoScaling(*s, record);
        undo.addBodyScaling(record, &vtMessages);
    }
}

void VagModel::setScaling(const VaScaling& scaling)
{
    VagRenderDataRefresh refresh;
    refresh.setDeferred(true);
    // The previous scaling is taken back first, so scalings replace one another and do not pile
    // up: 2 followed by 3 ends at 3, not 6.
    if (undoScaling) {
        applyScalingWith(*undoScaling, refresh);
        delete undoScaling;
        undoScaling = nullptr;
    }
    // Held by a smart pointer until it is complete; the model then owns the raw pointer and
    // deletes it on the next change.
    std::unique_ptr<VaScaling> undo(new VaScaling);
    buildUndoScaling(scaling, *undo);
    undoScaling = undo.release();
    applyScalingWith(scaling, refresh);
    refresh.setDeferred(false);
}

void VagModel::dropScaling()
{
    if (!undoScaling) return;
    VagRenderDataRefresh refresh;
    applyScalingWith(*undoScaling, refresh);
    delete undoScaling;
    undoScaling = nullptr;
}

// ---------------------------------------------------------------- body scales

void VagTransformSubtreeVertices(VagBody* body, const VtCoordSystem& m)
{
    // Starts from the children, so the body itself is left to the caller. The same matrix is
    // applied in each descendant's own frame, which suits a uniform scale because that commutes
    // with rotation.
    if (!body) return;
    std::vector<VagBody*> order(body->children.begin(), body->children.end());
    for (size_t i = 0; i < order.size(); ++i) {
        VagBody* b = order[i];
        if (!b) continue;
        b->transformRestVertices(m);
        b->refreshGeometryFresh();
        for (VagBody* c : b->children) order.push_back(c);
    }
}

void VagScaleBonesAndOffsets(VagModel& model, VagBody* body, float sx, float sy, float sz)
{
    if (!body) return;
    for (auto& bone : body->bones) {
        bone->first = VtPoint(bone->first.x * sx, bone->first.y * sy, bone->first.z * sz);
        bone->second = VtPoint(bone->second.x * sx, bone->second.y * sy, bone->second.z * sz);
        bone->buildGeometry();
    }
    for (VagBody* c : body->children) {
        if (!c) continue;
        VtCoordSystem t = c->restTransform;
        // The offset of a child lies in this body's frame, so it takes this body's factors: an
        // offset of (10, 0, 0) with sx = 2 becomes (20, 0, 0). The child's rotation is untouched.
        t.m[3][0] *= sx;
        t.m[3][1] *= sy;
        t.m[3][2] *= sz;
        c->setRestTransform(t);
        c->updateRestWorldTransforms();
        c->refreshGeometryFresh();
        c->computeNormalsIfAny();
        c->captureRestPose();
    }
    // A leaf has no child joint to rebuild from, so the end points scaled above stand. Other
    // bodies have their bones built again from the moved joints, provided a bone material is
    // found.
    if (body->children.empty() && body->hasBones()) return;
    int id = VagFindMaterialId(VaBoneMaterialName().c_str(), model);
    if (id < 0) id = VagFindMaterialId("Bone_material", model);
    if (id < 0) return;
    body->buildBones(model.material(id), true);
}

// Leaves out the body itself, which scaleBodyUniform has already handled. As each call scales the
// offsets of direct children only, no joint offset is scaled twice.
void VagModel::scaleSubtreeBonesAndOffsets(VagBody* body, float sx, float sy, float sz)
{
    if (!body) return;
    std::vector<VagBody*> order(body->children.begin(), body->children.end());
    for (size_t i = 0; i < order.size(); ++i) {
        if (!order[i]) continue;
        VagScaleBonesAndOffsets(*this, order[i], sx, sy, sz);
        for (VagBody* c : order[i]->children) order.push_back(c);
    }
}

void VagModel::scaleBodyUniform(VagBody* body, bool verticesOnly, float factor)
{
    if (!body || factor == 1.0f) return;
    VtCoordSystem m(1.0f);
    m.m[0][0] = m.m[1][1] = m.m[2][2] = factor;
    body->transformRestVertices(m);
    // With vertices only, the geometry of the body and its descendants changes size while the
    // joints and bones stay where they are.
    if (verticesOnly) {
        body->refreshGeometryFresh();
        VagTransformSubtreeVertices(body, m);
        return;
    }
    VagScaleBonesAndOffsets(*this, body, factor, factor, factor);
    body->refreshGeometryFresh();
    VagTransformSubtreeVertices(body, m);
    scaleSubtreeBonesAndOffsets(body, factor, factor, factor);
}

// Unlike scaleBodyUniform, this leaves the descendants' own vertices and bones at their size.
// Unless only vertices are wanted, the joints of the direct children still move with the body.
void VagModel::scaleBodyLocal(VagBody* body, bool verticesOnly, float factor)
{
    if (!body || factor == 1.0f) return;
    VtCoordSystem m(1.0f);
    m.m[0][0] = m.m[1][1] = m.m[2][2] = factor;
    body->transformRestVertices(m);
    if (!verticesOnly) VagScaleBonesAndOffsets(*this, body, factor, factor, factor);
    body->refreshGeometryFresh();
}

bool VagModel::applyTopLevelScales(const std::vector<VagNamedScale>& scales)
{
    static const VtStr stray("stray_element_body");
    std::vector<VagBody*> top;
    topLevelBodies(top);
    std::vector<float> before;
    // The old factors are kept for the comparison at the end, and the bodies start again from 1,
    // so a body that no entry covers loses its earlier scale.
    for (VagBody* b : top) {
        before.push_back(b->bodyScale);
        if (b->bodyScale != 1.0f) {
            b->bodyScale = 1.0f;
            b->updateRestWorldTransforms();
        }
    }
    std::vector<bool> named(top.size(), false);
    for (const VagNamedScale& s : scales) {
        // Written as a negated test so that a NaN factor is refused along with zero and negative
        // ones. If a name is given twice, the later entry wins.
        if (s.name.isNull() || !(s.factor > 0)) continue;
        for (size_t i = 0; i < top.size(); ++i) {
            if (top[i]->bodyName.isNull() || !(top[i]->bodyName == s.name)) continue;
            if (top[i]->bodyName == stray) break;
            top[i]->bodyScale = s.factor;
            top[i]->updateRestWorldTransforms();
            named[i] = true;
            break;
        }
    }
    // An entry without a name is the default for bodies not named above. Only the first one with a
    // positive factor counts, and the stray body is passed over here as well.
    for (const VagNamedScale& s : scales) {
        if (!s.name.isNull() || !(s.factor > 0)) continue;
        for (size_t i = 0; i < top.size(); ++i) {
            if (named[i] || (!top[i]->bodyName.isNull() && top[i]->bodyName == stray)) continue;
            top[i]->bodyScale = s.factor;
            top[i]->updateRestWorldTransforms();
        }
        break;
    }
    bool changed = false;
    // Compares with the factors on entry, so a body reset from 2 to 1 and then set to 2 again does
    // not count as changed.
    for (size_t i = 0; i < top.size(); ++i) changed = changed || std::fabs(top[i]->bodyScale - before[i]) > 0.0001f;
    return changed;
}

// ---------------------------------------------------------------- bones

void VagModel::buildBonesBelow(int parentId, VagMaterial* m, bool addPointBone)
{
    if (!m) return;
    for (size_t id = 1; id < bodies.size(); ++id) {
        VagBody* b = bodies[id];
        // The last test keeps a body that names itself as parent from recursing without end.
        if (!b || b->parentId() != parentId || int(id) == parentId) continue;
        b->buildBones(m, addPointBone);
        buildBonesBelow(int(id), m, addPointBone);
    }
}

void VagModel::buildBones(int materialId, bool addPointBone, bool* created)
{
    if (created) *created = false;
    if (materialId < 0) {
        VaMaterial bone;
        bone.makeBoneMaterial(maxMaterialId() + 1);
        // The id that addMaterial returns is the one used from here on, and the created flag tells
        // the caller that the model gained a material.
        materialId = addMaterial(bone);
        if (created) *created = true;
    }
    buildBonesBelow(0, material(materialId), addPointBone);
}

// ---------------------------------------------------------------- masses

float VagAccumulateMasses(VtDArray<VaBodyMass>& masses, VagBody* body)
{
    if (!body) return 0;
    float own = 0;
    int slot = -1;
    // If a body has several entries, the last one is used. A body without an entry adds nothing of
    // its own but still passes its children's total upward.
    for (int i = 0; i < masses.count(); ++i)
        if (masses[i].bodyId == body->id()) slot = i;
    if (slot >= 0) own = masses[slot].mass;
    float children = 0;
    for (VagBody* c : body->children)
        if (c && c != body) children += VagAccumulateMasses(masses, c);
    // The entry now holds the mass of the whole subtree: 5 with children of 2 and 1 becomes 8.
    // Running this twice on one list would count the children again.
    if (slot >= 0) masses[slot].mass = own + children;
    return own + children;
}

void VagComputeVariableMasses(const VaMapping& mapping, VagModel& model, VtArray<float>& out)
{
    VtDArray<VaBodyMass> masses;
    for (size_t id = 1; id < model.bodies.size(); ++id) {
        VagBody* b = model.bodies[id];
        if (!b) continue;
        // A body with neither elements nor bones counts as 1; otherwise the volume of its box
        // stands for the mass, so sides of 2, 3 and 4 give 24.
        float mass = 1.0f;
        if (b->hasElements() || b->hasBones()) {
            float e[6];
            b->extents(e, 0.15f, 4);
            mass = (e[1] - e[0]) * (e[3] - e[2]) * (e[5] - e[4]);
        }
        masses.append(VaBodyMass{int(id), mass});
    }
    VagAccumulateMasses(masses, model.body(0));
    VaComputeVariableMasses(out, masses, mapping);
}

// ---------------------------------------------------------------- rebinding

namespace {

void transformElementVertices(Vag_BodyElement* e, const VtCoordSystem& m)
{
    if (!e || e->type == VagBoneType) return;
    // A strip may list one vertex several times; the set makes sure that it is moved once.
    std::set<VagVertex*> done;
    for (VagVertex* v : static_cast<Vag_VertexElement*>(e)->verts) {
        if (!v || !done.insert(v).second) continue;
        v->setPosition(times(v->position(), m));
    }
}

// The body with the largest single weight over the element's vertices; -1
// when the element has no vertex.
int heaviestBody(const Vag_VertexElement* e, const VagBody* body)
{
    int winner = -1;
    float best = 0;
    for (const VagVertex* v : e->verts) {
        if (!v) continue;
        float sum = 0;
        for (const Vag_VertexEffect* effect : v->effects) {
            int target = -1;
            float w = 0;
            if (effect->kind == VaFlex2EffectKind) {
                target = static_cast<const VagVertexFlex2Effect*>(effect)->otherBodyId;
                w = static_cast<const VagVertexFlex2Effect*>(effect)->weight;
            } else if (effect->kind == VaFlexEffectKind) {
                target = body->parentId();
                w = static_cast<const VagVertexFlexEffect*>(effect)->weight;
            } else {
                continue;
            }
            sum += w;
            if (w > best) {
                best = w;
                winner = target;
            }
        }
        // What the effects leave over is the body's own share. The test is strict, so a single
        // flex weight of 0.5 gives the element to the partner, while 0.4 leaves it with the body
        // at 0.6.
        if (1 - sum > best) {
            best = 1 - sum;
            winner = body->id();
        }
    }
    return winner;
}

}  // namespace

void VagMoveElement(Vag_BodyElement* e, VagBody* from, VagBody* to)
{
    if (!e || !from || !to || from == to) return;
    // The copy is made while the element still belongs to its old body. Its vertices are then
    // carried from the old frame to the root and on into the new frame, so they keep their place
    // in the rest pose.
    Vag_BodyElement* copy = to->adoptElement(e, from->id(), from->parentId(), nullptr);
    from->removeElement(e);
    VtCoordSystem a, b;
    from->composeToRoot(a);
    to->composeToRoot(b);
    VtCoordSystem m;
    VtCoordSystemMultiply(m, a, rigidInverse(b));
    transformElementVertices(copy, m);
}

void VagModel::rebindElementsByWeight()
{
    for (size_t id = 0; id < bodies.size(); ++id) {
        VagBody* b = bodies[id];
        if (!b) continue;
        b->adoptTreeVertices();
        // Runs from the end because moving an element takes it out of this list; the indices still
        // to come stay valid.
        for (int i = b->elementCount - 1; i >= 0; --i) {
            Vag_BodyElement* e = b->elements[size_t(i)];
            if (!e || e->type == VagBoneType) continue;
            const auto* ve = static_cast<const Vag_VertexElement*>(e);
            if (ve->verts.empty()) continue;
            const int winner = heaviestBody(ve, b);
            if (winner < 0 || winner == b->id()) continue;
            VagBody* to = body(winner);
            if (to) VagMoveElement(e, b, to);
        }
        b->removeUnusedVertices();
    }
    // Waits until the moves are over, since a later body may have handed elements to an earlier
    // one.
    for (VagBody* b : bodies) {
        if (!b) continue;
        b->adoptTreeVertices();
        b->mergeCoincidentVertices();
    }
}

void VagModel::mergeBody(int sourceId, int targetId, const VtCoordSystem& transform, bool renumberToTarget)
{
    VtDArray<VagMoveBodyInfo> moves;
    VagMoveBodyInfo move;
    move.sourceId = sourceId;
    move.transform = transform;
    moves.append(move);
    mergeBodies(targetId, moves, renumberToTarget);
}

void VagModel::mergeBodies(int targetId, const VtDArray<VagMoveBodyInfo>& moves, bool renumberToTarget)
{
    VagBody* target = body(targetId);
    if (!target) return;
    for (int k = 0; k < moves.count(); ++k) {
        VagBody* source = body(moves[k].sourceId);
        // Merging a body into itself would transform its vertices and then delete its elements, so
        // it is skipped.
        if (!source || source == target) continue;
        // The transform must lead from the source's frame to the target's; the vertices are
        // changed in place before their elements are adopted.
        for (VagVertex* v : source->vertices) v->setPosition(times(v->position(), moves[k].transform));
        source->trimElements();
        for (int i = 0; i < source->elementCount; ++i)
            target->adoptElement(source->elements[size_t(i)], renumberToTarget ? target->id() : source->id(),
                                 source->parentId(), nullptr);
        source->deleteElements();
        source->removeUnusedVertices();
        target->adoptTreeVertices();
        renumberBodyReferences(target->parentId(), target->parentId(), source->id(), target->id());
        source->computeNormalsIfAny();
        source->refreshGeometryFresh();
        source->captureRestPose();
    }
    // Done once after the last source, so that vertices from different sources can be joined as
    // well.
    target->mergeCoincidentVertices();
    target->computeNormalsIfAny();
    target->refreshGeometryFresh();
    target->captureRestPose();
}
