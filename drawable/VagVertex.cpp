// Drawable vertices and vertex effects; see VagVertex.h.
#include "drawable/VagVertex.h"

#include "drawable/VagSliderGroup.h"

#include <algorithm>
#include <cstdio>

// Holds the effects of drawable vertices, applies them to positions and converts them from and to
// the stored model form. A vertex owns its effects: the constructor builds them from the model,
// copying clones them and deleteEffects frees them. Flex effects give weights toward other bodies,
// and whatever is missing to 1 belongs to the vertex's own body. bodyWeights writes that remainder
// out in a map and setFlexWeights turns the map back into effects. A plain flex effect names no
// body and stands for the parent, so callers pass the parent's number.
void VagRotateDirection(VtPoint& out, const VtPoint& v, const VtCoordSystem& m)
{
    // The copy lets out and v be the same point, as VagVertexFlexEffect::apply passes them.
    const VtPoint a = v;
    out.x = a.x * m.m[0][0] + a.y * m.m[1][0] + a.z * m.m[2][0];
    out.y = a.x * m.m[0][1] + a.y * m.m[1][1] + a.z * m.m[2][1];
    out.z = a.x * m.m[0][2] + a.y * m.m[1][2] + a.z * m.m[2][2];
}

// Multiplies by the transpose, which undoes VagRotateDirection only while the axes are orthogonal
// and of unit length; a scaled matrix would not be inverted.
void VagRotateDirectionInverse(VtPoint& out, const VtPoint& v, const VtCoordSystem& m)
{
    const VtPoint a = v;
    out.x = a.x * m.m[0][0] + a.y * m.m[0][1] + a.z * m.m[0][2];
    out.y = a.x * m.m[1][0] + a.y * m.m[1][1] + a.z * m.m[1][2];
    out.z = a.x * m.m[2][0] + a.y * m.m[2][1] + a.z * m.m[2][2];
}

// ---------------------------------------------------------------- effects

VagVertexBulgeEffect::VagVertexBulgeEffect(const VaVertexBulgeEffect& m)
    : Vag_VertexEffect(VaBulgeEffectKind), bo(m.bo), bc(m.bc), br(m.br), vn(m.vn), fv(m.fv)
{
}

// Takes the position through the inverse of m, translation first and then rotation, and blends the
// result with the unmoved position. With weight 0.25, no rotation and a translation of 4 along x,
// x = 10 gives 0.25 * 6 + 0.75 * 10 = 9.
void VagVertexFlexEffect::apply(VagVertex& vertex, const VtCoordSystem& m) const
{
    const VtPoint p = vertex.position();
    VtPoint q(p.x - m.m[3][0], p.y - m.m[3][1], p.z - m.m[3][2]);
    VagRotateDirectionInverse(q, q, m);
    vertex.setPosition(VtPoint(weight * q.x + (1 - weight) * p.x, weight * q.y + (1 - weight) * p.y,
                               weight * q.z + (1 - weight) * p.z));
}

VagVertexBlendEffect::VagVertexBlendEffect(const VaVertexBlendEffect& m, const VagSliderGroupList& groups)
    : Vag_VertexEffect(VaBlendEffectKind), offset(m.offset), groupName(m.sliderGroupName), sliderName(m.sliderName)
{
    // The first group with the stored name is bound. Without a match, or when the group lacks the
    // slider, the names copied from the model remain, so the effect can still be written back
    // unchanged.
    for (VagSliderGroup* g : groups) {
        if (g && g->name == m.sliderGroupName) {
            group = g;
            sliderIndex = g->findSlider(m.sliderName);
            break;
        }
    }
}

// A bound group's present name takes precedence over the copied one, so renaming the group carries
// through to the stored model.
VtStr VagVertexBlendEffect::storedGroupName() const
{
    return group ? group->name : groupName;
}

VtStr VagVertexBlendEffect::storedSliderName() const
{
    if (group && sliderIndex >= 0 && sliderIndex < int(group->sliderNames.size()))
        return group->sliderNames[size_t(sliderIndex)];
    return sliderName;
}

// ---------------------------------------------------------------- vertex

VagVertex::VagVertex(const VaVertex& m, const VagSliderGroupList& groups)
    : VtPoint(m.x, m.y, m.z), validity(VagVertexValidity)
{
    for (int i = 0; i < m.effects.count(); ++i) {
        const Va_VertexEffect* e = m.effects[i];
        if (!e) continue;
        switch (unsigned(e->kind)) {
        case VaMorphEffectKind: {
            const auto* src = static_cast<const VaVertexMorphL1V2Effect*>(e);
            auto* d = new VagVertexMorphL1V2Effect;
            d->op = src->op;
            d->vn = src->vn;
            d->lv = src->lv;
            d->uv = src->uv;
            addEffect(d);
            break;
        }
        case VaBulgeEffectKind: addEffect(new VagVertexBulgeEffect(*static_cast<const VaVertexBulgeEffect*>(e))); break;
        case VaFlexEffectKind: {
            const float w = static_cast<const VaVertexFlexEffect*>(e)->weight;
            // A zero weight would leave the position as it is, so no effect is kept for it.
            if (w != 0) addEffect(new VagVertexFlexEffect(w));
            break;
        }
        case VaFlex2EffectKind: {
            const auto* f = static_cast<const VaVertexFlex2Effect*>(e);
            if (f->weight() != 0) addEffect(new VagVertexFlex2Effect(f->weight(), f->bodyId));
            break;
        }
        case VaBlendEffectKind:
            addEffect(new VagVertexBlendEffect(*static_cast<const VaVertexBlendEffect*>(e), groups));
            break;
        default:
            std::fputs("Unknown vertex effect\n", stdout);
            std::fflush(stdout);
            break;
        }
    }
}

VagVertex::VagVertex(const VagVertex& other) : VtPoint(other), validity(VagVertexValidity), normal(other.normal)
{
    copyEffectsFrom(other);
}

VagVertex& VagVertex::operator=(const VagVertex& other)
{
    // Without this test, deleteEffects would destroy the very effects that are about to be cloned.
    if (this == &other) return *this;
    VtPoint::operator=(other);
    normal = other.normal;
    deleteEffects();
    copyEffectsFrom(other);
    return *this;
}

VagVertex::~VagVertex()
{
    deleteEffects();
}

void VagVertex::copyEffectsFrom(const VagVertex& other)
{
    for (const Vag_VertexEffect* e : other.effects)
        if (e) effects.push_back(e->clone());
}

void VagVertex::deleteEffects()
{
    for (Vag_VertexEffect* e : effects) delete e;
    effects.clear();
}

bool VagVertex::hasEffect(const Vag_VertexEffect* e) const
{
    return std::find(effects.begin(), effects.end(), e) != effects.end();
}

bool VagVertex::effectsValid() const
{
    for (const Vag_VertexEffect* e : effects)
        if (!e || e->typeTag != VagEffectTag) return false;
    return true;
}

// Deletes the effect as well as unlinking it, so the caller's pointer is dead afterwards. The last
// effect fills the gap, which changes the order of the list. An effect that is not in this vertex
// is left alone.
void VagVertex::removeEffect(Vag_VertexEffect* e)
{
    auto it = std::find(effects.begin(), effects.end(), e);
    if (it == effects.end()) return;
    *it = effects.back();
    effects.pop_back();
    delete e;
}

float VagVertex::flexWeight() const
{
    float sum = 0;
    for (const Vag_VertexEffect* e : effects) {
        if (e->kind == VaFlexEffectKind) sum += static_cast<const VagVertexFlexEffect*>(e)->weight;
        else if (e->kind == VaFlex2EffectKind) sum += static_cast<const VagVertexFlex2Effect*>(e)->weight;
    }
    return sum;
}

void VagVertex::changeEffectBodyId(int from, int to)
{
    for (Vag_VertexEffect* e : effects)
        if (e->kind == VaFlex2EffectKind) {
            auto* f = static_cast<VagVertexFlex2Effect*>(e);
            if (f->otherBodyId == from) f->otherBodyId = to;
        }
}

void VagVertex::removeFlexEffectsToward(int body, int parent)
{
    size_t i = 0;
    while (i < effects.size()) {
        Vag_VertexEffect* e = effects[i];
        // A plain flex effect carries no body number, so it matches only when the body asked for
        // is the parent.
        const bool drop = (e->kind == VaFlex2EffectKind && static_cast<VagVertexFlex2Effect*>(e)->otherBodyId == body) ||
                          (e->kind == VaFlexEffectKind && body == parent);
        if (!drop) {
            ++i;
            continue;
        }
        delete e;
        // The index does not advance here, because the effect moved into this slot has not been
        // tested yet.
        effects[i] = effects.back();
        effects.pop_back();
    }
}

void VagVertex::removeFlexEffects()
{
    std::vector<Vag_VertexEffect*> kept;
    for (Vag_VertexEffect* e : effects) {
        if (e->kind == VaFlexEffectKind || e->kind == VaFlex2EffectKind) delete e;
        else kept.push_back(e);
    }
    effects.swap(kept);
}

// Gives both flex kinds a common form; flexBody is the body that a plain flex effect stands for.
// On false, body and weight are left unset and must not be read.
bool VagFlexEffectWeight(const Vag_VertexEffect* effect, int flexBody, int& body, float& weight)
{
    if (effect->kind == VaFlexEffectKind) {
        body = flexBody;
        weight = static_cast<const VagVertexFlexEffect*>(effect)->weight;
        return true;
    }
    if (effect->kind == VaFlex2EffectKind) {
        body = static_cast<const VagVertexFlex2Effect*>(effect)->otherBodyId;
        weight = static_cast<const VagVertexFlex2Effect*>(effect)->weight;
        return true;
    }
    return false;
}

// Adds to what the map already holds, so start with an empty one to get this vertex's weights
// alone. With own body 2, parent 1, a flex of 0.25 and a flex2 of 0.25 toward body 5, the map
// becomes 1: 0.25, 5: 0.25 and 2: 0.5. An own share of exactly 0 gets no entry.
void VagVertex::bodyWeights(VagBodyWeights& weights, int ownBody, int parent) const
{
    for (const Vag_VertexEffect* e : effects) {
        int key;
        float w;
        if (!VagFlexEffectWeight(e, parent, key, w) || key == ownBody) continue;
        weights[key] += w;
    }
    float rest = 1;
    for (const auto& kv : weights)
        if (kv.first != ownBody) rest -= kv.second;
    if (rest != 0) weights[ownBody] = rest;
}

void VagVertex::setFlexWeights(const VagBodyWeights& weights, int ownBody, int parent)
{
    removeFlexEffects();
    for (const auto& kv : weights) {
        // The own share is not stored, since bodyWeights recovers it as the remainder; the other
        // weights must therefore be complete.
        if (kv.first == ownBody) continue;
        if (kv.first == parent) addEffect(new VagVertexFlexEffect(kv.second));
        else addEffect(new VagVertexFlex2Effect(kv.second, kv.first));
    }
}

void VagVertex::moveWeight(int from, int to, int ownBody, int oldParent, int newParent)
{
    // While the parent stays the same, a vertex with no weight toward the source body keeps its
    // effects untouched. When the parent changes the effects are rewritten even if no weight
    // moves, because a plain flex would otherwise silently switch to the new parent: 0.25 toward
    // old parent 1 must become a flex2 effect naming body 1.
    if (oldParent == newParent) {
        float toward = 0;
        for (const Vag_VertexEffect* e : effects) {
            if (e->kind == VaFlexEffectKind && from == oldParent)
                toward += static_cast<const VagVertexFlexEffect*>(e)->weight;
            else if (e->kind == VaFlex2EffectKind && static_cast<const VagVertexFlex2Effect*>(e)->otherBodyId == from)
                toward += static_cast<const VagVertexFlex2Effect*>(e)->weight;
        }
        if (toward == 0) return;
    }
    VagBodyWeights weights;
    bodyWeights(weights, ownBody, oldParent);
    auto it = weights.find(from);
    if (from != to && it != weights.end()) {
        const float w = it->second;
        weights.erase(it);
        // Adds to any weight the target has. If the target is the own body, setFlexWeights drops
        // the entry and the weight returns to the implicit remainder.
        weights[to] += w;
    }
    setFlexWeights(weights, ownBody, newParent);
}

void VagVertex::setPositionAndApply(const VtPoint& p, const VtCoordSystem& m)
{
    // Starting from p each time keeps repeated calls from bending an already bent position. The
    // effects then run in list order, and a flex effect works on the position left by those before
    // it.
    setPosition(p);
    for (Vag_VertexEffect* e : effects) e->apply(*this, m);
}

namespace {

// Without a map, numbers pass through unchanged; with one, a number outside it becomes -1.
int mapped(int body, const VtArray<int>* map)
{
    if (!map) return body;
    return body >= 0 && body < map->count() ? (*map)[body] : -1;
}

}  // namespace

// Rewrites the weights as seen from targetBody, whose own share becomes the implicit remainder.
// targetBody and targetParent are in the numbering that bodyMap yields, ownBody and parentOfIn in
// the one before it. With own body 2, parent 1, target 1, target parent 0 and a flex of 0.25, the
// weight toward 1 is left out and 0.75 is written as a flex2 effect toward body 2.
void VagVertex::toVaVertex(VaVertex& out, const VagVertex& in, int ownBody, int targetBody, int parentOfIn,
                           int targetParent, const VtArray<int>* bodyMap, VagSliderGroupList* groupsUsed)
{
    out.effects.deleteAll();
    out.setPoint(in.position());
    float sum = 0;
    for (const Vag_VertexEffect* e : in.effects) {
        if (e->kind == VaBlendEffectKind) {
            const auto* b = static_cast<const VagVertexBlendEffect*>(e);
            auto* m = new VaVertexBlendEffect;
            m->offset = b->offset;
            m->sliderGroupName = b->storedGroupName();
            m->sliderName = b->storedSliderName();
            // Each bound group is listed once, however many effects use it.
            if (groupsUsed && b->group &&
                std::find(groupsUsed->begin(), groupsUsed->end(), b->group) == groupsUsed->end())
                groupsUsed->push_back(b->group);
            out.addEffect(m);
            continue;
        }
        int body;
        float w;
        if (e->kind == VaFlexEffectKind) {
            body = parentOfIn;
            w = static_cast<const VagVertexFlexEffect*>(e)->weight;
        } else if (e->kind == VaFlex2EffectKind) {
            body = static_cast<const VagVertexFlex2Effect*>(e)->otherBodyId;
            w = static_cast<const VagVertexFlex2Effect*>(e)->weight;
        } else {
            continue;  // morph and bulge effects are not stored
        }
        // Summed before the target's weight is skipped below, since that weight still reduces the
        // own body's share.
        if (body != ownBody) sum += w;
        body = mapped(body, bodyMap);
        if (body == targetBody) continue;
        if (body == targetParent) out.addEffect(new VaVertexFlexEffect(w));
        else out.addEffect(new VaVertexFlex2Effect(w, body));
    }
    const float rest = 1 - sum;
    const int own = mapped(ownBody, bodyMap);
    if (own == targetBody || rest == 0) return;
    if (own == targetParent) out.addEffect(new VaVertexFlexEffect(rest));
    else out.addEffect(new VaVertexFlex2Effect(rest, own));
}

// The size of out sets how many vertices are converted, so size it beforehand; in must hold at
// least that many non-null pointers.
void VagVertex::toVaVertices(VtArray<VaVertex>& out, VagVertex* const* in, int ownBody, int targetBody,
                             int parentOfIn, int targetParent, const VtArray<int>* bodyMap,
                             VagSliderGroupList* groupsUsed)
{
    for (int i = 0; i < out.count(); ++i)
        toVaVertex(out[i], *in[i], ownBody, targetBody, parentOfIn, targetParent, bodyMap, groupsUsed);
}
